/*
 * Checks the two wrappers around the docking classes, KaCentralWidget and KaMainWindow, which
 * accept a plain widget, a side and a name and build the dock widget themselves. The plain widget
 * stays the key afterwards: dockWidgetOf(), widgetUuid() and toggleViewAction() lead from it to
 * the dock widget, its name and its action, and the tests go on from there to area, tab and title
 * bar. In the main window the tabs lie in a strip below the content, in the central widget they
 * stay in the title bar. The tests also cover saving and restoring both nested layouts, translated
 * titles and the focus marks.
 */
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockManager.h"
#include "DockSplitter.h"
#include "DockWidget.h"
#include "DockWidgetTab.h"
#include "ElidingLabel.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaMainWindow.h"
#include "KaTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTranslator>
#include <QTest>

using namespace kadock;

namespace
{
// The window title is what the wrappers take over as the dock widget's title; the label text is
// set only to have some content.
QWidget* panel(const QString& title)
{
    auto* label = new QLabel(title);
    label->setWindowTitle(title);
    return label;
}
}

// Each test builds its own windows, but the name counter, the docking flags, the installed
// translators, the configuration path and the message handler belong to the whole process. Slots
// run in the order of their declaration.
class TestDockWrappers : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: the name counter is shared by every wrapper of the process.
    void generatedNamesCountAcrossWrappers()
    {
        KaCentralWidget first;
        KaCentralWidget second;
        QWidget* a = panel(QStringLiteral("a"));
        QWidget* b = panel(QStringLiteral("b"));
        // No name is passed, so the wrapper generates one. Two wrappers draw from the same counter
        // and get temp_0 and temp_1 instead of temp_0 twice.
        QVERIFY(first.addDockWidget(KaDockManager::LeftDockWidgetArea, a));
        QVERIFY(second.addDockWidget(KaDockManager::LeftDockWidgetArea, b));
        QCOMPARE(first.widgetUuid(a), QStringLiteral("temp_0"));
        QCOMPARE(second.widgetUuid(b), QStringLiteral("temp_1"));
        QVERIFY(first.dockManager()->findDockWidget(QStringLiteral("temp_0")));
        // The flags are static and shared by all managers. Comparing the whole value catches any
        // single flag that is added or dropped.
        QCOMPARE(DockManager::dockingFlags(), DockManager::DockingFlags(0x002C080D));
    }

    // A second widget for the same side joins the area of the first as a tab, which requires the
    // wrapper to remember one area per side. That memory must end as soon as the area is about to
    // go, not when it is finally destroyed.
    void sidesAreRememberedUntilTheAreaGoes()
    {
        KaCentralWidget central;
        central.resize(600, 400);
        central.show();
        QWidget* one = panel(QStringLiteral("one"));
        QWidget* two = panel(QStringLiteral("two"));
        central.addDockWidget(KaDockManager::LeftDockWidgetArea, one, QStringLiteral("one"));
        central.addDockWidget(KaDockManager::LeftDockWidgetArea, two, QStringLiteral("two"));
        DockAreaWidget* area = central.dockWidgetOf(one)->dockAreaWidget();
        QCOMPARE(central.dockWidgetOf(two)->dockAreaWidget(), area);
        QCOMPARE(area->dockWidgetsCount(), 2);

        // Closing alone would only hide the area; with DeleteOnClose on both widgets it loses them
        // for good and is removed as well.
        central.dockWidgetOf(one)->setFeature(DockWidget::DeleteOnClose, true);
        central.dockWidgetOf(two)->setFeature(DockWidget::DeleteOnClose, true);
        central.dockWidgetOf(one)->closeDockWidget();
        central.dockWidgetOf(two)->closeDockWidget();
        // The area is still allocated here although its widgets have been closed, because its
        // deletion waits for the event loop.
        QPointer<DockAreaWidget> guarded(area);
        // The next addition must not land in the area on its way out.
        QWidget* three = panel(QStringLiteral("three"));
        central.addDockWidget(KaDockManager::LeftDockWidgetArea, three, QStringLiteral("three"));
        QVERIFY(central.dockWidgetOf(three)->dockAreaWidget() != area);
        QTRY_VERIFY(guarded.isNull());
        // Looked at only after the old area is gone, so a widget that had been put into it would
        // have disappeared with it.
        QVERIFY(central.dockWidgetOf(three)->isVisible());
    }

    // Combined values are tried next to single sides: the set of all areas is refused like the
    // centre, while the outer set is accepted. The values are stored as int to fit the column type
    // and are cast back in the test.
    void centreIsRefusedWithACentralArea_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("centre") << int(KaDockManager::CenterDockWidgetArea) << false;
        QTest::newRow("all") << int(KaDockManager::AllDockAreas) << false;
        QTest::newRow("outer") << int(KaDockManager::OuterDockAreas) << true;
        QTest::newRow("right") << int(KaDockManager::RightDockWidgetArea) << true;
    }

    void centreIsRefusedWithACentralArea()
    {
        QFETCH(int, area);
        QFETCH(bool, accepted);
        KaMainWindow window;
        QWidget* widget = panel(QStringLiteral("w"));
        // The returned action doubles as the result: null means the widget was not docked.
        QAction* action = window.addDockWidget(KaDockManager::DockWidgetArea(area), widget, QStringLiteral("w"));
        QCOMPARE(action != nullptr, accepted);
        if (!accepted) {
            QVERIFY(window.dockManager()->dockWidgetsMap().isEmpty());
            // A refused widget was not taken over, so it still belongs to the caller.
            delete widget;
            return;
        }
        // The outer areas share the left slot.
        QWidget* left = panel(QStringLiteral("left"));
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, left, QStringLiteral("left"));
        // Both sides of the comparison are booleans: the row with the outer areas must share the
        // area with left, and the row with the right side must not.
        QCOMPARE(window.dockWidgetOf(left)->dockAreaWidget() == window.dockWidgetOf(widget)->dockAreaWidget(),
                 area == KaDockManager::OuterDockAreas);
    }

    void titleAndPropertiesReachTheDockWidget()
    {
        KaMainWindow window;
        QWidget* widget = panel(QStringLiteral("Layers"));
        // Set before docking, because addDockWidget() has to carry over properties the widget
        // already has.
        widget->setProperty("panelKind", QStringLiteral("tree"));
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, widget, QStringLiteral("layers"));
        DockWidget* dockWidget = window.dockWidgetOf(widget);
        QCOMPARE(dockWidget->property("panelKind").toString(), QStringLiteral("tree"));
        QVERIFY(dockWidget->property("TabOnBottom").toBool());
        QVERIFY(dockWidget->tabWidget()->property("TabOnBottom").toBool());
        QSignalSpy titles(dockWidget, &DockWidget::titleChanged);
        // Renaming the content is enough: one change gives one titleChanged, and the tab and the
        // toggle action take on the new text.
        widget->setWindowTitle(QStringLiteral("Layer tree"));
        QCOMPARE(titles.count(), 1);
        QCOMPARE(dockWidget->tabWidget()->text(), QStringLiteral("Layer tree"));
        QCOMPARE(dockWidget->toggleViewAction()->text(), QStringLiteral("Layer tree"));
        // Only the stored value is compared here. QObject::setProperty() returns false for a name
        // that is not declared, so its result would say nothing; toolTip is a declared property
        // and therefore reports true.
        window.setDockWidgetProperty(widget, "custom", 5);
        QCOMPARE(dockWidget->property("custom").toInt(), 5);
        QVERIFY(window.setDockWidgetProperty(widget, "toolTip", QStringLiteral("tip")));
        QCOMPARE(dockWidget->toolTip(), QStringLiteral("tip"));
        // A widget without a dock widget, null included, is reported as false.
        QVERIFY(!window.setDockWidgetProperty(nullptr, "custom", 5));
    }

    // DeleteOnClose destroys the content together with its dock widget. The wrapper finds its
    // entries by the content's address, and a new widget can be given the same address, so the
    // entry must vanish at that time.
    void deletedWidgetsLeaveTheMap()
    {
        KaCentralWidget central;
        central.show();
        QWidget* map = panel(QStringLiteral("map"));
        central.addMapDockWidget(KaDockManager::CenterDockWidgetArea, map, QStringLiteral("map1"));
        central.setFeature(map, DockWidget::DeleteOnClose, true);
        QPointer<QWidget> guarded(map);
        central.dockWidgetOf(map)->requestCloseDockWidget();
        QTRY_VERIFY(guarded.isNull());
        // No entry survives under the old address for a later widget to inherit.
        QCOMPARE(central.widgetUuid(map), QString());
        QVERIFY(!central.toggleViewAction(map));
        QVERIFY(!central.dockManager()->findDockWidget(QStringLiteral("map1")));
    }

    // Asking twice must return the same action objects and create nothing new, or each opening of
    // a menu built from them would leave another submenu behind.
    void allToggleActionsKeepOneSubmenu()
    {
        KaMainWindow window;
        auto* central = new KaCentralWidget;
        window.setCentralWidget(central);
        central->addMapDockWidget(KaDockManager::CenterDockWidgetArea, panel(QStringLiteral("map")),
                                  QStringLiteral("map1"));
        window.addDockWidget(KaDockManager::RightDockWidgetArea, panel(QStringLiteral("undo")), QStringLiteral("undo"));
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("tree")), QStringLiteral("tree"));
        const QList<QAction*> first = window.AllToggleViewAction();
        // Only direct children are counted, so that menus belonging to tabs or title bars further
        // down do not blur the number.
        const int menusBefore =
            window.dockManager()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).count();
        const QList<QAction*> second = window.AllToggleViewAction();
        QCOMPARE(second, first);
        QCOMPARE(window.dockManager()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).count(),
                 menusBefore);
        QStringList texts;
        for (QAction* action : second)
            texts << action->text();
        // The order goes by name and not by time of docking, since undo was added before tree. The
        // map view is not listed at this level; it sits in the submenu of the central dock's
        // action.
        QCOMPARE(texts, (QStringList{"centralWindow", "tree", "undo"}));
        QMenu* submenu = window.dockManager()->centralWidget()->toggleViewAction()->menu();
        QVERIFY(submenu);
        QCOMPARE(submenu->actions().count(), 1);
        QCOMPARE(submenu->actions().first()->text(), QStringLiteral("map"));
    }

    // The central dock's title is translated; its name in saved layouts is not.
    void centralDockKeepsItsNameInEveryLanguage()
    {
        // Knows one text in one context and returns a null string for the rest, which makes Qt
        // fall back to the source text.
        struct Chinese : QTranslator
        {
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                return qstrcmp(context, "KaDockManager") == 0 && qstrcmp(source, "centralWindow") == 0
                           ? QStringLiteral("中央窗口")
                           : QString();
            }
            // A translator that has loaded no file counts as empty. installTranslator() would then
            // report failure and send no language change.
            bool isEmpty() const override { return false; }
        } chinese;
        // Installed just while the window and its central dock are created, as that is when the
        // title is fixed.
        QCoreApplication::installTranslator(&chinese);
        KaMainWindow window;
        window.setCentralWidget(new KaCentralWidget);
        // The title has to stay as it was created, and the tests that follow need the source texts
        // again.
        QCoreApplication::removeTranslator(&chinese);
        kadock::DockWidget* central = window.dockManager()->centralWidget();
        QCOMPARE(central->windowTitle(), QStringLiteral("中央窗口"));
        QCOMPARE(central->objectName(), QStringLiteral("centralWindow"));
        // The saved layout refers to the central dock by this name, so a layout saved in one
        // language can be restored in another.
        QVERIFY(window.dockManager()->saveState().contains("Name=\"centralWindow\""));
    }

    void settingsHoldBothLayouts()
    {
        // Points the configuration at a directory of the test, so that no stored layout from
        // elsewhere is read.
        const QString dir = KaTest::resetProgramDir();
        KaConfigIni::setConfigPath(dir + QStringLiteral("/config.ini"));
        QByteArray mainState;
        {
            // The first window and its settings live in a block of their own: leaving it destroys
            // the QSettings object, which writes its values out before the file is opened again.
            KaMainWindow window;
            auto* central = new KaCentralWidget;
            window.setCentralWidget(central);
            central->addMapDockWidget(KaDockManager::CenterDockWidgetArea, panel(QStringLiteral("map")), "map1");
            // Docked at the bottom, so the saved central layout has the two maps in separate
            // areas.
            central->addMapDockWidget(KaDockManager::BottomDockWidgetArea, panel(QStringLiteral("map 2")), "map2");
            window.addDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("tree")), "tree");
            window.show();
            QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
            window.saveStateSettings(settings, 0);
            mainState = window.saveDockState(0);
        }
        QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
        // The layout of the main window and the layout nested in its central widget are stored
        // under two keys, and restoring needs both.
        QVERIFY(settings.value("dockManager/DockingState").toByteArray().contains("CentralWidget=\"centralWindow\""));
        QVERIFY(settings.value("dockManager/CentralDockingState").toByteArray().contains("Name=\"map2\""));

        KaMainWindow window;
        auto* central = new KaCentralWidget;
        window.setCentralWidget(central);
        QWidget* map1 = panel(QStringLiteral("map"));
        QWidget* map2 = panel(QStringLiteral("map 2"));
        central->addMapDockWidget(KaDockManager::CenterDockWidgetArea, map1, "map1");
        // Now added to the centre, where it shares an area with map1. Finding the two apart after
        // the restore proves that the saved layout was applied.
        central->addMapDockWidget(KaDockManager::CenterDockWidgetArea, map2, "map2");
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("tree")), "tree");
        window.show();
        QVERIFY(window.restoreStateSettings(settings, 0));
        QVERIFY(central->dockWidgetOf(map1)->dockAreaWidget() != central->dockWidgetOf(map2)->dockAreaWidget());
        // Nothing saved yet (a first start): refused without a word from Qt.
        static QStringList warnings;
        // The handler is a plain function pointer, so the lambda cannot capture anything and the
        // list has to be static. Clearing it keeps messages of an earlier run out.
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // The offscreen platform's own note when a window is shown again.
                if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("propagateSizeHints")))
                    warnings.append(text);
            });
        const bool restored =
            window.restoreStateSettings(QSettings(KaTest::resetProgramDir() + "/none.ini", QSettings::IniFormat));
        // Put back before the checks, because a failing check returns at once and would leave the
        // collecting handler installed.
        qInstallMessageHandler(previous);
        QVERIFY(!restored);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        // A refused restore must leave the layout as it was, so the maps are still in separate
        // areas.
        QVERIFY(central->dockWidgetOf(map1)->dockAreaWidget() != central->dockWidgetOf(map2)->dockAreaWidget());
    }

    void bottomTabsInTheMainWindow()
    {
        KaMainWindow window;
        window.resize(900, 600);
        QWidget* tree = panel(QStringLiteral("Layers"));
        QWidget* undo = panel(QStringLiteral("History"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, tree, QStringLiteral("tree"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, undo, QStringLiteral("undo"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DockAreaWidget* area = window.dockWidgetOf(tree)->dockAreaWidget();
        QCOMPARE(area, window.dockWidgetOf(undo)->dockAreaWidget());

        // From top to bottom the area holds the title bar, the current dock widget and the strip
        // with the tabs. The middle place belongs to undo, which was added last and is therefore
        // current.
        auto* layout = qobject_cast<QBoxLayout*>(area->layout());
        QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget*>(area->titleBar()));
        QCOMPARE(layout->itemAt(1)->widget(), static_cast<QWidget*>(window.dockWidgetOf(undo)));
        QCOMPARE(layout->itemAt(2)->widget()->objectName(), QStringLiteral("Ka_BottomTabWidget"));
        QWidget* bottom = area->bottomTabWidget();
        // The title bar still hands out the tab bar although its parent is now the strip, so
        // callers need not know where the tabs are shown.
        QCOMPARE(area->titleBar()->tabBar()->parentWidget(), bottom);
        auto* bottomLayout = qobject_cast<QBoxLayout*>(bottom->layout());
        // The spacer behind the first entry takes up the spare width, so the tabs stay together at
        // one end.
        QCOMPARE(bottomLayout->itemAt(1)->spacerItem() != nullptr, true);
        QVERIFY(area->titleBar()->tabBar()->isVisible());
        QVERIFY(area->titleBar()->tabBar()->geometry().top() >= 0);
        QVERIFY(bottom->geometry().top() > window.dockWidgetOf(undo)->geometry().top());
        QCOMPARE(area->titleBar()->findChild<QWidget*>("Ka_CustomStretchWidget")->property("TabOnBottom").toBool(),
                 true);

        // No tab shows a close button; the title bar's button closes the current one.
        for (DockWidget* w : area->dockWidgets())
            QVERIFY(!w->tabWidget()->findChild<QAbstractButton*>("tabCloseButton")->isVisible());
        QAbstractButton* close = area->titleBarButton(TitleBarButtonClose);
        QVERIFY(close->isVisible());
        // The tool tip must match what the button does, which is to close one tab and not the
        // whole group.
        QCOMPARE(close->toolTip(), QStringLiteral("Close Active Tab"));
        ElidingLabel* title = area->titleBar()->tabOnBottomTitleLabel();
        QCOMPARE(title->text(), QStringLiteral("History"));
        area->setCurrentIndex(0);
        QCOMPARE(title->text(), QStringLiteral("Layers"));
        // The tree became current in the step before, so it is the one to close. Then undo follows
        // as the current widget, and the title label changes with it.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(window.dockWidgetOf(tree)->isClosed());
        QVERIFY(!window.dockWidgetOf(undo)->isClosed());
        QCOMPARE(title->text(), QStringLiteral("History"));
        QVERIFY(!window.toggleViewAction(tree)->isChecked());

        // Re-showing through the toggle action brings the tab back.
        window.toggleViewAction(tree)->trigger();
        // The close button had unchecked the action, so this trigger checks it and opens the
        // widget, which also becomes current again.
        QVERIFY(!window.dockWidgetOf(tree)->isClosed());
        QVERIFY(window.dockWidgetOf(tree)->tabWidget()->isVisible());
        QCOMPARE(area->currentDockWidget(), window.dockWidgetOf(tree));

        // Closing both hides the area; the action shows it again.
        window.toggleViewAction(tree)->trigger();
        window.toggleViewAction(undo)->trigger();
        // Both widgets were open before the last two triggers, so each of these closed one. With
        // the second gone the area has nothing left to show and hides.
        QVERIFY(area->isHidden());
        window.toggleViewAction(undo)->trigger();
        QVERIFY(area->isVisible());
    }

    // The current dock widget sits in the area's layout between title bar and strip. Taking it out
    // must put its successor into the same place and leave the strip at the end.
    void bottomStripSurvivesTheCurrentWidgetLeaving()
    {
        KaMainWindow window;
        window.resize(800, 500);
        QWidget* one = panel(QStringLiteral("one"));
        QWidget* two = panel(QStringLiteral("two"));
        QWidget* three = panel(QStringLiteral("three"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, one, QStringLiteral("one"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, two, QStringLiteral("two"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, three, QStringLiteral("three"));
        window.show();
        DockAreaWidget* area = window.dockWidgetOf(one)->dockAreaWidget();
        QWidget* strip = area->bottomTabWidget();
        DockWidget* current = area->currentDockWidget();
        // Removal goes by content widget, so the current dock widget is first matched to its
        // panel. It is expected to be the last one added, and the condition covers the first one
        // too.
        window.removeDockWidget(current == window.dockWidgetOf(one) ? one : three);
        QVERIFY(area->currentDockWidget());
        auto* layout = qobject_cast<QBoxLayout*>(area->layout());
        // Still three entries: a successor that was not inserted would make it two, and one
        // appended at the end would come after the strip.
        QCOMPARE(layout->count(), 3);
        QCOMPARE(layout->itemAt(1)->widget(), static_cast<QWidget*>(area->currentDockWidget()));
        QCOMPARE(layout->itemAt(2)->widget(), strip);
        QCOMPARE(strip->parentWidget(), static_cast<QWidget*>(area));
        QVERIFY(strip->isVisible());
        // The removed dock widget no longer belongs to the area, so the test deletes it.
        delete current;
    }

    // The counterpart to the main window: a central widget on its own has no strip, and its tabs
    // stay inside the title bar. Each closable tab brings its own close button, so the one in the
    // title bar is not shown.
    void tabsWithoutBottomMode()
    {
        KaCentralWidget central;
        central.resize(800, 500);
        QWidget* a = panel(QStringLiteral("A"));
        QWidget* b = panel(QStringLiteral("B"));
        central.addMapDockWidget(KaDockManager::CenterDockWidgetArea, a, "a");
        central.addMapDockWidget(KaDockManager::CenterDockWidgetArea, b, "b");
        central.show();
        QVERIFY(QTest::qWaitForWindowExposed(&central));
        DockAreaWidget* area = central.dockWidgetOf(a)->dockAreaWidget();
        QVERIFY(!area->bottomTabWidget());
        QCOMPARE(area->titleBar()->tabBar()->parentWidget(), static_cast<QWidget*>(area->titleBar()));
        // Only the current tab of a closable dock widget shows its close button.
        QVERIFY(central.dockWidgetOf(b)->tabWidget()->findChild<QAbstractButton*>("tabCloseButton")->isVisible());
        QVERIFY(!central.dockWidgetOf(a)->tabWidget()->findChild<QAbstractButton*>("tabCloseButton")->isVisible());
        QVERIFY(!area->titleBarButton(TitleBarButtonClose)->isVisible());
        // The area accepts only indexes of existing widgets. Unlike the tab bar, which takes -1 as
        // no current tab, it warns about -1 as well, and with two widgets 2 is the first value
        // past the end. Neither call may change the current widget.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid index -1"));
        area->setCurrentIndex(-1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid index 2"));
        area->setCurrentIndex(2);
        QCOMPARE(area->currentDockWidget(), central.dockWidgetOf(b));
    }

    void centralWidgetStretches()
    {
        KaMainWindow window;
        window.resize(1000, 700);
        auto* central = new KaCentralWidget;
        window.setCentralWidget(central);
        QWidget* tree = panel(QStringLiteral("tree"));
        QWidget* undo = panel(QStringLiteral("undo"));
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, tree, "tree");
        window.addDockWidget(KaDockManager::RightDockWidgetArea, undo, "undo");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DockWidget* centre = window.dockManager()->centralWidget();
        // The central dock can be neither closed nor floated, and other widgets may be dropped
        // only around it, never into it as a tab.
        QVERIFY(!centre->features().testFlag(DockWidget::Closable));
        QVERIFY(!centre->features().testFlag(DockWidget::Floatable));
        QCOMPARE(centre->dockAreaWidget()->allowedAreas(), DockWidgetAreas(OuterDockAreas));
        QCOMPARE(window.centralWidget(), static_cast<QWidget*>(central));
        // Both widths are taken before the window grows from 1000 to 1400 pixels. Of the 400
        // gained, the centre must get more than 300, while the side area keeps its exact width.
        const int treeWidth = window.dockWidgetOf(tree)->dockAreaWidget()->width();
        const int centreWidth = centre->dockAreaWidget()->width();
        window.resize(1400, 700);
        // Layouts follow a resize only once its events are handled, so the new width is awaited.
        QTRY_VERIFY(centre->dockAreaWidget()->width() > centreWidth + 300);
        QCOMPARE(window.dockWidgetOf(tree)->dockAreaWidget()->width(), treeWidth);
        // Only the centre title bar hides while it holds a single view.
        QVERIFY(!centre->dockAreaWidget()->titleBar()->isVisible());
    }

    void focusMarksWidgetTabAndArea()
    {
        KaMainWindow window;
        window.resize(900, 600);
        auto* edit1 = new QTextEdit;
        edit1->setWindowTitle(QStringLiteral("one"));
        auto* edit2 = new QTextEdit;
        edit2->setWindowTitle(QStringLiteral("two"));
        window.addDockWidget(KaDockManager::LeftDockWidgetArea, edit1, "one");
        window.addDockWidget(KaDockManager::RightDockWidgetArea, edit2, "two");
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Done before the spy is created, so that the one change counted below leads from the
        // first widget to the second.
        window.setDockWidgetFocused(edit1);
        QSignalSpy changed(window.dockManager(), &DockManager::focusedDockWidgetChanged);
        window.setDockWidgetFocused(edit2);
        QCOMPARE(changed.count(), 1);
        DockWidget* one = window.dockWidgetOf(edit1);
        DockWidget* two = window.dockWidgetOf(edit2);
        QCOMPARE(changed.last().at(0).value<DockWidget*>(), one);
        QCOMPARE(changed.last().at(1).value<DockWidget*>(), two);
        QVERIFY(two->property("focused").toBool());
        // A style sheet's property selector looks at the widget itself and not at its parents, so
        // tab, area, title bar, label and button each need the mark of their own.
        QVERIFY(two->tabWidget()->property("focused").toBool());
        QVERIFY(two->dockAreaWidget()->property("focused").toBool());
        QVERIFY(two->dockAreaWidget()->titleBar()->property("focused").toBool());
        QVERIFY(two->dockAreaWidget()->titleBar()->tabOnBottomTitleLabel()->property("focused").toBool());
        QVERIFY(two->dockAreaWidget()->titleBarButton(TitleBarButtonClose)->property("focused").toBool());
        // The previous owner must lose the mark, or two docks would look focused at the same time.
        QVERIFY(!one->property("focused").toBool());
        QVERIFY(!one->dockAreaWidget()->property("focused").toBool());
        // Focusing the same one again says nothing.
        window.setDockWidgetFocused(edit2);
        QCOMPARE(changed.count(), 1);
        // Keyboard focus moves the marking: a click into the content.
        edit2->setFocus(Qt::OtherFocusReason);
        // The keyboard focus has to be in the second editor before the click, so that the click
        // really moves it. Clearing the spy afterwards leaves just the click to be counted.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit2));
        changed.clear();
        // A text edit receives mouse clicks on its viewport, so the click is aimed there and the
        // focus is expected to reach the dock widget around it.
        QTest::mouseClick(edit1->viewport(), Qt::LeftButton);
        QTRY_VERIFY(one->property("focused").toBool());
        QVERIFY(!two->property("focused").toBool());
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestDockWrappers)
#include "tst_dock_wrappers.moc"
