/*
 * Keeps one log file open and feeds it line by line. load() stores the settings, clears out old
 * files and opens a new one; lines then come in through writeLogThreadSafe(), which takes the
 * mutex and hands over to writeLogUnsafe(). Flushing goes by a running character count, so a line
 * may stay buffered until the limit is passed or flush() or unLoad() runs.
 */
#include "KaLogSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace
{
// Also starts the wildcard in removeOldFiles(): under another prefix, older logs would no longer
// be found and deleted.
const QString kFilePrefix = QStringLiteral("Kalmora");
const QString kTimePattern = QStringLiteral("yyyyMMddhhmmsszzz");
}

struct KaLogSystemPrivate
{
    bool loaded = false;
    int levelMask = KaMapCore::E_KALOG_INFO;
    int maxFileCount = 20;
    int flushSize = 4096;
    QString folder;
    int charactersSinceFlush = 0;
    // A standard mutex rather than QMutex so thread checkers see the lock.
    std::mutex mutex;
    QFile file;
};

KaLogSystem* KaLogSystem::m_pInstance = nullptr;

KaLogSystem::KaLogSystem()
    : d(new KaLogSystemPrivate)
{
}

KaLogSystem::~KaLogSystem() = default;

KaLogSystem* KaLogSystem::instance()
{
    if (!m_pInstance)
        m_pInstance = new KaLogSystem;
    return m_pInstance;
}

void KaLogSystem::release()
{
    if (!m_pInstance)
        return;
    m_pInstance->unLoad();
    delete m_pInstance;
    m_pInstance = nullptr;
}

bool KaLogSystem::load(const QString& folder, KaMapCore::E_KALOG_LEVEL_TYPE levelMask, int maxFileCount, int flushSize)
{
    // A second load() keeps the open file and ignores the new settings; unLoad() has to come first
    // to change them.
    if (d->loaded)
        return true;
    d->folder = folder;
    d->levelMask = levelMask;
    d->maxFileCount = maxFileCount;
    d->flushSize = flushSize;
    d->charactersSinceFlush = 0;

    if (d->maxFileCount > 0)
        removeOldFiles();

    const QString name = d->folder + kFilePrefix + QLatin1Char('-')
                         + QDateTime::currentDateTime().toString(kTimePattern) + QStringLiteral(".log");
    d->file.setFileName(name);
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    d->loaded = true;
    return true;
}

void KaLogSystem::removeOldFiles()
{
    QDir dir(d->folder);
    if (!dir.exists() && !QDir().mkpath(d->folder))
        return;
    // With maxFileCount 20 and 25 logs found, the six oldest go and 19 stay.
    QFileInfoList files = dir.entryInfoList({kFilePrefix + QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    // Newest first; keep room for the file about to be opened.
    while (!files.isEmpty() && files.size() >= d->maxFileCount)
        QFile::remove(files.takeLast().absoluteFilePath());
}

void KaLogSystem::unLoad()
{
    if (!d->loaded)
        return;
    const std::lock_guard<std::mutex> locker(d->mutex);
    d->file.close();
    d->loaded = false;
}

bool KaLogSystem::isLoad() const
{
    return d->loaded;
}

int KaLogSystem::logLevel() const
{
    return d->levelMask;
}

bool KaLogSystem::isWriteLogLevel(KaMapCore::E_KALOG_LEVEL_TYPE level) const
{
    // One shared bit is enough: a mask of 6 lets 2 and 4 through, but not 1.
    return (level & d->levelMask) > 0;
}

void KaLogSystem::flush()
{
    const std::lock_guard<std::mutex> locker(d->mutex);
    if (d->file.isOpen())
        d->file.flush();
}

bool KaLogSystem::writeLogThreadSafe(const QString& line)
{
    const std::lock_guard<std::mutex> locker(d->mutex);
    return writeLogUnsafe(line);
}

// Takes no lock, as writeLogThreadSafe() calls it with the mutex held and one thread cannot lock a
// std::mutex twice.
bool KaLogSystem::writeLogUnsafe(const QString& line)
{
    if (!d->file.isOpen())
        return false;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    d->file.write(bytes);
    if (d->flushSize < 1) {
        d->file.flush();
    } else {
        // Counts UTF-16 units without the line break, not bytes; with a flushSize of 4096 a total
        // of 4096 still waits and 4097 flushes.
        d->charactersSinceFlush += line.size();
        if (d->charactersSinceFlush > d->flushSize) {
            d->file.flush();
            d->charactersSinceFlush = 0;
        }
    }
    return true;
}
