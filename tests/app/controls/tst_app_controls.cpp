// Controls drawn and windows on screen as a user has them: the real program
// started through its launcher on a 1600 x 900 screen with a window manager
// (openbox) on the test's own X server, driven by X input only and read
// from screen grabs and the windows' places. In English and in Chinese.

#include "KaCoreModule.h"
#include "KaMapAppWindow.h"
#include "KaTileProblemWords.h"
#include "KaXInput.h"
#include "KaXRibbon.h"
#include "KaXSession.h"

#include <QIcon>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1600, 900);
// A larger screen, where a layout can be left that does not fit the one above.
const QSize kLargeScreen(1600, 1200);

QString windowProperty(const XServer& x, const QString& window, const QString& name)
{
    return KaTest::xProperty(x.display(), window, name);
}

// A window's place on the screen, its frame left out.
QRect geometry(const XServer& x, const QString& window)
{
    return KaTest::xWindow(x.display(), window).rect;
}

// A window's place once it holds still for half a second.
QRect steadyGeometry(const XServer& x, const QString& window)
{
    QRect last = geometry(x, window);
    waitUntil([&] {
        QTest::qWait(500);
        const QRect now = geometry(x, window);
        const bool still = now == last;
        last = now;
        return still;
    });
    return last;
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Tells window (a client's id) that it lies at at, as a window manager does
// with a synthetic ConfigureNotify, while it stays where it is: its own idea
// of its place goes wrong as when a window manager reports a place before it
// has placed the window.
void reportPlace(const XServer& x, const QString& window, const QPoint& at, const QSize& size)
{
    xcb_connection_t* connection = xcb_connect(x.display().toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t id = xcb_window_t(window.toULong(nullptr, 0));
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = id;
    event.window = id;
    event.above_sibling = XCB_NONE;
    event.x = int16_t(at.x());
    event.y = int16_t(at.y());
    event.width = uint16_t(size.width());
    event.height = uint16_t(size.height());
    char bytes[32] = {};
    memcpy(bytes, &event, sizeof event);
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, bytes);
    xcb_flush(connection);
    xcb_disconnect(connection);
}

// Where picture shows inside area, compared on its opaque pixels only (its
// ground is whatever it is drawn on), or a null point.
QPoint findOpaquePicture(const QImage& screen, const QImage& picture, const QRect& area)
{
    const QImage icon = picture.convertToFormat(QImage::Format_ARGB32);
    QVector<QPoint> opaque;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) == 255)
                opaque << QPoint(x, y);
    if (opaque.size() < 20)
        return QPoint();
    const QRect within = area.intersected(screen.rect());
    // On average less than 12 levels off per opaque pixel and channel.
    qint64 best = qint64(opaque.size()) * 36;
    QPoint at;
    for (int y = within.top(); y + icon.height() <= within.bottom() + 1; ++y)
        for (int x = within.left(); x + icon.width() <= within.right() + 1; ++x) {
            qint64 sum = 0;
            for (const QPoint& p : opaque) {
                const QRgb s = screen.pixel(x + p.x(), y + p.y());
                const QRgb c = icon.pixel(p);
                sum += qAbs(qRed(s) - qRed(c)) + qAbs(qGreen(s) - qGreen(c)) + qAbs(qBlue(s) - qBlue(c));
                if (sum >= best)
                    break;
            }
            if (sum < best) {
                best = sum;
                at = QPoint(x, y);
            }
        }
    return at;
}
}

class TestAppControls : public QObject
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
    // The basemap switcher: its close button shows its picture and names
    // itself on hover, and closes the switcher; the basemaps' names are
    // whole, broken between words only.
    void basemapSwitcher_data() { addLocaleRows(); }
    void basemapSwitcher();
    // The layer tree dragged out over the map: it floats inside the screen,
    // its lower edge and controls on it.
    void floatingInsideScreen_data() { addLocaleRows(); }
    void floatingInsideScreen();
    // A floating panel left low and tall on a larger screen comes back inside
    // the smaller screen at the next start.
    void restoredInsideScreen_data() { addLocaleRows(); }
    void restoredInsideScreen();
    // The export dialog of a new layer is as tall as its rows, its buttons
    // right below them.
    void exportDialog_data() { addLocaleRows(); }
    void exportDialog();

    // Every QR box (Help > Applet, Help > Mobile App, the status bar's
    // WeChat) shows its whole code with its quiet zone.
    void qrCodeWhole_data();
    void qrCodeWhole();
    // In a window too low for it above its button the switcher opens inside
    // the screen, its title and close button on it.
    void switcherInsideScreen_data() { addLocaleRows(); }
    void switcherInsideScreen();
    // A frameless dialog whose own idea of its place went wrong (a window
    // manager that reported the screen's corner): the list of its combo box
    // opens at the box, the dialog it opens over it.
    void popupAtItsControl_data() { addLocaleRows(); }
    void popupAtItsControl();
    void childDialogOverParent_data() { addLocaleRows(); }
    void childDialogOverParent();
    // A map source added in the management dialog shows its edit link at once.
    void addedSourceEditLink_data() { addLocaleRows(); }
    void addedSourceEditLink();
    // Distances measured towards the map's right edge, in windows 1600 and
    // 1024 px wide: the starting point's box and the total's stand apart,
    // the total and its delete button inside the map; one ending in the
    // bottom right corner keeps them whole above the map's status bar.
    void measureInsideMap_data();
    void measureInsideMap();
    // The map's status bar at 1024 px with a layer's attribute table and
    // History docked, the pointer over the map: every read-out there, at
    // least its beginning.
    void mapStatusBarReadable_data() { addLocaleRows(); }
    void mapStatusBarReadable();
    // Layer Properties is as tall as its rows, its buttons right below them.
    void layerPropertiesFits_data() { addLocaleRows(); }
    void layerPropertiesFits();

