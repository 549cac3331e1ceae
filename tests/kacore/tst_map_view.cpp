/*
 * Checks the state a map view keeps: extent, scale, rotation, spatial reference, layers and the
 * signals that report changes to them. Each test builds its own shown view of a chosen pixel size,
 * sets an extent and compares the result with values worked out from that size. The size matters
 * throughout, because the view fits a requested extent to its own aspect ratio. Signal counts are
 * checked too, since views that follow each other would loop forever if setting an unchanged value
 * were reported as a change.
 */
#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaMapSettings.h"
#include "KaRenderContext.h"
#include "KaSpatialReference.h"

#include <QSignalSpy>
#include <QTest>

using namespace katest;

namespace
{
// Deleter that gives a spatial reference back through release() instead of delete, so that
// unique_ptr can hold it.
struct SrsRelease
{
    void operator()(KaSpatialReference* s) const { s->release(); }
};
using SrsPtr = std::unique_ptr<KaSpatialReference, SrsRelease>;
}

// The map state of a view: extent, scale, navigation, change signals.
class TestMapView : public QObject
{
    Q_OBJECT
private:
    // Hides the katest helpers' way of making a view with one that takes the system and size. The
    // local reference is released on return, so the tests rely on the view keeping the system
    // beyond that.
    std::unique_ptr<KaMapView> makeView(int epsg, QSize size = QSize(512, 256))
    {
        auto view = std::make_unique<KaMapView>();
        view->resize(size);
        view->show();
        SrsPtr srs(KaSpatialReference::fromEPSG(epsg));
        view->setSpatialReference(srs.get());
        return view;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        qRegisterMetaType<KaLayer*>();
    }

    void levelZeroScale()
    {
        // One 256-pixel tile showing the whole Web Mercator square.
        auto view = makeView(3857, QSize(256, 256));
        // Half the equatorial circumference in metres, pi times 6378137. The full width over 256
        // pixels gives the 156543.03 checked below.
        const double half = 20037508.342789244;
        view->setExtent(KaRectangle(-half, -half, half, half));
        QCOMPARE(view->mapUnitsPerPixel(), 156543.03392804062);
        // The scale is metres per pixel times 96 pixels per inch over 0.0254 metres per inch:
        // 156543.03 * 96 / 0.0254 is about 591658711.
        QVERIFY(qAbs(view->mapScale() - 591658710.91) < 0.01);
        QCOMPARE(view->mapUnits(), KaUnitTypes::DistanceMeters);

        // Geographic systems count a degree as its length at the equator.
        auto geographic = makeView(4326, QSize(360, 180));
        // 360 degrees over 360 pixels, so one pixel is one degree and the scale follows from the
        // length of a degree alone.
        geographic->setExtent(KaRectangle(-180, -90, 180, 90));
        QCOMPARE(geographic->mapUnitsPerPixel(), 1.0);
        QVERIFY(qAbs(geographic->mapScale() - 111319.49079327357 * 96 / 0.0254) < 1e-3);

        // setMapScale keeps the centre and gives back the scale asked for.
        view->setMapScale(5000);
        QVERIFY(qAbs(view->mapScale() - 5000) < 1e-6);
        QVERIFY(qAbs(view->center().x()) < 1e-6 && qAbs(view->center().y()) < 1e-6);
    }

