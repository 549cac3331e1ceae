#include "KaCore.h"

#include <QtDebug>

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace
{
// Standard locks so that thread checkers see them.
std::shared_mutex& loggerLock()
{
    static std::shared_mutex lock;
    return lock;
}

KaCore::LoggerFunction& loggerFunction()
{
    static KaCore::LoggerFunction function;
    return function;
}

std::atomic<int> g_minLevel{KaLogInfo};

void defaultLogger(const QString& text, KaLogLevel level)
{
    switch (level) {
    case KaLogDebug:
        qDebug().noquote() << text;
        break;
    case KaLogInfo:
        qInfo().noquote() << text;
        break;
    case KaLogWarn:
        qWarning().noquote() << text;
        break;
    default:
        // Never qFatal: deciding to abort is the program's business.
        qCritical().noquote() << text;
        break;
    }
}

} // namespace

void KaCore::installLogger(LoggerFunction logger)
{
    std::unique_lock<std::shared_mutex> locker(loggerLock());
    loggerFunction() = std::move(logger);
}

void KaCore::setLoggerLevel(int minLevel)
{
    g_minLevel = minLevel;
}

int KaCore::loggerLevel()
{
    return g_minLevel;
}

void KaCore::log(KaLogLevel level, const QString& text)
{
    if (int(level) < g_minLevel)
        return;
    // Copy the callback under the lock and call it outside, so a logger that
    // logs again, or a concurrent installLogger, cannot deadlock.
    LoggerFunction logger;
    {
        std::shared_lock<std::shared_mutex> locker(loggerLock());
        logger = loggerFunction();
    }
    if (logger)
        logger(text, level);
    else
        defaultLogger(text, level);
}
