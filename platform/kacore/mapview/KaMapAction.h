#pragma once

#include "KaCoreGlobal.h"
#include "KaPointXY.h"
#include "KaRectangle.h"

#include <QCursor>
#include <QObject>
#include <QPointer>

class KaLayer;
class KaMapGraphicsView;
class KaMapMouseEvent;
class QKeyEvent;
class QWheelEvent;

// A map tool: receives the events of the views it is installed on. It
// belongs to the view it was built with; only that view activates and
// deactivates it (other views just forward their events). GUI thread only.
class KACORE_EXPORT KaMapAction : public QObject
{
    Q_OBJECT
public:
    explicit KaMapAction(KaMapGraphicsView* view);
    ~KaMapAction() override;

    virtual void viewMouseMoveEvent(KaMapMouseEvent* event);
    virtual void viewMousePressEvent(KaMapMouseEvent* event);
    virtual void viewMouseReleaseEvent(KaMapMouseEvent* event);
    virtual void viewMouseDoubleClickEvent(KaMapMouseEvent* event);
    // Base: the view's wheel zoom.
    virtual void viewMouseWheelEvent(QWheelEvent* event);
    virtual void viewKeyPressEvent(QKeyEvent* event);
    virtual void viewKeyReleaseEvent(QKeyEvent* event);
    // Base: sets the view's cursor to the tool's and emits activated().
    virtual void activate();
    // Base: emits deactivated().
    virtual void deactivate();

    bool isActive() const { return m_active; }
    // Borrowed; null once the view is gone.
    KaMapGraphicsView* mapView() const;
    QCursor cursor() const { return m_cursor; }
    // Also the view's cursor while the tool is active.
    void setCursor(const QCursor& cursor);

    KaPointXY screenToMap(const QPoint& point) const;
    // Between the view's and the layer's reference systems; the input comes
    // back (and a line is logged) when a transform fails, unchanged when
    // either system is missing.
    KaPointXY mapToLayerSRS(KaLayer* layer, const KaPointXY& point) const;
    KaRectangle mapToLayerSRS(KaLayer* layer, const KaRectangle& rect) const;
    KaPointXY layerToMapSRS(KaLayer* layer, const KaPointXY& point) const;

signals:
    void activated();
    void deactivated();

private:
    QPointer<KaMapGraphicsView> m_view;
    QCursor m_cursor;
    bool m_active = false;
};
