// The layer symbology pannel on a native point layer of 200,000 features whose
// text field holds 1,000 distinct Chinese values and NULLs, drawn in an
// offscreen 1920 x 1080 view with one simple-marker symbol. In one run,
// interleaved, against a plain single-symbol refresh of the same layer until
// renderFinished():
// - unique: choosing "Unique Values" (the question answered Yes) until the
//   view's renderFinished() (values collected, 1,001 classes made, style
//   stored, layer drawn); goal <= 1.5x;
// - redraw: a refresh of the layer drawn with the 1,001 classes; goal <= 1.3x.
// One warm-up round, then 11 rounds (single, unique, redraw, undo); prints
// min / median / max of each, the CPU time the whole process spent (median),
// the ratio of the medians and the median of each round's ratio against the
// single refresh just before it (a loaded machine slows rounds unevenly),
// and the machine's load.
//
//   bench_layer_symbology [rows]
// KA_BENCH_ROUNDS=n sets the rounds. KA_BENCH_DETAIL=1 adds each round's
// figures and the phases (collection, also in this thread's CPU time; from
// the click: question shown, drawing started, push returned, drawn);
// KA_BENCH_PROFILE=collect, =switch, =single or =redraw repeats one
// phase for a profiler; KA_BENCH_KEEP=file keeps a copy of the layer file
// for sqlite3.

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerSymbologyPannel.h"
#include "KaLayerVectorLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMarkerSymbol.h"
#include "KaMessageBox.h"
#include "KaProviderRegister.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaUniqueValueRenderer.h"
#include "SARibbonGalleryGroup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUndoStack>
#include <QWidgetAction>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : QString();
}

bool createPoints(const QString& path, int rows)
{
    {
        KaLayerSpatialiteDB store(path);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("points");
        properties.layerType = 1;
        properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return false;
    }
    KaLayerDataProvider provider(path);
    KaLayerSpatialiteDB* store = provider.GetSpatialiteDb();
    const KaFeatureDefn defn = store->featureDefn();
    quint32 seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24);
    };
    for (int from = 0; from < rows; from += 20000) {
        QList<KaFeature> batch;
        for (int n = from; n < std::min(rows, from + 20000); ++n) {
            KaFeature f(defn);
            KaGeometry* point =
                KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %2)").arg(next() * 20).arg(next() * 20));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("kind"),
                       n % 11 == 10 ? QVariant() : QVariant(QStringLiteral("类别%1").arg(n % 1000)));
            batch.append(f);
        }
        if (!store->addFeatures(batch))
            return false;
    }
    return true;
}

KaSymbol* simpleMarker()
{
    return new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 2, 0,
                                                             KaMapping::DEFAULT_SCALE_METHOD, Qt::red, Qt::black)});
}

class YesAnswerer : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<KaMessageBox*>(watched);
            if (QAbstractButton* yes = box ? box->button(KaMessageBox::Yes) : nullptr) {
                if (shown)
                    shown();
                QMetaObject::invokeMethod(yes, "click", Qt::QueuedConnection);
            }
        }
        return false;
    }
    // Called as each question shows.
    std::function<void()> shown;
};

