#pragma once

#include "KaCoreGlobal.h"
#include "KaLogLevel.h"

#include <QString>

#include <functional>

// Start-up and logging of the library. Every diagnostic of KaCore (and every
// message of GDAL/OGR) goes through log(); the program decides where it ends
// up by installing a callback.
class KACORE_EXPORT KaCore
{
public:
    typedef std::function<void(const QString& text, KaLogLevel level)> LoggerFunction;

    // Registers meta types, GDAL drivers, the GDAL message handler and the
    // built-in providers. Safe to call more than once.
    static void initialize();

    // Replaces the logger. The callback may run on any thread, concurrently;
    // an empty function restores the default (Qt's debug output).
    static void installLogger(LoggerFunction logger);

    // Lines below minLevel (1 debug, 2 info, ...) are dropped. Default 2.
    static void setLoggerLevel(int minLevel);
    static int loggerLevel();

    static void log(KaLogLevel level, const QString& text);

    KaCore() = delete;
};
