#pragma once

#include "KaProgressManagerBar.h"

#include <QList>
#include <QVector>

#include <functional>

class KaAttributeTableModel;
class QTimer;

// What the tests of the attribute table and its tools reach inside their
// classes; nothing in the program calls it.
class KaAttributesTestSeam
{
public:
    // The table model's row order and caches.
    // Rows whose records the current cache holds, in ascending order.
    static QList<int> cachedRows(KaAttributeTableModel& model);
    // The listing of the row order has reached the last row.
    static bool isListingDone(KaAttributeTableModel& model);
    static int knownRowCount(KaAttributeTableModel& model);
    // The feature id of a row whose id is known, from the row order alone.
    static qint64 rowFeatureId(KaAttributeTableModel& model, int row);
    static void stopCacheThread(KaAttributeTableModel& model);
    // Called on the cache thread between reading a page of records and caching
    // them; set it only while no cache thread runs, clear it with nullptr.
    static void setPauseBeforeCaching(std::function<void()> pause);

    // The progress bar's singleton, its task list and its rotation.
    // Deletes the bar, so the next instance() builds a fresh one.
    static void deleteProgressBar();
    static QVector<KaProgressManagerBar::ST_KA_TASK_INFO> progressTasks(KaProgressManagerBar* bar);
    // Index of the task shown last; -1 when none.
    static int progressCursor(KaProgressManagerBar* bar);
    static QTimer* progressTimer(KaProgressManagerBar* bar);
    // What the rotation timer's timeout does.
    static void showNextProgressTask(KaProgressManagerBar* bar);
    // Called by a step that found no task left, after it let go of the task
    // list and before it hides the bar; clear it with nullptr.
    static void setPauseBeforeHidingProgress(std::function<void()> pause);
};
