/*
 * Reads a field of the current feature by name. prepare() looks the name up once in the context's
 * definition and stores the index; evaluate() uses that index and falls back to a lookup by name
 * when it does not fit the feature.
 */
#include "KaExpressionNodeColumnRef.h"

#include "KaExpression.h"
#include "KaExpressionContext.h"

#include <QCoreApplication>

KaExpressionNodeColumnRef::KaExpressionNodeColumnRef(const QString& name)
    : m_name(name)
{
}

QString KaExpressionNodeColumnRef::dump() const
{
    return KaExpression::quotedColumnRef(m_name);
}

KaExpressionNode* KaExpressionNodeColumnRef::clone() const
{
    auto* node = new KaExpressionNodeColumnRef(m_name);
    // Keeps the resolved index, so a clone of a prepared node can be evaluated without another
    // prepare().
    node->m_index = m_index;
    return node;
}

// Exact name first, then ignoring case, so "NAME" finds a field "name".
static int resolveColumn(const KaFeatureDefn& defn, const QString& name)
{
    const int exact = defn.indexOf(name);
    if (exact >= 0)
        return exact;
    // Among fields that differ only in case, the first one wins.
    for (int i = 0; i < defn.count(); ++i) {
        if (defn.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool KaExpressionNodeColumnRef::prepare(const KaExpressionContext* context, QString* error)
{
    // Without a context there is nothing to resolve against; this succeeds and leaves the index as
    // it was.
    if (!context)
        return true;
    m_index = resolveColumn(context->featureDefn(), m_name);
    if (m_index < 0) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "Column '%1' not found").arg(m_name);
        return false;
    }
    return true;
}

QVariant KaExpressionNodeColumnRef::evaluate(const KaExpressionContext* context, QString* error) const
{
    if (!context) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "Column '%1' has no feature to read from").arg(m_name);
        return QVariant();
    }
    const KaFeature& feature = context->feature();
    int index = m_index;
    // Reached when the node was not prepared or the feature has too few fields for the index. The
    // feature's own definition is preferred, and the result is not stored, so the lookup repeats
    // on each such call.
    if (index < 0 || index >= feature.fieldCount())
        index = resolveColumn(feature.hasFeatureDefn() ? feature.featureDefn() : context->featureDefn(), m_name);
    // Tested again because the definition may list more fields than the feature holds.
    if (index < 0 || index >= feature.fieldCount()) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "Column '%1' not found").arg(m_name);
        return QVariant();
    }
    return feature.field(index).value();
}

void KaExpressionNodeColumnRef::collectColumns(QSet<QString>& columns) const
{
    columns.insert(m_name);
}
