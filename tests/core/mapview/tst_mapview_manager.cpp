/*
 * Runs the shared map view manager against real map widgets and checks that what it is told
 * reaches the registered views: layers, zooms, links, map actions and temporary features.
 * initTestCase points settings and map services at a local server, starts KaCore and keeps the
 * manager singleton, whose state carries over from one test to the next. makeView creates a widget
 * that is registered until its ViewPtr lets go of it, so views vanish at the end of each test and
 * the next one can start from an empty registry. Small helpers build in-memory layers and count
 * dark pixels in a rendered image.
 */
#include "KaCore.h"
#include "KaFeature.h"
#include "KaLinearRing.h"
#include "KaMapAction.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMapViewRefreshHook.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace
{
using namespace KaMapWidgetTest;

// A registered map widget, used like its view.
struct ViewPtr
{
    // Owner of the widget. get() and operator-> go through it on every call, so neither may be
    // used after reset().
    WidgetPtr widget;
    KaMapGraphicsView* get() const { return widget->view(); }
    KaMapGraphicsView* operator->() const { return widget->view(); }
    KaMapWidget* w() const { return widget.get(); }
    void reset() { widget.reset(); }
};

// The extent has the 4:3 shape of the default size, so it fits without widening: 40000 m over 400
// px is 100 m per pixel. Other sizes, such as 300 x 300, cannot show exactly this rectangle.
ViewPtr makeView(QSize size = QSize(400, 300))
{
    ViewPtr view{makeWidget(size)};
    // The basemap put the view in Web Mercator.
    view->setExtent(KaRectangle(0, 0, 40000, 30000));
    return view;
}

// The layer uses the same reference system as the views, so test coordinates are plain Web
// Mercator metres. The caller owns the layer; the manager is handed a raw pointer to it.
std::unique_ptr<KaVectorLayer> memoryLayer(const QString& geometry)
{
    return std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=%1&srs=EPSG:3857").arg(geometry),
                                           QStringLiteral("layer"), QStringLiteral("memory"));
}

// Returns the id the provider gave the feature. The provider works on the copy inside the list, so
// the id is read from there and not from the local feature.
qint64 addGeometry(KaVectorLayer* layer, KaGeometry* geometry)
{
    KaFeature feature(layer->featureDefn());
    // The feature takes over the geometry, which is why callers pass a fresh object and never
    // delete it.
    feature.setGeometryDirectly(geometry);
    QList<KaFeature> features{feature};
    layer->dataProvider()->addFeatures(features);
    layer->updateExtents(true);
    return features.first().id();
}

// The ring is closed by repeating the first corner as a fifth point. Nothing is deleted here: the
// ring passes to the polygon and the polygon to the caller.
KaPolygon* box(double x0, double y0, double x1, double y1)
{
    auto* ring = new KaLinearRing;
    for (const QPointF& p : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1), QPointF(x0, y0)})
        ring->addVertex(KaPoint(p.x(), p.y()));
    auto* polygon = new KaPolygon;
    polygon->setExteriorRing(ring);
    return polygon;
}

// Meters per pixel of a 3857 view at a scale denominator (96 dpi).
double unitsPerPixel(double scale)
{
    // An inch is 0.0254 m and holds 96 pixels, so 1:50000 gives 50000 * 0.0254 / 96, about 13.23 m
    // per pixel.
    return scale * 0.0254 / 96;
}

// One channel below 200 is enough: pure red counts as ink, while a pale grey such as 230, 230, 230
// and fully transparent pixels do not.
bool nonWhite(const QColor& c)
{
    return c.alpha() > 0 && (c.red() < 200 || c.green() < 200 || c.blue() < 200);
}

// QRect's bottom() and right() are the last row and column inside it, hence the <= in both loops;
// a 14 x 14 rectangle visits 196 pixels. The rectangle must lie within the image.
int inkIn(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += nonWhite(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}
}

// The hub that drives every registered map view, and its temporary layers.
class TestMapViewManager : public QObject
{
    Q_OBJECT
private:
    // Borrowed singleton, never deleted here.
    KaMapViewManager* manager = nullptr;
    // Serves the views' map requests, so it has to run for as long as any test creates widgets.
    std::unique_ptr<KaTest::HttpServer> server;

private slots:
    void initTestCase()
    {
        // The order matters: settings file and service addresses are in place before KaCore
        // starts, so start-up already sees the test's own values.
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
        server.reset(new KaTest::HttpServer);
        useLocalServices(*server);
        KaCore::initialize();
        manager = KaMapViewManager::instance();
        QVERIFY(manager->views().isEmpty());
    }

