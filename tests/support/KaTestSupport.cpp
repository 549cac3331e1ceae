#include "KaTestSupport.h"
#include "KaSpawn.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QStringList>
#include <QElapsedTimer>
#include <QTcpServer>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KaTest
{
QString resetProgramDir()
{
    QString dir = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
    if (dir.isEmpty()) {
        // Started by hand, not by CTest: a folder of this test program's own
        // (by its path, so that two build trees never share one), given to
        // the program too; else the settings would go to "/config.ini" and the
        // layers into the build tree, kept from row to row and run to run.
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        const QByteArray key = QCryptographicHash::hash(program.toUtf8(), QCryptographicHash::Md5).toHex().left(8);
        dir = QDir::temp().filePath(
            QStringLiteral("kalmora-test-programs/%1-%2").arg(QFileInfo(program).fileName(), QString::fromLatin1(key)));
        qputenv("KALMORA_PROGRAM_DIR", QFile::encodeName(dir));
    }
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR"));
}

QString supportDir()
{
    return QString::fromLocal8Bit(qgetenv("KA_TEST_SUPPORT_DIR"));
}

int spawnTool(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, char* const argv[],
              char* const envp[])
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = ::posix_spawnp(pid, file, actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

// Started with posix_spawn, not QProcess: QProcess forks, copying the page
// tables of a test that holds its widgets and layers, and the suites run
// thousands of these tools. As with QProcess, the tool inherits the
// environment and gets a stdin that stays open and empty; what it writes to
// stderr is dropped, and a tool still running at the limit is killed.
int runToolFor(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs,
               const QList<QPair<QByteArray, QByteArray>>& setting)
{
    QByteArrayList encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded << QFile::encodeName(argument);
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QByteArrayList variables;
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        bool replaced = false;
        for (const auto& set : setting)
            replaced = replaced || entry.startsWith(set.first + '=');
        if (!replaced)
            variables << entry;
    }
    for (const auto& set : setting)
        variables << set.first + '=' + set.second;
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int toTool[2];
    int fromTool[2];
    if (::pipe2(toTool, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(fromTool, O_CLOEXEC) != 0) {
        ::close(toTool[0]);
        ::close(toTool[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toTool[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromTool[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = spawnTool(&pid, argv.front(), &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toTool[0]);
    ::close(fromTool[1]);
    if (spawned != 0) {
        ::close(toTool[1]);
        ::close(fromTool[0]);
        return -1;
    }

    // Done when the tool ends, as with QProcess, even where a process it left
    // behind still holds its output open.
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    auto read = [&]() {
        char buffer[65536];
        const ssize_t got = ::read(fromTool[0], buffer, sizeof buffer);
        if (got > 0)
            output->append(buffer, int(got));
        return got > 0 || (got < 0 && errno == EINTR);
    };
    QElapsedTimer clock;
    clock.start();
    bool reading = true;
    bool exited = false;
    int status = 0;
    while (!exited) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd watched[2] = {{fromTool[0], short(reading ? POLLIN : 0), 0}, {ended, POLLIN, 0}};
        // Without a process descriptor, the end is looked for every 10 ms.
        const int ready = ::poll(watched, 2, ended >= 0 ? int(left) : int(qMin<qint64>(left, 10)));
        if (ready < 0 && errno != EINTR)
            break;
        if (reading && (watched[0].revents & (POLLIN | POLLHUP)))
            reading = read();
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (exited) {
        // What the tool wrote before it ended.
        ::fcntl(fromTool[0], F_SETFL, O_NONBLOCK);
        while (reading && read()) {
        }
    } else {
        // Cut off: killed, as QProcess does when it goes out of scope.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (ended >= 0)
        ::close(ended);
    ::close(fromTool[0]);
    ::close(toTool[1]);
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writePointShapefile(const QString& shp, const QStringList& names, QPointF first, QPointF step)
{
    QStringList features;
    for (int i = 0; i < names.size(); ++i) {
        const QPointF at = first + step * i;
        QString name = names.at(i);
        name.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        features << QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"ka_name\":\"%1\"},\"geometry\":"
                                   "{\"type\":\"Point\",\"coordinates\":[%2,%3]}}")
                        .arg(name)
                        .arg(at.x(), 0, 'g', 17)
                        .arg(at.y(), 0, 'g', 17);
    }
    const QString json =
        QFileInfo(shp).path() + QLatin1Char('/') + QFileInfo(shp).completeBaseName() + QStringLiteral(".geojson");
    QFile out(json);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[%1]}")
                  .arg(features.join(QLatin1Char(',')))
                  .toUtf8());
    out.close();
    runTool(QStringLiteral("ogr2ogr"),
            {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, json, QStringLiteral("-a_srs"),
             QStringLiteral("EPSG:4326"), QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
    return QFileInfo::exists(shp);
}

int patienceMs()
{
    const int limit = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT");
    return limit > 0 ? limit : 300000;
}

QString runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QByteArray output;
    return runToolFor(program, arguments, &output, timeoutMs) == 0 ? QString::fromUtf8(output) : QString();
}

QString startSelfSignedHttpsServer(QProcess& server, const QString& dir)
{
    runTool(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                        "/CN=127.0.0.1", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    if (!QFile::exists(dir + "/cert.pem"))
        return QString();
    return startHttpsServer(server, dir, QStringLiteral("cert.pem"), QStringLiteral("key.pem"));
}

QByteArray childLine(QProcess& child, const QByteArray& prefix)
{
    for (;;) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith(prefix))
                return line;
        }
        if (!child.waitForReadyRead(KaTest::patienceMs()))
            return QByteArray();
    }
}

QString startHttpsServer(QProcess& server, const QString& dir, const QString& cert, const QString& key)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    server.setWorkingDirectory(dir);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {"s_server", "-HTTP", "-accept", QString::number(port), "-cert", cert, "-key", key});
    if (!server.waitForStarted())
        return QString();
    // It prints ACCEPT once it listens; a minute of silence is a server that
    // does not start, not a busy machine.
    QByteArray output;
    while (!output.contains("ACCEPT") && server.waitForReadyRead(KaTest::patienceMs()))
        output += server.readAll();
    if (!output.contains("ACCEPT"))
        return QString();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

bool makeCaSignedCertificate(const QString& dir, const QString& name, const QString& subjectAltName)
{
    // openssl prints nothing on success: the files tell.
    const QString openssl = QStringLiteral("openssl");
    const QString base = dir + "/" + name;
    if (!QFile::exists(dir + "/ca.pem"))
        runTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Kalmora Test CA",
                          "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem"});
    runTool(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", base + ".key", "-out",
                      base + ".csr"});
    QFile extensions(base + ".ext");
    if (!QFile::exists(dir + "/ca.pem") || !QFile::exists(base + ".csr") || !extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=" + subjectAltName.toUtf8() + "\n");
    extensions.close();
    runTool(openssl, {"x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                      "-CAcreateserial", "-days", "1", "-extfile", extensions.fileName(), "-out", base + ".pem"});
    return QFile::exists(base + ".pem");
}
}
