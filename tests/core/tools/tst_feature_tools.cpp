#include "KaCoordinateTransformation.h"
#include "KaLayerFeatureFilter.h"
#include "KaLineSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaRenderTestLayers.h"
#include "KaMainWindow.h"
#include "KaSnapping.h"
#include "KaCoreModule.h"
#include "KaFeatureActionController.h"
#include "KaLayerActionAddFeature.h"
#include "KaMapActionEditorFeature.h"
#include "KaMapActionSelectFeature.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMessageBoxWatcher.h"
#include "KaPoint.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaRubberBand.h"
#include "KaSpatialReference.h"
#include "ToolsTestUtil.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUndoStack>
#include <QTest>

using namespace ToolsTest;

// The tools driven by mouse and key events on an offscreen view that shows
// (0, 0)-(40, 30) degrees of native layers, in EPSG:4326 and EPSG:3857.
class TestFeatureTools : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KaTest::HttpServer> server;
    KaMapWidget* widget = nullptr;
    KaMapGraphicsView* view = nullptr;
    KaFeatureActionController* controller = nullptr;

    QWidget* vp() const { return view->viewport(); }

    // Pixel of a point in degrees.
    QPoint px(double lon, double lat) const
    {
        KaPointXY p(lon, lat);
        std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
        if (!view->spatialReference()->isSame(wgs.get())) {
            std::unique_ptr<KaCoordinateTransformation> t(
                KaCoordinateTransformation::create(wgs.get(), view->spatialReference()));
            p = t->transform(p);
        }
        return view->mapToPixel().locationToScreen(p).toPoint();
    }

    void useSystem(int epsg)
    {
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(epsg));
        view->setSpatialReference(srs.get());
        KaRectangle extent(0, 0, 40, 30);
        if (epsg != 4326) {
            std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
            std::unique_ptr<KaCoordinateTransformation> t(KaCoordinateTransformation::create(wgs.get(), srs.get()));
            extent = KaRectangle(t->transform(KaPointXY(0, 0)), t->transform(KaPointXY(40, 30)));
        }
        view->setExtent(extent);
    }

    void show(KaVectorLayer* layer)
    {
        KaMapViewManager::instance()->setLayers({layer});
        KaMapViewManager::instance()->setCurrentLayer(layer);
    }

    static QUndoStack* stack() { return KaCoreModule::undoStackInstance(); }

