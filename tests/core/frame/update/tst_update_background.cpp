/*
 * Runs the background update check against a local signed server and looks at three things
 * afterwards: the manifest, the update folder and the log. Most tests publish an update, spoil one
 * part of it, call runCheck(), which blocks until the thread is done, and then read the result.
 * The program also starts itself again as a child process, steered by environment variables, to
 * have a download that can be killed and one that stays live. One Server is kept for the whole run
 * and reset before each test function and data row.
 */
#include "KaTestSupport.h"
#include "KaBackgroundUpdateThread.h"
#include "KaNetworkManager.h"
#include "KaUpdateFileWriter.h"
#include "KaUpdateTestServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace UpdateTest;

namespace
{
const QByteArray kNewA = "new library a";
const QByteArray kSame = "unchanged text";
const QByteArray kNewD = "new data d";

// A missing or unreadable manifest becomes an empty object, so its finish flag reads false and its
// file list empty. The failure tests depend on that.
QJsonObject readManifest(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Peak resident memory of this process in kB; resetPeak() sets it to the
// current resident size.
qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:    1234 kB" loses its six-character label and is trimmed, and the
        // first word gives 1234.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    // Reached only when the line is absent, as on a system without this proc file.
    return -1;
}

bool resetPeak()
{
    // On Linux, writing 5 to clear_refs resets the peak. The file is flushed and closed when refs
    // goes out of scope, so the reset is done before the caller reads the peak.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QStringList manifestFiles(const QJsonObject& manifest)
{
    QStringList names;
    for (const QJsonValue& value : manifest.value(QStringLiteral("files")).toArray())
        names << value.toObject().value(QStringLiteral("file")).toString();
    return names;
}

// Blocks until the check thread has ended. QVERIFY only leaves this helper, so after a failed wait
// the test is marked as failed but the caller goes on. The defaults of one second keep the cases
// short in which a file is tried six times.
void runCheck(int timeoutSeconds = 1, int deadlineSeconds = 1)
{
    KaBackgroundUpdateThread thread;
    thread.setRequestTimeout(timeoutSeconds);
    thread.setDownloadDeadline(deadlineSeconds);
    thread.start();
    QVERIFY(thread.wait(KaTest::patienceMs()));
}

// The partial files the downloads of name left in the update folder.
QStringList partialFiles(const QString& updateDir, const QString& name)
{
    // For "bin/a.dll" this looks in the bin folder of the update folder for ".a.dll.part-*". The
    // leading dot makes such files hidden, so without QDir::Hidden they would not be listed. A
    // missing folder gives an empty list.
    const QFileInfo info(updateDir + QLatin1Char('/') + name);
    QStringList found;
    for (const QFileInfo& entry : QDir(info.path())
                                      .entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".part-*")},
                                                     QDir::Files | QDir::Hidden))
        found << entry.filePath();
    return found;
}

// A child of this test in the same program folder: "download" runs the
// update check against the address given and waits to be killed; "hold"
// writes part of a file of the update as a live download does and waits.
int runChild(const QByteArray& mode)
{
    // The child does not build a Server, which would reset the folder and make new keys. It uses
    // the config file the parent has written and takes only the address from the environment.
    KaNetworkManager::Instance();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
    KaCoreModule::Instance()->SetUpdateAddress(qEnvironmentVariable("KA_UPDATE_ADDRESS"));
    if (mode == "download") {
        KaBackgroundUpdateThread thread;
        // The limits are far longer than the parent takes to kill the child, so the download does
        // not end by itself first. The return value 1 marks a check that ended before it was
        // killed.
        thread.setRequestTimeout(60);
        thread.setDownloadDeadline(60);
        thread.start();
        thread.wait();
        return 1;
    }
    KaUpdateFileWriter writer;
    // The writer takes the root with its links resolved, and the file as a path relative to it.
    const QString root = QFileInfo(KaCoreModule::GetProductDir()).canonicalFilePath();
    const QString folder = QDir(KaCoreModule::GetProductDir()).relativeFilePath(KaCoreModule::GetUpdateDir());
    if (!writer.open(root, folder + QLatin1Char('/') + qEnvironmentVariable("KA_UPDATE_FILE"))
        || !writer.write("partial"))
        return 2;
    // This line tells the parent that the partial file exists. Output to a pipe is buffered, so
    // without the flush the parent would wait in vain.
    std::printf("writing\n");
    std::fflush(stdout);
    // pause() returns after a handled signal, so the loop keeps the process, and with it the open
    // writer, alive until it is killed.
    for (;;)
        ::pause();
}
}

