#pragma once

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaIteratorFeatureSource.h"

#include <QMap>

// A snapshot of a memory provider's features, taken when the source is made.
class KaMemoryFeatureSource : public KaIteratorFeatureSource
{
public:
    KaMemoryFeatureSource(const QMap<qint64, KaFeature>& features, const KaFeatureDefn& defn, KaWkbTypes::Type wkbType,
                          qint64 dataVersion);

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override { return m_wkbType; }
    qint64 featureCount() const override { return m_features.size(); }
    KaFeatureDefn featureDefn() const override { return m_defn; }

    const QMap<qint64, KaFeature>& featureMap() const { return m_features; }
    // The provider's data version the snapshot was taken at.
    qint64 dataVersion() const { return m_dataVersion; }

private:
    QMap<qint64, KaFeature> m_features;
    KaFeatureDefn m_defn;
    KaWkbTypes::Type m_wkbType;
    qint64 m_dataVersion;
};
