#pragma once

#include "KaCoreGlobal.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"

// What an expression is evaluated against: a field definition (for name
// resolution) and the current feature. A value; one per thread.
class KACORE_EXPORT KaExpressionContext
{
public:
    KaExpressionContext();

    void setFeatureDefn(const KaFeatureDefn& defn);
    const KaFeatureDefn& featureDefn() const { return m_defn; }
    bool hasFeatureDefn() const { return m_hasDefn; }

    // Also takes the feature's definition when none was set.
    void setFeature(const KaFeature& feature);
    const KaFeature& feature() const { return m_feature; }

private:
    KaFeatureDefn m_defn;
    KaFeature m_feature;
    bool m_hasDefn = false;
};
