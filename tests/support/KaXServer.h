#pragma once

// A virtual X server of the test's own, and tools run against it: for tests
// that need a real display (windows, the clipboard as other programs see it).

#include "KaScreenSearch.h"
#include "KaTestSupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

namespace KaTest
{
// Whether the program that owns window (an id, decimal or 0x…; a Qt program
// on this machine) has read and handled every X event queued for it before
// now, the input sent through XTest included: its threads that read and
// handle them are asleep with nothing to wake them. False when the window
// or the program is gone, or it did not get there within timeoutMs.
bool xClientCaughtUp(const QString& display, const QString& window, int timeoutMs);
// Whether the process has stopped (SIGSTOP), as a program under test does
// while it holds a state shown only for a moment (KA_HOLD_SHOWN_STATES).
bool processStopped(qint64 pid);
// Whether the X server (its process) has read and handled every request
// its clients sent before now: asleep in its wait, which any request
// waiting would end. False when it did not get there within timeoutMs.
bool xServerIdle(qint64 pid, int timeoutMs);

// What the X server on display tells of its windows, read over a connection
// of the test's own (KaXQueries.cpp), in the forms xwininfo, xprop and
// xdotool give. A window is named by its id, decimal or 0x….
struct XWindowState
{
    QString id;
    bool exists = false;
    // Mapped, and all its ancestors mapped (xwininfo's IsViewable).
    bool viewable = false;
    // Its absolute upper-left corner (its border's), width and height, as
    // xwininfo gives them.
    QRect rect;
    // Its name as xwininfo -children shows it (_NET_WM_NAME, else WM_NAME;
    // the first of its strings), when asked for and it has one.
    bool named = false;
    QString name;
};
// The children of the root window, lowest first, ids in hexadecimal.
QList<XWindowState> xRootChildren(const QString& display, bool names = false);
// One window; exists is false when it is gone (or the id names none).
XWindowState xWindow(const QString& display, const QString& window);
// What `xdotool search --onlyvisible --name pattern` gives: the viewable
// windows at any depth, the root window included, whose WM_NAME matches
// pattern (a POSIX extended expression, case ignored; no name matches as an
// empty one), decimal ids.
QStringList xVisibleByName(const QString& display, const QString& pattern);
// The property name of window (the root window when window is empty) as
// `xprop -id window name` writes it (only name when the window is gone).
QString xProperty(const QString& display, const QString& window, const QString& name);
// The windows a property of the root window lists (hexadecimal ids as xprop
// gives them); empty when it has none.
QStringList xRootWindows(const QString& display, const QString& name);
// The process that owns window (its _NET_WM_PID), 0 when it names none. The
// server has dispatched every request sent before the answer comes.
qint64 xWindowProcess(const QString& display, const QString& window);
}

namespace KaRun
{
// A tool run against display. Given a minute: on a loaded machine a tool that
// takes a blink may wait seconds for a core, and a click cut off half way
// (its button pressed, never let go) would spoil every step after it.
inline QString runTool(const QString& program, const QStringList& arguments, const QString& display,
                       int* exitCode = nullptr)
{
    QByteArray output;
    const int code =
        KaTest::runToolFor(program, arguments, &output, KaTest::patienceMs(), {{"DISPLAY", display.toLocal8Bit()}});
    if (exitCode)
        *exitCode = code;
    return QString::fromUtf8(output);
}

// One Xvfb for the whole test executable; it picks a free display itself.
// Without -noreset the server resets whenever its last client leaves, and a
// program connecting meanwhile (the next start right after a kill) is refused.
class XServer
{
public:
    // screen: width x height x depth of its one screen. windowManager: a
    // standard window manager (openbox) runs on it, for tests of what only a
    // window manager does: stacking, tool windows, moves of frameless windows.
    bool start(const QString& screen = QStringLiteral("1600x1000x24"), bool windowManager = false)
    {
        // The screen's memory in a file of the test's own: what a user would see.
        if (!m_screenDir.isValid())
            return false;
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), screen, QStringLiteral("-fbdir"), m_screenDir.path(),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_process.waitForStarted(KaTest::patienceMs()))
            return false;
        QElapsedTimer clock;
        clock.start();
        QByteArray number;
        while (!number.contains('\n') && clock.elapsed() < KaTest::patienceMs()) {
            m_process.waitForReadyRead(500);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return !windowManager || startWindowManager();
    }
    ~XServer()
    {
        m_windowManager.terminate();
        m_windowManager.waitForFinished(3000);
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    QString display() const { return m_display; }
    // Whether the server has drawn everything its clients sent so far, a
    // program that holds a state and stopped included (KaTest::xServerIdle).
    bool settled(int timeoutMs) const { return KaTest::xServerIdle(m_process.processId(), timeoutMs); }
    // Whether the program owning window has read and handled all input sent
    // so far (see KaTest::xClientCaughtUp).
    bool caughtUp(const QString& window, int timeoutMs) const
    {
        return KaTest::xClientCaughtUp(m_display, window, timeoutMs);
    }
    // The window of the program under test (its main window's id): once
    // set, X input sent through the helpers waits until that program has
    // read it, so that no step is sent before the one before it was taken.
    void follow(const QString& window) { m_followed = window; }
    QString followed() const { return m_followed; }

    // Visible windows whose title is exactly title (decimal ids, as xdotool
    // search gives them).
    QStringList windows(const QString& title) const
    {
        return KaTest::xVisibleByName(m_display,
                                      QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$'));
    }
    // Titles of the top-level windows that have one, lowest first.
    QStringList stacking() const
    {
        QStringList titles;
        for (const KaTest::XWindowState& window : KaTest::xRootChildren(m_display, true)) {
            if (window.named)
                titles << window.name;
        }
        return titles;
    }
    // The whole screen, or one window by its id (XWD's ZPixmap, 24 or 32 bits
    // per pixel, true colour). The screen is read from the server's own memory
    // (its -fbdir file): `xwd -root` pieces the screen together window by
    // window and leaves a window black where it overlaps another of the same
    // program with a colormap of its own (every Qt window).
    QImage grab(const QString& window = QString()) const
    {
        QByteArray data;
        if (window.isEmpty()) {
            QFile screen(m_screenDir.filePath(QStringLiteral("Xvfb_screen0")));
            if (screen.open(QIODevice::ReadOnly))
                data = screen.readAll();
        } else {
            // Given a minute, as every tool run against the display: on a
            // busy machine xwd may wait seconds for a core.
            KaTest::runToolFor(QStringLiteral("xwd"), {QStringLiteral("-id"), window, QStringLiteral("-silent")}, &data,
                               KaTest::patienceMs(), {{"DISPLAY", m_display.toLocal8Bit()}});
        }
        return KaRun::xwdImage(data);
    }

    // The clients' windows as the window manager stacks them, lowest first
    // (hexadecimal ids as xprop gives them).
    QStringList clientStacking() const
    {
        return KaTest::xRootWindows(m_display, QStringLiteral("_NET_CLIENT_LIST_STACKING"));
    }

private:
    bool startWindowManager()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(KaTest::patienceMs()))
            return false;
        // Ready once it names itself on the root window; the limit only
        // catches a window manager that never gets there.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < KaTest::patienceMs()) {
            if (!KaTest::xRootWindows(m_display, QStringLiteral("_NET_SUPPORTING_WM_CHECK")).isEmpty())
                return true;
            m_windowManager.waitForFinished(100);
        }
        return false;
    }

    QProcess m_windowManager;
    QProcess m_process;
    QString m_display;
    QString m_followed;
    QTemporaryDir m_screenDir;
};
}
