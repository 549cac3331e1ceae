/*
 * Exercises the kadock dock widgets, areas, tab bar, floating windows, overlays and focus handling
 * one behaviour at a time, through public calls and through hand-made mouse, key and window
 * events. Most tests build a Tree, a shown KaCentralWidget whose manager receives small labelled
 * dock widgets, then act on a widget, its area or its tab and compare the resulting state. Effects
 * that come later, such as a deletion or a delayed focus signal, are awaited with the QTRY macros,
 * while immediate ones are compared directly. Widgets that a test takes out of their area or
 * manager are deleted by the test itself.
 */
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockOverlayCross.h"
#include "DockWidget.h"
#include "DockWidgetTab.h"
#include "ElidingLabel.h"
#include "FloatingDockContainer.h"
#include "FloatingDragPreview.h"
#include "KaCentralWidget.h"
#include "WindowBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <QTest>

using namespace kadock;

namespace
{
// The central widget is a value member, so the docking tree goes away with the test function, also
// when a failed check returns early.
struct Tree
{
    KaCentralWidget central;
    Tree()
    {
        // Shown before anything is docked, because isVisible() is true only if all ancestors are
        // shown, and many checks ask for exactly that.
        central.resize(900, 600);
        central.show();
    }
    DockManager* manager() { return central.dockManager(); }
    // The name given here is what findDockWidget() later looks up. With a target,
    // CenterDockWidgetArea adds the widget as a further tab of that area; without one, the side
    // refers to the manager's container as a whole.
    DockWidget* add(const QString& name, DockWidgetArea area = CenterDockWidgetArea, DockAreaWidget* target = nullptr)
    {
        auto* w = new DockWidget(name);
        auto* label = new QLabel(name);
        w->setWidget(label);
        manager()->addDockWidget(area, w, target);
        return w;
    }
};

// Turns one entry of a test row into features: the letter n adds NoTab to the defaults, and an
// entry without it keeps the defaults alone.
DockWidget::DockWidgetFeatures featuresOf(const QString& text)
{
    DockWidget::DockWidgetFeatures features = DockWidget::DefaultDockWidgetFeatures;
    if (text.contains(QLatin1Char('n')))
        features |= DockWidget::NoTab;
    return features;
}
}

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the
// slot it is named after.
class TestDockParts : public QObject
{
    Q_OBJECT
private slots:
    // A label is wrapped into a scroll area that is found by its object name, whereas a QTextEdit,
    // which scrolls by itself, becomes a direct child of the dock widget.
    void contentGoesIntoAScrollAreaUnlessItIsOne()
    {
        DockWidget plain(QStringLiteral("plain"));
        auto* label = new QLabel(QStringLiteral("x"));
        plain.setWidget(label);
        auto* scroll = plain.findChild<QScrollArea*>(QStringLiteral("dockWidgetScrollArea"));
        QVERIFY(scroll);
        QCOMPARE(scroll->widget(), static_cast<QWidget*>(label));
        QVERIFY(label->property("dockWidgetContent").toBool());

        DockWidget editor(QStringLiteral("editor"));
        auto* edit = new QTextEdit;
        editor.setWidget(edit);
        QCOMPARE(edit->parentWidget(), static_cast<QWidget*>(&editor));
        // For scrolling content the mark sits on the viewport and not on the editor, since the
        // viewport is the child that lies under the mouse.
        QVERIFY(edit->viewport()->property("dockWidgetContent").toBool());

        // Replacing the content hands the old one back alive and parentless.
        QPointer<QLabel> guarded(label);
        plain.setWidget(new QLabel(QStringLiteral("y")));
        QVERIFY(guarded);
        QVERIFY(!label->parentWidget());
        // Nothing owns the label once it has no parent, so the test has to free it.
        delete label;
        // Without content there is no child to ask for a hint, and a fixed 60 x 40 is reported.
        QCOMPARE(DockWidget(QStringLiteral("empty")).minimumSizeHint(), QSize(60, 40));
    }

