/*
 * Writes small KML documents to a temporary directory, opens them as vector layers and checks what
 * is drawn, edited and reported. The drawing tests go through a render job, a layer renderer or a
 * pair of map views, and turn map positions into pixels with the transform of the picture itself.
 * Others call the feature renderer directly, edit the layer's node tree or listen for its root
 * node. The KML metadata is registered once in initTestCase(), before a layer is opened.
 */
#include "KaCore.h"
#include "KaFeatureIterator.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaKMLDataMetadata.h"
#include "KaKMLDataProvider.h"
#include "KaKMLFeatureRenderer.h"
#include "KaKMLLayerRenderer.h"
#include "KaKMLVectorLayer.h"
#include "KaLayerRenderer.h"
#include "KaLineSymbol.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMapView.h"
#include "KaMultiGeometryFeature.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaRenderContext.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KmlTestUtil.h"
#include <QMutexLocker>
#include <QPainter>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace KmlTest;

// The KML layer drawn through render jobs and map views, checked by pixel
// probes at known map positions.
class TestKmlLayer : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() ahead of the other slots and skips them if it fails.
    void initTestCase();
    void drawsStyles_data();
    void drawsStyles();
    void lineWithoutStyleTakesTheDefault();
    void stoppedPassDrawsNothing();
    void twoViewsDrawOneLayerAtOnce();
    void addingThroughTheLayer();
    void rootNodeTellsTheListener();

private:
    // Lives as long as the test object, so a layer's file stays in place while the layer is in
    // use.
    QTemporaryDir m_dir;
    // Wraps the body into a whole document, saves it and opens it as a layer. The caller owns the
    // layer and checks isValid() where it matters.
    std::unique_ptr<KaKMLVectorLayer> layerOf(const QByteArray& body)
    {
        // Counts across calls, so a second layer doesn't overwrite the file of the first.
        static int count = 0;
        const QString path = m_dir.filePath(QStringLiteral("layer%1.kml").arg(++count));
        writeFile(path, kml(body));
        return std::make_unique<KaKMLVectorLayer>(path, QStringLiteral("kml"), QStringLiteral("KML"));
    }
};

namespace
{
// 10 by 10 units on 200 by 200 pixels gives 20 pixels per unit. Screen y runs downwards, so map
// (5,5) is pixel (100,100) and map (5,7) is pixel (100,60).
const KaRectangle kExtent(0, 0, 10, 10);

// Square picture, square extent and one coordinate system for map and layer keep the probe
// positions easy to work out by hand.
KaMapSettings settingsFor(KaLayer* layer, const KaRectangle& extent = kExtent)
{
    KaMapSettings settings;
    // The object is given back with release() rather than delete, so the pointer carries its own
    // deleter.
    std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(KaSpatialReference::fromEPSG(4326),
                                                                           [](KaSpatialReference* s) { s->release(); });
    settings.setDestinationSrs(srs.get());
    settings.setOutputSize(QSize(200, 200));
    settings.setExtent(extent);
    settings.setBackgroundColor(Qt::white);
    settings.setLayers({layer});
    return settings;
}

// Draws the layer in a job and returns the picture, or a null image if the job doesn't finish in
// time; used is then left as it was. Callers therefore check the image before probing it.
QImage render(KaLayer* layer, KaMapSettings* used)
{
    KaMapRendererJob job(settingsFor(layer));
    // Connected before start(), so that the end of a very short job can't be missed.
    QSignalSpy finished(&job, &KaMapRendererJob::finished);
    job.start();
    if (!finished.wait(KaTest::patienceMs()))
        return QImage();
    *used = job.mapSettings();
    return job.renderedImage();
}

// Warnings of a draw (a painter left with saved states says so at its end);
// render threads write them, so under a lock.
QMutex warningsLock;
QStringList warnings;
// Null until drawsStyles() stores the replaced handler here. keepWarning() calls it without a
// check, so it must not be installed in another way.
QtMessageHandler previousHandler = nullptr;
void keepWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        QMutexLocker locker(&warningsLock);
        warnings << message;
    }
    // Messages of every type are passed on, so they still reach the test log. This happens after
    // the lock is released.
    previousHandler(type, context, message);
}