SARibbonGalleryGroup* uniqueGroup(KaLayerSymbologyPannel& pannel)
{
    auto* action = qobject_cast<QWidgetAction*>(pannel.findChild<QMenu*>()->actions().value(0));
    return action->defaultWidget()->findChildren<SARibbonGalleryGroup*>().value(1);
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    QTemporaryDir dir;
    qputenv("KALMORA_PROGRAM_DIR", dir.path().toUtf8());
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QDir(dir.path()).mkpath(QStringLiteral("points"));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("points/ka_layer.db"));
    if (!createPoints(path, rows))
        return 1;
    if (qEnvironmentVariableIsSet("KA_BENCH_KEEP"))
        QFile::copy(path, QString::fromLocal8Bit(qgetenv("KA_BENCH_KEEP")));

    KaLayerVectorLayer layer(path, QStringLiteral("points"));
    layer.setRenderer(new KaSingleSymbolRenderer(simpleMarker()));
    KaMapGraphicsView view;
    view.resize(1920, 1080);
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    view.setSpatialReference(srs.get());
    view.setCachingEnabled(false);
    view.show();
    view.setExtent(KaRectangle(0, 0, 20, 20));
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.setLayers({&layer});
    finished.wait(60000);

    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(&layer);
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    // Answers the question as soon as it shows: a box's show queues the
    // click of its Yes button, run by the box's own event loop (no timer
    // polls meanwhile, so nothing else wakes the GUI thread while a map
    // draws).
    YesAnswerer answerer;
    app.installEventFilter(&answerer);

    // Wall time until renderFinished(), and the CPU time every thread of the
    // process spent meanwhile (the work, less sensitive to a loaded machine).
    struct Sample
    {
        double wall = 0;
        double cpu = 0;
    };
    auto processCpu = []() {
        timespec now;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    auto timedSample = [&](const std::function<void()>& start) {
        // Nothing left over from the step before (a deleted job, a repaint)
        // runs inside the next measurement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        finished.clear();
        const double cpu0 = processCpu();
        QElapsedTimer t;
        t.start();
        start();
        if (finished.isEmpty() && !finished.wait(60000))
            QTextStream(stderr) << "no render\n";
        Sample sample;
        sample.wall = t.nsecsElapsed() / 1e6;
        sample.cpu = processCpu() - cpu0;
        return sample;
    };
    auto timed = [&](const std::function<void()>& start) { return timedSample(start).wall; };

    // Warm-up: the first switch opens the file's reader connections and the
    // first draws grow the allocator's pools; both sides get one round.
    const int rounds =
        qEnvironmentVariableIsSet("KA_BENCH_ROUNDS") ? qMax(1, qEnvironmentVariableIntValue("KA_BENCH_ROUNDS")) : 11;
    std::vector<Sample> single, unique, redraw;
    int classes = 0;
    for (int round = -1; round < rounds; ++round) {
        const Sample s = timedSample([&]() { view.refresh(); });
        const Sample u = timedSample([&]() { uniqueGroup(pannel)->triggerRow(0); });
        if (auto* renderer = dynamic_cast<KaUniqueValueRenderer*>(layer.renderer()))
            classes = renderer->uniqueValues().count();
        const Sample r = timedSample([&]() { view.refresh(); });
        // Back to the single symbol for the next round.
        timed([&]() { stack->undo(); });
        stack->clear();
        if (round < 0)
            continue;
        single.push_back(s);
        unique.push_back(u);
        redraw.push_back(r);
    }
    QTextStream out(stdout);
    if (qEnvironmentVariableIsSet("KA_BENCH_KEEP"))
        return 0;
    if (qEnvironmentVariableIsSet("KA_BENCH_PROFILE") && qgetenv("KA_BENCH_PROFILE") == "collect") {
        for (int i = 0; i < 30; ++i)
            KaLayerSymbologyPannel::collectUniqueValues(&layer, QStringLiteral("kind"), 0, false);
        return 0;
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_PROFILE") && qgetenv("KA_BENCH_PROFILE") == "switch") {
        for (int i = 0; i < 15; ++i) {
            timed([&]() { uniqueGroup(pannel)->triggerRow(0); });
            timed([&]() { stack->undo(); });
            stack->clear();
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_PROFILE") && qgetenv("KA_BENCH_PROFILE") == "single") {
        for (int i = 0; i < 30; ++i)
            timed([&]() { view.refresh(); });
        return 0;
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_PROFILE")) {
        // Only redraws of the classes, for a profiler.
        uniqueGroup(pannel)->triggerRow(0);
        timed([&]() {});
        for (int i = 0; i < 30; ++i)
            timed([&]() { view.refresh(); });
        return 0;
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_DETAIL")) {
        // Phases of the switch: the value collection alone; then, from the
        // click, when the question shows, when the map starts drawing
        // (renderStarting), when the push returns (collection, question,
        // classes, stored style, pannel) and when the map is drawn.
        std::vector<double> collect, collectWall, shown, started, push, drawn;
        QElapsedTimer t;
        double shownAt = -1;
        double startedAt = -1;
        answerer.shown = [&]() {
            if (shownAt < 0)
                shownAt = t.nsecsElapsed() / 1e6;
        };
        const QMetaObject::Connection starting = QObject::connect(&view, &KaMapView::renderStarting, [&]() {
            if (startedAt < 0)
                startedAt = t.nsecsElapsed() / 1e6;
        });
        for (int round = 0; round < 11; ++round) {
            t.start();
            timespec c0, c1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            KaLayerSymbologyPannel::collectUniqueValues(&layer, QStringLiteral("kind"), 0, false);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            collect.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6);
            collectWall.push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            finished.clear();
            shownAt = -1;
            startedAt = -1;
            t.restart();
            uniqueGroup(pannel)->triggerRow(0);
            push.push_back(t.nsecsElapsed() / 1e6);
            if (finished.isEmpty() && !finished.wait(60000))
                QTextStream(stderr) << "no render\n";
            drawn.push_back(t.nsecsElapsed() / 1e6);
            shown.push_back(shownAt);
            started.push_back(startedAt);
            timed([&]() { stack->undo(); });
            stack->clear();
        }
        QObject::disconnect(starting);
        answerer.shown = nullptr;
        out << "detail: collect " << median(collectWall) << " (this thread's CPU " << median(collect)
            << "); from the click: question shown " << median(shown) << ", drawing started " << median(started)
            << ", push returned " << median(push) << ", drawn " << median(drawn) << "\n";
    }
    auto walls = [](const std::vector<Sample>& samples) {
        std::vector<double> v;
        for (const Sample& sample : samples)
            v.push_back(sample.wall);
        return v;
    };
    auto cpus = [](const std::vector<Sample>& samples) {
        std::vector<double> v;
        for (const Sample& sample : samples)
            v.push_back(sample.cpu);
        return v;
    };
    // Each round's ratio against the single refresh measured just before it.
    auto ratios = [&](const std::vector<Sample>& samples) {
        std::vector<double> v;
        for (size_t i = 0; i < samples.size(); ++i)
            v.push_back(samples[i].wall / single[i].wall);
        return v;
    };
    auto line = [&](const char* name, const std::vector<Sample>& samples) {
        const std::vector<double> w = walls(samples);
        out << name << " ms min/median/max " << *std::min_element(w.begin(), w.end()) << " / " << median(w) << " / "
            << *std::max_element(w.begin(), w.end()) << ", CPU " << median(cpus(samples));
    };
    const double singleMedian = median(walls(single));
    out << "rows " << rows << ", classes " << classes << ", 1920x1080, " << rounds << " rounds after one warm-up, load "
        << load() << "\n";
    line("single refresh", single);
    out << "\n";
    line("unique values ", unique);
    out << "\n    ratio " << median(walls(unique)) / singleMedian << " (of medians), per round median "
        << median(ratios(unique)) << "  (goal <= 1.5)\n";
    line("redraw classes", redraw);
    out << "\n    ratio " << median(walls(redraw)) / singleMedian << " (of medians), per round median "
        << median(ratios(redraw)) << "  (goal <= 1.3)\n";
    if (qEnvironmentVariableIsSet("KA_BENCH_DETAIL")) {
        out << "rounds (single / unique / redraw ms):";
        for (size_t i = 0; i < single.size(); ++i)
            out << "  " << qRound(single[i].wall) << "/" << qRound(unique[i].wall) << "/" << qRound(redraw[i].wall);
        out << "\n";
    }
    return 0;
}
