/*
 * Builds the title row of a dock area, with its tab bar, title labels and buttons, and turns
 * clicks, drags and menu choices into operations on that area. The tab bar's signals mark the tabs
 * menu as stale, and the menu is rebuilt when it is next opened. Undocking, double clicking and
 * dragging meet in makeAreaFloating(), which creates either a real floating window or a drag
 * preview. The mouse handlers share dragState, going from a press through the drag distance to a
 * preview that the release finishes. Pinned areas take their own branch in many of the handlers.
 */
#include "DockAreaTitleBar.h"

#include "AutoHideDockContainer.h"
#include "DockAreaTabBar.h"
#include "DockAreaWidget.h"
#include "DockComponentsFactory.h"
#include "DockContainerWidget.h"
#include "DockFocusController.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockWidgetTab.h"
#include "ElidingLabel.h"
#include "FloatingDockContainer.h"
#include "FloatingDragPreview.h"
#include "SpacerWidget.h"
#include "TitleBarButton.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

namespace kadock
{
struct DockAreaTitleBar::Private
{
    DockAreaTitleBar* q = nullptr;
    QPointer<TitleBarButton> tabsMenuButton;
    QPointer<TitleBarButton> autoHideButton;
    QPointer<TitleBarButton> undockButton;
    QPointer<TitleBarButton> closeButton;
    QPointer<TitleBarButton> minimizeButton;
    QBoxLayout* layout = nullptr;
    DockAreaWidget* dockArea = nullptr;
    DockAreaTabBar* tabBar = nullptr;
    ElidingLabel* autoHideTitleLabel = nullptr;
    ElidingLabel* tabOnBottomTitleLabel = nullptr;
    // Starts as true so that the first opening fills the menu.
    bool menuOutdated = true;
    // The buttons for the current dock widget's own actions, replaced by
    // updateDockWidgetActionsButtons().
    QList<TitleBarButton*> dockWidgetActionsButtons;
    QPoint dragStartMousePos;
    DragState dragState = DragInactive;
    // Stays set after a drag has ended, so the mouse handlers use it just while dragState is
    // DragFloatingWidget.
    IFloatingWidget* floatingWidget = nullptr;

    DockManager* manager() const { return dockArea->dockManager(); }
    // Reads a dynamic property of the manager; when there is no manager or the property was never
    // set, the result is false.
    bool isTabOnBottom() const { return manager() && manager()->property("TabOnBottom").toBool(); }

    TitleBarButton* createButton(bool shown, bool hideWhenDisabled, TitleBarButtonId id, const QString& objectName,
                                 QStyle::StandardPixmap pixmap, IconId iconId)
    {
        auto* button = new TitleBarButton(shown, hideWhenDisabled, id, q);
        button->setObjectName(objectName);
        button->setAutoRaise(true);
        internal::setButtonIcon(button, pixmap, iconId);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        return button;
    }

    // The tab bar first, then a stretch that keeps the buttons at the right.
    void createTabBar()
    {
        // Created with the area as parent, but adding it to the layout below makes the title bar
        // its parent widget.
        tabBar = DockComponentsFactory::factory()->createDockAreaTabBar(dockArea);
        tabBar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        layout->addWidget(tabBar);
        auto* stretch = new QWidget(q);
        stretch->setObjectName(QStringLiteral("Ka_CustomStretchWidget"));
        stretch->setProperty("TabOnBottom", isTabOnBottom());
        layout->addWidget(stretch, 1);
        // Each of these changes can alter the menu's entries or the need for its button, so they
        // share one slot. The two connections after them differ: currentChanged updates the
        // buttons, and tabBarClicked is passed on as this class's own signal.
        QObject::connect(tabBar, &DockAreaTabBar::tabClosed, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::tabOpened, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::tabInserted, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::removingTab, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::tabMoved, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::elidedChanged, q, &DockAreaTitleBar::markTabsMenuOutdated);
        QObject::connect(tabBar, &DockAreaTabBar::currentChanged, q, &DockAreaTitleBar::onCurrentTabChanged);
        QObject::connect(tabBar, &DockAreaTabBar::tabBarClicked, q, &DockAreaTitleBar::tabBarClicked);
    }

