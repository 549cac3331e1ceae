// The real program under a virtual X server, started through its launcher:
// the first window, second starts, leftovers of a killed instance, and kills
// at every point of the quit.

#include "KaTestSupport.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaRunTiles.h"
#include "KaTestHttpServer.h"
#include "KaXSession.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");

// Qt's handler names the kind of each message it writes (see
// messagesNamed), so a debug line is told from a warning.
const QRegularExpression kQuietLine(QStringLiteral("^(?:debug|info): |^Function returned: 0$|^$"));
// A warning, error or fatal line of the program's log: time, level, text.
const QRegularExpression kLogProblem(QStringLiteral("^\\S+ \\[(?:WARN|ERROR|FATAL)\\]"));

// The program's environment with Qt's messages written as "<kind>: <text>".
QProcessEnvironment messagesNamed(const Home& home)
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    return env;
}

// The lines of the program's log files.
QStringList logLines(const Home& home)
{
    QStringList lines;
    QDirIterator logs(home.programDir(), {QStringLiteral("*.log"), QStringLiteral("*.txt")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

// Every warning the program printed: each line of its output that is not a
// debug or information message of Qt's handler (which writes before the
// window hands Qt's messages to the log and after it is gone) or the
// launcher's closing line; libraries writing on their own land here too.
// And every warning, error or fatal line of its log files (Warn logging on).
QString programWarnings(const QString& output, const Home& home)
{
    QStringList found;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!kQuietLine.match(line).hasMatch())
            found << line;
    }
    for (const QString& line : logLines(home)) {
        if (kLogProblem.match(line).hasMatch())
            found << line;
    }
    return found.join(QLatin1Char('\n'));
}

// A signed update description of an old version: the update check runs to
// its end and finds nothing to install.
void serveNoUpdate(KaTest::HttpServer& server, const Home& home)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upgrade>\n  <version>0.0.1</version>\n"
                           "  <fileList>\n  </fileList>\n</upgrade>\n";
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(xml.constData()), xml.size(), secretKey);
    server.setRoute(QStringLiteral("/update/upgrade.xml"), 200, xml);
    server.setRoute(QStringLiteral("/update/upgrade.xml.sig"), 200, signature.toBase64());
    KaConfigIni::setConfigPath(home.configPath());
    KaConfigIni::setConfig(
        QStringLiteral("Update"), QStringLiteral("UpgradePublicKey"),
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64()));
}

// Share of the screen painted in the served tiles' colour.
double tileShare(const QImage& screen)
{
    if (screen.isNull())
        return 0;
    qint64 count = 0;
    const QRgb tile = KaRun::kTileColour.rgb();
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            count += (row[x] & 0xffffff) == (tile & 0xffffff);
    }
    return double(count) / (qint64(screen.width()) * screen.height());
}

// Points the built-in basemap list of home's settings at server, which then
// serves the first map's tiles.
void serveBasemap(KaTest::HttpServer& server, const Home& home)
{
    KaConfigIni::setConfigPath(home.configPath());
    KaRun::serveTiles(server);
}

bool waitForWindows(const XServer& x, int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (x.windows(kTitle).size() == count)
            return true;
        QThread::msleep(50);
    }
    return false;
}

void quitNormally(QProcess& process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    const int code = finished(process, 15000);
    QVERIFY2(code == 0, process.readAll().constData());
}

// Sections and keys of an ini file as python's configparser reads it;
// an empty object when it does not parse.
QJsonObject parsedIni(const QString& path)
{
    const QString script = QStringLiteral("import configparser, json, sys\n"
                                          "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
                                          "c.optionxform = str\n"
                                          "c.read_file(open(sys.argv[1], encoding='utf-8'))\n"
                                          "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    python.waitForFinished(KaTest::patienceMs());
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// An Argon2id string made by the reference tool.
QByteArray argon2(const QByteArray& password)
{
    QProcess tool;
    tool.start(QStringLiteral("argon2"),
               {QStringLiteral("kalmorasaltsalt"), QStringLiteral("-id"), QStringLiteral("-e")});
    tool.waitForStarted();
    tool.write(password);
    tool.closeWriteChannel();
    tool.waitForFinished();
    return tool.readAllStandardOutput().trimmed();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first visible window of that title, waited for; empty when none came.
QString waitForWindow(const XServer& x, const QString& title, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        const QStringList found = x.windows(title);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return QString();
}

// Keys as a user types them, into the window given the input focus.
void typeInto(const XServer& x, const QString& window, const QStringList& keys, const QString& text = QString())
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, x.display());
    if (!keys.isEmpty())
        runTool(QStringLiteral("xdotool"),
                QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys,
                x.display());
    if (!text.isEmpty())
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}, x.display());
}

