#pragma once

#include "KaCoreGlobal.h"

#include <QSet>
#include <QString>
#include <QVariant>

class KaExpressionContext;

// One node of a parsed expression tree. Nodes are owned by their parent node,
// the root by its KaExpression. Evaluation and preparation mutate per-node
// caches, so a tree is used by one thread at a time.
class KACORE_EXPORT KaExpressionNode
{
public:
    enum NodeType
    {
        ntUnaryOperator = 0,
        ntBinaryOperator = 1,
        ntInOperator = 2,
        ntFunction = 3,
        ntLiteral = 4,
        ntColumnRef = 5
    };

    virtual ~KaExpressionNode();

    virtual NodeType nodeType() const = 0;
    // Text form that parses back to the same tree.
    virtual QString dump() const = 0;
    virtual KaExpressionNode* clone() const = 0;
    // Resolves column names; false (with *error) when one is unknown.
    virtual bool prepare(const KaExpressionContext* context, QString* error) = 0;
    // Value for the context's feature; an invalid QVariant and *error set on failure.
    virtual QVariant evaluate(const KaExpressionContext* context, QString* error) const = 0;
    virtual void collectColumns(QSet<QString>& columns) const = 0;

    // Value rules shared by the operators and the SQL compiler.
    static bool isNullValue(const QVariant& value);
    static bool isNumericValue(const QVariant& value);
    static bool isIntegerValue(const QVariant& value);
    static bool isDateValue(const QVariant& value);
    // Reads a text as a number in C-locale form (surrounding blanks allowed).
    static bool textToNumber(const QString& text, double* number, qint64* integer = nullptr, bool* isInteger = nullptr);
    // Reads "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" (or with a 'T').
    static QDateTime textToDateTime(const QString& text);
    static QString valueToText(const QVariant& value);
    // Ordering of two non-null values: numbers numerically (also a number
    // against a text that reads as one), dates against date texts as
    // date-times, everything else as texts by code points.
    static int compareValues(const QVariant& a, const QVariant& b);
    // Truth of a value in a condition: NULL is false.
    static bool isTrue(const QVariant& value);
};
