#pragma once

// The main window's ribbon as a screen grab shows it: its File button, its
// categories as the words right of File, and its buttons found by their
// icons. For tests that drive the real program under their own X server.

#include "KaXInput.h"

#include <QList>
#include <QPainter>
#include <QPair>
#include <QSvgRenderer>

namespace KaRun
{
// A ribbon button's icon (an SVG of the modules' resources) drawn as the
// ribbon draws it.
inline QImage ribbonIcon(const QString& svg)
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        QSvgRenderer(svg).render(&painter);
    }
    return onBackground(icon, QColor(0xF8, 0xF8, 0xF8));
}

// The middle of the ribbon button with the icon once it shows, or a null
// point.
inline QPoint findRibbonButton(const XServer& x, const QString& svg, int timeoutMs = 15000)
{
    const QImage icon = ribbonIcon(svg);
    QPoint at;
    waitUntil(
        [&] {
            const QImage screen = x.grab();
            return !(at = findPicture(screen, icon, QRect(0, 0, screen.width(), 170))).isNull();
        },
        timeoutMs);
    return at.isNull() ? at : at + QPoint(16, 16);
}

// The File button: the rows of blue that begin within 60 px of the window's
// left (at origin), among its first rows.
inline QRect findFileButton(const QImage& screen, const QPoint& origin = QPoint(), int rows = 80)
{
    QRect file;
    auto blue = [&screen](int x, int y) { return qBlue(screen.pixel(x, y)) > 180 && qRed(screen.pixel(x, y)) < 110; };
    for (int y = origin.y(); y < origin.y() + rows; ++y) {
        // The button is some 23 rows tall: a blue line further down (the
        // default line of a line style gallery) is none of it.
        if (!file.isNull() && y > file.top() + 30)
            break;
        int x = origin.x();
        while (x < origin.x() + 60 && !blue(x, y))
            ++x;
        int end = x;
        while (end < origin.x() + 200 && blue(end, y))
            ++end;
        if (x < origin.x() + 60 && end - x >= 40)
            file |= QRect(x, y, end - x, 1);
    }
    return file;
}

// The File button once a grab shows it (findFileButton): a window that has
// just come up may not have drawn its ribbon yet. Null when it does not
// show within timeoutMs (busy).
inline QRect waitForFileButton(const XServer& x, const QPoint& origin = QPoint(), int rows = 80, int timeoutMs = 30000)
{
    QRect file;
    waitUntil([&] { return (file = findFileButton(x.grab(), origin, rows)).width() > 20; }, timeoutMs);
    return file.width() > 20 ? file : QRect();
}

// The categories right of the File button file: the left and right ends
// of their words.
inline QList<QPair<int, int>> ribbonCategories(const QImage& screen, const QRect& file)
{
    // Along the words' middle rows, above the open category's underline.
    // The open category's words are blue, the others dark: ink is what
    // stands off the ribbon's light grey.
    auto ink = [&](int x) {
        for (int y = file.center().y() - 5; y <= file.center().y() + 3; ++y) {
            const QColor c = screen.pixelColor(x, y);
            if (c.lightness() < 140 || c.blue() - c.red() > 60)
                return true;
        }
        return false;
    };
    // Categories stand 20 px or more apart; words within one, a space.
    // The ribbon's fold arrow at the far right is none.
    QList<QPair<int, int>> found;
    for (int x = file.right() + 4; x < screen.width() - 40;) {
        while (x < screen.width() - 40 && !ink(x))
            ++x;
        int end = x;
        for (int gap = 0; end < screen.width() && gap < 12; ++end)
            gap = ink(end) ? 0 : gap + 1;
        if (x < screen.width() - 40)
            found.append({x, end - 12});
        x = end;
    }
    return found;
}
}
