/*
 * Tests the update check that KaCoreModule::CheckUpdate answers before it returns, against one
 * local HTTP server shared by the whole class. A typical test publishes a description or sets a
 * route, calls the check, and then compares the return value, updaterPath, the files in programDir
 * or the captured log. Routes that replace a published answer are set after publish, so that order
 * matters. The last tests look at the request headers and the release notes object directly,
 * without a running check.
 */
#include "KaMapVersionLog.h"
#include "KaUpdateTestServer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace UpdateTest;

class TestUpdateForeground : public QObject
{
    Q_OBJECT
    Server* m_server = nullptr;

private slots:
    void initTestCase()
    {
        // The collector goes in before the server exists, so messages from its construction are
        // captured too; later tests read them back through log().
        qInstallMessageHandler(collect);
        m_server = new Server;
    }

    void cleanupTestCase()
    {
        // The server goes first, while the collector is still installed; passing nullptr
        // afterwards restores Qt's default handler.
        delete m_server;
        qInstallMessageHandler(nullptr);
    }

    // Qt Test calls this before each test function and also before each data row, so a row starts
    // with a.dll holding "library a" whatever the previous one did.
    void init()
    {
        m_server->reset();
        writeFile(m_server->programDir + QStringLiteral("/bin/a.dll"), "library a");
    }

