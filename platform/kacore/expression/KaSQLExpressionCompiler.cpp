/*
 * Translates an expression tree into SQLite condition text, recording for each subtree its SQL,
 * its value kind and whether the SQL is exact. compile() checks the column names, splits the
 * top-level AND chain and sends each part to compileNode(), which recurses through one function
 * per node kind. Operands are compiled before the operator that uses them, so an operator can
 * refuse kinds that SQLite would treat differently. A refused part keeps the default status Fail,
 * which travels upwards until compile() replaces that part with 1 or gives up. The text of the
 * last run stays in m_result.
 */
#include "KaSQLExpressionCompiler.h"

#include "KaExpression.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionNodeFunction.h"
#include "KaExpressionNodeInOperator.h"
#include "KaExpressionNodeLiteral.h"
#include "KaExpressionNodeUnaryOperator.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

KaSQLExpressionCompiler::KaSQLExpressionCompiler(const KaFeatureDefn& fields, int, bool)
    : m_fields(fields)
{
}

KaSQLExpressionCompiler::Result KaSQLExpressionCompiler::compile(const QString& expression)
{
    if (expression.trimmed().isEmpty()) {
        m_result.clear();
        return None;
    }
    const KaExpression e(expression);
    return compile(&e);
}

bool KaSQLExpressionCompiler::isNumericKind(ValueKind kind)
{
    return kind == vkInteger || kind == vkReal || kind == vkBool;
}

// A NULL kind passes as well, so NOT NULL or a NULL inside AND/OR can be compiled.
bool KaSQLExpressionCompiler::isTruthKind(ValueKind kind)
{
    // Only booleans and numbers mean the same as conditions in both worlds.
    return kind != vkUnknown && kind != vkText && kind != vkDate && kind != vkDateTime;
}

