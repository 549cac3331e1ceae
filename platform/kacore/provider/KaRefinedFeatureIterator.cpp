/*
 * Applies an expression filter, a sort order and a limit on top of another iterator. refine() is
 * the entry point and wraps only when one of the three is needed. Without an order, each fetch
 * pulls from the inner iterator until a feature matches. With one, the first fetch reads and sorts
 * all matches, and later fetches walk that list. The limit counts delivered features, so it
 * applies after filtering and sorting.
 */
#include "KaRefinedFeatureIterator.h"

#include "KaExpressionNode.h"
#include "KaGeometry.h"

#include <algorithm>

KaFeatureIterator KaRefinedFeatureIterator::refine(const KaFeatureIterator& inner, const KaFeatureRequest& request,
                                                   const KaFeatureDefn& defn, bool applyExpression)
{
    const bool filter = applyExpression && request.filter() == KaFeatureRequest::FilterExpression;
    // Only a negative limit means none, so a request with limit 0 is still wrapped and then
    // delivers nothing.
    if (!inner.isValid() || (!filter && request.orderBy().isEmpty() && request.limit() < 0))
        return inner;
    return KaFeatureIterator(new KaRefinedFeatureIterator(inner, request, defn, applyExpression));
}

KaRefinedFeatureIterator::KaRefinedFeatureIterator(const KaFeatureIterator& inner, const KaFeatureRequest& request,
                                                   const KaFeatureDefn& defn, bool applyExpression)
    : KaAbsFeatureIterator(request)
    , m_inner(inner)
    , m_defn(defn)
{
    // The definition goes into the context before prepare(), which works with that context.
    m_context.setFeatureDefn(defn);
    if (applyExpression && request.filter() == KaFeatureRequest::FilterExpression) {
        m_filter.reset(new KaExpression(request.filterExpression()));
        m_filter->prepare(&m_context);
    }
}

// Reads straight into the caller's object, so rejected features overwrite it too; after a false
// return its content is not a match.
bool KaRefinedFeatureIterator::fetchFiltered(KaFeature& feature)
{
    while (m_inner.next(feature)) {
        if (!m_filter)
            return true;
        if (!m_filter->isValid())
            return false; // an expression that cannot be evaluated matches nothing
        m_context.setFeature(feature);
        if (KaExpressionNode::isTrue(m_filter->evaluate(&m_context)))
            return true;
    }
    return false;
}

namespace
{
// One order clause resolved to where its value comes from. This is done once before reading, so
// names are not looked up again for each row.
struct SortKey
{
    enum Kind
    {
        Id,
        Shape,
        Field,
        Expression
    };
    Kind kind = Expression;
    // Index into the feature definition, used by the Field kind only.
    int field = -1;
    std::shared_ptr<KaExpression> expression;
    bool ascending = true;
    bool nullsFirst = false;
};

// Returns the value to sort by, or an empty QVariant when the feature has no geometry or fewer
// fields than the definition.
QVariant keyValue(const SortKey& key, const KaFeature& f, KaExpressionContext& context)
{
    switch (key.kind) {
    case SortKey::Id:
        return QVariant(qint64(f.FID()));
    case SortKey::Shape:
        return f.hasGeometry() ? QVariant(f.geometry()->geometryTypeStr()) : QVariant();
    case SortKey::Field:
        return key.field < f.fieldCount() ? f.field(key.field).value() : QVariant();
    case SortKey::Expression:
        context.setFeature(f);
        return key.expression->evaluate(&context);
    }
    return QVariant();
}
}

