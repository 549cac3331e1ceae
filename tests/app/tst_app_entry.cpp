#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaPointLayerFixture.h"
#include "KaSingleApplication.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const QByteArray kDriverPassword = "Admin-7 口令";

// An Argon2id string made by the reference tool.
QByteArray argon2(const QByteArray& password)
{
    QProcess tool;
    tool.start(QStringLiteral("argon2"), {"kalmorasaltsalt", "-id", "-e"});
    tool.waitForStarted();
    tool.write(password);
    tool.closeWriteChannel();
    tool.waitForFinished();
    return tool.readAllStandardOutput().trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Each start gets its own home, cache and runtime folder, so parallel tests
// never hand over to each other.
struct Home
{
    QString root;
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("TMPDIR", root + "/tmp");
        env.insert("KALMORA_PROGRAM_DIR", root + "/program");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    QString channel() const
    {
        return root + "/run/" + KaSingleApplication::channelName(QFileInfo(KA_LAUNCHER_PATH).fileName());
    }
};

// The update check and the basemaps ask closed ports on this machine (or the
// given update server), never the makers' servers.
Home makeHome(const QString& name, const QString& updateAddress = QStringLiteral("http://127.0.0.1:1/update"))
{
    Home home{QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + "/" + name};
    QDir(home.root).removeRecursively();
    for (const char* sub : {"home", "cache", "config", "run", "tmp", "program"})
        QDir().mkpath(home.root + "/" + sub);
    QFile::setPermissions(home.root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home.root + "/program/config");
    QFile config(home.root + "/program/config/config.ini");
    config.open(QIODevice::WriteOnly);
    config.write("[Update]\nAddress=" + updateAddress.toUtf8()
                 + "\n[BaseMapService]\nListServer=http://127.0.0.1:1\nMosaicOrigin=http://127.0.0.1:1\n"
                   "WmtsOrigin=http://127.0.0.1:1\nCloudDomain=127.0.0.1:1\n");
    return home;
}

void start(QProcess& process, const Home& home, const QStringList& arguments = {})
{
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(KA_LAUNCHER_PATH, arguments);
    QVERIFY(process.waitForStarted());
}

// Waits for a process to end while this thread keeps running; -1 when it did not.
int finished(QProcess& process, int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

// The program's newest log file.
QByteArray newestLog(const Home& home)
{
    const QDir logs(home.root + "/program/data/log");
    const QStringList files = logs.entryList({"*.log"}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QByteArray("(no log)") : readAll(logs.filePath(files.first()));
}

// The end of it.
QByteArray logTail(const Home& home)
{
    return newestLog(home).right(2000);
}

// A second start that hands over and ends with 0.
void secondStartHandsOver(const Home& home)
{
    QProcess second;
    start(second, home, {"/data/map.kml"});
    const int code = finished(second, 30000);
    if (code == -1)
        second.kill();
    QVERIFY2(code == 0, second.readAll().constData());
}

void quitNormally(QProcess& process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    const int code = finished(process, 30000);
    const QByteArray output = process.readAll();
    QVERIFY2(code == 0, output.constData());
}

// A process listens on the channel at path.
bool answers(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(100);
}

// A listener on path that never accepts: bound, listening as uid, never
// answering. Returns its process id.
pid_t plantSilentListener(const QString& path, uid_t uid)
{
    QFile::remove(path);
    const QByteArray encoded = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        ::_exit(2);
    if (uid != ::getuid() && (::chmod(encoded.constData(), 0777) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
        ::_exit(3);
    if (::listen(fd, 16) != 0)
        ::_exit(4);
    for (;;)
        ::pause();
}
}

class TestAppEntry : public QObject
{
    Q_OBJECT
private slots:
    void secondStartHandsOverToTheFirst();
    void startAfterKill();
    void termDuringTheStartEndsIt_data();
    void termDuringTheStartEndsIt();
    void foreignSilentListenerDoesNotBlock();
    void quitDuringAStalledUpdateCheck();
    void quitDuringAStalledUpdateDownload();
    void silentInstanceOfTheUserIsReported();
    void entryScripts_data();
    void entryScripts();
    void quitDuringAnExport_data();
    void quitDuringAnExport();
    void quitCountsFromTheRequest_data();
    void quitCountsFromTheRequest();
    void cleanupTestCase();
};

void TestAppEntry::secondStartHandsOverToTheFirst()
{
    const Home home = makeHome("second");
    QProcess first;
    start(first, home);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.channel()), 60000);
    // Answered while the first is still starting (splash) and once it runs.
    secondStartHandsOver(home);
    QTest::qWait(2500);
    secondStartHandsOver(home);
    QCOMPARE(first.state(), QProcess::Running);
    quitNormally(first);
    // The channel closed with the loop: nothing left to hand over to.
    QVERIFY(!QFileInfo::exists(home.channel()));
    QVERIFY(readAll(home.root + "/program/config/config.ini").contains("[mainWindow]"));
}

void TestAppEntry::startAfterKill()
{
    const Home home = makeHome("killed");
    QProcess first;
    start(first, home);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.channel()), 60000);
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished();
    QVERIFY(QFileInfo::exists(home.channel()));

    QProcess next;
    start(next, home);
    // The next start took the channel over: a start after it hands over to it.
    QTRY_VERIFY_WITH_TIMEOUT(answers(home.channel()), 60000);
    QCOMPARE(next.state(), QProcess::Running);
    secondStartHandsOver(home);
    quitNormally(next);
}

