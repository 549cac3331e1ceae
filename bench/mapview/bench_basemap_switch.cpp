// Switching a 1920 x 1080 map view back to a basemap whose tile layers and
// tiles it has cached, from the switch to renderFinished(), against a plain
// refresh() of the same view in the same run. Tiles come from a server on
// 127.0.0.1; no switch may ask it for anything. Runs interleaved; prints the
// median of each and their ratio.
//   bench_basemap_switch [rounds]

#include "KaBaseMapServices.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapSwitchWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaTestHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
QByteArray png(const QColor& color)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(color);
    for (int y = 0; y < 256; y += 16)
        for (int x = 0; x < 256; ++x)
            image.setPixelColor(x, y, color.darker(130));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Milliseconds from action() to the view's next renderFinished(); handler
// gets the part spent in action() itself.
double timeRender(KaMapGraphicsView* view, const std::function<void()>& action, double* handler = nullptr)
{
    QEventLoop loop;
    QObject::connect(view, &KaMapView::renderFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    action();
    if (handler)
        *handler = clock.nsecsElapsed() / 1e6;
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}

// Renders until no tile is asked for any more.
void settle(KaMapGraphicsView* view, KaTest::HttpServer& server)
{
    int served = -1;
    for (int i = 0; i < 60; ++i) {
        timeRender(view, [view]() { view->refresh(); });
        QEventLoop wait;
        QTimer::singleShot(200, &wait, &QEventLoop::quit);
        wait.exec();
        const int now = server.requests().size();
        if (now == served && !view->isRendering())
            return;
        served = now;
    }
}

// Lets the repaints and deletions left by the last run happen, so that
// neither run pays for the one before.
void quiesce()
{
    QEventLoop wait;
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    KaCore::initialize();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
    server.setRoute(QStringLiteral("/img_w/wmts"), 200, png(QColor(90, 120, 70)));
    server.setRoute(QStringLiteral("/cia_w/wmts"), 200, png(QColor(0, 0, 0, 0)));
    server.setRoute(QStringLiteral("/vec_w/wmts"), 200, png(QColor(240, 236, 226)));
    server.setRoute(QStringLiteral("/cva_w/wmts"), 200, png(QColor(0, 0, 0, 0)));

    KaMapWidget* widget = KaMapViewManager::instance()->createMapWidget(nullptr);
    widget->resize(1920, 1080);
    widget->show();
    KaMapGraphicsView* view = widget->view();
    KaMapSwitchWidget* switcher = widget->switchWidget();
    // Both types of map 3, each with its label layer, built and their tiles fetched.
    switcher->setCurrentMap(3, 1);
    view->setExtent(KaRectangle(1.25e7, 3.5e6, 1.32e7, 4.5e6));
    settle(view, server);
    switcher->setCurrentMap(3, 2);
    settle(view, server);

    const int requestsBefore = server.requests().size();
    std::vector<double> switches, refreshes, handlers, saves;
    int type = 2;
    for (int i = 0; i < rounds; ++i) {
        quiesce();
        refreshes.push_back(timeRender(view, [view]() { view->refresh(); }));
        type = type == 2 ? 1 : 2;
        double handler = 0;
        quiesce();
        switches.push_back(timeRender(
            view, [switcher, type]() { switcher->setCurrentMap(3, type); }, &handler));
        handlers.push_back(handler);
        // The state a switch keeps is written shortly after it; written here,
        // between the runs, it can fall into no measured span.
        QElapsedTimer save;
        save.start();
        KaMapManager::instance()->flushStatus();
        saves.push_back(save.nsecsElapsed() / 1e6);
    }
    const int requests = server.requests().size() - requestsBefore;
    const double switchMedian = median(switches);
    const double refreshMedian = median(refreshes);
    std::printf("switch back to a cached basemap: median %.2f ms\n", switchMedian);
    std::printf("  of which the switch handler (layers set): median %.2f ms\n", median(handlers));
    std::printf("  state saved after the render:     median %.2f ms\n", median(saves));
    std::printf("plain refresh:                   median %.2f ms\n", refreshMedian);
    std::printf("ratio %.2f (goal <= 1.2), tile requests during the runs: %d (goal 0)\n", switchMedian / refreshMedian,
                requests);
    delete widget;
    return requests == 0 ? 0 : 1;
}
