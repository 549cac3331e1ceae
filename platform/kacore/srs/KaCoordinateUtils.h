#pragma once

#include "KaCoreGlobal.h"

#include <QString>

// Helpers for coordinate texts.
class KACORE_EXPORT KaCoordinateUtils
{
public:
    // Reads "deg°min′[sec″][dir]" (′ and ″ may be written ' and "), with an
    // optional leading sign. Minutes and seconds must be below 60. A direction
    // letter n/e (positive) or s/w (negative) sets the sign and *isLongitude;
    // without one the sign of the degrees stays and *isLongitude is untouched.
    // *ok false and 0 on bad input.
    static double dmsToDec(const QString& text, bool* ok = nullptr, bool* isLongitude = nullptr);

    KaCoordinateUtils() = delete;
};
