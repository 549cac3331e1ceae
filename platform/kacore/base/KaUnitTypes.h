#pragma once

#include "KaCoreGlobal.h"

class KaRenderContext;

// Units of rendering sizes, distances and areas.
namespace KaUnitTypes
{
enum RenderUnit
{
    RenderMillimeters = 0,
    RenderMapUnits = 1,
    RenderInches = 2,
    RenderPixels = 3,
    RenderPercentage = 4, // drawn as pixels
    RenderPoints = 5
};

enum DistanceUnit
{
    DistanceUnknownUnit = 0,
    DistanceMeters = 1,
    DistanceKilometers = 2,
    DistanceDegrees = 3,
    DistanceFeet = 4,
    DistanceNauticalMiles = 5
};

enum AreaUnit
{
    AreaUnknownUnit = 0,
    AreaSquareMeters = 1,
    AreaSquareKilometers = 2,
    AreaSquareDegrees = 3,
    AreaHectares = 4
};

// Metres in one degree at the equator of the WGS 84 ellipsoid.
constexpr double METRES_PER_DEGREE = 111319.49079327357;

// Multiply a value in `from` by this to get it in `to`; 1 when either unit is
// unknown. Degrees and metres convert through METRES_PER_DEGREE.
KACORE_EXPORT double unitToUnitFactor(DistanceUnit from, DistanceUnit to);

// A size in the unit as painter pixels of the context: mm x dpi / 25.4,
// inches x dpi, points x dpi / 72, pixels x dpi / 96, map units / map units
// per pixel.
KACORE_EXPORT double renderUnitToPixels(RenderUnit unit, double value, const KaRenderContext& context);
} // namespace KaUnitTypes
