// Shows a map window as a user sees it: a map widget with map 3 of the
// built-in list (map type with labels, tiles from a server on 127.0.0.1),
// three search results as pins with their names, the status bar with the
// pointer's position and the basemap switcher opened over it. Writes
// <output folder>/mapwidget.png (the screen around the widget, so the
// switcher's popup is in the picture).

#include "KaBaseMapServices.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapSwitchWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaScreenshotTiles.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
    const KaMapInfo map = KaMapManager::instance()->mapInfo(3);
    const int type = 2;
    KaScreenshotTiles::serveTemplate(server,
                                     KaTileUrlTemplate(map.url(type), map.urlSubDomain(type),
                                                       KaTokenGenerator::GetGenerateTokenFun(map, type, false)),
                                     6, false);
    KaScreenshotTiles::serveTemplate(server,
                                     KaTileUrlTemplate(map.label(type), map.labelUrlSubDomain(type),
                                                       KaTokenGenerator::GetGenerateTokenFun(map, type, true)),
                                     6, true);

    KaMapViewManager* manager = KaMapViewManager::instance();
    KaMapWidget* widget = manager->createMapWidget(nullptr);
    widget->resize(1024, 768);
    widget->move(0, 0);
    widget->show();
    widget->switchWidget()->setCurrentMap(3, type);
    KaMapGraphicsView* view = widget->view();
    manager->locationPoints({{QStringLiteral("北城"), QPointF(116.391, 39.907)},
                             {QStringLiteral("河口"), QPointF(121.47, 31.23)},
                             {QStringLiteral("Ridge"), QPointF(112.5, 37.9)}});
    // Wide enough for the tiles served (levels 0 to 6).
    view->setExtent(KaRectangle(1.15e7, 3.1e6, 1.41e7, 5.4e6));
    KaScreenshotTiles::waitForTiles(*view, server);

    // The pointer over the middle of the map, for the position read-out.
    const QPointF middle(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);

    widget->findChild<QToolButton*>(QStringLiteral("SwitchMapButton"))->click();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();

    const QRect area = widget->frameGeometry().united(widget->switchWidget()->frameGeometry());
    const QPixmap screen =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file = QDir(out).filePath(QStringLiteral("mapwidget.png"));
    if (screen.isNull() || !screen.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s (%d tile requests)\n", qPrintable(file), server.requests().size());
    widget->switchWidget()->close();
    delete widget;
    return 0;
}
