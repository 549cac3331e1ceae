/*
 * Reaches into private state of the attribute table model, its cache thread and the progress bar,
 * so that tests can observe and steer them. The cached rows, the task list and the cursor are read
 * under the owner's lock and handed back as copies. The two pause setters store a function in a
 * static member, so a pause holds for the whole class until it is replaced.
 */
#include "KaAttributesTestSeam.h"

#include "KaAttributeTableModel.h"
#include "KaAttributeTableModel_p.h"
#include "KaProgressManagerBar_p.h"

#include <QMutexLocker>

#include <algorithm>

QList<int> KaAttributesTestSeam::cachedRows(KaAttributeTableModel& model)
{
    QList<int> rows;
    {
        // A shared lock is enough for reading. It ends with the block, so the sort below works on
        // the copy without holding up a writer.
        std::shared_lock<std::shared_mutex> locker(model.d->cacheLock);
        for (int row : model.d->current->keys())
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool KaAttributesTestSeam::isListingDone(KaAttributeTableModel& model)
{
    return model.d->listingDone.load();
}

int KaAttributesTestSeam::knownRowCount(KaAttributeTableModel& model)
{
    return model.d->knownRowCount();
}

qint64 KaAttributesTestSeam::rowFeatureId(KaAttributeTableModel& model, int row)
{
    return model.d->rowFeatureId(row);
}

void KaAttributesTestSeam::stopCacheThread(KaAttributeTableModel& model)
{
    model.d->thread->stopAndJoin();
}

void KaAttributesTestSeam::setPauseBeforeCaching(std::function<void()> pause)
{
    KaCacheDataThread::testPauseBeforeCaching = std::move(pause);
}

void KaAttributesTestSeam::deleteProgressBar()
{
    // Deleting a null pointer does nothing, so the call also works when no bar exists.
    delete KaProgressManagerBar::m_pInstance;
}

QVector<KaProgressManagerBar::ST_KA_TASK_INFO> KaAttributesTestSeam::progressTasks(KaProgressManagerBar* bar)
{
    QMutexLocker locker(&bar->d->mutex);
    return bar->d->tasks;
}

int KaAttributesTestSeam::progressCursor(KaProgressManagerBar* bar)
{
    QMutexLocker locker(&bar->d->mutex);
    return bar->d->cursor;
}

QTimer* KaAttributesTestSeam::progressTimer(KaProgressManagerBar* bar)
{
    return bar->d->timer;
}

void KaAttributesTestSeam::showNextProgressTask(KaProgressManagerBar* bar)
{
    bar->showNextTask();
}

void KaAttributesTestSeam::setPauseBeforeHidingProgress(std::function<void()> pause)
{
    KaProgressManagerBarPrivate::testPauseBeforeHiding = std::move(pause);
}
