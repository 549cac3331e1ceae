// The layer tree on mixed layers of 10,000, 100,000 and 1,000,000 points,
// flat and spread over 1,000 sub-folders:
// - expand: expanding the layer item in a tree widget until the first screen
//   is painted;
// - last screen: jumping from there to the end of the layer and painting it;
// against the limit measured alongside in the same process: the provider's
// child count of the layer plus one page read (the nodes with their
// attributes) of the rows the screen shows. Sub-folder layers are also set
// against the flat layer of the same size.
// Beside the flat cases, Qt's own tree view over an in-memory model of the
// same rows, set up and painted as the tree widget (uniform rows, the same
// check box style), expanded and scrolled the same way: what the view alone
// needs without reading anything; its peak memory in a process of its own.
// Every case runs in a child process of its own (peak memory per case);
// inside it, rounds of ours and the limit alternate; the median of five is
// printed, with the machine's load.
//
//   bench_maptree_expand [folder]
//   bench_maptree_expand --case folder | --plain rows   (one case, for a profiler)
// The folder keeps the generated catalogues and layer files for later runs.
// KA_BENCH_PAINTS prints how many paints each step made (on stderr).

#include "KaBenchPlainRows.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaMultiGeometryFeature.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeCheckStyle.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaProviderRegister.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTextStream>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// KA_BENCH_ROUNDS raises the rounds (for a profiler).
int rounds()
{
    const int asked = qEnvironmentVariableIntValue("KA_BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}
const int kFolders = 1000;

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every timed step starts from a settled heap: glibc merges the small
// chunks freed before at the next large allocation, and that step would pay
// for another's frees (the limit's store closing just before ours, say).
void settleHeap()
{
    std::free(std::malloc(64 * 1024));
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString caseDir(const QString& root, int points, bool folders)
{
    return QStringLiteral("%1/%2-%3")
        .arg(root)
        .arg(points)
        .arg(folders ? QStringLiteral("folders") : QStringLiteral("flat"));
}

// One mixed layer in a catalogue of its own, under programDir's data folder.
bool generate(const QString& programDir, int points, bool folders)
{
    const QString cataloguePath = programDir + QStringLiteral("/data/user/temp/ka_layers.db");
    // The marker names the version of the files: older ones lacked the name
    // field, so their rows showed no names.
    const QByteArray version("named");
    QFile ready(programDir + QStringLiteral("/ready"));
    if (ready.open(QIODevice::ReadOnly) && ready.readAll() == version)
        return true;
    ready.close();
    QDir(programDir).removeRecursively();
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    int layerId = -1;
    QString layerPath;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        layerId = catalogue.insert(QStringLiteral("points"), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
        layerPath = catalogue.GetPath(layerId) + QStringLiteral("/ka_layer.db");
    }
    KaLayerSpatialiteDB store(layerPath);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 7;
    // As a layer made in the program: rows show the features' names.
    properties.nameField = KaCoreModule::defaultFeatureNameField();
    properties.labelField = properties.nameField;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_MIXED);
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    const int parents = folders ? kFolders : 1;
    const int perParent = points / parents;
    int n = 0;
    for (int p = 0; p < parents; ++p) {
        qint64 parentId = -1;
        if (folders) {
            KaFolder folder;
            folder.SetName(QStringLiteral("folder %1").arg(p));
            if (!store.AddFolder(&folder, -1, -1))
                return false;
            parentId = folder.FolderId();
        }
        for (int from = 0; from < perParent; from += 20000) {
            QList<KaFeature> batch;
            for (int i = from; i < std::min(perParent, from + 20000); ++i, ++n) {
                KaFeature f(defn);
                KaGeometry* point = KaGeometryFactory::fromWKT(
                    QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) % 3200 * 0.05));
                f.setGeometry(point);
                KaGeometryFactory::destroyGeometry(point);
                f.setField(properties.nameField, QStringLiteral("point %1").arg(n));
                batch.append(f);
            }
            if (!store.addFeatures(batch, parentId))
                return false;
        }
    }
    return ready.open(QIODevice::WriteOnly) && ready.write(version) == version.size();
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What a user sees after a step: the posted events run (the view's pending
// layout and its update, painted once); painted here only when they painted
// nothing. Painting again after them would paint twice what a user sees once.
int paint(QAbstractItemView& view)
{
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    if (counter.paints == 0)
        view.viewport()->repaint();
    view.viewport()->removeEventFilter(&counter);
    if (qEnvironmentVariableIsSet("KA_BENCH_PAINTS"))
        std::fprintf(stderr, "paints %d\n", counter.paints);
    return counter.paints;
}

struct PlainRound
{
    double expandMs = 0;
    double lastMs = 0;
};

// Qt's view alone: expanding the layer row with the first screen painted,
// then the last screen, as runRound times the tree widget.
PlainRound plainRound(int rows)
{
    PlainRound round;
    PlainRows model(rows);
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* style = new KaMapTreeCheckStyle;
    style->setParent(&view);
    view.setStyle(style);
    view.setModel(&model);
    view.resize(360, 900);
    view.show();
    paint(view);
    const QModelIndex top = model.index(0, 0, QModelIndex());
    view.expand(top);
    paint(view);
    settleHeap();
    QElapsedTimer timer;
    timer.start();
    view.expand(model.index(0, 0, top));
    paint(view);
    round.expandMs = timer.nsecsElapsed() / 1e6;
    settleHeap();
    timer.restart();
    view.scrollToBottom();
    paint(view);
    round.lastMs = timer.nsecsElapsed() / 1e6;
    return round;
}

struct Round
{
    double expandMs = 0;
    double lastMs = 0;
    double limitFirstMs = 0;
    double limitLastMs = 0;
    // Painting the expanded first screen again, its items built: what
    // painting alone adds beyond the limit.
    double repaintMs = 0;
    // Back to the middle of the layer after a visit there and reading
    // elsewhere: rows read before give the way back.
    double middleAgainMs = 0;
    // Qt's view alone over the same number of rows (flat layers).
    double plainExpandMs = 0;
    double plainLastMs = 0;
};

// The limit: what any tree needs for the screen, read straight from the
// provider: the layer's child count and one page of nodes.
double limitRead(const QString& layerPath, int rows, bool last)
{
    KaLayerSpatialiteDB store(layerPath);
    settleHeap();
    QElapsedTimer timer;
    timer.start();
    const qint64 count = store.childCount(-1, false);
    const qint64 first = last ? std::max<qint64>(0, count - rows) : 0;
    const QList<qint64> ids = store.findNodes(first, rows, -1);
    QVector<KaMultiGeometryFeature> features(ids.size());
    QVector<int> read;
    store.readFeatures(ids, 0, ids.size(), features, read);
    return timer.nsecsElapsed() / 1e6;
}

Round runRound(const QString& layerPath, int plainRows)
{
    Round round;
    if (plainRows > 0) {
        const PlainRound plain = plainRound(plainRows);
        round.plainExpandMs = plain.expandMs;
        round.plainLastMs = plain.lastMs;
    }
    KaMapTreeWidget widget;
    widget.resize(360, 900);
    widget.show();
    widget.initialize();
    paint(widget);
    KaMapTreeModel* model = widget.mapTreeModel();
    const QModelIndex root = model->index(0, 0);
    widget.expand(root);
    paint(widget);
    const QModelIndex layer = model->index(0, 0, root);
    const int rows = widget.viewport()->height() / std::max(1, widget.sizeHintForRow(0)) + 1;

    round.limitFirstMs = limitRead(layerPath, rows, false);
    settleHeap();
    QElapsedTimer timer;
    timer.start();
    widget.expand(layer);
    paint(widget);
    round.expandMs = timer.nsecsElapsed() / 1e6;
    settleHeap();
    timer.restart();
    widget.viewport()->repaint();
    round.repaintMs = timer.nsecsElapsed() / 1e6;

    round.limitLastMs = limitRead(layerPath, rows, true);
    settleHeap();
    timer.restart();
    widget.scrollToBottom();
    paint(widget);
    round.lastMs = timer.nsecsElapsed() / 1e6;

    QScrollBar* bar = widget.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    paint(widget);
    // Twelve screens from the top: more rows than a folder keeps items for.
    for (int screen = 0; screen < 12; ++screen) {
        bar->setValue(screen * bar->pageStep());
        paint(widget);
    }
    settleHeap();
    timer.restart();
    bar->setValue(bar->maximum() / 2);
    paint(widget);
    round.middleAgainMs = timer.nsecsElapsed() / 1e6;
    KaCoreModule::undoStackRelease();
    return round;
}

// Child: one case, prints "expand last limitFirst limitLast peakKb repaint
// middleAgain plainExpand plainLast".
int runCase(const QString& programDir)
{
    qputenv("KALMORA_PROGRAM_DIR", programDir.toLocal8Bit());
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QString layerPath;
    {
        KaMapKaLayersProvider catalogue(KaMapVectorRootItem::cataloguePath());
        const QList<KaMapKaLayers> entries = catalogue.layers(-1);
        if (entries.isEmpty())
            return 2;
        layerPath = catalogue.GetPath(entries.first().FID()) + QStringLiteral("/ka_layer.db");
    }
    // A flat layer's rows are all directly under it.
    int plainRows = 0;
    {
        KaLayerSpatialiteDB store(layerPath);
        if (store.folderCount() == 0)
            plainRows = int(store.childCount(-1, false));
    }
    runRound(layerPath, plainRows); // warm-up
    QVector<double> expand, last, limitFirst, limitLast, repaint, middle, plainExpand, plainLast;
    for (int r = 0, n = rounds(); r < n; ++r) {
        const Round round = runRound(layerPath, plainRows);
        expand << round.expandMs;
        last << round.lastMs;
        limitFirst << round.limitFirstMs;
        limitLast << round.limitLastMs;
        repaint << round.repaintMs;
        middle << round.middleAgainMs;
        plainExpand << round.plainExpandMs;
        plainLast << round.plainLastMs;
    }
    std::printf("%.3f %.3f %.3f %.3f %ld %.3f %.3f %.3f %.3f\n", median(expand), median(last), median(limitFirst),
                median(limitLast), peakKb(), median(repaint), median(middle), median(plainExpand), median(plainLast));
    return 0;
}

// Child: Qt's view alone over rows, prints its peak memory in kB.
int runPlain(int rows)
{
    for (int r = 0, n = rounds(); r <= n; ++r)
        plainRound(rows);
    std::printf("%ld\n", peakKb());
    return 0;
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    KaCore::initialize();
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--case"))
        return runCase(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--plain"))
        return runPlain(args.at(2).toInt());

    const QString root = args.size() > 1 ? args.at(1) : QDir::tempPath() + QStringLiteral("/ka_bench_maptree");
    QTextStream out(stdout);
    struct Result
    {
        double expand, last, limitFirst, limitLast;
        long peakKb;
        double repaint;
        double middle;
        double plainExpand;
        double plainLast;
    };
    QMap<QString, Result> results;
    for (int points : {10000, 100000, 1000000}) {
        for (bool folders : {false, true}) {
            const QString dir = caseDir(root, points, folders);
            if (!generate(dir, points, folders)) {
                out << "cannot generate " << dir << "\n";
                return 1;
            }
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), dir});
            child.waitForFinished(-1);
            const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (child.exitCode() != 0 || f.size() != 9) {
                out << "case " << dir << " failed: " << child.readAllStandardError() << "\n";
                return 1;
            }
            const Result r{f.at(0).toDouble(), f.at(1).toDouble(), f.at(2).toDouble(),
                           f.at(3).toDouble(), f.at(4).toLong(),   f.at(5).toDouble(),
                           f.at(6).toDouble(), f.at(7).toDouble(), f.at(8).toDouble()};
            results.insert(QFileInfo(dir).fileName(), r);
            out << QStringLiteral("%1 %2: expand %3 ms (limit %4, x%5), last screen %6 ms (limit %7, x%8), peak %9 MB, "
                                  "repaint alone %11 ms, middle again %12 ms, load %10\n")
                       .arg(points, 8)
                       .arg(folders ? QStringLiteral("1000 folders") : QStringLiteral("flat"), 12)
                       .arg(r.expand, 0, 'f', 2)
                       .arg(r.limitFirst, 0, 'f', 2)
                       .arg(r.expand / r.limitFirst, 0, 'f', 2)
                       .arg(r.last, 0, 'f', 2)
                       .arg(r.limitLast, 0, 'f', 2)
                       .arg(r.last / r.limitLast, 0, 'f', 2)
                       .arg(r.peakKb / 1024.0, 0, 'f', 1)
                       .arg(load())
                       .arg(r.repaint, 0, 'f', 2)
                       .arg(r.middle, 0, 'f', 2);
            if (!folders) {
                out << QStringLiteral("%1 Qt view alone: expand %2 ms (x%3 of the limit), last screen %4 ms (x%5)\n")
                           .arg(QString(), 21)
                           .arg(r.plainExpand, 0, 'f', 2)
                           .arg(r.plainExpand / r.limitFirst, 0, 'f', 2)
                           .arg(r.plainLast, 0, 'f', 2)
                           .arg(r.plainLast / r.limitLast, 0, 'f', 2);
            }
            out.flush();
        }
    }
    out << "sub-folders against flat of the same size (expand, last screen):\n";
    for (int points : {10000, 100000, 1000000}) {
        const Result flat = results.value(QStringLiteral("%1-flat").arg(points));
        const Result nested = results.value(QStringLiteral("%1-folders").arg(points));
        out << QStringLiteral("%1: x%2, x%3\n")
                   .arg(points, 8)
                   .arg(nested.expand / flat.expand, 0, 'f', 2)
                   .arg(nested.last / flat.last, 0, 'f', 2);
    }
    const long growth =
        (results.value(QStringLiteral("1000000-flat")).peakKb - results.value(QStringLiteral("10000-flat")).peakKb)
        / 1024;
    const long growthFolders = (results.value(QStringLiteral("1000000-folders")).peakKb
                                - results.value(QStringLiteral("10000-folders")).peakKb)
                               / 1024;
    out << "peak 1M - 10k: flat " << growth << " MB, folders " << growthFolders << " MB; load " << load() << "\n";
    // The same growth for Qt's view alone, each size in a process of its own.
    long plainPeak[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--plain"), QString::number(i == 0 ? 10000 : 1000000)});
        child.waitForFinished(-1);
        plainPeak[i] = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong();
    }
    out << "peak 1M - 10k, Qt view alone: " << (plainPeak[1] - plainPeak[0]) / 1024 << " MB (10k "
        << plainPeak[0] / 1024 << " MB, 1M " << plainPeak[1] / 1024 << " MB)\n";
    return 0;
}
