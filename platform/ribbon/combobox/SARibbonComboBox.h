#pragma once

#include "KaRibbonGlobal.h"

#include <QComboBox>

// A combo box sized for the ribbon's small rows; otherwise a plain QComboBox.
class KARIBBON_EXPORT SARibbonComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit SARibbonComboBox(QWidget* parent = nullptr);
    ~SARibbonComboBox() override;
};
