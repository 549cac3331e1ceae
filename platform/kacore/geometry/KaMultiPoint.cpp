/*
 * Supplies the copy, WKB type, part filter and empty OGR object that make a general collection a
 * multi point.
 */
#include "KaMultiPoint.h"

#include "KaPoint.h"

#include <ogr_geometry.h>

KaGeometry* KaMultiPoint::clone() const
{
    return new KaMultiPoint(*this);
}

KaWkbTypes::Type KaMultiPoint::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::MultiPoint, m_is3D, m_isMeasure);
}

bool KaMultiPoint::acceptsPart(const KaGeometry* geometry) const
{
    // Null fails this cast as well.
    return dynamic_cast<const KaPoint*>(geometry) != nullptr;
}

OGRGeometry* KaMultiPoint::createEmptyOGR() const
{
    return new OGRMultiPoint;
}
