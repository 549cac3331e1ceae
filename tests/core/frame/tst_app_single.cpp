#include "KaSingleApplication.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QWidget>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Leaves a socket file behind as a crashed instance would: bound, never
// listening, so no server answers on it.
bool makeStaleSocket(const QString& path)
{
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    qstrncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

QString socketPath(const char* argv0)
{
    return QDir::tempPath() + QLatin1Char('/')
           + KaSingleApplication::channelName(QFileInfo(QString::fromLocal8Bit(argv0)).fileName());
}

bool g_staleSocketMade = false;
}

class TestAppSingle : public QObject
{
    Q_OBJECT

    int runSecondInstance(const QString& argument)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-instance"), argument});
        // The running instance answers from its own event loop while we wait.
        for (int i = 0; i < 6000 && child.state() != QProcess::NotRunning; ++i)
            QTest::qWait(10);
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private slots:
    void staleSocketWasReplaced()
    {
        QVERIFY(g_staleSocketMade);
        auto* app = static_cast<KaSingleApplication*>(qApp);
        QVERIFY(!app->isRunning());
        auto* server = app->findChild<QLocalServer*>();
        QVERIFY(server);
        QVERIFY(server->isListening());
        QVERIFY(server->fullServerName().endsWith(QStringLiteral("-%1").arg(::getuid())));
        QCOMPARE(server->socketOptions(), QLocalServer::UserAccessOption);
        // Only the owner may connect.
        const QFile::Permissions others = QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
        QCOMPARE(QFileInfo(server->fullServerName()).permissions() & others, QFile::Permissions());
    }

    void secondStartHandsOverAndRaisesTheWindow()
    {
        auto* app = static_cast<KaSingleApplication*>(qApp);
        QWidget window;
        window.showMinimized();
        app->setWindow(&window);
        QCOMPARE(runSecondInstance(QStringLiteral("/data/map.kml")), 0);
        QTRY_VERIFY(window.isVisible() && !window.isMinimized());
        // The running instance keeps its channel for later starts.
        QCOMPARE(runSecondInstance(QString()), 0);
        QVERIFY(app->findChild<QLocalServer*>()->isListening());
        app->setWindow(nullptr);
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--second-instance") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        KaSingleApplication app(argc, argv);
        return app.isRunning() ? 0 : 1;
    }
    // The channel lives in the temporary folder; a folder of this test run
    // keeps parallel runs of other build trees apart. Children inherit it.
    const QString tmp = KaTest::resetProgramDir() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    g_staleSocketMade = makeStaleSocket(socketPath(argv[0]));
    KaSingleApplication app(argc, argv);
    TestAppSingle test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_single.moc"
