/*
 * Narrows the general collection through virtual overrides alone; it adds no fields, so default
 * construction and copying need nothing beyond the base class.
 */
#pragma once

#include "KaGeometryCollection.h"

// A collection of line string parts only.
class KACORE_EXPORT KaMultiLineString : public KaGeometryCollection
{
public:
    KaMultiLineString() = default;
    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;

protected:
    bool acceptsPart(const KaGeometry* geometry) const override;
    OGRGeometry* createEmptyOGR() const override;
    bool writesPartTypes() const override { return false; }
};
