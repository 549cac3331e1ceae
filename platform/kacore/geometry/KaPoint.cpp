/*
 * Holds one x y position with optional z and m, where NaN in x or y marks the empty point. The
 * inherited flags m_is3D and m_isMeasure say whether m_z and m_m count, so the z and m setters and
 * the drop methods change value and flag together. Comparison and the OGR and WKT output test
 * emptiness first and then look at the flags.
 */
#include "KaPoint.h"

#include "KaNumberText.h"

#include <ogr_geometry.h>

#include <cmath>

KaPoint::KaPoint()
    : m_x(std::numeric_limits<double>::quiet_NaN())
    , m_y(std::numeric_limits<double>::quiet_NaN())
{
}

KaPoint::KaPoint(double x, double y)
    : m_x(x)
    , m_y(y)
{
}

KaPoint::KaPoint(double x, double y, double z)
    : m_x(x)
    , m_y(y)
    , m_z(z)
{
    m_is3D = true;
}

KaPoint::KaPoint(const KaPointXY& point)
    : KaPoint()
{
    // An empty KaPointXY stores 0, 0, so copying it unchecked would give a set point at the
    // origin; the delegated constructor has already put NaN there.
    if (!point.isEmpty()) {
        m_x = point.x();
        m_y = point.y();
    }
}

KaPoint KaPoint::create(double x, double y, double z, double m, bool is3D, bool isMeasure)
{
    KaPoint point(x, y);
    point.m_is3D = is3D;
    point.m_isMeasure = isMeasure;
    // An absent dimension is stored as 0 whatever was passed: z = 5 with is3D false gives m_z = 0.
    point.m_z = (is3D && !std::isnan(z)) ? z : 0.0;
    point.m_m = (isMeasure && !std::isnan(m)) ? m : 0.0;
    return point;
}

KaGeometry* KaPoint::clone() const
{
    return new KaPoint(*this);
}

KaWkbTypes::Type KaPoint::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::Point, m_is3D, m_isMeasure);
}

bool KaPoint::isEmpty() const
{
    return std::isnan(m_x) || std::isnan(m_y);
}

KaRectangle KaPoint::envelope() const
{
    if (isEmpty())
        return KaRectangle();
    return KaRectangle(m_x, m_y, m_x, m_y);
}

void KaPoint::setZ(double z)
{
    m_z = z;
    m_is3D = true;
}

void KaPoint::setM(double m)
{
    m_m = m;
    m_isMeasure = true;
}

void KaPoint::addZValue(double z)
{
    // A z that is already there is kept; setZ() is the one that overwrites.
    if (!m_is3D)
        setZ(z);
}

void KaPoint::addMValue(double m)
{
    if (!m_isMeasure)
        setM(m);
}

void KaPoint::dropZValue()
{
    m_is3D = false;
    m_z = 0.0;
}

void KaPoint::dropMValue()
{
    m_isMeasure = false;
    m_m = 0.0;
}

KaPointXY KaPoint::toPointXY() const
{
    return isEmpty() ? KaPointXY() : KaPointXY(m_x, m_y);
}

bool KaPoint::operator==(const KaPoint& other) const
{
    // NaN never equals itself, so empty points need their own test: two are equal when their
    // types, z and m included, agree.
    if (isEmpty() || other.isEmpty())
        return isEmpty() == other.isEmpty() && wkbType() == other.wkbType();
    return wkbType() == other.wkbType() && m_x == other.m_x && m_y == other.m_y && (!m_is3D || m_z == other.m_z)
           && (!m_isMeasure || m_m == other.m_m);
}

void KaPoint::vertexSequences(QVector<VertexSequence>& out, int firstPart) const
{
    if (isEmpty())
        return;
    VertexSequence s;
    s.part = firstPart;
    // The sequence borrows this point through a mutable pointer, so it must not outlive the point.
    s.point = const_cast<KaPoint*>(this);
    out.append(s);
}

OGRGeometry* KaPoint::createOGR() const
{
    auto* point = new OGRPoint;
    if (!isEmpty()) {
        point->setX(m_x);
        point->setY(m_y);
        if (m_is3D)
            point->setZ(m_z);
        if (m_isMeasure)
            point->setM(m_m);
    }
    // Set outside the branch so that an empty point also carries its dimensions to OGR.
    point->set3D(m_is3D);
    point->setMeasured(m_isMeasure);
    return point;
}

void KaPoint::writeWktBody(QString& out, int precision, bool withZ, bool withM) const
{
    if (isEmpty()) {
        out += QLatin1String("EMPTY");
        return;
    }
    out += QLatin1Char('(');
    out += KaNumberText::format(m_x, precision);
    out += QLatin1Char(' ');
    out += KaNumberText::format(m_y, precision);
    if (withZ) {
        out += QLatin1Char(' ');
        // A dimension asked for but absent is written as 0, which keeps the number count per point
        // equal: 1 2 with withZ gives (1 2 0).
        out += KaNumberText::format(m_is3D ? m_z : 0.0, precision);
    }
    if (withM) {
        out += QLatin1Char(' ');
        out += KaNumberText::format(m_isMeasure ? m_m : 0.0, precision);
    }
    out += QLatin1Char(')');
}

bool KaPoint::assignContent(const KaGeometry& other)
{
    const auto* point = dynamic_cast<const KaPoint*>(&other);
    if (!point)
        return false;
    m_x = point->m_x;
    m_y = point->m_y;
    m_z = point->m_z;
    m_m = point->m_m;
    m_is3D = point->m_is3D;
    m_isMeasure = point->m_isMeasure;
    return true;
}