private:
    void start(const QString& name, XServer* server = nullptr);
    void openCategory(XServer& x, int n);
    QRect openSwitcher(XServer& x);
    // The management dialog of map sources, from the switcher's button.
    QRect openSourceManagement(XServer& x);
    // The new layer's Create Layer dialog, shown.
    QRect openCreateLayer(XServer& x);
    // The client window of the top dialog (hexadecimal id).
    QString topClient(const XServer& x) const { return x.clientStacking().value(x.clientStacking().size() - 1); }
    void startOn(XServer& server);
    QString mainWindow(const XServer& x) const;
    QString waitForFloating(const XServer& x, int timeoutMs = 15000) const;
    // The layer tree's title bar: double-clicked, it floats the panel.
    QPoint treeTitle() const { return m_main.topLeft() + QPoint(100, 127); }
    void chooseFromMenu(XServer& x, const QList<Window>& before, const QString& entry);
    void exitFromFileMenu(XServer& x);
    void pause(int ms) { QTest::qWait(ms); }
    static QString said(const char* english, const char* chinese)
    {
        return QString::fromUtf8(QByteArray(QTest::currentDataTag()).startsWith("Chinese") ? chinese : english);
    }
    void save(const XServer& x, const QString& name) const
    {
        x.grab().save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::unique_ptr<XServer> m_x;
    QProcess m_program;
    Home m_home;
    QRect m_main;
};

void TestAppControls::initTestCase()
{
    QVERIFY(KaMapAppWindow::staticMetaObject.className());
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), true),
             "Xvfb with openbox did not start");
}

void TestAppControls::cleanupTestCase()
{
    stopProgram(m_program);
}

void TestAppControls::start(const QString& name, XServer* server)
{
    XServer& x = server ? *server : *m_x;
    cleanupTestCase();
    m_home = makeHome(name + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()), x.display());
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    startOn(x);
}

void TestAppControls::startOn(XServer& x)
{
    QFETCH(QString, locale);
    m_home.display = x.display();
    startProgram(m_program, m_home.environment(locale));
    QVERIFY2(waitUntil([&] { return !mainWindow(x).isEmpty(); }, 60000), m_program.readAll().constData());
    // Input goes on once the program has read the input before it.
    x.follow(mainWindow(x));
    // Once the screen holds still: the splash goes, the window fills in.
    const bool steady = waitUntil(
        [&] {
            const QImage now = x.grab();
            pause(400);
            return now == x.grab() && !x.windows(kTitle).isEmpty();
        },
        60000);
    QVERIFY2(steady, "the window does not hold still");
    m_main = geometry(x, mainWindow(x));
    QVERIFY(m_main.width() > 1000);
}

QString TestAppControls::mainWindow(const XServer& x) const
{
    const QString id = x.windows(kTitle).value(0);
    return id.isEmpty() ? id : QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16);
}

QString TestAppControls::waitForFloating(const XServer& x, int timeoutMs) const
{
    QString floating;
    waitUntil(
        [&] {
            floating.clear();
            const QString main = mainWindow(x);
            for (const QString& id : x.clientStacking()) {
                if (id != main
                    && !windowProperty(x, id, QStringLiteral("WM_NAME")).contains(QLatin1String("DockOverlay")))
                    floating = id;
            }
            return !floating.isEmpty() && geometry(x, floating).height() > 100;
        },
        timeoutMs);
    return floating;
}

void TestAppControls::chooseFromMenu(XServer& x, const QList<Window>& before, const QString& entry)
{
    QVERIFY2(!waitForNewWindow(x, before, 10000).isEmpty(),
             qPrintable(QStringLiteral("no menu with \"%1\"").arg(entry)));
    const QRect at = wordsInNewWindow(x, before, entry);
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no entry \"%1\" in the menu").arg(entry)));
    clickAt(x, at.center());
}

void TestAppControls::exitFromFileMenu(XServer& x)
{
    const QRect file = waitForFileButton(x, m_main.topLeft(), 60);
    QVERIFY2(!file.isNull(), "no File button");
    const QList<Window> before = viewableWindows(x);
    clickAt(x, file.center());
    chooseFromMenu(x, before, said("Exit", "退出"));
    if (!QTest::currentTestFailed())
        QCOMPARE(finished(m_program, busy(15000)), 0);
}

