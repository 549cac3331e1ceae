/*
 * Drives a ribbon bar through its public calls and, after each step, compares the pages it lists,
 * the labels on its tab bar and the signals it sends. Each test builds its own bar or window on
 * the stack, so no state passes between tests. Tab texts are read from the tab bar itself and not
 * from the page list, so the two falling out of step shows as a difference. The data function
 * gives the test of the same name an index and the tab order it must lead to.
 */
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonMainWindow.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

class TestRibbonBar : public QObject
{
    Q_OBJECT

    static QStringList tabs(SARibbonBar* bar)
    {
        QStringList texts;
        for (int i = 0; i < bar->ribbonTabBar()->count(); ++i)
            texts << bar->ribbonTabBar()->tabText(i);
        return texts;
    }

private slots:
    void windowOwnsItsRibbon()
    {
        SARibbonMainWindow ribbon;
        QVERIFY(ribbon.ribbonBar());
        // The bar fills the main window's menu slot, where a menu bar would otherwise sit. The
        // cast gives both sides of the comparison the same type.
        QCOMPARE(ribbon.menuWidget(), static_cast<QWidget*>(ribbon.ribbonBar()));
        // With false as the second argument no bar is made and ribbonBar() returns null, so
        // callers have to check it for such a window.
        SARibbonMainWindow plain(nullptr, false);
        QVERIFY(!plain.ribbonBar());
    }

    // A category taken off keeps its pannels and can go back at any index;
    // lookups see only what is on the ribbon.
    void categoriesComeAndGo_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        // C is taken off first, so the index counts into A, B: 1 puts C between them and 0 before
        // both. An index outside that range, such as -1 or 9, puts it last.
        QTest::newRow("back in the middle") << 1 << QStringList({"A", "C", "B"});
        QTest::newRow("at the front") << 0 << QStringList({"C", "A", "B"});
        QTest::newRow("negative appends") << -1 << QStringList({"A", "B", "C"});
        QTest::newRow("past the end appends") << 9 << QStringList({"A", "B", "C"});
    }

    void categoriesComeAndGo()
    {
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        SARibbonBar bar;
        SARibbonCategory* a = bar.addCategoryPage(QStringLiteral("A"));
        SARibbonCategory* b = bar.addCategoryPage(QStringLiteral("B"));
        // This page is made apart from the bar so that its object name and pannel are in place
        // before it is added. Title and object name are both "C" until the rename at the end tells
        // them apart.
        auto* c = new SARibbonCategory(QStringLiteral("C"));
        c->setObjectName(QStringLiteral("C"));
        SARibbonPannel* pannel = c->addPannel(QStringLiteral("kept"));
        // The title "kept" and the pannel name "KeptPannel" differ, and pannelByName() below goes
        // by the second.
        pannel->setPannelName(QStringLiteral("KeptPannel"));
        bar.addCategoryPage(c);
        QCOMPARE(tabs(&bar), QStringList({"A", "B", "C"}));
        QCOMPARE(c->ribbonBar(), &bar);

        // Removal does not delete the page. The same pointer is asked for its pannel and inserted
        // again below, so it has to stay valid in between.
        bar.removeCategory(c);
        QCOMPARE(tabs(&bar), QStringList({"A", "B"}));
        QCOMPARE(bar.categoryIndex(c), -1);
        QVERIFY(!bar.categoryByObjectName(QStringLiteral("C")));
        QVERIFY(!c->ribbonBar());
        QCOMPARE(c->pannelByName(QStringLiteral("KeptPannel")), pannel);

        bar.insertCategoryPage(c, index);
        QCOMPARE(tabs(&bar), expected);
        QCOMPARE(bar.categoryByObjectName(QStringLiteral("C")), c);
        QCOMPARE(bar.categoryPages().size(), 3);
        // The places of A and B depend on the data row: with index 0, A moves from 0 to 1. So they
        // are only required to be found.
        QVERIFY(bar.categoryIndex(a) >= 0 && bar.categoryIndex(b) >= 0);

        // Renaming shows on the tab; the object name stays.
        c->setCategoryName(QStringLiteral("Point Layer"));
        // The tab is looked up through categoryIndex() because C stands at 1, 0 or 2 depending on
        // the row. This also needs page and tab indexes to agree.
        QCOMPARE(bar.ribbonTabBar()->tabText(bar.categoryIndex(c)), QStringLiteral("Point Layer"));
        QCOMPARE(bar.categoryByObjectName(QStringLiteral("C")), c);
        QCOMPARE(bar.categoryByName(QStringLiteral("Point Layer")), c);
    }

    void currentTabIsReported()
    {
        SARibbonBar bar;
        bar.addCategoryPage(QStringLiteral("A"));
        SARibbonCategory* b = bar.addCategoryPage(QStringLiteral("B"));
        // The spy starts after both pages are added, so signals sent while adding them do not
        // count towards the one expected from raiseCategory().
        QSignalSpy changed(&bar, &SARibbonBar::currentRibbonTabChanged);
        bar.raiseCategory(b);
        QCOMPARE(bar.currentIndex(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toInt(), 1);
        // Removing the current one moves to a neighbour and says so.
        bar.removeCategory(b);
        // With B gone from index 1, only A at index 0 is left to become current.
        QCOMPARE(bar.currentIndex(), 0);
        QCOMPARE(changed.last().at(0).toInt(), 0);
        // The removed page is still alive, and the test frees it here while the bar still exists.
        delete b;
    }

    void minimumModeHidesThePages()
    {
        SARibbonBar bar;
        bar.setTabBarHeight(32);
        bar.setCategoryHeight(84);
        // The bar's height is the tab bar plus the page: 32 + 84 = 116. Minimum mode drops the 84
        // and leaves 32.
        QCOMPARE(bar.height(), 116);
        bar.showMinimumModeButton(true);
        QSignalSpy changed(&bar, &SARibbonBar::minimumModeChanged);
        // One action switches both ways: the first trigger enters minimum mode and the second
        // leaves it, each with one signal, hence two at the end.
        bar.minimumModeAction()->trigger();
        QVERIFY(bar.isMinimumMode());
        QCOMPARE(bar.height(), 32);
        bar.minimumModeAction()->trigger();
        QVERIFY(!bar.isMinimumMode());
        QCOMPARE(changed.size(), 2);
    }

    void deletedCategoryLeavesTheRibbon()
    {
        SARibbonBar bar;
        bar.addCategoryPage(QStringLiteral("A"));
        SARibbonCategory* b = bar.addCategoryPage(QStringLiteral("B"));
        // The page is deleted without removeCategory(), so the bar has to drop the tab and the
        // list entry by itself. The pointer dangles from here on, which is why only texts and
        // counts are compared.
        delete b;
        QCOMPARE(tabs(&bar), QStringList({"A"}));
        QCOMPARE(bar.categoryPages().size(), 1);
    }
};

QTEST_MAIN(TestRibbonBar)
#include "tst_ribbon_bar.moc"
