/*
 * Measures a quit from the earliest known request and, on destruction, starts a detached thread
 * that ends the process once the budget is used up. The request time comes from requested, from a
 * watched close or, failing both, from start. Times are monotonic milliseconds, with -1 for none
 * yet.
 */
#include "KaQuitDeadline.h"

#include "KaLogObject.h"
#include "KaLogSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

qint64 KaQuitDeadline::monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

KaQuitDeadline::~KaQuitDeadline()
{
    if (m_requestedAt < 0)
        return;
    // With the 3000 ms budget, a teardown that began 1200 ms after the request gets 1800 ms more,
    // and one that began 3500 ms after it gets 0. The values are copied because the thread
    // outlives this object.
    const qint64 began = monotonicMs() - m_requestedAt;
    const int left = int(qMax<qint64>(0, kBudgetMs - began));
    const int result = m_result;
    // Detached: when the teardown ends sooner, the process ends with it.
    std::thread([left, began, result] {
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
        // When the teardown began tells a slow machine from a bound counted
        // from the wrong moment.
        KaLogInfo() << QStringLiteral("[Quit]:teardown cut short %1 ms after the quit was asked: it began %2 ms after")
                           .arg(kBudgetMs)
                           .arg(began);
        // _exit flushes no stdio buffers, so buffered output has to be written out first.
        flushOutput();
        ::_exit(result);
    }).detach();
}

void KaQuitDeadline::requested(qint64 atMs)
{
    if (m_requestedAt < 0 || atMs < m_requestedAt)
        m_requestedAt = atMs;
}

void KaQuitDeadline::watchClose(QWidget* window)
{
    window->installEventFilter(this);
    // The close that was let through: an ignored one asked nothing.
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &KaQuitDeadline::windowClosed);
}

void KaQuitDeadline::windowClosed()
{
    requested(m_closedAt >= 0 ? m_closedAt : monotonicMs());
}

bool KaQuitDeadline::eventFilter(QObject* watched, QEvent* event)
{
    // Noted before the window handles the event, so time spent in its close handling counts
    // towards the quit.
    if (event->type() == QEvent::Close)
        m_closedAt = monotonicMs();
    return QObject::eventFilter(watched, event);
}

void KaQuitDeadline::start()
{
    if (m_requestedAt < 0)
        m_requestedAt = monotonicMs();
}

int KaQuitDeadline::leftOf(int withinMs, int floorMs) const
{
    const qint64 since = m_requestedAt < 0 ? 0 : monotonicMs() - m_requestedAt;
    // leftOf(2400, 500) gives 1400 when 1000 ms have passed, and the floor of 500 when 2200 have.
    return int(qMax<qint64>(floorMs, withinMs - since));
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