// A click at a point of the window (the gate's buttons sit at fixed places).
void clickAt(const XServer& x, const QString& window, int px, int py)
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(px), QString::number(py),
             QStringLiteral("click"), QStringLiteral("1")},
            x.display());
}

// The top of the main window (title bar, ribbon tabs and buttons) of a program
// started under the locale with the program's translations; null when no
// window came.
QImage ribbonUnder(const XServer& x, const QString& locale)
{
    const Home home = makeHome(QStringLiteral("language-") + locale, x.display());
    home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    QProcess program;
    startProgram(program, home.environment(locale));
    const QString window = waitForWindow(x, kTitle);
    QImage top;
    if (!window.isEmpty()) {
        // Where xdotool getwindowgeometry places it: the window's own corner
        // (a Qt window has no border).
        const QRect placed = KaTest::xWindow(x.display(), window).rect;
        const QRect area(placed.x(), placed.y(), placed.width(), 110);
        // The window is drawn once its program has handled every event it
        // was sent, its File button's blue shows and two grabs in a row
        // agree: right after the window is mapped two grabs show it alike,
        // still empty. The limit only catches a window never drawn.
        auto fileBlue = [](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += qBlue(image.pixel(x, y)) > 180 && qRed(image.pixel(x, y)) < 110;
            return count;
        };
        QElapsedTimer clock;
        clock.start();
        QImage previous;
        bool drawn = false;
        do {
            previous = top;
            const bool idle = x.caughtUp(window, 60000);
            top = x.grab().copy(area);
            drawn = idle && top == previous && fileBlue(top) >= 400;
        } while (!drawn && clock.elapsed() < 120000);
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    finished(program, 15000);
    return top;
}

// A socket file left bound at path by a process that died: nobody listens.
void plantDeadSocket(const QString& path)
{
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::close(fd);
}
}

class TestAppRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstStart();
    void quitDuringAStalledUpdateCheck();
    void quitWithoutANameServer();
    void secondStartRaisesTheFirst();
    void twoStartsAtOnce();
    void leftoversNeverStallAStart_data();
    void leftoversNeverStallAStart();
    void killAnywhereInTheQuit();
    void gateUnderX_data();
    void gateUnderX();
    void ribbonSpeaksTheLocale();

private:
    std::unique_ptr<XServer> m_x;
};

void TestAppRun::initTestCase()
{
    KaCore::initialize();
    QVERIFY(sodium_init() >= 0);
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(), "Xvfb did not start");
}

void TestAppRun::firstStart()
{
    KaTest::HttpServer server;
    const Home home = makeHome(QStringLiteral("first"), m_x->display());
    // Warn logging on: warnings reach the log.
    home.writeConfig("[Update]\nAddress=" + server.url(QStringLiteral("/update")).toUtf8()
                     + "\n[LogLevel]\nWarn=true\n");
    serveBasemap(server, home);
    serveNoUpdate(server, home);

    QProcess program;
    startProgram(program, messagesNamed(home));
    // The update check starts only once the window is up.
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (!shown && clock.elapsed() < 60000) {
        const bool asked = server.hits(QStringLiteral("/update/upgrade.xml")) > 0;
        shown = !m_x->windows(kTitle).isEmpty();
        QVERIFY2(!asked || shown, "update requested before the window showed");
        if (!shown)
            QThread::msleep(20);
    }
    QVERIFY2(shown, program.readAll().constData());
    // Layer files are opened by the tree's initialisation, 500 ms after the
    // first show, not while the window is being built and shown.
    QElapsedTimer sinceShown;
    sinceShown.start();
    const QStringList layerSuffixes{"db", "sqlite", "shp", "dbf", "gpkg", "kml"};
    while (sinceShown.elapsed() < 200) {
        for (const QString& file : openFiles(program.processId())) {
            const QString suffix = QFileInfo(file).suffix().toLower();
            QVERIFY2(!file.contains(QStringLiteral("/data/user/")) && !layerSuffixes.contains(suffix),
                     qPrintable(file));
        }
        QThread::msleep(25);
    }
    // The update check ran to its end: it fetches the signature last.
    QTRY_VERIFY_WITH_TIMEOUT(server.hits(QStringLiteral("/update/upgrade.xml.sig")) > 0, 60000);
    QCOMPARE(m_x->windows(kTitle).size(), 1);
    // History starts closed.
    QVERIFY(m_x->windows(QStringLiteral("History")).isEmpty());
    // The basemap's tiles came from the local server and are on the screen.
    double share = 0;
    QElapsedTimer tiles;
    tiles.start();
    while ((share = tileShare(m_x->grab())) < 0.2 && tiles.elapsed() < 60000)
        QTest::qWait(200);
    QVERIFY2(share >= 0.2, QByteArray::number(share).constData());

    quitNormally(program);
    const QString warnings = programWarnings(QString::fromUtf8(program.readAll()), home);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
}

