/*
 * Compares two text formats, halo and preview background included. The 1 added to the sizes keeps
 * the relative qFuzzyCompare usable near 0.
 */
#include "KaTextFormat.h"

bool KaTextFormat::operator==(const KaTextFormat& other) const
{
    return m_font == other.m_font && m_color == other.m_color && qFuzzyCompare(m_opacity, other.m_opacity)
           && qFuzzyCompare(m_size + 1, other.m_size + 1) && m_sizeUnit == other.m_sizeUnit
           && m_buffer == other.m_buffer && m_previewBackground == other.m_previewBackground;
}