// Writes a constant as SQL and reports its kind. When ok comes back false the returned text is
// empty although kind may be set, so callers must test ok first.
QString KaSQLExpressionCompiler::literalSql(const QVariant& value, ValueKind* kind, bool* ok)
{
    *ok = true;
    if (KaExpressionNode::isNullValue(value)) {
        *kind = vkNull;
        return QStringLiteral("NULL");
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        *kind = vkBool;
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *kind = vkInteger;
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        *kind = vkReal;
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            *ok = false;
            return QString();
        }
        // 17 significant digits are enough to read back the same double. A whole value would come
        // out like an integer, so 5 becomes 5.0 and stays a real in SQLite; 1e+20 already has its
        // exponent and is left alone.
        QString text = QString::number(d, 'g', 17);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    case QMetaType::QDate:
        *kind = vkDate;
        return KaExpression::quotedString(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case QMetaType::QDateTime:
        *kind = vkDateTime;
        return KaExpression::quotedString(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default: {
        *kind = vkText;
        const QString text = value.toString();
        // SQLite would end the statement text at a NUL inside a literal.
        if (text.contains(QChar(0))) {
            *ok = false;
            return QString();
        }
        return KaExpression::quotedString(text);
    }
    }
}

// Decides whether two operands may be compared in SQLite, rewriting a constant text operand when
// needed. With an integer field n, n = '12' is compared with the number 12, whereas n = 'abc'
// stays Fail. leftSql and rightSql receive the operands as finally written and are left untouched
// on failure.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileComparison(const QString& op, const Compiled& left,
                                                                             const Compiled& right, QString* leftSql,
                                                                             QString* rightSql) const
{
    Compiled out;
    out.kind = vkBool;
    if (left.status != Complete || right.status != Complete)
        return out;
    Compiled l = left, r = right;
    auto finish = [&]() {
        out.status = Complete;
        // The three-argument arg() fills all places in one go. Chained calls would also replace a
        // %2 that happens to stand inside a text literal.
        out.sql = QStringLiteral("(%1 %2 %3)").arg(l.sql, op, r.sql);
        if (leftSql)
            *leftSql = l.sql;
        if (rightSql)
            *rightSql = r.sql;
        return out;
    };
    if (l.kind == vkNull || r.kind == vkNull)
        return finish();
    if (isNumericKind(l.kind) && isNumericKind(r.kind))
        return finish();
    if (l.kind == vkText && r.kind == vkText)
        return finish();
    // A number against a text: numeric when the text is a constant number.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass looks for a number or date on the left and a text on the right, the
        // second pass the other way round. num and txt refer to l and r, so changes made here
        // reach finish().
        Compiled& num = pass == 0 ? l : r;
        Compiled& txt = pass == 0 ? r : l;
        if (isNumericKind(num.kind) && txt.kind == vkText && txt.isLiteral) {
            double d = 0;
            qint64 i = 0;
            bool isInt = false;
            if (!KaExpressionNode::textToNumber(txt.literal.toString(), &d, &i, &isInt))
                return out;
            bool ok = false;
            ValueKind k;
            txt.sql = literalSql(isInt ? QVariant(i) : QVariant(d), &k, &ok);
            if (!ok)
                return out;
            txt.kind = k;
            return finish();
        }
        // Date and date-time fields hold their values as ISO texts.
        if ((num.kind == vkDate || num.kind == vkDateTime) && txt.kind == vkText && txt.isLiteral) {
            const QDateTime dt = KaExpressionNode::textToDateTime(txt.literal.toString());
            if (!dt.isValid())
                return out;
            if (num.kind == vkDate) {
                // A date field holds no time of day, so a constant at 2024-05-01 10:30 cannot be
                // cut to a date without changing the comparison. Only midnight is accepted and
                // written as '2024-05-01'.
                if (dt.time() != QTime(0, 0))
                    return out;
                txt.sql = KaExpression::quotedString(dt.date().toString(QStringLiteral("yyyy-MM-dd")));
            } else
                txt.sql = KaExpression::quotedString(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            return finish();
        }
    }
    // Fixed-width ISO texts sort in time order, so two dates or two date-times can be compared as
    // texts. A date against a date-time cannot: '2024-05-01' sorts before '2024-05-01 00:00:00',
    // though both mean the same moment.
    if ((l.kind == vkDate && r.kind == vkDate) || (l.kind == vkDateTime && r.kind == vkDateTime))
        return finish();
    return out;
}

// True when SQLite's ASCII-only case folding cannot differ from ours on this
// pattern: no letters that have case outside ASCII.
static bool hasOnlyAsciiCase(const QString& pattern)
{
    for (const QChar c : pattern) {
        // For example é has two cases and is refused, while a character without case, such as 中,
        // passes.
        if (c.unicode() >= 128 && c.toLower() != c.toUpper())
            return false;
    }
    return true;
}

static bool hasAsciiLetters(const QString& pattern)
{
    for (const QChar c : pattern) {
        if (c.unicode() < 128 && c.isLetter())
            return true;
    }
    return false;
}

namespace
{
// SQLite's parser has a fixed stack (about 100 entries): SQL nested deeper
// is refused ("parser stack overflow"). A left operand costs it about one
// entry per level, anything else (right operands, signs, NOT, calls, IN
// lists) up to four. Deeper conditions fail here and are evaluated in memory.
constexpr int kSqlParserBudget = 80;
// With these costs a chain on the left may go 80 levels deep, but one on the right only 20: level
// 21 would need 84.
constexpr int kLeftOperandCost = 1;
constexpr int kNestedCost = 4;
}

