// Panels as a user has them under a window manager (openbox on the test's
// own X server): the real program started through its launcher, driven by X
// input only, read through the window manager's stacking, the windows'
// properties and screen grabs. In English and in Chinese.

#include "KaMapAppWindow.h"
#include "KaXInput.h"
#include "KaXRibbon.h"
#include "KaXSession.h"

#include <QTest>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <csignal>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1280, 800);

QString windowProperty(const XServer& x, const QString& window, const QString& name)
{
    return KaTest::xProperty(x.display(), window, name);
}

// A window's place on the screen, its frame left out.
QRect geometry(const XServer& x, const QString& window)
{
    return KaTest::xWindow(x.display(), window).rect;
}

int pixelsIn(const QImage& screen, const QRect& area, const std::function<bool(const QColor&)>& match)
{
    int count = 0;
    const QRect within = area.intersected(screen.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            count += match(screen.pixelColor(x, y));
    return count;
}

// The grey of the title bar buttons' icons.
bool iconGrey(const QColor& c)
{
    return qAbs(c.red() - 0x5c) < 30 && qAbs(c.green() - 0x5c) < 30 && qAbs(c.blue() - 0x5c) < 30;
}
}

class TestAppPanels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_x)
            m_x->grab().save(m_home.root + QStringLiteral("/failed.png"));
    }
    // The layer tree floated: above the main window, its buttons drawn, docked
    // back by a drag of its title bar, gone with the program at File ▸ Exit
    // and back above the window at the next start.
    void floatingPanel_data() { locales(); }
    void floatingPanel();
    // A docked panel dragged by its title bar: the picture that follows the
    // cursor shows the panel faded on a light ground, where no compositing
    // manager blends a translucent window (as here) too.
    void dragPreview_data() { locales(); }
    void dragPreview();
    // The map view floated by a double click on its tab: a tool window of the
    // main window that a click on the main window leaves above it.
    void floatingMapView_data() { locales(); }
    void floatingMapView();
    // "Widget Display" ticks the open History and names the central area.
    void widgetDisplayMenu_data() { locales(); }
    void widgetDisplayMenu();
    // A place search's list goes when the user moves on: Escape, a click on
    // the map, another tool; the search box's focus brings it back.
    void searchResultsClose_data() { locales(); }
    void searchResultsClose();

private:
    static void locales();
    void start(const QString& name);
    void startAgain();
    // The main window's client and the floating panels' ones, lowest first.
    QString mainWindow() const;
    QStringList floatingWindows() const;
    QString waitForFloating(int timeoutMs = 15000);
    // The panel's title bar: double-clicked, it floats the panel.
    QPoint treeTitle() const { return m_main.topLeft() + QPoint(100, 127); }
    void exitFromFileMenu();
    void chooseFromMenu(const QList<Window>& before, const QString& entry);
    QRect fileButton(const QImage& screen) const;
    void openCategory(int n);
    QPoint findButton(const QString& svg) { return findRibbonButton(*m_x, svg); }
    void pause(int ms) { QTest::qWait(ms); }
    static QString said(const char* english, const char* chinese)
    {
        return QString::fromUtf8(qstrcmp(QTest::currentDataTag(), "Chinese") == 0 ? chinese : english);
    }

    std::unique_ptr<XServer> m_x;
    QProcess m_program;
    QProcessEnvironment m_env;
    Home m_home;
    QRect m_main;
};

void TestAppPanels::initTestCase()
{
    QVERIFY(KaMapAppWindow::staticMetaObject.className());
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), true),
             "Xvfb with openbox did not start");
}

void TestAppPanels::cleanupTestCase()
{
    stopProgram(m_program);
}

void TestAppPanels::locales()
{
    addLocaleRows();
}

void TestAppPanels::start(const QString& name)
{
    QFETCH(QString, locale);
    cleanupTestCase();
    m_home = makeHome(name + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()), m_x->display());
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    // The place search asks a closed port on this machine: it cannot be reached.
    m_home.writeConfig("[Update]\nAddress=http://127.0.0.1:1/update\n"
                       "[PlaceSearchService]\nOrigin=http://127.0.0.1:1\n");
    m_env = m_home.environment(locale);
    startAgain();
}

