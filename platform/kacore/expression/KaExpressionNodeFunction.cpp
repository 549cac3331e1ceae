/*
 * Evaluates calls of built-in functions and the feature id. checkCall() validates name and
 * argument count against a table, separately from construction, which checks nothing. evaluate()
 * computes the arguments first, handles coalesce and concat, which accept NULLs, and then passes
 * the values to the text functions and finally to the number functions. The lower-cased name
 * selects the function at each stage, so a new function needs both a table entry and a branch in
 * one of these stages.
 */
#include "KaExpressionNodeFunction.h"

#include "KaExpressionContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace
{
struct FunctionSpec
{
    const char* name;
    int minArgs;
    int maxArgs; // -1: any number
};

const FunctionSpec kFunctions[] = {
    {"upper", 1, 1},     {"lower", 1, 1},  {"length", 1, 1},  {"trim", 1, 1},      {"concat", 0, -1},
    {"coalesce", 1, -1}, {"to_int", 1, 1}, {"to_real", 1, 1}, {"to_string", 1, 1}, {"to_datetime", 1, 1},
    {"abs", 1, 1},       {"round", 1, 2},  {"$id", 0, 0},
};

// A whole-numbered double as a 64-bit integer; NULL and an error when it
// lies outside the range (converting it would be undefined).
QVariant integerInRange(double whole, const QVariant& original, QString* error)
{
    // The limit lies a little below 2^63, about 9.223e18, so the cast is always defined. The
    // negated form also catches NaN, for which the comparison is false.
    if (!(std::fabs(whole) < 9.2e18)) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "'%1' is out of the integer range")
                         .arg(KaExpressionNode::valueToText(original));
        return QVariant();
    }
    return QVariant(qint64(whole));
}
}

// Takes ownership of the arguments. The name is lower-cased once here, so the later comparisons
// can be exact.
KaExpressionNodeFunction::KaExpressionNodeFunction(const QString& name, const QList<KaExpressionNode*>& args)
    : m_name(name.toLower())
{
    for (KaExpressionNode* n : args)
        m_args.emplace_back(n);
}

KaExpressionNodeFunction::~KaExpressionNodeFunction() = default;

bool KaExpressionNodeFunction::checkCall(const QString& name, int argCount, QString* error)
{
    const QString lower = name.toLower();
    for (const FunctionSpec& spec : kFunctions) {
        if (lower != QLatin1String(spec.name))
            continue;
        // Both bounds are inclusive, and a negative maximum switches the upper test off: concat
        // accepts no arguments or many, round accepts one or two.
        if (argCount < spec.minArgs || (spec.maxArgs >= 0 && argCount > spec.maxArgs)) {
            if (error)
                *error = QCoreApplication::translate("KaExpression", "Function '%1' called with %2 arguments")
                             .arg(name)
                             .arg(argCount);
            return false;
        }
        return true;
    }
    if (error)
        *error = QCoreApplication::translate("KaExpression", "Function '%1' is not known").arg(name);
    return false;
}

QString KaExpressionNodeFunction::dump() const
{
    if (m_name == QLatin1String("$id"))
        return m_name;
    QStringList args;
    for (const auto& n : m_args)
        args << n->dump();
    return QStringLiteral("%1(%2)").arg(m_name, args.join(QStringLiteral(", ")));
}

KaExpressionNode* KaExpressionNodeFunction::clone() const
{
    QList<KaExpressionNode*> args;
    for (const auto& n : m_args)
        args << n->clone();
    return new KaExpressionNodeFunction(m_name, args);
}

bool KaExpressionNodeFunction::prepare(const KaExpressionContext* context, QString* error)
{
    for (auto& n : m_args) {
        if (!n->prepare(context, error))
            return false;
    }
    return true;
}

void KaExpressionNodeFunction::collectColumns(QSet<QString>& columns) const
{
    for (const auto& n : m_args)
        n->collectColumns(columns);
}

