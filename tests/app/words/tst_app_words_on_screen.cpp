// Words whole on the screen: the real program, started through its launcher
// under a virtual X server 1024 or 1600 px wide, in English or in Chinese,
// its window filling the screen. Its tile service refuses, and the map's
// status bar says so in a line found whole in a screen grab; the layer
// tree's Properties dialog shows its texts whole and its page in the user's
// language; the layer's Style page, drawn by unique values, and its
// Labeling page's placements show their words whole. The words are drawn in this process with the program's own
// style and translation and looked for in grabs of the screen.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaMapAppWindow.h"
#include "KaMapStatusBar.h"
#include "KaPointLayerFixture.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaTileProblemWords.h"
#include "KaXInput.h"
#include "KaXSession.h"

#include <QNetworkReply>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");

// The translations the program loads for the language ("en_US", "zh_CN").
struct Translation
{
    QList<QTranslator*> files;
    explicit Translation(const QString& language)
    {
        for (const char* module : {"app", "core", "widgets"}) {
            auto* file = new QTranslator;
            if (file->load(QLatin1String(module) + QLatin1Char('_') + language,
                           QStringLiteral(KA_BUILD_BIN_DIR "/translations"))) {
                QCoreApplication::installTranslator(file);
                files << file;
            } else {
                delete file;
            }
        }
    }
    ~Translation()
    {
        for (QTranslator* file : files) {
            QCoreApplication::removeTranslator(file);
            delete file;
        }
    }
};

// The words inside area, their last letters right at their end: a text cut
// short matches its beginning but not its end.
bool wholeOnScreen(const QImage& screen, const QString& words, const QRect& area)
{
    const QRect at = findText(screen, words, area);
    if (at.isNull())
        return false;
    const bool latin = words.at(words.size() - 1).unicode() < 0x2e80;
    const QString tail = words.right(latin ? qMin(4, words.size()) : qMin(2, words.size()));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    const int width = QFontMetrics(font).horizontalAdvance(tail);
    const QRect end(at.right() - width - 5, at.top() - 4, width + 12, at.height() + 8);
    return !findText(screen, tail, end).isNull();
}
}

class TestAppWordsOnScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The pictures looked for come from the modules' resources.
        QVERIFY(KaMapAppWindow::staticMetaObject.className());
        QVERIFY(!QImage(QStringLiteral(":/Resource/point_layer.png")).isNull());
        KaCore::initialize();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_x)
            m_x->grab().save(m_home.root + QStringLiteral("/failed.png"));
        stopProgram(m_program);
    }

    void wordsWhole_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("English 1024") << "C.UTF-8"
                                      << "en_US" << 1024 << 768;
        QTest::newRow("English 1600") << "C.UTF-8"
                                      << "en_US" << 1600 << 900;
        QTest::newRow("Chinese 1024") << "zh_CN.UTF-8"
                                      << "zh_CN" << 1024 << 768;
        QTest::newRow("Chinese 1600") << "zh_CN.UTF-8"
                                      << "zh_CN" << 1600 << 900;
    }
    void wordsWhole();

private:
    std::unique_ptr<XServer> m_x;
    QProcess m_program;
    Home m_home;
};