    // Each row gives one features entry per dock widget, then the index to close and the index
    // that must be current afterwards. In "middle", closing 1 leads to 0 and not to 2, because the
    // search starts at the front of the list.
    void closingTheCurrentTabPicksTheNextWithATab_data()
    {
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expected");
        // The first open widget with a tab follows, not the neighbour.
        QTest::newRow("middle") << QStringList{"", "", ""} << 1 << 0;
        QTest::newRow("last") << QStringList{"", "", ""} << 2 << 0;
        QTest::newRow("first") << QStringList{"", "", ""} << 0 << 1;
        // Index 1 carries n and is passed over, so closing 0 leads to 2.
        QTest::newRow("skips a widget without tab") << QStringList{"", "n", "", ""} << 0 << 2;
        // No open widget with a tab remains, so the choice falls back to index 1 although it has
        // none; the area must not end up without a current widget.
        QTest::newRow("only tabless ones left") << QStringList{"", "n"} << 0 << 1;
    }

    void closingTheCurrentTabPicksTheNextWithATab()
    {
        QFETCH(QStringList, features);
        QFETCH(int, closed);
        QFETCH(int, expected);
        Tree tree;
        QList<DockWidget*> widgets;
        DockAreaWidget* area = nullptr;
        for (int i = 0; i < features.count(); ++i) {
            auto* w = new DockWidget(QStringLiteral("w%1").arg(i));
            w->setWidget(new QLabel(w->objectName()));
            w->setFeatures(featuresOf(features.at(i)));
            // The area is null in the first round, which opens a new one; each later widget joins
            // it as a tab, so list index and tab index stay equal.
            tree.manager()->addDockWidget(CenterDockWidgetArea, w, area);
            area = w->dockAreaWidget();
            widgets.append(w);
        }
        // A NoTab widget still has a tab object, which is merely hidden, so tabWidget() can be
        // used here for all of them.
        for (int i = 0; i < widgets.count(); ++i)
            QCOMPARE(widgets.at(i)->tabWidget()->isVisible(), !features.at(i).contains(QLatin1Char('n')));
        // The widget must be the current one before it closes, or the area would have no need to
        // pick a successor.
        area->setCurrentIndex(closed);
        widgets.at(closed)->toggleView(false);
        QCOMPARE(area->currentDockWidget(), widgets.at(expected));
    }

