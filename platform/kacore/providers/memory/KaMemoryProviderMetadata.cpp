/*
 * Hands the provider's own key to the base class, so the key is spelled once.
 */
#include "KaMemoryProviderMetadata.h"

#include "KaMemoryProvider.h"

KaMemoryProviderMetadata::KaMemoryProviderMetadata()
    : KaProviderMetadata(QString::fromLatin1(KaMemoryProvider::providerKey), QStringLiteral("Memory provider"))
{
}

KaDataProvider* KaMemoryProviderMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    // Each call allocates anew; no pointer is kept here.
    return new KaMemoryProvider(uri, flags);
}
