/*
 * Runs the network manager singleton against a local HTTP server and checks its blocking calls,
 * its asynchronous calls and what it logs. Routes are set once before the tests, and the
 * table-driven tests fetch one by path, then compare the returned bytes, what the observer
 * recorded and the file on disk. A message handler gathers log text into a shared list under a
 * mutex, because requests also run on pool threads. It has to be installed before the failing
 * requests, since one test searches that text.
 */
#include "KaNetworkManager.h"
#include "KaNetworkObserver.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"

#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QThread>
#include <QtConcurrentRun>
#include <QTest>

namespace
{
QStringList g_messages;
// Qt calls the message handler on the thread that logs, so both the append and the join take this
// lock.
QMutex g_messagesMutex;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}

QString joinedMessages()
{
    QMutexLocker lock(&g_messagesMutex);
    return g_messages.join(QLatin1Char('\n'));
}

// Records what the manager reports so that a test can compare it afterwards. An errorStatus of -1
// means no error so far. The manager gets a plain pointer to an observer on the test's stack, so a
// test must not return while a request is still running.
struct RecordingObserver : KaNetworkObserver
{
    QList<qint64> progress;
    int errorStatus = -1;
    bool finished = false;
    QByteArray data;
    QString savedPath;
    int saveCalls = 0;
    bool saved = false;

    void OnDownloadProgress(qint64 received, qint64) override { progress << received; }
    void OnDownloadError(int status, const QString&) override { errorStatus = status; }
    void OnDownloadFinished(const QByteArray& body) override
    {
        finished = true;
        data = body;
    }
    void OnSaveFile(const QString& path, bool ok) override
    {
        ++saveCalls;
        savedPath = path;
        saved = ok;
    }
    // A save alone does not count as done. The asynchronous test compares the save results right
    // after this turns true, so the save must have been reported by the time the wait loop looks
    // again.
    bool done() const { return errorStatus != -1 || finished; }
};
}

