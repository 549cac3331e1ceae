// Runs the application's entry as the launcher does and plays one user
// script on its windows from inside the process, printing what it saw.
// Not a test by itself: tst_app_entry starts it as a child process.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
QByteArray g_script;
QElapsedTimer g_clock;
qint64 g_splashShownAt = -1;
qint64 g_windowShownAt = -1;
bool g_acted = false;

void say(const QByteArray& line)
{
    static QList<QByteArray> said;
    // The dialogs are seen on every poll while they are up: once is enough.
    if (line.endsWith(" shown") && said.contains(line))
        return;
    said.append(line);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QWidget* visibleTopLevel(const char* objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String(objectName))
            return widget;
    return nullptr;
}

QWidget* visibleTopLevelOf(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(className))
            return widget;
    return nullptr;
}

// The layer named name among the tree's top rows and their children.
QModelIndex findLayer(QAbstractItemModel* model, const QString& name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex top = model->index(row, 0);
        if (top.data().toString() == name)
            return top;
        if (model->canFetchMore(top))
            model->fetchMore(top);
        for (int child = 0; child < model->rowCount(top); ++child)
            if (model->index(child, 0, top).data().toString() == name)
                return model->index(child, 0, top);
    }
    return QModelIndex();
}

// Makes the layer "points" current and runs the tree's export command, as
// its menu does; false while the tree is not filled yet.
bool askForExport()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* tree = qobject_cast<QTreeView*>(widget);
        if (!tree || !tree->inherits("KaMapTreeWidget") || !tree->model())
            continue;
        const QModelIndex layer = findLayer(tree->model(), QStringLiteral("points"));
        if (!layer.isValid())
            return false;
        tree->setCurrentIndex(layer);
        // The command's dialog runs a loop of its own: not inside this poll.
        QTimer::singleShot(
            0, tree, [tree] { QMetaObject::invokeMethod(tree, "slotExportLayerActionTriggered", Q_ARG(bool, false)); });
        return true;
    }
    return false;
}

void click(QWidget* window, const QString& text)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isEnabled()) {
            button->click();
            return;
        }
}

// Goes with the application object, and takes far longer than any quit may.
class StuckInTeardown : public QObject
{
public:
    using QObject::QObject;
    ~StuckInTeardown() override { QThread::sleep(30); }
};

// A task on the global pool that ignores the quit's stop and outlasts any
// wait of the test, however slow the machine: the quit must leave without it.
void startTaskThatOutlivesTheTest()
{
    QThreadPool::globalInstance()->start([] { QThread::sleep(3600); });
}

void poll()
{
    const qint64 now = g_clock.elapsed();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->inherits("KaMessageBox"))
            continue;
        QStringList texts;
        for (QLabel* label : widget->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        say("message: " + texts.join(QLatin1Char('|')).toUtf8() + " after " + QByteArray::number(now) + " ms");
        widget->close();
        return;
    }
    if (QWidget* login = visibleTopLevel("KaAdminLoginDialog")) {
        say("login shown");
        if (g_script.startsWith("login-exit") || !g_script.startsWith("login-")) {
            click(login, QStringLiteral("退出"));
        } else if (g_script.startsWith("login-skip")) {
            click(login, QStringLiteral("跳过"));
        } else {
            const QString password = QString::fromLocal8Bit(qgetenv("KA_DRIVER_PASSWORD"));
            for (QLineEdit* box : login->findChildren<QLineEdit*>())
                box->setText(password);
            click(login, QStringLiteral("登录"));
        }
        return;
    }
    if (QWidget* form = visibleTopLevel("KaSystemConfigDialog")) {
        say("form shown");
        click(form, g_script.endsWith("form-continue") ? QStringLiteral("继续") : QStringLiteral("退出"));
        return;
    }
    if (QWidget* dialog = visibleTopLevelOf("KaExportPropertyDialog")) {
        auto* path = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"));
        if (!path || !ok)
            return;
        path->setText(QString::fromLocal8Bit(qgetenv("KA_DRIVER_EXPORT")));
        ok->click();
        say("export started");
        return;
    }
    if (g_acted)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !qobject_cast<QMainWindow*>(widget))
            continue;
        // The export runs until the test ends the program.
        if (g_script.startsWith("export")) {
            if (!askForExport())
                return;
            g_acted = true;
            say("export asked");
            if (g_script.endsWith("long-task")) {
                startTaskThatOutlivesTheTest();
                say("task started");
            }
            return;
        }
        // The main thread is busy for 2.5 s after the quit is asked, and the
        // teardown holds on to the end: the quit's bound must count from the
        // request. The signal comes from inside, so that it surely falls
        // before the busy time, however late a loaded machine runs the test.
        if (g_script.startsWith("busy-")) {
            g_acted = true;
            new StuckInTeardown(qApp);
            QTimer::singleShot(0, widget, [widget] {
                if (g_script == "busy-close") {
                    say("closing");
                    widget->close();
                } else {
                    say("busy");
                    std::raise(SIGTERM);
                }
                QThread::msleep(2500);
            });
            return;
        }
        g_acted = true;
        say("window shown: " + widget->windowTitle().toUtf8());
        say("splash up for " + QByteArray::number(g_windowShownAt - g_splashShownAt) + " ms");
        say("number: " + QLocale().toString(12345.5, 'f', 1).toUtf8());
        if (g_script.endsWith("long-task")) {
            startTaskThatOutlivesTheTest();
            say("task started");
        }
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        return;
    }
}

// Show events arrive while show() runs: the splash is seen even though the
// main thread gives the poll no turn while it is up.
class ShowWatcher : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return false;
        if (g_splashShownAt < 0 && widget->objectName() == QLatin1String("KaSplashScreen")) {
            g_splashShownAt = g_clock.elapsed();
            say("splash shown");
        } else if (g_windowShownAt < 0 && qobject_cast<QMainWindow*>(widget)) {
            g_windowShownAt = g_clock.elapsed();
        }
        return false;
    }
};

void startPolling()
{
    g_clock.start();
    QCoreApplication::instance()->installEventFilter(new ShowWatcher(QCoreApplication::instance()));
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &poll);
    timer->start(10);
}
}
Q_COREAPP_STARTUP_FUNCTION(startPolling)

int main(int argc, char** argv)
{
    g_script = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    void* library = ::dlopen(KA_APPLICATION_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 100;
    }
    auto* entry = reinterpret_cast<int (*)(int, char**)>(::dlsym(library, "main"));
    if (!entry)
        return 101;
    char* arguments[] = {argv[0], nullptr};
    const int result = entry(1, arguments);
    say("main returned " + QByteArray::number(result));
    return result;
}
