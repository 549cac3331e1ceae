/*
 * Draws polygons with one pen and one brush, straight on the context's painter or through
 * paintWithEffect. startRender saves the painter's state and notes the painter; while it is noted,
 * renderPolygon without an active effect leaves pen and brush set from polygon to polygon, and the
 * last matching stopRender restores the state. Outside such a pair, or with an effect, the state
 * is saved and restored around the polygon's drawing. pen() and brush() keep their Qt objects
 * between calls and rebuild them when a setting differs.
 */
#include "KaSimpleFillSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>
#include <QPainterPath>

KaSimpleFillSymbolLayer::KaSimpleFillSymbolLayer(const QColor& color, Qt::BrushStyle brushStyle,
                                                 const QColor& strokeColor, double strokeWidth,
                                                 Qt::PenStyle strokeStyle, Qt::PenJoinStyle joinStyle,
                                                 Qt::PenCapStyle capStyle)
    : KaFillSymbolLayer(color)
    , m_brushStyle(brushStyle)
    , m_strokeColor(strokeColor)
    , m_strokeWidth(strokeWidth)
    , m_strokeStyle(strokeStyle)
    , m_joinStyle(joinStyle)
    , m_capStyle(capStyle)
{
}

KaSymbolLayer* KaSimpleFillSymbolLayer::clone() const
{
    auto* copy = new KaSimpleFillSymbolLayer(*this);
    // A copy made while this one draws has not saved any painter.
    copy->m_keptOn = nullptr;
    copy->m_starts = 0;
    return copy;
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
        // Odd-even filling cuts the holes out whichever way their rings wind: a point in a hole
        // lies inside two rings, an even number, and stays empty.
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
    const QPen& strokePen = pen(strokeWidth);
    const QBrush& fill = brush(selected ? context.selectionColor() : color());
    const bool effect = paintEffect() && paintEffect()->enabled();
    auto draw = [&](QPainter* p) {
        p->setPen(strokePen);
        p->setBrush(fill);
        if (plain)
            p->drawPolygon(ring, Qt::OddEvenFill);
        else
            p->drawPath(path);
    };
    // Just the painter saved by startRender may keep the pen and brush; another one would go back
    // to its caller changed.
    if (!effect && painter == m_keptOn) {
        // The state is put back at stopRender.
        if (!painter->testRenderHint(QPainter::Antialiasing))
            painter->setRenderHint(QPainter::Antialiasing, true);
        draw(painter);
        return;
    }
    // Bounds matter only to an effect, which draws into an image of them.
    QRectF deviceBounds;
    // The box grows by the whole stroke width on each side, while the stroke along a straight edge
    // reaches out half of it: width 4 adds 4 where the edge needs 2, which leaves room for
    // corners.
    if (effect)
        deviceBounds =
            painter->worldTransform().mapRect((plain ? ring.boundingRect() : path.boundingRect())
                                                  .adjusted(-strokeWidth, -strokeWidth, strokeWidth, strokeWidth));
    paintWithEffect(context, deviceBounds, [&](KaRenderContext& target) {
        QPainter* p = target.painter();
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        draw(p);
        p->restore();
    });
}

const QPen& KaSimpleFillSymbolLayer::pen(double width)
{
    // Without a visible stroke the pen must be NoPen, since a default QPen would outline the
    // polygon.
    if (m_strokeStyle == Qt::NoPen || !m_strokeColor.isValid() || m_strokeColor.alpha() == 0) {
        if (m_pen.style() != Qt::NoPen)
            m_pen = QPen(Qt::NoPen);
        return m_pen;
    }
    // The width is compared after conversion to painter units, so a change of map scale that
    // alters it also rebuilds the pen.
    if (m_pen.style() != m_strokeStyle || m_pen.color() != m_strokeColor || m_pen.widthF() != width
        || m_pen.joinStyle() != m_joinStyle || m_pen.capStyle() != m_capStyle) {
        m_pen = QPen(m_strokeColor, width);
        m_pen.setStyle(m_strokeStyle);
        m_pen.setJoinStyle(m_joinStyle);
        m_pen.setCapStyle(m_capStyle);
    }
    return m_pen;
}

const QBrush& KaSimpleFillSymbolLayer::brush(const QColor& color)
{
    // Selected polygons come among plain ones: each keeps its own brush.
    QBrush& kept = color == this->color() ? m_brush : m_selectedBrush;
    if (kept.style() != m_brushStyle || kept.color() != color)
        kept = QBrush(color, m_brushStyle);
    return kept;
}

void KaSimpleFillSymbolLayer::startRender(KaRenderContext& context)
{
    QPainter* painter = context.painter();
    if (!painter || (m_keptOn && painter != m_keptOn))
        return;
    // Nested starts on the same painter only count up, so the single save is matched by a single
    // restore: start, start, stop, stop takes m_starts through 1, 2, 1, 0.
    if (m_starts++ == 0) {
        painter->save();
        m_keptOn = painter;
    }
}

void KaSimpleFillSymbolLayer::stopRender(KaRenderContext& context)
{
    // A stop without an open start finds m_keptOn null and does nothing, so the count does not go
    // below zero here.
    if (!m_keptOn || --m_starts > 0)
        return;
    // A painter that is not the context's any more may be gone: only the
    // one still drawing is touched.
    if (context.painter() == m_keptOn)
        m_keptOn->restore();
    m_keptOn = nullptr;
    m_starts = 0;
}
