// Every state drawn as it is, as a user sees it: the real program started
// through its launcher on a 1600 x 900 screen (and a 1024 x 768 one) with a
// window manager (openbox) on the test's own X server, driven by X input
// only and read from screen grabs. Disabled entries read as disabled, an
// entry with nothing to do says why, the first-start login window fits its
// words, new fields have one form of name and a flashed feature blinks.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapAppWindow.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeWidget.h"
#include "KaProviderRegister.h"
#include "KaXInput.h"
#include "KaXRibbon.h"
#include "KaXSession.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QTest>

#include <functional>
#include <memory>

#include <csignal>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1600, 900);

// The style's text colour and its light ground: words drawn in the one are
// darker than mid-grey; greyed-out words never are, but still stand off
// the ground.
bool darkInk(QRgb c)
{
    return qGray(c) < 150;
}
bool greyInk(QRgb c)
{
    return qGray(c) >= 150 && qGray(c) < 215;
}

// The flash's cyan (#00FFFF), smoothed at its edges; nothing else on the
// screen (green tiles, blue ribbon, the default symbols) comes near it.
bool cyan(QRgb c)
{
    return qRed(c) < 100 && qGreen(c) > 190 && qBlue(c) > 190 && qAbs(qGreen(c) - qBlue(c)) < 50;
}

// The default point symbol's blue (#2b7de9), smoothed at its edges; no
// colour of a unique-value palette is that saturated a blue.
bool defaultPinBlue(QRgb c)
{
    const QColor colour(c);
    return colour.saturation() > 150 && qAbs(colour.hue() - 214) < 12;
}

// The progress bar in a strip whose foot is the status bar: the columns
// its chunk's blue fills, which a finished task fills the bar with, taller
// than a line of the bar's words (a link's underline, a link drawn
// highlighted, a layer's icon or the words of a blue tab above are no such
// columns); a null rectangle when none shows.
QRect progressBar(const QImage& strip)
{
    const int top = qMax(0, strip.height() - 22);
    QRect bar;
    for (int x = 0; x < strip.width(); ++x) {
        QRect column;
        int blue = 0;
        for (int y = top; y < strip.height(); ++y) {
            const QRgb c = strip.pixel(x, y);
            if (qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 20) {
                column |= QRect(x, y, 1, 1);
                ++blue;
            }
        }
        // The chunk is 20 pixels high, a line of words 15; the words over
        // it take a few of a column's.
        if (blue >= 12 && column.height() >= 17)
            bar |= column;
    }
    return bar;
}

// Whether the words show in area, in the style sheet's font or in the
// system's, which tool tips and the progress bar keep.
bool shownInSomeFont(const QImage& screen, const QString& words, const QRect& area)
{
    for (const QString& family : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")})
        for (const int size : {12, 13}) {
            QFont font(family);
            font.setPixelSize(size);
            if (!findText(screen, words, area, font).isNull())
                return true;
        }
    return false;
}

// Whether the words in area end in an ellipsis, in any script's font: their
// last ink three dots side by side, none taller than a dot.
bool endsInEllipsis(const QImage& screen, const QRect& area)
{
    auto ink = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 200; };
    const QRect within = area.intersected(screen.rect());
    QRect dots;
    int runs = 0;
    bool inRun = false;
    for (int x = within.right(); x >= within.left(); --x) {
        bool any = false;
        for (int y = within.top(); y <= within.bottom(); ++y)
            if (ink(x, y)) {
                any = true;
                dots |= QRect(x, y, 1, 1);
            }
        if (any && !inRun)
            ++runs;
        if (!any && inRun && runs == 3)
            break;
        inRun = any;
    }
    return runs == 3 && dots.height() <= 3;
}

// The bar's words alone, dark on white, for the text search: each grey
// level inside the bar stretched from the words' ink (black) to the chunk's
// (white).
QImage barWords(const QImage& strip, const QRect& bar)
{
    QImage words(strip.size(), QImage::Format_RGB32);
    words.fill(Qt::white);
    // Inside the bar's frame, which would stand too near the words.
    const QRect inside = bar.adjusted(2, 2, -2, -2);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int v = qBound(0, (qGray(strip.pixel(x, y)) - 55) * 255 / (135 - 55), 255);
            words.setPixel(x, y, qRgb(v, v, v));
        }
    return words;
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// A catalogue under programDir naming one native layer of kind with a
// feature of each of wkts, in that order, named name; false on failure.
// numberedFirst: each feature is named name and its number (1 for the first
// of wkts) and filed first in the tree, so that the tree runs against the ids.
bool writeLayer(const QString& programDir, KaMapCore::E_KA_LAYERS_TYPE kind, const QStringList& wkts,
                const QString& name, const QString& layerName = QStringLiteral("Survey"), bool numberedFirst = false)
{
    const QString cataloguePath = programDir + QStringLiteral("/data/user/temp/ka_layers.db");
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    QString layerPath;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        const int id = catalogue.insert(layerName, kind, -1, -1);
        if (id < 0)
            return false;
        layerPath = catalogue.GetPath(id) + QStringLiteral("/ka_layer.db");
    }
    QDir().mkpath(QFileInfo(layerPath).absolutePath());
    {
        KaLayerSpatialiteDB store(layerPath);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = layerName;
        properties.layerType = kind == KaMapCore::E_KA_LAYERS_MIXED ? 7 : int(kind);
        properties.nameField = KaCoreModule::defaultFeatureNameField();
        properties.labelField = properties.nameField;
        properties.fields = KaCoreModule::defaultSystemFeatureDefn(kind);
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return false;
        QList<KaFeature> features;
        for (const QString& wkt : wkts) {
            KaFeature feature(store.featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(wkt);
            feature.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            feature.setField(QStringLiteral("ka_name"),
                             numberedFirst ? name + QLatin1Char(' ') + QString::number(features.size() + 1) : name);
            features << feature;
        }
        if (numberedFirst) {
            for (KaFeature& feature : features)
                if (!store.addFeature(feature, -1, 0))
                    return false;
        } else if (!store.addFeatures(features, -1))
            return false;
    }
    // Opened once as the program opens it: its default style stored.
    if (!KaProviderRegister::instance()->providerMetadata(QStringLiteral("KA_LAYER")))
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaLayerVectorLayer layer(layerPath, layerName, QStringLiteral("KA_LAYER"), KaVectorLayer::LayerOptions(true));
    return layer.isValid();
}
}