// The user quits while the update server never answers: the quit does not
// wait for the request (which would give up only after its own 30 s), and
// the layout is on disk. How long the quit takes is the machine's business;
// the program's log tells what it did with the request.
void TestAppRun::quitDuringAStalledUpdateCheck()
{
    KaTest::HttpServer server;
    KaTest::HttpRoute stall;
    stall.stall = true;
    server.setRoute(QStringLiteral("/update/upgrade.xml"), stall);
    const Home home = makeHome(QStringLiteral("stalled"), m_x->display());
    home.writeConfig("[Update]\nAddress=" + server.url(QStringLiteral("/update")).toUtf8()
                     + "\n[LogLevel]\nDebug=true\n");
    QProcess program;
    startProgram(program, home);
    QVERIFY(waitForWindows(*m_x, 1, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(server.hits(QStringLiteral("/update/upgrade.xml")) > 0, 60000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(finished(program, 60000) >= 0);
    // The request was stopped for the quit, or the program left while it
    // still waited; it never ran out its own time first.
    const QStringList log = logLines(home);
    const QString request = QStringLiteral("/update/upgrade.xml: ");
    const QStringList ended = log.filter(QStringLiteral("[RequestWithRetries]")).filter(request);
    const bool stopped = ended.size() == 1 && ended.first().endsWith(request + QStringLiteral("stopped"));
    const bool leftWaiting = ended.isEmpty() && !log.filter(QStringLiteral("直接退出")).isEmpty();
    QVERIFY2(stopped || leftWaiting, qPrintable(log.join(QLatin1Char('\n'))));
    const QJsonObject saved = parsedIni(home.configPath());
    QVERIFY2(saved.value(QStringLiteral("mainWindow")).toObject().contains(QStringLiteral("State")),
             QJsonDocument(saved).toJson().constData());
}

// No name server answers (every lookup of the tile and update hosts hangs in
// the system resolver for 30 s): the quit's own bound ends the teardown that
// waits for them, with status 0 and the layout on disk; the program's log
// says so. The program runs in a network namespace of its own whose
// resolver is a listener on 127.0.0.1 that never replies.
void TestAppRun::quitWithoutANameServer()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("a network namespace needs root and unshare");
    const Home home = makeHome(QStringLiteral("nodns"), m_x->display());
    {
        QFile config(home.configPath());
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Update]\nAddress=http://update.kalmora.test/update\n"
                     "[BaseMapService]\nListServer=http://list.kalmora.test\nMosaicOrigin=http://tiles.kalmora.test\n"
                     "WmtsOrigin=http://tiles.kalmora.test\nCloudDomain=cloud.kalmora.test\n");
    }
    const QString resolv = home.root + QStringLiteral("/resolv.conf");
    {
        QFile file(resolv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    }
    const QString queries = home.root + QStringLiteral("/queries");
    const QString silentServer = QStringLiteral("import socket, sys\n"
                                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                                "s.bind(('127.0.0.1', 53))\n"
                                                "n = 0\n"
                                                "while True:\n"
                                                "    s.recvfrom(4096)\n"
                                                "    n += 1\n"
                                                "    open(sys.argv[1], 'w').write(str(n))\n");
    const QString script = QStringLiteral("ip link set lo up && mount --bind \"$1\" /etc/resolv.conf || exit 97\n"
                                          "timeout 120 python3 -c \"$2\" \"$3\" >/dev/null 2>&1 </dev/null &\n"
                                          "exec \"$4\"\n");
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("unshare"),
                  {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                   script, QStringLiteral("sh"), resolv, silentServer, queries, QStringLiteral(KA_LAUNCHER_PATH)});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY2(waitForWindows(*m_x, 1, 60000), program.readAll().constData());
    // The update check and the tiles are waiting for their names.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(queries).toInt() >= 2, 60000);
    ::kill(pid_t(program.processId()), SIGTERM);
    const int code = finished(program, KaTest::patienceMs());
    QVERIFY2(code == 0, program.readAll().constData());
    // Ended by the bound, not by the resolver giving up; how long the quit
    // took is the machine's business.
    const QStringList log = logLines(home);
    QVERIFY2(!log.filter(QStringLiteral("[Quit]:teardown cut short")).isEmpty(),
             qPrintable(log.join(QLatin1Char('\n'))));
    const QJsonObject saved = parsedIni(home.configPath());
    QVERIFY2(saved.value(QStringLiteral("mainWindow")).toObject().contains(QStringLiteral("State")),
             QJsonDocument(saved).toJson().constData());
}

