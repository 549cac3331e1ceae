/*
 * Passes a polygon to the fill layers in list order, so later layers paint over earlier ones. The
 * preview takes the same path with a square and no holes.
 */
#include "KaFillSymbol.h"

#include "KaFillSymbolLayer.h"

KaFillSymbol::KaFillSymbol(const KaSymbolLayerList& layers)
    : KaSymbol(KaMapping::Fill, layers)
{
}

void KaFillSymbol::renderPolygon(const QPolygonF& exterior, const QList<QPolygonF>* holes, KaRenderContext& context,
                                 int layerIndex, bool selected)
{
    // A negative layerIndex draws all fill layers; an index past the end, or one of another layer
    // type, draws nothing.
    for (int i = 0; i < m_layers.count(); ++i) {
        if (layerIndex >= 0 && i != layerIndex)
            continue;
        if (auto* fill = dynamic_cast<KaFillSymbolLayer*>(m_layers.at(i)))
            fill->renderPolygon(exterior, holes, context, selected);
    }
}

KaSymbol* KaFillSymbol::clone() const
{
    return new KaFillSymbol(*this);
}

void KaFillSymbol::drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context)
{
    // A square inset by a pixel so the outline stays inside the image.
    const double side = qMin(size.width(), size.height()) - 2.0;
    // Centres the square: a 20 by 10 image gives side 8 at (6, 1).
    const QRectF square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    renderPolygon(QPolygonF(square), nullptr, context);
}
