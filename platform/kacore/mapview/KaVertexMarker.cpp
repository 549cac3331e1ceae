/*
 * Draws one symbol in item coordinates around (0, 0) and lets the item's position carry the map
 * location. setCenter() and translate() change the map point and the pixel offset, and
 * updatePosition() turns both into a screen position. The setters only store values and request a
 * repaint or announce new bounds. boundingRect() and paint() work from the same size and stroke
 * fields, so a change to what is drawn must be matched in the bounds.
 */
#include "KaVertexMarker.h"

#include "KaMapGraphicsView.h"

#include <QPainter>
#include <QPainterPath>

KaVertexMarker::KaVertexMarker(KaMapGraphicsView* view)
    : KaMapViewItem(view)
{
    setZValue(1001);
}

KaVertexMarker::~KaVertexMarker() = default;

void KaVertexMarker::setCenter(const KaPointXY& point)
{
    m_center = point;
    m_offset = QPointF();
    updatePosition();
}

void KaVertexMarker::setIconType(int type)
{
    m_iconType = type;
    QGraphicsItem::update();
}

void KaVertexMarker::setIconSize(int size)
{
    // Must run before the size changes, because the scene still needs the old boundingRect(). It
    // also schedules the repaint, so no update() follows.
    prepareGeometryChange();
    m_iconSize = qMax(0, size);
}

void KaVertexMarker::setColor(const QColor& color)
{
    m_color = color;
    QGraphicsItem::update();
}

void KaVertexMarker::setSecondaryStrokeColor(const QColor& color)
{
    prepareGeometryChange();
    m_secondaryColor = color;
}

void KaVertexMarker::setSecondaryStrokeWidthOffset(int offset)
{
    prepareGeometryChange();
    m_secondaryWidthOffset = offset;
}

void KaVertexMarker::setSecondaryJoinStyle(Qt::PenJoinStyle style)
{
    m_secondaryJoin = style;
    QGraphicsItem::update();
}

void KaVertexMarker::translate(double dx, double dy)
{
    m_offset += QPointF(dx, dy);
    updatePosition();
}

void KaVertexMarker::updatePosition()
{
    KaMapGraphicsView* view = mapView();
    if (!view || m_center.isEmpty())
        return;
    // The offset is added after the map point is projected, so it stays the same number of pixels
    // at any zoom.
    setPos(view->mapToPixel().locationToScreen(m_center) + m_offset);
}

QRectF KaVertexMarker::boundingRect() const
{
    // Leaves room for the strokes plus 2 pixels. With size 10 and no secondary color, extra is 3
    // and the side is 16; a secondary offset of 2 makes them 5 and 20. A negative offset does not
    // shrink the bounds.
    const double extra = m_penWidth + (m_secondaryColor.isValid() ? qMax(0, m_secondaryWidthOffset) : 0) + 2;
    const double half = m_iconSize / 2.0 + extra;
    return QRectF(-half, -half, 2 * half, 2 * half);
}

void KaVertexMarker::paint(QPainter* painter)
{
    if (m_center.isEmpty() || m_iconType == ICON_NONE)
        return;
    const double s = m_iconSize / 2.0;
    QPainterPath path;
    switch (m_iconType) {
    case ICON_CROSS:
        path.moveTo(-s, 0);
        path.lineTo(s, 0);
        path.moveTo(0, -s);
        path.lineTo(0, s);
        break;
    case ICON_X:
        path.moveTo(-s, -s);
        path.lineTo(s, s);
        path.moveTo(-s, s);
        path.lineTo(s, -s);
        break;
    case ICON_BOX:
        path.addRect(QRectF(-s, -s, 2 * s, 2 * s));
        break;
    case ICON_CIRCLE:
        path.addEllipse(QPointF(0, 0), s, s);
        break;
    case ICON_DOUBLE_TRIANGLE:
        // The two diagonals cross at the centre, giving two triangles that meet tip to tip.
        path.moveTo(-s, -s);
        path.lineTo(s, -s);
        path.lineTo(-s, s);
        path.lineTo(s, s);
        path.closeSubpath();
        break;
    case ICON_TRIANGLE:
        path.moveTo(-s, s);
        path.lineTo(s, s);
        path.lineTo(0, -s);
        path.closeSubpath();
        break;
    case ICON_RHOMBUS:
        path.moveTo(0, -s);
        path.lineTo(-s, 0);
        path.lineTo(0, s);
        path.lineTo(s, 0);
        path.closeSubpath();
        break;
    case ICON_INVERTED_TRIANGLE:
        path.moveTo(-s, -s);
        path.lineTo(s, -s);
        path.lineTo(0, s);
        path.closeSubpath();
        break;
    default:
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The secondary stroke goes first and the main one over it, so its extra width shows as a rim:
    // 1 + 2 = 3 pixels under a 1 pixel line.
    if (m_secondaryColor.isValid()) {
        QPen halo(m_secondaryColor, m_penWidth + m_secondaryWidthOffset);
        halo.setJoinStyle(m_secondaryJoin);
        painter->setPen(halo);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }
    painter->setPen(QPen(m_color, m_penWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}
