#pragma once

// Kinds of attribute values.
enum KaFieldType
{
    KaFieldInvalid = 0,
    KaFieldInteger = 1, // 32-bit
    KaFieldIntegerList = 2,
    KaFieldReal = 3, // double
    KaFieldRealList = 4,
    KaFieldString = 5,
    KaFieldStringList = 6,
    KaFieldBinary = 7,
    KaFieldDate = 8,
    KaFieldTime = 9,
    KaFieldDateTime = 10,
    KaFieldInteger64 = 11,
    KaFieldInteger64List = 12
};

enum KaFieldSubType
{
    KaFieldSubTypeNone = 0,
    KaFieldSubTypeBoolean = 1
};

// Where a field comes from.
enum KaFieldOrigin
{
    KaFieldOriginUnknown = 0,
    KaFieldOriginProvider = 1, // stored by the provider
    KaFieldOriginExpression = 2,
    KaFieldOriginEdit = 3 // added in an edit buffer, not stored yet
};
