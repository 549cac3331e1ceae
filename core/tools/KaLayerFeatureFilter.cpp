/*
 * Filters snapping candidates by two bits of a feature attribute on geometry-collection layers.
 */
#include "KaLayerFeatureFilter.h"

#include "KaFeature.h"
#include "KaVectorLayer.h"

KaLayerFeatureFilter::~KaLayerFeatureFilter() = default;

bool KaLayerFeatureFilter::acceptMatch(const KaPointLocator::Match& match)
{
    KaVectorLayer* layer = match.layer();
    if (!layer || layer->wkbType() != KaWkbTypes::GeometryCollection)
        return true;
    const KaFeature feature = layer->feature(match.featureID());
    const qint64 shown = 0x40000001;
    // Comparing with the whole mask demands both bits; a null attribute reads as 0 and is refused.
    return (feature.attribute(QStringLiteral("ka_visible")).toLongLong() & shown) == shown;
}
