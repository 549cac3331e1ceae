/*
 * Ties a graphics item to a rectangle in map coordinates: setMapRect stores it, and updatePosition
 * turns it into a pixel position and size, which has to be done again whenever the view's extent
 * changes.
 */
#include "KaMapViewItem.h"

#include <QStyleOptionGraphicsItem>

#include "KaMapGraphicsView.h"

#include <QGraphicsScene>
#include <QPainter>

KaMapViewItem::KaMapViewItem(KaMapGraphicsView* view)
    : m_view(view)
{
    if (view)
        view->addMapItem(this);
}

KaMapViewItem::~KaMapViewItem()
{
    if (m_view)
        m_view->removeMapItem(this);
}

void KaMapViewItem::updatePosition()
{
    if (!m_view || m_mapRect.isNull()) {
        // Without a rectangle the item shrinks to an empty size but keeps its position.
        prepareGeometryChange();
        m_itemSize = QSizeF();
        return;
    }
    const KaMapToPixel& m2p = m_view->mapToPixel();
    // Map y grows upwards and pixel y downwards, so yMax gives the top edge.
    const QPointF topLeft = m2p.locationToScreen(KaPointXY(m_mapRect.xMin(), m_mapRect.yMax()));
    const QPointF bottomRight = m2p.locationToScreen(KaPointXY(m_mapRect.xMax(), m_mapRect.yMin()));
    // Must come before m_itemSize changes, because boundingRect is computed from it.
    prepareGeometryChange();
    m_itemSize = QSizeF(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y());
    setPos(topLeft);
}

void KaMapViewItem::paint(QPainter*)
{
}

QRectF KaMapViewItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_itemSize);
}

void KaMapViewItem::setMapRect(const KaRectangle& rect, bool resetRotation)
{
    m_mapRect = rect;
    if (resetRotation)
        setRotation(0);
    updatePosition();
}

KaMapGraphicsView* KaMapViewItem::mapView() const
{
    return m_view.data();
}

void KaMapViewItem::update()
{
    QGraphicsItem::update();
}

void KaMapViewItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    m_exposedRect = option ? option->exposedRect : boundingRect();
    paint(painter);
}
