/*
 * Fills a match from its parts, keeping the layer as a plain pointer, and defines the filter's
 * virtual destructor.
 */
#include "KaPointLocator.h"

KaPointLocator::Match::Match(Type type, KaVectorLayer* layer, KaFeatureID fid, double distance,
                             const KaPointXY& point, int vertexIndex)
    : m_type(type)
    , m_layer(layer)
    , m_fid(fid)
    , m_distance(distance)
    , m_point(point)
    , m_vertexIndex(vertexIndex)
{
}

KaPointLocator::MatchFilter::~MatchFilter() = default;