void KaRefinedFeatureIterator::sortAll()
{
    QVector<SortKey> keys;
    for (const KaFeatureRequest::OrderByClause& clause : mRequest.orderBy()) {
        SortKey key;
        key.ascending = clause.ascending();
        key.nullsFirst = clause.nullsFirst();
        const QString text = clause.expression().trimmed();
        // The order of these tests decides name clashes: FID and $id win even over a field so
        // named, while Shape gives way to a field of that name. Whatever matches nothing is
        // treated as an expression.
        if (text.compare(QLatin1String("FID"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("$id"), Qt::CaseInsensitive) == 0)
            key.kind = SortKey::Id;
        else if (text.compare(QLatin1String("Shape"), Qt::CaseInsensitive) == 0 && m_defn.indexOf(text) < 0)
            key.kind = SortKey::Shape;
        else if (m_defn.indexOf(text) >= 0) {
            key.kind = SortKey::Field;
            key.field = m_defn.indexOf(text);
        } else {
            key.kind = SortKey::Expression;
            key.expression = std::make_shared<KaExpression>(text);
            key.expression->prepare(&m_context);
        }
        keys << key;
    }

    // Keeps the key values beside the feature, so an expression is evaluated once per row and not
    // again in each comparison.
    struct Row
    {
        KaFeature feature;
        QVector<QVariant> values;
    };
    QVector<Row> rows;
    KaFeature f;
    while (fetchFiltered(f)) {
        Row row;
        // Plain copies: a subclass object passed by the caller is sliced here.
        row.feature = KaFeature(f);
        for (const SortKey& key : keys)
            row.values << keyValue(key, f, m_context);
        rows << row;
    }
    // Later clauses decide only when earlier ones tie, and the stable sort leaves full ties in the
    // order the inner iterator gave. By default, values 3, null, 1 come out as 1, 3, null
    // ascending and 3, 1, null descending.
    std::stable_sort(rows.begin(), rows.end(), [&keys](const Row& a, const Row& b) {
        for (int i = 0; i < keys.size(); ++i) {
            const QVariant& x = a.values.at(i);
            const QVariant& y = b.values.at(i);
            const bool xn = KaExpressionNode::isNullValue(x), yn = KaExpressionNode::isNullValue(y);
            if (xn || yn) {
                // Two nulls tie on this key. Answering true for them would put each before the
                // other, which breaks the ordering std::stable_sort requires.
                if (xn && yn)
                    continue;
                // Nulls go last unless asked first, whatever the direction.
                return keys.at(i).nullsFirst ? xn : yn;
            }
            const int c = KaExpressionNode::compareValues(x, y);
            if (c != 0)
                return keys.at(i).ascending ? c < 0 : c > 0;
        }
        return false;
    });
    m_sortedFeatures.clear();
    m_sortedFeatures.reserve(rows.size());
    for (const Row& r : rows)
        m_sortedFeatures << r.feature;
    m_sorted = true;
    m_sortedPos = 0;
}

bool KaRefinedFeatureIterator::fetchFeature(KaFeature& feature)
{
    // Checked before reading, so no feature is fetched just to be dropped: with limit 2 the third
    // call returns here.
    if (mRequest.limit() >= 0 && m_delivered >= mRequest.limit())
        return false;
    if (!mRequest.orderBy().isEmpty()) {
        if (!m_sorted)
            sortAll();
        if (m_sortedPos >= m_sortedFeatures.size())
            return false;
        feature = m_sortedFeatures.at(m_sortedPos++);
        ++m_delivered;
        return true;
    }
    if (!fetchFiltered(feature))
        return false;
    ++m_delivered;
    return true;
}

bool KaRefinedFeatureIterator::rewind()
{
    m_delivered = 0;
    m_sortedPos = 0;
    // The sorted list is complete, so resetting the position is enough. Before the first sort the
    // inner iterator must go back itself.
    if (!mRequest.orderBy().isEmpty() && m_sorted)
        return true;
    return m_inner.rewind();
}

bool KaRefinedFeatureIterator::close()
{
    m_sortedFeatures.clear();
    // m_inner shares its iterator with other copies of the handle, so they see it closed as well.
    m_inner.close();
    return KaAbsFeatureIterator::close();
}