void TestAppControls::basemapSwitcher()
{
    start(QStringLiteral("switcher"));
    if (QTest::currentTestFailed())
        return;
    // The switch button at the map's lower left shows the basemap's kind.
    const QImage kind = QIcon(QStringLiteral(":/map/MapIcon/Satellite.png")).pixmap(48, 48).toImage();
    const QRect lowerLeft(m_main.left(), m_main.bottom() - 300, 450, 300);
    QPoint button;
    QVERIFY2(waitUntil([&] { return !(button = findOpaquePicture(m_x->grab(), kind, lowerLeft)).isNull(); }, 10000),
             "no switch button at the map's lower left");
    const QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, button + QPoint(kind.width() / 2, kind.height() / 2));
    const QList<Window> shown = waitForNewWindow(*m_x, before, 10000);
    QVERIFY2(!shown.isEmpty(), "the switcher does not open");
    const QRect switcher = shown.first().rect;
    pause(500);
    save(*m_x, QStringLiteral("1-switcher"));

    // The close button at the top right: its picture drawn.
    const QRect topRight(switcher.right() - 70, switcher.top(), 70, 50);
    const QColor ground = m_x->grab().pixelColor(switcher.right() - 3, switcher.top() + 3);
    const QImage close =
        onBackground(QIcon(QStringLiteral(":/map/MapIcon/maps_close.png")).pixmap(16, 16).toImage(), ground);
    // The cross's lines, darker than the ground: a blank place matches a
    // picture of thin lines too, but holds none of them.
    auto lines = [&](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y).lightness() < ground.lightness() - 60;
        return count;
    };
    const int drawn = lines(close, close.rect());
    QPoint cross;
    QVERIFY2(waitUntil(
                 [&] {
                     const QImage screen = m_x->grab();
                     cross = findPicture(screen, close, topRight);
                     return !cross.isNull() && lines(screen, QRect(cross, close.size())) * 2 >= drawn;
                 },
                 5000),
             qPrintable(QStringLiteral("the switcher's close button shows no picture (%1 of its lines)").arg(drawn)));

    // The basemaps' names whole: every word of them drawn as one.
    const QStringList words =
        qstrcmp(QTest::currentDataTag(), "Chinese") == 0
            ? QStringList{QStringLiteral("卫星影像"), QStringLiteral("全国一张图"), QStringLiteral("全球一张图"),
                          QStringLiteral("天地图")}
            : QStringList{QStringLiteral("Satellite"), QStringLiteral("Imagery"), QStringLiteral("National"),
                          QStringLiteral("Global"),    QStringLiteral("Mosaic"),  QStringLiteral("Tian Di Tu")};
    const QImage screen = m_x->grab();
    QStringList broken;
    for (const QString& word : words) {
        if (findText(screen, word, switcher).isNull())
            broken << word;
    }
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("not shown whole: ") + broken.join(QStringLiteral(", "))));

    // Resting on the button names it. A tooltip stands for ten seconds: one
    // gone before it was read is called up again.
    const QPoint middle = cross + QPoint(8, 8);
    const QList<Window> withSwitcher = viewableWindows(*m_x);
    // Read inside the tooltip's border, which would run into its words, in
    // the system's font: the style sheet does not reach tooltips.
    // Its size follows the screen's resolution: a few sizes are tried.
    auto tipFont = [](int pixels) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        return font;
    };
    bool tipShown = false;
    auto tipText = [&] {
        const QList<Window> tip = newWindows(*m_x, withSwitcher);
        tipShown = tipShown || !tip.isEmpty();
        if (tip.isEmpty())
            return QRect();
        const QImage inside = m_x->grab().copy(tip.first().rect.adjusted(1, 1, -1, -1));
        QImage padded(inside.size() + QSize(8, 8), QImage::Format_RGB32);
        padded.fill(inside.pixel(0, 0));
        QPainter(&padded).drawImage(4, 4, inside);
        for (int pixels = 11; pixels <= 14; ++pixels) {
            const QRect found = findText(padded, said("Close", "关闭"), padded.rect(), tipFont(pixels));
            if (!found.isNull())
                return found;
        }
        return QRect();
    };
    QRect named;
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("resting on the close button"),
        [&] {
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(middle.x() - 3), QString::number(middle.y())});
            pause(100);
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        },
        [&] { return !(named = tipText()).isNull(); });
    save(*m_x, QStringLiteral("2-tooltip"));
    QVERIFY2(tipShown, qPrintable(QStringLiteral("no tooltip on the close button: ") + failed));
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the tooltip does not say Close: ") + failed));

    // Clicked, it closes the switcher.
    clickAt(*m_x, middle);
    QVERIFY2(waitUntil(
                 [&] {
                     const QList<Window> now = viewableWindows(*m_x);
                     return std::none_of(now.begin(), now.end(),
                                         [&](const Window& w) { return w.id == shown.first().id; });
                 },
                 10000),
             "the switcher stayed");
}

