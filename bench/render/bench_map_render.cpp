// Renders map layers at 1920x1080 with antialiasing, from refresh() to
// renderFinished(), from memory, a shapefile, a GeoPackage and a native
// layer file, and draws the same geometries, read into memory first, with
// bare QPainter loops on one thread: points by blitting one pre-drawn marker
// per point, polygons with drawPolygon, labels with drawText (no collision
// test). Our render job runs once held to one worker thread and once with
// the default thread count. Runs are interleaved (one thread and the default take turns going first); every round is printed
// with the machine's load and each run's ratio to the bare loop of its
// round, then the median of the rounds (5, more for the smaller point
// cases) and whether the goal held in every round. Below each case: the CPU
// time of the whole process (all threads) in the bare loop and in our
// renders, which waiting for a busy machine does not stretch, and the CPU
// time our renders take on the GUI thread (making the renderers, ending the
// job), which the user waits for while the window does nothing else.
//
// Before the rounds every layer is drawn once (default thread count) and
// that first draw is reported on its own line, with no goal: it opens the
// connection, reads the file and sets up the projection, while the bare
// loop reads nothing, its geometries being in memory already. The rounds
// thus weigh redraws of an open layer against the bare loop.
//
// The million points are drawn once more with the view zoomed to each
// layer's own extent, as a user zooms to a layer: the view then barely holds
// the layer, which must still be read whole rather than through a rectangle.
// The million points, the polygons and the labels are drawn once more with
// the view zoomed in four times on the canvas's middle: a view of a small
// part of the layer reads it through a rectangle, against the bare loop
// drawing what lies there.
//
// Usage: bench_map_render [--cases points,polygons,labels]
//                         [--sources memory,shp,gpkg,native] [folder]
//                                           the cases and sources named (default:
//                                           all; files kept in folder, default a
//                                           temp folder, and reused)
//        bench_map_render --memory N [dir] [shp|gpkg|native] [points|polygons]
//                                           peak memory of one render of an
//                                           N-point (or N-polygon) file (run
//                                           alone)
//        KA_BENCH_DETAIL=1 also prints every timed section (see Detail)

#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapCore.h"
#include "KaProviderRegister.h"
#include "KaSingleSymbolRenderer.h"
#include "KaFeature.h"
#include "KaLabelSettings.h"
#include "KaLinearRing.h"
#include "KaMapRendererJob.h"
#include "KaMapView.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"
#include "KaSymbol.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QEventLoop>
#include <QTimer>
#include <QThread>
#include <QThreadPool>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/resource.h>

namespace
{
const int W = 1920;
const int H = 1080;
// KA_BENCH_RUNS=n repeats each case n times (for a profiler).
const bool kRunsGiven = qEnvironmentVariableIsSet("KA_BENCH_RUNS");
const int kRuns = kRunsGiven ? qMax(1, qEnvironmentVariableIntValue("KA_BENCH_RUNS")) : 5;

// Runs of a point case: a render of 10,000 points takes a few milliseconds,
// where a busy machine swings the bare loop by a factor of three, so the
// small cases take many more runs for a steady median.
int runsFor(int points)
{
    if (kRunsGiven)
        return kRuns;
    return points <= 10000 ? 25 : points <= 100000 ? 9 : kRuns;
}

// Map units are pixels: the view shows (0, 0)-(1920, 1080) in EPSG:3857.
struct Data
{
    QVector<QPointF> points;
    QVector<QPolygonF> polygons;
    QStringList labels;
};

// CPU milliseconds of the whole process (every thread) spent in the last
// measured section: unlike the wall clock, not stretched when other
// processes take the cores or a woken worker waits for one.
double g_cpuMs = 0;
// The same for the GUI thread alone, in our renders.
double g_guiCpuMs = 0;
double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}
double processCpuMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

