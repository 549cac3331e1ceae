/*
 * Builds the clickable tab of one dock widget and turns mouse input on it into clicks, reordering,
 * floating or close requests. The press, move and release handlers share the drag state and the
 * saved start positions: a press arms the drag, a move makes it either a slide within the tab bar
 * or a floating preview, and a release ends it. startFloating() is the common way out for drags,
 * double clicks and the Detach action; it takes the grab point from saveDragStartMousePosition(),
 * which has to run first. Closing and reordering are only announced through signals.
 */
#include "DockWidgetTab.h"

#include "DockAreaTabBar.h"
#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockFocusController.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockWidget.h"
#include "ElidingLabel.h"
#include "FloatingDockContainer.h"
#include "FloatingDragPreview.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace kadock
{
struct DockWidgetTab::Private
{
    DockWidgetTab* q = nullptr;
    DockWidget* dockWidget = nullptr;
    QLabel* iconLabel = nullptr;
    ElidingLabel* titleLabel = nullptr;
    // The start point is kept twice: in global coordinates, to measure how far the cursor went
    // even while the tab itself moves, and in tab coordinates, as the grab point handed to a
    // floating window.
    QPoint globalDragStartMousePosition;
    QPoint dragStartMousePosition;
    bool isActiveTab = false;
    DockAreaWidget* dockArea = nullptr;
    DragState dragState = DragInactive;
    // Set by startFloating() for a preview drag only, and used only while dragState is
    // DragFloatingWidget.
    IFloatingWidget* floatingWidget = nullptr;
    QIcon icon;
    QAbstractButton* closeButton = nullptr;
    // Where the tab stood in its parent when the slide began; its y is kept throughout the slide.
    QPoint tabDragStartPosition;
    // Invalid until set, which makes updateIcon() use the style's small icon size.
    QSize iconSize;

    DockManager* manager() const { return dockWidget ? dockWidget->dockManager() : nullptr; }
    DockFocusController* focusController() const
    {
        DockManager* m = manager();
        return m ? m->dockFocusController() : nullptr;
    }
    bool isDraggingState(DragState state) const { return dragState == state; }
};

// dockWidget must not be null, since its title is read here without a test.
DockWidgetTab::DockWidgetTab(DockWidget* dockWidget, QWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->q = this;
    d->dockWidget = dockWidget;
    // Without this, mouse events the tab leaves unaccepted would travel on to the parent widget.
    setAttribute(Qt::WA_NoMousePropagation, true);

    d->titleLabel = new ElidingLabel();
    d->titleLabel->setElideMode(DockManager::testDockingFlag(DockManager::NoTabTextEliding) ? Qt::ElideNone
                                                                                            : Qt::ElideRight);
    d->titleLabel->setText(dockWidget->windowTitle());
    d->titleLabel->setObjectName(QStringLiteral("dockWidgetTabLabel"));
    d->titleLabel->setAlignment(Qt::AlignCenter);
    connect(d->titleLabel, &ElidingLabel::elidedChanged, this, &DockWidgetTab::elidedChanged);

    if (DockManager::testDockingFlag(DockManager::TabCloseToolButton)) {
        auto* button = new QToolButton();
        button->setAutoRaise(true);
        d->closeButton = button;
    } else {
        d->closeButton = new QPushButton();
    }
    d->closeButton->setObjectName(QStringLiteral("tabCloseButton"));
    internal::setButtonIcon(d->closeButton, QStyle::SP_TitleBarCloseButton, TabCloseIcon);
    d->closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d->closeButton->setFocusPolicy(Qt::NoFocus);
    // Has to follow the fixed policy above: setting that policy anew would drop the retain-size
    // flag this call adds.
    updateCloseButtonSizePolicy();
    d->closeButton->setToolTip(QObject::tr("Close Tab"));
    connect(d->closeButton, &QAbstractButton::clicked, this, &DockWidgetTab::closeRequested);

    // All gaps scale with the font. A height of 16 gives a spacing of 4: a left margin of 8, 4
    // before the close button and qRound(5.33) = 5 after it.
    const int spacing = qRound(d->titleLabel->fontMetrics().height() / 4.0);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight);
    layout->setContentsMargins(2 * spacing, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->titleLabel, 1);
    layout->addSpacing(spacing);
    layout->addWidget(d->closeButton);
    layout->addSpacing(qRound(spacing * 4.0 / 3.0));
    layout->setAlignment(Qt::AlignCenter);
    // Gives the label and the button, created without a parent, the tab as their parent, so they
    // are deleted with it.
    setLayout(layout);
    d->titleLabel->setVisible(true);
    updateCloseButtonVisibility(false);
    setFocusPolicy(Qt::NoFocus);
}

