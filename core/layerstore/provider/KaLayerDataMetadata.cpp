#include "KaLayerDataMetadata.h"

#include "KaLayerDataProvider.h"

KaLayerDataMetadata::KaLayerDataMetadata()
    : KaProviderMetadata(QStringLiteral("KA_LAYER"), QString(), QString())
{
    qRegisterMetaType<KaLayerDataProvider*>("KaLayerDataProvider*");
}

KaDataProvider* KaLayerDataMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    return new KaLayerDataProvider(uri, flags, true);
}
