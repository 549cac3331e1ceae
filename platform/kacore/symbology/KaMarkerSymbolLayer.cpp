/*
 * Places a marker in three steps: size and anchor are turned into painter units, a transform moves
 * the marker's local origin to its place, and drawMarker of the subclass draws around that origin.
 * The bounds use the same size and transform as the drawing, so both follow an overridden
 * markerSize.
 */
#include "KaMarkerSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>
#include <QTransform>

KaMarkerSymbolLayer::KaMarkerSymbolLayer(double size, double angle, KaMapping::ScaleMethod method, const QColor& color)
    : KaSymbolLayer(color)
    , m_size(size)
    , m_angle(angle)
    , m_scaleMethod(method)
{
}

QSizeF KaMarkerSymbolLayer::markerSize(const KaRenderContext& context) const
{
    const double side = context.convertToPainterUnits(m_size, m_sizeUnit);
    return QSizeF(side, side);
}

QTransform KaMarkerSymbolLayer::markerTransform(const QPointF& point, const KaRenderContext& context) const
{
    const QSizeF size = markerSize(context);
    // The anchor moves the marker so that its chosen side sits on the point.
    double dx = context.convertToPainterUnits(m_offset.x(), m_offsetUnit);
    double dy = context.convertToPainterUnits(m_offset.y(), m_offsetUnit);
    if (m_horizontalAnchor == KaMapping::AnchorLeft)
        dx += size.width() / 2;
    else if (m_horizontalAnchor == KaMapping::AnchorRight)
        dx -= size.width() / 2;
    if (m_verticalAnchor == KaMapping::AnchorTop)
        dy += size.height() / 2;
    else if (m_verticalAnchor == KaMapping::AnchorBottom)
        dy -= size.height() / 2;
    // Qt applies the last call first: the marker is shifted, then rotated about the point, then
    // moved there. Offset and anchor therefore turn with the marker: offset (10, 0) at 90 degrees
    // and point (100, 50) puts its centre at (100, 60).
    QTransform transform;
    transform.translate(point.x(), point.y());
    transform.rotate(m_angle);
    transform.translate(dx, dy);
    return transform;
}

QRectF KaMarkerSymbolLayer::bounds(const QPointF& point, const KaRenderContext& context) const
{
    const QSizeF size = markerSize(context);
    const double margin = bleed(context);
    // Size 10 with bleed 1 gives a 12 by 12 box from -6; mapRect then returns the upright box
    // around the rotated one.
    const QRectF local(-size.width() / 2 - margin, -size.height() / 2 - margin, size.width() + 2 * margin,
                       size.height() + 2 * margin);
    return markerTransform(point, context).mapRect(local);
}

void KaMarkerSymbolLayer::renderPoint(const QPointF& point, KaRenderContext& context, bool selected)
{
    QPainter* painter = context.painter();
    if (!painter || !enabled())
        return;
    const QSizeF size = markerSize(context);
    if (size.isEmpty())
        return;
    const QTransform transform = markerTransform(point, context);
    const QRectF deviceBounds = painter->worldTransform().mapRect(bounds(point, context));
    paintWithEffect(context, deviceBounds, [&](KaRenderContext& target) {
        // Draw on the painter of the context handed in, not on the outer one.
        QPainter* p = target.painter();
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Combining keeps the transform already set on the painter.
        p->setWorldTransform(transform, true);
        drawMarker(p, size, target, selected);
        p->restore();
    });
}
