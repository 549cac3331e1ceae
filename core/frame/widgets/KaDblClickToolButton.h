#pragma once

#include "KaCoreModuleGlobal.h"

#include "SARibbonToolButton.h"

// A ribbon tool button that reports double clicks, which the base class
// does not see.
class KACOREMODULE_EXPORT KaDblClickToolButton : public SARibbonToolButton
{
    Q_OBJECT
public:
    explicit KaDblClickToolButton(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
