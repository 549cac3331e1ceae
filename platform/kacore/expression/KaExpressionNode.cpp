/*
 * Holds the value rules that operator and function nodes evaluate by: what counts as NULL, number
 * or date, how a text is read as a number or date-time, and how a value is written back as text.
 * compareValues builds on them, trying dates first, then numbers, then text by code points, and
 * isTrue reduces a value to a condition. The functions are static and keep no state between calls,
 * so their results depend on the arguments alone.
 */
#include "KaExpressionNode.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>

KaExpressionNode::~KaExpressionNode() = default;

bool KaExpressionNode::isNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// Bool counts as an integer, so true takes part in arithmetic and comparisons as 1: true + 1 is
// the integer 2.
bool KaExpressionNode::isIntegerValue(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool KaExpressionNode::isNumericValue(const QVariant& value)
{
    return isIntegerValue(value) || value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

bool KaExpressionNode::isDateValue(const QVariant& value)
{
    return value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime;
}

// Returns false without touching the outputs when the text is empty or no number. For a fraction
// such as "2.5" only *number and *isInteger are set, so *integer may be used only when *isInteger
// came back true.
bool KaExpressionNode::textToNumber(const QString& text, double* number, qint64* integer, bool* isInteger)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QLocale c = QLocale::c();
    bool ok = false;
    // The integer reading goes first to keep every digit: "9007199254740993" stays exact here,
    // while a double would round it to 9007199254740992.
    const qint64 i = c.toLongLong(t, &ok);
    if (ok) {
        if (number)
            *number = double(i);
        if (integer)
            *integer = i;
        if (isInteger)
            *isInteger = true;
        return true;
    }
    const double d = c.toDouble(t, &ok);
    // An infinity or NaN is refused, so neither can come out of a text.
    if (!ok || !std::isfinite(d))
        return false;
    if (number)
        *number = d;
    if (isInteger)
        *isInteger = false;
    return true;
}

// Formats are tried in order and must fit the whole trimmed text. A text with a date alone becomes
// midnight of that day; one that fits no format gives an invalid QDateTime, which callers test
// with isValid().
QDateTime KaExpressionNode::textToDateTime(const QString& text)
{
    const QString t = text.trimmed();
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                                          "yyyy-MM-dd HH:mm", "yyyy/MM/dd HH:mm:ss"};
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    for (const char* f : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return QDateTime();
}

// A plain date becomes midnight, so it compares equal to a date-time at 00:00:00 of the same day.
// Other types go through their text; the number 5 gives "5", which is no date, and the result is
// invalid.
static QDateTime toDateTime(const QVariant& v)
{
    if (v.userType() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.userType() == QMetaType::QDateTime)
        return v.toDateTime();
    return KaExpressionNode::textToDateTime(v.toString());
}

QString KaExpressionNode::valueToText(const QVariant& value)
{
    // NULL becomes an empty text, which is why the concat function can append its arguments
    // without a test for NULL.
    if (isNullValue(value))
        return QString();
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Writes the fewest digits that still read back to the same double, so 0.1 gives "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

static int sign(double d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

namespace
{
// Orders text by Unicode code points, as SQLite's binary collation orders
// UTF-8. UTF-16 code units differ from that order only where a surrogate
// (a code point above U+FFFF) meets a unit from U+E000 to U+FFFF: move the
// surrogates above that block before comparing.
int compareCodePoints(const QString& a, const QString& b)
{
    const int n = qMin(a.size(), b.size());
    const ushort* x = a.utf16();
    const ushort* y = b.utf16();
    for (int i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        // Example: U+1F600 starts with the surrogate 0xD83D, ranked 0xF83D, and U+FF01 is ranked
        // 0xF701, so U+FF01 sorts first. The raw units would give the opposite order.
        auto rank = [](ushort u) { return u < 0xD800 ? int(u) : (u < 0xE000 ? int(u) + 0x2000 : int(u) - 0x800); };
        return rank(x[i]) < rank(y[i]) ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
}

int KaExpressionNode::compareValues(const QVariant& a, const QVariant& b)
{
    const bool aDate = isDateValue(a);
    const bool bDate = isDateValue(b);
    // One date is enough to try this way. If the other side cannot be read as a date-time, control
    // falls through to the steps below.
    if (aDate || bDate) {
        const QDateTime da = toDateTime(a);
        const QDateTime db = toDateTime(b);
        if (da.isValid() && db.isValid())
            return da < db ? -1 : (db < da ? 1 : 0);
    }
    const bool aNum = isNumericValue(a);
    const bool bNum = isNumericValue(b);
    // At least one side must be a real number: 10 against "9" compares as numbers and gives 1,
    // while "10" against "9" compares as texts and gives -1.
    if (aNum || bNum) {
        double x = 0, y = 0;
        qint64 xi = 0, yi = 0;
        bool xInt = false, yInt = false;
        bool okA = aNum, okB = bNum;
        if (aNum) {
            xInt = isIntegerValue(a);
            xi = a.toLongLong();
            x = a.toDouble();
        } else
            okA = a.userType() == QMetaType::QString && textToNumber(a.toString(), &x, &xi, &xInt);
        if (bNum) {
            yInt = isIntegerValue(b);
            yi = b.toLongLong();
            y = b.toDouble();
        } else
            okB = b.userType() == QMetaType::QString && textToNumber(b.toString(), &y, &yi, &yInt);
        if (okA && okB) {
            // Two integers are compared as integers because doubles merge neighbours above 2^53:
            // 9007199254740993 and 9007199254740992 would come out equal.
            if (xInt && yInt)
                return xi < yi ? -1 : (xi > yi ? 1 : 0);
            return sign(x - y);
        }
    }
    return compareCodePoints(valueToText(a), valueToText(b));
}

bool KaExpressionNode::isTrue(const QVariant& value)
{
    if (isNullValue(value))
        return false;
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (isNumericValue(value))
        return value.toDouble() != 0.0;
    // A text that reads as a number is judged by its value, so "0" and "0.0" are false; any other
    // text is true unless it is empty.
    if (value.userType() == QMetaType::QString) {
        double d = 0;
        if (textToNumber(value.toString(), &d))
            return d != 0.0;
        return !value.toString().isEmpty();
    }
    return true;
}
