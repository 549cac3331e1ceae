#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaFillSymbol.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"

#include <QtTest>

using namespace katest;

// Layers drawn into an offscreen view, checked by the colour of pixels at
// known map positions.
class TestMapRender : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KaMapView> makeView(int epsg = 3857)
    {
        auto view = std::make_unique<KaMapView>();
        view->resize(400, 300);
        view->show();
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(KaSpatialReference::fromEPSG(epsg),
                                                                               [](KaSpatialReference* s) { s->release(); });
        view->setSpatialReference(srs.get());
        return view;
    }

private slots:
    void initTestCase() { KaCore::initialize(); }

    void drawsPointsLinesAndPolygons()
    {
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        QCOMPARE(view->extent(), KaRectangle(0, 0, 400, 300));

        auto polygons = memoryLayer("Polygon");
        addGeometries(polygons.get(), {box(20, 20, 120, 120)});
        polygons->setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol(
            {new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 255), 1)})));
        auto lines = memoryLayer("LineString");
        addGeometries(lines.get(), {line({QPointF(200, 20), QPointF(380, 20)})});
        lines->setRenderer(new KaSingleSymbolRenderer(new KaLineSymbol({new KaSimpleLineSymbolLayer(QColor(0, 160, 0), 5)})));
        auto points = memoryLayer("Point");
        addGeometries(points.get(), {new KaPoint(300, 200), new KaPoint(70, 70)});
        points->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(
            KaSimpleMarkerSymbolLayerBase::Circle, 12, 0, KaMapping::DEFAULT_SCALE_METHOD, QColor(255, 0, 0), QColor(255, 0, 0))})));

        view->setLayers({polygons.get(), lines.get(), points.get()});
        QVERIFY(renderNow(*view));
        const QImage image = view->renderedImage();
        QCOMPARE(image.size(), QSize(400, 300));
        const KaMapToPixel& m2p = view->mapToPixel();
        // Map y grows upwards, pixels downwards.
        QCOMPARE(m2p.locationToScreen(KaPointXY(0, 300)), QPointF(0, 0));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(40, 100))), Qt::blue));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(290, 20))), QColor(0, 160, 0)));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(300, 200))), Qt::red));
        // The marker over the polygon: the upper layer wins.
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(70, 70))), Qt::red));
        // Background elsewhere.
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(200, 150))), Qt::white, 1));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(300, 212))), Qt::white, 1));
        // The view shows what was rendered.
        const QImage shown = view->viewport()->grab().toImage();
        QVERIFY(near(pixelAt(shown, m2p.locationToScreen(KaPointXY(300, 200))), Qt::red));
    }
};

QTEST_MAIN(TestMapRender)
#include "tst_map_render.moc"
