/*
 * Presents several marker layers as one marker with a size, unit and angle, and draws them at a
 * common point. Getters read from the layers on each call, so no copy of these values can go stale
 * here.
 */
#include "KaMarkerSymbol.h"

#include "KaMarkerSymbolLayer.h"

KaMarkerSymbol::KaMarkerSymbol(const KaSymbolLayerList& layers)
    : KaSymbol(KaMapping::Marker, layers)
{
}

double KaMarkerSymbol::size() const
{
    // The starting value is also the answer for a symbol without marker layers.
    double largest = 0;
    for (const KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<const KaMarkerSymbolLayer*>(layer))
            largest = qMax(largest, marker->size());
    }
    return largest;
}

void KaMarkerSymbol::setSize(double size)
{
    // Overwrites the sizes rather than scaling them: layers of 4 and 10 both become 12 after
    // setSize(12).
    for (KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(layer))
            marker->setSize(size);
    }
}

KaUnitTypes::RenderUnit KaMarkerSymbol::sizeUnit() const
{
    // The first marker layer answers for the whole symbol.
    for (const KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<const KaMarkerSymbolLayer*>(layer))
            return marker->sizeUnit();
    }
    return KaUnitTypes::RenderPixels;
}

void KaMarkerSymbol::setSizeUnit(KaUnitTypes::RenderUnit unit)
{
    for (KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(layer))
            marker->setSizeUnit(unit);
    }
}

double KaMarkerSymbol::angle() const
{
    for (const KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<const KaMarkerSymbolLayer*>(layer))
            return marker->angle();
    }
    return 0;
}

void KaMarkerSymbol::setAngle(double angle)
{
    // Sets an absolute angle; it is not added to the one a layer already has.
    for (KaSymbolLayer* layer : m_layers) {
        if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(layer))
            marker->setAngle(angle);
    }
}

void KaMarkerSymbol::renderPoint(const QPointF& point, KaRenderContext& context, int layerIndex, bool selected)
{
    // Only the index and type are tested here; each layer checks its own enabled state when
    // drawing.
    for (int i = 0; i < m_layers.count(); ++i) {
        if (layerIndex >= 0 && i != layerIndex)
            continue;
        if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(m_layers.at(i)))
            marker->renderPoint(point, context, selected);
    }
}

KaSymbol* KaMarkerSymbol::clone() const
{
    return new KaMarkerSymbol(*this);
}

void KaMarkerSymbol::drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context)
{
    renderPoint(QPointF(size.width() / 2.0, size.height() / 2.0), context);
}
