#pragma once

#include "KaProviderMetadata.h"

// Registers the "OGR" provider kind.
class KaOGRProviderMetadata : public KaProviderMetadata
{
public:
    KaOGRProviderMetadata();
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override;
};
