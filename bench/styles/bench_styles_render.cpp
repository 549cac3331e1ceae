// Cost of what a layer renderer does per feature with stored styles: turning
// style JSON into a symbol, and drawing points and polygons through a
// unique-value renderer onto a map-sized image.
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaRenderContext.h"
#include "KaSingleSymbolContent.h"
#include "KaSymbol.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Each use parses this text anew: once per iteration in BM_SymbolFromStyleText, once per class in
// renderFeatures.
const QString kFill = QStringLiteral(
    R"({"render-type":"single_symbol","symbol-type":"fill","paint":[{"type":"SimpleFill","fill-color":"#80ff0000","fill-stroke-color":"#ff000000","fill-stroke-width":1}]})");
const QString kMarker = QStringLiteral(
    R"({"render-type":"single_symbol","symbol-type":"marker","paint":[{"type":"SimpleMarker","simple-marker-shape":"star","simple-marker-size":10,"simple-marker-color":"#ff00ff00","simple-marker-fill-color":"#ff00ff00","simple-marker-stroke-color":"#ff000000","simple-marker-stroke-width":1}]})");

void BM_SymbolFromStyleText(benchmark::State& state)
{
    for (auto _ : state) {
        // Built inside the loop so that reading the JSON is timed together with making the symbol.
        KaSingleSymbolContent content(kFill);
        // The caller owns the symbol, so freeing it is part of each iteration too.
        std::unique_ptr<KaSymbol> symbol(content.toKaSymbol());
        benchmark::DoNotOptimize(symbol.get());
    }
}
BENCHMARK(BM_SymbolFromStyleText);

// Fills X1, Y1, X2 and Y2 of the pattern for 1000 features and times only their drawing; features,
// classes and renderer are made once, before the loop.
void renderFeatures(benchmark::State& state, const QString& style, const QString& wktPattern)
{
    KaFeatureDefn definition;
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldInteger));
    QList<KaFeature> features;
    for (int i = 0; i < 1000; ++i) {
        KaFeature feature(definition);
        // Kinds run from 0 to 9, the keys of the ten classes below, so each class gets 100
        // features.
        feature.setField(QStringLiteral("kind"), i % 10);
        // A grid of 40 columns and 25 rows: i = 41 gives (25, 25), the last one, i = 999, gives
        // (975, 600). The integer division of i by 40 is what picks the row.
        const double x = (i % 40) * 25, y = (i / 40) * 25;
        QString wkt = wktPattern;
        wkt.replace(QLatin1String("X1"), QString::number(x)).replace(QLatin1String("Y1"), QString::number(y));
        // A point pattern has no X2 or Y2, so these replacements leave it as it is.
        wkt.replace(QLatin1String("X2"), QString::number(x + 20)).replace(QLatin1String("Y2"), QString::number(y + 20));
        std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
        feature.setGeometry(geometry.get());
        features.append(feature);
    }
    KaUniqueSymbolContent unique;
    KaUniqueSymbolContent::UniqueSymbolMap classes;
    for (int k = 0; k < 10; ++k)
        classes.insert(k, QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(style)));
    unique.setUniqueSymbol(classes);
    unique.setFilerFiledName(QStringLiteral("kind"));
    KaUniqueValueRenderer renderer(unique.filerFiledName(), unique.toUniqueValueList());
    KaUniqueSymbolContent::updateColor(&renderer, KaUniqueSymbolContent::RampSlope);

    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing the image is inside the timed loop, as are startRender and stopRender.
        image.fill(Qt::white);
        // The painter ends with each iteration, before the image is filled again. The context that
        // points to it is declared later and so goes first.
        QPainter painter(&image);
        KaRenderContext context;
        context.setPainter(&painter);
        context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(500, 500), 1000, 1000));
        renderer.startRender(context, definition);
        for (const KaFeature& feature : features)
            renderer.renderFeature(feature, context);
        renderer.stopRender(context);
    }
    // Counts 1000 items per iteration, so the report gives features per second.
    state.SetItemsProcessed(state.iterations() * features.size());
}

void BM_RenderPolygons(benchmark::State& state)
{
    // The ring repeats its first corner to close; squares of 20 in steps of 25 leave gaps of 5.
    renderFeatures(state, kFill, QStringLiteral("POLYGON ((X1 Y1, X2 Y1, X2 Y2, X1 Y2, X1 Y1))"));
}
BENCHMARK(BM_RenderPolygons)->Unit(benchmark::kMillisecond);

void BM_RenderMarkers(benchmark::State& state)
{
    renderFeatures(state, kMarker, QStringLiteral("POINT (X1 Y1)"));
}
BENCHMARK(BM_RenderMarkers)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin as it is
    // constructed; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
