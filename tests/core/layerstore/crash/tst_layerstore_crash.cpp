#include "KaTestSupport.h"
#include "LayerstoreTestUtil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace LayerstoreTest;

// A writer killed in the middle of a batch insert leaves a sound file that
// holds either the whole batch or none of it.
class TestLayerstoreCrash : public QObject
{
    Q_OBJECT

    // Folders of the runs live in the test's program folder, emptied at
    // start: a run cut off leaves its gigabytes there for the next run to
    // remove, not in /tmp.
    QString m_work;

    QString workTemplate() const
    {
        return m_work.isEmpty() ? QDir::tempPath() + QStringLiteral("/tst_layerstore_crash-XXXXXX")
                                : m_work + QStringLiteral("/run-XXXXXX");
    }

private slots:
    void initTestCase() { m_work = KaTest::resetProgramDir(); }

    void killedWriterLeavesWholeBatchOrNone_data()
    {
        QTest::addColumn<qint64>("walBytes");
        QTest::newRow("early in the batch") << qint64(1);
        QTest::newRow("deep in the batch") << qint64(4 * 1024 * 1024);
    }

    void killedWriterLeavesWholeBatchOrNone()
    {
        QFETCH(qint64, walBytes);
        // More pages than a batch's page cache holds, so that the log grows
        // before the commit.
        const int batch = 300000;
        QTemporaryDir dir(workTemplate());
        {
            auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
            QVERIFY(store);
            QList<KaFeature> first;
            for (int i = 0; i < 10; ++i)
                first << feature(*store, QStringLiteral("POINT (%1 1)").arg(i), {{QStringLiteral("n"), i}});
            QVERIFY(store->addFeatures(first));
        }
        const QString path = layerPath(dir.path());

        QProcess writer;
        writer.start(QStringLiteral(KA_CRASH_WRITER), {path, QString::number(batch)});
        QVERIFY(writer.waitForStarted(KaTest::patienceMs()));
        QByteArray output;
        auto started = [&]() {
            output += writer.readAllStandardOutput();
            return output.contains("writing") || writer.state() != QProcess::Running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(started(), 120000);
        // The log grows while the uncommitted batch spills out of the page cache.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(path + QStringLiteral("-wal")).size() >= walBytes || writer.state() != QProcess::Running, 120000);
        const bool killedRunning = writer.state() == QProcess::Running;
        if (killedRunning)
            ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(KaTest::patienceMs()));
        if (killedRunning)
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        else
            qWarning("the writer finished before it could be killed");

        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        const qint64 count = store.featureCount();
        QVERIFY2(count == 10 || count == 10 + batch, qPrintable(QString::number(count)));
        if (killedRunning)
            QCOMPARE(count, qint64(10));
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM attribute")), QString::number(count));
        KaFeature f(store.featureDefn());
        QVERIFY(store.getFeature(f, 10));
        QCOMPARE(f.attribute(QStringLiteral("n")).toInt(), 9);
    }

