// Snapping on 1,000,000 vertices: a lookup through the locator's grid index
// against a scan of every vertex, and the building of the index against one
// full draw of the same layer in a 1920 x 1080 view. Runs are interleaved;
// the median of 5 is printed with the machine's load.

#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaFeature.h"
#include "KaLineString.h"
#include "KaMapGraphicsView.h"
#include "KaPoint.h"
#include "KaPointLocator.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

// Builds the layer and waits for a first draw, then times draw, index build, indexed lookups and
// scans in turn within each run, so that a change in machine load touches all four.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KaCore::initialize();
    const int lines = 10000, perLine = 100; // 1,000,000 vertices
    const double size = 1.0e6;
    KaVectorLayer layer("?geometry=LineString&srs=EPSG:3857", "lines", "memory");
    // The fixed seed gives the same lines and queries at each start, so results can be compared.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(0, size), step(-500, 500);
    QList<KaFeature> features;
    for (int i = 0; i < lines; ++i) {
        auto* l = new KaLineString;
        double x = pos(rng), y = pos(rng);
        for (int k = 0; k < perLine; ++k) {
            l->addVertex(KaPoint(x, y));
            // Each line is a random walk held inside the square: x = 200 with a step of -500
            // becomes 0, not -300.
            x = std::clamp(x + step(rng), 0.0, size);
            y = std::clamp(y + step(rng), 0.0, size);
        }
        KaFeature f(layer.featureDefn());
        // The feature takes over the line, so it is not deleted here.
        f.setGeometryDirectly(l);
        features << f;
    }
    layer.dataProvider()->addFeatures(features);
    layer.updateExtents(true);

    KaMapGraphicsView view;
    view.resize(1920, 1080);
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3857));
    view.setSpatialReference(srs.get());
    // Without the cache, each refresh has to draw the layer again, which is what the draw time
    // stands for.
    view.setCachingEnabled(false);
    view.show();
    view.setLayers({&layer});
    view.setExtent(KaRectangle(0, 0, size, size));
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    // Lets the first draw end before anything is timed.
    finished.wait(60000);

    std::vector<KaPointXY> queries;
    for (int i = 0; i < 2000; ++i)
        queries.emplace_back(pos(rng), pos(rng));
    // 12 pixels in map units, because the queries are map coordinates; it needs the extent set
    // above.
    const double tolerance = 12 * view.mapUnitsPerPixel();

    std::vector<double> draws, builds, indexed, brute;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        finished.clear();
        t.start();
        view.refresh();
        finished.wait(60000);
        draws.push_back(t.nsecsElapsed() / 1e6);

        // A new locator each run, so init() never finds an index already built; its construction
        // stays outside the timing.
        KaPointLocator locator(&layer, srs.get(), view.extent());
        t.restart();
        locator.init();
        builds.push_back(t.nsecsElapsed() / 1e6);

        int found = 0;
        t.restart();
        for (const KaPointXY& q : queries)
            found += locator.nearestVertex(q, tolerance).isValid();
        // Microseconds per lookup: 4,000,000 ns over 2000 queries give 2 us.
        indexed.push_back(t.nsecsElapsed() / 1e3 / queries.size());

        int foundBrute = 0;
        t.restart();
        // A scan visits every vertex, so only the first 50 queries are used; dividing by the same
        // 50 keeps the figure per lookup.
        for (int i = 0; i < 50; ++i)
            foundBrute += locator.nearestVertexBruteForce(queries[size_t(i)], tolerance).isValid();
        brute.push_back(t.nsecsElapsed() / 1e3 / 50);
        if (run == 0)
            std::printf("vertices indexed %d, hits %d of %zu\n", locator.vertexCount(), found, queries.size());
    }
    // The ratio is taken between the two medians, not per run: 500 us against 5 us prints 100x.
    std::printf("lookup: index %.2f us, brute force %.1f us, ratio %.0fx (goal >= 100x)\n", kaBenchMedian(indexed),
                kaBenchMedian(brute), kaBenchMedian(brute) / kaBenchMedian(indexed));
    std::printf("index build %.1f ms, one draw %.1f ms, ratio %.2f (goal <= 1)\n", kaBenchMedian(builds),
                kaBenchMedian(draws), kaBenchMedian(builds) / kaBenchMedian(draws));
    std::printf("load %s\n", qPrintable(kaBenchLoad()));
    return 0;
}
