#pragma once

#include "KaLayerRenderer.h"
#include "KaTileKey.h"
#include "KaTiledInfo.h"

#include <QList>
#include <QSet>

class KaServiceImageTiledLayer;

// Draws the cached tiles of the level nearest to the view's resolution (in
// log scale), fills missing tiles with cached coarser ones scaled up and asks
// the layer for the rest. Made on the GUI thread (where it tells the layer
// which tiles this render needs), run on one render thread; the layer outlives
// it (render jobs hold deleted layers back until they end).
class KACORE_EXPORT KaServiceImageTiledLayerRenderer : public KaLayerRenderer
{
public:
    KaServiceImageTiledLayerRenderer(KaServiceImageTiledLayer* layer, KaRenderContext& context);
    ~KaServiceImageTiledLayerRenderer() override;

    bool render() override;

    // Index of the level whose resolution is nearest to mapUnitsPerPixel in
    // log scale (ties to the coarser level); -1 without levels.
    static int nearestLevel(const KaTiledInfo& tiling, double mapUnitsPerPixel);
    // Tiles of a level covering the extent, clipped to the tiling's grid,
    // row by row from the top-left; at most maxTiles.
    static QList<KaTileKey> tilesCovering(const KaTiledInfo& tiling, int level, const KaRectangle& extent,
                                          int maxTiles = 4096);

private:
    KaServiceImageTiledLayer* const m_layer;
    const KaTiledInfo m_tiling;
    const double m_opacity;
    bool m_drawable = false;
    int m_level = -1;
    QList<KaTileKey> m_tiles;
};
