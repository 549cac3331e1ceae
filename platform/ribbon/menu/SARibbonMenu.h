#pragma once

#include "KaRibbonGlobal.h"

#include <QMenu>

// The drop-down menu of ribbon buttons; a QMenu styled as the ribbon's.
class KARIBBON_EXPORT SARibbonMenu : public QMenu
{
    Q_OBJECT

public:
    explicit SARibbonMenu(QWidget* parent = nullptr);
    explicit SARibbonMenu(const QString& title, QWidget* parent = nullptr);
    ~SARibbonMenu() override;
};
