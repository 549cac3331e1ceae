#pragma once

#include "KaCoreGlobal.h"

#include <QMetaType>

// One zoom level of a tiling: resolution in map units per pixel and the
// scale denominator at 96 dpi.
class KACORE_EXPORT KaLevelOfDetail
{
public:
    KaLevelOfDetail() = default;
    KaLevelOfDetail(int level, double resolution, double scale)
        : m_level(level)
        , m_resolution(resolution)
        , m_scale(scale)
    {
    }

    int level() const { return m_level; }
    double resolution() const { return m_resolution; }
    double scale() const { return m_scale; }
    bool isValid() const { return m_level >= 0 && m_resolution > 0.0; }

    bool operator==(const KaLevelOfDetail& other) const
    {
        return m_level == other.m_level && m_resolution == other.m_resolution && m_scale == other.m_scale;
    }

private:
    int m_level = -1;
    double m_resolution = 0.0;
    double m_scale = 0.0;
};

Q_DECLARE_METATYPE(KaLevelOfDetail)