DockWidgetTab::~DockWidgetTab() = default;

// Lets a hidden close button keep its room in the layout, so that the tab does not change width
// when the button comes and goes. This needs both a closable dock widget and the matching flag.
void DockWidgetTab::updateCloseButtonSizePolicy()
{
    const bool keepSpace = d->dockWidget && d->dockWidget->features().testFlag(DockWidget::Closable)
                           && DockManager::testDockingFlag(DockManager::KeepHiddenTabCloseButtonSpace);
    QSizePolicy policy = d->closeButton->sizePolicy();
    policy.setRetainSizeWhenHidden(keepSpace);
    d->closeButton->setSizePolicy(policy);
}

// Takes the active state as an argument because setActiveTab() calls this before it stores the new
// value. A tab whose "TabOnBottom" property is true shows no button, whatever the flags say.
void DockWidgetTab::updateCloseButtonVisibility(bool active)
{
    const bool closable = d->dockWidget && d->dockWidget->features().testFlag(DockWidget::Closable);
    const bool everyTab = DockManager::testDockingFlag(DockManager::CloseButtonOnEveryTab);
    const bool activeTab = DockManager::testDockingFlag(DockManager::ActiveTabCloseButton) && active;
    const bool tabOnBottom = property("TabOnBottom").toBool();
    d->closeButton->setVisible(closable && (everyTab || activeTab) && !tabOnBottom);
}

bool DockWidgetTab::isActiveTab() const
{
    return d->isActiveTab;
}

// Updates the button and title first, even if the state stays the same, then the focus, and only
// on a real change stores the state and emits activeTabChanged().
void DockWidgetTab::setActiveTab(bool active)
{
    updateCloseButtonVisibility(active);
    // The title is hidden only if an icon is left to identify the tab.
    if (DockManager::testDockingFlag(DockManager::TextOnlyOnActiveTab) && !d->icon.isNull())
        d->titleLabel->setVisible(active);
    DockManager* manager = d->manager();
    // While a saved state is restored, tabs become active without pulling the focus to themselves.
    const bool restoring = manager && manager->isRestoringState();
    if (DockManager::testDockingFlag(DockManager::FocusHighlighting) && !restoring) {
        bool focusChanged = false;
        if (active && !hasFocus() && d->focusController()) {
            d->focusController()->setDockWidgetTabFocused(this);
            focusChanged = true;
        }
        // Focus can move here although the tab was active already. The style then needs a refresh,
        // but no activeTabChanged() is due.
        if (d->isActiveTab == active) {
            if (focusChanged)
                updateStyle();
            return;
        }
    } else if (d->isActiveTab == active) {
        return;
    }
    d->isActiveTab = active;
    updateStyle();
    update();
    // Showing or hiding the title and button may have changed the size hint.
    updateGeometry();
    emit activeTabChanged();
}

DockWidget* DockWidgetTab::dockWidget() const
{
    return d->dockWidget;
}

void DockWidgetTab::setDockAreaWidget(DockAreaWidget* dockArea)
{
    d->dockArea = dockArea;
}

DockAreaWidget* DockWidgetTab::dockAreaWidget() const
{
    return d->dockArea;
}

QIcon DockWidgetTab::icon() const
{
    return d->icon;
}

// The icon label exists only while there is an icon: the first non-null icon creates it with a
// spacer behind it, and a null icon removes both. A null icon on a tab without a label changes
// nothing.
void DockWidgetTab::setIcon(const QIcon& icon)
{
    auto* layout = qobject_cast<QBoxLayout*>(this->layout());
    if (!d->iconLabel && icon.isNull())
        return;
    if (!d->iconLabel) {
        d->iconLabel = new QLabel();
        d->iconLabel->setAlignment(Qt::AlignVCenter);
        d->iconLabel->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred));
        d->iconLabel->setToolTip(d->titleLabel->toolTip());
        layout->insertWidget(0, d->iconLabel, Qt::AlignVCenter);
        // With a left margin of 8 the gap between icon and title is qRound(1.5 * 8 / 2) = 6.
        layout->insertSpacing(1, qRound(1.5 * layout->contentsMargins().left() / 2.0));
    } else if (icon.isNull()) {
        // Once the label has left the layout, item 0 is the spacer that was inserted with it.
        // takeAt() hands over ownership, so the spacer is deleted here.
        layout->removeWidget(d->iconLabel);
        delete layout->takeAt(0);
        delete d->iconLabel;
        d->iconLabel = nullptr;
    }
    d->icon = icon;
    updateIcon();
}

