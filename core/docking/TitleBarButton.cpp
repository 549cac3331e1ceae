/*
 * Filters every request to show the button through its title bar setting and, if asked, its
 * enabled state, and recomputes visibility when the enabled state changes.
 */
#include "TitleBarButton.h"

#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockManager.h"

#include <QEvent>

namespace kadock
{
// Hiding while disabled needs both the argument and the docking flag, which is read only once,
// here.
TitleBarButton::TitleBarButton(bool showInTitleBar, bool hideWhenDisabled, TitleBarButtonId id, QWidget* parent)
    : QToolButton(parent)
    , m_showInTitleBar(showInTitleBar)
    , m_hideWhenDisabled(hideWhenDisabled && DockManager::testDockingFlag(DockManager::HideDisabledAreaButtons))
    , m_id(id)
{
    setFocusPolicy(Qt::NoFocus);
}

TitleBarButton::~TitleBarButton() = default;

void TitleBarButton::setVisible(bool visible)
{
    visible = visible && m_showInTitleBar;
    if (m_hideWhenDisabled)
        visible = visible && isEnabled();
    QToolButton::setVisible(visible);
}

// Passing true just lifts the block; the button appears with the next setVisible(true).
void TitleBarButton::setShowInTitleBar(bool show)
{
    m_showInTitleBar = show;
    if (!show)
        setVisible(false);
}

bool TitleBarButton::event(QEvent* ev)
{
    if (ev->type() == QEvent::EnabledChange && m_hideWhenDisabled && m_showInTitleBar) {
        bool wanted = true;
        auto* titleBar = qobject_cast<DockAreaTitleBar*>(parentWidget());
        // In an auto-hide area the undock button stays hidden, and the close button depends on its
        // own flag.
        if (titleBar && titleBar->isAutoHide()) {
            if (m_id == TitleBarButtonUndock)
                wanted = false;
            else if (m_id == TitleBarButtonClose)
                wanted = DockManager::testAutoHideFlag(DockManager::AutoHideCloseButton);
        }
        // Queued, so visibility changes only after this event has been handled.
        QMetaObject::invokeMethod(this, "setVisible", Qt::QueuedConnection,
                                  Q_ARG(bool, wanted&& isEnabledTo(parentWidget())));
    }
    return QToolButton::event(ev);
}
}