void TestAppPanels::startAgain()
{
    startProgram(m_program, m_env);
    QVERIFY2(waitUntil([this] { return !mainWindow().isEmpty(); }, 60000), m_program.readAll().constData());
    // Input goes on once the program has read the input before it.
    m_x->follow(mainWindow());
    // Once the window is drawn (a busy machine leaves it black for a while,
    // which holds still too) and the screen holds still: the splash goes,
    // the window fills in.
    QImage last;
    const bool steady = waitUntil(
        [&] {
            const QImage now = m_x->grab();
            pause(400);
            last = m_x->grab();
            return now == last && !m_x->windows(kTitle).isEmpty()
                   && !findFileButton(last, geometry(*m_x, mainWindow()).topLeft(), 60).isNull();
        },
        60000);
    QVERIFY2(steady, "the window is not drawn or does not hold still");
    m_main = geometry(*m_x, mainWindow());
    QVERIFY(m_main.width() > 1000);
}

QString TestAppPanels::mainWindow() const
{
    const QString id = m_x->windows(kTitle).value(0);
    return id.isEmpty() ? id : QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16);
}

QStringList TestAppPanels::floatingWindows() const
{
    QStringList found;
    const QString main = mainWindow();
    for (const QString& id : m_x->clientStacking()) {
        if (id == main || windowProperty(*m_x, id, QStringLiteral("WM_NAME")).contains(QLatin1String("DockOverlay")))
            continue;
        found << id;
    }
    return found;
}

QString TestAppPanels::waitForFloating(int timeoutMs)
{
    QString floating;
    waitUntil(
        [&] {
            floating = floatingWindows().value(0);
            return !floating.isEmpty() && geometry(*m_x, floating).height() > 100;
        },
        timeoutMs);
    return floating;
}

QRect TestAppPanels::fileButton(const QImage& screen) const
{
    return findFileButton(screen, m_main.topLeft(), 60);
}

void TestAppPanels::chooseFromMenu(const QList<Window>& before, const QString& entry)
{
    const QList<Window> menu = waitForNewWindow(*m_x, before, 10000);
    QVERIFY2(!menu.isEmpty(), qPrintable(QStringLiteral("no menu with \"%1\"").arg(entry)));
    QRect at;
    waitUntil([&] { return !(at = findText(m_x->grab(), entry, menu.first().rect)).isNull(); }, 10000);
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no entry \"%1\" in the menu").arg(entry)));
    clickAt(*m_x, at.center());
}

void TestAppPanels::exitFromFileMenu()
{
    const QRect file = fileButton(m_x->grab());
    QVERIFY2(file.width() > 20, "no File button");
    const QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, file.center());
    chooseFromMenu(before, said("Exit", "退出"));
}

void TestAppPanels::openCategory(int n)
{
    // The categories as words right of File, apart by 20 px or more.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    const QImage screen = m_x->grab();
    const QRect file = fileButton(screen);
    QVERIFY2(file.width() > 20, "no File button");
    const QList<QPair<int, int>> found = ribbonCategories(screen, file);
    QVERIFY2(found.size() > n, qPrintable(QStringLiteral("no category %1 beside File").arg(n)));
    clickAt(*m_x, QPoint((found[n].first + found[n].second) / 2, file.center().y()));
}

