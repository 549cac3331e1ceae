#pragma once

#include "KaExpressionNode.h"

// A reference to a field of the feature by name ("name" as written, unquoted).
class KACORE_EXPORT KaExpressionNodeColumnRef : public KaExpressionNode
{
public:
    explicit KaExpressionNodeColumnRef(const QString& name);

    const QString& name() const { return m_name; }
    // Index in the definition the node was prepared on; -1 before.
    int index() const { return m_index; }

    NodeType nodeType() const override { return ntColumnRef; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

private:
    QString m_name;
    int m_index = -1;
};
