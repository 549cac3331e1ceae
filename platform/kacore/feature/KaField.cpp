/*
 * Converts a field's stored QVariant into numbers, text or a date-time on request; the stored
 * value stays as it is. A failed number conversion gives 0 and a failed date conversion an invalid
 * date-time, so a caller that must tell 0 from a null value asks isNull as well.
 */
#include "KaField.h"

#include <QLocale>

// A name or a type is enough to make the field valid; a default definition has neither.
KaField::KaField(const KaFieldDefn& defn, const QVariant& value)
    : m_defn(defn)
    , m_value(value)
    , m_isValid(!defn.name().isEmpty() || defn.type() != KaFieldInvalid)
{
}

KaField::KaField(const QVariant& value, const KaFieldDefn& defn)
    : KaField(defn, value)
{
}

int KaField::asInteger32() const
{
    bool ok = false;
    const int value = m_value.toInt(&ok);
    if (ok)
        return value;
    // Text such as "3.7" is no integer, so it is read as a double and cut to 3.
    const double d = m_value.toDouble(&ok);
    return ok ? int(d) : 0;
}

qint64 KaField::asInteger64() const
{
    bool ok = false;
    const qint64 value = m_value.toLongLong(&ok);
    if (ok)
        return value;
    const double d = m_value.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

double KaField::asDouble() const
{
    bool ok = false;
    const double value = m_value.toDouble(&ok);
    return ok ? value : 0.0;
}

QString KaField::asString(char format, int precision) const
{
    // Has to come first: a null double would otherwise come out as "0".
    if (m_value.isNull())
        return QString();
    switch (m_value.type()) {
    case QVariant::Double:
        if (precision < 0)
            return QString::number(m_value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return QString::number(m_value.toDouble(), format, precision);
    case QVariant::Date:
        return m_value.toDate().toString(Qt::ISODate);
    case QVariant::DateTime:
        return m_value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return m_value.toString();
    }
}

QDateTime KaField::asDateTime() const
{
    if (m_value.type() == QVariant::Date)
        return QDateTime(m_value.toDate(), QTime(0, 0));
    if (m_value.type() == QVariant::String) {
        const QString text = m_value.toString();
        // The form asString writes is tried first, then ISO, then a bare date, which becomes
        // midnight.
        QDateTime value = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!value.isValid())
            value = QDateTime::fromString(text, Qt::ISODate);
        if (!value.isValid()) {
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (date.isValid())
                value = QDateTime(date, QTime(0, 0));
        }
        return value;
    }
    return m_value.toDateTime();
}

bool KaField::operator==(const KaField& other) const
{
    return m_defn == other.m_defn && m_value == other.m_value && m_isValid == other.m_isValid;
}
