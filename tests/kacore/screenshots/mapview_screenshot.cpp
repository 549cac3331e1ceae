// Shows a map view as a user sees it: a web basemap served from 127.0.0.1
// (tiles drawn here), a polygon, a line and labelled points on top. Writes
// <output folder>/mapview.png.

#include "KaCore.h"
#include "KaFeature.h"
#include "KaFillSymbol.h"
#include "KaLabelSettings.h"
#include "KaLineString.h"
#include "KaLineSymbol.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMarkerSymbol.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaServiceImageTiledLayer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaTestHttpServer.h"
#include "KaTextBufferSettings.h"
#include "KaTextFormat.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace
{
const double kHalf = 20037508.342789244;

// A basemap-like tile: land colour by position, a grid and its key.
QByteArray tilePng(int level, int column, int row)
{
    // Row 0 is at the top, as in web tile schemes, and n is the number of tiles along one side of
    // the level.
    QImage image(256, 256, QImage::Format_ARGB32);
    const int n = 1 << level;
    // Column plus row is at most 2n - 2, so the hue stays from 90 to below 150. For 5/24/12 it is
    // 90 + 60 * 36 / 64 = 123 in whole numbers; multiplying before dividing keeps the fraction
    // from being cut to zero.
    image.fill(QColor::fromHsv(90 + 60 * (column + row) / (2 * n), 60, 235));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(170, 170, 170), 1));
    for (int i = 0; i <= 256; i += 32) {
        painter.drawLine(i, 0, i, 256);
        painter.drawLine(0, i, 256, i);
    }
    painter.setPen(QPen(QColor(120, 120, 120), 2));
    // QPainter puts the far edges at x + width and y + height, so 255 lands them on the last
    // pixel, while 256 would fall outside the image.
    painter.drawRect(0, 0, 255, 255);
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter,
                     QStringLiteral("%1/%2/%3").arg(level).arg(column).arg(row));
    // Painting ends before the image is encoded, so save() reads finished pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void addFeature(KaVectorLayer* layer, KaGeometry* geometry, const QString& name)
{
    KaFeature feature(layer->featureDefn());
    // Field 0 is the "name" field that memoryLayer() declares, and the labels read it later.
    feature.setField(0, name);
    feature.setGeometryDirectly(geometry);
    QList<KaFeature> features{feature};
    layer->dataProvider()->addFeatures(features);
    // The feature went in through the data provider rather than the layer, so the layer's extent
    // is brought up to date here.
    layer->updateExtents(true);
}

