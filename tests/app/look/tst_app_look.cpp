// What a user sees of the first screen, on a small display: the real program
// started through its launcher under a virtual X server of the test's own,
// driven by X input, read from screen grabs. A box naming thirty layer files
// that did not open stays on the screen and scrolls, with its close cross;
// the layer tree's menu fits its shortcuts; the History dock opens wide
// enough for its entries.

#include "KaCore.h"
#include "KaMapAppWindow.h"
#include "KaMapTreeWidget.h"
#include "KaConfigIni.h"
#include "KaMapKaLayersProvider.h"
#include "KaPointLayerFixture.h"
#include "KaRunTiles.h"
#include "KaTestHttpServer.h"
#include "KaXInput.h"
#include "KaXSession.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QThread>

#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1280, 720);

// A window of the program over its main window (a box), waited for.
Window waitForBox(const XServer& x, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < busy(timeoutMs)) {
        const QString main = x.windows(kTitle).value(0);
        for (const Window& w : viewableWindows(x)) {
            if (QString::number(w.id.toULongLong(nullptr, 16)) != main && w.rect.width() > 200
                && w.rect.width() < kScreen.width())
                return w;
        }
        QThread::msleep(100);
    }
    return Window();
}

// The box answered with Return, its default button, confirmed by the box
// going; empty, or why it failed.
QString answerBox(const XServer& x, const Window& box)
{
    return confirmedStep(
        x, QStringLiteral("Return on the box"),
        [&] {
            xdotool(x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box.id});
            xdotool(x, {QStringLiteral("key"), QStringLiteral("Return")});
        },
        [&] { return !stillShown(x, box.id); });
}

QString shotPath(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + QStringLiteral("/look-%1.png").arg(name);
}
}

class TestAppLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void longBoxStaysOnTheScreen();
    void treeMenuFitsItsShortcuts();
    void historyOpensWideEnough();

private:
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<KaTest::HttpServer> m_tiles;
    QProcess m_program;
    Home m_home;
    QRect m_main;
};

void TestAppLook::initTestCase()
{
    // The pictures looked for on the screen come from the modules' resources.
    QVERIFY(KaMapAppWindow::staticMetaObject.className() && KaMapTreeWidget::staticMetaObject.className());
    QVERIFY(!QImage(QStringLiteral(":/Resource/point_layer.png")).isNull());
    QVERIFY(QSvgRenderer(QStringLiteral(":/style/toolbar_view/History.svg")).isValid());
    KaCore::initialize();
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())), "Xvfb did not start");
    m_home = makeHome(QStringLiteral("look"), m_x->display());
    m_tiles.reset(new KaTest::HttpServer);
    KaConfigIni::setConfigPath(m_home.configPath());
    KaRun::serveTiles(*m_tiles);

    // One layer that opens and thirty whose files are no layer files.
    const QString good = KaTest::writePointCatalogue(m_home.programDir(), QStringLiteral("Wells"), 3);
    QVERIFY(!good.isEmpty());
    {
        KaMapKaLayersProvider catalogue(m_home.programDir() + QStringLiteral("/data/user/temp/ka_layers.db"));
        for (int n = 0; n < 30; ++n) {
            const int id =
                catalogue.insert(QStringLiteral("Survey %1").arg(n + 1), KaMapCore::E_KA_LAYERS_POINT, -1, -1);
            QVERIFY(id > 0);
            const QString file = catalogue.GetPath(id) + QStringLiteral("/ka_layer.db");
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray("not a layer file\n").repeated(300));
        }
    }
    startProgram(m_program, m_home);
    QVERIFY2(waitUntil([&] { return !m_x->windows(kTitle).isEmpty(); }), m_program.readAll().constData());
    // Input goes on once the program has read the input before it.
    m_x->follow(m_x->windows(kTitle).first());
}

void TestAppLook::cleanupTestCase()
{
    stopProgram(m_program);
}

// The box naming the thirty files is 713 × 752 px when it grows with its
// text: taller than this screen, its buttons below the edge.
void TestAppLook::longBoxStaysOnTheScreen()
{
    // Once the tree is built, the box over the main window.
    Window box = waitForBox(*m_x);
    QVERIFY2(!box.id.isEmpty(), "no box came up");
    // Mapped is not yet drawn: on a busy machine the box shows empty for a
    // while, so its close cross and scroll bar are waited for.
    const QRect onScreen(QPoint(0, 0), kScreen);
    QImage screen;
    int crossInk = 0;
    int longestRun = 0;
    waitUntil([&] {
        box.rect = windowRect(*m_x, box.id);
        screen = m_x->grab();
        if (!onScreen.contains(box.rect))
            return true;
        // The title bar's close cross, at the top right.
        const QRect close(box.rect.right() - 40, box.rect.top(), 40, 36);
        crossInk = darkPixels(screen, close.adjusted(10, 8, -10, -8));
        // A scroll bar handle of the style's grey along the text's right side.
        longestRun = 0;
        for (int x = box.rect.center().x(); x < box.rect.right(); ++x) {
            int run = 0;
            for (int y = box.rect.top(); y < box.rect.bottom(); ++y) {
                run = (screen.pixel(x, y) & 0xffffff) == 0xd8d8d8 ? run + 1 : 0;
                longestRun = std::max(longestRun, run);
            }
        }
        return crossInk >= 10 && longestRun >= 24;
    });
    screen.save(shotPath(QStringLiteral("box")));
    QVERIFY2(onScreen.contains(box.rect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                         .arg(box.rect.x())
                                                         .arg(box.rect.y())
                                                         .arg(box.rect.width())
                                                         .arg(box.rect.height())));
    QVERIFY2(crossInk >= 10, "no close cross");
    QVERIFY2(longestRun >= 24, qPrintable(QString::number(longestRun)));
    // Its default button answers Return; the box goes.
    const QString failed = answerBox(*m_x, box);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the box stayed: ") + failed));
}

