#pragma once

#include "KaCoreGlobal.h"
#include "KaTiledInfo.h"

// Layer of map images cut into tiles. So far it offers the default tiling
// scheme of web basemaps; the layer behaviour joins it with the tile layers.
class KACORE_EXPORT KaImageTiledLayer
{
public:
    // Web Mercator with 256-pixel tiles: level 0 is 156543.03392804062 m/px.
    static KaTiledInfo defaultPrjTiledInfo(int levels);
};
