/*
 * Draws a built-in shape with a fill and an outline. drawMarker scales the unit outline of
 * shapePath to the marker's size, centred on the painter's origin, and bleed tells how far the
 * stroke reaches beyond that size.
 */
#include "KaSimpleMarkerSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>

KaSimpleMarkerSymbolLayer::KaSimpleMarkerSymbolLayer(MarkerShape shape, double size, double angle,
                                                     KaMapping::ScaleMethod method, const QColor& color,
                                                     const QColor& strokeColor, Qt::PenJoinStyle penJoinStyle)
    : KaSimpleMarkerSymbolLayerBase(shape, size, angle, method, color)
    , m_strokeColor(strokeColor)
    , m_penJoinStyle(penJoinStyle)
{
}

KaSymbolLayer* KaSimpleMarkerSymbolLayer::clone() const
{
    return new KaSimpleMarkerSymbolLayer(*this);
}

double KaSimpleMarkerSymbolLayer::bleed(const KaRenderContext& context) const
{
    // Half of the stroke lies outside the outline, and one unit more is added as a margin: a
    // stroke of 3 gives 2.5.
    return context.convertToPainterUnits(m_strokeWidth, m_strokeWidthUnit) / 2 + 1;
}

void KaSimpleMarkerSymbolLayer::drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context,
                                           bool selected)
{
    // The path is scaled instead of the painter, so the stroke keeps its own width and is not
    // stretched with the shape.
    const QPainterPath path = QTransform::fromScale(size.width(), size.height()).map(shapePath(shape()));
    painter->setBrush(selected ? context.selectionColor() : color());
    const double strokeWidth = context.convertToPainterUnits(m_strokeWidth, m_strokeWidthUnit);
    // A QPen of width 0 would still draw a hairline, so no stroke has to be asked for with NoPen.
    if (strokeWidth > 0 && m_strokeColor.isValid() && m_strokeColor.alpha() > 0) {
        QPen pen(m_strokeColor, strokeWidth);
        pen.setJoinStyle(m_penJoinStyle);
        painter->setPen(pen);
    } else {
        painter->setPen(Qt::NoPen);
    }
    painter->drawPath(path);
}
