#include "KaTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QStringList>
#include <QTcpServer>

namespace KaTest
{
QString resetProgramDir()
{
    const QString dir = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
    if (dir.isEmpty())
        return QString();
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

QString runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs))
        return QString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString startSelfSignedHttpsServer(QProcess& server, const QString& dir)
{
    runTool(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                        "/CN=127.0.0.1", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
    if (!QFile::exists(dir + "/cert.pem"))
        return QString();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    server.setWorkingDirectory(dir);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"), {"s_server", "-HTTP", "-accept", QString::number(port), "-cert",
                                             "cert.pem", "-key", "key.pem"});
    if (!server.waitForStarted())
        return QString();
    // It prints ACCEPT once it listens.
    QByteArray output;
    while (!output.contains("ACCEPT") && server.waitForReadyRead(10000))
        output += server.readAll();
    if (!output.contains("ACCEPT"))
        return QString();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}
}