class TestAppStates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_x)
            save(QStringLiteral("failed"));
        // A program that holds a state for the test may be stopped there.
        if (m_program.state() == QProcess::Running)
            ::kill(pid_t(m_program.processId()), SIGCONT);
        stopProgram(m_program);
    }
    // Disabled buttons and menu entries are greyed out: Format Painter with
    // nothing to take a style from, Zoom To's "Zoom to Selected Features"
    // with nothing selected (a click leaves the menu open), and every entry
    // of the empty search box's menu.
    void disabledLooksDisabled_data() { addLocaleRows(); }
    void disabledLooksDisabled();
    // Zoom To > Current Layer Extent with no current layer says why.
    void currentLayerExtentSaysWhy_data() { addLocaleRows(); }
    void currentLayerExtentSaysWhy();
    // The first-start login window: each label whole, clear of the window's
    // edge, no spare room below, and only a close button on its frame.
    void adminWindowFits_data() { addScreenRows(); }
    void adminWindowFits();
    // Three fields added to a new layer: one form of name, numbered from
    // the second.
    void newFieldNames_data() { addLocaleRows(); }
    void newFieldNames();
    // The status bar's own texts stay readable beside a current layer of a
    // long name (elided, the whole name in its tool tip) and an import's
    // finished text (in the room left, elided); what an import left out
    // stays in a box until read, a plain import shows none.
    void statusBarReadable_data() { addScreenRows(); }
    void statusBarReadable();
    // Flash from the attribute table: the feature shows cyan, goes, shows
    // again and goes, on a point, a line and a polygon layer.
    void flashShows_data();
    void flashShows();
    // A polygon of a mixed layer made the current item: its Style category
    // shows the polygon symbols, Fill Color, Outline Color, Width and
    // Applied To, in both languages and on both screens; so does the page
    // on screen when the current item goes from a point to the polygon.
    void polygonStyleShowsItsControls_data();
    void polygonStyleShowsItsControls();
    // Symbology > Unique Values chosen once, by a click or by a press on
    // Symbology dragged to the entry and let go there: the layer is drawn by
    // unique values and the menu is gone.
    void symbologyMenuClosesOnChoice_data();
    void symbologyMenuClosesOnChoice();
    // Symbology > Unique Values and then Single Symbol again: the points are
    // drawn in the default symbol the gallery marks, as they were before.
    void singleSymbolAgainDrawnAsShown_data();
    void singleSymbolAgainDrawnAsShown();
    // The attribute table of a mixed layer whose tree runs against its ids:
    // its rows run by id under the arrow it opens with, and a click on that
    // column turns arrow and rows alike.
    void tableRowsRunAsTheArrowShows_data();
    void tableRowsRunAsTheArrowShows();

private:
    // English and Chinese at 1600 x 900 and 1024 x 768; given a flag, a
    // column of that name, false in each of them.
    static void addScreenRows(const char* flag = nullptr);
    // The program started in the row's locale on x, its window still.
    void start(XServer& x, const QString& name);
    // The program started in the row's locale on a screen of size, its
    // catalogue naming one layer of kind with a feature of each of wkts named
    // name.
    // holdShownStates: the program stops at each short-lived state it shows
    // until the test has grabbed it.
    // numberedFirst as for writeLayer.
    void startWithLayer(const QSize& screen, const QString& home, KaMapCore::E_KA_LAYERS_TYPE kind,
                        const QStringList& wkts, const QString& name, bool holdShownStates = false,
                        bool numberedFirst = false);
    QString mainWindow() const;
    // The words of the row's language: the sources' English or the Chinese.
    static QString said(const char* english, const char* chinese)
    {
        QFETCH(QString, locale);
        return QString::fromUtf8(locale.startsWith(QLatin1String("zh")) ? chinese : english);
    }
    void save(const QString& name) const
    {
        m_x->grab().save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The window a click (of button) at at brings up, once it holds still.
    Window openMenu(const QPoint& at, int button, const QString& what);
    // The entry with the words in the menu opened at opener, clicked.
    void chooseFromMenu(const QPoint& opener, int button, const QString& entry);
    // The Zoom To menu of the first category, open.
    Window openZoomTo();
    // The status bar says words once they show there.
    bool statusSays(const QString& words);
    // The layer's row in the tree, its icon given.
    QPoint layerRow(const QString& icon);
    // Where the ribbon's pannels show.
    QRect ribbonArea() const;
    // The point layer made current and its Style tab shown: the Symbology
    // button's words; null when either does not come.
    QRect symbologyButton();

    std::unique_ptr<XServer> m_x;
    QProcess m_program;
    Home m_home;
    QRect m_main;
};

void TestAppStates::initTestCase()
{
    // Pictures looked for on the screen come from the modules' resources.
    QVERIFY(KaMapAppWindow::staticMetaObject.className() && KaMapTreeWidget::staticMetaObject.className());
    KaCore::initialize();
}

void TestAppStates::cleanupTestCase()
{
    stopProgram(m_program);
}

void TestAppStates::start(XServer& x, const QString& name)
{
    QFETCH(QString, locale);
    m_home =
        makeHome(name + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), x.display());
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    startProgram(m_program, m_home.environment(locale));
    QVERIFY2(waitUntil([&] { return !mainWindow().isEmpty(); }, 60000), m_program.readAll().constData());
    x.follow(mainWindow());
    // Once the screen holds still: the splash goes, the window fills in.
    QImage last;
    const bool steady = waitUntil(
        [&] {
            const QImage now = x.grab();
            const bool still = now == last;
            last = now;
            return still;
        },
        60000);
    QVERIFY2(steady, "the window does not hold still");
    m_main = KaTest::xWindow(x.display(), mainWindow()).rect;
    QVERIFY(m_main.width() > 900);
}

void TestAppStates::startWithLayer(const QSize& screen, const QString& home, KaMapCore::E_KA_LAYERS_TYPE kind,
                                   const QStringList& wkts, const QString& name, bool holdShownStates,
                                   bool numberedFirst)
{
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), true),
             "Xvfb with openbox did not start");
    // The layer written before the start, under the program folder start makes.
    const Home layerHome = makeHome(home, m_x->display());
    KaConfigIni::setConfigPath(layerHome.configPath());
    QVERIFY(writeLayer(layerHome.programDir(), kind, wkts, name, QStringLiteral("Survey"), numberedFirst));
    QFETCH(QString, locale);
    m_home = layerHome;
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    QProcessEnvironment environment = m_home.environment(locale);
    if (holdShownStates)
        environment.insert(QStringLiteral("KA_HOLD_SHOWN_STATES"), QStringLiteral("1"));
    startProgram(m_program, environment);
    QVERIFY2(waitUntil([&] { return !mainWindow().isEmpty(); }, 60000), m_program.readAll().constData());
    m_x->follow(mainWindow());
    m_main = KaTest::xWindow(m_x->display(), mainWindow()).rect;
}

QString TestAppStates::mainWindow() const
{
    const QString id = m_x->windows(kTitle).value(0);
    return id.isEmpty() ? id : QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16);
}

Window TestAppStates::openMenu(const QPoint& at, int button, const QString& what)
{
    QString failed;
    const QList<Window> shown = clickForWindow(*m_x, at, button, what, &failed);
    if (shown.isEmpty()) {
        qWarning("%s", qPrintable(failed));
        return Window();
    }
    // The last to come up is the menu (a tool tip may come up first).
    Window menu = shown.last();
    QImage last;
    waitUntil([&] {
        menu.rect = windowRect(*m_x, menu.id);
        const QImage now = m_x->grab().copy(menu.rect);
        const bool still = now == last;
        last = now;
        return still;
    });
    return menu;
}

void TestAppStates::chooseFromMenu(const QPoint& opener, int button, const QString& entry)
{
    const QList<Window> before = viewableWindows(*m_x);
    QString failed;
    QVERIFY2(
        !clickForWindow(*m_x, opener, button, QStringLiteral("the click for \"%1\"").arg(entry), &failed).isEmpty(),
        qPrintable(QStringLiteral("no menu with \"%1\": %2").arg(entry, failed)));
    Window menu;
    const QRect at = wordsInNewWindow(*m_x, before, entry, &menu);
    if (at.isNull())
        save(QStringLiteral("no-entry"));
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no entry \"%1\" in the menu").arg(entry)));
    failed = clickMenuEntry(*m_x, menu.id, at.center(), entry);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the menu stayed: ") + failed));
}

