#include "KaMemoryFeatureSource.h"

#include "KaMemoryFeatureIterator.h"

KaMemoryFeatureSource::KaMemoryFeatureSource(const QMap<qint64, KaFeature>& features, const KaFeatureDefn& defn, KaWkbTypes::Type wkbType)
    : m_features(features)
    , m_defn(defn)
    , m_wkbType(wkbType)
{
}

KaFeatureIterator KaMemoryFeatureSource::features(const KaFeatureRequest& request)
{
    return KaFeatureIterator(new KaMemoryFeatureIterator(this, false, request));
}
