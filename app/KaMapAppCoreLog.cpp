/*
 * Passes the core library's log lines, prefixed, to KaMapAppLogHooks::write, turning each level
 * into a mask bit on the way.
 */
#include "KaCore.h"
#include "KaMapAppLogHooks.h"

namespace
{
void coreLogger(const QString& text, KaLogLevel level)
{
    static const QString prefix = QStringLiteral("[KaMap引擎日志打印]  "); // not shown: log line prefix
    int mask = 0;
    switch (level) {
    case KaLogDebug:
        mask = 2;
        break;
    case KaLogInfo:
        mask = 1;
        break;
    case KaLogWarn:
        mask = 4;
        break;
    case KaLogCritical:
        mask = 8;
        break;
    case KaLogFatal:
        mask = 16;
        break;
    }
    // A level outside the five cases leaves the mask 0 and its line is dropped.
    if (mask)
        KaMapAppLogHooks::write(mask, prefix + text);
}
}

void KaMapAppLogHooks::installCoreLogger(bool debug)
{
    KaCore::installLogger(coreLogger);
    KaCore::setLoggerLevel(debug ? 1 : 2);
}

// An empty function replaces coreLogger, so no later line reaches it.
void KaMapAppLogHooks::removeCoreLogger()
{
    KaCore::installLogger(KaCore::LoggerFunction());
    KaCore::setLoggerLevel(2);
}
