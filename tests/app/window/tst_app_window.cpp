/*
 * Drives the main window through its public methods and the Seam accessors, from ribbon, docks,
 * status bar and tray to saved settings, translations and the boxes shown for layer files that
 * cannot be opened. initTestCase prepares one program folder, core, settings file and local
 * server, which the tests share; tests that depend on what is on disk first remove the settings
 * file or the catalogue. Windows are built by makeWindow or shownWindow, and destroying one leaves
 * its settings on disk for the next. Modal dialogs block the test, so answerNextModal has to be
 * called before the step that opens one.
 */
#include "KaAppTestSeam.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaCurrentLayerBar.h"
#include "KaFeatureActionController.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLogSystem.h"
#include "KaMapAppWindow.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaMapTrayIcon.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"
#include "KaSpatialReference.h"
#include "KaStylePresets.h"
#include "KaVectorLayer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonMenu.h"
#include "SARibbonPannel.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoView>
#include <QUndoStack>
#include <QTest>

#include <memory>

using Seam = KaAppTestSeam;

// Declared by hand because including KaCore.h here would bring the library's level names together
// with the log functions from KaLogSystem.h. The signature must match the definition in
// KaCoreStart.cpp.
void kaTestInitializeCore();

namespace
{
// Removing this file makes the next window a first start. It also drops the local service
// addresses, so tests that remove it call useSettingsFile and useLocalServices again.
QString configFile()
{
    return KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini");
}

// Keeps the mnemonic markers, so the map tab reads "&Map", and the order in which the ribbon
// returns its pages.
QStringList tabTexts(SARibbonBar* bar)
{
    QStringList texts;
    for (SARibbonCategory* category : bar->categoryPages())
        texts << category->categoryName();
    return texts;
}

// One key of the settings file as Python's INI reader sees it.
QString iniValue(const QString& section, const QString& key)
{
    // A reader independent of the program shows what is really in the file. strict=False accepts
    // repeated sections and keys, and optionxform=str keeps the case of keys such as mapExtent,
    // which configparser would otherwise turn to lower case. An absent key prints <missing>, so it
    // can be told from an empty value.
    const QString script = QStringLiteral("import configparser,sys\n"
                                          "c=configparser.RawConfigParser(strict=False)\n"
                                          "c.optionxform=str\n"
                                          "c.read(sys.argv[1], encoding='utf-8')\n"
                                          "print(c.get(sys.argv[2], sys.argv[3], fallback='<missing>'))\n");
    return KaTest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, configFile(), section, key})
        .trimmed();
}

// The bytes of a layer file of points holding a field "n", changed by the
// SQL as another program or damage leaves it.
QByteArray layerFileChangedBy(const QString& sql)
{
    // The folder goes away with this object, which is why the bytes are returned and not a path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ka_layer.db"));
    {
        // The inner block destroys the store before the outside tool changes the file and the
        // bytes are read. An empty result means failure, and callers check for it.
        KaLayerSpatialiteDB store(path);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("typed");
        properties.layerType = 1;
        properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("n"), KaFieldInteger));
        if (!store.InitKaLayerDbOnCreate(properties))
            return QByteArray();
    }
    KaTest::sqliteTool(path, sql);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// cs2cs from longitude/latitude to web Mercator.
QPointF toMercator(double lon, double lat)
{
    // EPSG:4326 has latitude as its first axis, so %1 is the latitude although the function takes
    // longitude first: toMercator(116, 39.5) echoes "39.50000000 116.00000000". The output comes
    // as easting, then northing.
    const QString out = KaTest::runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo %1 %2 | cs2cs -f %.6f EPSG:4326 EPSG:3857").arg(lat, 0, 'f', 8).arg(lon, 0, 'f', 8)});
    // cs2cs separates its numbers with tabs as well as blanks, and simplified turns both into
    // single blanks. Fewer than two numbers give a null point, which the caller tests for.
    const QStringList parts = out.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? QPointF(parts.at(0).toDouble(), parts.at(1).toDouble()) : QPointF();
}

// What answerNextModal read from a dialog. The fields stay empty until one has been closed, so a
// test can wait for text to fill, or compare title with an empty string to show that no box came.
struct ModalBox
{
    QString title;
    QString text;
    QStringList buttons;
};

// Closes the next modal dialog shortly after it shows, keeping what it said.
void answerNextModal(ModalBox* seen)
{
    // The timer has no owner and deletes itself after closing one dialog. Until then it keeps
    // polling with the caller's pointer, so a dialog must really follow while the ModalBox is
    // alive.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, seen]() {
        // Runs from the dialog's own event loop, as the test itself is blocked there. A dialog
        // that is not visible yet is left for the next tick, 10 ms later.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        seen->title = modal->windowTitle();
        // Text and buttons are read from a KaMessageBox only; another kind of dialog leaves just
        // its title. Everything is copied before reject, because the dialog may be gone once its
        // loop ends.
        if (auto* box = qobject_cast<KaMessageBox*>(modal)) {
            seen->text = box->text();
            for (QAbstractButton* button : box->buttons())
                seen->buttons << button->text();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        // Deleted later rather than at once, since this code runs inside the timer's own signal.
        timer->deleteLater();
    });
    timer->start();
}
}

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Addresses in the order they were opened. The test compares the whole list, so an address
    // opened twice fails as well.
    QStringList urls;
public slots:
    // Called by its name, which helpActions passes to setUrlHandler as a string. It has to stay a
    // slot named open that takes a QUrl.
    void open(const QUrl& url) { urls << url.toString(); }
};

// Owns the one local server that the windows of the tests are pointed at. Qt Test runs the private
// slots in the order they are declared, and a slot ending in _data supplies the rows for the slot
// of the same name. The helpers stand outside the slots section so that they are not run as tests.
class TestAppWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;

    std::unique_ptr<KaMapAppWindow> makeWindow()
    {
        // The log system is a single instance that outlives a window. Releasing it lets the next
        // window set it up from the current settings, which logLevels needs because its rows
        // change them between windows.
        KaLogSystem::release();
        std::unique_ptr<KaMapAppWindow> window(new KaMapAppWindow);
        return window;
    }

    // Shown, with the deferred start-up (extent, tree) done.
    std::unique_ptr<KaMapAppWindow> shownWindow()
    {
        auto window = makeWindow();
        window->show();
        // A null result stands for a window that never appeared on screen, so callers check the
        // pointer before they use it.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // A fixed wait that keeps the event loop running. Tests that need one particular result of
        // the start-up wait for it again with a QTRY macro.
        QTest::qWait(700);
        return window;
    }

    // The shipped Chinese translations put where the program reads them
    // and the language set to Chinese; the copies, for backToEnglish.
    static QStringList useChinese()
    {
        const QString folder = KaCoreModule::GetTranslationsDir();
        QDir().mkpath(folder);
        QStringList copies;
        const QFileInfoList shipped =
            QDir(QStringLiteral(KA_BUILD_BIN_DIR "/translations")).entryInfoList({QStringLiteral("*_zh_CN.qm")});
        for (const QFileInfo& qm : shipped) {
            const QString copy = folder + QLatin1Char('/') + qm.fileName();
            // QFile::copy does not overwrite, so a file left from an earlier call would make the
            // copy fail and stay out of the list.
            QFile::remove(copy);
            if (QFile::copy(qm.absoluteFilePath(), copy))
                copies << copy;
        }
        // An empty list tells the caller that the language could not be set; callers check the
        // list before going on.
        if (!KaCoreModule::SetLanguage(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China))
            copies.clear();
        return copies;
    }

    // Back to the untranslated texts for the tests after this one: a
    // translation of nothing takes the Chinese ones' place.
    static bool backToEnglish(const QStringList& copies)
    {
        // The Chinese files go first, so that SetLanguage finds just the nearly empty English one
        // made below.
        const QString folder = KaCoreModule::GetTranslationsDir();
        for (const QString& copy : copies)
            QFile::remove(copy);
        QFile empty(folder + QStringLiteral("/none_en_US.ts"));
        if (!empty.open(QIODevice::WriteOnly))
            return false;
        // A single entry that translates "a" into itself is enough for lrelease to make a valid
        // file, and every text of the program stays as written in the source.
        empty.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"en_US\">"
                    "<context><name>None</name><message><source>a</source><translation>a</translation></message></"
                    "context></TS>");
        empty.close();
        KaTest::runTool(QStringLiteral("lrelease"),
                        {empty.fileName(), QStringLiteral("-qm"), folder + QStringLiteral("/none_en_US.qm")});
        const bool english = KaCoreModule::SetLanguage(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates);
        // The compiled file is needed just while the language is set. Taking it and its source
        // away leaves nothing behind for the next test.
        QFile::remove(folder + QStringLiteral("/none_en_US.qm"));
        empty.remove();
        return english;
    }

