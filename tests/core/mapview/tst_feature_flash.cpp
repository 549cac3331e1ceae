/*
 * Checks how a feature is blinked over a map view, from a single flasher up to the manager that
 * flashes it in two widgets at once. The helpers build a view with a fixed scale, a memory layer
 * and a stored feature, and look up the highlight among the view's items. A flash is armed with
 * setFlashFeature, which adds a hidden item, and started with slotRestartFlash; sigFlashOver
 * reports its end. The timing tests watch visibility and that signal, the polygon test reads
 * pixels, and the manager test uses a renderer that records what it is asked to draw.
 */
#include "KaCore.h"
#include "KaFeatureFlash.h"
#include "KaFeatureFlashItem.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidgetTestSupport.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaSymbol.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace
{
using ViewPtr = std::unique_ptr<KaMapGraphicsView>;

ViewPtr makeView()
{
    auto view = std::make_unique<KaMapGraphicsView>();
    view->resize(400, 300);
    view->setBackground(Qt::white);
    view->show();
    // This function's reference is released after the view has been handed the object, so the
    // object is alive during the call.
    KaSpatialReference* srs = KaSpatialReference::fromEPSG(3857);
    view->setSpatialReference(srs);
    srs->release();
    // 4000 by 3000 map units on 400 by 300 pixels give 10 units per pixel. The pixel positions in
    // polygonFlashesAsOutline depend on this size and extent.
    view->setExtent(KaRectangle(0, 0, 4000, 3000));
    return view;
}

std::unique_ptr<KaVectorLayer> memoryLayer(const QString& geometry)
{
    return std::make_unique<KaVectorLayer>(
        QStringLiteral("?geometry=%1&field=ka_visible:int8&srs=EPSG:3857").arg(geometry), QStringLiteral("layer"),
        QStringLiteral("memory"));
}

// Field 0 is ka_visible, the one field memoryLayer declares. The geometry is not deleted here, so
// callers pass a freshly allocated one.
KaFeature addFeature(KaVectorLayer* layer, KaGeometry* geometry, qint64 visible = 0)
{
    KaFeature feature(layer->featureDefn());
    feature.setField(0, visible);
    feature.setGeometryDirectly(geometry);
    QList<KaFeature> features{feature};
    layer->dataProvider()->addFeatures(features);
    layer->updateExtents(true);
    // Returns the element that went through the provider, not the local feature, because the
    // caller may need the stored feature's id, as managerFlashesHiddenFeature does.
    return features.first();
}

KaPolygon* box(double x0, double y0, double x1, double y1)
{
    auto* ring = new KaLinearRing;
    // The first corner comes again as the fifth vertex to close the ring.
    for (const QPointF& p : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1), QPointF(x0, y0)})
        ring->addVertex(KaPoint(p.x(), p.y()));
    auto* polygon = new KaPolygon;
    polygon->setExteriorRing(ring);
    return polygon;
}

KaFeatureFlashItem* flashItem(KaMapGraphicsView* view)
{
    for (KaMapViewItem* item : view->mapItems()) {
        if (auto* flash = qobject_cast<KaFeatureFlashItem*>(item))
            return flash;
    }
    return nullptr;
}

bool isCyan(const QColor& c)
{
    // The limits are loose enough for a blended line edge, yet white fails because its red is 255.
    return c.red() < 60 && c.green() > 200 && c.blue() > 200;
}

// Records the show flags of every feature it is asked to draw.
class RecordingRenderer : public KaSingleSymbolRenderer
{
public:
    explicit RecordingRenderer(std::shared_ptr<QList<qint64>> seen)
        : KaSingleSymbolRenderer(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry))
        , m_seen(std::move(seen))
    {
    }
    KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) override
    {
        m_seen->append(feature.attribute(QStringLiteral("ka_visible")).toLongLong());
        return KaSingleSymbolRenderer::symbolForFeature(feature, context);
    }
    KaFeatureRenderer* clone() const override { return new RecordingRenderer(*this); }

private:
    // Shared, so that a clone appends to the same list the test holds, whichever copy does the
    // drawing.
    std::shared_ptr<QList<qint64>> m_seen;
};
}

