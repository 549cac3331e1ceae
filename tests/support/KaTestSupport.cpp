#include "KaTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QStringList>
#include <QTcpServer>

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
    return startHttpsServer(server, dir, QStringLiteral("cert.pem"), QStringLiteral("key.pem"));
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
    // It prints ACCEPT once it listens.
    QByteArray output;
    while (!output.contains("ACCEPT") && server.waitForReadyRead(10000))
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
