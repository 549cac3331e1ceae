/*
 * Opens the lock file at the first attempt to lock and keeps that one descriptor until the
 * destructor closes it. Both lock methods call flock on it, so a later call converts the hold
 * instead of adding a second one, and m_locked keeps the last outcome.
 */
#include "KaInstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

KaInstanceLock::KaInstanceLock(const QString& dataDir)
    : m_path(dataDir + QLatin1Char('/') + fileName())
{
}

KaInstanceLock::~KaInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString KaInstanceLock::fileName()
{
    return QStringLiteral("kalmora.lock");
}

bool KaInstanceLock::open()
{
    if (m_fd >= 0)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Close-on-exec: programs the application starts must not keep the
    // instance alive after it ends.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    return m_fd >= 0;
}

bool KaInstanceLock::tryLockExclusive()
{
    if (!open())
        return false;
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // To convert a hold, flock first drops the old one, so a failed step from shared to exclusive
    // can leave no lock at all.
    m_locked = result == 0;
    return m_locked;
}

bool KaInstanceLock::lockShared()
{
    if (!open())
        return false;
    int result;
    do
        result = ::flock(m_fd, LOCK_SH);
    while (result != 0 && errno == EINTR);
    m_locked = result == 0;
    return m_locked;
}

void KaInstanceLock::unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}