    // Runs that create layer files one after another, each killed at a random
    // moment within its second creation: every file left is a whole layer
    // file, and the next open clears what the cut creation left behind.
    void killedCreationLeavesNoLayerOrAWholeOne()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const int runs = 40;
        int cut = 0;
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir dir(workTemplate());
            QProcess writer;
            writer.start(QStringLiteral(KA_CRASH_WRITER), {QStringLiteral("create"), dir.path(), QStringLiteral("3")});
            QVERIFY(writer.waitForStarted(KaTest::patienceMs()));
            QByteArray output;
            auto seen = [&](const char* line) {
                output += writer.readAllStandardOutput();
                return output.contains(line) || writer.state() != QProcess::Running;
            };
            QTRY_VERIFY_WITH_TIMEOUT(seen("creating 1\n"), 120000);
            // The kill falls anywhere in one and a half times the first creation.
            const QRegularExpressionMatch first =
                QRegularExpression(QStringLiteral("created 0 (\\d+)")).match(QString::fromLatin1(output));
            QVERIFY2(first.hasMatch(), output.constData());
            QThread::usleep(random.bounded(first.captured(1).toUInt() * 3 / 2 + 1));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(KaTest::patienceMs()));
            output += writer.readAllStandardOutput();
            if (!output.contains("created 1\n"))
                ++cut;

            for (int i = 0; i < 3; ++i) {
                const QString folder = dir.filePath(QString::number(i));
                const QString path = folder + QStringLiteral("/ka_layer.db");
                const QString where = QStringLiteral("seed %1 run %2 layer %3").arg(seed).arg(run).arg(i);
                if (!QFileInfo::exists(path)) {
                    QVERIFY2(i > 0, qPrintable(where));
                    // Opened again, the place holds nothing but what a new creation makes.
                    {
                        KaLayerSpatialiteDB store(path);
                    }
                    QVERIFY2(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty(), qPrintable(where));
                    continue;
                }
                KaLayerSpatialiteDB store(path);
                QVERIFY2(store.isValid(), qPrintable(where + QLatin1Char(' ') + store.openError()));
                QCOMPARE(store.layerName(), QStringLiteral("created"));
                QVERIFY2(!QFileInfo::exists(path + QStringLiteral(".creating")), qPrintable(where));
                QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
                QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("0"));
            }
        }
        // Most kills must land inside a creation, or the runs prove little.
        QVERIFY2(cut >= runs / 2, qPrintable(QStringLiteral("%1 of %2 kills inside a creation").arg(cut).arg(runs)));
    }

    void manyLayersOpenUnderTheUsualLimit_data()
    {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<int>("count");
        QTest::newRow("soft limit 1024") << QStringLiteral("soft") << 2000;
        QTest::newRow("hard limit 1024 as well") << QStringLiteral("hard") << 2000;
        QTest::newRow("descriptors used up") << QStringLiteral("starved") << 100;
    }

    // 2,000 layers open at once in a process started with the usual limit
    // of 1,024 open files, soft or hard, each written, read and drawn: the
    // connections of idle layers are closed until used again. Where the
    // descriptors are used up, a layer that cannot be opened says it lacks
    // file descriptors, never that its file is damaged.
    void manyLayersOpenUnderTheUsualLimit()
    {
        QFETCH(QString, limits);
        QFETCH(int, count);
        QTemporaryDir dir(workTemplate());
        QProcess child;
        child.start(QStringLiteral(KA_CRASH_WRITER),
                    {QStringLiteral("open"), dir.path(), QString::number(count), limits});
        QVERIFY(child.waitForStarted(KaTest::patienceMs()));
        // A stall ends the run, not a busy machine: the child tells every 50
        // layers it got through, and is given three minutes for each 50.
        QByteArray told;
        QElapsedTimer quiet;
        quiet.start();
        while (!child.waitForFinished(1000) && child.state() != QProcess::NotRunning) {
            const QByteArray more = child.readAllStandardOutput();
            if (!more.isEmpty()) {
                told += more;
                quiet.restart();
            }
            QVERIFY2(quiet.elapsed() < 180000,
                     qPrintable(QStringLiteral("the child stalled for three minutes after: %1")
                                    .arg(QString::fromUtf8(told.trimmed().split('\n').last()))));
        }
        told += child.readAllStandardOutput();
        const QString output = QString::fromUtf8(told);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output + QString::fromUtf8(child.readAllStandardError())));
        auto figure = [&](const QString& name) {
            const QRegularExpressionMatch match = QRegularExpression(name + QStringLiteral(" (\\d+)")).match(output);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        const int valid = figure(QStringLiteral("valid"));
        const QStringList errors =
            output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^error ")));
        // Every layer that opened is written, read and drawn, whatever else is short.
        QVERIFY2(valid > 0, qPrintable(output));
        QCOMPARE(figure(QStringLiteral("written")), valid);
        QCOMPARE(figure(QStringLiteral("drawn")), valid);
        if (limits != QLatin1String("starved")) {
            QVERIFY2(valid == count && errors.isEmpty(), qPrintable(output));
            // At most four descriptors a layer where the soft limit could be
            // raised (its file, log and shared memory, and the file of a
            // drawing connection SQLite keeps for the next open); well under
            // the limit where it could not.
            const int files = figure(QStringLiteral("files"));
            QVERIFY2(limits == QLatin1String("soft") ? files <= 4 * count + 200 : files < 700, qPrintable(output));
            return;
        }
        QVERIFY2(valid < count && !errors.isEmpty(), qPrintable(output));
        for (const QString& error : errors)
            QVERIFY2(error.contains(QStringLiteral("too many open files")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreCrash)
#include "tst_layerstore_crash.moc"
