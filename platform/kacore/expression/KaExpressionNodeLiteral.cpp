/*
 * Implements a leaf of the expression tree: the stored value is returned as it is, so neither
 * preparing nor evaluating it can fail, and both ignore the context and error arguments.
 */
#include "KaExpressionNodeLiteral.h"

#include "KaExpression.h"

KaExpressionNodeLiteral::KaExpressionNodeLiteral(const QVariant& value)
    : m_value(value)
{
}

QString KaExpressionNodeLiteral::dump() const
{
    return KaExpression::quotedValue(m_value);
}

KaExpressionNode* KaExpressionNodeLiteral::clone() const
{
    return new KaExpressionNodeLiteral(m_value);
}

bool KaExpressionNodeLiteral::prepare(const KaExpressionContext*, QString*)
{
    return true;
}

QVariant KaExpressionNodeLiteral::evaluate(const KaExpressionContext*, QString*) const
{
    return m_value;
}

void KaExpressionNodeLiteral::collectColumns(QSet<QString>&) const
{
}