// Blinking a feature over the map: the steps, restarts, the polygon look.
class TestFeatureFlash : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
        server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*server);
        KaCore::initialize();
    }

    void cleanupTestCase() { server.reset(); }

    void blinksInFourSteps()
    {
        ViewPtr view = makeView();
        auto layer = memoryLayer(QStringLiteral("Point"));
        const KaFeature feature = addFeature(layer.get(), new KaPoint(2000, 1500));
        KaFeatureFlash flash;
        QSignalSpy over(&flash, &KaFeatureFlash::sigFlashOver);
        flash.setFlashFeature(view.get(), feature, layer.get());
        KaFeatureFlashItem* item = flashItem(view.get());
        QVERIFY(item);
        QVERIFY(!item->isVisible()); // armed, nothing shown yet

        QElapsedTimer clock;
        clock.start();
        flash.slotRestartFlash();
        QList<QPair<bool, qint64>> changes{{item->isVisible(), 0}};
        // Visibility is sampled after the wait and before the signal is looked at again, so a hide
        // that arrives together with sigFlashOver is still recorded.
        while (over.isEmpty() && clock.elapsed() < 5000) {
            QTest::qWait(5);
            if (item->isVisible() != changes.last().first)
                changes.append({item->isVisible(), clock.elapsed()});
        }
        QCOMPARE(over.count(), 1);
        QCOMPARE(changes.size(), 4);
        const QList<bool> shown{changes[0].first, changes[1].first, changes[2].first, changes[3].first};
        QCOMPARE(shown, (QList<bool>{true, false, true, false}));
        // The steps are about 300 ms apart; 10 ms are allowed for timers that fire a little early.
        QVERIFY(changes[1].second >= 290 && changes[2].second >= 590 && changes[3].second >= 890);
        // The started flash ignores a second start.
        flash.slotStartFlash();
        QVERIFY(item->isVisible());
        flash.slotStopFlash();
        QVERIFY(!item->isVisible());
    }

    void newFeatureCutsTheFlashShort()
    {
        ViewPtr view = makeView();
        auto layer = memoryLayer(QStringLiteral("Point"));
        const KaFeature first = addFeature(layer.get(), new KaPoint(1000, 1000));
        const KaFeature second = addFeature(layer.get(), new KaPoint(3000, 2000));
        KaFeatureFlash flash;
        QSignalSpy over(&flash, &KaFeatureFlash::sigFlashOver);
        flash.setFlashFeature(view.get(), first, layer.get());
        flash.slotRestartFlash();
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        flash.setFlashFeature(view.get(), second, layer.get());
        // Arming the second feature ends the running flash within the call itself, so the signal
        // is counted without waiting.
        QCOMPARE(over.count(), 1);
        // The first highlight is gone, the second one is armed.
        QCOMPARE(view->mapItems().size(), 1);
        flash.slotRestartFlash();
        QVERIFY(flashItem(view.get())->isVisible());
        QVERIFY(over.wait(5000));
        QCOMPARE(over.count(), 2);
        // The first flash had already run 100 ms, so its own end would come some 800 ms after the
        // clock started. Reaching 890 shows that the second feature got a full cycle.
        QVERIFY(clock.elapsed() >= 890);
    }

    void polygonFlashesAsOutline()
    {
        ViewPtr view = makeView();
        auto layer = memoryLayer(QStringLiteral("Polygon"));
        const KaFeature feature = addFeature(layer.get(), box(1000, 1000, 3000, 2000));
        KaFeatureFlash flash;
        flash.setFlashFeature(view.get(), feature, layer.get());
        flash.slotRestartFlash();
        const QImage image = view->viewport()->grab().toImage();
        // Box edges at x 100..300, y 100..200 in pixels (10 m per pixel).
        QVERIFY(isCyan(image.pixelColor(100, 150)) || isCyan(image.pixelColor(101, 150)));
        QVERIFY(isCyan(image.pixelColor(200, 100)) || isCyan(image.pixelColor(200, 99)));
        // The centre of the box keeps the background, so the polygon is not filled.
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::white));
        flash.slotStopFlash();
    }

    void managerFlashesHiddenFeature()
    {
        KaMapViewManager* manager = KaMapViewManager::instance();
        KaMapWidgetTest::WidgetPtr a = KaMapWidgetTest::makeWidget(), b = KaMapWidgetTest::makeWidget();
        for (KaMapWidget* widget : {a.get(), b.get()})
            widget->view()->setExtent(KaRectangle(0, 0, 4000, 3000));
        auto layer = memoryLayer(QStringLiteral("Point"));
        auto seen = std::make_shared<QList<qint64>>();
        layer->setRenderer(new RecordingRenderer(seen));
        const KaFeature hidden = addFeature(layer.get(), new KaPoint(2000, 1500), 0);

        // Nothing to flash: nothing is shown.
        manager->flashFeature(layer.get(), KA_NULL_FID);
        // Neither a null feature id nor a null layer may add an item, not even a hidden one.
        manager->flashFeature(nullptr, hidden.id());
        QVERIFY(!flashItem(a->view()));

        manager->flashFeature(layer.get(), hidden.id());
        for (KaMapWidget* widget : {a.get(), b.get()})
            QVERIFY(flashItem(widget->view()) && flashItem(widget->view())->isVisible());
        // Grabbing forces a paint now, which makes the highlight ask the renderer for its symbol.
        a->view()->viewport()->grab();
        QVERIFY(!seen->isEmpty());
        // The feature was stored with 0, so the value drawn was set on the way to the renderer;
        // the comparison below shows that the layer's data was not touched.
        QCOMPARE(seen->last(), qint64(0x40000003));
        // The stored feature keeps its flags.
        QCOMPARE(layer->feature(hidden.id()).attribute(QStringLiteral("ka_visible")).toLongLong(), qint64(0));

        // The flasher goes with its widget, its highlight with it.
        a.reset();
        QVERIFY(flashItem(b->view()));
    }

private:
    std::unique_ptr<KaTest::HttpServer> server;
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestFeatureFlash)
#include "tst_feature_flash.moc"
