/*
 * Hands out iterators over a copied feature map, whose data Qt shares until one side writes; the
 * iterators borrow this source and do not own it.
 */
#include "KaMemoryFeatureSource.h"

#include "KaMemoryFeatureIterator.h"

KaMemoryFeatureSource::KaMemoryFeatureSource(const QMap<qint64, KaFeature>& features, const KaFeatureDefn& defn,
                                             KaWkbTypes::Type wkbType, qint64 dataVersion)
    : m_features(features)
    , m_defn(defn)
    , m_wkbType(wkbType)
    , m_dataVersion(dataVersion)
{
}

KaFeatureIterator KaMemoryFeatureSource::features(const KaFeatureRequest& request)
{
    return KaFeatureIterator(new KaMemoryFeatureIterator(this, false, request));
}
