#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaMemoryFeatureSource.h"

#include <QList>

#include <memory>

// Walks a memory snapshot applying every filter kind itself.
class KaMemoryFeatureIterator : public KaAbsFeatureIteratorFromSource<KaMemoryFeatureSource>
{
public:
    KaMemoryFeatureIterator(KaMemoryFeatureSource* source, bool ownSource, const KaFeatureRequest& request);
    ~KaMemoryFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    // Points read where they are held, without a copy of their feature.
    int fetchPoints(qint64* ids, double* xy, int most) override;
    bool rewind() override;
    bool close() override;
    // The snapshot's: what it reads never changes.
    qint64 dataVersion() override;

private:
    bool accept(const KaFeature& feature);

    QList<qint64> m_ids; // for id filters, in ascending order
    bool m_useIds = false;
    int m_idPos = 0;
    QMap<qint64, KaFeature>::const_iterator m_it;
    std::unique_ptr<KaExpression> m_expression;
    KaExpressionContext m_context;
};
