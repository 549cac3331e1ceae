#include "KaRenderContext.h"

#include "KaMapSettings.h"

KaRenderContext::KaRenderContext() = default;

KaRenderContext::KaRenderContext(const KaRenderContext& other)
{
    *this = other;
}

KaRenderContext& KaRenderContext::operator=(const KaRenderContext& other)
{
    if (this == &other)
        return *this;
    m_painter = other.m_painter;
    m_outputDpi = other.m_outputDpi;
    m_rendererScale = other.m_rendererScale;
    m_mapToPixel = other.m_mapToPixel;
    m_transform = other.m_transform;
    m_extent = other.m_extent;
    m_mapExtent = other.m_mapExtent;
    m_selectionColor = other.m_selectionColor;
    m_labelingEngine = other.m_labelingEngine;
    m_expressionContext = other.m_expressionContext;
    m_stopped.store(other.m_stopped.load());
    return *this;
}

void KaRenderContext::setOutputDpi(double dpi)
{
    if (dpi > 0)
        m_outputDpi = dpi;
}

double KaRenderContext::convertToPainterUnits(double size, KaUnitTypes::RenderUnit unit) const
{
    switch (unit) {
    case KaUnitTypes::RenderMillimeters:
        return size * m_outputDpi / 25.4;
    case KaUnitTypes::RenderMapUnits:
        if (m_mapToPixel.mapUnitsPerPixel() > 0)
            return size / m_mapToPixel.mapUnitsPerPixel();
        return size * m_outputDpi / 96.0;
    case KaUnitTypes::RenderInches:
        return size * m_outputDpi;
    case KaUnitTypes::RenderPoints:
        return size * m_outputDpi / 72.0;
    case KaUnitTypes::RenderPixels:
    case KaUnitTypes::RenderPercentage:
    default: // and a stored code without a name: device-independent pixels at 96 dpi
        return size * m_outputDpi / 96.0;
    }
}

KaRenderContext KaRenderContext::fromMapSettings(const KaMapSettings& settings)
{
    KaRenderContext context;
    context.setOutputDpi(settings.outputDpi());
    // Painters draw in device pixels: with a device pixel ratio the same
    // map covers more of them.
    const double ratio = settings.devicePixelRatio();
    if (ratio == 1.0)
        context.setMapToPixel(settings.mapToPixel());
    else
        context.setMapToPixel(KaMapToPixel(settings.mapUnitsPerPixel() / ratio, settings.center(),
                                           int(settings.outputSize().width() * ratio),
                                           int(settings.outputSize().height() * ratio), settings.rotation()));
    context.setMapExtent(settings.mapExtent());
    context.setExtent(settings.mapExtent());
    context.setRendererScale(settings.scale());
    context.setSelectionColor(settings.selectionColor());
    return context;
}

// Declared with the units in the foundation module, defined here because it
// needs the render context, which comes later in the build order.
double KaUnitTypes::renderUnitToPixels(RenderUnit unit, double value, const KaRenderContext& context)
{
    return context.convertToPainterUnits(value, unit);
}
