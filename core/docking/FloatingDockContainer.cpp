/*
 * Gives dock widgets a top-level window of their own, with a custom title bar above a dock
 * container, and lets that window be dragged into another container. Drags come either from a
 * caller through startFloating(), moveFloating() and finishDragging(), or from non-client mouse
 * events on the caption; both use the same drag state. During a drag, moves refresh the manager's
 * two shared overlays and remember the container under the cursor, where the end of the drag may
 * drop the window. Title and icon follow the single top-level area, if there is one. Closing hides
 * the window instead of destroying it.
 */
#include "FloatingDockContainer.h"

#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockOverlayCross.h"
#include "DockWidget.h"
#include "LayoutStateReader.h"
#include "WidgetWindowAgent.h"
#include "WindowBar.h"
#include "WindowButton.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace kadock
{
namespace
{
// Shared by all floating windows and raised on each creation and activation, so a higher index
// marks the window used more recently. The first window gets 1.
unsigned int s_floatingZOrderCounter = 0;
}

struct FloatingDockContainer::Private
{
    FloatingDockContainer* q = nullptr;
    QWK::WidgetWindowAgent* agent = nullptr;
    QWK::WindowBar* windowBar = nullptr;
    DockContainerWidget* dockContainer = nullptr;
    unsigned int zOrderIndex = ++s_floatingZOrderCounter;
    // Guarded pointers, because the manager, the drop target and the watched area can each be
    // destroyed while this window lives on.
    QPointer<DockManager> dockManager;
    DragState dragState = DragInactive;
    QPointer<DockContainerWidget> dropContainer;
    // The area whose currentChanged signal is connected, or null while the container has no single
    // top-level area.
    QPointer<DockAreaWidget> singleDockArea;
    QPoint dragStartPos;
    QPoint dragStartMousePosition;
    // True only while hideEvent() closes the dock widgets, to hold back title updates.
    bool hiding = false;
    // When false, hiding the window leaves the dock widgets' open state as it is.
    bool autoHideChildren = true;
};

FloatingDockContainer::FloatingDockContainer(DockManager* dockManager)
    // A tool window of the manager's window: the window manager keeps it above
    // that window, and it neither keeps the program running nor outlives it.
    : QWidget(dockManager->window(), Qt::Tool)
    , d(new Private)
{
    d->q = this;
    d->dockManager = dockManager;
    d->dockContainer = new DockContainerWidget(dockManager, this);
    // Connected while the container is still empty, so the first area added already sets the title
    // and icon.
    connect(d->dockContainer, &DockContainerWidget::dockAreasAdded, this,
            &FloatingDockContainer::onDockAreasAddedOrRemoved);
    connect(d->dockContainer, &DockContainerWidget::dockAreasRemoved, this,
            &FloatingDockContainer::onDockAreasAddedOrRemoved);

    d->agent = new QWK::WidgetWindowAgent(this);
    connect(d->agent, &QWK::WidgetWindowAgent::captionDragCanceled, this,
            &FloatingDockContainer::onCaptionDragCanceled);

    auto* titleLabel = new QLabel();
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setObjectName(QStringLiteral("win-title-label"));
    auto makeButton = [](const QString& name, bool systemButton) {
        auto* button = new QWK::WindowButton();
        button->setObjectName(name);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        if (systemButton)
            button->setProperty("system-button", true);
        return button;
    };
    QWK::WindowButton* iconButton = makeButton(QStringLiteral("icon-button"), false);
    QWK::WindowButton* minButton = makeButton(QStringLiteral("min-button"), true);
    QWK::WindowButton* maxButton = makeButton(QStringLiteral("max-button"), true);
    maxButton->setCheckable(true);
    QWK::WindowButton* closeButton = makeButton(QStringLiteral("close-button"), true);

    d->windowBar = new QWK::WindowBar(this);
    d->windowBar->setIconButton(iconButton);
    d->windowBar->setMinButton(minButton);
    d->windowBar->setMaxButton(maxButton);
    d->windowBar->setCloseButton(closeButton);
    d->windowBar->setTitleLabel(titleLabel);
    d->windowBar->setHostWidget(this);

    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->windowBar);
    layout->addWidget(d->dockContainer);
    setLayout(layout);

    // The agent must be attached to the window before it can take the title bar and the buttons.
    d->agent->setup(this);
    d->agent->setTitleBar(d->windowBar);
    d->agent->setSystemButton(QWK::WindowAgentBase::WindowIcon, iconButton);
    d->agent->setSystemButton(QWK::WindowAgentBase::Minimize, minButton);
    d->agent->setSystemButton(QWK::WindowAgentBase::Maximize, maxButton);
    d->agent->setSystemButton(QWK::WindowAgentBase::Close, closeButton);

    connect(d->windowBar, &QWK::WindowBar::minimizeRequested, this, &QWidget::showMinimized);
    connect(d->windowBar, &QWK::WindowBar::maximizeRequested, this, [this](bool max) {
        if (max)
            showMaximized();
        else
            showNormal();
    });
    // Goes through closeEvent(), which decides whether the window may go.
    connect(d->windowBar, &QWK::WindowBar::closeRequested, this, &QWidget::close);
    d->dockContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The agent's frameless hint must survive the window flags set here.
    setWindowFlags(Qt::Tool | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint
                   | (windowFlags() & Qt::FramelessWindowHint));
    // Registered last, once the container and the window bar are in place. The other two
    // constructors delegate here, so their windows are registered while still empty.
    dockManager->registerFloatingWidget(this);
}