void DockWidgetTab::updateIcon()
{
    if (!d->iconLabel || d->icon.isNull())
        return;
    const QSize size = d->iconSize.isValid() ? d->iconSize
                                             : QSize(style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this),
                                                     style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this));
    d->iconLabel->setPixmap(d->icon.pixmap(windowHandle(), size));
    d->iconLabel->setVisible(true);
}

QString DockWidgetTab::text() const
{
    return d->titleLabel->text();
}

void DockWidgetTab::setText(const QString& title)
{
    d->titleLabel->setText(title);
}

bool DockWidgetTab::isTitleElided() const
{
    return d->titleLabel->isElided();
}

bool DockWidgetTab::isClosable() const
{
    return d->dockWidget && d->dockWidget->features().testFlag(DockWidget::Closable);
}

QSize DockWidgetTab::iconSize() const
{
    return d->iconSize;
}

void DockWidgetTab::setIconSize(const QSize& size)
{
    d->iconSize = size;
    updateIcon();
}

// The size policy and the visibility both depend on the Closable feature, so both are worked out
// again.
void DockWidgetTab::onDockWidgetFeaturesChanged()
{
    updateCloseButtonSizePolicy();
    updateCloseButtonVisibility(isActiveTab());
}

void DockWidgetTab::updateStyle()
{
    internal::repolishStyle(this, internal::RepolishDirectChildren);
}

DragState DockWidgetTab::dragState() const
{
    return d->dragState;
}

bool DockWidgetTab::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTipChange) {
        d->titleLabel->setToolTip(toolTip());
        if (d->iconLabel)
            d->iconLabel->setToolTip(toolTip());
    } else if (e->type() == QEvent::StyleChange) {
        // A new style may bring another small icon size, so the pixmap is rendered again.
        updateIcon();
    }
    return QFrame::event(e);
}

// A dock widget with the NoTab feature keeps its tab hidden even when a caller asks to show it.
void DockWidgetTab::setVisible(bool visible)
{
    if (d->dockWidget && d->dockWidget->features().testFlag(DockWidget::NoTab))
        visible = false;
    QFrame::setVisible(visible);
}

void DockWidgetTab::saveDragStartMousePosition(const QPoint& globalPos)
{
    d->globalDragStartMousePosition = globalPos;
    d->dragStartMousePosition = mapFromGlobal(globalPos);
}

void DockWidgetTab::mousePressEvent(QMouseEvent* ev)
{
    if (ev->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(ev);
        return;
    }
    ev->accept();
    // The start point is stored before clicked() is emitted, so a drag can follow whatever the
    // listeners do.
    saveDragStartMousePosition(ev->globalPos());
    d->dragState = DragMousePressed;
    if (DockManager::testDockingFlag(DockManager::FocusHighlighting) && d->focusController()) {
        d->focusController()->setDockWidgetTabPressed(true);
        d->focusController()->setDockWidgetTabFocused(this);
    }
    // Emitted on the press, not on the release, so a drag also begins with a click.
    emit clicked();
}

void DockWidgetTab::mouseReleaseEvent(QMouseEvent* ev)
{
    if (ev->button() == Qt::LeftButton) {
        // The state is reset before anything is emitted or finished, so code called from here
        // already sees an idle tab; the copy tells which kind of drag just ended.
        const DragState previous = d->dragState;
        d->globalDragStartMousePosition = QPoint();
        d->dragStartMousePosition = QPoint();
        d->dragState = DragInactive;
        if (previous == DragTab) {
            if (d->dockArea) {
                ev->accept();
                emit moved(ev->globalPos());
            }
        } else if (previous == DragFloatingWidget) {
            ev->accept();
            if (d->floatingWidget)
                d->floatingWidget->finishDragging();
        }
        if (DockManager::testDockingFlag(DockManager::FocusHighlighting) && d->focusController())
            d->focusController()->setDockWidgetTabPressed(false);
    } else if (ev->button() == Qt::MiddleButton) {
        // The cursor must still be over the tab, so a middle press can be called off by moving
        // away before the release.
        if (DockManager::testDockingFlag(DockManager::MiddleClickClosesTab) && isClosable()
            && rect().contains(mapFromGlobal(QCursor::pos()))) {
            ev->accept();
            emit closeRequested();
        }
    }
    QFrame::mouseReleaseEvent(ev);
}