// Colour of the pixel at a map position, moved dx pixels to the right. The position must lie
// inside the picture.
QColor probe(const QImage& image, const KaMapSettings& settings, double x, double y, int dx = 0)
{
    const QPointF p = settings.mapToPixel().locationToScreen(KaPointXY(x, y));
    return image.pixelColor(int(p.x()) + dx, int(p.y()));
}

// Compares red, green and blue one by one and ignores alpha. The tolerance absorbs smoothed edges:
// against pure red, (220,30,0) passes, while (200,0,0) is off by 55 and fails.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// A closed square from 2 to 8 in both directions; the probes at (4,4) and (3,3) lie inside it.
const QByteArray kPolygon = "<Polygon><outerBoundaryIs><LinearRing><coordinates>2,2 8,2 8,8 2,8 "
                            "2,2</coordinates></LinearRing></outerBoundaryIs></Polygon>";
}

void TestKmlLayer::initTestCase()
{
    KaTest::resetProgramDir();
    KaCore::initialize();
    QVERIFY(m_dir.isValid());
    QVERIFY(KaProviderRegister::instance()->registerMetadata(new KaKMLDataMetadata));
}

// KML writes colours as alpha, blue, green, red: ff0000ff is opaque red and ffff0000 is opaque
// blue. Reading them in the usual order would swap the two, and the red and blue rows would fail.
void TestKmlLayer::drawsStyles_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QPointF>("at");
    // Horizontal pixel shift of the probe. A negative value makes the test search the surroundings
    // instead.
    QTest::addColumn<int>("dx");
    QTest::addColumn<QColor>("expected");
    const QByteArray redLine =
        "<Placemark><Style><LineStyle><color>ff0000ff</color><width>6</width></LineStyle></Style>"
        "<LineString><coordinates>1,5 9,5</coordinates></LineString></Placemark>";
    QTest::newRow("line ff0000ff is red") << redLine << QPointF(5, 5) << 0 << QColor(Qt::red);
    // The probe is two units, or 40 pixels, above the line, far outside its stroke.
    QTest::newRow("line leaves the rest white") << redLine << QPointF(5, 7) << 0 << QColor(Qt::white);
    QTest::newRow("fill") << "<Placemark><Style><PolyStyle><color>ff00ff00</color></PolyStyle></Style>" + kPolygon
                                 + "</Placemark>"
                          << QPointF(4, 4) << 0 << QColor(Qt::green);
    // The icon style is not used: the fixed two-shape marker is drawn.
    const QByteArray point = "<Placemark><Style><IconStyle><color>ffff0000</color></IconStyle></Style>"
                             "<Point><coordinates>5,5</coordinates></Point></Placemark>";
    // The icon colour in the file is blue, so red here can't come from the style.
    QTest::newRow("default marker centre") << point << QPointF(5, 5) << 0 << QColor(Qt::red);
    // -1: somewhere within the larger marker's reach.
    QTest::newRow("default marker outer shape") << point << QPointF(5, 5) << -1 << QColor(Qt::green);
    // The point at (9,9) lies outside the square, so the two parts of the collection can be probed
    // without covering each other.
    const QByteArray multi = "<Placemark><Style><PolyStyle><color>ffff0000</color></PolyStyle></Style><MultiGeometry>"
                             "<Point><coordinates>9,9</coordinates></Point>"
                             + kPolygon + "</MultiGeometry></Placemark>";
    QTest::newRow("multigeometry polygon") << multi << QPointF(3, 3) << 0 << QColor(Qt::blue);
    QTest::newRow("multigeometry point") << multi << QPointF(9, 9) << 0 << QColor(Qt::red);
}

