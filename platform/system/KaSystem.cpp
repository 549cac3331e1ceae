#include "KaSystem.h"

#include <QFileInfo>
#include <QProcess>

#include <climits>
#include <unistd.h>

namespace KaSystem
{
QString executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return QString();
    return QString::fromLocal8Bit(buffer, int(length));
}

bool openFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // An argument list, never a shell string: the path stays one argument.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}
}
