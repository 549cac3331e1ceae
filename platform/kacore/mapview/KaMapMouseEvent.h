#pragma once

#include "KaCoreGlobal.h"
#include "KaPointLocator.h"
#include "KaPointXY.h"

#include <QMouseEvent>

#include <memory>

class KaMapGraphicsView;

// A mouse event of a map view with its position in map coordinates (the
// view's reference system). Made by the view for each Qt mouse event and
// valid only while it is being delivered.
class KACORE_EXPORT KaMapMouseEvent : public QMouseEvent
{
public:
    KaMapMouseEvent(KaMapGraphicsView* view, QMouseEvent* event);
    ~KaMapMouseEvent() override;

    KaMapGraphicsView* mapView() const { return m_view; }

    // The pointer in map coordinates.
    KaPointXY originalMapPoint() const { return m_originalMapPoint; }
    // The snapped point when snapped, else the pointer.
    KaPointXY mapPoint() const;

    // Takes the filter (deleted with the event or when replaced); the snap is
    // computed again with it.
    void setSnapMatchFilter(KaPointLocator::MatchFilter* filter);
    KaPointLocator::MatchFilter* snapMatchFilter() const { return m_filter.get(); }

    // Snaps once, lazily, and returns mapPoint().
    KaPointXY snapPoint();
    bool isSnapped() const;
    KaPointLocator::Match mapPointMatch() const { return m_match; }

private:
    KaMapGraphicsView* m_view;
    KaPointXY m_originalMapPoint;
    std::unique_ptr<KaPointLocator::MatchFilter> m_filter;
    KaPointLocator::Match m_match;
    bool m_snapComputed = false;
};

Q_DECLARE_METATYPE(KaMapMouseEvent*)
