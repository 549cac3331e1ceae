#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureDefn.h"

#include <QList>
#include <QString>

class KaExpression;
class KaExpressionNode;
class KaExpressionNodeBinaryOperator;
class KaExpressionNodeColumnRef;
class KaExpressionNodeFunction;
class KaExpressionNodeInOperator;
class KaExpressionNodeLiteral;
class KaExpressionNodeUnaryOperator;

// Turns an expression into an SQLite condition over columns named like the
// fields. Names are always emitted as "quoted identifiers" and texts as
// 'quoted literals' (quotes doubled), so nothing from the data can change
// the statement. What SQLite cannot answer exactly is either dropped from
// the top-level AND chain (Partial: the condition selects a superset) or
// makes the compile fail.
class KACORE_EXPORT KaSQLExpressionCompiler
{
public:
    enum Result
    {
        None = 0,
        Complete = 1,
        Partial = 2,
        Fail = 3
    };

    // flags and ignoreStaticNodes are accepted for callers and unused.
    explicit KaSQLExpressionCompiler(const KaFeatureDefn& fields, int flags = 0, bool ignoreStaticNodes = false);

    Result compile(const QString& expression);
    Result compile(const KaExpression* expression);
    QString result() const { return m_result; }

private:
    enum ValueKind
    {
        vkUnknown,
        vkNull,
        vkInteger,
        vkReal,
        vkText,
        vkDate,
        vkDateTime,
        vkBool
    };
    struct Compiled
    {
        Result status = Fail;
        QString sql;
        ValueKind kind = vkUnknown;
        bool isLiteral = false;
        QVariant literal;
    };

    // stackUse: SQLite parser stack the enclosing SQL already takes; nested:
    // the stack the operands of the node take.
    Compiled compileNode(const KaExpressionNode* node, int stackUse = 0) const;
    static Compiled compileLiteral(const KaExpressionNodeLiteral* lit);
    Compiled compileColumnRef(const KaExpressionNodeColumnRef* col) const;
    Compiled compileUnary(const KaExpressionNodeUnaryOperator* un, int nested) const;
    Compiled compileIn(const KaExpressionNodeInOperator* in, int nested) const;
    Compiled compileFunction(const KaExpressionNodeFunction* fn, int nested) const;
    static Compiled compileCoalesce(const QList<Compiled>& args);
    Compiled compileBinary(const KaExpressionNodeBinaryOperator* bin, int stackUse) const;
    static Compiled compileAndOr(bool isAnd, const Compiled& left, const Compiled& right);
    Compiled compileIs(const QString& op, const Compiled& left, const Compiled& right) const;
    static Compiled compileLike(bool negated, bool caseSensitive, const Compiled& left, const Compiled& right);
    static Compiled compileConcat(const Compiled& left, const Compiled& right);
    // op is one of + - * /.
    static Compiled compileArithmetic(const QString& op, const Compiled& left, const Compiled& right);
    Compiled compileComparison(const QString& op, const Compiled& left, const Compiled& right,
                               QString* leftSql = nullptr, QString* rightSql = nullptr) const;
    static ValueKind valueKindOfField(KaFieldType type);
    static bool isNumericKind(ValueKind kind);
    static bool isTruthKind(ValueKind kind);
    static QString literalSql(const QVariant& value, ValueKind* kind, bool* ok);

    KaFeatureDefn m_fields;
    QString m_result;
};