void TestAppEntry::termDuringTheStartEndsIt_data()
{
    QTest::addColumn<int>("delayMs"); // after the channel is up
    for (int delay : {0, 50, 150, 400})
        QTest::addRow("%d ms", delay) << delay;
}

// The session's request to end, sent while the program still starts, ends
// it: it is not lost before the event loop runs.
void TestAppEntry::termDuringTheStartEndsIt()
{
    QFETCH(int, delayMs);
    const Home home = makeHome("term-" + QString::number(delayMs));
    QProcess program;
    start(program, home);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.channel()), 60000);
    QTest::qWait(delayMs);
    ::kill(pid_t(program.processId()), SIGTERM);
    // Before the handler is in place the signal itself ends it.
    const bool ended = program.waitForFinished(KaTest::patienceMs());
    if (!ended)
        program.kill();
    QVERIFY2(ended, program.readAll().constData());
    if (program.exitStatus() == QProcess::NormalExit)
        QCOMPARE(program.exitCode(), 0);
}

void TestAppEntry::foreignSilentListenerDoesNotBlock()
{
    if (::getuid() != 0)
        QSKIP("a listener of another user needs root");
    const Home home = makeHome("foreign");
    const pid_t listener = plantSilentListener(home.channel(), 65534);
    QVERIFY(listener > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.channel()), 5000);
    QTest::qWait(100);

    QProcess first;
    start(first, home);
    QTest::qWait(1500);
    const bool running = first.state() == QProcess::Running;
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);
    QVERIFY(running);
    // It takes the channel over and answers it; on a busy machine it may reach
    // the channel only after the listener is gone, and a second start before
    // then would find no instance and become one itself.
    QTRY_VERIFY_WITH_TIMEOUT(answers(home.channel()), 60000);
    secondStartHandsOver(home);
    quitNormally(first);
}

void TestAppEntry::quitDuringAStalledUpdateCheck()
{
    KaTest::HttpServer server;
    KaTest::HttpRoute stall;
    stall.stall = true;
    server.setRoute("/update/upgrade.xml", stall);
    const Home home = makeHome("stalled", server.url("/update"));
    QProcess first;
    start(first, home);
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/update/upgrade.xml") > 0, 60000);
    ::kill(pid_t(first.processId()), SIGTERM);
    // The check stops when asked, in the middle of its request: a normal
    // quit. A request that held the quit would have met the quit's deadline,
    // which leaves with 1; how long the quit took is the machine's business.
    const int code = finished(first, KaTest::patienceMs());
    QCOMPARE(code, 0);
    // The window wrote its layout before the wait.
    const QByteArray settings = readAll(home.root + "/program/config/config.ini");
    QVERIFY(settings.contains("[mainWindow]") && settings.contains("State="));
    QVERIFY(!QFileInfo::exists(home.channel()));
}

