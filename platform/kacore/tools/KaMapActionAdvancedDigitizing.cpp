/*
 * Runs snapPoint() on each press, move and release before handing the same event to the matching
 * CAD handler, so handlers work on an event whose snap is done. The CAD handlers here do nothing,
 * so a subclass overrides just those it needs and need not call these.
 */
#include "KaMapActionAdvancedDigitizing.h"

#include "KaMapMouseEvent.h"

KaMapActionAdvancedDigitizing::KaMapActionAdvancedDigitizing(KaMapGraphicsView* view)
    : KaMapActionEdit(view)
{
}

KaMapActionAdvancedDigitizing::~KaMapActionAdvancedDigitizing() = default;

void KaMapActionAdvancedDigitizing::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    event->snapPoint();
    CADViewMoveEvent(event);
}

void KaMapActionAdvancedDigitizing::viewMousePressEvent(KaMapMouseEvent* event)
{
    event->snapPoint();
    CADViewPressEvent(event);
}

void KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    event->snapPoint();
    CADViewReleaseEvent(event);
}

void KaMapActionAdvancedDigitizing::activate()
{
    KaMapActionEdit::activate();
}

void KaMapActionAdvancedDigitizing::deactivate()
{
    KaMapActionEdit::deactivate();
}

void KaMapActionAdvancedDigitizing::CADViewPressEvent(KaMapMouseEvent*)
{
}

void KaMapActionAdvancedDigitizing::CADViewMoveEvent(KaMapMouseEvent*)
{
}

void KaMapActionAdvancedDigitizing::CADViewReleaseEvent(KaMapMouseEvent*)
{
}