// Decides on each move what the drag is. A drag that has become a preview or a slide is carried on
// at once; a mere press is measured against the tab bar to see which of the two it turns into.
void DockWidgetTab::mouseMoveEvent(QMouseEvent* ev)
{
    // The button may have been released without this tab getting the event, so a move without it
    // also ends the drag.
    if (!(ev->buttons() & Qt::LeftButton) || d->dragState == DragInactive) {
        d->dragState = DragInactive;
        QFrame::mouseMoveEvent(ev);
        return;
    }
    if (d->dragState == DragFloatingWidget) {
        if (d->floatingWidget)
            d->floatingWidget->moveFloating();
        QFrame::mouseMoveEvent(ev);
        return;
    }
    if (d->dragState == DragTab) {
        ev->accept();
        const int offset = ev->globalPos().x() - d->globalDragStartMousePosition.x();
        int x = d->tabDragStartPosition.x() + offset;
        // Keeps the tab inside its parent. In a parent 300 wide, a tab of 80 can go from 0 to 299
        // + 1 - 80 = 220. For a tab wider than its parent the upper bound becomes 0 instead of a
        // negative number.
        const int maxX = parentWidget()->rect().right() + 1 - width();
        x = qBound(0, x, qMax(0, maxX));
        move(x, d->tabDragStartPosition.y());
        raise();
        return;
    }
    const QPoint inParent = parentWidget()->mapFromGlobal(ev->globalPos());
    // Only the horizontal exit counts here; leaving upwards or downwards is judged by the vertical
    // distance below.
    const bool outside = inParent.x() < 0 || inParent.x() > parentWidget()->rect().right();
    const int verticalDistance = qAbs(d->globalDragStartMousePosition.y() - ev->globalPos().y());
    if (verticalDistance < DockManager::startDragDistance() && !outside) {
        // Sliding makes sense only with another open tab to change places with. The distance is
        // the sum of both axes: 7 across and 4 down count as 11, which passes Qt's default
        // threshold of 10.
        if (d->dockArea && d->dockArea->openDockWidgetsCount() > 1
            && (ev->globalPos() - d->globalDragStartMousePosition).manhattanLength()
                   >= QApplication::startDragDistance()) {
            if (d->dragState != DragTab)
                d->tabDragStartPosition = pos();
            d->dragState = DragTab;
            return;
        }
        QFrame::mouseMoveEvent(ev);
        return;
    }
    // The only dock widget of a floating window stays put, since floating it would just swap one
    // such window for another.
    DockContainerWidget* container = d->dockArea ? d->dockArea->dockContainer() : nullptr;
    if (container && container->isFloating() && d->dockArea->openDockWidgetsCount() == 1
        && container->visibleDockAreaCount() == 1)
        return;
    // Either feature is enough to begin a drag, whereas a double click or Detach asks for
    // Floatable.
    const DockWidget::DockWidgetFeatures features = d->dockWidget->features();
    if (!features.testFlag(DockWidget::Floatable) && !features.testFlag(DockWidget::Movable))
        return;
    if (d->dragState == DragTab && parentWidget()->layout())
        parentWidget()->layout()->update();
    startFloating(DragFloatingWidget);
}

// Floats the dock widget at once, without a drag to follow. An area with a single dock widget that
// already floats is left alone.
void DockWidgetTab::mouseDoubleClickEvent(QMouseEvent* event)
{
    DockContainerWidget* container = d->dockArea ? d->dockArea->dockContainer() : nullptr;
    if (event->button() == Qt::LeftButton && d->dockArea
        && (!container || !container->isFloating() || d->dockArea->dockWidgetsCount() > 1)
        && d->dockWidget->features().testFlag(DockWidget::Floatable)) {
        event->accept();
        saveDragStartMousePosition(event->globalPos());
        startFloating(DragInactive);
    }
    QFrame::mouseDoubleClickEvent(event);
}

