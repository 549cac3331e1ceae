#include "KaMainWindow.h"

#include "DockManager.h"
#include "KaDockManager_p.h"

namespace
{
class KaMainWindowPrivate : public KaDockManagerPrivate
{
public:
    using KaDockManagerPrivate::KaDockManagerPrivate;
};
}

KaMainWindow::KaMainWindow(QWidget* parent)
    : SARibbonMainWindow(parent, true), KaDockManager(new KaMainWindowPrivate(this), CentralAreaModel)
{
    dockManager()->setProperty("TabOnBottom", true);
}

KaMainWindow::~KaMainWindow() = default;
