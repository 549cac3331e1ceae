/*
 * Shows a window that tracks the cursor while a dock widget or area is dragged, and turns the
 * release into a drop, a new floating window or no change. Each move refreshes the two overlays
 * owned by the dock manager and remembers the container under the cursor; finishDragging reads
 * both back to choose the target. The content is not moved before the release, so cancelling only
 * hides the overlays and closes the window. Escape, or the application losing its active state,
 * cancels the drag.
 */
#include "FloatingDragPreview.h"

#include "AutoHideDockContainer.h"
#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockWidget.h"
#include "FloatingDockContainer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>

namespace kadock
{
struct FloatingDragPreview::Private
{
    // Either a DockWidget or a DockAreaWidget; qobject_cast tells them apart wherever the two
    // differ.
    QWidget* content = nullptr;
    DockWidget::DockWidgetFeatures contentFeatures;
    // The area the drag would leave empty: the dragged area itself, or the one whose only open
    // dock widget is dragged. Null while other open tabs stay behind, so that area remains a valid
    // drop target.
    DockAreaWidget* contentSourceArea = nullptr;
    QPoint dragStartMousePosition;
    QPointer<DockManager> dockManager;
    // Null when the cursor is over no container, over the source area without a container drop
    // area, or once the container is destroyed; finishDragging then makes the content float.
    QPointer<DockContainerWidget> dropContainer;
    bool hidden = false;
    QPixmap contentPixmap;
    bool canceled = false;

