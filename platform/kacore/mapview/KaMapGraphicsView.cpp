/*
 * Turns mouse, wheel and key input on the viewport into tool calls, pans and zooms, and keeps the
 * overlay items placed. A press chooses between a pan and the current tool, and m_panButton
 * remembers a running pan so that later moves and the release go to it and not to the tool.
 * Zooming by wheel or key ends in zoomByFactor(), which sets a new extent. Extent changes come
 * back through extentChangedInternally(), which refreshes the snapping and places the items again.
 */
#include "KaMapGraphicsView.h"

#include "KaMapAction.h"
#include "KaMapMouseEvent.h"
#include "KaMapViewItem.h"
#include "KaSnapping.h"
#include "KaViewTransformation.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QWheelEvent>

#include <cmath>

// Drags the map: the map point under the pointer at begin() stays under it.
// The last map image follows the pointer; one render starts at the end.
class KaPanTransformation : public KaViewTransformation
{
public:
    explicit KaPanTransformation(KaMapGraphicsView* view)
        : KaViewTransformation(view, Pan)
    {
    }

    // The map-to-pixel state is frozen here and later moves are measured against it. Rendering is
    // suspended only if the transformation is active once the base begin() has run.
    void begin(const QPoint& position) override
    {
        KaViewTransformation::begin(position);
        m_start = position;
        m_startMapToPixel = view()->mapToPixel();
        if (m_active)
            view()->setRenderingSuspended(true);
    }

    void move(const QVariant& value) override
    {
        if (m_active)
            panTo(value.toPoint());
    }

    // A null position ends the pan without a last move; the view passes one for a click. The
    // active state is read before the base end() runs, so a suspension made in begin() is lifted
    // whatever the base does to m_active.
    void end(const QPoint& position) override
    {
        if (m_active && !position.isNull())
            panTo(position);
        const bool wasActive = m_active;
        KaViewTransformation::end(position);
        if (wasActive)
            view()->setRenderingSuspended(false);
    }

private:
    // Works from the frozen start and the whole distance dragged, so rounding does not add up over
    // many moves. In an 800 x 600 view, a drag of 50 pixels to the right takes the map point that
    // was at pixel (350, 300) as the new centre, which shifts the map 50 pixels to the right.
    void panTo(const QPoint& position)
    {
        const QPointF centre(m_startMapToPixel.width() / 2.0, m_startMapToPixel.height() / 2.0);
        view()->setCenter(m_startMapToPixel.screenToLocation(centre - QPointF(position - m_start)));
    }

    QPoint m_start;
    KaMapToPixel m_startMapToPixel;
};

KaMapGraphicsView::KaMapGraphicsView(QWidget* parent)
    : KaMapView(parent)
    , m_pan(new KaPanTransformation(this))
    , m_wheelZoom(new KaViewTransformation(this, KaViewTransformation::WheelZoom))
    , m_keyboard(new KaViewTransformation(this, KaViewTransformation::Keyboard))
{
    // Keys reach the tools; moves without a button reach mouseMoved.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    m_snapping = new KaSnapping(this);
    connect(this, &KaMapView::layersChanged, this, &KaMapGraphicsView::updateSnapping);
    connect(this, &KaMapView::currentLayerChanged, this, &KaMapGraphicsView::updateSnapping);
    updateSnapping();
}

KaSnapping* KaMapGraphicsView::snappingUtils() const
{
    return m_snapping;
}

void KaMapGraphicsView::updateSnapping()
{
    m_snapping->setMapSettings(mapSettings());
    m_snapping->setCurrentLayer(currentLayer());
}

