/*
 * Declares a tree leaf that holds one value set at construction.
 */
#pragma once

#include "KaExpressionNode.h"

// A constant: text, number, boolean or NULL.
class KACORE_EXPORT KaExpressionNodeLiteral : public KaExpressionNode
{
public:
    explicit KaExpressionNodeLiteral(const QVariant& value);

    // The reference points into the node, so copy the value if it must outlive the node.
    const QVariant& value() const { return m_value; }

    NodeType nodeType() const override { return ntLiteral; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

private:
    QVariant m_value;
};