// The tree's menu is at least 193 px wide and ends after its shortcut texts.
void TestAppLook::treeMenuFitsItsShortcuts()
{
    // The layers' root row, opened with the Right key, and the layer's row:
    // its point-layer icon below the root.
    const QRect tree(0, 0, kScreen.width() / 3, kScreen.height());
    const QImage icon = onBackground(QImage(QStringLiteral(":/Resource/point_layer.png")), Qt::white);
    QString failed;
    const QPoint row = openTreeRoot(*m_x, tree, icon, &failed);
    m_x->grab().save(shotPath(QStringLiteral("tree")));
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("no layer row in the tree: ") + failed));
    const QList<Window> before = viewableWindows(*m_x);
    const QList<Window> menus =
        clickForWindow(*m_x, row + QPoint(40, 8), 3, QStringLiteral("a right click on the layer"), &failed);
    QVERIFY2(!menus.isEmpty(), qPrintable(QStringLiteral("no menu: ") + failed));
    // Read once drawn: its entries inked and two grabs alike.
    QImage shot;
    waitUntil([&] {
        const QImage last = shot;
        shot = m_x->grab(menus.first().id);
        return !shot.isNull() && shot == last && darkPixels(shot, shot.rect()) > 40;
    });
    shot.save(shotPath(QStringLiteral("menu")));
    QVERIFY(!shot.isNull());
    QVERIFY2(shot.width() >= 193, qPrintable(QString::number(shot.width())));
    // The clipboard entries are there, with their shortcuts: more ink than a
    // bare menu of names (cut off, the shortcuts left no ink at all).
    QVERIFY2(darkPixels(shot, QRect(shot.width() * 2 / 3, 2, shot.width() / 3 - 10, shot.height() - 4)) > 40,
             "no shortcut texts");
    // No text ink in the last 8 px before the border: nothing runs off the edge.
    QCOMPARE(darkPixels(shot, QRect(shot.width() - 9, 2, 7, shot.height() - 4)), 0);
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 5000), "the menu stayed");
}

// The History dock, opened from the ribbon on a first start, is as wide as
// its entries (it opened 45 px wide, every entry cut).
void TestAppLook::historyOpensWideEnough()
{
    // A start that quit with History closed saved it without a width.
    ::kill(pid_t(m_program.processId()), SIGTERM);
    QVERIFY(finished(m_program, busy(15000)) >= 0);
    startProgram(m_program, m_home);
    QVERIFY(waitUntil([&] { return !m_x->windows(kTitle).isEmpty(); }, 60000));
    const QString main = m_x->windows(kTitle).first();
    m_x->follow(main);
    // The box about the damaged files again, answered.
    const Window box = waitForBox(*m_x);
    QVERIFY2(!box.id.isEmpty(), "no box came up");
    QString failed = answerBox(*m_x, box);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the box stayed: ") + failed));

    // The "Widget" category (Alt+W), then its History button: the key is
    // sent again should the ribbon not show the button after it.
    QImage button(32, 32, QImage::Format_ARGB32_Premultiplied);
    button.fill(Qt::transparent);
    {
        QPainter painter(&button);
        QSvgRenderer(QStringLiteral(":/style/toolbar_view/History.svg")).render(&painter);
    }
    const QImage icon = onBackground(button, QColor(0xF8, 0xF8, 0xF8));
    QPoint at;
    failed = confirmedStep(
        *m_x, QStringLiteral("Alt+W on the main window"),
        [&] {
            xdotool(*m_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
            xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("alt+w")});
        },
        [&] { return !(at = findPicture(m_x->grab(), icon, QRect(0, 0, kScreen.width() / 2, 160))).isNull(); });
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("no History button: ") + failed));
    clickAt(*m_x, at + QPoint(16, 16));

    // The undo list is white between the map's tiles and the screen's edge.
    int width = 0;
    waitUntil(
        [&] {
            QTest::qWait(300);
            const QImage screen = m_x->grab();
            width = 0;
            for (int x = kScreen.width() - 3; x > kScreen.width() / 2; --x) {
                if ((screen.pixel(x, kScreen.height() / 2) & 0xffffff) != 0xffffff)
                    break;
                ++width;
            }
            screen.save(shotPath(QStringLiteral("history")));
            return width >= 180;
        },
        10000);
    QVERIFY2(width >= 180, qPrintable(QString::number(width)));
}

QTEST_MAIN(TestAppLook)
#include "tst_app_look.moc"
