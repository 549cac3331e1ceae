#pragma once

#include "KaCoreGlobal.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class KaExpressionContext;
class KaExpressionNode;

// A filter or formula over a feature's fields, parsed at construction.
// Keywords ignore case; names are bare identifiers or "double quoted";
// texts are 'single quoted' with '' for a quote. Evaluation caches state in
// the nodes: one object per thread (copies are independent).
class KACORE_EXPORT KaExpression
{
public:
    explicit KaExpression(const QString& expression = QString());
    KaExpression(const KaExpression& other);
    KaExpression& operator=(const KaExpression& other);
    ~KaExpression();

    QString expression() const { return m_expression; }

    // Resolves column names against the context's definition (exact, then
    // ignoring case); an unknown name makes the expression invalid.
    bool prepare(const KaExpressionContext* context);
    bool isValid() const;
    QVariant evaluate(const KaExpressionContext* context);

    bool hasParserError() const { return !m_parserError.isEmpty(); }
    QString parserError() const { return m_parserError; }
    bool hasEvalError() const { return !m_evalError.isEmpty(); }
    QString evaluateError() const { return m_evalError; }

    // Null when the text did not parse.
    const KaExpressionNode* rootNode() const { return m_root.get(); }
    QSet<QString> referencedColumns() const;

    static QString quotedColumnRef(const QString& name);
    static QString quotedString(const QString& text);
    static QString quotedValue(const QVariant& value);

private:
    void parse();

    QString m_expression;
    std::unique_ptr<KaExpressionNode> m_root;
    QString m_parserError;
    QString m_evalError;
    bool m_prepareFailed = false;
};
