// KaCore::initialize() registers the types and providers of every module, so
// it is defined in the last module it needs; the foundation module, where it
// is declared, stays free of the modules it initialises.
#include "KaCore.h"

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureID.h"
#include "KaFieldDefn.h"
#include "KaMemoryProviderMetadata.h"
#include "KaOGRProviderMetadata.h"
#include "KaPointXY.h"
#include "KaProviderRegister.h"
#include "KaRectangle.h"
#include "KaTileKey.h"

#include <mutex>

#include <cpl_error.h>
#include <gdal.h>

namespace
{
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
