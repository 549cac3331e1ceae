/*
 * Implements the panel that a side tab opens and closes over the dock container's content. The
 * tab's press leads to collapseView(), which sizes and shows the panel and watches the whole
 * application through an event filter until it is hidden again. updateSize() derives the geometry
 * from the side bar location, the container's content rectangle and the wanted size in Private;
 * dragging the resize handle writes that wanted size back. Moving to another bar goes through
 * AutoHideSideBar, which calls back into setSideBarLocation().
 */
#include "AutoHideDockContainer.h"

#include "AutoHideSideBar.h"
#include "AutoHideTab.h"
#include "DockAreaWidget.h"
#include "DockComponentsFactory.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockWidget.h"
#include "FloatingDockContainer.h"
#include "ResizeHandle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QXmlStreamWriter>

namespace kadock
{
namespace
{
// The handle sits on the edge facing away from the bar: a panel at the top bar grows downwards, so
// it is dragged at its bottom edge. The default serves the right bar and SideBarNone.
Qt::Edge edgeFromSideTabBarArea(SideBarLocation location)
{
    switch (location) {
    case SideBarTop:
        return Qt::BottomEdge;
    case SideBarLeft:
        return Qt::RightEdge;
    case SideBarBottom:
        return Qt::TopEdge;
    default:
        return Qt::LeftEdge;
    }
}

// Index in the box layout: 1 puts the handle behind the dock area (top and left bars), 0 in front
// of it.
int resizeHandleLayoutPosition(SideBarLocation location)
{
    return (location == SideBarTop || location == SideBarLeft) ? 1 : 0;
}
}

struct AutoHideDockContainer::Private
{
    DockAreaWidget* dockArea = nullptr;
    // Guarded pointer: it turns null when the dock widget is deleted elsewhere, hence the null
    // checks before its uses.
    QPointer<DockWidget> dockWidget;
    SideBarLocation sideTabBarArea = SideBarNone;
    QBoxLayout* layout = nullptr;
    ResizeHandle* resizeHandle = nullptr;
    // The wanted size, which may exceed what fits. Only the extent away from the bar counts: the
    // height at top and bottom bars, the width at the others.
    QSize size;
    QPointer<AutoHideTab> sideTab;
    // Starts as the dock widget's own size; updateSize() then overwrites only the extent in use. A
    // 300x200 widget at the left bar keeps its 200 here, ready as the height if the panel moves to
    // the top bar.
    QSize sizeCache;

