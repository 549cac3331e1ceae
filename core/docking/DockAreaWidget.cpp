/*
 * Implements an area that stacks dock widgets and shows one of them at a time below a title bar.
 * The stack and the tab bar are separate lists joined only by index, so inserting, removing and
 * reordering must keep both in the same order. Activation goes through setCurrentIndex(), which
 * updates the tab bar, then the stack, and announces the change before and after. Closing,
 * floating, auto-hide and feature changes feed into shared refresh methods for title bar
 * visibility and button states. saveState() and restoreState() turn the area into an XML element
 * and back, leaving the choice of the current dock widget for after the rebuild.
 */
#include "DockAreaWidget.h"

#include "AutoHideDockContainer.h"
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockComponentsFactory.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockSplitter.h"
#include "DockWidgetTab.h"
#include "ElidingLabel.h"
#include "FloatingDockContainer.h"
#include "LayoutStateReader.h"
#include "TitleBarButton.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPointer>
#include <QXmlStreamWriter>
#include <QtDebug>

namespace kadock
{
namespace
{
// A restored area that is given up must not take its dock widgets with it.
void discardRestoredArea(DockAreaWidget* area)
{
    // The area is null in a testing pass, where restoreState() builds nothing.
    if (!area)
        return;
    for (DockWidget* w : area->dockWidgets())
        w->flagAsUnassigned();
    delete area;
}

// The stack of an area's dock widgets; only the current one sits in the area
// layout (position 1).
class DockAreaContentsLayout
{
public:
    explicit DockAreaContentsLayout(QBoxLayout* parentLayout)
        : m_parentLayout(parentLayout)
    {
    }

    int count() const { return m_widgets.count(); }
    DockWidget* widget(int index) const
    {
        if (index < 0 || index >= m_widgets.count())
            return nullptr;
        return m_widgets.at(index);
    }
    int indexOf(DockWidget* w) const
    {
        for (int i = 0; i < m_widgets.count(); ++i) {
            if (m_widgets.at(i) == w)
                return i;
        }
        return -1;
    }
    int currentIndex() const { return m_currentIndex; }
    DockWidget* currentWidget() const { return m_currentWidget; }

    // An index out of range appends. The first dock widget becomes current at once; later ones
    // leave the current widget alone and only shift its index, so with current index 1 an insert
    // at 0 or 1 makes it 2, while an insert at 2 leaves it at 1.
    void insertWidget(int index, DockWidget* w)
    {
        w->setParent(nullptr);
        if (index < 0 || index > m_widgets.count())
            index = m_widgets.count();
        m_widgets.insert(index, w);
        if (m_currentIndex < 0)
            setCurrentIndex(index);
        else if (index <= m_currentIndex)
            ++m_currentIndex;
    }

    // Expects a dock widget that is in the stack. Removing the current one leaves no current entry
    // (index -1), and the caller has to choose a successor. Removing one in front of it moves the
    // index down, so current index 2 becomes 1 when entry 0 goes. The positions are compared
    // before the list changes.
    void removeWidget(DockWidget* w)
    {
        if (w == m_currentWidget) {
            takeCurrentItem();
            m_currentWidget = nullptr;
            m_currentIndex = -1;
        } else if (indexOf(w) < m_currentIndex) {
            --m_currentIndex;
        }
        m_widgets.removeAt(indexOf(w));
    }

    // The same dock widget stays current and only its index is looked up again: in A, B, C with B
    // current, moving 0 to 2 gives B, C, A and the current index goes from 1 to 0.
    void moveWidget(int from, int to)
    {
        DockWidget* current = m_currentWidget;
        m_widgets.move(from, to);
        m_currentIndex = indexOf(current);
    }

    // Swaps the dock widget in the area layout. It hides the previous one but does not show the
    // new one; DockAreaWidget::setCurrentIndex() does that afterwards. An invalid index changes
    // nothing.
    void setCurrentIndex(int index)
    {
        DockWidget* next = widget(index);
        if (!next)
            return;
        QWidget* parent = m_parentLayout->parentWidget();
        // Painting is suspended during the swap so that no half-built state is drawn, and it is
        // resumed only if it was on before, which respects a caller that has already switched
        // updates off.
        const bool reenableUpdates = parent && parent->updatesEnabled();
        if (reenableUpdates)
            parent->setUpdatesEnabled(false);
        DockWidget* previous = m_currentWidget;
        // If the same dock widget is chosen again, the layout is left alone and only the index is
        // stored.
        if (previous != next) {
            takeCurrentItem();
            m_parentLayout->insertWidget(1, next);
        }
        if (previous && previous != next)
            previous->hide();
        m_currentIndex = index;
        m_currentWidget = next;
        if (reenableUpdates)
            parent->setUpdatesEnabled(true);
    }

private:
    // Takes the current dock widget out of the area layout. Only a dock widget
    // is taken: the bottom tab strip that may have moved up stays where it is.
    void takeCurrentItem()
    {
        QLayoutItem* item = m_parentLayout->itemAt(1);
        if (!item || !qobject_cast<DockWidget*>(item->widget()))
            return;
        // takeAt() hands the layout item to the caller, so it is deleted below. Deleting the item
        // does not delete the dock widget, which is only detached from its parent.
        item = m_parentLayout->takeAt(1);
        if (QWidget* w = item->widget())
            w->setParent(nullptr);
        delete item;
    }