// KA_BENCH_DETAIL=1 prints every timed section as it ends: wall clock, CPU
// time of the whole process and of the GUI thread, page faults and context
// switches (voluntary+involuntary) of the whole process. A round far above
// the bare loop whose CPU time grew as much as its wall clock ran slowly
// (a busy machine slows every core's work); one whose wall clock alone grew
// waited (a thread woken late); faults show memory touched for the first time.
const bool kDetail = qEnvironmentVariableIsSet("KA_BENCH_DETAIL");
struct Detail
{
    rusage before{};
    double wall = 0;
    double cpu = 0;
    double gui = 0;
    void start()
    {
        getrusage(RUSAGE_SELF, &before);
        wall = cpuMs(CLOCK_MONOTONIC);
        cpu = processCpuMs();
        gui = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    }
    void print(const char* what)
    {
        if (!kDetail)
            return;
        const double w = cpuMs(CLOCK_MONOTONIC) - wall;
        const double c = processCpuMs() - cpu;
        const double g = cpuMs(CLOCK_THREAD_CPUTIME_ID) - gui;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("    %-16s wall %6.1f cpu %6.1f gui %6.1f faults %5ld switches %3ld+%3ld\n", what, w, c, g,
                    after.ru_minflt - before.ru_minflt, after.ru_nvcsw - before.ru_nvcsw,
                    after.ru_nivcsw - before.ru_nivcsw);
    }
};

QVector<QPointF> randomPoints(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points << QPointF(random.bounded(double(W)), random.bounded(double(H)));
    return points;
}

QVector<QPolygonF> randomPolygons(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<QPolygonF> polygons;
    for (int i = 0; i < count; ++i) {
        const QPointF c(random.bounded(double(W)), random.bounded(double(H)));
        const double r = 4 + random.bounded(26.0);
        QPolygonF polygon;
        for (int k = 0; k < 49; ++k) {
            const double a = 2 * M_PI * k / 49;
            polygon << c + QPointF(r * std::cos(a), r * std::sin(a));
        }
        polygon << polygon.first(); // 50 vertices, closed
        polygons << polygon;
    }
    return polygons;
}

// A shapefile or GeoPackage (GDAL's driver name) of the data, with an "id"
// and a "name" field (the labels).
bool writeOgrFile(const QString& path, const char* driverName, const Data& data)
{
    if (QFileInfo::exists(path))
        return true;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    GDALDataset* ds = driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(3857);
    const bool points = !data.points.isEmpty();
    OGRLayer* layer = ds->CreateLayer("data", &srs, points ? wkbPoint : wkbPolygon, nullptr);
    OGRFieldDefn id("id", OFTInteger);
    layer->CreateField(&id);
    OGRFieldDefn name("name", OFTString);
    layer->CreateField(&name);
    layer->StartTransaction();
    const int count = points ? data.points.size() : data.polygons.size();
    for (int i = 0; i < count; ++i) {
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, i);
        if (!data.labels.isEmpty())
            f.SetField(1, data.labels.at(i).toUtf8().constData());
        if (points) {
            OGRPoint p(data.points.at(i).x(), H - data.points.at(i).y());
            f.SetGeometry(&p);
        } else {
            OGRLinearRing ring;
            for (const QPointF& v : data.polygons.at(i))
                ring.addPoint(v.x(), H - v.y());
            OGRPolygon polygon;
            polygon.addRing(&ring);
            f.SetGeometry(&polygon);
        }
        layer->CreateFeature(&f);
    }
    layer->CommitTransaction();
    GDALClose(ds);
    return true;
}

// Where a pixel of the view lies in map units (y up): metres of the view's
// system, or degrees for a native layer, which keeps longitude and latitude.
QPointF mapPoint(const QPointF& pixel, bool degrees)
{
    const QPointF metres(pixel.x(), H - pixel.y());
    if (!degrees)
        return metres;
    const double r = 6378137.0;
    return QPointF(metres.x() / r * 180 / M_PI, (2 * std::atan(std::exp(metres.y() / r)) - M_PI / 2) * 180 / M_PI);
}

// The i-th point or polygon of the data in map units; caller owns.
KaGeometry* geometryOf(const Data& data, int i, bool degrees = false)
{
    if (!data.points.isEmpty()) {
        const QPointF p = mapPoint(data.points.at(i), degrees);
        return new KaPoint(p.x(), p.y());
    }
    auto* ring = new KaLinearRing;
    for (const QPointF& v : data.polygons.at(i)) {
        const QPointF p = mapPoint(v, degrees);
        ring->addVertex(p.x(), p.y());
    }
    auto* polygon = new KaPolygon;
    polygon->setExteriorRing(ring);
    return polygon;
}