class TestUpdateBackground : public QObject
{
    Q_OBJECT
    Server* m_server = nullptr;

    // Installed: bin/a.dll (old) and b.txt (current). Published 5.4.0 with a
    // changed bin/a.dll, the same b.txt and a new c/d.dat.
    void publishStandardUpdate()
    {
        writeFile(m_server->programDir + QStringLiteral("/bin/a.dll"), "old library a");
        writeFile(m_server->programDir + QStringLiteral("/b.txt"), kSame);
        // The digest of b.txt is published in upper case although it matches the installed file.
        // If case mattered, b.txt would be fetched and the count would be 3, not 2.
        m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("bin/a.dll"), md5(kNewA)},
                                                    {QStringLiteral("b.txt"), md5(kSame).toUpper()},
                                                    {QStringLiteral("c/d.dat"), md5(kNewD)}});
        m_server->serveFile(QStringLiteral("bin/a.dll"), kNewA);
        // Served although it should not be fetched: a wrong download then succeeds and shows up as
        // b.txt in the update folder.
        m_server->serveFile(QStringLiteral("b.txt"), kSame);
        m_server->serveFile(QStringLiteral("c/d.dat"), kNewD);
    }

private slots:
    void initTestCase()
    {
        // Installed before anything else, so the log holds the lines of the set-up too. The
        // network manager is first used here, on the main thread, before a check thread starts.
        qInstallMessageHandler(collect);
        KaNetworkManager::Instance();
        m_server = new Server;
    }

    void cleanupTestCase()
    {
        delete m_server;
        qInstallMessageHandler(nullptr);
    }

    // QtTest calls this before each data row as well, so no row sees the files, routes, requests
    // or log of the one before.
    void init() { m_server->reset(); }

    void downloadsChangedFilesAndFinishesManifest()
    {
        publishStandardUpdate();
        runCheck();
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        // On failure the collected log becomes the message, which shows where the check stopped.
        QVERIFY2(manifest.value(QStringLiteral("finish")).toBool(), qPrintable(log()));
        QCOMPARE(manifest.value(QStringLiteral("version")).toString(), QStringLiteral("5.4.0"));
        // Three files are published, but b.txt already matches its digest, so only the changed and
        // the new file count.
        QCOMPARE(manifest.value(QStringLiteral("count")).toInt(), 2);
        QCOMPARE(manifestFiles(manifest), (QStringList{QStringLiteral("bin/a.dll"), QStringLiteral("c/d.dat")}));
        const QJsonObject first = manifest.value(QStringLiteral("files")).toArray().at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("md5")).toString(), md5(kNewA));
        QCOMPARE(readFile(m_server->updateDir() + QStringLiteral("/bin/a.dll")), kNewA);
        QCOMPARE(readFile(m_server->updateDir() + QStringLiteral("/c/d.dat")), kNewD);
        QVERIFY(!QFile::exists(m_server->updateDir() + QStringLiteral("/b.txt")));
        // The installed files stay untouched until the launcher installs.
        QCOMPARE(readFile(m_server->programDir + QStringLiteral("/bin/a.dll")), QByteArray("old library a"));
        QVERIFY(log().contains(QStringLiteral("更新后台结束")));
        // The request must not carry a referer; header() is expected to give an empty value for
        // it.
        QCOMPARE(m_server->http.requests().first().header("referer"), QByteArray());
    }

    void laterRunReusesVerifiedDownloads()
    {
        publishStandardUpdate();
        runCheck();
        // One download vanished from the update folder: only it is fetched again.
        QFile::remove(m_server->updateDir() + QStringLiteral("/c/d.dat"));
        // Cleared so that the hits below count the second run only.
        m_server->http.clearRequests();
        runCheck();
        QCOMPARE(m_server->http.hits(m_server->base + QStringLiteral("/bin/a.dll")), 0);
        QCOMPARE(m_server->http.hits(m_server->base + QStringLiteral("/c/d.dat")), 1);
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        QVERIFY(manifest.value(QStringLiteral("finish")).toBool());
        // The manifest names the reused file as well as the one fetched again, as it lists what is
        // to be installed, not what this run downloaded.
        QCOMPARE(manifestFiles(manifest), (QStringList{QStringLiteral("bin/a.dll"), QStringLiteral("c/d.dat")}));
    }

    void nothingIsInstalledOnFailure_data()
    {
        // For the unsafe names the fault is at the same time the file name that gets published;
        // for the other rows it only picks a branch in the test.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("bad signature")
            << "bad signature"
            << "[VerifyUpgradeXml] upgrade.xml is not signed by the update key: the signature does not match";
        QTest::newRow("missing signature")
            << "missing signature"
            << "[VerifyUpgradeXml] upgrade.xml is not signed by the update key: no signature";
        QTest::newRow("other key")
            << "other key"
            << "[VerifyUpgradeXml] upgrade.xml is not signed by the update key: the signature does not match";
        QTest::newRow("wrong digest") << "wrong digest"
                                      << "[DownloadUpdateFile] 下载文件bin/a.dll的MD5值与服务器不一致";
        QTest::newRow("parent folder") << "../outside.dll"
                                       << "[ParseUpgradeXml] 文件名不安全，拒绝更新：../outside.dll";
        QTest::newRow("nested parent") << "bin/../../outside.dll"
                                       << "[ParseUpgradeXml] 文件名不安全，拒绝更新：bin/../../outside.dll";
        QTest::newRow("absolute path") << "/tmp/outside.dll"
                                       << "[ParseUpgradeXml] 文件名不安全，拒绝更新：/tmp/outside.dll";
        // Names of a folder, not of a file: the program folder itself.
        QTest::newRow("dot") << "."
                             << "[ParseUpgradeXml] 文件名不安全，拒绝更新：.";
        QTest::newRow("dot slash") << "./"
                                   << "[ParseUpgradeXml] 文件名不安全，拒绝更新：./";
        QTest::newRow("sub-folder") << "bin/"
                                    << "[ParseUpgradeXml] 文件名不安全，拒绝更新：bin/";
        QTest::newRow("file 404") << "file 404"
                                  << "[DownloadUpdateFile] 下载文件bin/a.dll失败超过5次";
        QTest::newRow("file stalls") << "file stalls"
                                     << "[DownloadUpdateFile] 下载文件bin/a.dll失败超过5次";
        // A byte every 0.25 s never leaves the idle limit; the deadline ends it.
        QTest::newRow("file trickles") << "file trickles"
                                       << "[DownloadUpdateFile] 下载文件bin/a.dll失败超过5次";
        QTest::newRow("description over 1 MB") << "description over 1 MB"
                                               << "更新失败：更新xml数据为空";
        QTest::newRow("signature over 1 MB") << "signature over 1 MB"
                                             << "更新失败：更新xml签名校验失败";
        QTest::newRow("description 404") << "description 404"
                                         << "更新失败：更新xml数据为空";
    }
    void nothingIsInstalledOnFailure()
    {
        QFETCH(QString, fault);
        QFETCH(QString, logLine);
        // Each row starts from an update that would succeed and spoils one thing, so the expected
        // log line can only come from that fault.
        publishStandardUpdate();
        if (fault == QLatin1String("bad signature")) {
            // The signature is made with the right key but for another text.
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200,
                                    m_server->sign("something else").toBase64());
        } else if (fault == QLatin1String("missing signature")) {
            m_server->http.removeRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"));
        } else if (fault == QLatin1String("other key")) {
            unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES];
            unsigned char otherSecret[crypto_sign_SECRETKEYBYTES];
            crypto_sign_keypair(otherPublic, otherSecret);
            // Only the stored public key changes, while the server goes on signing with its own
            // secret key. reset() puts the right key back for the next row.
            KaConfigIni::setConfig(
                QString::fromLatin1(KaUpdateSupport::kPublicKeyGroup),
                QString::fromLatin1(KaUpdateSupport::kPublicKeyKey),
                QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(otherPublic), crypto_sign_PUBLICKEYBYTES).toBase64()));
        } else if (fault == QLatin1String("wrong digest")) {
            // The published digest is still that of kNewA, so the served content no longer matches
            // it.
            m_server->serveFile(QStringLiteral("bin/a.dll"), "tampered library");
        } else if (fault.contains(QLatin1String("outside")) || fault.startsWith(QLatin1Char('.'))
                   || fault.endsWith(QLatin1Char('/'))) {
            // The description is correctly signed and the file can be fetched, so the name alone
            // has to make the check refuse.
            m_server->publish(QStringLiteral("5.4.0"), {{fault, md5(kNewA)}});
            m_server->serveFile(fault, kNewA);
        } else if (fault == QLatin1String("file 404")) {
            m_server->http.removeRoute(m_server->base + QStringLiteral("/bin/a.dll"));
        } else if (fault == QLatin1String("file stalls")) {
            KaTest::HttpRoute stall;
            stall.stall = true;
            m_server->http.setRoute(m_server->base + QStringLiteral("/bin/a.dll"), stall);
        } else if (fault == QLatin1String("file trickles")) {
            KaTest::HttpRoute trickle;
            trickle.body = kNewA;
            // kNewA has 13 bytes, so at 250 ms each it takes about 3.25 s. Every gap stays below
            // the idle limit of 1 s, but the whole passes the download deadline of 1 s.
            trickle.trickleMs = 250;
            m_server->http.setRoute(m_server->base + QStringLiteral("/bin/a.dll"), trickle);
        } else if (fault == QLatin1String("description over 1 MB")) {
            QByteArray xml = m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("bin/a.dll"), md5(kNewA)}});
            // The comment keeps the XML well formed, and the longer text is signed again below, so
            // its size is the only thing wrong with it.
            xml += "<!--" + QByteArray(1024 * 1024, 'x') + "-->\n";
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), 200, xml);
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200,
                                    m_server->sign(xml).toBase64());
        } else if (fault == QLatin1String("signature over 1 MB")) {
            // That is 1048577 bytes, one more than 1 MB.
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200,
                                    QByteArray(1024 * 1024 + 1, 'A'));
        } else if (fault == QLatin1String("description 404")) {
            m_server->http.removeRoute(m_server->base + QStringLiteral("/upgrade.xml"));
        }
        runCheck();
        QVERIFY2(log().contains(logLine), qPrintable(log()));
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        // Holds both when no manifest was written and when one was begun but not finished.
        QVERIFY(!manifest.value(QStringLiteral("finish")).toBool());
        QVERIFY(manifestFiles(manifest).isEmpty());
        QVERIFY(!QFile::exists(QDir::cleanPath(m_server->programDir + QStringLiteral("/../outside.dll"))));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/outside.dll")));
        // One first try and five repeats make six requests.
        if (fault == QLatin1String("file 404"))
            QCOMPARE(m_server->http.hits(m_server->base + QStringLiteral("/bin/a.dll")), 6);
        // A wrong digest is not tried again: the file is fetched once and the check gives up.
        if (fault == QLatin1String("wrong digest"))
            QCOMPARE(m_server->http.hits(m_server->base + QStringLiteral("/bin/a.dll")), 1);
    }

    void linksAreNeverWrittenThrough_data()
    {
        // The link is a path inside the program folder; the target is relative to the folder that
        // contains the program folder.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("linked file") << "data/update/bin/a.dll"
                                     << "outside/victim.dll";
        QTest::newRow("linked folder") << "data/update/bin"
                                       << "outside";
        QTest::newRow("linked update folder") << "data/update"
                                              << "outside";
        // The target does not exist. Writing through this link would create outside/new.bin, which
        // the folder listing below would show.
        QTest::newRow("dangling linked manifest") << "data/update/update.bin"
                                                  << "outside/new.bin";
        QTest::newRow("linked manifest") << "data/update/update.bin"
                                         << "outside/victim.dll";
    }
    void linksAreNeverWrittenThrough()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        publishStandardUpdate();
        // Outside the program folder, as someone else's files would be.
        const QString outside = QDir::cleanPath(m_server->programDir + QStringLiteral("/../outside"));
        QDir(outside).removeRecursively();
        writeFile(outside + QStringLiteral("/victim.dll"), "victim");
        const QString linkPath = m_server->programDir + QLatin1Char('/') + link;
        // The link must take the place of whatever is there, a folder or a file, and the call that
        // does not fit has no effect. The parent folder is made afterwards, as a link cannot be
        // created in a missing folder.
        QDir(linkPath).removeRecursively();
        QFile::remove(linkPath);
        QDir().mkpath(QFileInfo(linkPath).absolutePath());
        QVERIFY(QFile::link(QDir::cleanPath(m_server->programDir + QStringLiteral("/../") + target), linkPath));

        runCheck();
        QCOMPARE(readFile(outside + QStringLiteral("/victim.dll")), QByteArray("victim"));
        // The full listing, hidden entries included, also catches a temporary part file written
        // through the link.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("victim.dll")});
        // The link must still be a link, so it was not replaced by a real file or folder either.
        QVERIFY(QFileInfo(linkPath).isSymLink());
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        // With a linked file or folder the check must not finish. In the manifest rows the finish
        // flag is left open, and only the untouched target counts.
        QVERIFY(!manifest.value(QStringLiteral("finish")).toBool() || link.endsWith(QLatin1String("update.bin")));
        // This folder lies beside the program folder, where reset() does not reach.
        QDir(outside).removeRecursively();
    }

    void largeFilesStreamToDisk()
    {
        // Far larger than the memory the download may take.
        const qint64 size = 160LL * 1024 * 1024;
        // The digest is built from pieces of 1 MB, because the server runs in this process and a
        // whole body in memory would spoil the measurement.
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (qint64 offset = 0; offset < size; offset += 1 << 20)
            hash.addData(KaTest::HttpServer::generated(offset, int(qMin<qint64>(1 << 20, size - offset))));
        const QString digest = QString::fromLatin1(hash.result().toHex());
        m_server->publish(QStringLiteral("5.4.0"), {{QStringLiteral("big.dat"), digest}});
        KaTest::HttpRoute big;
        // The route gets only a size, not a body of 160 MB that the test would have to hold.
        big.generatedSize = size;
        m_server->http.setRoute(m_server->base + QStringLiteral("/big.dat"), big);

        // The peak is reset first, so the value read next is the current resident size and the
        // growth belongs to the check alone.
        QVERIFY(resetPeak());
        const qint64 before = peakResidentKb();
        // The deadline of one second would be too short for this size, so the download gets the
        // patience of the tests, turned from milliseconds into seconds.
        runCheck(10, KaTest::patienceMs() / 1000);
        const qint64 growth = peakResidentKb() - before;
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        QVERIFY2(manifest.value(QStringLiteral("finish")).toBool(), qPrintable(log()));
        QCOMPARE(QFileInfo(m_server->updateDir() + QStringLiteral("/big.dat")).size(), size);
        // The limit is 50 MB for a file of 160 MB, so keeping the whole file in memory would fail
        // clearly.
        QVERIFY2(growth < 50 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(growth)));
        QFile::remove(m_server->updateDir() + QStringLiteral("/big.dat"));
    }

    // A download killed mid-way leaves its part only under a temporary name
    // the manifest never names; the next check removes it, whether the file
    // is still offered (then fetched whole) or not; the part a live download
    // is writing stays.
    void killedDownloadsLeaveNothingBehind_data()
    {
        QTest::addColumn<bool>("offeredAgain");
        QTest::newRow("offered again") << true;
        QTest::newRow("no longer offered") << false;
    }
    void killedDownloadsLeaveNothingBehind()
    {
        QFETCH(bool, offeredAgain);
        publishStandardUpdate();
        KaTest::HttpRoute trickle;
        trickle.body = kNewA;
        // The 13 bytes of kNewA take about 1.3 s this way, which leaves time to see the partial
        // file grow and kill the child before the file is complete.
        trickle.trickleMs = 100;
        m_server->http.setRoute(m_server->base + QStringLiteral("/bin/a.dll"), trickle);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KA_UPDATE_ADDRESS"), KaCoreModule::Instance()->GetUpdateAddress());
        env.insert(QStringLiteral("KA_UPDATE_FILE"), QStringLiteral("c/d.dat"));
        QProcess download;
        env.insert(QStringLiteral("KA_UPDATE_CHILD"), QStringLiteral("download"));
        download.setProcessEnvironment(env);
        // Starts this same program; main() sees KA_UPDATE_CHILD and runs the child's part in place
        // of the tests.
        download.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(download.waitForStarted());
        const QString updateDir = m_server->updateDir();
        QElapsedTimer clock;
        clock.start();
        // Waits until the partial file holds at least two bytes. The loop also ends when the child
        // dies or after 30 s, and the checks below then fail. The test for an empty list comes
        // first, as first() needs an entry.
        while (clock.elapsed() < 30000 && download.state() == QProcess::Running
               && (partialFiles(updateDir, QStringLiteral("bin/a.dll")).isEmpty()
                   || QFileInfo(partialFiles(updateDir, QStringLiteral("bin/a.dll")).first()).size() < 2))
            QTest::qWait(20);
        const QStringList killed = partialFiles(updateDir, QStringLiteral("bin/a.dll"));
        QCOMPARE(killed.size(), 1);
        ::kill(pid_t(download.processId()), SIGKILL);
        QVERIFY(download.waitForFinished(KaTest::patienceMs()));
        // Short and never taken for the file.
        QVERIFY(QFileInfo(killed.first()).size() < kNewA.size());
        QVERIFY(!QFileInfo::exists(updateDir + QStringLiteral("/bin/a.dll")));
        // The killed check may have left a manifest, but it must not name the file that was never
        // completed.
        QVERIFY(manifestFiles(readManifest(m_server->manifestPath())).isEmpty());

        QProcess live;
        // Replaces the mode in the same environment, so the second child shares the address and
        // gets the file name to hold.
        env.insert(QStringLiteral("KA_UPDATE_CHILD"), QStringLiteral("hold"));
        live.setProcessEnvironment(env);
        live.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(live.waitForStarted());
        clock.restart();
        // Waits for the line that runChild() prints once its partial file is written. It gives up
        // when the child ends or after 20 s.
        while (!live.readAllStandardOutput().contains("writing") && live.state() == QProcess::Running
               && clock.elapsed() < 20000)
            live.waitForReadyRead(50);
        const QStringList held = partialFiles(updateDir, QStringLiteral("c/d.dat"));
        QCOMPARE(held.size(), 1);

        // In the first row the slow route is replaced by one that sends the file at once. In the
        // second the server offers 5.3.0, which is not newer, so the check downloads nothing and
        // still has to clear the old part away.
        if (offeredAgain)
            m_server->serveFile(QStringLiteral("bin/a.dll"), kNewA);
        else
            m_server->publish(QStringLiteral("5.3.0"), {});
        runCheck();
        QVERIFY2(partialFiles(updateDir, QStringLiteral("bin/a.dll")).isEmpty(), qPrintable(log()));
        // The list must be the same as before the check: the live part is still there, and in the
        // first row the check's own download of c/d.dat has left no second one.
        QCOMPARE(partialFiles(updateDir, QStringLiteral("c/d.dat")), held);
        if (offeredAgain) {
            QCOMPARE(readFile(updateDir + QStringLiteral("/bin/a.dll")), kNewA);
            QVERIFY(manifestFiles(readManifest(m_server->manifestPath())).contains(QStringLiteral("bin/a.dll")));
        } else {
            QVERIFY(!QFileInfo::exists(updateDir + QStringLiteral("/bin/a.dll")));
        }
        ::kill(pid_t(live.processId()), SIGKILL);
        // The child is waited for, so it is gone before reset() empties the folder for the next
        // row.
        QVERIFY(live.waitForFinished(KaTest::patienceMs()));
    }

    void serverVersionMustBeNewer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "5.3.0" << false;
        // The last part, "0-beta2", counts as 0; the digit in the suffix must not be read as part
        // of the number.
        QTest::newRow("same with suffix") << "5.3.0-beta2" << false;
        // Two parts are not taken as a version, although 5.4 read as a number would be newer than
        // 5.3.
        QTest::newRow("two parts") << "5.4" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("older patch") << "5.2.9" << false;
        // The parts are compared as numbers, 10 against 3. Compared as text, "5.10.0" would sort
        // before "5.3.0".
        QTest::newRow("numeric minor") << "5.10.0" << true;
        QTest::newRow("major") << "6.0.0" << true;
        QTest::newRow("patch with suffix") << "5.3.1-rc" << true;
        // With x counting as 0 this becomes 5.3.0, the same version and so not newer.
        QTest::newRow("not a number counts 0") << "5.3.x" << false;
        QTest::newRow("fourth part ignored") << "5.3.0.9" << false;
    }
    void serverVersionMustBeNewer()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        // No files are listed, so a newer version finishes its manifest at once with a count of 0,
        // while the others leave none that is finished.
        m_server->publish(version, {});
        runCheck();
        QCOMPARE(log().contains(QStringLiteral("取消更新：版本号小于服务器")), !newer);
        const QJsonObject manifest = readManifest(m_server->manifestPath());
        QCOMPARE(manifest.value(QStringLiteral("finish")).toBool(), newer);
        if (newer)
            QCOMPARE(manifest.value(QStringLiteral("count")).toInt(), 0);
    }

    void descriptionWithoutFileListFails()
    {
        const QByteArray xml = "<upgrade><version>5.4.0</version></upgrade>";
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), 200, xml);
        // The signature is served as raw bytes here, not as base64. The failure expected below
        // comes from parsing, so the check must have accepted this form too.
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200, m_server->sign(xml));
        runCheck();
        QVERIFY(log().contains(QStringLiteral("没有获取到需要更新的文件列表")));
        QVERIFY(log().contains(QStringLiteral("更新失败：解析更新xml数据失败")));
    }

    // A quitting program asks the check to stop: it ends within a fetch that
    // is waiting and between tries, and a check that only ever fails ends
    // with its overall deadline, not after six full tries of each request.
    void checkStopsWhenAskedAndWithinItsDeadline_data()
    {
        // The server column picks the behaviour set up in the test; interrupt tells whether the
        // check is asked to stop or has to run into its own deadline.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("stalled, asked to stop") << "stall" << true;
        QTest::newRow("failing fast, asked to stop") << "fail" << true;
        QTest::newRow("trickling file, deadline") << "trickle" << false;
    }

    void checkStopsWhenAskedAndWithinItsDeadline()
    {
        QFETCH(QString, server);
        QFETCH(bool, interrupt);
        if (server == QLatin1String("stall")) {
            KaTest::HttpRoute stall;
            stall.stall = true;
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), stall);
        } else if (server == QLatin1String("fail")) {
            KaTest::HttpRoute slowFailure;
            slowFailure.status = 503;
            // Each try fails after half a second, so a request to stop is likely to come in the
            // middle of the repeated tries.
            slowFailure.delayMs = 500;
            m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), slowFailure);
        } else {
            publishStandardUpdate();
            KaTest::HttpRoute trickle;
            // At 100 ms a byte the body takes almost seven minutes, so the download cannot finish
            // before the check deadline of 3 s.
            trickle.body = QByteArray(4096, 'x');
            trickle.trickleMs = 100;
            m_server->http.setRoute(m_server->base + QStringLiteral("/bin/a.dll"), trickle);
        }
        KaBackgroundUpdateThread thread;
        // Request timeout and download deadline are far above the times allowed below, so neither
        // can be what ends the check.
        thread.setRequestTimeout(60);
        thread.setDownloadDeadline(600);
        thread.setCheckDeadline(interrupt ? 600 : 3);
        QElapsedTimer clock;
        clock.start();
        thread.start();
        if (interrupt) {
            // Waits until the first request has reached the server, so the stop falls into a
            // running check. The clock then starts again, to time the stopping and not the start.
            QTRY_VERIFY_WITH_TIMEOUT(m_server->http.hits(m_server->base + QStringLiteral("/upgrade.xml")) > 0, 15000);
            clock.restart();
            thread.requestInterruption();
        }
        QVERIFY(thread.wait(KaTest::patienceMs()));
        const qint64 took = clock.elapsed();
        // Stopping is polled every 100 ms; the deadline is 3 s.
        QVERIFY2(took < (interrupt ? 2000 : 8000), QByteArray::number(took).constData());
        // This line is logged at the end of a completed check, so a stopped one must not write it.
        QVERIFY(!log().contains(QStringLiteral("更新后台结束")));
    }

    void secondStartWhileRunningIsRefused()
    {
        // The description answers late, so the first check is still running.
        KaTest::HttpRoute slow;
        // publish() has already set a route that answers at once and the matching signature. Only
        // the description is replaced by a late answer with the same bytes, so the signature still
        // fits.
        slow.body = m_server->publish(QStringLiteral("5.4.0"), {});
        slow.delayMs = 1500;
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), slow);
        QVERIFY(KaCoreModule::StartBackgroundCheckUpdate());
        QVERIFY(!KaCoreModule::StartBackgroundCheckUpdate());
        QVERIFY(log().contains(QStringLiteral("后台更新线程在运行中。")));
        // The thread is not handed out, so its end can only be seen in the log.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("更新后台结束")), 60000);
        // Once the first check has finished, a new one starts.
        bool started = false;
        // The log line may come shortly before the thread has really ended, so a start can still
        // be refused and is tried again. The macro evaluates its condition more than once;
        // checking started first keeps it from starting another check after the successful one.
        QTRY_VERIFY_WITH_TIMEOUT(started || (started = KaCoreModule::StartBackgroundCheckUpdate()), 60000);
        // Waiting for the second line also keeps this check from running on into the clean-up.
        QTRY_COMPARE_WITH_TIMEOUT(log().count(QStringLiteral("更新后台结束")), 2, 60000);
    }
};

// Written out in place of QTEST_MAIN, because the child mode has to be caught before any test
// runs. The application object comes first, as both ways need it for network and event handling.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QByteArray mode = qgetenv("KA_UPDATE_CHILD");
    if (!mode.isEmpty())
        return runChild(mode);
    TestUpdateBackground test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_update_background.moc"
