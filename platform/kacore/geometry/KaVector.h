/*
 * Carries a plain x y offset by value; the arithmetic operators return a new vector and leave
 * their operands unchanged, so there is no order of calls to keep.
 */
#pragma once

#include "KaCoreGlobal.h"

// A 2D offset, the difference of two points.
class KACORE_EXPORT KaVector
{
public:
    KaVector() = default;
    KaVector(double x, double y)
        : m_x(x)
        , m_y(y)
    {
    }

    double x() const { return m_x; }
    double y() const { return m_y; }
    double length() const;

    KaVector operator+(const KaVector& other) const { return KaVector(m_x + other.m_x, m_y + other.m_y); }
    KaVector operator-(const KaVector& other) const { return KaVector(m_x - other.m_x, m_y - other.m_y); }
    KaVector operator-() const { return KaVector(-m_x, -m_y); }
    KaVector operator*(double factor) const { return KaVector(m_x * factor, m_y * factor); }
    // Compares exactly, without tolerance; a NaN component makes a vector unequal even to itself.
    bool operator==(const KaVector& other) const { return m_x == other.m_x && m_y == other.m_y; }
    bool operator!=(const KaVector& other) const { return !(*this == other); }

private:
    double m_x = 0.0;
    double m_y = 0.0;
};