// A native layer file as the program keeps one (its own folder).
bool writeNative(const QString& path, const Data& data)
{
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).path());
    const bool points = !data.points.isEmpty();
    const KaMapCore::E_KA_LAYERS_TYPE type = points ? KaMapCore::E_KA_LAYERS_POINT : KaMapCore::E_KA_LAYERS_POLYGON;
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("bench");
    properties.layerType = type;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(type);
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    const int count = points ? data.points.size() : data.polygons.size();
    for (int start = 0; start < count; start += 50000) {
        QList<KaFeature> batch;
        for (int i = start; i < std::min(count, start + 50000); ++i) {
            KaFeature f(defn);
            if (!data.labels.isEmpty())
                f.setField(QStringLiteral("ka_name"), data.labels.at(i));
            f.setGeometryDirectly(geometryOf(data, i, true));
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

std::unique_ptr<KaVectorLayer> memoryLayer(const Data& data)
{
    const bool points = !data.points.isEmpty();
    auto layer = std::make_unique<KaVectorLayer>(
        QStringLiteral("?geometry=%1&field=name:string(20)&srs=EPSG:3857").arg(points ? "Point" : "Polygon"),
        QStringLiteral("bench"), QStringLiteral("memory"));
    QList<KaFeature> features;
    const int count = points ? data.points.size() : data.polygons.size();
    for (int i = 0; i < count; ++i) {
        KaFeature f(layer->featureDefn());
        if (!data.labels.isEmpty())
            f.setField(0, data.labels.at(i));
        f.setGeometryDirectly(geometryOf(data, i));
        features << f;
    }
    layer->dataProvider()->addFeatures(features);
    layer->updateExtents(true);
    return layer;
}

QImage canvas()
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The default point symbol, drawn once.
QImage markerImage()
{
    std::unique_ptr<KaSymbol> symbol(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
    return symbol->asImage(QSize(12, 12));
}

double barePoints(const QVector<QPointF>& points)
{
    const QImage marker = markerImage();
    QImage image = canvas();
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuMs();
    Detail detail;
    detail.start();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPoint origin(marker.width() / 2, marker.height() / 2);
    for (const QPointF& p : points)
        painter.drawImage(QPoint(int(std::lround(p.x())), int(std::lround(p.y()))) - origin, marker);
    painter.end();
    detail.print("blit");
    g_cpuMs = processCpuMs() - cpu;
    return timer.nsecsElapsed() / 1e6;
}

double barePolygons(const QVector<QPolygonF>& polygons)
{
    QImage image = canvas();
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuMs();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(QColor(166, 206, 227));
    painter.setPen(QPen(QColor(31, 120, 180), 1));
    for (const QPolygonF& polygon : polygons)
        painter.drawPolygon(polygon);
    painter.end();
    g_cpuMs = processCpuMs() - cpu;
    return timer.nsecsElapsed() / 1e6;
}

double bareLabels(const QVector<QPointF>& points, const QStringList& labels)
{
    QImage image = canvas();
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuMs();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font;
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < points.size(); ++i)
        painter.drawText(points.at(i), labels.at(i));
    painter.end();
    g_cpuMs = processCpuMs() - cpu;
    return timer.nsecsElapsed() / 1e6;
}

// The middle sixteenth of the canvas, shown zoomed in four times: a view
// of a small part of a layer, which reads it through a rectangle.
const double kZoomIn = 4;
const QRectF kZoomedIn(W * 3.0 / 8, H * 3.0 / 8, W / kZoomIn, H / kZoomIn);

// What the bare loops draw of a view zoomed in on kZoomedIn: the data in
// it (markers and labels starting a little outside included), scaled as
// the view scales it, picked beforehand as the loops' data is read
// beforehand. The map's y axis runs up where the canvas's runs down: the
// data being random, the picture is alike.
QPointF zoomedIn(const QPointF& p)
{
    return (p - kZoomedIn.topLeft()) * kZoomIn;
}
void zoomIn(const Data& data, Data& shown)
{
    const QRectF reach = kZoomedIn.adjusted(-100 / kZoomIn, -10 / kZoomIn, 10 / kZoomIn, 10 / kZoomIn);
    for (int i = 0; i < data.points.size(); ++i) {
        if (!reach.contains(data.points.at(i)))
            continue;
        shown.points << zoomedIn(data.points.at(i));
        if (i < data.labels.size())
            shown.labels << data.labels.at(i);
    }
    for (const QPolygonF& polygon : data.polygons) {
        if (!reach.intersects(polygon.boundingRect()))
            continue;
        QPolygonF scaled;
        for (const QPointF& p : polygon)
            scaled << zoomedIn(p);
        shown.polygons << scaled;
    }
}

struct Ours
{
    std::unique_ptr<KaMapView> view;
    KaSpatialReference* srs = nullptr;
    QSet<KaLayer*> checked;
    // Zoomed to the layer drawn (else the view shows the bare loops' canvas).
    bool zoomToLayer = false;
    // Zoomed in on kZoomedIn.
    bool zoomIn = false;
    // The source drawn, for KA_BENCH_DETAIL.
    QString label;

    Ours()
    {
        view = std::make_unique<KaMapView>();
        view->resize(W, H);
        view->show();
        srs = KaSpatialReference::fromEPSG(3857);
        view->setSpatialReference(srs);
        view->setExtent(KaRectangle(0, 0, W, H));
        view->setCachingEnabled(false);
        QCoreApplication::processEvents();
    }
    ~Ours()
    {
        view.reset();
        srs->release();
    }

    // Milliseconds from refresh() to renderFinished().
    double render(KaLayer* layer, int threads)
    {
        KaMapRendererJob::threadPool()->setMaxThreadCount(threads);
        // Let any earlier job end first.
        while (view->isRendering())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        view->setLayers({layer});
        if (zoomToLayer)
            view->zoomToLayer(layer);
        else if (zoomIn)
            view->setExtent(KaRectangle(kZoomedIn.left(), kZoomedIn.top(), kZoomedIn.right(), kZoomedIn.bottom()));
        QEventLoop loop;
        bool started = false;
        QObject::connect(view.get(), &KaMapView::renderStarting, &loop, [&] { started = true; });
        QObject::connect(view.get(), &KaMapView::renderFinished, &loop, [&] {
            if (started)
                loop.quit();
        });
        QElapsedTimer timer;
        timer.start();
        const double cpu = processCpuMs();
        const double gui = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        Detail detail;
        detail.start();
        view->refresh();
        loop.exec();
        detail.print(qPrintable(QStringLiteral("%1, %2 thread(s)").arg(label).arg(threads)));
        const double ms = timer.nsecsElapsed() / 1e6;
        g_cpuMs = processCpuMs() - cpu;
        g_guiCpuMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - gui;
        if (!checked.contains(layer)) {
            // Once per layer: the render must have drawn something.
            checked.insert(layer);
            const QImage image = view->renderedImage();
            int ink = 0;
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4)
                    ink += image.pixel(x, y) != qRgb(255, 255, 255);
            }
            if (ink == 0)
                std::printf("WARNING: layer %s drew nothing (image %dx%d, extent %s, layers %d, scale %f, valid %d)\n",
                            qPrintable(layer->name()), image.width(), image.height(),
                            qPrintable(view->extent().toString()), view->layers().size(), view->mapScale(),
                            layer->isValid());
        }
        return ms;
    }
};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void labelLayer(KaVectorLayer* layer, const QString& field)
{
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(field);
    settings.setPlacement(KaLabeling::AroundPoint);
    settings.format().setSize(13);
    settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
    layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    layer->setLabelsEnabled(true);
}

