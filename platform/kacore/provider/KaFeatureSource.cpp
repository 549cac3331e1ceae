/*
 * Supplies the fallback answers for sources that do not report geometry type, count or fields.
 */
#include "KaFeatureSource.h"

KaFeatureSource::~KaFeatureSource() = default;

KaWkbTypes::Type KaFeatureSource::wkbType() const
{
    return KaWkbTypes::Unknown;
}

qint64 KaFeatureSource::featureCount() const
{
    return -1;
}

KaFeatureDefn KaFeatureSource::featureDefn() const
{
    return KaFeatureDefn();
}
