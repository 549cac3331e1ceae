/*
 * Evaluates SQL-style membership tests with NULL-aware results. The constructor takes over the
 * operand and list nodes, prepare() passes the context down to them, and evaluate() then compares
 * the operand with the items in order until one matches. The other methods walk the same children
 * to print, copy or collect columns.
 */
#include "KaExpressionNodeInOperator.h"

#include <QStringList>

KaExpressionNodeInOperator::KaExpressionNodeInOperator(KaExpressionNode* operand, const QList<KaExpressionNode*>& list,
                                                       bool notIn)
    : m_operand(operand)
    , m_notIn(notIn)
{
    for (KaExpressionNode* n : list)
        m_list.emplace_back(n);
}

KaExpressionNodeInOperator::~KaExpressionNodeInOperator() = default;

QString KaExpressionNodeInOperator::dump() const
{
    QStringList items;
    for (const auto& n : m_list)
        items << n->dump();
    return QStringLiteral("(%1) %2 (%3)")
        .arg(m_operand->dump(), m_notIn ? QStringLiteral("NOT IN") : QStringLiteral("IN"),
             items.join(QStringLiteral(", ")));
}

KaExpressionNode* KaExpressionNodeInOperator::clone() const
{
    QList<KaExpressionNode*> list;
    for (const auto& n : m_list)
        list << n->clone();
    return new KaExpressionNodeInOperator(m_operand->clone(), list, m_notIn);
}

bool KaExpressionNodeInOperator::prepare(const KaExpressionContext* context, QString* error)
{
    if (!m_operand->prepare(context, error))
        return false;
    for (auto& n : m_list) {
        if (!n->prepare(context, error))
            return false;
    }
    return true;
}

// An item equal to the operand decides at once, so later items are not evaluated and their errors
// go unseen. For example 3 IN (3, NULL) is true, 3 IN (1, NULL) is NULL and 3 NOT IN (1, 2) is
// true.
QVariant KaExpressionNodeInOperator::evaluate(const KaExpressionContext* context, QString* error) const
{
    const QVariant v = m_operand->evaluate(context, error);
    // A non-empty error text is the failure signal, so callers must pass it in empty.
    if (error && !error->isEmpty())
        return QVariant();
    if (isNullValue(v))
        return QVariant();
    bool sawNull = false;
    for (const auto& n : m_list) {
        const QVariant item = n->evaluate(context, error);
        if (error && !error->isEmpty())
            return QVariant();
        if (isNullValue(item)) {
            sawNull = true;
            continue;
        }
        if (compareValues(v, item) == 0)
            return QVariant(!m_notIn);
    }
    // As in SQL: no match but a NULL in the list leaves the answer unknown.
    if (sawNull)
        return QVariant();
    return QVariant(m_notIn);
}

void KaExpressionNodeInOperator::collectColumns(QSet<QString>& columns) const
{
    m_operand->collectColumns(columns);
    for (const auto& n : m_list)
        n->collectColumns(columns);
}
