/*
 * Builds the default tabs, tab bars and title bars, and holds the one factory object that
 * factory() hands out. The create methods keep no pointer to what they return.
 */
#include "DockComponentsFactory.h"

#include "AutoHideTab.h"
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockWidgetTab.h"

#include <memory>

namespace kadock
{
namespace
{
// Created during static initialization and deleted at exit. The pointer is const, so it cannot be
// replaced at run time.
const std::unique_ptr<DockComponentsFactory> s_factory(new DockComponentsFactory);
}

DockWidgetTab* DockComponentsFactory::createDockWidgetTab(DockWidget* dockWidget) const
{
    return new DockWidgetTab(dockWidget);
}

AutoHideTab* DockComponentsFactory::createDockWidgetSideTab(QWidget* parent) const
{
    return new AutoHideTab(parent);
}

DockAreaTabBar* DockComponentsFactory::createDockAreaTabBar(DockAreaWidget* dockArea) const
{
    return new DockAreaTabBar(dockArea);
}

DockAreaTitleBar* DockComponentsFactory::createDockAreaTitleBar(DockAreaWidget* dockArea) const
{
    return new DockAreaTitleBar(dockArea);
}

const DockComponentsFactory* DockComponentsFactory::factory()
{
    return s_factory.get();
}
}
