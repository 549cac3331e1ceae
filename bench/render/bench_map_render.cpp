// Renders map layers at 1920x1080 with antialiasing, from refresh() to
// renderFinished(), and draws the same geometries with bare QPainter loops
// on one thread: points by blitting one pre-drawn marker per point, polygons
// with drawPolygon, labels with drawText (no collision test). Our render job
// runs once held to one worker thread and once with all threads. Runs are
// interleaved; each figure is the median of 5 (of more for the smaller
// point cases). Below each case: the CPU
// time of the whole process (all threads) in the bare loop and in our
// one-thread render, which waiting for a busy machine does not stretch.
//
// Usage: bench_map_render [folder]          all cases (default: temp folder)
//        bench_map_render --memory N [dir]  peak memory of one render of an
//                                           N-point shapefile (run alone)

#include "KaCore.h"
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
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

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

bool writeShapefile(const QString& path, const QVector<QPointF>* points, const QVector<QPolygonF>* polygons)
{
    if (QFileInfo::exists(path))
        return true;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(3857);
    OGRLayer* layer = ds->CreateLayer("data", &srs, points ? wkbPoint : wkbPolygon, nullptr);
    OGRFieldDefn id("id", OFTInteger);
    layer->CreateField(&id);
    layer->StartTransaction();
    const int count = points ? points->size() : polygons->size();
    for (int i = 0; i < count; ++i) {
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, i);
        if (points) {
            OGRPoint p(points->at(i).x(), H - points->at(i).y());
            f.SetGeometry(&p);
        } else {
            OGRLinearRing ring;
            for (const QPointF& v : polygons->at(i))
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
        if (points) {
            f.setGeometryDirectly(new KaPoint(data.points.at(i).x(), H - data.points.at(i).y()));
        } else {
            auto* ring = new KaLinearRing;
            for (const QPointF& v : data.polygons.at(i))
                ring->addVertex(v.x(), H - v.y());
            auto* polygon = new KaPolygon;
            polygon->setExteriorRing(ring);
            f.setGeometryDirectly(polygon);
        }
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
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPoint origin(marker.width() / 2, marker.height() / 2);
    for (const QPointF& p : points)
        painter.drawImage(QPoint(int(std::lround(p.x())), int(std::lround(p.y()))) - origin, marker);
    painter.end();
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

struct Ours
{
    std::unique_ptr<KaMapView> view;
    KaSpatialReference* srs = nullptr;
    QSet<KaLayer*> checked;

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
        view->refresh();
        loop.exec();
        const double ms = timer.nsecsElapsed() / 1e6;
        g_cpuMs = processCpuMs() - cpu;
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
                std::printf("WARNING: layer %s drew nothing (image %dx%d, extent %s, layers %d, scale %f, valid %d)\n", qPrintable(layer->name()),
                            image.width(), image.height(), qPrintable(view->extent().toString()), view->layers().size(), view->mapScale(), layer->isValid());
        }
        return ms;
    }
};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void labelLayer(KaVectorLayer* layer)
{
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("name"));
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

void reportCpu(const QVector<double>& peer, const QVector<double>& one)
{
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%-34s %-14s %9.1f ms | ours 1 thread %9.1f ms (x%.2f)                 | load %.1f\n", "   CPU time (all threads)", "",
                median(peer), median(one), median(one) / median(peer), load[0]);
    std::fflush(stdout);
}