long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void reportCpu(const QVector<double>& peer, const QVector<double>& one, const QVector<double>& all,
               const QVector<double>& guiOne, const QVector<double>& guiAll)
{
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%-34s %-14s %9.1f ms | ours 1 thread %9.1f ms (x%.2f)                 | all threads %9.1f ms (x%.2f) "
                "| load %.1f\n",
                "   CPU time (all threads)", "", median(peer), median(one), median(one) / median(peer), median(all),
                median(all) / median(peer), load[0]);
    std::printf("%-34s %-14s %9s    | ours 1 thread %9.1f ms                         | all threads %9.1f ms\n",
                "   of it on the GUI thread", "", "", median(guiOne), median(guiAll));
    std::fflush(stdout);
}

void report(const char* name, const char* peer, double peerMs, double oneMs, double allMs, double goal)
{
    std::printf("%-34s %-14s %9.1f ms | ours 1 thread %9.1f ms (x%.2f, goal <= %.1f) | all threads %9.1f ms (x%.2f)\n",
                name, peer, peerMs, oneMs, oneMs / peerMs, goal, allMs, allMs / peerMs);
    std::fflush(stdout);
}
// One file layer of the case's data, by source: shp, gpkg or native.
std::unique_ptr<KaVectorLayer> fileLayer(const QString& source, const QString& folder, const QString& name,
                                         const Data& data)
{
    std::unique_ptr<KaVectorLayer> layer;
    if (source == QLatin1String("shp")) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".shp");
        if (!writeOgrFile(path, "ESRI Shapefile", data))
            return nullptr;
        layer = std::make_unique<KaVectorLayer>(path, name, QStringLiteral("OGR"));
    } else if (source == QLatin1String("gpkg")) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".gpkg");
        if (!writeOgrFile(path, "GPKG", data))
            return nullptr;
        layer = std::make_unique<KaVectorLayer>(path, name, QStringLiteral("OGR"));
    } else {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral("/ka_layer.db");
        if (!writeNative(path, data))
            return nullptr;
        layer = std::make_unique<KaLayerVectorLayer>(path, name);
        // The bare loops draw the default symbols.
        const KaWkbTypes::GeometryType kind =
            data.points.isEmpty() ? KaWkbTypes::PolygonGeometry : KaWkbTypes::PointGeometry;
        layer->setRenderer(new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(kind)));
    }
    if (!layer->isValid()) {
        std::printf("could not open %s layer %s\n", qPrintable(source), qPrintable(name));
        return nullptr;
    }
    return layer;
}

