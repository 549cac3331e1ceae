#pragma once

// Basemap tiles from a server on 127.0.0.1: the settings of the program folder
// in use point the built-in list at the server, which answers every tile of
// the first map's default type over the first start's area (levels 0 to 8)
// with one plain colour, and its label tiles with a clear image.

#include "KaBaseMapServices.h"
#include "KaConfigIni.h"
#include "KaMapManager.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace KaRun
{
const QColor kTileColour(30, 160, 90);

inline QByteArray plainPng(const QColor& colour)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// KaConfigIni must already write the program folder's config.ini. With
// answer, every tile gets that answer instead (a service that stalls, fails).
inline void serveTiles(KaTest::HttpServer& server, const KaTest::HttpRoute* answer = nullptr)
{
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
    const KaMapInfo map = KaMapManager::instance()->mapInfo(0);
    const int type = 1;
    const QByteArray ground = plainPng(kTileColour);
    const QByteArray clear = plainPng(Qt::transparent);
    for (bool label : {false, true}) {
        const KaTileUrlTemplate url(label ? map.label(type) : map.url(type),
                                    label ? map.labelUrlSubDomain(type) : map.urlSubDomain(type),
                                    KaTokenGenerator::GetGenerateTokenFun(map, type, label));
        for (int level = 0; level <= 8; ++level) {
            const int n = 1 << level;
            auto column = [n](double lon) { return std::clamp(int((lon + 180.0) / 360.0 * n), 0, n - 1); };
            auto row = [n](double lat) {
                const double r = lat * M_PI / 180.0;
                return std::clamp(int((1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / M_PI) / 2.0 * n), 0, n - 1);
            };
            for (int y = std::max(0, row(60.0) - 1); y <= std::min(n - 1, row(5.0) + 1); ++y) {
                for (int x = std::max(0, column(60.0) - 1); x <= std::min(n - 1, column(150.0) + 1); ++x) {
                    const QUrl tile(url.expand(KaTileKey(level, y, x)));
                    // By path alone: the signed query differs from one process to the next.
                    if (answer)
                        server.setRoute(tile.path(QUrl::FullyEncoded), *answer);
                    else
                        server.setRoute(tile.path(QUrl::FullyEncoded), 200, label ? clear : ground);
                }
            }
        }
    }
}
}