    // Tabs menu, undock, auto-hide, minimize and close, left to right.
    void createButtons()
    {
        tabsMenuButton =
            createButton(DockManager::testDockingFlag(DockManager::AreaTabsMenuButton), false, TitleBarButtonTabsMenu,
                         QStringLiteral("tabsMenuButton"), QStyle::SP_TitleBarUnshadeButton, DockAreaMenuIcon);
        tabsMenuButton->setPopupMode(QToolButton::InstantPopup);
        tabsMenuButton->setToolTip(QObject::tr("List All Tabs"));
        // The menu belongs to the button and is deleted with it. It is created empty and gets its
        // entries in onTabsMenuAboutToShow().
        auto* tabsMenu = new QMenu(tabsMenuButton);
        tabsMenu->setToolTipsVisible(true);
        QObject::connect(tabsMenu, &QMenu::aboutToShow, q, &DockAreaTitleBar::onTabsMenuAboutToShow);
        QObject::connect(tabsMenu, &QMenu::triggered, q, &DockAreaTitleBar::onTabsMenuActionTriggered);
        tabsMenuButton->setMenu(tabsMenu);
        layout->addWidget(tabsMenuButton, 0);

        undockButton =
            createButton(DockManager::testDockingFlag(DockManager::AreaUndockButton), true, TitleBarButtonUndock,
                         QStringLiteral("detachGroupButton"), QStyle::SP_TitleBarNormalButton, DockAreaUndockIcon);
        undockButton->setToolTip(QObject::tr("Detach Group"));
        QObject::connect(undockButton, &QToolButton::clicked, q, &DockAreaTitleBar::onUndockButtonClicked);
        layout->addWidget(undockButton, 0);

        // Asked for as shown when auto-hide is enabled as a whole and its area button is enabled
        // too; one flag alone is not enough.
        autoHideButton = createButton(DockManager::testAutoHideFlag(DockManager::AutoHideEnabled)
                                          && DockManager::testAutoHideFlag(DockManager::AutoHideAreaButton),
                                      true, TitleBarButtonAutoHide, QStringLiteral("dockAreaAutoHideButton"),
                                      QStyle::SP_DialogOkButton, AutoHideIcon);
        autoHideButton->setToolTip(q->titleBarButtonToolTip(TitleBarButtonAutoHide));
        autoHideButton->setCheckable(DockManager::testAutoHideFlag(DockManager::AutoHideButtonCheckable));
        autoHideButton->setChecked(false);
        QObject::connect(autoHideButton, &QToolButton::clicked, q, &DockAreaTitleBar::onAutoHideButtonClicked);
        layout->addWidget(autoHideButton, 0);

        minimizeButton = createButton(DockManager::testAutoHideFlag(DockManager::AutoHideMinimizeButton), false,
                                      TitleBarButtonMinimize, QStringLiteral("dockAreaMinimizeButton"),
                                      QStyle::SP_TitleBarMinButton, DockAreaMinimizeIcon);
        minimizeButton->setToolTip(QObject::tr("Minimize"));
        // Starts hidden and is left out of the loop at the end, because showAutoHideControls()
        // switches it on for a pinned area.
        minimizeButton->setVisible(false);
        QObject::connect(minimizeButton, &QToolButton::clicked, q, &DockAreaTitleBar::minimizeAutoHideContainer);
        layout->addWidget(minimizeButton, 0);

        // With the tabs at the bottom the close button is requested even if AreaCloseButton is
        // off.
        const bool closeShown = DockManager::testDockingFlag(DockManager::AreaCloseButton) || isTabOnBottom();
        closeButton = createButton(closeShown, true, TitleBarButtonClose, QStringLiteral("dockAreaCloseButton"),
                                   QStyle::SP_TitleBarCloseButton, DockAreaCloseIcon);
        closeButton->setIconSize(QSize(16, 16));
        closeButton->setToolTip(q->titleBarButtonToolTip(TitleBarButtonClose));
        QObject::connect(closeButton, &QToolButton::clicked, q, &DockAreaTitleBar::onCloseButtonClicked);
        layout->addWidget(closeButton, 0);
        for (TitleBarButton* button :
             {tabsMenuButton.data(), undockButton.data(), autoHideButton.data(), closeButton.data()})
            button->setVisible(true);
    }

