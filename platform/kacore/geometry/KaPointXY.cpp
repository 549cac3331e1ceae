/*
 * Implements a position whose m_isEmpty flag, not its coordinates, tells whether it is set; the
 * setters and the shifting operators clear that flag.
 */
#include "KaPointXY.h"

#include "KaNumberText.h"

void KaPointXY::setX(double x)
{
    m_x = x;
    // One setter is enough to make the point set: setX(3) on a default point gives 3, 0.
    m_isEmpty = false;
}

void KaPointXY::setY(double y)
{
    m_y = y;
    m_isEmpty = false;
}

QString KaPointXY::toString(int precision) const
{
    if (precision < 0)
        return KaNumberText::format(m_x) + QLatin1Char(',') + KaNumberText::format(m_y);
    // Fixed notation keeps trailing zeros, unlike KaNumberText::format: 1.5 and 2 with precision 2
    // give 1.50,2.00.
    return QString::number(m_x, 'f', precision) + QLatin1Char(',') + QString::number(m_y, 'f', precision);
}

double KaPointXY::sqrDist(const KaPointXY& other) const
{
    return sqrDist(other.m_x, other.m_y);
}

double KaPointXY::sqrDist(double x, double y) const
{
    // No root is taken, which is enough for comparing distances.
    const double dx = m_x - x;
    const double dy = m_y - y;
    return dx * dx + dy * dy;
}

double KaPointXY::distance(const KaPointXY& other) const
{
    return (other - *this).length();
}

double KaPointXY::distance(double x, double y) const
{
    return KaVector(x - m_x, y - m_y).length();
}

KaPointXY& KaPointXY::operator+=(const KaVector& v)
{
    m_x += v.x();
    m_y += v.y();
    m_isEmpty = false;
    return *this;
}

KaPointXY& KaPointXY::operator-=(const KaVector& v)
{
    m_x -= v.x();
    m_y -= v.y();
    m_isEmpty = false;
    return *this;
}

bool KaPointXY::operator==(const KaPointXY& other) const
{
    if (m_isEmpty || other.m_isEmpty)
        return m_isEmpty == other.m_isEmpty;
    return m_x == other.m_x && m_y == other.m_y;
}
