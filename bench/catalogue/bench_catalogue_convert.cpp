// Exports a native point layer (5 fields) to a shapefile and to CSV through
// the export task, against ogr2ogr reading the same layer file through a
// join of its tables; then imports the shapefile into a native mixed layer
// through the import conversion, against ogr2ogr loading it into a new
// SpatiaLite file. Each of our runs is a child process, so its peak memory
// is its own. Runs are interleaved; prints the median of five and the ratios.
//
//   bench_catalogue_convert [rows] [folder]
//
// KA_BENCH_ROUNDS sets the number of rounds, KA_BENCH_ONLY=shp|csv|import one
// part, KA_BENCH_INLINE runs ours in this process (for profilers) and
// KA_BENCH_LAYER keeps the source layer in a file of that name.

#include "KaCore.h"
#include "KaDataConvertController.h"
#include "KaExportTask.h"
#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
// Outcome of one measured run. inChild sets seconds to -1 when the work failed, so a negative time
// is a failure mark and not a measurement; peakKb stays 0 for work run inline.
struct Run
{
    double seconds = 0;
    long peakKb = 0;
};

// Shared by the source layer and the import target, so both sides of the import have the same
// names and types. createLayer sets the values by these names, so a renamed field must change
// there too.
KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("big"), KaFieldInteger64));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("note"), KaFieldString));
    return defn;
}