// Runs a case: per round the bare loop, then every layer with one thread
// and the default; prints each round and the medians.
struct Runner
{
    Ours* ours = nullptr;
    int all = 1;
    // What the first draw of the case does beside drawing.
    const char* firstWhat = "opened, read, projected";

    void run(const QString& title, int runs, const std::function<double()>& bare, const char* peerName,
             const QList<QPair<QString, KaVectorLayer*>>& layers, double goal)
    {
        std::printf("\n%s: %d interleaved rounds (goal: 1 thread and default <= %.1f x %s in every round; default "
                    "no slower than 1 thread)\n",
                    qPrintable(title), runs, goal, peerName);
        QVector<double> bareMs, bareCpu;
        QVector<QVector<double>> one(layers.size()), many(layers.size()), oneCpu(layers.size()), manyCpu(layers.size());
        QVector<QVector<double>> oneGui(layers.size()), manyGui(layers.size());
        QVector<double> worstOne(layers.size(), 0), worstMany(layers.size(), 0);
        QVector<int> manySlower(layers.size(), 0);
        // The first draws, kept out of the rounds (see the top of the file).
        QVector<double> firstMs, firstCpu;
        const QString firstLoad = kaBenchLoad();
        const double firstBare = bare();
        QString firstLine = QStringLiteral("  first draws, no goal, load %1: %2 %3 ms")
                                .arg(firstLoad, QLatin1String(peerName))
                                .arg(firstBare, 0, 'f', 1);
        for (const auto& layer : layers) {
            ours->label = layer.first;
            firstMs << ours->render(layer.second, all);
            firstCpu << g_cpuMs;
            firstLine += QStringLiteral(" | %1 %2 ms").arg(layer.first).arg(firstMs.last(), 0, 'f', 1);
        }
        std::printf("%s\n", qPrintable(firstLine));
        std::fflush(stdout);
        for (int r = 0; r < runs; ++r) {
            const QString load = kaBenchLoad();
            const double b = bare();
            bareMs << b;
            bareCpu << g_cpuMs;
            QString line = QStringLiteral("  round %1 load %2: %3 %4 ms")
                               .arg(r + 1)
                               .arg(load, QLatin1String(peerName))
                               .arg(b, 0, 'f', 1);
            for (int k = 0; k < layers.size(); ++k) {
                // Which goes first alternates by round: the second render
                // of a layer finds it warmer in the caches.
                double o = 0, m = 0, cpu = 0, cpuAll = 0, gui = 0, guiAll = 0;
                ours->label = layers.at(k).first;
                if (r % 2 == 0) {
                    o = ours->render(layers.at(k).second, 1);
                    cpu = g_cpuMs;
                    gui = g_guiCpuMs;
                    m = ours->render(layers.at(k).second, all);
                    cpuAll = g_cpuMs;
                    guiAll = g_guiCpuMs;
                } else {
                    m = ours->render(layers.at(k).second, all);
                    cpuAll = g_cpuMs;
                    guiAll = g_guiCpuMs;
                    o = ours->render(layers.at(k).second, 1);
                    cpu = g_cpuMs;
                    gui = g_guiCpuMs;
                }
                oneGui[k] << gui;
                manyGui[k] << guiAll;
                oneCpu[k] << cpu;
                manyCpu[k] << cpuAll;
                one[k] << o;
                many[k] << m;
                worstOne[k] = qMax(worstOne[k], o / b);
                worstMany[k] = qMax(worstMany[k], m / b);
                manySlower[k] += m > o ? 1 : 0;
                line += QStringLiteral(" | %1 %2/%3 ms (x%4/x%5)")
                            .arg(layers.at(k).first)
                            .arg(o, 0, 'f', 1)
                            .arg(m, 0, 'f', 1)
                            .arg(o / b, 0, 'f', 2)
                            .arg(m / b, 0, 'f', 2);
            }
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        }
        const double bareMedian = median(bareMs);
        for (int k = 0; k < layers.size(); ++k) {
            const QByteArray name = (title + QStringLiteral(", ") + layers.at(k).first).toUtf8();
            report(name.constData(), peerName, bareMedian, median(one[k]), median(many[k]), goal);
            std::printf("   first draw, no goal (%s; default threads): %.1f ms (x%.2f of the %s median), CPU %.1f ms, "
                        "load %s\n",
                        firstWhat, firstMs.at(k), firstMs.at(k) / bareMedian, peerName, firstCpu.at(k),
                        qPrintable(firstLoad));
            std::printf(
                "   worst round: 1 thread x%.2f, default x%.2f -> goal %s; default slower than 1 thread in %d of %d "
                "rounds (median default/1 thread %.2f)\n",
                worstOne[k], worstMany[k], worstOne[k] <= goal && worstMany[k] <= goal ? "held" : "MISSED",
                manySlower[k], runs, median(many[k]) / median(one[k]));
            reportCpu(bareCpu, oneCpu[k], manyCpu[k], oneGui[k], manyGui[k]);
        }
    }
};
}

