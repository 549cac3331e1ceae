/*
 * Hands a left-button drag to the view's Pan transformation: press begins it, moves feed it
 * pointer positions in pixels, and release ends it.
 */
#include "KaMapActionPan.h"

#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaViewTransformation.h"

KaMapActionPan::KaMapActionPan(KaMapGraphicsView* view)
    : KaMapAction(view)
{
    setCursor(QCursor(Qt::OpenHandCursor));
}

KaMapActionPan::~KaMapActionPan() = default;

void KaMapActionPan::viewMousePressEvent(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (!view || event->button() != Qt::LeftButton)
        return;
    if (KaViewTransformation* pan = view->viewTransform(KaViewTransformation::Pan)) {
        pan->begin(event->pos());
        // Set only when the view has a Pan transformation, because move and release then use it
        // directly.
        m_panning = true;
    }
}

void KaMapActionPan::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (m_panning && view)
        view->viewTransform(KaViewTransformation::Pan)->move(event->pos());
}

void KaMapActionPan::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (!m_panning || !view || event->button() != Qt::LeftButton)
        return;
    // Other buttons released during the drag have returned above, so the pan goes on until the
    // left one comes up.
    m_panning = false;
    view->viewTransform(KaViewTransformation::Pan)->end(event->pos());
}