    // A closed widget keeps its place: it still reports its area, which is only hidden, so
    // toggling it on again shows the same spot. The neighbouring area stays visible throughout.
    void closingTheLastOpenHidesTheArea()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        QSignalSpy toggled(b, &DockWidget::viewToggled);
        b->toggleView(false);
        QVERIFY(b->dockAreaWidget()->isHidden());
        QCOMPARE(toggled.count(), 1);
        // The first signal argument is the new open state, so closing sends false.
        QCOMPARE(toggled.first().first().toBool(), false);
        QVERIFY(a->dockAreaWidget()->isVisible());
        b->toggleView(true);
        QVERIFY(b->dockAreaWidget()->isVisible());
    }

    // With CustomCloseHandling set, a close request merely emits closeRequested and leaves the
    // decision to the receiver. Only closeDockWidget() closes regardless of that flag, and
    // DeleteOnClose then takes effect.
    void customCloseHandlingOnlyAsks()
    {
        Tree tree;
        DockWidget* map = tree.add(QStringLiteral("map"), LeftDockWidgetArea);
        map->setFeature(DockWidget::DeleteOnClose, true);
        map->setFeature(DockWidget::CustomCloseHandling, true);
        QSignalSpy asked(map, &DockWidget::closeRequested);
        map->requestCloseDockWidget();
        // Index 0 is valid because map is alone in its area. Together with the direct request
        // above this makes the two signals counted below.
        map->dockAreaWidget()->titleBar()->tabBar()->closeTab(0);
        QCOMPARE(asked.count(), 2);
        QVERIFY(!map->isClosed());
        QPointer<DockWidget> guarded(map);
        map->closeDockWidget();
        // Deletion may have to wait for the event loop, hence the retrying check. Once it has
        // happened, the manager must not find the name any more.
        QTRY_VERIFY(guarded.isNull());
        QVERIFY(!tree.manager()->findDockWidget(QStringLiteral("map")));
    }

    void tabBarIndexes()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockAreaWidget* area = a->dockAreaWidget();
        DockWidget* b = tree.add(QStringLiteral("b"), CenterDockWidgetArea, area);
        DockWidget* c = tree.add(QStringLiteral("c"), CenterDockWidgetArea, area);
        DockAreaTabBar* bar = area->titleBar()->tabBar();
        // Each added tab becomes the current one, so after a, b and c the index is 2.
        QCOMPARE(bar->currentIndex(), 2);
        // The expected warning has to be announced before the call that causes it, and the test
        // fails if it never arrives. With three tabs, -2 and 3 are the nearest values outside the
        // accepted range, and both must leave the index at 2.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid index -2"));
        bar->setCurrentIndex(-2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid index 3"));
        bar->setCurrentIndex(3);
        QCOMPARE(bar->currentIndex(), 2);
        // Unlike -2, the value -1 is legal and means no current tab, so no warning is announced
        // for it.
        bar->setCurrentIndex(-1);
        QCOMPARE(bar->currentTab(), nullptr);
        bar->setCurrentIndex(1);
        // Removing the current tab selects the next visible one to its right.
        area->removeDockWidget(b);
        // With b current among a, b and c, the tab to its right is c. When c goes next there is
        // nothing on its right, and the choice falls back to a.
        QCOMPARE(area->currentDockWidget(), c);
        QCOMPARE(bar->currentTab(), c->tabWidget());
        area->removeDockWidget(c);
        QCOMPARE(area->currentDockWidget(), a);
        // Both have left the area, so the tree no longer cleans them up.
        delete b;
        delete c;
    }

    // Emitting the signal on a's tab is enough to start the closing. It spares a itself and
    // everything that lacks the Closable feature, while the others are closed, or deleted if they
    // have DeleteOnClose.
    void closeOthersKeepsTheClickedAndTheFixed()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockAreaWidget* area = a->dockAreaWidget();
        DockWidget* fixed = tree.add(QStringLiteral("fixed"), CenterDockWidgetArea, area);
        fixed->setFeature(DockWidget::Closable, false);
        DockWidget* gone = tree.add(QStringLiteral("gone"), CenterDockWidgetArea, area);
        gone->setFeature(DockWidget::DeleteOnClose, true);
        DockWidget* c = tree.add(QStringLiteral("c"), CenterDockWidgetArea, area);
        emit a->tabWidget()->closeOtherTabsRequested();
        QVERIFY(!a->isClosed());
        QVERIFY(!fixed->isClosed());
        QVERIFY(c->isClosed());
        // Set up only after the closing, which relies on the deletion being deferred: if the
        // widget were destroyed during the emit, this would read a dangling pointer.
        QPointer<DockWidget> guarded(gone);
        QTRY_VERIFY(guarded.isNull());
    }

    // Plays a whole drag as press, first move past the threshold, move onto the neighbour and
    // release, then checks that bar and area agree on the new order.
    void draggingATabAlongTheBarReorders()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("first"), LeftDockWidgetArea);
        DockAreaWidget* area = a->dockAreaWidget();
        DockWidget* b = tree.add(QStringLiteral("second"), CenterDockWidgetArea, area);
        QVERIFY(QTest::qWaitForWindowExposed(&tree.central));
        DockAreaTabBar* bar = area->titleBar()->tabBar();
        QSignalSpy moved(bar, &DockAreaTabBar::tabMoved);
        QSignalSpy current(bar, &DockAreaTabBar::currentChanged);
        DockWidgetTab* tab = a->tabWidget();
        const QPoint start = tab->rect().center();
        // Mouse events carry positions local to the receiver. Both geometries are relative to the
        // parent, so subtracting the dragged tab's corner converts the neighbour's centre: a tab
        // starting at x 80 and a centre at x 200 give a local x of 120.
        const QPoint target = b->tabWidget()->geometry().center() - tab->geometry().topLeft();
        // Puts the real cursor where the press happens, so that code asking QCursor agrees with
        // the events.
        QCursor::setPos(tab->mapToGlobal(start));
        QTest::mousePress(tab, Qt::LeftButton, Qt::NoModifier, start);
        // Just beyond the distance at which a press turns into a drag; for a distance of 10 this
        // is a move of 12 pixels.
        const QPoint past = start + QPoint(QApplication::startDragDistance() + 2, 0);
        // Built by hand so that the left button is reported as held. A move has no button that
        // caused it, hence NoButton in front of it.
        QMouseEvent step(QEvent::MouseMove, past, tab->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &step);
        QCOMPARE(tab->dragState(), DragTab);
        QMouseEvent there(QEvent::MouseMove, target, tab->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tab, &there);
        // The tab may have moved along with the drag, so the earlier local target no longer fits;
        // the position is worked out again from the neighbour's place on the screen.
        QTest::mouseRelease(tab, Qt::LeftButton, Qt::NoModifier,
                            tab->mapFromGlobal(b->tabWidget()->mapToGlobal(b->tabWidget()->rect().center())));
        QCOMPARE(moved.count(), 1);
        // The arguments are the old and the new index: the tab went from 0 to 1. It stays current,
        // so the last currentChanged reports 1 as well.
        QCOMPARE(moved.first(), (QList<QVariant>{0, 1}));
        QCOMPARE(current.last().first().toInt(), 1);
        QCOMPARE(area->dockWidget(1), a);
        QCOMPARE(area->currentDockWidget(), a);
    }

    // Same press and move as in the reordering test, but with a single open tab there is nothing
    // to reorder, so the state must stay at DragMousePressed instead of becoming DragTab.
    void oneOpenTabNeverDragsAlongTheBar()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("alone"), LeftDockWidgetArea);
        tree.add(QStringLiteral("right"), RightDockWidgetArea);
        QVERIFY(QTest::qWaitForWindowExposed(&tree.central));
        DockWidgetTab* tab = a->tabWidget();
        const QPoint start = tab->rect().center();
        QTest::mousePress(tab, Qt::LeftButton, Qt::NoModifier, start);
        const QPoint past = start + QPoint(QApplication::startDragDistance() + 2, 0);
        QMouseEvent step(QEvent::MouseMove, past, tab->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &step);
        QCOMPARE(tab->dragState(), DragMousePressed);
        QTest::mouseRelease(tab, Qt::LeftButton, Qt::NoModifier, start);
    }

    // A cancelled preview has to end without any trace: it deletes itself, both overlays
    // disappear, and the docked widget it stood for stays where it was.
    void escapeCancelsAPreviewDrag()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        tree.add(QStringLiteral("b"), RightDockWidgetArea);
        QVERIFY(QTest::qWaitForWindowExposed(&tree.central));
        auto* preview = new FloatingDragPreview(a);
        // The preview goes away on its own after the cancel, so the test follows it through a
        // guarded pointer and never deletes it.
        QPointer<FloatingDragPreview> guarded(preview);
        QSignalSpy canceled(preview, &FloatingDragPreview::draggingCanceled);
        // moveFloating() is given no position, so the cursor is placed first. The point 600, 300
        // lies within the 900 x 600 central widget, where the container overlay is expected to
        // show.
        QCursor::setPos(tree.central.mapToGlobal(QPoint(600, 300)));
        preview->startFloating(QPoint(10, 10), QSize(200, 150), DragFloatingWidget, nullptr);
        QVERIFY(preview->isVisible());
        preview->moveFloating();
        QVERIFY(tree.manager()->containerOverlay()->isVisible());
        QTest::keyClick(preview, Qt::Key_Escape);
        QCOMPARE(canceled.count(), 1);
        QTRY_VERIFY(guarded.isNull());
        QVERIFY(!tree.manager()->containerOverlay()->isVisible());
        QVERIFY(!tree.manager()->dockAreaOverlay()->isVisible());
        QVERIFY(a->dockAreaWidget()->isVisible());
    }

    void crossColoursFromAList()
    {
        QWidget host;
        DockOverlay overlay(&host, DockOverlay::ContainerOverlayMode);
        DockOverlayCross* cross = overlay.cross();
        // The text is split at blanks into name=value entries. It includes an unknown name, a
        // double blank, an empty value and a name without an equals sign, none of which may
        // disturb the valid Frame and Arrow entries.
        cross->setIconColors(QStringLiteral("Frame=#ff0000 Unknown=#00ff00  Arrow=blue Overlay= Shadow"));
        QCOMPARE(cross->iconColor(DockOverlayCross::FrameColor), QColor(Qt::red));
        QCOMPARE(cross->iconColor(DockOverlayCross::ArrowColor), QColor(Qt::blue));
        // Entries without a value keep the palette's default.
        QColor overlayDefault = cross->palette().color(QPalette::Active, QPalette::Highlight);
        // The default for the overlay is the active highlight colour at alpha 64; the shadow is
        // black with the same alpha.
        overlayDefault.setAlpha(64);
        QCOMPARE(cross->iconColor(DockOverlayCross::OverlayColor), overlayDefault);
        QCOMPARE(cross->iconColor(DockOverlayCross::ShadowColor), QColor(0, 0, 0, 64));
        // Works only with a declared property: otherwise setProperty() would just store a dynamic
        // value and iconColor() would stay as it was.
        cross->setProperty("iconBackgroundColor", QColor(Qt::yellow));
        QCOMPARE(cross->iconColor(DockOverlayCross::WindowBackgroundColor), QColor(Qt::yellow));
    }

    void elidedTitleKeepsItsFirstCharacter()
    {
        ElidingLabel label(QStringLiteral("Attribute table"));
        label.setElideMode(Qt::ElideRight);
        label.show();
        // Ten pixels more than the text needs, so the label starts out unelided and the spy below
        // sees the change to elided.
        label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("Attribute table")) + 10, 20);
        QVERIFY(!label.isElided());
        QSignalSpy elided(&label, &ElidingLabel::elidedChanged);
        // Whatever its width, what it shows fits in it.
        for (int width = label.width(); width > 20; --width) {
            // Narrowing one pixel at a time meets every width at which another letter drops out.
            // The fractional metrics then reveal a text that fits only after rounding.
            label.resize(width, 20);
            // text() is not virtual in QLabel, so the cast yields the shortened text on display,
            // while ElidingLabel's own text() keeps returning the full one.
            const QString shown = static_cast<QLabel&>(label).text();
            QVERIFY2(QFontMetricsF(label.font()).horizontalAdvance(shown) <= width,
                     qPrintable(QStringLiteral("\"%1\" in %2 px").arg(shown).arg(width)));
        }
        // There is room for the ellipsis but not for a letter beside it. The label then shows the
        // bare first letter, so that something of the title remains readable.
        label.resize(label.fontMetrics().horizontalAdvance(QString(QChar(0x2026))) + 1, 20);
        QVERIFY(label.isElided());
        QCOMPARE(static_cast<QLabel&>(label).text(), QStringLiteral("A"));
        QCOMPARE(label.text(), QStringLiteral("Attribute table"));
        QCOMPARE(label.toolTip(), QStringLiteral("Attribute table"));
        // The spy watched the whole shrinking, yet the state changed just once; further resizes of
        // an elided label emit nothing.
        QCOMPARE(elided.count(), 1);
    }

    void floatingWindowTitleAndClose()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        DockWidget* c = tree.add(QStringLiteral("c"), CenterDockWidgetArea, b->dockAreaWidget());
        QSignalSpy topLevel(b, &DockWidget::topLevelChanged);
        // Floating the area takes both of its widgets along. As c was added last it is current,
        // and the window title follows the current widget.
        auto* floating = new FloatingDockContainer(b->dockAreaWidget());
        floating->show();
        QCOMPARE(floating->windowTitle(), QStringLiteral("c"));
        b->dockAreaWidget()->setCurrentIndex(0);
        QCOMPARE(floating->windowTitle(), QStringLiteral("b"));
        QCOMPARE(floating->windowBar()->titleLabel()->text(), QStringLiteral("b"));
        // One open widget left: it becomes the window's top-level widget.
        c->toggleView(false);
        // While b and c were both open, neither was top-level on its own, so the only signal comes
        // from closing c.
        QCOMPARE(topLevel.count(), 1);
        QVERIFY(topLevel.first().first().toBool());
        QVERIFY(b->isFloating());

        floating->showMaximized();
        // The button follows the window state, which may change only after the window system has
        // answered, so both directions are awaited.
        QTRY_VERIFY(floating->windowBar()->maxButton()->isChecked());
        floating->showNormal();
        QTRY_VERIFY(!floating->windowBar()->maxButton()->isChecked());

        // Closing hides the dock widgets and the window, which stays registered.
        floating->close();
        QVERIFY(floating->isHidden());
        QVERIFY(b->isClosed());
        QCOMPARE(tree.manager()->floatingWidgets().count(), 1);
        // Reopening the widget has to bring back its hidden window too, as it has no other place
        // to appear.
        b->toggleView(true);
        QVERIFY(floating->isVisible());
        QVERIFY(a->isVisible());
    }

    void captionClickWithoutMoveEndsThePress()
    {
        Tree tree;
        tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        auto* floating = new FloatingDockContainer(b);
        floating->show();
        // Non-client events stand for clicks on the native title bar. Press and release share one
        // position, so this is a plain click without a move.
        QMouseEvent press(QEvent::NonClientAreaMouseButtonPress, QPointF(5, 5), floating->mapToGlobal(QPoint(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(floating, &press);
        QCOMPARE(floating->dragState(), DragMousePressed);
        QMouseEvent release(QEvent::NonClientAreaMouseButtonRelease, QPointF(5, 5), floating->mapToGlobal(QPoint(5, 5)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(floating, &release);
        // A later programmatic move must not turn into a drag.
        QCOMPARE(floating->dragState(), DragInactive);
        // Moving the window produces a move event, which a press left pending would make look like
        // the user dragging the window.
        floating->move(floating->pos() + QPoint(30, 30));
        QCOMPARE(floating->dragState(), DragInactive);
        QVERIFY(!tree.manager()->containerOverlay()->isVisible());
    }

    void lastWidgetLeavingAFloatingWindowEndsIt()
    {
        Tree tree;
        tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        QPointer<FloatingDockContainer> floating(new FloatingDockContainer(b));
        floating->show();
        // Docking b again empties the floating window. The window hides at once but is deleted
        // later, so the first check is immediate and the second is awaited.
        tree.manager()->addDockWidget(LeftDockWidgetArea, b);
        QVERIFY(floating->isHidden());
        QTRY_VERIFY(floating.isNull());
        QCOMPARE(tree.manager()->floatingWidgets().count(), 0);
        // Only the container that now holds both a and b is left.
        QCOMPARE(tree.manager()->dockContainers().count(), 1);
    }

    // The manager keeps one entry per name, and a later widget replaces an earlier one of the same
    // name. Removal therefore has to compare the widget and not just the name, or taking out the
    // older one would unregister the newer.
    void registryKeepsTheNewestOfOneName()
    {
        Tree tree;
        DockWidget* older = tree.add(QStringLiteral("same"), LeftDockWidgetArea);
        DockWidget* newer = tree.add(QStringLiteral("same"), RightDockWidgetArea);
        QCOMPARE(tree.manager()->findDockWidget(QStringLiteral("same")), newer);
        // Taking out the older widget leaves the newer one registered.
        tree.manager()->removeDockWidget(older);
        QCOMPARE(tree.manager()->findDockWidget(QStringLiteral("same")), newer);
        tree.manager()->removeDockWidget(newer);
        QVERIFY(!tree.manager()->findDockWidget(QStringLiteral("same")));
        delete older;
        delete newer;
    }

    void autoHideStaysOff()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        tree.add(QStringLiteral("b"), RightDockWidgetArea);
        QCOMPARE(DockManager::autoHideFlags(), DockManager::AutoHideFlags());
        for (SideBarLocation side : {SideBarTop, SideBarLeft, SideBarRight, SideBarBottom})
            QVERIFY(!tree.manager()->autoHideSideBar(side));
        // With no auto-hide flags set these calls must have no effect: the widget stays docked,
        // and the request for a side container returns null.
        a->setAutoHide(true, SideBarLeft);
        a->dockAreaWidget()->setAutoHide(true);
        QVERIFY(!a->isAutoHide());
        QVERIFY(!tree.manager()->createAndSetupAutoHideContainer(SideBarLeft, a));
        QVERIFY(a->dockAreaWidget()->isVisible());
        // Side-bar entries of a saved layout are passed over.
        QByteArray state = tree.manager()->saveState();
        // Works on the text of the saved state, so it depends on that being plain XML with a
        // closing Container tag. The added entry names a widget that the same state also holds as
        // docked, and the docked place must win.
        state.replace("</Container>", "<SideBar Area=\"1\" Tabs=\"1\"><Widget Name=\"a\" Closed=\"0\" "
                                      "Size=\"200\"/></SideBar></Container>");
        QVERIFY(tree.manager()->restoreState(state));
        QVERIFY(!a->isAutoHide());
        QVERIFY(a->dockAreaWidget());
    }

    void hiddenManagerTakesItsFloatingWindowsAlong()
    {
        Tree tree;
        tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        auto* floating = new FloatingDockContainer(b);
        floating->show();
        tree.manager()->hideManagerAndFloatingWidgets();
        QVERIFY(floating->isHidden());
        // Hiding along with the manager is not closing: the toggle action stays checked, and that
        // is how b counts as open when the manager is shown again.
        QVERIFY(b->toggleViewAction()->isChecked());
        tree.manager()->show();
        QVERIFY(floating->isVisible());
        QVERIFY(!b->isClosed());
    }

    void leavingTheMinimizedState()
    {
        QWidget window;
        // Declared after its parent so that it is destroyed first; in the opposite order the
        // window would try to delete this stack object as its child.
        DockManager manager(&window);
        // The event carries the old state. As the window is not minimized now, an old state of
        // minimized reads as having just left it.
        QWindowStateChangeEvent event(Qt::WindowMinimized);
        QApplication::sendEvent(&window, &event);
        // The flag is raised while the event is handled and drops only once the event loop has
        // run, hence the retry below.
        QVERIFY(manager.isLeavingMinimizedState());
        QTRY_VERIFY(!manager.isLeavingMinimizedState());
    }

    void focusOnAHiddenWidgetWaitsForItToShow()
    {
        Tree tree;
        DockWidget* a = tree.add(QStringLiteral("a"), LeftDockWidgetArea);
        DockWidget* b = tree.add(QStringLiteral("b"), RightDockWidgetArea);
        QVERIFY(QTest::qWaitForWindowActive(&tree.central));
        b->toggleView(false);
        // Gives the focus to a before the spy exists, so that the later signal has a defined old
        // widget and this step is not counted.
        tree.manager()->setDockWidgetFocused(a);
        QSignalSpy changed(tree.manager(), &DockManager::focusedDockWidgetChanged);
        tree.manager()->setDockWidgetFocused(b);
        // The hidden widget is marked right away, but the signal is held back until it is shown,
        // and then comes exactly once.
        QCOMPARE(changed.count(), 0);
        QVERIFY(b->property("focused").toBool());
        b->toggleView(true);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).value<DockWidget*>(), a);
        QCOMPARE(changed.last().at(1).value<DockWidget*>(), b);

        auto* fixed = new DockWidget(QStringLiteral("fixed"));
        fixed->setWidget(new QLabel(QStringLiteral("fixed")));
        // Without the Focusable feature, a request for focus must leave the widget unmarked.
        fixed->setFeature(DockWidget::Focusable, false);
        tree.manager()->addDockWidget(RightDockWidgetArea, fixed);
        tree.manager()->setDockWidgetFocused(fixed);
        QVERIFY(!fixed->property("focused").toBool());
    }
};

// Provides main() with a QApplication. The include after it is needed because the class with
// Q_OBJECT is defined in a source file, where its generated code has to be pulled in.
QTEST_MAIN(TestDockParts)
#include "tst_dock_parts.moc"
