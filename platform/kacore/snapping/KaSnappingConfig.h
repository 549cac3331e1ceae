#pragma once

#include "KaCoreGlobal.h"
#include "KaTolerance.h"

#include <QFlags>

// What a view snaps to: on or off, which layers, which kinds of places and
// how far. A value.
class KACORE_EXPORT KaSnappingConfig
{
public:
    enum SnappingMode
    {
        // The view's current layer.
        ActiveLayer = 1,
        // Every vector layer of the view within its scale range.
        AllLayers = 2
    };

    enum SnappingType
    {
        VertexFlag = 1,
        SegmentFlag = 2,
        // Inside a polygon.
        AreaFlag = 4,
        CentroidFlag = 8,
        MiddleOfSegmentFlag = 16
    };
    Q_DECLARE_FLAGS(SnappingTypes, SnappingType)

    // Off, current layer, vertices, 12 pixels.
    KaSnappingConfig() = default;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    SnappingMode mode() const { return m_mode; }
    void setMode(SnappingMode mode) { m_mode = mode; }
    SnappingTypes typeFlag() const { return m_types; }
    void setTypeFlag(SnappingTypes types) { m_types = types; }
    void setTypeFlag(SnappingType type, bool on) { m_types.setFlag(type, on); }
    double tolerance() const { return m_tolerance; }
    void setTolerance(double tolerance) { m_tolerance = tolerance; }
    KaTolerance::UnitType units() const { return m_units; }
    void setUnits(KaTolerance::UnitType units) { m_units = units; }

    // This configuration switched on with the mode and the kinds of places,
    // within 12 pixels: what a map tool snaps with while it is active.
    KaSnappingConfig forMapTool(SnappingMode mode, SnappingTypes types) const;

    bool operator==(const KaSnappingConfig& other) const;
    bool operator!=(const KaSnappingConfig& other) const { return !(*this == other); }

private:
    bool m_enabled = false;
    SnappingMode m_mode = ActiveLayer;
    SnappingTypes m_types = VertexFlag;
    double m_tolerance = 12.0;
    KaTolerance::UnitType m_units = KaTolerance::Pixels;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KaSnappingConfig::SnappingTypes)
