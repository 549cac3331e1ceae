#include "KaXServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace KaTest
{
namespace
{
// The state letter of a process or thread (its /proc folder); empty when it
// is gone.
QByteArray state(const QString& task)
{
    QFile stat(task + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    // The state follows the name in parentheses, which may hold blanks.
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 ? line.mid(end + 2, 1) : QByteArray();
}

// A thread of the process asleep in a poll: nothing woke it since it went
// to sleep. A thread woken is runnable at once, whether it runs yet or not.
bool asleepInPoll(const QString& task)
{
    QFile wchan(task + QStringLiteral("/wchan"));
    return state(task) == "S" && wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

// Whether the process has ended: gone, or a zombie its parent (often this
// test, busy in this very wait) has not reaped yet.
bool ended(qint64 pid)
{
    const QByteArray now = state(QStringLiteral("/proc/%1").arg(pid));
    return now.isEmpty() || now == "Z" || now == "X";
}

// Whether the program has read and handled all its X events: its main
// thread and the thread that reads the X connection (QXcbEventQueue) both
// asleep in their polls, and no wake-up waiting in any of its event fds.
// The reader drains the connection before it sleeps and wakes the main
// thread through an event fd for whatever it read.
bool idle(qint64 pid)
{
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    if (!asleepInPoll(process))
        return false;
    bool reader = false;
    const QDir tasks(process + QStringLiteral("/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QXcbEventQueue") {
            if (!asleepInPoll(tasks.filePath(task)))
                return false;
            reader = true;
        }
    }
    if (!reader)
        return false;
    const QDir fds(process + QStringLiteral("/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1) <= 0
            || !QByteArray(target).contains("eventfd"))
            continue;
        QFile info(process + QStringLiteral("/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& field : info.readAll().split('\n')) {
            if (field.startsWith("eventfd-count:") && field.mid(14).trimmed() != "0")
                return false;
        }
    }
    return true;
}
}

bool processStopped(qint64 pid)
{
    return state(QStringLiteral("/proc/%1").arg(pid)) == "T";
}

bool xServerIdle(qint64 pid, int timeoutMs)
{
    // One thread, which sleeps only once no client has a request waiting.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (ended(pid))
            return false;
        if (asleepInPoll(QStringLiteral("/proc/%1").arg(pid)))
            return true;
        QThread::msleep(5);
    }
    return false;
}

bool xClientCaughtUp(const QString& display, const QString& window, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 pid = xWindowProcess(display, window);
    if (pid <= 0)
        return false;
    while (clock.elapsed() < timeoutMs) {
        if (ended(pid))
            return false;
        if (idle(pid))
            return true;
        QThread::msleep(10);
    }
    return false;
}
}