void TestAppRun::secondStartRaisesTheFirst()
{
    const Home home = makeHome(QStringLiteral("raise"), m_x->display());
    QProcess first;
    startProgram(first, home);
    QVERIFY(waitForWindows(*m_x, 1, 60000));
    // Another program's window covers it.
    QProcess cover;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_x->display());
    cover.setProcessEnvironment(env);
    cover.start(QStringLiteral("xclock"), {QStringLiteral("-geometry"), QStringLiteral("1600x1000+0+0")});
    QTRY_VERIFY_WITH_TIMEOUT(m_x->stacking().value(m_x->stacking().size() - 1) == QStringLiteral("xclock"), 10000);

    // Handed over, not waiting for the first to end.
    QProcess second;
    startProgram(second, home);
    QCOMPARE(finished(second, 10000), 0);
    QCOMPARE(m_x->windows(kTitle).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_x->stacking().value(m_x->stacking().size() - 1), kTitle, 5000);
    cover.kill();
    cover.waitForFinished();
    quitNormally(first);
}

void TestAppRun::twoStartsAtOnce()
{
    const Home home = makeHome(QStringLiteral("twice"), m_x->display());
    QProcess a;
    QProcess b;
    startProgram(a, home);
    startProgram(b, home);
    QVERIFY(waitForWindows(*m_x, 1, 60000));
    // One of them handed over and ended with 0; the other shows the window.
    QElapsedTimer clock;
    clock.start();
    while (a.state() == QProcess::Running && b.state() == QProcess::Running && clock.elapsed() < 10000)
        QTest::qWait(50);
    QProcess& ended = a.state() == QProcess::Running ? b : a;
    QProcess& running = a.state() == QProcess::Running ? a : b;
    QCOMPARE(finished(ended, 0), 0);
    QCOMPARE(running.state(), QProcess::Running);
    QTest::qWait(500);
    QCOMPARE(m_x->windows(kTitle).size(), 1);
    quitNormally(running);
}

void TestAppRun::leftoversNeverStallAStart_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::newRow("killed instance") << "kill";
    QTest::newRow("killed in its quit") << "quit";
    QTest::newRow("dead socket and lock file") << "planted";
    QTest::newRow("plain file at the channel") << "file";
}

