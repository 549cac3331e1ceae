/*
 * Tests how KaSingleApplication finds a running instance over a local socket, hands it an
 * argument, and treats sockets that are stale, silent or owned by another user. The program plays
 * both parts: started normally it is the first instance and runs the tests, and with
 * --second-instance it is a later start that reports its outcome as an exit code. That code is 0
 * when a running instance was found, 2 when one did not respond and 1 for a normal start. The test
 * that closes the channel must come after those that need the first instance to answer.
 */
#include "KaSingleApplication.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWidget>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Leaves a socket file behind as a crashed instance would: bound, never
// listening, so no server answers on it.
bool makeStaleSocket(const QString& path)
{
    // bind() fails when the path already exists.
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The copy is cut to fit sun_path and always ends in a zero byte. With a path that is too long
    // the socket lands under a shorter name, and the existence check at the end returns false.
    qstrncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    // Closing the descriptor does not remove the socket file, which is what makes it stale.
    return bound && QFileInfo::exists(path);
}

// Works before any application object exists. The name must equal the file name of
// applicationFilePath(), which the tests use, or the stale socket would lie beside the real
// channel.
QString programName(const char* argv0)
{
    return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
}

bool makePrivateFolder(const QString& path,
                       QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
{
    QDir(path).removeRecursively();
    // The permissions are set in a second step because those of a newly made folder depend on the
    // umask.
    return QDir().mkpath(path) && QFile::setPermissions(path, permissions);
}

// A listener of another user on path: bound as this user, then serving as
// "nobody". Writes the number of bytes it received to the pipe after each
// connection; killed by the caller.
pid_t plantForeignListener(const QString& path, int reportFd)
{
    QFile::remove(path);
    const QByteArray encoded = QFile::encodeName(path);
    const pid_t pid = ::fork();
    // The parent returns here with the child's id, or -1 if fork failed; the child goes on below
    // and never returns.
    if (pid != 0)
        return pid;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path));
    // The order counts. Binding before setuid leaves the socket file owned by the starting user,
    // and chmod lets others connect. The group is dropped first, since after setuid there is no
    // right left to change it. listen() comes last because Linux records there the credentials a
    // connecting process sees.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(encoded.constData(), 0777) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0
        || ::listen(fd, 4) != 0)
        ::_exit(2);
    // The total runs over all connections, so the latest report covers the earlier ones too.
    qint64 total = 0;
    for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            ::_exit(3);
        char buffer[256];
        ssize_t n = 0;
        // Reads until the other side closes or an error occurs.
        while ((n = ::read(client, buffer, sizeof(buffer))) > 0)
            total += n;
        ::close(client);
        if (::write(reportFd, &total, sizeof(total)) != sizeof(total))
            ::_exit(4);
    }
}

// A listener of this user that never accepts: bound and listening, nothing
// more. Killed by the caller.
pid_t plantSilentListener(const QString& path)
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
    // Once it listens, the kernel completes connections up to the backlog without accept(), so a
    // client gets connected but never hears anything.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
        ::_exit(2);
    // Keeps the process, and with it the listening socket, alive until the caller's SIGKILL.
    for (;;)
        ::pause();
}

// Filled by main before the tests run. This is the runtime folder where the first instance has its
// channel; the other is the parent of the folders made for single tests.
QString g_runtimeDir;
QString g_programDir;

// Recorded by main, where no test is running yet, and checked in the first test.
bool g_staleSocketMade = false;
}

class TestAppSingle : public QObject
{
    Q_OBJECT

