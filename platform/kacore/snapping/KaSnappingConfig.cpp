/*
 * Compares snapping configurations and derives the one a map tool uses.
 */
#include "KaSnappingConfig.h"

bool KaSnappingConfig::operator==(const KaSnappingConfig& other) const
{
    // KaSnapping::setConfig ignores a configuration equal to its own, so a field left out here
    // could change unnoticed.
    return m_enabled == other.m_enabled && m_mode == other.m_mode && m_types == other.m_types
           && m_tolerance == other.m_tolerance && m_units == other.m_units;
}

KaSnappingConfig KaSnappingConfig::forMapTool(SnappingMode mode, SnappingTypes types) const
{
    KaSnappingConfig config = *this;
    config.m_enabled = true;
    config.m_mode = mode;
    config.m_types = types;
    config.m_tolerance = 12.0;
    config.m_units = KaTolerance::Pixels;
    return config;
}
