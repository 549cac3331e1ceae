#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QDoubleSpinBox>

// A number box that shows its value without trailing zeros: 2.50 as 2.5, 3.00 as 3.
class KAWIDGETMODULE_EXPORT KaDoubleSpinBox : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QString textFromValue(double value) const override;
};
