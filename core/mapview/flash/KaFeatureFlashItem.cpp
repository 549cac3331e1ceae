#include "KaFeatureFlashItem.h"

#include "KaMultiGeometryFeatureRenderer.h"

KaFeatureFlashItem::KaFeatureFlashItem(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer)
    : KaHighlight(view, feature, layer)
{
}

void KaFeatureFlashItem::beforeUpdateRenderer(KaFeatureRenderer* renderer)
{
    // The highlight works on its own clone of the renderer, so the flag never
    // reaches the layer's drawing.
    if (auto* mixed = dynamic_cast<KaMultiGeometryFeatureRenderer*>(renderer))
        mixed->setIsFlash(true);
    KaHighlight::beforeUpdateRenderer(renderer);
}
