// Start-up time and memory of the program against a bare Qt program.
//
// Without arguments this drives the runs: it starts a virtual X server and a
// tile server on 127.0.0.1, then, five times and alternating who goes first,
// starts itself as the probe (the entry's steps without the splash's minimum
// wait: application object, core, settings, network, main window, show, on an
// empty catalogue) and as the bare program (a QMainWindow painting one
// QImage). Each child prints the monotonic clock at its milestones; times
// count from just before the child was started. Prints the medians, the
// ratio and the machine's load.
//   bench_app_start [runs]

#include "KaApplication.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaEnvionment.h"
#include "KaMapAppWindow.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaNetAccessManager.h"
#include "KaNetworkManager.h"
#include "KaRunTiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{
// The monotonic clock is shared by all processes of the machine, so a child's reading can be
// subtracted from one taken in the driver.
qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A line such as "VmRSS:   123456 kB" loses its first six characters, is trimmed and split at the
// space, leaving 123456. Gives -1 when no such line is found.
qint64 rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writes a name, one space and a number, the form runChild splits again. The flush is needed
// because stdout is a pipe here, and the later _exit does not write out stdio buffers.
void mark(const char* what)
{
    std::printf("%s %lld\n", what, static_cast<long long>(nowNs()));
    std::fflush(stdout);
}

// RSS once the start has settled (the tree's initialisation runs 500 ms after
// the first show), then leave.
void reportMemoryAndQuit()
{
    // Leaving through _exit runs no destructors, so the teardown of the window and the core never
    // adds to a run. It is also why the output is flushed by hand first.
    QTimer::singleShot(1000, [] {
        std::printf("rss %lld\n", static_cast<long long>(rssKb()));
        std::fflush(stdout);
        ::_exit(0);
    });
}

int runProbe(int argc, char** argv)
{
    // Qt reads this attribute while the application object is constructed, so it has to be set
    // before that.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    KaApplication application(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    KaCore::initialize();
    KaEnvionment::instance()->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"),
                                     KaCoreModule::GetDataDir() + QDir::separator() + QStringLiteral("proj"));
    KaNetAccessManager::instance(Qt::BlockingQueuedConnection)->setCacheIsDisabled(false);
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
    KaNetworkManager::Instance();

    KaMapAppWindow window;
    mark("built");
    // Shared by the handlers of all views: whichever view finishes first gives the milestone, and
    // later signals are ignored. It is captured by reference, which holds because this function
    // stays in exec() while the handlers can run.
    bool first = true;
    for (KaMapWidget* widget : KaMapViewManager::instance()->views()) {
        QObject::connect(widget->view(), &KaMapView::renderFinished, &window, [&first] {
            if (!first)
                return;
            first = false;
            mark("rendered");
            reportMemoryAndQuit();
        });
    }
    window.show();
    return application.exec();
}

// The smallest counterpart to the map window: one prepared image copied in paintEvent, with the
// first paint as its "rendered" milestone.
class BareView : public QWidget
{
public:
    BareView()
        : m_image(1280, 800, QImage::Format_ARGB32_Premultiplied)
    {
        m_image.fill(QColor(242, 239, 233));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
        // Ended explicitly so that the painter's work is finished before the time is taken.
        painter.end();
        if (m_first) {
            m_first = false;
            mark("rendered");
            reportMemoryAndQuit();
        }
    }

private:
    QImage m_image;
    bool m_first = true;
};

int runBare(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    // The window takes ownership of the view.
    window.setCentralWidget(new BareView);
    window.resize(1280, 800);
    mark("built");
    window.show();
    return application.exec();
}

// A value of -1 means the child never reported that milestone.
struct Run
{
    double builtMs = -1;
    double renderedMs = -1;
    qint64 rssKb = -1;
};

// Starts this same executable in the given mode, blocks until it ends and turns its printed clock
// readings into times since the start. A child still running after 60 seconds is killed when the
// QProcess is destroyed; milestones it did not print stay at -1.
Run runChild(const QString& mode, const QString& display, const QString& programDir)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KALMORA_PROGRAM_DIR"), programDir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), programDir + QStringLiteral("/run"));
    child.setProcessEnvironment(env);
    // Taken before start(), so creating the process and loading its libraries count as start-up
    // time.
    const qint64 started = nowNs();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    child.waitForFinished(60000);
    Run run;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Skips the empty piece after the last newline and other output that is not a name and a
        // number.
        if (parts.size() != 2)
            continue;
        // Nanoseconds become milliseconds: started at 5,000,000,000 and built at 5,420,000,000
        // gives 420.0.
        if (parts[0] == "built")
            run.builtMs = (parts[1].toLongLong() - started) / 1e6;
        else if (parts[0] == "rendered")
            run.renderedMs = (parts[1].toLongLong() - started) / 1e6;
        else if (parts[0] == "rss")
            run.rssKb = parts[1].toLongLong();
    }
    return run;
}

