/*
 * Builds and compares field definitions and maps field types to their names and to the QVariant
 * types that hold their values. The two maps are separate switches, so a new field type needs a
 * case in both, or it ends up with an empty name and an invalid variant type.
 */
#include "KaFieldDefn.h"

// Origin index, length and precision are not parameters; they start at -1, 0 and 0 until set.
KaFieldDefn::KaFieldDefn(const QString& name, KaFieldType type, KaFieldSubType subType, KaFieldOrigin origin)
    : m_name(name)
    , m_type(type)
    , m_subType(subType)
    , m_origin(origin)
{
}

QString KaFieldDefn::typeName(int code)
{
    switch (code) {
    case KaFieldInteger:
        return QStringLiteral("Integer");
    case KaFieldIntegerList:
        return QStringLiteral("IntegerList");
    case KaFieldReal:
        return QStringLiteral("Real");
    case KaFieldRealList:
        return QStringLiteral("RealList");
    case KaFieldString:
        return QStringLiteral("String");
    case KaFieldStringList:
        return QStringLiteral("StringList");
    case KaFieldBinary:
        return QStringLiteral("Binary");
    case KaFieldDate:
        return QStringLiteral("Date");
    case KaFieldTime:
        return QStringLiteral("Time");
    case KaFieldDateTime:
        return QStringLiteral("DateTime");
    case KaFieldInteger64:
        return QStringLiteral("Integer64");
    case KaFieldInteger64List:
        return QStringLiteral("Integer64List");
    default:
        return QString();
    }
}

QVariant::Type KaFieldDefn::variantType(KaFieldType type)
{
    switch (type) {
    case KaFieldInteger:
        return QVariant::Int;
    case KaFieldReal:
        return QVariant::Double;
    case KaFieldString:
        return QVariant::String;
    case KaFieldBinary:
        return QVariant::ByteArray;
    case KaFieldDate:
        return QVariant::Date;
    case KaFieldTime:
        return QVariant::Time;
    case KaFieldDateTime:
        return QVariant::DateTime;
    case KaFieldInteger64:
        return QVariant::LongLong;
    case KaFieldStringList:
        return QVariant::StringList;
    // Text lists have a QVariant type of their own; number lists are held as a general
    // QVariantList.
    case KaFieldIntegerList:
    case KaFieldRealList:
    case KaFieldInteger64List:
        return QVariant::List;
    default:
        return QVariant::Invalid;
    }
}

bool KaFieldDefn::operator==(const KaFieldDefn& other) const
{
    // Compares all nine members, so it is stricter than KaFeatureDefn's comparison, which looks at
    // field names and types only.
    return m_name == other.m_name && m_type == other.m_type && m_subType == other.m_subType
           && m_origin == other.m_origin && m_originIndex == other.m_originIndex && m_length == other.m_length
           && m_precision == other.m_precision && m_defaultValue == other.m_defaultValue
           && m_userTypeName == other.m_userTypeName;
}
