/*
 * Wraps a Qt mouse event together with its map position and, on request, a snapped one. The map
 * point is fixed at construction, and mapPoint() returns it until snapPoint() has found a match.
 */
#include "KaMapMouseEvent.h"

#include "KaMapGraphicsView.h"
#include "KaSnapping.h"

KaMapMouseEvent::KaMapMouseEvent(KaMapGraphicsView* view, QMouseEvent* event)
    : QMouseEvent(event->type(), event->localPos(), event->windowPos(), event->screenPos(), event->button(),
                  event->buttons(), event->modifiers(), event->source())
    , m_view(view)
{
    setTimestamp(event->timestamp());
    if (view)
        m_originalMapPoint = view->mapToPixel().screenToLocation(event->localPos());
}

KaMapMouseEvent::~KaMapMouseEvent() = default;

KaPointXY KaMapMouseEvent::mapPoint() const
{
    return m_match.isValid() ? m_match.point() : m_originalMapPoint;
}

void KaMapMouseEvent::setSnapMatchFilter(KaPointLocator::MatchFilter* filter)
{
    // Resetting a smart pointer to the pointer it already holds would delete the filter still in
    // use.
    if (m_filter.get() != filter)
        m_filter.reset(filter);
    m_snapComputed = false;
    m_match = KaPointLocator::Match();
}

KaPointXY KaMapMouseEvent::snapPoint()
{
    // The search runs once per filter, and a miss is remembered too. It starts from the original
    // point, never from an earlier match.
    if (!m_snapComputed) {
        m_snapComputed = true;
        if (m_view && m_view->snappingUtils())
            m_match = m_view->snappingUtils()->snapToMap(m_originalMapPoint, m_filter.get());
    }
    return mapPoint();
}

bool KaMapMouseEvent::isSnapped() const
{
    return m_match.isValid();
}