// Takes over a whole area with all its dock widgets. The manager is told of the move only after
// the area has arrived in the new container.
FloatingDockContainer::FloatingDockContainer(DockAreaWidget* dockArea)
    : FloatingDockContainer(dockArea->dockManager())
{
    d->dockContainer->addDockArea(dockArea, CenterDockWidgetArea);
    // Only a dock widget that is alone at the top level is told that it became top level.
    if (DockWidget* topLevel = d->dockContainer->topLevelDockWidget())
        topLevel->emitTopLevelChanged(true);
    if (d->dockManager)
        d->dockManager->notifyWidgetOrAreaRelocation(dockArea);
}

FloatingDockContainer::FloatingDockContainer(DockWidget* dockWidget)
    : FloatingDockContainer(dockWidget->dockManager())
{
    d->dockContainer->addDockWidget(CenterDockWidgetArea, dockWidget);
    if (DockWidget* topLevel = d->dockContainer->topLevelDockWidget())
        topLevel->emitTopLevelChanged(true);
    if (d->dockManager)
        d->dockManager->notifyWidgetOrAreaRelocation(dockWidget);
}

// The manager may be destroyed first, in which case there is nothing to sign off from.
FloatingDockContainer::~FloatingDockContainer()
{
    if (d->dockManager)
        d->dockManager->removeFloatingWidget(this);
}

DockContainerWidget* FloatingDockContainer::dockContainer() const
{
    return d->dockContainer;
}

QWK::WindowBar* FloatingDockContainer::windowBar() const
{
    return d->windowBar;
}

DragState FloatingDockContainer::dragState() const
{
    return d->dragState;
}

unsigned int FloatingDockContainer::zOrderIndex() const
{
    return d->zOrderIndex;
}

// Setting the same state again does nothing, so the manager gets one start event for each drag and
// not one for each move.
void FloatingDockContainer::setDragState(DragState state)
{
    if (state == d->dragState)
        return;
    d->dragState = state;
    if (state == DragFloatingWidget && d->dockManager)
        QApplication::postEvent(d->dockManager, new QEvent(internal::floatingWidgetDragStartEvent()));
}

// Size, grab point and state are set before moveFloating(), which relies on them, and the move
// comes before show() so that the window appears in its place at once.
void FloatingDockContainer::startFloating(const QPoint& dragStartMousePos, const QSize& size, DragState dragState,
                                          QWidget*)
{
    resize(size);
    d->dragStartMousePosition = dragStartMousePos;
    setDragState(dragState);
    moveFloating();
    show();
    // Floated where it was (not following a drag): the docked size, as tall
    // as the main window's side, may reach past the screen.
    if (dragState == DragInactive)
        fitIntoScreen();
}

