/*
 * Walks the snapshot map of a KaMemoryFeatureSource and hands out the features a request lets
 * through. The constructor picks one of two paths: a sorted list of ids looked up one by one, or a
 * walk over the whole map with m_it. fetchFeature() runs accept() on both, while fetchPoints()
 * serves only the map walk and tests the rectangle itself. Both move the same m_it, so calls to
 * them can be mixed.
 */
#include "KaMemoryFeatureIterator.h"

#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaPoint.h"

#include <algorithm>

KaMemoryFeatureIterator::KaMemoryFeatureIterator(KaMemoryFeatureSource* source, bool ownSource,
                                                 const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaMemoryFeatureSource>(source, ownSource, request)
{
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids) {
        m_useIds = true;
        m_ids = request.filterFIDs().values();
        std::sort(m_ids.begin(), m_ids.end());
    } else if (request.filter() == KaFeatureRequest::FilterExpression) {
        // The context must hold the definition before prepare() is given it; accept() later reuses
        // this context for each feature it tests.
        m_context.setFeatureDefn(source->featureDefn());
        m_expression.reset(new KaExpression(request.filterExpression()));
        m_expression->prepare(&m_context);
    }
    m_it = source->featureMap().constBegin();
}

KaMemoryFeatureIterator::~KaMemoryFeatureIterator()
{
    close();
}

static bool envelopeTouches(const KaRectangle& env, const KaRectangle& rect)
{
    if (env.isNull())
        return false;
    // Shared edges count as touching: x from 0 to 10 meets x from 10 to 20, as 10 < 10 is false.
    return !(env.xMax() < rect.xMin() || env.xMin() > rect.xMax() || env.yMax() < rect.yMin()
             || env.yMin() > rect.yMax());
}

bool KaMemoryFeatureIterator::accept(const KaFeature& feature)
{
    const KaRectangle& rect = mRequest.filterRect();
    if (!rect.isNull()) {
        if (!feature.hasGeometry() || !envelopeTouches(feature.geometry()->envelope(), rect))
            return false;
    }
    if (m_expression) {
        // An expression that is not valid matches nothing, rather than letting everything through.
        if (!m_expression->isValid())
            return false;
        m_context.setFeature(feature);
        return KaExpressionNode::isTrue(m_expression->evaluate(&m_context));
    }
    return true;
}

bool KaMemoryFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || isSourceGone())
        return false;
    const QMap<qint64, KaFeature>& map = mSource->featureMap();
    if (m_useIds) {
        // Ids without a feature are passed over: for ids 2, 5 and 7 with 5 absent, two calls give
        // 2 and 7 and the third gives false.
        while (m_idPos < m_ids.size()) {
            const auto found = map.constFind(m_ids.at(m_idPos++));
            if (found != map.constEnd() && accept(found.value())) {
                feature = found.value();
                return true;
            }
        }
        return false;
    }
    while (m_it != map.constEnd()) {
        const KaFeature& f = m_it.value();
        ++m_it;
        if (accept(f)) {
            feature = f;
            return true;
        }
    }
    return false;
}

int KaMemoryFeatureIterator::fetchPoints(qint64* ids, double* xy, int most)
{
    if (mClosed || isSourceGone() || m_useIds || m_expression)
        return -1;
    const QMap<qint64, KaFeature>& map = mSource->featureMap();
    const KaRectangle& rect = mRequest.filterRect();
    const bool filtered = !rect.isNull();
    int n = 0;
    // The buffers need room for most ids and twice as many doubles. A feature that is not a plain
    // point ends the batch with m_it still on it, so a result of 0 does not prove the end.
    for (; n < most && m_it != map.constEnd(); ++m_it) {
        const KaGeometry* geometry = m_it.value().geometry();
        if (!geometry || geometry->wkbType() != KaWkbTypes::Point || geometry->isEmpty())
            break; // fetchFeature() takes it
        const auto* point = static_cast<const KaPoint*>(geometry);
        const double x = point->x();
        const double y = point->y();
        if (filtered && (x < rect.xMin() || x > rect.xMax() || y < rect.yMin() || y > rect.yMax()))
            continue;
        ids[n] = m_it.value().FID();
        xy[2 * n] = x;
        xy[2 * n + 1] = y;
        ++n;
    }
    return n;
}

bool KaMemoryFeatureIterator::rewind()
{
    if (mClosed || isSourceGone())
        return false;
    m_idPos = 0;
    m_it = mSource->featureMap().constBegin();
    return true;
}

bool KaMemoryFeatureIterator::close()
{
    return KaAbsFeatureIterator::close();
}

qint64 KaMemoryFeatureIterator::dataVersion()
{
    if (mClosed || isSourceGone() || !mSource)
        return -1;
    return mSource->dataVersion();
}
