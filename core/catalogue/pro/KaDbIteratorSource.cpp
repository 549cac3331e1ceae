/*
 * Turns a feature request into one SELECT over the layer store and gives its rows back as
 * features. features() opens the read-only connection if needed, appends the id and rectangle
 * conditions, wraps the query in the translated expression and prepares it. The iterator then owns
 * that statement: fetchFeature() steps it through readFeature(), and close() finalizes it.
 */
#include "KaDbIteratorSource.h"

#include "KaExpressionNode.h"
#include "KaSQLExpressionCompiler.h"

#include <sqlite3.h>

KaDbIteratorSource::KaDbIteratorSource(const QString& path)
    : KaLayerDb(path)
{
}

KaDbIteratorSource::~KaDbIteratorSource() = default;

KaWkbTypes::Type KaDbIteratorSource::wkbType() const
{
    return KaLayerDb::wkbType();
}

qint64 KaDbIteratorSource::featureCount() const
{
    // The base count is not const, hence the cast. It does not open the store, so the count is 0
    // until something else has.
    return const_cast<KaDbIteratorSource*>(this)->KaLayerDb::featureCount();
}

KaFeatureDefn KaDbIteratorSource::featureDefn() const
{
    return properties().fields;
}

KaFeatureIterator KaDbIteratorSource::features(const KaFeatureRequest& request)
{
    if (!isOpen() && !open(true))
        return KaFeatureIterator();
    // fetchFeature() passes the same flags to readFeature(), which finds columns by position, so
    // the two must change together.
    const int flags = SelectGeometry | SelectAttributes;
    QString sql = buildSelect(flags);
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids) {
        if (request.filterFIDs().isEmpty())
            return KaFeatureIterator();
        sql += QStringLiteral(" AND f.fid IN (%1)").arg(joinFids(request.filterFIDs()));
    }
    const KaRectangle& rect = request.filterRect();
    const bool spatial = !rect.isNull();
    // Boxes are compared, not shapes: for x from 10 to 20, a feature spanning 15 to 30 matches, as
    // 30 >= 10 and 15 <= 20.
    if (spatial)
        sql += QStringLiteral(" AND f.fid IN (SELECT pkid FROM idx_feature_geom WHERE xmax >= ? AND xmin <= ? AND ymax "
                              ">= ? AND ymin <= ?)");
    bool evaluate = false;
    if (request.filter() == KaFeatureRequest::FilterExpression) {
        // The compiler quotes every name and text it writes and names fields
        // as the user sees them, which the query gives as column aliases.
        // What it cannot say exactly is narrowed on each feature instead.
        KaSQLExpressionCompiler compiler(properties().fields);
        const KaSQLExpressionCompiler::Result result = compiler.compile(request.filterExpression());
        // Wrapping makes the aliases visible to the condition. The rectangle's marks stay first in
        // the text, so positions 1 to 4 hold either way.
        if ((result == KaSQLExpressionCompiler::Complete || result == KaSQLExpressionCompiler::Partial)
            && !compiler.result().isEmpty())
            sql = QStringLiteral("SELECT * FROM (%1) WHERE (%2)").arg(sql, compiler.result());
        evaluate = result != KaSQLExpressionCompiler::Complete;
    }
    sqlite3_stmt* statement = connection()->prepare(sql);
    if (!statement)
        return KaFeatureIterator();
    if (spatial) {
        sqlite3_bind_double(statement, 1, rect.xMin());
        sqlite3_bind_double(statement, 2, rect.xMax());
        sqlite3_bind_double(statement, 3, rect.yMin());
        sqlite3_bind_double(statement, 4, rect.yMax());
    }
    return KaFeatureIterator(new KaDbFeatureIterator(this, request, statement, evaluate));
}

KaDbFeatureIterator::KaDbFeatureIterator(KaDbIteratorSource* source, const KaFeatureRequest& request,
                                         sqlite3_stmt* statement, bool evaluateExpression)
    : KaAbsFeatureIteratorFromSource<KaDbIteratorSource>(source, false, request)
    , m_statement(statement)
{
    if (evaluateExpression) {
        // The context needs the fields before the expression is prepared against it.
        m_context.setFeatureDefn(source->featureDefn());
        m_expression.reset(new KaExpression(request.filterExpression()));
        m_expression->prepare(&m_context);
    }
}

KaDbFeatureIterator::~KaDbFeatureIterator()
{
    close();
}

bool KaDbFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || isSourceGone())
        return false;
    while (mSource->readFeature(feature, m_statement, KaLayerDb::SelectGeometry | KaLayerDb::SelectAttributes)) {
        if (!m_expression)
            return true;
        m_context.setFeature(feature);
        // An invalid expression matches nothing, so the loop runs to the last row and returns
        // false.
        if (m_expression->isValid() && KaExpressionNode::isTrue(m_expression->evaluate(&m_context)))
            return true;
    }
    return false;
}

bool KaDbFeatureIterator::rewind()
{
    // A reset keeps the bound rectangle, but returns the error if the last step failed.
    return !mClosed && m_statement && sqlite3_reset(m_statement) == SQLITE_OK;
}

bool KaDbFeatureIterator::close()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        // The destructor calls close() again, so the pointer is cleared to prevent a second
        // finalize.
        m_statement = nullptr;
    }
    return KaAbsFeatureIterator::close();
}
