#pragma once

// X input and screen reading for tests that drive the real program under
// their own X server: the windows mapped, clicks and keys through xdotool,
// pictures looked for in screen grabs.

#include "KaXServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace KaRun
{
struct Window
{
    QString id;
    QRect rect;
};

// The mapped top-level windows, lowest first, with their places on the screen.
inline QList<Window> viewableWindows(const XServer& x)
{
    QList<Window> found;
    const QString tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, x.display());
    const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "), QRegularExpression::MultilineOption);
    auto it = child.globalMatch(tree);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, x.display());
        if (!info.contains(QLatin1String("IsViewable")))
            continue;
        auto number = [&info](const char* label) {
            const QRegularExpression field(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
            return field.match(info).captured(1).toInt();
        };
        const QRect rect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                         number("Height"));
        if (rect.width() > 1 && rect.height() > 1)
            found.prepend({id, rect});
    }
    return found;
}

// The windows that came up since before (by id).
inline QList<Window> newWindows(const XServer& x, const QList<Window>& before)
{
    QList<Window> added;
    for (const Window& window : viewableWindows(x)) {
        if (std::none_of(before.begin(), before.end(), [&](const Window& old) { return old.id == window.id; }))
            added << window;
    }
    return added;
}

inline QList<Window> waitForNewWindow(const XServer& x, const QList<Window>& before, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    QList<Window> added;
    while ((added = newWindows(x, before)).isEmpty() && clock.elapsed() < timeoutMs)
        QThread::msleep(100);
    return added;
}

// Waits for done, serving the test's own events meanwhile (a child's output,
// which would otherwise fill its pipe and hold it).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

inline void xdotool(const XServer& x, const QStringList& arguments)
{
    runTool(QStringLiteral("xdotool"), arguments, x.display());
}

inline void clickAt(const XServer& x, const QPoint& at, int button = 1)
{
    xdotool(x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QString::number(button)});
}

// A picture as it is drawn on background at its own size.
inline QImage onBackground(const QImage& picture, const QColor& background)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter(&out).drawImage(0, 0, picture);
    return out;
}

// Where the picture shows on the screen: the top-left corner of the best
// match inside area, or a null point when no place matches closely.
inline QPoint findPicture(const QImage& screen, const QImage& picture, const QRect& area)
{
    const QRect within = area.intersected(screen.rect());
    qint64 best = std::numeric_limits<qint64>::max();
    QPoint at;
    for (int y = within.top(); y + picture.height() <= within.bottom() + 1; ++y) {
        for (int x = within.left(); x + picture.width() <= within.right() + 1; ++x) {
            qint64 sum = 0;
            for (int py = 0; py < picture.height() && sum < best; ++py) {
                const auto* s = reinterpret_cast<const QRgb*>(screen.constScanLine(y + py)) + x;
                const auto* p = reinterpret_cast<const QRgb*>(picture.constScanLine(py));
                for (int px = 0; px < picture.width(); ++px)
                    sum += qAbs(qRed(s[px]) - qRed(p[px])) + qAbs(qGreen(s[px]) - qGreen(p[px]))
                           + qAbs(qBlue(s[px]) - qBlue(p[px]));
            }
            if (sum < best) {
                best = sum;
                at = QPoint(x, y);
            }
        }
    }
    // On average less than 12 levels off per pixel and channel.
    return best < qint64(picture.width()) * picture.height() * 36 ? at : QPoint();
}

// Where text shows inside area as drawn in font (dark on a light ground), or
// a null rectangle. Compared by ink, not colour, and at eight offsets within
// a pixel: a label aligned right starts between pixels, which moves every
// letter's smoothing. share, when given, gets the part of the words' ink that
// differs at the place found (1 when none is).
inline QRect findText(const QImage& screen, const QString& text, const QRect& area, const QFont& font,
                      double* share = nullptr)
{
    if (share)
        *share = 1;
    const QFontMetrics metrics(font);
    // Two pixels of ground on every side: words that run on are no match.
    const QSize size(metrics.horizontalAdvance(text) + 5, metrics.height() + 4);
    const QRect within = area.intersected(screen.rect());
    if (within.width() < size.width() || within.height() < size.height())
        return QRect();
    auto ink = [](QRgb c) { return qGray(c) < 150; };
    std::vector<char> ground(size_t(within.width()) * within.height());
    for (int y = 0; y < within.height(); ++y)
        for (int x = 0; x < within.width(); ++x)
            ground[size_t(y) * within.width() + x] = ink(screen.pixel(within.left() + x, within.top() + y));
    // The least share of the words' ink found differing, of all places and
    // offsets. The same words differed in under a fifth of their ink, others
    // in over half: a place is given up once it differs in more than 0.3.
    double best = 0.3;
    QPoint at(-1, -1);
    for (int eighth = 0; eighth < 8; ++eighth) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setFont(font);
            painter.setPen(QColor(0x33, 0x33, 0x33));
            painter.drawText(QPointF(2 + eighth / 8.0, 2 + metrics.ascent()), text);
        }
        std::vector<char> words(size_t(size.width()) * size.height());
        int inked = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                inked += words[size_t(y) * size.width() + x] = ink(picture.pixel(x, y));
        if (inked == 0)
            return QRect();
        for (int y = 0; y + size.height() <= within.height(); ++y)
            for (int x = 0; x + size.width() <= within.width(); ++x) {
                int differing = 0;
                for (int py = 0; py < size.height() && differing < best * inked; ++py) {
                    const char* g = &ground[size_t(y + py) * within.width() + x];
                    const char* w = &words[size_t(py) * size.width()];
                    for (int px = 0; px < size.width(); ++px)
                        differing += g[px] != w[px];
                }
                if (differing < best * inked) {
                    best = double(differing) / inked;
                    at = QPoint(x, y);
                }
            }
    }
    if (at.x() < 0)
        return QRect();
    if (share)
        *share = best;
    return QRect(within.topLeft() + at + QPoint(2, 2), size - QSize(5, 4));
}

// The same in the style sheet's font, in which the program draws its words.
inline QRect findText(const QImage& screen, const QString& text, const QRect& area, double* share = nullptr)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    return findText(screen, text, area, font, share);
}

// Whether the words inside area read as text rather than as other, words
// close enough to pass for it ("OK" and "Ok", a name with a blank before it):
// text is found and matches closer than other does.
inline bool readsAs(const QImage& screen, const QString& text, const QString& other, const QRect& area)
{
    double shareOfText = 1;
    double shareOfOther = 1;
    if (findText(screen, text, area, &shareOfText).isNull())
        return false;
    findText(screen, other, area, &shareOfOther);
    return shareOfText < shareOfOther;
}

inline int darkPixels(const QImage& screen, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += screen.pixelColor(x, y).lightness() < 140;
    return count;
}

}
