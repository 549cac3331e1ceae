/*
 * Drives the map tools for drawing, selecting, editing and zooming with synthetic mouse and key
 * input and checks what they leave in the layers and the view. The tests use a view in which one
 * map unit is one pixel, so expected geometries can be read off the click positions. Tools are set
 * on the view and get events through its viewport, except the selector, whose handlers are called
 * directly. Results come back through the layers' features and selection and, for drawing, through
 * a signal spied on the tool. A tool is declared after its view and layers, so it is destroyed
 * before them.
 */
#include "KaCore.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaMapActionAddFeature.h"
#include "KaMapActionMoveFeature.h"
#include "KaMapActionSelector.h"
#include "KaMapActionVertexEditor.h"
#include "KaMapActionZoom.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaRenderTestLayers.h"
#include "KaRubberBand.h"
#include "KaSnapping.h"
#include "KaSpatialReference.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace katest;

namespace
{
// Map (x, y) of the 1:1 view to its viewport pixel.
QPoint px(double x, double y)
{
    // Pixel rows grow downwards while map y grows upwards, so y is flipped over the 300 pixel
    // height: (104, 97) becomes pixel (104, 203).
    return QPoint(int(x), int(300 - y));
}

// Delivery is synchronous, so the tool has handled the event on return and tests can assert at
// once. In Qt the first button is the one that changed and the second set is what is held after
// the event, which is why a release passes NoButton there.
void send(QWidget* vp, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
{
    QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// The move comes first so that the tool has seen the pointer at the spot before the press, as with
// a real mouse.
void click(QWidget* vp, const QPoint& at)
{
    send(vp, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
    send(vp, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

// The button stays held through both moves, one halfway and one at the end, so a tool sees
// intermediate motion before the release.
void drag(QWidget* vp, const QPoint& from, const QPoint& to)
{
    send(vp, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    send(vp, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, (from + to) / 2);
    send(vp, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}
}

class TestMapTools : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests. Registering the pointer type lets QSignalSpy store
    // signal arguments of that type.
    void initTestCase()
    {
        KaCore::initialize();
        qRegisterMetaType<KaLayer*>();
    }

    // Takes one line through snapping, the trailing band, undoing a point and finishing, then
    // cancels a second drawing.
    void capturesALineSnappedToAnotherLayer()
    {
        auto view = makeView();
        QVERIFY(view);
        auto target = memoryLayer("LineString");
        auto other = memoryLayer("Point");
        addGeometries(other.get(), {new KaPoint(100, 100)});
        view->setLayers({target.get(), other.get()});
        view->setCurrentLayer(target.get());
        KaSnappingConfig config;
        config.setEnabled(true);
        // The point to snap to is in a layer that is not the current one, so all layers have to be
        // searched.
        config.setMode(KaSnappingConfig::AllLayers);
        config.setTypeFlag(KaSnappingConfig::VertexFlag);
        view->snappingUtils()->setConfig(config);

        KaMapActionAddFeature tool(view.get(), KaMapActionCapture::CaptureLine);
        view->setMapAction(&tool);
        QSignalSpy added(&tool, &KaMapActionDigitizeFeature::addFeatureSucceeded);
        QWidget* vp = view->viewport();
        // The click is 4 units right of and 3 below the point, 5 pixels away; the WKT checked
        // below has the snapped position, not the clicked one.
        click(vp, px(104, 97)); // snaps to (100, 100)
        click(vp, px(200, 150));
        QCOMPARE(tool.size(), 2);
        QVERIFY(tool.rubberBand());
        // The band trails the pointer.
        send(vp, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, px(250, 250));
        // Vertices 0 and 1 are the clicked ones, so index 2 is the loose end that follows the
        // pointer.
        QCOMPARE(tool.rubberBand()->pointAt(0, 2).x(), 250.0);
        // Backspace drops the last point, Escape all of them.
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QCOMPARE(tool.size(), 1);
        // Puts back the vertex that Backspace removed, so the finished line has two points again.
        click(vp, px(200, 150));
        tool.drawingLineOrPolygonCompleted(true);
        QCOMPARE(added.count(), 1);
        QCOMPARE(tool.size(), 0);
        // The feature is the signal's second argument.
        const KaFeature f = added.at(0).at(1).value<KaFeature>();
        QCOMPARE(f.geometry()->asWkt(), QStringLiteral("LINESTRING (100 100,200 150)"));
        QCOMPARE(target->featureCount(), qint64(1));

        // Starts a new drawing so that Escape has something to discard; the band must go with the
        // points.
        click(vp, px(10, 10));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(tool.size(), 0);
        QVERIFY(!tool.rubberBand());
    }

    // Clicks repeated on one spot (the first click of the finishing double
    // click on the last vertex) count once; what then has too few vertices,
    // or is of another kind than the layer holds, is not added.
    void degenerateDrawingsAddNothingBroken_data()
    {
        // An empty wkt column means that the layer must stay empty; otherwise exactly one feature
        // with that text is expected. The clicks are map coordinates, turned into pixels when the
        // test replays them.
        QTest::addColumn<QString>("layerType");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVector<QPoint>>("clicks");
        QTest::addColumn<QString>("wkt");
        // The mode column holds int and Qt Test checks the type of the data streamed into it, so
        // the enumerators are converted here and cast back in the test.
        const int line = KaMapActionCapture::CaptureLine;
        const int polygon = KaMapActionCapture::CapturePolygon;
        // The two clicks collapse into one vertex, and a line needs two.
        QTest::newRow("line of one point clicked twice")
            << "LineString" << line << QVector<QPoint>{{10, 10}, {10, 10}} << QString();
        QTest::newRow("line finished on its last vertex")
            << "LineString" << line << QVector<QPoint>{{10, 10}, {50, 10}, {50, 10}} << "LINESTRING (10 10,50 10)";
        QTest::newRow("line with a doubled middle vertex")
            << "LineString" << line << QVector<QPoint>{{10, 10}, {50, 10}, {50, 10}, {50, 50}}
            << "LINESTRING (10 10,50 10,50 50)";
        QTest::newRow("polygon of two points")
            << "Polygon" << polygon << QVector<QPoint>{{10, 10}, {50, 10}} << QString();
        // Three clicks leave two distinct vertices, too few for a ring.
        QTest::newRow("polygon of two points, one doubled")
            << "Polygon" << polygon << QVector<QPoint>{{10, 10}, {50, 10}, {50, 10}} << QString();
        // The fourth click is the first vertex again. It must serve as the closing point, giving
        // four positions in the ring and not five.
        QTest::newRow("polygon closed on its first vertex")
            << "Polygon" << polygon << QVector<QPoint>{{10, 10}, {50, 10}, {50, 50}, {10, 10}}
            << "POLYGON ((10 10,50 10,50 50,10 10))";
        QTest::newRow("point on a polygon layer")
            << "Polygon" << int(KaMapActionCapture::CapturePoint) << QVector<QPoint>{{10, 10}} << QString();
        QTest::newRow("line on a point layer") << "Point" << line << QVector<QPoint>{{10, 10}, {50, 10}} << QString();
        QTest::newRow("polygon on a line layer")
            << "LineString" << polygon << QVector<QPoint>{{10, 10}, {50, 10}, {50, 50}} << QString();
        // The layer kind differs only in being multi-part, so the drawn polygon is stored as its
        // single part.
        QTest::newRow("polygon on a multi-polygon layer")
            << "MultiPolygon" << polygon << QVector<QPoint>{{10, 10}, {50, 10}, {50, 50}}
            << "MULTIPOLYGON (((10 10,50 10,50 50,10 10)))";
    }
    // Replays the clicks of one row, finishes the drawing and requires the feature count and the
    // success signal to agree.
    void degenerateDrawingsAddNothingBroken()
    {
        QFETCH(QString, layerType);
        QFETCH(int, mode);
        QFETCH(QVector<QPoint>, clicks);
        QFETCH(QString, wkt);
        auto view = makeView();
        QVERIFY(view);
        auto target = memoryLayer(layerType);
        view->setLayers({target.get()});
        view->setCurrentLayer(target.get());
        KaMapActionAddFeature tool(view.get(), KaMapActionCapture::CaptureMode(mode));
        view->setMapAction(&tool);
        QSignalSpy added(&tool, &KaMapActionDigitizeFeature::addFeatureSucceeded);
        for (const QPoint& p : clicks)
            click(view->viewport(), px(p.x(), p.y()));
        // A point is complete with its click; lines and polygons need this call to end them.
        if (mode != KaMapActionCapture::CapturePoint)
            tool.drawingLineOrPolygonCompleted(true);
        // The drawing is emptied even when its geometry was refused, so the next one starts
        // afresh.
        QCOMPARE(tool.size(), 0);
        QCOMPARE(target->featureCount(), qint64(wkt.isEmpty() ? 0 : 1));
        QCOMPARE(added.count(), wkt.isEmpty() ? 0 : 1);
        if (!wkt.isEmpty())
            QCOMPARE(added.at(0).at(1).value<KaFeature>().geometry()->asWkt(), wkt);
    }

    // The click would add a point to a writable layer; here neither a signal nor a feature may
    // result.
    void readOnlyLayerGetsNoFeature()
    {
        auto view = makeView();
        QVERIFY(view);
        auto target = memoryLayer("Point");
        target->setReadOnly(true);
        view->setLayers({target.get()});
        view->setCurrentLayer(target.get());
        KaMapActionAddFeature tool(view.get(), KaMapActionCapture::CapturePoint);
        view->setMapAction(&tool);
        QSignalSpy added(&tool, &KaMapActionDigitizeFeature::addFeatureSucceeded);
        click(view->viewport(), px(50, 50));
        QCOMPARE(added.count(), 0);
        QCOMPARE(target->featureCount(), qint64(0));
    }

    void selectorSelectsByBoxAndClick()
    {
        auto view = makeView();
        QVERIFY(view);
        auto layer = memoryLayer("Polygon");
        // fid 1 inside (50..150), fid 2 crossing x = 150, fid 3 far away.
        addGeometries(layer.get(), {box(60, 60, 100, 100), box(120, 60, 200, 100), box(300, 200, 350, 250)});
        view->setLayers({layer.get()});
        view->setCurrentLayer(layer.get());
        KaMapActionSelector selector(view.get());
        Qt::KeyboardModifiers modifiers;
        // The selection uses the captured local and ignores the signal's own argument. The capture
        // is by reference, so the value set before a feed call applies to that call.
        connect(&selector, &KaMapActionSelector::geometryChanged, [&](Qt::KeyboardModifiers) {
            KaMapActionSelector::selectMultiFeatures(view.get(), selector.selectedGeometry(), modifiers);
        });
        // Calls the selector's press, move and release handlers directly with wrapped events; the
        // selector is never set as the view's tool. Equal start and end points make a click.
        auto feed = [&](const QPoint& from, const QPoint& to) {
            QMouseEvent p(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            KaMapMouseEvent pe(view.get(), &p);
            selector.viewPressEvent(&pe);
            QMouseEvent m(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            KaMapMouseEvent me(view.get(), &m);
            selector.viewMoveEvent(&me);
            QMouseEvent r(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            KaMapMouseEvent re(view.get(), &r);
            selector.viewReleaseEvent(&re);
        };
        // Feature 1 spans 60 to 100 and fits in the box. Feature 2 spans 120 to 200 in x and
        // sticks out past 150, so it is left out.
        modifiers = Qt::AltModifier; // within
        feed(px(50, 50), px(150, 150));
        QCOMPARE(layer->selectedFeatureIDs(), QSet<qint64>({1}));
        modifiers = Qt::ShiftModifier; // intersecting
        // The same box dragged from the opposite corner; touching it is now enough, which brings
        // in feature 2.
        feed(px(150, 150), px(50, 50));
        QCOMPARE(layer->selectedFeatureIDs(), QSet<qint64>({1, 2}));
        // A click picks the feature under it.
        feed(px(320, 220), px(320, 220));
        QCOMPARE(selector.selectedGeometry()->geometryType(), KaWkbTypes::PointGeometry);
        // Shift is still set here, yet 3 replaces 1 and 2: the modifier chooses the spatial test
        // and does not add to the selection.
        QCOMPARE(layer->selectedFeatureIDs(), QSet<qint64>({3}));
        // No feature lies here, so the click clears the selection.
        feed(px(250, 20), px(250, 20));
        QVERIFY(layer->selectedFeatureIDs().isEmpty());
    }

    // Vertices and whole features of the current layer dragged into its edit
    // buffer; nothing reaches the provider until a commit.
    void vertexEditorAndMoveToolDragIntoTheEditBuffer()
    {
        auto view = makeView();
        QVERIFY(view);
        auto lines = memoryLayer("LineString");
        addGeometries(lines.get(), {line({QPointF(100, 100), QPointF(200, 100)})});
        auto boxes = memoryLayer("Polygon");
        addGeometries(boxes.get(), {box(260, 60, 300, 100)});
        view->setLayers({lines.get(), boxes.get()});
        view->setCurrentLayer(lines.get());
        QWidget* vp = view->viewport();
        // Reads feature 1 through the layer, so uncommitted edits are included. The caller owns
        // the returned geometry, hence the unique_ptr; a missing one gives an empty string.
        auto wkt = [](KaVectorLayer* layer) {
            std::unique_ptr<KaGeometry> g(layer->geometry(1));
            return g ? g->asWkt() : QString();
        };

        KaMapActionVertexEditor editor(view.get(), KaMapActionVertexEditor::MoveVertices);
        view->setMapAction(&editor);
        // Not on a vertex, dropped in place, or on another layer: nothing.
        drag(vp, px(150, 100), px(150, 180));
        drag(vp, px(100, 100), px(101, 100));
        drag(vp, px(280, 80), px(280, 150));
        // The tool itself starts editing when a drag takes effect, so layers that are still not
        // editable show that none of the three drags did.
        QVERIFY(!lines->isEditable());
        QVERIFY(!boxes->isEditable());
        // The press is under 4 pixels from the vertex at (100, 100). The vertex lands on the drop
        // point itself; keeping the grab offset would give (147, 182).
        drag(vp, px(103, 98), px(150, 180));
        QCOMPARE(wkt(lines.get()), QStringLiteral("LINESTRING (150 180,200 100)"));
        QVERIFY(lines->isModified());
        // Asking the provider bypasses the edit buffer, so the line must still have its old start.
        KaFeature stored;
        QVERIFY(lines->dataProvider()->features(KaFeatureRequest(1)).next(stored));
        QCOMPARE(stored.geometry()->asWkt(), QStringLiteral("LINESTRING (100 100,200 100)"));
        view->setMapAction(nullptr);
        // With the tool unset, the snapping mode must be the one a default configuration has.
        QCOMPARE(view->snappingUtils()->config().mode(), KaSnappingConfig().mode());

        view->setCurrentLayer(boxes.get());
        // The same drag is made twice, first on a read-only layer and then on a writable one, so
        // the flag alone explains the different outcome.
        boxes->setReadOnly(true);
        KaMapActionMoveFeature mover(view.get(), KaMapActionVertexEditor::MoveFeatures);
        view->setMapAction(&mover);
        drag(vp, px(280, 80), px(330, 100));
        QVERIFY(!boxes->isEditable());
        boxes->setReadOnly(false);
        drag(vp, px(280, 80), px(330, 100));
        // The box is grabbed inside, away from its corners, and all of it shifts by (50, 20):
        // corner (260, 60) goes to (310, 80).
        QCOMPARE(wkt(boxes.get()), QStringLiteral("POLYGON ((310 80,350 80,350 120,310 120,310 80))"));
        QCOMPARE(wkt(lines.get()), QStringLiteral("LINESTRING (150 180,200 100)"));
        // Rolling back discards the buffer, so the geometry from before the drag shows again.
        QVERIFY(boxes->rollback());
        QCOMPARE(wkt(boxes.get()), QStringLiteral("POLYGON ((260 60,300 60,300 100,260 100,260 60))"));
    }

    void zoomToolZoomsToTheBox()
    {
        auto view = makeView();
        QVERIFY(view);
        KaMapActionZoom zoom(view.get(), false);
        view->setMapAction(&zoom);
        // The dragged box is 75 units high; spread over the 300 pixel height that gives 0.25 units
        // per pixel, centred at x = 150.
        drag(view->viewport(), px(100, 100), px(200, 175));
        QVERIFY(qAbs(view->extent().center().x() - 150) < 1e-6);
        QVERIFY(qAbs(view->mapUnitsPerPixel() - 0.25) < 1e-6);
    }
};

// The Q_OBJECT class is declared in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestMapTools)
#include "tst_map_tools.moc"