// The user quits while an update file downloads from a server that stalls:
// the program does not wait for the download, and the update manifest names
// only the file that arrived whole.
void TestAppEntry::quitDuringAStalledUpdateDownload()
{
    QVERIFY(sodium_init() >= 0);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    auto md5 = [](const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(); };
    const QByteArray whole = "a library that arrives whole";
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upgrade>\n  <version>99.0.0</version>\n"
                           "  <fileList>\n    <file name=\"bin/a.dll\" md5=\""
                           + md5(whole)
                           + "\"/>\n"
                             "    <file name=\"bin/b.dll\" md5=\""
                           + md5("never arrives") + "\"/>\n  </fileList>\n</upgrade>\n";
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(xml.constData()), xml.size(), secretKey);
    KaTest::HttpServer server;
    server.setRoute("/update/upgrade.xml", 200, xml);
    server.setRoute("/update/upgrade.xml.sig", 200, signature.toBase64());
    server.setRoute("/update/bin/a.dll", 200, whole);
    KaTest::HttpRoute stall;
    stall.stall = true;
    server.setRoute("/update/bin/b.dll", stall);
    const Home home = makeHome("stalled-download", server.url("/update"));
    KaConfigIni::setConfigPath(home.root + "/program/config/config.ini");
    KaConfigIni::setConfig(
        "Update", "UpgradePublicKey",
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64()));

    KaConfigIni::setConfig("LogLevel", "Debug", true);

    QProcess first;
    start(first, home);
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/update/bin/b.dll") > 0, 60000);
    ::kill(pid_t(first.processId()), SIGTERM);
    const int code = finished(first, KaTest::patienceMs());
    // The download stops when asked, in the middle of its request: a normal
    // quit. A download that held the quit would have met the quit's
    // deadline, which leaves with 1; how long the quit took is the machine's
    // business.
    const QString log = QString::fromUtf8(newestLog(home));
    const QByteArray said = "exit " + QByteArray::number(code) + "\nlog:\n" + log.right(3000).toUtf8();
    QVERIFY2(code == 0, said.constData());
    QVERIFY2(log.contains(QStringLiteral("/update/bin/b.dll: stopped")), said.constData());
    QVERIFY(readAll(home.root + "/program/config/config.ini").contains("State="));
    const QString updateDir = home.root + "/program/data/update";
    const QJsonObject manifest = QJsonDocument::fromJson(readAll(updateDir + "/update.bin")).object();
    QVERIFY2(!manifest.value("finish").toBool(), readAll(updateDir + "/update.bin").constData());
    const QJsonArray files = manifest.value("files").toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).toObject().value("file").toString(), QStringLiteral("bin/a.dll"));
    QCOMPARE(readAll(updateDir + "/bin/a.dll"), whole);
    QVERIFY(!QFileInfo::exists(updateDir + "/bin/b.dll"));
}

void TestAppEntry::silentInstanceOfTheUserIsReported()
{
    // A listener of this user that never answers: asked twice, a second
    // apart, then the user is told; nothing else starts.
    const Home home = makeHome("silent");
    const QString channel =
        home.root + "/run/" + KaSingleApplication::channelName(QFileInfo(KA_ENTRY_DRIVER_PATH).fileName());
    const pid_t listener = plantSilentListener(channel, ::getuid());
    QVERIFY(listener > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(channel), 5000);
    QTest::qWait(100);
    QProcess driver;
    driver.setProcessEnvironment(home.environment());
    driver.start(KA_ENTRY_DRIVER_PATH, QStringList());
    QVERIFY(driver.waitForStarted());
    const int code = finished(driver, 30000);
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);
    const QString output = QString::fromUtf8(driver.readAllStandardOutput());
    QVERIFY2(code == 0, qPrintable(output));
    const QRegularExpression message(
        QStringLiteral("message: 提示\\|“卡莫拉”已启动，如后台进程未结束，请检查任务管理器。 after (\\d+) ms"));
    const QRegularExpressionMatch match = message.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    QVERIFY2(match.captured(1).toInt() >= 2500, qPrintable(output));
    QVERIFY(!output.contains("splash shown"));
    QVERIFY(output.contains("main returned 0"));
}

