#pragma once

#include "KaImageAdjustmentLayer.h"

// Base of raster layers (type() is RasterLayer).
class KACORE_EXPORT KaRasterLayer : public KaImageAdjustmentLayer
{
    Q_OBJECT
public:
    explicit KaRasterLayer(const QString& name);
    ~KaRasterLayer() override;
};
