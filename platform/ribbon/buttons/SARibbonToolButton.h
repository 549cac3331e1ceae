#pragma once

#include "KaRibbonGlobal.h"

#include <QToolButton>

class QStyleOptionToolButton;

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

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints the button's icon into iconRect (widget coordinates); the panel, the
    // text and the menu arrow are already drawn. Subclasses draw around the icon here.
    virtual void paintIcon(QPainter& painter, const QStyleOptionToolButton& opt, const QRect& iconRect);

private:
    RibbonButtonType m_buttonType = SmallButton;
};
