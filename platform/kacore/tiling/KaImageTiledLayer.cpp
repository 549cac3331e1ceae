/*
 * Builds the 256-pixel Mercator tiling and drops the extent returned beside it.
 */
#include "KaImageTiledLayer.h"

KaTiledInfo KaImageTiledLayer::defaultPrjTiledInfo(int levels)
{
    KaRectangle extent;
    return KaTiledInfo::mercator(extent, levels, 256);
}
