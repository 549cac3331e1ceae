/*
 * Supplies the base behavior of iterators: after close(), nextFeature() returns false without
 * calling fetchFeature(), and the optional fetchPoints() and dataVersion() answer -1 unless
 * overridden.
 */
#include "KaAbsFeatureIterator.h"

#include "KaFeature.h"

KaAbsFeatureIterator::KaAbsFeatureIterator(const KaFeatureRequest& request)
    : mRequest(request)
{
}

KaAbsFeatureIterator::~KaAbsFeatureIterator() = default;

bool KaAbsFeatureIterator::close()
{
    mClosed = true;
    return true;
}

bool KaAbsFeatureIterator::nextFeature(KaFeature& feature)
{
    if (mClosed)
        return false;
    return fetchFeature(feature);
}

int KaAbsFeatureIterator::fetchPoints(qint64*, double*, int)
{
    return -1;
}

qint64 KaAbsFeatureIterator::dataVersion()
{
    return -1;
}
