#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaIteratorFeatureSource.h"
#include <QList>
#include <QPair>

class KaKMLDataProvider;
class KaMultiGeometryFeature;

// Serves one request at a time on a KML provider: lists the live features of
// the request once (through the R-tree for a rectangle, the id index for
// ids); its iterators copy them out one by one. Made per request by the
// provider and freed with the iterator it hands out; the provider must
// outlive it. Used by one thread at a time.
class KACOREMODULE_EXPORT KaKMLDataFeatureSource : public KaIteratorFeatureSource
{
public:
    explicit KaKMLDataFeatureSource(KaKMLDataProvider* provider);
    ~KaKMLDataFeatureSource() override;

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override { return m_featureDefn; }

    KaKMLDataProvider* provider() const { return m_provider; }
    // The features of the latest request, in delivery order.
    const QList<QPair<qint64, KaMultiGeometryFeature*>>& nodes() const { return m_nodes; }

private:
    KaKMLDataProvider* m_provider;
    KaFeatureDefn m_featureDefn;
    QList<QPair<qint64, KaMultiGeometryFeature*>> m_nodes;
};
