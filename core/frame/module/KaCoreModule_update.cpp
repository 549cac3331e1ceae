// The facade's update operations: the background check and its start.
#include "KaCoreModule.h"

#include "KaBackgroundUpdateThread.h"

#include <QDebug>

#include <atomic>

namespace
{
// The running update thread; set on the GUI thread, cleared by the thread
// itself when it finishes (hence atomic).
std::atomic<KaBackgroundUpdateThread*> g_updateThread{nullptr};
}

bool KaCoreModule::StartBackgroundCheckUpdate()
{
    if (!g_updateThread.load())
        g_updateThread = new KaBackgroundUpdateThread(nullptr);
    if (g_updateThread.load()->isRunning()) {
        qDebug().noquote() << QStringLiteral("后台更新线程在运行中。");
        return false;
    }
    KaBackgroundUpdateThread* thread = g_updateThread;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(
        thread, &QThread::finished, thread, []() { g_updateThread = nullptr; }, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
    return true;
}

void KaCoreModule::StopBackgroundCheckUpdate()
{
    if (KaBackgroundUpdateThread* thread = g_updateThread.load())
        thread->requestInterruption();
}

bool KaCoreModule::WaitBackgroundCheckUpdate(int msecs)
{
    KaBackgroundUpdateThread* thread = g_updateThread.load();
    return !thread || thread->wait(ulong(qMax(0, msecs)));
}
