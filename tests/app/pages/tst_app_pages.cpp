/*
 * Builds one real application window and checks the ribbon pages and commands on it. The Test page
 * is added to the window's own ribbon once in initTestCase and then shared by the slots, while the
 * other pages are built through the seam into categories local to a test. Qt Test runs the slots
 * in declaration order, and the order matters: the layout is read before the style commands delete
 * the stored sheet, and the Test page is hidden only after the slots that use it. A command that
 * opens a modal dialog blocks its caller, so a timer that answers the dialog is started
 * beforehand.
 */
#include "KaAppTestSeam.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaLogSystem.h"
#include "KaMapAppWindow.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMessageBox.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <memory>

using Seam = KaAppTestSeam;

void kaTestInitializeCore();

namespace
{
// The raw bytes, not parsed values, so that comparing two calls shows a change anywhere in the
// settings file. A file that cannot be opened reads as empty.
QByteArray configBytes()
{
    QFile file(KaConfigIni::configPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts come in child order, nested buttons included, and the expected lists depend on that
// order. A button with a default action gives the action's text; one without gives its own.
QStringList buttonTexts(SARibbonPannel* pannel)
{
    QStringList texts;
    for (QToolButton* button : pannel->findChildren<QToolButton*>())
        texts << (button->defaultAction() ? button->defaultAction()->text() : button->text());
    return texts;
}

// Answers the next modal dialog: message boxes are read and closed, file
// dialogs cancelled, text inputs accepted with the given text.
void answerNextModal(QString* message, const QString& input = QString())
{
    // The timer has no parent and lives until it has met a visible modal widget. Start it only
    // right before a command that opens a dialog: left waiting, it would answer whichever dialog
    // comes next. The string behind message must live as long as the timer does.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        // This runs in the dialog's own event loop, while the command that opened it is still
        // waiting to return. Until a modal widget is visible, each tick returns and the next one,
        // 10 ms later, looks again.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<KaMessageBox*>(modal))
            *message = box->text();
        else if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            *message = dialog->windowTitle();
        // An input dialog is a QDialog too, so it is tested before the general branch, which would
        // reject it and drop the input.
        if (auto* text = qobject_cast<QInputDialog*>(modal)) {
            *message = text->labelText();
            text->setTextValue(input);
            text->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
        // The timer is still emitting the signal that runs this code, so its deletion is left to
        // the event loop.
        timer->deleteLater();
    });
    timer->start();
}
}

// The slots share the window, the Test page and the style file on disk, so a slot moved or added
// has to fit the state left by those before it.
class TestAppPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    std::unique_ptr<KaMapAppWindow> m_window;
    // Looked up in the window's ribbon and not owned here; it must not be used once the window is
    // reset.
    SARibbonCategory* m_test = nullptr;
    QString m_styleFile;
    // Written to the file and later compared byte for byte with the window's style sheet, so the
    // final line break counts.
    const QByteArray m_sheet = "QMainWindow { background: #123456; }\n";

