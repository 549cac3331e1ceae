/*
 * Passes on the dock manager's focus changes, and the view and close events of dock widgets added
 * through addMapDockWidget, as signals that carry the hosted widgets.
 */
#include "KaCentralWidget.h"

#include "DockManager.h"
#include "KaDockManager_p.h"

#include <QPointer>

namespace
{
class KaCentralWidgetPrivate : public KaDockManagerPrivate
{
public:
    using KaDockManagerPrivate::KaDockManagerPrivate;
};
}

KaCentralWidget::KaCentralWidget(QWidget* parent)
    : QWidget(parent)
    , KaDockManager(new KaCentralWidgetPrivate(this), FreeAreaModel)
{
    connect(dockManager(), &kadock::DockManager::focusedDockWidgetChanged, this,
            [this](kadock::DockWidget* old, kadock::DockWidget* now) {
                // Either side may be null, when the focus comes from or goes to no dock widget;
                // null is passed on.
                emit sigFocusedDockWidgetChanged(old ? old->widget() : nullptr, now ? now->widget() : nullptr);
            });
}

KaCentralWidget::~KaCentralWidget() = default;

QAction* KaCentralWidget::addMapDockWidget(DockWidgetArea area, QWidget* widget, const QString& name, bool docked)
{
    QAction* action = addDockWidget(area, widget, name, docked);
    // The dock widget is found again by its name, so one added without a name sends no view or
    // close signals.
    kadock::DockWidget* dockWidget = name.isEmpty() ? nullptr : dockManager()->findDockWidget(name);
    if (!dockWidget)
        return action;
    // Keeps the handlers from reaching into a destroyed dock widget.
    QPointer<kadock::DockWidget> guarded(dockWidget);
    connect(dockWidget, &kadock::DockWidget::viewToggled, this, [this, guarded](bool open) {
        if (guarded)
            emit sigDockWidgetViewToggled(guarded->widget(), open);
    });
    connect(dockWidget, &kadock::DockWidget::closeRequested, this, [this, guarded]() {
        if (guarded)
            emit sigDockWidgetCloseRequested(guarded->widget());
    });
    return action;
}
