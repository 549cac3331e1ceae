#pragma once

#include "KaCoreModuleGlobal.h"

class QWidget;

// Test hook: with KA_HOLD_SHOWN_STATES set, the program stops itself
// (SIGSTOP) once a state shown only for a moment (a flash step, a task's
// finished text, a notice on the status bar) is on the screen, so that a
// test sees it however slowly it reads the screen, and lets the program go
// on (SIGCONT). Does nothing otherwise. GUI thread only.
class KACOREMODULE_EXPORT KaShownStateHold
{
public:
    // Whether a test asked for the hold.
    static bool asked();
    // Called once the state is set: the layouts asked for are done, drawn
    // (the widget showing it) is painted and sent to the window system
    // before the stop (a test waits for the server to have drawn it). No
    // other event waiting is served; the caller stops whatever would end
    // the state first.
    static void hold(QWidget* drawn);
};
