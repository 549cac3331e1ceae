#pragma once

#include "KaLayer.h"

#include <atomic>

// Base of layers drawn from images: the opacity they are composed with.
class KACORE_EXPORT KaImageAdjustmentLayer : public KaLayer
{
    Q_OBJECT
public:
    KaImageAdjustmentLayer(LayerType type, const QString& name);
    ~KaImageAdjustmentLayer() override;

    // 0 (transparent) to 1 (opaque, the default); read by render threads.
    double opacity() const { return m_opacity.load(); }
    void setOpacity(double opacity);

private:
    std::atomic<double> m_opacity{1.0};
};
