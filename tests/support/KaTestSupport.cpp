#include "KaTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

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
}
