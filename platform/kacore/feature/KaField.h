#pragma once

#include "KaCoreGlobal.h"
#include "KaFieldDefn.h"

#include <QDateTime>
#include <QVariant>

// One attribute value with its field definition.
class KACORE_EXPORT KaField
{
public:
    KaField() = default;
    KaField(const KaFieldDefn& defn, const QVariant& value = QVariant());
    KaField(const QVariant& value, const KaFieldDefn& defn);

    QString name() const { return m_defn.name(); }
    KaFieldDefn defn() const { return m_defn; }
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }
    // True when the field names a field of its feature's definition.
    bool isValid() const { return m_isValid; }
    void setValid(bool valid) { m_isValid = valid; }
    bool isNull() const { return m_value.isNull(); }

    // 0 when the value does not convert.
    int asInteger32() const;
    qint64 asInteger64() const;
    double asDouble() const;
    // C-locale digits; precision -1 gives the shortest text that reads back
    // to the same double, whatever the format.
    QString asString(char format = 'g', int precision = -1) const;
    QDateTime asDateTime() const;

    bool operator==(const KaField& other) const;
    bool operator!=(const KaField& other) const { return !(*this == other); }

private:
    KaFieldDefn m_defn;
    QVariant m_value;
    bool m_isValid = false;
};
