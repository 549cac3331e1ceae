/*
 * Evaluates an operator over two owned operands. evaluate() computes the left side first and hands
 * AND and OR to evaluateAndOr() before the right side is touched; for the other operators it
 * computes both sides and dispatches by operator. Failures travel through the shared *error text,
 * which is tested for being non-empty after each operand, so it must be empty when evaluation
 * starts. NULL operands give NULL except in IS, IS NOT, AND and OR, which have rules of their own.
 * LIKE keeps a compiled pattern in the node, so even the const evaluate() changes state.
 */
#include "KaExpressionNodeBinaryOperator.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

// Takes ownership of both operands. Neither may be null, since the methods dereference them
// without a test.
KaExpressionNodeBinaryOperator::KaExpressionNodeBinaryOperator(BinaryOperator op, KaExpressionNode* left,
                                                               KaExpressionNode* right)
    : m_op(op)
    , m_left(left)
    , m_right(right)
{
}

KaExpressionNodeBinaryOperator::~KaExpressionNodeBinaryOperator() = default;

QString KaExpressionNodeBinaryOperator::operatorText(BinaryOperator op)
{
    // Indexed by the enum value, so the order must match BinaryOperator exactly: boILike is 8 and
    // boLike is 9, hence "ILIKE" stands before "LIKE".
    static const char* const texts[] = {"OR",    "AND",  "=",        "<>",        "<=", ">=",     "<",  ">",
                                        "ILIKE", "LIKE", "NOT LIKE", "NOT ILIKE", "IS", "IS NOT", "||", "+",
                                        "-",     "*",    "/",        "//",        "%",  "^"};
    return QLatin1String(texts[op]);
}

// A larger number binds tighter: with * at 7 and + at 6, 1 + 2 * 3 groups as 1 + (2 * 3). IS and
// the LIKE family share level 4 with the comparisons through the default case.
int KaExpressionNodeBinaryOperator::precedence(BinaryOperator op)
{
    switch (op) {
    case boOr:
        return 1;
    case boAnd:
        return 2;
    case boConcat:
        return 5;
    case boPlus:
    case boMinus:
        return 6;
    case boMul:
    case boDiv:
    case boIntDiv:
    case boMod:
        return 7;
    case boPow:
        return 9;
    default:
        return 4; // comparisons; 3 is unary NOT
    }
}

QString KaExpressionNodeBinaryOperator::dump() const
{
    // Every operand in parentheses: the text reads back to the same tree.
    return QStringLiteral("(%1) %2 (%3)").arg(m_left->dump(), operatorText(m_op), m_right->dump());
}

// Deep copy that the caller owns. The LIKE cache is not copied; the clone fills its own on first
// use.
KaExpressionNode* KaExpressionNodeBinaryOperator::clone() const
{
    return new KaExpressionNodeBinaryOperator(m_op, m_left->clone(), m_right->clone());
}

bool KaExpressionNodeBinaryOperator::prepare(const KaExpressionContext* context, QString* error)
{
    // A failure on the left stops here, so *error keeps the message of the left operand.
    return m_left->prepare(context, error) && m_right->prepare(context, error);
}

void KaExpressionNodeBinaryOperator::collectColumns(QSet<QString>& columns) const
{
    m_left->collectColumns(columns);
    m_right->collectColumns(columns);
}

