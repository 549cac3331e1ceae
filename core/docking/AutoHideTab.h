/*
 * Declares a push button that stands for one DockWidget and reports its side bar, index,
 * orientation and active state. The event handlers turn hovering, clicks and drags into calls on
 * the dock widget or its container. The slots are the targets of the context menu's actions and
 * forward to the dock widget.
 */
#pragma once

#include "DockTypes.h"
#include "PushButton.h"

#include <memory>

namespace kadock
{
class DockWidget;
class AutoHideSideBar;

// The tab of a pinned dock widget in a side bar; pressing it shows or hides the
// panel. Owned by its auto-hide container.
class KACOREMODULE_EXPORT AutoHideTab : public PushButton
{
    Q_OBJECT
    Q_PROPERTY(int sideBarLocation READ sideBarLocation)
    Q_PROPERTY(Qt::Orientation orientation READ orientation)
    Q_PROPERTY(bool activeTab READ isActiveTab)
    Q_PROPERTY(bool iconOnly READ iconOnly)
public:
    explicit AutoHideTab(QWidget* parent = nullptr);
    ~AutoHideTab() override;

    void updateStyle();
    SideBarLocation sideBarLocation() const;
    void setOrientation(Qt::Orientation orientation);
    Qt::Orientation orientation() const;
    bool isActiveTab() const;
    DockWidget* dockWidget() const;
    void setDockWidget(DockWidget* dockWidget);
    bool iconOnly() const;
    AutoHideSideBar* sideBar() const;
    void setSideBar(AutoHideSideBar* sideTabBar);
    void removeFromSideBar();
    int tabIndex() const;

public slots:
    // Takes the target edge from the "Location" property of sender(), so it has to run through a
    // signal from an object that carries it; a direct call has no sender.
    void onAutoHideToActionClicked();
    void setDockWidgetFloating();
    void unpinDockWidget();
    void requestCloseDockWidget();

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
}