    void cleanupTestCase() { server.reset(); }

    void registryIsSortedById()
    {
        ViewPtr a = makeView();
        QVERIFY(a.w());
        // Widgets for stored states, made in another order than their ids.
        KaMapManager* catalogue = KaMapManager::instance();
        // Two separate copies, because each is stored as a state of its own; appendStatus returns
        // the id it was stored under.
        KaMapViewStatus first = catalogue->mapViewStatus(a.w()->id()), second = first;
        const int early = catalogue->appendStatus(first);
        const int late = catalogue->appendStatus(second);
        QVERIFY(a.w()->id() < early && early < late);
        // The declarators are initialised from left to right, so c, with the higher id, registers
        // before b. A registry in order of creation would list a, c, b and fail the comparison
        // below.
        WidgetPtr c(manager->createMapWidget(late, nullptr)), b(manager->createMapWidget(early, nullptr));
        QVERIFY(b && c);
        QCOMPARE(b->id(), early);
        QCOMPARE(manager->views(), (QList<KaMapWidget*>{a.w(), b.get(), c.get()}));
        QCOMPARE(manager->mapWidget(late), c.get());
        // A state already shown, or not stored, gives no widget.
        QCOMPARE(manager->createMapWidget(late, nullptr), nullptr);
        QCOMPARE(manager->createMapWidget(late + 100, nullptr), nullptr);

        // A destroyed widget leaves the registry by itself.
        c.reset();
        QCOMPARE(manager->mapWidget(late), nullptr);
        manager->destroyMapView(early);
        QCOMPARE(manager->views(), (QList<KaMapWidget*>{a.w()}));
        // An id without a registered view gives a default-constructed point instead of an error.
        QCOMPARE(manager->center(early), KaPointXY());
        QVERIFY(b); // unregistering never deletes
    }

    // Creating a second widget sets the layers of the first one anew as well: the layer given to
    // setLayers is gone from both, and each holds basemap, labels and the three temporary layers,
    // five in all.
    void createMapWidgetResetsEveryViewsLayers()
    {
        ViewPtr a = makeView();
        auto layer = memoryLayer(QStringLiteral("Point"));
        manager->setLayers({layer.get()});
        QVERIFY(a->layers().contains(layer.get()));
        ViewPtr b = makeView();
        QVERIFY(a.w()->id() != b.w()->id());
        for (const ViewPtr* view : {&a, &b}) {
            const QList<KaLayer*> layers = (*view)->layers();
            QCOMPARE(layers.size(), 5);
            QCOMPARE(layers.at(0), KaMapViewTestSeam::basemapLayer(view->w()));
            QCOMPARE(layers.at(1), KaMapViewTestSeam::labelLayer(view->w()));
            QCOMPARE(layers.mid(2), (QList<KaLayer*>{manager->kaTempPointLayer(), manager->kaTempLineLayer(),
                                                     manager->kaTempPolygonLayer()}));
        }
    }

    void setLayersAppendsTemporaryLayers()
    {
        ViewPtr view = makeView();
        auto layer = memoryLayer(QStringLiteral("Point"));
        manager->setLayers({layer.get()});
        // Indexes 0 and 1 are the basemap and its labels, so the layers passed to setLayers start
        // at index 2 and the temporary ones follow them.
        QCOMPARE(view->layers().mid(2), (QList<KaLayer*>{layer.get(), manager->kaTempPointLayer(),
                                                         manager->kaTempLineLayer(), manager->kaTempPolygonLayer()}));
        // Locals are destroyed in reverse order, so the layer goes before the view; after this
        // call the view no longer lists it.
        QVERIFY(manager->removeLayer(layer.get()));
        QVERIFY(!view->layers().contains(layer.get()));
    }

    void zoomToFeatureKeepsMinimumScale_data()
    {
        QTest::addColumn<bool>("point");
        QTest::addColumn<double>("shownScale");
        QTest::addColumn<double>("expected");
        // A point has no size to frame, so its shownScale is unused and the zoom ends at the
        // minimum scale.
        QTest::newRow("point") << true << 0.0 << 2256.0;
        // Framing this polygon would need 1:500, closer than the minimum, so the result is held at
        // 2256; the next row is farther out than the minimum and keeps its own scale.
        QTest::newRow("polygon at 1:500") << false << 500.0 << 2256.0;
        QTest::newRow("polygon at 1:50000") << false << 50000.0 << 50000.0;
    }

