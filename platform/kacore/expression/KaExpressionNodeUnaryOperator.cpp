/*
 * Applies NOT or minus to the value of one owned operand. Preparing, copying and column collection
 * go straight through to the operand, while evaluate() stops early on an error or NULL before it
 * looks at the operator.
 */
#include "KaExpressionNodeUnaryOperator.h"

#include <QCoreApplication>

KaExpressionNodeUnaryOperator::KaExpressionNodeUnaryOperator(UnaryOperator op, KaExpressionNode* operand)
    : m_op(op)
    , m_operand(operand)
{
}

KaExpressionNodeUnaryOperator::~KaExpressionNodeUnaryOperator() = default;

QString KaExpressionNodeUnaryOperator::dump() const
{
    return m_op == uoNot ? QStringLiteral("NOT (%1)").arg(m_operand->dump())
                         : QStringLiteral("-(%1)").arg(m_operand->dump());
}

KaExpressionNode* KaExpressionNodeUnaryOperator::clone() const
{
    return new KaExpressionNodeUnaryOperator(m_op, m_operand->clone());
}

bool KaExpressionNodeUnaryOperator::prepare(const KaExpressionContext* context, QString* error)
{
    return m_operand->prepare(context, error);
}

QVariant KaExpressionNodeUnaryOperator::evaluate(const KaExpressionContext* context, QString* error) const
{
    const QVariant v = m_operand->evaluate(context, error);
    if (error && !error->isEmpty())
        return QVariant();
    if (isNullValue(v))
        return QVariant();
    if (m_op == uoNot)
        return QVariant(!isTrue(v));
    // The smallest qint64 has no positive counterpart, so negating it would overflow; it goes on
    // to the double branch below.
    if (isIntegerValue(v) && v.userType() != QMetaType::Bool && v.toLongLong() != std::numeric_limits<qint64>::min())
        return QVariant(-v.toLongLong());
    double d = 0;
    if (isNumericValue(v))
        return QVariant(-v.toDouble());
    qint64 i = 0;
    bool isInt = false;
    // Text that reads as a number is negated too: '12' gives -12 and '1.5' gives -1.5, while 'abc'
    // ends in the error below.
    if (v.userType() == QMetaType::QString && textToNumber(v.toString(), &d, &i, &isInt))
        return isInt ? QVariant(-i) : QVariant(-d);
    if (error)
        *error = QCoreApplication::translate("KaExpression", "Cannot negate '%1'").arg(valueToText(v));
    return QVariant();
}

void KaExpressionNodeUnaryOperator::collectColumns(QSet<QString>& columns) const
{
    m_operand->collectColumns(columns);
}