// For an even count this takes the upper of the two middle values: 10, 20, 30, 40 gives 30. An
// empty list gives -1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll().trimmed());
}

int drive(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // atoi turns text that is not a number into 0, which the lower bound raises to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir root;
    // The probe's program folder: settings pointing at the tile server, an
    // empty catalogue.
    const QString programDir = root.path() + QStringLiteral("/program");
    QDir().mkpath(programDir + QStringLiteral("/config"));
    QDir().mkpath(programDir + QStringLiteral("/run"));
    // The probe gets this folder as XDG_RUNTIME_DIR, which has to be accessible to its owner
    // alone.
    QFile::setPermissions(programDir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KALMORA_PROGRAM_DIR", programDir.toLocal8Bit());
    KaCore::initialize();
    KaConfigIni::setConfigPath(programDir + QStringLiteral("/config/config.ini"));
    // A loopback address keeps update requests on this machine.
    KaConfigIni::setConfig(QStringLiteral("Update"), QStringLiteral("Address"),
                           QStringLiteral("http://127.0.0.1:1/update"));
    KaTest::HttpServer server;
    KaRun::serveTiles(server);

    QProcess xvfb;
    // With -displayfd the X server picks a free display itself and writes its number to the given
    // descriptor, here its stdout, once it is ready. No fixed number can then clash with a running
    // server.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")});
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until the newline. The loop also ends
    // when the server exits or stays silent for 15 seconds.
    while (!number.contains('\n') && xvfb.waitForReadyRead(15000))
        number += xvfb.readAllStandardOutput();
    if (!number.contains('\n')) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Output of "99" and a newline becomes ":99".
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    const QString bareDir = root.path() + QStringLiteral("/bare");
    QDir().mkpath(bareDir + QStringLiteral("/run"));

    std::vector<double> oursBuilt, oursRendered, bareBuilt, bareRendered, oursRss, bareRss;
    std::printf("run  ours: built  rendered  RSS MB | bare: built  rendered  RSS MB\n");
    for (int i = 0; i < runs; ++i) {
        Run ours;
        Run bare;
        // Swapping the order each round keeps file caches warmed by one program from always
        // favouring the other.
        if (i % 2 == 0) {
            ours = runChild(QStringLiteral("--probe"), display, programDir);
            bare = runChild(QStringLiteral("--bare"), display, bareDir);
        } else {
            bare = runChild(QStringLiteral("--bare"), display, bareDir);
            ours = runChild(QStringLiteral("--probe"), display, programDir);
        }
        std::printf("%3d  %11.1f %9.1f %7.1f | %11.1f %9.1f %7.1f\n", i + 1, ours.builtMs, ours.renderedMs,
                    ours.rssKb / 1024.0, bare.builtMs, bare.renderedMs, bare.rssKb / 1024.0);
        oursBuilt.push_back(ours.builtMs);
        oursRendered.push_back(ours.renderedMs);
        oursRss.push_back(ours.rssKb / 1024.0);
        bareBuilt.push_back(bare.builtMs);
        bareRendered.push_back(bare.renderedMs);
        bareRss.push_back(bare.rssKb / 1024.0);
    }
    // Divides the two medians rather than averaging per-round ratios; 600 ms against 200 ms gives
    // 3.00.
    const double ratio = median(oursRendered) / median(bareRendered);
    std::printf("median of %d: start to window built %.1f ms; to first map picture %.1f ms (goal <= 1000)\n", runs,
                median(oursBuilt), median(oursRendered));
    std::printf("bare QMainWindow with one QImage: built %.1f ms, first paint %.1f ms; ratio %.2f\n", median(bareBuilt),
                median(bareRendered), ratio);
    std::printf("RSS after start %.1f MB (goal < 200), bare %.1f MB; tile requests %d; load %s\n", median(oursRss),
                median(bareRss), int(server.requests().size()), qPrintable(load()));
    xvfb.terminate();
    xvfb.waitForFinished(3000);
    return 0;
}
}

int main(int argc, char** argv)
{
    // An argument other than the two modes falls through to drive, which reads it as the number of
    // runs.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--probe"))
        return runProbe(argc, argv);
    if (mode == QLatin1String("--bare"))
        return runBare(argc, argv);
    return drive(argc, argv);
}
