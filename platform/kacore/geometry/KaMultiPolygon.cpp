/*
 * Supplies the copy, WKB type, part filter and empty OGR object that make a general collection a
 * multi polygon.
 */
#include "KaMultiPolygon.h"

#include "KaPolygon.h"

#include <ogr_geometry.h>

KaGeometry* KaMultiPolygon::clone() const
{
    return new KaMultiPolygon(*this);
}

KaWkbTypes::Type KaMultiPolygon::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::MultiPolygon, m_is3D, m_isMeasure);
}

bool KaMultiPolygon::acceptsPart(const KaGeometry* geometry) const
{
    // Null fails this cast as well.
    return dynamic_cast<const KaPolygon*>(geometry) != nullptr;
}

OGRGeometry* KaMultiPolygon::createEmptyOGR() const
{
    return new OGRMultiPolygon;
}