    // The labels shown in place of the tabs when the area is auto-hidden or
    // its tabs sit at the bottom.
    void createTitleLabels()
    {
        // Both labels go in at index 1 and push the earlier items right, so the tab bar must
        // already be at 0. The row ends up as tab bar, bottom title, spacer, auto-hide title,
        // spacer, stretch and then the buttons.
        autoHideTitleLabel = new ElidingLabel(QString(), q);
        autoHideTitleLabel->setObjectName(QStringLiteral("autoHideTitleLabel"));
        autoHideTitleLabel->hide();
        layout->insertWidget(1, autoHideTitleLabel);
        layout->insertWidget(2, new SpacerWidget(q));
        tabOnBottomTitleLabel = new ElidingLabel(QString(), q);
        tabOnBottomTitleLabel->setObjectName(QStringLiteral("TabOnBottomTitleLabel"));
        tabOnBottomTitleLabel->hide();
        layout->insertWidget(1, tabOnBottomTitleLabel);
        layout->insertWidget(2, new SpacerWidget(q));
    }
};

DockAreaTitleBar::DockAreaTitleBar(DockAreaWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    // The helpers below use q as parent and ask the area for its manager and pinned state, so both
    // have to be set before they run.
    d->q = this;
    d->dockArea = parent;
    setObjectName(QStringLiteral("dockAreaTitleBar"));
    d->layout = new QBoxLayout(QBoxLayout::LeftToRight);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    setLayout(d->layout);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Keep this order: the tab bar's layout position counts on an empty layout, and the labels are
    // inserted right behind it.
    d->createTabBar();
    d->createButtons();
    d->createTitleLabels();

    setFocusPolicy(Qt::NoFocus);
    if (d->isTabOnBottom())
        setProperty("TabOnBottom", true);
}

DockAreaTitleBar::~DockAreaTitleBar()
{
    // The QPointers give null if a button is already gone, and deleting null does nothing. Child
    // widgets that remain are deleted by the base class.
    delete d->closeButton.data();
    delete d->tabsMenuButton.data();
    delete d->undockButton.data();
}

DockAreaTabBar* DockAreaTitleBar::tabBar() const
{
    return d->tabBar;
}

// Can return null for an id without a button here or for a button that has been destroyed.
QAbstractButton* DockAreaTitleBar::button(TitleBarButtonId which) const
{
    switch (which) {
    case TitleBarButtonTabsMenu:
        return d->tabsMenuButton;
    case TitleBarButtonUndock:
        return d->undockButton;
    case TitleBarButtonClose:
        return d->closeButton;
    case TitleBarButtonAutoHide:
        return d->autoHideButton;
    case TitleBarButtonMinimize:
        return d->minimizeButton;
    }
    return nullptr;
}

ElidingLabel* DockAreaTitleBar::autoHideTitleLabel() const
{
    return d->autoHideTitleLabel;
}

ElidingLabel* DockAreaTitleBar::tabOnBottomTitleLabel() const
{
    return d->tabOnBottomTitleLabel;
}

DockAreaWidget* DockAreaTitleBar::dockAreaWidget() const
{
    return d->dockArea;
}

bool DockAreaTitleBar::isAutoHide() const
{
    return d->dockArea && d->dockArea->isAutoHide();
}

DragState DockAreaTitleBar::dragState() const
{
    return d->dragState;
}

// The texts follow what the click handlers will do. A pinned area whose close button collapses the
// panel says "Minimize", and the pin text mentions Ctrl just when a plain click pins the active
// tab alone.
QString DockAreaTitleBar::titleBarButtonToolTip(TitleBarButtonId id) const
{
    switch (id) {
    case TitleBarButtonClose:
        if (isAutoHide())
            return DockManager::testAutoHideFlag(DockManager::AutoHideCloseCollapses) ? tr("Minimize") : tr("Close");
        return DockManager::testDockingFlag(DockManager::AreaCloseClosesCurrentTab) ? tr("Close Active Tab")
                                                                                    : tr("Close Group");
    case TitleBarButtonAutoHide:
        if (isAutoHide())
            return tr("Unpin (Dock)");
        return DockManager::testAutoHideFlag(DockManager::AutoHideButtonPinsGroup)
                   ? tr("Pin Group")
                   : tr("Pin Active Tab (Press Ctrl to Pin Group)");
    default:
        return QString();
    }
}

void DockAreaTitleBar::setCloseButtonFocused(bool focused)
{
    if (!d->closeButton)
        return;
    d->closeButton->setProperty("focused", focused);
    // Style sheet rules that depend on a property are not applied again when it changes, so the
    // style has to be refreshed.
    internal::repolishStyle(d->closeButton);
}

// Flags the menu for a rebuild and, with TabsMenuButtonWhenNeeded, works out whether its button is
// worth showing.
void DockAreaTitleBar::markTabsMenuOutdated()
{
    if (DockManager::testDockingFlag(DockManager::TabsMenuButtonWhenNeeded) && d->tabsMenuButton) {
        bool visible = false;
        // Without eliding, tabs that don't fit make the container wider than the bar, so overflow
        // is the sign. With eliding, the first open tab with a shortened title decides, and the
        // button appears if the bar holds at least two tabs: a single shortened tab gives false.
        if (DockManager::testDockingFlag(DockManager::NoTabTextEliding)) {
            visible = d->tabBar->areTabsOverflowing();
        } else {
            for (int i = 0; i < d->tabBar->count(); ++i) {
                if (!d->tabBar->isTabOpen(i))
                    continue;
                if (d->tabBar->tab(i)->isTitleElided()) {
                    visible = d->tabBar->count() >= 2;
                    break;
                }
            }
        }
        // Queued because this also runs inside resize and tab events; the button then changes
        // after the current event, not in the middle of it.
        QMetaObject::invokeMethod(d->tabsMenuButton, "setVisible", Qt::QueuedConnection, Q_ARG(bool, visible));
    }
    d->menuOutdated = true;
}

void DockAreaTitleBar::onTabsMenuAboutToShow()
{
    if (!d->menuOutdated || !d->tabsMenuButton)
        return;
    QMenu* menu = d->tabsMenuButton->menu();
    menu->clear();
    for (int i = 0; i < d->tabBar->count(); ++i) {
        if (!d->tabBar->isTabOpen(i))
            continue;
        DockWidgetTab* tab = d->tabBar->tab(i);
        QAction* action = menu->addAction(tab->icon(), tab->text());
        action->setToolTip(tab->toolTip());
        // The action stores the tab index, not its place in the menu. If tab 1 of three is closed,
        // the two entries hold 0 and 2, and onTabsMenuActionTriggered() still picks the right tab.
        action->setData(i);
    }
    d->menuOutdated = false;
}

void DockAreaTitleBar::onTabsMenuActionTriggered(QAction* action)
{
    const int index = action->data().toInt();
    d->tabBar->setCurrentIndex(index);
    // Sent even if the tab was already current, in which case setCurrentIndex() emits nothing.
    emit tabBarClicked(index);
}

void DockAreaTitleBar::onCurrentTabChanged(int index)
{
    // An index of -1 means that no tab is current, so there is no dock widget to take the button
    // states from.
    if (index < 0)
        return;
    // The close button acts on the current tab in this mode, so it follows that tab's Closable
    // feature and has to be checked at each tab change.
    if (DockManager::testDockingFlag(DockManager::AreaCloseClosesCurrentTab) && d->closeButton) {
        DockWidgetTab* tab = d->tabBar->tab(index);
        d->closeButton->setEnabled(tab && tab->dockWidget()->features().testFlag(DockWidget::Closable));
    }
    updateDockWidgetActionsButtons();
}

void DockAreaTitleBar::updateDockWidgetActionsButtons()
{
    DockWidgetTab* tab = d->tabBar->currentTab();
    if (!tab)
        return;
    DockWidget* dockWidget = tab->dockWidget();
    if (d->isTabOnBottom())
        d->tabOnBottomTitleLabel->setText(dockWidget->windowTitle());
    // The buttons of the former dock widget go first; leaving them would mix the actions of two
    // dock widgets.
    for (TitleBarButton* button : d->dockWidgetActionsButtons) {
        d->layout->removeWidget(button);
        delete button;
    }
    d->dockWidgetActionsButtons.clear();
    const QList<QAction*> actions = dockWidget->titleBarActions();
    if (actions.isEmpty())
        return;
    // Looked up after the old buttons are gone, since they would shift it. Counting up keeps the
    // order of the actions: with the tabs menu button at 6, two actions go to 6 and 7 and the menu
    // button moves to 8.
    int insertIndex = d->layout->indexOf(d->tabsMenuButton);
    for (QAction* action : actions) {
        auto* button = new TitleBarButton(true, false, TitleBarButtonTabsMenu, this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setObjectName(action->objectName());
        d->layout->insertWidget(insertIndex++, button, 0);
        d->dockWidgetActionsButtons.append(button);
    }
}

// Three outcomes, tested in this order: a pinned area may just collapse its panel, otherwise the
// flag decides between closing the current tab and closing the whole area.
void DockAreaTitleBar::onCloseButtonClicked()
{
    if (isAutoHide() && DockManager::testAutoHideFlag(DockManager::AutoHideCloseCollapses)) {
        d->dockArea->autoHideDockContainer()->collapseView(true);
        return;
    }
    if (DockManager::testDockingFlag(DockManager::AreaCloseClosesCurrentTab))
        d->tabBar->closeTab(d->tabBar->currentIndex());
    else
        d->dockArea->closeArea();
}

// Closes the area even when AutoHideCloseCollapses makes the close button collapse it.
void DockAreaTitleBar::onAutoHideCloseActionTriggered()
{
    d->dockArea->closeArea();
}

void DockAreaTitleBar::minimizeAutoHideContainer()
{
    if (AutoHideDockContainer* container = d->dockArea->autoHideDockContainer())
        container->collapseView(true);
}

void DockAreaTitleBar::onUndockButtonClicked()
{
    // The cursor position in title bar coordinates becomes the offset, so the new window is placed
    // relative to the pointer.
    if (d->dockArea->features().testFlag(DockWidget::Floatable))
        makeAreaFloating(mapFromGlobal(QCursor::pos()), DragInactive);
}

void DockAreaTitleBar::setAreaFloating()
{
    DockContainerWidget* container = d->dockArea->dockContainer();
    // An area that is alone in a floating window already floats, so there is nothing to do; a
    // pinned area in such a window can still be taken out.
    if (container && container->isFloating() && container->dockAreaCount() == 1 && !d->dockArea->isAutoHide())
        return;
    onUndockButtonClicked();
}

// DragFloatingWidget gives a preview that follows the mouse until the release, other states create
// the floating window at once. The caller has to keep the returned pointer if it wants to move or
// finish the drag.
IFloatingWidget* DockAreaTitleBar::makeAreaFloating(const QPoint& offset, DragState dragState)
{
    d->dragState = dragState;
    // Taken before the area leaves its container, while it still has the size the user sees.
    const QSize size = d->dockArea->size();
    IFloatingWidget* floatingWidget = nullptr;
    FloatingDockContainer* floatingWindow = nullptr;
    if (dragState == DragFloatingWidget) {
        auto* preview = new FloatingDragPreview(d->dockArea);
        QPointer<DockAreaTitleBar> self(this);
        // After a cancel the state is inactive, so neither the next move nor the release touches
        // the preview.
        connect(preview, &FloatingDragPreview::draggingCanceled, this, [self]() {
            if (self)
                self->d->dragState = DragInactive;
        });
        floatingWidget = preview;
    } else {
        // A pinned area has to let go of its auto-hide container before the new window takes the
        // area over.
        if (AutoHideDockContainer* autoHide = d->dockArea->autoHideDockContainer())
            autoHide->cleanupAndDelete();
        floatingWindow = new FloatingDockContainer(d->dockArea);
        floatingWidget = floatingWindow;
    }
    floatingWidget->startFloating(offset, size, dragState, nullptr);
    // Just a real window changes the top-level state; for a preview, floatingWindow is null and no
    // signal is sent.
    if (floatingWindow) {
        if (DockWidget* topLevel = floatingWindow->topLevelDockWidget())
            topLevel->emitTopLevelChanged(true);
    }
    return floatingWidget;
}

void DockAreaTitleBar::onAutoHideButtonClicked()
{
    // Pins or unpins the whole area if the flag says so or Ctrl is held; otherwise the current
    // dock widget alone is toggled.
    if (DockManager::testAutoHideFlag(DockManager::AutoHideButtonPinsGroup)
        || QApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) {
        d->dockArea->toggleAutoHide();
        return;
    }
    if (DockWidget* current = d->dockArea->currentDockWidget())
        current->toggleAutoHide();
}

void DockAreaTitleBar::onAutoHideDockAreaActionClicked()
{
    d->dockArea->toggleAutoHide();
}

void DockAreaTitleBar::onAutoHideToActionClicked()
{
    // Set on the action in contextMenuEvent(), so this slot depends on being called through that
    // action.
    const int location = sender()->property("Location").toInt();
    d->dockArea->toggleAutoHide(SideBarLocation(location));
}

// The title label stands in for the tab bar while the controls are shown, so the two are switched
// in opposite directions.
void DockAreaTitleBar::showAutoHideControls(bool show)
{
    d->tabBar->setVisible(!show);
    d->minimizeButton->setVisible(show);
    d->autoHideTitleLabel->setVisible(show);
}

void DockAreaTitleBar::setVisible(bool visible)
{
    QFrame::setVisible(visible);
    // Whether the menu button is needed may have changed while the bar was hidden, so it is worked
    // out again.
    markTabsMenuOutdated();
}

void DockAreaTitleBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // In this combination the button depends on comparing the tabs' width with the bar's width,
    // which a resize changes.
    if (DockManager::testDockingFlag(DockManager::TabsMenuButtonWhenNeeded)
        && DockManager::testDockingFlag(DockManager::NoTabTextEliding))
        markTabsMenuOutdated();
}

void DockAreaTitleBar::mousePressEvent(QMouseEvent* ev)
{
    if (ev->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(ev);
        return;
    }
    ev->accept();
    d->dragStartMousePos = ev->pos();
    // Arms the drag; mouseMoveEvent() ignores moves until a left press has set this.
    d->dragState = DragMousePressed;
    if (DockManager::testDockingFlag(DockManager::FocusHighlighting) && d->manager()
        && d->manager()->dockFocusController())
        d->manager()->dockFocusController()->setDockWidgetTabFocused(d->tabBar->currentTab());
}

void DockAreaTitleBar::mouseReleaseEvent(QMouseEvent* ev)
{
    if (ev->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(ev);
        return;
    }
    ev->accept();
    // Kept because the state is reset first, while the old value decides whether a preview must be
    // finished.
    const DragState previous = d->dragState;
    d->dragStartMousePos = QPoint();
    d->dragState = DragInactive;
    if (previous == DragFloatingWidget && d->floatingWidget)
        d->floatingWidget->finishDragging();
}

void DockAreaTitleBar::mouseMoveEvent(QMouseEvent* ev)
{
    QFrame::mouseMoveEvent(ev);
    // With the button up or no armed press, the state falls back to inactive, so a lost release
    // can't leave a drag running.
    if (!(ev->buttons() & Qt::LeftButton) || d->dragState == DragInactive) {
        d->dragState = DragInactive;
        return;
    }
    if (d->dragState == DragFloatingWidget) {
        if (d->floatingWidget)
            d->floatingWidget->moveFloating();
        return;
    }
    DockContainerWidget* container = d->dockArea->dockContainer();
    // Taking the single visible area out of a floating window would just give another window like
    // it, so no drag starts. Pinned areas are exempt because they can still leave their side bar.
    if (container && container->isFloating() && container->visibleDockAreaCount() == 1 && !d->dockArea->isAutoHide())
        return;
    const DockWidget::DockWidgetFeatures features = d->dockArea->features();
    if (!features.testFlag(DockWidget::Floatable) && !features.testFlag(DockWidget::Movable))
        return;
    // Measured as horizontal plus vertical distance: from (10, 8) to (13, 12) it is 3 + 4 = 7, and
    // dragging starts once this reaches the drag distance.
    if ((ev->pos() - d->dragStartMousePos).manhattanLength() < DockManager::startDragDistance())
        return;
    // The panel is hidden so that it doesn't cover the places where the area can be dropped.
    if (AutoHideDockContainer* autoHide = d->dockArea->autoHideDockContainer())
        autoHide->hide();
    // Uses the press position, not the present one, so the preview stays under the point that was
    // grabbed.
    d->floatingWidget = makeAreaFloating(d->dragStartMousePos, DragFloatingWidget);
    // Posted, so the area handles it after this move event; Qt takes over the event and deletes
    // it.
    QApplication::postEvent(d->dockArea, new QEvent(internal::dockedWidgetDragStartEvent()));
    if (d->manager())
        d->manager()->containerOverlay()->setAllowedAreas(OuterDockAreas);
}

void DockAreaTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    DockContainerWidget* container = d->dockArea->dockContainer();
    // Counts the areas including hidden ones, unlike the test in mouseMoveEvent(), which looks at
    // visible ones.
    if (container && container->isFloating() && container->dockAreaCount() == 1)
        return;
    if (!d->dockArea->features().testFlag(DockWidget::Floatable))
        return;
    makeAreaFloating(event->pos(), DragInactive);
}

