#pragma once

#include "KaMapView.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <memory>

class KaMapAction;
class KaMapMouseEvent;
class KaMapViewItem;
class KaSnapping;
class KaViewTransformation;
class QKeyEvent;
class QWheelEvent;

// The map canvas the program works with: the map of KaMapView plus the tool
// slot, the user's pan and zoom gestures and the items drawn over the map.
// Mouse, wheel and key events go to the current tool; without one the left
// button pans and the wheel zooms. GUI thread only.
class KACORE_EXPORT KaMapGraphicsView : public KaMapView
{
    Q_OBJECT
public:
    explicit KaMapGraphicsView(QWidget* parent = nullptr);
    ~KaMapGraphicsView() override;

    // Borrowed; null when no tool is set.
    KaMapAction* mapAction() const;
    // Only the tool's own view activates and deactivates it; other views just
    // forward events to it. Null only deactivates the current tool. With
    // transient tools enabled, temporary remembers the previous tool and
    // reinstalls it when this one is unset.
    void setMapAction(KaMapAction* action, bool temporary = false);
    void unsetMapAction(KaMapAction* action);
    void setTransientActionEnabled(bool enabled);
    bool isTransientActionEnabled() const { return m_transientEnabled; }

    // Kinds: 1 pan (left drag without a tool, middle drag always), 2 wheel
    // zoom, 4 keyboard (arrows pan, + and - zoom). Borrowed; null for other kinds.
    KaViewTransformation* viewTransform(int kind) const;
    // Wheel ticks (120 each) add up until 120 * 5 / sensitivity is reached;
    // 5, the default, makes one zoom step per tick.
    void setZoomSensitivity(int sensitivity);
    int zoomSensitivity() const { return m_zoomSensitivity; }
    // Factor of the next wheel zoom steps, around the pointer; 2 by default.
    void setZoomFactor(double factor);
    double zoomFactor() const { return m_zoomFactor; }
    // The wheel zoom done without a tool (and by the tool base).
    void wheelZoom(QWheelEvent* event);
    // Zooms in by factor (out when below 1) keeping the map point under the
    // viewport pixel in place.
    void zoomByFactor(double factor, const QPointF& pixel);

    QList<KaMapViewItem*> mapItems() const { return m_items; }

    // A widget standing over the viewport (a status bar along the bottom,
    // a button, a search bar): what it covers is no part of the map the
    // user sees, so items keep their labels off it. Borrowed; a widget
    // deleted leaves the list. Items are placed again whenever one moves,
    // is resized, shown or hidden.
    void addCoveringWidget(QWidget* widget);
    // What the shown covering widgets hide of the viewport, in viewport
    // pixels; nothing when none is shown over it.
    QVector<QRect> coveredRects() const;

    // The view's snapping (owned by the view), kept on the view's extent,
    // system, layers and current layer.
    KaSnapping* snappingUtils() const;

signals:
    void mapActionSet(KaMapAction* newAction, KaMapAction* oldAction);
    // The events are valid only during the emission.
    void mouseMoved(KaMapMouseEvent* event);
    void mouseClicked(KaMapMouseEvent* event);
    void keyPressed(QKeyEvent* event);
    void keyReleased(QKeyEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void extentChangedInternally() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class KaMapViewItem;
    friend class KaPanTransformation;
    void addMapItem(KaMapViewItem* item);
    void removeMapItem(KaMapViewItem* item);
    void updateItemPositions();
    bool navigateByKey(QKeyEvent* event);
    void updateSnapping();

    QPointer<KaMapAction> m_mapAction;
    QPointer<KaMapAction> m_previousAction;
    bool m_transientEnabled = true;
    std::unique_ptr<KaViewTransformation> m_pan;
    std::unique_ptr<KaViewTransformation> m_wheelZoom;
    std::unique_ptr<KaViewTransformation> m_keyboard;
    int m_zoomSensitivity = 5;
    double m_zoomFactor = 2.0;
    int m_wheelAccumulated = 0;
    QPoint m_pressPos;
    Qt::MouseButton m_panButton = Qt::NoButton;
    QList<KaMapViewItem*> m_items;
    QList<QPointer<QWidget>> m_covering;
    KaSnapping* m_snapping = nullptr;
};
