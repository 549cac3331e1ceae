#pragma once

#include "KaProgressManagerBar.h"

#include <QAtomicInt>
#include <QMutex>
#include <QVector>

class QProgressBar;
class QTimer;

// The task list and widgets of the KaProgressManagerBar that owns it; each member says
// which threads may touch it.
class KaProgressManagerBarPrivate
{
public:
    // Read and written from any thread.
    QAtomicInt finishShowTime = 2000;
    QAtomicInt rotationInterval = 2000;
    // Whether the rotation timer runs, mirrored for threads other than the GUI thread,
    // which may not ask the timer itself.
    QAtomicInt timerRunning = 0;

    // Guarded by mutex: the task list and the rotation cursor.
    QMutex mutex;
    QVector<KaProgressManagerBar::ST_KA_TASK_INFO> tasks;
    int cursor = -1;

    // GUI thread only.
    QTimer* timer = nullptr;
    QProgressBar* progressBar = nullptr;

    // Index of the task, or -1; the caller holds the mutex.
    int indexOf(int id) const
    {
        if (id < 0)
            return -1;
        for (int i = 0; i < tasks.size(); ++i)
            if (tasks.at(i).nTaskId == id)
                return i;
        return -1;
    }
    // Removes the task at index i and keeps the cursor on the task shown last; the
    // caller holds the mutex.
    void removeAt(int i)
    {
        tasks.remove(i);
        if (cursor >= i)
            --cursor;
    }
};