// Stops at the first batch the store refuses. With 25000 rows it adds batches of 10000, 10000 and
// 5000, so memory holds one batch at a time and not the whole layer.
bool createLayer(const QString& path, int rows, int layerType)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("bench");
    properties.layerType = layerType;
    properties.fields = userFields();
    if (!store.InitKaLayerDbOnCreate(properties))
        return false;
    // The features are built on the definition the store reports after creation, not on the list
    // passed in.
    const KaFeatureDefn defn = store.featureDefn();
    for (int start = 0; start < rows; start += 10000) {
        QList<KaFeature> batch;
        for (int i = start; i < std::min(rows, start + 10000); ++i) {
            KaFeature f(defn);
            // Points fill a grid 1000 wide with a step of 0.01. The integer division picks the
            // row: i = 1234 gives x = 2.34 and y = 0.01.
            KaPoint point((i % 1000) * 0.01, (i / 1000) * 0.01);
            f.setGeometry(&point);
            f.setField(QStringLiteral("name"), QStringLiteral("point %1").arg(i));
            f.setField(QStringLiteral("code"), i % 97);
            f.setField(QStringLiteral("value"), i * 0.5);
            // Widened before the multiplication: as a 32-bit int the product would overflow from i
            // = 21475 on.
            f.setField(QStringLiteral("big"), qint64(i) * 100000);
            f.setField(QStringLiteral("note"), QStringLiteral("n"));
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

// Runs work in a child process; its wall time and peak resident memory.
// With KA_BENCH_INLINE set the work runs in this process (for profiling).
Run inChild(const std::function<bool()>& work)
{
    // The peak is left at 0 here, as this process's own maximum would also cover everything it did
    // before.
    if (qEnvironmentVariableIsSet("KA_BENCH_INLINE")) {
        QElapsedTimer inlineTimer;
        inlineTimer.start();
        const bool ok = work();
        return Run{ok ? inlineTimer.nsecsElapsed() / 1e9 : -1, 0};
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    // The child must end here. If it returned into main it would go on with the rounds and its
    // copy of the temporary folder object would delete files the parent still uses. _exit also
    // skips the exit handlers and stdio buffers inherited from the parent.
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage for children would give the largest
    // over all of them so far. The time covers the fork and the exit as well as the work.
    wait4(pid, &status, 0, &usage);
    Run run{timer.nsecsElapsed() / 1e9, usage.ru_maxrss};
    // A child killed by a signal counts as failed, just like one whose work returned false, so a
    // crash in the work does not end the benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.seconds = -1;
    return run;
}

// Goes through inChild too, so both sides of a comparison carry the cost of the fork.
Run tool(const QString& program, const QStringList& args)
{
    return inChild([&] {
        QProcess p;
        p.start(program, args);
        // -1 waits without a time limit. The wait also returns false when the program could not be
        // started, for example when ogr2ogr is not installed.
        return p.waitForFinished(-1) && p.exitCode() == 0;
    });
}

// Takes a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Geometry and attributes are in two tables tied by fid, so ogr2ogr needs the join to see whole
// features; rows marked deleted are left out. The file is not named in the SQL because ogr2ogr
// gets it as its data source.
QString joinSql(const QString& layerFile)
{
    Q_UNUSED(layerFile)
    return QStringLiteral("SELECT f.geom, a.* FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0");
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTemporaryDir temp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    QTextStream out(stdout);
    KaCore::initialize();
    // Done before the first fork, so every child inherits the registered providers.
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);

    const QString dir = temp.path();
    QDir().mkpath(dir + QStringLiteral("/layer"));
    // KA_BENCH_LAYER names a layer file kept between runs (made when missing).
    const QString keptLayer = qEnvironmentVariable("KA_BENCH_LAYER");
    const QString layerFile = keptLayer.isEmpty() ? dir + QStringLiteral("/layer/ka_layer.db") : keptLayer;
    // An existing file is used as it is. The row count given must then match the one it was made
    // with, because importOurs compares its ids with rows and the summary prints rows.
    if (!QFileInfo::exists(layerFile) && !createLayer(layerFile, rows, 1)) {
        out << "could not create the layer\n";
        return 1;
    }

    const QString sourceShp = dir + QStringLiteral("/source/points.shp");
    // Both formats take this same path and differ only in the file name passed in, points.shp or
    // points.csv.
    auto exportOurs = [&](const QString& name) {
        return inChild([&] {
            KaLayerDataProvider provider(layerFile);
            KaExportTask task;
            task.setExportName(dir + QStringLiteral("/ours/") + name);
            task.setExportEncoding(QStringLiteral("UTF-8"));
            task.setWriteWKT(true);
            task.setSourceProvider(&provider);
            bool ok = false;
            QObject::connect(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish, [&](bool done) { ok = done; });
            task.setAutoDelete(false);
            // Called directly and not through a thread pool. ok is read as soon as run() returns,
            // so the finish signal must have arrived by then; without it the run counts as failed.
            task.run();
            return ok;
        });
    };
    // Each round imports into a folder of its own, so no run meets the layer of an earlier one.
    // The folder is made before the clock starts, but creating the layer is timed, as ogr2ogr's
    // time also includes creating its database.
    auto importOurs = [&](int round) {
        const QString target = dir + QStringLiteral("/import%1").arg(round);
        QDir().mkpath(target);
        return inChild([&] {
            KaLayerSpatialiteDB store(target + QStringLiteral("/ka_layer.db"));
            KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
            properties.name = QStringLiteral("import");
            properties.layerType = 7;
            properties.fields = userFields();
            if (!store.InitKaLayerDbOnCreate(properties))
                return false;
            // Opens the file the store has just initialised, so this must come after
            // InitKaLayerDbOnCreate.
            KaLayerDataProvider provider(target + QStringLiteral("/ka_layer.db"));
            std::unique_ptr<KaDataProvider> source(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), sourceShp));
            KaFeatureIdRanges ids;
            // Success also needs one id per source row, so an import that stops early without an
            // error still counts as failed.
            return KaDataConvertController::convertKaDataS2M(ids, qobject_cast<KaVectorDataProvider*>(source.get()),
                                                             &provider, -1, -1, QString(), nullptr)
                   && ids.size() == rows;
        });
    };

    // KA_BENCH_ONLY=shp, csv or import runs that part alone (for profiling).
    const QString only = qEnvironmentVariable("KA_BENCH_ONLY");
    auto wanted = [&](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    QVector<double> shpOurs, shpPeer, csvOurs, csvPeer, impOurs, impPeer;
    long shpPeak = 0, csvPeak = 0, impPeak = 0;
    const int rounds =
        qEnvironmentVariableIsSet("KA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KA_BENCH_ROUNDS") : 5;

    // The import reads one shapefile of the layer's points, made once.
    if (wanted("import")) {
        QDir().mkpath(dir + QStringLiteral("/source"));
        // Runs outside the rounds, so its time enters no median. A failure ends the program, since
        // both sides of the import read this file.
        if (tool(QStringLiteral("ogr2ogr"),
                 {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), sourceShp, layerFile, QStringLiteral("-sql"),
                  joinSql(layerFile), QStringLiteral("-nln"), QStringLiteral("points")})
                .seconds
            < 0) {
            out << "could not write the source shapefile\n";
            return 1;
        }
    }

    for (int round = 0; round < rounds; ++round) {
        QDir(dir + QStringLiteral("/peer")).removeRecursively();
        // Old output goes first, so neither side has files to overwrite. Only the peer folder is
        // made again here; ours is left to the export.
        QDir(dir + QStringLiteral("/ours")).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/peer"));
        if (wanted("shp")) {
            const Run peer = tool(QStringLiteral("ogr2ogr"),
                                  {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                   dir + QStringLiteral("/peer/points.shp"), layerFile, QStringLiteral("-sql"),
                                   joinSql(layerFile), QStringLiteral("-nln"), QStringLiteral("points")});
            const Run ours = exportOurs(QStringLiteral("points.shp"));
            shpPeer << peer.seconds;
            shpOurs << ours.seconds;
            // Times are reduced to a median, but the peak kept is the highest of all rounds.
            shpPeak = std::max(shpPeak, ours.peakKb);
        }
        if (wanted("csv")) {
            const Run peer = tool(QStringLiteral("ogr2ogr"),
                                  {QStringLiteral("-f"), QStringLiteral("CSV"),
                                   dir + QStringLiteral("/peer/points.csv"), layerFile, QStringLiteral("-sql"),
                                   joinSql(layerFile), QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_WKT")});
            const Run ours = exportOurs(QStringLiteral("points.csv"));
            csvPeer << peer.seconds;
            csvOurs << ours.seconds;
            csvPeak = std::max(csvPeak, ours.peakKb);
        }
        if (wanted("import")) {
            const Run peer = tool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("SQLite"),
                                                              QStringLiteral("-dsco"), QStringLiteral("SPATIALITE=YES"),
                                                              dir + QStringLiteral("/peer/import.db"), sourceShp});
            const Run ours = importOurs(round);
            impPeer << peer.seconds;
            impOurs << ours.seconds;
            impPeak = std::max(impPeak, ours.peakKb);
            // The import folders lie outside the two cleared at the start of a round, so each is
            // removed here before the copies pile up on disk.
            QDir(dir + QStringLiteral("/import%1").arg(round)).removeRecursively();
        }
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    // The ratio is our time over ogr2ogr's, so below 1 means ours is faster: 2 s against 4 s
    // prints 0.5. The peak is turned from kilobytes into whole megabytes.
    auto line = [&](const char* what, const QVector<double>& ours, const QVector<double>& peer, long peak) {
        out << what << ": ours " << median(ours) << " s, ogr2ogr " << median(peer) << " s, ratio "
            << median(ours) / median(peer) << ", our peak " << peak / 1024 << " MB\n";
    };
    out << rows << " points, 5 fields, median of " << rounds << " interleaved runs, load " << load[0] << "\n";
    if (wanted("shp"))
        line("export to shapefile", shpOurs, shpPeer, shpPeak);
    if (wanted("csv"))
        line("export to CSV      ", csvOurs, csvPeer, csvPeak);
    if (wanted("import"))
        line("import shapefile   ", impOurs, impPeer, impPeak);
    return 0;
}
