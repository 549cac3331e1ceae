#include "KaHeldShownStates.h"

#include <chrono>

#include <signal.h>

namespace KaRun
{
HeldShownStates::HeldShownStates(const XServer& x, qint64 pid)
    : m_x(x)
    , m_pid(pid)
    , m_thread([this] { watch(); })
{
}

HeldShownStates::~HeldShownStates()
{
    m_stop = true;
    m_thread.join();
}

void HeldShownStates::watch()
{
    while (!m_stop) {
        if (m_pid > 0 && KaTest::processStopped(m_pid)) {
            // The program sent the state's drawing before it stopped: once
            // the server has drawn it, the screen shows it until the program
            // goes on. The limit catches a server that hangs.
            m_x.settled(180000);
            const QImage screen = m_x.grab();
            {
                std::lock_guard<std::mutex> locker(m_lock);
                m_screens << screen;
            }
            ::kill(pid_t(m_pid), SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_pid > 0 && KaTest::processStopped(m_pid))
        ::kill(pid_t(m_pid), SIGCONT);
}

QList<QImage> HeldShownStates::take()
{
    std::lock_guard<std::mutex> locker(m_lock);
    QList<QImage> screens;
    screens.swap(m_screens);
    return screens;
}

int HeldShownStates::kept()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_screens.size();
}
}