KaMapGraphicsView::~KaMapGraphicsView()
{
    // The tool first: one stopped halfway through a drawing makes its items
    // anew, which must be let go of below like the others.
    if (m_mapAction && m_mapAction->mapView() == this && m_mapAction->isActive())
        m_mapAction->deactivate();
    // Items belong to whoever made them: leave them, but off the scene that
    // dies with the view.
    const QList<KaMapViewItem*> items = m_items;
    m_items.clear();
    // QGraphicsScene owns the items added to it and would delete them with itself. Clearing m_view
    // keeps items that outlive the view from holding a dangling pointer.
    for (KaMapViewItem* item : items) {
        if (item->scene())
            item->scene()->removeItem(item);
        item->m_view = nullptr;
    }
}

KaMapAction* KaMapGraphicsView::mapAction() const
{
    return m_mapAction.data();
}

// The old tool is deactivated while it is still in the slot, and the new one is in the slot before
// it is activated. Only one previous tool is remembered: with A set, a temporary B remembers A,
// but a temporary C on top of B remembers B and forgets A. Setting a tool that is not temporary
// forgets the previous one.
void KaMapGraphicsView::setMapAction(KaMapAction* action, bool temporary)
{
    KaMapAction* old = m_mapAction.data();
    if (action && action == old)
        return;
    if (old && old->mapView() == this && old->isActive())
        old->deactivate();
    m_previousAction = (action && temporary && m_transientEnabled) ? old : nullptr;
    m_mapAction = action;
    if (action && action->mapView() == this)
        action->activate();
    emit mapActionSet(action, old);
}

// Also called from the tool's destructor. A tool that is only remembered as the previous one is
// just forgotten. For the current tool, the previous one is copied to a local before the member is
// cleared, then installed and activated. If it has been deleted meanwhile, its QPointer is null
// and the slot ends up empty.
void KaMapGraphicsView::unsetMapAction(KaMapAction* action)
{
    if (!action)
        return;
    if (m_previousAction == action)
        m_previousAction = nullptr;
    if (m_mapAction != action)
        return;
    KaMapAction* previous = m_previousAction.data();
    m_previousAction = nullptr;
    if (action->mapView() == this && action->isActive())
        action->deactivate();
    m_mapAction = previous;
    if (previous && previous->mapView() == this)
        previous->activate();
    emit mapActionSet(previous, action);
}

void KaMapGraphicsView::setTransientActionEnabled(bool enabled)
{
    m_transientEnabled = enabled;
    if (!enabled)
        m_previousAction = nullptr;
}

KaViewTransformation* KaMapGraphicsView::viewTransform(int kind) const
{
    switch (kind) {
    case KaViewTransformation::Pan:
        return m_pan.get();
    case KaViewTransformation::WheelZoom:
        return m_wheelZoom.get();
    case KaViewTransformation::Keyboard:
        return m_keyboard.get();
    default:
        return nullptr;
    }
}

// At the upper bound of 600 the threshold in wheelZoom() is 120 * 5 / 600 = 1, the smallest useful
// one. The rest collected so far was measured against the old threshold, so it is dropped.
void KaMapGraphicsView::setZoomSensitivity(int sensitivity)
{
    m_zoomSensitivity = qBound(1, sensitivity, 600);
    m_wheelAccumulated = 0;
}

void KaMapGraphicsView::setZoomFactor(double factor)
{
    if (factor > 0 && std::isfinite(factor))
        m_zoomFactor = factor;
}

// Written as !(factor > 0) so that NaN is refused too. The centre moves towards the anchor by the
// same factor as the scale: with factor 2, anchor x 100 and centre x 300, the new centre is 200.
// At one map unit per pixel the anchor was 200 pixels from the centre, and it still is at half a
// unit per pixel.
void KaMapGraphicsView::zoomByFactor(double factor, const QPointF& pixel)
{
    if (!(factor > 0) || !std::isfinite(factor) || factor == 1.0)
        return;
    const KaMapToPixel& m2p = mapToPixel();
    const KaPointXY anchor = m2p.screenToLocation(pixel);
    const KaPointXY centre = m2p.center();
    const double mupp = m2p.mapUnitsPerPixel() / factor;
    const KaPointXY newCentre(anchor.x() + (centre.x() - anchor.x()) / factor,
                              anchor.y() + (centre.y() - anchor.y()) / factor);
    const double halfW = viewport()->width() * mupp / 2.0;
    const double halfH = viewport()->height() * mupp / 2.0;
    setExtent(KaRectangle(newCentre.x() - halfW, newCentre.y() - halfH, newCentre.x() + halfW, newCentre.y() + halfH));
}

