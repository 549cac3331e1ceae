/*
 * Checks the shared network access manager as its callers see it: which thread it and its replies
 * live on, where its disk cache sits and how big it may grow, and what remains of a URL in a log.
 * The tests share one manager and depend on slot order: the cache home is set first, the first
 * test needs a manager not yet made, and the cache test turns the cache off again when done.
 */
#include "KaNetAccessManager.h"
#include "KaTestHttpServer.h"

#include <QFuture>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtConcurrentRun>
#include <QTest>

class TestTilesNetAccess : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_cacheHome;

private slots:
    void initTestCase()
    {
        QVERIFY(m_cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    }

    void madeOnTheGuiThreadFromAWorker()
    {
        // Nothing has made the manager yet: a worker's first call makes it
        // on the GUI thread.
        QFuture<KaNetAccessManager*> made = QtConcurrent::run([]() { return KaNetAccessManager::instance(); });
        // The loop has to keep turning here: blocking on the future would stop the GUI thread, on
        // which the worker's call makes the manager, and neither would get any further.
        while (!made.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        KaNetAccessManager* manager = made.result();
        QVERIFY(manager);
        QCOMPARE(manager->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(KaNetAccessManager::instance(), manager);
        QVERIFY(manager->cacheIsDisabled());
        QVERIFY(!manager->cache());
    }

    void getFromAWorker()
    {
        KaTest::HttpServer server;
        server.setRoute(QStringLiteral("/a"), 200, "hello");
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/a"))));
        QFuture<QNetworkReply*> sent =
            QtConcurrent::run([request]() { return KaNetAccessManager::instance()->get(request); });
        while (!sent.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QNetworkReply* reply = sent.result();
        QVERIFY(reply);
        // The request came from a worker, yet the reply belongs to the GUI thread, so it can be
        // polled, read and deleted here.
        QCOMPARE(reply->thread(), QCoreApplication::instance()->thread());
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->readAll(), QByteArray("hello"));
        reply->deleteLater();
    }

    void diskCacheIsBoundedAndUnderTheCacheLocation()
    {
        KaNetAccessManager* manager = KaNetAccessManager::instance();
        manager->setCacheIsDisabled(false);
        auto* cache = qobject_cast<QNetworkDiskCache*>(manager->cache());
        QVERIFY(cache);
        QVERIFY(cache->cacheDirectory().startsWith(m_cacheHome.path()));
        QVERIFY(cache->cacheDirectory().endsWith(QLatin1String("/tiles/"))
                || cache->cacheDirectory().endsWith(QLatin1String("/tiles")));
        // The product is 268435456 bytes; the LL makes it a 64-bit value like maximumCacheSize(),
        // as QCOMPARE wants both sides of one type.
        QCOMPARE(cache->maximumCacheSize(), 256LL * 1024 * 1024);
        manager->setCacheIsDisabled(true);
        QVERIFY(!manager->cache());
    }

    void urlsForLogsHoldNoSecrets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("query") << "https://tiles.test/1/2/3.png?tk=abc&sign=def"
                               << "https://tiles.test/1/2/3.png";
        QTest::newRow("user info") << "http://user:pw@tiles.test/a#frag"
                                   << "http://tiles.test/a";
    }
    void urlsForLogsHoldNoSecrets()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        QCOMPARE(KaNetAccessManager::urlForLog(QUrl(url)), logged);
    }
};

QTEST_MAIN(TestTilesNetAccess)
#include "tst_tiles_netaccess.moc"