void TestAppRun::leftoversNeverStallAStart()
{
    QFETCH(QString, leftover);
    const Home home =
        makeHome(QStringLiteral("left-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')),
                 m_x->display());
    const bool killed = leftover == QLatin1String("kill") || leftover == QLatin1String("quit");
    if (killed) {
        // An update server that never answers holds the quit in its wait.
        KaTest::HttpServer server;
        KaTest::HttpRoute stall;
        stall.stall = true;
        server.setRoute(QStringLiteral("/update/upgrade.xml"), stall);
        if (leftover == QLatin1String("quit"))
            home.writeConfig("[Update]\nAddress=" + server.url(QStringLiteral("/update")).toUtf8() + "\n");
        QProcess first;
        startProgram(first, home);
        QVERIFY(waitForWindows(*m_x, 1, 60000));
        const QString runDir = home.root + QStringLiteral("/run");
        if (leftover == QLatin1String("quit")) {
            QTRY_VERIFY_WITH_TIMEOUT(server.hits(QStringLiteral("/update/upgrade.xml")) > 0, 60000);
            ::kill(pid_t(first.processId()), SIGTERM);
            // Killed as soon as the quit has begun (its channel is closed).
            QElapsedTimer begun;
            begun.start();
            while (!QDir(runDir).entryList(QDir::System | QDir::Files).isEmpty() && begun.elapsed() < 10000)
                QThread::usleep(500);
        }
        ::kill(pid_t(first.processId()), SIGKILL);
        first.waitForFinished();
        // Killed, not ended by itself; a quit may be over before the kill
        // arrives, and then nothing is left behind either.
        QVERIFY(first.exitStatus() == QProcess::CrashExit
                || (leftover == QLatin1String("quit") && first.exitCode() == 0));
        QVERIFY(waitForWindows(*m_x, 0, 30000));
    } else {
        QDir().mkpath(home.programDir() + QStringLiteral("/data"));
        QFile lock(home.programDir() + QStringLiteral("/data/kalmora.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("12345\n");
        lock.close();
    }
    // Whatever is left in the runtime folder sits where the channel goes.
    const QStringList runFiles = QDir(home.root + QStringLiteral("/run")).entryList(QDir::System | QDir::Files);
    if (leftover == QLatin1String("kill")) {
        QVERIFY2(!runFiles.isEmpty(), "a killed instance leaves its channel behind");
    } else if (!killed) {
        // Learn the channel's name from a start that ends, then plant over it.
        QProcess probe;
        startProgram(probe, home);
        QVERIFY(waitForWindows(*m_x, 1, 60000));
        const QStringList names = QDir(home.root + QStringLiteral("/run")).entryList(QDir::System | QDir::Files);
        quitNormally(probe);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const QString path = home.root + QStringLiteral("/run/") + name;
            if (leftover == QLatin1String("planted")) {
                plantDeadSocket(path);
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("x");
            }
        }
    }
    QProcess next;
    startProgram(next, home);
    QVERIFY2(waitForWindows(*m_x, 1, 60000), next.readAll().constData());
    QCOMPARE(next.state(), QProcess::Running);
    quitNormally(next);
}

// A kill at any moment of the quit leaves config.ini as it was or wholly
// written: it parses and has every key the program had stored before.
void TestAppRun::killAnywhereInTheQuit()
{
    const int delays = 20;
    const int parallel = 10;
    for (int batch = 0; batch < delays / parallel; ++batch) {
        std::vector<std::unique_ptr<QProcess>> programs;
        std::vector<Home> homes;
        for (int i = 0; i < parallel; ++i) {
            homes.push_back(makeHome(QStringLiteral("kill-%1").arg(batch * parallel + i), m_x->display()));
            programs.emplace_back(new QProcess);
            startProgram(*programs.back(), homes.back());
        }
        QVERIFY2(waitForWindows(*m_x, parallel, 60000), qPrintable(m_x->stacking().join(QStringLiteral(" | "))));
        QTest::qWait(1000);
        std::vector<QJsonObject> before;
        for (const Home& home : homes) {
            before.push_back(parsedIni(home.configPath()));
            QVERIFY(!before.back().isEmpty());
        }
        // Spread over the quit: 0 to 380 ms after the request to end.
        for (int i = 0; i < parallel; ++i) {
            const int delay = (batch * parallel + i) * 20;
            ::kill(pid_t(programs[size_t(i)]->processId()), SIGTERM);
            QThread::msleep(ulong(delay));
            ::kill(pid_t(programs[size_t(i)]->processId()), SIGKILL);
            programs[size_t(i)]->waitForFinished(10000);
        }
        for (int i = 0; i < parallel; ++i) {
            const QJsonObject after = parsedIni(homes[size_t(i)].configPath());
            const QByteArray tag = "kill after " + QByteArray::number((batch * parallel + i) * 20) + " ms";
            QVERIFY2(!after.isEmpty(), tag.constData());
            const QJsonObject& old = before[size_t(i)];
            for (auto section = old.begin(); section != old.end(); ++section) {
                const QJsonObject keys = section.value().toObject();
                for (auto key = keys.begin(); key != keys.end(); ++key)
                    QVERIFY2(after.value(section.key()).toObject().contains(key.key()),
                             (tag + " lost " + section.key().toUtf8() + "/" + key.key().toUtf8()).constData());
            }
            // Wholly new: the layout is there too.
            if (after != old)
                QVERIFY2(after.value(QStringLiteral("mainWindow")).toObject().contains(QStringLiteral("State")),
                         tag.constData());
            // Replaced in one step: never missing.
            const QStringList beside =
                QDir(homes[size_t(i)].programDir() + QStringLiteral("/config")).entryList(QDir::Files | QDir::Hidden);
            QVERIFY2(beside.contains(QStringLiteral("config.ini")), tag.constData());
        }
    }
}

void TestAppRun::gateUnderX_data()
{
    QTest::addColumn<int>("wrong");    // wrong passwords typed first, each answered by the message
    QTest::addColumn<QString>("then"); // "right" (typed, Return), "skip" or "exit"
    QTest::newRow("right password, Return") << 0 << "right";
    QTest::newRow("wrong, then right") << 1 << "right";
    QTest::newRow("three wrong, then skip") << 3 << "skip";
    QTest::newRow("exit") << 0 << "exit";
}

// The administrator gate as a user meets it: keys and clicks through the X
// server into the real program's windows.
void TestAppRun::gateUnderX()
{
    QFETCH(int, wrong);
    QFETCH(QString, then);
    static const QByteArray password = "Admin-7 pass";
    static const QByteArray hash = argon2(password);
    QVERIFY(hash.startsWith("$argon2id$"));
    const Home home =
        makeHome(QStringLiteral("gate-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')),
                 m_x->display());
    home.writeConfig("[Update]\nAddress=http://127.0.0.1:1/update\n[Admin]\nMgrCfg=true\nPasswordHash=" + hash + "\n");
    const QByteArray before = fileBytes(home.configPath());
    QProcess program;
    startProgram(program, home);
    const QString login = waitForWindow(*m_x, QStringLiteral("管理员登录"));
    QVERIFY2(!login.isEmpty(), program.readAll().constData());
    for (int i = 0; i < wrong; ++i) {
        typeInto(*m_x, login, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")},
                 QStringLiteral("wrong %1").arg(i));
        typeInto(*m_x, login, {QStringLiteral("Return")});
        // "密码错误！" in a box of its own; Return closes it, the gate stays.
        const QString message = waitForWindow(*m_x, QStringLiteral("提示"), 60000);
        QVERIFY2(!message.isEmpty(), qPrintable(QStringLiteral("no message after wrong password %1").arg(i + 1)));
        typeInto(*m_x, message, {QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(m_x->windows(QStringLiteral("提示")).isEmpty(), 60000);
        QCOMPARE(m_x->windows(QStringLiteral("管理员登录")).size(), 1);
        QVERIFY(m_x->windows(QStringLiteral("系统配置")).isEmpty());
    }
    bool splashSeen = false;
    if (then == QLatin1String("right")) {
        typeInto(*m_x, login, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}, QString::fromLatin1(password));
        typeInto(*m_x, login, {QStringLiteral("Return")});
        const QString form = waitForWindow(*m_x, QStringLiteral("系统配置"), 60000);
        QVERIFY2(!form.isEmpty(), program.readAll().constData());
        QVERIFY(m_x->windows(QStringLiteral("提示")).isEmpty());
        clickAt(*m_x, form, 407, 86); // "继续"
    } else if (then == QLatin1String("skip")) {
        clickAt(*m_x, login, 177, 51); // "跳过"
    } else {
        clickAt(*m_x, login, 87, 51); // "退出"
        QElapsedTimer clock;
        clock.start();
        while (program.state() == QProcess::Running && clock.elapsed() < 60000) {
            splashSeen = splashSeen || !m_x->windows(QStringLiteral("KaSplashScreen")).isEmpty();
            program.waitForFinished(20);
        }
        QCOMPARE(finished(program, 0), 0);
        QVERIFY(!splashSeen);
        QVERIFY(m_x->windows(kTitle).isEmpty());
        QCOMPARE(fileBytes(home.configPath()), before);
        return;
    }
    QVERIFY2(waitForWindows(*m_x, 1, 60000), program.readAll().constData());
    QVERIFY(m_x->windows(QStringLiteral("管理员登录")).isEmpty());
    quitNormally(program);
    // The password is never written anywhere.
    QVERIFY(!program.readAll().contains(password));
    QDirIterator files(home.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!fileBytes(path).contains(password), qPrintable(path));
    }
}

// Under a Chinese system the ribbon is drawn in the program's Chinese texts,
// not in the English it shows elsewhere.
void TestAppRun::ribbonSpeaksTheLocale()
{
    const QImage english = ribbonUnder(*m_x, QStringLiteral("C.UTF-8"));
    const QImage chinese = ribbonUnder(*m_x, QStringLiteral("zh_CN.UTF-8"));
    QVERIFY(!english.isNull() && !chinese.isNull());
    QCOMPARE(chinese.size(), english.size());
    int differing = 0;
    for (int y = 0; y < english.height(); ++y)
        for (int x = 0; x < english.width(); ++x)
            differing += english.pixel(x, y) != chinese.pixel(x, y);
    QVERIFY2(differing > 500, QByteArray::number(differing).constData());
}

QTEST_GUILESS_MAIN(TestAppRun)
#include "tst_app_run.moc"
