#pragma once

#include "KaXServer.h"

#include <QImage>
#include <QList>

#include <atomic>
#include <mutex>
#include <thread>

namespace KaRun
{
// The states a program under test, started with KA_HOLD_SHOWN_STATES, holds
// on the screen (a task's finished text, a flash step): a thread of its own
// finds the program stopped on one, grabs the screen and lets the program
// go on. Every wait on the program (its input read, a window shown) goes on
// as it would without the hold, and each held state is kept for the test to
// read however slowly the machine lets it. One per run of the program; the
// server must outlive it.
class HeldShownStates
{
public:
    HeldShownStates(const XServer& x, qint64 pid);
    // A program held at the end is let go.
    ~HeldShownStates();
    HeldShownStates(const HeldShownStates&) = delete;
    HeldShownStates& operator=(const HeldShownStates&) = delete;

    // The screens grabbed while the program held a state since the last
    // take, oldest first; none are kept after.
    QList<QImage> take();
    // How many are kept now (a test waits for one with its own events
    // served: the program's output must not fill its pipe meanwhile).
    int kept();

private:
    void watch();

    const XServer& m_x;
    const qint64 m_pid;
    std::mutex m_lock;
    QList<QImage> m_screens; // under m_lock
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}
