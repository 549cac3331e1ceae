#include "KaSnappingConfig.h"

bool KaSnappingConfig::operator==(const KaSnappingConfig& other) const
{
    return m_enabled == other.m_enabled && m_mode == other.m_mode && m_types == other.m_types &&
           m_tolerance == other.m_tolerance && m_units == other.m_units;
}
