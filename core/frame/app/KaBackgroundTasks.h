#pragma once

#include "KaCoreModuleGlobal.h"

#include <functional>

// Tasks of the thread pool that write files and can end early, known to the
// quit: the program asks them to stop before it waits for the pool, and when
// it has to leave without them, removes what they had written so far. Any
// thread; one process-wide lock guards the list and every call below.
class KACOREMODULE_EXPORT KaBackgroundTasks
{
public:
    // Registers a running task and returns its id. stop asks it to end soon;
    // discard removes its unfinished output. Both run under the lock, so
    // they must not wait for the task.
    static int add(std::function<void()> stop, std::function<void()> discard);
    // The task has ended; its functions are never called after this.
    static void remove(int id);
    // Runs publish (moving finished output into place) under the lock, so
    // that leaving never cuts it in half. False, publish not run, once the
    // process has given its tasks up.
    static bool publish(int id, const std::function<bool()>& publish);

    // Asks every registered task to stop, and every task registered later:
    // for the program's quit.
    static void stopAll();
    // For the moment before the process leaves without waiting: removes the
    // unfinished output of every registered task and refuses every later
    // publish. Waits at most waitMs for a publish under way; false when it
    // could not get the lock in that time.
    static bool discardAll(int waitMs);

    // Sets up a task of its own: registered on construction, removed with it.
    class KACOREMODULE_EXPORT Registration
    {
    public:
        Registration(std::function<void()> stop, std::function<void()> discard);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        int id() const { return m_id; }

    private:
        int m_id;
    };
};
