#pragma once

#include "KaSingleApplication.h"

class KaMainWindow;

// The one application object of the program. Every module finds the main
// window through it to parent its dialogs and message boxes.
class KACOREMODULE_EXPORT KaApplication : public KaSingleApplication
{
    Q_OBJECT
public:
    KaApplication(int& argc, char** argv);
    ~KaApplication() override;

    // The application object; null before construction and after destruction.
    static KaApplication* application();
    // The first top-level widget that is a KaMainWindow, or null.
    static KaMainWindow* mainWindow();
    // The same as a QWidget (found by class name); the parent of dialogs and
    // message boxes.
    static QWidget* mainWindowWidget();
};
