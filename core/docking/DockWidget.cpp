/*
 * Implements a panel that wraps application content and can be docked in an area, shown in a
 * floating window or auto-hidden at a side bar. The closed flag in Private is the central state;
 * toggleView() compares it with the request, and toggleViewInternal() changes it, shows or hides
 * the panel, updates the action and the area, and emits the signals last. Container, floating
 * window and auto-hide container are not stored but derived through the dock area, so they are
 * null without one. The closing methods end either in toggleView(false) or in deferred deletion.
 */
#include "DockWidget.h"

#include "AutoHideDockContainer.h"
#include "AutoHideTab.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockComponentsFactory.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockSplitter.h"
#include "DockWidgetTab.h"
#include "FloatingDockContainer.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QXmlStreamWriter>

namespace kadock
{
struct DockWidget::Private
{
    DockWidget* q = nullptr;
    QBoxLayout* layout = nullptr;
    QWidget* widget = nullptr;
    // Guarded because the tab can be reparented away from this widget and then be deleted by its
    // new parent, hence the null checks around its uses.
    QPointer<DockWidgetTab> tabWidget;
    DockWidgetFeatures features = DefaultDockWidgetFeatures;
    QPointer<DockManager> dockManager;
    QPointer<DockAreaWidget> dockArea;
    QAction* toggleViewAction = nullptr;
    bool closed = false;
    // Set only while setWidget() has wrapped the content; the content then sits inside the scroll
    // area and not directly in the layout.
    QScrollArea* scrollArea = nullptr;
    Qt::ToolButtonStyle toolBarStyleDocked = Qt::ToolButtonIconOnly;
    Qt::ToolButtonStyle toolBarStyleFloating = Qt::ToolButtonTextUnderIcon;
    QSize toolBarIconSizeDocked = QSize(16, 16);
    QSize toolBarIconSizeFloating = QSize(24, 24);
    // Last value announced through topLevelChanged(), kept to suppress repeats.
    bool isFloatingTopLevel = false;
    MinimumSizeHintMode minimumSizeHintMode = MinimumSizeHintFixed;
    QPointer<AutoHideTab> sideTabWidget;
};

DockWidget::DockWidget(const QString& title, QWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->q = this;
    d->layout = new QBoxLayout(QBoxLayout::TopToBottom);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    setLayout(d->layout);
    setWindowTitle(title);
    // The initial title doubles as the object name, which saveState() writes as Name; later title
    // changes leave it alone.
    setObjectName(title);

    d->tabWidget = DockComponentsFactory::factory()->createDockWidgetTab(this);
    // Unassigned tabs live under their dock widget until an area takes them.
    d->tabWidget->setParent(this);
    d->tabWidget->hide();

    d->toggleViewAction = new QAction(title, this);
    d->toggleViewAction->setCheckable(true);
    // triggered() fires for user activation and not for setChecked(), so the code can sync the
    // check mark without toggling the view again.
    connect(d->toggleViewAction, &QAction::triggered, this, &DockWidget::toggleView);
    setToolbarFloatingStyle(false);

    if (DockManager::testDockingFlag(DockManager::FocusHighlighting))
        setFocusPolicy(Qt::ClickFocus);
}

DockWidget::~DockWidget()
{
    // The tab may have another parent by now, so Qt's child cleanup would not reach it; deleting
    // null is harmless.
    delete d->tabWidget.data();
}

void DockWidget::setToolbarFloatingStyle(bool)
{
    // No tool bar exists in this frame; the settings are kept for the manager.
}

// Replaced content is handed back without a parent instead of being deleted, so the caller owns it
// from then on. A null widget just empties the panel.
void DockWidget::setWidget(QWidget* widget, InsertMode insertMode)
{
    if (d->widget) {
        if (d->scrollArea) {
            d->layout->removeWidget(d->scrollArea);
            // takeWidget() has to come before the delete, since a scroll area destroys the widget
            // it holds.
            d->scrollArea->takeWidget();
            delete d->scrollArea;
            d->scrollArea = nullptr;
        } else {
            d->layout->removeWidget(d->widget);
        }
        d->widget->setParent(nullptr);
        d->widget = nullptr;
    }
    if (!widget)
        return;

    auto* scrollAreaWidget = qobject_cast<QAbstractScrollArea*>(widget);
    // Content that scrolls by itself gets no second scroll area around it.
    if (scrollAreaWidget || insertMode == ForceNoScrollArea) {
        d->layout->addWidget(widget);
        if (scrollAreaWidget && scrollAreaWidget->viewport())
            scrollAreaWidget->viewport()->setProperty("dockWidgetContent", true);
    } else {
        d->scrollArea = new QScrollArea(this);
        d->scrollArea->setObjectName(QStringLiteral("dockWidgetScrollArea"));
        d->scrollArea->setWidgetResizable(true);
        d->layout->addWidget(d->scrollArea);
        d->scrollArea->setWidget(widget);
    }
    d->widget = widget;
    d->widget->setProperty("dockWidgetContent", true);
}

QWidget* DockWidget::widget() const
{
    return d->widget;
}

DockWidgetTab* DockWidget::tabWidget() const
{
    return d->tabWidget;
}

QAction* DockWidget::toggleViewAction() const
{
    return d->toggleViewAction;
}

DockManager* DockWidget::dockManager() const
{
    return d->dockManager;
}

DockAreaWidget* DockWidget::dockAreaWidget() const
{
    return d->dockArea;
}

DockContainerWidget* DockWidget::dockContainer() const
{
    if (!d->dockArea)
        return nullptr;
    return d->dockArea->dockContainer();
}

AutoHideDockContainer* DockWidget::autoHideDockContainer() const
{
    return d->dockArea ? d->dockArea->autoHideDockContainer() : nullptr;
}

FloatingDockContainer* DockWidget::floatingDockContainer() const
{
    DockContainerWidget* container = dockContainer();
    return container ? container->floatingWidget() : nullptr;
}

bool DockWidget::isAutoHide() const
{
    return !d->sideTabWidget.isNull();
}

bool DockWidget::isClosed() const
{
    return d->closed;
}

bool DockWidget::isInFloatingContainer() const
{
    DockContainerWidget* container = dockContainer();
    return container && container->isFloating();
}

bool DockWidget::isFloating() const
{
    // A panel can be in a floating container without being its top-level panel, for example when
    // it shares the window; only the top-level one counts as floating.
    if (!isInFloatingContainer())
        return false;
    return dockContainer()->topLevelDockWidget() == this;
}

bool DockWidget::isCentralWidget() const
{
    return d->dockManager && d->dockManager->centralWidget() == this;
}

DockWidget::DockWidgetFeatures DockWidget::features() const
{
    // Features locked by the manager are masked out of the result, not out of the stored set:
    // 0x003 with 0x002 locked reads as 0x001.
    if (d->dockManager)
        return d->features & ~d->dockManager->lockedDockWidgetFeatures();
    return d->features;
}

void DockWidget::setFeatures(DockWidgetFeatures features)
{
    if (d->features == features)
        return;
    d->features = features;
    emit featuresChanged(d->features);
    if (d->tabWidget)
        d->tabWidget->onDockWidgetFeaturesChanged();
    if (d->dockArea)
        d->dockArea->onDockWidgetFeaturesChanged();
}

void DockWidget::setFeature(DockWidgetFeature flag, bool on)
{
    DockWidgetFeatures result = features();
    result.setFlag(flag, on);
    setFeatures(result);
}

void DockWidget::setDockManager(DockManager* manager)
{
    d->dockManager = manager;
    if (!manager)
        return;
    d->toolBarIconSizeDocked = manager->dockWidgetToolBarIconSize(false);
    d->toolBarIconSizeFloating = manager->dockWidgetToolBarIconSize(true);
    d->toolBarStyleDocked = manager->dockWidgetToolBarStyle(false);
    d->toolBarStyleFloating = manager->dockWidgetToolBarStyle(true);
    if (manager->property("TabOnBottom").toBool()) {
        setProperty("TabOnBottom", true);
        if (d->tabWidget)
            d->tabWidget->setProperty("TabOnBottom", true);
    }
}

void DockWidget::setDockArea(DockAreaWidget* area)
{
    d->dockArea = area;
    d->toggleViewAction->setChecked(area != nullptr && !isClosed());
    // setParent() also hides the widget, so a caller that wants it visible has to show it
    // afterwards.
    setParent(area);
}

void DockWidget::setToggleViewActionChecked(bool checked)
{
    // The previous blocking state is restored, so a caller that had already blocked the action
    // keeps it blocked.
    const bool blocked = d->toggleViewAction->blockSignals(true);
    d->toggleViewAction->setChecked(checked);
    d->toggleViewAction->blockSignals(blocked);
}

void DockWidget::setClosedState(bool closed)
{
    d->closed = closed;
}

QIcon DockWidget::icon() const
{
    return d->tabWidget ? d->tabWidget->icon() : QIcon();
}

void DockWidget::setIcon(const QIcon& icon)
{
    if (d->tabWidget)
        d->tabWidget->setIcon(icon);
    if (d->sideTabWidget)
        d->sideTabWidget->setIcon(icon);
}

void DockWidget::setMinimumSizeHintMode(MinimumSizeHintMode mode)
{
    d->minimumSizeHintMode = mode;
}

DockWidget::MinimumSizeHintMode DockWidget::minimumSizeHintMode() const
{
    return d->minimumSizeHintMode;
}

QSize DockWidget::minimumSizeHint() const
{
    // Without content the size is 60 by 40 in every mode, which also guards the dereferences
    // below.
    if (!d->widget)
        return QSize(60, 40);
    switch (d->minimumSizeHintMode) {
    case MinimumSizeHintFixed:
        return QSize(60, 40);
    case MinimumSizeHintFromDockWidgetMinimumSize:
        return minimumSize();
    case MinimumSizeHintFromContentMinimumSize:
        return d->widget->minimumSize();
    case MinimumSizeHintFromContent:
    default:
        return d->widget->minimumSizeHint();
    }
}

QList<QAction*> DockWidget::titleBarActions() const
{
    return QList<QAction*>();
}

void DockWidget::saveState(QXmlStreamWriter& stream) const
{
    stream.writeStartElement(QStringLiteral("Widget"));
    stream.writeAttribute(QStringLiteral("Name"), objectName());
    stream.writeAttribute(QStringLiteral("Closed"), QString::number(d->closed ? 1 : 0));
    stream.writeEndElement();
}

// Detaches the panel from its area and leaves it closed, hidden and without a Qt parent, so it is
// not destroyed along with the area. The tab is taken back for the same reason.
void DockWidget::flagAsUnassigned()
{
    d->closed = true;
    setParent(d->dockArea);
    setVisible(false);
    d->dockArea = nullptr;
    d->toggleViewAction->setChecked(false);
    setParent(nullptr);
    if (d->tabWidget)
        d->tabWidget->setParent(this);
}

void DockWidget::emitTopLevelChanged(bool floating)
{
    if (floating == d->isFloatingTopLevel)
        return;
    d->isFloatingTopLevel = floating;
    emit topLevelChanged(floating);
}

void DockWidget::emitTopLevelEventForWidget(DockWidget* dockWidget, bool floating)
{
    if (!dockWidget)
        return;
    if (dockWidget->dockAreaWidget())
        dockWidget->dockAreaWidget()->updateTitleBarVisibility();
    dockWidget->emitTopLevelChanged(floating);
}

// Returns false only when CustomCloseHandling leaves the decision to the receiver of
// closeRequested(); a forced close skips both the signal and that check. Without DeleteOnClose,
// closing merely hides the panel, so it can be opened again.
bool DockWidget::closeDockWidgetInternal(bool forceClose)
{
    if (!forceClose) {
        emit closeRequested();
        if (features().testFlag(CustomCloseHandling))
            return false;
    }
    if (!features().testFlag(DeleteOnClose)) {
        toggleView(false);
        return true;
    }
    if (isFloating()) {
        // A floating window with no other panel goes away with this one; with more panels it is
        // only hidden.
        FloatingDockContainer* floating = floatingDockContainer();
        if (floating->dockWidgets().count() == 1)
            floating->deleteLater();
        else
            floating->hide();
    }
    if (d->dockArea && d->dockArea->isAutoHide())
        d->dockArea->autoHideDockContainer()->cleanupAndDelete();
    if (d->dockManager)
        d->dockManager->removeDockWidget(this);
    // Deletion waits for the event loop, so the flag and the closed() signal below still work on a
    // live object.
    deleteLater();
    d->closed = true;
    emit closed();
    return true;
}

void DockWidget::toggleView(bool open)
{
    // True when the panel is already in the requested state: a second close does nothing, a second
    // open brings the panel to the front.
    if (open == !d->closed) {
        if (!open)
            return;
        if (d->dockArea && !d->closed && !d->dockArea->isAutoHide())
            d->dockArea->setCurrentDockWidget(this);
        if (isInFloatingContainer()) {
            window()->raise();
            window()->activateWindow();
        }
    } else {
        toggleViewInternal(open);
    }
    // An auto-hidden panel is also expanded when it was open already but collapsed.
    if (open && d->dockArea && d->dockArea->isAutoHide())
        d->dockArea->autoHideDockContainer()->collapseView(false);
}

void DockWidget::toggleViewInternal(bool open)
{
    DockContainerWidget* container = dockContainer();
    // Taken before anything changes, because opening this panel can end another panel's top-level
    // status in the same container; that panel is told below.
    DockWidget* previousTopLevel = container ? container->topLevelDockWidget() : nullptr;
    // Set before showing or hiding, since hideDockWidget() may close other panels whose own hiding
    // comes back to this one; toggleView(false) then finds it closed and stops.
    d->closed = !open;
    if (open)
        showDockWidget();
    else
        hideDockWidget();
    setToggleViewActionChecked(open);
    if (d->dockArea) {
        d->dockArea->toggleDockWidgetView(this, open);
        if (d->dockArea->isAutoHide())
            d->dockArea->autoHideDockContainer()->toggleView(open);
    }
    if (open && previousTopLevel)
        emitTopLevelEventForWidget(previousTopLevel, false);
    // Looked up again because showDockWidget() can have created a floating window for a panel that
    // had no area.
    container = dockContainer();
    if (container) {
        if (DockWidget* topLevel = container->topLevelDockWidget()) {
            if (topLevel->dockAreaWidget())
                topLevel->dockAreaWidget()->updateTitleBarVisibility();
            topLevel->emitTopLevelChanged(true);
        }
        if (FloatingDockContainer* floating = container->floatingWidget())
            floating->updateWindowTitle();
    }
    if (!open)
        emit closed();
    emit viewToggled(open);
}

void DockWidget::showDockWidget()
{
    if (!d->widget)
        return;
    if (!d->dockArea) {
        auto* floating = new FloatingDockContainer(this);
        floating->resize(d->widget->sizeHint());
        if (d->tabWidget)
            d->tabWidget->show();
        floating->show();
        floating->fitIntoScreen();
        return;
    }
    d->dockArea->setCurrentDockWidget(this);
    d->dockArea->toggleView(true);
    if (d->tabWidget)
        d->tabWidget->show();
    if (!d->dockArea->isAutoHide()) {
        // A hidden splitter would keep the area off screen, so the enclosing splitters are shown
        // one by one up to the first visible one.
        auto* splitter = internal::findParent<DockSplitter*>(d->dockArea);
        while (splitter && !splitter->isVisible()) {
            splitter->show();
            splitter = internal::findParent<DockSplitter*>(splitter);
        }
    }
    DockContainerWidget* container = dockContainer();
    if (container && container->isFloating()) {
        if (FloatingDockContainer* floating = container->floatingWidget())
            floating->show();
    }
    if (d->dockArea->isAutoHide() && container && container->openedDockWidgets().isEmpty() && d->dockManager
        && !d->dockManager->isRestoringState())
        d->dockArea->autoHideDockContainer()->show();
}

void DockWidget::hideDockWidget()
{
    if (d->tabWidget)
        d->tabWidget->hide();
    if (d->dockArea && d->dockArea->currentDockWidget() == this) {
        // Another open panel of the area takes over; if there is none, the area is asked to hide.
        DockWidget* next = d->dockArea->nextOpenDockWidget(this);
        if (next)
            d->dockArea->setCurrentDockWidget(next);
        else
            d->dockArea->hideAreaWithNoVisibleContent();
    }
    DockContainerWidget* container = dockContainer();
    // Once a container other than the manager has no open panel left, its auto-hidden panels are
    // closed too. During a restore this is skipped.
    if (container && d->dockManager && container != d->dockManager && !d->dockManager->isRestoringState()
        && container->openedDockWidgets().isEmpty()) {
        const QList<DockWidget*> others = container->dockWidgets();
        for (DockWidget* other : others) {
            if (other != this && other->isAutoHide())
                other->toggleView(false);
        }
    }
    // The content is gone after this, and showDockWidget() does nothing until setWidget() supplies
    // a new one.
    if (features().testFlag(DeleteContentOnClose) && d->widget) {
        if (d->scrollArea) {
            d->scrollArea->takeWidget();
            delete d->scrollArea;
            d->scrollArea = nullptr;
        }
        d->widget->deleteLater();
        d->widget = nullptr;
    }
}

void DockWidget::setSideTabWidget(AutoHideTab* sideTab)
{
    d->sideTabWidget = sideTab;
}

AutoHideTab* DockWidget::sideTabWidget() const
{
    return d->sideTabWidget;
}

void DockWidget::setAsCurrentTab()
{
    if (d->dockArea && !isClosed())
        d->dockArea->setCurrentDockWidget(this);
}

void DockWidget::raise()
{
    if (isClosed())
        return;
    if (d->dockArea)
        d->dockArea->setCurrentDockWidget(this);
    if (isInFloatingContainer()) {
        window()->raise();
        window()->activateWindow();
    }
}

void DockWidget::setFloating()
{
    if (isClosed())
        return;
    if (isAutoHide()) {
        if (d->dockArea)
            d->dockArea->titleBar()->setAreaFloating();
    } else if (d->tabWidget) {
        // Called by name, so detachDockWidget must be a slot or invokable; otherwise nothing
        // happens. The direct connection makes it run before this method returns.
        QMetaObject::invokeMethod(d->tabWidget, "detachDockWidget", Qt::DirectConnection);
    }
}

void DockWidget::deleteDockWidget()
{
    // Unlike closing with DeleteOnClose, this path checks no feature and emits no closed() itself.
    if (d->dockManager)
        d->dockManager->removeDockWidget(this);
    deleteLater();
    d->closed = true;
}

void DockWidget::closeDockWidget()
{
    // Forced: no closeRequested() is emitted and CustomCloseHandling is not consulted.
    closeDockWidgetInternal(true);
}

void DockWidget::requestCloseDockWidget()
{
    // Without either feature the panel is hidden directly and closeRequested() is not emitted.
    if (features().testFlag(DeleteOnClose) || features().testFlag(CustomCloseHandling))
        closeDockWidgetInternal(false);
    else
        toggleView(false);
}

void DockWidget::showFullScreen()
{
    if (isFloating())
        dockContainer()->floatingWidget()->showFullScreen();
    else
        QFrame::showFullScreen();
}

void DockWidget::showNormal()
{
    if (isFloating())
        dockContainer()->floatingWidget()->showNormal();
    else
        QFrame::showNormal();
}

void DockWidget::setAutoHide(bool enable, SideBarLocation location, int tabIndex)
{
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return;
    // A panel that is not auto-hidden counts as being at SideBarNone, so disabling with the
    // default location matches both tests and returns at once.
    const SideBarLocation current = isAutoHide() ? autoHideDockContainer()->sideBarLocation() : SideBarNone;
    if (enable == isAutoHide() && location == current)
        return;
    if (!enable) {
        if (d->dockArea)
            d->dockArea->setAutoHide(false);
        return;
    }
    if (isAutoHide()) {
        autoHideDockContainer()->moveToNewSideBarLocation(location, tabIndex);
        return;
    }
    if (!d->dockArea || !dockContainer())
        return;
    // The area picks a side only when the caller named none.
    if (location == SideBarNone)
        location = d->dockArea->calculateSideTabBarArea();
    dockContainer()->createAndSetupAutoHideContainer(location, this, tabIndex);
}

void DockWidget::toggleAutoHide(SideBarLocation location)
{
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return;
    setAutoHide(!isAutoHide(), location);
}

bool DockWidget::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Hide:
        emit visibilityChanged(false);
        break;
    case QEvent::Show:
        // A panel shown entirely left of or above the origin is reported as not visible: x -200
        // and width 100 give a right edge of -101.
        emit visibilityChanged(geometry().right() >= 0 && geometry().bottom() >= 0);
        break;
    case QEvent::WindowTitleChange: {
        // The constructor's setWindowTitle() arrives here before the tab and the action exist,
        // hence the null checks. titleChanged() comes last, when the labels have been updated.
        const QString title = windowTitle();
        if (d->tabWidget)
            d->tabWidget->setText(title);
        if (d->sideTabWidget)
            d->sideTabWidget->setText(title);
        if (d->toggleViewAction)
            d->toggleViewAction->setText(title);
        if (d->dockArea)
            d->dockArea->markTitleBarMenuOutdated();
        if (FloatingDockContainer* floating = floatingDockContainer())
            floating->updateWindowTitle();
        emit titleChanged(title);
        break;
    }
    default:
        break;
    }
    return QFrame::event(e);
}
}