    // Searches by object name, not by the displayed text, and gives null when nothing matches. The
    // tests therefore rely on these actions carrying their text as object name.
    QAction* action(const QString& text) const { return m_window->findChild<QAction*>(text); }
    QLabel* styleLabel() const { return m_test->findChild<QLabel*>(QStringLiteral("StyleFileName")); }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        kaTestInitializeCore();
        KaBaseMapTest::useSettingsFile();
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
        // A style sheet chosen in an earlier run.
        m_styleFile = KaCoreModule::GetConfigDir() + QStringLiteral("/dark.qss");
        // The sheet and its setting must be in place before the Test page is built, because
        // testPageLayout expects the page's label to show the stored file's name from the start.
        QFile sheet(m_styleFile);
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write(m_sheet);
        sheet.close();
        KaConfigIni::setConfig(QStringLiteral("Test"), QStringLiteral("StyleFile"), m_styleFile);
        KaLogSystem::release();
        m_window.reset(new KaMapAppWindow);
        QVERIFY(m_window->buildError().isEmpty());
        // The page must be appended last, so its index equals the number of pages before it: with
        // six pages at indexes 0 to 5, the new one gets 6.
        const int before = m_window->ribbonBar()->categoryPages().size();
        Seam::initTestCategoryPage(m_window.get());
        m_test = m_window->ribbonBar()->categoryByObjectName(QStringLiteral("Test"));
        QVERIFY(m_test);
        QCOMPARE(m_window->ribbonBar()->categoryIndex(m_test), before);
    }

    void cleanupTestCase() { m_window.reset(); }

    void pannelMargins_data()
    {
        QTest::addColumn<bool>("null");
        QTest::newRow("null pannel") << true;
        QTest::newRow("pannel") << false;
    }

    void pannelMargins()
    {
        QFETCH(bool, null);
        // This row has nothing to compare: it passes when the call returns with a null pannel.
        if (null) {
            Seam::initPannelLayoutMargins(m_window.get(), nullptr);
            return;
        }
        SARibbonPannel pannel;
        Seam::initPannelLayoutMargins(m_window.get(), &pannel);
        QCOMPARE(pannel.pannelLayout()->contentsMargins(), QMargins(6, 8, 8, 8));
    }

    void plainPages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("pannels");
        // One flat list per page, running on from pannel to pannel. Texts are compared exactly,
        // trailing spaces included.
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("download") << int(Seam::DownloadPage)
                                  << QStringList{"RibbonDownloadPannel_0", "RibbonDownloadPannel_1",
                                                 "RibbonDownloadPannel_2"}
                                  << QStringList{"Rectangle Download",  "Polygon Download",
                                                 "Line-Based Download", "Circle Download",
                                                 "Screen Exten",        "Map Sheet Extent",
                                                 "Tile Extent",         "Graticule Extent",
                                                 "Imported Extent ",    "Administrative Division Extent ",
                                                 "Batch Download"};
        QTest::newRow("tools") << int(Seam::ToolsPage) << QStringList{"RibbonToolsPannel_0", "RibbonToolsPannel_1"}
                               << QStringList{"GIS Repository", "Options"};
        QTest::newRow("window") << int(Seam::WindowPage) << QStringList{"RibbonWindowPannel_0", "RibbonWindowPannel_1"}
                                << QStringList{"Main Window", "Sidebar", "View Window", "Bottom Window",
                                               "Reset Window"};
    }

    // The buttons are there, with their pictures, and pressing them changes nothing.
    void plainPages()
    {
        QFETCH(int, page);
        QFETCH(QStringList, pannels);
        QFETCH(QStringList, texts);
        // This category is never added to the ribbon, so the page can be built without changing
        // the window's tabs, and it goes away when the row ends.
        SARibbonCategory category;
        Seam::initPage(m_window.get(), Seam::Page(page), &category);
        QStringList names, seen;
        for (SARibbonPannel* pannel : category.pannelList()) {
            names << pannel->pannelName();
            QCOMPARE(pannel->pannelLayout()->contentsMargins(), QMargins(6, 8, 8, 8));
            seen << buttonTexts(pannel);
        }
        QCOMPARE(names, pannels);
        QCOMPARE(seen, texts);

        // Taken before the first click, so that the comparisons below cover the effect of all the
        // buttons together.
        const QByteArray config = configBytes();
        const int tab = m_window->ribbonBar()->currentIndex();
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QToolButton* button : category.findChildren<QToolButton*>()) {
            QVERIFY(!button->icon().isNull());
            // An icon can be non-null although its picture cannot be loaded, so it is also
            // rendered and the result checked for a width.
            QVERIFY(button->icon().pixmap(32).toImage().width() > 0);
            button->click();
        }
        // Lets work queued by the clicks run first; otherwise a window opened late would be missed
        // by the checks below.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(QApplication::topLevelWidgets().size(), windows.size());
        QCOMPARE(m_window->ribbonBar()->currentIndex(), tab);
        QCOMPARE(configBytes(), config);
    }

    void testPageLayout()
    {
        QCOMPARE(m_test->categoryName(), QStringLiteral("测试"));
        QCOMPARE(m_test->pannelSpacing(), 2);
        QStringList names;
        for (SARibbonPannel* pannel : m_test->pannelList())
            names << pannel->pannelName();
        // "Style" occurs twice, so the pannels are told apart by position below. This comparison
        // also ensures that the indexes used there exist.
        QCOMPARE(names, (QStringList{"&Window", "View", "Style", "Draw", "添加", "Style", "Hide"}));
        const QList<SARibbonPannel*> pannels = m_test->pannelList();
        QCOMPARE(buttonTexts(pannels.at(0)),
                 (QStringList{"&Save State", "&Restore State", "Add Perspectives", "Del Perspectives"}));
        QCOMPARE(pannels.at(0)->pannelLayout()->contentsMargins(), QMargins(7, 7, 7, 7));
        QCOMPARE(buttonTexts(pannels.at(1)), QStringList{"视图"});
        // Compares pointers: the action has to show the window's own dock menu, not a copy with
        // the same entries.
        QCOMPARE(action(QStringLiteral("视图"))->menu(), Seam::dockMenu(m_window.get()));
        QCOMPARE(buttonTexts(pannels.at(2)), (QStringList{"样式文件", "刷新样式", "清除样式"}));
        QCOMPARE(buttonTexts(pannels.at(3)), (QStringList{"继续绘制", "添加绘制样式"}));
        QCOMPARE(buttonTexts(pannels.at(4)), (QStringList{"点", "线", "面", "编辑", "移动"}));
        QVERIFY(!action(QStringLiteral("移动"))->icon().isNull());
        QVERIFY(m_test->findChild<QComboBox*>(QStringLiteral("layersBox")));
        // The empty list is also the starting point that perspectivesIgnoreEmptyNames needs for
        // its delete row.
        QCOMPARE(m_test->findChild<QComboBox*>(QStringLiteral("Perspectives"))->count(), 0);
        // The label names the stored style sheet of an earlier run.
        QCOMPARE(styleLabel()->text(), QStringLiteral("dark.qss"));
    }

    void perspectivesIgnoreEmptyNames_data()
    {
        // An empty question means that the command must not ask anything.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("question");
        QTest::newRow("del, empty combo") << "Del Perspectives" << QString();
        QTest::newRow("add, empty name") << "Add Perspectives"
                                         << "Enter unique name:";
    }

    void perspectivesIgnoreEmptyNames()
    {
        QFETCH(QString, command);
        QFETCH(QString, question);
        auto* box = m_test->findChild<QComboBox*>(QStringLiteral("Perspectives"));
        const QByteArray config = configBytes();
        const QStringList names = m_window->perspectiveNames();
        QString asked;
        // No timer is started for the delete row, as it would stay behind for a later dialog. For
        // the add row the default input is an empty name, which is accepted; asked then holds the
        // dialog's label, while for the delete row it stays empty like the question.
        if (!question.isEmpty())
            answerNextModal(&asked);
        action(command)->trigger();
        QCOMPARE(asked, question);
        QCOMPARE(m_window->perspectiveNames(), names);
        QCOMPARE(box->count(), 0);
        QCOMPARE(configBytes(), config);
    }

    // In order: the stored sheet applies; the other kind has no converter;
    // choosing and cancelling keeps the choice; a deleted file is forgotten.
    void styleSheetLoader()
    {
        QString said;
        answerNextModal(&said);
        action(QStringLiteral("刷新样式"))->trigger();
        QCOMPARE(said, QStringLiteral("样式刷新成功"));
        QCOMPARE(m_window->styleSheet().toUtf8(), m_sheet);
        // Clearing here also prepares the next step: a failed conversion must leave the window's
        // sheet empty.
        action(QStringLiteral("清除样式"))->trigger();
        QVERIFY(m_window->styleSheet().isEmpty());

        // The combo is picked by its place among the page's combo boxes, so adding one before it
        // shifts the index. The entry's text confirms that the right one was found.
        auto* kinds = m_test->findChildren<QComboBox*>().at(1);
        QCOMPARE(kinds->itemText(1), QStringLiteral("我们自定义的样式文件"));
        // Changing the index is enough to store the kind; no further command is needed before the
        // setting is read.
        kinds->setCurrentIndex(1);
        QCOMPARE(KaConfigIni::config("Test", "StyleFileType").toInt(), 1);
        answerNextModal(&said);
        action(QStringLiteral("刷新样式"))->trigger();
        QCOMPARE(said, QStringLiteral("样式文件转换工具启动失败！"));
        QVERIFY(m_window->styleSheet().isEmpty());
        // Back to the first kind, so that the deleted file below is met by the plain loader and
        // not by the converter.
        kinds->setCurrentIndex(0);

        answerNextModal(&said);
        action(QStringLiteral("样式文件"))->trigger();
        // For a file dialog the helper reports the window title, then rejects it, which is the
        // cancelling tested here.
        QCOMPARE(said, QStringLiteral("选择QSS样式文件"));
        QCOMPARE(styleLabel()->text(), QStringLiteral("dark.qss"));
        QCOMPARE(KaConfigIni::config("Test", "StyleFile").toString(), m_styleFile);

        // Only the file goes; the setting still names it until the refresh finds it missing.
        QVERIFY(QFile::remove(m_styleFile));
        answerNextModal(&said);
        action(QStringLiteral("刷新样式"))->trigger();
        QCOMPARE(said, QStringLiteral("样式文件不存在"));
        // Read back as an INI reader outside the program sees the file.
        const QString script = QStringLiteral("import configparser,sys\n"
                                              "c=configparser.RawConfigParser(strict=False)\n"
                                              "c.read(sys.argv[1], encoding='utf-8')\n"
                                              "print(repr(c.get('Test', 'StyleFile', fallback='<missing>')))\n");
        QCOMPARE(KaTest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, KaConfigIni::configPath()})
                     .trimmed(),
                 QStringLiteral("''"));
        QVERIFY(styleLabel()->text().isEmpty());
        QVERIFY(m_window->styleSheet().isEmpty());
    }

    void hideTakesThePageOff()
    {
        // Later slots must not count on the Test page being in the ribbon.
        action(QStringLiteral("隐藏"))->trigger();
        QCOMPARE(m_window->ribbonBar()->categoryIndex(m_test), -1);
    }

    // The Start page takes over the Map category's navigation and measuring
    // actions; its "Open File" is a plain action of the pannel, not a button.
    void startPage()
    {
        KaMapAppWindow* w = m_window.get();
        SARibbonCategory category;
        Seam::initPage(w, Seam::StartPage, &category);
        const QList<SARibbonPannel*> pannels = category.pannelList();
        QStringList names;
        for (SARibbonPannel* pannel : pannels)
            names << pannel->pannelName();
        QCOMPARE(names, (QStringList{"File", "Map &Navigation", "MeasurementTool"}));
        QVERIFY(Seam::action(w, Seam::StartOpenFile));
        // The page has an open action of its own, distinct from the window's other one.
        QVERIFY(Seam::action(w, Seam::StartOpenFile) != Seam::action(w, Seam::OpenFile));
        QVERIFY(pannels.at(0)->actions().contains(Seam::action(w, Seam::StartOpenFile)));
        QVERIFY(buttonTexts(pannels.at(0)).isEmpty());
        QCOMPARE(buttonTexts(pannels.at(1)), (QStringList{"&Pan", "&Zoom", "Zoom To"}));
        QCOMPARE(pannels.at(1)->pannelLayout()->spacing(), 2);
        QCOMPARE(buttonTexts(pannels.at(2)), (QStringList{"Measure Distance", "Measure Area"}));
        QVERIFY(Seam::action(w, Seam::Pan)->isChecked());
        QVERIFY(pannels.at(1)->actionToRibbonToolButton(Seam::action(w, Seam::Zoom)));
        QVERIFY(pannels.at(2)->actionToRibbonToolButton(Seam::action(w, Seam::MeasureArea)));
        // Several actions may carry this object name, so the last match in child order is taken.
        QMenu* menu = m_window->findChildren<QAction*>(QStringLiteral("Zoom To")).last()->menu();
        QVERIFY(menu);
        QStringList entries;
        for (QAction* entry : menu->actions())
            entries << entry->text();
        QCOMPARE(entries,
                 (QStringList{"Current Layer Extent", "My Layer Extent", "Temp Layer Extent", "Global View Extent"}));
        // Pan was checked above, so its losing the check shows that the two navigation modes still
        // exclude each other on this page.
        Seam::action(w, Seam::Zoom)->trigger();
        QVERIFY(!Seam::action(w, Seam::Pan)->isChecked());
    }
};

QTEST_MAIN(TestAppPages)
#include "tst_app_pages.moc"
