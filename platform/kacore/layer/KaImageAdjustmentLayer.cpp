/*
 * Keeps the opacity within 0 to 1 and repaints only on a real change: 1.5 set on an opaque layer
 * becomes 1.0 and triggers nothing.
 */
#include "KaImageAdjustmentLayer.h"

#include <algorithm>

KaImageAdjustmentLayer::KaImageAdjustmentLayer(LayerType type, const QString& name)
    : KaLayer(type, name)
{
}

KaImageAdjustmentLayer::~KaImageAdjustmentLayer() = default;

void KaImageAdjustmentLayer::setOpacity(double opacity)
{
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    if (m_opacity.exchange(clamped) != clamped)
        triggerRepaint();
}
