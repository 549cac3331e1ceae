/*
 * Turns mouse input on a side bar button into panel toggling, dragging and menu commands for one
 * dock widget. Presses and hover events are handed to the DockContainerWidget. A left press arms a
 * drag, a move that goes far enough creates a FloatingDragPreview, later moves shift it and the
 * release finishes it; dragState carries this progress from handler to handler. Call
 * setDockWidget() before setSideBar(), because the icon-only choice made there depends on the
 * icon.
 */
#include "AutoHideTab.h"

#include "AutoHideDockContainer.h"
#include "AutoHideSideBar.h"
#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockWidget.h"
#include "FloatingDragPreview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>

namespace kadock
{
struct AutoHideTab::Private
{
    // Becomes null by itself when the dock widget is destroyed, so the slots and handlers test it
    // before use.
    QPointer<DockWidget> dockWidget;
    AutoHideSideBar* sideBar = nullptr;
    Qt::Orientation orientation = Qt::Vertical;
    QElapsedTimer timeSinceHoverMousePress;
    bool mousePressed = false;
    DragState dragState = DragInactive;
    QPoint globalDragStartMousePosition;
    QPoint dragStartMousePosition;
    // Set when a drag starts and not cleared afterwards, so use it just while dragState is
    // DragFloatingWidget.
    IFloatingWidget* floatingWidget = nullptr;
    Qt::Orientation dragStartOrientation = Qt::Vertical;

    DockContainerWidget* dockContainer() const { return dockWidget ? dockWidget->dockContainer() : nullptr; }
};

AutoHideTab::AutoHideTab(QWidget* parent)
    : PushButton(parent)
    , d(new Private)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
}

AutoHideTab::~AutoHideTab() = default;

void AutoHideTab::updateStyle()
{
    internal::repolishStyle(this, internal::RepolishDirectChildren);
    update();
}

// Falls back to SideBarLeft when the tab is in no bar, so the result does not prove that there is
// one.
SideBarLocation AutoHideTab::sideBarLocation() const
{
    return d->sideBar ? d->sideBar->sideBarLocation() : SideBarLeft;
}

void AutoHideTab::setOrientation(Qt::Orientation orientation)
{
    d->orientation = orientation;
    if (orientation == Qt::Horizontal) {
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        setButtonOrientation(PushButton::Horizontal);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
        setButtonOrientation(PushButton::VerticalTopToBottom);
    }
    updateStyle();
}

Qt::Orientation AutoHideTab::orientation() const
{
    return d->orientation;
}

bool AutoHideTab::isActiveTab() const
{
    return d->dockWidget && d->dockWidget->autoHideDockContainer()
           && d->dockWidget->autoHideDockContainer()->isVisible();
}

DockWidget* AutoHideTab::dockWidget() const
{
    return d->dockWidget;
}

// Null is ignored and leaves the former dock widget in place. The tooltip keeps the title readable
// when setSideBar() blanks the text.
void AutoHideTab::setDockWidget(DockWidget* dockWidget)
{
    if (!dockWidget)
        return;
    d->dockWidget = dockWidget;
    setText(dockWidget->windowTitle());
    setIcon(dockWidget->icon());
    setToolTip(dockWidget->windowTitle());
}

bool AutoHideTab::iconOnly() const
{
    return DockManager::testAutoHideFlag(DockManager::AutoHideTabIcons) && !icon().isNull();
}

AutoHideSideBar* AutoHideTab::sideBar() const
{
    return d->sideBar;
}

// An icon-only tab is laid out horizontally whatever edge the bar is on; otherwise the orientation
// follows the bar. Null just forgets the bar and keeps the last orientation.
void AutoHideTab::setSideBar(AutoHideSideBar* sideTabBar)
{
    d->sideBar = sideTabBar;
    if (!sideTabBar)
        return;
    if (iconOnly()) {
        setText(QString());
        setOrientation(Qt::Horizontal);
    } else {
        setOrientation(internal::isHorizontalSideBarLocation(sideTabBar->sideBarLocation()) ? Qt::Horizontal
                                                                                            : Qt::Vertical);
    }
}

