#include "KaCore.h"

#include "KaMemoryProviderMetadata.h"
#include "KaOGRProviderMetadata.h"
#include "KaProviderRegister.h"

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureID.h"
#include "KaFieldDefn.h"
#include "KaPointXY.h"
#include "KaRectangle.h"
#include "KaTileKey.h"

#include <QtDebug>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include <cpl_error.h>
#include <gdal.h>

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

void CPL_STDCALL gdalErrorHandler(CPLErr category, CPLErrorNum number, const char* message)
{
    KaLogLevel level = KaLogCritical;
    switch (category) {
    case CE_None:
    case CE_Debug:
        level = KaLogDebug;
        break;
    case CE_Warning:
        level = KaLogWarn;
        break;
    default:
        // CE_Fatal is reported as critical before GDAL aborts on its own.
        level = KaLogCritical;
        break;
    }
    KaCore::log(level, QStringLiteral("[GDAL]:%1: %2").arg(number).arg(QString::fromUtf8(message)));
}

// The built-in providers ("memory", "OGR").
void registerBuiltinProviders()
{
    KaProviderRegister::instance()->registerMetadata(new KaMemoryProviderMetadata());
    KaProviderRegister::instance()->registerMetadata(new KaOGRProviderMetadata());
}
} // namespace

void KaCore::initialize()
{
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard<std::mutex> locker(mutex);
    if (done)
        return;
    done = true;

    qRegisterMetaType<KaLogLevel>("KaLogLevel");
    qRegisterMetaType<KaPointXY>("KaPointXY");
    qRegisterMetaType<KaRectangle>("KaRectangle");
    qRegisterMetaType<KaTileKey>("KaTileKey");
    qRegisterMetaType<KaFieldDefn>("KaFieldDefn");
    qRegisterMetaType<KaFieldDefnList>("KaFieldDefnList");
    qRegisterMetaType<KaFeatureDefn>("KaFeatureDefn");
    qRegisterMetaType<KaFeature>("KaFeature");
    qRegisterMetaType<KaFeatureList>("KaFeatureList");
    qRegisterMetaType<qint64>("KaFeatureID");
    qRegisterMetaType<KaFeatureIDs>("KaFeatureIDs");
    qRegisterMetaType<KaFeatureIDList>("KaFeatureIDList");
    qRegisterMetaType<KaFieldIndexes>("KaFieldIndexes");
    qRegisterMetaType<KaFeatureChangedFieldsMap>("KaFeatureChangedFieldsMap");

    CPLSetErrorHandler(gdalErrorHandler);
    GDALAllRegister();

    registerBuiltinProviders();
}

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