    void reportsUpdates_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("publishedA");
        QTest::addColumn<bool>("expected");
        // The digest published here matches the file init() wrote, so neither version nor content
        // gives a reason to update. The next two rows change one of them each, which shows that
        // either difference is enough on its own.
        QTest::newRow("same version, same files") << "5.3.0" << QByteArray("library a") << false;
        QTest::newRow("same version, changed file") << "5.3.0" << QByteArray("library a2") << true;
        QTest::newRow("older but different version") << "5.2.0" << QByteArray("library a") << true;
    }
    void reportsUpdates()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, publishedA);
        QFETCH(bool, expected);
        m_server->publish(version, {{QStringLiteral("bin/a.dll"), md5(publishedA)}});
        // A marker value rather than an empty string: the description lists no KaAutoUpdate.exe,
        // so the check must leave the argument alone even when it reports an update.
        QString updaterPath = QStringLiteral("untouched");
        QCOMPARE(KaCoreModule::CheckUpdate(updaterPath, 10), expected);
        QCOMPARE(updaterPath, QStringLiteral("untouched"));
        // The check only reports: a.dll keeps its old content even in the row where the published
        // digest is that of "library a2".
        QCOMPARE(readFile(m_server->programDir + QStringLiteral("/bin/a.dll")), QByteArray("library a"));
    }

    void refreshesTheUpdaterProgram()
    {
        const QByteArray updater = "new updater program";
        // Two files differ from the description, yet only the updater is served and expected on
        // disk; a.dll is there as an ordinary changed file.
        m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("bin/a.dll"), md5("library a2")},
                                                    {QStringLiteral("KaAutoUpdate.exe"), md5(updater)}});
        m_server->serveFile(QStringLiteral("KaAutoUpdate.exe"), updater);
        QString updaterPath;
        QVERIFY(KaCoreModule::CheckUpdate(updaterPath, 10));
        QCOMPARE(updaterPath, m_server->programDir + QStringLiteral("/KaAutoUpdate.exe"));
        QCOMPARE(readFile(updaterPath), updater);
    }

    void updaterIsNeverWrittenThroughALink()
    {
        const QByteArray updater = "new updater program";
        m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("KaAutoUpdate.exe"), md5(updater)}});
        m_server->serveFile(QStringLiteral("KaAutoUpdate.exe"), updater);
        // cleanPath resolves the ".." textually, so the target is a sibling of programDir and a
        // write that followed the link would land outside the program directory.
        const QString outside = QDir::cleanPath(m_server->programDir + QStringLiteral("/../outside.exe"));
        writeFile(outside, "victim");
        // The link takes the name the updater normally gets, as refreshesTheUpdaterProgram()
        // shows, so the check meets it at its first choice of path.
        QVERIFY(QFile::link(outside, m_server->programDir + QStringLiteral("/KaAutoUpdate.exe")));
        QString updaterPath;
        KaCoreModule::CheckUpdate(updaterPath, 10);
        QCOMPARE(readFile(outside), QByteArray("victim"));
        // The file went to the next free name instead.
        QCOMPARE(updaterPath, m_server->programDir + QStringLiteral("/KaAutoUpdate_1.exe"));
        QCOMPARE(readFile(updaterPath), updater);
        // This file lies beside programDir, so the test removes it itself.
        QFile::remove(outside);
    }

    // Each row names the download that is slowed down: first the description, then the updater,
    // which is requested only once the description has been accepted.
    void downloadsHaveADeadline_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("description") << "upgrade.xml";
        QTest::newRow("updater") << "KaAutoUpdate.exe";
    }
    void downloadsHaveADeadline()
    {
        QFETCH(QString, path);
        const QByteArray updater = "new updater program";
        const QByteArray xml =
            m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("KaAutoUpdate.exe"), md5(updater)}});
        KaTest::HttpRoute trickle;
        // The body is the correct one in both rows, so slowness is the only reason the check can
        // have to fail. With "upgrade.xml" the published xml is trickled, otherwise the updater
        // bytes.
        trickle.body = path == QLatin1String("upgrade.xml") ? xml : updater;
        trickle.trickleMs = 250;
        m_server->http.setRoute(m_server->base + QLatin1Char('/') + path, trickle);
        QElapsedTimer timer;
        timer.start();
        QString updaterPath;
        QVERIFY(!KaCoreModule::CheckUpdate(updaterPath, 1));
        QVERIFY(updaterPath.isEmpty());
        // The bound is in milliseconds and far above the limit of 1 passed to the check, which
        // leaves room for slow machines while still catching a download that is never cut off.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void redirectTargetIsLoggedWithoutQuery()
    {
        KaTest::HttpRoute moved;
        moved.status = 302;
        // The target carries both a query and a fragment, so the log test below can tell the kept
        // part, scheme to path, from the dropped part.
        moved.headers.append(qMakePair(QByteArray("Location"),
                                       QByteArray("http://127.0.0.1:1/elsewhere/upgrade.xml?token=s3cret#part")));
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), moved);
        QString updaterPath;
        // The redirect must not lead to a reported update, whatever the target would answer.
        QVERIFY(!KaCoreModule::CheckUpdate(updaterPath, 5));
        QVERIFY2(log().contains(QStringLiteral("redirect: http://127.0.0.1:1/elsewhere/upgrade.xml")),
                 qPrintable(log()));
        QVERIFY2(!log().contains(QStringLiteral("s3cret")), qPrintable(log()));
    }

    void refusesUnsignedDescriptions()
    {
        m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("KaAutoUpdate.exe"), md5("evil")}});
        // The signature is a real one made by the server's key, but over different bytes. It
        // therefore tests that the signature is matched against the description itself, not merely
        // that it is well formed.
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200,
                                m_server->sign("other bytes").toBase64());
        m_server->serveFile(QStringLiteral("KaAutoUpdate.exe"), "evil");
        QString updaterPath;
        QVERIFY(!KaCoreModule::CheckUpdate(updaterPath, 10));
        QVERIFY(updaterPath.isEmpty());
        // Refusal has to come before the download: the updater is served with a matching digest,
        // so its absence on disk shows that the description was rejected first.
        QVERIFY(!QFile::exists(m_server->programDir + QStringLiteral("/KaAutoUpdate.exe")));
        QVERIFY(log().contains(QStringLiteral("[CheckUpdate] upgrade.xml is not signed by the update key")));
    }

    // Nothing is published here, so the check finds no description and must answer false rather
    // than treat the failure as news.
    void missingDescriptionIsNoUpdate()
    {
        QString updaterPath;
        QVERIFY(!KaCoreModule::CheckUpdate(updaterPath, 10));
    }

    void makersServerGetsItsReferer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("referer");
        QTest::newRow("makers' server") << "https://download.kalmora.com/kalmora/pc/update/upgrade.xml"
                                        << QByteArray("https://download.kalmora.com/");
        // An empty expected value stands for a header that is not set, because rawHeader returns
        // an empty array for a missing name.
        QTest::newRow("other server") << "http://127.0.0.1:8080/kalmora/pc/update/upgrade.xml" << QByteArray();
    }
    void makersServerGetsItsReferer()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, referer);
        QCOMPARE(KaUpdateSupport::makeRequest(url).rawHeader("referer"), referer);
    }

    void releaseNotesAreEmpty()
    {
        KaMapVersionLog* notes = KaMapVersionLog::Instance();
        QCOMPARE(notes, KaMapVersionLog::Instance());
        QVERIFY(notes->GetDescribeUrl(QStringLiteral("5.3.0")).isEmpty());
        QVERIFY(notes->GetKaHistoryVersion().isEmpty());
        // Release comes last, after the final use of notes, since the pointer belongs to the
        // shared instance.
        KaMapVersionLog::Release();
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateForeground)
#include "tst_update_foreground.moc"