void report(const char* name, const char* peer, double peerMs, double oneMs, double allMs, double goal)
{
    std::printf("%-34s %-14s %9.1f ms | ours 1 thread %9.1f ms (x%.2f, goal <= %.1f) | all threads %9.1f ms (x%.2f)\n",
                name, peer, peerMs, oneMs, oneMs / peerMs, goal, allMs, allMs / peerMs);
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KaCore::initialize();
    QStringList args = app.arguments().mid(1);
    const bool memoryOnly = !args.isEmpty() && args.first() == QLatin1String("--memory");
    int memoryCount = 0;
    if (memoryOnly) {
        memoryCount = args.value(1).toInt();
        args = args.mid(2);
    }
    const QString folder = args.isEmpty() ? QDir::tempPath() + QStringLiteral("/ka_bench_render") : args.first();
    QDir().mkpath(folder);
    Ours ours;

    if (memoryOnly) {
        const QString path = folder + QStringLiteral("/points_%1.shp").arg(memoryCount);
        if (!QFileInfo::exists(path)) {
            const QVector<QPointF> points = randomPoints(memoryCount, 7);
            writeShapefile(path, &points, nullptr);
        }
        const long before = peakKb();
        KaVectorLayer layer(path, QStringLiteral("shp"), QStringLiteral("OGR"));
        // KA_BENCH_RENDERS=n renders n times (for a profiler), one thread.
        const int renders = qMax(1, qEnvironmentVariableIntValue("KA_BENCH_RENDERS"));
        for (int i = 0; i < renders; ++i) {
            const double ms = ours.render(&layer, renders > 1 ? 1 : QThread::idealThreadCount());
            std::printf("memory: %d-point shapefile rendered in %.1f ms; peak RSS %.1f MB (%.1f MB before the layer)\n",
                        memoryCount, ms, peakKb() / 1024.0, before / 1024.0);
        }
        return 0;
    }

    const int all = QThread::idealThreadCount();
    std::printf("1920x1080, antialiased; median of %d interleaved runs unless said otherwise; %d threads available\n", kRuns, all);

    // KA_BENCH_CASES=points,polygons,labels picks the cases (default: all).
    const QStringList cases = qEnvironmentVariableIsSet("KA_BENCH_CASES")
        ? QString::fromLocal8Bit(qgetenv("KA_BENCH_CASES")).split(QLatin1Char(','))
        : QStringList{QStringLiteral("points"), QStringLiteral("polygons"), QStringLiteral("labels")};
    QList<int> counts{10000, 100000, 1000000};
    // KA_BENCH_POINTS=n runs only that point count (0: none).
    if (!cases.contains(QLatin1String("points")))
        counts.clear();
    else if (qEnvironmentVariableIsSet("KA_BENCH_POINTS")) {
        const int only = qEnvironmentVariableIntValue("KA_BENCH_POINTS");
        counts = only > 0 ? QList<int>{only} : QList<int>();
    }
    for (int count : counts) {
        Data data;
        data.points = randomPoints(count, 7);
        auto memory = memoryLayer(data);
        const QString path = folder + QStringLiteral("/points_%1.shp").arg(count);
        writeShapefile(path, &data.points, nullptr);
        KaVectorLayer shapefile(path, QStringLiteral("shp"), QStringLiteral("OGR"));
        QVector<double> bare, memOne, memAll, shpOne, shpAll, bareCpu, memCpu, shpCpu;
        const int runs = runsFor(count);
        for (int run = 0; run < runs; ++run) {
            bare << barePoints(data.points);
            bareCpu << g_cpuMs;
            memOne << ours.render(memory.get(), 1);
            memCpu << g_cpuMs;
            memAll << ours.render(memory.get(), all);
            shpOne << ours.render(&shapefile, 1);
            shpCpu << g_cpuMs;
            shpAll << ours.render(&shapefile, all);
        }
        std::printf("%d points: median of %d interleaved runs\n", count, runs);
        const QByteArray name = QByteArray::number(count) + " points, memory";
        report(name.constData(), "blit loop", median(bare), median(memOne), median(memAll), 2.0);
        reportCpu(bareCpu, memCpu);
        const QByteArray shpName = QByteArray::number(count) + " points, shapefile";
        report(shpName.constData(), "blit loop", median(bare), median(shpOne), median(shpAll), 2.0);
        reportCpu(bareCpu, shpCpu);
    }

    if (cases.contains(QLatin1String("polygons"))) {
        Data data;
        data.polygons = randomPolygons(10000, 11);
        auto memory = memoryLayer(data);
        const QString path = folder + QStringLiteral("/polygons_10000.shp");
        writeShapefile(path, nullptr, &data.polygons);
        KaVectorLayer shapefile(path, QStringLiteral("shp"), QStringLiteral("OGR"));
        QVector<double> bare, memOne, memAll, shpOne, shpAll, bareCpu, memCpu, shpCpu;
        for (int run = 0; run < kRuns; ++run) {
            bare << barePolygons(data.polygons);
            bareCpu << g_cpuMs;
            memOne << ours.render(memory.get(), 1);
            memCpu << g_cpuMs;
            memAll << ours.render(memory.get(), all);
            shpOne << ours.render(&shapefile, 1);
            shpCpu << g_cpuMs;
            shpAll << ours.render(&shapefile, all);
        }
        report("10000 polygons x 50, memory", "drawPolygon", median(bare), median(memOne), median(memAll), 1.5);
        reportCpu(bareCpu, memCpu);
        report("10000 polygons x 50, shapefile", "drawPolygon", median(bare), median(shpOne), median(shpAll), 1.5);
        reportCpu(bareCpu, shpCpu);
    }

    if (cases.contains(QLatin1String("labels"))) {
        Data data;
        data.points = randomPoints(10000, 13);
        for (int i = 0; i < data.points.size(); ++i)
            data.labels << QStringLiteral("Label %1").arg(i);
        auto memory = memoryLayer(data);
        labelLayer(memory.get());
        QVector<double> bare, one, many, bareCpu, oneCpu;
        for (int run = 0; run < kRuns; ++run) {
            bare << bareLabels(data.points, data.labels);
            bareCpu << g_cpuMs;
            one << ours.render(memory.get(), 1);
            oneCpu << g_cpuMs;
            many << ours.render(memory.get(), all);
        }
        report("10000 labelled points, memory", "drawText loop", median(bare), median(one), median(many), 3.0);
        reportCpu(bareCpu, oneCpu);
    }
    return 0;
}
