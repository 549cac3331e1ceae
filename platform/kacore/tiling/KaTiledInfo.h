#pragma once

#include "KaCoreGlobal.h"
#include "KaLevelOfDetail.h"
#include "KaPointXY.h"
#include "KaRectangle.h"

#include <QList>
#include <QMetaType>

// A tiling scheme: reference system (EPSG code), top-left origin, tile size
// and levels of detail (level 0 first, resolution strictly decreasing).
// The default tiling is invalid: no levels, no system.
class KACORE_EXPORT KaTiledInfo
{
public:
    KaTiledInfo() = default;

    // Web Mercator (EPSG:3857) over the full square; level i has resolution
    // 2 * 20037508.342789244 / tileSize / 2^i. extentOut gets the square.
    static KaTiledInfo mercator(KaRectangle& extentOut, int levels, int tileSize);
    // Geographic WGS 84 (EPSG:4326) from (-180, 90); level i has resolution
    // res0 / 2^i. extentOut gets (-180, -90, 180, 90).
    static KaTiledInfo wgs84(double res0, KaRectangle& extentOut, int levels, int tileSize);

    // Scale denominator at 96 dpi of a resolution in the units of epsg.
    static double scaleForResolution(double resolution, int epsg);

    QList<KaLevelOfDetail> levelsOfDetail() const { return m_levels; }
    // An invalid level when out of range.
    KaLevelOfDetail levelOfDetail(int level) const;
    int levelCount() const { return m_levels.size(); }
    int tileWidth() const { return m_tileWidth; }
    int tileHeight() const { return m_tileHeight; }
    KaPointXY origin() const { return m_origin; }
    KaRectangle fullExtent() const { return m_fullExtent; }
    int epsg() const { return m_epsg; }
    bool isValid() const { return !m_levels.isEmpty() && m_epsg != 0; }

private:
    static KaTiledInfo build(int epsg, const KaPointXY& origin, const KaRectangle& extent, double res0, int levels,
                             int tileSize);

    QList<KaLevelOfDetail> m_levels;
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    KaPointXY m_origin;
    KaRectangle m_fullExtent;
    int m_epsg = 0;
};

Q_DECLARE_METATYPE(KaTiledInfo)
