// Imports a shapefile of points (5 fields) into a new native point layer through the
// import task, started on the global pool and waited for in a local event loop as
// the layer tree does, against ogr2ogr loading the same shapefile into a new
// SpatiaLite file. Once with UTF-8 text, once with Chinese text in GBK read as
// "GB2312" (ogr2ogr given the same decoder), and once in a Pacific-centred Web
// Mercator of the file's own .prj, brought to degrees (ogr2ogr given -t_srs
// EPSG:4326). Each of our runs is this program started
// again in a child process, so its time, processor time and peak memory are
// its own; runs are interleaved, each round is printed with the machine's
// load, then the medians of five with the ratios and the processor time per
// point.
//
//   bench_attribute_import [rows] [folder]
//
// KA_BENCH_ROUNDS sets the number of rounds; KA_BENCH_CASES, a list of case
// names (utf8, gbk, pacific) separated by commas, runs only those.

#include "KaCore.h"
#include "KaFieldDefn.h"
#include "KaImportTask.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
struct Run
{
    double seconds = -1;
    double cpuSeconds = 0; // user and system
    long peakKb = 0;
};

// Starts a program with its arguments and waits for it: wall time and peak memory.
Run runProgram(const QString& program, const QStringList& args)
{
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    run.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return run;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double load()
{
    double values[3] = {0, 0, 0};
    getloadavg(values, 3);
    return values[0];
}

// A Web Mercator about 150°E, as another program writes its .prj.
const char* const kPacificPrj =
    "PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
    "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Mercator_Auxiliary_Sphere\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",150.0],PARAMETER[\"Standard_Parallel_1\",0.0],PARAMETER["
    "\"Auxiliary_Sphere_Type\",0.0],UNIT[\"Meter\",1.0]]";

// The source: a CSV of points written here, turned into a shapefile by ogr2ogr
// (projected into the .prj's system when one is given).
bool makeSource(const QString& folder, const QString& name, int rows, bool chinese, const QByteArray& prj)
{
    const QString csv = QDir(folder).filePath(name + QStringLiteral(".csv"));
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream text(&file);
    text.setCodec("UTF-8");
    text << "WKT,name,code,value,big,note\n";
    const QString word = chinese ? QStringLiteral("地点王喆") : QStringLiteral("point");
    for (int i = 0; i < rows; ++i)
        text << "\"POINT (" << (i % 1000) * 0.01 << ' ' << (i / 1000) * 0.01 << ")\"," << word << ' ' << i << ','
             << i % 97 << ',' << i * 0.5 << ',' << qint64(i) * 1000 << ",n\n";
    text.flush();
    file.close();
    QStringList args{QDir(folder).filePath(name + QStringLiteral(".shp")),
                     csv,
                     prj.isEmpty() ? QStringLiteral("-a_srs") : QStringLiteral("-s_srs"),
                     QStringLiteral("EPSG:4326"),
                     QStringLiteral("-nlt"),
                     QStringLiteral("POINT"),
                     QStringLiteral("-lco"),
                     chinese ? QStringLiteral("ENCODING=GBK") : QStringLiteral("ENCODING=UTF-8")};
    args << QStringLiteral("-oo") << QStringLiteral("AUTODETECT_TYPE=YES");
    const QString prjPath = QDir(folder).filePath(name + QStringLiteral(".prj"));
    if (!prj.isEmpty()) {
        QFile own(QDir(folder).filePath(QStringLiteral("own.prj")));
        if (!own.open(QIODevice::WriteOnly) || own.write(prj) != prj.size())
            return false;
        own.close();
        args << QStringLiteral("-t_srs") << own.fileName();
    }
    bool ok = runProgram(QStringLiteral("ogr2ogr"), args).seconds >= 0;
    if (ok && !prj.isEmpty()) {
        // The .prj exactly as the other program words it.
        QFile::remove(prjPath);
        ok = QFile::copy(QDir(folder).filePath(QStringLiteral("own.prj")), prjPath);
    }
    QFile::remove(csv);
    return ok;
}

// Our side, in its own process: a new point layer with the source's fields, the
// import task on the global pool, a local event loop until its finish.
int importOnce(const QString& shp, const QString& target, const QString& encoding, int epsg, int rows)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    std::unique_ptr<KaVectorDataProvider> source(qobject_cast<KaVectorDataProvider*>(
        KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), shp)));
    if (!source || !source->isValid())
        return 2;
    QDir().mkpath(target);
    const QString layerFile = QDir(target).filePath(QStringLiteral("ka_layer.db"));
    {
        KaLayerSpatialiteDB store(layerFile);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("import");
        properties.layerType = 1;
        properties.fields = source->featureDefn();
        if (!store.InitKaLayerDbOnCreate(properties))
            return 3;
    }
    KaLayerDataProvider provider(layerFile);
    QObject receiver;
    KaFeatureIdRanges ids;
    auto* task = new KaImportTask(&receiver);
    task->setTargetProvider(&provider);
    task->setSourceProvider(source.get());
    task->setImportEpsg(epsg);
    task->setImportEncoding(encoding);
    task->setImportFeatures(&ids);
    bool ok = false;
    QEventLoop loop;
    QObject::connect(
        task->kaSignals(), &KaTaskSignalEmitter::sigOnFinish, &receiver,
        [&](bool done) {
            ok = done;
            loop.exit(0);
        },
        Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(task, 0);
    loop.exec();
    provider.reloadDB();
    return ok && ids.size() == rows ? 0 : 4;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == QLatin1String("--ours"))
        return importOnce(args[2], args[3], args[4], args[5].toInt(), args[6].toInt());

    const int rows = args.size() > 1 ? args[1].toInt() : 1000000;
    QTemporaryDir temp(args.size() > 2 ? args[2] + QStringLiteral("/bench-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString dir = temp.path();
    QTextStream out(stdout);
    const int rounds =
        qEnvironmentVariableIsSet("KA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KA_BENCH_ROUNDS") : 5;

    struct Case
    {
        const char* label;
        QString name;
        bool chinese;
        QString ours;
        QString peer;
        QByteArray prj; // empty: the source is in degrees
    };
    const QList<Case> cases{
        {"UTF-8            ", QStringLiteral("utf8"), false, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"), {}},
        {"GB2312 (as GBK)  ", QStringLiteral("gbk"), true, QStringLiteral("GB2312"), QStringLiteral("GBK"), {}},
        {"Pacific Mercator ", QStringLiteral("pacific"), false, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"),
         kPacificPrj}};
    const QStringList only = qEnvironmentVariable("KA_BENCH_CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<Case> chosen;
    for (const Case& c : cases) {
        if (only.isEmpty() || only.contains(c.name))
            chosen << c;
    }
    for (const Case& c : chosen) {
        if (!makeSource(dir, c.name, rows, c.chinese, c.prj)) {
            out << "could not write the source shapefile\n";
            return 1;
        }
    }
    const double loadBefore = load();
    for (const Case& c : chosen) {
        const QString shp = QDir(dir).filePath(c.name + QStringLiteral(".shp"));
        QVector<double> ours, peer, oursCpu, peerCpu;
        long peak = 0, peerPeak = 0;
        for (int round = 0; round < rounds; ++round) {
            const QString peerFile = QDir(dir).filePath(QStringLiteral("peer.db"));
            QFile::remove(peerFile);
            QStringList peerArgs{QStringLiteral("-f"),
                                 QStringLiteral("SQLite"),
                                 QStringLiteral("-dsco"),
                                 QStringLiteral("SPATIALITE=YES"),
                                 QStringLiteral("-oo"),
                                 QStringLiteral("ENCODING=") + c.peer,
                                 peerFile,
                                 shp};
            if (!c.prj.isEmpty())
                peerArgs << QStringLiteral("-t_srs") << QStringLiteral("EPSG:4326");
            const Run p = runProgram(QStringLiteral("ogr2ogr"), peerArgs);
            const QString target = QDir(dir).filePath(QStringLiteral("ours"));
            QDir(target).removeRecursively();
            const Run o = runProgram(app.applicationFilePath(),
                                     {QStringLiteral("--ours"), shp, target, c.ours,
                                      QString::number(c.prj.isEmpty() ? 4326 : -1), QString::number(rows)});
            if (p.seconds < 0 || o.seconds < 0) {
                out << "a run failed (" << p.seconds << ", " << o.seconds << ")\n";
                return 1;
            }
            peer << p.seconds;
            ours << o.seconds;
            peerCpu << p.cpuSeconds;
            oursCpu << o.cpuSeconds;
            out << "  round " << round + 1 << ": ours " << o.seconds << " s, cpu " << o.cpuSeconds << " s, "
                << o.peakKb / 1024 << " MB; ogr2ogr " << p.seconds << " s, cpu " << p.cpuSeconds << " s, "
                << p.peakKb / 1024 << " MB; load " << load() << "\n";
            out.flush();
            peak = std::max(peak, o.peakKb);
            peerPeak = std::max(peerPeak, p.peakKb);
        }
        out << c.label << ": ours " << median(ours) << " s, ogr2ogr " << median(peer) << " s, ratio "
            << median(ours) / median(peer) << "; cpu ours " << median(oursCpu) << " s (" << median(oursCpu) / rows * 1e6
            << " us a point), ogr2ogr " << median(peerCpu) << " s (" << median(peerCpu) / rows * 1e6
            << " us a point), ratio " << median(oursCpu) / median(peerCpu) << "; peak ours " << peak / 1024
            << " MB, ogr2ogr " << peerPeak / 1024 << " MB\n";
        out.flush();
    }
    out << rows << " points, 5 fields, median of " << rounds << " interleaved runs, load " << loadBefore << " before, "
        << load() << " after\n";
    return 0;
}
