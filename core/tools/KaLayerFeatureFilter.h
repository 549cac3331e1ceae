#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaPointLocator.h"

// The snapping filter of every map tool: on a mixed-geometry layer only
// features shown on the map ("ka_visible" has both 0x40000000 and 0x1 set)
// can be snapped to; on other layers every candidate can.
class KACOREMODULE_EXPORT KaLayerFeatureFilter : public KaPointLocator::MatchFilter
{
public:
    KaLayerFeatureFilter() = default;
    ~KaLayerFeatureFilter() override;
    bool acceptMatch(const KaPointLocator::Match& match) override;
};
