/*
 * Supplies the default provider(), under which a labeling draws nothing.
 */
#include "KaAbsVectorLayerLabeling.h"

KaAbsVectorLayerLabeling::~KaAbsVectorLayerLabeling() = default;

KaAbsLabelProvider* KaAbsVectorLayerLabeling::provider(KaVectorLayer* layer) const
{
    return nullptr;
}
