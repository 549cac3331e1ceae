#pragma once

#include "KaRibbonGlobal.h"

#include <QToolButton>

// The button at the left end of the ribbon's tab row; a menu given to it
// opens at once when it is pressed.
class KARIBBON_EXPORT SARibbonApplicationButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SARibbonApplicationButton(QWidget* parent = nullptr);
    ~SARibbonApplicationButton() override;
};
