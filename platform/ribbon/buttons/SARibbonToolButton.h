#pragma once

#include "KaRibbonGlobal.h"

#include <QToolButton>

// A tool button of the ribbon: large (icon above text) or small (icon beside
// text).
class KARIBBON_EXPORT SARibbonToolButton : public QToolButton
{
    Q_OBJECT
public:
    enum RibbonButtonType
    {
        LargeButton,
        SmallButton
    };

    explicit SARibbonToolButton(QWidget* parent = nullptr);
    ~SARibbonToolButton() override;

    void setButtonType(RibbonButtonType type);
    RibbonButtonType buttonType() const;
    bool isLargeButton() const;
    bool isSmallButton() const;

private:
    RibbonButtonType m_buttonType = SmallButton;
};
