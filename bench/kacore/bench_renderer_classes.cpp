// Drawing cost of classes and pictures, each against its plain peer in the
// same run: 100,000 points through a unique-value renderer of 1,000 text
// classes against the single-symbol renderer (goal: within 1.2x), and 20,000
// SVG markers against 20,000 simple markers of the same size (goal: within
// 1.3x). Runs alternate (peer, ours, peer, ours ...), five of each; prints
// the medians, their ratio and the machine's load.
//
// Usage: bench_renderer_classes

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefn.h"
#include "KaGeometryFactory.h"
#include "KaMarkerSymbol.h"
#include "KaPoint.h"
#include "KaRenderContext.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaUniqueValueRenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// An odd count gives the median a true middle sample: of 5 sorted times it is the one at index 2.
const int kRounds = 5;
// Both marker kinds are built with this size, so the SVG comparison differs in the drawing method
// and not in the area covered.
const double kMarkerSize = 4; // millimetres, the default render unit

// Each call builds a fresh layer and symbol, so the 1,000 classes and their default share no
// symbol object.
KaSymbol* simpleMarker(const QColor& colour)
{
    auto* layer = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, kMarkerSize);
    layer->setColor(colour);
    return new KaMarkerSymbol(KaSymbolLayerList() << layer);
}

// Feature i gets id i and the text "class " plus i % classes, so with 1,000 classes feature 1234
// belongs to "class 234". classes must not be 0, because it is the divisor.
QList<KaFeature> makePoints(int count, int classes)
{
    KaFeatureDefn definition;
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("id"), KaFieldInteger));
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    QList<KaFeature> features;
    features.reserve(count);
    for (int i = 0; i < count; ++i) {
        KaFeature feature(definition, i);
        feature.setField(0, i);
        feature.setField(1, QStringLiteral("class %1").arg(i % classes));
        KaPoint point((i * 7919) % 1000, (i * 104729) % 1000);
        feature.setGeometry(&point);
        features.append(feature);
    }
    return features;
}

// Seconds to draw the features onto a map-sized image.
double draw(KaFeatureRenderer& renderer, const QList<KaFeature>& features)
{
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The clock starts after the image is allocated and filled, so that fixed cost stays out of
    // the ratio. Painter setup, startRender and stopRender are inside the span.
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    // Scale 1.0 around the centre 500, 500 matches the 1000 by 1000 image, one map unit to a
    // pixel.
    context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(500, 500), 1000, 1000));
    // The definition comes from the first feature, so the list must not be empty.
    renderer.startRender(context, features.first().featureDefn());
    for (const KaFeature& feature : features)
        renderer.renderFeature(feature, context);
    renderer.stopRender(context);
    // Ending the painter before the clock is read counts any work it still had to finish.
    painter.end();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A run that drew nothing would measure nothing.
    int drawn = 0;
    // Looking at every seventh pixel both ways takes 143 x 143 samples instead of a million, and
    // it happens after the time was taken.
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            drawn += image.pixel(x, y) != qRgb(255, 255, 255);
    }
    if (drawn == 0) {
        std::fprintf(stderr, "nothing drawn\n");
        std::exit(1);
    }
    return seconds;
}

// Takes a copy, so sorting leaves the caller's order of rounds alone. With an even count it gives
// the upper of the two middle values; an empty vector throws.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// getloadavg returns how many values it filled in; -1 is printed when the load cannot be had.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Alternates the two, prints the medians; true when ours is within the goal.
bool compare(const char* what, const std::function<double()>& peer, const std::function<double()>& ours, double goal)
{
    std::vector<double> peerTimes, ourTimes;
    for (int round = 0; round < kRounds; ++round) {
        peerTimes.push_back(peer());
        ourTimes.push_back(ours());
    }
    // Above 1 means ours is slower: medians of 0.24 s and 0.20 s give 1.20.
    const double ratio = median(ourTimes) / median(peerTimes);
    std::printf("%s: peer %.3f s, ours %.3f s, ratio %.2f (goal <= %.2f), load %.1f\n", what, median(peerTimes),
                median(ourTimes), ratio, goal, loadAverage());
    return ratio <= goal;
}
}

int main(int argc, char** argv)
{
    // Must be set before the application object exists, because Qt picks its platform plugin
    // there. No display is needed this way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QList<KaFeature> points = makePoints(100000, 1000);
    QList<KaUniqueValue> classes;
    // The class values repeat the texts made by makePoints, so each point matches a class and not
    // the grey default. Hues repeat after 360 classes, but the symbols stay separate.
    for (int k = 0; k < 1000; ++k)
        classes << KaUniqueValue(QStringLiteral("class %1").arg(k), simpleMarker(QColor::fromHsv(k % 360, 200, 200)));
    KaUniqueValueRenderer unique(QStringLiteral("kind"), classes, nullptr, simpleMarker(Qt::gray));
    KaSingleSymbolRenderer single(simpleMarker(Qt::darkGreen));
    bool met = compare(
        "100,000 points, 1,000 text classes against one symbol", [&] { return draw(single, points); },
        [&] { return draw(unique, points); }, 1.2);

    QTemporaryDir dir;
    const QString svgPath = dir.filePath(QStringLiteral("marker.svg"));
    QFile svg(svgPath);
    if (!svg.open(QIODevice::WriteOnly))
        return 1;
    svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
              "<circle cx=\"10\" cy=\"10\" r=\"8\" fill=\"param(fill) #f00\" stroke=\"param(outline) #000\" "
              "stroke-width=\"param(outline-width) 1\"/></svg>");
    // Closing flushes the text to disk before the symbol layer is given the path.
    svg.close();
    const QList<KaFeature> markers = makePoints(20000, 1);
    auto* svgLayer = new KaSvgMarkerSymbolLayer(svgPath, kMarkerSize);
    svgLayer->setFillColor(Qt::darkGreen);
    KaSingleSymbolRenderer svgRenderer(new KaMarkerSymbol(KaSymbolLayerList() << svgLayer));
    KaSingleSymbolRenderer simpleRenderer(simpleMarker(Qt::darkGreen));
    // The call stands left of && so that this comparison runs and prints even when the first one
    // missed its goal.
    met = compare(
              "20,000 SVG markers against simple markers of the same size",
              [&] { return draw(simpleRenderer, markers); }, [&] { return draw(svgRenderer, markers); }, 1.3)
          && met;
    // 0 means both goals were met and 2 that one was missed; 1 is kept for runs that could not
    // measure.
    return met ? 0 : 2;
}
