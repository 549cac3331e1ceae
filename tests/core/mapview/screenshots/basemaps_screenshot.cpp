// Shows the basemaps as a user sees them: a map view with map 3 of the
// built-in list (map type and its label layer) fetched from a tile server on
// 127.0.0.1, and the map-source management dialog holding two user sources.
// Writes <output folder>/basemaps-view.png and basemaps-manager.png.

#include "KaBaseMapServices.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaCustomWebTiledLayer.h"
#include "KaLayersManagerDialog.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaScreenshotTiles.h"
#include "KaSpatialReference.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"
#include "KaTiledInfo.h"
#include "KaTokenGenerator.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace
{
// Fills address slots 1 and 2, the second being the first with a query appended, so url must not
// carry a query already. Projection 3857 is Web Mercator.
KaCustomMapInfo userSource(int id, const QString& name, const QString& url)
{
    KaCustomMapInfo info;
    info.setId(id);
    info.setName(name);
    info.setProj(3857);
    info.setTileSize(256);
    info.setEnable(true);
    info.setUrl(1, url);
    info.setUrl(2, url + QStringLiteral("?style=map"));
    return info;
}
}

int main(int argc, char** argv)
{
    // A program folder of its own, so nothing is written into the build tree.
    QTemporaryDir programDir;
    // Set before the application and KaCore start, so the folder is in place for whatever they
    // look up.
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    // The server's address is known only at run time. It goes into the settings after the config
    // path is set and before KaMapManager is first used, so that map 3 gets local addresses.
    KaConfigIni::setConfig(group, QStringLiteral("ListServer"), server.baseUrl());
    KaConfigIni::setConfig(group, QStringLiteral("WmtsOrigin"), server.baseUrl());

    // Map 3 of the built-in list, its map type with labels, as the map widget builds it.
    const KaMapInfo map = KaMapManager::instance()->mapInfo(3);
    // One type number picks the map address, its label address and both token functions; they have
    // to stay in step.
    const int type = 2;
    KaRectangle extent;
    const KaTiledInfo tiling = KaTiledInfo::mercator(extent, 22, map.tileSize());
    const KaTokenFunction baseToken = KaTokenGenerator::GetGenerateTokenFun(map, type, false);
    const KaTokenFunction labelToken = KaTokenGenerator::GetGenerateTokenFun(map, type, true);
    // Levels 0 to 6 make 1 + 4 + ... + 4096 = 5461 tiles per template, drawn up front. Template,
    // subdomains and token match those given to the layers below, since a route is registered for
    // an exact path and query.
    KaScreenshotTiles::serveTemplate(server, KaTileUrlTemplate(map.url(type), map.urlSubDomain(type), baseToken), 6,
                                     false);
    KaScreenshotTiles::serveTemplate(
        server, KaTileUrlTemplate(map.label(type), map.labelUrlSubDomain(type), labelToken), 6, true);
    KaCustomWebTiledLayer basemap(map.name(), map.url(type), map.urlSubDomain(type), tiling, extent, baseToken);
    KaCustomWebTiledLayer labels(map.name(), map.label(type), map.labelUrlSubDomain(type), tiling, extent, labelToken);
    basemap.setIndex(map.id());
    labels.setIndex(map.id());

    KaMapGraphicsView view;
    view.resize(1024, 768);
    view.setCachingEnabled(false);
    std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(map.proj()));
    view.setSpatialReference(mercator.get());
    view.setLayers({&basemap, &labels});
    view.show();
    // In Web Mercator metres: 8.5e6 across 1024 pixels is about 8300 per pixel, between levels 4
    // and 5 for 256-pixel tiles and so within the levels served. A much closer extent would ask
    // for tiles that have no route.
    view.setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
    // Returns when a round brings no new request and the view is idle, or after about 15 seconds,
    // so the picture is taken either way.
    KaScreenshotTiles::waitForTiles(view, server);
    const QString viewFile = QDir(out).filePath(QStringLiteral("basemaps-view.png"));
    if (!view.grab().save(viewFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(viewFile));
        return 1;
    }
    std::printf("%s (%d tile requests)\n", qPrintable(viewFile), server.requests().size());

    // Both sources are added before the dialog is constructed, so they are in the catalogue when
    // it starts.
    KaMapManager::instance()->appendCustomMapInfo(
        userSource(1000, QStringLiteral("我的影像"), QStringLiteral("https://{s}.tiles.example.com/{z}/{x}/{y}.jpg")));
    KaMapManager::instance()->appendCustomMapInfo(
        userSource(1001, QStringLiteral("Survey 2024"), QStringLiteral("https://survey.example.org/wmts/{z}/{y}/{x}")));
    KaLayersManagerDialog dialog;
    dialog.selectMap(3);
    dialog.show();
    // Runs the event loop for 300 ms so that pending layout and paint events are handled before
    // the dialog is grabbed.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const QString dialogFile = QDir(out).filePath(QStringLiteral("basemaps-manager.png"));
    if (!dialog.grab().save(dialogFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(dialogFile));
        return 1;
    }
    std::printf("%s\n", qPrintable(dialogFile));
    return 0;
}
