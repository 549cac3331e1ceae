/*
 * Compares two halo settings field by field. Sizes are compared with 1 added because qFuzzyCompare
 * is relative and fails between 0 and a tiny value.
 */
#include "KaTextBufferSettings.h"

bool KaTextBufferSettings::operator==(const KaTextBufferSettings& other) const
{
    return m_enabled == other.m_enabled && m_color == other.m_color && qFuzzyCompare(m_opacity, other.m_opacity)
           && qFuzzyCompare(m_size + 1, other.m_size + 1) && m_sizeUnit == other.m_sizeUnit
           && m_joinStyle == other.m_joinStyle;
}
