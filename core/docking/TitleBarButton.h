#pragma once

#include "DockTypes.h"

#include <QToolButton>

namespace kadock
{
// A dock area title bar button that stays hidden unless the docking options
// allow it in the title bar (and, when asked, while it is disabled).
class KACOREMODULE_EXPORT TitleBarButton : public QToolButton
{
    Q_OBJECT
public:
    TitleBarButton(bool showInTitleBar, bool hideWhenDisabled, TitleBarButtonId id, QWidget* parent = nullptr);
    ~TitleBarButton() override;

    void setVisible(bool visible) override;
    void setShowInTitleBar(bool show);
    bool isShownInTitleBar() const { return m_showInTitleBar; }
    TitleBarButtonId buttonId() const { return m_id; }

protected:
    bool event(QEvent* ev) override;

private:
    bool m_showInTitleBar = true;
    bool m_hideWhenDisabled = false;
    TitleBarButtonId m_id;
};
}
