#include "KaLayerDataMetadata.h"

#include "KaLayerDataProvider.h"

KaLayerDataMetadata::KaLayerDataMetadata()
    : KaProviderMetadata(QStringLiteral("KA_LAYER"), QString(), QString())
{
    qRegisterMetaType<KaLayerDataProvider*>("KaLayerDataProvider*");
}

KaDataProvider* KaLayerDataMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    // A layer is opened, never made, by its key: only CreateKaLayerVectorLayer makes files.
    return new KaLayerDataProvider(uri, flags, false);
}