    void zoomToFeatureKeepsMinimumScale()
    {
        QFETCH(bool, point);
        QFETCH(double, shownScale);
        QFETCH(double, expected);
        ViewPtr view = makeView();
        auto layer = memoryLayer(point ? QStringLiteral("Point") : QStringLiteral("Polygon"));
        qint64 fid;
        if (point) {
            fid = addGeometry(layer.get(), new KaPoint(1000, 2000));
        } else {
            // Sized so that the framed polygon (5 % margin each side) fills the
            // 400 x 300 view at the wanted scale.
            const double w = 400 * unitsPerPixel(shownScale) / 1.1, h = 300 * unitsPerPixel(shownScale) / 1.1;
            // At 1:50000 the width is 400 * 13.229 / 1.1, about 4810.6 m, and the height about
            // 3608 m. Adding 5 % on each side multiplies both by 1.1, giving 5291.7 x 3968.75 m,
            // which is exactly 400 x 300 px at that scale.
            fid = addGeometry(layer.get(), box(1000, 2000, 1000 + w, 2000 + h));
        }
        manager->zoomToFeature(layer.get(), fid);
        // The tolerance is relative, one millionth of the expected scale: 0.05 at 1:50000.
        QVERIFY2(qAbs(view->mapScale() - expected) < expected * 1e-6, qPrintable(QString::number(view->mapScale())));
        QVERIFY(!view->extent().isEmpty());
    }

    void emptyExtentDoesNothing()
    {
        ViewPtr view = makeView();
        // The view's own draws (its start, tiles arriving) come whenever the
        // machine gets to them: the refreshes the calls ask for are started
        // at once instead, with no event let in between.
        KaMapView::startWaitingRefreshes();
        const KaRectangle before = view->extent();
        QSignalSpy moved(view.get(), &KaMapView::extentsChanged);
        QSignalSpy rendering(view.get(), &KaMapView::renderStarting);
        manager->zoomToExtent(KaRectangle(), nullptr);
        // This rectangle is 4 high but has no width, and counts as empty just like the default
        // one.
        manager->zoomToExtent(KaRectangle(5, 5, 5, 9), nullptr);
        // Starts any refresh the two calls may have queued, so that the spy would see it; without
        // this a pending redraw would go unnoticed.
        KaMapView::startWaitingRefreshes();
        QCOMPARE(moved.count(), 0);
        QCOMPARE(rendering.count(), 0);
        QCOMPARE(view->extent(), before);

        // A real extent zooms (and never closer than the minimum scale).
        manager->zoomToExtent(KaRectangle(0, 0, 10, 10), nullptr);
        // Ten metres over the view's 300 px height would be about 1:126 even without a margin, so
        // the minimum scale has to step in.
        QVERIFY(qAbs(view->mapScale() - KaMapViewManager::kMinZoomScale) < 1e-6);
    }

    // The signal reports a change, not a call: repeating the same layer and id is silent, while
    // another id on the same layer signals again.
    void currentFeatureSignalsOnce()
    {
        auto layer = memoryLayer(QStringLiteral("Point"));
        QSignalSpy changed(manager, &KaMapViewManager::sigCurrentFeatureChanged);
        manager->setCurrentFeature(layer.get(), 3);
        manager->setCurrentFeature(layer.get(), 3);
        QCOMPARE(changed.count(), 1);
        manager->setCurrentFeature(layer.get(), 4);
        QCOMPARE(changed.count(), 2);
    }