void TestAppControls::floatingInsideScreen()
{
    start(QStringLiteral("floating"));
    if (QTest::currentTestFailed())
        return;
    // The tree's title bar pressed and dragged over the map, clear of the
    // drop indicators at the map's middle and the window's edges, and let go.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(treeTitle().x()), QString::number(treeTitle().y())});
    pause(300);
    xdotool(*m_x, {QStringLiteral("mousedown"), QStringLiteral("1")});
    pause(300);
    const QPoint towards = m_main.topLeft() + QPoint(m_main.width() / 2 + 150, 400);
    for (int i = 1; i <= 12; ++i) {
        const QPoint at = treeTitle() + (towards - treeTitle()) * i / 12;
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        pause(60);
    }
    pause(500);
    xdotool(*m_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    const QString floating = waitForFloating(*m_x);
    QVERIFY2(!floating.isEmpty(), "the panel does not float");
    // Placed once the window manager has it: where it holds still.
    const QRect panel = steadyGeometry(*m_x, floating);
    save(*m_x, QStringLiteral("1-floating"));
    QVERIFY2(QRect(QPoint(0, 0), kScreen).contains(panel),
             qPrintable(QStringLiteral("the panel floats %1 on a %2x%3 screen")
                            .arg(describe(panel))
                            .arg(kScreen.width())
                            .arg(kScreen.height())));
    // Still where the user let it go: its title under the pointer's row or above.
    QVERIFY2(panel.top() <= towards.y(), qPrintable(describe(panel)));
}

void TestAppControls::restoredInsideScreen()
{
    // On a larger screen the panel floats, is moved low and left there.
    XServer large;
    QVERIFY2(large.start(QStringLiteral("%1x%2x24").arg(kLargeScreen.width()).arg(kLargeScreen.height()), true),
             "Xvfb with openbox did not start");
    start(QStringLiteral("restored"), &large);
    if (QTest::currentTestFailed())
        return;
    xdotool(large, {QStringLiteral("mousemove"), QString::number(treeTitle().x()), QString::number(treeTitle().y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                    QStringLiteral("80"), QStringLiteral("1")});
    const QString floating = waitForFloating(large);
    QVERIFY2(!floating.isEmpty(), "the panel does not float");
    QRect panel = geometry(large, floating);
    const int low = kLargeScreen.height() - panel.height() - 20;
    QVERIFY2(low > kScreen.height() - panel.height(), qPrintable(describe(panel)));
    xdotool(large, {QStringLiteral("windowmove"), floating, QString::number(300), QString::number(low)});
    const bool moved = waitUntil([&] { return qAbs((panel = geometry(large, floating)).top() - low) < 5; }, 10000);
    save(large, QStringLiteral("1-large"));
    QVERIFY2(moved, qPrintable(describe(panel)));
    exitFromFileMenu(large);
    if (QTest::currentTestFailed())
        return;

    // Started again on the smaller screen: the panel floats inside it.
    startOn(*m_x);
    if (QTest::currentTestFailed())
        return;
    const QString again = waitForFloating(*m_x);
    QVERIFY2(!again.isEmpty(), "the panel does not float after the start");
    const QRect restored = steadyGeometry(*m_x, again);
    save(*m_x, QStringLiteral("2-restored"));
    QVERIFY2(QRect(QPoint(0, 0), kScreen).contains(restored),
             qPrintable(QStringLiteral("the panel left %1 on the larger screen floats %2 on a %3x%4 one")
                            .arg(describe(panel), describe(restored))
                            .arg(kScreen.width())
                            .arg(kScreen.height())));
}

void TestAppControls::exportDialog()
{
    start(QStringLiteral("export"));
    if (QTest::currentTestFailed())
        return;
    // File ▸ New Layer, named by Return.
    QList<Window> before = viewableWindows(*m_x);
    const QRect file = waitForFileButton(*m_x, m_main.topLeft(), 60);
    QVERIFY2(!file.isNull(), "no File button");
    clickAt(*m_x, file.center());
    chooseFromMenu(*m_x, before, said("New Layer", "新建图层"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitForNewWindow(*m_x, before, 10000).isEmpty(), "no Create Layer dialog");
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog stayed");
    pause(1000);

    // The layer's row ▸ Export.
    const QPoint row = m_main.topLeft() + QPoint(105, 168);
    clickAt(*m_x, row);
    pause(300);
    before = viewableWindows(*m_x);
    clickAt(*m_x, row, 3);
    chooseFromMenu(*m_x, before, said("Export", "导出"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(waitUntil([&] { return !(dialog = newWindows(*m_x, before)).isEmpty(); }, 10000), "no export dialog");
    const QRect box = dialog.last().rect;
    QRect encoding;
    waitUntil([&] { return !(encoding = findText(m_x->grab(), said("Encoding:", "编码："), box)).isNull(); }, 10000);
    save(*m_x, QStringLiteral("1-export"));
    QVERIFY2(!encoding.isNull(), "no Encoding row in the export dialog");
    // Below the last row: a gap and the row of buttons, nothing more.
    QVERIFY2(box.bottom() - encoding.bottom() < 80,
             qPrintable(QStringLiteral("the dialog is %1, its last row ends %2 px above its bottom")
                            .arg(describe(box))
                            .arg(box.bottom() - encoding.bottom())));
    QCOMPARE(box.width(), 380);
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog stayed");
}

void TestAppControls::openCategory(XServer& x, int n)
{
    // The categories as words right of File, once two grabs agree, the
    // pointer off the ribbon: over File it would cut the button's rows.
    xdotool(x,
            {QStringLiteral("mousemove"), QString::number(m_main.right() - 5), QString::number(m_main.bottom() - 5)});
    QList<QPair<int, int>> seen;
    QRect file;
    const bool steady = waitUntil(
        [&] {
            const QList<QPair<int, int>> before = seen;
            const QImage screen = x.grab();
            file = findFileButton(screen, m_main.topLeft(), 60);
            seen = file.width() > 20 ? ribbonCategories(screen, file) : QList<QPair<int, int>>();
            return seen.size() > n && seen == before;
        },
        10000);
    QVERIFY2(steady, qPrintable(QStringLiteral("no category %1 beside File").arg(n)));
    clickAt(x, QPoint((seen[n].first + seen[n].second) / 2, file.center().y()));
}

QRect TestAppControls::openSwitcher(XServer& x)
{
    // The switch button at the map's lower left shows the basemap's kind.
    const QImage kind = QIcon(QStringLiteral(":/map/MapIcon/Satellite.png")).pixmap(48, 48).toImage();
    const QRect lowerLeft(m_main.left(), m_main.bottom() - 300, 450, 300);
    QPoint button;
    if (!waitUntil([&] { return !(button = findOpaquePicture(x.grab(), kind, lowerLeft)).isNull(); }, 10000))
        return QRect();
    const QList<Window> before = viewableWindows(x);
    clickAt(x, button + QPoint(kind.width() / 2, kind.height() / 2));
    const QList<Window> shown = waitForNewWindow(x, before, 10000);
    if (shown.isEmpty())
        return QRect();
    // Placed once it holds still.
    QRect switcher;
    waitUntil(
        [&] {
            const QRect last = switcher;
            pause(200);
            switcher = geometry(x, shown.first().id);
            return switcher == last;
        },
        5000);
    return switcher;
}

QRect TestAppControls::openSourceManagement(XServer& x)
{
    const QRect switcher = openSwitcher(x);
    if (switcher.isNull())
        return QRect();
    // Its button right of the switcher's title, at the top left.
    const QImage manage = QIcon(QStringLiteral(":/map/MapIcon/KaLayersManager.png")).pixmap(16, 16).toImage();
    QPoint button;
    if (!waitUntil(
            [&] {
                return !(button = findOpaquePicture(x.grab(), manage, QRect(switcher.left(), switcher.top(), 120, 50)))
                            .isNull();
            },
            5000))
        return QRect();
    const QList<Window> before = viewableWindows(x);
    clickAt(x, button + QPoint(8, 8));
    QList<Window> shown;
    if (!waitUntil([&] { return !(shown = newWindows(x, before)).isEmpty() && shown.last().rect.width() > 400; },
                   10000))
        return QRect();
    pause(500);
    return geometry(x, shown.last().id);
}

QRect TestAppControls::openCreateLayer(XServer& x)
{
    const QList<Window> before = viewableWindows(x);
    const QRect file = waitForFileButton(x, m_main.topLeft(), 60);
    if (file.isNull())
        return QRect();
    clickAt(x, file.center());
    chooseFromMenu(x, before, said("New Layer", "新建图层"));
    QList<Window> shown;
    if (QTest::currentTestFailed()
        || !waitUntil([&] { return !(shown = newWindows(x, before)).isEmpty() && shown.last().rect.width() > 200; },
                      10000))
        return QRect();
    pause(500);
    return geometry(x, shown.last().id);
}

void TestAppControls::qrCodeWhole_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("box");
    QTest::newRow("Applet") << QStringLiteral("C.UTF-8") << QStringLiteral("Applet");
    QTest::newRow("Applet Chinese") << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("Applet");
    QTest::newRow("Mobile App") << QStringLiteral("C.UTF-8") << QStringLiteral("Mobile App");
    QTest::newRow("WeChat Chinese") << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("WeChat");
}

void TestAppControls::qrCodeWhole()
{
    QFETCH(QString, locale);
    QFETCH(QString, box);
    start(QStringLiteral("qr"));
    if (QTest::currentTestFailed())
        return;
    QImage code;
    QList<Window> before = viewableWindows(*m_x);
    if (box == QLatin1String("WeChat")) {
        // The status bar's button, by its words.
        const QString words = locale.startsWith(QLatin1String("zh")) ? QStringLiteral("微信") : box;
        const QRect bar(m_main.left(), m_main.bottom() - 40, m_main.width(), 41);
        QRect at;
        QVERIFY2(waitUntil([&] { return !(at = findText(m_x->grab(), words, bar)).isNull(); }, 10000),
                 "no WeChat button on the status bar");
        clickAt(*m_x, at.center());
        // The group's code is not served here: the program's own shows.
        code = QImage(QStringLiteral(":/Resource/DlgMessageIcon/WeChat.png"));
    } else {
        openCategory(*m_x, 2);
        if (QTest::currentTestFailed())
            return;
        const bool applet = box == QLatin1String("Applet");
        const QPoint button = findRibbonButton(*m_x, applet ? QStringLiteral(":/style/toolbar_help/Applet.svg")
                                                            : QStringLiteral(":/style/toolbar_help/Mobile_App.svg"));
        QVERIFY2(!button.isNull(), qPrintable(QStringLiteral("no %1 button").arg(box)));
        before = viewableWindows(*m_x);
        clickAt(*m_x, button);
        code = QImage(applet ? QStringLiteral(":/style/QRCode/mini_program.png")
                             : QStringLiteral(":/style/QRCode/mobile.png"));
    }
    QVERIFY(!code.isNull());
    QList<Window> shown;
    QVERIFY2(waitUntil([&] { return !(shown = newWindows(*m_x, before)).isEmpty(); }, 10000), "no box with the code");
    const QRect dialog = geometry(*m_x, shown.last().id);
    // The whole code in its frame, every module and the white margin round it.
    const QImage framed =
        KaCoreModule::ImageAddRect(QPixmap::fromImage(code)).toImage().convertToFormat(QImage::Format_RGB32);
    QPoint at;
    waitUntil([&] { return !(at = findPicture(m_x->grab(), framed, dialog.adjusted(-2, -2, 2, 2))).isNull(); }, 10000);
    save(*m_x, QStringLiteral("1-code"));
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("the %1x%2 code is not shown whole in the %3 box")
                                          .arg(code.width())
                                          .arg(code.height())
                                          .arg(describe(dialog))));
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppControls::switcherInsideScreen()
{
    // A screen lower than the map needs for the switcher above its button.
    const QSize low(1024, 360);
    XServer x;
    QVERIFY2(x.start(QStringLiteral("%1x%2x24").arg(low.width()).arg(low.height()), true),
             "Xvfb with openbox did not start");
    start(QStringLiteral("switcher-low"), &x);
    if (QTest::currentTestFailed())
        return stopProgram(m_program);
    const QRect switcher = openSwitcher(x);
    save(x, QStringLiteral("1-switcher"));
    stopProgram(m_program);
    QVERIFY2(!switcher.isNull(), "the switcher does not open");
    QVERIFY2(QRect(QPoint(0, 0), low).contains(switcher),
             qPrintable(QStringLiteral("the switcher opens %1 on a %2x%3 screen")
                            .arg(describe(switcher))
                            .arg(low.width())
                            .arg(low.height())));
}

void TestAppControls::popupAtItsControl()
{
    start(QStringLiteral("popup"));
    if (QTest::currentTestFailed())
        return;
    const QRect dialog = openCreateLayer(*m_x);
    QVERIFY2(!dialog.isNull(), "no Create Layer dialog");
    const QString client = topClient(*m_x);
    reportPlace(*m_x, client, QPoint(0, 0), geometry(*m_x, client).size());
    pause(500);
    QRect label;
    waitUntil([&] { return !(label = findText(m_x->grab(), said("Layer Type:", "图层类型："), dialog)).isNull(); },
              10000);
    QVERIFY2(!label.isNull(), "no Layer Type row");
    // The box right of its words.
    const QPoint box(label.right() + 50, label.center().y());
    const QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, box);
    const QList<Window> list = waitForNewWindow(*m_x, before, 10000);
    QVERIFY2(!list.isEmpty(), "the layer type list does not open");
    pause(300);
    save(*m_x, QStringLiteral("1-list"));
    const QRect shown = geometry(*m_x, list.first().id);
    // Over the box or right under it.
    QVERIFY2(
        shown.left() <= box.x() && shown.right() >= box.x() && shown.top() <= box.y() + 30
            && shown.bottom() >= box.y() - 30,
        qPrintable(
            QStringLiteral("the list of the box at %1,%2 opens %3").arg(box.x()).arg(box.y()).arg(describe(shown))));
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppControls::childDialogOverParent()
{
    start(QStringLiteral("child"));
    if (QTest::currentTestFailed())
        return;
    const QRect manager = openSourceManagement(*m_x);
    QVERIFY2(!manager.isNull(), "no map source management dialog");
    const QString client = topClient(*m_x);
    reportPlace(*m_x, client, QPoint(0, 0), geometry(*m_x, client).size());
    pause(500);
    QRect add;
    waitUntil(
        [&] {
            return !(add = findText(m_x->grab(), said("Add", "添加"),
                                    QRect(manager.left(), manager.bottom() - 60, 220, 61)))
                        .isNull();
        },
        10000);
    QVERIFY2(!add.isNull(), "no Add button");
    const QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, add.center());
    QList<Window> shown;
    QVERIFY2(waitUntil([&] { return !(shown = newWindows(*m_x, before)).isEmpty(); }, 10000), "no Add Map Source");
    pause(500);
    const QRect form = geometry(*m_x, shown.last().id);
    save(*m_x, QStringLiteral("1-form"));
    const QPoint off = form.center() - manager.center();
    QVERIFY2(
        qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3,
        qPrintable(
            QStringLiteral("Add Map Source opens %1 over its parent at %2").arg(describe(form), describe(manager))));
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppControls::addedSourceEditLink()
{
    start(QStringLiteral("edit-link"));
    if (QTest::currentTestFailed())
        return;
    const QRect manager = openSourceManagement(*m_x);
    QVERIFY2(!manager.isNull(), "no map source management dialog");
    QRect add;
    waitUntil(
        [&] {
            return !(add = findText(m_x->grab(), said("Add", "添加"),
                                    QRect(manager.left(), manager.bottom() - 60, 220, 61)))
                        .isNull();
        },
        10000);
    QVERIFY2(!add.isNull(), "no Add button");
    QList<Window> before = viewableWindows(*m_x);
    clickAt(*m_x, add.center());
    QList<Window> shown;
    QVERIFY2(waitUntil([&] { return !(shown = newWindows(*m_x, before)).isEmpty(); }, 10000), "no Add Map Source");
    pause(500);
    const QRect form = geometry(*m_x, shown.last().id);
    // Name and map address typed right of their words, and OK.
    auto typeRightOf = [&](const QString& words, const QString& text) {
        QRect at;
        waitUntil([&] { return !(at = findText(m_x->grab(), words, form)).isNull(); }, 10000);
        if (at.isNull())
            return false;
        clickAt(*m_x, QPoint(at.right() + 60, at.center().y()));
        pause(200);
        xdotool(*m_x, {QStringLiteral("type"), text});
        return true;
    };
    QVERIFY2(typeRightOf(said("Map Name:", "地图名称："), QStringLiteral("Tiles")), "no Map Name row");
    QVERIFY2(typeRightOf(said("Map URL:", "地图 URL："), QStringLiteral("http://tiles.example.org/{z}/{x}/{y}.png")),
             "no Map URL row");
    QRect ok;
    waitUntil(
        [&] {
            return !(ok = findText(m_x->grab(), said("OK", "确定"),
                                   QRect(form.left(), form.bottom() - 60, form.width(), 61)))
                        .isNull();
        },
        10000);
    QVERIFY2(!ok.isNull(), "no OK button");
    clickAt(*m_x, ok.center());
    QVERIFY2(waitUntil([&] { return geometry(*m_x, shown.last().id).isEmpty() || newWindows(*m_x, before).isEmpty(); },
                       10000),
             "the form stayed");
    // The pointer off the dialog, not passing its rows.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(manager.left() - 30), QString::number(manager.top() - 30)});
    // The new row right below the built-in ones, whose Edit cells say so.
    const QString system = said("(System)", "（系统）");
    QRect lowest;
    for (QRect area = manager, found; !(found = findText(m_x->grab(), system, area)).isNull();
         area.setTop(found.bottom() + 1))
        lowest = found;
    QVERIFY2(!lowest.isNull(), "no built-in rows");
    const QRect newRow(lowest.left() - 40, lowest.bottom() + 4, lowest.width() + 80, 40);
    // The link's blue words in it (#5382E0; the selected row's ground is
    // far lighter).
    auto linkInk = [&](const QImage& screen) {
        int count = 0;
        for (int y = newRow.top(); y <= newRow.bottom(); ++y)
            for (int x = newRow.left(); x <= newRow.right(); ++x) {
                const QRgb c = screen.pixel(x, y);
                count += qBlue(c) > 170 && qRed(c) < 130 && qGreen(c) < 170;
            }
        return count;
    };
    int ink = 0;
    waitUntil([&] { return (ink = linkInk(m_x->grab())) >= 20; }, 5000);
    save(*m_x, QStringLiteral("1-added"));
    QVERIFY2(ink >= 20, qPrintable(QStringLiteral("the added source's Edit cell is empty (%1 blue pixels in %2)")
                                       .arg(ink)
                                       .arg(describe(newRow))));
}

void TestAppControls::measureInsideMap_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QSize>("screen");
    for (const QSize& screen : {kScreen, QSize(1024, 768)}) {
        const QByteArray width = " " + QByteArray::number(screen.width());
        QTest::newRow("English" + width) << QStringLiteral("C.UTF-8") << screen;
        QTest::newRow("Chinese" + width) << QStringLiteral("zh_CN.UTF-8") << screen;
    }
}

void TestAppControls::measureInsideMap()
{
    QFETCH(QSize, screen);
    std::unique_ptr<XServer> small;
    if (screen != kScreen) {
        small = std::make_unique<XServer>();
        QVERIFY2(small->start(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), true),
                 "Xvfb with openbox did not start");
    }
    XServer& x = small ? *small : *m_x;
    // The program goes before its X server does.
    const auto stop = qScopeGuard([&] {
        if (small)
            stopProgram(m_program);
    });
    start(QStringLiteral("measure"), &x);
    if (QTest::currentTestFailed())
        return;
    openCategory(x, 0);
    if (QTest::currentTestFailed())
        return;
    const QPoint button = findRibbonButton(x, QStringLiteral(":/style/toolbar_start/Measure_Distance.svg"));
    QVERIFY2(!button.isNull(), "no Measure Distance button");
    clickAt(x, button);
    pause(300);
    auto measure = [&](const QPoint& from, const QPoint& to) {
        clickAt(x, from);
        pause(300);
        xdotool(x, {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        // The pointer off the boxes: resting on one marks its button.
        xdotool(x, {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y() + 150)});
    };
    const QRect map(m_main.left(), m_main.top() + 150, m_main.width(), m_main.height() - 200);
    // One away from the edges, whose starting point's box stands whole for
    // reference, and one 200 px long ending 100 px inside the map's right
    // edge (the window's): short enough for a total's box turned left of its
    // vertex to reach over the starting point's in either language.
    const int high = m_main.center().y() - 80;
    const QPoint reference(m_main.left() + 320, m_main.center().y() + 180);
    measure(reference, reference + QPoint(250, 0));
    const QPoint from(m_main.right() - 300, high);
    measure(from, QPoint(m_main.right() - 100, high));
    const QRect row(m_main.right() - 400, high - 40, 400, 80);
    QRect total;
    waitUntil([&] { return !(total = findText(x.grab(), said("Total Length:", "总长度："), row)).isNull(); }, 10000);
    const QImage shot = x.grab();
    save(x, QStringLiteral("1-near-the-edge"));
    QVERIFY2(!total.isNull(), "no whole \"Total Length:\"");
    QVERIFY2(total.right() < m_main.right(), qPrintable(describe(total)));
    // The starting point's box right of its vertex, as whole as the
    // reference's: as much grey of its words and frame, none of the
    // total's orange frame or figures over it.
    auto grey = [](QRgb c) {
        return qAbs(qRed(c) - qGreen(c)) < 10 && qAbs(qGreen(c) - qBlue(c)) < 10 && qRed(c) >= 90 && qRed(c) <= 160;
    };
    auto orange = [](QRgb c) { return qRed(c) > 220 && qGreen(c) > 90 && qGreen(c) < 200 && qBlue(c) < 120; };
    // As wide as the reference's frame: its right edge the first column of
    // frame grey from top to bottom.
    int right = reference.x() + 20;
    auto frameColumn = [&](int x) {
        for (int y = reference.y() + 3; y <= reference.y() + 20; ++y) {
            const QRgb c = shot.pixel(x, y);
            if (!(qAbs(qRed(c) - qBlue(c)) < 10 && qRed(c) >= 115 && qRed(c) <= 155))
                return false;
        }
        return true;
    };
    while (right < reference.x() + 250 && !frameColumn(right))
        ++right;
    QVERIFY2(right < reference.x() + 250, "no frame around the reference's starting point");
    const QSize box(right - reference.x() - 10 + 1, 25);
    const QRect startBox(from + QPoint(10, 0), box), referenceBox(reference + QPoint(10, 0), box);
    const int startGrey = pixelsWhere(shot, startBox, grey), referenceGrey = pixelsWhere(shot, referenceBox, grey);
    QVERIFY2(referenceGrey > 40, qPrintable(QStringLiteral("%1 grey pixels in the reference").arg(referenceGrey)));
    QVERIFY2(qAbs(startGrey - referenceGrey) <= referenceGrey / 8,
             qPrintable(QStringLiteral("%1 grey pixels in the starting point's box, %2 in the reference's")
                            .arg(startGrey)
                            .arg(referenceGrey)));
    QCOMPARE(pixelsWhere(shot, startBox, orange), 0);

    // From the map's middle to 15 px inside its right edge.
    const int y = m_main.center().y() + 80;
    measure(QPoint(m_main.right() - 300, y), QPoint(m_main.right() - 15, y));
    total = QRect();
    const QRect lower(map.left(), y - 60, map.width(), map.bottom() - y + 60);
    waitUntil([&] { return !(total = findText(x.grab(), said("Total Length:", "总长度："), lower)).isNull(); }, 10000);
    save(x, QStringLiteral("2-at-the-edge"));
    QVERIFY2(!total.isNull(), "no whole \"Total Length:\" on the map");
    QVERIFY2(total.right() < m_main.right(), qPrintable(describe(total)));
    // Its delete button beside it, inside the map too.
    const QImage cross = onBackground(
        QImage(QStringLiteral(":/Resource/KalmoraAction/measure_delete.png")).convertToFormat(QImage::Format_ARGB32),
        Qt::white);
    const QPoint del =
        findPicture(x.grab(), cross, QRect(total.left(), total.top() - 15, m_main.right() - total.left(), 40));
    QVERIFY2(!del.isNull(), "no delete button beside the total");
    QVERIFY2(del.x() + cross.width() <= m_main.right(), qPrintable(QStringLiteral("%1,%2").arg(del.x()).arg(del.y())));

    // Into the bottom right corner, 15 px above the map's status bar and
    // from the map's right edge: the total and its delete button whole,
    // above the bar. The bar's top is its grey line under the map, the
    // first such line up from the window's own status bar.
    const QImage bar = x.grab();
    const int column = m_main.right() - 8;
    auto colour = [&](int y) { return bar.pixel(column, y) & 0xffffff; };
    int barTop = m_main.bottom() - 1;
    while (barTop > map.center().y() && !(colour(barTop) == 0xd8d8d8 && colour(barTop - 1) != 0xf8f8f8))
        --barTop;
    QVERIFY2(barTop > map.center().y(), "no line over the map's status bar");
    const QPoint corner(m_main.right() - 15, barTop - 15);
    measure(corner - QPoint(200, 150), corner);
    total = QRect();
    const QRect nearCorner(m_main.right() - 400, barTop - 200, 400, m_main.bottom() - barTop + 200);
    waitUntil([&] { return !(total = findText(x.grab(), said("Total Length:", "总长度："), nearCorner)).isNull(); },
              10000);
    save(x, QStringLiteral("3-in-the-corner"));
    QVERIFY2(!total.isNull(), "no whole \"Total Length:\" in the corner");
    QVERIFY2(total.bottom() < barTop, qPrintable(describe(total)));
    const QPoint cornerDel =
        findPicture(x.grab(), cross, QRect(total.left(), barTop - 200, m_main.right() - total.left(), 200));
    QVERIFY2(!cornerDel.isNull(), "no whole delete button above the status bar");
    QVERIFY2(cornerDel.y() + cross.height() < barTop,
             qPrintable(QStringLiteral("%1,%2 under the bar at %3").arg(cornerDel.x()).arg(cornerDel.y()).arg(barTop)));
}

void TestAppControls::mapStatusBarReadable()
{
    XServer x;
    QVERIFY2(x.start(QStringLiteral("1024x768x24"), true), "Xvfb with openbox did not start");
    const auto stop = qScopeGuard([&] { stopProgram(m_program); });
    start(QStringLiteral("statusbar"), &x);
    if (QTest::currentTestFailed())
        return;
    // A new layer's attribute table from its row's menu, then History from
    // the Widget category: both docked beside and under the map.
    QList<Window> before = viewableWindows(x);
    QVERIFY2(!openCreateLayer(x).isNull(), "no Create Layer dialog");
    xdotool(x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitUntil([&] { return newWindows(x, before).isEmpty(); }, 10000), "the dialog stayed");
    const QPoint row = m_main.topLeft() + QPoint(105, 168);
    clickAt(x, row);
    pause(300);
    before = viewableWindows(x);
    clickAt(x, row, 3);
    chooseFromMenu(x, before, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return newWindows(x, before).isEmpty(); }, 10000), "the menu stayed");
    openCategory(x, 1);
    if (QTest::currentTestFailed())
        return;
    const QPoint history = findRibbonButton(x, QStringLiteral(":/style/toolbar_view/History.svg"));
    QVERIFY2(!history.isNull(), "no History button");
    clickAt(x, history);
    // The pointer over the map, right of its switch button, once the map
    // has taken its narrow place: its position shows.
    const QImage kind = QIcon(QStringLiteral(":/map/MapIcon/Satellite.png")).pixmap(48, 48).toImage();
    const QRect lower(m_main.left(), m_main.top() + 120, m_main.width() / 2, m_main.height() - 120);
    QPoint button;
    const bool placed = waitUntil(
        [&] {
            const QPoint last = button;
            pause(300);
            button = findOpaquePicture(x.grab(), kind, lower);
            return !button.isNull() && button == last;
        },
        15000);
    save(x, QStringLiteral("1-docked"));
    QVERIFY2(placed, "no switch button on the map");
    xdotool(x, {QStringLiteral("mousemove"), QString::number(button.x() + 150), QString::number(button.y() + 10)});
    // Every read-out on the bar beside the button, whole or shortened to
    // no less than its first two characters and the ellipsis, drawn as the
    // bar draws its texts: the basemap's name, the captions of the level,
    // scale, resolution and position, and why tiles cannot come.
    const QStringList starts{said("Satellite Imagery National Mosaic", "卫星影像全国一张图"),
                             said("Level:", "级别："),
                             said("Scale:", "比例尺："),
                             said("GSD:", "分辨率："),
                             said("Pos:", "坐标："),
                             said("Map tiles cannot be loaded:", "无法加载地图瓦片：")};
    // Less its last pixels: a shortened read-out ends at its label's edge,
    // which cuts the shadow of its ellipsis.
    auto drawn = [](const QString& text) {
        const QImage whole = KaTest::statusAsDrawn([&](KaMapStatusBar* b) { b->setMapName(text); });
        return whole.copy(0, 0, whole.width() - 4, whole.height());
    };
    QList<QList<QImage>> forms;
    for (const QString& start : starts) {
        QList<QImage> each{drawn(start)};
        for (int k = 2; k < start.size(); ++k)
            each << drawn(start.left(k) + QChar(0x2026));
        forms << each;
    }
    const QRect bar(button.x() + kind.width(), button.y(), m_main.right() - button.x() - kind.width(),
                    kind.height() + 40);
    QStringList missing;
    waitUntil(
        [&] {
            const QImage screen = x.grab();
            missing.clear();
            for (int i = 0; i < starts.size(); ++i) {
                const auto found = std::find_if(forms.at(i).begin(), forms.at(i).end(), [&](const QImage& form) {
                    return !findPicture(screen, form, bar).isNull();
                });
                if (found == forms.at(i).end())
                    missing << starts.at(i);
            }
            return missing.isEmpty();
        },
        10000);
    save(x, QStringLiteral("2-read-outs"));
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not on the map's status bar: ") + missing.join(QStringLiteral(", "))));
}

