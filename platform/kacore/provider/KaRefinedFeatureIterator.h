#pragma once

#include "KaAbsFeatureIterator.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureIterator.h"

#include <QList>
#include <QVector>

#include <memory>

// Narrows an inner iterator by the request's expression (when asked), sorts
// by its order clauses and cuts at its limit. Without an order it streams;
// with one it reads everything first and sorts plain feature copies.
class KACORE_EXPORT KaRefinedFeatureIterator : public KaAbsFeatureIterator
{
public:
    // Returns the inner iterator itself when there is nothing to do.
    static KaFeatureIterator refine(const KaFeatureIterator& inner, const KaFeatureRequest& request,
                                    const KaFeatureDefn& defn, bool applyExpression);

    KaRefinedFeatureIterator(const KaFeatureIterator& inner, const KaFeatureRequest& request, const KaFeatureDefn& defn,
                             bool applyExpression);

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    bool fetchFiltered(KaFeature& feature);
    void sortAll();

    KaFeatureIterator m_inner;
    KaFeatureDefn m_defn;
    std::unique_ptr<KaExpression> m_filter;
    KaExpressionContext m_context;
    qint64 m_delivered = 0;
    bool m_sorted = false;
    QList<KaFeature> m_sortedFeatures;
    int m_sortedPos = 0;
};
