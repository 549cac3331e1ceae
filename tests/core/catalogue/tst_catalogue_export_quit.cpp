// An export cut short by the program's quit: stopped, or left behind by a
// process that ends without waiting for it (the quit's last resort, or a
// kill), it leaves no file under the export's name.
#include "KaTestSupport.h"
#include "KaBackgroundTasks.h"
#include "KaCore.h"
#include "KaDataConvertController.h"
#include "KaExportTask.h"
#include "KaLayerDataProvider.h"
#include "KaMemoryProvider.h"
#include "KaPoint.h"
#include "KaPointLayerFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
// Enough points that an export is still writing when the child acts.
constexpr int kPoints = 300000;

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

QString stagedFile(const QString& target)
{
    return KaTest::stagedExportFile(target, 256 * 1024);
}

const char kPointsUri[] = "?geometry=Point&field=n:integer&srs=EPSG:4326&index=no";

// Does nothing but count.
class Watcher : public KaDataConvertController::KaDataConvertObserver
{
public:
    void onStart(qint64) override {}
    void onProgress(qint64, qint64) override {}
    void onFinish(bool) override {}
};

// A target that asks the export to stop when a write begins once it holds
// stopAfter features, and counts what it takes after that.
class StoppingTarget : public KaMemoryProvider
{
public:
    StoppingTarget(Watcher& watcher, qint64 stopAfter)
        : KaMemoryProvider(QString::fromLatin1(kPointsUri))
        , m_watcher(watcher)
        , m_stopAfter(stopAfter)
    {
    }
    bool addFeatures(QList<KaFeature>& features, Flags flags) override
    {
        if (held >= m_stopAfter && heldAtStop < 0) {
            heldAtStop = held;
            m_watcher.stop();
        }
        const bool ok = KaMemoryProvider::addFeatures(features, flags);
        held += features.size();
        return ok;
    }
    qint64 held = 0;
    qint64 heldAtStop = -1;

private:
    Watcher& m_watcher;
    const qint64 m_stopAfter;
};

// The child: exports the source into the target on the global pool, and once
// the export is writing, does what mode says: "stop" as the quit asks first,
// "leave" as the quit's last resort (give the tasks up, then _exit), "hold"
// waits to be killed.
int runChild(const QByteArray& mode)
{
    KaCore::initialize();
    KaLayerDataProvider source(qEnvironmentVariable("KA_EXPORT_SOURCE"));
    if (!source.isValid())
        return 10;
    const QString target = qEnvironmentVariable("KA_EXPORT_TARGET");
    auto* task = new KaExportTask;
    task->setExportName(target);
    task->setSourceProvider(&source);
    std::atomic<int> finished{-1};
    QObject::connect(task->kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish,
                     [&finished](bool ok) { finished = ok; });
    QThreadPool::globalInstance()->start(task);
    QElapsedTimer clock;
    clock.start();
    while (stagedFile(target).isEmpty() && finished < 0 && clock.elapsed() < 60000)
        QThread::msleep(5);
    if (finished >= 0) {
        std::printf("finished before the quit\n");
        return 11;
    }
    std::printf("writing\n");
    std::fflush(stdout);
    if (mode == "stop") {
        clock.restart();
        KaBackgroundTasks::stopAll();
        const bool done = QThreadPool::globalInstance()->waitForDone(10000);
        std::printf("stopped in %lld ms, finished %d\n", clock.elapsed(), finished.load());
        return done ? 0 : 12;
    }
    if (mode == "leave") {
        KaBackgroundTasks::discardAll(500);
        ::_exit(1);
    }
    for (;;)
        ::pause();
}
}

