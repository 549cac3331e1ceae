#pragma once

#include "SARibbonToolButton.h"

#include <QColor>
#include <QIcon>

class QMenu;

// A ribbon tool button that shows and picks a colour: the colour either
// fills the icon area or runs as a bar under the icon. Its standard colour
// menu offers a grid of common colours, "no colour" and a colour dialog.
class KARIBBON_EXPORT SARibbonColorToolButton : public SARibbonToolButton
{
    Q_OBJECT
public:
    enum ColorStyle
    {
        ColorUnderIcon,
        ColorFillToIcon
    };

    explicit SARibbonColorToolButton(QWidget* parent = nullptr);
    ~SARibbonColorToolButton() override;

    QColor color() const;
    void setColorStyle(ColorStyle style);
    ColorStyle colorStyle() const;
    // Builds the standard colour menu, sets it as the button's menu and
    // returns it (owned by the button).
    QMenu* setupStandardColorMenu();
    // The colours of the standard menu's grid, row by row.
    static QList<QColor> standardColors();

public slots:
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);
    void colorClicked(const QColor& color, bool checked = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateColorIcon();

    QColor m_color;
    ColorStyle m_colorStyle = ColorUnderIcon;
};