class TestNetManager : public QObject
{
    Q_OBJECT
    KaTest::HttpServer m_server;
    QString m_dir;

private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir();
        qInstallMessageHandler(collect);
        // This call comes from the main thread, ahead of the tests that use the singleton from
        // pool threads.
        KaNetworkManager::Instance();
        m_server.setRoute(QStringLiteral("/ok"), 200, "hello");
        m_server.setRoute(QStringLiteral("/empty"), 200, QByteArray());
        m_server.setRoute(QStringLiteral("/missing"), 404, "gone");
        m_server.setRoute(QStringLiteral("/nocontent"), 204, QByteArray());
        KaTest::HttpRoute stall;
        stall.stall = true;
        m_server.setRoute(QStringLiteral("/stall"), stall);
        m_server.setRoute(QStringLiteral("/big"), 200, QByteArray(256 * 1024, 'x'));
    }

    // Null puts Qt's default handler back.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Every row runs as a GET and as a POST. A failure shows as an empty array, so the body "gone"
    // of the 404 must not reach the caller.
    void blockingData_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("200") << "/ok" << QByteArray("hello");
        QTest::newRow("404") << "/missing" << QByteArray();
        QTest::newRow("204 is a failure") << "/nocontent" << QByteArray();
        QTest::newRow("stalled past the time-out") << "/stall" << QByteArray();
    }
    void blockingData()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        // The 1 is the time-out that the stalled row runs into, once here and once for the POST.
        QCOMPARE(KaNetworkManager::Instance()->GetBlockingRequestData(m_server.url(path), 1), expected);
        QCOMPARE(KaNetworkManager::Instance()->PostBlockingRequestData(m_server.url(path), "body", 1), expected);
    }

    void failuresAreLoggedWithoutQuery()
    {
        const QString url = m_server.url(QStringLiteral("/missing?tk=secret-key-123"));
        QVERIFY(KaNetworkManager::Instance()->GetBlockingRequestData(url, 5).isEmpty());
        const QString log = joinedMessages();
        // " Error:" must follow the path directly, so a query left between them would already fail
        // this check.
        QVERIFY2(log.contains(QStringLiteral("[GetBlockingRequestData] %1 Error:").arg(m_server.url("/missing"))),
                 qPrintable(log));
        // The list is not cleared between tests, so this covers all messages since initTestCase.
        QVERIFY2(!log.contains(QStringLiteral("secret-key-123")), qPrintable(log));
    }

    void emptyUrlIsRefused()
    {
        // Each call reports the refusal in its own way: a null reply, an empty array, or false.
        QCOMPARE(KaNetworkManager::Instance()->GetBlockingRequest(QString(), 1), nullptr);
        QVERIFY(KaNetworkManager::Instance()->GetBlockingRequestData(QString(), 1).isEmpty());
        RecordingObserver observer;
        QVERIFY(!KaNetworkManager::Instance()->GetNetworkByteArrayData(QString(), &observer));
    }

    void blockingCallsWorkFromWorkerThreads()
    {
        // Two threads at once, as the update check and the basemap refresh do.
        auto fetch = [this]() {
            return KaNetworkManager::Instance()->GetBlockingRequestData(m_server.url(QStringLiteral("/ok")), 10);
        };
        QFuture<QByteArray> first = QtConcurrent::run(fetch);
        QFuture<QByteArray> second = QtConcurrent::run(fetch);
        // result() blocks the main thread without running its event loop, so the fetches must be
        // able to finish without that loop.
        QCOMPARE(first.result(), QByteArray("hello"));
        QCOMPARE(second.result(), QByteArray("hello"));

        const QString path = m_dir + QStringLiteral("/worker.bin");
        QFuture<bool> download = QtConcurrent::run([this, path]() {
            return KaNetworkManager::Instance()->GetBlockingDownloadFile(m_server.url(QStringLiteral("/big")), path);
        });
        QVERIFY(download.result());
        QCOMPARE(QFileInfo(path).size(), 256 * 1024);
    }

    void blockingReplyAfterTimeoutIsStillRunning()
    {
        // A time-out does not end the request. The reply comes back non-null and unfinished, and
        // the caller has to abort and delete it.
        QNetworkReply* reply =
            KaNetworkManager::Instance()->GetBlockingRequest(m_server.url(QStringLiteral("/stall")), 1);
        QVERIFY(reply);
        QVERIFY(!reply->isFinished());
        reply->abort();
        delete reply;
    }

    void blockingDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("saveCalls");
        QTest::newRow("200") << "/big" << true << true << 1;
        // The body arrives, though empty, so the finish and one save attempt are reported, yet the
        // call returns false and leaves no file.
        QTest::newRow("empty body is not saved") << "/empty" << false << true << 1;
        QTest::newRow("404") << "/missing" << false << false << 0;
        QTest::newRow("stall") << "/stall" << false << false << 0;
    }
    void blockingDownload()
    {
        QFETCH(QString, path);
        QFETCH(bool, result);
        QFETCH(bool, finished);
        QFETCH(int, saveCalls);
        const QString target = m_dir + QStringLiteral("/download.bin");
        // A file left by an earlier row would make the exists check below meaningless.
        QFile::remove(target);
        RecordingObserver observer;
        QCOMPARE(KaNetworkManager::Instance()->GetBlockingDownloadFile(m_server.url(path), target, &observer, 1),
                 result);
        QCOMPARE(observer.finished, finished);
        QCOMPARE(observer.saveCalls, saveCalls);
        QCOMPARE(QFile::exists(target), result);
        if (result) {
            // The last progress value must be the whole body, 256 * 1024 = 262144 bytes.
            QCOMPARE(observer.progress.last(), qint64(256 * 1024));
            QVERIFY(observer.saved);
        }
        // The exact status is left open, because the stalled row has no fixed HTTP status to
        // compare with.
        if (!finished)
            QVERIFY(observer.errorStatus != -1);
    }

    void asynchronousRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("saved");
        QTest::newRow("data") << "/ok" << false << -1 << QByteArray("hello") << false;
        QTest::newRow("file") << "/ok" << true << -1 << QByteArray("hello") << true;
        QTest::newRow("empty file") << "/empty" << true << -1 << QByteArray() << false;
        QTest::newRow("404") << "/missing" << true << 404 << QByteArray() << false;
    }
    void asynchronousRequests()
    {
        QFETCH(QString, path);
        QFETCH(bool, toFile);
        QFETCH(int, errorStatus);
        QFETCH(QByteArray, data);
        QFETCH(bool, saved);
        const QString target = m_dir + QStringLiteral("/async.bin");
        QFile::remove(target);
        RecordingObserver observer;
        const bool sent = toFile
                              ? KaNetworkManager::Instance()->GetNetworkDataFile(target, m_server.url(path), &observer)
                              : KaNetworkManager::Instance()->GetNetworkByteArrayData(m_server.url(path), &observer);
        QVERIFY(sent);
        // The wait runs the event loop, in which the reply is delivered, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(observer.done(), 20000);
        QCOMPARE(observer.errorStatus, errorStatus);
        QCOMPARE(observer.data, data);
        QCOMPARE(observer.saved, saved);
        QCOMPARE(QFile::exists(target), saved);
        if (toFile && errorStatus == -1)
            QCOMPARE(observer.saveCalls, 1);
    }

    void asynchronousWithoutObserverSendsNothing()
    {
        // Earlier tests fetched /ok too, so the count must start from zero.
        m_server.clearRequests();
        const QString target = m_dir + QStringLiteral("/none.bin");
        QVERIFY(!KaNetworkManager::Instance()->GetNetworkDataFile(target, m_server.url("/ok"), nullptr));
        QVERIFY(!KaNetworkManager::Instance()->GetNetworkByteArrayData(m_server.url("/ok"), nullptr));
        // Runs the event loop for 50 ms, so that a request sent by mistake could still reach the
        // server and be counted.
        QTest::qWait(50);
        QCOMPARE(m_server.hits(QStringLiteral("/ok")), 0);
    }
};

QTEST_GUILESS_MAIN(TestNetManager)
#include "tst_net_manager.moc"
