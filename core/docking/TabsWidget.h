#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>

namespace kadock
{
class AutoHideSideBar;

// The widget inside a side bar that holds its tabs.
class KACOREMODULE_EXPORT TabsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TabsWidget(AutoHideSideBar* sideBar);
    ~TabsWidget() override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;

private:
    AutoHideSideBar* m_sideBar;
};
}
