#include "KaApplication.h"

#include "KaMainWindow.h"

namespace
{
KaApplication* g_application = nullptr;
}

KaApplication::KaApplication(int& argc, char** argv)
    : KaSingleApplication(argc, argv)
{
    g_application = this;
}

KaApplication::~KaApplication()
{
    if (g_application == this)
        g_application = nullptr;
}

KaApplication* KaApplication::application()
{
    return g_application;
}

KaMainWindow* KaApplication::mainWindow()
{
    if (!g_application)
        return nullptr;
    const QWidgetList widgets = topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* window = qobject_cast<KaMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

QWidget* KaApplication::mainWindowWidget()
{
    return mainWindow();
}
