#pragma once

#include "KaExpressionNode.h"

#include <QRegularExpression>

#include <memory>

// An operator between two operands (both owned).
class KACORE_EXPORT KaExpressionNodeBinaryOperator : public KaExpressionNode
{
public:
    enum BinaryOperator
    {
        boOr = 0,
        boAnd = 1,
        boEQ = 2,
        boNE = 3,
        boLE = 4,
        boGE = 5,
        boLT = 6,
        boGT = 7,
        boILike = 8,
        boLike = 9,
        boNotLike = 10,
        boNotILike = 11,
        boIs = 12,
        boIsNot = 13,
        boConcat = 14,
        boPlus = 15,
        boMinus = 16,
        boMul = 17,
        boDiv = 18,
        boIntDiv = 19,
        boMod = 20,
        boPow = 21
    };

    KaExpressionNodeBinaryOperator(BinaryOperator op, KaExpressionNode* left, KaExpressionNode* right);
    ~KaExpressionNodeBinaryOperator() override;

    BinaryOperator oper() const { return m_op; }
    KaExpressionNode* leftOperand() const { return m_left.get(); }
    KaExpressionNode* rightOperand() const { return m_right.get(); }
    static QString operatorText(BinaryOperator op);
    // Binding strength used by the parser and by dump() for parentheses.
    static int precedence(BinaryOperator op);

    NodeType nodeType() const override { return ntBinaryOperator; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

    // LIKE pattern ('%' any run, '_' one character) as an anchored expression.
    static QRegularExpression likePattern(const QString& pattern, bool caseSensitive);

private:
    // AND and OR in three-valued logic; the right side is evaluated only
    // when it can change the result.
    QVariant evaluateAndOr(const QVariant& a, const KaExpressionContext* context, QString* error) const;
    QVariant evaluateComparison(const QVariant& a, const QVariant& b) const;
    QVariant evaluateLike(const QVariant& a, const QVariant& b) const;
    QVariant evaluateArithmetic(const QVariant& a, const QVariant& b, QString* error) const;

    BinaryOperator m_op;
    std::unique_ptr<KaExpressionNode> m_left;
    std::unique_ptr<KaExpressionNode> m_right;
    // Pattern cache for LIKE with a constant right side.
    mutable QString m_cachedPatternText;
    mutable QRegularExpression m_cachedPattern;
};
