/*
 * Zooms by a click or by a dragged rectangle, in or out as set at construction. The press stores a
 * pixel position, and the move handler turns the gesture into a drag once it passes the start
 * distance, showing the band and the drag cursor. The release reads that flag to choose between
 * the two kinds of zoom.
 */
#include "KaMapActionZoom.h"

#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaRubberBand.h"

#include <QApplication>

KaMapActionZoom::KaMapActionZoom(KaMapGraphicsView* view, bool zoomOut, const QCursor& cursor,
                                 const QCursor& dragCursor)
    : KaMapAction(view)
    , m_zoomOut(zoomOut)
    , m_normalCursor(cursor)
    , m_dragCursor(dragCursor)
    , m_pen(QColor(0, 0, 0), 1, Qt::DashLine)
    , m_secondaryPen(Qt::NoPen)
{
    setCursor(cursor);
}

KaMapActionZoom::~KaMapActionZoom()
{
    // Null unless a rectangle has been dragged.
    delete m_box;
}

void KaMapActionZoom::viewMousePressEvent(KaMapMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->pos();
}

void KaMapActionZoom::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (!m_pressed || !view)
        return;
    if (!m_dragging && (event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Runs once per drag, before the flag is set.
    if (!m_dragging)
        setCursor(m_dragCursor);
    m_dragging = true;
    // The band takes its look from the pens on the first drag and is reused afterwards.
    if (!m_box) {
        m_box = new KaRubberBand(view, KaWkbTypes::PolygonGeometry);
        m_box->setStrokeColor(m_pen.color());
        m_box->setPenStyle(m_pen.style());
        m_box->setBrushStyle(Qt::NoBrush);
        if (m_secondaryPen.style() != Qt::NoPen) {
            m_box->setSecondaryStrokeColor(m_secondaryPen.color());
            m_box->setSecondaryStrokeWidthOffset(m_secondaryOffset);
        }
    }
    const KaPointXY a = screenToMap(m_pressPos), b = screenToMap(event->pos());
    m_box->reset(KaWkbTypes::PolygonGeometry);
    m_box->addPoint(a, false);
    m_box->addPoint(KaPointXY(b.x(), a.y()), false);
    m_box->addPoint(b, false);
    m_box->addPoint(KaPointXY(a.x(), b.y()), true);
    m_box->setVisible(true);
}

void KaMapActionZoom::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (!m_pressed || !view || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_box)
        m_box->setVisible(false);
    if (!m_dragging) {
        // The position passed along is the point to zoom around.
        view->zoomByFactor(m_zoomOut ? 0.5 : 2.0, event->localPos());
        return;
    }
    m_dragging = false;
    setCursor(m_normalCursor);
    const KaRectangle rect(screenToMap(m_pressPos), screenToMap(event->pos()));
    // A drag straight along one axis has no area; going on would divide by zero when zooming out.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    if (!m_zoomOut) {
        view->setExtent(rect);
        return;
    }
    // The whole view shrinks into the rectangle.
    const KaRectangle current = view->extent();
    // The larger ratio serves both directions, which keeps the extent's proportions. An extent of
    // 1000 x 500 and a rectangle of 100 x 100 give ratios 10 and 5, so the new extent is 10000 x
    // 5000, centred on the rectangle.
    const double factor = std::max(current.width() / rect.width(), current.height() / rect.height());
    const KaPointXY c = rect.center();
    const double halfW = current.width() * factor / 2.0, halfH = current.height() * factor / 2.0;
    view->setExtent(KaRectangle(c.x() - halfW, c.y() - halfH, c.x() + halfW, c.y() + halfH));
}

void KaMapActionZoom::deactivate()
{
    // Abandons a drag in progress without zooming.
    m_pressed = m_dragging = false;
    if (m_box)
        m_box->setVisible(false);
    KaMapAction::deactivate();
}
