#pragma once

#include "KaCoreGlobal.h"

class KaLayer;
class KaMapSettings;

// Units of a snapping tolerance and their conversion to map units.
class KACORE_EXPORT KaTolerance
{
public:
    enum UnitType
    {
        LayerUnits = 0,
        Pixels = 1,
        MapUnits = 2
    };

    // The tolerance as a distance in the map's units around the map's centre;
    // layer units are taken as map units when the layer's system is the map's
    // and scaled by the systems' metres per unit otherwise.
    static double toleranceInMapUnits(double tolerance, const KaLayer* layer, const KaMapSettings& settings,
                                      UnitType units);
};