// Small deltas, as touchpads send them, are collected until they make a whole step. At a threshold
// of 120, three deltas of 50 give one step and leave 30. Division truncates towards zero, so -150
// gives -1 and leaves -30, and the negative power zooms out. With sensitivity 10 the threshold is
// 60, and one tick of 120 makes two steps.
void KaMapGraphicsView::wheelZoom(QWheelEvent* event)
{
    if (!m_wheelZoom->isEnabled())
        return;
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return;
    event->accept();
    const int threshold = qMax(1, 120 * 5 / m_zoomSensitivity);
    m_wheelAccumulated += dy;
    const int steps = m_wheelAccumulated / threshold;
    if (steps == 0)
        return;
    m_wheelAccumulated -= steps * threshold;
    zoomByFactor(std::pow(m_zoomFactor, steps), event->position());
}

void KaMapGraphicsView::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->pos();
    // One button owns a running pan; presses of others neither start a second one nor reach the
    // tool.
    if (m_panButton != Qt::NoButton)
        return;
    const bool middlePan = event->button() == Qt::MiddleButton;
    // The middle button pans even with a tool set, and the tool does not see that press.
    if (!m_mapAction || middlePan) {
        if ((middlePan || event->button() == Qt::LeftButton) && m_pan->isEnabled()) {
            m_panButton = event->button();
            m_pan->begin(event->pos());
        }
        event->accept();
        return;
    }
    KaMapMouseEvent mapEvent(this, event);
    m_mapAction->viewMousePressEvent(&mapEvent);
    event->accept();
}

void KaMapGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    KaMapMouseEvent mapEvent(this, event);
    if (m_panButton != Qt::NoButton)
        m_pan->move(event->pos());
    else if (m_mapAction)
        m_mapAction->viewMouseMoveEvent(&mapEvent);
    // The tool and the listeners share one event object, so a snap the tool has computed shows in
    // the point the listeners read.
    emit mouseMoved(&mapEvent);
    event->accept();
}

void KaMapGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Compares the path from the press with the platform's drag distance. If that is 10, a shift
    // of (6, 4) is still a click and (6, 5) is a drag.
    const bool click = (event->pos() - m_pressPos).manhattanLength() <= QApplication::startDragDistance();
    if (m_panButton != Qt::NoButton) {
        if (event->button() == m_panButton) {
            m_panButton = Qt::NoButton;
            // A click is no pan: the map goes back where it was.
            if (click)
                m_pan->move(m_pressPos);
            m_pan->end(click ? QPoint() : event->pos());
        }
    } else if (m_mapAction) {
        KaMapMouseEvent mapEvent(this, event);
        m_mapAction->viewMouseReleaseEvent(&mapEvent);
    }
    // The event is built only now, after a click has put the map back, so its map point fits the
    // map as shown. The signal follows the tool's release handling and is sent with or without a
    // tool.
    if (click) {
        KaMapMouseEvent mapEvent(this, event);
        emit mouseClicked(&mapEvent);
    }
    event->accept();
}

// Qt sends this in place of the second press, so a tool sees press, release, double click,
// release.
void KaMapGraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_mapAction && m_panButton == Qt::NoButton) {
        KaMapMouseEvent mapEvent(this, event);
        m_mapAction->viewMouseDoubleClickEvent(&mapEvent);
    }
    event->accept();
}