// All arguments are evaluated before the function is chosen, so coalesce does not stop early: an
// error in a later argument fails the call even when the first one has a value.
QVariant KaExpressionNodeFunction::evaluate(const KaExpressionContext* context, QString* error) const
{
    // Handled first because it has no arguments and would otherwise end as NULL in the test of the
    // first value. Without a context it is NULL and sets no error.
    if (m_name == QLatin1String("$id")) {
        if (!context)
            return QVariant();
        return QVariant(qint64(context->feature().FID()));
    }
    QList<QVariant> values;
    for (const auto& n : m_args) {
        values << n->evaluate(context, error);
        if (error && !error->isEmpty())
            return QVariant();
    }
    // This and concat must come before the NULL test below, which would end the call when only the
    // first argument is NULL.
    if (m_name == QLatin1String("coalesce")) {
        for (const QVariant& v : values) {
            if (!isNullValue(v))
                return v;
        }
        return QVariant();
    }
    if (m_name == QLatin1String("concat")) {
        QString text;
        for (const QVariant& v : values)
            text += valueToText(v);
        return QVariant(text);
    }
    // Every other function is NULL for a NULL first argument.
    const QVariant v = values.value(0);
    // value(0) yields an invalid QVariant for an empty list, so a call without arguments ends here
    // as well.
    if (isNullValue(v))
        return QVariant();
    QVariant result;
    // True means the name was handled, not that it succeeded: a failed to_datetime also returns
    // here, with NULL and the error set.
    if (evaluateTextFunction(v, &result, error))
        return result;
    return evaluateNumberFunction(values, error);
}

bool KaExpressionNodeFunction::evaluateTextFunction(const QVariant& v, QVariant* result, QString* error) const
{
    if (m_name == QLatin1String("upper"))
        *result = QVariant(valueToText(v).toUpper());
    else if (m_name == QLatin1String("lower"))
        *result = QVariant(valueToText(v).toLower());
    else if (m_name == QLatin1String("trim"))
        *result = QVariant(valueToText(v).trimmed());
    else if (m_name == QLatin1String("length"))
        *result = QVariant(qint64(valueToText(v).length()));
    else if (m_name == QLatin1String("to_string"))
        *result = QVariant(valueToText(v));
    else if (m_name == QLatin1String("to_datetime")) {
        // A date becomes midnight of that day, a date-time passes through unchanged, and other
        // values are read from their text.
        const QDateTime dt =
            isDateValue(v) ? (v.userType() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime())
                           : textToDateTime(valueToText(v));
        if (!dt.isValid()) {
            if (error)
                *error = QCoreApplication::translate("KaExpression", "Cannot convert '%1' to a date-time")
                             .arg(valueToText(v));
            *result = QVariant();
        } else
            *result = QVariant(dt);
    } else
        return false;
    return true;
}

// Converts the first value before looking at the name, so the branches below can rely on d, and on
// i whenever isInt is true.
QVariant KaExpressionNodeFunction::evaluateNumberFunction(const QList<QVariant>& values, QString* error) const
{
    const QVariant v = values.value(0);
    double d = 0;
    qint64 i = 0;
    bool isInt = false;
    bool ok = false;
    if (isNumericValue(v)) {
        ok = true;
        isInt = isIntegerValue(v);
        i = v.toLongLong();
        d = v.toDouble();
    } else
        ok = textToNumber(valueToText(v), &d, &i, &isInt);
    if (!ok) {
        if (error)
            *error = QCoreApplication::translate("KaExpression", "Cannot convert '%1' to a number").arg(valueToText(v));
        return QVariant();
    }
    // Integers are returned directly, as a detour through double would lose digits above 2^53.
    // Others are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (m_name == QLatin1String("to_int")) {
        if (isInt)
            return QVariant(i);
        return integerInRange(std::trunc(d), v, error);
    }
    if (m_name == QLatin1String("to_real"))
        return QVariant(d);
    if (m_name == QLatin1String("abs")) {
        // The smallest 64-bit integer has no positive counterpart and negating it would overflow,
        // so its absolute value is returned as a double.
        if (isInt && i != std::numeric_limits<qint64>::min())
            return QVariant(i < 0 ? -i : i);
        return QVariant(std::fabs(d));
    }
    if (m_name == QLatin1String("round")) {
        int places = 0;
        if (values.size() > 1) {
            // A NULL number of places makes the result NULL; leaving the argument out means 0
            // places.
            if (isNullValue(values.at(1)))
                return QVariant();
            places = values.at(1).toInt();
        }
        // Rounding to 0 places gives a 64-bit integer, any other number of places a double. Halves
        // go away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (places == 0) {
            if (isInt)
                return QVariant(i);
            return integerInRange(std::round(d), v, error);
        }
        // Shifts the wanted digits before the point, rounds and shifts back: 3.14159 with 2 places
        // becomes 314.159, then 314, then 3.14. Negative places round before the point: 1234 with
        // -2 gives 1200.
        const double f = std::pow(10.0, places);
        return QVariant(std::round(d * f) / f);
    }
    if (error)
        *error = QCoreApplication::translate("KaExpression", "Function '%1' is not known").arg(m_name);
    return QVariant();
}
