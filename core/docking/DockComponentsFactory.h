/*
 * Declares an overridable set of create methods for the parts of a dock area's header and the side
 * tabs. Callers reach the shared instance through factory(), which is const, as the create methods
 * are, so no state changes between calls.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

class QWidget;

namespace kadock
{
class DockWidget;
class DockWidgetTab;
class AutoHideTab;
class DockAreaWidget;
class DockAreaTabBar;
class DockAreaTitleBar;

// Creates tabs, tab bars and title bars; one instance serves the whole process.
class KACOREMODULE_EXPORT DockComponentsFactory
{
public:
    virtual ~DockComponentsFactory() = default;
    virtual DockWidgetTab* createDockWidgetTab(DockWidget* dockWidget) const;
    virtual AutoHideTab* createDockWidgetSideTab(QWidget* parent) const;
    virtual DockAreaTabBar* createDockAreaTabBar(DockAreaWidget* dockArea) const;
    virtual DockAreaTitleBar* createDockAreaTitleBar(DockAreaWidget* dockArea) const;

    static const DockComponentsFactory* factory();
};
}
