#include "KaQuitDeadline.h"

#include "KaLogSystem.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

KaQuitDeadline::~KaQuitDeadline()
{
    if (!m_clock.isValid())
        return;
    const qint64 left = qMax<qint64>(0, kBudgetMs - m_clock.elapsed());
    const int result = m_result;
    // Detached: when the teardown ends sooner, the process ends with it.
    std::thread([left, result] {
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
        flushOutput();
        ::_exit(result);
    }).detach();
}

void KaQuitDeadline::start()
{
    m_clock.start();
}

void KaQuitDeadline::setResult(int result)
{
    m_result = result;
}

void KaQuitDeadline::flushOutput()
{
    KaLogSystem::instance()->flush();
    std::fflush(stdout);
    std::fflush(stderr);
}
