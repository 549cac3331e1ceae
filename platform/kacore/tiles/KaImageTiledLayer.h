#pragma once

#include "KaCoreGlobal.h"
#include "KaRasterLayer.h"
#include "KaTiledInfo.h"

// Raster layer of map images cut into tiles by a tiling scheme. Its
// reference system is the tiling's (none for a tiling without one) and its
// extent the tiling's full extent. Valid when the tiling has levels.
class KACORE_EXPORT KaImageTiledLayer : public KaRasterLayer
{
    Q_OBJECT
public:
    KaImageTiledLayer(const KaTiledInfo& tiledInfo, const KaRectangle& extent, const QString& name);
    ~KaImageTiledLayer() override;

    // Web Mercator with 256-pixel tiles: level 0 is 156543.03392804062 m/px.
    static KaTiledInfo defaultPrjTiledInfo(int levels);

    KaTiledInfo tiledInfo() const { return m_tiledInfo; }
    bool isValid() const override;
    KaRectangle extent() const override;

private:
    const KaTiledInfo m_tiledInfo;
    const KaRectangle m_extent;
};
