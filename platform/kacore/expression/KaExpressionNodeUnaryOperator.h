/*
 * Declares the node for the two one-operand operators. It owns its operand through a unique_ptr,
 * so deleting the node deletes the subtree below it.
 */
#pragma once

#include "KaExpressionNode.h"

#include <memory>

// NOT or arithmetic minus applied to one operand (owned).
class KACORE_EXPORT KaExpressionNodeUnaryOperator : public KaExpressionNode
{
public:
    enum UnaryOperator
    {
        uoNot = 0,
        uoMinus = 1
    };

    KaExpressionNodeUnaryOperator(UnaryOperator op, KaExpressionNode* operand);
    ~KaExpressionNodeUnaryOperator() override;

    UnaryOperator op() const { return m_op; }
    // Borrowed pointer: the node keeps ownership, so a caller that needs the subtree for longer
    // must clone() it.
    KaExpressionNode* operand() const { return m_operand.get(); }

    NodeType nodeType() const override { return ntUnaryOperator; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

private:
    UnaryOperator m_op;
    std::unique_ptr<KaExpressionNode> m_operand;
};
