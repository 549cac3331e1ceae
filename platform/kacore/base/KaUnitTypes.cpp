/*
 * Converts distance units by way of metres, with 0 marking an unknown unit.
 */
#include "KaUnitTypes.h"

namespace KaUnitTypes
{
namespace
{
double metres(DistanceUnit unit)
{
    switch (unit) {
    case DistanceMeters:
        return 1.0;
    case DistanceKilometers:
        return 1000.0;
    case DistanceDegrees:
        return METRES_PER_DEGREE;
    case DistanceFeet:
        return 0.3048;
    case DistanceNauticalMiles:
        return 1852.0;
    default:
        return 0.0;
    }
}
} // namespace

double unitToUnitFactor(DistanceUnit from, DistanceUnit to)
{
    const double a = metres(from);
    const double b = metres(to);
    if (from == to || a == 0.0 || b == 0.0)
        return 1.0;
    // Kilometres to feet gives 1000 / 0.3048, about 3280.84; multiply a value by it.
    return a / b;
}
} // namespace KaUnitTypes
