/*
 * Passes the provider's name-field and symbol signals on as the layer's own, and hands out the
 * provider's root node. Both depend on the provider being a KaMultiGeometryDataProvider.
 */
#include "KaMultiGeometryVectorLayer.h"

#include "KaMultiGeometryDataProvider.h"

KaMultiGeometryVectorLayer::KaMultiGeometryVectorLayer(const QString& path, const QString& baseName,
                                                       const QString& providerKey,
                                                       const KaVectorLayer::LayerOptions& options)
    : KaVectorLayer(path, baseName, providerKey, options)
{
    // With another kind of provider, or none, nothing is connected and the layer's two signals are
    // not forwarded.
    if (auto* provider = qobject_cast<KaMultiGeometryDataProvider*>(dataProvider())) {
        connect(provider, &KaMultiGeometryDataProvider::sigNameFieldChange, this,
                &KaMultiGeometryVectorLayer::sigNameFieldChange);
        connect(provider, &KaMultiGeometryDataProvider::sigFeatureSymbolChanged, this,
                &KaMultiGeometryVectorLayer::sigFeatureSymbolChanged);
    }
}

KaMultiGeometryVectorLayer::~KaMultiGeometryVectorLayer() = default;

KaNode* KaMultiGeometryVectorLayer::rootNode()
{
    // The provider is looked up on each call, so no pointer to it is kept here.
    auto* provider = qobject_cast<KaMultiGeometryDataProvider*>(dataProvider());
    return provider ? provider->rootNode() : nullptr;
}
