/*
 * Strokes a polyline with a pen built from the layer's settings. renderPolyline first turns away
 * what cannot be drawn, then hands the device bounds and a drawing callback to paintWithEffect.
 * The callback must draw on the painter of the context it is given, which need not be the original
 * one.
 */
#include "KaSimpleLineSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>

KaSimpleLineSymbolLayer::KaSimpleLineSymbolLayer(const QColor& color, double width, Qt::PenStyle penStyle)
    : KaLineSymbolLayer(color, width)
    , m_penStyle(penStyle)
{
}

KaSymbolLayer* KaSimpleLineSymbolLayer::clone() const
{
    return new KaSimpleLineSymbolLayer(*this);
}

void KaSimpleLineSymbolLayer::renderPolyline(const QPolygonF& points, KaRenderContext& context, bool selected)
{
    QPainter* painter = context.painter();
    if (!painter || !enabled() || points.size() < 2 || m_penStyle == Qt::NoPen)
        return;
    // A width of 0 still draws a hairline of one device pixel.
    const double width = context.convertToPainterUnits(this->width(), widthUnit());
    QPen pen(selected ? context.selectionColor() : color(), width);
    pen.setStyle(m_penStyle);
    pen.setJoinStyle(m_joinStyle);
    pen.setCapStyle(m_capStyle);
    // The box grows in painter units before it is mapped to the device, so the margin scales with
    // the line. A perfectly horizontal line has a height of 0, and this margin is what gives it an
    // area.
    const QRectF deviceBounds =
        painter->worldTransform().mapRect(points.boundingRect().adjusted(-width, -width, width, width));
    paintWithEffect(context, deviceBounds, [&](KaRenderContext& target) {
        QPainter* p = target.painter();
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawPolyline(points);
        p->restore();
    });
}
