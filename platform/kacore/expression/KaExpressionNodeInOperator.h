/*
 * Declares the membership-test node of the expression tree. The node is built complete, without
 * setters, and its children are reached through borrowed pointers that live as long as the node
 * does.
 */
#pragma once

#include "KaExpressionNode.h"

#include <memory>
#include <vector>

// "value [NOT] IN (a, b, ...)"; owns its operand and list.
class KACORE_EXPORT KaExpressionNodeInOperator : public KaExpressionNode
{
public:
    KaExpressionNodeInOperator(KaExpressionNode* operand, const QList<KaExpressionNode*>& list, bool notIn);
    ~KaExpressionNodeInOperator() override;

    KaExpressionNode* operand() const { return m_operand.get(); }
    int listCount() const { return int(m_list.size()); }
    // There is no range check: i must lie between 0 and listCount() - 1, so an empty list has no
    // valid index.
    KaExpressionNode* listAt(int i) const { return m_list[size_t(i)].get(); }
    bool isNotIn() const { return m_notIn; }

    NodeType nodeType() const override { return ntInOperator; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

private:
    std::unique_ptr<KaExpressionNode> m_operand;
    std::vector<std::unique_ptr<KaExpressionNode>> m_list;
    bool m_notIn;
};