void TestAppPanels::floatingPanel()
{
    start(QStringLiteral("floating"));
    if (QTest::currentTestFailed())
        return;
    const QString main = mainWindow();
    // The tree's first rows as docked at the start.
    const QRect rows(m_main.left() + 20, m_main.top() + 140, 100, 40);
    const QImage docked = m_x->grab().copy(rows);

    // A double click on the layer tree's title bar floats it: a tool window
    // of the main window, its buttons drawn with their icons.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(treeTitle().x()), QString::number(treeTitle().y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                   QStringLiteral("80"), QStringLiteral("1")});
    const QString floating = waitForFloating();
    QVERIFY2(!floating.isEmpty(), "the panel does not float");
    QVERIFY2(windowProperty(*m_x, floating, QStringLiteral("WM_TRANSIENT_FOR")).contains(main),
             qPrintable(windowProperty(*m_x, floating, QStringLiteral("WM_TRANSIENT_FOR"))));
    QRect panel = geometry(*m_x, floating);
    const QRect buttons(panel.right() - 110, panel.top() + 4, 105, 26);
    QImage screen;
    QVERIFY2(waitUntil([&] { return pixelsIn(screen = m_x->grab(), buttons, iconGrey) > 30; }, 10000),
             qPrintable(QStringLiteral("%1 icon pixels").arg(pixelsIn(screen, buttons, iconGrey))));
    screen.save(m_home.root + QStringLiteral("/1-floating.png"));

    // A click on the main window leaves the panel above it, its buttons drawn.
    clickAt(*m_x, m_main.topLeft() + QPoint(m_main.width() * 3 / 4, m_main.height() / 2));
    pause(1000);
    const QStringList stacking = m_x->clientStacking();
    QVERIFY2(stacking.indexOf(floating) > stacking.indexOf(main), qPrintable(stacking.join(QLatin1Char(' '))));
    QVERIFY2(pixelsIn(screen = m_x->grab(), buttons, iconGrey) > 30, "the panel's title bar is covered");

    // A double click on its title maximises nothing.
    const QPoint title(panel.center().x() - 30, panel.top() + 16);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(title.x()), QString::number(title.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                   QStringLiteral("80"), QStringLiteral("1")});
    pause(1000);
    QCOMPARE(geometry(*m_x, floating).size(), panel.size());
    panel = geometry(*m_x, floating);

    // Dragged by its title bar to the main window's left edge: the drop
    // indicators show, above the dragged panel; released on the left one,
    // the panel docks there.
    const QPoint grab(panel.center().x() - 30, panel.top() + 16);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y())});
    pause(300);
    xdotool(*m_x, {QStringLiteral("mousedown"), QStringLiteral("1")});
    pause(300);
    const QPoint towards(m_main.left() + 200, m_main.center().y());
    for (int i = 1; i <= 12; ++i) {
        const QPoint at = grab + (towards - grab) * i / 12;
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        pause(60);
    }
    QRect cross;
    QVERIFY2(waitUntil(
                 [&] {
                     for (const QString& id : m_x->windows(QStringLiteral("DockOverlayCross")))
                         if (geometry(*m_x, id).width() > cross.width())
                             cross = geometry(*m_x, id);
                     return cross.width() > 400;
                 },
                 10000),
             "no drop indicators");
    // The container's left indicator: at its left edge, half way down.
    const QPoint left(cross.left() + 4 + 25, cross.center().y());
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = towards + (left - towards) * i / 6;
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        pause(60);
    }
    auto indicator = [](const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > 120; };
    const QRect around(left - QPoint(20, 20), QSize(40, 40));
    QVERIFY2(waitUntil([&] { return pixelsIn(screen = m_x->grab(), around, indicator) > 40; }, 10000),
             qPrintable(QStringLiteral("%1 indicator pixels").arg(pixelsIn(screen, around, indicator))));
    screen.save(m_home.root + QStringLiteral("/2-indicators.png"));
    xdotool(*m_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    QVERIFY2(waitUntil([&] { return floatingWindows().isEmpty(); }, 10000), "the panel still floats");
    // The tree's rows where they were at the start.
    auto differing = [&] {
        const QImage now = (screen = m_x->grab()).copy(rows);
        int count = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                count += now.pixel(x, y) != docked.pixel(x, y);
        return count;
    };
    QVERIFY2(waitUntil([&] { return differing() < 20; }, 10000),
             qPrintable(QStringLiteral("the tree is not docked at the left: %1 pixels differ").arg(differing())));
    screen.save(m_home.root + QStringLiteral("/3-docked.png"));

    // Floated again, then File ▸ Exit: the process ends, its id gone.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(treeTitle().x()), QString::number(treeTitle().y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                   QStringLiteral("80"), QStringLiteral("1")});
    QVERIFY2(!waitForFloating().isEmpty(), "the panel does not float again");
    const qint64 pid = m_program.processId();
    exitFromFileMenu();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished(m_program, busy(10000)), 0);
    QVERIFY(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
    QVERIFY2(waitUntil([&] { return m_x->clientStacking().isEmpty(); }, 5000), "a window stayed");

    // Started again: the panel floats as left, above the main window.
    startAgain();
    if (QTest::currentTestFailed())
        return;
    const QString again = waitForFloating();
    QVERIFY2(!again.isEmpty(), "the panel does not float after the start");
    QVERIFY2(waitUntil(
                 [&] {
                     const QStringList now = m_x->clientStacking();
                     return now.indexOf(again) > now.indexOf(mainWindow());
                 },
                 10000),
             qPrintable(m_x->clientStacking().join(QLatin1Char(' '))));
    m_x->grab().save(m_home.root + QStringLiteral("/4-again.png"));

    // The window's close through the window manager ends the process too.
    // Alt+F4 goes once the window manager has made the main window the
    // active one after the click: sent before, it reaches the window still
    // active, the floating panel.
    const qint64 second = m_program.processId();
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("a click on the main window"),
        [&] { clickAt(*m_x, m_main.topLeft() + QPoint(m_main.width() * 3 / 4, m_main.height() / 2)); },
        [&] {
            return KaTest::xRootWindows(m_x->display(), QStringLiteral("_NET_ACTIVE_WINDOW")).value(0) == mainWindow();
        });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The keyboard's focus may follow the active window a moment later on a
    // busy machine, and the key reach the panel: it goes again then.
    const QString closed = confirmedStep(
        *m_x, QStringLiteral("Alt+F4 on the main window"),
        [&] {
            xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("alt+F4")});
        },
        [&] { return m_program.state() == QProcess::NotRunning || m_x->clientStacking().isEmpty(); });
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
    QCOMPARE(finished(m_program, busy(10000)), 0);
    QVERIFY(::kill(pid_t(second), 0) != 0 && errno == ESRCH);
    QVERIFY2(waitUntil([&] { return m_x->clientStacking().isEmpty(); }, 5000), "a window stayed");
}

