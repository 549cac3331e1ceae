#pragma once

#include "KaDockManager.h"
#include "SARibbonMainWindow.h"

// The ribbon main window base of the application; its dock manager is the
// window's central widget and puts every area's tabs below the content.
class KACOREMODULE_EXPORT KaMainWindow : public SARibbonMainWindow, public KaDockManager
{
    Q_OBJECT
public:
    explicit KaMainWindow(QWidget* parent = nullptr);
    ~KaMainWindow() override;

    // The docking operations take the place of the main window's own ones;
    // the window's central widget stays the dock manager.
    using KaDockManager::addDockWidget;
    using KaDockManager::centralWidget;
    using KaDockManager::removeDockWidget;
    using KaDockManager::setCentralWidget;
};
