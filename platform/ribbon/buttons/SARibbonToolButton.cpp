#include "SARibbonToolButton.h"

SARibbonToolButton::SARibbonToolButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setButtonType(SmallButton);
}

SARibbonToolButton::~SARibbonToolButton() = default;

void SARibbonToolButton::setButtonType(RibbonButtonType type)
{
    m_buttonType = type;
    setToolButtonStyle(type == LargeButton ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    setIconSize(type == LargeButton ? QSize(32, 32) : QSize(16, 16));
    updateGeometry();
}

SARibbonToolButton::RibbonButtonType SARibbonToolButton::buttonType() const
{
    return m_buttonType;
}

bool SARibbonToolButton::isLargeButton() const
{
    return m_buttonType == LargeButton;
}

bool SARibbonToolButton::isSmallButton() const
{
    return m_buttonType == SmallButton;
}