// Shrinks the window if needed and then shifts it, so that the frame lies within the available
// area of one screen. The screen is looked up by the frame's centre, then its top left corner,
// then the manager's window, then the primary screen.
void FloatingDockContainer::fitIntoScreen()
{
    const QRect frame = frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::screenAt(frame.topLeft());
    // A place saved on a larger screen may lie on no screen at all.
    if (!screen && d->dockManager)
        screen = d->dockManager->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The limit applies to the frame, but resize() sets the inner size. With 1920 x 1040 available
    // and a frame adding 16 x 39, an inner size of 1000 x 1400 becomes 1000 x 1001.
    const QSize frameExtra = frame.size() - size();
    const QSize fitted = size().boundedTo(available.size() - frameExtra);
    if (fitted != size())
        resize(fitted);
    QRect placed(frame.topLeft(), frameGeometry().size());
    // Right and bottom are corrected before left and top, so the top left corner wins if both
    // cannot fit. On a screen ending at 1919, a frame 800 wide at 1500 ends at 2299 and is moved
    // back to 1120.
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    if (placed.topLeft() != frame.topLeft())
        move(placed.topLeft());
}

// Puts the window under the cursor so that the grab point stays below it, then turns a mere press
// into a drag or refreshes the overlays of a running one.
void FloatingDockContainer::moveFloating()
{
    // move() places the frame while the grab point is relative to the content. With a frame of 416
    // around 400 the border is 8, so a cursor at 500 and a grab point of 30 put the frame at 462.
    const int border = (frameSize().width() - size().width()) / 2;
    const QPoint cursor = QCursor::pos();
    move(cursor.x() - d->dragStartMousePosition.x() - border, cursor.y() - d->dragStartMousePosition.y());
    switch (d->dragState) {
    case DragMousePressed:
        setDragState(DragFloatingWidget);
        updateDropOverlays(cursor);
        break;
    case DragFloatingWidget:
        updateDropOverlays(cursor);
        break;
    default:
        break;
    }
}

void FloatingDockContainer::finishDragging()
{
    finishCaptionDrag();
}

// Finds the container under the cursor, stores it for finishCaptionDrag() and shows on the
// overlays where a drop is allowed. At most one of the two overlays should preview the drop, which
// the last part settles.
void FloatingDockContainer::updateDropOverlays(const QPoint& globalPos)
{
    // Also ends the call that startFloating() causes through moveFloating() before the window is
    // shown.
    if (!isVisible() || !d->dockManager)
        return;
    DockContainerWidget* top = d->dockManager->containerAt(globalPos, d->dockContainer);
    d->dropContainer = top;
    DockOverlay* containerOverlay = d->dockManager->containerOverlay();
    DockOverlay* areaOverlay = d->dockManager->dockAreaOverlay();
    // Over no container nothing may stay on display from the previous move.
    if (!top) {
        containerOverlay->hideOverlay();
        areaOverlay->hideOverlay();
        return;
    }
    const int visibleAreas = top->visibleDockAreaCount();
    // With fewer than two visible areas the container overlay offers the centre too, though a
    // single area under the cursor can forbid it. With two or more, it offers the outer sides and
    // leaves the centre to the area overlay.
    DockWidgetAreas allowed = visibleAreas < 2 ? AllDockAreas : OuterDockAreas;
    DockAreaWidget* areaUnderCursor = top->dockAreaAt(globalPos);
    if (visibleAreas == 1 && areaUnderCursor)
        allowed.setFlag(CenterDockWidgetArea, areaUnderCursor->allowedAreas().testFlag(CenterDockWidgetArea));
    if (d->dockContainer->features().testFlag(DockWidget::Pinnable))
        allowed |= AutoHideDockAreas;
    containerOverlay->setAllowedAreas(allowed);
    const DockWidgetArea c = containerOverlay->showOverlay(top);
    containerOverlay->enableDropPreview(c != NoDockWidgetArea);
    if (areaUnderCursor && areaUnderCursor->isVisible() && visibleAreas > 0) {
        areaOverlay->enableDropPreview(true);
        // With just one visible area the container overlay already covers all targets, so the area
        // overlay offers none.
        areaOverlay->setAllowedAreas(visibleAreas == 1 ? DockWidgetAreas(NoDockWidgetArea)
                                                       : areaUnderCursor->allowedAreas());
        const DockWidgetArea a = areaOverlay->showOverlay(areaUnderCursor);
        // If both overlays are hit, the container's target wins over the centre of an area, but
        // any other area target wins over the container's.
        if (a == CenterDockWidgetArea && c != NoDockWidgetArea) {
            areaOverlay->enableDropPreview(false);
            containerOverlay->enableDropPreview(true);
        } else {
            containerOverlay->enableDropPreview(a == NoDockWidgetArea);
        }
    } else {
        areaOverlay->hideOverlay();
    }
}

