/*
 * Turns a feature request into an iterator: the provider lists the matching nodes once, and a
 * KaKMLDataFeatureIterator then copies them out through nodes().
 */
#include "KaKMLDataFeatureSource.h"
#include "KaFeatureIterator.h"
#include "KaKMLDataFeatureIterator.h"
#include "KaKMLDataProvider.h"
#include "KaRefinedFeatureIterator.h"

KaKMLDataFeatureSource::KaKMLDataFeatureSource(KaKMLDataProvider* provider)
    : m_provider(provider)
    , m_featureDefn(provider ? provider->featureDefn() : KaFeatureDefn())
{
}

KaKMLDataFeatureSource::~KaKMLDataFeatureSource() = default;

KaWkbTypes::Type KaKMLDataFeatureSource::wkbType() const
{
    // One file can mix points, lines and polygons, so no single type fits.
    return KaWkbTypes::Unknown;
}

qint64 KaKMLDataFeatureSource::featureCount() const
{
    return m_provider ? m_provider->featureCount() : 0;
}

KaFeatureIterator KaKMLDataFeatureSource::features(const KaFeatureRequest& request)
{
    if (!m_provider)
        return KaFeatureIterator();
    // Iterators read this list by reference, so a new request must wait until the previous
    // iterator is done.
    m_nodes = m_provider->requestedNodes(request);
    KaFeatureIterator it(new KaKMLDataFeatureIterator(this, false, request));
    if (request.filter() != KaFeatureRequest::FilterExpression)
        return it;
    // Nothing in memory translates an expression: every listed feature is
    // tested against it.
    KaFeatureRequest exact;
    exact.setFilterExpression(request.filterExpression());
    return KaRefinedFeatureIterator::refine(it, exact, m_featureDefn, true);
}