void TestAppPanels::dragPreview()
{
    start(QStringLiteral("preview"));
    if (QTest::currentTestFailed())
        return;
    // The tree's title bar pressed and dragged over the map, clear of the
    // drop indicators at the map's middle and the window's edges.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(treeTitle().x()), QString::number(treeTitle().y())});
    pause(300);
    xdotool(*m_x, {QStringLiteral("mousedown"), QStringLiteral("1")});
    pause(300);
    const QPoint towards = m_main.topLeft() + QPoint(m_main.width() / 2, 250);
    for (int i = 1; i <= 12; ++i) {
        const QPoint at = treeTitle() + (towards - treeTitle()) * i / 12;
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        pause(60);
    }
    const QString preview = waitForFloating();
    QImage screen;
    QRect top;
    // The preview's upper part (the panel's title and first rows): its
    // ground light, nothing black.
    auto lightGround = [&](int* median, int* black) {
        screen = m_x->grab();
        QVector<int> lightness;
        *black = 0;
        for (int y = top.top(); y <= top.bottom(); ++y)
            for (int x = top.left(); x <= top.right(); ++x) {
                const int l = screen.pixelColor(x, y).lightness();
                lightness << l;
                *black += l < 40;
            }
        std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 2, lightness.end());
        *median = lightness.at(lightness.size() / 2);
        return *median > 225 && *black < lightness.size() / 50;
    };
    int median = 0;
    int black = 0;
    bool light = false;
    if (!preview.isEmpty()) {
        const QRect panel = geometry(*m_x, preview);
        top = QRect(panel.left() + 2, panel.top() + 2, panel.width() - 4, 100).intersected(m_main);
        light = waitUntil([&] { return lightGround(&median, &black); }, 5000);
        screen.save(m_home.root + QStringLiteral("/1-preview.png"));
    }
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool(*m_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    QVERIFY2(!preview.isEmpty(), "no drag preview");
    QVERIFY2(light, qPrintable(QStringLiteral("the preview's ground is %1 light, %2 pixels black: %3")
                                   .arg(median)
                                   .arg(black)
                                   .arg(m_home.root)));
    // Given up by Escape: the panel stays docked, nothing floats.
    QVERIFY2(waitUntil([&] { return floatingWindows().isEmpty(); }, 10000), "a window stayed");
}

