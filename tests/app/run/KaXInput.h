#pragma once

// X input and screen reading for tests that drive the real program under
// their own X server: the windows mapped, clicks and keys through xdotool,
// pictures looked for in screen grabs.

#include "KaScreenSearch.h"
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
    for (const KaTest::XWindowState& window : KaTest::xRootChildren(x.display())) {
        if (window.viewable && window.rect.width() > 1 && window.rect.height() > 1)
            found.append({window.id, window.rect});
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

// How many times longer than on a quiet machine a step of the program may
// take on one loaded to four times its cores, where it gets a share of a
// core: every wait below is given that much (three minutes at most), and
// ends as soon as what it waits for comes. A wait gives up on a program that
// stalls, not on a busy machine.
constexpr int kBusyFactor = 8;
inline int busy(int quietMs)
{
    return int(qMin<qint64>(qint64(quietMs) * kBusyFactor, 180000));
}

// Waits for done, serving the test's own events meanwhile (a child's output,
// which would otherwise fill its pipe and hold it). timeoutMs is what a quiet
// machine may take; the wait is busy(timeoutMs).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    const int deadline = busy(timeoutMs);
    while (!done()) {
        if (clock.elapsed() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

inline QList<Window> waitForNewWindow(const XServer& x, const QList<Window>& before, int timeoutMs = 20000)
{
    QList<Window> added;
    waitUntil([&] { return !(added = newWindows(x, before)).isEmpty(); }, timeoutMs);
    return added;
}

// Whether the window with id (hexadecimal, as xwininfo gives it) is still on the screen.
inline bool stillShown(const XServer& x, const QString& id)
{
    const QList<Window> now = viewableWindows(x);
    return std::any_of(now.begin(), now.end(), [&](const Window& w) { return w.id == id; });
}

// Waits until the program the X server follows has read every input sent
// so far; false (with a note of what was sent last) when it stalled instead
// or is gone. True at once when no program is followed.
inline bool inputRead(const XServer& x, const QString& what)
{
    if (x.followed().isEmpty() || x.caughtUp(x.followed(), busy(30000)))
        return true;
    // A program that ended on the input (Exit, a killed one) has nothing to read.
    if (!KaTest::xWindow(x.display(), x.followed()).exists)
        return true;
    qWarning("the program did not read its input for %d s (%s)", busy(30000) / 1000, qPrintable(what));
    return false;
}

// xdotool with arguments. Input (pointer and keys) is sent on once the
// followed program has read it.
inline void xdotool(const XServer& x, const QStringList& arguments)
{
    runTool(QStringLiteral("xdotool"), arguments, x.display());
    static const QStringList input{QStringLiteral("mousemove"), QStringLiteral("click"), QStringLiteral("mousedown"),
                                   QStringLiteral("mouseup"),   QStringLiteral("key"),   QStringLiteral("keydown"),
                                   QStringLiteral("keyup"),     QStringLiteral("type")};
    if (arguments.size() > 0 && input.contains(arguments.first()))
        inputRead(x, arguments.join(QLatin1Char(' ')));
}

// One step of X input, confirmed before the next: send() sends it, and once
// the followed program has read it, taken() tells whether the window
// reacted (a menu closed, a window came up, a row moved). A step the program
// read and left without a reaction is sent again, twice at most; an answer
// that only needs drawing is given a few seconds more. Returns what went
// wrong, empty when nothing did: "input not taken" when the program read the
// input three times and did nothing with it, or that it stopped reading its
// input (a stall of its own). With no program followed, taken() is waited
// for and nothing is sent again.
inline QString confirmedStep(const XServer& x, const QString& what, const std::function<void()>& send,
                             const std::function<bool()>& taken)
{
    if (x.followed().isEmpty()) {
        send();
        return waitUntil(taken, 10000) ? QString() : QStringLiteral("no reaction to %1").arg(what);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        send();
        // Two more rounds of its event loop after the one that read the
        // input: what the program did about it has reached the X server.
        for (int round = 0; round < 3; ++round) {
            const bool read = x.caughtUp(x.followed(), busy(30000));
            // A step that ends the program is taken once its windows go.
            if (taken())
                return QString();
            if (!read)
                return QStringLiteral("the program did not read its input for %1 s (%2)")
                    .arg(busy(30000) / 1000)
                    .arg(what);
            QThread::msleep(100);
        }
        if (waitUntil(taken, 1000))
            return QString();
    }
    return QStringLiteral("input not taken: %1").arg(what);
}

inline void clickAt(const XServer& x, const QPoint& at, int button = 1)
{
    xdotool(x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QString::number(button)});
}

// A click that opens a menu (or any window), confirmed: the windows that
// came up, or none with *failed saying why.
inline QList<Window> clickForWindow(const XServer& x, const QPoint& at, int button, const QString& what,
                                    QString* failed)
{
    const QList<Window> before = viewableWindows(x);
    QList<Window> added;
    *failed = confirmedStep(
        x, what, [&] { clickAt(x, at, button); }, [&] { return !(added = newWindows(x, before)).isEmpty(); });
    return failed->isEmpty() ? added : QList<Window>();
}

// A click on an entry of an open menu (the window with id menu), confirmed
// by the menu going; empty, or why it failed.
inline QString clickMenuEntry(const XServer& x, const QString& menu, const QPoint& at, const QString& what)
{
    return confirmedStep(
        x, what, [&] { clickAt(x, at); }, [&] { return !stillShown(x, menu); });
}

// Where the window with id stands on the screen (its frame left out).
inline QRect windowRect(const XServer& x, const QString& id)
{
    return KaTest::xWindow(x.display(), id).rect;
}

// The window with id moved and sized to rect, as a user does it, confirmed
// by its place; empty, or why it failed. A program that still sets its own
// place while it starts may undo the first try.
inline QString placeWindow(const XServer& x, const QString& id, const QRect& rect)
{
    return confirmedStep(
        x,
        QStringLiteral("the window placed at %1,%2 %3x%4")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height()),
        [&] {
            xdotool(x, {QStringLiteral("windowmove"), id, QString::number(rect.x()), QString::number(rect.y())});
            xdotool(x,
                    {QStringLiteral("windowsize"), id, QString::number(rect.width()), QString::number(rect.height())});
        },
        [&] { return windowRect(x, id) == rect; });
}

// A picture as it is drawn on background at its own size.
inline QImage onBackground(const QImage& picture, const QColor& background)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter(&out).drawImage(0, 0, picture);
    return out;
}

