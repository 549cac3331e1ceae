/*
 * Puts plain widgets and actions into one row. QWidget::addAction reaches actionEvent, which
 * builds a flat icon-only button for the action and appends it to the same layout that addWidget
 * uses. No action-to-button table is kept: buttonOf searches the direct children by default
 * action.
 */
#include "SARibbonButtonGroupWidget.h"

#include "SARibbonToolButton.h"

#include <QActionEvent>
#include <QHBoxLayout>

SARibbonButtonGroupWidget::SARibbonButtonGroupWidget(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
}

SARibbonButtonGroupWidget::~SARibbonButtonGroupWidget() = default;

void SARibbonButtonGroupWidget::addWidget(QWidget* widget)
{
    if (widget)
        m_layout->addWidget(widget);
}

SARibbonToolButton* SARibbonButtonGroupWidget::buttonOf(QAction* action) const
{
    for (SARibbonToolButton* button : findChildren<SARibbonToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}

void SARibbonButtonGroupWidget::actionEvent(QActionEvent* event)
{
    if (event->type() == QEvent::ActionAdded) {
        auto* button = new SARibbonToolButton(this);
        button->setButtonType(SARibbonToolButton::SmallButton);
        button->setAutoRaise(true);
        // Must follow setButtonType, which sets text beside the icon.
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setDefaultAction(event->action());
        m_layout->addWidget(button);
    } else if (event->type() == QEvent::ActionRemoved) {
        // For an action without a button buttonOf gives null, and deleting null does nothing.
        delete buttonOf(event->action());
    }
    QFrame::actionEvent(event);
}
