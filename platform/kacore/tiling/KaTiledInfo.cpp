/*
 * Builds tiling schemes by halving a starting resolution once per level. The two public factories
 * fix the system, origin and extent and leave checks and levels to build(), which returns an
 * invalid tiling for unusable input.
 */
#include "KaTiledInfo.h"

#include "KaUnitTypes.h"

#include <cmath>

namespace
{
const double kMercatorHalfWorld = 20037508.342789244;
// Inches to metres and the screen's dots per inch of the scale rule.
const double kMetresPerInch = 0.0254;
const double kDpi = 96.0;
} // namespace

double KaTiledInfo::scaleForResolution(double resolution, int epsg)
{
    // Only 4326 is measured in degrees here; units of any other code count as metres.
    const double metresPerUnit = epsg == 4326 ? KaUnitTypes::METRES_PER_DEGREE : 1.0;
    return resolution * metresPerUnit * kDpi / kMetresPerInch;
}

KaTiledInfo KaTiledInfo::build(int epsg, const KaPointXY& origin, const KaRectangle& extent, double res0, int levels,
                               int tileSize)
{
    KaTiledInfo info;
    // Written as a negation so that a NaN resolution is refused too.
    if (levels <= 0 || tileSize <= 0 || !(res0 > 0.0))
        return info;
    info.m_epsg = epsg;
    info.m_origin = origin;
    info.m_fullExtent = extent;
    info.m_tileWidth = tileSize;
    info.m_tileHeight = tileSize;
    for (int i = 0; i < levels; ++i) {
        const double resolution = res0 / std::pow(2.0, i);
        info.m_levels.append(KaLevelOfDetail(i, resolution, scaleForResolution(resolution, epsg)));
    }
    return info;
}

KaTiledInfo KaTiledInfo::mercator(KaRectangle& extentOut, int levels, int tileSize)
{
    extentOut = KaRectangle(-kMercatorHalfWorld, -kMercatorHalfWorld, kMercatorHalfWorld, kMercatorHalfWorld);
    // Keeps the division below from meeting a zero tile size; extentOut is already filled by then.
    // With 256 pixels the division gives about 156543.034, and level 1 gets half of that.
    if (tileSize <= 0)
        return KaTiledInfo();
    return build(3857, KaPointXY(-kMercatorHalfWorld, kMercatorHalfWorld), extentOut,
                 2.0 * kMercatorHalfWorld / tileSize, levels, tileSize);
}

KaTiledInfo KaTiledInfo::wgs84(double res0, KaRectangle& extentOut, int levels, int tileSize)
{
    extentOut = KaRectangle(-180.0, -90.0, 180.0, 90.0);
    return build(4326, KaPointXY(-180.0, 90.0), extentOut, res0, levels, tileSize);
}

KaLevelOfDetail KaTiledInfo::levelOfDetail(int level) const
{
    return (level >= 0 && level < m_levels.size()) ? m_levels.at(level) : KaLevelOfDetail();
}
