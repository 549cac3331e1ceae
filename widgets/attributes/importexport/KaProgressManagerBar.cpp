/*
 * Shows several tasks by turns in a single status bar progress bar. Adding, updating, finishing
 * and removing a task change a list under a mutex, while showNextTask turns that list into what
 * the widgets display. A repeating timer drives it at the rotation interval, and adding to an idle
 * bar or finishing a task queues a further step to the widget's thread. A finished task is shown
 * with its outcome for its own time and leaves the list as it is shown. Once a step finds the list
 * empty, the timer stops and the bar hides until another task is added.
 */
#include "KaProgressManagerBar.h"
#include "KaProgressManagerBar_p.h"
#include "KaShownStateHold.h"

#include <QMutexLocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QVector>
#include <QtDebug>

KaProgressManagerBar* KaProgressManagerBar::m_pInstance = nullptr;
std::function<void()> KaProgressManagerBarPrivate::testPauseBeforeHiding;

namespace
{
// The bar's width while tasks run.
const int kRunningWidth = 120;
}

void KaProgressManagerBar::fitWidth(const QString& finishedText)
{
    // A finished task's text asks for its whole width; the status bar gives
    // what room its other widgets leave, and the text is elided to that.
    int width = kRunningWidth;
    if (!finishedText.isEmpty())
        width = qMax(kRunningWidth,
                     d->progressBar->fontMetrics().horizontalAdvance(finishedText) + KaElidedProgressBar::kTextMargin);
    // The text's width is an upper limit, not a demand: with a minimum of 0 the layout may give
    // less. An empty text brings the limit back to 120.
    d->progressBar->setWantedWidth(width);
    setMinimumWidth(0);
    setMaximumWidth(width);
}

KaProgressManagerBar* KaProgressManagerBar::instance()
{
    // Made without a parent on the first call, which must come from the GUI thread since this is a
    // QWidget.
    if (!m_pInstance)
        m_pInstance = new KaProgressManagerBar();
    return m_pInstance;
}

KaProgressManagerBar::KaProgressManagerBar(QWidget* parent)
    : QWidget(parent)
    , d(new KaProgressManagerBarPrivate)
{
    d->timer = new QTimer(this);
    connect(d->timer, &QTimer::timeout, this, [this]() { showNextTask(); });
    d->progressBar = new KaElidedProgressBar(this);
    d->progressBar->setRange(0, 100);
    d->progressBar->setTextVisible(true);
    d->progressBar->setAlignment(Qt::AlignCenter);
    d->progressBar->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->progressBar);
    setMaximumHeight(20);
    setMaximumWidth(kRunningWidth);
    hide();
}

