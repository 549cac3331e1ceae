/*
 * Checks a stored number against the known field types before it becomes an enum value.
 */
#include "KaStoredFieldType.h"

bool kaFieldTypeFromStored(qint64 code, KaFieldType* type)
{
    static const KaFieldType known[] = {KaFieldInvalid,      KaFieldInteger, KaFieldIntegerList, KaFieldReal,
                                        KaFieldRealList,     KaFieldString,  KaFieldStringList,  KaFieldBinary,
                                        KaFieldDate,         KaFieldTime,    KaFieldDateTime,    KaFieldInteger64,
                                        KaFieldInteger64List};
    for (KaFieldType candidate : known) {
        // Compared as 64-bit, so 4294967297 is not cut down to 1. Without a match *type stays
        // untouched.
        if (code == candidate) {
            *type = candidate;
            return true;
        }
    }
    return false;
}
