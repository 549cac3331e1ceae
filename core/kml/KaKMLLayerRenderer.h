#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaLayerRenderer.h"
#include <memory>

class KaKMLFeatureRenderer;
class KaKMLVectorLayer;

// Draws a KML layer for one render job with the KML feature renderer. Made
// on the GUI thread, where it takes its own clone of the layer's feature
// renderer and the layer's definition, so several views may draw one layer
// at once while the layer changes.
class KACOREMODULE_EXPORT KaKMLLayerRenderer : public KaLayerRenderer
{
public:
    KaKMLLayerRenderer(KaKMLVectorLayer* layer, KaRenderContext& context);
    ~KaKMLLayerRenderer() override;

    // False without a layer or when the layer draws with another renderer.
    bool render() override;

private:
    KaKMLVectorLayer* m_layer;
    std::unique_ptr<KaKMLFeatureRenderer> m_renderer;
    KaFeatureDefn m_defn;
};