void DockAreaTitleBar::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // No menu during a drag: its own event loop would get between the moves and the release.
    if (d->dragState == DragFloatingWidget)
        return;
    const bool pinned = isAutoHide();
    const bool topLevel = d->dockArea->isTopLevelArea();
    const DockWidget::DockWidgetFeatures features = d->dockArea->features();
    QMenu menu(this);
    // Detaching and pinning are offered just when the area is not the top-level one.
    if (!topLevel) {
        QAction* detach =
            menu.addAction(pinned ? tr("Detach") : tr("Detach Group"), this, SLOT(onUndockButtonClicked()));
        detach->setEnabled(features.testFlag(DockWidget::Floatable));
        if (DockManager::testAutoHideFlag(DockManager::AutoHideEnabled)) {
            QAction* pin = menu.addAction(pinned ? tr("Unpin (Dock)") : tr("Pin Group"), this,
                                          SLOT(onAutoHideDockAreaActionClicked()));
            pin->setEnabled(features.testFlag(DockWidget::Pinnable));
            if (!pinned) {
                QMenu* pinTo = menu.addMenu(tr("Pin Group To..."));
                pinTo->setEnabled(features.testFlag(DockWidget::Pinnable));
                // The position in this list is stored as "Location" and cast to SideBarLocation,
                // so a new or moved name must match the enum's values.
                const QStringList names = {tr("Top"), tr("Left"), tr("Right"), tr("Bottom")};
                for (int i = 0; i < names.count(); ++i) {
                    QAction* action = pinTo->addAction(names.at(i), this, SLOT(onAutoHideToActionClicked()));
                    action->setProperty("Location", i);
                }
            }
        }
        menu.addSeparator();
    }
    // A pinned area gets "Minimize" next to "Close", so collapsing the panel and closing it stay
    // separate choices in the menu, whatever the close button does.
    if (pinned) {
        QAction* minimize = menu.addAction(tr("Minimize"), this, SLOT(minimizeAutoHideContainer()));
        QAction* close = menu.addAction(tr("Close"), this, SLOT(onAutoHideCloseActionTriggered()));
        close->setEnabled(features.testFlag(DockWidget::Closable));
        Q_UNUSED(minimize)
    } else {
        QAction* close = menu.addAction(tr("Close Group"), this, SLOT(onCloseButtonClicked()));
        close->setEnabled(features.testFlag(DockWidget::Closable));
        // Left out for a top-level area, like the detach and pin entries above.
        if (!topLevel)
            menu.addAction(tr("Close Other Groups"), d->dockArea, SLOT(closeOtherAreas()));
    }
    menu.exec(event->globalPos());
}
}
