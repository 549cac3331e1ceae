#include "KaSimpleFillSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>
#include <QPainterPath>

KaSimpleFillSymbolLayer::KaSimpleFillSymbolLayer(const QColor& color, Qt::BrushStyle brushStyle,
                                                 const QColor& strokeColor, double strokeWidth,
                                                 Qt::PenStyle strokeStyle, Qt::PenJoinStyle joinStyle,
                                                 Qt::PenCapStyle capStyle)
    : KaFillSymbolLayer(color), m_brushStyle(brushStyle), m_strokeColor(strokeColor), m_strokeWidth(strokeWidth),
      m_strokeStyle(strokeStyle), m_joinStyle(joinStyle), m_capStyle(capStyle)
{
}

KaSymbolLayer* KaSimpleFillSymbolLayer::clone() const
{
    return new KaSimpleFillSymbolLayer(*this);
}

void KaSimpleFillSymbolLayer::renderPolygon(const QPolygonF& exterior, const QList<QPolygonF>* holes,
                                            KaRenderContext& context, bool selected)
{
    QPainter* painter = context.painter();
    if (!painter || !enabled() || exterior.size() < 3)
        return;
    const QPointF offset(context.convertToPainterUnits(m_offset.x(), m_offsetUnit),
                         context.convertToPainterUnits(m_offset.y(), m_offsetUnit));
    // A polygon without holes goes to drawPolygon, much cheaper than a path.
    const bool plain = !holes || holes->isEmpty();
    QPolygonF ring;
    QPainterPath path;
    if (plain) {
        ring = offset.isNull() ? exterior : exterior.translated(offset);
    } else {
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(exterior);
        path.closeSubpath();
        for (const QPolygonF& hole : *holes) {
            path.addPolygon(hole);
            path.closeSubpath();
        }
        path.translate(offset);
    }

    const double strokeWidth = context.convertToPainterUnits(m_strokeWidth, m_strokeWidthUnit);
    QPen pen(Qt::NoPen);
    if (m_strokeStyle != Qt::NoPen && m_strokeColor.isValid() && m_strokeColor.alpha() > 0) {
        pen = QPen(m_strokeColor, strokeWidth);
        pen.setStyle(m_strokeStyle);
        pen.setJoinStyle(m_joinStyle);
        pen.setCapStyle(m_capStyle);
    }
    const QBrush brush(selected ? context.selectionColor() : color(), m_brushStyle);
    // Bounds matter only to an effect, which draws into an image of them.
    QRectF deviceBounds;
    if (paintEffect() && paintEffect()->enabled())
        deviceBounds = painter->worldTransform().mapRect(
            (plain ? ring.boundingRect() : path.boundingRect()).adjusted(-strokeWidth, -strokeWidth, strokeWidth, strokeWidth));
    paintWithEffect(context, deviceBounds, [&](KaRenderContext& target) {
        QPainter* p = target.painter();
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setPen(pen);
        p->setBrush(brush);
        if (plain)
            p->drawPolygon(ring, Qt::OddEvenFill);
        else
            p->drawPath(path);
        p->restore();
    });
}
