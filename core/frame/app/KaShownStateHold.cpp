#include "KaShownStateHold.h"

#include <QCoreApplication>
#include <QGuiApplication>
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
    // Laid out and painted where it settles, then a round trip to the
    // window system, which has drawn everything sent before its answer.
    QCoreApplication::processEvents();
    if (drawn)
        drawn->repaint();
    QGuiApplication::sync();
    std::raise(SIGSTOP);
}
