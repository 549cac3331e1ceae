/*
 * Computes the length with std::hypot, which avoids overflow from squaring large components.
 */
#include "KaVector.h"

#include <cmath>

double KaVector::length() const
{
    return std::hypot(m_x, m_y);
}