Window TestAppStates::openZoomTo()
{
    const QPoint button = findRibbonButton(*m_x, QStringLiteral(":/style/toolbar_start/Zoom_To.svg"));
    if (button.isNull())
        return Window();
    return openMenu(button, 1, QStringLiteral("a click on Zoom To"));
}

bool TestAppStates::statusSays(const QString& words)
{
    const QRect foot(m_main.left(), m_main.bottom() - 40, m_main.width(), 41);
    return waitUntil([&] { return !findText(m_x->grab(), words, foot).isNull(); }, 15000);
}

QPoint TestAppStates::layerRow(const QString& icon)
{
    // The layers' root, opened with the Right key, and the layer below it.
    const QRect tree(m_main.left(), m_main.top(), m_main.width() / 4, m_main.height());
    QString failed;
    const QPoint row = openTreeRoot(*m_x, tree, onBackground(QImage(icon), Qt::white), &failed);
    return failed.isEmpty() ? row + QPoint(40, 8) : QPoint();
}

void TestAppStates::disabledLooksDisabled()
{
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), true),
             "Xvfb with openbox did not start");
    start(*m_x, QStringLiteral("disabled"));
    if (QTest::currentTestFailed())
        return;

    // A disabled ribbon button: Format Painter, left of Paste, with no
    // feature to take a style from. Its words grey, none dark.
    const QPoint paste = findRibbonButton(*m_x, QStringLiteral(":/style/toolbar_edit/Paste.svg"));
    QVERIFY2(!paste.isNull(), "no Paste button");
    const QRect painter(paste.x() - 120, paste.y() + 20, 85, 16);
    QImage screen = m_x->grab();
    save(QStringLiteral("0-ribbon"));
    QVERIFY2(pixelsWhere(screen, painter, greyInk) > 30, "no words under the Format Painter button");
    QCOMPARE(pixelsWhere(screen, painter, darkInk), 0);

    // Zoom To: four extents, then "Zoom to Selected Features", disabled with
    // nothing selected. Its rows are as far apart as the others'.
    const Window menu = openZoomTo();
    QVERIFY2(!menu.id.isEmpty(), "no Zoom To menu");
    QRect first;
    QRect fourth;
    QVERIFY2(waitUntil([&] {
                 const QImage screen = m_x->grab();
                 first = findText(screen, said("Current Layer Extent", "当前图层范围"), menu.rect);
                 fourth = findText(screen, said("Global View Extent", "全球范围"), menu.rect);
                 return !first.isNull() && !fourth.isNull();
             }),
             "the enabled entries are not shown");
    const int pitch = (fourth.top() - first.top()) / 3;
    const QRect fifth(menu.rect.left() + 2, fourth.top() + pitch - 3, menu.rect.width() - 4, fourth.height() + 6);
    const QRect enabled(menu.rect.left() + 2, first.top() - 3, menu.rect.width() - 4, first.height() + 6);
    screen = m_x->grab();
    save(QStringLiteral("1-zoom-to"));
    QVERIFY2(pixelsWhere(screen, enabled, darkInk) > 30, "the enabled entry is not dark");
    QVERIFY2(pixelsWhere(screen, fifth, greyInk) > 30, "no words in the disabled entry");
    QCOMPARE(pixelsWhere(screen, fifth, darkInk), 0);

    // A click on it does nothing: the menu stays, the entry under the
    // pointer as grey as before. The pointer, drawn into the screen, is left
    // out: its left half, where the words start.
    const QPoint pointer(fifth.left() + 12, fifth.center().y());
    clickAt(*m_x, pointer);
    QVERIFY(inputRead(*m_x, QStringLiteral("a click on the disabled entry")));
    QVERIFY2(stillShown(*m_x, menu.id), "the menu closed on a disabled entry");
    screen = m_x->grab();
    save(QStringLiteral("2-clicked"));
    const QRect words(pointer.x() + 20, fifth.top(), fifth.right() - pointer.x() - 20, fifth.height());
    QVERIFY2(pixelsWhere(screen, words, greyInk) > 30, "no words in the disabled entry");
    QCOMPARE(pixelsWhere(screen, words, darkInk), 0);
    const QString closed = confirmedStep(
        *m_x, QStringLiteral("Escape on the menu"),
        [&] {
            xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
        },
        [&] { return !stillShown(*m_x, menu.id); });
    QVERIFY2(closed.isEmpty(), qPrintable(closed));

    // The search box at the map's upper left, empty: its menu's seven
    // entries are all disabled, none dark.
    const QImage searchIcon = onBackground(QImage(QStringLiteral(":/Resource/Search/search_btn.png")), Qt::white);
    QPoint search;
    QVERIFY2(waitUntil([&] {
                 return !(search = findPicture(m_x->grab(), searchIcon,
                                               QRect(m_main.topLeft(), QSize(m_main.width(), m_main.height() / 2))))
                             .isNull();
             }),
             "no search box");
    const Window searchMenu =
        openMenu(search + QPoint(-80, searchIcon.height() / 2), 3, QStringLiteral("a right click in the search box"));
    QVERIFY2(!searchMenu.id.isEmpty(), "no menu of the search box");
    // The pointer, which the server draws into the screen, off the menu.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(searchMenu.rect.right() + 40),
                   QString::number(searchMenu.rect.bottom() + 40)});
    screen = m_x->grab();
    save(QStringLiteral("3-search-menu"));
    const QRect inside = searchMenu.rect.adjusted(2, 2, -2, -2);
    QVERIFY2(pixelsWhere(screen, inside, greyInk) > 7 * 30,
             qPrintable(QStringLiteral("%1 grey pixels").arg(pixelsWhere(screen, inside, greyInk))));
    QCOMPARE(pixelsWhere(screen, inside, darkInk), 0);
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppStates::currentLayerExtentSaysWhy()
{
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), true),
             "Xvfb with openbox did not start");
    start(*m_x, QStringLiteral("current"));
    if (QTest::currentTestFailed())
        return;
    const QPoint button = findRibbonButton(*m_x, QStringLiteral(":/style/toolbar_start/Zoom_To.svg"));
    QVERIFY2(!button.isNull(), "no Zoom To button");
    chooseFromMenu(button, 1, said("Current Layer Extent", "当前图层范围"));
    if (QTest::currentTestFailed())
        return;
    const bool told =
        statusSays(said("There is nothing to zoom to: no layer is current.", "无可缩放的范围：没有当前图层。"));
    save(QStringLiteral("1-notice"));
    QVERIFY2(told, "the status bar does not say why");
}

void TestAppStates::addScreenRows(const char* flag)
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QSize>("screen");
    if (flag)
        QTest::addColumn<bool>(flag);
    for (const QSize& size : {QSize(1600, 900), QSize(1024, 768)}) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        for (const char* language : {"English", "Chinese"}) {
            QTestData& row = QTest::newRow(qPrintable(QLatin1String(language) + at));
            row << QString::fromLatin1(qstrcmp(language, "English") == 0 ? "C.UTF-8" : "zh_CN.UTF-8") << size;
            if (flag)
                row << false;
        }
    }
}