// Draws one row's document and compares a single pixel or, for the outer marker shape, searches
// around the position.
void TestKmlLayer::drawsStyles()
{
    QFETCH(QByteArray, body);
    QFETCH(QPointF, at);
    QFETCH(int, dx);
    QFETCH(QColor, expected);
    auto layer = layerOf(body);
    QVERIFY(layer->isValid());
    QCOMPARE(layer->renderer()->type(), QStringLiteral("KaKMLFeatureRenderer"));
    KaMapSettings used;
    // Cleared without the lock, since the handler is not installed yet and nothing else writes to
    // the list.
    warnings.clear();
    previousHandler = qInstallMessageHandler(keepWarning);
    const QImage image = render(layer.get(), &used);
    // Restored before the first check on the picture, because a failing QVERIFY returns at once
    // and would leave the handler in place.
    qInstallMessageHandler(previousHandler);
    QVERIFY(!image.isNull());
    QVERIFY2(warnings.filter(QStringLiteral("saved states")).isEmpty(), qPrintable(warnings.join('|')));
    if (dx < 0) {
        const QPointF centre = used.mapToPixel().locationToScreen(KaPointXY(at.x(), at.y()));
        bool seen = false;
        // Looks at up to 29 by 29 pixels around the centre and stops at the first match. The
        // tolerance is 10 instead of 40, as a whole area of candidates would make a loose match
        // too easy.
        for (int y = -14; y <= 14 && !seen; ++y) {
            for (int x = -14; x <= 14 && !seen; ++x)
                seen = near(image.pixelColor(int(centre.x()) + x, int(centre.y()) + y), expected, 10);
        }
        QVERIFY(seen);
        return;
    }
    const QColor found = probe(image, used, at.x(), at.y(), dx);
    QVERIFY2(near(found, expected), qPrintable(found.name()));
}

// The shared line symbol is recoloured per feature: a line without a line
// style must not keep the colour of the line drawn before it.
void TestKmlLayer::lineWithoutStyleTakesTheDefault()
{
    // Works on the feature renderer alone, as the order of the two features matters and a drawn
    // layer would hide which symbol was used.
    KaKMLFeatureRenderer renderer;
    KaRenderContext context;
    KaFeatureDefn defn;
    // Has to come before symbolForFeature() and is paired with stopRender() below.
    renderer.startRender(context, defn);
    KaMultiGeometryFeature styled;
    // The unique_ptr destroys the geometry at the end of this statement, so the pointer is good
    // for the call and no longer.
    styled.setGeometry(
        std::unique_ptr<KaGeometry>(KaGeometryFactory::fromWKT(QStringLiteral("LINESTRING (0 0, 1 1)"))).get());
    KaStyleContext::KaStyleContent style;
    auto* line = new KaStyleContext::KaLineSymbolContent();
    line->Stroke().value().Color = QColor(255, 0, 0);
    line->Stroke().value().Width() = 4.0f;
    style.AddSymbol(line);
    styled.SetStyleContent(style);
    // A line geometry must yield a line symbol; the cast gives null for another kind, which the
    // next check catches.
    auto* symbol = dynamic_cast<KaLineSymbol*>(renderer.symbolForFeature(styled, context));
    QVERIFY(symbol);
    QCOMPARE(symbol->color(), QColor(255, 0, 0));
    QCOMPARE(symbol->width(), 4.0);

    KaMultiGeometryFeature plain;
    plain.setGeometry(
        std::unique_ptr<KaGeometry>(KaGeometryFactory::fromWKT(QStringLiteral("LINESTRING (0 0, 1 1)"))).get());
    // Asked right after the red line of width 4. If the renderer changed the shared symbol just
    // for styled features, that red and that width would still be there.
    symbol = dynamic_cast<KaLineSymbol*>(renderer.symbolForFeature(plain, context));
    QVERIFY(symbol);
    QCOMPARE(symbol->color(), KaKMLFeatureRenderer::defaultLineColor());
    QVERIFY(symbol->width() != 4.0);
    renderer.stopRender(context);

    // Without a geometry there is no symbol type to choose, so the result is null.
    QVERIFY(!renderer.symbolForFeature(KaMultiGeometryFeature(), context));
    QCOMPARE(renderer.capabilities(), 4);
    QVERIFY(renderer.usedFieldNames(context).isEmpty());
    // The caller owns the clone, and it must be of the same renderer type.
    std::unique_ptr<KaFeatureRenderer> copy(renderer.clone());
    QVERIFY(copy);
    QCOMPARE(copy->type(), QStringLiteral("KaKMLFeatureRenderer"));
}

