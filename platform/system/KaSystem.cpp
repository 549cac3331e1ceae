/*
 * Independent helpers around Linux system calls, a desktop command and path strings; they share no
 * state.
 */
#include "KaSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <climits>
#include <sys/resource.h>
#include <unistd.h>

namespace KaSystem
{
QString executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink writes no terminating zero, so the returned length is what bounds the string.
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

long long raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        // The change is tried on a copy, so that after a failed setrlimit the old limit, still in
        // force, is answered.
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited value is mapped to LLONG_MAX because a plain cast could give -1, which means
    // unknown here.
    return limit.rlim_cur == RLIM_INFINITY ? LLONG_MAX : static_cast<long long>(limit.rlim_cur);
}

bool isSafeRelativePath(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) || name.contains(QChar(0))
        || name.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(name)) {
        return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    // Whole parts are compared: "a/../b" is refused, while "a..b" passes as an ordinary name.
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    // "." or "bin/" would be the folder itself, never a file in it.
    return !parts.last().isEmpty() && parts.last() != QLatin1String(".");
}
}
