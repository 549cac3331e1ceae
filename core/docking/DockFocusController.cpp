/*
 * Moves a "focused" mark from one dock widget to the next and reports the change through the
 * manager. Application focus changes, window activation and direct calls all end in
 * updateDockWidgetFocus(), which unmarks the old widget and area, marks the new ones and emits
 * focusedDockWidgetChanged. Windows and floating containers remember their last focused dock
 * widget in a property, so activating a window or dropping a floating one can bring it back.
 * Pointers to dock widgets are guarded, since a widget may die while it is remembered.
 */
#include "DockFocusController.h"

#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockWidget.h"
#include "DockWidgetTab.h"
#include "ElidingLabel.h"
#include "FloatingDockContainer.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>

// Must stand at global scope and before the first QVariant use of the type, because it specializes
// a Qt template.
Q_DECLARE_METATYPE(QPointer<kadock::DockWidget>)

namespace kadock
{
namespace
{
const char* const FocusedDockWidgetProperty = "FocusedDockWidget";

// The property outlives the focus change, so it stores a guarded pointer: once the dock widget is
// deleted it reads as null instead of dangling.
QVariant guardedDockWidget(DockWidget* dockWidget)
{
    // Qt registers the conversion of a guarded pointer to QObject* itself.
    static const int typeId = qRegisterMetaType<QPointer<DockWidget>>("QPointer<kadock::DockWidget>");
    Q_UNUSED(typeId)
    return QVariant::fromValue(QPointer<DockWidget>(dockWidget));
}

// An object that never got the property yields an invalid QVariant, which cannot be converted, so
// the result is null just as for a deleted widget.
DockWidget* dockWidgetFromProperty(const QObject* object)
{
    const QVariant value = object->property(FocusedDockWidgetProperty);
    if (!value.canConvert<QPointer<DockWidget>>())
        return nullptr;
    return value.value<QPointer<DockWidget>>().data();
}

void markDockWidget(DockWidget* dockWidget, bool focused)
{
    if (!dockWidget)
        return;
    dockWidget->setProperty("focused", focused);
    if (DockWidgetTab* tab = dockWidget->tabWidget()) {
        tab->setProperty("focused", focused);
        // Style sheet rules that select on a dynamic property are not evaluated again when it
        // changes, so the style is refreshed after the property is set.
        tab->updateStyle();
    }
    internal::repolishStyle(dockWidget);
}

void markArea(DockAreaWidget* area, bool focused)
{
    if (!area)
        return;
    DockAreaTitleBar* titleBar = area->titleBar();
    area->setProperty("focused", focused);
    titleBar->setProperty("focused", focused);
    titleBar->tabOnBottomTitleLabel()->setProperty("focused", focused);
    titleBar->setCloseButtonFocused(focused);
    internal::repolishStyle(area);
    internal::repolishStyle(titleBar);
    internal::repolishStyle(titleBar->tabOnBottomTitleLabel());
}
}

struct DockFocusController::Private
{
    QPointer<DockWidget> focusedDockWidget;
    QPointer<DockAreaWidget> focusedArea;
    // Kept while the change signal waits for the newly focused widget to become visible.
    QPointer<DockWidget> oldFocusedDockWidget;
    DockManager* dockManager = nullptr;
    // Set by a relocation and used up by the next update that emits or postpones the signal, even
    // if the same widget keeps the focus.
    bool forceFocusChangedSignal = false;
    bool tabPressed = false;

    bool isRestoring() const { return dockManager && dockManager->isRestoringState(); }
};

DockFocusController::DockFocusController(DockManager* dockManager)
    : QObject(dockManager)
    , d(new Private)
{
    d->dockManager = dockManager;
    connect(qApp, &QApplication::focusChanged, this, &DockFocusController::onApplicationFocusChanged);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &DockFocusController::onFocusWindowChanged);
    connect(dockManager, &DockManager::stateRestored, this, &DockFocusController::onStateRestored);
}

DockFocusController::~DockFocusController() = default;

void DockFocusController::updateDockWidgetFocus(DockWidget* dockWidget)
{
    if (!dockWidget || !dockWidget->features().testFlag(DockWidget::Focusable))
        return;
    if (DockContainerWidget* container = dockWidget->dockContainer()) {
        // A window without a native handle yet has nowhere to store the property, so this step is
        // skipped.
        if (QWindow* window = container->window()->windowHandle())
            window->setProperty(FocusedDockWidgetProperty, guardedDockWidget(dockWidget));
    }
    if (d->focusedDockWidget)
        markDockWidget(d->focusedDockWidget, false);
    DockWidget* old = d->focusedDockWidget;
    d->focusedDockWidget = dockWidget;
    markDockWidget(dockWidget, true);
    DockAreaWidget* newArea = dockWidget->dockAreaWidget();
    // Only a change of area touches the connection, so it exists once: switching between two tabs
    // of one area leaves area mark and connection as they are.
    if (newArea && newArea != d->focusedArea) {
        if (d->focusedArea) {
            disconnect(d->focusedArea, &DockAreaWidget::viewToggled, this,
                       &DockFocusController::onFocusedDockAreaViewToggled);
            markArea(d->focusedArea, false);
        }
        d->focusedArea = newArea;
        markArea(newArea, true);
        connect(newArea, &DockAreaWidget::viewToggled, this, &DockFocusController::onFocusedDockAreaViewToggled);
    }
    if (FloatingDockContainer* floating = dockWidget->floatingDockContainer())
        floating->setProperty(FocusedDockWidgetProperty, guardedDockWidget(dockWidget));
    if (dockWidget == old && !d->forceFocusChangedSignal)
        return;
    d->forceFocusChangedSignal = false;
    if (dockWidget->isVisible()) {
        emit d->dockManager->focusedDockWidgetChanged(old, dockWidget);
    } else {
        // A hidden widget is not announced yet. The unique connection keeps a second update of the
        // same hidden widget from causing two signals.
        d->oldFocusedDockWidget = old;
        connect(dockWidget, &DockWidget::visibilityChanged, this, &DockFocusController::onDockWidgetVisibilityChanged,
                Qt::UniqueConnection);
    }
}

