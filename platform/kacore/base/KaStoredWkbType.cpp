/*
 * Checks a stored number against the known type codes and writes the output only on success.
 */
#include "KaStoredWkbType.h"

#include <limits>

bool kaWkbTypeFromStored(qint64 code, KaWkbTypes::Type* type)
{
    if (code < qint64(std::numeric_limits<qint32>::min()) || code > qint64(std::numeric_limits<quint32>::max()))
        return false;
    // The cast wraps negative numbers: -2147483647 becomes 0x80000001, which is Point25D.
    // -2147483648 leaves a flat code of 0 and is refused.
    const quint32 bits = quint32(code);
    const quint32 bit25D = 0x80000000u;
    bool known = false;
    if (bits & bit25D) {
        const quint32 flat = bits & ~bit25D;
        known = flat >= KaWkbTypes::Point && flat <= KaWkbTypes::GeometryCollection;
    } else if (bits == KaWkbTypes::Unknown || bits == KaWkbTypes::NoGeometry) {
        known = true;
    } else {
        // ISO numbering: Z adds 1000, M 2000, both 3000.
        const quint32 flat = bits % 1000;
        known = bits / 1000 <= 3 && flat >= KaWkbTypes::Point && flat <= KaWkbTypes::MultiSurface;
    }
    if (known)
        *type = KaWkbTypes::Type(bits);
    return known;
}