void TestAppPanels::floatingMapView()
{
    start(QStringLiteral("mapview"));
    if (QTest::currentTestFailed())
        return;
    const QString main = mainWindow();
    // The map's tab above the map, right of the layer tree, in the row of the
    // tree's title.
    const QRect tabs(m_main.left() + 150, treeTitle().y() - 12, 600, 36);
    QRect tab;
    QVERIFY2(waitUntil([&] { return !(tab = findText(m_x->grab(), said("Map", "地图"), tabs)).isNull(); }, 10000),
             "no tab of the map view");
    // The double click sent again should no window float after it: on a busy
    // machine its two clicks may come further apart than a double click's;
    // never once the tab has left the main window.
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("a double click on the map's tab"),
        [&] {
            const QRect now = findText(m_x->grab(), said("Map", "地图"), tabs);
            if (now.isNull())
                return;
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(now.center().x()),
                           QString::number(now.center().y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                           QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        },
        [&] { return !floatingWindows().isEmpty(); });
    const QString floating = waitForFloating();
    QVERIFY2(!floating.isEmpty(), qPrintable(QStringLiteral("the map view does not float: ") + failed));
    QVERIFY2(windowProperty(*m_x, floating, QStringLiteral("WM_TRANSIENT_FOR")).contains(main),
             qPrintable(windowProperty(*m_x, floating, QStringLiteral("WM_TRANSIENT_FOR"))));
    // Moved over the main window's middle, clear of the layer tree, and made
    // small enough to lie inside the screen there: a window reaching past the
    // screen is brought inside it at the next start.
    const QRect view = geometry(*m_x, floating);
    const QSize small(640, 420);
    xdotool(*m_x,
            {QStringLiteral("windowsize"), floating, QString::number(small.width()), QString::number(small.height())});
    xdotool(*m_x, {QStringLiteral("windowmove"), floating, QString::number(m_main.left() + 500),
                   QString::number(m_main.top() + 200)});
    QRect moved;
    QVERIFY(waitUntil(
        [&] {
            moved = geometry(*m_x, floating);
            return moved.topLeft() != view.topLeft() && moved.size() == small;
        },
        10000));
    const QRect inside = moved.intersected(m_main).adjusted(1, 1, -1, -1);
    QImage floated;
    QVERIFY2(waitUntil(
                 [&] {
                     const QImage now = m_x->grab().copy(inside);
                     pause(400);
                     floated = m_x->grab().copy(inside);
                     return now == floated;
                 },
                 10000),
             "the map view does not hold still");
    m_x->grab().save(m_home.root + QStringLiteral("/1-floated.png"));

    // A click on the main window (the layer tree) leaves the map view above it,
    // as it was drawn.
    clickAt(*m_x, m_main.topLeft() + QPoint(150, 400));
    pause(1000);
    QImage screen;
    auto differing = [&] {
        const QImage now = (screen = m_x->grab()).copy(inside);
        int count = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                count += now.pixel(x, y) != floated.pixel(x, y);
        return count;
    };
    const bool above = waitUntil([&] { return differing() < 50; }, 5000);
    screen.save(m_home.root + QStringLiteral("/2-clicked.png"));
    const QStringList stacking = m_x->clientStacking();
    QVERIFY2(stacking.indexOf(floating) > stacking.indexOf(main), qPrintable(stacking.join(QLatin1Char(' '))));
    QVERIFY2(above, qPrintable(QStringLiteral("the map view is covered: %1 pixels differ").arg(differing())));

    // Ended by File ▸ Exit and started again: the map view floats as left,
    // above the main window, also after a click on it.
    exitFromFileMenu();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished(m_program, busy(10000)), 0);
    startAgain();
    if (QTest::currentTestFailed())
        return;
    const QString again = waitForFloating();
    QVERIFY2(!again.isEmpty(), "the map view does not float after the start");
    m_x->grab().save(m_home.root + QStringLiteral("/3-again.png"));
    for (int click = 0; click < 2; ++click) {
        if (click == 1) {
            clickAt(*m_x, m_main.topLeft() + QPoint(150, 400));
            pause(1000);
        }
        QVERIFY2(waitUntil(
                     [&] {
                         const QStringList now = m_x->clientStacking();
                         return now.indexOf(again) > now.indexOf(mainWindow());
                     },
                     10000),
                 qPrintable(QStringLiteral("%1 below after %2 clicks: %3")
                                .arg(again)
                                .arg(click)
                                .arg(m_x->clientStacking().join(QLatin1Char(' ')))));
        QVERIFY2(waitUntil([&] { return differing() < 50; }, 5000),
                 qPrintable(QStringLiteral("the map view is covered: %1 pixels differ").arg(differing())));
    }
}