void DockFocusController::onApplicationFocusChanged(QWidget*, QWidget* now)
{
    if (d->isRestoring() || d->tabPressed)
        return;
    // Climbs from the focused child to its nearest enclosing dock widget and stops there, even if
    // that one's tab is hidden. Focus leaving the application gives a null pointer, so the present
    // mark stays.
    for (QWidget* w = now; w; w = w->parentWidget()) {
        if (auto* dockWidget = qobject_cast<DockWidget*>(w)) {
            if (dockWidget->tabWidget() && !dockWidget->tabWidget()->isHidden())
                updateDockWidgetFocus(dockWidget);
            return;
        }
    }
}

void DockFocusController::onFocusWindowChanged(QWindow* focusWindow)
{
    if (!focusWindow)
        return;
    if (DockWidget* dockWidget = dockWidgetFromProperty(focusWindow))
        updateDockWidgetFocus(dockWidget);
}

// When the focused area closes, the mark passes to the current widget of the first area still open
// in the same container. With none open nothing changes.
void DockFocusController::onFocusedDockAreaViewToggled(bool open)
{
    if (d->isRestoring() || open)
        return;
    auto* area = qobject_cast<DockAreaWidget*>(sender());
    if (!area)
        return;
    DockContainerWidget* container = area->dockContainer();
    if (!container)
        return;
    const QList<DockAreaWidget*> opened = container->openedDockAreas();
    if (opened.isEmpty())
        return;
    updateDockWidgetFocus(opened.first()->currentDockWidget());
}

void DockFocusController::onStateRestored()
{
    if (d->focusedDockWidget)
        markDockWidget(d->focusedDockWidget, false);
}

void DockFocusController::onDockWidgetVisibilityChanged(bool visible)
{
    QObject* sender = this->sender();
    auto* dockWidget = qobject_cast<DockWidget*>(sender);
    // Works once per connection: the first visibility change ends it, and a change to hidden emits
    // nothing.
    if (dockWidget)
        disconnect(dockWidget, &DockWidget::visibilityChanged, this,
                   &DockFocusController::onDockWidgetVisibilityChanged);
    if (dockWidget && visible)
        emit d->dockManager->focusedDockWidgetChanged(d->oldFocusedDockWidget, dockWidget);
}

void DockFocusController::setDockWidgetFocused(DockWidget* focusedNow)
{
    updateDockWidgetFocus(focusedNow);
}

void DockFocusController::notifyWidgetOrAreaRelocation(QWidget* relocatedWidget)
{
    if (d->isRestoring())
        return;
    DockWidget* dockWidget = qobject_cast<DockWidget*>(relocatedWidget);
    if (!dockWidget) {
        if (auto* area = qobject_cast<DockAreaWidget*>(relocatedWidget))
            dockWidget = area->currentDockWidget();
    }
    if (!dockWidget)
        return;
    // Set before setFocus(), because the focus change can reach updateDockWidgetFocus() during
    // that call.
    d->forceFocusChangedSignal = true;
    if (DockManager::testDockingFlag(DockManager::FocusHighlighting))
        dockWidget->setFocus(Qt::OtherFocusReason);
}

void DockFocusController::notifyFloatingWidgetDrop(FloatingDockContainer* floatingWidget)
{
    if (!floatingWidget || d->isRestoring())
        return;
    DockWidget* dockWidget = dockWidgetFromProperty(floatingWidget);
    if (!dockWidget)
        return;
    // Made current first, as Qt gives the keyboard focus only to a visible widget.
    if (DockAreaWidget* area = dockWidget->dockAreaWidget())
        area->setCurrentDockWidget(dockWidget);
    if (DockManager::testDockingFlag(DockManager::FocusHighlighting))
        dockWidget->setFocus(Qt::OtherFocusReason);
}

DockWidget* DockFocusController::focusedDockWidget() const
{
    return d->focusedDockWidget;
}

void DockFocusController::setDockWidgetTabFocused(DockWidgetTab* tab)
{
    if (tab && tab->dockWidget())
        updateDockWidgetFocus(tab->dockWidget());
}

void DockFocusController::clearDockWidgetFocus(DockWidget* dockWidget)
{
    if (!dockWidget)
        return;
    dockWidget->clearFocus();
    markDockWidget(dockWidget, false);
}

void DockFocusController::setDockWidgetTabPressed(bool value)
{
    d->tabPressed = value;
}
}