class tst_catalogue_export_quit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_source;
    int m_case = 0;

    // Starts a child exporting the large layer into target in mode and
    // returns once it is writing (or has ended).
    void startChild(QProcess& child, const QString& mode, const QString& target)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KA_EXPORT_CHILD"), mode);
        env.insert(QStringLiteral("KA_EXPORT_SOURCE"), m_source);
        env.insert(QStringLiteral("KA_EXPORT_TARGET"), target);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        child.waitForStarted();
        QElapsedTimer clock;
        clock.start();
        while (!child.readAllStandardOutput().contains("writing") && child.state() == QProcess::Running
               && clock.elapsed() < 60000)
            child.waitForReadyRead(50);
    }

    static QStringList stagingFolders(const QString& folder)
    {
        return QDir(folder).entryList({QStringLiteral(".kaexport-*")}, QDir::Dirs | QDir::Hidden | QDir::System);
    }

    // A folder holding a file and, when locked is set, a lock file of the
    // name ours have that anyone may lock.
    static bool plantFolder(const QString& path, bool withLock)
    {
        return QDir().mkpath(path) && writeSmall(path + QStringLiteral("/kept.txt"))
               && (!withLock || writeSmall(path + QStringLiteral("/.kaexport.lock")));
    }

    static bool writeSmall(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        QVERIFY(m_dir.isValid());
        m_source =
            KaTest::writePointCatalogue(m_dir.filePath(QStringLiteral("fixture")), QStringLiteral("points"), kPoints);
        QVERIFY(!m_source.isEmpty());
    }

    void cutShort_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("stopped: shapefile") << "stop"
                                            << "shp";
        QTest::newRow("stopped: CSV") << "stop"
                                      << "csv";
        QTest::newRow("left without waiting: shapefile") << "leave"
                                                         << "shp";
        QTest::newRow("left without waiting: CSV") << "leave"
                                                   << "csv";
        QTest::newRow("killed: shapefile") << "hold"
                                           << "shp";
    }

    void cutShort()
    {
        QFETCH(QString, mode);
        QFETCH(QString, suffix);
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        // An earlier export of that name stays as it was.
        const QString target = folder + QStringLiteral("/exported.") + suffix;
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();
        const QByteArray before = digestOf(target);

        QProcess child;
        startChild(child, mode, target);
        if (mode == QLatin1String("hold")) {
            // Killed while it writes: nothing can run any more.
            QVERIFY(!stagedFile(target).isEmpty());
            ::kill(pid_t(child.processId()), SIGKILL);
        }
        QVERIFY(child.waitForFinished(KaTest::patienceMs()));
        const QByteArray output = child.readAllStandardOutput();
        if (mode == QLatin1String("stop")) {
            QVERIFY2(child.exitCode() == 0, output.constData());
            const QRegularExpressionMatch stopped =
                QRegularExpression(QStringLiteral("stopped in (\\d+) ms, finished 0")).match(QString::fromUtf8(output));
            QVERIFY2(stopped.hasMatch(), output.constData());
            QVERIFY2(stopped.captured(1).toInt() < 1000, output.constData());
        } else if (mode == QLatin1String("leave")) {
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 1, output.constData());
        }

        QCOMPARE(QDir(folder).entryList({QStringLiteral("exported.*")}, QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(target).fileName()});
        QCOMPARE(digestOf(target), before);
        // Stopped or given up, the staged files are gone too; a kill leaves
        // them only under the staging folder's own name.
        const QStringList staging = stagingFolders(folder);
        if (mode == QLatin1String("hold"))
            QCOMPARE(staging.size(), 1);
        else
            QVERIFY2(staging.isEmpty(), qPrintable(staging.join(QLatin1Char(' '))));
    }

    // Batches grow to tens of thousands of features, which take seconds to
    // write on a busy machine: a stop asked while one is being written waits
    // for a small piece of it only, not for the rest of the batch.
    void stopWaitsForOnePieceOfABatch()
    {
        KaMemoryProvider source(QString::fromLatin1(kPointsUri));
        QList<KaFeature> points;
        for (int i = 0; i < 100000; ++i) {
            KaFeature f(source.featureDefn());
            f.setField(0, i);
            const KaPoint point(i % 360 - 180.0, i / 360 * 0.1 - 80.0);
            f.setGeometry(&point);
            points << f;
        }
        QVERIFY(source.addFeatures(points));
        Watcher watcher;
        // After batches of 2,000, 4,000, 8,000 and 16,000 features.
        StoppingTarget target(watcher, 30000);
        QVERIFY(!KaDataConvertController::convertKaDataS2S(&source, &target, KaFeatureRequest(), {}, &watcher));
        QCOMPARE(target.heldAtStop, qint64(30000));
        QVERIFY2(target.held - target.heldAtStop <= 2000, QByteArray::number(target.held).constData());
    }

    // The next export into a folder removes what an export killed there
    // left; a staging folder a live export holds, and anything that is not
    // one of ours, stays.
    void nextExportRemovesWhatAKilledOneLeft()
    {
        const QString folder = m_dir.filePath(QStringLiteral("next export"));
        QVERIFY(QDir().mkpath(folder));
        QProcess killed;
        startChild(killed, QStringLiteral("hold"), folder + QStringLiteral("/killed.shp"));
        QVERIFY(!stagedFile(folder + QStringLiteral("/killed.shp")).isEmpty());
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(KaTest::patienceMs()));
        const QStringList stale = stagingFolders(folder);
        QCOMPARE(stale.size(), 1);

        QProcess live;
        startChild(live, QStringLiteral("hold"), folder + QStringLiteral("/live.csv"));
        const QString liveFile = stagedFile(folder + QStringLiteral("/live.csv"));
        QVERIFY(!liveFile.isEmpty());

        // Not ours: a name of another length, a folder without our lock
        // file, a link to a folder with a lock anyone can take, a lock file
        // that is a folder, and a folder without the leading dot.
        const QString outside = m_dir.filePath(QStringLiteral("outside"));
        const QStringList planted = {QStringLiteral(".kaexport-abc"), QStringLiteral(".kaexport-Abcdef"),
                                     QStringLiteral(".kaexport-Linked"), QStringLiteral(".kaexport-Folder"),
                                     QStringLiteral("kaexport-Abcdef")};
        QVERIFY(plantFolder(folder + QLatin1Char('/') + planted.at(0), true));
        QVERIFY(plantFolder(folder + QLatin1Char('/') + planted.at(1), false));
        QVERIFY(plantFolder(outside, true));
        QVERIFY(QFile::link(outside, folder + QLatin1Char('/') + planted.at(2)));
        QVERIFY(plantFolder(folder + QLatin1Char('/') + planted.at(3) + QStringLiteral("/.kaexport.lock"), false));
        QVERIFY(plantFolder(folder + QLatin1Char('/') + planted.at(4), true));

        const QString small =
            KaTest::writePointCatalogue(m_dir.filePath(QStringLiteral("small")), QStringLiteral("small"), 20);
        QVERIFY(!small.isEmpty());
        KaLayerDataProvider source(small);
        KaExportTask task;
        task.setAutoDelete(false);
        task.setExportName(folder + QStringLiteral("/small.csv"));
        task.setSourceProvider(&source);
        bool finished = false;
        QObject::connect(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish,
                         [&finished](bool ok) { finished = ok; });
        task.run();
        QVERIFY(finished);

        QVERIFY(QFileInfo(folder + QStringLiteral("/small.csv")).size() > 0);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.kaexport.lock")));
        QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + stale.first()), qPrintable(stale.first()));
        QVERIFY(QFileInfo::exists(liveFile));
        for (const QString& name : planted)
            QVERIFY2(
                QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral("/kept.txt"))
                    || QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral("/.kaexport.lock/kept.txt")),
                qPrintable(name));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/.kaexport.lock")));
        QCOMPARE(stagingFolders(folder).size(), 5);

        ::kill(pid_t(live.processId()), SIGKILL);
        QVERIFY(live.waitForFinished(KaTest::patienceMs()));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray mode = qgetenv("KA_EXPORT_CHILD");
    if (!mode.isEmpty())
        return runChild(mode);
    tst_catalogue_export_quit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_catalogue_export_quit.moc"