// One case per kind of node; each kind compiles in its own function.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileNode(const KaExpressionNode* node, int stackUse) const
{
    // A default Compiled has status Fail, so a missing or too deep node makes the operators above
    // it fail as well.
    if (!node || stackUse > kSqlParserBudget)
        return Compiled();
    const int nested = stackUse + kNestedCost;
    switch (node->nodeType()) {
    case KaExpressionNode::ntLiteral:
        return compileLiteral(static_cast<const KaExpressionNodeLiteral*>(node));
    case KaExpressionNode::ntColumnRef:
        return compileColumnRef(static_cast<const KaExpressionNodeColumnRef*>(node));
    case KaExpressionNode::ntUnaryOperator:
        return compileUnary(static_cast<const KaExpressionNodeUnaryOperator*>(node), nested);
    case KaExpressionNode::ntInOperator:
        return compileIn(static_cast<const KaExpressionNodeInOperator*>(node), nested);
    case KaExpressionNode::ntFunction:
        return compileFunction(static_cast<const KaExpressionNodeFunction*>(node), nested);
    case KaExpressionNode::ntBinaryOperator:
        break;
    }
    // Any type not handled above would be cast to a binary operator here, so a new node type needs
    // its own case. compileBinary() gets the plain stackUse because it charges its two operands
    // differently.
    return compileBinary(static_cast<const KaExpressionNodeBinaryOperator*>(node), stackUse);
}

// Keeps the original value next to the SQL, because comparisons and LIKE must look at the constant
// itself. isLiteral is set even when the status is Fail, so the status has to be tested first.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileLiteral(const KaExpressionNodeLiteral* lit)
{
    Compiled out;
    bool ok = false;
    out.sql = literalSql(lit->value(), &out.kind, &ok);
    out.status = ok ? Complete : Fail;
    out.isLiteral = true;
    out.literal = lit->value();
    return out;
}

