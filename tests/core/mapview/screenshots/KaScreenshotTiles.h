#pragma once

// Tiles for the screenshot programs: drawn street-map and label tiles served
// by a local server, and a wait until a view has all it asked for.

#include "KaMapGraphicsView.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace KaScreenshotTiles
{
inline QByteArray toPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A street-map-like tile: light ground, a few roads, its key in a corner.
inline QByteArray mapTile(int level, int column, int row)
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
inline QByteArray labelTile(int level, int column, int row)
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
inline void serveTemplate(KaTest::HttpServer& server, const KaTileUrlTemplate& url, int maxLevel, bool label)
{
    for (int level = 0; level <= maxLevel; ++level) {
        for (int row = 0; row < (1 << level); ++row) {
            for (int column = 0; column < (1 << level); ++column) {
                const QUrl tile(url.expand(KaTileKey(level, row, column)));
                const QString target =
                    tile.path(QUrl::FullyEncoded) + QLatin1Char('?') + tile.query(QUrl::FullyEncoded);
                server.setRoute(target, 200, label ? labelTile(level, column, row) : mapTile(level, column, row));
            }
        }
    }
}

// Renders until the server gets no more requests and the view is idle.
inline void waitForTiles(KaMapGraphicsView& view, KaTest::HttpServer& server)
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
