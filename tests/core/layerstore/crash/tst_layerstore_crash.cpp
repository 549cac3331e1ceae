#include "LayerstoreTestUtil.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace LayerstoreTest;

// A writer killed in the middle of a batch insert leaves a sound file that
// holds either the whole batch or none of it.
class TestLayerstoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeBatchOrNone_data()
    {
        QTest::addColumn<qint64>("walBytes");
        QTest::newRow("early in the batch") << qint64(1);
        QTest::newRow("deep in the batch") << qint64(4 * 1024 * 1024);
    }

    void killedWriterLeavesWholeBatchOrNone()
    {
        QFETCH(qint64, walBytes);
        const int batch = 150000;
        QTemporaryDir dir;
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
        QVERIFY(writer.waitForStarted(60000));
        QByteArray output;
        auto started = [&]() {
            output += writer.readAllStandardOutput();
            return output.contains("writing") || writer.state() != QProcess::Running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(started(), 120000);
        // The log grows while the uncommitted batch spills out of the page cache.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + QStringLiteral("-wal")).size() >= walBytes || writer.state() != QProcess::Running,
                                 120000);
        const bool killedRunning = writer.state() == QProcess::Running;
        if (killedRunning)
            ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(60000));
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
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM attribute")), QString::number(count));
        KaFeature f(store.featureDefn());
        QVERIFY(store.getFeature(f, 10));
        QCOMPARE(f.attribute(QStringLiteral("n")).toInt(), 9);
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreCrash)
#include "tst_layerstore_crash.moc"
