/*
 * Pairs a provider key, fixed at construction, with the factory method for its providers.
 */
#pragma once

#include "KaProviderMetadata.h"

// Registers the "memory" provider kind.
class KaMemoryProviderMetadata : public KaProviderMetadata
{
public:
    KaMemoryProviderMetadata();
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override;
};
