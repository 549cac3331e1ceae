/*
 * Converts a snapping tolerance to map units; at 0.5 map units per pixel, 12 pixels become 6.
 */
#include "KaTolerance.h"

#include "KaLayer.h"
#include "KaMapSettings.h"
#include "KaSpatialReference.h"

double KaTolerance::toleranceInMapUnits(double tolerance, const KaLayer* layer, const KaMapSettings& settings,
                                        UnitType units)
{
    switch (units) {
    case Pixels:
        return tolerance * settings.mapUnitsPerPixel();
    case MapUnits:
        return tolerance;
    case LayerUnits:
    default: {
        const KaSpatialReference* mapSrs = settings.destinationSrs();
        const KaSpatialReference* layerSrs = layer ? layer->spatialReference() : nullptr;
        if (!mapSrs || !layerSrs || mapSrs->isSame(layerSrs))
            return tolerance;
        // Goes through metres: 2 units of a 1000 metre layer unit become 2000 on a map in metres.
        return tolerance * KaMapSettings::metresPerMapUnit(layerSrs) / KaMapSettings::metresPerMapUnit(mapSrs);
    }
    }
}