void TestAppPanels::widgetDisplayMenu()
{
    start(QStringLiteral("menu"));
    if (QTest::currentTestFailed())
        return;
    // Widget ▸ Widget Display, History chosen (closed on a first start).
    openCategory(1);
    if (QTest::currentTestFailed())
        return;
    QPoint display = findButton(QStringLiteral(":/style/toolbar_view/View_Display.svg"));
    QVERIFY2(!display.isNull(), "no Widget Display");
    QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, display);
    chooseFromMenu(before, said("History", "历史记录"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000));

    // Opened again: History ticked, no icon in the tick's place; the central
    // area under its name.
    clickAt(*m_x, display);
    const QList<Window> menu = waitForNewWindow(*m_x, before, 10000);
    QVERIFY2(!menu.isEmpty(), "no menu");
    QRect history;
    waitUntil(
        [&] { return !(history = findText(m_x->grab(), said("History", "历史记录"), menu.first().rect)).isNull(); },
        10000);
    QVERIFY2(!history.isNull(), "no History in the menu");
    const QImage screen = m_x->grab();
    screen.save(m_home.root + QStringLiteral("/1-menu.png"));
    const QRect mark(menu.first().rect.left() + 2, history.top() - 3, history.left() - menu.first().rect.left() - 6,
                     history.height() + 6);
    auto iconBlue = [](const QColor& c) { return c.blue() > c.red() + 80; };
    auto ink = [](const QColor& c) { return c.lightness() < 110; };
    QVERIFY2(pixelsIn(screen, mark, iconBlue) == 0, "the History entry shows its icon");
    QVERIFY2(pixelsIn(screen, mark, ink) > 5, "the History entry shows no tick");
    QVERIFY2(!findText(screen, said("Map Views", "中央窗口"), menu.first().rect).isNull(),
             "the central area is not listed by its name");
    QVERIFY(findText(screen, QStringLiteral("centralWindow"), menu.first().rect).isNull());
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppPanels::searchResultsClose()
{
    start(QStringLiteral("search"));
    if (QTest::currentTestFailed())
        return;
    // The search box over the map's top left; the list hangs below it.
    const QPoint box = m_main.topLeft() + QPoint(400, 170);
    const QRect list(box.x() - 120, box.y() + 25, 300, 90);
    auto listed = [&] { return pixelsIn(m_x->grab(), list, [](const QColor& c) { return c.lightness() < 140; }) > 40; };
    QVERIFY2(!listed(), "a list before the search");
    clickAt(*m_x, box);
    xdotool(*m_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("nowhere")});
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitUntil(listed, 30000), "no result list");
    QVERIFY2(!findText(m_x->grab(), said("The place search cannot reach its service", "地点搜索无法连接其服务"), list)
                  .isNull(),
             "the list does not say that the search service cannot be reached");
    m_x->grab().save(m_home.root + QStringLiteral("/1-listed.png"));

    // Escape, a click on the map, another tool from the ribbon.
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitUntil([&] { return !listed(); }, 10000), "the list stayed after Escape");
    clickAt(*m_x, box);
    QVERIFY2(waitUntil(listed, 10000), "the focus does not bring the list back");
    clickAt(*m_x, m_main.topLeft() + QPoint(m_main.width() * 3 / 4, m_main.height() / 2));
    QVERIFY2(waitUntil([&] { return !listed(); }, 10000), "the list stayed after a click on the map");
    clickAt(*m_x, box);
    QVERIFY2(waitUntil(listed, 10000), "the focus does not bring the list back");
    const QPoint select = findButton(QStringLiteral(":/style/toolbar_edit/Select.svg"));
    QVERIFY2(!select.isNull(), "no Select");
    clickAt(*m_x, select);
    QVERIFY2(waitUntil([&] { return !listed(); }, 10000), "the list stayed after a tool change");
    m_x->grab().save(m_home.root + QStringLiteral("/2-closed.png"));
}

QTEST_MAIN(TestAppPanels)
#include "tst_app_panels.moc"