// Translates character by character and escapes everything but the two wildcards: a%.b_ becomes
// \A(?:a.*\.b.)\z. There is no escape character, so a backslash in the pattern stands for itself.
QRegularExpression KaExpressionNodeBinaryOperator::likePattern(const QString& pattern, bool caseSensitive)
{
    QString rx = QStringLiteral("\\A(?:");
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('_'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // \z matches at the very end only, whereas $ would also accept a text with one extra line
    // break after the match.
    rx += QStringLiteral(")\\z");
    // Lets the dot match line breaks too, so % and _ also cover them in multi-line values.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(rx, options);
}

// Three-valued logic: -1 unknown (NULL), 0 false, 1 true.
static int truth(const QVariant& v)
{
    if (KaExpressionNode::isNullValue(v))
        return -1;
    return KaExpressionNode::isTrue(v) ? 1 : 0;
}

static QVariant fromTruth(int t)
{
    return t < 0 ? QVariant() : QVariant(t == 1);
}

// Gives false for values that are neither numbers nor texts, dates among them. *i is meaningful
// only when *isInt is true.
static bool readNumber(const QVariant& v, double* d, qint64* i, bool* isInt)
{
    if (KaExpressionNode::isNumericValue(v)) {
        *isInt = KaExpressionNode::isIntegerValue(v);
        *i = v.toLongLong();
        *d = v.toDouble();
        return true;
    }
    if (v.userType() == QMetaType::QString)
        return KaExpressionNode::textToNumber(v.toString(), d, i, isInt);
    return false;
}

// Computes in 64-bit integers when both operands are integral and the result fits, otherwise in
// doubles. Texts that read as numbers take part as numbers, except where + joins texts.
QVariant KaExpressionNodeBinaryOperator::evaluateArithmetic(const QVariant& a, const QVariant& b, QString* error) const
{
    if (isNullValue(a) || isNullValue(b))
        return QVariant();
    const bool aText = a.userType() == QMetaType::QString;
    const bool bText = b.userType() == QMetaType::QString;
    double x = 0, y = 0;
    qint64 xi = 0, yi = 0;
    bool xInt = false, yInt = false;
    const bool okA = readNumber(a, &x, &xi, &xInt);
    const bool okB = readNumber(b, &y, &yi, &yInt);
    // Two texts are joined even when both look like numbers: "1" + "2" is "12". With one text, the
    // sum is numeric if both sides read as numbers, so 1 + "2" is 3 but 1 + "a" is "1a".
    if (m_op == boPlus && ((aText && bText) || ((aText || bText) && !(okA && okB))))
        return QVariant(valueToText(a) + valueToText(b));
    // The message names the left operand if that one is unreadable, otherwise the right.
    if (!okA || !okB) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "Cannot convert '%1' to a number")
                         .arg(valueToText(okA ? b : a));
        return QVariant();
    }
    const bool ints = xInt && yInt;
    qint64 r = 0;
    switch (m_op) {
    case boPlus:
        // The builtin returns true on overflow, and the sum is then taken in doubles:
        // 9223372036854775807 + 1 gives about 9.22e18 instead of wrapping to a negative number.
        // Minus and times work the same way.
        if (ints && !__builtin_add_overflow(xi, yi, &r))
            return QVariant(r);
        return QVariant(x + y);
    case boMinus:
        if (ints && !__builtin_sub_overflow(xi, yi, &r))
            return QVariant(r);
        return QVariant(x - y);
    case boMul:
        if (ints && !__builtin_mul_overflow(xi, yi, &r))
            return QVariant(r);
        return QVariant(x * y);
    // Division yields a double even for two integers: 7 / 2 is 3.5.
    case boDiv:
        if (y == 0.0)
            return QVariant(); // division by zero gives NULL, as in SQL
        return QVariant(x / y);
    case boIntDiv:
        if (y == 0.0)
            return QVariant();
        // The smallest integer divided by -1 does not fit in 64 bits and is undefined in C++, so
        // that pair takes the double path. The modulo below needs the same guard.
        if (ints && !(xi == std::numeric_limits<qint64>::min() && yi == -1)) {
            qint64 q = xi / yi;
            // C++ truncates toward zero: -7 / 2 gives -3 with remainder -1. The signs differ, so q
            // is lowered to -4, the floor of -3.5.
            if ((xi % yi != 0) && ((xi < 0) != (yi < 0)))
                --q; // floor, not truncation
            return QVariant(q);
        }
        return QVariant(std::floor(x / y));
    case boMod:
        if (y == 0.0)
            return QVariant();
        // The remainder takes the sign of the dividend, as fmod does below: -7 % 2 is -1.
        if (ints && !(xi == std::numeric_limits<qint64>::min() && yi == -1))
            return QVariant(xi % yi);
        return QVariant(std::fmod(x, y));
    case boPow: {
        const double p = std::pow(x, y);
        // A power without a finite value, such as 0 ^ -1 or a negative base with a fractional
        // exponent, becomes NULL and sets no error.
        if (!std::isfinite(p))
            return QVariant();
        return QVariant(p);
    }
    default:
        return QVariant();
    }
}

