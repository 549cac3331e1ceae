// Cost of the geometry forms the layer stores read and write per feature:
// WKB in and out, WKT out, and reprojecting a geometry 4326 -> 3857.
#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaGeometryFactory.h"
#include "KaLinearRing.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
// A polygon of n vertices around (116, 40) with one hole.
std::unique_ptr<KaPolygon> makePolygon(int n)
{
    auto polygon = std::make_unique<KaPolygon>();
    QVector<KaPointXY> outer, inner;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        outer.append(KaPointXY(116 + std::cos(a), 40 + std::sin(a)));
        inner.append(KaPointXY(116 + 0.5 * std::cos(a), 40 + 0.5 * std::sin(a)));
    }
    outer.append(outer.first());
    inner.append(inner.first());
    polygon->setExteriorRing(new KaLinearRing(outer));
    polygon->addInteriorRing(new KaLinearRing(inner));
    return polygon;
}

void readWkb(benchmark::State& state)
{
    const QByteArray wkb = makePolygon(int(state.range(0)))->asWKB();
    for (auto _ : state) {
        std::unique_ptr<KaGeometry> g(
            KaGeometryFactory::fromWKB(reinterpret_cast<const unsigned char*>(wkb.constData()), wkb.size()));
        benchmark::DoNotOptimize(g.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(readWkb)->Arg(5)->Arg(100)->Arg(10000);

void writeWkb(benchmark::State& state)
{
    const std::unique_ptr<KaPolygon> polygon = makePolygon(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(polygon->asWKB());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeWkb)->Arg(5)->Arg(100)->Arg(10000);

void writeWkt(benchmark::State& state)
{
    const std::unique_ptr<KaPolygon> polygon = makePolygon(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(polygon->asWkt());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeWkt)->Arg(5)->Arg(100)->Arg(10000);

void reproject(benchmark::State& state)
{
    std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
    std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
    const std::unique_ptr<KaPolygon> polygon = makePolygon(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<KaGeometry> copy(polygon->clone());
        benchmark::DoNotOptimize(copy->transform(ct.get()));
    }
    state.SetItemsProcessed(state.iterations() * (2 * state.range(0) + 2));
}
BENCHMARK(reproject)->Arg(100)->Arg(10000);
} // namespace

int main(int argc, char** argv)
{
    KaCore::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
