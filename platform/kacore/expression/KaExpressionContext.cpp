/*
 * Stores the feature to evaluate; its definition is adopted only while none is held, whereas
 * setFeatureDefn() replaces a held one.
 */
#include "KaExpressionContext.h"

KaExpressionContext::KaExpressionContext() = default;

void KaExpressionContext::setFeatureDefn(const KaFeatureDefn& defn)
{
    m_defn = defn;
    m_hasDefn = true;
}

void KaExpressionContext::setFeature(const KaFeature& feature)
{
    m_feature = feature;
    if (!m_hasDefn && feature.hasFeatureDefn()) {
        m_defn = feature.featureDefn();
        m_hasDefn = true;
    }
}