void TestAppStates::adminWindowFits()
{
    QFETCH(QString, locale);
    QFETCH(QSize, screen);
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), true),
             "Xvfb with openbox did not start");
    // The gate on, no password set yet: the first start asks for a new one.
    m_home = makeHome(QStringLiteral("admin-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                      m_x->display());
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    m_home.writeConfig("[Update]\nAddress=http://127.0.0.1:1/update\n[Admin]\nMgrCfg=true\n");
    startProgram(m_program, m_home.environment(locale));
    const QString title = said("Administrator Login", "管理员登录");
    QString id;
    QVERIFY2(waitUntil(
                 [&] {
                     const QString found = m_x->windows(title).value(0);
                     id = found.isEmpty() ? found : QStringLiteral("0x%1").arg(found.toULongLong(), 0, 16);
                     return !id.isEmpty();
                 },
                 60000),
             m_program.readAll().constData());
    m_x->follow(id);

    // Its frame is asked for a title and a close button only (Motif hints:
    // functions without minimise 0x8 and maximise 0x10, decorations without
    // their buttons 0x20 and 0x40), and at one size the window manager
    // offers no maximising.
    QString actions;
    QVERIFY2(waitUntil([&] {
                 actions = KaTest::xProperty(m_x->display(), id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
                 return actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"));
             }),
             qPrintable(actions));
    QVERIFY2(!actions.contains(QLatin1String("MAXIMIZE")), qPrintable(actions));
    const QString motif = KaTest::xProperty(m_x->display(), id, QStringLiteral("_MOTIF_WM_HINTS"));
    const QStringList hints = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    QVERIFY2(hints.size() >= 3, qPrintable(motif));
    const uint functions = hints[1].trimmed().toUInt(nullptr, 0);
    const uint decorations = hints[2].trimmed().toUInt(nullptr, 0);
    QVERIFY2((functions & 0x20) && !(functions & 0x18) && !(decorations & 0x60), qPrintable(motif));

    // Drawn and still, the pointer off it: every label whole, clear of the
    // window's left edge and of its box.
    xdotool(*m_x, {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QRect box;
    QImage shot;
    QImage last;
    QVERIFY(waitUntil([&] {
        box = windowRect(*m_x, id);
        shot = m_x->grab().copy(box);
        const bool still = !last.isNull() && shot == last;
        last = shot;
        return still;
    }));
    save(QStringLiteral("1-login"));
    // The password boxes: rows of white 100 px or wider inside their borders
    // (the text cursor, two pixels at most, is passed over).
    QList<QRect> boxes;
    for (int y = 0; y < shot.height(); ++y) {
        int start = -1;
        int lastWhite = -1;
        for (int x = 0; x <= shot.width(); ++x) {
            const bool white = x < shot.width() && (shot.pixel(x, y) & 0xffffff) == 0xffffff;
            if (white) {
                if (start < 0)
                    start = x;
                lastWhite = x;
                continue;
            }
            if (start < 0 || (x < shot.width() && x - lastWhite <= 2))
                continue;
            if (lastWhite - start + 1 >= 100) {
                const QRect run(start, y, lastWhite - start + 1, 1);
                // Rounded corners narrow a box's first and last rows.
                if (!boxes.isEmpty() && qAbs(boxes.last().left() - start) <= 2 && boxes.last().bottom() == y - 1)
                    boxes.last() |= run;
                else
                    boxes << run;
            }
            start = -1;
        }
    }
    QStringList found;
    for (const QRect& field : boxes)
        found << describe(field);
    QVERIFY2(boxes.size() == 2, qPrintable(found.join(QStringLiteral("; "))));
    for (const QRect& field : boxes) {
        // The label's ink left of its box's frame, along the box's rows.
        QRect ink;
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = 0; x < field.left() - 3; ++x)
                if (darkInk(shot.pixel(x, y)))
                    ink |= QRect(x, y, 1, 1);
        const QString where =
            QStringLiteral("label ink %1, box %2 in the %3 window").arg(describe(ink), describe(field), describe(box));
        QVERIFY2(ink.width() >= 30, qPrintable(where));
        QVERIFY2(ink.left() >= 6, qPrintable(where));
        QVERIFY2(ink.right() <= field.left() - 6, qPrintable(where));
    }
    // Below the buttons only the window's margin.
    const QRgb ground = shot.pixel(2, shot.height() - 2);
    int lowest = shot.height() - 1;
    auto plain = [&](int y) {
        for (int x = 0; x < shot.width(); ++x)
            if (qAbs(qGray(shot.pixel(x, y)) - qGray(ground)) > 12)
                return false;
        return true;
    };
    while (lowest > 0 && plain(lowest))
        --lowest;
    QVERIFY2(shot.height() - 1 - lowest <= 16,
             qPrintable(QStringLiteral("%1 px spare below the buttons").arg(shot.height() - 1 - lowest)));
    // Closed, the start ends.
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    QCOMPARE(finished(m_program, busy(20000)), 0);
}

void TestAppStates::newFieldNames()
{
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), true),
             "Xvfb with openbox did not start");
    start(*m_x, QStringLiteral("fields"));
    if (QTest::currentTestFailed())
        return;
    // File > New Layer, then its Attribute button: the fields dialog.
    const QList<Window> before = viewableWindows(*m_x);
    const QRect file = waitForFileButton(*m_x, m_main.topLeft(), 60);
    QVERIFY2(!file.isNull(), "no File button");
    chooseFromMenu(file.center(), 1, said("New Layer", "新建图层"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> shown;
    QVERIFY2(waitUntil([&] { return !(shown = newWindows(*m_x, before)).isEmpty(); }), "no Create Layer dialog");
    QRect attribute;
    QVERIFY2(waitUntil([&] {
                 return !(attribute =
                              findText(m_x->grab(), said("Attribute", "属性"), windowRect(*m_x, shown.last().id)))
                             .isNull();
             }),
             "no Attribute button");
    const QList<Window> withCreate = viewableWindows(*m_x);
    clickAt(*m_x, attribute.center());
    QVERIFY2(waitUntil([&] { return !(shown = newWindows(*m_x, withCreate)).isEmpty(); }), "no fields dialog");
    const QString dialog = shown.last().id;
    QRect add;
    QVERIFY2(waitUntil([&] {
                 return !(add = findText(m_x->grab(), said("Add", "添加"), windowRect(*m_x, dialog))).isNull();
             }),
             "no Add button");
    // Three new fields; each the table's last row once added.
    const QStringList names{said("New Field", "新建字段"), said("New Field 1", "新建字段 1"),
                            said("New Field 2", "新建字段 2")};
    for (int n = 0; n < 3; ++n) {
        const QString failed = confirmedStep(
            *m_x, QStringLiteral("Add"), [&] { clickAt(*m_x, add.center()); },
            [&] { return !findText(m_x->grab(), names[n], windowRect(*m_x, dialog)).isNull(); });
        save(QStringLiteral("1-field-%1").arg(n + 1));
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("\"%1\" is not shown: %2").arg(names[n], failed)));
    }
    // The other form is nowhere.
    QFETCH(QString, locale);
    if (locale.startsWith(QLatin1String("zh")))
        QVERIFY(findText(m_x->grab(), QStringLiteral("新字段"), windowRect(*m_x, dialog)).isNull());
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
}