    int runSecondInstance(const QString& argument, const QString& runtimeDir = QString())
    {
        // With an empty runtimeDir the child inherits this process's environment and so meets the
        // first instance. Another folder keeps the child away from it.
        QProcess child;
        if (!runtimeDir.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
            child.setProcessEnvironment(environment);
        }
        // The wait is at most 6000 rounds of 10 ms, about a minute. A blocking wait would stop
        // this process's event loop, and the child would get no answer.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-instance"), argument});
        // The running instance answers from its own event loop while we wait.
        for (int i = 0; i < 6000 && child.state() != QProcess::NotRunning; ++i)
            QTest::qWait(10);
        // A crash gives -1, which differs from the codes main returns for a second start.
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private slots:
    void staleSocketWasReplaced()
    {
        QVERIFY(g_staleSocketMade);
        auto* app = static_cast<KaSingleApplication*>(qApp);
        // The socket file was there before this application was created, yet it must count as
        // neither a running nor a hung instance.
        QVERIFY(!app->isRunning());
        QVERIFY(!app->isUnresponsive());
        const QString path =
            KaSingleApplication::channelPath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // With user id 1000 the name ends in "-1000", which keeps the channels of different users
        // apart.
        QVERIFY(path.endsWith(QStringLiteral("-%1").arg(::getuid())));
        // In the user's runtime folder, not the shared temporary folder.
        QCOMPARE(QFileInfo(path).absolutePath(), g_runtimeDir);
        // Connecting proves that a server now listens, since a stale socket file would refuse.
        QLocalSocket probe;
        probe.connectToServer(path);
        QVERIFY(probe.waitForConnected(1000));
        probe.abort();
        // Only the owner may connect.
        const QFile::Permissions others = QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
        QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
    }

    void secondStartHandsOverAndRaisesTheWindow()
    {
        // The cast holds because main creates a KaSingleApplication.
        auto* app = static_cast<KaSingleApplication*>(qApp);
        QSignalSpy activated(app, &KaSingleApplication::sigActivated);
        QWidget window;
        // Starts minimized so that raising the window can be seen.
        window.showMinimized();
        app->setWindow(&window);
        // The space and the Chinese characters check that the argument arrives unchanged.
        QCOMPARE(runSecondInstance(QStringLiteral("/data/地图 map.kml")), 0);
        // The message may be handled only after the child has ended, so the check is repeated for
        // a while.
        QTRY_VERIFY(window.isVisible() && !window.isMinimized());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("/data/地图 map.kml"));
        // The running instance keeps its channel for later starts.
        QCOMPARE(runSecondInstance(QString()), 0);
        QTRY_COMPARE(activated.size(), 2);
        // The window is a local of this test, so the application must let go of it before it is
        // destroyed.
        app->setWindow(nullptr);
    }

    // A listener of this user that never answers (a hung instance) is
    // neither handed over to nor replaced; a closed channel is a normal start.
    void silentListenerIsNotTakenOver()
    {
        const QString runtime = g_programDir + QStringLiteral("/silent-run");
        QVERIFY(makePrivateFolder(runtime));
        const QString path =
            runtime + QLatin1Char('/')
            + KaSingleApplication::channelName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const pid_t listener = plantSilentListener(path);
        QVERIFY(listener > 0);
        // The child process binds in its own time. The file appears at bind(), just before
        // listen(), and the short wait after this covers that gap.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
        QTest::qWait(100);
        // Results are collected first and compared after the kill, because a failing check returns
        // at once and would leave the listener running.
        const int code = runSecondInstance(QStringLiteral("/a.kml"), runtime);
        const bool stillThere = QFileInfo::exists(path);
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
        QCOMPARE(code, 2);
        QVERIFY(stillThere);
        // Dead now: its socket is stale and the next start takes over.
        QCOMPARE(runSecondInstance(QStringLiteral("/a.kml"), runtime), 1);
    }

    void closedChannelIsANormalStart()
    {
        auto* app = static_cast<KaSingleApplication*>(qApp);
        // From here on the first instance no longer answers, so later tests cannot hand anything
        // over to it.
        app->closeChannel();
        const QString path =
            KaSingleApplication::channelPath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(runSecondInstance(QString()), 1);
    }

    void channelFolder_data()
    {
        // The first column says what XDG_RUNTIME_DIR points to and the second what already lies at
        // the fallback place. The third tells whether the fallback under TMPDIR is expected, and
        // the last whether there is a usable folder at all.
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("usable");
        QTest::newRow("private runtime folder") << "private"
                                                << "" << false << true;
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "" << true << true;
        QTest::newRow("runtime unset") << ""
                                       << "" << true << true;
        QTest::newRow("relative runtime") << "relative"
                                          << "" << true << true;
        QTest::newRow("fallback is a link") << ""
                                            << "link" << true << false;
        QTest::newRow("fallback open to others") << ""
                                                 << "open" << true << false;
        QTest::newRow("fallback is a file") << ""
                                            << "file" << true << false;
    }