private slots:
    // Qt Test runs this once before the first test. The program folder is reset before the core
    // starts, and the settings file is in place before the service addresses go into it. Tests
    // that delete the settings file repeat the last two calls in the same order.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        kaTestInitializeCore();
        KaBaseMapTest::useSettingsFile();
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
    }

    // Expects the layout of a first start, with History closed. As the first test declared, it
    // runs before another test can save a different layout.
    void builtWithRibbonDocksAndStatusBar()
    {
        auto window = shownWindow();
        QVERIFY(window);
        QVERIFY(window->buildError().isEmpty());
        KaMapAppWindow* w = window.get();
        QCOMPARE(window->windowTitle(), QStringLiteral("Kalmora 5"));
        SARibbonBar* bar = window->ribbonBar();
        QCOMPARE(tabTexts(bar), QStringList({"&Map", "&Widget", "&Helps"}));
        // Contextual tabs go in behind the three permanent ones at 0 to 2, so the first of them
        // lands at 3.
        QCOMPARE(Seam::contextInsertIndex(w), 3);
        for (Seam::Category which :
             {Seam::LayerCategory, Seam::StyleCategory, Seam::LabelingCategory, Seam::AttributeCategory}) {
            SARibbonCategory* category = Seam::category(w, which);
            QVERIFY(category);
            // The contextual categories are built with the window but are not on the ribbon while
            // no layer is current; -1 says that the bar does not hold the page.
            QCOMPARE(bar->categoryIndex(category), -1);
        }
        QCOMPARE(Seam::category(w, Seam::AttributeCategory)->objectName(), QStringLiteral("Attribute"));

        // Docks: the tree open, the history closed on a first start.
        QVERIFY(Seam::treeWidget(w)->isVisible());
        QVERIFY(!Seam::historyContainer(w)->isVisible());
        QVERIFY(!Seam::action(w, Seam::HistoryToggle)->isChecked());
        QCOMPARE(Seam::undoView(w)->objectName(), QStringLiteral("History_view"));
        SARibbonCategory* widgets = bar->categoryByObjectName(QStringLiteral("&Widget"));
        // The panel returns a tool button only for an action it holds, so a null result here would
        // mean the toggle is missing from the Widget tab.
        QVERIFY(widgets->pannelByName(QStringLiteral("RibbonViewPannel_2"))
                    ->actionToRibbonToolButton(Seam::action(w, Seam::HistoryToggle)));
        QCOMPARE(Seam::dockMenu(w)->actions().size(), window->AllToggleViewAction().size());
        QVERIFY(Seam::dockMenu(w)->actions().contains(Seam::action(w, Seam::HistoryToggle)));

        // The first map view.
        QCOMPARE(Seam::mapWidget(w)->windowTitle(), QStringLiteral("Map"));
        QCOMPARE(KaMapViewManager::instance()->views().size(), 1);

        // Application button and its menu.
        QAbstractButton* fileButton = bar->applicationButton();
        QCOMPARE(fileButton->text(), QStringLiteral(" File"));
        QStringList entries;
        // Separators are written as "|", so a single comparison covers the entries, their order
        // and their grouping.
        for (QAction* action : Seam::applicationMenu(w)->actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
        QCOMPARE(entries, QStringList({"New Layer", "Open File", "|", "Exit"}));

        // Status bar, left to right.
        QStatusBar* status = window->statusBar();
        QVERIFY(!status->isSizeGripEnabled());
        // isHidden asks whether the bar itself was hidden, whatever the state of its parents. No
        // layer is current yet, so it has nothing to show.
        QVERIFY(Seam::currentLayerBar(w)->isHidden());
        QCOMPARE(Seam::currentLayerBar(w)->parentWidget()->window(), static_cast<QWidget*>(window.get()));
        auto* info = status->findChild<QLabel*>(QStringLiteral("StatusBar_infoLabel"));
        auto* weChat = status->findChild<QPushButton*>(QStringLiteral("weChatButton"));
        QWidget* progress = KaProgressManagerBar::instance();
        QVERIFY(info && weChat);
        QCOMPARE(progress->window(), static_cast<QWidget*>(window.get()));
        // The widgets may have different parents, so their origins are first mapped into the
        // status bar's coordinates and then compared.
        QVERIFY(progress->mapTo(status, QPoint()).x() < info->mapTo(status, QPoint()).x());
        QVERIFY(info->mapTo(status, QPoint()).x() < weChat->mapTo(status, QPoint()).x());
        QVERIFY(info->openExternalLinks());
        QCOMPARE(info->textInteractionFlags(), Qt::TextBrowserInteraction);
        QVERIFY(info->text().contains(
            QStringLiteral("<a href = \"%1\">%1</a>").arg(KaCoreModule::GetKaOfficialWebsiteUrl())));
        QCOMPARE(weChat->text(), QStringLiteral("WeChat"));
        QCOMPARE(weChat->iconSize(), QSize(18, 18));

        // Help pannels.
        SARibbonCategory* helps = bar->categoryByObjectName(QStringLiteral("&Helps"));
        QStringList pannels;
        for (SARibbonPannel* pannel : helps->pannelList())
            pannels << pannel->pannelName();
        QCOMPARE(pannels, QStringList({"RibbonHelpPannel_0", "RibbonHelpPannel_1"}));
        QStringList links;
        // Finds the links by asking the panel about every action of the window. They come in the
        // order of the object tree and not of the ribbon, so the names are checked one by one and
        // not as an ordered list.
        for (QAction* action : window->findChildren<QAction*>())
            if (helps->pannelByName(QStringLiteral("RibbonHelpPannel_0"))->actionToRibbonToolButton(action))
                links << action->objectName();
        QCOMPARE(links.size(), 4);
        for (const char* link : {"Web Version", "Applet", "Mobile App", "Official Website"})
            QVERIFY2(links.contains(QString::fromUtf8(link)), link);
        QVERIFY(helps->pannelByName(QStringLiteral("RibbonHelpPannel_1"))
                    ->actionToRibbonToolButton(Seam::action(w, Seam::About)));
        QCOMPARE(Seam::action(w, Seam::About)->objectName(), QStringLiteral("&About"));
        // A tooltip reads the words, without the mnemonic marker.
        QCOMPARE(Seam::action(w, Seam::About)->toolTip(), QStringLiteral("About"));
    }

    // With three tabs on the ribbon the valid places are 0 to 3. Both -1 and 7 are therefore
    // expected at 3, while 0 and 1 push the later tabs to the right.
    void insertTabBarIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("-1 appends") << -1 << 3;
        QTest::newRow("past the end appends") << 7 << 3;
        QTest::newRow("at the end") << 3 << 3;
        QTest::newRow("inside") << 1 << 1;
        QTest::newRow("first") << 0 << 0;
    }

    void insertTabBarIndex()
    {
        QFETCH(int, index);
        QFETCH(int, expected);
        // The window is never shown: the ribbon is complete once the constructor returns, and
        // positions in it do not depend on layout.
        auto window = makeWindow();
        SARibbonCategory* added = Seam::insertTabBar(window.get(), QStringLiteral("Extra"), index);
        QCOMPARE(window->ribbonBar()->categoryIndex(added), expected);
        QCOMPARE(added->objectName(), QStringLiteral("Extra"));
        QCOMPARE(added->pannelSpacing(), 2);
        QCOMPARE(window->ribbonBar()->categoryPages().size(), 4);
    }

    void collapseButtonTogglesOnce()
    {
        auto window = makeWindow();
        SARibbonBar* bar = window->ribbonBar();
        QAction* collapse = bar->minimumModeAction();
        QVERIFY(bar->haveShowMinimumModeButton());
        QVERIFY(collapse->isCheckable());
        // The cache key identifies a pixmap's contents, so two different keys show that the
        // checked and unchecked states have pictures of their own, without comparing pixels.
        const qint64 on = collapse->icon().pixmap(QSize(16, 16), QIcon::Normal, QIcon::On).cacheKey();
        const qint64 off = collapse->icon().pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).cacheKey();
        QVERIFY(on != off);
        QVERIFY(!bar->isMinimumMode());
        const int fullHeight = bar->height();
        // If the action were connected twice, the mode would change and change back within this
        // one trigger, and the next check would fail.
        collapse->trigger();
        QVERIFY(bar->isMinimumMode());
        QVERIFY(collapse->isChecked());
        QVERIFY(bar->height() < fullHeight);
        collapse->trigger();
        QVERIFY(!bar->isMinimumMode());
        QVERIFY(!collapse->isChecked());
        QCOMPARE(bar->height(), fullHeight);
    }

    // Layer, Style and Labeling are not remembered when raised. Attribute is, although it too is
    // off the ribbon at the start.
    void tabMemory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("Layer") << "Layer" << false;
        QTest::newRow("Style") << "Style" << false;
        QTest::newRow("Labeling") << "Labeling" << false;
        QTest::newRow("&Helps") << "&Helps" << true;
        QTest::newRow("Attribute") << "Attribute" << true;
    }

    void tabMemory()
    {
        QFETCH(QString, category);
        QFETCH(bool, remembered);
        auto window = makeWindow();
        KaMapAppWindow* w = window.get();
        SARibbonBar* bar = window->ribbonBar();
        // Puts Layer, Style and Labeling at 3, 4 and 5, and Attribute, which is appended, at 6.
        // The index is asked for in each call and offset by hand, so the order of these lines
        // matters.
        bar->insertCategoryPage(Seam::category(w, Seam::LayerCategory), Seam::contextInsertIndex(w));
        bar->insertCategoryPage(Seam::category(w, Seam::StyleCategory), Seam::contextInsertIndex(w) + 1);
        bar->insertCategoryPage(Seam::category(w, Seam::LabelingCategory), Seam::contextInsertIndex(w) + 2);
        bar->addCategoryPage(Seam::category(w, Seam::AttributeCategory));
        // Gives the memory a known value that none of the rows raises: tab 1, Widget. Raising
        // "&Helps" must then change it to 2 and Attribute to 6, while the other three leave it at
        // 1.
        bar->setCurrentIndex(1);
        QCOMPARE(Seam::lastOrdinaryCategoryIndex(w), 1);
        SARibbonCategory* target = bar->categoryByObjectName(category);
        QVERIFY(target);
        bar->raiseCategory(target);
        QCOMPARE(Seam::lastOrdinaryCategoryIndex(w), remembered ? bar->categoryIndex(target) : 1);
    }

    void selectionWhileAddingRaisesStyle_data()
    {
        QTest::addColumn<bool>("styleOnRibbon");
        QTest::addColumn<bool>("raised");
        QTest::newRow("style on the ribbon") << true << true;
        QTest::newRow("style off the ribbon") << false << false;
    }

    void selectionWhileAddingRaisesStyle()
    {
        QFETCH(bool, styleOnRibbon);
        QFETCH(bool, raised);
        auto window = makeWindow();
        KaMapAppWindow* w = window.get();
        SARibbonBar* bar = window->ribbonBar();
        // The style category exists in both rows but is on the ribbon in one of them only, where
        // it sits at index 3. In the other row the selection must leave tab 0 open.
        if (styleOnRibbon)
            bar->insertCategoryPage(Seam::category(w, Seam::StyleCategory), Seam::contextInsertIndex(w));
        bar->setCurrentIndex(0);
        // The add tool is switched on first, since the rule under test is about a selection made
        // while features are being added.
        Seam::toolController(w)->switchAddAction(KaWkbTypes::Point);
        QVERIFY(Seam::toolController(w)->isOnAdd());
        KaSelectionMap selection;
        // One entry with the feature id 1 under a null key is enough to make the selection
        // non-empty; no real layer is needed.
        selection.insert(nullptr, {1});
        emit Seam::toolController(w)->sigSelectFeatures(selection);
        QCOMPARE(bar->currentIndex(), raised ? bar->categoryIndex(Seam::category(w, Seam::StyleCategory)) : 0);
        // An empty selection never raises it.
        bar->setCurrentIndex(0);
        emit Seam::toolController(w)->sigSelectFeatures(KaSelectionMap());
        QCOMPARE(bar->currentIndex(), 0);
    }

    // The web actions hand their address to the desktop's browser; the QR
    // actions show their code in a box.
    void helpActions_data()
    {
        // A row fills either opened or boxTitle and leaves the other empty. The test compares
        // both, so a web action that shows a box fails, and so does a QR action that opens an
        // address.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("boxTitle");
        QTest::newRow("Web Version") << "Web Version" << KaCoreModule::GetKaMapWebUrl() << QString();
        QTest::newRow("Official Website") << "Official Website" << KaCoreModule::GetKaOfficialWebsiteUrl() << QString();
        QTest::newRow("Applet") << "Applet" << QString() << "Kalmora";
        QTest::newRow("Mobile App") << "Mobile App" << QString() << "Kalmora Mobile";
    }

    void helpActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, opened);
        QFETCH(QString, boxTitle);
        UrlCatcher catcher;
        // Registered for https alone, so an address with another scheme would go past the catcher
        // to the real desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto window = makeWindow();
        QAction* target = nullptr;
        for (QAction* candidate : window->findChildren<QAction*>())
            if (candidate->objectName() == action)
                target = candidate;
        QVERIFY(target);
        ModalBox seen;
        // Set up only for rows that expect a box. In the other rows the timer would stay alive and
        // close a dialog of some later test.
        if (!boxTitle.isEmpty())
            answerNextModal(&seen);
        target->trigger();
        // Taken off before the comparisons, because a failed one returns at once and would leave
        // the desktop services holding a catcher that no longer exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls, opened.isEmpty() ? QStringList() : QStringList({opened}));
        QCOMPARE(seen.title, boxTitle);
    }

    void aboutBoxNamesTheVersion()
    {
        auto window = makeWindow();
        ModalBox seen;
        answerNextModal(&seen);
        // Returns once the timer has closed the box, so seen is complete on the next line.
        Seam::action(window.get(), Seam::About)->trigger();
        QCOMPARE(seen.title, QStringLiteral("About"));
        QCOMPARE(seen.text, QStringLiteral("Kalmora 5.3.0-release"));
        QCOMPARE(seen.buttons, QStringList({"OK"}));
    }

    // The masks add up bit by bit. Without settings 16, 8 and 1 are set, giving 25. Debug and Warn
    // together add 2 and 4, giving 31. Critical off takes away 8, giving 17. Info off gives 0 even
    // with Debug and Warn switched on.
    void logLevels_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<int>("mask");
        QTest::newRow("no settings") << QStringList() << 25;
        QTest::newRow("info off switches all off") << QStringList({"Info=false", "Debug=true", "Warn=true"}) << 0;
        QTest::newRow("debug and warn on") << QStringList({"Debug=true", "Warn=true"}) << 31;
        QTest::newRow("critical off") << QStringList({"Critical=false"}) << 17;
    }

    void logLevels()
    {
        QFETCH(QStringList, settings);
        QFETCH(int, mask);
        // The group is emptied before the row's settings go in, so a level the row does not
        // mention has its default, and again at the end, so later windows start with the defaults.
        KaConfigIni::removeGrorup(QStringLiteral("LogLevel"));
        for (const QString& setting : settings) {
            const QStringList pair = setting.split(QLatin1Char('='));
            // Stored as a bool and not as text: "Debug=true" becomes the key Debug with the value
            // true.
            KaConfigIni::setConfig(QStringLiteral("LogLevel"), pair.at(0), pair.at(1) == QLatin1String("true"));
        }
        // The levels are taken from the settings while the window is built, so the row's settings
        // have to be written before this line.
        auto window = makeWindow();
        QCOMPARE(KaLogSystem::instance()->logLevel(), mask);
        KaConfigIni::removeGrorup(QStringLiteral("LogLevel"));
    }

    // The layout, the map extent and the current layer are written on close
    // and come back at the next start.
    void layoutAndExtentSurviveReopen()
    {
        // Starts from no settings at all, so History is closed and one trigger of its toggle opens
        // it. The local services are entered again because they were in the deleted file.
        QFile::remove(configFile());
        KaBaseMapTest::useSettingsFile();
        KaMapWidgetTest::useLocalServices(*m_server);
        QRectF extentBefore;
        {
            // The inner block destroys the window, and with that its settings are on disk before
            // they are read below.
            auto window = shownWindow();
            QVERIFY(window);
            KaMapAppWindow* w = window.get();
            Seam::action(w, Seam::HistoryToggle)->trigger();
            QVERIFY(Seam::historyContainer(w)->isVisible());
            Seam::mapWidget(w)->view()->setExtent(KaRectangle(12.9e6, 4.8e6, 13.1e6, 4.9e6));
            // Read back from the view rather than taken from the rectangle just set, since a view
            // may widen an extent to fit its own shape.
            extentBefore = Seam::mapWidget(w)->view()->extent().toRectF();
        }
        // "@Variant(" and "@ByteArray(" are how QSettings writes such values in an INI file.
        // Checking the prefix proves the kind of value without fixing its bytes, which can differ
        // between machines.
        QVERIFY(iniValue("MapWidget", "mapExtent").startsWith(QStringLiteral("@Variant(")));
        QVERIFY(iniValue("MapWidget", "mapExtentSrs").contains(QStringLiteral("Pseudo-Mercator")));
        QVERIFY(iniValue("mainWindow", "Geometry").startsWith(QStringLiteral("@ByteArray(")));
        QVERIFY(iniValue("mainWindow", "State").startsWith(QStringLiteral("@ByteArray(")));
        QVERIFY(iniValue("dockManager", "DockingState") != QStringLiteral("<missing>"));

        auto window = shownWindow();
        QVERIFY(window);
        KaMapAppWindow* w = window.get();
        QVERIFY(Seam::historyContainer(w)->isVisible());
        QVERIFY(Seam::treeWidget(w)->isVisible());
        const QRectF extentAfter = Seam::mapWidget(w)->view()->extent().toRectF();
        // A shift of less than one map unit is accepted, on an extent that is at least 200,000
        // units wide.
        QVERIFY2(qAbs(extentAfter.center().x() - extentBefore.center().x()) < 1.0
                     && qAbs(extentAfter.center().y() - extentBefore.center().y()) < 1.0,
                 qPrintable(QStringLiteral("%1,%2").arg(extentAfter.center().x()).arg(extentAfter.center().y())));
        // At the same scale, not zoomed out by a margin.
        QVERIFY2(qAbs(extentAfter.width() - extentBefore.width()) < extentBefore.width() * 1e-6,
                 qPrintable(QStringLiteral("%1 vs %2").arg(extentAfter.width()).arg(extentBefore.width())));
    }

    // History opened after a start whose saved layout has it closed (no
    // width kept) is as wide as its entries, not a sliver; a long entry
    // widens it up to a third of the window.
    void historyOpensAsWideAsItsEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("short") << QStringLiteral("Add Point");
        QTest::newRow("long") << QStringLiteral(
            "Import 1,000 features from the file wells_of_the_northern_district.shp");
    }

    void historyOpensAsWideAsItsEntries()
    {
        QFETCH(QString, entry);
        QFile::remove(configFile());
        KaBaseMapTest::useSettingsFile();
        KaMapWidgetTest::useLocalServices(*m_server);
        // A first start quits with History closed.
        QVERIFY(shownWindow());
        // The window above was a temporary, destroyed at the end of its statement. This one
        // therefore starts from a saved layout in which History is closed.
        auto window = shownWindow();
        QVERIFY(window);
        KaMapAppWindow* w = window.get();
        // A fixed width gives known limits: a third of 1280 is 426 in whole pixels.
        window->resize(1280, 720);
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        // The stack takes ownership of the command. It is shared by the whole program, which is
        // why the test clears it at the end.
        stack->push(new QUndoCommand(entry));
        Seam::action(w, Seam::HistoryToggle)->trigger();
        QVERIFY(Seam::historyContainer(w)->isVisible());
        const int entries = Seam::undoView(w)->sizeHintForColumn(0);
        // The dock gets its width when the event loop lays it out, hence the retry. The least
        // width is that of the entries, capped at 426 - 40 = 386 and not below 180: a hint of 100
        // px asks for 180, one of 600 px for 386.
        QTRY_VERIFY2(Seam::historyContainer(w)->width() >= qMax(180, qMin(entries, window->width() / 3 - 40)),
                     qPrintable(QStringLiteral("%1 < %2").arg(Seam::historyContainer(w)->width()).arg(entries)));
        QVERIFY(Seam::historyContainer(w)->width() <= window->width() / 3);
        stack->clear();
    }

    // A saved extent in another reference system is transformed into the
    // view's; an extent saved without one is taken as the view's own.
    void savedExtentRestoredInTheViewsSystem_data()
    {
        // epsg also selects the case. A positive value is saved as the extent's reference system,
        // 0 saves the extent without one, and -1 stands for an empty extent, where the default
        // area is expected.
        QTest::addColumn<int>("epsg");
        QTest::addColumn<QRectF>("saved");
        QTest::addColumn<QPointF>("expectedCentre");
        // The null centre is a placeholder, which the test replaces with one worked out by cs2cs.
        QTest::newRow("degrees") << 4326 << QRectF(QPointF(116.0, 39.5), QPointF(117.0, 40.5)) << QPointF();
        QTest::newRow("view's own system, no tag")
            << 0 << QRectF(QPointF(12.0e6, 3.0e6), QPointF(12.4e6, 3.3e6)) << QPointF(12.2e6, 3.15e6);
        QTest::newRow("empty: default area") << -1 << QRectF() << QPointF();
    }

    void savedExtentRestoredInTheViewsSystem()
    {
        QFETCH(int, epsg);
        QFETCH(QRectF, saved);
        QFETCH(QPointF, expectedCentre);
        QFile::remove(configFile());
        KaBaseMapTest::useSettingsFile();
        KaMapWidgetTest::useLocalServices(*m_server);
        // Written before the window is built, because the deferred start-up reads it.
        KaConfigIni::setConfig(QStringLiteral("MapWidget"), QStringLiteral("mapExtent"), saved);
        if (epsg > 0) {
            KaSpatialReference* srs = KaSpatialReference::fromEPSG(epsg);
            KaConfigIni::setConfig(QStringLiteral("MapWidget"), QStringLiteral("mapExtentSrs"), srs->exportToWkt());
            // The reference is given back once its text has been exported; the settings hold just
            // that text.
            srs->release();
            // Projects two opposite corners and takes the middle of the result. Mercator stretches
            // latitudes unevenly, so this is not the projection of the middle latitude: for 39.5
            // to 40.5 degrees it lies slightly off 40. normalized puts the corners in order,
            // whichever of them is lower.
            const QPointF a = toMercator(saved.left(), saved.top());
            const QPointF b = toMercator(saved.right(), saved.bottom());
            expectedCentre = QRectF(a, b).normalized().center();
        } else if (epsg < 0) {
            // The default area's box, 73.66..135.05 E, 18.17..53.55 N.
            const QPointF a = toMercator(73.66, 18.17);
            const QPointF b = toMercator(135.05, 53.55);
            expectedCentre = QRectF(a, b).normalized().center();
        }
        // If cs2cs fails, both corners are null and so is their centre. Stopping here keeps that
        // from looking like a wrong extent.
        QVERIFY(!expectedCentre.isNull());
        auto window = shownWindow();
        QVERIFY(window);
        // The centre is compared and not the whole rectangle, since the width and height also
        // depend on the shape of the view.
        const QPointF centre = Seam::mapWidget(window.get())->view()->extent().toRectF().center();
        QVERIFY2(qAbs(centre.x() - expectedCentre.x()) < 2.0 && qAbs(centre.y() - expectedCentre.y()) < 2.0,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                                .arg(centre.x(), 0, 'f', 1)
                                .arg(centre.y(), 0, 'f', 1)
                                .arg(expectedCentre.x(), 0, 'f', 1)
                                .arg(expectedCentre.y(), 0, 'f', 1)));
    }

    // A tree whose dock the saved layout keeps closed is still filled by the
    // deferred start-up step.
    void closedTreeDockStillFillsTheTree()
    {
        QFile::remove(configFile());
        KaBaseMapTest::useSettingsFile();
        KaMapWidgetTest::useLocalServices(*m_server);
        {
            auto window = shownWindow();
            QVERIFY(window);
            KaMapAppWindow* w = window.get();
            // The toggle is looked up through the tree's parent, the widget that was put in the
            // dock, and not through the tree itself.
            QAction* toggle = window->toggleViewAction(Seam::treeWidget(w)->parentWidget());
            QVERIFY(toggle);
            toggle->trigger();
            QVERIFY(!Seam::treeWidget(w)->isVisible());
        }
        // Built without showing it, so that the spy is connected before the deferred start-up can
        // send its signal. shownWindow would return too late for that.
        auto window = makeWindow();
        KaMapAppWindow* w = window.get();
        QSignalSpy initialized(Seam::treeWidget(w), &KaMapTreeWidget::sigInitialized);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!Seam::treeWidget(w)->isVisible());
        // Exactly one signal is expected: the tree must be filled although its dock stays closed,
        // and must not be filled twice.
        QTRY_COMPARE_WITH_TIMEOUT(initialized.size(), 1, 5000);
        QVERIFY(Seam::treeWidget(w)->mapTreeModel());
    }

    void trayMenuWorksWithoutATray()
    {
        auto window = makeWindow();
        KaMapTrayIcon& tray = Seam::trayIcon(window.get());
        // Compared with what the desktop offers and not with true, so the test holds both on a
        // desktop with a tray and on one without.
        QCOMPARE(tray.isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
        QStringList entries;
        for (QAction* action : tray.menu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(entries, QStringList({"Display(&S)", "Website(&W)", "|", "Exit(&X))"}));
        QCOMPARE(tray.contextMenu(), tray.menu());

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Exit is the last entry. It is triggered on the menu itself, which needs no tray icon to
        // click on.
        tray.menu()->actions().last()->trigger();
        QVERIFY(!window->isVisible());
    }

    void trayDoubleClickRestores_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("restored");
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << false;
        QTest::newRow("context") << int(QSystemTrayIcon::Context) << false;
    }

    void trayDoubleClickRestores()
    {
        QFETCH(int, reason);
        QFETCH(bool, restored);
        // A plain widget is enough here, as the tray icon restores whatever window it was given.
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setWindowState(Qt::WindowMinimized);
        KaMapTrayIcon tray;
        tray.setMainWindow(&window);
        tray.buildMenu();
        // Sends the signal the desktop would send, so the reaction can be tested without a real
        // tray.
        emit tray.activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(!window.isMinimized(), restored);
    }

    void currentLayerBarShowsTheLastLayer()
    {
        KaCurrentLayerBar bar;
        QCOMPARE(bar.caption(), QStringLiteral("Current Layer:"));
        QPixmap red(16, 16);
        red.fill(Qt::red);
        // The first layer has an icon and the second has none. The red one must be gone afterwards
        // and not stay beside the new name.
        bar.setLayerInfo(QStringLiteral("Roads"), QIcon(red));
        bar.setLayerInfo(QStringLiteral("河流"), QIcon());
        QCOMPARE(bar.layerName(), QStringLiteral("河流"));
        QVERIFY(!bar.layerIcon() || bar.layerIcon()->isNull());
        QCOMPARE(bar.caption(), QStringLiteral("Current Layer:"));
    }

    // A name longer than the room the status bar leaves is elided, the whole
    // name in its tool tip; the bar never lies over the status bar's texts.
    void currentLayerBarElidesALongName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short") << QStringLiteral("Roads") << true;
        QTest::newRow("long") << QStringLiteral("Survey of the northern district wells and springs ").repeated(4)
                              << false;
        QTest::newRow("long Chinese") << QStringLiteral("北部地区水井与泉水调查图层").repeated(6) << false;
    }
    // Uses a bare main window holding just the bar and one label, so the room left for the name is
    // known.
    void currentLayerBarElidesALongName()
    {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        QMainWindow window;
        auto* bar = new KaCurrentLayerBar;
        window.statusBar()->addWidget(bar, 0);
        auto* texts = new QLabel(QStringLiteral("Official Website: 24-Hour Customer Service"));
        // A fixed width makes the space beside it independent of the font: of 1024 px about half
        // remains for the bar.
        texts->setFixedWidth(500);
        window.statusBar()->addPermanentWidget(texts, 0);
        window.resize(1024, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar->setLayerInfo(name, QIcon());
        // Once the status bar has laid the bar out again: about 500 px are left.
        QTRY_VERIFY2(bar->width() >= qMin(bar->sizeHint().width(), 400), qPrintable(QString::number(bar->width())));
        QCOMPARE(bar->layerName(), name);
        QCOMPARE(bar->nameToolTip(), name);
        // 0x2026 is the ellipsis character. With it cut off, the rest must be the beginning of the
        // full name, and the length check asks for at least three characters of the name before
        // it. A short name has to appear unchanged.
        const QString shown = bar->shownName();
        if (whole)
            QCOMPARE(shown, name);
        else
            QVERIFY2(shown.size() > 3 && shown.endsWith(QChar(0x2026)) && name.startsWith(shown.chopped(1)),
                     qPrintable(shown));
        // Both widgets are laid out by the same status bar, so their geometries can be compared
        // directly.
        QVERIFY2(
            bar->geometry().right() < texts->geometry().left(),
            qPrintable(
                QStringLiteral("bar to %1, texts from %2").arg(bar->geometry().right()).arg(texts->geometry().left())));
        // A long name must be shortened rather than make the window wider through its size hint.
        QCOMPARE(window.width(), 1024);
    }

    // Under Chinese, no text of the main window is left in English: every
    // tab, panel, button, action, label and dock title, shown or built for
    // later (the contextual categories), through the shipped translations.
    void everyTextOfTheWindowIsChinese()
    {
        // The language is changed before the window is built, so its texts are translated as they
        // are created.
        const QStringList chinese = useChinese();
        QVERIFY(chinese.size() >= 4);
        auto window = shownWindow();
        QVERIFY(window);
        // Collected through the object tree and not through the ribbon, so categories that are off
        // the ribbon and widgets that are hidden are covered too.
        QStringList texts;
        for (SARibbonCategory* category : window->findChildren<SARibbonCategory*>())
            texts << category->categoryName();
        for (QAction* action : window->findChildren<QAction*>())
            texts << action->text() << action->toolTip();
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            texts << button->text();
        for (QLabel* label : window->findChildren<QLabel*>())
            texts << label->text();
        texts << window->windowTitle();
        // The dock class is recognised by its name, so its header is not needed here.
        for (QWidget* dock : window->findChildren<QWidget*>())
            if (dock->inherits("kadock::DockWidget"))
                texts << dock->windowTitle();
        // The style galleries name their presets in the system's language
        // (checked with the presets).
        QStringList presets;
        for (const auto& preset : labelStylePresets())
            presets << preset.name;
        for (const auto& preset : lineSymbolPresets())
            presets << preset.name;
        for (const auto& preset : pointSymbolPresets())
            presets << preset.name;
        for (const auto& preset : fillSymbolPresets())
            presets << preset.name;
        // Names, addresses and markup that stay as they are in every language.
        static const QRegularExpression kept(
            QStringLiteral("Kalmora|KaCore|WGS84|GCJ02|URL|Ctrl|Shift|Del|Esc|https?://\\S+|<[^>]*>"));
        // Two Latin letters in a row count as English. A single letter passes, as in a mnemonic
        // like "(&S)".
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
        QStringList left;
        // Works on a copy, because the kept words are cut out of it: a tooltip ending in "Ctrl+S"
        // is left with "+S" and passes. A preset name is skipped before that, and only if the
        // whole text equals it.
        for (QString text : qAsConst(texts)) {
            if (presets.contains(text))
                continue;
            text.remove(kept);
            if (english.match(text).hasMatch() && !left.contains(text))
                left << text;
        }
        // The window is destroyed and English restored before the result is checked. A failed
        // check returns at once and would leave the later tests running in Chinese.
        window.reset();
        QVERIFY(backToEnglish(chinese));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
    }

    // Qt's own buttons speak the program's language.
    void qtTextsFollowTheLanguage()
    {
        const QString shipped = QStringLiteral(KA_BUILD_BIN_DIR "/translations/qtbase_zh_CN.qm");
        QVERIFY(QFile::exists(shipped));
        QDir().mkpath(KaCoreModule::GetTranslationsDir());
        const QString copy = KaCoreModule::GetTranslationsDir() + QStringLiteral("/qtbase_zh_CN.qm");
        // QFile::copy refuses to overwrite, so an old copy has to go first or the next check
        // fails.
        QFile::remove(copy);
        QVERIFY(QFile::copy(shipped, copy));
        QVERIFY(KaCoreModule::SetLanguage(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
        ModalBox seen;
        answerNextModal(&seen);
        // Blocks until the timer closes the box. The OK button's label comes from Qt's own
        // translation file, which is why that file alone is copied here.
        KaMessageBox::information(nullptr, QStringLiteral("稍后"), KaMessageBox::Ok);
        QCOMPARE(seen.buttons, QStringList({QStringLiteral("确定")}));
        QFile::remove(copy);
        KaCoreModule::SetLanguage(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates);
    }

    // A layer catalogue that cannot be read is named when the tree is built,
    // and the first Point files no layer into it (what is drawn would be
    // lost unseen); the file is left as it was.
    void unreadableCatalogueIsNamed_data()
    {
        // Empty bytes mark the row in which a folder stands where the catalogue file should be.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a database") << QByteArray("not a layer catalogue\n").repeated(300);
        // The terminating zero is appended separately because a QByteArray made from a literal
        // ends before it. The 15 characters, the zero and 4080 bytes make 4096: a correct SQLite
        // signature with nonsense behind it.
        QTest::newRow("sqlite header, damaged pages")
            << QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, '\xff'));
        QTest::newRow("a folder") << QByteArray();
    }

    void unreadableCatalogueIsNamed()
    {
        QFETCH(QByteArray, bytes);
        const QString path = KaMapVectorRootItem::cataloguePath();
        // An earlier row may have left a file or a folder at this path. The first call removes a
        // file, the second a folder.
        QFile::remove(path);
        QDir(path).removeRecursively();
        // Makes the path itself a folder for the row without bytes, and otherwise just the folder
        // the file goes into.
        QVERIFY(QDir().mkpath(bytes.isEmpty() ? path : QFileInfo(path).absolutePath()));
        if (!bytes.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        ModalBox atStart;
        answerNextModal(&atStart);
        {
            auto window = shownWindow();
            QVERIFY(window);
            // The box comes from the deferred start-up, possibly after shownWindow has returned,
            // so its text is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(!atStart.text.isEmpty(), 5000);
            QVERIFY2(atStart.text.contains(QDir::toNativeSeparators(path)), qPrintable(atStart.text));
            KaMapAppWindow* w = window.get();
            ModalBox atPoint;
            answerNextModal(&atPoint);
            // Blocks until the second box is closed. It must say the same as the one at the start,
            // and the tree's root must still have no child, so no layer was filed.
            Seam::action(w, Seam::AddPoint)->trigger();
            QCOMPARE(atPoint.text, atStart.text);
            KaMapTreeModel* model = Seam::treeWidget(w)->mapTreeModel();
            QVERIFY(model && model->item(0, nullptr));
            QCOMPARE(model->item(0, nullptr)->childCount(), 0);
        }
        // Checked after the window is gone, so that writes made while closing are seen too. The
        // folder must still be empty, without a database or journal in it, and a file must hold
        // the same bytes.
        if (bytes.isEmpty()) {
            QVERIFY(QFileInfo(path).isDir());
            QVERIFY(QDir(path).isEmpty());
            QDir(path).removeRecursively();
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), bytes);
            file.close();
            QFile::remove(path);
        }
    }

    // Layers whose files cannot be opened are named when the tree is built
    // (they were shown as empty layers, nothing said); the others open as
    // usual and no file is changed.
    // A missing file is named too, and none is made in its place (nor its
    // folder): the real one may be on a drive mounted later.
    void unopenedLayerFilesAreNamed_data()
    {
        // Empty bytes mean that the layer's file is missing. An empty reason means that the box is
        // checked for the layer's name and path alone.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << QByteArray("not a layer file\n").repeated(300) << QString();
        QTest::newRow("sqlite header, damaged pages")
            << QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, '\xff')) << QString();
        QTest::newRow("file missing") << QByteArray() << QStringLiteral(": the file does not exist");
        // Starts from a layer file the program wrote itself and changes one value, so the unknown
        // type is all there is to complain about.
        const QByteArray typed = layerFileChangedBy(QStringLiteral("UPDATE attribute_field SET type = 99"));
        QVERIFY(!typed.isEmpty());
        QTest::newRow("a field of a type no version writes")
            << typed << QStringLiteral(": field \"n\" is of a type this program does not know (99)");
        const QByteArray kind = layerFileChangedBy(QStringLiteral("UPDATE properties_schema SET layer_type = 99"));
        QVERIFY(!kind.isEmpty());
        QTest::newRow("a layer of a geometry type no version writes")
            << kind << QStringLiteral(": the layer is of a geometry type this program does not know (99)");
    }

    void unopenedLayerFilesAreNamed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = KaMapVectorRootItem::cataloguePath();
        const QString folder = QFileInfo(path).absolutePath();
        // Removes the catalogue together with the layer files beside it, so the tree holds exactly
        // the two layers made below.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QString damaged;
        {
            // The block closes the catalogue and the good layer's store before the damaged file is
            // put in place and the window opens them all.
            KaMapKaLayersProvider catalogue(path);
            const int good = catalogue.insert(QStringLiteral("好 layer"), KaMapCore::E_KA_LAYERS_POINT, -1, -1);
            QVERIFY(good > 0);
            QVERIFY(QDir().mkpath(catalogue.GetPath(good)));
            KaLayerSpatialiteDB store(catalogue.GetPath(good) + QStringLiteral("/ka_layer.db"));
            KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
            properties.name = QStringLiteral("好 layer");
            properties.layerType = 1;
            QVERIFY(store.InitKaLayerDbOnCreate(properties));
            // Gets an entry in the catalogue but no store; what stands in its place on disk
            // depends on the row.
            const int bad = catalogue.insert(QStringLiteral("坏 layer"), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
            QVERIFY(bad > 0);
            damaged = catalogue.GetPath(bad) + QStringLiteral("/ka_layer.db");
        }
        const QString damagedFolder = QFileInfo(damaged).absolutePath();
        // For the row without bytes the folder stays away as well, so the check at the end can
        // show that opening the layer did not create it.
        QDir(damagedFolder).removeRecursively();
        QFile file(damaged);
        if (!bytes.isEmpty()) {
            QVERIFY(QDir().mkpath(damagedFolder));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
        }
        // The rows are kept as text and compared at the end, because the entry of a layer that did
        // not open must not be changed or removed.
        const QString catalogueBefore = KaTest::sqliteTool(path, QStringLiteral("SELECT * FROM layers ORDER BY id"));
        ModalBox atStart;
        answerNextModal(&atStart);
        {
            auto window = shownWindow();
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(!atStart.text.isEmpty(), 5000);
            // The box is expected to read name, path in brackets, then reason, such as "坏 layer
            // (<path>): the file does not exist". Both values go in with one arg call, so a
            // percent sign in the path is not taken for a place marker.
            const QString named = QStringLiteral("坏 layer (%1)%2").arg(QDir::toNativeSeparators(damaged), reason);
            QVERIFY2(atStart.text.contains(named), qPrintable(atStart.text));
            QVERIFY2(!atStart.text.contains(QStringLiteral("好 layer")), qPrintable(atStart.text));
            KaMapTreeModel* model = Seam::treeWidget(window.get())->mapTreeModel();
            QVERIFY(model && model->item(0, nullptr));
            // The layer that did not open keeps its place in the tree beside the good one.
            QCOMPARE(model->item(0, nullptr)->childCount(), 2);
        }
        if (bytes.isEmpty()) {
            QVERIFY(!QFileInfo::exists(damagedFolder));
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), bytes);
            file.close();
        }
        // The entry stays as it was.
        QCOMPARE(KaTest::sqliteTool(path, QStringLiteral("SELECT * FROM layers ORDER BY id")), catalogueBefore);
        QDir(folder).removeRecursively();
    }

    // Every reason a layer file or the layer list gives for not opening is
    // shown in the user's language: under Chinese, the box at the start
    // names the layer and why in Chinese, with no English words in a row
    // (names, numbers and paths stand as they are). The files stay as they
    // were.
    void unopenedFileReasonsReadInChinese_data()
    {
        // damage is either a keyword with its own branch in the test, such as "cut" or "locked",
        // or SQL that is run on the file as it stands. An empty said leaves the exact wording
        // open; the check for English words still applies.
        QTest::addColumn<QString>("file"); // the layer's, or the layer list's
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said"); // a part of the reason in Chinese
        const QString layer = QStringLiteral("layer");
        QTest::newRow("damaged pages") << layer << "damaged pages" << QString();
        QTest::newRow("not a database") << layer << "text" << QStringLiteral("不是数据库文件");
        QTest::newRow("cut at half its size") << layer << "cut" << QStringLiteral("文件已损坏");
        QTest::newRow("another program's SQLite file")
            << layer << "CREATE TABLE t(a)" << QStringLiteral("不是图层文件（缺少表");
        QTest::newRow("newer version") << layer << "UPDATE config SET version = '9.9.9'"
                                       << QStringLiteral("图层文件版本 9.9.9 高于");
        QTest::newRow("unreadable version")
            << layer << "UPDATE config SET version = 'banana'" << QStringLiteral("无法识别的图层文件版本");
        QTest::newRow("unknown field type")
            << layer << "UPDATE attribute_field SET type = 99" << QStringLiteral("字段“n”的类型本程序不认识（99）");
        QTest::newRow("unknown geometry type") << layer << "UPDATE properties_schema SET layer_type = 99"
                                               << QStringLiteral("图层的几何类型本程序不认识（99）");
        QTest::newRow("locked by another program") << layer << "locked" << QStringLiteral("另一程序锁定了该文件");
        QTest::newRow("file missing") << layer << "missing" << QStringLiteral("文件不存在");
        const QString list = QStringLiteral("list");
        QTest::newRow("layer list not a database") << list << "text" << QStringLiteral("不是数据库文件");
        QTest::newRow("layer list locked by another program")
            << list << "locked" << QStringLiteral("另一程序锁定了该文件");
    }

    void unopenedFileReasonsReadInChinese()
    {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(QString, said);
        const QString path = KaMapVectorRootItem::cataloguePath();
        const QString folder = QFileInfo(path).absolutePath();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QString layerFile;
        {
            // The block closes the catalogue and the store, so the file can be replaced, cut or
            // locked without the test's own connections in the way.
            KaMapKaLayersProvider catalogue(path);
            const int id = catalogue.insert(QStringLiteral("坏图层"), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
            QVERIFY(id > 0);
            QVERIFY(QDir().mkpath(catalogue.GetPath(id)));
            layerFile = catalogue.GetPath(id) + QStringLiteral("/ka_layer.db");
            KaLayerSpatialiteDB store(layerFile);
            KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
            properties.name = QStringLiteral("坏图层");
            properties.layerType = 7;
            // Gives the row that sets an unknown field type a field to change.
            properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("n"), KaFieldInteger));
            QVERIFY(store.InitKaLayerDbOnCreate(properties));
        }
        const QString damaged = file == QLatin1String("list") ? path : layerFile;
        // Written as another program writes: its log in the file first.
        KaTest::sqliteTool(damaged, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Puts bytes in the place of the whole database. The log and shared-memory files go too,
        // since SQLite could otherwise use the old log with the new content. A short write counts
        // as failure.
        const auto replaceBytes = [&damaged](const QByteArray& bytes) {
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(damaged + suffix);
            QFile out(damaged);
            return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
        };
        QProcess holder;
        if (damage == QLatin1String("damaged pages")) {
            QVERIFY(replaceBytes(QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, '\xff'))));
        } else if (damage == QLatin1String("text")) {
            QVERIFY(replaceBytes(QByteArray("not a layer file\n").repeated(300)));
        } else if (damage == QLatin1String("cut")) {
            QFile in(damaged);
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QByteArray whole = in.readAll();
            in.close();
            // At least eight pages of 4096 bytes, so at least four remain after the cut.
            QVERIFY(whole.size() >= 8 * 4096);
            // Integer division rounds half the size down to whole pages: 36864 / 8192 is 4, which
            // leaves 16384 bytes. The cut falls on a page border, so it is the missing pages that
            // show the damage.
            QVERIFY(replaceBytes(whole.left(whole.size() / 8192 * 4096)));
        } else if (damage == QLatin1String("CREATE TABLE t(a)")) {
            // An empty file is an empty database to SQLite. The statement then makes it a valid
            // one that has a table, but none of a layer's.
            QVERIFY(replaceBytes(QByteArray()));
            KaTest::sqliteTool(damaged, damage);
        } else if (damage == QLatin1String("missing")) {
            // Called for its side effect of removing the log files; the emptied file itself goes
            // on the next line.
            QVERIFY(replaceBytes(QByteArray()));
            QVERIFY(QFile::remove(damaged));
        } else if (damage == QLatin1String("locked")) {
            // Held in the old journal mode, where a writer shuts readers out.
            QCOMPARE(KaTest::sqliteTool(damaged, QStringLiteral("PRAGMA journal_mode=DELETE")).trimmed(),
                     QStringLiteral("delete"));
            // The lock is held by a separate process, as it would be with another program. The
            // shell stays open because its input is not closed before release.
            holder.start(QStringLiteral("sqlite3"), {damaged});
            QVERIFY(holder.waitForStarted(-1));
            // "held" is printed after BEGIN EXCLUSIVE has been carried out, so reading it proves
            // that the lock is in place.
            holder.write(".timeout 60000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
            QByteArray answer;
            // Also ends when the shell quits early; the check after the loop then fails instead of
            // waiting for ever.
            while (!answer.contains("held") && holder.state() == QProcess::Running) {
                holder.waitForReadyRead(1000);
                answer += holder.readAllStandardOutput();
            }
            QVERIFY(answer.contains("held"));
        } else {
            KaTest::sqliteTool(damaged, damage);
        }
        // Can be called twice: it does nothing once the shell has ended. It is called by hand
        // before the final comparison and again by the guard below.
        const auto release = [&holder] {
            if (holder.state() != QProcess::Running)
                return;
            holder.write("ROLLBACK;\n.quit\n");
            holder.closeWriteChannel();
            holder.waitForFinished(-1);
        };
        // Frees the lock when a failed check leaves the test early.
        const auto letGo = qScopeGuard(release);
        // A file that cannot be opened reads as empty. In the row with the missing file, the
        // comparison at the end thus means that no file with content has appeared.
        const auto bytesOf = [&damaged] {
            QFile in(damaged);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        const QByteArray before = bytesOf();

        const QStringList chinese = useChinese();
        // Restores English on every way out. It refers to the list above, so it has to be declared
        // after it. The window lives in an inner block and is gone before the language changes
        // back.
        const auto english = qScopeGuard([&chinese] { backToEnglish(chinese); });
        QVERIFY(!chinese.isEmpty());
        ModalBox atStart;
        answerNextModal(&atStart);
        {
            auto window = shownWindow();
            QVERIFY(window);
            // A lock is waited for before the file is given up.
            QTRY_VERIFY_WITH_TIMEOUT(!atStart.text.isEmpty(), 30000);
        }
        // A damaged list is named by its path, a damaged layer by its name.
        QVERIFY2(atStart.text.contains(file == QLatin1String("list") ? QDir::toNativeSeparators(path)
                                                                     : QStringLiteral("坏图层")),
                 qPrintable(atStart.text));
        if (!said.isEmpty())
            QVERIFY2(atStart.text.contains(said), qPrintable(atStart.text));
        // Paths and quoted names stand as they are; what is left holds no
        // two English words in a row.
        QString words = atStart.text;
        // Takes out words containing a slash and names in Chinese or plain quotes, so that these
        // do not count as English.
        words.remove(QRegularExpression(QStringLiteral("\\S*/\\S*|“[^”]*”|\"[^\"]*\"")));
        // Matches two words of at least two letters with nothing but blanks or punctuation between
        // them. "file locked" is caught, while a single name such as SQLite between Chinese words
        // is not.
        static const QRegularExpression sentence(QStringLiteral("[A-Za-z]{2,}[\\s,;:.'()-]+[A-Za-z]{2,}"));
        QVERIFY2(!sentence.match(words).hasMatch(), qPrintable(atStart.text));
        // The lock is given up before the bytes are compared and the folder is removed.
        release();
        QCOMPARE(bytesOf(), before);
        QDir(folder).removeRecursively();
    }

    // A catalogue whose order links loop, that lost its rows, or that is
    // empty or gone drops no layer unseen: every layer is in the tree and a
    // box names the fault.
    void catalogueFaultsAreNamed_data()
    {
        // "loop", "empty" and "remove" are handled by name in the test; a value that starts with
        // DELETE is run as SQL.
        QTest::addColumn<QString>("damage");
        QTest::newRow("order links loop") << "loop";
        QTest::newRow("catalogue without rows") << "DELETE FROM layers";
        QTest::newRow("catalogue empty") << "empty";
        QTest::newRow("catalogue missing") << "remove";
    }

    void catalogueFaultsAreNamed()
    {
        QFETCH(QString, damage);
        const QString path = KaMapVectorRootItem::cataloguePath();
        const QString folder = QFileInfo(path).absolutePath();
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        {
            // The block closes the catalogue before the file is cut to nothing or removed below.
            KaMapKaLayersProvider catalogue(path);
            QList<int> ids;
            for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}) {
                ids << catalogue.addLayer(name, KaMapCore::E_KA_LAYERS_MIXED, -1);
                QVERIFY(ids.last() > 0);
                KaLayerSpatialiteDB store(catalogue.GetPath(ids.last()) + QStringLiteral("/ka_layer.db"));
                KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
                // The name is also in the layer's own file, so it is still on disk when the
                // catalogue has lost its rows.
                properties.name = name;
                properties.layerType = 7;
                QVERIFY(store.InitKaLayerDbOnCreate(properties));
            }
            // Makes the second and third layer each other's predecessor. With ids 1, 2 and 3,
            // layer 3 follows 2 and layer 2 follows 3, so a walk along the links from layer 1
            // reaches neither.
            if (damage == QLatin1String("loop"))
                KaTest::runTool(QStringLiteral("sqlite3"),
                                {path, QStringLiteral("UPDATE layers SET prev_id = %1 WHERE id = %2; "
                                                      "UPDATE layers SET prev_id = %2 WHERE id = %1")
                                           .arg(ids.at(1))
                                           .arg(ids.at(2))});
            else if (damage.startsWith(QLatin1String("DELETE")))
                KaTest::runTool(QStringLiteral("sqlite3"), {path, damage});
        }
        if (damage == QLatin1String("empty"))
            QVERIFY(QFile::resize(path, 0));
        else if (damage == QLatin1String("remove"))
            QVERIFY(QFile::remove(path));
        ModalBox atStart;
        answerNextModal(&atStart);
        {
            auto window = shownWindow();
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(!atStart.text.isEmpty(), 5000);
            // The third layer is named in every row: it is part of the loop, and it is among the
            // layers a catalogue without rows no longer lists.
            QVERIFY2(atStart.text.contains(QDir::toNativeSeparators(path))
                         && atStart.text.contains(QStringLiteral("丙")),
                     qPrintable(atStart.text));
            KaMapTreeModel* model = Seam::treeWidget(window.get())->mapTreeModel();
            QVERIFY(model && model->item(0, nullptr));
            QCOMPARE(model->item(0, nullptr)->childCount(), 3);
        }
        QDir(folder).removeRecursively();
    }

    // Without a first map view the window says why and writes nothing.
    void noMapViewNoWindow()
    {
        // Written before the bytes of the settings file are taken, so this change is already part
        // of them.
        KaConfigIni::setConfig(QStringLiteral("MapWidget"), QStringLiteral("DefaultStatusId"), -1);
        const QString states = KaCoreModule::GetConfigDir() + QStringLiteral("/mapViewStatus.bin");
        const QString moved = states + QStringLiteral(".kept");
        // QFile::rename does not overwrite, so a copy kept by an earlier run has to go first.
        QFile::remove(moved);
        QFile::rename(states, moved);
        // A folder in the place of the status file cannot be opened as a file, so no first view
        // can come from it.
        QVERIFY(QDir().mkpath(states));
        QFile before(configFile());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        {
            auto window = makeWindow();
            QVERIFY(!window->buildError().isEmpty());
            QVERIFY(window->buildError().contains(KaCoreModule::GetConfigDir()));
            // Asks for a save outright. The comparison after the block also covers what the window
            // does while it is destroyed.
            QVERIFY(!window->saveSettings());
        }
        QFile after(configFile());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        // The folder must be gone before the kept file can take its old name back.
        QDir(states).removeRecursively();
        QFile::rename(moved, states);
    }
};

// Supplies main with a QApplication. The moc output is included below it because the classes with
// Q_OBJECT are declared in this source and not in a header.
QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
