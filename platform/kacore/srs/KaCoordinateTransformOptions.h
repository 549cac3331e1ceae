#pragma once

#include "KaCoreGlobal.h"
#include "KaRectangle.h"

// Options of a coordinate transformation: an optional area of interest
// (degrees, west/south/east/north) that helps PROJ pick the operation.
class KACORE_EXPORT KaCoordinateTransformOptions
{
public:
    KaCoordinateTransformOptions() = default;

    void setAreaOfInterest(const KaRectangle& lonLatBox) { m_areaOfInterest = lonLatBox; }
    KaRectangle areaOfInterest() const { return m_areaOfInterest; }

private:
    KaRectangle m_areaOfInterest;
};
