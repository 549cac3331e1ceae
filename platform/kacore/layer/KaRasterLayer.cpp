/*
 * Fixes the layer type to raster and leaves the rest to its bases.
 */
#include "KaRasterLayer.h"

KaRasterLayer::KaRasterLayer(const QString& name)
    : KaImageAdjustmentLayer(RasterLayer, name)
{
}

KaRasterLayer::~KaRasterLayer() = default;