void TestAppStates::statusBarReadable()
{
    QFETCH(QString, locale);
    QFETCH(QSize, screen);
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), true),
             "Xvfb with openbox did not start");
    // A point layer whose name is wider than the status bar has room for
    // and narrower than the screen, where its tool tip shows it whole.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString word = said("Northern wells survey", "北部水井调查");
    QStringList words;
    while (metrics.horizontalAdvance(words.join(QLatin1Char(' '))) < screen.width() * 2 / 3)
        words << word + QString::number(words.size() + 1);
    // An end seen nowhere else, one word a wrapped tool tip keeps whole.
    words << QStringLiteral("Lakeside");
    const QString name = words.join(QLatin1Char(' '));
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const Home layerHome = makeHome(QStringLiteral("status-") + tag, m_x->display());
    KaConfigIni::setConfigPath(layerHome.configPath());
    QVERIFY(writeLayer(layerHome.programDir(), KaMapCore::E_KA_LAYERS_POINT, {QStringLiteral("POINT(116.4 39.9)")},
                       QStringLiteral("Well"), name));
    m_home = layerHome;
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    // A task's finished text is held on the screen (the program stops
    // itself there) until it is read, however slowly the screen is.
    QProcessEnvironment environment = m_home.environment(locale);
    environment.insert(QStringLiteral("KA_HOLD_SHOWN_STATES"), QStringLiteral("1"));
    startProgram(m_program, environment);
    QVERIFY2(waitUntil([&] { return !mainWindow().isEmpty(); }, 60000), m_program.readAll().constData());
    m_x->follow(mainWindow());
    m_main = KaTest::xWindow(m_x->display(), mainWindow()).rect;
    const QRect foot(m_main.left(), m_main.bottom() - 40, m_main.width(), 41);
    // The status bar as it stands, a held program let go once it is read.
    const qint64 program = m_program.processId();
    int holds = 0;
    auto footShot = [&](QImage* screen = nullptr) {
        // Held: once the server has drawn what the program sent before it stopped.
        const bool held = KaTest::processStopped(program);
        if (held)
            m_x->settled(busy(30000));
        const QImage shot = m_x->grab();
        if (held) {
            ++holds;
            ::kill(pid_t(program), SIGCONT);
        }
        if (screen)
            *screen = shot;
        return shot.copy(foot);
    };

    // The layer made current: its bar shows the name's start, elided, left
    // of the website line, which stays whole.
    const QPoint row = layerRow(QStringLiteral(":/Resource/point_layer.png"));
    QVERIFY2(!row.isNull(), "no layer in the tree");
    // The row's own tip may come up while the pointer rests there; the
    // name's tip then takes over its window.
    const QList<Window> beforeTip = viewableWindows(*m_x);
    clickAt(*m_x, row);
    QRect caption;
    QRect site;
    QVERIFY2(waitUntil([&] {
                 const QImage shot = m_x->grab();
                 caption = findText(shot, said("Current Layer:", "当前图层："), foot);
                 site = findText(shot, said("Official Website:", "官方网站："), foot);
                 return !caption.isNull() && !site.isNull();
             }),
             "the current-layer bar or the website line is not shown");
    const QRect nameRoom(caption.right(), foot.top(), site.left() - caption.right(), foot.height());
    QImage shot = m_x->grab();
    save(QStringLiteral("1-current"));
    QVERIFY2(!findText(shot, words.first(), nameRoom).isNull(), "the name's start is not shown");
    QVERIFY2(endsInEllipsis(shot, QRect(nameRoom.left(), caption.top() - 3, nameRoom.width(), caption.height() + 6)),
             "the name is cut without an ellipsis");
    QVERIFY2(findText(shot, words.last(), foot).isNull(), "the name's end is shown");

    // Resting on the name: its tool tip holds it whole.
    int rests = 0;
    auto restOnName = [&] {
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(caption.right() + 60 + rests++ % 2),
                       QString::number(caption.center().y())});
    };
    restOnName();
    const QList<Window> tip = waitForNewWindow(*m_x, beforeTip);
    QVERIFY2(!tip.isEmpty(), "no tool tip on the layer's name");
    // The tip may fade in through a window of its own: looked for over the
    // window's foot, where the status bar does not show the name's end. A
    // tip hides itself after a while; on a slow machine it may go before a
    // grab caught it, and comes back when the mouse rests on the name again.
    const QRect tipRoom(m_main.left(), m_main.bottom() - 150, m_main.width(), 151);
    QVERIFY2(waitUntil(
                 [&] {
                     if (newWindows(*m_x, beforeTip).isEmpty())
                         restOnName();
                     return shownInSomeFont(m_x->grab(), words.last(), tipRoom);
                 },
                 60000),
             "the tool tip does not hold the whole name");
    save(QStringLiteral("2-tip"));
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(m_main.center().x()), QString::number(m_main.center().y())});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, beforeTip).isEmpty(); }, 10000), "the tool tip stayed");

    // Shapefiles written by ogr2ogr from CSV points, keeping the columns select names.
    auto shapefile = [&](const QString& file, const QByteArray& text, const QString& select) {
        const QString csv = m_home.root + QLatin1Char('/') + file + QStringLiteral(".csv");
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return QString();
        out.close();
        const QString shp = m_home.root + QLatin1Char('/') + file + QStringLiteral(".shp");
        runTool(QStringLiteral("ogr2ogr"),
                {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                 QStringLiteral("EPSG:4326"), QStringLiteral("-oo"), QStringLiteral("X_POSSIBLE_NAMES=x"),
                 QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=y"), QStringLiteral("-sql"),
                 QStringLiteral("SELECT %1 FROM %2").arg(select, file), shp, csv},
                m_x->display());
        return QFileInfo::exists(shp) ? shp : QString();
    };
    // A file imported into the layer from its menu; the grabs of the status
    // bar from then on until done() holds, and a few more after.
    auto importing = [&](const QString& file, const std::function<bool(const QImage&)>& done) {
        QList<QImage> shots;
        const QList<Window> before = viewableWindows(*m_x);
        chooseFromMenu(row, 3, said("Import", "导入"));
        if (QTest::currentTestFailed())
            return shots;
        if (waitForNewWindow(*m_x, before, 10000).isEmpty()) {
            QTest::qFail("no Import File", __FILE__, __LINE__);
            return shots;
        }
        xdotool(*m_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), file});
        // Not waited for as input is: the program may hold the import's
        // finished text before it is idle again.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}, m_x->display());
        const bool ended = waitUntil([&] {
            QImage screen;
            shots << footShot(&screen);
            return done(screen);
        });
        if (!ended) {
            for (int i = 0; i < shots.size(); i += qMax(1, shots.size() / 10))
                shots.at(i).save(m_home.root + QStringLiteral("/import-%1.png").arg(i));
            QTest::qFail("the import did not end as it should", __FILE__, __LINE__);
        }
        return shots;
    };
    const QList<Window> windows = viewableWindows(*m_x);

    // A plain import: the bar tells it ends, then goes; no box follows.
    const QString plain =
        shapefile(QStringLiteral("plain"), "x,y,ka_name\n116,39,a\n117,40,b\n", QStringLiteral("ka_name"));
    QVERIFY(!plain.isEmpty());
    bool barSeen = false;
    importing(plain, [&](const QImage& screen) {
        const bool bar = !progressBar(screen.copy(foot)).isNull();
        barSeen = barSeen || bar;
        return barSeen && !bar;
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(holds, 1);
    QVERIFY2(newWindows(*m_x, windows).isEmpty(), "a box after a plain import");

    // An import that left fields out: the bar's text readable in the room
    // the status bar leaves, never over the website line; the whole message
    // in a box that stays until answered.
    const QString leftOut =
        shapefile(QStringLiteral("survey"),
                  "x,y,ka_name,id,val,depth,owner,quality,district,surveyed,remarks\n"
                  "116,39,a,1,2,3,o,q,d,s,r\n117,40,b,3,4,5,o,q,d,s,r\n",
                  QStringLiteral("ka_name, id, val, depth, owner, quality, district, surveyed, remarks"));
    QVERIFY(!leftOut.isEmpty());
    // Pieces of it no line break of the box's words splits.
    const QStringList told{QStringLiteral("survey.shp"), said("2 features", "已导入 2"),
                           said("the layer lacks", "未导入"), QStringLiteral("remarks")};
    const QString barStart = said("2 features", "已导入 2");
    QRect box;
    QList<QImage> shots = importing(leftOut, [&](const QImage& screen) {
        const QList<Window> added = newWindows(*m_x, windows);
        box = added.isEmpty() ? QRect() : added.last().rect;
        return !box.isNull() && !findText(screen, told.last(), box).isNull();
    });
    if (QTest::currentTestFailed())
        return;
    save(QStringLiteral("3-box"));
    const QImage boxShot = m_x->grab();
    for (const QString& words : told)
        QVERIFY2(!findText(boxShot, words, box).isNull(), qPrintable(QStringLiteral("the box lacks: ") + words));
    // The box stays while the bar's text goes.
    QVERIFY2(waitUntil(
                 [&] {
                     shots << footShot();
                     return progressBar(shots.last()).isNull();
                 },
                 15000),
             "the bar stayed");
    QCOMPARE(holds, 2);
    QVERIFY2(!newWindows(*m_x, windows).isEmpty(), "the box went by itself");
    const QRect siteInFoot = site.translated(-foot.topLeft());
    bool readable = false;
    for (int i = 0; i < shots.size(); ++i) {
        const QRect bar = progressBar(shots.at(i));
        if (bar.isNull())
            continue;
        if (bar.right() >= siteInFoot.left()) {
            shots.at(i).save(m_home.root + QStringLiteral("/4-over.png"));
            QFAIL(qPrintable(QStringLiteral("the bar (%1) lies over the website line (%2)")
                                 .arg(describe(bar), describe(siteInFoot))));
        }
        readable = readable || shownInSomeFont(barWords(shots.at(i), bar), barStart, bar.adjusted(-4, -4, 4, 4));
    }
    if (!readable)
        for (int i = 0; i < shots.size(); ++i)
            shots.at(i).save(m_home.root + QStringLiteral("/4-foot-%1.png").arg(i));
    QVERIFY2(readable, "the bar's text cannot be read");
    xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, windows).isEmpty(); }, 10000), "the box stayed");
}

