#pragma once

#include "DockTypes.h"

#include <QFrame>
#include <QPointer>
#include <memory>

namespace kadock
{
class DockOverlayCross;

// Laid over a dock area or a whole container while content is dragged: shows
// the drop indicator cross and paints where the content would land. The
// manager owns one of each mode.
class KACOREMODULE_EXPORT DockOverlay : public QFrame
{
    Q_OBJECT
public:
    enum OverlayMode
    {
        AreaOverlayMode = 0,
        ContainerOverlayMode = 1
    };

    DockOverlay(QWidget* parent, OverlayMode mode = AreaOverlayMode);
    ~DockOverlay() override;

    void setAllowedAreas(DockWidgetAreas areas);
    void setAllowedArea(DockWidgetArea area, bool enable);
    DockWidgetAreas allowedAreas() const;
    DockWidgetArea dropAreaUnderCursor() const;
    DockWidgetArea visibleDropAreaUnderCursor() const;
    int tabIndexUnderCursor() const;
    DockWidgetArea showOverlay(QWidget* target);
    void hideOverlay();
    void enableDropPreview(bool enable);
    bool dropPreviewEnabled() const;
    QRect dropOverlayRect() const;
    QWidget* targetWidget() const;
    OverlayMode mode() const;
    DockOverlayCross* cross() const;
    int sideBarMouseZone(SideBarLocation location) const;
    int sideBarOverlaySize(SideBarLocation location) const;

    bool event(QEvent* e) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // Where the preview of a drop at area goes; invalid for none.
    QRect previewRect(DockWidgetArea area) const;
    // The window shows the preview only, nothing without one.
    void updateMask();
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
}
