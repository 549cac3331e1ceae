// KaVectorLayerSimpleLabeling::provider() names its layer by id, so it is
// defined with the layers, which come after the labeling in the build order.
#include "KaVectorLayerSimpleLabeling.h"

#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabelProvider.h"

KaAbsLabelProvider* KaVectorLayerSimpleLabeling::provider(KaVectorLayer* layer) const
{
    return new KaVectorLayerSimpleLabelProvider(*m_settings, layer ? layer->id() : QString());
}
