#pragma once

#include "KaMapAction.h"

#include <QPen>
#include <QPoint>

class KaRubberBand;

// A click zooms in (out) by 2 around the point; a drag zooms to the
// rectangle (out: the view's extent shrinks into it).
class KACORE_EXPORT KaMapActionZoom : public KaMapAction
{
    Q_OBJECT
public:
    KaMapActionZoom(KaMapGraphicsView* view, bool zoomOut, const QCursor& cursor = QCursor(),
                    const QCursor& dragCursor = QCursor());
    ~KaMapActionZoom() override;

    QPen& rubberBandPen() { return m_pen; }
    QPen& secondaryRubberBandPen() { return m_secondaryPen; }
    void setSecondaryPenWidthOffset(int offset) { m_secondaryOffset = offset; }

    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void deactivate() override;

private:
    bool m_zoomOut;
    QCursor m_normalCursor;
    QCursor m_dragCursor;
    QPen m_pen;
    QPen m_secondaryPen;
    int m_secondaryOffset = 2;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    KaRubberBand* m_box = nullptr;
};
