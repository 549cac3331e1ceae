/*
 * Raises GDAL messages through CPLError and checks that a logger installed in KaCore gets each one
 * at the expected level, or gets none when the minimum level is above it.
 */
#include "KaCore.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <cpl_error.h>

class TestKaCoreGdalLog : public QObject
{
    Q_OBJECT
private slots:
    void gdalMessagesReachTheLogger_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("level"); // 0: filtered out
        QTest::newRow("failure") << int(CE_Failure) << 2 << 4;
        QTest::newRow("warning") << int(CE_Warning) << 2 << 3;
        QTest::newRow("debug shown") << int(CE_Debug) << 1 << 1;
        QTest::newRow("debug filtered") << int(CE_Debug) << 2 << 0;
    }
    void gdalMessagesReachTheLogger()
    {
        QFETCH(int, category);
        QFETCH(int, minLevel);
        QFETCH(int, level);
        KaCore::initialize();
        QList<QPair<QString, int>> lines;
        QMutex mutex;
        KaCore::installLogger([&](const QString& text, KaLogLevel l) {
            QMutexLocker locker(&mutex);
            lines.append(qMakePair(text, int(l)));
        });
        KaCore::setLoggerLevel(minLevel);
        CPLError(CPLErr(category), CPLE_AppDefined, "message from gdal");
        // The logger captures the local list and mutex by reference, so it is taken out, and the
        // level put back, before the checks below, which may leave the function early.
        KaCore::installLogger(KaCore::LoggerFunction());
        KaCore::setLoggerLevel(KaLogInfo);

        if (level == 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].first.contains(QLatin1String("message from gdal")));
        QCOMPARE(lines[0].second, level);
    }
};

QTEST_GUILESS_MAIN(TestKaCoreGdalLog)
#include "tst_kacore_gdal_log.moc"
