#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaGradientColorRamp.h"
#include "KaLimitedRandomColorRamp.h"
#include "KaMarkerSymbol.h"
#include "KaRandomColorRamp.h"
#include "KaRenderContext.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaUniqueValueRenderer.h"

#include <QPainter>
#include <QtTest>

namespace
{
KaSymbol* marker(const QColor& color)
{
    auto* layer = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Square, 10);
    layer->setColor(color);
    layer->setStrokeWidth(0);
    return new KaMarkerSymbol(KaSymbolLayerList() << layer);
}

KaFeature featureWith(const QVariant& kind, const QString& wkt = QStringLiteral("POINT (5 5)"))
{
    KaFeatureDefn definition;
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    KaFeature feature(definition);
    feature.setField(QStringLiteral("kind"), kind);
    std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
    feature.setGeometry(geometry.get());
    return feature;
}
}

class TestRendererSymbols : public QObject
{
    Q_OBJECT

private slots:
    void classLookup_data();
    void classLookup();
    void cloneIsIndependent();
    void updateColorRampRecolours();
    void renderFeatureDrawsClassColour();
    void singleSymbolRenderer();
    void rampColours();
};

void TestRendererSymbols::classLookup_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("text class") << QVariant(QStringLiteral("road")) << 0 << QColor(Qt::red);
    QTest::newRow("number equals double class") << QVariant(5) << 1 << QColor(Qt::green);
    QTest::newRow("double equals number") << QVariant(5.0) << 1 << QColor(Qt::green);
    QTest::newRow("text differs in case") << QVariant(QStringLiteral("Road")) << -1 << QColor(Qt::blue);
    QTest::newRow("no class: default") << QVariant(QStringLiteral("river")) << -1 << QColor(Qt::blue);
}

void TestRendererSymbols::classLookup()
{
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QFETCH(QColor, colour);

    KaUniqueValueRenderer renderer(QStringLiteral("kind"),
                                   {KaUniqueValue(QStringLiteral("road"), marker(Qt::red)),
                                    KaUniqueValue(5.0, marker(Qt::green))},
                                   nullptr, marker(Qt::blue));
    QCOMPARE(renderer.indexByValue(value), index);
    KaRenderContext context;
    KaSymbol* symbol = renderer.symbolForFeature(featureWith(value), context);
    QVERIFY(symbol);
    QCOMPARE(symbol->color(), colour);
    QCOMPARE(renderer.usedFieldNames(context), QSet<QString>{QStringLiteral("kind")});
}

void TestRendererSymbols::cloneIsIndependent()
{
    KaUniqueValueRenderer renderer(QStringLiteral("kind"), {KaUniqueValue(1, marker(Qt::red), QStringLiteral("one"))},
                                   new KaGradientColorRamp, marker(Qt::blue));
    std::unique_ptr<KaFeatureRenderer> copy(renderer.clone());
    auto* uniqueCopy = dynamic_cast<KaUniqueValueRenderer*>(copy.get());
    QVERIFY(uniqueCopy);
    QVERIFY(uniqueCopy->uniqueSymbolRef(0) != renderer.uniqueSymbolRef(0));
    QVERIFY(uniqueCopy->defaultSymbolRef() != renderer.defaultSymbolRef());
    QVERIFY(uniqueCopy->sourceColorRamp() != renderer.sourceColorRamp());
    uniqueCopy->uniqueSymbolRef(0)->setColor(Qt::yellow);
    uniqueCopy->defaultSymbolRef()->setColor(Qt::yellow);
    QCOMPARE(renderer.uniqueSymbolRef(0)->color(), QColor(Qt::red));
    QCOMPARE(renderer.defaultSymbolRef()->color(), QColor(Qt::blue));
    QCOMPARE(uniqueCopy->uniqueValues().first().label(), QStringLiteral("one"));
}

