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
QByteArray toPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A street-map-like tile: light ground, a few roads, its key in a corner.
QByteArray mapTile(int level, int column, int row)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(QColor(242, 239, 233));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255), 7));
    const int step = 64;
    for (int i = step / 2; i < 256; i += step) {
        painter.drawLine(i, 0, i, 256);
        painter.drawLine(0, i, 256, i);
    }
    painter.setPen(QPen(QColor(250, 205, 120), 9));
    painter.drawLine(0, 256 - (column * 37 + row * 11) % 256, 256, (row * 53) % 256);
    painter.fillRect(QRect(150, 40, 60, 40), QColor(200, 225, 190));
    painter.setPen(QColor(160, 160, 160));
    painter.drawText(QRect(4, 4, 120, 16), Qt::AlignLeft, QStringLiteral("%1/%2/%3").arg(level).arg(column).arg(row));
    painter.end();
    return toPng(image);
}

// A label tile: transparent with one place name.
QByteArray labelTile(int level, int column, int row)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    const QStringList names{QStringLiteral("北城"), QStringLiteral("河口"), QStringLiteral("Ridge"),
                            QStringLiteral("东湖"), QStringLiteral("Harbour")};
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(QRect(60, 100, 140, 30), Qt::AlignCenter, names.at((level + column * 3 + row * 7) % names.size()));
    painter.end();
    return toPng(image);
}

// Serves every tile of the template for levels 0 to maxLevel.
void serveTemplate(KaTest::HttpServer& server, const KaTileUrlTemplate& url, int maxLevel, bool label)
{
    for (int level = 0; level <= maxLevel; ++level) {
        for (int row = 0; row < (1 << level); ++row) {
            for (int column = 0; column < (1 << level); ++column) {
                const QUrl tile(url.expand(KaTileKey(level, row, column)));
                const QString target = tile.path(QUrl::FullyEncoded) + QLatin1Char('?') + tile.query(QUrl::FullyEncoded);
                server.setRoute(target, 200, label ? labelTile(level, column, row) : mapTile(level, column, row));
            }
        }
    }
}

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

void waitForTiles(KaMapGraphicsView& view, KaTest::HttpServer& server)
{
    QElapsedTimer clock;
    clock.start();
    int served = -1;
    while (clock.elapsed() < 15000) {
        QEventLoop loop;
        QObject::connect(&view, &KaMapView::renderFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const int now = server.requests().size();
        if (now == served && !view.isRendering())
            break;
        served = now;
    }
}
}

int main(int argc, char** argv)
{
    // A program folder of its own, so nothing is written into the build tree.
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    KaConfigIni::setConfig(group, QStringLiteral("ListServer"), server.baseUrl());
    KaConfigIni::setConfig(group, QStringLiteral("WmtsOrigin"), server.baseUrl());

    // Map 3 of the built-in list, its map type with labels, as the map widget builds it.
    const KaMapInfo map = KaMapManager::instance()->mapInfo(3);
    const int type = 2;
    KaRectangle extent;
    const KaTiledInfo tiling = KaTiledInfo::mercator(extent, 22, map.tileSize());
    const KaTokenFunction baseToken = KaTokenGenerator::GetGenerateTokenFun(map, type, false);
    const KaTokenFunction labelToken = KaTokenGenerator::GetGenerateTokenFun(map, type, true);
    serveTemplate(server, KaTileUrlTemplate(map.url(type), map.urlSubDomain(type), baseToken), 6, false);
    serveTemplate(server, KaTileUrlTemplate(map.label(type), map.labelUrlSubDomain(type), labelToken), 6, true);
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
    view.setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
    waitForTiles(view, server);
    const QString viewFile = QDir(out).filePath(QStringLiteral("basemaps-view.png"));
    if (!view.grab().save(viewFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(viewFile));
        return 1;
    }
    std::printf("%s (%d tile requests)\n", qPrintable(viewFile), server.requests().size());

    KaMapManager::instance()->appendCustomMapInfo(
        userSource(1000, QStringLiteral("我的影像"), QStringLiteral("https://{s}.tiles.example.com/{z}/{x}/{y}.jpg")));
    KaMapManager::instance()->appendCustomMapInfo(
        userSource(1001, QStringLiteral("Survey 2024"), QStringLiteral("https://survey.example.org/wmts/{z}/{y}/{x}")));
    KaLayersManagerDialog dialog;
    dialog.selectMap(3);
    dialog.show();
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
