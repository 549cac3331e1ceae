/*
 * Builds the description of a read through chained setters, each returning the request itself. The
 * id and expression setters replace one another: each sets the kind and clears what the others
 * stored. Rectangle, order, limit, field subset and destination reference are independent of that
 * kind and survive a change of it.
 */
#include "KaFeatureRequest.h"

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaSpatialReference.h"

KaFeatureRequest::OrderByClause::OrderByClause(const QString& expression, bool ascending, bool nullsFirst)
    : m_expression(expression)
    , m_ascending(ascending)
    , m_nullsFirst(nullsFirst)
{
}

KaFeatureRequest::KaFeatureRequest()
    : m_filterFid(KA_NULL_FID)
{
}

KaFeatureRequest::KaFeatureRequest(qint64 fid)
    : m_filterFid(KA_NULL_FID)
{
    // Going through the setter keeps the single id and the id set in step: id 7 gives filterFID()
    // 7 and filterFIDs() {7}.
    setFilterFID(fid);
}

KaFeatureRequest::KaFeatureRequest(const KaRectangle& rect)
    : m_filterFid(KA_NULL_FID)
    , m_filterRect(rect)
{
}

KaFeatureRequest::KaFeatureRequest(const KaFeatureRequest& other) = default;
KaFeatureRequest& KaFeatureRequest::operator=(const KaFeatureRequest& other) = default;
KaFeatureRequest::~KaFeatureRequest() = default;

KaFeatureRequest& KaFeatureRequest::setSubsetOfAttributes(const QSet<QString>& names)
{
    m_hasSubset = true;
    m_subset = names;
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setAllAttributes()
{
    m_hasSubset = false;
    m_subset.clear();
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setFilterFID(qint64 fid)
{
    m_filter = FilterFid;
    m_filterFid = fid;
    m_filterFids = QSet<qint64>{fid};
    m_filterExpression.clear();
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setFilterFIDs(const QSet<qint64>& fids)
{
    m_filter = FilterFids;
    m_filterFid = KA_NULL_FID;
    m_filterFids = fids;
    m_filterExpression.clear();
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setFilterRect(const KaRectangle& rect)
{
    m_filterRect = rect;
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setFilterExpression(const QString& expression)
{
    m_filter = FilterExpression;
    m_filterExpression = expression;
    m_filterFid = KA_NULL_FID;
    m_filterFids.clear();
    return *this;
}

KaFeatureRequest& KaFeatureRequest::disableFilter()
{
    m_filter = FilterNone;
    m_filterFid = KA_NULL_FID;
    m_filterFids.clear();
    m_filterExpression.clear();
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setOrderBy(const OrderBy& orderBy)
{
    m_orderBy = orderBy;
    return *this;
}

KaFeatureRequest& KaFeatureRequest::setLimit(qint64 limit)
{
    // Any negative limit is stored as -1, meaning none, so -5 reads back as -1. Zero is kept and
    // is a real limit: KaRefinedFeatureIterator then delivers nothing.
    m_limit = limit < 0 ? -1 : limit;
    return *this;
}

// Stores a clone, so the caller keeps its own object. Copies of the request share that clone, and
// the last one to go releases it.
KaFeatureRequest& KaFeatureRequest::setDestinationSRS(const KaSpatialReference* srs)
{
    if (srs)
        m_destinationSrs.reset(srs->clone(), [](KaSpatialReference* s) {
            // A shared_ptr built with a deleter runs it even for a null pointer, which a null
            // clone would give.
            if (s)
                s->release();
        });
    else
        m_destinationSrs.reset();
    return *this;
}

KaSpatialReference* KaFeatureRequest::destinationSRS() const
{
    return m_destinationSrs.get();
}

bool KaFeatureRequest::acceptsFid(qint64 fid) const
{
    // One lookup serves both id kinds because setFilterFID also fills the set. An empty set under
    // FilterFids accepts no id; expression and rectangle are not considered here.
    if (m_filter == FilterFid || m_filter == FilterFids)
        return m_filterFids.contains(fid);
    return true;
}

KaFeatureRequest& KaFeatureRequest::setSubsetOfAttributes(const QList<int>& indexes, const KaFeatureDefn& defn)
{
    // With three fields, indexes 0, 2 and 5 give the names of 0 and 2. If every index is dropped
    // the subset is empty but still on, which means no fields rather than all.
    QSet<QString> names;
    for (int i : indexes) {
        if (i >= 0 && i < defn.count())
            names.insert(defn.at(i).name());
    }
    return setSubsetOfAttributes(names);
}

KaFeatureRequest& KaFeatureRequest::setNoAttributes()
{
    return setSubsetOfAttributes(QSet<QString>());
}