KaProgressManagerBar::~KaProgressManagerBar()
{
    // Only the shared bar clears the pointer, so that a later instance() makes a new one; a bar
    // constructed directly leaves it alone.
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

int KaProgressManagerBar::finishShowTime() const
{
    return d->finishShowTime.loadRelaxed();
}

void KaProgressManagerBar::setFinishShowTime(int milliseconds)
{
    d->finishShowTime.storeRelaxed(milliseconds);
}

int KaProgressManagerBar::rotationInterval() const
{
    return d->rotationInterval.loadRelaxed();
}

void KaProgressManagerBar::setRotationInterval(int milliseconds)
{
    d->rotationInterval.storeRelaxed(milliseconds);
}

void KaProgressManagerBar::addTask(const ST_KA_TASK_INFO& stTask)
{
    // Negative ids are refused because showNextTask takes -1 to mean that no finished task was
    // named.
    if (stTask.nTaskId < 0 || stTask.strTaskName.isEmpty())
        return;
    {
        QMutexLocker locker(&d->mutex);
        if (d->indexOf(stTask.nTaskId) >= 0) {
            locker.unlock();
            qDebug().noquote() << QStringLiteral("任务%1 已存在").arg(stTask.nTaskId);
            return;
        }
        d->tasks.append(stTask);
    }
    // Emitted with the mutex released, so a directly connected slot may call back into the bar.
    emit sigTaskAdded(stTask.nTaskId, stTask.nTaskTotal);
    // A stale answer at worst queues one more rotation step.
    if (!d->timerRunning.loadAcquire())
        QMetaObject::invokeMethod(this, "showNextTask", Qt::QueuedConnection);
}

void KaProgressManagerBar::addTask(int nTaskId, const QString& strTaskName, int nTaskTotal, const QString& strFormat)
{
    qDebug().noquote() << QStringLiteral("添加任务%1[%2]").arg(strTaskName).arg(nTaskId);
    if (nTaskId < 0 || strTaskName.isEmpty())
        return;
    ST_KA_TASK_INFO task;
    task.nTaskId = nTaskId;
    task.strTaskName = strTaskName;
    task.nTaskTotal = nTaskTotal;
    task.strFormat = strFormat;
    addTask(task);
}

void KaProgressManagerBar::updateTaskProgress(int nTaskId, int nProgress)
{
    {
        QMutexLocker locker(&d->mutex);
        const int i = d->indexOf(nTaskId);
        if (i < 0)
            return;
        // Only stored here; the bar shows the new value at the task's next turn.
        d->tasks[i].nProgress = nProgress;
    }
    emit sigTaskProgress(nTaskId, nProgress);
}

void KaProgressManagerBar::finishTask(int nTaskId, bool bSuccess, const QString& strMessage)
{
    qDebug().noquote() << QStringLiteral("任务%1完成").arg(nTaskId);
    {
        QMutexLocker locker(&d->mutex);
        const int i = d->indexOf(nTaskId);
        if (i < 0)
            return;
        ST_KA_TASK_INFO& task = d->tasks[i];
        // The task stays in the list until a step shows its outcome. On failure nProgress keeps
        // its last value, so the bar stays where the work stopped.
        task.bFinished = true;
        task.bSuccess = bSuccess;
        task.strMessage = strMessage;
        if (bSuccess)
            task.nProgress = task.nTaskTotal;
    }
    emit sigTaskFinished(nTaskId, bSuccess);
    QMetaObject::invokeMethod(this, "showNextTask", Qt::QueuedConnection, Q_ARG(int, nTaskId));
}

void KaProgressManagerBar::removeTask(int nTaskId)
{
    QMutexLocker locker(&d->mutex);
    const int i = d->indexOf(nTaskId);
    if (i >= 0)
        d->removeAt(i);
}

void KaProgressManagerBar::showNextTask(int nFinishTask)
{
    if (!d->timer->isActive()) {
        d->timer->start(d->rotationInterval.loadRelaxed());
        // Lets addTask, on whatever thread, learn that steps are already coming without touching
        // the QTimer.
        d->timerRunning.storeRelease(1);
    }
    ST_KA_TASK_INFO task;
    bool finishedDisplay = false;
    {
        QMutexLocker locker(&d->mutex);
        if (d->tasks.isEmpty()) {
            // A rotation step may already have shown and removed the finished task before its
            // queued step arrives. Returning keeps that text up; the running timer's next tick
            // hides the bar.
            if (nFinishTask != -1)
                return;
            // Told stopped under the lock that saw the list empty: a task added
            // after it queues its own step, one added before it was seen.
            d->timer->stop();
            d->timerRunning.storeRelease(0);
            d->cursor = -1;
            locker.unlock();
            if (KaProgressManagerBarPrivate::testPauseBeforeHiding)
                KaProgressManagerBarPrivate::testPauseBeforeHiding();
            d->progressBar->hide();
            fitWidth(QString());
            hide();
            return;
        }
        // Finds nothing for -1 or for a task already removed, and the call then counts as a
        // rotation step.
        int i = d->indexOf(nFinishTask);
        if (i < 0) {
            // A rotation step.
            if (d->cursor == -1)
                d->cursor = 0;
            // A lone task keeps its place. With three tasks and the cursor at -1, successive steps
            // show indexes 1, 2, 0.
            if (d->tasks.size() != 1) {
                ++d->cursor;
                if (d->cursor >= d->tasks.size())
                    d->cursor = 0;
            }
            d->cursor = qBound(0, d->cursor, d->tasks.size() - 1);
            task = d->tasks.at(d->cursor);
            if (task.bFinished) {
                qDebug().noquote() << QStringLiteral("任务%1已完成").arg(task.nTaskId);
                // Rotation reached a finished task before its own step did, so it is shown as
                // finished now and removed below.
                i = d->cursor;
            }
        }
        if (i >= 0) {
            task = d->tasks.at(i);
            d->removeAt(i);
            finishedDisplay = true;
        }
    }
    // The range goes first because QProgressBar ignores a value outside it. A total of 0 gives the
    // busy indicator.
    d->progressBar->setRange(0, task.nTaskTotal);
    d->progressBar->setValue(task.nProgress);
    if (finishedDisplay) {
        QString text = task.strMessage;
        if (text.isEmpty())
            text = task.bSuccess ? tr("%1 Completed").arg(task.strTaskName) : tr("%1 Failed").arg(task.strTaskName);
        d->progressBar->setFormat(text);
        // The tooltip keeps the whole text, which the bar may elide.
        d->progressBar->setToolTip(text);
        fitWidth(text);
        d->progressBar->show();
        show();
        // Its time runs from when it shows, after a test's hold of it.
        d->timer->stop();
        // The whole status bar: its other widgets made room for the text.
        KaShownStateHold::hold(parentWidget() ? parentWidget() : this);
        d->timer->setInterval(d->finishShowTime.loadRelaxed());
        d->timer->start();
        return;
    }
    d->progressBar->setToolTip(task.strToolTip.isEmpty() ? task.strTaskName : task.strToolTip);
    if (task.strFormat.isEmpty())
        d->progressBar->resetFormat();
    else
        d->progressBar->setFormat(task.strFormat);
    fitWidth(QString());
    d->progressBar->show();
    show();
    // Replaces the interval a finished text may have left, and picks up a changed rotation
    // setting.
    d->timer->setInterval(d->rotationInterval.loadRelaxed());
}
