/*
 * Narrows the general collection to polygons through virtual overrides alone; it adds no fields,
 * so copying needs nothing beyond the base class.
 */
#pragma once

#include "KaGeometryCollection.h"

// A collection of polygon parts only.
class KACORE_EXPORT KaMultiPolygon : public KaGeometryCollection
{
public:
    KaMultiPolygon() = default;
    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;

protected:
    bool acceptsPart(const KaGeometry* geometry) const override;
    OGRGeometry* createEmptyOGR() const override;
    bool writesPartTypes() const override { return false; }
};
