#pragma once

#include "KaProgressManagerBar.h"

#include <QAtomicInt>
#include <QMutex>
#include <QProgressBar>
#include <QVector>

#include <functional>

class QTimer;

// The bar's progress bar: asks for the width of its whole text and, given
// less by the status bar, shows the text elided to the room it has (the
// whole text is its tool tip).
class KaElidedProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

    // Room for the bar's frame on both sides of its text.
    static const int kTextMargin = 16;

    // The width asked for; 0 for the progress bar's own.
    void setWantedWidth(int width)
    {
        m_wantedWidth = width;
        updateGeometry();
    }
    QString text() const override
    {
        return fontMetrics().elidedText(QProgressBar::text(), Qt::ElideRight, qMax(0, width() - kTextMargin));
    }
    QSize sizeHint() const override
    {
        const QSize own = QProgressBar::sizeHint();
        return m_wantedWidth > 0 ? QSize(m_wantedWidth, own.height()) : own;
    }
    QSize minimumSizeHint() const override
    {
        // The progress bar's own minimum asks for its size hint's width, which
        // is the whole text's here: an elided text may shrink to the own one.
        return QSize(QProgressBar::sizeHint().width(), QProgressBar::minimumSizeHint().height());
    }

private:
    int m_wantedWidth = 0;
};

// The task list and widgets of the KaProgressManagerBar that owns it; each member says
// which threads may touch it.
class KaProgressManagerBarPrivate
{
public:
    // Read and written from any thread.
    QAtomicInt finishShowTime = 2000;
    QAtomicInt rotationInterval = 2000;
    // Whether the rotation timer runs, mirrored for threads other than the GUI thread,
    // which may not ask the timer itself. Cleared only under mutex, by the step
    // that found the task list empty.
    QAtomicInt timerRunning = 0;
    // Called on the GUI thread by a step that found no task, between leaving
    // the lock and hiding the bar; set it only while no step runs.
    static std::function<void()> testPauseBeforeHiding;

    // Guarded by mutex: the task list and the rotation cursor.
    QMutex mutex;
    QVector<KaProgressManagerBar::ST_KA_TASK_INFO> tasks;
    int cursor = -1;

    // GUI thread only.
    QTimer* timer = nullptr;
    KaElidedProgressBar* progressBar = nullptr;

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
