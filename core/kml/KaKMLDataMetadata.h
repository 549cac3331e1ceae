#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaProviderMetadata.h"

// Makes the providers of plain KML files under the key "KML". The system
// registers none itself; whoever registers one hands it to the registry.
class KACOREMODULE_EXPORT KaKMLDataMetadata : public KaProviderMetadata
{
public:
    KaKMLDataMetadata();

    // Never null: a file that cannot be read gives an invalid provider that
    // says why.
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override;
};