KaSQLExpressionCompiler::ValueKind KaSQLExpressionCompiler::valueKindOfField(KaFieldType type)
{
    switch (type) {
    case KaFieldInteger:
    case KaFieldInteger64:
        return vkInteger;
    case KaFieldReal:
        return vkReal;
    case KaFieldString:
        return vkText;
    case KaFieldDate:
        return vkDate;
    case KaFieldDateTime:
        return vkDateTime;
    default:
        return vkUnknown; // lists, binaries and times have no SQL form here
    }
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileColumnRef(const KaExpressionNodeColumnRef* col) const
{
    Compiled out;
    // The definition's own lookup goes first; only if it finds nothing is the first field taken
    // that matches without regard to case. The SQL uses the field's own spelling, not the one in
    // the expression.
    int index = m_fields.indexOf(col->name());
    for (int i = 0; index < 0 && i < m_fields.count(); ++i) {
        if (m_fields.at(i).name().compare(col->name(), Qt::CaseInsensitive) == 0)
            index = i;
    }
    if (index < 0)
        return out;
    const KaFieldDefn field = m_fields.at(index);
    // A NUL in the name would end the statement text early, just as in a text literal.
    if (field.name().contains(QChar(0)))
        return out;
    const ValueKind kind = valueKindOfField(field.type());
    if (kind == vkUnknown)
        return out;
    out.kind = kind;
    out.sql = KaExpression::quotedColumnRef(field.name());
    out.status = Complete;
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileUnary(const KaExpressionNodeUnaryOperator* un,
                                                                        int nested) const
{
    Compiled out;
    const Compiled operand = compileNode(un->operand(), nested);
    // Partial is refused along with Fail: NOT over a superset of the rows would give a subset and
    // lose matches.
    if (operand.status != Complete)
        return out;
    if (un->op() == KaExpressionNodeUnaryOperator::uoNot) {
        if (!isTruthKind(operand.kind))
            return out;
        out.kind = vkBool;
        out.sql = QStringLiteral("(NOT %1)").arg(operand.sql);
    } else {
        if (!isNumericKind(operand.kind))
            return out;
        out.kind = operand.kind == vkBool ? vkInteger : operand.kind;
        out.sql = QStringLiteral("(-%1)").arg(operand.sql);
    }
    out.status = Complete;
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileIn(const KaExpressionNodeInOperator* in,
                                                                     int nested) const
{
    Compiled out;
    const Compiled operand = compileNode(in->operand(), nested);
    if (operand.status != Complete)
        return out;
    QStringList items;
    for (int i = 0; i < in->listCount(); ++i) {
        // Each item must compare with the operand exactly as "=" would.
        const Compiled item = compileNode(in->listAt(i), nested);
        QString leftSql, rightSql;
        const Compiled eq = compileComparison(QStringLiteral("="), operand, item, &leftSql, &rightSql);
        // IN writes its operand once for all items, so an operand that the comparison had to
        // rewrite cannot be used. '5' IN (5) fails for that reason, while n IN ('1', 2) on an
        // integer field gets the items 1, 2.
        if (eq.status != Complete || leftSql != operand.sql)
            return out;
        items << rightSql;
    }
    out.kind = vkBool;
    out.status = Complete;
    out.sql = QStringLiteral("(%1 %2 (%3))")
                  .arg(operand.sql, in->isNotIn() ? QStringLiteral("NOT IN") : QStringLiteral("IN"),
                       items.join(QStringLiteral(", ")));
    return out;
}

// Translates abs on numbers, length on texts and coalesce; anything else keeps the status Fail.
// Arguments must be exact, since a superset has no meaning inside a computed value.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileFunction(const KaExpressionNodeFunction* fn,
                                                                           int nested) const
{
    Compiled out;
    QList<Compiled> args;
    for (int i = 0; i < fn->argCount(); ++i) {
        args << compileNode(fn->argAt(i), nested);
        if (args.last().status != Complete)
            return out;
    }
    if (fn->name() == QLatin1String("abs") && isNumericKind(args.at(0).kind)) {
        out.kind = args.at(0).kind == vkReal ? vkReal : vkInteger;
        out.sql = QStringLiteral("abs(%1)").arg(args.at(0).sql);
    } else if (fn->name() == QLatin1String("length") && args.at(0).kind == vkText) {
        out.kind = vkInteger;
        out.sql = QStringLiteral("length(%1)").arg(args.at(0).sql);
    } else if (fn->name() == QLatin1String("coalesce"))
        return compileCoalesce(args);
    else
        return out;
    out.status = Complete;
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileCoalesce(const QList<Compiled>& args)
{
    Compiled out;
    // vkNull here means that no argument with a type of its own has been seen yet; NULL arguments
    // are kept in the SQL but do not settle the kind.
    ValueKind kind = vkNull;
    QStringList parts;
    for (const Compiled& a : args) {
        if (a.kind == vkNull) {
            parts << a.sql;
            continue;
        }
        // Numbers may be mixed with each other but not with texts or dates, because the result
        // needs one kind: an integer followed by a real gives a real, an integer followed by a
        // text fails.
        const bool same = kind == vkNull || kind == a.kind || (isNumericKind(kind) && isNumericKind(a.kind));
        if (!same)
            return out;
        kind = (kind == vkInteger && a.kind == vkReal) || kind == vkNull ? a.kind : kind;
        parts << a.sql;
    }
    out.kind = kind;
    // SQLite's coalesce() needs at least two arguments, so a single one stands for itself.
    out.sql = parts.size() == 1 ? parts.first() : QStringLiteral("coalesce(%1)").arg(parts.join(QStringLiteral(", ")));
    out.status = Complete;
    return out;
}

// One case per operator: the cases that take more than a line have their own function.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileBinary(const KaExpressionNodeBinaryOperator* bin,
                                                                         int stackUse) const
{
    using Op = KaExpressionNodeBinaryOperator;
    const Compiled left = compileNode(bin->leftOperand(), stackUse + kLeftOperandCost);
    const Compiled right = compileNode(bin->rightOperand(), stackUse + kNestedCost);
    switch (bin->oper()) {
    case Op::boAnd:
    case Op::boOr:
        return compileAndOr(bin->oper() == Op::boAnd, left, right);
    case Op::boEQ:
        return compileComparison(QStringLiteral("="), left, right);
    case Op::boNE:
        return compileComparison(QStringLiteral("<>"), left, right);
    case Op::boLE:
        return compileComparison(QStringLiteral("<="), left, right);
    case Op::boGE:
        return compileComparison(QStringLiteral(">="), left, right);
    case Op::boLT:
        return compileComparison(QStringLiteral("<"), left, right);
    case Op::boGT:
        return compileComparison(QStringLiteral(">"), left, right);
    case Op::boIs:
    case Op::boIsNot:
        return compileIs(bin->oper() == Op::boIs ? QStringLiteral("IS") : QStringLiteral("IS NOT"), left, right);
    case Op::boLike:
    case Op::boNotLike:
    case Op::boILike:
    case Op::boNotILike:
        return compileLike(bin->oper() == Op::boNotLike || bin->oper() == Op::boNotILike,
                           bin->oper() == Op::boLike || bin->oper() == Op::boNotLike, left, right);
    case Op::boConcat:
        return compileConcat(left, right);
    case Op::boPlus:
        return compileArithmetic(QStringLiteral("+"), left, right);
    case Op::boMinus:
        return compileArithmetic(QStringLiteral("-"), left, right);
    case Op::boMul:
        return compileArithmetic(QStringLiteral("*"), left, right);
    case Op::boDiv:
        return compileArithmetic(QStringLiteral("/"), left, right);
    default:
        return Compiled(); // //, % and ^ have no exact SQLite form
    }
}

// Inside the tree AND and OR are the only operators that take a Partial operand, and the result is
// then Partial too. Fail on one side fails the whole, since leaving out one side of an OR would
// lose rows; parts are dropped only by compile(), on the top-level chain.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileAndOr(bool isAnd, const Compiled& left,
                                                                        const Compiled& right)
{
    Compiled out;
    // A superset inside AND/OR stays a superset: both are monotone.
    if (left.status == Fail || right.status == Fail || !isTruthKind(left.kind) || !isTruthKind(right.kind))
        return out;
    out.kind = vkBool;
    out.status = (left.status == Partial || right.status == Partial) ? Partial : Complete;
    out.sql =
        QStringLiteral("(%1 %2 %3)").arg(left.sql, isAnd ? QStringLiteral("AND") : QStringLiteral("OR"), right.sql);
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileIs(const QString& op, const Compiled& left,
                                                                     const Compiled& right) const
{
    if (left.status == Complete && right.status == Complete && (left.kind == vkNull || right.kind == vkNull)) {
        Compiled out;
        out.kind = vkBool;
        out.status = Complete;
        out.sql = QStringLiteral("(%1 %2 %3)").arg(left.sql, op, right.sql);
        return out;
    }
    return compileComparison(op, left, right);
}

// The pattern must be a constant because the case rules depend on its letters. LIKE 'a%' also
// finds Apple in SQLite, so it is Partial; LIKE '12%' has no letters and is Complete; NOT LIKE
// 'a%' would lose Apple and therefore fails.
KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileLike(bool negated, bool caseSensitive,
                                                                       const Compiled& left, const Compiled& right)
{
    Compiled out;
    if (left.status != Complete || right.status != Complete || left.kind != vkText || !right.isLiteral
        || right.kind != vkText)
        return out;
    const QString pattern = right.literal.toString();
    out.kind = vkBool;
    out.sql = QStringLiteral("(%1 %2 %3)")
                  .arg(left.sql, negated ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"), right.sql);
    if (!hasOnlyAsciiCase(pattern))
        return out; // status Fail
    if (caseSensitive && hasAsciiLetters(pattern)) {
        // SQLite's LIKE ignores ASCII case: a superset, which a negation would turn into a subset.
        if (negated)
            return out;
        out.status = Partial;
        return out;
    }
    out.status = Complete;
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileConcat(const Compiled& left, const Compiled& right)
{
    Compiled out;
    if (left.status != Complete || right.status != Complete)
        return out;
    if (!((left.kind == vkText || left.kind == vkInteger || left.kind == vkNull)
          && (right.kind == vkText || right.kind == vkInteger || right.kind == vkNull)))
        return out;
    out.kind = vkText;
    out.status = Complete;
    out.sql = QStringLiteral("(%1 || %2)").arg(left.sql, right.sql);
    return out;
}

KaSQLExpressionCompiler::Compiled KaSQLExpressionCompiler::compileArithmetic(const QString& op, const Compiled& left,
                                                                             const Compiled& right)
{
    Compiled out;
    if (left.status != Complete || right.status != Complete)
        return out;
    // Arithmetic with NULL is NULL whatever the other side is, so the operands are dropped, even a
    // text one.
    if (left.kind == vkNull || right.kind == vkNull) {
        out.kind = vkNull;
        out.status = Complete;
        out.sql = QStringLiteral("NULL");
        return out;
    }
    if (!isNumericKind(left.kind) || !isNumericKind(right.kind))
        return out;
    out.status = Complete;
    if (op == QLatin1String("/")) {
        // Ours always divides as reals; SQLite would truncate two integers.
        out.kind = vkReal;
        // Casting one side is enough: 7 / 2 gives 3.5 instead of 3.
        out.sql = QStringLiteral("(CAST(%1 AS REAL) / %2)").arg(left.sql, right.sql);
        return out;
    }
    out.kind = (left.kind == vkReal || right.kind == vkReal) ? vkReal : vkInteger;
    out.sql = QStringLiteral("(%1 %2 %3)").arg(left.sql, op, right.sql);
    return out;
}

KaSQLExpressionCompiler::Result KaSQLExpressionCompiler::compile(const KaExpression* expression)
{
    // Cleared first, so a run that ends in None or Fail leaves no text from an earlier one.
    m_result.clear();
    if (!expression || expression->expression().trimmed().isEmpty())
        return None;
    const KaExpressionNode* root = expression->rootNode();
    if (!root)
        return Fail;
    // Every name must be a field, wherever it appears.
    for (const QString& name : expression->referencedColumns()) {
        // Checked for the whole expression up front, so an unknown name fails the compile even in
        // a part of the AND chain that could otherwise be dropped.
        bool known = m_fields.indexOf(name) >= 0;
        for (int i = 0; !known && i < m_fields.count(); ++i)
            known = m_fields.at(i).name().compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            return Fail;
    }

    QList<const KaExpressionNode*> conjuncts;
    // Flattens nested ANDs without recursion. Putting the right operand in front first and then
    // the left before it keeps the written order: (a AND b) AND c gives a, b, c.
    QList<const KaExpressionNode*> pending{root};
    while (!pending.isEmpty()) {
        const KaExpressionNode* n = pending.takeFirst();
        if (n->nodeType() == KaExpressionNode::ntBinaryOperator
            && static_cast<const KaExpressionNodeBinaryOperator*>(n)->oper() == KaExpressionNodeBinaryOperator::boAnd) {
            const auto* b = static_cast<const KaExpressionNodeBinaryOperator*>(n);
            pending.prepend(b->rightOperand());
            pending.prepend(b->leftOperand());
        } else
            conjuncts << n;
    }

    Result result = Complete;
    QStringList parts;
    for (const KaExpressionNode* c : conjuncts) {
        const Compiled compiled = compileNode(c);
        const bool usable = compiled.status != Fail && isTruthKind(compiled.kind);
        if (!usable) {
            // A single part without usable SQL leaves nothing to filter by, so the compile fails.
            // With several, 1 stands in as a condition that is always true: for A AND B with B
            // unusable the result is A AND 1, which can select more rows but not fewer.
            if (conjuncts.size() == 1)
                return Fail;
            parts << QStringLiteral("1");
            result = Partial;
            continue;
        }
        if (compiled.status == Partial)
            result = Partial;
        parts << compiled.sql;
    }
    // Compound parts carry their own parentheses, so a plain join cannot change how they bind.
    m_result = parts.join(QStringLiteral(" AND "));
    return result;
}