void AutoHideTab::removeFromSideBar()
{
    if (!d->sideBar)
        return;
    // The bar pointer is needed for this call, so it is cleared afterwards; from then on
    // tabIndex() gives -1.
    d->sideBar->removeTab(this);
    setSideBar(nullptr);
}

int AutoHideTab::tabIndex() const
{
    return d->sideBar ? d->sideBar->indexOfTab(*this) : -1;
}

void AutoHideTab::onAutoHideToActionClicked()
{
    const int location = sender()->property("Location").toInt();
    if (d->dockWidget)
        d->dockWidget->setAutoHide(true, SideBarLocation(location));
}

void AutoHideTab::setDockWidgetFloating()
{
    if (d->dockWidget)
        d->dockWidget->setFloating();
}

void AutoHideTab::unpinDockWidget()
{
    if (d->dockWidget)
        d->dockWidget->setAutoHide(false);
}

void AutoHideTab::requestCloseDockWidget()
{
    if (d->dockWidget)
        d->dockWidget->requestCloseDockWidget();
}

bool AutoHideTab::event(QEvent* event)
{
    if (DockManager::testAutoHideFlag(DockManager::AutoHideShowOnHover)
        && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (DockContainerWidget* container = d->dockContainer())
            container->handleAutoHideWidgetEvent(event, this);
    }
    return PushButton::event(event);
}

void AutoHideTab::contextMenuEvent(QContextMenuEvent* ev)
{
    ev->accept();
    d->globalDragStartMousePosition = ev->globalPos();
    d->dragStartMousePosition = ev->pos();
    if (!d->dockWidget)
        return;
    const DockWidget::DockWidgetFeatures features = d->dockWidget->features();
    QMenu menu(this);
    QAction* detach = menu.addAction(tr("Detach"), this, SLOT(setDockWidgetFloating()));
    detach->setEnabled(features.testFlag(DockWidget::Floatable));
    QMenu* pinTo = menu.addMenu(tr("Pin To..."));
    pinTo->setEnabled(features.testFlag(DockWidget::Pinnable));
    // The list position is stored as "Location" and cast to SideBarLocation in
    // onAutoHideToActionClicked(), so the order of the names has to match the values of that enum.
    const QStringList names = {tr("Top"), tr("Left"), tr("Right"), tr("Bottom")};
    for (int i = 0; i < names.count(); ++i) {
        QAction* action = pinTo->addAction(names.at(i), this, SLOT(onAutoHideToActionClicked()));
        action->setProperty("Location", i);
        action->setEnabled(i != sideBarLocation());
    }
    menu.addAction(tr("Unpin (Dock)"), this, SLOT(unpinDockWidget()));
    menu.addSeparator();
    QAction* close = menu.addAction(tr("Close"), this, SLOT(requestCloseDockWidget()));
    close->setEnabled(features.testFlag(DockWidget::Closable));
    menu.exec(ev->globalPos());
}

void AutoHideTab::mousePressEvent(QMouseEvent* ev)
{
    DockContainerWidget* container = d->dockContainer();
    // A press that does not come from the window system is forwarded at once and starts the timer.
    // Real presses in the next 500 ms are held back from the container, so that they can't reverse
    // what the first one did: after a sent press at 0 ms, a click at 300 ms is held back and one
    // at 600 ms goes through. While the timer has never been started, real clicks are forwarded
    // directly. A press that is held back can still start a drag.
    if (!ev->spontaneous()) {
        d->timeSinceHoverMousePress.restart();
        if (container)
            container->handleAutoHideWidgetEvent(ev, this);
    } else if (!d->timeSinceHoverMousePress.isValid() || d->timeSinceHoverMousePress.hasExpired(500)) {
        if (container)
            container->handleAutoHideWidgetEvent(ev, this);
    }
    if (ev->button() == Qt::LeftButton) {
        ev->accept();
        d->mousePressed = true;
        d->globalDragStartMousePosition = ev->globalPos();
        d->dragStartMousePosition = ev->pos();
        d->dragState = DragMousePressed;
    }
    PushButton::mousePressEvent(ev);
}