    QBoxLayout* m_parentLayout;
    // Guarded pointers, so an entry turns null when its dock widget is destroyed elsewhere, and
    // widget() can return null even for a valid index.
    QList<QPointer<DockWidget>> m_widgets;
    int m_currentIndex = -1;
    QPointer<DockWidget> m_currentWidget;
};
}

struct DockAreaWidget::Private
{
    DockAreaWidget* q = nullptr;
    QBoxLayout* layout = nullptr;
    std::unique_ptr<DockAreaContentsLayout> contentsLayout;
    DockAreaTitleBar* titleBar = nullptr;
    QPointer<DockManager> dockManager;
    QWidget* bottomTabWidget = nullptr;
    QBoxLayout* bottomTabLayout = nullptr;
    // Being set is what defines auto-hide mode, see isAutoHide(). The mode therefore ends by
    // itself when the container is destroyed.
    QPointer<AutoHideDockContainer> autoHideDockContainer;
    // Set when a button refresh was requested while the area was hidden; setVisible() catches up
    // on it.
    bool updateTitleBarButtons = false;
    DockWidgetAreas allowedAreas = AllDockAreas;
    // Largest minimum size hint among the dock widgets in each direction. Invalid means that none
    // has been measured.
    QSize minSizeHint;
    AreaFlags flags;

