#include "KaOGRProviderMetadata.h"

#include "KaOGRProvider.h"

KaOGRProviderMetadata::KaOGRProviderMetadata()
    : KaProviderMetadata(QString::fromLatin1(KaOGRProvider::providerKey), QStringLiteral("OGR data provider"))
{
}

KaDataProvider* KaOGRProviderMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    // An invalid provider is still returned: the layer reports its error.
    return new KaOGRProvider(uri, flags);
}