    bool isContentFloatable() const { return contentFeatures.testFlag(DockWidget::Floatable); }
};

FloatingDragPreview::FloatingDragPreview(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , d(new Private)
{
    d->content = content;
    if (auto* dockWidget = qobject_cast<DockWidget*>(content))
        d->contentFeatures = dockWidget->features();
    else if (auto* area = qobject_cast<DockAreaWidget*>(content))
        d->contentFeatures = area->features();
    // close() is what frees the preview, both after a drop and after a cancel, so the code that
    // starts a drag must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose);
    if (DockManager::testDockingFlag(DockManager::FramedDragPreview)) {
        setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    } else {
        // Opaque: where no compositing manager blends a translucent window,
        // its pixels show unblended, dark or black over the target.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    }
    if (DockManager::testDockingFlag(DockManager::DragPreviewContentImage)) {
        // Rendered once, so the picture keeps showing the content as it was at the start of the
        // drag. A new pixmap has undefined pixels, hence the fill first.
        d->contentPixmap = QPixmap(content->size());
        d->contentPixmap.fill(Qt::transparent);
        content->render(&d->contentPixmap);
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &FloatingDragPreview::onApplicationStateChanged);
    // Key presses go to the widget with the focus, so Escape has to be watched for on the whole
    // application.
    qApp->installEventFilter(this);
}

FloatingDragPreview::FloatingDragPreview(DockWidget* content)
    : FloatingDragPreview(content, content->dockManager())
{
    d->dockManager = content->dockManager();
    DockAreaWidget* area = content->dockAreaWidget();
    if (area && area->openDockWidgetsCount() == 1)
        d->contentSourceArea = area;
    setWindowTitle(content->windowTitle());
}

FloatingDragPreview::FloatingDragPreview(DockAreaWidget* content)
    : FloatingDragPreview(content, content->dockManager())
{
    d->dockManager = content->dockManager();
    d->contentSourceArea = content;
    if (DockWidget* current = content->currentDockWidget())
        setWindowTitle(current->windowTitle());
}

FloatingDragPreview::~FloatingDragPreview() = default;

void FloatingDragPreview::startFloating(const QPoint& dragStartMousePos, const QSize& size, DragState, QWidget*)
{
    resize(size);
    d->dragStartMousePosition = dragStartMousePos;
    // Placed before it is shown, so it does not flash up elsewhere. As it is still invisible,
    // updateDropOverlays returns at once and the overlays wait for the next move.
    moveFloating();
    show();
}

void FloatingDragPreview::moveFloating()
{
    // move() places the frame, but the grab point counts from the inside of the window. With a
    // frame 416 wide around 400, the border is 8 and the window goes 8 further left, which keeps
    // the grab point under the cursor.
    const int border = (frameSize().width() - size().width()) / 2;
    const QPoint cursor = QCursor::pos();
    move(cursor - d->dragStartMousePosition - QPoint(border, 0));
    updateDropOverlays(cursor);
}

void FloatingDragPreview::updateDropOverlays(const QPoint& globalPos)
{
    if (!isVisible() || !d->dockManager)
        return;
    DockContainerWidget* top = d->dockManager->containerAt(globalPos);
    d->dropContainer = top;
    DockOverlay* containerOverlay = d->dockManager->containerOverlay();
    DockOverlay* areaOverlay = d->dockManager->dockAreaOverlay();
    if (!top) {
        containerOverlay->hideOverlay();
        areaOverlay->hideOverlay();
        if (DockManager::testDockingFlag(DockManager::LiveDropPreview))
            setContentHidden(false);
        return;
    }
    // Read before the overlays are updated below, so both values reflect the state left by the
    // previous move.
    const DockWidgetArea a = areaOverlay->dropAreaUnderCursor();
    const DockWidgetArea c = containerOverlay->dropAreaUnderCursor();
    int visibleAreas = top->visibleDockAreaCount();
    if (auto* area = qobject_cast<DockAreaWidget*>(d->content)) {
        // Dragging an auto-hide area over a container with one visible area gives 2, which limits
        // the container to its outer areas.
        if (area->isAutoHide())
            ++visibleAreas;
    }
    DockWidgetAreas allowedContainerAreas = visibleAreas < 2 ? AllDockAreas : OuterDockAreas;
    DockAreaWidget* areaUnderCursor = top->dockAreaAt(globalPos);
    if (visibleAreas == 1 && areaUnderCursor)
        allowedContainerAreas.setFlag(CenterDockWidgetArea,
                                      areaUnderCursor->allowedAreas().testFlag(CenterDockWidgetArea));
    if (d->contentFeatures.testFlag(DockWidget::Pinnable))
        allowedContainerAreas |= AutoHideDockAreas;
    containerOverlay->setAllowedAreas(allowedContainerAreas);
    containerOverlay->enableDropPreview(c != NoDockWidgetArea);
    // The source area is left out, since dropping content onto the area it already fills would
    // change nothing.
    if (areaUnderCursor && areaUnderCursor->isVisible() && areaUnderCursor != d->contentSourceArea) {
        areaOverlay->enableDropPreview(true);
        areaOverlay->setAllowedAreas(visibleAreas == 1 ? DockWidgetAreas(NoDockWidgetArea)
                                                       : areaUnderCursor->allowedAreas());
        const DockWidgetArea a2 = areaOverlay->showOverlay(areaUnderCursor);
        // Only one preview may show. The centre of an area yields to a container drop area under
        // the cursor; any other hit on the area wins over the container.
        if (a2 == CenterDockWidgetArea && c != NoDockWidgetArea) {
            areaOverlay->enableDropPreview(false);
            containerOverlay->enableDropPreview(true);
        } else {
            containerOverlay->enableDropPreview(a2 == NoDockWidgetArea);
        }
        containerOverlay->showOverlay(top);
    } else {
        areaOverlay->hideOverlay();
        if (visibleAreas == 1)
            containerOverlay->setAllowedAreas(AutoHideDockAreas);
        containerOverlay->showOverlay(top);
        // Forgetting the container makes a release over the content's own area float it.
        if (areaUnderCursor && areaUnderCursor == d->contentSourceArea && c == NoDockWidgetArea)
            d->dropContainer = nullptr;
    }
    if (DockManager::testDockingFlag(DockManager::LiveDropPreview))
        setContentHidden(a != NoDockWidgetArea || c != NoDockWidgetArea);
}

void FloatingDragPreview::cleanupAutoHideContainerWidget(DockWidgetArea containerDropArea)
{
    AutoHideDockContainer* autoHide = nullptr;
    if (auto* dockWidget = qobject_cast<DockWidget*>(d->content))
        autoHide = dockWidget->autoHideDockContainer();
    else if (auto* area = qobject_cast<DockAreaWidget*>(d->content))
        autoHide = area->autoHideDockContainer();
    if (!autoHide)
        return;
    // The content goes back to a side bar of the same container, so its auto-hide container is
    // kept.
    if (internal::isSideBarArea(containerDropArea) && d->dropContainer == autoHide->dockContainer())
        return;
    autoHide->cleanupAndDelete();
}

void FloatingDragPreview::finishDragging()
{
    if (!d->dockManager) {
        close();
        return;
    }
    DockOverlay* areaOverlay = d->dockManager->dockAreaOverlay();
    DockOverlay* containerOverlay = d->dockManager->containerOverlay();
    const DockWidgetArea areaDrop = areaOverlay->visibleDropAreaUnderCursor();
    const DockWidgetArea containerDrop = containerOverlay->visibleDropAreaUnderCursor();
    // Content that cannot float and has no drop target stays where it is, and must then keep its
    // auto-hide container.
    if (areaDrop != NoDockWidgetArea || containerDrop != NoDockWidgetArea || d->isContentFloatable())
        cleanupAutoHideContainerWidget(containerDrop);
    if (!d->dropContainer) {
        createFloatingWidget();
    } else if (areaDrop != NoDockWidgetArea) {
        d->dropContainer->dropWidget(d->content, areaDrop, d->dropContainer->dockAreaAt(QCursor::pos()),
                                     areaOverlay->tabIndexUnderCursor());
    } else if (containerDrop != NoDockWidgetArea) {
        DockAreaWidget* target = nullptr;
        if (d->dropContainer->visibleDockAreaCount() <= 1 && containerDrop == CenterDockWidgetArea)
            target = d->dropContainer->dockAreaAt(QCursor::pos());
        d->dropContainer->dropWidget(d->content, containerDrop, target, containerOverlay->tabIndexUnderCursor());
    } else {
        createFloatingWidget();
    }
    close();
    containerOverlay->hideOverlay();
    areaOverlay->hideOverlay();
}

void FloatingDragPreview::createFloatingWidget()
{
    // Released over no target, content that cannot float simply stays docked.
    if (!d->isContentFloatable())
        return;
    FloatingDockContainer* floating = nullptr;
    if (auto* dockWidget = qobject_cast<DockWidget*>(d->content))
        floating = new FloatingDockContainer(dockWidget);
    else if (auto* area = qobject_cast<DockAreaWidget*>(d->content))
        floating = new FloatingDockContainer(area);
    if (!floating)
        return;
    floating->setGeometry(geometry());
    floating->show();
    if (!DockManager::testDockingFlag(DockManager::FramedDragPreview)) {
        // The frame size is known only once the window system has handled the show. With a frame
        // 30 higher than the window, a top of 100 becomes 130, so the title bar starts where the
        // preview did.
        QApplication::processEvents();
        const int titleHeight = floating->frameSize().height() - floating->size().height();
        QRect rect = floating->geometry();
        rect.moveTop(rect.y() + titleHeight);
        floating->setGeometry(rect);
    }
    // Dropped where the pointer left it, at the size the panel had docked.
    floating->fitIntoScreen();
}

void FloatingDragPreview::cancelDragging()
{
    d->canceled = true;
    // Emitted before close(), while the preview still exists for the receivers.
    emit draggingCanceled();
    if (d->dockManager) {
        d->dockManager->containerOverlay()->hideOverlay();
        d->dockManager->dockAreaOverlay()->hideOverlay();
    }
    close();
}

void FloatingDragPreview::paintEvent(QPaintEvent*)
{
    if (d->hidden)
        return;
    QPainter painter(this);
    // Faded on a ground of its own: the window is opaque.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Set after the fill, so only the picture and the drop preview are faded, not the ground.
    painter.setOpacity(0.6);
    if (DockManager::testDockingFlag(DockManager::DragPreviewContentImage))
        painter.drawPixmap(QPoint(0, 0), d->contentPixmap);
    if (!DockManager::testDockingFlag(DockManager::FramedDragPreview))
        internal::paintDropPreview(painter, palette(), rect());
}

void FloatingDragPreview::setContentHidden(bool hidden)
{
    d->hidden = hidden;
    // An empty mask would show the whole window: a pixel outside it shows none.
    if (hidden)
        setMask(QRegion(-1, -1, 1, 1));
    else
        clearMask();
    repaint();
}

void FloatingDragPreview::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        return;
    // Deletion after close() is deferred, so another state change could otherwise cancel a second
    // time.
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, &FloatingDragPreview::onApplicationStateChanged);
    cancelDragging();
}

bool FloatingDragPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (!d->canceled && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            qApp->removeEventFilter(this);
            cancelDragging();
        }
    }
    // The key press is not consumed: Escape still reaches its receiver.
    return false;
}
}
