#pragma once

#include "KaCoreModuleGlobal.h"

#include <QPushButton>

namespace kadock
{
// A push button that can paint itself rotated for the vertical side bars.
class KACOREMODULE_EXPORT PushButton : public QPushButton
{
    Q_OBJECT
public:
    enum Orientation
    {
        Horizontal = 0,
        VerticalTopToBottom = 1,
        VerticalBottomToTop = 2
    };

    using QPushButton::QPushButton;
    ~PushButton() override;

    QSize sizeHint() const override;
    Orientation buttonOrientation() const { return m_orientation; }
    void setButtonOrientation(Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Orientation m_orientation = Horizontal;
};
}