// Ends a drag from either source: drops the window into the remembered container if an overlay has
// a target under the cursor, and then hides both overlays.
void FloatingDockContainer::finishCaptionDrag()
{
    // Reset before the window is moved below; otherwise moveEvent() would take that move for part
    // of the drag and update the overlays again.
    setDragState(DragInactive);
    if (!d->dropContainer || !d->dockManager)
        return;
    DockOverlay* containerOverlay = d->dockManager->containerOverlay();
    DockOverlay* areaOverlay = d->dockManager->dockAreaOverlay();
    if (areaOverlay->dropAreaUnderCursor() != NoDockWidgetArea
        || containerOverlay->dropAreaUnderCursor() != NoDockWidgetArea) {
        // The container overlay is used if it has a valid preview rectangle, otherwise the area
        // overlay.
        DockOverlay* overlay = containerOverlay->dropOverlayRect().isValid() ? containerOverlay : areaOverlay;
        // A drop on a side bar leaves the window's geometry alone.
        if (!internal::isSideBarArea(overlay->dropAreaUnderCursor())) {
            const QRect rect = overlay->dropOverlayRect();
            const int frameWidth = (frameSize().width() - rect.width()) / 2;
            const int titleBarHeight = frameSize().height() - rect.height() - frameWidth;
            if (rect.isValid()) {
                const QPoint topLeft = overlay->mapToGlobal(rect.topLeft()) + QPoint(0, titleBarHeight);
                move(topLeft);
                resize(rect.width(), rect.height() - titleBarHeight);
                QApplication::processEvents();
            }
        }
        d->dropContainer->dropFloatingWidget(this, QCursor::pos());
    }
    containerOverlay->hideOverlay();
    areaOverlay->hideOverlay();
}

// A cancelled drag drops nothing: the state is reset and the overlays disappear, while the window
// stays where it is.
void FloatingDockContainer::onCaptionDragCanceled()
{
    setDragState(DragInactive);
    if (d->dockManager) {
        d->dockManager->containerOverlay()->hideOverlay();
        d->dockManager->dockAreaOverlay()->hideOverlay();
    }
}

// Takes the title and icon from the dock widget or from the common defaults, each by its own flag.
// A dock widget without an icon gets the application's.
void FloatingDockContainer::reflectCurrentWidget(DockWidget* dockWidget)
{
    if (DockManager::testDockingFlag(DockManager::FloatingTitleFromWidget))
        setWindowTitle(dockWidget->windowTitle());
    else
        setWindowTitle(DockManager::floatingContainersTitle());
    const QIcon icon = dockWidget->icon();
    if (DockManager::testDockingFlag(DockManager::FloatingIconFromWidget) && !icon.isNull())
        setWindowIcon(icon);
    else
        setWindowIcon(QApplication::windowIcon());
}

void FloatingDockContainer::updateWindowTitle()
{
    // Closing the dock widgets one by one changes the current one each time; the window on its way
    // out should not show every step.
    if (d->hiding)
        return;
    if (DockAreaWidget* top = d->dockContainer->topLevelDockArea()) {
        if (DockWidget* current = top->currentDockWidget())
            reflectCurrentWidget(current);
        return;
    }
    setWindowTitle(DockManager::floatingContainersTitle());
    setWindowIcon(QApplication::windowIcon());
}