void TestKmlLayer::stoppedPassDrawsNothing()
{
    auto layer = layerOf("<Placemark><Point><coordinates>5,5</coordinates></Point></Placemark>");
    const KaMapSettings settings = settingsFor(layer.get());
    KaRenderContext context = KaRenderContext::fromMapSettings(settings);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    context.setPainter(&painter);
    // Set before render() is called, so the pass meets the stop at its very beginning.
    context.setRenderingStopped(true);
    std::unique_ptr<KaLayerRenderer> renderer(layer->createRenderer(context));
    QVERIFY(dynamic_cast<KaKMLLayerRenderer*>(renderer.get()));
    // Being stopped is not a failure: render() returns true and simply leaves the picture alone.
    QVERIFY(renderer->render());
    painter.end();
    // The point at (5,5) would put the red centre of its marker on this pixel.
    QCOMPARE(image.pixelColor(100, 100), QColor(Qt::white));

    // A layer that was given another renderer is not drawn by this one.
    layer->setRenderer(KaFeatureRenderer::defaultRenderer(KaWkbTypes::PointGeometry));
    // Uses the same context, still stopped, for which the first renderer returned true; here the
    // result has to be false.
    std::unique_ptr<KaLayerRenderer> other(layer->createRenderer(context));
    QVERIFY(!other->render());
}

// Two views share one layer and draw it at the same time. A symbol or cache shared without
// protection would show up as a crash or as pictures that differ.
void TestKmlLayer::twoViewsDrawOneLayerAtOnce()
{
    QByteArray body = "<Document>";
    // Lays 400 short red lines on a grid of 20 columns and 20 rows, half a unit apart. For i = 45
    // the column is 5 and the row 2, so the line runs from (2.5,1) to (2.9,1).
    for (int i = 0; i < 400; ++i) {
        body += "<Placemark><Style><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></"
                "Style><LineString><coordinates>"
                + QByteArray::number(i % 20 * 0.5) + "," + QByteArray::number(i / 20 * 0.5) + " "
                + QByteArray::number(i % 20 * 0.5 + 0.4) + "," + QByteArray::number(i / 20 * 0.5)
                + "</coordinates></LineString></Placemark>";
    }
    // The green polygon starts at y = 10.2, above the last row of lines at 9.5, so its probe meets
    // no red.
    body +=
        "<Placemark><Style><PolyStyle><color>ff00ff00</color></PolyStyle></Style><Polygon><outerBoundaryIs><LinearRing>"
        "<coordinates>0,10.2 9.8,10.2 9.8,12 0,12 "
        "0,10.2</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></Document>";
    auto layer = layerOf(body);
    std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(KaSpatialReference::fromEPSG(4326),
                                                                           [](KaSpatialReference* s) { s->release(); });
    std::vector<std::unique_ptr<KaMapView>> views;
    for (int i = 0; i < 2; ++i) {
        auto view = std::make_unique<KaMapView>();
        view->resize(400, 300);
        view->show();
        view->setSpatialReference(srs.get());
        // Both views get the same size and extent, which is what makes their pictures comparable.
        view->setExtent(KaRectangle(-1, -1, 11, 13));
        view->setLayers({layer.get()});
        views.push_back(std::move(view));
    }
    QSignalSpy finishedA(views[0].get(), &KaMapView::renderFinished);
    QSignalSpy finishedB(views[1].get(), &KaMapView::renderFinished);
    for (int round = 0; round < 5; ++round) {
        // Both refreshes are started before waiting, so that the two drawings can overlap.
        views[0]->refresh();
        views[1]->refresh();
        // In round 0 each spy needs one signal, in round 4 five. The macro runs the event loop
        // while it waits, which lets both views finish.
        QTRY_VERIFY_WITH_TIMEOUT(finishedA.count() > round && finishedB.count() > round, 20000);
    }
    QCOMPARE(views[0]->renderedImage(), views[1]->renderedImage());
    const QImage image = views[0]->renderedImage();
    // (0.2,0) is the middle of the first line, which runs from (0,0) to (0.4,0).
    QVERIFY(near(image.pixelColor(views[0]->mapToPixel().locationToScreen(KaPointXY(0.2, 0)).toPoint()), Qt::red));
    QVERIFY(near(image.pixelColor(views[0]->mapToPixel().locationToScreen(KaPointXY(5, 11)).toPoint()), Qt::green));
}

