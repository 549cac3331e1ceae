/*
 * Sets the button's look and instant popup; the object name lets style sheets and findChild()
 * address it.
 */
#include "SARibbonApplicationButton.h"

SARibbonApplicationButton::SARibbonApplicationButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("SARibbonApplicationButton"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
}

SARibbonApplicationButton::~SARibbonApplicationButton() = default;