std::unique_ptr<KaVectorLayer> memoryLayer(const QString& kind, const QString& name)
{
    // The geometry kind fills %1. EPSG:3857 is also what the view uses, so the coordinates in
    // main() are metres that need no reprojection.
    return std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=%1&field=name:string(50)&srs=EPSG:3857").arg(kind),
                                           name, QStringLiteral("memory"));
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The first argument names the output folder; without it the picture goes to the current
    // directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();

    // Tiles of levels 0-6 made on request (the view needs about 20).
    KaTest::HttpServer server;
    for (int level = 0; level <= 6; ++level) {
        for (int row = 0; row < (1 << level); ++row) {
            for (int column = 0; column < (1 << level); ++column) {
                // Levels 0 to 4 are complete, 1 + 4 + 16 + 64 + 256 = 341 tiles. Levels 5 and 6
                // keep columns 20 to 28 and rows 8 to 16, 81 tiles each instead of 1024 and 4096.
                if (level >= 5 && (column < 20 || column > 28 || row < 8 || row > 16))
                    continue;
                server.setRoute(QStringLiteral("/tiles/%1/%2/%3.png").arg(level).arg(column).arg(row), 200,
                                tilePng(level, column, row));
            }
        }
    }
    // The placeholders follow the order of the routes above: level, column, row. The layers are
    // locals declared before the view, so they are destroyed after it.
    KaServiceImageTiledLayer basemap(server.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")), QStringLiteral("basemap"));

    auto polygons = memoryLayer(QStringLiteral("Polygon"), QStringLiteral("areas"));
    // The last point repeats the first, which closes the ring.
    auto* ring = new KaLinearRing(QVector<KaPointXY>{KaPointXY(11.0e6, 3.0e6), KaPointXY(13.5e6, 2.6e6),
                                                     KaPointXY(14.2e6, 4.6e6), KaPointXY(12.0e6, 5.2e6),
                                                     KaPointXY(11.0e6, 3.0e6)});
    auto* polygon = new KaPolygon;
    polygon->setExteriorRing(ring);
    addFeature(polygons.get(), polygon, QStringLiteral("area"));
    // An alpha of 110 out of 255 lets the basemap show through the fill.
    polygons->setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol(
        {new KaSimpleFillSymbolLayer(QColor(255, 140, 0, 110), Qt::SolidPattern, QColor(200, 90, 0), 2.0)})));

    auto lines = memoryLayer(QStringLiteral("LineString"), QStringLiteral("roads"));
    addFeature(lines.get(),
               new KaLineString(QVector<KaPointXY>{KaPointXY(9.5e6, 2.0e6), KaPointXY(11.5e6, 4.0e6),
                                                   KaPointXY(13.0e6, 3.6e6), KaPointXY(15.0e6, 5.8e6)}),
               QStringLiteral("road"));
    lines->setRenderer(
        new KaSingleSymbolRenderer(new KaLineSymbol({new KaSimpleLineSymbolLayer(QColor(30, 80, 200), 3.0)})));

    auto points = memoryLayer(QStringLiteral("Point"), QStringLiteral("places"));
    const QList<QPair<QString, KaPointXY>> places{{QStringLiteral("Harbour"), KaPointXY(10.2e6, 2.6e6)},
                                                  {QStringLiteral("北城"), KaPointXY(12.4e6, 4.4e6)},
                                                  {QStringLiteral("Ridge"), KaPointXY(14.0e6, 3.2e6)},
                                                  {QStringLiteral("Lake View"), KaPointXY(11.6e6, 5.6e6)}};
    for (const auto& place : places)
        addFeature(points.get(), new KaPoint(place.second), place.first);
    points->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol(
        {new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayer::Circle, 10.0, 0, KaMapping::DEFAULT_SCALE_METHOD,
                                       QColor(220, 30, 60), QColor(255, 255, 255))})));
    KaLabelSettings labels;
    labels.setFieldNameOrExpr(QStringLiteral("name"));
    KaTextFormat format;
    format.setSize(11);
    format.setColor(QColor(40, 40, 40));
    // A white rim keeps the dark text readable where it crosses tiles, lines or the polygon.
    KaTextBufferSettings halo;
    halo.setEnabled(true);
    halo.setColor(Qt::white);
    halo.setSize(1);
    format.setBuffer(halo);
    labels.setFormat(format);
    points->setLabeling(new KaVectorLayerSimpleLabeling(labels));
    points->setLabelsEnabled(true);

    KaMapGraphicsView view;
    view.resize(1024, 768);
    std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
    view.setSpatialReference(mercator.get());
    // The list runs from bottom to top: the basemap lies under the shapes.
    view.setLayers({&basemap, polygons.get(), lines.get(), points.get()});
    view.show();
    // The extent encloses the shapes, which span 9.5e6 to 15.0e6 in x and 2.0e6 to 5.8e6 in y,
    // with room around them.
    view.setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));

    // Renders again as tiles arrive; stop once a render ends with nothing
    // more to fetch.
    QElapsedTimer clock;
    clock.start();
    // No request count equals -1, so the loop makes at least two passes before it can stop.
    int served = -1;
    while (clock.elapsed() < 15000) {
        QEventLoop loop;
        QObject::connect(&view, &KaMapView::renderFinished, &loop, &QEventLoop::quit);
        // The timer ends the wait if no render finishes within a second, for instance when the
        // last one ended before the connection was made. The deadline is tested between passes, so
        // the total can exceed 15 seconds by about one.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const int now = server.requests().size();
        // An unchanged request count alone is not enough, since a render may still be drawing
        // tiles that came in.
        if (now == served && !view.isRendering())
            break;
        served = now;
    }
    const QString file = QDir(out).filePath(QStringLiteral("mapview.png"));
    // The picture is taken even if the time limit ran out. The file suffix selects PNG, and a
    // failed save makes the exit code 1.
    if (!view.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s (%d tiles served, %d labels placed)\n", qPrintable(file), server.requests().size(),
                view.placedLabelRects().size());
    return 0;
}
