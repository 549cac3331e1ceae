#pragma once

#include "KaCoreModuleGlobal.h"

class QWidget;

// Test hook: with KA_HOLD_SHOWN_STATES set, the program stops itself
// (SIGSTOP) once a state shown only for a moment (a flash step, a task's
// finished text) is on the screen, so that a test sees it however slowly it
// reads the screen, and lets the program go on (SIGCONT). Does nothing
// otherwise. GUI thread only.
class KACOREMODULE_EXPORT KaShownStateHold
{
public:
    // Whether a test asked for the hold.
    static bool asked();
    // Called once the state is set: drawn (the widget showing it) is
    // painted and through to the window system before the stop. The events
    // waiting meanwhile are served, so the caller stops whatever would end
    // the state first.
    static void hold(QWidget* drawn);
};