void TestAppEntry::entryScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("admin"); // the [Admin] lines of config.ini
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("notSeen");
    QTest::addColumn<QString>("configAfter"); // "same", "hash" (a stored hash) or "any" (a window saved its layout)
    const QByteArray hash = "PasswordHash=" + argon2(kDriverPassword) + "\n";
    const QStringList started{"splash shown", "window shown: Kalmora 5", "number: 12345.5", "main returned 0"};
    QTest::newRow("no gate") << "" << QByteArray() << 0 << started << QStringList{"login shown"} << "any";
    QTest::newRow("gate set false") << "" << QByteArray("MgrCfg=false\n") << 0 << started << QStringList{"login shown"}
                                    << "any";
    QTest::newRow("login: exit") << "login-exit"
                                 << "MgrCfg=true\n" + hash << 0 << QStringList{"login shown", "main returned 0"}
                                 << QStringList{"splash shown", "window shown"} << "same";
    QTest::newRow("login: skip") << "login-skip"
                                 << "MgrCfg=true\n" + hash << 0 << QStringList{"login shown"} + started
                                 << QStringList{"form shown"} << "any";
    QTest::newRow("accepted, form: continue")
        << "login-right-form-continue"
        << "MgrCfg=true\n" + hash << 0 << QStringList{"login shown", "form shown"} + started << QStringList() << "any";
    QTest::newRow("accepted, form: exit") << "login-right-form-exit"
                                          << "MgrCfg=true\n" + hash << 0 << QStringList{"form shown", "main returned 0"}
                                          << QStringList{"splash shown", "window shown"} << "same";
    QTest::newRow("first run, form: exit")
        << "login-new-form-exit" << QByteArray("MgrCfg=true\n") << 0
        << QStringList{"login shown", "form shown", "main returned 0"} << QStringList{"splash shown"} << "hash";
    QTest::newRow("long task at quit") << "long-task" << QByteArray() << 1 << QStringList{"task started"}
                                       << QStringList{"main returned"} << "any";
}

void TestAppEntry::entryScripts()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, admin);
    QFETCH(int, code);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, notSeen);
    QFETCH(QString, configAfter);
    const Home home = makeHome(QStringLiteral("script-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QString configPath = home.root + "/program/config/config.ini";
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::Append));
    if (!admin.isEmpty())
        config.write("[Admin]\n" + admin);
    config.close();
    const QByteArray before = readAll(configPath);

    QProcess driver;
    QProcessEnvironment environment = home.environment();
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("KA_DRIVER_PASSWORD", QString::fromUtf8(kDriverPassword));
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    driver.start(KA_ENTRY_DRIVER_PATH, {script});
    QVERIFY(driver.waitForStarted());
    const int result = finished(driver, 30000);
    const qint64 elapsed = timer.elapsed();
    const QString output = QString::fromUtf8(driver.readAllStandardOutput());
    const QByteArray errors = driver.readAllStandardError();
    QVERIFY2(result == code, (output.toUtf8() + errors).constData());
    for (const QString& line : seen)
        QVERIFY2(output.contains(line), qPrintable(line + " missing in:\n" + output));
    for (const QString& line : notSeen)
        QVERIFY2(!output.contains(line), qPrintable(line + " seen in:\n" + output));
    if (configAfter == "same")
        QCOMPARE(readAll(configPath), before);
    else if (configAfter == "hash")
        QVERIFY(readAll(configPath).contains("$argon2id$"));
    // The splash stays up for 2 s however fast the window is built.
    const QRegularExpression splashTime(QStringLiteral("splash up for (\\d+) ms"));
    const QRegularExpressionMatch match = splashTime.match(output);
    if (match.hasMatch())
        QVERIFY2(match.captured(1).toInt() >= 1900, qPrintable(output));
    // Threads that do not stop get 3 s, then the process leaves.
    if (code == 1)
        QVERIFY2(elapsed < 15000, QByteArray::number(elapsed).constData());
}

void TestAppEntry::quitDuringAnExport_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::newRow("shapefile") << "export"
                               << "exported.shp" << 0;
    QTest::newRow("CSV") << "export"
                         << "exported.csv" << 0;
    // The quit waits 3 s for the task that never ends, then leaves.
    QTest::newRow("beside a task that ignores the stop") << "export-long-task"
                                                         << "exported.shp" << 1;
}

