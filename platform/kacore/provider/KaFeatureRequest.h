#pragma once

#include "KaCoreGlobal.h"
#include "KaRectangle.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class KaFeatureDefn;
class KaSpatialReference;

// What to read from a feature source: one filter kind (none, one id, a set of
// ids, an expression), optionally a rectangle, an order, a limit and the
// fields wanted. A value; distinct copies may be used on distinct threads.
class KACORE_EXPORT KaFeatureRequest
{
public:
    enum FilterType
    {
        FilterNone = 0,
        FilterFid = 1,
        FilterFids = 2,
        FilterExpression = 3
    };

    // One sort key: a field name, "FID"/"$id" (the feature id), "Shape" (the
    // geometry type text) or an expression.
    class KACORE_EXPORT OrderByClause
    {
    public:
        OrderByClause(const QString& expression, bool ascending = true, bool nullsFirst = false);
        QString expression() const { return m_expression; }
        bool ascending() const { return m_ascending; }
        bool nullsFirst() const { return m_nullsFirst; }

    private:
        QString m_expression;
        bool m_ascending;
        bool m_nullsFirst;
    };
    typedef QList<OrderByClause> OrderBy;

    KaFeatureRequest();
    // Reads the one feature with this id.
    explicit KaFeatureRequest(qint64 fid);
    explicit KaFeatureRequest(const KaRectangle& rect);
    KaFeatureRequest(const KaFeatureRequest& other);
    KaFeatureRequest& operator=(const KaFeatureRequest& other);
    ~KaFeatureRequest();

    FilterType filter() const { return m_filter; }

    // Kind 1; also sets filterFIDs() to {fid}.
    KaFeatureRequest& setFilterFID(qint64 fid);
    qint64 filterFID() const { return m_filterFid; }
    // Kind 2; filterFID() becomes the null id.
    KaFeatureRequest& setFilterFIDs(const QSet<qint64>& fids);
    const QSet<qint64>& filterFIDs() const { return m_filterFids; }
    // Keeps the kind; a null rectangle means no spatial filter.
    KaFeatureRequest& setFilterRect(const KaRectangle& rect);
    const KaRectangle& filterRect() const { return m_filterRect; }
    // Kind 3; clears the ids.
    KaFeatureRequest& setFilterExpression(const QString& expression);
    QString filterExpression() const { return m_filterExpression; }
    // Back to no filter (the rectangle stays).
    KaFeatureRequest& disableFilter();

    KaFeatureRequest& setOrderBy(const OrderBy& orderBy);
    const OrderBy& orderBy() const { return m_orderBy; }
    KaFeatureRequest& setLimit(qint64 limit);
    qint64 limit() const { return m_limit; }

    // Carried for the caller; sources never reproject.
    KaFeatureRequest& setDestinationSRS(const KaSpatialReference* srs);
    // Borrowed; valid while this request lives. Null when unset.
    KaSpatialReference* destinationSRS() const;

    // The fields the reader needs, by name; sources leave the others NULL
    // where they can skip reading them, as GDAL does with ignored fields (a
    // renderer that draws with one symbol needs none). Off by default: every
    // field is read. With a filter expression or an order every field is
    // read (either may use any), so the others may then carry their values.
    KaFeatureRequest& setSubsetOfAttributes(const QSet<QString>& names);
    // The same by indexes into defn; indexes it lacks are dropped.
    KaFeatureRequest& setSubsetOfAttributes(const QList<int>& indexes, const KaFeatureDefn& defn);
    // No field values at all: ids and geometries only.
    KaFeatureRequest& setNoAttributes();
    KaFeatureRequest& setAllAttributes();
    bool hasSubsetOfAttributes() const { return m_hasSubset; }
    const QSet<QString>& subsetOfAttributes() const { return m_subset; }
    // True when the field's value is wanted.
    bool wantsAttribute(const QString& name) const { return !m_hasSubset || m_subset.contains(name); }

    // True when a feature with this id passes the id filter of the request.
    bool acceptsFid(qint64 fid) const;

private:
    FilterType m_filter = FilterNone;
    qint64 m_filterFid;
    QSet<qint64> m_filterFids;
    KaRectangle m_filterRect;
    QString m_filterExpression;
    OrderBy m_orderBy;
    qint64 m_limit = -1;
    bool m_hasSubset = false;
    QSet<QString> m_subset;
    std::shared_ptr<KaSpatialReference> m_destinationSrs;
};
