// KaRuleBasedLabeling::provider() names its layer by id, so it is defined
// with the layers, which come after the labeling in the build order.
#include "KaRuleBasedLabeling.h"

#include "KaRuleBasedLabelProvider.h"
#include "KaVectorLayer.h"

KaAbsLabelProvider* KaRuleBasedLabeling::provider(KaVectorLayer* layer) const
{
    return new KaRuleBasedLabelProvider(m_root ? m_root->clone() : nullptr, layer ? layer->id() : QString());
}