// Follows the tree through an edit session: an add that is refused, one that is pending, its
// rollback, and a deletion that is committed.
void TestKmlLayer::addingThroughTheLayer()
{
    auto layer = layerOf("<Folder><name>f</name><Placemark><name>a</name><Point><coordinates>1,1</coordinates></"
                         "Point></Placemark></Folder>");
    // The root node is a folder of its own, and the file's top element is its first child.
    KaFolder* folder = layer->rootNode()->AsFolder()->childAt(0)->AsFolder();
    QVERIFY(folder);
    QVERIFY(layer->startEditing());

    // A plain feature has no place in the tree, so both ways of adding must refuse it and leave
    // the folder's children as they were.
    KaFeature plain(layer->featureDefn());
    plain.setGeometry(std::make_unique<KaPoint>(2, 2).get());
    QVERIFY(!layer->addFeature(plain));
    QList<KaFeature> plainList{plain};
    QVERIFY(!layer->addFeatures(plainList));
    QCOMPARE(layer->childrenList(folder, 10).size(), size_t(1));

    // What the layer needs to place a node: its field definition, a parent folder and the sibling
    // it should follow.
    KaMultiGeometryFeature added;
    added.setFeatureDefn(layer->featureDefn());
    added.setGeometry(std::make_unique<KaPoint>(3, 3).get());
    added.SetName(QStringLiteral("new"));
    added.SetParent(folder);
    added.SetPreSiblingNode(folder->childAt(0));
    QVERIFY(layer->addFeature(added));
    const std::vector<KaNode*> children = layer->childrenList(folder, 10);
    QCOMPARE(children.size(), size_t(2));
    // Compared by object id and not by pointer, because the layer lists its own pending copy of
    // the feature. Nodes already in the file are compared by pointer below.
    QCOMPARE(children.at(1)->ObjectId(), added.ObjectId());
    QCOMPARE(children.at(1)->GetName(), QStringLiteral("new"));
    QCOMPARE(layer->getNode(added.ObjectId())->ObjectId(), added.ObjectId());
    QCOMPARE(layer->getNode(folder->childAt(0)->ObjectId()), folder->childAt(0));
    // The second argument caps the number of children, so 0 gives an empty list.
    QVERIFY(layer->childrenList(folder, 0).empty());

    // Rolled back, the pending copy is gone.
    QVERIFY(layer->rollback(false));
    QCOMPARE(layer->childrenList(folder, 10).size(), size_t(1));
    QVERIFY(!layer->getNode(added.ObjectId()));

    // Deleting a provider feature through the layer reaches the tree.
    const qint64 id = folder->childAt(0)->AsFeature()->FID();
    // No new startEditing() is needed: rollback(false) dropped the changes but left the session
    // open.
    QVERIFY(layer->deleteFeature(id));
    // The folder loses its child when the deletion is committed to the provider.
    QVERIFY(layer->commitChanges(true));
    QCOMPARE(folder->childCount(), qint64(0));
    QCOMPARE(layer->featureCount(), qint64(0));
}

// The listener must hear of the root node once, together with the fields and the name field known
// at that point.
void TestKmlLayer::rootNodeTellsTheListener()
{
    struct Listener : KaKMLVectorLayer::RootNodeListener
    {
        void onRootNode(const KaFeatureDefn& definition, const QString& nameField) override
        {
            fields = definition.count();
            name = nameField;
            ++calls;
        }
        // Starts at -1 so that a call reporting no fields differs from no call at all.
        int fields = -1;
        QString name;
        int calls = 0;
    } listener;
    // Created after the listener and therefore destroyed before it, so the layer doesn't outlive
    // the object it points to.
    auto layer = layerOf("<Placemark><name>a</name><Point><coordinates>1,1</coordinates></Point></Placemark>");
    // Set before the first rootNode() call, so that the notice can't be missed.
    layer->setRootNodeListener(&listener);
    QVERIFY(layer->rootNode());
    QCOMPARE(listener.calls, 1);
    // The file defines no fields of its own, so the one reported is the added "name" field.
    QCOMPARE(listener.fields, 1);
    QCOMPARE(listener.name, QStringLiteral("name"));
    QCOMPARE(layer->nameField(), QStringLiteral("name"));
}

// The map views are widgets, so this program needs the full application object and a display
// platform.
QTEST_MAIN(TestKmlLayer)
#include "tst_kml_layer.moc"