    bool isHorizontal() const { return internal::isHorizontalSideBarLocation(sideTabBarArea); }
};

AutoHideDockContainer::AutoHideDockContainer(DockWidget* dockWidget, SideBarLocation area, DockContainerWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    hide();
    d->sideTabBarArea = area;
    // Created without a parent. The tab is not a child of the panel, so the destructor deletes it
    // explicitly.
    d->sideTab = DockComponentsFactory::factory()->createDockWidgetSideTab(nullptr);
    connect(d->sideTab, &QPushButton::pressed, this, &AutoHideDockContainer::toggleCollapseState);
    d->dockArea = new DockAreaWidget(dockWidget->dockManager(), parent);
    d->dockArea->setObjectName(QStringLiteral("autoHideDockArea"));
    d->dockArea->setAutoHideDockContainer(this);
    setObjectName(QStringLiteral("autoHideDockContainer"));
    d->layout = new QBoxLayout(d->isHorizontal() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    setLayout(d->layout);
    d->resizeHandle = new ResizeHandle(edgeFromSideTabBarArea(area), this);
    d->resizeHandle->setMinResizeSize(64);
    d->resizeHandle->setOpaqueResize(DockManager::testDockingFlag(DockManager::LiveSplitterResize));
    d->size = d->dockArea->size();
    d->sizeCache = dockWidget->size();
    addDockWidget(dockWidget);
    parent->registerAutoHideWidget(this);
    // The dock area has to be in the layout before the handle, or position 1 would not lie behind
    // it.
    d->layout->addWidget(d->dockArea);
    d->layout->insertWidget(resizeHandleLayoutPosition(area), d->resizeHandle);
}

AutoHideDockContainer::~AutoHideDockContainer()
{
    // The filter may still be installed if the panel is destroyed while expanded.
    qApp->removeEventFilter(this);
    if (DockContainerWidget* container = dockContainer())
        container->removeAutoHideWidget(this);
    delete d->sideTab.data();
}

AutoHideSideBar* AutoHideDockContainer::autoHideSideBar() const
{
    // The bar the tab really sits in wins; the container's bar for the stored location serves a
    // tab that is not inserted yet.
    if (d->sideTab && d->sideTab->sideBar())
        return d->sideTab->sideBar();
    DockContainerWidget* container = dockContainer();
    return container ? container->autoHideSideBar(d->sideTabBarArea) : nullptr;
}

AutoHideTab* AutoHideDockContainer::autoHideTab() const
{
    return d->sideTab;
}

DockWidget* AutoHideDockContainer::dockWidget() const
{
    return d->dockWidget;
}

int AutoHideDockContainer::tabIndex() const
{
    return d->sideTab ? d->sideTab->tabIndex() : -1;
}

void AutoHideDockContainer::addDockWidget(DockWidget* dockWidget)
{
    if (d->dockWidget)
        d->dockArea->removeDockWidget(d->dockWidget);
    d->dockWidget = dockWidget;
    d->sideTab->setDockWidget(dockWidget);
    DockAreaWidget* oldArea = dockWidget->dockAreaWidget();
    DockManager* manager = dockWidget->dockManager();
    // While a saved state is being restored, neither the old area's size is taken over nor the
    // widget removed from it. Otherwise an area of 300x400 gives a wanted size of 316x416.
    if (oldArea && manager && !manager->isRestoringState()) {
        d->size = oldArea->size() + QSize(16, 16);
        oldArea->removeDockWidget(dockWidget);
    }
    d->dockArea->addDockWidget(dockWidget);
    updateSize();
    d->dockArea->resize(size());
}

SideBarLocation AutoHideDockContainer::sideBarLocation() const
{
    return d->sideTabBarArea;
}

void AutoHideDockContainer::setSideBarLocation(SideBarLocation sideBarLocation)
{
    if (d->sideTabBarArea == sideBarLocation)
        return;
    d->sideTabBarArea = sideBarLocation;
    // Both the layout direction and the handle's place in it depend on the side, so the handle is
    // taken out and inserted anew.
    d->layout->removeWidget(d->resizeHandle);
    d->layout->setDirection(d->isHorizontal() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    d->layout->insertWidget(resizeHandleLayoutPosition(sideBarLocation), d->resizeHandle);
    d->resizeHandle->setHandlePosition(edgeFromSideTabBarArea(sideBarLocation));
    internal::repolishStyle(this, internal::RepolishDirectChildren);
}

DockAreaWidget* AutoHideDockContainer::dockAreaWidget() const
{
    return d->dockArea;
}

DockContainerWidget* AutoHideDockContainer::dockContainer() const
{
    return internal::findParent<DockContainerWidget*>(this);
}

void AutoHideDockContainer::moveContentsToParent()
{
    // Calling this first works because the deletion is only scheduled: the members and the parent
    // chain stay usable until control returns to the event loop.
    cleanupAndDelete();
    if (!d->dockWidget)
        return;
    d->dockWidget->setDockArea(nullptr);
    DockContainerWidget* container = dockContainer();
    if (!container)
        return;
    DockWidgetArea area = LeftDockWidgetArea;
    switch (d->sideTabBarArea) {
    case SideBarTop:
        area = TopDockWidgetArea;
        break;
    case SideBarRight:
        area = RightDockWidgetArea;
        break;
    case SideBarBottom:
        area = BottomDockWidgetArea;
        break;
    default:
        break;
    }
    container->addDockWidget(area, d->dockWidget);
}

void AutoHideDockContainer::cleanupAndDelete()
{
    // The tab leaves the bar and loses its parent here, so the bar no longer shows it while the
    // panel waits for deletion. Without a dock widget the tab is left to the destructor.
    if (d->dockWidget && d->sideTab) {
        d->sideTab->removeFromSideBar();
        d->sideTab->setParent(nullptr);
        d->sideTab->hide();
    }
    hide();
    deleteLater();
}

void AutoHideDockContainer::toggleView(bool enable)
{
    // Enabling brings back only the tab; the panel stays collapsed until the tab is pressed.
    if (enable) {
        if (d->sideTab)
            d->sideTab->show();
        return;
    }
    if (d->sideTab)
        d->sideTab->hide();
    hide();
    qApp->removeEventFilter(this);
}

void AutoHideDockContainer::collapseView(bool enable)
{
    if (enable) {
        hide();
        qApp->removeEventFilter(this);
    } else {
        // The geometry and the handle's limit are brought up to date before showing, since the
        // filter that follows container resizes is not installed while the panel is collapsed.
        // raise() puts the panel above its siblings.
        updateSize();
        updateResizeHandleSizeLimitMax();
        raise();
        show();
        if (DockManager* manager = d->dockWidget ? d->dockWidget->dockManager() : nullptr)
            manager->setDockWidgetFocused(d->dockWidget);
        qApp->installEventFilter(this);
    }
    if (d->sideTab)
        d->sideTab->updateStyle();
}

void AutoHideDockContainer::toggleCollapseState()
{
    collapseView(isVisible());
}

void AutoHideDockContainer::setSize(int size)
{
    if (d->isHorizontal())
        d->size.setHeight(size);
    else
        d->size.setWidth(size);
    // Limits only the widget's geometry; d->size keeps the requested value.
    updateSize();
}

void AutoHideDockContainer::resetToInitialDockWidgetSize()
{
    setSize(orientation() == Qt::Horizontal ? d->sizeCache.height() : d->sizeCache.width());
}

Qt::Orientation AutoHideDockContainer::orientation() const
{
    return d->isHorizontal() ? Qt::Horizontal : Qt::Vertical;
}

void AutoHideDockContainer::moveToNewSideBarLocation(SideBarLocation location, int index)
{
    if (location == d->sideTabBarArea && index == tabIndex())
        return;
    // Read before the move, because addAutoHideWidget() changes the location and with it the
    // orientation. Only a change between horizontal and vertical needs another extent from
    // sizeCache.
    const Qt::Orientation oldOrientation = orientation();
    DockContainerWidget* container = dockContainer();
    AutoHideSideBar* bar = container ? container->autoHideSideBar(location) : nullptr;
    if (!bar)
        return;
    bar->addAutoHideWidget(this, index);
    if (bar->orientation() != oldOrientation)
        resetToInitialDockWidgetSize();
}

void AutoHideDockContainer::updateSize()
{
    DockContainerWidget* container = dockContainer();
    if (!container)
        return;
    // Along the bar the panel fills the content rectangle; away from it at least 30 pixels stay
    // uncovered. With a content height of 600, a wanted height of 700 becomes 570.
    const QRect rect = container->contentRect();
    switch (d->sideTabBarArea) {
    case SideBarTop:
        resize(rect.width(), qMin(rect.height() - 30, d->size.height()));
        move(rect.topLeft());
        break;
    case SideBarLeft:
        resize(qMin(d->size.width(), rect.width() - 30), rect.height());
        move(rect.topLeft());
        break;
    case SideBarRight: {
        resize(qMin(d->size.width(), rect.width() - 30), rect.height());
        QPoint p = rect.topRight();
        // QRect's right edge is its last pixel, hence the 1: in a content 800 wide starting at 0,
        // a panel of 200 goes to 799 - 199 = 600. The resize must come first, as width() is the
        // new width.
        p.rx() -= width() - 1;
        move(p);
        break;
    }
    case SideBarBottom: {
        resize(rect.width(), qMin(rect.height() - 30, d->size.height()));
        QPoint p = rect.bottomLeft();
        p.ry() -= height() - 1;
        move(p);
        break;
    }
    default:
        break;
    }
    if (d->isHorizontal())
        d->sizeCache.setHeight(height());
    else
        d->sizeCache.setWidth(width());
}

void AutoHideDockContainer::updateResizeHandleSizeLimitMax()
{
    DockContainerWidget* container = dockContainer();
    if (!container)
        return;
    const QRect rect = container->contentRect();
    // Keeps the same 30 pixels free as updateSize(), so a drag cannot go beyond what that would
    // allow.
    d->resizeHandle->setMaxResizeSize((d->resizeHandle->orientation() == Qt::Horizontal ? rect.width() : rect.height())
                                      - 30);
}

void AutoHideDockContainer::saveState(QXmlStreamWriter& stream) const
{
    stream.writeStartElement(QStringLiteral("Widget"));
    stream.writeAttribute(QStringLiteral("Name"), d->dockWidget ? d->dockWidget->objectName() : QString());
    stream.writeAttribute(QStringLiteral("Closed"),
                          QString::number(d->dockWidget && d->dockWidget->isClosed() ? 1 : 0));
    // Stores the wanted extent rather than the limited one on screen, so a small window does not
    // shrink the saved panel.
    stream.writeAttribute(QStringLiteral("Size"),
                          QString::number(d->isHorizontal() ? d->size.height() : d->size.width()));
    stream.writeEndElement();
}

bool AutoHideDockContainer::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, this sees the resizing of any widget, the container's
    // included. During a drag of the handle it must stay out, or updateSize() would put back the
    // size from before the drag step.
    if (event->type() == QEvent::Resize) {
        if (!d->resizeHandle->isResizing())
            updateSize();
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press on the panel's own tab is left alone: collapsing here would make the tab's
        // toggle open the panel again right away.
        if (widget && widget != d->sideTab) {
            DockContainerWidget* container = dockContainer();
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
            const bool insideThis = rect().contains(mapFromGlobal(global));
            const bool insideContainer = container && container->rect().contains(container->mapFromGlobal(global));
            // Presses outside the container, in another window for example, leave the panel open.
            // The event is not consumed, so the press that closes the panel still reaches its
            // target.
            if (!insideThis && insideContainer)
                collapseView(true);
        }
    } else if (event->type() == internal::floatingWidgetDragStartEvent()) {
        DockContainerWidget* container = dockContainer();
        FloatingDockContainer* ownFloating = container ? container->floatingWidget() : nullptr;
        // Dragging the floating window that holds this panel keeps it open; the drag of any other
        // one collapses it.
        if (watched != ownFloating)
            collapseView(true);
    } else if (event->type() == internal::dockedWidgetDragStartEvent()) {
        collapseView(true);
    }
    return QFrame::eventFilter(watched, event);
}

bool AutoHideDockContainer::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Hide:
        if (DockContainerWidget* container = dockContainer())
            container->handleAutoHideWidgetEvent(event, this);
        break;
    case QEvent::MouseButtonPress:
        // Clicks on the panel never reach what lies below it.
        return true;
    default:
        break;
    }
    return QFrame::event(event);
}

void AutoHideDockContainer::leaveEvent(QEvent* event)
{
    // A leave event that arrives with the cursor still inside the panel's rectangle is not
    // reported to the container.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        if (DockContainerWidget* container = dockContainer())
            container->handleAutoHideWidgetEvent(event, this);
    }
    QFrame::leaveEvent(event);
}

void AutoHideDockContainer::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Only a drag of the handle changes the wanted size. A panel limited from 700 to 570 by a
    // small window therefore returns to 700 when the window grows.
    if (d->resizeHandle->isResizing()) {
        d->size = size();
        updateResizeHandleSizeLimitMax();
    }
}
}
