#pragma once

#include "KaCoreModuleGlobal.h"

#include <QObject>
#include <memory>

class QWindow;

namespace kadock
{
class DockManager;
class DockWidget;
class DockWidgetTab;
class FloatingDockContainer;

// Follows the keyboard focus and marks the focused dock widget, its tab, area
// and title bar with the dynamic property "focused". Child of its manager.
class KACOREMODULE_EXPORT DockFocusController : public QObject
{
    Q_OBJECT
public:
    explicit DockFocusController(DockManager* dockManager);
    ~DockFocusController() override;

    void notifyWidgetOrAreaRelocation(QWidget* relocatedWidget);
    void notifyFloatingWidgetDrop(FloatingDockContainer* floatingWidget);
    DockWidget* focusedDockWidget() const;
    void setDockWidgetTabFocused(DockWidgetTab* tab);
    void clearDockWidgetFocus(DockWidget* dockWidget);
    void setDockWidgetTabPressed(bool value);

private slots:
    void onApplicationFocusChanged(QWidget* old, QWidget* now);
    void onFocusWindowChanged(QWindow* focusWindow);
    void onFocusedDockAreaViewToggled(bool open);
    void onStateRestored();
    void onDockWidgetVisibilityChanged(bool visible);

public slots:
    void setDockWidgetFocused(kadock::DockWidget* focusedNow);

private:
    void updateDockWidgetFocus(DockWidget* dockWidget);

    struct Private;
    std::unique_ptr<Private> d;
};
}