void TestAppStates::flashShows_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("wkt");
    QTest::addColumn<QString>("icon");
    QTest::newRow("point") << QStringLiteral("C.UTF-8") << int(KaMapCore::E_KA_LAYERS_POINT)
                           << QStringLiteral("POINT(116.4 39.9)") << QStringLiteral(":/Resource/point_layer.png");
    QTest::newRow("line") << QStringLiteral("C.UTF-8") << int(KaMapCore::E_KA_LAYERS_LINE)
                          << QStringLiteral("LINESTRING(116.0 39.5, 116.8 40.3)")
                          << QStringLiteral(":/Resource/line_layer.png");
    QTest::newRow("polygon") << QStringLiteral("C.UTF-8") << int(KaMapCore::E_KA_LAYERS_POLYGON)
                             << QStringLiteral("POLYGON((116.0 39.5, 116.8 39.5, 116.8 40.3, 116.0 40.3, 116.0 39.5))")
                             << QStringLiteral(":/Resource/polygon_layer.png");
}

void TestAppStates::flashShows()
{
    QFETCH(int, kind);
    QFETCH(QString, wkt);
    QFETCH(QString, icon);
    startWithLayer(kScreen, QStringLiteral("flash-") + QString::fromLatin1(QTest::currentDataTag()),
                   KaMapCore::E_KA_LAYERS_TYPE(kind), {wkt}, QStringLiteral("Flash me"), true);
    if (QTest::currentTestFailed())
        return;

    // The layer framed on the map, its table open below it.
    const QPoint row = layerRow(icon);
    QVERIFY2(!row.isNull(), "no layer in the tree");
    chooseFromMenu(row, 3, QStringLiteral("Zoom To Layer"));
    if (QTest::currentTestFailed())
        return;
    chooseFromMenu(row, 3, QStringLiteral("Open Attribute Table"));
    if (QTest::currentTestFailed())
        return;
    const QRect lower(m_main.left() + 200, m_main.top() + 150, m_main.width() - 200, m_main.height() - 150);
    QRect named;
    QVERIFY2(waitUntil([&] { return !(named = findText(m_x->grab(), QStringLiteral("Flash me"), lower)).isNull(); }),
             "the feature's row is not in the table");
    QVERIFY2(pixelsWhere(m_x->grab(), m_main, cyan) == 0, "cyan on the screen before the flash");

    // The table's Flash: the program holds each step on the screen (it
    // stops itself there) until it is read, however slowly the screen is.
    const Window menu = openMenu(named.center(), 3, QStringLiteral("a right click on the feature's row"));
    QVERIFY2(!menu.id.isEmpty(), "no menu on the table's row");
    QRect flash;
    QVERIFY2(waitUntil([&] { return !(flash = findText(m_x->grab(), QStringLiteral("Flash"), menu.rect)).isNull(); }),
             "no Flash in the table's menu");
    const qint64 program = m_program.processId();
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(flash.center().x()), QString::number(flash.center().y())});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, m_x->display());
    // Cyan, hidden, cyan, hidden: each step drawn as it is.
    QImage brightest;
    for (int step = 0; step < 4; ++step) {
        QVERIFY2(waitUntil([&] { return KaTest::processStopped(program); }),
                 qPrintable(QStringLiteral("the flash did not come to step %1").arg(step + 1)));
        const bool lit = step % 2 == 0;
        QImage screen;
        const bool drawn =
            waitUntil([&] { return (pixelsWhere(screen = m_x->grab(), m_main, cyan) >= 40) == lit; }, 10000);
        screen.save(m_home.root + QStringLiteral("/1-step-%1.png").arg(step + 1));
        QVERIFY2(drawn, qPrintable(QStringLiteral("step %1 of the flash shows %2")
                                       .arg(step + 1)
                                       .arg(lit ? QStringLiteral("no cyan") : QStringLiteral("cyan"))));
        if (lit)
            brightest = screen;
        ::kill(pid_t(program), SIGCONT);
    }
    // A polygon blinks as its outline: the map shows through its middle.
    if (QByteArray(QTest::currentDataTag()) == "polygon") {
        QRect outline;
        for (int y = m_main.top(); y <= m_main.bottom(); ++y)
            for (int x = m_main.left(); x <= m_main.right(); ++x)
                if (cyan(brightest.pixel(x, y)))
                    outline |= QRect(x, y, 1, 1);
        QVERIFY2(outline.width() > 40 && outline.height() > 40, qPrintable(describe(outline)));
        QCOMPARE(pixelsWhere(brightest, QRect(outline.center() - QPoint(10, 10), QSize(21, 21)), cyan), 0);
    }
}

