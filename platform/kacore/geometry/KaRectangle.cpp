/*
 * Implements box arithmetic around the m_isNull flag. A null box still stores four zeros, so the
 * queries and combinations test the flag before they use the bounds; otherwise the origin would
 * slip into results. Zero-area boxes are ordinary values here: the box of a single point can be
 * combined, intersected and contained. Derived boxes go through the four-value constructor, which
 * by default puts reversed bounds in order.
 */
#include "KaRectangle.h"

#include "KaNumberText.h"

#include <algorithm>

KaRectangle::KaRectangle(double xmin, double ymin, double xmax, double ymax, bool normalize)
    : m_xmin(xmin)
    , m_ymin(ymin)
    , m_xmax(xmax)
    , m_ymax(ymax)
    , m_isNull(false)
{
    if (normalize)
        this->normalize();
}

KaRectangle::KaRectangle(const KaPointXY& p1, const KaPointXY& p2, bool normalize)
    : KaRectangle(p1.x(), p1.y(), p2.x(), p2.y(), normalize)
{
}

// Bounds are taken as they are, without normalizing, so a QRectF with negative height keeps its
// reversed order.
KaRectangle::KaRectangle(const QRectF& rect)
    : KaRectangle(rect.left(), rect.top(), rect.right(), rect.bottom(), false)
{
}

QRectF KaRectangle::toRectF() const
{
    if (m_isNull)
        return QRectF();
    QRectF rect;
    // setCoords() takes two corners rather than a corner and a size, matching the order the QRectF
    // constructor reads.
    rect.setCoords(m_xmin, m_ymin, m_xmax, m_ymax);
    return rect;
}

void KaRectangle::setXMin(double value)
{
    m_xmin = value;
    // A single setter ends the null state; bounds not set yet then count as 0.
    m_isNull = false;
}

void KaRectangle::setYMin(double value)
{
    m_ymin = value;
    m_isNull = false;
}

void KaRectangle::setXMax(double value)
{
    m_xmax = value;
    m_isNull = false;
}

void KaRectangle::setYMax(double value)
{
    m_ymax = value;
    m_isNull = false;
}

KaPointXY KaRectangle::center() const
{
    if (m_isNull)
        return KaPointXY();
    return KaPointXY((m_xmin + m_xmax) / 2.0, (m_ymin + m_ymax) / 2.0);
}

KaPointXY KaRectangle::bottomLeft() const
{
    return m_isNull ? KaPointXY() : KaPointXY(m_xmin, m_ymin);
}

KaPointXY KaRectangle::topRight() const
{
    return m_isNull ? KaPointXY() : KaPointXY(m_xmax, m_ymax);
}

bool KaRectangle::isEmpty() const
{
    // Unlike isNull(), this also holds for a set box with zero or reversed extent, such as 5..5 in
    // x.
    return m_isNull || m_xmax <= m_xmin || m_ymax <= m_ymin;
}

void KaRectangle::combine(const KaRectangle& other)
{
    if (other.m_isNull)
        return;
    // Taking min and max with a null box would pull in its zeros: 10..20 joined with null would
    // become 0..20.
    if (m_isNull) {
        *this = other;
        return;
    }
    m_xmin = std::min(m_xmin, other.m_xmin);
    m_ymin = std::min(m_ymin, other.m_ymin);
    m_xmax = std::max(m_xmax, other.m_xmax);
    m_ymax = std::max(m_ymax, other.m_ymax);
}

void KaRectangle::combine(const KaPointXY& point)
{
    if (point.isEmpty())
        return;
    // The point becomes a zero-size box, so the first point combined into a null rectangle defines
    // it exactly.
    combine(KaRectangle(point.x(), point.y(), point.x(), point.y()));
}

void KaRectangle::normalize()
{
    if (m_xmin > m_xmax)
        std::swap(m_xmin, m_xmax);
    if (m_ymin > m_ymax)
        std::swap(m_ymin, m_ymax);
}

bool KaRectangle::intersects(const KaRectangle& other) const
{
    if (m_isNull || other.m_isNull)
        return false;
    // Bounds are inclusive: 0..10 and 10..20 in x intersect, and intersect() then gives the
    // zero-width 10..10, not a null box.
    return m_xmin <= other.m_xmax && other.m_xmin <= m_xmax && m_ymin <= other.m_ymax && other.m_ymin <= m_ymax;
}

KaRectangle KaRectangle::intersect(const KaRectangle& other) const
{
    if (!intersects(other))
        return KaRectangle();
    return KaRectangle(std::max(m_xmin, other.m_xmin), std::max(m_ymin, other.m_ymin), std::min(m_xmax, other.m_xmax),
                       std::min(m_ymax, other.m_ymax));
}

bool KaRectangle::contains(const KaPointXY& point) const
{
    if (m_isNull || point.isEmpty())
        return false;
    // Points on an edge or corner count as inside.
    return point.x() >= m_xmin && point.x() <= m_xmax && point.y() >= m_ymin && point.y() <= m_ymax;
}

bool KaRectangle::contains(const KaRectangle& other) const
{
    if (m_isNull || other.m_isNull)
        return false;
    return other.m_xmin >= m_xmin && other.m_xmax <= m_xmax && other.m_ymin >= m_ymin && other.m_ymax <= m_ymax;
}

KaRectangle KaRectangle::buffered(double distance) const
{
    if (m_isNull)
        return KaRectangle();
    return KaRectangle(m_xmin - distance, m_ymin - distance, m_xmax + distance, m_ymax + distance);
}

KaRectangle KaRectangle::scaled(double factor) const
{
    if (m_isNull)
        return KaRectangle();
    const KaPointXY c = center();
    // Half extents are measured from the centre: 0..10 with factor 2 has centre 5 and half width
    // 10, giving -5..15.
    const double halfWidth = width() * factor / 2.0;
    const double halfHeight = height() * factor / 2.0;
    return KaRectangle(c.x() - halfWidth, c.y() - halfHeight, c.x() + halfWidth, c.y() + halfHeight);
}

QString KaRectangle::asWKTPolygon() const
{
    if (m_isNull)
        return QString();
    const QString x0 = KaNumberText::format(m_xmin);
    const QString y0 = KaNumberText::format(m_ymin);
    const QString x1 = KaNumberText::format(m_xmax);
    const QString y1 = KaNumberText::format(m_ymax);
    // %1 %2 stands at both ends because a WKT ring has to repeat its first vertex.
    return QStringLiteral("POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))").arg(x0, y0, x1, y1);
}

QString KaRectangle::toString(int precision) const
{
    if (m_isNull)
        return QStringLiteral("Null");
    return KaPointXY(m_xmin, m_ymin).toString(precision) + QStringLiteral(" : ")
           + KaPointXY(m_xmax, m_ymax).toString(precision);
}

bool KaRectangle::operator==(const KaRectangle& other) const
{
    // Two null boxes are equal; a null box never equals a set one, even one at 0, 0, 0, 0.
    if (m_isNull || other.m_isNull)
        return m_isNull == other.m_isNull;
    return m_xmin == other.m_xmin && m_ymin == other.m_ymin && m_xmax == other.m_xmax && m_ymax == other.m_ymax;
}
