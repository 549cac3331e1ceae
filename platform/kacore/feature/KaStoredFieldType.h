#pragma once

#include "KaCoreGlobal.h"
#include "KaFieldType.h"

#include <QtGlobal>

// The type a stored number names, as layer files keep a field's type (the
// enumerator's number); false for a number no type has, which never becomes
// a KaFieldType.
KACORE_EXPORT bool kaFieldTypeFromStored(qint64 code, KaFieldType* type);
