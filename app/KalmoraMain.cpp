#include "KalmoraApplicationGlobal.h"

#include "KaAdminLoginDialog.h"
#include "KaApplication.h"
#include "KaBackgroundTasks.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaSystem.h"
#include "KaEnvionment.h"
#include "KaInstanceLock.h"
#include "KaMapAppLanguage.h"
#include "KaMapAppWindow.h"
#include "KaMessageBox.h"
#include "KaNetAccessManager.h"
#include "KaNetworkManager.h"
#include "KaQuitDeadline.h"
#include "KaSplashScreen.h"
#include "KaSystemConfigDialog.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kSplashMinimumMs = 2000;

int g_quitPipe[2] = {-1, -1};
bool g_quitRequested = false;

// The signal's own time goes through the pipe: a busy main thread may read
// it much later, and the quit's bound counts from the request.
extern "C" void onTerminateSignal(int)
{
    const qint64 at = KaQuitDeadline::monotonicMs();
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &at, sizeof at);
}

// The session asks a program to end with SIGTERM (and the terminal with
// SIGINT): leave through the normal quit, so the layout is saved.
void quitOnTerminateSignals(KaQuitDeadline& deadline)
{
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &deadline);
    QObject::connect(notifier, &QSocketNotifier::activated, &deadline, [&deadline] {
        // Writes of a few bytes into a pipe arrive whole.
        qint64 at = 0;
        while (::read(g_quitPipe[0], &at, sizeof at) == ssize_t(sizeof at))
            deadline.requested(at);
        // A quit before the loop runs (the start processes events too) is
        // lost; the flag keeps it for the loop.
        g_quitRequested = true;
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
// From the request: what the pool's tasks get to stop before the process
// leaves without them, and at least kStopFloorMs once the quit gets there.
constexpr int kQuitWaitMs = 2400;
constexpr int kStopFloorMs = 500;

// Leaves the process at once: a worker that does not stop in time must not
// hold the user's quit (the settings were written before the wait).
[[noreturn]] void leaveNow()
{
    // Exports still writing leave no half-written files behind.
    KaBackgroundTasks::discardAll(500);
    qDebug().noquote() << QStringLiteral("直接退出");
    KaQuitDeadline::flushOutput();
    ::_exit(1);
}

// Runs inside aboutToQuit, on the main thread, before the loop returns. The
// window has saved its layout by then; this stops what still runs.
void onQuit(KaApplication& application, KaQuitDeadline& deadline)
{
    deadline.start();
    // A new start from now on runs normally instead of handing over to us.
    application.closeChannel();
    const int waitMs = deadline.leftOf(kQuitWaitMs, kStopFloorMs);
    QElapsedTimer waited;
    waited.start();
    KaCoreModule::StopBackgroundCheckUpdate();
    KaBackgroundTasks::stopAll();
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->activeThreadCount() > 0) {
        qDebug().noquote() << QStringLiteral("等待线程退出。");
        if (!pool->waitForDone(waitMs))
            leaveNow();
    }
    const int left = int(qMax<qint64>(0, waitMs - waited.elapsed()));
    if (!KaCoreModule::WaitBackgroundCheckUpdate(left))
        leaveNow();
}

// Another instance holds the channel: hand over to it, or, when it stays
// silent after the second try, tell the user. True when this start ends.
bool anotherInstanceRuns(KaApplication& application)
{
    if (!application.isRunning() && application.isUnresponsive()) {
        QThread::msleep(1000);
        application.retryChannel();
    }
    if (application.isRunning())
        return true;
    if (!application.isUnresponsive())
        return false;
    KaMessageBox box(nullptr);
    box.setWindowTitle(QCoreApplication::translate("KalmoraMain", "提示"));
    box.setIcon(KaMessageBox::Warning);
    box.setText(QCoreApplication::translate("KalmoraMain", "“卡莫拉”已启动，如后台进程未结束，请检查任务管理器。"));
    box.setStandardButtons(KaMessageBox::Ok);
    box.exec();
    return true;
}

// True when the start goes on.
bool passAdministratorGate()
{
    if (!KaConfigIni::config(QStringLiteral("Admin"), QStringLiteral("MgrCfg"), false).toBool())
        return true;
    switch (RunAdminLoginWindow()) {
    case KaAdminLoginDialog::LoginNoChoice:
    case KaAdminLoginDialog::LoginExit:
        return false;
    case KaAdminLoginDialog::LoginAccepted:
        return RunSystemConfigForm();
    default:
        return true;
    }
}
}

// Entry point the launcher looks up by name after loading this library.
extern "C" KALMORAAPPLICATION_EXPORT int main(int argc, char** argv)
{
    // Before anything opens a file: many open layers need many of them.
    KaSystem::raiseOpenFileLimit();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    KaApplication application(argc, argv);
    // Before the first window: the running-instance notice and the gate speak the user's language too.
    KaMapAppLanguage::applySystemLanguage();
    if (anotherInstanceRuns(application))
        return 0;
    KaQuitDeadline quitDeadline;
    quitOnTerminateSignals(quitDeadline);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

    KaCore::initialize();
    const QString projPath = KaCoreModule::GetDataDir() + QDir::separator() + QStringLiteral("proj");
    KaEnvionment::instance()->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"), projPath);
    KaNetAccessManager::instance(Qt::BlockingQueuedConnection)->setCacheIsDisabled(false);

    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);

    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
    // The update server is a setting, so a deployment (or a test) can move it.
    KaCoreModule* core = KaCoreModule::Instance();
    core->SetUpdateAddress(
        KaConfigIni::config(QStringLiteral("Update"), QStringLiteral("Address"), core->GetUpdateAddress()).toString());
    // Keeps the update installer from replacing files this run uses.
    KaInstanceLock instanceLock(KaCoreModule::GetDataDir());
    instanceLock.lockShared();

    if (!passAdministratorGate())
        return 0;

    KaSplashScreen splash(nullptr);
    splash.show();
    QCoreApplication::processEvents();
    // Counted from when it is up: on a busy machine showing it takes a while.
    QElapsedTimer splashTime;
    splashTime.start();
    KaNetworkManager::Instance();

    KaMapAppWindow window;
    if (!window.buildError().isEmpty()) {
        splash.close();
        KaMessageBox::information(nullptr, window.buildError(), KaMessageBox::Ok);
        return 1;
    }
    const qint64 shown = splashTime.elapsed();
    if (shown < kSplashMinimumMs)
        QThread::msleep(ulong(kSplashMinimumMs - shown));
    quitDeadline.watchClose(&window);
    // Closing the window ends the program, whatever other windows are still up.
    QObject::connect(&window, &KaMapAppWindow::sigClosed, &application, [&quitDeadline] {
        quitDeadline.windowClosed();
        QCoreApplication::quit();
    });
    window.show();
    splash.finish(nullptr);
    application.setWindow(&window);

    const bool started = KaCoreModule::StartBackgroundCheckUpdate();
    qInfo().noquote() << QStringLiteral("启动后台检查更新")
                             + (started ? QStringLiteral("成功。") : QStringLiteral("失败！"));

    QObject::connect(
        &application, &QCoreApplication::aboutToQuit, &application,
        [&application, &quitDeadline] { onQuit(application, quitDeadline); }, Qt::DirectConnection);
    if (g_quitRequested)
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = application.exec();
    quitDeadline.setResult(result);
    application.closeChannel();
    application.setWindow(nullptr);
    return result;
}