    void channelFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, plant);
        QFETCH(bool, fallback);
        QFETCH(bool, usable);

        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QString base = g_programDir + QStringLiteral("/folders");
        QDir(base).removeRecursively();
        const QString tmp = base + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(tmp));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // For user id 1000 this is <tmp>/kalmora-1000. It is spelled out here so that the test
        // does not rely on the code it checks.
        const QString ours = tmp + QStringLiteral("/kalmora-") + QString::number(::getuid());

        QString runtimePath;
        if (runtime == QLatin1String("private") || runtime == QLatin1String("open")) {
            runtimePath = base + QStringLiteral("/run");
            // In Qt's flags 0x7777 grants read, write and execute to owner, user, group and
            // others, the same as mode 0777.
            QVERIFY(makePrivateFolder(runtimePath, runtime == QLatin1String("private")
                                                       ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       : QFile::Permissions(0x7777)));
        } else if (runtime == QLatin1String("relative")) {
            runtimePath = QStringLiteral("run");
        }
        // An unset variable is a different case from one set to an empty text.
        if (runtimePath.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath));

        if (plant == QLatin1String("link")) {
            // The link leads to a private folder of this user, so the link itself is the only
            // ground for refusing it.
            QVERIFY(makePrivateFolder(base + QStringLiteral("/elsewhere")));
            QVERIFY(QFile::link(base + QStringLiteral("/elsewhere"), ours));
        } else if (plant == QLatin1String("open")) {
            QVERIFY(makePrivateFolder(ours, QFile::Permissions(0x7777)));
        } else if (plant == QLatin1String("file")) {
            QFile file(ours);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        if (!usable) {
            // One warning is expected from channelFolder() and one from channelPath(). An expected
            // message that does not come also fails the test.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private folder")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a private folder")));
        }
        const QString folder = KaSingleApplication::channelFolder();
        const QString path = KaSingleApplication::channelPath(QStringLiteral("kalmora"));
        // Restored before the checks, as a failing one leaves the function at once and later tests
        // need the old folders.
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);

        if (!usable) {
            // Without a private folder there must be no channel at all, rather than one in a
            // shared place.
            QVERIFY(folder.isEmpty());
            QVERIFY(path.isEmpty());
            return;
        }
        QCOMPARE(folder, fallback ? ours : runtimePath);
        // In the fallback case with user id 1000, the full path is
        // <tmp>/kalmora-1000/kalmora-1000.
        QCOMPARE(path, folder + QStringLiteral("/kalmora-") + QString::number(::getuid()));
        struct stat info
        {
        };
        // lstat does not follow links, so a link in place of the folder would show up here.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // In the fallback rows nothing was planted, so the tested code must have made the folder
        // with these rights itself.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, ::getuid());
    }

    void foreignListenerIsNotHandedAnything()
    {
        if (::getuid() != 0)
            QSKIP("planting a listener of another user needs root");
        const QString runtime = g_programDir + QStringLiteral("/foreign-run");
        QVERIFY(makePrivateFolder(runtime));
        const QString path =
            runtime + QLatin1Char('/')
            + KaSingleApplication::channelName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        int report[2];
        // This process keeps a write end open, so a blocking read on an empty pipe would never
        // return. Non-blocking, it fails instead and ends the loop below.
        QCOMPARE(::pipe2(report, O_NONBLOCK), 0);
        const pid_t listener = plantForeignListener(path, report[1]);
        QVERIFY(listener > 0);
        // Wait until it listens.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).exists() && QFileInfo(path).ownerId() == 0, 5000);
        QTest::qWait(100);

        // The second start finds no instance of its user: it runs on and takes
        // the channel over; the foreign listener receives nothing.
        const int code = runSecondInstance(QStringLiteral("/home/user/secret.kml"), runtime);
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
        // Without a single report, last stays -1, so comparing it with 0 also proves that a
        // connection was made.
        qint64 received = -1;
        qint64 last = -1;
        while (::read(report[0], &received, sizeof(received)) == sizeof(received))
            last = received;
        ::close(report[0]);
        ::close(report[1]);
        QCOMPARE(code, 1);
        // It was connected to (and dropped) at least once, and got no byte.
        QCOMPARE(last, qint64(0));
    }
};

int main(int argc, char** argv)
{
    // Comes before the folder setup, since a second start must use the folders its parent passed
    // on and not reset them.
    if (argc >= 2 && qstrcmp(argv[1], "--second-instance") == 0) {
        // Lets the child run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        KaSingleApplication app(argc, argv);
        return app.isRunning() ? 0 : app.isUnresponsive() ? 2 : 1;
    }
    // The channel lives in the runtime folder; a folder of this test run keeps
    // parallel runs of other build trees apart. Children inherit it.
    g_programDir = KaTest::resetProgramDir();
    const QString& programDir = g_programDir;
    const QString tmp = programDir + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    // Both variables must be set before the application is created, so that its channel ends up in
    // these folders.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    g_runtimeDir = programDir + QStringLiteral("/run");
    makePrivateFolder(g_runtimeDir);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(g_runtimeDir));
    // Must lie there before the constructor below runs, which is what has to replace it.
    g_staleSocketMade =
        makeStaleSocket(g_runtimeDir + QLatin1Char('/') + KaSingleApplication::channelName(programName(argv[0])));
    KaSingleApplication app(argc, argv);
    TestAppSingle test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_single.moc"
