/*
 * Supplies what KaGeometryCollection needs to act as a multi line string: copy, WKB type, part
 * filter and empty OGR object.
 */
#include "KaMultiLineString.h"

#include "KaLinearRing.h"

#include <ogr_geometry.h>

KaGeometry* KaMultiLineString::clone() const
{
    return new KaMultiLineString(*this);
}

KaWkbTypes::Type KaMultiLineString::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::MultiLineString, m_is3D, m_isMeasure);
}

bool KaMultiLineString::acceptsPart(const KaGeometry* geometry) const
{
    // A ring also passes the line string cast, so the second cast keeps it out; null fails the
    // first.
    return dynamic_cast<const KaLineString*>(geometry) != nullptr && !dynamic_cast<const KaLinearRing*>(geometry);
}

OGRGeometry* KaMultiLineString::createEmptyOGR() const
{
    return new OGRMultiLineString;
}