void AutoHideTab::mouseReleaseEvent(QMouseEvent* ev)
{
    if (ev->button() == Qt::LeftButton) {
        d->mousePressed = false;
        const DragState previous = d->dragState;
        d->globalDragStartMousePosition = QPoint();
        d->dragStartMousePosition = QPoint();
        d->dragState = DragInactive;
        if (previous == DragFloatingWidget) {
            ev->accept();
            if (d->floatingWidget)
                d->floatingWidget->finishDragging();
            // The drop may have put the panel on a bar with the other orientation, where its
            // present size does not fit, so it returns to its initial size.
            if (d->dockWidget && d->dockWidget->isAutoHide() && d->orientation != d->dragStartOrientation)
                d->dockWidget->autoHideDockContainer()->resetToInitialDockWidgetSize();
        }
    }
    PushButton::mouseReleaseEvent(ev);
}

void AutoHideTab::mouseMoveEvent(QMouseEvent* ev)
{
    // Reached when the button is no longer down or the drag was cancelled; either way a new press
    // is needed before dragging can start.
    if (!(ev->buttons() & Qt::LeftButton) || d->dragState == DragInactive) {
        d->dragState = DragInactive;
        PushButton::mouseMoveEvent(ev);
        return;
    }
    if (d->dragState == DragFloatingWidget) {
        if (d->floatingWidget)
            d->floatingWidget->moveFloating();
        PushButton::mouseMoveEvent(ev);
        return;
    }
    const QPoint inParent = parentWidget()->mapFromGlobal(ev->globalPos());
    const bool outside = inParent.x() < 0 || inParent.x() > parentWidget()->rect().right();
    // Vertical travel is measured against the drag distance, while leaving the parent sideways is
    // enough by itself. With a distance of 10, moving 4 down inside the parent does nothing and
    // moving 12 down goes on.
    if (qAbs(ev->globalPos().y() - d->globalDragStartMousePosition.y()) < DockManager::startDragDistance() && !outside)
        return;
    if (!d->dockWidget)
        return;
    const DockWidget::DockWidgetFeatures features = d->dockWidget->features();
    if (!features.testFlag(DockWidget::Floatable) && !features.testFlag(DockWidget::Movable))
        return;
    DockAreaWidget* area = d->dockWidget->dockAreaWidget();
    AutoHideDockContainer* autoHide = d->dockWidget->autoHideDockContainer();
    if (!area || !autoHide)
        return;
    d->dragState = DragFloatingWidget;
    auto* preview = new FloatingDragPreview(area);
    QPointer<AutoHideTab> self(this);
    // Resetting the state here keeps the later release from calling finishDragging() on a
    // cancelled preview.
    connect(preview, &FloatingDragPreview::draggingCanceled, this, [self]() {
        if (self)
            self->d->dragState = DragInactive;
    });
    // The press position is relative to the tab, not the panel, so the grip is moved to 10 pixels
    // inside the panel's edge at the bar. For a panel 300 wide on the right, right() is 299 and x
    // becomes 289.
    QPoint start = d->dragStartMousePosition;
    const QRect containerRect = autoHide->rect();
    switch (sideBarLocation()) {
    case SideBarLeft:
        start.setX(containerRect.left() + 10);
        break;
    case SideBarRight:
        start.setX(containerRect.right() - 10);
        break;
    case SideBarTop:
        start.setY(containerRect.top() + 10);
        break;
    case SideBarBottom:
        start.setY(containerRect.bottom() - 10);
        break;
    default:
        break;
    }
    d->dragStartOrientation = autoHide->orientation();
    preview->startFloating(start, area->size(), DragFloatingWidget, this);
    if (DockManager* manager = d->dockWidget->dockManager())
        manager->containerOverlay()->setAllowedAreas(OuterDockAreas);
    d->floatingWidget = preview;
    // Posted, so the dock widget gets it once control is back in the event loop; Qt owns the event
    // from here.
    QApplication::postEvent(d->dockWidget, new QEvent(internal::dockedWidgetDragStartEvent()));
}
}