    // The three views differ in shape, so they cannot share one extent; what has to agree after
    // each change is scale, centre and rotation.
    void linkedViewsFollowAndComeToRest()
    {
        ViewPtr a = makeView(QSize(400, 300)), b = makeView(QSize(300, 300)), c = makeView(QSize(500, 200));
        manager->linkViews(QSet<KaMapWidget*>{a.w(), b.w()});
        // linkView adds to the existing set rather than replacing it, hence three linked views.
        manager->linkView(c.w());
        QCOMPARE(manager->linkViews().size(), 3);
        QSignalSpy bScale(b.get(), &KaMapView::scaleChanged), cExtent(c.get(), &KaMapView::extentsChanged);

        a->setMapScale(12345);
        for (KaMapGraphicsView* v : {b.get(), c.get()})
            QVERIFY(qAbs(v->mapScale() - 12345) < 1e-3);
        a->setCenter(KaPointXY(5000, 7000));
        for (KaMapGraphicsView* v : {b.get(), c.get()}) {
            QVERIFY(qAbs(v->center().x() - 5000) < 1e-3 && qAbs(v->center().y() - 7000) < 1e-3);
        }
        a->setMapRotation(30);
        QCOMPARE(b->mapRotation(), 30.0);
        QCOMPARE(c->mapRotation(), 30.0);

        // Each change reached the others a bounded number of times and no
        // echo keeps going afterwards.
        const int scales = bScale.count(), extents = cExtent.count();
        // Some repetition is allowed, because a view that follows may signal more than once. Three
        // is the limit for the single scale change made above.
        QVERIFY(scales >= 1 && scales <= 3);
        // Runs the event loop for a while, so that a queued echo between the views would raise the
        // counts compared next.
        QTest::qWait(50);
        QCOMPARE(bScale.count(), scales);
        QCOMPARE(cExtent.count(), extents);

        // Unlinked views stay where they are.
        manager->unlinkView(c.w());
        // Taken after unlinking, as the value that the next scale change must leave alone.
        const double cScale = c->mapScale();
        a->setMapScale(30000);
        QVERIFY(qAbs(b->mapScale() - 30000) < 1e-3);
        QCOMPARE(c->mapScale(), cScale);
        manager->unlinkAllViews();
        QVERIFY(manager->linkViews().isEmpty());
    }

    void destroyedLinkedViewLeavesTheSet()
    {
        ViewPtr a = makeView(), b = makeView();
        manager->linkViews(a.w(), b.w());
        // Kept beforehand, since b has no widget to ask once it is reset.
        const int id = b.w()->id();
        QCOMPARE(manager->mapWidget(id), b.w());
        b.reset();
        QCOMPARE(manager->linkViews(), (QSet<KaMapWidget*>{a.w()}));
        QCOMPARE(manager->mapWidget(id), nullptr);
        manager->unlinkAllViews();
        QVERIFY(manager->linkViews().isEmpty());
        a->setMapScale(9000); // no longer propagates to anything
    }

    void refreshHookRedrawsEveryView()
    {
        ViewPtr a = makeView(), b = makeView();
        // Gives the draws that belong to the new views time to start, so that they are less likely
        // to be taken for the hook's.
        QTest::qWait(100);
        QSignalSpy aRender(a.get(), &KaMapView::renderStarting), bRender(b.get(), &KaMapView::renderStarting);
        KaMapViewRefreshHook::refreshMapViews();
        // The count is looked at first because the signal may already have come; wait() alone
        // would then wait for another one and time out.
        QVERIFY(aRender.count() > 0 || aRender.wait(5000));
        QVERIFY(bRender.count() > 0 || bRender.wait(5000));
    }

    // With no view left from earlier tests, removing a layer still reports success, and lookups
    // return null instead of failing.
    void emptyRegistry()
    {
        QVERIFY(manager->views().isEmpty());
        auto layer = memoryLayer(QStringLiteral("Point"));
        QVERIFY(manager->removeLayer(layer.get()));
        QCOMPARE(manager->currentLayer(), nullptr);
        QCOMPARE(manager->mapWidget(0), nullptr);
    }

    void mapActionReachesEveryView()
    {
        ViewPtr a = makeView(), b = makeView();
        // Built for view a, yet setMapAction also installs it in b.
        KaMapAction action(a.get());
        QSignalSpy set(manager, &KaMapViewManager::SigSetMapAction);
        manager->setMapAction(&action, false);
        QCOMPARE(set.count(), 1);
        // The second argument of setMapAction is passed on as the second argument of the signal.
        QCOMPARE(set.first().at(1).toBool(), false);
        QCOMPARE(a->mapAction(), &action);
        QCOMPARE(b->mapAction(), &action);
        manager->unsetMapAction(&action);
        // Unsetting sends no SigSetMapAction, so the count stays at one.
        QCOMPARE(set.count(), 1);
        QCOMPARE(a->mapAction(), nullptr);
    }

