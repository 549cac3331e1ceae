#pragma once

#include <QMetaType>

// Severity of a line passed to the logger installed with KaCore::installLogger.
// KaLogFatal is reserved for states the program cannot continue from; a failed
// operation logs at KaLogWarn or KaLogCritical.
enum KaLogLevel
{
    KaLogDebug = 1,
    KaLogInfo = 2,
    KaLogWarn = 3,
    KaLogCritical = 4,
    KaLogFatal = 5
};

Q_DECLARE_METATYPE(KaLogLevel)
