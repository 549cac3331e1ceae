/*
 * Treats a stack of line layers as one line: setters and drawing go to the line layers, and
 * getters condense them to one value. Layers of other types are skipped by the casts.
 */
#include "KaLineSymbol.h"

#include "KaLineSymbolLayer.h"

KaLineSymbol::KaLineSymbol(const KaSymbolLayerList& layers)
    : KaSymbol(KaMapping::Line, layers)
{
}

double KaLineSymbol::width() const
{
    // Stays 0 when there is no line layer.
    double largest = 0;
    for (const KaSymbolLayer* layer : m_layers) {
        if (auto* line = dynamic_cast<const KaLineSymbolLayer*>(layer))
            largest = qMax(largest, line->width());
    }
    return largest;
}

void KaLineSymbol::setWidth(double width)
{
    // Every line layer gets the same width: layers of 1 and 4 both become 6 after setWidth(6), and
    // their ratio is lost.
    for (KaSymbolLayer* layer : m_layers) {
        if (auto* line = dynamic_cast<KaLineSymbolLayer*>(layer))
            line->setWidth(width);
    }
}

KaUnitTypes::RenderUnit KaLineSymbol::widthUnit() const
{
    // The first line layer decides; pixels are the fallback without one.
    for (const KaSymbolLayer* layer : m_layers) {
        if (auto* line = dynamic_cast<const KaLineSymbolLayer*>(layer))
            return line->widthUnit();
    }
    return KaUnitTypes::RenderPixels;
}

void KaLineSymbol::setWidthUnit(KaUnitTypes::RenderUnit unit)
{
    for (KaSymbolLayer* layer : m_layers) {
        if (auto* line = dynamic_cast<KaLineSymbolLayer*>(layer))
            line->setWidthUnit(unit);
    }
}

void KaLineSymbol::renderPolyline(const QPolygonF& points, KaRenderContext& context, int layerIndex, bool selected)
{
    // A negative layerIndex draws all line layers, in list order, so later ones lie on top.
    for (int i = 0; i < m_layers.count(); ++i) {
        if (layerIndex >= 0 && i != layerIndex)
            continue;
        if (auto* line = dynamic_cast<KaLineSymbolLayer*>(m_layers.at(i)))
            line->renderPolyline(points, context, selected);
    }
}

KaSymbol* KaLineSymbol::clone() const
{
    return new KaLineSymbol(*this);
}

void KaLineSymbol::drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context)
{
    // A horizontal line at half height: a 40 by 20 image gives (0, 10) to (40, 10).
    const double y = size.height() / 2.0;
    renderPolyline(QPolygonF(QVector<QPointF>{QPointF(0, y), QPointF(size.width(), y)}), context);
}