QVariant KaExpressionNodeBinaryOperator::evaluate(const KaExpressionContext* context, QString* error) const
{
    const QVariant a = m_left->evaluate(context, error);
    // An invalid QVariant may be a plain NULL or a failure; only the error text tells them apart.
    // If the caller passes no error pointer, a failed operand is treated as NULL.
    if (error && !error->isEmpty())
        return QVariant();
    if (m_op == boAnd || m_op == boOr)
        return evaluateAndOr(a, context, error);
    const QVariant b = m_right->evaluate(context, error);
    if (error && !error->isEmpty())
        return QVariant();

    // One case per kind of operator; the longer ones in functions of their own.
    switch (m_op) {
    // NULL is an ordinary value here and the result is never NULL: NULL IS NULL is true, 1 IS NULL
    // is false. compareValues() is reached only with two non-null values, as it requires.
    case boIs:
    case boIsNot: {
        const bool an = isNullValue(a), bn = isNullValue(b);
        bool same = an && bn;
        if (!an && !bn)
            same = compareValues(a, b) == 0;
        return QVariant(m_op == boIs ? same : !same);
    }
    case boEQ:
    case boNE:
    case boLE:
    case boGE:
    case boLT:
    case boGT:
        return evaluateComparison(a, b);
    case boLike:
    case boNotLike:
    case boILike:
    case boNotILike:
        return evaluateLike(a, b);
    case boConcat:
        if (isNullValue(a) || isNullValue(b))
            return QVariant();
        return QVariant(valueToText(a) + valueToText(b));
    default:
        return evaluateArithmetic(a, b, error);
    }
}

// Skipping the right side also skips its errors. With NULL on the left the right side still
// decides: NULL AND 0 is false, NULL AND 1 is NULL, NULL OR 1 is true.
QVariant KaExpressionNodeBinaryOperator::evaluateAndOr(const QVariant& a, const KaExpressionContext* context,
                                                       QString* error) const
{
    const int ta = truth(a);
    // Short cut: the right side cannot change the result.
    if (m_op == boAnd && ta == 0)
        return QVariant(false);
    if (m_op == boOr && ta == 1)
        return QVariant(true);
    const QVariant b = m_right->evaluate(context, error);
    if (error && !error->isEmpty())
        return QVariant();
    const int tb = truth(b);
    // The left side is true or unknown at this point, since false has already returned. For OR
    // below it is false or unknown.
    if (m_op == boAnd)
        return tb == 0 ? QVariant(false) : fromTruth(ta < 0 || tb < 0 ? -1 : 1);
    return tb == 1 ? QVariant(true) : fromTruth(ta < 0 || tb < 0 ? -1 : 0);
}

QVariant KaExpressionNodeBinaryOperator::evaluateComparison(const QVariant& a, const QVariant& b) const
{
    if (isNullValue(a) || isNullValue(b))
        return QVariant();
    const int c = compareValues(a, b);
    switch (m_op) {
    case boEQ:
        return QVariant(c == 0);
    case boNE:
        return QVariant(c != 0);
    case boLE:
        return QVariant(c <= 0);
    case boGE:
        return QVariant(c >= 0);
    case boLT:
        return QVariant(c < 0);
    // Only boGT arrives here, because evaluate() sends no operators but the six comparisons.
    default:
        return QVariant(c > 0);
    }
}

QVariant KaExpressionNodeBinaryOperator::evaluateLike(const QVariant& a, const QVariant& b) const
{
    if (isNullValue(a) || isNullValue(b))
        return QVariant();
    const bool caseSensitive = m_op == boLike || m_op == boNotLike;
    const QString patternText = valueToText(b);
    QRegularExpression rx;
    // A literal gives the same pattern for each feature, so its compiled form is kept. Other right
    // sides can change from feature to feature and are compiled on each call.
    if (m_right->nodeType() == ntLiteral) {
        // The test for an empty expression matters for LIKE '': its text equals the initial empty
        // cache key, and the default expression would match everything. likePattern() never
        // returns an empty expression. Case sensitivity is not part of the key because m_op is
        // fixed for the node.
        if (m_cachedPatternText != patternText || !m_cachedPattern.isValid() || m_cachedPattern.pattern().isEmpty()) {
            m_cachedPatternText = patternText;
            m_cachedPattern = likePattern(patternText, caseSensitive);
        }
        rx = m_cachedPattern;
    } else
        rx = likePattern(patternText, caseSensitive);
    // The left value is matched by its text, so the number 12 is LIKE '1%'.
    const bool match = rx.match(valueToText(a)).hasMatch();
    return QVariant((m_op == boLike || m_op == boILike) ? match : !match);
}
