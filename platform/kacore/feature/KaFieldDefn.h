#pragma once

#include "KaCoreGlobal.h"
#include "KaFieldType.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// Definition of one attribute field.
class KACORE_EXPORT KaFieldDefn
{
public:
    KaFieldDefn() = default;
    KaFieldDefn(const QString& name, KaFieldType type, KaFieldSubType subType = KaFieldSubTypeNone,
                KaFieldOrigin origin = KaFieldOriginUnknown);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    KaFieldType type() const { return m_type; }
    void setType(KaFieldType type) { m_type = type; }
    KaFieldSubType subType() const { return m_subType; }
    void setSubType(KaFieldSubType subType) { m_subType = subType; }
    KaFieldOrigin origin() const { return m_origin; }
    void setOrigin(KaFieldOrigin origin) { m_origin = origin; }
    // Index of the field in the definition of its origin; -1 when unknown.
    int originIndex() const { return m_originIndex; }
    void setOriginIndex(int index) { m_originIndex = index; }
    int length() const { return m_length; }
    void setLength(int length) { m_length = length; }
    int precision() const { return m_precision; }
    void setPrecision(int precision) { m_precision = precision; }
    // Stored as given (texts stay texts).
    QVariant defaultValue() const { return m_defaultValue; }
    void setDefaultValue(const QVariant& value) { m_defaultValue = value; }
    QString userTypeName() const { return m_userTypeName; }
    void setUserTypeName(const QString& name) { m_userTypeName = name; }

    // "Integer", "Real", "String", "DateTime" ...; empty for 0 and unknown codes.
    static QString typeName(int code);
    // The QVariant type values of a field type are held in.
    static QVariant::Type variantType(KaFieldType type);

    bool operator==(const KaFieldDefn& other) const;
    bool operator!=(const KaFieldDefn& other) const { return !(*this == other); }

private:
    QString m_name;
    KaFieldType m_type = KaFieldInvalid;
    KaFieldSubType m_subType = KaFieldSubTypeNone;
    KaFieldOrigin m_origin = KaFieldOriginUnknown;
    int m_originIndex = -1;
    int m_length = 0;
    int m_precision = 0;
    QVariant m_defaultValue;
    QString m_userTypeName;
};

typedef QList<KaFieldDefn> KaFieldDefnList;

Q_DECLARE_METATYPE(KaFieldDefn)
Q_DECLARE_METATYPE(KaFieldDefnList)
