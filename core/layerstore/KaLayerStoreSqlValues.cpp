/*
 * Converts field values into what SQLite stores and back, and builds the pieces of SQL text that
 * cannot be bound as parameters. kaBindValue and kaColumnValue are the two ends of one path: the
 * first picks a storage class from the field type and the variant, the second starts from the
 * storage class found in the row and fits it to the field type. Text in a number field that is no
 * number stays text in both directions. Dates and times are stored as text, so the formats used
 * for writing must stay readable for the parsing side.
 */
#include "KaLayerStoreConnection.h"

#include <QDateTime>
#include <QLocale>

#include <sqlite3.h>

#include <cmath>
#include <limits>

QString kaSqlTypeOf(int fieldType)
{
    // A type without a case of its own becomes TEXT. SQLite gives DATE, TIME and DATETIME columns
    // numeric affinity, which leaves a text such as 2024-05-01 as it is.
    switch (fieldType) {
    case KaFieldInteger:
        return QStringLiteral("INTEGER");
    case KaFieldInteger64:
        return QStringLiteral("BIGINT");
    case KaFieldReal:
        return QStringLiteral("REAL");
    case KaFieldBinary:
        return QStringLiteral("BLOB");
    case KaFieldDate:
        return QStringLiteral("DATE");
    case KaFieldTime:
        return QStringLiteral("TIME");
    case KaFieldDateTime:
        return QStringLiteral("DATETIME");
    default:
        return QStringLiteral("TEXT");
    }
}

QString kaColumnDefault(const QVariant& defaultValue, int fieldType)
{
    const QString text = defaultValue.isNull() ? QString() : defaultValue.toString();
    // No default means no clause at all. The other results begin with a space, so they can be put
    // straight behind a column's type.
    if (text.isEmpty())
        return QString();
    bool ok = false;
    if (fieldType == KaFieldInteger || fieldType == KaFieldInteger64) {
        const qint64 number = text.toLongLong(&ok);
        // Only text that parses as a whole goes in bare: "12" gives DEFAULT 12, while "1.5" in an
        // integer field fails here and ends as the quoted '1.5'.
        if (ok)
            return QStringLiteral(" DEFAULT %1").arg(number);
    } else if (fieldType == KaFieldReal) {
        const double number = text.toDouble(&ok);
        // Infinity and NaN have no SQL number literal, so they fall through to the quoted form.
        if (ok && std::isfinite(number))
            return QStringLiteral(" DEFAULT %1").arg(QString::number(number, 'g', QLocale::FloatingPointShortest));
    }
    return QStringLiteral(" DEFAULT %1").arg(kaQuotedText(text));
}

QString kaSqliteError(sqlite3* db)
{
    if (!db)
        return QString();
    // The message belongs to the connection's latest call, so it is copied before anything else
    // can use the connection.
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    KaSpatialiteHandler::noteFailure(db, text);
    return text;
}

void kaBindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The bytes die when this function returns, so SQLite has to take its own copy. A null QString
    // is bound as an empty text, not as NULL.
    sqlite3_bind_text(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

namespace
{
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kDateTimeMsFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

bool isNumberVariant(const QVariant& v)
{
    switch (v.type()) {
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return true;
    default:
        return false;
    }
}

// A whole number that fits in 64 bits, from a number or from its text.
bool wholeNumber(const QVariant& value, qint64& number)
{
    bool ok = false;
    if (value.type() == QVariant::Double) {
        const double d = value.toDouble();
        // The bound lies just under 2^63, about 9.223e18; converting a double beyond the 64-bit
        // range is undefined. So 3.0 passes as 3, while 3.5 and 1e19 are refused.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9.2e18)
            return false;
        number = qint64(d);
        return true;
    }
    if (isNumberVariant(value)) {
        number = value.toLongLong(&ok);
        return ok;
    }
    number = value.toString().trimmed().toLongLong(&ok);
    return ok;
}

QString dateTimeText(const QDateTime& dt)
{
    return dt.toString(dt.time().msec() != 0 ? kDateTimeMsFormat : kDateTimeFormat);
}
}

void kaBindValue(sqlite3_stmt* stmt, int index, const QVariant& value, int fieldType)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (fieldType) {
    case KaFieldInteger:
    case KaFieldInteger64:
    case KaFieldReal: {
        // An empty text in a number field is no value; any other text that
        // is no number is kept as the text it is.
        if (!isNumberVariant(value) && value.toString().trimmed().isEmpty()) {
            sqlite3_bind_null(stmt, index);
            return;
        }
        qint64 number = 0;
        // Whole numbers go first, because a double holds them exactly only up to 2^53. A value
        // such as "12.5" in an integer field is refused here and bound as a real below.
        if (fieldType != KaFieldReal && wholeNumber(value, number)) {
            sqlite3_bind_int64(stmt, index, number);
            return;
        }
        bool ok = false;
        const double real = isNumberVariant(value) ? value.toDouble(&ok) : value.toString().trimmed().toDouble(&ok);
        if (ok) {
            sqlite3_bind_double(stmt, index, real);
            return;
        }
        // Leaving the switch, here and in the cases below, leads to the text binding at the end.
        break;
    }
    case KaFieldBinary: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        return;
    }
    case KaFieldDate:
        if (value.type() == QVariant::Date || value.type() == QVariant::DateTime) {
            kaBindText(stmt, index, value.toDate().toString(kDateFormat));
            return;
        }
        break;
    case KaFieldTime:
        if (value.type() == QVariant::Time || value.type() == QVariant::DateTime) {
            const QTime t = value.toTime();
            // Milliseconds are written only when there are some: 10:20:30 stays short, and a
            // quarter second more gives 10:20:30.250.
            kaBindText(stmt, index,
                       t.toString(t.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")));
            return;
        }
        break;
    default:
        break;
    }
    // Reached for date-time fields and also for a date-time put into a text field, so both store
    // the same form.
    if (value.type() == QVariant::DateTime && value.toDateTime().isValid()) {
        kaBindText(stmt, index, dateTimeText(value.toDateTime()));
        return;
    }
    if (value.type() == QVariant::Double) {
        // The shortest digits that read back as the same double: 0.1 is stored as "0.1".
        kaBindText(stmt, index, QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        return;
    }
    kaBindText(stmt, index, value.toString());
}

QVariant kaColumnValue(sqlite3_stmt* stmt, int column, int fieldType)
{
    // SQLite types each value, not the column, so the stored class decides first and the declared
    // field type only shapes the result.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER: {
        const qint64 number = sqlite3_column_int64(stmt, column);
        switch (fieldType) {
        case KaFieldInteger:
            // A number too large for int keeps its value as a 64-bit variant: 3000000000 in an
            // integer field comes back as qint64, not wrapped.
            return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                       ? QVariant(int(number))
                       : QVariant(number);
        case KaFieldReal:
            return QVariant(double(number));
        case KaFieldString:
            return QVariant(QString::number(number));
        default:
            return QVariant(number);
        }
    }
    case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(stmt, column);
        if (fieldType == KaFieldString)
            return QVariant(QString::number(real, 'g', QLocale::FloatingPointShortest));
        return QVariant(real);
    }
    case SQLITE_BLOB: {
        // The pointer is fetched before the size, the order SQLite asks for. A zero-length blob
        // gives a null pointer, from which QByteArray makes an empty array.
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    default:
        break;
    }
    // The text is fetched before its length, so the length counts the UTF-8 bytes also when SQLite
    // has to convert the value first.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    if (bytes <= 0) {
        // Files of earlier versions stored a missing number or date as an
        // empty text; a text field keeps its empty text.
        if (fieldType == KaFieldString || fieldType == KaFieldInvalid || fieldType == KaFieldBinary)
            return QVariant(QStringLiteral(""));
        return QVariant();
    }
    const QString value = QString::fromUtf8(text, bytes);
    bool ok = false;
    // Text that does not parse is returned unchanged, so a value kaBindValue kept as text is not
    // lost on reading.
    switch (fieldType) {
    case KaFieldInteger: {
        const int number = value.trimmed().toInt(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldInteger64: {
        const qint64 number = value.trimmed().toLongLong(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldReal: {
        const double number = value.trimmed().toDouble(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldDateTime: {
        // A day without a time of day is read as that day: as a local
        // date-time its midnight would not exist where a daylight-saving
        // change skips it, and Qt would move it an hour on.
        if (value.size() == kDateFormat.size()) {
            const QDate date = QDate::fromString(value, kDateFormat);
            if (date.isValid())
                return QVariant(date);
        }
        // The formats are strict, so each is tried in turn: 10:20:30.250 fails the one without
        // milliseconds and matches the next. ISO text with a T comes last.
        QDateTime dt = QDateTime::fromString(value, kDateTimeFormat);
        if (!dt.isValid())
            dt = QDateTime::fromString(value, kDateTimeMsFormat);
        if (!dt.isValid())
            dt = QDateTime::fromString(value, Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt) : QVariant(value);
    }
    default:
        // Date and time fields land here too: their values come back as text, not as QDate or
        // QTime.
        return QVariant(value);
    }
}

QString kaQuotedIdentifier(const QString& name)
{
    QString quoted = name;
    // Doubling the quote keeps it inside the name: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString kaQuotedText(const QString& text)
{
    QString quoted = text;
    // The same rule for string literals: it's becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString kaIdList(const QList<qint64>& ids, const QString& separator)
{
    // Keeps the order of the list and its duplicates: 3 and 5 with ", " give "3, 5". An empty list
    // gives an empty text, and SQLite reads the resulting IN () as matching nothing.
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(separator);
}