// The layer tree's root (its icon on white inside tree) opened with the
// Right key: where layerIcon (as drawn on white) then shows in tree, or a
// null point with *failed saying why; *rootAt, when given, gets where the
// root's icon showed. Each try clicks the root anew before
// the key: a tree the program fills in or rebuilds meanwhile (on a busy
// machine, after a box was answered) forgets the row a click made current.
inline QPoint openTreeRoot(const XServer& x, const QRect& tree, const QImage& layerIcon, QString* failed,
                           QPoint* rootAt = nullptr)
{
    const QImage rootIcon = onBackground(QImage(QStringLiteral(":/Resource/ka_layer.png")), Qt::white);
    QPoint root;
    if (!waitUntil([&] { return !(root = findPicture(x.grab(), rootIcon, tree)).isNull(); })) {
        *failed = QStringLiteral("no layers' root in the tree");
        return QPoint();
    }
    QPoint row;
    *failed = confirmedStep(
        x, QStringLiteral("Right on the tree's root"),
        [&] {
            const QPoint now = findPicture(x.grab(), rootIcon, tree);
            if (!now.isNull())
                root = now;
            clickAt(x, root + QPoint(40, 8));
            xdotool(x, {QStringLiteral("key"), QStringLiteral("Right")});
        },
        [&] { return !(row = findPicture(x.grab(), layerIcon, tree)).isNull(); });
    if (rootAt)
        *rootAt = root;
    return failed->isEmpty() ? row : QPoint();
}

// The same in the style sheet's font, in which the program draws its words.
inline QRect findText(const QImage& screen, const QString& text, const QRect& area, double* share = nullptr)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    return findText(screen, text, area, font, share);
}

// Where words show in one of the windows that came up since before (a
// menu, and a tool tip that may come up before or after it), each read where
// it stands at the grab; window, when given, is the one that shows them.
// Null when none does within timeoutMs (busy).
inline QRect wordsInNewWindow(const XServer& x, const QList<Window>& before, const QString& words,
                              Window* window = nullptr, int timeoutMs = 10000)
{
    QRect at;
    waitUntil(
        [&] {
            const QImage screen = x.grab();
            for (const Window& w : newWindows(x, before)) {
                if (!(at = findText(screen, words, w.rect)).isNull()) {
                    if (window)
                        *window = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return at;
}

// Greyed-out words (the style's #A8A8A8 on a light ground) as dark as
// enabled ones, for the text searches above, which look for dark ink: every
// grey level stretched from that grey (black) to the ground's (white).
inline QImage darkened(const QImage& screen)
{
    QImage out = screen.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int v = qBound(0, (qGray(line[x]) - 0xA8) * 255 / (0xF0 - 0xA8), 255);
            line[x] = qRgb(v, v, v);
        }
    }
    return out;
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
}
