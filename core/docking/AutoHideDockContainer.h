/*
 * Declares the sliding panel, which ties together a pinned dock widget, the dock area around it
 * and the tab that opens it; its state is kept in a Private struct.
 */
#pragma once

#include "DockTypes.h"

#include <QFrame>
#include <memory>

class QXmlStreamWriter;

namespace kadock
{
class DockWidget;
class DockAreaWidget;
class DockContainerWidget;
class AutoHideTab;
class AutoHideSideBar;

// The panel that slides out of a side bar with a pinned dock widget in a dock
// area of its own. Child of the dock container.
class KACOREMODULE_EXPORT AutoHideDockContainer : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int sideBarLocation READ sideBarLocation)
public:
    AutoHideDockContainer(DockWidget* dockWidget, SideBarLocation area, DockContainerWidget* parent);
    // Must be defined in the .cpp: unique_ptr can delete Private only where that type is complete.
    ~AutoHideDockContainer() override;

    AutoHideSideBar* autoHideSideBar() const;
    AutoHideTab* autoHideTab() const;
    DockWidget* dockWidget() const;
    int tabIndex() const;
    void addDockWidget(DockWidget* dockWidget);
    SideBarLocation sideBarLocation() const;
    void setSideBarLocation(SideBarLocation sideBarLocation);
    DockAreaWidget* dockAreaWidget() const;
    DockContainerWidget* dockContainer() const;
    // Schedules the panel's deletion and docks its widget at the container's matching side.
    void moveContentsToParent();
    void cleanupAndDelete();
    void toggleView(bool enable);
    void collapseView(bool enable);
    void toggleCollapseState();
    void setSize(int size);
    void resetToInitialDockWidgetSize();
    Qt::Orientation orientation() const;
    // An index of -1 appends the tab at the end of the bar.
    void moveToNewSideBarLocation(SideBarLocation sideBarLocation, int index = -1);
    void updateSize();
    void saveState(QXmlStreamWriter& stream) const;

    // Active only between expanding and collapsing, when it is installed on the application.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateResizeHandleSizeLimitMax();
    struct Private;
    std::unique_ptr<Private> d;
};
}