void TestRendererSymbols::updateColorRampRecolours()
{
    KaUniqueValueRenderer renderer(QStringLiteral("kind"),
                                   {KaUniqueValue(1, marker(Qt::white)), KaUniqueValue(2, marker(Qt::white)),
                                    KaUniqueValue(3, marker(Qt::white))});
    renderer.updateColorRamp(new KaGradientColorRamp(QColor(0, 0, 0), QColor(200, 200, 200)));
    QCOMPARE(renderer.uniqueSymbolRef(0)->color(), QColor(0, 0, 0));
    QCOMPARE(renderer.uniqueSymbolRef(1)->color(), QColor(100, 100, 100));
    QCOMPARE(renderer.uniqueSymbolRef(2)->color(), QColor(200, 200, 200));
    QVERIFY(renderer.sourceColorRamp());
}

void TestRendererSymbols::renderFeatureDrawsClassColour()
{
    KaUniqueValueRenderer renderer(QStringLiteral("kind"), {KaUniqueValue(QStringLiteral("a"), marker(Qt::red)),
                                                            KaUniqueValue(QStringLiteral("b"), marker(Qt::green), {}, false)});
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(10, 10), 20, 20));
    renderer.startRender(context, featureWith(QStringLiteral("a")).featureDefn());
    QVERIFY(renderer.renderFeature(featureWith(QStringLiteral("a")), context));
    // A class switched off, an unknown value without default symbol, a
    // feature without geometry: nothing drawn.
    QVERIFY(!renderer.renderFeature(featureWith(QStringLiteral("b")), context));
    QVERIFY(!renderer.renderFeature(featureWith(QStringLiteral("c")), context));
    KaFeature empty = featureWith(QStringLiteral("a"));
    empty.setGeometry(nullptr);
    QVERIFY(!renderer.renderFeature(empty, context));
    renderer.stopRender(context);
    painter.end();
    QCOMPARE(QColor(image.pixel(5, 15)), QColor(Qt::red));
}

void TestRendererSymbols::singleSymbolRenderer()
{
    KaSingleSymbolRenderer renderer(marker(Qt::red));
    std::unique_ptr<KaFeatureRenderer> copy(renderer.clone());
    auto* single = dynamic_cast<KaSingleSymbolRenderer*>(copy.get());
    QVERIFY(single && single->symbol() != renderer.symbol());
    single->setSymbol(marker(Qt::green));
    QCOMPARE(renderer.symbol()->color(), QColor(Qt::red));
    KaRenderContext context;
    QCOMPARE(renderer.symbols(context).size(), 1);

    std::unique_ptr<KaFeatureRenderer> fallback(KaFeatureRenderer::defaultRenderer(KaWkbTypes::PolygonGeometry));
    QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(fallback.get()));
    QVERIFY(!KaFeatureRenderer::defaultRenderer(KaWkbTypes::NullGeometry));
}

void TestRendererSymbols::rampColours()
{
    KaGradientColorRamp gradient(QColor(0, 0, 0), QColor(255, 255, 255), false,
                                 {KaGradientStop(0.5, QColor(255, 0, 0))});
    QCOMPARE(gradient.color(0.0), QColor(0, 0, 0));
    QCOMPARE(gradient.color(0.5), QColor(255, 0, 0));
    QCOMPARE(gradient.color(1.0), QColor(255, 255, 255));
    QCOMPARE(gradient.color(0.25).red(), 128);

    KaLimitedRandomColorRamp limited(10, 0, 359, 38, 76, 252, 255);
    QCOMPARE(limited.count(), 10);
    for (int i = 0; i < 10; ++i) {
        const QColor color = limited.color(i / 9.0);
        QVERIFY(color.hsvSaturation() >= 38 && color.hsvSaturation() <= 76);
        QVERIFY(color.value() >= 252);
    }

    KaRandomColorRamp random;
    QCOMPARE(random.color(0.3), random.color(0.3));
    std::unique_ptr<KaColorRamp> copy(random.clone());
    QCOMPARE(copy->color(0.3), random.color(0.3));
}

QTEST_MAIN(TestRendererSymbols)
#include "tst_renderer_symbols.moc"
