/*
 * Builds one affine transform and its inverse when constructed, then maps points through them;
 * without a positive resolution both are the identity.
 */
#include "KaMapToPixel.h"

KaMapToPixel::KaMapToPixel() = default;

KaMapToPixel::KaMapToPixel(double mapUnitsPerPixel, const KaPointXY& center, int widthPx, int heightPx, double rotation)
    : m_mapUnitsPerPixel(mapUnitsPerPixel)
    , m_center(center)
    , m_width(widthPx)
    , m_height(heightPx)
    , m_rotation(rotation)
{
    update();
}

void KaMapToPixel::update()
{
    if (m_mapUnitsPerPixel <= 0) {
        m_transform = QTransform();
        m_inverse = QTransform();
        return;
    }
    // Centre of the map to the centre of the output, y up in the map and
    // down on screen.
    QTransform t;
    // QTransform applies the last call first, so this order must stay. With 2 units per pixel,
    // centre (100, 50) and 400 x 300 pixels, (110, 60) becomes (10, 10), (5, -5), then (205, 145).
    t.translate(m_width / 2.0, m_height / 2.0);
    t.rotate(m_rotation);
    t.scale(1.0 / m_mapUnitsPerPixel, -1.0 / m_mapUnitsPerPixel);
    t.translate(-m_center.x(), -m_center.y());
    m_transform = t;
    m_inverse = t.inverted();
}

QPointF KaMapToPixel::locationToScreen(const KaPointXY& point) const
{
    return m_transform.map(point.toPointF());
}

QPointF KaMapToPixel::locationToScreen(double x, double y) const
{
    return m_transform.map(QPointF(x, y));
}

KaPointXY KaMapToPixel::screenToLocation(const QPointF& point) const
{
    return KaPointXY(m_inverse.map(point));
}
