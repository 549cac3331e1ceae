// Large pannel buttons whose action carries a menu: which part of the button
// runs the action and which opens the menu.

#include "SARibbonPannel.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QTest>

namespace
{
// Where the style puts the button's main part and its menu arrow.
QRect partOf(QToolButton* button, QStyle::SubControl part)
{
    // The option is filled from the button's public getters because initStyleOption() is
    // protected. The popup feature has to match the button's mode: common styles cut an arrow part
    // off the main part only when MenuButtonPopup is set.
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::HasMenu;
    if (button->popupMode() == QToolButton::MenuButtonPopup)
        option.features |= QStyleOptionToolButton::MenuButtonPopup;
    option.toolButtonStyle = button->toolButtonStyle();
    option.iconSize = button->iconSize();
    option.text = button->text();
    option.icon = button->icon();
    return button->style()->subControlRect(QStyle::CC_ToolButton, &option, part, button);
}
}

// One test runs over a table: each row builds the button in one of three ways, clicks its parts
// and counts which signals follow.
class TestRibbonPannel : public QObject
{
    Q_OBJECT
private slots:
    void buttonsWithMenus_data();
    void buttonsWithMenus();
};

void TestRibbonPannel::buttonsWithMenus_data()
{
    // how: 0 addLargeActionMenu, 1 the same for an action that already carries
    // the menu, 2 addLargeAction of an action that carries a menu.
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("instant");
    QTest::addColumn<bool>("mainRunsAction");
    QTest::newRow("action menu") << 0 << false << true;
    QTest::newRow("action menu, instant popup") << 0 << true << false;
    QTest::newRow("action carrying the menu") << 1 << false << true;
    QTest::newRow("action carrying the menu, instant popup") << 1 << true << false;
    // This call passes neither a menu nor a popup mode, yet the button must come out split, with
    // the menu taken from the action.
    QTest::newRow("large action with its own menu") << 2 << false << true;
}

void TestRibbonPannel::buttonsWithMenus()
{
    QFETCH(int, how);
    QFETCH(bool, instant);
    QFETCH(bool, mainRunsAction);

    SARibbonPannel pannel(QStringLiteral("pannel"));
    QAction action(QIcon(), QStringLiteral("Zoom To"));
    QMenu menu;
    menu.addAction(QStringLiteral("Global View Extent"));
    // Set before the button is made, so that with how 1 the same menu arrives twice, through the
    // action and through the call, and must still give one working button.
    if (how > 0)
        action.setMenu(&menu);
    SARibbonToolButton* button = nullptr;
    if (how == 2)
        button = pannel.addLargeAction(&action);
    else if (instant)
        button = pannel.addLargeActionMenu(&action, &menu, QToolButton::InstantPopup);
    else
        button = pannel.addLargeActionMenu(&action, &menu);
    QVERIFY(button);
    QCOMPARE(button->defaultAction(), &action);
    QCOMPARE(button->text(), QStringLiteral("Zoom To"));
    QCOMPARE(pannel.actionToRibbonToolButton(&action), button);
    QCOMPARE(button->popupMode(), instant ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    QVERIFY(button->isLargeButton());
    pannel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pannel));

    // Whatever menu opens is closed again (it runs its own loop); only the
    // pannel's own menu counts.
    QTimer closer;
    // A click that opens a menu does not return until the menu closes, so the closing has to come
    // from a timer running inside the menu's own loop. The timer repeats, since a single shot
    // could fire before the menu is up; with no popup open it does nothing.
    connect(&closer, &QTimer::timeout, &closer, []() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    closer.start(20);
    // The signal is watched instead of the menu's visibility, because the menu is already closed
    // again when the click returns.
    QSignalSpy shown(&menu, &QMenu::aboutToShow);
    QSignalSpy triggered(&action, &QAction::triggered);

    // Measured once the pannel is exposed, when its layout has given the button its real size.
    const QRect main = partOf(button, QStyle::SC_ToolButton);
    QVERIFY(!main.isEmpty());
    QTest::mouseClick(button, Qt::LeftButton, {}, main.center());
    // One click does exactly one of the two things: a split button runs the action (1 and 0), an
    // instant popup opens the menu (0 and 1).
    QCOMPARE(triggered.count(), mainRunsAction ? 1 : 0);
    QCOMPARE(shown.count(), mainRunsAction ? 0 : 1);

    // An instant popup opens its menu from the main part, as just checked, so only split buttons
    // have an arrow to test.
    if (!instant) {
        const QRect arrow = partOf(button, QStyle::SC_ToolButtonMenu);
        QVERIFY(!arrow.isEmpty());
        QVERIFY(!arrow.intersects(main));
        QTest::mouseClick(button, Qt::LeftButton, {}, arrow.center());
        // Both counts are totals over the two clicks: shown goes from 0 to 1, while triggered
        // stays at the 1 left by the first click.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(triggered.count(), 1);
    }
}

QTEST_MAIN(TestRibbonPannel)
#include "tst_ribbon_pannel.moc"
