/*
 * Drives the format painter with mouse clicks and drags on an offscreen map widget, then checks
 * what was stored by querying the layer files with sqlite3. One widget, view and controller are
 * made once and shared, while each test builds its own layers, sets the view's system and extent,
 * shows the layers, arms a source feature and then clicks. That order matters, because degrees are
 * turned into pixels with the system and extent the view has at that moment. Painting goes onto
 * the program's shared undo stack, which is emptied between tests so that command counts start at
 * zero. Undo is judged by comparing snapshots of stored keys or texts taken before the click with
 * the state after it.
 */
#include "KaCoordinateTransformation.h"
#include "KaCoreModule.h"
#include "KaFeatureActionController.h"
#include "KaFillSymbol.h"
#include "KaFormatPainterCommand.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbol.h"
#include "KaMapActionFormatPainter.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMarkerSymbol.h"
#include "KaRenderTestLayers.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "ToolsTestUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QUndoStack>
#include <QTest>

using namespace ToolsTest;

namespace
{
// The returned content outlives the local symbol it is built from. Fill and outline get the same
// colour, so a test can tell the source's style by one colour.
std::unique_ptr<KaSingleSymbolContent> markerContent(const QColor& color)
{
    KaMarkerSymbol symbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 12, 0,
                                                         KaMapping::DEFAULT_SCALE_METHOD, color, color)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

std::unique_ptr<KaSingleSymbolContent> lineContent(const QColor& color)
{
    KaLineSymbol symbol({new KaSimpleLineSymbolLayer(color, 3)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

std::unique_ptr<KaSingleSymbolContent> fillContent(const QColor& color)
{
    KaFillSymbol symbol({new KaSimpleFillSymbolLayer(color, Qt::SolidPattern, color, 1)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

// Gives null for a layer whose provider is of another class. Callers use the result directly, so
// pass only layers made by nativeLayer().
KaLayerDataProvider* providerOf(KaVectorLayer* layer)
{
    return qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
}

// style_id|label_id of every feature, in id order, as sqlite3 reads them.
QString keysOf(const QString& path)
{
    // Each row starts with the fid, so two snapshots can be compared as whole strings: keys
    // swapped between two features change the text, though the set of keys stays the same.
    return LayerstoreTest::sqlite(path, QStringLiteral("SELECT fid, style_id, label_id FROM feature ORDER BY fid;"));
}

// The stored texts a feature points at (style then label).
QString textsOf(const QString& path, qint64 fid)
{
    // Both joins are inner ones, so a feature whose style_id or label_id is NULL yields no row.
    // Check the source's text for being non-empty before comparing with it, or two features
    // without a style would seem to match.
    return LayerstoreTest::sqlite(
        path, QStringLiteral("SELECT s.sld || '#' || l.json FROM feature f JOIN style s ON s.id = f.style_id "
                             "JOIN label l ON l.id = f.label_id WHERE f.fid = %1;")
                  .arg(fid));
}

// The style and label texts of a single-geometry layer.
QString layerTextsOf(const QString& path)
{
    // Joins the rows of the whole style table and the whole label table, so a row added or lost
    // shows up as well as one whose text changed.
    return LayerstoreTest::sqlite(path, QStringLiteral("SELECT group_concat(sld, '#') FROM style;")) + QLatin1Char('|')
           + LayerstoreTest::sqlite(path, QStringLiteral("SELECT group_concat(json, '#') FROM label;"));
}

QByteArray md5Of(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which never equals the 16 bytes of a real
    // digest.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
}
}

// The format painter driven by mouse events on an offscreen map widget that
// shows (0, 0)-(40, 30) degrees of native layers; every change read back
// from the files with sqlite3.
class TestFormatPainter : public QObject
{
    Q_OBJECT
private:
    // Still stands when cleanupTestCase() deletes the widget, because it goes only with the test
    // object itself.
    std::unique_ptr<KaTest::HttpServer> server;
    // Deleted in cleanupTestCase(). The view is taken from this widget and the controller is
    // looked up for that view, so neither is deleted here.
    KaMapWidget* widget = nullptr;
    KaMapGraphicsView* view = nullptr;
    KaFeatureActionController* controller = nullptr;

    // A mixed layer: four points (red source with a magenta label, two green,
    // one without stored style or label), a blue line, a grey polygon and a
    // green multipoint.
    struct Mixed
    {
        std::unique_ptr<NativeLayer> n;
        // These stay at -1 until mixedLayer() fills them in from the stored feature ids.
        qint64 source = -1, green1 = -1, green2 = -1, bare = -1, line = -1, polygon = -1, multipoint = -1;
    };

    QWidget* vp() const { return view->viewport(); }
    KaMapActionFormatPainter* painter() const
    {
        // The cast is not checked at run time: it holds only while formatPainterAction() returns
        // an action of this class.
        return static_cast<KaMapActionFormatPainter*>(controller->formatPainterAction());
    }
    static QUndoStack* stack() { return KaCoreModule::undoStackInstance(); }

    // Turns degrees into a viewport pixel through the view's current mapping, so call it after
    // useSystem(). Were the viewport the full 400 by 300 pixels in EPSG:4326, a degree would be
    // ten pixels with y growing downwards, and (10, 5) would land on (100, 250).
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

    // Sets the system before the extent, since the extent's numbers are in that system's units.
    void useSystem(int epsg)
    {
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(epsg));
        view->setSpatialReference(srs.get());
        KaRectangle extent(0, 0, 40, 30);
        if (epsg != 4326) {
            std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
            std::unique_ptr<KaCoordinateTransformation> t(KaCoordinateTransformation::create(wgs.get(), srs.get()));
            // Two corners are enough, because in Web Mercator a box of longitudes and latitudes
            // stays an upright rectangle. (40, 30) becomes about (4452780, 3503550) metres. The
            // sides are then no longer 4 to 3, which does not matter to px(), as it asks the view
            // for its real mapping.
            extent = KaRectangle(t->transform(KaPointXY(0, 0)), t->transform(KaPointXY(40, 30)));
        }
        view->setExtent(extent);
    }

    // The first layer becomes the current one, so the list must not be empty. The tests put the
    // mixed layer, the usual source, first.
    void show(const QList<KaLayer*>& layers)
    {
        KaMapViewManager::instance()->setLayers(layers);
        KaMapViewManager::instance()->setCurrentLayer(layers.first());
    }

    std::unique_ptr<Mixed> mixedLayer()
    {
        auto m = std::make_unique<Mixed>();
        m->n = nativeLayer(7, {QStringLiteral("POINT (5 5)"), QStringLiteral("POINT (10 5)"),
                               QStringLiteral("POINT (15 5)"), QStringLiteral("POINT (20 5)"),
                               QStringLiteral("LINESTRING (5 15,15 15)"),
                               QStringLiteral("POLYGON ((25 2,35 2,35 12,25 12,25 2))"),
                               QStringLiteral("MULTIPOINT ((12 10),(12 25))")});
        if (!m->n)
            return nullptr;
        // The ids are matched to names by position, so a geometry inserted in the middle of the
        // list above shifts the ones after it and these lines must follow.
        const QList<qint64>& ids = m->n->ids;
        m->source = ids[0], m->green1 = ids[1], m->green2 = ids[2], m->bare = ids[3], m->line = ids[4],
        m->polygon = ids[5];
        m->multipoint = ids[6];
        KaLayerDataProvider* provider = providerOf(m->n->layer.get());
        KaLabelSettingsContent magenta;
        magenta.setColor(Qt::magenta);
        KaLabelSettingsContent plain;
        // A negative result means the row was not stored, and the layer is then given up. The
        // three green features share one style row, and only the source has the magenta label, so
        // its texts differ from the others' in both parts. The bare point is in none of the lists,
        // which leaves both its keys NULL for the undo tests.
        if (provider->addSymbolStyle(markerContent(Qt::red).get(), {m->source}) < 0
            || provider->addSymbolStyle(markerContent(Qt::green).get(), {m->green1, m->green2, m->multipoint}) < 0
            || provider->addSymbolStyle(lineContent(Qt::blue).get(), {m->line}) < 0
            || provider->addSymbolStyle(fillContent(Qt::gray).get(), {m->polygon}) < 0
            || provider->addLabelStyle(magenta, {m->source}) < 0
            || provider->addLabelStyle(plain, {m->green1, m->green2, m->line, m->polygon, m->multipoint}) < 0)
            return nullptr;
        // Every feature shown, so snapping finds it.
        for (qint64 id : ids)
            provider->setFeatureShowFlags(id, 0x40000001);
        m->n->layer->initLabelSettings();
        return m;
    }

    // Goes through the controller, which both takes the style from the feature and makes the
    // painter the view's map action. Without always, the painter ends after one click and must be
    // armed again.
    void arm(KaVectorLayer* layer, qint64 fid, bool always = false)
    {
        controller->activeFormatPainter(layer, fid, always);
    }

private slots:
    void initTestCase()
    {
        ToolsTest::initialize();
        KaBaseMapTest::useSettingsFile();
        // The settings file and the local services are put in place before the widget exists, so
        // whatever it reads or requests while being created already goes to them.
        server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*server);
        widget = KaMapViewManager::instance()->createMapWidget(nullptr);
        QVERIFY(widget);
        widget->resize(400, 300);
        widget->show();
        // The pixels computed later depend on the viewport's real size, so wait until the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        view = widget->view();
        controller = KaFeatureActionController::instance(view, nullptr);
        QVERIFY(controller);
        QVERIFY(painter());
    }

    // Qt Test runs this after each test function and each data row, also when a check failed, so a
    // painter left armed or a pushed command does not reach the next test.
    void cleanup()
    {
        KaMapViewManager::instance()->unsetMapAction(view->mapAction());
        view->setMapAction(nullptr);
        stack()->clear();
        KaMapViewManager::instance()->setLayers({});
    }

    void cleanupTestCase() { delete widget; }

    // Qt Test does not run a slot whose name ends in _data as a test, so this can serve as a
    // shared table of rows for other _data slots to call.
    void systems_data()
    {
        QTest::addColumn<int>("epsg");
        QTest::newRow("EPSG:4326") << 4326;
        QTest::newRow("EPSG:3857") << 3857;
    }

    // A click paints the source's stored symbol and label onto one feature;
    // undo and redo switch its keys exactly.
    void clickPaintsOneFeature_data() { systems_data(); }
    void clickPaintsOneFeature()
    {
        QFETCH(int, epsg);
        auto m = mixedLayer();
        QVERIFY(m);
        const QString path = m->n->path;
        useSystem(epsg);
        show({m->n->layer.get()});
        const QString before = keysOf(path);
        const QString sourceTexts = textsOf(path, m->source);
        // An empty text here would let the comparison after the click pass with nothing painted.
        QVERIFY(!sourceTexts.isEmpty());
        QSignalSpy finished(controller, &KaFeatureActionController::sigFormatPainterFinish);
        arm(m->n->layer.get(), m->source);
        QCOMPARE(view->mapAction(), controller->formatPainterAction());
        QVERIFY(painter()->hasStyle());
        QCOMPARE(painter()->geometryKind(), KaWkbTypes::PointGeometry);
        click(vp(), px(10, 5));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("format painter"));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(textsOf(path, m->green1), sourceTexts);
        // The same stored rows, not copies of them.
        QCOMPARE(LayerstoreTest::sqlite(
                     path, QStringLiteral("SELECT style_id, label_id FROM feature WHERE fid = %1;").arg(m->green1)),
                 LayerstoreTest::sqlite(
                     path, QStringLiteral("SELECT style_id, label_id FROM feature WHERE fid = %1;").arg(m->source)));
        // The file was checked above; this asks the open layer, which must report the new symbol
        // too.
        QCOMPARE(m->n->layer->feature(m->green1).attribute(QStringLiteral("ka_symbol")),
                 m->n->layer->feature(m->source).attribute(QStringLiteral("ka_symbol")));
        const QString after = keysOf(path);
        // The second round undoes a redo rather than the first painting, so it also shows that
        // redo leaves the command ready to be undone again.
        for (int round = 0; round < 2; ++round) {
            stack()->undo();
            QCOMPARE(keysOf(path), before);
            stack()->redo();
            QCOMPARE(keysOf(path), after);
        }
    }

    // Boxes both ways paint only the features of the source's kind, left to
    // right those within, right to left those touched; undo gives two stored
    // symbols, and no symbol, back to exactly the features that had them.
    void boxPaintsTheSourcesKindOnly_data()
    {
        QTest::addColumn<bool>("leftToRight");
        QTest::newRow("left to right") << true;
        QTest::newRow("right to left") << false;
    }
    void boxPaintsTheSourcesKindOnly()
    {
        QFETCH(bool, leftToRight);
        auto m = mixedLayer();
        QVERIFY(m);
        const QString path = m->n->path;
        useSystem(4326);
        show({m->n->layer.get()});
        const QString before = keysOf(path);
        const QString lineTexts = LayerstoreTest::sqlite(
            path, QStringLiteral("SELECT style_id, label_id FROM feature WHERE fid = %1;").arg(m->line));
        // Makes sure the bare point really starts without keys, otherwise the check after undo
        // would prove nothing.
        QCOMPARE(
            LayerstoreTest::sqlite(
                path,
                QStringLiteral("SELECT quote(style_id) || quote(label_id) FROM feature WHERE fid = %1;").arg(m->bare)),
            QStringLiteral("NULLNULL"));
        arm(m->n->layer.get(), m->source);
        // The box holds three points and crosses the line and the multipoint.
        const QPoint a = px(8, 18), b = px(22, 2);
        if (leftToRight)
            drag(vp(), a, b);
        else
            drag(vp(), b, a);
        QCOMPARE(stack()->count(), 1);
        // The unchecked cast relies on the count just verified: the only command is the one the
        // box pushed.
        const auto* command = static_cast<const KaFormatPainterCommand*>(stack()->command(0));
        QList<qint64> painted = {m->green1, m->green2, m->bare};
        // The multipoint counts as the source's kind, but it is only partly inside, so just the
        // right to left box takes it.
        if (!leftToRight)
            painted.append(m->multipoint);
        // Both lists are sorted because the order in which the box finds features is not part of
        // what is tested.
        QCOMPARE(ProviderTest::sorted(command->targets().value(m->n->layer.get())), ProviderTest::sorted(painted));
        const QString sourceTexts = textsOf(path, m->source);
        for (qint64 id : qAsConst(painted))
            QCOMPARE(textsOf(path, id), sourceTexts);
        if (leftToRight)
            QVERIFY(textsOf(path, m->multipoint) != sourceTexts);
        QCOMPARE(LayerstoreTest::sqlite(
                     path, QStringLiteral("SELECT style_id, label_id FROM feature WHERE fid = %1;").arg(m->line)),
                 lineTexts);
        // Nothing stays selected.
        QVERIFY(m->n->layer->selectedFeatureIDs().isEmpty());
        stack()->undo();
        QCOMPARE(keysOf(path), before);
        // Undo must bring back the absence of a symbol in the open layer, not merely some default
        // one.
        QVERIFY(m->n->layer->feature(m->bare).attribute(QStringLiteral("ka_symbol")).isNull());
        stack()->redo();
        QCOMPARE(textsOf(path, m->bare), sourceTexts);
    }

    // One-shot ends after each click, also one that hits nothing; forever
    // keeps painting.
    void oneShotAndForever()
    {
        auto m = mixedLayer();
        QVERIFY(m);
        useSystem(4326);
        show({m->n->layer.get()});
        QSignalSpy finished(controller, &KaFeatureActionController::sigFormatPainterFinish);
        arm(m->n->layer.get(), m->source);
        // Nothing lies at (38, 28), yet the one-shot painter finishes, without pushing a command.
        click(vp(), px(38, 28));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(stack()->count(), 0);
        arm(m->n->layer.get(), m->source, true);
        QVERIFY(painter()->foreverPainter());
        click(vp(), px(10, 5));
        click(vp(), px(15, 5));
        // This box holds only the bare point at (20, 5), so the two clicks and the box paint one
        // feature each and make three commands.
        drag(vp(), px(18, 8), px(22, 2));
        // Still the one signal from the empty click: a painter armed forever does not report an
        // end.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(stack()->count(), 3);
        QCOMPARE(view->mapAction(), controller->formatPainterAction());
        const QString sourceTexts = textsOf(m->n->path, m->source);
        for (qint64 id : {m->green1, m->green2, m->bare})
            QCOMPARE(textsOf(m->n->path, id), sourceTexts);
        // A click on another kind pushes a command that changes nothing.
        const QString keys = keysOf(m->n->path);
        // (10, 15) is on the blue line, and a point's style does not fit it.
        click(vp(), px(10, 15));
        QCOMPARE(stack()->count(), 4);
        QCOMPARE(keysOf(m->n->path), keys);
        stack()->undo();
        QCOMPARE(keysOf(m->n->path), keys);
        // Deactivation forgets the source.
        KaMapViewManager::instance()->setMapAction(controller->addSelectAction(), false);
        QVERIFY(!painter()->hasStyle());
    }

    // A single-geometry layer of the source's kind takes the style whole:
    // stored texts, renderer and label; undo gives back the exact texts and
    // the renderer they make, unique values included.
    void singleGeometryLayerIsRestyledWhole_data()
    {
        QTest::addColumn<bool>("unique");
        QTest::newRow("single symbol") << false;
        QTest::newRow("unique values") << true;
    }
    void singleGeometryLayerIsRestyledWhole()
    {
        QFETCH(bool, unique);
        auto m = mixedLayer();
        QVERIFY(m);
        auto single = nativeLayer(1, {QStringLiteral("POINT (10 25)"), QStringLiteral("POINT (20 25)")});
        QVERIFY(single);
        KaLayerVectorLayer* layer = single->layer.get();
        if (unique) {
            KaUniqueValueRenderer renderer(QStringLiteral("name"));
            renderer.addValue(
                KaUniqueValue(QStringLiteral("a"), markerContent(Qt::yellow)->toKaSymbol(), QStringLiteral("a")));
            KaUniqueSymbolContent content;
            QVERIFY(content.fromUniqueValueRenderer(&renderer));
            // The style goes to the provider first and the renderer is then initialised again. The
            // check below makes sure the layer really draws by unique values, so that the click
            // has such a renderer to replace and undo has one to restore.
            providerOf(layer)->updateSymbolStyle(&content);
            layer->initSymbolRenderer();
            QVERIFY(dynamic_cast<KaUniqueValueRenderer*>(layer->renderer()));
        }
        useSystem(4326);
        show({m->n->layer.get(), layer});
        const QString before = layerTextsOf(single->path);
        // Kept to show that painting another layer leaves the keys in the source's own file alone.
        const QString otherKeys = keysOf(m->n->path);
        arm(m->n->layer.get(), m->source);
        click(vp(), px(10, 25));
        QCOMPARE(stack()->count(), 1);
        // Both features of the layer, through the one stored style.
        QCOMPARE(LayerstoreTest::sqlite(single->path, QStringLiteral("SELECT sld FROM style;")),
                 LayerstoreTest::sqlite(
                     m->n->path,
                     QStringLiteral("SELECT sld FROM feature f JOIN style s ON s.id = f.style_id WHERE fid = %1;")
                         .arg(m->source)));
        QCOMPARE(LayerstoreTest::sqlite(single->path, QStringLiteral("SELECT json FROM label;")),
                 LayerstoreTest::sqlite(
                     m->n->path,
                     QStringLiteral("SELECT json FROM feature f JOIN label l ON l.id = f.label_id WHERE fid = %1;")
                         .arg(m->source)));
        // The click must turn either kind of starting renderer into a single symbol one in the
        // source's red.
        auto* painted = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
        QVERIFY(painted);
        QCOMPARE(painted->symbol()->color(), QColor(Qt::red));
        QCOMPARE(keysOf(m->n->path), otherKeys);
        stack()->undo();
        QCOMPARE(layerTextsOf(single->path), before);
        if (unique)
            QVERIFY(dynamic_cast<KaUniqueValueRenderer*>(layer->renderer()));
        else
            QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer()));
        // A reopened layer shows the same.
        KaLayerVectorLayer reopened(single->path, QStringLiteral("again"));
        QCOMPARE(bool(dynamic_cast<KaUniqueValueRenderer*>(reopened.renderer())), unique);
    }

    // A click that changes nothing says why, once: a point of a point layer
    // drawn by unique values onto another of its points, a point's style
    // onto a line; a click that paints says nothing.
    void clickThatChangesNothingSaysWhy()
    {
        auto m = mixedLayer();
        QVERIFY(m);
        auto single = nativeLayer(1, {QStringLiteral("POINT (10 25)"), QStringLiteral("POINT (20 25)")});
        QVERIFY(single);
        KaLayerVectorLayer* layer = single->layer.get();
        KaUniqueValueRenderer renderer(QStringLiteral("name"));
        renderer.addValue(
            KaUniqueValue(QStringLiteral("a"), markerContent(Qt::yellow)->toKaSymbol(), QStringLiteral("a")));
        KaUniqueSymbolContent content;
        QVERIFY(content.fromUniqueValueRenderer(&renderer));
        providerOf(layer)->updateSymbolStyle(&content);
        layer->initSymbolRenderer();
        useSystem(4326);
        show({m->n->layer.get(), layer});
        QSignalSpy said(painter(), &KaMapActionFormatPainter::sigNothingPainted);

        // Source and target are the two points of the same layer, which draws by unique values and
        // so cannot give one point a style of its own.
        arm(layer, single->ids.at(0));
        click(vp(), px(20, 25));
        QCOMPARE(said.count(), 1);
        // Taking the signal out empties the spy, so each later count covers only the click before
        // it. The final count of 0 depends on this too.
        const QString unique = said.takeFirst().first().toString();
        QVERIFY2(unique.contains(layer->name()) && unique.contains(QLatin1String("unique values")), qPrintable(unique));

        arm(m->n->layer.get(), m->source);
        click(vp(), px(10, 15));
        QCOMPARE(said.count(), 1);
        QVERIFY2(said.takeFirst().first().toString().contains(QLatin1String("not of the kind")), "no reason given");

        arm(m->n->layer.get(), m->source);
        click(vp(), px(10, 5));
        QCOMPARE(said.count(), 0);
    }

    // Memory, non-native and read-only layers take nothing, by click or box.
    void otherLayersStayUntouched()
    {
        auto m = mixedLayer();
        QVERIFY(m);
        auto memory = katest::memoryLayer(QStringLiteral("Point"), QStringLiteral("EPSG:4326"));
        katest::addGeometries(memory.get(), {new KaPoint(30, 20)});
        QTemporaryDir dir;
        const QString json = dir.filePath(QStringLiteral("points.geojson"));
        {
            // The inner block closes the file, which flushes its text to disk before the layer
            // opens it.
            QFile file(json);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                       "\"geometry\":{\"type\":\"Point\",\"coordinates\":[20,20]}}]}");
        }
        KaVectorLayer ogr(json, QStringLiteral("points"), QStringLiteral("OGR"));
        QVERIFY(ogr.isValid());
        const QByteArray jsonBefore = md5Of(json);
        auto readOnly = nativeLayer(1, {QStringLiteral("POINT (10 20)")});
        QVERIFY(readOnly);
        readOnly->layer->setReadOnly(true);
        const QString readOnlyBefore = layerTextsOf(readOnly->path) + keysOf(readOnly->path);
        useSystem(4326);
        show({m->n->layer.get(), memory.get(), &ogr, readOnly->layer.get()});
        const QString keys = keysOf(m->n->path);
        // Armed forever, so that one arming covers all the clicks and boxes below.
        arm(m->n->layer.get(), m->source, true);
        // The three clicks hit the memory point at 30, the GeoJSON point at 20 and the read-only
        // point at 10, all at 20 north.
        click(vp(), px(30, 20));
        click(vp(), px(20, 20));
        click(vp(), px(10, 20));
        // Holds all three of those points and no part of the mixed layer: its multipoint has
        // points at 10 and 25 north, on either side of this band from 18 to 22.
        drag(vp(), px(8, 22), px(32, 18));
        // Outside every layer's extent.
        click(vp(), px(38, 28));
        drag(vp(), px(36, 29), px(39, 26));
        // Layers that take nothing leave no command at all, unlike a feature of another kind in a
        // native layer, where an empty command is pushed.
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(md5Of(json), jsonBefore);
        QCOMPARE(layerTextsOf(readOnly->path) + keysOf(readOnly->path), readOnlyBefore);
        QCOMPARE(keysOf(m->n->path), keys);
        QVERIFY(memory->selectedFeatureIDs().isEmpty());
        QCOMPARE(md5Of(json), jsonBefore);
    }

