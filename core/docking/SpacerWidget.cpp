/*
 * Expands in both directions from a zero size hint to fill spare layout space.
 */
#include "SpacerWidget.h"

namespace kadock
{
SpacerWidget::SpacerWidget(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("border: none; background: none;"));
}

SpacerWidget::~SpacerWidget() = default;
}