    void panToGeographicPoint()
    {
        // PROJ's own transformation is the reference.
        const QString reference = KaTest::runTool(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("echo 39.907 116.391 | cs2cs -f %.6f EPSG:4326 EPSG:3857")});
        // cs2cs reads EPSG:4326 in its official order, latitude first, while the manager takes x
        // as longitude. Its output is easting, northing and possibly a height, parted by tabs or
        // spaces, hence the split on any white space.
        const QStringList parts = reference.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY2(parts.size() >= 2, qPrintable(reference));
        ViewPtr view = makeView();
        const double scale = view->mapScale();
        KaSpatialReference* wgs84 = KaSpatialReference::fromEPSG(4326);
        manager->translationalTo(KaPointXY(116.391, 39.907), wgs84);
        // Gives back this test's reference, after the call that needs the system.
        wgs84->release();
        QVERIFY(qAbs(view->center().x() - parts.at(0).toDouble()) < 0.01);
        QVERIFY(qAbs(view->center().y() - parts.at(1).toDouble()) < 0.01);
        // Panning moves the centre and leaves the scale as it was.
        QVERIFY(qAbs(view->mapScale() - scale) < scale * 1e-9);
    }

    void fullEarthShowsTheAreaOfUse()
    {
        ViewPtr view = makeView();
        manager->zoomToFullEarthExtent();
        // Web Mercator is used from -180 to 180 degrees and up to about 85
        // degrees north and south, a square; the 4:3 view fits its height.
        const KaRectangle extent = view->extent();
        // Half the Web Mercator square is 20037508.34 m; the limits lie slightly inside it, to
        // leave room for rounding.
        QVERIFY2(extent.xMin() <= -20037000 && extent.xMax() >= 20037000, qPrintable(extent.toString()));
        QVERIFY2(extent.yMin() <= -19900000 && extent.yMax() >= 19900000, qPrintable(extent.toString()));
        // Bounds the other side: at most a quarter more than the height of the square may be
        // shown, or the view has zoomed out too far.
        QVERIFY(extent.height() < 2 * 20037508.34 * 1.25);
    }

    void temporaryLayersAreBuilt()
    {
        // The point layer's source names its parameters in a fixed order.
        const QString uri =
            QUrl::fromPercentEncoding(manager->kaTempPointLayer()->dataProvider()->dataSourceUri().toUtf8());
        // indexOf gives -1 for a missing part. Checking the first position against 0 is enough,
        // because each later one must be greater than the one before it.
        const int geometry = uri.indexOf(QStringLiteral("geometry=")), field = uri.indexOf(QStringLiteral("field=")),
                  srs = uri.indexOf(QStringLiteral("srs=EPSG:4326")), index = uri.indexOf(QStringLiteral("index=no"));
        QVERIFY2(geometry >= 0 && geometry < field && field < srs && srs < index, qPrintable(uri));
        QVERIFY(!manager->kaTempLineLayer()->dataProvider()->dataSourceUri().contains(QStringLiteral("field=")));

        KaVectorLayer* point = manager->kaTempPointLayer();
        QCOMPARE(point->name(), QStringLiteral("KaTempPoint"));
        QVERIFY(point->isValid());
        QCOMPARE(point->fieldIndex(QStringLiteral("Name")), 0);
        QCOMPARE(int(manager->kaTempLineLayer()->wkbType()), int(KaWkbTypes::LineString));
        QCOMPARE(int(manager->kaTempPolygonLayer()->wkbType()), int(KaWkbTypes::Polygon));
        QVERIFY(point->labelsIsEnabled());
        // The built-in layers are not found by this lookup, while one made with createTempLayer
        // is, as the next lines show.
        QCOMPARE(manager->findTempLayer(QStringLiteral("KaTempPoint")), nullptr);

        KaVectorLayer* extra = manager->createTempLayer(QStringLiteral("extra"), 1, 4326, QString(), true);
        QCOMPARE(manager->findTempLayer(QStringLiteral("extra")), extra);
        QCOMPARE(manager->findTempLayerViaId(extra->id()), extra);
        QPointer<KaVectorLayer> guard(extra);
        manager->destoryTempLayer(extra);
        QCOMPARE(manager->findTempLayer(QStringLiteral("extra")), nullptr);
        // The layer is out of the lookup at once, but the object itself may be deleted later from
        // the event loop, so the check is repeated until the guard clears.
        QTRY_VERIFY(guard.isNull());
    }

    // A new location replaces the previous pin instead of adding to it. The expected centre is
    // 121.5 * 20037508.34 / 180, about 13525318 m, and is checked to one metre.
    void locationPointTwiceLeavesOne()
    {
        ViewPtr view = makeView();
        manager->setLayers({});
        manager->locationPoint(QStringLiteral("first"), KaPoint(116.0, 39.0));
        manager->locationPoint(QStringLiteral("second"), KaPoint(121.5, 31.2));
        KaVectorLayer* layer = manager->kaTempPointLayer();
        QCOMPARE(layer->featureCount(), qint64(1));
        KaFeatureIterator it = layer->features();
        KaFeature f;
        QVERIFY(it.next(f));
        QCOMPARE(f.attribute(QStringLiteral("Name")).toString(), QStringLiteral("second"));
        // The views are centred on it (the caller picks the scale).
        QVERIFY(qAbs(view->center().x() - 121.5 * 20037508.342789244 / 180) < 1);

        manager->clearTempPointLayer();
        QCOMPARE(layer->featureCount(), qint64(0));
    }

    void emptyLocationPointsMovesNothing()
    {
        ViewPtr view = makeView();
        manager->locationPoint(QStringLiteral("old"), KaPoint(116.0, 39.0));
        const KaRectangle before = view->extent();
        QSignalSpy moved(view.get(), &KaMapView::extentsChanged);
        // An empty list still removes the old pin, but must leave the view where it is, since
        // there is nothing to frame.
        manager->locationPoints({});
        QCOMPARE(moved.count(), 0);
        QCOMPARE(view->extent(), before);
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), qint64(0));

        manager->locationPoints(
            {{QStringLiteral("a"), QPointF(116.0, 39.0)}, {QStringLiteral("b"), QPointF(116.5, 39.5)}});
        // Points of one call are kept together; it is the next call that replaces them.
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), qint64(2));
        QVERIFY(moved.count() > 0);
    }

    void pinAndLabelLandInPlace()
    {
        ViewPtr view = makeView(QSize(400, 300));
        view->setBackground(Qt::white);
        manager->setLayers({});
        manager->locationPoint(QStringLiteral("天安门"), KaPoint(116.391, 39.907));
        // The point sits in the middle of the view.
        QPointF at = view->mapToPixel().locationToScreen(view->center());
        // Half of 400 x 300. The pixel rectangles below are laid out around this position.
        QCOMPARE(at, QPointF(200, 150));
        // The drawing of what was set up above: a drawing started earlier
        // (before the white background) also ends with renderFinished.
        QSignalSpy starting(view.get(), &KaMapView::renderStarting);
        view->refresh();
        // Requires a start seen after the refresh and then an idle view; testing isRendering()
        // alone could pass before the drawing has begun.
        QTRY_VERIFY_WITH_TIMEOUT(starting.count() > 0 && !view->isRendering(), 20000);
        const QImage image = view->renderedImage();

        // The pin stands on the point: ink just above it, none beside it.
        QVERIFY(inkIn(image, QRect(193, 135, 14, 14)) > 20);
        // Columns 140 to 153 lie left of the pin at the same height, so ink here would mean a
        // misplaced or oversized pin.
        QCOMPARE(inkIn(image, QRect(140, 135, 14, 14)), 0);
        // Rows 100 to 113 are in line with the pin but higher than it may reach.
        QCOMPARE(inkIn(image, QRect(193, 100, 14, 14)), 0);

        // The label is centred under the point, 16 px away.
        const QVector<QRectF> labels = view->placedLabelRects();
        QCOMPARE(labels.size(), 1);
        QVERIFY2(qAbs(labels.first().center().x() - 200) <= 2,
                 qPrintable(QString::number(labels.first().center().x())));
        // The nominal top is 150 + 16 = 166; 160 to 172 is accepted, which leaves 6 px either way
        // for font differences.
        QVERIFY2(labels.first().top() >= 150 + 10 && labels.first().top() <= 150 + 22,
                 qPrintable(QString::number(labels.first().top())));
        // toAlignedRect() grows the fractional rectangle to whole pixels, so no edge of the text
        // is cut off.
        QVERIFY(inkIn(image, labels.first().toAlignedRect()) > 20);
    }
};

// Provides main() and runs the private slots in the order of their declaration.
QTEST_MAIN(TestMapViewManager)
#include "tst_mapview_manager.moc"
