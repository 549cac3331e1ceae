/*
 * Fixes a tiled layer's tiling scheme and extent at construction: a null extent falls back to the
 * tiling's full extent, and the reference system is looked up from the tiling's EPSG code.
 */
#include "KaImageTiledLayer.h"

#include "KaSpatialReference.h"

KaImageTiledLayer::KaImageTiledLayer(const KaTiledInfo& tiledInfo, const KaRectangle& extent, const QString& name)
    : KaRasterLayer(name)
    , m_tiledInfo(tiledInfo)
    , m_extent(extent.isNull() ? tiledInfo.fullExtent() : extent)
{
    // Code 0, or one that fromEPSG() cannot resolve, sets no reference system here.
    if (tiledInfo.epsg() != 0) {
        KaSpatialReference* srs = KaSpatialReference::fromEPSG(tiledInfo.epsg());
        if (srs) {
            setSpatialReference(srs);
            srs->release();
        }
    }
}

KaImageTiledLayer::~KaImageTiledLayer() = default;

KaTiledInfo KaImageTiledLayer::defaultPrjTiledInfo(int levels)
{
    KaRectangle extent;
    return KaTiledInfo::mercator(extent, levels, 256);
}

bool KaImageTiledLayer::isValid() const
{
    return m_tiledInfo.levelCount() > 0;
}

KaRectangle KaImageTiledLayer::extent() const
{
    return m_extent;
}
