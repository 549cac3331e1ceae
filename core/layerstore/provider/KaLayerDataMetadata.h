#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaProviderMetadata.h"

// Makes the providers of native "KA_LAYER" layers. Owned by the provider
// registry once registered (on the GUI thread at start-up).
class KACOREMODULE_EXPORT KaLayerDataMetadata : public KaProviderMetadata
{
public:
    KaLayerDataMetadata();

    // Never null: a path that is not a layer file gives an invalid provider.
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override;
};
