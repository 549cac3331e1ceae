/*
 * Resizes the parent widget by dragging one of its edges. A press stores where the handle was
 * gripped, each move turns the mouse position into a clamped geometry, and the release ends the
 * drag. In opaque mode the parent follows every move; otherwise a rubber band marks the new edge
 * and the release applies the size.
 */
#include "ResizeHandle.h"

#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>

namespace kadock
{
struct ResizeHandle::Private
{
    Qt::Edge handlePosition = Qt::LeftEdge;
    QWidget* target = nullptr;
    int mouseOffset = 0;
    bool pressed = false;
    // Limits for the target's width or height, depending on the edge.
    int minSize = 0;
    int maxSize = 1;
    QPointer<QRubberBand> rubberBand;
    bool opaqueResize = false;
    int handleWidth = 4;

    bool isHorizontal() const { return handlePosition == Qt::LeftEdge || handlePosition == Qt::RightEdge; }
};

ResizeHandle::ResizeHandle(Qt::Edge handlePosition, QWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->target = parent;
    setMinResizeSize(48);
    setHandlePosition(handlePosition);
}

ResizeHandle::~ResizeHandle() = default;

void ResizeHandle::setHandlePosition(Qt::Edge handlePosition)
{
    d->handlePosition = handlePosition;
    const bool vertical = handlePosition == Qt::TopEdge || handlePosition == Qt::BottomEdge;
    setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    // Taken from the parent's size at this moment, and it replaces a maximum set earlier. Later
    // growth of the parent has to be reported through setMaxResizeSize.
    setMaxResizeSize(vertical ? parentWidget()->height() : parentWidget()->width());
    if (vertical)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

Qt::Edge ResizeHandle::handlePostion() const
{
    return d->handlePosition;
}

// Names the direction of dragging, not the long side of the handle: a left or right edge gives
// Qt::Horizontal.
Qt::Orientation ResizeHandle::orientation() const
{
    return d->isHorizontal() ? Qt::Horizontal : Qt::Vertical;
}

QSize ResizeHandle::sizeHint() const
{
    if (d->isHorizontal())
        return QSize(d->handleWidth, d->target->height());
    return QSize(d->target->width(), d->handleWidth);
}

bool ResizeHandle::isResizing() const
{
    return d->pressed;
}

void ResizeHandle::setMinResizeSize(int minSize)
{
    d->minSize = minSize;
}

void ResizeHandle::setMaxResizeSize(int maxSize)
{
    d->maxSize = maxSize;
}

void ResizeHandle::setOpaqueResize(bool opaque)
{
    d->opaqueResize = opaque;
}

bool ResizeHandle::opaqueResize() const
{
    return d->opaqueResize;
}

void ResizeHandle::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    d->mouseOffset = d->isHorizontal() ? e->pos().x() : e->pos().y();
    d->pressed = true;
    update();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* e)
{
    // Move events carry no single button, so the set of held buttons is tested.
    if (!(e->buttons() & Qt::LeftButton))
        return;
    doResizing(e);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (!d->opaqueResize) {
        if (d->rubberBand)
            d->rubberBand->deleteLater();
        // The forced call applies the geometry and returns before the rubber band code, so no new
        // band appears.
        doResizing(e, true);
    }
    d->pressed = false;
    update();
}

void ResizeHandle::doResizing(QMouseEvent* e, bool forceResize)
{
    // The position is relative to the handle, so this is the distance the handle still has to
    // travel.
    int pos = (d->isHorizontal() ? e->pos().x() : e->pos().y()) - d->mouseOffset;
    QRect geometry = d->target->geometry();
    // The minimum wins if the limits cross: with 48 and 30 the result is 48.
    auto clampExtent = [this](int extent) { return qMax(d->minSize, qMin(extent, d->maxSize)); };
    switch (d->handlePosition) {
    case Qt::LeftEdge: {
        geometry.adjust(pos, 0, 0, 0);
        const int extent = clampExtent(geometry.width());
        // Takes back the part of the drag beyond the limits. With a width of 100, a minimum of 48
        // and a drag of 70, the width would be 30, so pos becomes 70 + 30 - 48 = 52.
        pos += geometry.width() - extent;
        // QRect's right edge is left + width - 1, hence the + 1; the opposite edge stays in place.
        geometry.setLeft(geometry.right() - extent + 1);
        break;
    }
    case Qt::RightEdge: {
        geometry.adjust(0, 0, pos, 0);
        const int extent = clampExtent(geometry.width());
        pos -= geometry.width() - extent;
        geometry.setWidth(extent);
        break;
    }
    case Qt::TopEdge: {
        geometry.adjust(0, pos, 0, 0);
        const int extent = clampExtent(geometry.height());
        pos += geometry.height() - extent;
        geometry.setTop(geometry.bottom() - extent + 1);
        break;
    }
    case Qt::BottomEdge: {
        geometry.adjust(0, 0, 0, pos);
        const int extent = clampExtent(geometry.height());
        pos -= geometry.height() - extent;
        geometry.setHeight(extent);
        break;
    }
    }
    if (d->opaqueResize || forceResize) {
        d->target->setGeometry(geometry);
        return;
    }
    if (!d->rubberBand)
        d->rubberBand = new QRubberBand(QRubberBand::Line, d->target->parentWidget());
    QRect band = this->geometry();
    // The band is a child of the target's parent, so the handle's position is mapped into that
    // widget's coordinates.
    band.moveTopLeft(d->target->mapToParent(band.topLeft()));
    if (d->isHorizontal())
        band.translate(pos, 0);
    else
        band.translate(0, pos);
    d->rubberBand->setGeometry(band);
    d->rubberBand->show();
}
}
