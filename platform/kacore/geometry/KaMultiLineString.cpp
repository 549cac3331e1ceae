#include "KaMultiLineString.h"

#include "KaLinearRing.h"

#include <ogr_geometry.h>

KaGeometry* KaMultiLineString::clone() const
{
    return new KaMultiLineString(*this);
}

KaWkbTypes::Type KaMultiLineString::wkbType() const
{
    return KaWkbTypes::Type(KaWkbTypes::MultiLineString + (m_is3D ? 1000 : 0) + (m_isMeasure ? 2000 : 0));
}

bool KaMultiLineString::acceptsPart(const KaGeometry* geometry) const
{
    return dynamic_cast<const KaLineString*>(geometry) != nullptr && !dynamic_cast<const KaLinearRing*>(geometry);
}

OGRGeometry* KaMultiLineString::createEmptyOGR() const
{
    return new OGRMultiLineString;
}