void TestAppStates::polygonStyleShowsItsControls_data()
{
    addScreenRows("afterPoint");
    QTest::newRow("English 1024x768 after a point") << QStringLiteral("C.UTF-8") << QSize(1024, 768) << true;
    QTest::newRow("Chinese 1024x768 after a point") << QStringLiteral("zh_CN.UTF-8") << QSize(1024, 768) << true;
}

void TestAppStates::polygonStyleShowsItsControls()
{
    QFETCH(QSize, screen);
    QFETCH(bool, afterPoint);
    QStringList features{QStringLiteral("POLYGON((116.0 39.5, 116.8 39.5, 116.8 40.3, 116.0 40.3, 116.0 39.5))")};
    if (afterPoint)
        features.prepend(QStringLiteral("POINT(115.6 39.9)"));
    startWithLayer(screen, QStringLiteral("polygon-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                   KaMapCore::E_KA_LAYERS_MIXED, features, QStringLiteral("Parcel"));
    if (QTest::currentTestFailed())
        return;

    // The layer's row current, then its first feature below it (Right opens
    // the row, Right again goes to its first child): the feature's Style
    // category comes up.
    const QPoint row = layerRow(QStringLiteral(":/Resource/layer.png"));
    QVERIFY2(!row.isNull(), "no layer in the tree");
    clickAt(*m_x, row);
    const QRect tabs(m_main.left(), m_main.top(), m_main.width(), 40);
    const QRect ribbon(m_main.left(), m_main.top() + 30, m_main.width(), 150);
    const QString styleTab = said("Polygon Style", "面样式");
    QRect tab;
    QString failed = confirmedStep(
        *m_x, QStringLiteral("Right on the layer's row"),
        [&] {
            xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Right")});
        },
        [&] {
            return !(tab = findText(m_x->grab(), afterPoint ? said("Point Style", "点样式") : styleTab, tabs)).isNull();
        });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (afterPoint) {
        // The point's page on screen; Down makes the polygon current, the
        // page shown turns to the polygon's.
        failed = confirmedStep(
            *m_x, QStringLiteral("a click on the Point Style tab"), [&] { clickAt(*m_x, tab.center()); },
            [&] { return !findText(m_x->grab(), said("Size", "大小"), ribbon).isNull(); });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        save(QStringLiteral("0-point"));
        failed = confirmedStep(
            *m_x, QStringLiteral("Down to the polygon"),
            [&] {
                xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Down")});
            },
            [&] { return findText(m_x->grab(), said("Size", "大小"), ribbon).isNull(); });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    const QString applied = said("Applied To", "应用到");
    if (!afterPoint) {
        failed = confirmedStep(
            *m_x, QStringLiteral("a click on the Polygon Style tab"), [&] { clickAt(*m_x, tab.center()); },
            [&] { return !findText(m_x->grab(), applied, ribbon).isNull(); });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    const QStringList controls{said("Fill Color", "填充颜色"), said("Outline Color", "轮廓颜色"), said("Width", "宽度"),
                               applied};
    QStringList missing;
    const bool shown = waitUntil([&] {
        const QImage shot = m_x->grab();
        missing.clear();
        for (const QString& words : controls)
            if (findText(shot, words, ribbon).isNull())
                missing << words;
        return missing.isEmpty();
    });
    save(QStringLiteral("1-style"));
    QVERIFY2(shown, qPrintable(QStringLiteral("not shown: ") + missing.join(QStringLiteral(", "))));
    // The gallery of polygon symbols beside them: its first row of swatches.
    const QRect fill = findText(m_x->grab(), controls.first(), ribbon);
    const QRect gallery(fill.left() - 400, ribbon.top(), 400, ribbon.height());
    QVERIFY2(pixelsWhere(m_x->grab(), gallery, [](QRgb c) { return QColor(c).saturation() > 60; }) > 200,
             "no symbol gallery left of Fill Color");
}

void TestAppStates::symbologyMenuClosesOnChoice_data()
{
    addScreenRows("dragged");
    QTest::newRow("English 1024x768 dragged") << QStringLiteral("C.UTF-8") << QSize(1024, 768) << true;
    QTest::newRow("Chinese 1024x768 dragged") << QStringLiteral("zh_CN.UTF-8") << QSize(1024, 768) << true;
}

void TestAppStates::symbologyMenuClosesOnChoice()
{
    QFETCH(QSize, screen);
    QFETCH(bool, dragged);
    startWithLayer(screen,
                   QStringLiteral("symbology-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                   KaMapCore::E_KA_LAYERS_POINT, {QStringLiteral("POINT(116.4 39.9)")}, QStringLiteral("Well"));
    if (QTest::currentTestFailed())
        return;

    const QRect ribbon = ribbonArea();
    const QRect button = symbologyButton();
    QVERIFY2(!button.isNull(), "no Symbology button on the layer's Style tab");
    Window menu;
    if (dragged) {
        // The button opens its menu as it goes down, and is held there.
        const QList<Window> before = viewableWindows(*m_x);
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(button.center().x()),
                       QString::number(button.center().y()), QStringLiteral("mousedown"), QStringLiteral("1")});
        const QList<Window> shown = waitForNewWindow(*m_x, before);
        QVERIFY2(!shown.isEmpty(), "no Symbology menu on the press");
        menu = shown.last();
        waitUntil([&] { return (menu.rect = windowRect(*m_x, menu.id)).height() > 40; });
    } else {
        menu = openMenu(button.center(), 1, QStringLiteral("a click on Symbology"));
    }
    QVERIFY2(!menu.id.isEmpty(), "no Symbology menu");
    const QString unique = said("Unique Values", "唯一值");
    QRect entry;
    QVERIFY2(waitUntil([&] { return !(entry = findText(m_x->grab(), unique, menu.rect)).isNull(); }),
             "no Unique Values in the menu");

    // One choice, never repeated: the style comes, the menu goes.
    if (dragged) {
        // Dragged down to the entry in two moves, as a hand does, and let go.
        const QPoint halfway = (button.center() + entry.center()) / 2;
        for (const QPoint& at : {halfway, entry.center()})
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        xdotool(*m_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    } else {
        clickAt(*m_x, entry.center());
    }
    bool drawn = false;
    bool gone = false;
    waitUntil([&] {
        drawn = drawn || !findText(m_x->grab(), said("Group Field:", "分组字段："), ribbon).isNull();
        gone = gone || !stillShown(*m_x, menu.id);
        return drawn && gone;
    });
    save(QStringLiteral("1-chosen"));
    QVERIFY2(drawn, "the layer is not drawn by unique values");
    QVERIFY2(gone, "the Symbology menu stayed open");
}

QRect TestAppStates::ribbonArea() const
{
    return QRect(m_main.left(), m_main.top() + 30, m_main.width(), 150);
}

QRect TestAppStates::symbologyButton()
{
    // The layer current; its Style tab shows the Symbology button.
    const QPoint row = layerRow(QStringLiteral(":/Resource/point_layer.png"));
    if (row.isNull())
        return QRect();
    clickAt(*m_x, row);
    const QRect tabs(m_main.left(), m_main.top(), m_main.width(), 40);
    QRect tab;
    if (!waitUntil([&] { return !(tab = findText(m_x->grab(), said("Style", "样式"), tabs)).isNull(); }))
        return QRect();
    QRect button;
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("a click on the Style tab"), [&] { clickAt(*m_x, tab.center()); },
        [&] { return !(button = findText(m_x->grab(), said("Symbology", "符号系统"), ribbonArea())).isNull(); });
    if (!failed.isEmpty())
        qWarning("%s", qPrintable(failed));
    return button;
}

void TestAppStates::singleSymbolAgainDrawnAsShown_data()
{
    addLocaleRows();
}

void TestAppStates::singleSymbolAgainDrawnAsShown()
{
    startWithLayer(kScreen,
                   QStringLiteral("single-again-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                   KaMapCore::E_KA_LAYERS_POINT,
                   {QStringLiteral("POINT(116.3 39.85)"), QStringLiteral("POINT(116.4 39.9)"),
                    QStringLiteral("POINT(116.5 39.95)")},
                   QStringLiteral("Well"));
    if (QTest::currentTestFailed())
        return;
    const QRect button = symbologyButton();
    QVERIFY2(!button.isNull(), "no Symbology button on the layer's Style tab");
    // The map right of the tree, below the ribbon.
    const QRect map(m_main.left() + m_main.width() / 4, m_main.top() + 200, m_main.width() * 3 / 4 - 10,
                    m_main.height() - 250);
    const auto pinBlue = [&] { return pixelsWhere(m_x->grab(), map, defaultPinBlue); };
    // The Style pannels right of Symbology: the gallery with its marked
    // preset, the colour and the size; below the tabs, which light up under
    // the pointer.
    const QRect pannels(button.right() + 20, button.top() - 50, m_main.right() - button.right() - 20, 60);
    int single = 0;
    QVERIFY2(waitUntil([&] { return (single = pinBlue()) > 40; }), "the points are not drawn in the default blue");
    const QImage shownBefore = m_x->grab().copy(pannels);
    save(QStringLiteral("0-single"));

    auto choose = [&](const QString& words) {
        const Window menu = openMenu(button.center(), 1, QStringLiteral("a click on Symbology"));
        QVERIFY2(!menu.id.isEmpty(), "no Symbology menu");
        QRect entry;
        QVERIFY2(waitUntil([&] { return !(entry = findText(m_x->grab(), words, menu.rect)).isNull(); }),
                 qPrintable(QStringLiteral("no %1 in the menu").arg(words)));
        clickAt(*m_x, entry.center());
    };
    const QString groupField = said("Group Field:", "分组字段：");
    choose(said("Unique Values", "唯一值"));
    QVERIFY2(waitUntil([&] { return !findText(m_x->grab(), groupField, ribbonArea()).isNull() && pinBlue() < 5; }),
             "the points are not drawn by unique values");
    save(QStringLiteral("1-unique"));
    choose(said("Single Symbol", "单一符号"));
    // The pointer off the ribbon, where it would light a gallery entry.
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(map.center().x()), QString::number(map.bottom())});
    const bool back =
        waitUntil([&] { return findText(m_x->grab(), groupField, ribbonArea()).isNull() && pinBlue() >= single; });
    save(QStringLiteral("2-single-again"));
    QVERIFY2(back, qPrintable(QStringLiteral("the points are not drawn in the single symbol's blue again: %1 of %2 "
                                             "pixels")
                                  .arg(pinBlue())
                                  .arg(single)));
    // The gallery marks the preset drawn, as it did before.
    QVERIFY2(waitUntil([&] { return m_x->grab().copy(pannels) == shownBefore; }),
             "the Style pannels do not show the symbol drawn as they did before");
}

void TestAppStates::tableRowsRunAsTheArrowShows_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("English 1024x768") << QStringLiteral("C.UTF-8");
    QTest::newRow("Chinese 1024x768") << QStringLiteral("zh_CN.UTF-8");
}

void TestAppStates::tableRowsRunAsTheArrowShows()
{
    // Five points, each filed first: the tree holds Row 5 to Row 1, the ids run
    // from Row 1 to Row 5.
    QStringList points;
    for (int n = 0; n < 5; ++n)
        points << QStringLiteral("POINT(%1 39.9)").arg(116.0 + n * 0.1);
    startWithLayer(QSize(1024, 768),
                   QStringLiteral("table-order-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                   KaMapCore::E_KA_LAYERS_MIXED, points, QStringLiteral("Row"), false, true);
    if (QTest::currentTestFailed())
        return;
    const QPoint row = layerRow(QStringLiteral(":/Resource/layer.png"));
    QVERIFY2(!row.isNull(), "no layer in the tree");
    chooseFromMenu(row, 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;

    // The table right of the tree: its header's FID and each row's name.
    const QRect table(m_main.left() + m_main.width() / 4, m_main.top() + 150, m_main.width() * 3 / 4,
                      m_main.height() - 150);
    QRect fid;
    QList<int> tops;
    auto rowsShown = [&](const QImage& screen) {
        tops.clear();
        fid = findText(screen, QStringLiteral("FID"), table);
        if (fid.isNull())
            return false;
        const QRect below(table.left(), fid.bottom(), table.width(), table.bottom() - fid.bottom());
        for (int n = 1; n <= 5; ++n) {
            const QRect name = findText(screen, QStringLiteral("Row %1").arg(n), below);
            if (name.isNull())
                return false;
            tops << name.top();
        }
        return true;
    };
    auto runDown = [&](bool byId) {
        for (int n = 1; n < tops.size(); ++n)
            if ((tops.at(n) > tops.at(n - 1)) != byId)
                return false;
        return true;
    };
    QImage opened;
    QVERIFY2(waitUntil([&] { return rowsShown(opened = m_x->grab()); }), "the table's rows are not shown");
    save(QStringLiteral("1-opened"));
    QVERIFY2(runDown(true), "the rows do not run by id as the arrow on FID shows");
    const QRect shape = findText(opened, said("Shape", "几何类型"), QRect(fid.right(), fid.top() - 4, 400, 30));
    // The arrow sits between FID and the next column's words.
    const int arrowEnd = shape.isNull() ? fid.right() + 60 : shape.left() - 6;
    const QRect arrow(fid.right() + 2, fid.top() - 4, arrowEnd - fid.right() - 2, fid.height() + 8);

    // A click on FID turns its arrow and the rows with it.
    clickAt(*m_x, fid.center());
    // The pointer off the header's words.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(table.right() - 20), QString::number(table.bottom() - 60)});
    QImage turned;
    QVERIFY2(waitUntil([&] { return rowsShown(turned = m_x->grab()) && runDown(false); }),
             "the rows did not turn with the arrow");
    save(QStringLiteral("2-turned"));
    QVERIFY2(opened.copy(arrow) != turned.copy(arrow), "the arrow did not turn");
}

QTEST_MAIN(TestAppStates)
#include "tst_app_states.moc"
