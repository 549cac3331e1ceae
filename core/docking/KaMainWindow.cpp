#include "KaMainWindow.h"

#include "DockManager.h"
#include "KaApplication.h"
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
    : SARibbonMainWindow(parent, true)
    , KaDockManager(new KaMainWindowPrivate(this), CentralAreaModel)
{
    dockManager()->setProperty("TabOnBottom", true);
}

KaMainWindow::~KaMainWindow() = default;

// Declared with the application object in the frame, defined here where the
// main window's type is known (the frame sits below the docking module).
KaMainWindow* KaApplication::mainWindow()
{
    return qobject_cast<KaMainWindow*>(mainWindowWidget());
}