    // Read from the manager's property on each call, whereas the bottom strip is created only in
    // the constructor, so code that needs the strip also checks bottomTabWidget.
    bool isTabOnBottom() const { return dockManager && dockManager->property("TabOnBottom").toBool(); }
    DockAreaTabBar* tabBar() const { return titleBar->tabBar(); }
    bool isRestoring() const { return dockManager && dockManager->isRestoringState(); }
};

DockAreaWidget::DockAreaWidget(DockManager* manager, DockContainerWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->q = this;
    d->dockManager = manager;
    d->layout = new QBoxLayout(QBoxLayout::TopToBottom);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    setLayout(d->layout);

    // The title bar member stays null until the factory returns, so code that runs while the title
    // bar is being built cannot reach it through the area yet.
    d->titleBar = DockComponentsFactory::factory()->createDockAreaTitleBar(this);
    d->layout->addWidget(d->titleBar);
    connect(d->tabBar(), &DockAreaTabBar::tabCloseRequested, this, &DockAreaWidget::onTabCloseRequested);
    connect(d->titleBar, &DockAreaTitleBar::tabBarClicked, this, &DockAreaWidget::setCurrentIndex);
    connect(d->tabBar(), &DockAreaTabBar::tabMoved, this, &DockAreaWidget::reorderDockWidget);

    // Has to exist before dockAreaCreated is emitted, since a listener may call any method that
    // reads the stack. The bottom tab strip is not built yet at that moment.
    d->contentsLayout.reset(new DockAreaContentsLayout(d->layout));
    if (d->dockManager)
        emit d->dockManager->dockAreaCreated(this);

    if (d->isTabOnBottom()) {
        d->bottomTabWidget = new QWidget(this);
        d->bottomTabWidget->setObjectName(QStringLiteral("Ka_BottomTabWidget"));
        d->bottomTabLayout = new QBoxLayout(QBoxLayout::LeftToRight, d->bottomTabWidget);
        d->bottomTabLayout->setContentsMargins(0, 0, 0, 0);
        d->bottomTabLayout->setSpacing(0);
        // Moves the tab bar out of the title bar into the strip. The strip itself enters the area
        // layout later, in updateTitleBarVisibility().
        d->bottomTabLayout->addWidget(d->tabBar());
        d->bottomTabLayout->addStretch(1);
    }
}

DockAreaWidget::~DockAreaWidget() = default;

DockManager* DockAreaWidget::dockManager() const
{
    return d->dockManager;
}

DockContainerWidget* DockAreaWidget::dockContainer() const
{
    return internal::findParent<DockContainerWidget*>(this);
}

AutoHideDockContainer* DockAreaWidget::autoHideDockContainer() const
{
    return d->autoHideDockContainer;
}

void DockAreaWidget::setAutoHideDockContainer(AutoHideDockContainer* container)
{
    // Stored before the refreshes below, because the pin button's check state is derived from
    // isAutoHide().
    d->autoHideDockContainer = container;
    updateAutoHideButtonCheckState();
    updateTitleBarButtonsToolTips();
    if (auto* pin = qobject_cast<TitleBarButton*>(titleBarButton(TitleBarButtonAutoHide)))
        pin->setShowInTitleBar(true);
}

bool DockAreaWidget::isAutoHide() const
{
    return !d->autoHideDockContainer.isNull();
}

void DockAreaWidget::addDockWidget(DockWidget* dockWidget)
{
    insertDockWidget(d->contentsLayout->count(), dockWidget);
}

void DockAreaWidget::insertDockWidget(int index, DockWidget* dockWidget, bool activate)
{
    // Normalised here as well as in the stack, because the same index is used for the tab bar and
    // the index property.
    if (index < 0 || index > d->contentsLayout->count())
        index = d->contentsLayout->count();
    d->contentsLayout->insertWidget(index, dockWidget);
    dockWidget->setDockArea(this);
    DockWidgetTab* tab = dockWidget->tabWidget();
    tab->setDockAreaWidget(this);
    // The tab bar stays silent while the tab is added, so nothing reacts to it before the dock
    // widget is fully set up. The earlier blocking state is put back afterwards, not simply
    // cleared.
    const bool blocked = d->tabBar()->blockSignals(true);
    d->tabBar()->insertTab(index, tab);
    d->tabBar()->blockSignals(blocked);
    // A closed dock widget keeps its tab, only hidden, so tab indices go on matching stack
    // indices.
    tab->setVisible(!dockWidget->isClosed());
    d->titleBar->autoHideTitleLabel()->setText(dockWidget->windowTitle());
    d->titleBar->tabOnBottomTitleLabel()->setText(dockWidget->windowTitle());
    dockWidget->setProperty("index", index);
    // Only ever grows here; updateMinimumSizeHint() recomputes it when a dock widget leaves.
    d->minSizeHint = d->minSizeHint.isValid() ? d->minSizeHint.expandedTo(dockWidget->minimumSizeHint())
                                              : dockWidget->minimumSizeHint();
    // Comes after the tab insertion, because setCurrentIndex() checks the index against the number
    // of tabs.
    if (activate) {
        setCurrentIndex(index);
        dockWidget->setClosedState(false);
    }
    // A hidden area that already held other dock widgets is opened through the new one. During a
    // restore this is skipped, as restoreState() sets each closed state itself.
    if (!isVisible() && d->contentsLayout->count() > 1 && !d->isRestoring())
        dockWidget->toggleViewInternal(true);
    updateTitleBarButtonStates();
    updateTitleBarVisibility();
}

// Takes a dock widget out and settles what becomes of the area: another open one is activated, an
// emptied area is removed from its container, or an area with only closed ones left is hidden. In
// auto-hide mode the whole container is cleaned up instead and none of this runs.
void DockAreaWidget::removeDockWidget(DockWidget* dockWidget)
{
    if (!dockWidget)
        return;
    if (isAutoHide()) {
        d->autoHideDockContainer->cleanupAndDelete();
        return;
    }
    DockWidget* current = currentDockWidget();
    // Chosen before the removal, since the search starts from the leaving widget's position among
    // the open ones. No successor is needed if it was not current.
    DockWidget* next = current == dockWidget ? nextOpenDockWidget(dockWidget) : nullptr;
    d->contentsLayout->removeWidget(dockWidget);
    DockWidgetTab* tab = dockWidget->tabWidget();
    tab->hide();
    d->tabBar()->removeTab(tab);
    // The tab goes with its dock widget; as a child of it, it no longer depends on this area's
    // lifetime.
    tab->setParent(dockWidget);
    dockWidget->setDockArea(nullptr);
    // Looked up while the area still sits in the container's widget tree, because dockContainer()
    // walks up the parents.
    DockContainerWidget* container = dockContainer();
    if (next) {
        if (!d->isRestoring())
            setCurrentDockWidget(next);
    } else if (d->contentsLayout->count() == 0 && container && container->dockAreaCount() > 0) {
        container->removeDockArea(this);
        // Deletion is deferred because this method goes on using the area's members below.
        deleteLater();
        if (container->dockAreaCount() == 0) {
            if (FloatingDockContainer* floating = container->floatingWidget()) {
                floating->hide();
                floating->deleteLater();
            }
        }
    } else if (dockWidget == current) {
        // Reached when the current dock widget has left and no open one remains.
        hideAreaWithNoVisibleContent();
    }
    updateTitleBarButtonStates();
    updateTitleBarVisibility();
    updateMinimumSizeHint();
    if (container) {
        if (DockWidget* topLevel = container->topLevelDockWidget())
            topLevel->emitTopLevelChanged(true);
    }
}

DockWidget* DockAreaWidget::currentDockWidget() const
{
    const int index = currentIndex();
    return index < 0 ? nullptr : dockWidget(index);
}

int DockAreaWidget::currentIndex() const
{
    return d->contentsLayout->currentIndex();
}

// Ignored during a restore, so that activations triggered along the way do not disturb the layout
// being rebuilt. internalSetCurrentDockWidget() skips this check.
void DockAreaWidget::setCurrentDockWidget(DockWidget* dockWidget)
{
    if (d->isRestoring())
        return;
    internalSetCurrentDockWidget(dockWidget);
}

void DockAreaWidget::internalSetCurrentDockWidget(DockWidget* dockWidget)
{
    const int index = d->contentsLayout->indexOf(dockWidget);
    if (index < 0)
        return;
    setCurrentIndex(index);
    dockWidget->setClosedState(false);
}

int DockAreaWidget::dockWidgetsCount() const
{
    return d->contentsLayout->count();
}

QList<DockWidget*> DockAreaWidget::dockWidgets() const
{
    QList<DockWidget*> result;
    for (int i = 0; i < d->contentsLayout->count(); ++i) {
        if (DockWidget* w = d->contentsLayout->widget(i))
            result.append(w);
    }
    return result;
}

DockWidget* DockAreaWidget::dockWidget(int index) const
{
    return d->contentsLayout->widget(index);
}

int DockAreaWidget::index(DockWidget* dockWidget) const
{
    return d->contentsLayout->indexOf(dockWidget);
}

QList<DockWidget*> DockAreaWidget::openedDockWidgets() const
{
    QList<DockWidget*> result;
    const QList<DockWidget*> all = dockWidgets();
    for (DockWidget* w : all) {
        if (!w->isClosed())
            result.append(w);
    }
    return result;
}

int DockAreaWidget::openDockWidgetsCount() const
{
    return openedDockWidgets().count();
}

int DockAreaWidget::indexOfFirstOpenDockWidget() const
{
    for (int i = 0; i < d->contentsLayout->count(); ++i) {
        DockWidget* w = dockWidget(i);
        if (w && !w->isClosed())
            return i;
    }
    return -1;
}

// Picks the dock widget to activate when the given one goes away, preferring those that have a
// tab. It looks to the right first and then to the left: with A, B, C open, leaving B tries C,
// then A, while leaving C tries B, then A. The result is null if no other one is open.
DockWidget* DockAreaWidget::nextOpenDockWidget(DockWidget* dockWidget) const
{
    const QList<DockWidget*> open = openedDockWidgets();
    if (open.isEmpty() || (open.count() == 1 && open.first() == dockWidget))
        return nullptr;
    auto hasTab = [](DockWidget* w) { return !w->features().testFlag(DockWidget::NoTab); };
    if (open.last() == dockWidget) {
        for (int i = open.count() - 2; i >= 0; --i) {
            if (hasTab(open.at(i)))
                return open.at(i);
        }
        // None of the others has a tab, so the left neighbour is taken. It exists because a list
        // holding only the given widget returned earlier.
        return open.at(open.count() - 2);
    }
    const int position = open.indexOf(dockWidget);
    for (int i = position + 1; i < open.count(); ++i) {
        if (hasTab(open.at(i)))
            return open.at(i);
    }
    for (int i = position - 1; i >= 0; --i) {
        if (hasTab(open.at(i)))
            return open.at(i);
    }
    // Falls back to the right neighbour. For a dock widget that is not open, position is -1 and
    // this yields the first open one.
    return open.value(position + 1);
}

void DockAreaWidget::hideAreaWithNoVisibleContent()
{
    toggleView(false);
    auto* splitter = internal::findParent<DockSplitter*>(this);
    // Hides each enclosing splitter that has nothing visible left, which would otherwise keep an
    // empty gap. The walk goes on past splitters that still have content and ends at the first one
    // already hidden.
    while (splitter && splitter->isVisible()) {
        if (!splitter->hasVisibleContent())
            splitter->hide();
        splitter = internal::findParent<DockSplitter*>(splitter);
    }
    DockContainerWidget* container = dockContainer();
    if (!container)
        return;
    // In a docked container a lone area affects title bars only under HideLoneCentralTitleBar, the
    // same condition that updateTitleBarVisibility() tests.
    if (!container->isFloating() && !DockManager::testDockingFlag(DockManager::HideLoneCentralTitleBar))
        return;
    updateTitleBarVisibility();
    // With one dock widget left, the floating window updates its title and the widget is told that
    // it is now top level. With no open area left, the window is hidden.
    if (DockWidget* topLevel = container->topLevelDockWidget()) {
        if (FloatingDockContainer* floating = container->floatingWidget())
            floating->updateWindowTitle();
        DockWidget::emitTopLevelEventForWidget(topLevel, true);
    } else if (container->openedDockAreas().isEmpty()) {
        if (FloatingDockContainer* floating = container->floatingWidget())
            floating->hide();
    }
    if (d->autoHideDockContainer)
        d->autoHideDockContainer->hide();
}

// The arguments do not matter: the number of open dock widgets may have changed, and
// HideTitleBarForSingleWidget depends on it.
void DockAreaWidget::toggleDockWidgetView(DockWidget*, bool)
{
    updateTitleBarVisibility();
}

// BitwiseAnd gives what all dock widgets have in common, so a single one without Closable clears
// it for the area; the other mode gives what at least one has. Closed dock widgets count too. An
// empty area yields all features in the first mode and none in the second.
DockWidget::DockWidgetFeatures DockAreaWidget::features(FeatureMode mode) const
{
    if (mode == BitwiseAnd) {
        DockWidget::DockWidgetFeatures result(DockWidget::AllDockWidgetFeatures);
        for (DockWidget* w : dockWidgets())
            result &= w->features();
        return result;
    }
    DockWidget::DockWidgetFeatures result(DockWidget::NoDockWidgetFeatures);
    for (DockWidget* w : dockWidgets())
        result |= w->features();
    return result;
}

DockWidgetAreas DockAreaWidget::allowedAreas() const
{
    return d->allowedAreas;
}

void DockAreaWidget::setAllowedAreas(DockWidgetAreas areas)
{
    d->allowedAreas = areas;
}

DockAreaWidget::AreaFlags DockAreaWidget::dockAreaFlags() const
{
    return d->flags;
}

void DockAreaWidget::setDockAreaFlags(AreaFlags flags)
{
    // The exclusive or leaves just the flags that differ, so setting the same value again causes
    // no refresh. The new flags are stored first because the refresh reads them.
    const AreaFlags changed = d->flags ^ flags;
    d->flags = flags;
    if (changed.testFlag(HideTitleBarForSingleWidget))
        updateTitleBarVisibility();
}

void DockAreaWidget::setDockAreaFlag(AreaFlag flag, bool on)
{
    AreaFlags flags = d->flags;
    flags.setFlag(flag, on);
    setDockAreaFlags(flags);
}

bool DockAreaWidget::isCentralWidgetArea() const
{
    if (dockWidgetsCount() != 1 || !d->dockManager)
        return false;
    return d->dockManager->centralWidget() == dockWidgets().first();
}

bool DockAreaWidget::isTopLevelArea() const
{
    DockContainerWidget* container = dockContainer();
    return container && container->topLevelDockArea() == this;
}

DockAreaTitleBar* DockAreaWidget::titleBar() const
{
    return d->titleBar;
}

QAbstractButton* DockAreaWidget::titleBarButton(TitleBarButtonId which) const
{
    return d->titleBar->button(which);
}

QRect DockAreaWidget::titleBarGeometry() const
{
    return d->titleBar->geometry();
}

QRect DockAreaWidget::contentAreaGeometry() const
{
    // Position 1 holds the current dock widget while there is one. With no item there the result
    // is a null rectangle.
    QLayoutItem* item = d->layout->itemAt(1);
    return item ? item->geometry() : QRect();
}

QWidget* DockAreaWidget::bottomTabWidget() const
{
    return d->bottomTabWidget;
}

void DockAreaWidget::markTitleBarMenuOutdated()
{
    if (d->titleBar)
        d->titleBar->markTabsMenuOutdated();
}

void DockAreaWidget::onDockWidgetFeaturesChanged()
{
    if (d->titleBar)
        updateTitleBarButtonStates();
}

void DockAreaWidget::updateTitleBarVisibility()
{
    DockContainerWidget* container = dockContainer();
    if (!container || !d->titleBar)
        return;
    if (!DockManager::testDockingFlag(DockManager::AreaTitleBarAlwaysShown)) {
        // True when the container has a single top-level dock widget and is floating, or is docked
        // with HideLoneCentralTitleBar set.
        const bool lone =
            container->hasTopLevelDockWidget()
            && (container->isFloating() || DockManager::testDockingFlag(DockManager::HideLoneCentralTitleBar));
        const bool single = d->flags.testFlag(HideTitleBarForSingleWidget) && openDockWidgetsCount() == 1;
        // Auto-hide wins over both reasons for hiding. A floating window with one lone dock widget
        // gives lone true and shown false, but the same area in auto-hide mode stays shown.
        const bool shown = isAutoHide() || !(lone || single);
        if (d->isTabOnBottom() && d->bottomTabWidget) {
            if (d->layout->indexOf(d->bottomTabWidget) >= 0)
                d->layout->removeWidget(d->bottomTabWidget);
            // Puts the strip back below the content: title bar at 0, dock widget at 1, strip at 2.
            // With no dock widget the count is 1 and the strip moves up to position 1, the case
            // takeCurrentItem() allows for.
            d->layout->insertWidget(qMin(2, d->layout->count()), d->bottomTabWidget);
            d->titleBar->setVisible(shown);
            const bool hideLabel = (!isAutoHide() && (lone || single)) || container->isFloating();
            d->titleBar->tabOnBottomTitleLabel()->setVisible(!hideLabel);
        }
        d->tabBar()->setVisible(shown);
    }
    if (DockManager::testAutoHideFlag(DockManager::AutoHideEnabled)) {
        d->titleBar->showAutoHideControls(isAutoHide());
        updateTitleBarButtonVisibility(container->topLevelDockArea() == this);
    }
}

void DockAreaWidget::updateTitleBarButtonVisibility(bool isTopLevel)
{
    if (!isAutoHide() && !isTopLevel)
        return;
    if (auto* undock = qobject_cast<TitleBarButton*>(titleBarButton(TitleBarButtonUndock)))
        undock->setVisible(!isAutoHide());
}

void DockAreaWidget::updateTitleBarButtonStates()
{
    // A hidden area only notes that a refresh is due; setVisible() runs it once the area is shown.
    if (isHidden()) {
        d->updateTitleBarButtons = true;
        return;
    }
    const DockWidget::DockWidgetFeatures combined = features();
    if (!isAutoHide()) {
        titleBarButton(TitleBarButtonUndock)->setEnabled(combined.testFlag(DockWidget::Floatable));
        titleBarButton(TitleBarButtonClose)->setEnabled(combined.testFlag(DockWidget::Closable));
    } else if (DockManager::testAutoHideFlag(DockManager::AutoHideCloseButton)) {
        titleBarButton(TitleBarButtonClose)->setEnabled(combined.testFlag(DockWidget::Closable));
    }
    titleBarButton(TitleBarButtonAutoHide)->setEnabled(combined.testFlag(DockWidget::Pinnable));
    d->titleBar->updateDockWidgetActionsButtons();
    d->updateTitleBarButtons = false;
}

void DockAreaWidget::updateMinimumSizeHint()
{
    // Starts from an invalid size because expandedTo() can never shrink. Hints of 200x100 and
    // 120x300 combine to 200x300, and without the second the result drops to 200x100.
    d->minSizeHint = QSize();
    for (DockWidget* w : dockWidgets())
        d->minSizeHint =
            d->minSizeHint.isValid() ? d->minSizeHint.expandedTo(w->minimumSizeHint()) : w->minimumSizeHint();
}

QSize DockAreaWidget::minimumSizeHint() const
{
    if (!d->minSizeHint.isValid())
        return QFrame::minimumSizeHint();
    // A visible title bar adds its height only: 200x300 with a bar 24 high gives 200x324.
    if (d->titleBar->isVisible())
        return d->minSizeHint + QSize(0, d->titleBar->minimumSizeHint().height());
    return d->minSizeHint;
}

void DockAreaWidget::setVisible(bool visible)
{
    // Must come first, because updateTitleBarButtonStates() tests isHidden() and would just
    // postpone the work again.
    QFrame::setVisible(visible);
    if (d->updateTitleBarButtons)
        updateTitleBarButtonStates();
}

bool DockAreaWidget::event(QEvent* e)
{
    if (e->type() == QEvent::PlatformSurface)
        return true;
    return QFrame::event(e);
}

void DockAreaWidget::setCurrentIndex(int index)
{
    DockAreaTabBar* tabBar = d->tabBar();
    if (index < 0 || index > tabBar->count() - 1) {
        qWarning() << Q_FUNC_INFO << "Invalid index" << index;
        return;
    }
    DockWidget* current = d->contentsLayout->currentWidget();
    DockWidget* next = dockWidget(index);
    // Being current is not enough to stop here. A current dock widget that is hidden must still be
    // shown, as can happen with a first insert, where the stack has already made it current.
    if (next == current && current && !current->isHidden())
        return;
    // Emitted before anything moves, so listeners can still ask the area for the old current dock
    // widget.
    emit currentChanging(index);
    tabBar->setCurrentIndex(index);
    d->contentsLayout->setCurrentIndex(index);
    if (d->contentsLayout->currentWidget())
        d->contentsLayout->currentWidget()->show();
    emit currentChanged(index);
}

void DockAreaWidget::closeArea()
{
    // A copy of the list, because closing a dock widget may take it out of the area during the
    // loop.
    const QList<DockWidget*> open = openedDockWidgets();
    // A lone open dock widget outside auto-hide is really closed if it has DeleteOnClose or
    // CustomCloseHandling, even without ForceCloseWithArea.
    if (open.count() == 1 && !isAutoHide()
        && (open.first()->features().testFlag(DockWidget::DeleteOnClose)
            || open.first()->features().testFlag(DockWidget::CustomCloseHandling))) {
        open.first()->closeDockWidgetInternal(false);
        return;
    }
    for (DockWidget* w : open) {
        const DockWidget::DockWidgetFeatures f = w->features();
        // Among several, DeleteOnClose alone is not enough: it also needs ForceCloseWithArea or
        // auto-hide mode, otherwise the dock widget is just toggled off and kept.
        // CustomCloseHandling always takes the closing path.
        if ((f.testFlag(DockWidget::DeleteOnClose) && f.testFlag(DockWidget::ForceCloseWithArea))
            || f.testFlag(DockWidget::CustomCloseHandling))
            w->closeDockWidgetInternal(false);
        else if (f.testFlag(DockWidget::DeleteOnClose) && isAutoHide())
            w->closeDockWidgetInternal(false);
        else
            w->toggleView(false);
    }
}

void DockAreaWidget::onTabCloseRequested(int index)
{
    if (DockWidget* w = dockWidget(index))
        w->requestCloseDockWidget();
}

void DockAreaWidget::reorderDockWidget(int fromIndex, int toIndex)
{
    const int count = d->contentsLayout->count();
    if (fromIndex < 0 || fromIndex >= count || toIndex < 0 || toIndex >= count || fromIndex == toIndex)
        return;
    // Only the stack is moved here, following the tab bar's tabMoved signal. The moved dock widget
    // then becomes the current one.
    d->contentsLayout->moveWidget(fromIndex, toIndex);
    setCurrentIndex(toIndex);
}

void DockAreaWidget::updateAutoHideButtonCheckState()
{
    QAbstractButton* pin = titleBarButton(TitleBarButtonAutoHide);
    // setChecked() would emit toggled; blocking it keeps this a pure mirror of the mode.
    const bool blocked = pin->blockSignals(true);
    pin->setChecked(isAutoHide());
    pin->blockSignals(blocked);
}

void DockAreaWidget::updateTitleBarButtonsToolTips()
{
    titleBarButton(TitleBarButtonClose)->setToolTip(d->titleBar->titleBarButtonToolTip(TitleBarButtonClose));
    titleBarButton(TitleBarButtonAutoHide)->setToolTip(d->titleBar->titleBarButtonToolTip(TitleBarButtonAutoHide));
}

// Picks the side bar for pinning from the container edges the area touches, and from its shape
// when it sits in a corner.
SideBarLocation DockAreaWidget::calculateSideTabBarArea() const
{
    DockContainerWidget* container = dockContainer();
    if (!container)
        return SideBarRight;
    const QRect content = container->contentRect();
    // Mapped into container coordinates so that it can be compared with the content rectangle. An
    // edge counts as touched when it lies less than 16 pixels away.
    const QRect area(mapTo(container, QPoint(0, 0)), size());
    const int minDistance = 16;
    enum Edge
    {
        // Powers of two, so that each combination of touched edges has its own value for the
        // switch: left and bottom give 9.
        EdgeLeft = 1,
        EdgeRight = 2,
        EdgeTop = 4,
        EdgeBottom = 8
    };
    int edges = 0;
    if (qAbs(area.left() - content.left()) < minDistance)
        edges |= EdgeLeft;
    if (qAbs(area.right() - content.right()) < minDistance)
        edges |= EdgeRight;
    if (qAbs(area.top() - content.top()) < minDistance)
        edges |= EdgeTop;
    if (qAbs(area.bottom() - content.bottom()) < minDistance)
        edges |= EdgeBottom;
    const double aspect = double(area.width()) / qMax(1, area.height());
    const double sizeRatio = double(content.width()) / qMax(1, area.width());
    // Decides the ambiguous cases. An 800x300 area in content 1600 wide has aspect 2.67 and ratio
    // 2, so in the lower left corner it goes to the bottom. At 300x200 the aspect is 1.5 but the
    // ratio 5.3, so it goes to the left.
    const bool wide = aspect > 1.0 && sizeRatio < 3.0;
    switch (edges) {
    case EdgeLeft:
    case EdgeLeft | EdgeTop | EdgeBottom:
        return SideBarLeft;
    case EdgeLeft | EdgeRight:
    case EdgeBottom:
    case EdgeLeft | EdgeRight | EdgeBottom:
        return SideBarBottom;
    case EdgeTop:
    case EdgeLeft | EdgeRight | EdgeTop:
        return SideBarTop;
    case EdgeLeft | EdgeTop:
        return wide ? SideBarTop : SideBarLeft;
    case EdgeRight | EdgeTop:
        return wide ? SideBarTop : SideBarRight;
    case EdgeLeft | EdgeBottom:
        return wide ? SideBarBottom : SideBarLeft;
    case EdgeRight | EdgeBottom:
        return wide ? SideBarBottom : SideBarRight;
    case EdgeLeft | EdgeRight | EdgeTop | EdgeBottom:
        return wide ? SideBarBottom : SideBarRight;
    // Covers an area touching no edge, only the right one, top and bottom together, or everything
    // but the left.
    default:
        return SideBarRight;
    }
}

void DockAreaWidget::toggleView(bool open)
{
    setVisible(open);
    emit viewToggled(open);
}

// Pins or unpins the area. Switching off moves the contents back, switching on an area that is
// already pinned only moves it to another side bar, and otherwise each open Pinnable dock widget
// gets its own auto-hide container.
void DockAreaWidget::setAutoHide(bool enable, SideBarLocation location, int tabIndex)
{
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return;
    if (!enable) {
        if (isAutoHide())
            d->autoHideDockContainer->moveContentsToParent();
        return;
    }
    if (isAutoHide()) {
        d->autoHideDockContainer->moveToNewSideBarLocation(location, tabIndex);
        return;
    }
    DockContainerWidget* container = dockContainer();
    if (!container)
        return;
    if (location == SideBarNone)
        location = calculateSideTabBarArea();
    int index = tabIndex;
    // Loops over a copy, since pinning may take dock widgets out of this area. Those without
    // Pinnable are passed over and use up no index.
    for (DockWidget* w : openedDockWidgets()) {
        if (!w->features().testFlag(DockWidget::Pinnable))
            continue;
        container->createAndSetupAutoHideContainer(location, w, index);
        // Keeps the order in the side bar: starting at 2, three dock widgets get 2, 3 and 4. A
        // negative index is passed on unchanged for each.
        if (index >= 0)
            ++index;
    }
}

void DockAreaWidget::toggleAutoHide(SideBarLocation location)
{
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return;
    setAutoHide(!isAutoHide(), location);
}

void DockAreaWidget::closeOtherAreas()
{
    if (DockContainerWidget* container = dockContainer())
        container->closeOtherAreas(this);
}

void DockAreaWidget::setFloating()
{
    d->titleBar->setAreaFloating();
}

void DockAreaWidget::saveState(QXmlStreamWriter& stream) const
{
    stream.writeStartElement(QStringLiteral("Area"));
    stream.writeAttribute(QStringLiteral("Tabs"), QString::number(d->contentsLayout->count()));
    DockWidget* current = currentDockWidget();
    // The current dock widget is stored by object name, or as an empty value if there is none.
    stream.writeAttribute(QStringLiteral("Current"), current ? current->objectName() : QString());
    // Written only when it differs from the default, so a missing attribute leaves a restored area
    // as constructed. Both this and Flags use base 16, which restoreState() has to match.
    if (d->allowedAreas != AllDockAreas)
        stream.writeAttribute(QStringLiteral("AllowedAreas"), QString::number(int(d->allowedAreas), 16));
    if (d->flags != AreaFlags())
        stream.writeAttribute(QStringLiteral("Flags"), QString::number(int(d->flags), 16));
    for (DockWidget* w : dockWidgets())
        w->saveState(stream);
    stream.writeEndElement();
}

// With testing set, the element is read and checked in the same way but nothing is created and
// createdWidget is left untouched. A missing name or a Closed value that is not a number fails the
// restore.
bool DockAreaWidget::restoreState(LayoutStateReader& stream, DockAreaWidget*& createdWidget, bool testing,
                                  DockContainerWidget* container)
{
    const QString currentName = stream.attributes().value(QStringLiteral("Current")).toString();
    DockManager* manager = container->dockManager();
    DockAreaWidget* area = nullptr;
    if (!testing) {
        area = new DockAreaWidget(manager, container);
        const QString allowed = stream.attributes().value(QStringLiteral("AllowedAreas")).toString();
        if (!allowed.isEmpty())
            area->setAllowedAreas(DockWidgetAreas(allowed.toInt(nullptr, 16)));
        const QString flags = stream.attributes().value(QStringLiteral("Flags")).toString();
        if (!flags.isEmpty())
            area->setDockAreaFlags(AreaFlags(flags.toInt(nullptr, 16)));
    }
    while (stream.readNextStartElement()) {
        if (stream.name() != QLatin1String("Widget"))
            continue;
        const QString name = stream.attributes().value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) {
            discardRestoredArea(area);
            return false;
        }
        bool ok = false;
        const bool closed = stream.attributes().value(QStringLiteral("Closed")).toInt(&ok) != 0;
        if (!ok) {
            discardRestoredArea(area);
            return false;
        }
        // Moves past the element's end so that the loop finds the next sibling. The attributes
        // have to be read before this.
        stream.skipCurrentElement();
        // A name the manager does not know is skipped without failing the restore.
        DockWidget* dockWidget = manager ? manager->findDockWidget(name) : nullptr;
        if (!dockWidget || testing)
            continue;
        // Released from its auto-hide container first, because it is about to join this area.
        if (AutoHideDockContainer* autoHide = dockWidget->autoHideDockContainer())
            autoHide->cleanupAndDelete();
        // Hidden while it fills, so that nothing flashes while a layout is rebuilt.
        area->hide();
        // Inserted without activation, so the order of insertion does not decide which one ends up
        // current.
        area->insertDockWidget(area->dockWidgetsCount(), dockWidget, false);
        dockWidget->setToggleViewActionChecked(!closed);
        dockWidget->setClosedState(closed);
        dockWidget->setProperty("close", closed);
        dockWidget->setProperty("dirty", false);
    }
    if (testing)
        return true;
    // If no saved dock widget was found, the empty area is dropped, yet the call still succeeds
    // with createdWidget set to null, which callers must expect.
    if (area->dockWidgetsCount() == 0) {
        delete area;
        area = nullptr;
    } else {
        // Only the name is noted on the area; the dock widget is not activated here.
        area->setProperty("currentDockWidget", currentName);
    }
    createdWidget = area;
    return true;
}
}
