#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QString>
#include <QWidget>

#include <memory>

class KaProgressManagerBarPrivate;

// The status-bar widget that shows the progress of background tasks, one at a time:
// running tasks take turns every 2000 ms, a finished one shows its result for 2000 ms
// (the bar asks for its text's width and, given less room by the status
// bar, elides it; the whole text is its tool tip), and the widget hides when
// none is left. addTask, updateTaskProgress, finishTask and
// removeTask may be called from any thread; the widgets are touched only on the GUI
// thread, in showNextTask. A process-wide singleton, created on first use on the GUI
// thread. The sigTask... signals tell what each task handed to the bar, in the
// caller's thread, so that whoever feeds the bar can be followed.
class KAWIDGETMODULE_EXPORT KaProgressManagerBar : public QWidget
{
    Q_OBJECT

public:
    struct ST_KA_TASK_INFO
    {
        int nTaskId = -1;
        QString strTaskName;
        int nTaskTotal = 100;
        int nProgress = 0;
        QString strToolTip;
        bool bFinished = false;
        bool bSuccess = false;
        QString strMessage;
        QString strFormat;
    };

    static KaProgressManagerBar* instance();

    // Milliseconds; a new value applies the next time showNextTask sets the timer.
    int finishShowTime() const;
    void setFinishShowTime(int milliseconds);
    int rotationInterval() const;
    void setRotationInterval(int milliseconds);

public slots:
    void addTask(const KaProgressManagerBar::ST_KA_TASK_INFO& stTask);
    void addTask(int nTaskId, const QString& strTaskName, int nTaskTotal = 100, const QString& strFormat = QString());
    void updateTaskProgress(int nTaskId, int nProgress);
    void finishTask(int nTaskId, bool bSuccess = true, const QString& strMessage = QString());
    void removeTask(int nTaskId);

signals:
    // A task was added, moved on or finished; calls for an unknown or duplicate id
    // are not told.
    void sigTaskAdded(int nTaskId, int nTaskTotal);
    void sigTaskProgress(int nTaskId, int nProgress);
    void sigTaskFinished(int nTaskId, bool bSuccess);

private slots:
    void showNextTask(int nFinishTask = -1);

private:
    explicit KaProgressManagerBar(QWidget* parent = nullptr);
    ~KaProgressManagerBar() override;
    // The running width, or the width a finished task's text asks for.
    void fitWidth(const QString& finishedText);

    friend class KaAttributesTestSeam;
    static KaProgressManagerBar* m_pInstance;
    std::unique_ptr<KaProgressManagerBarPrivate> d;
};
