#include "KaLayerDataFeatureSource.h"

#include "KaFeatureIterator.h"
#include "KaLayerDataFeatureIterator.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaRefinedFeatureIterator.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaSQLExpressionCompiler.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>

KaLayerDataFeatureSource::KaLayerDataFeatureSource(KaLayerDataProvider* provider)
    : m_provider(provider)
    , m_featureDefn(provider ? provider->featureDefn() : KaFeatureDefn())
{
}

KaLayerDataFeatureSource::~KaLayerDataFeatureSource() = default;

KaWkbTypes::Type KaLayerDataFeatureSource::wkbType() const
{
    return m_provider ? m_provider->wkbType() : KaWkbTypes::Unknown;
}

qint64 KaLayerDataFeatureSource::featureCount() const
{
    return m_provider ? m_provider->featureCount() : 0;
}

namespace
{
// The ids of the set that the store also listed.
QList<qint64> idsAlsoIn(const QSet<qint64>& wanted, const QList<qint64>& listed)
{
    QList<qint64> ids;
    for (qint64 id : listed) {
        if (wanted.contains(id))
            ids.append(id);
    }
    return ids;
}
}

const QList<qint64>& KaLayerDataFeatureSource::idList()
{
    if (m_listPending) {
        m_listPending = false;
        if (KaLayerSpatialiteDB* store = m_provider ? m_provider->GetSpatialiteDb() : nullptr)
            m_ids = store->featureIds(m_unlistedRect);
    }
    return m_ids;
}

bool KaLayerDataFeatureSource::isLive(qint64 id)
{
    bool deleted = false;
    return m_provider->exist(id, deleted) && !deleted && m_provider->GetSpatialiteDb()->isFeature(id);
}

// Fills the id list; false when the request cannot be served. narrow is set
// when the store's answer is a superset the expression must still cut down.
bool KaLayerDataFeatureSource::listIds(const KaFeatureRequest& request, bool& narrow)
{
    narrow = false;
    KaLayerSpatialiteDB* store = m_provider->GetSpatialiteDb();
    if (!store)
        return false;
    const KaRectangle& rect = request.filterRect();
    // One switch over the request's kind of filter, one function each.
    switch (request.filter()) {
    case KaFeatureRequest::FilterNone:
        listAll(store, rect);
        return true;
    case KaFeatureRequest::FilterFid:
        listOne(store, request.filterFID(), rect);
        return true;
    case KaFeatureRequest::FilterFids:
        return listWanted(store, request.filterFIDs(), rect);
    case KaFeatureRequest::FilterExpression:
        return listMatching(store, request.filterExpression(), rect, narrow);
    }
    return false;
}

void KaLayerDataFeatureSource::listAll(KaLayerSpatialiteDB* store, const KaRectangle& rect)
{
    if (rect.isNull()) {
        // A mixed layer delivers in tree order; the others in id order.
        if (store->wkbType() == KaWkbTypes::Unknown || store->isMixed())
            m_ids = store->allFeatureIds();
        else
            m_allInIdOrder = true;
    } else {
        // A rectangle around the whole layer (a full view) needs no
        // spatial test: every live feature is in it. Only an extent known
        // already: a view does not wait for a write under way to learn it
        // (the test then runs as listed).
        const KaRectangle all = store->knownExtent();
        if (!all.isNull() && rect.contains(all))
            m_allInIdOrder = true;
        else {
            m_unlistedRect = rect;
            m_listPending = true;
        }
    }
}

void KaLayerDataFeatureSource::listOne(KaLayerSpatialiteDB* store, qint64 id, const KaRectangle& rect)
{
    // A removed feature or a folder is never delivered, whoever asks.
    if (rect.isNull() ? isLive(id) : store->featureIds(rect).contains(id))
        m_ids.append(id);
}

bool KaLayerDataFeatureSource::listWanted(KaLayerSpatialiteDB* store, const QSet<qint64>& wanted,
                                          const KaRectangle& rect)
{
    if (wanted.isEmpty())
        return rect.isNull() ? false : (m_ids = store->featureIds(rect), true);
    if (rect.isNull() && wanted.size() <= 50000) {
        // Ids are looked up one by one rather than against a list of the
        // whole layer, unless they are a good part of it.
        m_ids = store->liveFeatureIds(QList<qint64>(wanted.cbegin(), wanted.cend()));
    } else
        m_ids = idsAlsoIn(wanted, store->featureIds(rect));
    std::sort(m_ids.begin(), m_ids.end());
    return true;
}

bool KaLayerDataFeatureSource::listMatching(KaLayerSpatialiteDB* store, const QString& condition,
                                            const KaRectangle& rect, bool& narrow)
{
    KaSQLExpressionCompiler compiler(m_featureDefn, 0, false);
    const KaSQLExpressionCompiler::Result result = compiler.compile(condition);
    if (result == KaSQLExpressionCompiler::Fail || compiler.result().isEmpty()) {
        // A valid condition SQL cannot express (NOT LIKE, ILIKE, functions, ...)
        // is decided per feature; only a broken one selects nothing.
        KaExpression expression(condition);
        KaExpressionContext context;
        context.setFeatureDefn(m_featureDefn);
        expression.prepare(&context);
        if (!expression.isValid())
            return false;
        narrow = true;
        m_ids = store->allFeatureIds();
    } else {
        narrow = result == KaSQLExpressionCompiler::Partial;
        QString error;
        m_ids = m_provider->expressionFilterFeatures(compiler.result(), &error);
        if (!error.isEmpty()) {
            // What SQLite would not answer the expression decides per feature:
            // a refusal must not read as "nothing matches".
            qDebug() << "[listMatching]" << error;
            narrow = true;
            m_ids = store->allFeatureIds();
        }
    }
    if (!rect.isNull()) {
        const QList<qint64> inRect = store->featureIds(rect);
        const QSet<qint64> inRectSet(inRect.cbegin(), inRect.cend());
        m_ids.erase(std::remove_if(m_ids.begin(), m_ids.end(), [&](qint64 id) { return !inRectSet.contains(id); }),
                    m_ids.end());
    }
    return true;
}

KaFeatureIterator KaLayerDataFeatureSource::features(const KaFeatureRequest& request)
{
    if (!m_provider)
        return KaFeatureIterator();
    m_ids.clear();
    m_allInIdOrder = false;
    m_listPending = false;
    bool narrow = false;
    if (!listIds(request, narrow))
        return KaFeatureIterator();
    KaFeatureIterator it(new KaLayerDataFeatureIterator(this, request));
    if (!narrow)
        return it;
    // The SQL condition selected a superset: the expression itself decides.
    KaFeatureRequest exact;
    exact.setFilterExpression(request.filterExpression());
    return KaRefinedFeatureIterator::refine(it, exact, m_featureDefn, true);
}
