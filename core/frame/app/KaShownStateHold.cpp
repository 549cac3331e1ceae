#include "KaShownStateHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <csignal>

bool KaShownStateHold::asked()
{
    static const bool holds = qEnvironmentVariableIsSet("KA_HOLD_SHOWN_STATES");
    return holds;
}

void KaShownStateHold::hold(QWidget* drawn)
{
    if (!asked())
        return;
    // Laid out and painted where it settles; the painting goes out to the
    // window system at once, and the test waits until that has drawn it.
    // Nothing else waiting is served (as a round trip to the window system
    // here would): a box opened meanwhile would keep the state from being
    // held until it is answered. A layout done may ask for its parent's.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (drawn)
        drawn->repaint();
    std::raise(SIGSTOP);
}