// The user quits while the tree's export command writes a layer of 1,000,000
// points: the program is gone within its quit bound with its layout saved, and the
// export's folder holds nothing of the unfinished export.
void TestAppEntry::quitDuringAnExport()
{
    QFETCH(QString, script);
    QFETCH(QString, file);
    QFETCH(int, code);
    // Written once per run, copied for each case.
    static QString fixture;
    if (fixture.isEmpty()) {
        KaCore::initialize();
        const QString folder = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + "/export-fixture";
        QDir(folder).removeRecursively();
        QVERIFY(!KaTest::writePointCatalogue(folder, "points", 1000000).isEmpty());
        fixture = folder;
    }
    const Home home = makeHome(QStringLiteral("export-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(KaTest::copyFolder(fixture + "/data", home.root + "/program/data"));
    const QString out = home.root + "/out";
    QVERIFY(QDir().mkpath(out));
    const QString target = out + "/" + file;

    QProcess driver;
    QProcessEnvironment environment = home.environment();
    environment.insert("KA_DRIVER_EXPORT", target);
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::SeparateChannels);
    driver.start(KA_ENTRY_DRIVER_PATH, {script});
    QVERIFY(driver.waitForStarted());
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("export started") && driver.state() == QProcess::Running && waited.elapsed() < 60000) {
        driver.waitForReadyRead(50);
        output += driver.readAllStandardOutput();
    }
    QVERIFY2(output.contains("export started"), (output + driver.readAllStandardError()).constData());
    // Quit once the export is well under way.
    QTRY_VERIFY_WITH_TIMEOUT(!KaTest::stagedExportFile(target, 1 << 20).isEmpty(), 60000);
    QVERIFY(!QFileInfo::exists(target));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(driver.processId()), SIGTERM);
    const int result = finished(driver, 15000);
    const qint64 took = clock.elapsed();
    output += driver.readAllStandardOutput();
    // The code (-1 still running, -2 crashed), the time and the end of what
    // the program said: enough to tell a slow stop from a fault.
    const QByteArray said = "exit " + QByteArray::number(result) + " after " + QByteArray::number(took) + " ms\n"
                            + output.right(2000) + "\nstderr:\n" + driver.readAllStandardError().right(3000)
                            + "\nlog:\n" + logTail(home);
    QVERIFY2(result == code, said.constData());
    // Within the bound by the program's own clock: a teardown that ran out of
    // it would be cut short and say so; a loaded machine only stretches ours.
    if (code == 0) {
        QVERIFY(output.contains("main returned 0"));
        QVERIFY2(!newestLog(home).contains("teardown cut short"), said.constData());
    }
    const QByteArray settings = readAll(home.root + "/program/config/config.ini");
    QVERIFY2(settings.contains("[mainWindow]") && settings.contains("State="), settings.constData());
    // Nothing of the export: no file of its name, no staging folder.
    const QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void TestAppEntry::quitCountsFromTheRequest_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("marker"); // said just before the request
    QTest::newRow("signal") << QByteArray("busy-term") << QByteArray("busy");
    QTest::newRow("window closed") << QByteArray("busy-close") << QByteArray("closing");
}

// The main thread is still busy for 2.5 s after the quit is asked, and the
// teardown never ends by itself: the program's bound ends it all the same,
// counted from the request, with its layout saved and a normal exit. How
// long that took is the machine's business; the program's log tells when
// its teardown began.
void TestAppEntry::quitCountsFromTheRequest()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, marker);
    const Home home = makeHome(QString::fromLatin1(script));
    QProcess driver;
    driver.setProcessEnvironment(home.environment());
    driver.setProcessChannelMode(QProcess::SeparateChannels);
    driver.start(KA_ENTRY_DRIVER_PATH, {QString::fromLatin1(script)});
    QVERIFY(driver.waitForStarted());
    // The teardown holds the process for 30 s, far beyond any bound.
    const int result = finished(driver, KaTest::patienceMs());
    if (result == -1)
        driver.kill();
    const QByteArray output = driver.readAllStandardOutput();
    const QByteArray log = newestLog(home);
    const QByteArray said = "exit " + QByteArray::number(result) + "\n" + output + "\nlog:\n" + log.right(2000);
    QVERIFY2(output.contains(marker + '\n'), said.constData());
    QVERIFY2(result == 0, said.constData());
    const QRegularExpressionMatch cut =
        QRegularExpression(QStringLiteral("\\[Quit\\]:teardown cut short 3000 ms after the quit was asked: it began "
                                          "(\\d+) ms after"))
            .match(QString::fromUtf8(log));
    QVERIFY2(cut.hasMatch(), said.constData());
    QVERIFY2(cut.captured(1).toInt() >= 2500, said.constData());
    const QByteArray settings = readAll(home.root + "/program/config/config.ini");
    QVERIFY2(settings.contains("[mainWindow]") && settings.contains("State="), settings.constData());
}

void TestAppEntry::cleanupTestCase()
{
    // The layers of a million points take some 190 MB each.
    const QString root = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
    for (const QString& name : QDir(root).entryList({"export-*"}, QDir::Dirs))
        QDir(root + "/" + name).removeRecursively();
}

QTEST_GUILESS_MAIN(TestAppEntry)
#include "tst_app_entry.moc"
