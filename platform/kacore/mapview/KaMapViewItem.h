#pragma once

#include "KaCoreGlobal.h"
#include "KaObject.h"
#include "KaRectangle.h"

#include <QGraphicsItem>
#include <QPointer>

class KaMapGraphicsView;

// Something drawn over the map in pixels and kept at its map position: the
// view calls updatePosition() whenever extent, size or rotation change. The
// item adds itself to the view's scene; deleting it removes it. A view being
// destroyed removes (does not delete) the items left on it. GUI thread only.
class KACORE_EXPORT KaMapViewItem : public KaObject, public QGraphicsItem
{
    Q_OBJECT
public:
    explicit KaMapViewItem(KaMapGraphicsView* view);
    ~KaMapViewItem() override;

    // Base: places the item at the top-left corner of its map rectangle,
    // sized to it.
    virtual void updatePosition();
    // Item-local pixels; base draws nothing.
    virtual void paint(QPainter* painter);

    QRectF boundingRect() const override;
    KaRectangle mapRect() const { return m_mapRect; }
    void setMapRect(const KaRectangle& rect, bool resetRotation = true);
    // Borrowed; null once the view is gone.
    KaMapGraphicsView* mapView() const;

    void update();

protected:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Pixel size of the map rectangle, set by the base updatePosition().
    QSizeF m_itemSize;
    // Item-local part being painted now: the whole item unless the item sets
    // ItemUsesExtendedStyleOption, then what the view exposed. Items with
    // many points draw only what lies in it.
    QRectF m_exposedRect;

private:
    friend class KaMapGraphicsView;
    QPointer<KaMapGraphicsView> m_view;
    KaRectangle m_mapRect;
};
