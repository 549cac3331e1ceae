// Cost of the geometry forms the layer stores read and write per feature:
// WKB in and out (against GDAL's importFromWkb and exportToWkb on the same
// polygon, whose bytes ours must equal), WKT out, and reprojecting a
// geometry 4326 -> 3857.
//
// Runs every case five times in random interleaved order and prints the
// medians unless other options are given.
#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaGeometryFactory.h"
#include "KaLinearRing.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"

#include <benchmark/benchmark.h>
#include <ogr_geometry.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A polygon of n vertices around (116, 40) with one hole.
std::unique_ptr<KaPolygon> makePolygon(int n)
{
    // Each ring gets n + 1 points, as the first is repeated to close it: n = 5 gives 12 points in
    // all. n must be at least 1, since first() needs a point.
    auto polygon = std::make_unique<KaPolygon>();
    QVector<KaPointXY> outer, inner;
    for (int i = 0; i < n; ++i) {
        // The angle stops one step short of the full circle, so the loop itself makes no
        // duplicate: n = 4 gives 0, 90, 180 and 270 degrees.
        const double a = 2 * M_PI * i / n;
        outer.append(KaPointXY(116 + std::cos(a), 40 + std::sin(a)));
        inner.append(KaPointXY(116 + 0.5 * std::cos(a), 40 + 0.5 * std::sin(a)));
    }
    // Copying the first point closes the ring exactly; computing it again at the full angle could
    // differ by rounding.
    outer.append(outer.first());
    inner.append(inner.first());
    polygon->setExteriorRing(new KaLinearRing(outer));
    polygon->addInteriorRing(new KaLinearRing(inner));
    return polygon;
}

// The bytes are made once outside the loop, so only parsing and freeing the geometry are timed.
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
// The argument is the vertex count of each ring. Small polygons show the fixed cost per geometry,
// large ones the cost per coordinate.
BENCHMARK(readWkb)->Arg(5)->Arg(100)->Arg(10000);

// Reads the bytes our own writer made, so both readers get identical input.
void gdalReadWkb(benchmark::State& state)
{
    const QByteArray wkb = makePolygon(int(state.range(0)))->asWKB();
    // A new polygon each time, as ours returns a new geometry.
    for (auto _ : state) {
        std::unique_ptr<OGRPolygon> polygon(new OGRPolygon);
        size_t consumed = 0;
        benchmark::DoNotOptimize(polygon->importFromWkb(reinterpret_cast<const unsigned char*>(wkb.constData()),
                                                        wkb.size(), wkbVariantIso, consumed));
        benchmark::DoNotOptimize(polygon.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gdalReadWkb)->Arg(5)->Arg(100)->Arg(10000);

void writeWkb(benchmark::State& state)
{
    const std::unique_ptr<KaPolygon> polygon = makePolygon(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(polygon->asWKB());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeWkb)->Arg(5)->Arg(100)->Arg(10000);

// The same work as ours: a new buffer of the right size, then the bytes.
void gdalWriteWkb(benchmark::State& state)
{
    // GDAL's polygon is filled from our WKB, so both writers start from the same geometry.
    const QByteArray wkb = makePolygon(int(state.range(0)))->asWKB();
    OGRPolygon polygon;
    size_t consumed = 0;
    polygon.importFromWkb(reinterpret_cast<const unsigned char*>(wkb.constData()), wkb.size(), wkbVariantIso, consumed);
    for (auto _ : state) {
        std::vector<unsigned char> bytes(polygon.WkbSize());
        polygon.exportToWkb(wkbNDR, bytes.data(), wkbVariantIso);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gdalWriteWkb)->Arg(5)->Arg(100)->Arg(10000);

// Our bytes must be GDAL's, or the comparison means nothing.
bool bytesMatchGdal()
{
    // The same sizes as the WKB benchmarks use; a size added there belongs here too.
    for (int n : {5, 100, 10000}) {
        const QByteArray ours = makePolygon(n)->asWKB();
        OGRPolygon polygon;
        size_t consumed = 0;
        if (polygon.importFromWkb(reinterpret_cast<const unsigned char*>(ours.constData()), ours.size(), wkbVariantIso,
                                  consumed)
            != OGRERR_NONE)
            return false;
        std::vector<unsigned char> theirs(polygon.WkbSize());
        polygon.exportToWkb(wkbNDR, theirs.data(), wkbVariantIso);
        // The sizes are compared first, so memcmp does not read past the shorter buffer.
        if (theirs.size() != size_t(ours.size()) || std::memcmp(theirs.data(), ours.constData(), theirs.size()) != 0)
            return false;
    }
    return true;
}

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
    // Declared after the two reference systems it was created from, so it is destroyed before
    // them.
    std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
    const std::unique_ptr<KaPolygon> polygon = makePolygon(int(state.range(0)));
    for (auto _ : state) {
        // transform changes the geometry in place, so each pass needs a fresh copy; otherwise the
        // second pass would take metres for degrees. The time therefore includes the clone.
        std::unique_ptr<KaGeometry> copy(polygon->clone());
        benchmark::DoNotOptimize(copy->transform(ct.get()));
    }
    // Counts points, not geometries as the other cases do: two closed rings of 100 vertices make
    // 202 items per pass.
    state.SetItemsProcessed(state.iterations() * (2 * state.range(0) + 2));
}
BENCHMARK(reproject)->Arg(100)->Arg(10000);
} // namespace

int main(int argc, char** argv)
{
    KaCore::initialize();
    // Checked before anything is timed, so no figures are printed for output that differs.
    if (!bytesMatchGdal()) {
        std::fprintf(stderr, "our WKB differs from GDAL's\n");
        return 1;
    }
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    // The defaults apply only when no argument is given; a single option of the user's replaces
    // all three.
    if (argc == 1)
        args.insert(args.end(), {repetitions, interleave, aggregates});
    // The count must follow the vector: with the defaults added it goes from 1 to 4, and
    // Initialize would not see them otherwise.
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
