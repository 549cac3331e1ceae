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
};