// Runs on each change of the area set and after a restore, and keeps exactly the single top-level
// area connected, so the title can follow its current tab.
void FloatingDockContainer::onDockAreasAddedOrRemoved()
{
    DockAreaWidget* top = d->dockContainer->topLevelDockArea();
    if (top) {
        if (d->singleDockArea && d->singleDockArea != top)
            disconnect(d->singleDockArea, &DockAreaWidget::currentChanged, this,
                       &FloatingDockContainer::onDockAreaCurrentChanged);
        d->singleDockArea = top;
        if (DockWidget* current = top->currentDockWidget())
            reflectCurrentWidget(current);
        // This may run again with the same area, and without the unique connection each run would
        // add another call per change.
        connect(top, &DockAreaWidget::currentChanged, this, &FloatingDockContainer::onDockAreaCurrentChanged,
                Qt::UniqueConnection);
        return;
    }
    // No single area is left to speak for the window, so it stops listening and returns to the
    // default title and icon.
    if (d->singleDockArea) {
        disconnect(d->singleDockArea, &DockAreaWidget::currentChanged, this,
                   &FloatingDockContainer::onDockAreaCurrentChanged);
        d->singleDockArea = nullptr;
    }
    setWindowTitle(DockManager::floatingContainersTitle());
    setWindowIcon(QApplication::windowIcon());
}

void FloatingDockContainer::onDockAreaCurrentChanged(int)
{
    if (d->singleDockArea) {
        if (DockWidget* current = d->singleDockArea->currentDockWidget())
            reflectCurrentWidget(current);
    }
}

QList<DockWidget*> FloatingDockContainer::dockWidgets() const
{
    return d->dockContainer->dockWidgets();
}

DockWidget* FloatingDockContainer::topLevelDockWidget() const
{
    return d->dockContainer->topLevelDockWidget();
}

bool FloatingDockContainer::hasTopLevelDockWidget() const
{
    return d->dockContainer->hasTopLevelDockWidget();
}

bool FloatingDockContainer::isClosable() const
{
    return d->dockContainer->features().testFlag(DockWidget::Closable);
}

// Retires the window after its content has been taken elsewhere.
void FloatingDockContainer::finishDropOperation()
{
    // Cleared before hide(), as hideEvent() would otherwise switch off the dock widgets still
    // found in the container.
    d->autoHideChildren = false;
    hide();
    d->dockContainer->removeAllDockAreas();
    // Deletion waits for the event loop, because this can be called while one of the window's own
    // handlers is still running.
    deleteLater();
    if (d->dockManager) {
        // Signed off now, since the object lives on until the deferred deletion; the destructor
        // makes the same call again.
        d->dockManager->removeFloatingWidget(this);
        d->dockManager->removeDockContainer(d->dockContainer);
    }
}

// Deletes the dock widgets but not the window. Both lists are copied into guarded pointers first,
// because deleting one dock widget may change the lists or destroy an area on the way.
void FloatingDockContainer::deleteContent()
{
    QList<QPointer<DockAreaWidget>> areas;
    for (int i = 0; i < d->dockContainer->dockAreaCount(); ++i)
        areas.append(d->dockContainer->dockArea(i));
    for (const QPointer<DockAreaWidget>& area : areas) {
        if (!area)
            continue;
        QList<QPointer<DockWidget>> widgets;
        for (DockWidget* w : area->dockWidgets())
            widgets.append(w);
        for (const QPointer<DockWidget>& w : widgets)
            delete w.data();
    }
}

bool FloatingDockContainer::restoreState(LayoutStateReader& stream, bool testing)
{
    if (!d->dockContainer->restoreState(stream, testing))
        return false;
    // Brings the title, the icon and the watched area in line with the restored content; skipped
    // if the restore failed.
    onDockAreasAddedOrRemoved();
    return true;
}

// Hides and shows a visible window anew without closing its dock widgets, pulling it back onto a
// screen in between. A hidden window stays hidden.
void FloatingDockContainer::showAgain()
{
    if (!isVisible())
        return;
    const bool autoHide = d->autoHideChildren;
    // Switched off only around hide(); the previous value is put back afterwards, so a later hide
    // behaves as before.
    d->autoHideChildren = false;
    hide();
    d->autoHideChildren = autoHide;
    fitIntoScreen();
    show();
    raise();
}

