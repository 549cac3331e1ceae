/*
 * Keeps keyboard focus off the combo box and sizes it without measuring its entries.
 */
#include "SARibbonComboBox.h"

SARibbonComboBox::SARibbonComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

SARibbonComboBox::~SARibbonComboBox() = default;