// Runs a case once more with the view zoomed in on kZoomedIn, against the
// bare loop drawing what lies there.
void zoomedIn(Ours& ours, Runner& runner, const Data& data, const QList<QPair<QString, KaVectorLayer*>>& layers,
              const QString& title, int runs, const std::function<double(const Data&)>& bare, const char* peerName,
              double goal)
{
    Data shown;
    zoomIn(data, shown);
    ours.zoomIn = true;
    const char* firstWhat = runner.firstWhat;
    runner.firstWhat = "first at this extent, layer open";
    runner.run(
        title + QStringLiteral(", zoomed in x4"), runs, [&] { return bare(shown); }, peerName, layers, goal);
    runner.firstWhat = firstWhat;
    ours.zoomIn = false;
    ours.view->setExtent(KaRectangle(0, 0, W, H));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QStringList args = app.arguments().mid(1);
    const bool memoryOnly = !args.isEmpty() && args.first() == QLatin1String("--memory");
    int memoryCount = 0;
    QString memorySource = QStringLiteral("shp");
    bool memoryPolygons = false;
    if (memoryOnly) {
        memoryCount = args.value(1).toInt();
        memorySource = args.value(3, memorySource);
        memoryPolygons = args.value(4) == QLatin1String("polygons");
        args = args.mid(2, 1);
    }
    // --cases and --sources stand for KA_BENCH_CASES and KA_BENCH_SOURCES.
    for (const char* option : {"--cases", "--sources"}) {
        const int at = args.indexOf(QLatin1String(option));
        if (at < 0 || at + 1 >= args.size())
            continue;
        qputenv(option[2] == 'c' ? "KA_BENCH_CASES" : "KA_BENCH_SOURCES", args.at(at + 1).toLocal8Bit());
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    const QString folder = args.isEmpty() ? QDir::tempPath() + QStringLiteral("/ka_bench_render") : args.first();
    QDir().mkpath(folder);
    Ours ours;

    if (memoryOnly) {
        const QString name = QStringLiteral("%1_%2").arg(memoryPolygons ? "polygons" : "points").arg(memoryCount);
        const QString written = folder + QStringLiteral("/.written_") + memorySource + QLatin1Char('_') + name;
        if (!QFileInfo::exists(written)) {
            // Writing the file raises the peak: it is written here and
            // measured by a fresh process.
            Data data;
            if (memoryPolygons)
                data.polygons = randomPolygons(memoryCount, 11);
            else
                data.points = randomPoints(memoryCount, 7);
            if (!fileLayer(memorySource, folder, name, data))
                return 1;
            QFile(written).open(QIODevice::WriteOnly);
            return QProcess::execute(app.applicationFilePath(), app.arguments().mid(1));
        }
        const long before = peakKb();
        Data kind; // the file is there
        if (memoryPolygons)
            kind.polygons << QPolygonF();
        else
            kind.points << QPointF();
        std::unique_ptr<KaVectorLayer> layer = fileLayer(memorySource, folder, name, kind);
        if (!layer)
            return 1;
        const long opened = peakKb();
        // KA_BENCH_RENDERS=n renders n times (for a profiler), one thread
        // unless KA_BENCH_THREADS says.
        const int renders = qMax(1, qEnvironmentVariableIntValue("KA_BENCH_RENDERS"));
        const int threads = qEnvironmentVariableIsSet("KA_BENCH_THREADS")
                                ? qMax(1, qEnvironmentVariableIntValue("KA_BENCH_THREADS"))
                            : renders > 1 ? 1
                                          : QThread::idealThreadCount();
        for (int i = 0; i < renders; ++i) {
            const double ms = ours.render(layer.get(), threads);
            std::printf(
                "memory: %d-%s %s rendered in %.1f ms; peak RSS %.1f MB (goal for 1M points: under 250 MB; %.1f MB "
                "before the layer, %.1f MB once written and opened); load %s\n",
                memoryCount, memoryPolygons ? "polygon" : "point", qPrintable(memorySource), ms, peakKb() / 1024.0,
                before / 1024.0, opened / 1024.0, qPrintable(kaBenchLoad()));
        }
        return 0;
    }

    // KA_BENCH_THREADS=n stands for the default thread count (1: both runs
    // on one thread, the pool never grows).
    const int all = qEnvironmentVariableIsSet("KA_BENCH_THREADS")
                        ? qMax(1, qEnvironmentVariableIntValue("KA_BENCH_THREADS"))
                        : QThread::idealThreadCount();
    std::printf("1920x1080, antialiased; %d threads available; ratios to the bare loop of the same round\n", all);
    Runner runner{&ours, all};

    // KA_BENCH_CASES=points,polygons,labels picks the cases (default: all);
    // KA_BENCH_SOURCES=memory,shp,gpkg,native the sources.
    const QStringList cases =
        qEnvironmentVariableIsSet("KA_BENCH_CASES")
            ? QString::fromLocal8Bit(qgetenv("KA_BENCH_CASES")).split(QLatin1Char(','))
            : QStringList{QStringLiteral("points"), QStringLiteral("polygons"), QStringLiteral("labels")};
    const QStringList sources = qEnvironmentVariableIsSet("KA_BENCH_SOURCES")
                                    ? QString::fromLocal8Bit(qgetenv("KA_BENCH_SOURCES")).split(QLatin1Char(','))
                                    : QStringList{QStringLiteral("memory"), QStringLiteral("shp"),
                                                  QStringLiteral("gpkg"), QStringLiteral("native")};
    QList<int> counts{10000, 100000, 1000000};
    // KA_BENCH_POINTS=n runs only that point count (0: none).
    if (!cases.contains(QLatin1String("points")))
        counts.clear();
    else if (qEnvironmentVariableIsSet("KA_BENCH_POINTS")) {
        const int only = qEnvironmentVariableIntValue("KA_BENCH_POINTS");
        counts = only > 0 ? QList<int>{only} : QList<int>();
    }
    // The case's layers from every source asked for.
    auto layersOf = [&](const Data& data, const QString& name, std::vector<std::unique_ptr<KaVectorLayer>>& owned,
                        const std::function<void(KaVectorLayer*)>& prepare) {
        QList<QPair<QString, KaVectorLayer*>> layers;
        for (const QString& source : sources) {
            std::unique_ptr<KaVectorLayer> layer =
                source == QLatin1String("memory") ? memoryLayer(data) : fileLayer(source, folder, name, data);
            if (!layer)
                continue;
            if (prepare)
                prepare(layer.get());
            layers << qMakePair(source, layer.get());
            owned.push_back(std::move(layer));
        }
        return layers;
    };
    for (int count : counts) {
        Data data;
        data.points = randomPoints(count, 7);
        std::vector<std::unique_ptr<KaVectorLayer>> owned;
        const auto layers = layersOf(data, QStringLiteral("points_%1").arg(count), owned, nullptr);
        runner.run(
            QStringLiteral("%1 points").arg(count), runsFor(count), [&] { return barePoints(data.points); },
            "blit loop", layers, 2.0);
        if (count == 1000000) {
            ours.zoomToLayer = true;
            runner.firstWhat = "first at this extent, layer open";
            runner.run(
                QStringLiteral("%1 points, zoomed to the layer").arg(count), runsFor(count),
                [&] { return barePoints(data.points); }, "blit loop", layers, 2.0);
            ours.zoomToLayer = false;
            zoomedIn(
                ours, runner, data, layers, QStringLiteral("%1 points").arg(count), runsFor(count),
                [](const Data& shown) { return barePoints(shown.points); }, "blit loop", 2.0);
            runner.firstWhat = "opened, read, projected";
            ours.view->setExtent(KaRectangle(0, 0, W, H));
        }
    }

    if (cases.contains(QLatin1String("polygons"))) {
        Data data;
        data.polygons = randomPolygons(10000, 11);
        std::vector<std::unique_ptr<KaVectorLayer>> owned;
        const auto layers = layersOf(data, QStringLiteral("polygons_10000"), owned, nullptr);
        runner.run(
            QStringLiteral("10000 polygons x 50"), kRuns, [&] { return barePolygons(data.polygons); }, "drawPolygon",
            layers, 1.5);
        zoomedIn(
            ours, runner, data, layers, QStringLiteral("10000 polygons x 50"), kRuns,
            [](const Data& shown) { return barePolygons(shown.polygons); }, "drawPolygon", 1.5);
    }

    if (cases.contains(QLatin1String("labels"))) {
        Data data;
        data.points = randomPoints(10000, 13);
        for (int i = 0; i < data.points.size(); ++i)
            data.labels << QStringLiteral("Label %1").arg(i);
        std::vector<std::unique_ptr<KaVectorLayer>> owned;
        const auto layers = layersOf(data, QStringLiteral("labels_10000"), owned, [](KaVectorLayer* layer) {
            labelLayer(layer,
                       dynamic_cast<KaLayerVectorLayer*>(layer) ? QStringLiteral("ka_name") : QStringLiteral("name"));
        });
        runner.run(
            QStringLiteral("10000 labelled points"), kRuns, [&] { return bareLabels(data.points, data.labels); },
            "drawText loop", layers, 3.0);
        zoomedIn(
            ours, runner, data, layers, QStringLiteral("10000 labelled points"), kRuns,
            [](const Data& shown) { return bareLabels(shown.points, shown.labels); }, "drawText loop", 3.0);
    }
    return 0;
}