// Moves the dock widget out of its area, or the whole area if it holds no other.
// DragFloatingWidget shows a preview that follows the mouse; other states create the real window
// straight away. Returns false if there is no area or if the dock widget already has a floating
// window to itself.
bool DockWidgetTab::startFloating(DragState draggingState)
{
    if (!d->dockArea)
        return false;
    DockContainerWidget* container = d->dockWidget->dockContainer();
    if (container && container->isFloating() && container->visibleDockAreaCount() == 1
        && d->dockWidget->dockAreaWidget()->dockWidgetsCount() == 1)
        return false;
    d->dragState = draggingState;
    IFloatingWidget* floatingWidget = nullptr;
    // Decided before the window is created, because building a FloatingDockContainer moves the
    // area or dock widget into it.
    const bool wholeArea = d->dockArea->dockWidgetsCount() < 2;
    QSize size;
    if (draggingState == DragFloatingWidget) {
        FloatingDragPreview* preview =
            wholeArea ? new FloatingDragPreview(d->dockArea) : new FloatingDragPreview(d->dockWidget);
        QPointer<DockWidgetTab> self(this);
        // Cancelling the preview ends the tab's drag too, so later moves and the release no longer
        // use floatingWidget.
        connect(preview, &FloatingDragPreview::draggingCanceled, this, [self]() {
            if (self)
                self->d->dragState = DragInactive;
        });
        floatingWidget = preview;
    } else {
        floatingWidget = wholeArea ? new FloatingDockContainer(d->dockArea) : new FloatingDockContainer(d->dockWidget);
    }
    size = wholeArea ? d->dockArea->size() : d->dockWidget->size();
    if (draggingState != DragFloatingWidget) {
        floatingWidget->startFloating(d->dragStartMousePosition, size, DragInactive, nullptr);
        return true;
    }
    floatingWidget->startFloating(d->dragStartMousePosition, size, DragFloatingWidget, this);
    if (DockManager* manager = d->manager())
        manager->containerOverlay()->setAllowedAreas(OuterDockAreas);
    d->floatingWidget = floatingWidget;
    // Qt takes ownership of a posted event and deletes it after delivery, so it must be on the
    // heap.
    QEvent* event = new QEvent(internal::dockedWidgetDragStartEvent());
    QApplication::postEvent(d->dockWidget, event);
    return true;
}

void DockWidgetTab::detachDockWidget()
{
    if (!d->dockWidget->features().testFlag(DockWidget::Floatable))
        return;
    // Replaces the point stored when the menu opened, as the cursor may have moved since.
    saveDragStartMousePosition(QCursor::pos());
    startFloating(DragInactive);
}

void DockWidgetTab::autoHideDockWidget()
{
    d->dockWidget->setAutoHide(true);
}

// Reads the target side from the action that triggered it, so it works only when called through a
// signal.
void DockWidgetTab::onAutoHideToActionClicked()
{
    const int location = sender()->property("Location").toInt();
    d->dockWidget->toggleAutoHide(SideBarLocation(location));
}

void DockWidgetTab::contextMenuEvent(QContextMenuEvent* ev)
{
    ev->accept();
    if (d->dragState == DragFloatingWidget)
        return;
    saveDragStartMousePosition(ev->globalPos());
    const DockWidget::DockWidgetFeatures features = d->dockWidget->features();
    QMenu menu(this);
    DockContainerWidget* container = d->dockArea ? d->dockArea->dockContainer() : nullptr;
    // Detach and pinning are left out for an area that is top level already; the close entries
    // remain.
    if (!d->dockArea || !d->dockArea->isTopLevelArea()) {
        QAction* detach = menu.addAction(tr("Detach"), this, SLOT(detachDockWidget()));
        detach->setEnabled(features.testFlag(DockWidget::Floatable) && container
                           && !container->hasTopLevelDockWidget());
        if (DockManager::testAutoHideFlag(DockManager::AutoHideEnabled)) {
            QAction* pin = menu.addAction(tr("Pin"), this, SLOT(autoHideDockWidget()));
            pin->setEnabled(features.testFlag(DockWidget::Pinnable));
            QMenu* pinTo = menu.addMenu(tr("Pin To..."));
            pinTo->setEnabled(features.testFlag(DockWidget::Pinnable));
            // The index is stored as "Location" and later cast to SideBarLocation, so the order
            // must match that enum: "Right" is sent as 2.
            const QStringList names = {tr("Top"), tr("Left"), tr("Right"), tr("Bottom")};
            for (int i = 0; i < names.count(); ++i) {
                QAction* action = pinTo->addAction(names.at(i), this, SLOT(onAutoHideToActionClicked()));
                action->setProperty("Location", i);
            }
        }
    }
    menu.addSeparator();
    // The entry triggers the tab's signal directly, the same one the close button emits.
    QAction* close = menu.addAction(tr("Close"), this, SIGNAL(closeRequested()));
    close->setEnabled(isClosable());
    if (d->dockArea && d->dockArea->openDockWidgetsCount() > 1)
        menu.addAction(tr("Close Others"), this, SIGNAL(closeOtherTabsRequested()));
    menu.exec(ev->globalPos());
}
}
