#pragma once

#include "KaExpressionNode.h"

#include <memory>
#include <vector>

// A call of a built-in function (upper, lower, length, trim, concat,
// coalesce, to_int, to_real, to_string, to_datetime, abs, round) or the
// feature id "$id". Owns its arguments.
class KACORE_EXPORT KaExpressionNodeFunction : public KaExpressionNode
{
public:
    KaExpressionNodeFunction(const QString& name, const QList<KaExpressionNode*>& args);
    ~KaExpressionNodeFunction() override;

    // Lower-case name, "$id" for the feature id.
    const QString& name() const { return m_name; }
    int argCount() const { return int(m_args.size()); }
    KaExpressionNode* argAt(int i) const { return m_args[size_t(i)].get(); }

    // False (with *error) for an unknown name or a wrong argument count.
    static bool checkCall(const QString& name, int argCount, QString* error);

    NodeType nodeType() const override { return ntFunction; }
    QString dump() const override;
    KaExpressionNode* clone() const override;
    bool prepare(const KaExpressionContext* context, QString* error) override;
    QVariant evaluate(const KaExpressionContext* context, QString* error) const override;
    void collectColumns(QSet<QString>& columns) const override;

private:
    // upper, lower, trim, length, to_string and to_datetime of a value that
    // is not NULL; false (result untouched) for any other function.
    bool evaluateTextFunction(const QVariant& v, QVariant* result, QString* error) const;
    // to_int, to_real, abs and round of a first value that is not NULL; the
    // error for a value that is no number, then for an unknown name.
    QVariant evaluateNumberFunction(const QList<QVariant>& values, QString* error) const;

    QString m_name;
    std::vector<std::unique_ptr<KaExpressionNode>> m_args;
};