void TestAppControls::layerPropertiesFits()
{
    start(QStringLiteral("properties"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> before = viewableWindows(*m_x);
    QVERIFY2(!openCreateLayer(*m_x).isNull(), "no Create Layer dialog");
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog stayed");
    pause(1000);
    // The layer's row > Properties.
    const QPoint row = m_main.topLeft() + QPoint(105, 168);
    clickAt(*m_x, row);
    pause(300);
    before = viewableWindows(*m_x);
    clickAt(*m_x, row, 3);
    chooseFromMenu(*m_x, before, said("Properties", "属性"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(waitUntil([&] { return !(dialog = newWindows(*m_x, before)).isEmpty(); }, 10000),
             "no Layer Properties dialog");
    pause(500);
    const QRect box = geometry(*m_x, dialog.last().id);
    QRect created;
    waitUntil([&] { return !(created = findText(m_x->grab(), said("Created:", "创建时间："), box)).isNull(); }, 10000);
    save(*m_x, QStringLiteral("1-properties"));
    QVERIFY2(!created.isNull(), "no Created row in Layer Properties");
    // Below the last row: a gap and the row of buttons, nothing more.
    QVERIFY2(box.bottom() - created.bottom() < 80,
             qPrintable(QStringLiteral("the dialog is %1, its last row ends %2 px above its bottom")
                            .arg(describe(box))
                            .arg(box.bottom() - created.bottom())));
    QCOMPARE(box.width(), 420);
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

QTEST_MAIN(TestAppControls)
#include "tst_app_controls.moc"
