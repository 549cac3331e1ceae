/*
 * Lets a line string serve as a polygon ring, with storage and editing left to KaLineString; the
 * constructors do not close the ring, so close() must be called for that.
 */
#include "KaLinearRing.h"

KaLinearRing::KaLinearRing(const QVector<KaPointXY>& points)
    : KaLineString(points)
{
}

KaLinearRing::KaLinearRing(const QVector<KaPoint>& points)
    : KaLineString(points)
{
}

KaLinearRing* KaLinearRing::cast(KaAbsGeometry* geometry)
{
    return dynamic_cast<KaLinearRing*>(geometry);
}

const KaLinearRing* KaLinearRing::cast(const KaAbsGeometry* geometry)
{
    return dynamic_cast<const KaLinearRing*>(geometry);
}

KaGeometry* KaLinearRing::clone() const
{
    return new KaLinearRing(*this);
}

void KaLinearRing::close()
{
    // A lone vertex does not count as closed, so it is doubled; an empty ring stays empty.
    if (numPoints() > 0 && !isClosed())
        addVertex(pointN(0));
}

bool KaLinearRing::assignContent(const KaGeometry& other)
{
    // A ring read back from text arrives as a line string.
    return KaLineString::assignContent(other);
}