    // A source that cannot be read leaves nothing armed: the style taken
    // before is not painted in its name.
    void unreadableSourceArmsNothing()
    {
        auto m = mixedLayer();
        QVERIFY(m);
        auto memory = katest::memoryLayer(QStringLiteral("Point"), QStringLiteral("EPSG:4326"));
        katest::addGeometries(memory.get(), {new KaPoint(30, 20)});
        useSystem(4326);
        show({m->n->layer.get(), memory.get()});
        const QString keys = keysOf(m->n->path);
        arm(m->n->layer.get(), m->source, true);
        QVERIFY(painter()->hasStyle());
        // Called on the painter itself, which is already armed, so the red style taken before is
        // there to be dropped.
        painter()->updateStyle(memory.get(), 1);
        QVERIFY(!painter()->hasStyle());
        // This point could be painted, so a leftover style would show as a command on the stack
        // and as changed keys.
        click(vp(), px(10, 5));
        // A feature id the layer does not know.
        arm(m->n->layer.get(), m->source, true);
        painter()->updateStyle(m->n->layer.get(), 987654);
        QVERIFY(!painter()->hasStyle());
        click(vp(), px(15, 5));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(keysOf(m->n->path), keys);
        // Null layers and ids change nothing.
        arm(m->n->layer.get(), m->source, true);
        // Both calls pass false for always. They must be ignored whole, so the painter keeps its
        // style and also stays armed forever.
        controller->activeFormatPainter(nullptr, m->source, false);
        controller->activeFormatPainter(m->n->layer.get(), KA_NULL_FID, false);
        QVERIFY(painter()->hasStyle());
        QVERIFY(painter()->foreverPainter());
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp rather than
// in a header.
QTEST_MAIN(TestFormatPainter)
#include "tst_format_painter.moc"
