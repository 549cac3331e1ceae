#pragma once

#include "KaCoreGlobal.h"
#include "KaWkbTypes.h"

#include <QtGlobal>

// The geometry type a stored number names, as files keep a type (the
// enumerator's number; the 2.5D ones also as the negative numbers a signed
// 32-bit column holds); false for a number no type has, which never becomes
// a KaWkbTypes::Type.
KACORE_EXPORT bool kaWkbTypeFromStored(qint64 code, KaWkbTypes::Type* type);
