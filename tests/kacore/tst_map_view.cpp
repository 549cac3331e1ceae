#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaMapSettings.h"
#include "KaRenderContext.h"
#include "KaSpatialReference.h"

#include <QtTest>

using namespace katest;

namespace
{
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
    void initTestCase() { KaCore::initialize(); }

    void levelZeroScale()
    {
        // One 256-pixel tile showing the whole Web Mercator square.
        auto view = makeView(3857, QSize(256, 256));
        const double half = 20037508.342789244;
        view->setExtent(KaRectangle(-half, -half, half, half));
        QCOMPARE(view->mapUnitsPerPixel(), 156543.03392804062);
        QVERIFY(qAbs(view->mapScale() - 591658710.91) < 0.01);
        QCOMPARE(view->mapUnits(), KaUnitTypes::DistanceMeters);

        // Geographic systems count a degree as its length at the equator.
        auto geographic = makeView(4326, QSize(360, 180));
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

    void mapToPixelRoundTrips()
    {
        QFETCH(double, rotation);
        auto view = makeView(3857, QSize(400, 300));
        view->setExtent(KaRectangle(1000, 2000, 5000, 5000));
        view->setMapRotation(rotation);
        const KaMapToPixel& m2p = view->mapToPixel();
        QCOMPARE(m2p.locationToScreen(view->center()), QPointF(200, 150));
        for (const QPointF& pixel : {QPointF(0, 0), QPointF(399.5, 0.25), QPointF(17, 288), QPointF(200, 150)}) {
            const QPointF back = m2p.locationToScreen(m2p.screenToLocation(pixel));
            QVERIFY2(QLineF(back, pixel).length() < 1e-6, qPrintable(QStringLiteral("%1,%2").arg(back.x()).arg(back.y())));
        }
        const KaRenderContext context = KaRenderContext::fromMapSettings(view->mapSettings());
        QCOMPARE(context.mapToPixel().transform(), m2p.transform());
        QCOMPARE(context.rendererScale(), view->mapScale());
        QCOMPARE(context.mapExtent(), view->mapSettings().mapExtent());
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
        QCOMPARE(view->extent(), KaRectangle(-50, 0, 150, 100));
        QCOMPARE(view->mapUnitsPerPixel(), 0.5);
    }
};

QTEST_MAIN(TestMapView)
#include "tst_map_view.moc"
