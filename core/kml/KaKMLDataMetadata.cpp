/*
 * Passes the key "KML" to the base class and builds a new provider on each createProvider() call.
 */
#include "KaKMLDataMetadata.h"
#include "KaKMLDataProvider.h"

KaKMLDataMetadata::KaKMLDataMetadata()
    : KaProviderMetadata(QStringLiteral("KML"), QString(), QString())
{
}

KaDataProvider* KaKMLDataMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    return new KaKMLDataProvider(uri, flags);
}
