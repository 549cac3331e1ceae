#include "KaApplication.h"

#include <QWidget>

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

// Found by class name: the frame sits below the docking module that defines
// the main window, so it cannot name the type.
QWidget* KaApplication::mainWindowWidget()
{
    if (!g_application)
        return nullptr;
    const QWidgetList widgets = topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->inherits("KaMainWindow"))
            return widget;
    }
    return nullptr;
}