void KaMapGraphicsView::wheelEvent(QWheelEvent* event)
{
    if (m_mapAction)
        m_mapAction->viewMouseWheelEvent(event);
    else
        wheelZoom(event);
    // Accepted even if nothing zoomed, so the wheel does not go on to a parent widget.
    event->accept();
}

// Key events arrive accepted, so without the ignore() the test below would never let a key
// navigate. A key nobody handles stays ignored and can go on to the parent widget.
void KaMapGraphicsView::keyPressEvent(QKeyEvent* event)
{
    // A tool that handles a key accepts it; the rest may navigate.
    event->ignore();
    if (m_mapAction)
        m_mapAction->viewKeyPressEvent(event);
    if (!event->isAccepted() && m_keyboard->isEnabled() && navigateByKey(event))
        event->accept();
    emit keyPressed(event);
}

void KaMapGraphicsView::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
    if (m_mapAction)
        m_mapAction->viewKeyReleaseEvent(event);
    emit keyReleased(event);
}

// Arrows shift the centre by a quarter of the viewport: in one 800 pixels wide, Left centres the
// map on the point at x 200. Returns false for other keys, which leaves the event unaccepted.
bool KaMapGraphicsView::navigateByKey(QKeyEvent* event)
{
    const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
    const double stepX = viewport()->width() / 4.0;
    const double stepY = viewport()->height() / 4.0;
    QPointF target = centre;
    switch (event->key()) {
    case Qt::Key_Left:
        target.rx() -= stepX;
        break;
    case Qt::Key_Right:
        target.rx() += stepX;
        break;
    case Qt::Key_Up:
        target.ry() -= stepY;
        break;
    case Qt::Key_Down:
        target.ry() += stepY;
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomByFactor(2.0, centre);
        return true;
    case Qt::Key_Minus:
        zoomByFactor(0.5, centre);
        return true;
    default:
        return false;
    }
    setCenter(mapToPixel().screenToLocation(target));
    return true;
}

void KaMapGraphicsView::extentChangedInternally()
{
    updateSnapping();
    updateItemPositions();
}

void KaMapGraphicsView::addMapItem(KaMapViewItem* item)
{
    m_items.append(item);
    scene()->addItem(item);
}

// Takes the item off the list and the scene but does not delete it; removing it from the scene
// hands ownership back to the caller.
void KaMapGraphicsView::removeMapItem(KaMapViewItem* item)
{
    m_items.removeAll(item);
    if (item->scene())
        item->scene()->removeItem(item);
}

void KaMapGraphicsView::addCoveringWidget(QWidget* widget)
{
    if (!widget || m_covering.contains(widget))
        return;
    m_covering.append(widget);
    widget->installEventFilter(this);
    updateItemPositions();
}

QVector<QRect> KaMapGraphicsView::coveredRects() const
{
    QVector<QRect> covered;
    const QRect map = viewport()->rect();
    for (const QPointer<QWidget>& widget : m_covering) {
        // A deleted widget leaves a null QPointer in the list, skipped here.
        if (!widget || !widget->isVisible())
            continue;
        // Siblings or children of a parent of the view: global pixels are
        // their common ground.
        const QRect over(viewport()->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
        // Clipped to the viewport: in a view of 800 x 600, a bar at y 580 that is 40 high gives a
        // strip 20 high. Rectangles of overlapping widgets are not merged.
        const QRect hidden = over & map;
        if (!hidden.isEmpty())
            covered << hidden;
    }
    return covered;
}

bool KaMapGraphicsView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched != viewport() && m_covering.contains(qobject_cast<QWidget*>(watched))) {
            updateItemPositions();
            viewport()->update();
        }
        break;
    default:
        break;
    }
    // The filter only watches: covering widgets still get their events unless the base class stops
    // them.
    return KaMapView::eventFilter(watched, event);
}

// The loop runs over the live list, so an updatePosition() must not add or remove map items.
void KaMapGraphicsView::updateItemPositions()
{
    for (KaMapViewItem* item : qAsConst(m_items))
        item->updatePosition();
}