// Follows a caption drag: a press arms it, moveEvent() turns it into a drag at the first move, and
// the release drops the window or, without a move, just disarms it.
bool FloatingDockContainer::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::NonClientAreaMouseButtonPress:
        if (d->dragState == DragInactive) {
            d->dragStartPos = pos();
            setDragState(DragMousePressed);
        }
        break;
    case QEvent::NonClientAreaMouseButtonDblClick:
        // A double click on the caption only ends what its first press began.
        setDragState(DragInactive);
        break;
    case QEvent::NonClientAreaMouseButtonRelease:
        if (d->dragState == DragFloatingWidget)
            finishCaptionDrag();
        else if (d->dragState == DragMousePressed)
            setDragState(DragInactive);
        break;
    case QEvent::Resize:
        // A resize while the button is down means the window is being sized, not moved, so the
        // armed drag is dropped.
        if (d->dragState == DragMousePressed && !isMaximized())
            setDragState(DragInactive);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void FloatingDockContainer::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    switch (d->dragState) {
    case DragMousePressed:
        // The first move after a press makes it a drag; moves in the idle state, such as those
        // made by code, fall through to the default case.
        setDragState(DragFloatingWidget);
        updateDropOverlays(QCursor::pos());
        break;
    case DragFloatingWidget:
        updateDropOverlays(QCursor::pos());
        // Showing the overlays may have taken the activation away.
        activateWindow();
        // The indicators stay above this window, which the cursor drags over them.
        if (d->dockManager) {
            for (DockOverlay* overlay : {d->dockManager->containerOverlay(), d->dockManager->dockAreaOverlay()}) {
                if (overlay->isVisible())
                    overlay->cross()->raise();
            }
        }
        break;
    default:
        break;
    }
}

// Closes the dock widgets and hides the window only if none of them refused. If one of three
// refuses, the other two are still closed and the window stays open for the remaining one.
void FloatingDockContainer::closeEvent(QCloseEvent* event)
{
    setDragState(DragInactive);
    // Ignored in every case, so that Qt does not close the window by itself; hiding is left to the
    // end of this handler.
    event->ignore();
    if (!isClosable())
        return;
    bool refused = false;
    for (DockWidget* w : d->dockContainer->openedDockWidgets()) {
        const DockWidget::DockWidgetFeatures features = w->features();
        // These dock widgets have their own way of closing and may say no, while the others are
        // simply switched off.
        if (features.testFlag(DockWidget::DeleteOnClose) || features.testFlag(DockWidget::CustomCloseHandling)) {
            if (!w->closeDockWidgetInternal(false))
                refused = true;
        } else {
            w->toggleView(false);
        }
    }
    if (!refused)
        hide();
}

void FloatingDockContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

// Switches off the open dock widgets when the program hides the window, so that their state
// matches what the user sees.
void FloatingDockContainer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimizing, and the dock
    // widgets stay open for when the window returns.
    if (event->spontaneous())
        return;
    // During a restore the saved state decides which dock widgets are open.
    if (d->dockManager && d->dockManager->isRestoringState())
        return;
    if (!d->autoHideChildren)
        return;
    d->hiding = true;
    for (DockAreaWidget* area : d->dockContainer->openedDockAreas()) {
        for (DockWidget* w : area->openedDockWidgets())
            w->toggleView(false);
    }
    d->hiding = false;
}

bool FloatingDockContainer::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    // Caption drags arrive as non-client mouse events from the window agent on
    // this platform; native messages carry nothing the window needs.
    return QWidget::nativeEvent(eventType, message, result);
}

void FloatingDockContainer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Activation makes this the most recently used window, so it gets the highest index so
        // far.
        d->zOrderIndex = ++s_floatingZOrderCounter;
        return;
    }
    if (event->type() == QEvent::WindowStateChange && d->dockManager && d->dockManager->isLeavingMinimizedState()) {
        // If the manager is leaving the minimized state, a window that was maximized before this
        // change is maximized again.
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (change->oldState().testFlag(Qt::WindowMaximized))
            showMaximized();
    }
}
}