    void mapToPixelRoundTrips_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::newRow("north up") << 0.0;
        QTest::newRow("rotated 30") << 30.0;
        QTest::newRow("rotated -135") << -135.0;
    }

    // Sends pixels to the map and back under the row's rotation, then checks that settings and
    // render context agree with the view.
    void mapToPixelRoundTrips()
    {
        QFETCH(double, rotation);
        auto view = makeView(3857, QSize(400, 300));
        view->setExtent(KaRectangle(1000, 2000, 5000, 5000));
        view->setMapRotation(rotation);
        const KaMapToPixel& m2p = view->mapToPixel();
        // Rotation turns about the centre, so the view's centre stays at the middle pixel of 400
        // by 300 for any angle.
        QCOMPARE(m2p.locationToScreen(view->center()), QPointF(200, 150));
        // Fractional pixels are included because a conversion that rounded to whole pixels would
        // fail on them.
        for (const QPointF& pixel : {QPointF(0, 0), QPointF(399.5, 0.25), QPointF(17, 288), QPointF(200, 150)}) {
            const QPointF back = m2p.locationToScreen(m2p.screenToLocation(pixel));
            QVERIFY2(QLineF(back, pixel).length() < 1e-6,
                     qPrintable(QStringLiteral("%1,%2").arg(back.x()).arg(back.y())));
        }
        // Drawing uses the context's transform and picking uses the view's; if they differed,
        // features would not be where the pointer finds them.
        const KaRenderContext context = KaRenderContext::fromMapSettings(view->mapSettings());
        QCOMPARE(context.mapToPixel().transform(), m2p.transform());
        QCOMPARE(context.rendererScale(), view->mapScale());
        QCOMPARE(context.mapExtent(), view->mapSettings().mapExtent());
        // Unrotated, the two extents are the same. Once turned, the settings' extent has to grow
        // to cover the tilted view, so it can only be required to contain the other.
        if (rotation == 0)
            QCOMPARE(view->mapSettings().mapExtent(), view->extent());
        else
            QVERIFY(view->mapSettings().mapExtent().contains(view->extent()));
    }

    void setExtentKeepsAspect()
    {
        auto view = makeView(3857, QSize(400, 200));
        // Too tall for the viewport: the height decides, centred.
        view->setExtent(KaRectangle(0, 0, 100, 100));
        // 100 units over 200 pixels make 0.5 units per pixel, so the width becomes 200 units,
        // centred on x = 50.
        QCOMPARE(view->extent(), KaRectangle(-50, 0, 150, 100));
        QCOMPARE(view->mapUnitsPerPixel(), 0.5);
    }

    void zoomFunctions()
    {
        auto view = makeView(3857, QSize(400, 400));
        view->setExtent(KaRectangle(0, 0, 100, 100));
        // Created after the first setExtent, so the count below covers only the three zoomToExtent
        // calls.
        QSignalSpy extents(view.get(), &KaMapView::extentsChanged);

        view->zoomToExtent(KaRectangle(1000, 1000, 2000, 2000));
        QCOMPARE(view->extent(), KaRectangle(1000, 1000, 2000, 2000));
        view->zoomToExtent(KaRectangle(1000, 1000, 2000, 2000), true);
        // The margin is 5 % of the size on each side: 1000 * 0.05 = 50.
        QCOMPARE(view->extent(), KaRectangle(950, 950, 2050, 2050));
        // A degenerate rectangle only centres.
        const double upp = view->mapUnitsPerPixel();
        view->zoomToExtent(KaRectangle(5000, 6000, 5000, 6000));
        QCOMPARE(view->mapUnitsPerPixel(), upp);
        QCOMPARE(view->center(), KaPointXY(5000, 6000));
        QCOMPARE(extents.count(), 3);

        // A layer in EPSG:4326: its extent is transformed to the view.
        auto layer = memoryLayer("Point", QStringLiteral("EPSG:4326"));
        // The points get the ids 1, 2 and 3, which the selection and deletion below rely on.
        addGeometries(layer.get(), {new KaPoint(0, 0), new KaPoint(1, 1), new KaPoint(0.5, 0.2)});
        view->zoomToLayer(layer.get(), false);
        // Values from PROJ's cs2cs for (1, 1); the box is a little taller
        // than wide, so the height decides.
        QVERIFY(qAbs(view->center().x() - 111319.49079327357 / 2) < 1e-3);
        QVERIFY(qAbs(view->extent().yMax() - 111325.1428663851) < 1e-3);
        QVERIFY(qAbs(view->extent().yMin()) < 1e-6);
        // With its margin, a layer's markers get their room: 5 % on each side
        // would leave 18 of the 400 pixels, the 40 pixels for symbols decide.
        view->zoomToLayer(layer.get(), true);
        // 40 pixels on both sides leave 320 of 400 for the data, so the extent is 400 / 320 = 1.25
        // times the layer's height.
        QVERIFY(qAbs(view->extent().height() - 111325.1428663851 * 400 / 320) < 1e-3);
        QVERIFY(qAbs(view->center().y() - 111325.1428663851 / 2) < 1e-3);

        // The provider's extent follows its writes (it is kept between them).
        QCOMPARE(layer->dataProvider()->extent(), KaRectangle(0, 0, 1, 1));
        // This point gets id 4 and widens the box on two sides; deleting it must shrink the box
        // again, so growing a kept extent is not enough.
        addGeometries(layer.get(), {new KaPoint(2, -1)});
        QCOMPARE(layer->dataProvider()->extent(), KaRectangle(0, -1, 2, 1));
        QVERIFY(layer->dataProvider()->deleteFeatures({4}));
        QCOMPARE(layer->dataProvider()->extent(), KaRectangle(0, 0, 1, 1));

        // The selection's extent; nothing happens without a selection.
        const KaRectangle before = view->extent();
        view->zoomToSelected(layer.get());
        QCOMPARE(view->extent(), before);
        // Points (0, 0) and (0.5, 0.2) span half a degree in x, more than in y, so the width
        // decides and gets the same factor of 1.25.
        layer->selectByIDs({1, 3});
        view->zoomToSelected(QList<KaLayer*>() << layer.get());
        const double w = 0.5 * 111319.49079327357;
        QVERIFY(qAbs(view->center().x() - w / 2) < 1e-3);
        QVERIFY(qAbs(view->extent().width() - w * 1.25) < 1e-3);

        view->setViewpointCenter(KaPointXY(-300, 400));
        QCOMPARE(view->center(), KaPointXY(-300, 400));
    }

    // Covers how a viewpoint geometry is read: by its own system if it has one, otherwise by the
    // view's.
    void viewpointGeometryHonoursItsSystem()
    {
        auto view = makeView(3857, QSize(400, 400));
        view->setExtent(KaRectangle(0, 0, 4000, 4000));
        const double upp = view->mapUnitsPerPixel();
        // A point in EPSG:4326 only centres, at its Web Mercator position.
        SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
        KaPoint point(1, 0);
        // Without this tag the point would be taken as one metre east of the origin.
        point.assignSpatialReference(wgs84.get());
        view->setViewpointGeometry(&point);
        QVERIFY(qAbs(view->center().x() - 111319.49079327357) < 1e-3);
        QVERIFY(qAbs(view->center().y()) < 1e-6);
        QCOMPARE(view->mapUnitsPerPixel(), upp);
        // An untagged polygon is in the view's system, framed with 5 %.
        std::unique_ptr<KaPolygon> polygon(box(0, 0, 1000, 1000));
        view->setViewpointGeometry(polygon.get());
        // 5 % of 1000 is 50 on each side, and the square view needs no further widening.
        QCOMPARE(view->extent(), KaRectangle(-50, -50, 1050, 1050));
        // A tagged box is transformed.
        std::unique_ptr<KaPolygon> degrees(box(0, 0, 1, 1));
        degrees->assignSpatialReference(wgs84.get());
        view->setViewpointGeometry(degrees.get());
        QVERIFY(qAbs(view->center().x() - 111319.49079327357 / 2) < 1e-3);
    }

    // Repeats setters with values already in force and expects a signal only for calls that alter
    // something.
    void signalsOnlyOnRealChange()
    {
        auto view = makeView(3857, QSize(400, 300));
        QSignalSpy extents(view.get(), &KaMapView::extentsChanged);
        QSignalSpy scales(view.get(), &KaMapView::scaleChanged);
        QSignalSpy rotations(view.get(), &KaMapView::rotationChanged);
        QSignalSpy systems(view.get(), &KaMapView::SRSChanged);
        QSignalSpy layers(view.get(), &KaMapView::layersChanged);
        QSignalSpy current(view.get(), &KaMapView::currentLayerChanged);
        // The one real change of this group; the calls after it, down to the spatial reference,
        // set what the view already has.
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setCenter(view->center());
        view->setMapScale(view->mapScale());
        view->setMapRotation(0);
        // Obtained by a separate call, so the view has to compare systems by what they describe
        // and not rely on getting the same pointer.
        SrsPtr same(KaSpatialReference::fromEPSG(3857));
        view->setSpatialReference(same.get());
        QCOMPARE(extents.count(), 1);
        QCOMPARE(scales.count(), 1);
        QCOMPARE(rotations.count(), 0);
        QCOMPARE(systems.count(), 0);
        // A pan changes the extent, not the scale.
        view->setCenter(KaPointXY(300, 150));
        QCOMPARE(extents.count(), 2);
        QCOMPARE(scales.count(), 1);
        view->setMapRotation(10);
        // The repeated angle must not count a second time.
        view->setMapRotation(10);
        QCOMPARE(rotations.count(), 1);
        SrsPtr other(KaSpatialReference::fromEPSG(4326));
        view->setSpatialReference(other.get());
        view->setSpatialReference(other.get());
        QCOMPARE(systems.count(), 1);

        auto a = memoryLayer("Point");
        auto b = memoryLayer("Point");
        view->setLayers({a.get(), b.get()});
        view->setLayers({a.get(), b.get()});
        QCOMPARE(layers.count(), 1);
        QVERIFY(view->removeLayer(b.get()));
        // Removing a layer that is already gone still reports success but emits nothing, so the
        // count stays at two.
        QVERIFY(view->removeLayer(b.get()));
        QCOMPARE(layers.count(), 2);
        QCOMPARE(view->layers(), QList<KaLayer*>() << a.get());
        view->setCurrentLayer(a.get());
        view->setCurrentLayer(a.get());
        QCOMPARE(current.count(), 1);
    }

    void linkedViewsComeToRest()
    {
        // Each view follows the other's extent: the loop must end.
        auto a = makeView(3857, QSize(300, 200));
        auto b = makeView(3857, QSize(300, 200));
        int calls = 0;
        // Passing the receiving view as context ends the connection when that view is destroyed.
        connect(a.get(), &KaMapView::extentsChanged, b.get(), [&] {
            ++calls;
            b->setExtent(a->extent());
        });
        connect(b.get(), &KaMapView::extentsChanged, a.get(), [&] {
            ++calls;
            a->setExtent(b->extent());
        });
        // The change in a sets b, whose signal sets a to the extent it already has, and there it
        // should stop. The uneven numbers bring out rounding in the extent, which could otherwise
        // keep the two correcting each other.
        a->setExtent(KaRectangle(123.456, 789.012, 4567.89, 3456.78));
        QVERIFY(calls < 5);
        QVERIFY(qAbs(a->extent().xMin() - b->extent().xMin()) < 1e-6);
        a->setCenter(KaPointXY(1e7 + 0.1, 2e6 + 0.3));
        // The counter runs on from the first change, so this limit covers both.
        QVERIFY(calls < 10);
        QVERIFY(qAbs(a->center().x() - b->center().x()) < 1e-6);
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestMapView)
#include "tst_map_view.moc"
