/*
 * Keeps a process-wide table of running tasks, each with a stop and a discard function, behind one
 * mutex. A task enters through add() or a Registration, moves its output into place through
 * publish() and leaves through remove(). Two flags that are never cleared steer the quit: stopping
 * affects tasks added later, givenUp blocks publishing.
 */
#include "KaBackgroundTasks.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace
{
struct Entry
{
    std::function<void()> stop;
    std::function<void()> discard;
};

struct Registry
{
    QMutex mutex;
    std::map<int, Entry> tasks;
    int nextId = 1;
    bool stopping = false;
    bool givenUp = false;
};

Registry& registry()
{
    // Never destroyed: a pool thread may still end its task while the
    // process's static objects go away.
    static auto* instance = new Registry;
    return *instance;
}
}

int KaBackgroundTasks::add(std::function<void()> stop, std::function<void()> discard)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const int id = r.nextId++;
    // The functions run with the mutex held, and it is not recursive: calling back into this class
    // from them would deadlock.
    Entry& entry = r.tasks[id] = Entry{std::move(stop), std::move(discard)};
    // A task the pool starts while the program quits ends at once.
    if (r.stopping && entry.stop)
        entry.stop();
    return id;
}

void KaBackgroundTasks::remove(int id)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.tasks.erase(id);
}

bool KaBackgroundTasks::publish(int id, const std::function<bool()>& publish)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Checked under the same lock that discardAll() takes, so output is either fully published
    // before the discard or not at all.
    if (r.givenUp || r.tasks.find(id) == r.tasks.end())
        return false;
    return publish();
}

void KaBackgroundTasks::stopAll()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.stopping = true;
    for (auto& task : r.tasks)
        if (task.second.stop)
            task.second.stop();
}

bool KaBackgroundTasks::discardAll(int waitMs)
{
    Registry& r = registry();
    // On a timeout neither flag is set and nothing is discarded.
    if (!r.mutex.tryLock(waitMs))
        return false;
    r.stopping = true;
    r.givenUp = true;
    // Entries stay in the table; a task ending later still removes its own.
    for (auto& task : r.tasks)
        if (task.second.discard)
            task.second.discard();
    r.mutex.unlock();
    return true;
}

KaBackgroundTasks::Registration::Registration(std::function<void()> stop, std::function<void()> discard)
    : m_id(add(std::move(stop), std::move(discard)))
{
}

KaBackgroundTasks::Registration::~Registration()
{
    remove(m_id);
}
