/*
 * Both constructors set the same object name, so a style sheet can select either menu by it.
 */
#include "SARibbonMenu.h"

SARibbonMenu::SARibbonMenu(QWidget* parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("SARibbonMenu"));
}

SARibbonMenu::SARibbonMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    setObjectName(QStringLiteral("SARibbonMenu"));
}

SARibbonMenu::~SARibbonMenu() = default;