private slots:
    void initTestCase()
    {
        ToolsTest::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata());
        // The basemap of the map widget asks only the local server.
        KaBaseMapTest::useSettingsFile();
        server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*server);
        widget = KaMapViewManager::instance()->createMapWidget(nullptr);
        QVERIFY(widget);
        widget->resize(400, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        view = widget->view();
        controller = KaFeatureActionController::instance(view, nullptr);
        QVERIFY(controller);
        QCOMPARE(KaFeatureActionController::instance(nullptr, nullptr), controller);
    }

    void cleanup()
    {
        KaMapViewManager::instance()->unsetMapAction(view->mapAction());
        view->setMapAction(nullptr);
        stack()->clear();
        KaMapViewManager::instance()->setLayers({});
    }

    void cleanupTestCase()
    {
        delete widget;
        // The controller was the view's child: no dangling instance.
        QVERIFY(!KaFeatureActionController::instance(nullptr, nullptr));
    }

    void systems_data()
    {
        QTest::addColumn<int>("epsg");
        QTest::newRow("EPSG:4326") << 4326;
        QTest::newRow("EPSG:3857") << 3857;
    }

    void addPointHandsOverToTheEditorAndBack_data() { systems_data(); }
    void addPointHandsOverToTheEditorAndBack()
    {
        QFETCH(int, epsg);
        auto n = nativeLayer(1, {});
        QVERIFY(n);
        useSystem(epsg);
        show(n->layer.get());
        QSignalSpy selected(controller, &KaFeatureActionController::sigSelectFeatures);
        controller->switchAddAction(KaWkbTypes::GeometryCollection);
        QVERIFY(controller->isOnAddAction(KaWkbTypes::Point));
        QVERIFY(controller->isOnAddAction(KaWkbTypes::GeometryCollection));
        QVERIFY(!controller->isOnAddAction(KaWkbTypes::MultiPoint));
        click(vp(), px(10, 20));
        const QString ids = LayerstoreTest::sqlite(n->path, QStringLiteral("SELECT fid FROM feature;"));
        QCOMPARE(ids.split('\n').size(), 1);
        const qint64 fid = ids.toLongLong();
        const QStringList xy =
            LayerstoreTest::spatialite(n->path, QStringLiteral("SELECT X(geom), Y(geom) FROM feature;")).split('|');
        // Within one pixel (0.1 degree) of the click.
        QVERIFY2(qAbs(xy.value(0).toDouble() - 10) < 0.1 && qAbs(xy.value(1).toDouble() - 20) < 0.1,
                 qPrintable(xy.join('|')));
        QCOMPARE(selected.count(), 1);
        const KaSelectionMap map = selected.at(0).at(0).value<KaSelectionMap>();
        QCOMPARE(map.value(n->layer.get()), QList<int64_t>({fid}));
        // The editor takes over once the commit and its listeners are done.
        QTRY_VERIFY(controller->isEditing());
        QVERIFY(controller->isEditingFeature(n->layer.get(), fid));
        QVERIFY(controller->isEditingFeature(n->layer.get(), fid + 1)); // single-geometry layer
        controller->finishEdit();
        QVERIFY(controller->isOnAddAction(KaWkbTypes::Point));
    }

    void everyClickWhileAddingAdds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("expected"); // stored, in order
        QTest::newRow("points") << 1
                                << QStringList{"POINT(5 5)", "POINT(10 5)", "POINT(10 5)", "POINT(15 5)",
                                               "POINT(20 5)"};
        QTest::newRow("lines") << 2 << QStringList{"LINESTRING(5 5, 10 5)", "LINESTRING(15 5, 20 5)"};
        QTest::newRow("polygons") << 3
                                  << QStringList{"POLYGON((5 5, 10 5, 10 10, 5 5))",
                                                 "POLYGON((15 5, 20 5, 20 10, 15 5))"};
    }

    // Each new feature is handed to the editor, yet the next plain click
    // draws (the second point at the first one's place too); the new feature
    // can still be dragged.
    void everyClickWhileAddingAdds()
    {
        QFETCH(int, type);
        QFETCH(QStringList, expected);
        auto n = nativeLayer(type, {});
        QVERIFY(n);
        useSystem(4326);
        show(n->layer.get());
        controller->switchAddAction(KaWkbTypes::Type(type));
        auto stored = [&n] {
            return LayerstoreTest::spatialite(n->path, QStringLiteral("SELECT AsText(geom) FROM feature ORDER BY fid;"))
                .split('\n', Qt::SkipEmptyParts);
        };
        auto clickAndWait = [&](double lon, double lat, bool last) {
            const int before = stored().size();
            if (last && type != 1)
                doubleClick(vp(), px(lon, lat));
            else
                click(vp(), px(lon, lat));
            // What the editor hands on is posted, as the window system's next event would be.
            QCoreApplication::sendPostedEvents();
            if (last)
                QTRY_VERIFY(stored().size() == before + 1 && controller->isEditing());
        };
        if (type == 1) {
            for (const QPointF& at : {QPointF(5, 5), QPointF(10, 5), QPointF(10, 5), QPointF(15, 5), QPointF(20, 5)})
                clickAndWait(at.x(), at.y(), true);
        } else {
            for (double x0 : {5.0, 15.0}) {
                clickAndWait(x0, 5, false);
                if (type == 3)
                    clickAndWait(x0 + 5, 5, false);
                clickAndWait(x0 + 5, type == 3 ? 10 : 5, true);
            }
        }
        QStringList wkts = stored();
        for (QString& wkt : wkts)
            wkt = wkt.simplified();
        QCOMPARE(wkts.size(), expected.size());
        for (int i = 0; i < wkts.size(); ++i) {
            // Within a pixel (0.1 degree) of each click.
            const QStringList got =
                wkts.at(i).split(QRegularExpression(QStringLiteral("[^0-9.]+")), Qt::SkipEmptyParts);
            const QStringList want =
                expected.at(i).split(QRegularExpression(QStringLiteral("[^0-9.]+")), Qt::SkipEmptyParts);
            QVERIFY2(got.size() == want.size(), qPrintable(wkts.join(QStringLiteral("; "))));
            for (int k = 0; k < got.size(); ++k)
                QVERIFY2(qAbs(got.at(k).toDouble() - want.at(k).toDouble()) < 0.1,
                         qPrintable(wkts.join(QStringLiteral("; "))));
        }
        // A drag still moves the feature just drawn, and keeps the add tool next.
        {
            const int steps = stack()->count();
            drag(vp(), px(20, type == 3 ? 10 : 5), px(25, 12));
            QCOMPARE(stack()->count(), steps + 1);
            QCOMPARE(stored().size(), expected.size());
            QVERIFY(controller->isEditing());
            click(vp(), px(30, 20));
            QCoreApplication::sendPostedEvents();
            if (type == 1) {
                QTRY_VERIFY(stored().size() == expected.size() + 1 && controller->isEditing());
            } else {
                // The first vertex of the next one.
                QTRY_VERIFY(controller->isOnAdd());
                QCOMPARE(static_cast<KaLayerActionAddFeature*>(view->mapAction())->size(), 1);
            }
        }
        controller->finishEdit();
    }

    void addLineStepsBackKeepsEscapeAndFinishesOnDoubleClick()
    {
        auto n = nativeLayer(2, {});
        QVERIFY(n);
        useSystem(4326);
        show(n->layer.get());
        controller->switchAddAction(KaWkbTypes::LineString);
        auto* tool = static_cast<KaLayerActionAddFeature*>(controller->addLineAction());
        QSignalSpy started(tool, &KaLayerActionAddFeature::sigStartCreateFeature);
        click(vp(), px(5, 5));
        click(vp(), px(15, 5));
        click(vp(), px(25, 5));
        QCOMPARE(started.count(), 1);
        QCOMPARE(tool->size(), 3);
        QCOMPARE(tool->vertexBand()->numOfVertices(), 3);
        click(vp(), px(25, 5), Qt::RightButton);
        QCOMPARE(tool->size(), 2);
        QCOMPARE(tool->vertexBand()->numOfVertices(), 2);
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(tool->size(), 2);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tool->size(), 2);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(tool->size(), 1);
        doubleClick(vp(), px(15, 15));
        QCOMPARE(tool->size(), 0);
        QCOMPARE(LayerstoreTest::spatialite(n->path, QStringLiteral("SELECT AsText(geom) FROM feature;")),
                 QStringLiteral("LINESTRING(5 5, 15 15)"));
        QTRY_VERIFY(controller->isEditing());
        controller->finishEdit();
        click(vp(), px(30, 20));
        QCOMPARE(started.count(), 2);
    }

    // A polygon half drawn, then another layer made current (as a row of
    // the layer tree does): a layer that can take the polygon keeps the
    // drawing, which goes into it; one that cannot drops the drawing and
    // its bands, and the next click begins a new one.
    void halfDrawnPolygonFollowsTheCurrentLayer_data()
    {
        QTest::addColumn<int>("type"); // of the layer made current; 0: none
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another polygon layer") << 3 << false << true;
        QTest::newRow("a mixed layer") << 7 << false << true;
        QTest::newRow("a point layer") << 1 << false << false;
        QTest::newRow("a line layer") << 2 << false << false;
        QTest::newRow("a read-only polygon layer") << 3 << true << false;
        QTest::newRow("no layer") << 0 << false << false;
    }
    void halfDrawnPolygonFollowsTheCurrentLayer()
    {
        QFETCH(int, type);
        QFETCH(bool, readOnly);
        QFETCH(bool, kept);
        auto first = nativeLayer(3, {});
        auto next = type ? nativeLayer(type, {}) : nullptr;
        QVERIFY(first && (next || !type));
        useSystem(4326);
        KaMapViewManager::instance()->setLayers(next ? QList<KaLayer*>{first->layer.get(), next->layer.get()}
                                                     : QList<KaLayer*>{first->layer.get()});
        KaMapViewManager::instance()->setCurrentLayer(first->layer.get());
        controller->switchAddAction(KaWkbTypes::Polygon);
        auto* tool = static_cast<KaLayerActionAddFeature*>(controller->addPolygonAction());
        QSignalSpy started(tool, &KaLayerActionAddFeature::sigStartCreateFeature);
        click(vp(), px(5, 5));
        click(vp(), px(15, 5));
        QVERIFY(tool->rubberBand() && tool->vertexBand() && tool->guideBand());
        if (next)
            next->layer->setReadOnly(readOnly);
        KaMapViewManager::instance()->setCurrentLayer(next ? next->layer.get() : nullptr);
        QVERIFY(controller->isOnAddAction(KaWkbTypes::Polygon));
        if (!kept) {
            QCOMPARE(tool->size(), 0);
            QVERIFY(!tool->rubberBand() && !tool->vertexBand() && !tool->guideBand());
            // Back on a polygon layer, the next click begins a new polygon.
            KaMapViewManager::instance()->setCurrentLayer(first->layer.get());
            click(vp(), px(25, 20));
            QCOMPARE(tool->size(), 1);
            QCOMPARE(started.count(), 2);
            return;
        }
        QCOMPARE(tool->size(), 2);
        QCOMPARE(tool->vertexBand()->numOfVertices(), 2);
        doubleClick(vp(), px(15, 15));
        QCOMPARE(LayerstoreTest::spatialite(next->path, QStringLiteral("SELECT GeometryType(geom) FROM feature;")),
                 QStringLiteral("POLYGON"));
        QCOMPARE(LayerstoreTest::sqlite(first->path, QStringLiteral("SELECT count(*) FROM feature;")),
                 QStringLiteral("0"));
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY(controller->isEditing());
        controller->finishEdit();
    }

    void readOnlyLayerGetsNothing()
    {
        auto n = nativeLayer(1, {QStringLiteral("POINT (10 10)")});
        QVERIFY(n);
        useSystem(4326);
        show(n->layer.get());
        n->layer->setReadOnly(true);
        controller->switchAddAction(KaWkbTypes::Point);
        click(vp(), px(20, 20));
        // The select tool's click does not open the editor either.
        KaMapViewManager::instance()->setMapAction(controller->addSelectAction(), false);
        click(vp(), px(10, 10));
        QVERIFY(!controller->isEditing());
        QCOMPARE(LayerstoreTest::sqlite(n->path, QStringLiteral("SELECT count(*) FROM feature;")), QStringLiteral("1"));
        QCOMPARE(stack()->count(), 0);
    }

    // Drawn about the date line on a map in EPSG:3857 centred on 180
    // degrees, in a mixed layer and in a single-geometry layer of each kind:
    // a point east of the line goes in where the status bar reads it (its
    // longitude folded into -180..180), a line or polygon wholly on one side
    // likewise; one drawn across it would run round the world stored, and is
    // refused with a box that says why. Nothing goes without a word.
    void drawingsAtTheDateLine_data()
    {
        QTest::addColumn<bool>("pro");
        QTest::addColumn<int>("type");             // 1 point, 2 line, 3 polygon
        QTest::addColumn<QList<QPoint>>("clicks"); // pixels right and below the map's centre
        QTest::addColumn<bool>("stored");
        const QList<QPoint> east{{100, 0}};
        const QList<QPoint> west{{-100, 0}};
        const QList<QPoint> lineEast{{30, 0}, {150, 40}};
        const QList<QPoint> lineAcross{{-100, 0}, {100, 40}};
        const QList<QPoint> lineWest{{-150, 0}, {-30, 40}};
        const QList<QPoint> ringEast{{30, -50}, {150, -50}, {150, 50}};
        const QList<QPoint> ringAcross{{-100, -50}, {100, -50}, {100, 50}};
        for (const bool pro : {false, true}) {
            const char* kind = pro ? "single-geometry" : "mixed";
            QTest::addRow("%s point east", kind) << pro << 1 << east << true;
            QTest::addRow("%s point west", kind) << pro << 1 << west << true;
            QTest::addRow("%s line east", kind) << pro << 2 << lineEast << true;
            QTest::addRow("%s line west", kind) << pro << 2 << lineWest << true;
            QTest::addRow("%s line across", kind) << pro << 2 << lineAcross << false;
            QTest::addRow("%s polygon east", kind) << pro << 3 << ringEast << true;
            QTest::addRow("%s polygon across", kind) << pro << 3 << ringAcross << false;
        }
    }
    void drawingsAtTheDateLine()
    {
        QFETCH(bool, pro);
        QFETCH(int, type);
        QFETCH(QList<QPoint>, clicks);
        QFETCH(bool, stored);
        std::unique_ptr<NativeLayer> n;
        std::unique_ptr<KaVectorLayer> proLayer;
        QTemporaryDir proDir;
        QString path;
        KaVectorLayer* layer = nullptr;
        if (pro) {
            KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
            options.path = path = proDir.filePath(QStringLiteral("ka_layer.db"));
            options.properties.name = QStringLiteral("layer");
            options.properties.layerType = type;
            proLayer.reset(KaProVectorLayer::CreateKaProVectorLayer(options));
            layer = proLayer.get();
        } else {
            n = nativeLayer(7, {});
            path = n ? n->path : QString();
            layer = n ? n->layer.get() : nullptr;
        }
        QVERIFY(layer);
        useSystem(3857);
        // 1 km a pixel about x = 20037508 m, where longitude 180 is.
        const double edge = 20037508.342789244;
        view->setExtent(KaRectangle(edge - 2e5, -1.5e5, edge + 2e5, 1.5e5));
        show(layer);
        const QPoint centre(200, 150);
        // What the status bar reads at each click: PROJ's longitude, folded.
        std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaCoordinateTransformation> toDegrees(
            KaCoordinateTransformation::create(view->spatialReference(), wgs.get()));
        QList<KaPointXY> shown;
        for (const QPoint& c : clicks)
            shown << toDegrees->transform(view->mapToPixel().screenToLocation(centre + c));
        QVERIFY2(std::all_of(shown.begin(), shown.end(), [](const KaPointXY& p) { return qAbs(p.x()) > 178; }),
                 "the clicks are not about the date line");

        controller->switchAddAction(type == 1   ? KaWkbTypes::Point
                                    : type == 2 ? KaWkbTypes::LineString
                                                : KaWkbTypes::Polygon);
        KaTest::MessageBoxWatcher boxes;
        for (int i = 0; i < clicks.size(); ++i) {
            if (type != 1 && i == clicks.size() - 1)
                doubleClick(vp(), centre + clicks.at(i));
            else
                click(vp(), centre + clicks.at(i));
        }
        const QString count = LayerstoreTest::sqlite(path, QStringLiteral("SELECT count(*) FROM feature;"));
        if (!stored) {
            QCOMPARE(count, QStringLiteral("0"));
            QTRY_COMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.at(0).startsWith(QStringLiteral("The new feature could not be written to \"layer\": "
                                                                 "it would cross the 180° meridian")),
                     qPrintable(boxes.texts.at(0)));
            QCOMPARE(stack()->count(), 0);
            QVERIFY(!controller->isEditing());
            // The tool is ready for the next drawing.
            QVERIFY(controller->isOnAdd());
            return;
        }
        QCOMPARE(count, QStringLiteral("1"));
        // Each vertex where the status bar read it, in the order drawn (a
        // ring closed on its first).
        const QString text = LayerstoreTest::spatialite(
            path,
            QStringLiteral("SELECT AsWkt(geom, 12), MbrMinX(geom) >= -180 AND MbrMaxX(geom) <= 180 FROM feature;"));
        QVERIFY2(text.endsWith(QStringLiteral("|1")), qPrintable(text));
        QList<double> numbers;
        const QRegularExpression number(QStringLiteral("-?[0-9.]+(e-?[0-9]+)?"));
        for (auto it = number.globalMatch(text.section(QLatin1Char('|'), 0, 0)); it.hasNext();)
            numbers << it.next().captured().toDouble();
        if (type == 3)
            shown << shown.first();
        QCOMPARE(numbers.size(), 2 * shown.size());
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(qAbs(numbers.at(2 * i) - shown.at(i).x()) < 1e-7
                         && qAbs(numbers.at(2 * i + 1) - shown.at(i).y()) < 1e-7,
                     qPrintable(QStringLiteral("%1 stored, vertex %2 read (%3, %4)")
                                    .arg(text)
                                    .arg(i)
                                    .arg(shown.at(i).x(), 0, 'f', 9)
                                    .arg(shown.at(i).y(), 0, 'f', 9)));
        QTRY_VERIFY(controller->isEditing());
        controller->finishEdit();
        QCOMPARE(boxes.texts, QStringList());
    }

    // The editor on a map centred on 180 degrees: a point dragged past the
    // date line goes where the status bar reads the drop, a polygon dragged
    // by its body wholly past it goes a turn round likewise; a line's or a
    // polygon's vertex dragged across it is refused, told, and the feature
    // stays as it was.
    void editsAcrossTheDateLine_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QPointF>("from"); // degrees
        QTest::addColumn<bool>("moved");
        const QString triangle = QStringLiteral("POLYGON ((179.5 0.5,179.5 -0.5,179.9 0.1,179.5 0.5))");
        QTest::newRow("point") << QStringLiteral("POINT (179.9 0.1)") << QPointF(179.9, 0.1) << true;
        QTest::newRow("line's last vertex")
            << QStringLiteral("LINESTRING (179.5 0.5,179.9 0.1)") << QPointF(179.9, 0.1) << false;
        QTest::newRow("polygon's vertex") << triangle << QPointF(179.9, 0.1) << false;
        // Pressed on its western edge, away from the vertices and the
        // edge's middle.
        QTest::newRow("polygon's body") << triangle << QPointF(179.5, 0.3) << true;
    }
    void editsAcrossTheDateLine()
    {
        QFETCH(QString, wkt);
        QFETCH(QPointF, from);
        QFETCH(bool, moved);
        auto n = nativeLayer(7, {wkt});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(3857);
        const double edge = 20037508.342789244;
        view->setExtent(KaRectangle(edge - 2e5, -1.5e5, edge + 2e5, 1.5e5));
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        const QString before = storedWkt(n->path, fid);
        const KaPoint first = n->layer->geometry(fid)->vertexAt(KaVertexId(0, 0, 0));
        controller->setCurrentEditFeature(n->layer.get(), fid);
        QVERIFY(controller->isEditing());
        // Where the press and the drop are read, in degrees.
        const QPoint press = px(from.x(), from.y());
        const QPoint drop(300, 150);
        std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaCoordinateTransformation> toDegrees(
            KaCoordinateTransformation::create(view->spatialReference(), wgs.get()));
        const KaPointXY pressed = toDegrees->transform(view->mapToPixel().screenToLocation(press));
        const KaPointXY shown = toDegrees->transform(view->mapToPixel().screenToLocation(drop));
        QVERIFY(shown.x() < -179);
        KaTest::MessageBoxWatcher boxes;
        drag(vp(), press, drop);
        if (!moved) {
            QTRY_COMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.at(0).startsWith(QStringLiteral("The changed shape could not be written to \"layer\": "
                                                                 "it would cross the 180° meridian")),
                     qPrintable(boxes.texts.at(0)));
            QCOMPARE(storedWkt(n->path, fid), before);
            QCOMPARE(stack()->count(), 0);
            return;
        }
        QCOMPARE(stack()->count(), 1);
        // A vertex dragged lands where the drop reads; a body dragged moves
        // its first vertex as the pointer moved (snapped to the edge when
        // pressed, within a pixel of the press), past 180 and a turn back.
        const bool byVertex = from == QPointF(first.x(), first.y());
        const double x = byVertex ? shown.x() : first.x() + (shown.x() + 360 - pressed.x()) - 360;
        const double y = byVertex ? shown.y() : first.y() + shown.y() - pressed.y();
        const double tolerance = byVertex ? 1e-7 : 0.01;
        std::unique_ptr<KaGeometry> g(n->layer->geometry(fid));
        const KaPoint p = g->vertexAt(KaVertexId(0, 0, 0));
        QVERIFY2(qAbs(p.x() - x) < tolerance && qAbs(p.y() - y) < tolerance,
                 qPrintable(QStringLiteral("%1 stored, (%2, %3) expected")
                                .arg(storedWkt(n->path, fid))
                                .arg(x, 0, 'f', 9)
                                .arg(y, 0, 'f', 9)));
        QVERIFY2(LayerstoreTest::spatialite(n->path, QStringLiteral("SELECT MbrMinX(geom) >= -180 AND MbrMaxX(geom) "
                                                                    "< -170 FROM feature;"))
                     == QStringLiteral("1"),
                 qPrintable(storedWkt(n->path, fid)));
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), before);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
    }

    void selectPicksAndEditsVertices_data() { systems_data(); }
    void selectPicksAndEditsVertices()
    {
        QFETCH(int, epsg);
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (5 5,15 5,25 5)")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(epsg);
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        KaMapViewManager::instance()->setMapAction(controller->addSelectAction(), false);
        QSignalSpy selected(controller, &KaFeatureActionController::sigSelectFeatures);
        click(vp(), px(10, 5));
        QVERIFY(controller->isEditingFeature(n->layer.get(), fid));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<KaSelectionMap>().value(n->layer.get()), QList<int64_t>({fid}));

        // A vertex dropped on its own place: no command.
        drag(vp(), px(15, 5), px(15, 5) + QPoint(1, 1));
        QCOMPARE(stack()->count(), 0);
        // Move the middle vertex.
        drag(vp(), px(15, 5), px(15, 15));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("moved vertex"));
        const QString moved = storedWkt(n->path, fid);
        {
            std::unique_ptr<KaGeometry> g(n->layer->geometry(fid));
            const KaPoint v = g->vertexAt(KaVertexId(0, 0, 1));
            QVERIFY2(qAbs(v.x() - 15) < 0.2 && qAbs(v.y() - 15) < 0.2 && g->nCoordinates() == 3, qPrintable(moved));
        }
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 15 5, 25 5)"));
        stack()->redo();
        QCOMPARE(storedWkt(n->path, fid), moved);
        stack()->undo();
        // Drag the first segment's midpoint: a vertex after the first.
        drag(vp(), px(10, 5), px(10, 0));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("added vertex"));
        QCOMPARE(n->layer->geometry(fid)->nCoordinates(), 4);
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 15 5, 25 5)"));
        // Double-click the middle vertex of a three-vertex line: deleted.
        doubleClick(vp(), px(15, 5));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 25 5)"));
        // Two vertices left: refused.
        doubleClick(vp(), px(25, 5));
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 15 5, 25 5)"));
        // A click beside the feature ends editing: back to the select tool.
        click(vp(), px(30, 25));
        QVERIFY(controller->isOnSelect());
    }

    void editorMovesAndDeletesPolygons()
    {
        auto n = nativeLayer(3, {QStringLiteral("POLYGON ((5 5,15 5,15 15,5 5))")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(4326);
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        controller->setCurrentEditFeature(n->layer.get(), fid);
        QVERIFY(controller->isEditing());
        // A triangle keeps its vertices; the ring's first vertex is never deleted.
        doubleClick(vp(), px(15, 5));
        doubleClick(vp(), px(5, 5));
        QCOMPARE(stack()->count(), 0);
        // Drag the body: the whole feature moves.
        drag(vp(), px(12, 8), px(22, 18));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("moved feature"));
        std::unique_ptr<KaGeometry> g(n->layer->geometry(fid));
        QVERIFY(qAbs(g->vertexAt(KaVertexId(0, 0, 0)).x() - 15) < 0.2);
        QVERIFY(qAbs(g->vertexAt(KaVertexId(0, 0, 0)).y() - 15) < 0.2);
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("POLYGON((5 5, 15 5, 15 15, 5 5))"));
        // Delete removes the feature and ends editing.
        QSignalSpy finished(static_cast<KaMapActionEditorFeature*>(controller->editorAction()),
                            &KaMapActionEditorFeature::sigEditorFinish);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(LayerstoreTest::sqlite(n->path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;")),
                 QStringLiteral("0"));
        QVERIFY(!controller->isEditing());
    }

    void boxSelectionBothWaysAndBatchMove()
    {
        auto n = nativeLayer(
            3, {QStringLiteral("POLYGON ((2 2,6 2,6 6,2 2))"), QStringLiteral("POLYGON ((8 2,14 2,14 6,8 2))")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(4326);
        show(n->layer.get());
        KaMapViewManager::instance()->setMapAction(controller->addSelectAction(), false);
        QSignalSpy selected(controller, &KaFeatureActionController::sigSelectFeatures);
        // Rightwards: only what lies within (the first triangle).
        drag(vp(), px(1, 8), px(10, 1));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<KaSelectionMap>().value(n->layer.get()), QList<int64_t>({n->ids.at(0)}));
        // Leftwards: what it touches.
        drag(vp(), px(10, 1), px(1, 8));
        QList<int64_t> both = selected.last().at(0).value<KaSelectionMap>().value(n->layer.get());
        std::sort(both.begin(), both.end());
        QCOMPARE(both, QList<int64_t>({n->ids.at(0), n->ids.at(1)}));
        QCOMPARE(view->currentLayer(), n->layer.get());
        // Drag one selected feature: both move, one history step.
        drag(vp(), px(5, 3), px(5, 13));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("batch moved feature"));
        for (qint64 fid : n->ids) {
            std::unique_ptr<KaGeometry> g(n->layer->geometry(fid));
            QVERIFY(g->envelope().yMin() > 11.5);
        }
        stack()->undo();
        QCOMPARE(storedWkt(n->path, n->ids.at(1)), QStringLiteral("POLYGON((8 2, 14 2, 14 6, 8 2))"));
        // A click outside every extent selects nothing.
        click(vp(), px(35, 25));
        QVERIFY(selected.last().at(0).value<KaSelectionMap>().isEmpty());
    }

    // Control with points drawn holds the main window's undo action off, so
    // that Ctrl+Z takes back a vertex; releasing Control, or leaving the
    // tool while it is down, gives it back. With nothing drawn (a point
    // tool after its points) Control leaves the action alone: Ctrl+Z undoes
    // the last step of History.
    void controlHoldsOffTheUndoActionWhileDrawing()
    {
        KaMainWindow window;
        auto* undo = new QAction(QStringLiteral("Undo"), &window);
        undo->setObjectName(QStringLiteral("undo"));
        window.addAction(undo);
        auto n = nativeLayer(1, {});
        QVERIFY(n);
        useSystem(4326);
        show(n->layer.get());
        stack()->push(new QUndoCommand(QStringLiteral("earlier")));
        controller->switchAddAction(KaWkbTypes::Point);
        QTest::keyPress(view, Qt::Key_Control);
        QVERIFY(undo->isEnabled());
        QTest::keyRelease(view, Qt::Key_Control);
        controller->switchAddAction(KaWkbTypes::LineString);
        QTest::keyPress(view, Qt::Key_Control);
        QVERIFY(undo->isEnabled());
        QTest::keyRelease(view, Qt::Key_Control);
        click(vp(), px(5, 5));
        QTest::keyPress(view, Qt::Key_Control);
        QVERIFY(!undo->isEnabled());
        QTest::keyRelease(view, Qt::Key_Control);
        QVERIFY(undo->isEnabled());
        QTest::keyPress(view, Qt::Key_Control);
        QVERIFY(!undo->isEnabled());
        controller->switchAddAction(KaWkbTypes::Polygon);
        QVERIFY(undo->isEnabled());
    }

    // A commit the file refuses: nothing stays in the buffer, one box names
    // the layer and the file's reason, and the add tool stays for the next try.
    void failedCommitStaysInTheAddTool()
    {
        auto n = nativeLayer(1, {});
        QVERIFY(n);
        LayerstoreTest::sqlite(n->path, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON feature "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        useSystem(4326);
        show(n->layer.get());
        controller->switchAddAction(KaWkbTypes::Point);
        QSignalSpy succeeded(controller, &KaFeatureActionController::sigAddFeatureSuccess);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("添加保存失败！Error:")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[notice\\] The new feature")));
        KaTest::MessageBoxWatcher boxes;
        click(vp(), px(10, 10));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.at(0).startsWith(QStringLiteral("The new feature could not be written to \"layer\": "))
                     && boxes.texts.at(0).contains(QStringLiteral("refused")),
                 qPrintable(boxes.texts.at(0)));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(succeeded.count(), 0);
        QVERIFY(controller->isOnAddAction(KaWkbTypes::Point));
        QVERIFY(!n->layer->isModified());
        QCOMPARE(n->layer->featureCount(), qint64(0));
    }

    void hiddenMixedFeaturesAreNotSnapped()
    {
        auto n = nativeLayer(7, {QStringLiteral("POINT (10 10)"), QStringLiteral("POINT (20 10)")});
        QVERIFY(n);
        auto* provider = qobject_cast<KaLayerDataProvider*>(n->layer->dataProvider());
        QVERIFY(provider->clearFeatureShowFlags(n->ids.at(1), 0x40000000));
        useSystem(4326);
        show(n->layer.get());
        KaSnappingConfig config;
        config.setEnabled(true);
        config.setMode(KaSnappingConfig::AllLayers);
        view->snappingUtils()->setConfig(config);
        KaLayerFeatureFilter filter;
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(10.3, 10), &filter).isValid());
        QVERIFY(!view->snappingUtils()->snapToMap(KaPointXY(20.3, 10), &filter).isValid());
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(20.3, 10)).isValid());
    }

    // A vertex drawn or dragged onto another feature's vertex takes that
    // vertex's stored coordinates bit for bit: the features touch.
    void snappedVerticesCoincide_data() { systems_data(); }
    void snappedVerticesCoincide()
    {
        QFETCH(int, epsg);
        auto n = nativeLayer(
            7, {QStringLiteral("POINT (10.123456789012 20.987654321098)"), QStringLiteral("LINESTRING (30 5,35 10)")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(epsg);
        show(n->layer.get());
        KaSnappingConfig config;
        config.setEnabled(true);
        config.setMode(KaSnappingConfig::AllLayers);
        view->snappingUtils()->setConfig(config);
        controller->switchAddAction(KaWkbTypes::LineString);
        click(vp(), px(10.123456789012, 20.987654321098) + QPoint(2, 1));
        doubleClick(vp(), px(20, 10));
        QTRY_VERIFY(controller->isEditing());
        const qint64 drawn =
            LayerstoreTest::sqlite(n->path, QStringLiteral("SELECT max(fid) FROM feature;")).toLongLong();
        const QString touches = QStringLiteral("SELECT Intersects(a.geom, b.geom) FROM feature a, feature b "
                                               "WHERE a.fid = %1 AND b.fid = %2;");
        QCOMPARE(LayerstoreTest::spatialite(n->path, touches.arg(n->ids.at(0)).arg(drawn)), QStringLiteral("1"));
        // The drawn line's end dragged onto the other line's start.
        drag(vp(), px(20, 10), px(30, 5) + QPoint(-2, 1));
        QCOMPARE(stack()->text(stack()->count() - 1), QStringLiteral("moved vertex"));
        QCOMPARE(LayerstoreTest::spatialite(n->path, touches.arg(n->ids.at(1)).arg(drawn)), QStringLiteral("1"));
        QCOMPARE(LayerstoreTest::spatialite(
                     n->path, QStringLiteral("SELECT AsText(EndPoint(geom)) FROM feature WHERE fid = %1;").arg(drawn)),
                 QStringLiteral("POINT(30 5)"));
        controller->finishEdit();
    }

    void continueDrawingExtendsTheLine()
    {
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (5 5,15 5)")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(4326);
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        KaSingleSymbolContent style(KaMapping::Line);
        auto* line = new KaLineSymbolLayerContent;
        line->setColor(Qt::blue);
        line->setWidth(3);
        style.appendSymbolLayer(line);
        controller->startContinueDrawing(n->layer.get(), fid, &style);
        QVERIFY(controller->isEditing());
        // The styled outline stands in for the feature while it is drawn.
        QCOMPARE(n->layer->customProperty(QStringLiteral("Filter_Feature")).toLongLong(), fid);
        click(vp(), px(25, 5));
        click(vp(), px(25, 10));
        click(vp(), px(30, 10));
        // The right button drops the last fixed vertex.
        click(vp(), px(30, 10), Qt::RightButton);
        doubleClick(vp(), px(25, 15));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("geometry changed"));
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 15 5, 25 5, 25 10, 25 15)"));
        QVERIFY(!n->layer->customProperty(QStringLiteral("Filter_Feature")).isValid());
        stack()->undo();
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 5, 15 5)"));
        stack()->redo();
        // Ending the edit returns to the line tool.
        controller->finishEdit();
        QVERIFY(controller->isOnAddAction(KaWkbTypes::LineString));
    }

    // Continuing a line or polygon keeps its vertices bit for bit, in a map
    // of another system too.
    void continueDrawingKeepsTheVertices_data()
    {
        QTest::addColumn<int>("epsg");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<bool>("reverse");
        const QString line = QStringLiteral("LINESTRING (5.123456789012345 5.987654321098765,15.333333333333334 5.1,"
                                            "17.7 9.300000000000001)");
        QTest::newRow("line, EPSG:3857") << 3857 << line << false;
        QTest::newRow("line reversed, EPSG:3857") << 3857 << line << true;
        QTest::newRow("polygon, EPSG:3857")
            << 3857
            << QStringLiteral("POLYGON ((5.123456789012345 5.987654321098765,15.333333333333334 5.1,"
                              "17.7 9.300000000000001,5.123456789012345 5.987654321098765))")
            << false;
    }
    void continueDrawingKeepsTheVertices()
    {
        QFETCH(int, epsg);
        QFETCH(QString, wkt);
        QFETCH(bool, reverse);
        auto n = nativeLayer(7, {wkt});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(epsg);
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        std::unique_ptr<KaGeometry> before(n->layer->geometry(fid));
        if (reverse)
            controller->startReverseDrawing(n->layer.get(), fid, nullptr);
        else
            controller->startContinueDrawing(n->layer.get(), fid, nullptr);
        QVERIFY(controller->isEditing());
        click(vp(), px(25, 20));
        doubleClick(vp(), px(30, 25));
        QCOMPARE(stack()->count(), 1);
        std::unique_ptr<KaGeometry> after(n->layer->geometry(fid));
        const int kept = before->nCoordinates() - (before->geometryType() == KaWkbTypes::PolygonGeometry ? 1 : 0);
        const int shift = reverse ? 2 : 0;
        for (int i = 0; i < kept; ++i) {
            KaVertexId a;
            KaVertexId b;
            QVERIFY(before->vertexIdFromIndex(i, a) && after->vertexIdFromIndex(i + shift, b));
            // Every digit: QCOMPARE of doubles would forgive the last ones.
            QCOMPARE(QString::number(after->vertexAt(b).x(), 'g', 17),
                     QString::number(before->vertexAt(a).x(), 'g', 17));
            QCOMPARE(QString::number(after->vertexAt(b).y(), 'g', 17),
                     QString::number(before->vertexAt(a).y(), 'g', 17));
        }
        controller->finishEdit();
    }

    // Another program renames the file of another line layer (its line in
    // the row of the one edited, through one of its vertices) over the
    // layer's file while the editor holds the line: once the layer is read
    // anew, what the editor held (the line drawn on, a vertex dragged, the
    // line to delete) is not written into the new file's line of that row,
    // and one box says why.
    void editsOfALineInAReplacedFileAreNotWritten_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("line drawn on") << QStringLiteral("draw");
        QTest::newRow("vertex dragged") << QStringLiteral("drag");
        QTest::newRow("line deleted") << QStringLiteral("delete");
    }
    void editsOfALineInAReplacedFileAreNotWritten()
    {
        QFETCH(QString, edit);
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (5 5,15 5)")});
        auto other = nativeLayer(2, {QStringLiteral("LINESTRING (15 5,35 28)")});
        QVERIFY(n && other);
        const qint64 fid = n->ids.first();
        QCOMPARE(other->ids.first(), fid);
        other->layer.reset();
        commitOnChange(n->layer.get());
        // What shows the layer (its tree) reads it anew once the replacement
        // is found, and writes go in from then on.
        KaLayerSpatialiteDB* file = qobject_cast<KaLayerDataProvider*>(n->layer->dataProvider())->GetSpatialiteDb();
        bool shown = false;
        const int watcher = file->watchReplacements([file, &shown]() {
            QMetaObject::invokeMethod(
                qApp,
                [file, &shown]() {
                    file->replacementShown();
                    shown = true;
                },
                Qt::QueuedConnection);
        });
        const auto unwatch = qScopeGuard([file, watcher]() { file->unwatchReplacements(watcher); });
        useSystem(4326);
        show(n->layer.get());
        if (edit == QLatin1String("draw")) {
            controller->startContinueDrawing(n->layer.get(), fid, nullptr);
            click(vp(), px(25, 10));
        } else {
            controller->setCurrentEditFeature(n->layer.get(), fid);
        }
        QVERIFY(controller->isEditing());

        // The log copied into the file first, as any program may: beside
        // the new file it would be read with it.
        LayerstoreTest::sqlite(n->path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString aside = n->path + QStringLiteral(".other");
        QVERIFY(QFile::copy(other->path, aside));
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, n->path}), 0);
        QVERIFY(file->replacements() > 0);
        QTRY_VERIFY(shown);
        const QString rowsOfFile = QStringLiteral("SELECT fid, deleted, hex(geom) FROM feature;");
        const QString replaced = LayerstoreTest::sqlite(n->path, rowsOfFile);
        QCOMPARE(replaced.count(QLatin1Char('\n')), 0);

        KaTest::MessageBoxWatcher boxes;
        if (edit == QLatin1String("draw"))
            doubleClick(vp(), px(25, 20));
        else if (edit == QLatin1String("drag"))
            drag(vp(), px(15, 5), px(20, 20));
        else
            QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(15 5, 35 28)"));
        QCOMPARE(LayerstoreTest::sqlite(n->path, rowsOfFile), replaced);
        QCOMPARE(stack()->count(), 0);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        const QString action =
            edit == QLatin1String("delete") ? QStringLiteral("The deletion") : QStringLiteral("The changed shape");
        QCOMPARE(boxes.texts,
                 QStringList{action
                             + QStringLiteral(" could not be written to \"layer\": another program replaced "
                                              "the file.")});
        controller->finishEdit();
    }

    void reverseDrawingAddsBeforeTheStart()
    {
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (5 5,15 5)")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        useSystem(4326);
        show(n->layer.get());
        const qint64 fid = n->ids.first();
        controller->startReverseDrawing(n->layer.get(), fid, nullptr);
        click(vp(), px(5, 15));
        doubleClick(vp(), px(5, 25));
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(5 25, 5 15, 5 5, 15 5)"));
        // Polygons cannot be drawn in reverse; points not continued.
        auto p = nativeLayer(1, {QStringLiteral("POINT (1 1)")});
        controller->finishEdit();
        controller->startContinueDrawing(p->layer.get(), p->ids.first(), nullptr);
        QVERIFY(!controller->isEditing());
    }

    // A vertex inserted into a layer with z gets the default z.
    void insertedVertexGetsZ()
    {
        auto layer = katest::memoryLayer(QStringLiteral("LineStringZ"), QStringLiteral("EPSG:4326"));
        auto* l = new KaLineString;
        l->addVertex(KaPoint(5, 5, 7));
        l->addVertex(KaPoint(15, 5, 9));
        katest::addGeometries(layer.get(), {l});
        useSystem(4326);
        show(layer.get());
        controller->setCurrentEditFeature(layer.get(), 1);
        drag(vp(), px(10, 5), px(10, 10));
        std::unique_ptr<KaGeometry> g(layer->geometry(1));
        QCOMPARE(g->nCoordinates(), 3);
        const KaPoint v = g->vertexAt(KaVertexId(0, 0, 1));
        QVERIFY(v.is3D());
        QCOMPARE(v.z(), 0.0);
    }

    void temporaryLayersAreNeverEdited()
    {
        auto n = nativeLayer(1, {QStringLiteral("POINT (30 25)")});
        QVERIFY(n);
        useSystem(4326);
        show(n->layer.get());
        KaMapViewManager::instance()->locationPoint(QStringLiteral("found"), KaPoint(10, 10));
        KaMapViewManager::instance()->setMapAction(controller->addSelectAction(), false);
        click(vp(), px(10, 10));
        QVERIFY(!controller->isEditing());
        click(vp(), px(30, 25));
        QVERIFY(controller->isEditing());
    }
};

QTEST_MAIN(TestFeatureTools)
#include "tst_feature_tools.moc"