void TestAppWordsOnScreen::wordsWhole()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(int, height);
    const QSize screenSize(width, height);
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(width).arg(height)), "Xvfb did not start");
    m_home = makeHome(QStringLiteral("words-%1-%2").arg(language).arg(width), m_x->display());
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    QVERIFY(!KaTest::writePointCatalogue(m_home.programDir(), QStringLiteral("Wells"), 3).isEmpty());
    const Translation translation(language);
    QVERIFY(translation.files.size() >= 2);

    startProgram(m_program, m_home.environment(locale));
    QVERIFY2(waitUntil([this] { return !m_x->windows(kTitle).isEmpty(); }, 60000), m_program.readAll().constData());
    // The window as large as the screen, as a user makes it; made so again
    // while the program is still setting its own place as it starts.
    const QString main = m_x->windows(kTitle).first();
    m_x->follow(main);
    const QRect screen(QPoint(0, 0), screenSize);
    QString failed = placeWindow(*m_x, main, screen);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    auto keepFilling = [&] {
        if (windowRect(*m_x, main) != screen)
            placeWindow(*m_x, main, screen);
    };

    // The tile service refuses: the map's status bar says so in one whole line.
    QString line;
    const QImage refusal = KaTest::tileProblemAsDrawn(QNetworkReply::ConnectionRefusedError, QString(), 0, &line);
    QCOMPARE(line, KaMapStatusBar::tr("Map tiles cannot be loaded: connection refused."));
    const QRect bottom(0, height * 2 / 3, width, height / 3);
    QPoint at;
    QImage shot;
    const bool said = waitUntil(
        [&] {
            keepFilling();
            return !(at = findPicture(shot = m_x->grab(), refusal, bottom)).isNull();
        },
        60000);
    shot.save(m_home.root + QStringLiteral("/status.png"));
    QVERIFY2(said, qPrintable(QStringLiteral("the refusal is not shown whole: %1").arg(m_home.root)));
    QVERIFY2(at.x() + refusal.width() <= width, "the refusal runs off the screen");
    // The basemap's name beside it, in the user's language; the bar has room
    // for it at 1600 px.
    if (width >= 1600) {
        const QString mapName = language == QLatin1String("zh_CN")
                                    ? QString::fromUtf8("卫星影像全国一张图")
                                    : QStringLiteral("Satellite Imagery National Mosaic");
        const QImage name = KaTest::statusAsDrawn([&](KaMapStatusBar* bar) { bar->setMapName(mapName); });
        const bool named = waitUntil([&] { return !findPicture(shot = m_x->grab(), name, bottom).isNull(); }, 10000);
        shot.save(m_home.root + QStringLiteral("/status.png"));
        QVERIFY2(named, qPrintable(QStringLiteral("the basemap is not named %1: %2").arg(mapName, m_home.root)));
    }

    // The ribbon's help tab in English words, not its source's "Helps":
    // the word found, and no letter after it.
    if (language == QLatin1String("en_US")) {
        const QString help = QCoreApplication::translate("KaMapAppWindow", "&Helps").remove(QLatin1Char('&'));
        QCOMPARE(help, QStringLiteral("Help"));
        QRect word;
        const bool named = waitUntil(
            [&] { return !(word = findText(shot = m_x->grab(), help, QRect(0, 0, width, 40))).isNull(); }, 10000);
        shot.save(m_home.root + QStringLiteral("/tabs.png"));
        int after = 0;
        for (int y = word.top(); named && y <= word.bottom(); ++y)
            for (int x = word.right() + 1; x <= word.right() + 8; ++x)
                after += qGray(shot.pixel(x, y)) < 150;
        QVERIFY2(named && after == 0,
                 qPrintable(QStringLiteral("the help tab does not read \"Help\": %1").arg(m_home.root)));
    }

    // The layer's row in the tree (its root opened), its menu, Properties.
    // Each step is confirmed by what it brings up before the next is sent.
    const QRect tree(0, 0, width / 3, height);
    const QImage layerIcon = onBackground(QImage(QStringLiteral(":/Resource/point_layer.png")), Qt::white);
    const QPoint row = openTreeRoot(*m_x, tree, layerIcon, &failed);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("no layer row in the tree: ") + failed));
    QList<Window> before = viewableWindows(*m_x);
    const QList<Window> menu =
        clickForWindow(*m_x, row + QPoint(40, 8), 3, QStringLiteral("a right click on the layer"), &failed);
    QVERIFY2(!menu.isEmpty(), qPrintable(QStringLiteral("no menu: ") + failed));
    const QString properties = QCoreApplication::translate("KaPropertiesGuiProvider", "Properties");
    QRect entry;
    QVERIFY2(waitUntil([&] { return !(entry = findText(m_x->grab(), properties, menu.first().rect)).isNull(); }, 10000),
             qPrintable(properties));
    failed = clickMenuEntry(*m_x, menu.first().id, entry.center(), properties);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QList<Window> dialog;
    QVERIFY2(waitUntil(
                 [&] {
                     dialog = newWindows(*m_x, before);
                     return !dialog.isEmpty() && dialog.first().rect.width() >= 400;
                 },
                 10000),
             "no Layer Properties dialog");
    const QRect box = dialog.first().rect;
    QVERIFY2(QRect(QPoint(0, 0), screenSize).contains(box), "the dialog runs off the screen");
    const QStringList words{
        QCoreApplication::translate("KaLayerPropertiesDialog", "General"),
        QCoreApplication::translate("KaLayerPropertiesWidget", "Show layer at all levels"),
        QCoreApplication::translate("KaLayerPropertiesWidget", "Show layer between these levels only"),
        QStringLiteral("(1:%1)").arg(qint64(KaCoreModule::Instance()->convertKaMapScale(0))),
    };
    if (language == QLatin1String("zh_CN"))
        QVERIFY(words.first() != QLatin1String("General"));
    for (const QString& w : words) {
        // The levels' scales are disabled labels, greyed out: read darkened.
        const bool greyed = w == words.last();
        const bool whole = waitUntil(
            [&] {
                shot = m_x->grab();
                return wholeOnScreen(greyed ? darkened(shot) : shot, w, box);
            },
            10000);
        shot.save(m_home.root + QStringLiteral("/properties.png"));
        QVERIFY2(whole, qPrintable(QStringLiteral("\"%1\" is not shown whole: %2").arg(w, m_home.root)));
    }
    failed = confirmedStep(
        *m_x, QStringLiteral("Escape on Layer Properties"),
        [&] {
            xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Escape")});
        },
        [&] { return newWindows(*m_x, before).isEmpty(); });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The layer made current and drawn by unique values from its Style page
    // (the Symbology button's menu): the page then shows its field and
    // palette boxes, the class list and the symbol pannel side by side, and
    // at 1024 px wide had squeezed their labels.
    clickAt(*m_x, row + QPoint(40, 8));
    const QRect tabs(0, 0, width, 40);
    const QRect ribbon(0, 30, width, 150);
    // Where text shows inside area once it does, or a null rectangle.
    auto textAt = [&](const QString& text, const QRect& area) {
        QRect at;
        waitUntil([&] { return !(at = findText(m_x->grab(), text, area)).isNull(); }, 10000);
        return at;
    };
    // The Style tab, confirmed by its Symbology button.
    const QString symbology = QCoreApplication::translate("KaLayerSymbologyPannel", "Symbology");
    const QRect style = textAt(QCoreApplication::translate("KaMapAppWindow", "Style"), tabs);
    QVERIFY2(!style.isNull(), "no Style tab");
    QRect button;
    failed = confirmedStep(
        *m_x, QStringLiteral("a click on the Style tab"), [&] { clickAt(*m_x, style.center()); },
        [&] { return !(button = findText(m_x->grab(), symbology, ribbon)).isNull(); });
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("no Symbology button: ") + failed));
    const QList<Window> renderers =
        clickForWindow(*m_x, button.center(), 1, QStringLiteral("a click on Symbology"), &failed);
    QVERIFY2(!renderers.isEmpty(), qPrintable(QStringLiteral("no renderer menu: ") + failed));
    const QString uniqueValues = QCoreApplication::translate("KaLayerSymbologyPannel", "Unique Values");
    const QRect unique = textAt(uniqueValues, renderers.first().rect);
    QVERIFY2(!unique.isNull(), "no Unique Values entry");
    failed = clickMenuEntry(*m_x, renderers.first().id, unique.center(), uniqueValues);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QStringList styleWords{
        QCoreApplication::translate("KaLayerSymbologyPannel", "Group Field:"),
        QCoreApplication::translate("KaLayerSymbologyPannel", "Color Palette:"),
        QCoreApplication::translate("KaUniqueValuePannel", "Value:"),
        QCoreApplication::translate("KaUniqueValuePannel", "Count:"),
        QCoreApplication::translate("KaSymbolPannel", "Size"),
    };
    for (const QString& w : styleWords) {
        const bool whole = waitUntil([&] { return wholeOnScreen(shot = m_x->grab(), w, ribbon); }, 10000);
        shot.save(m_home.root + QStringLiteral("/style.png"));
        QVERIFY2(whole, qPrintable(QStringLiteral("\"%1\" is not shown whole: %2").arg(w, m_home.root)));
    }

    // Its Labeling page: the point placement gallery shows one row of
    // placements, each caption whole, beside the label style gallery.
    const QString labeling = QCoreApplication::translate("KaMapAppWindow", "Labeling");
    const QRect labelingTab = textAt(labeling, tabs);
    QVERIFY2(!labelingTab.isNull(), qPrintable(labeling));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // The gallery shows one row of as many placements as its width holds
    // (the row of the current one); each caption in it is drawn whole.
    const char* const captions[] = {"Left Top", "Top",         "Right Top", "Left",        "Center",
                                    "Right",    "Left Bottom", "Bottom",    "Right Bottom"};
    // The font box names the font the labels are drawn in: the one this
    // system uses in the user's language for the layer's stored 等线, which
    // it lacks, under one of that font's names.
    const QString fontLanguage = language == QLatin1String("zh_CN") ? QStringLiteral("zh-cn") : QStringLiteral("en");
    const QStringList used =
        runTool(QStringLiteral("fc-match"),
                {QStringLiteral("-f"), QStringLiteral("%{family}"), QString::fromUtf8("等线:lang=") + fontLanguage},
                m_x->display())
            .trimmed()
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVERIFY2(!used.isEmpty() && !used.contains(QString::fromUtf8("等线")), qPrintable(used.join(QLatin1Char(','))));
    auto fontShown = [&] {
        return std::any_of(used.begin(), used.end(),
                           [&](const QString& family) { return !findText(shot, family, ribbon).isNull(); });
    };
    int whole = 0;
    auto placementsWhole = [&] {
        whole = 0;
        for (const char* caption : captions) {
            const QString text = QCoreApplication::translate("KaLabelPlacementPannel", caption);
            // Drawn in one or two lines in a cell at least 60 px wide.
            const QStringList lines = KaRibbonGalleryGroupItemDelegate::captionLines(text, metrics, 58);
            whole += std::all_of(lines.begin(), lines.end(),
                                 [&](const QString& line) { return wholeOnScreen(shot, line, ribbon); });
        }
        return whole >= 3;
    };
    // The tab confirmed by its font box; the page read once it shows the
    // placements too, or as it stands when it never does.
    failed = confirmedStep(
        *m_x, QStringLiteral("a click on the Labeling tab"), [&] { clickAt(*m_x, labelingTab.center()); },
        [&] {
            shot = m_x->grab();
            return fontShown();
        });
    shot.save(m_home.root + QStringLiteral("/placement.png"));
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the font box does not show %1: %2 (%3)")
                                              .arg(used.join(QLatin1Char(',')), failed, m_home.root)));
    waitUntil([&] {
        shot = m_x->grab();
        return fontShown() && placementsWhole();
    });
    shot.save(m_home.root + QStringLiteral("/placement.png"));
    QVERIFY2(
        fontShown(),
        qPrintable(QStringLiteral("the font box does not show %1: %2").arg(used.join(QLatin1Char(',')), m_home.root)));
    placementsWhole();
    QVERIFY2(whole >= 3, qPrintable(QStringLiteral("%1 placements shown whole: %2").arg(whole).arg(m_home.root)));
}

QTEST_MAIN(TestAppWordsOnScreen)
#include "tst_app_words_on_screen.moc"
