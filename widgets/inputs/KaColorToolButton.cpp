/*
 * Ties a colour menu to a split tool button and keeps the two in step through change-checked
 * setters, which store the colour first and then emit.
 */
#include "KaColorToolButton.h"

#include "KaColorMenu.h"

#include <QPainter>
#include <QStyleOptionToolButton>

KaColorToolButton::KaColorToolButton(QWidget* parent)
    : SARibbonToolButton(parent)
{
    setPopupMode(QToolButton::MenuButtonPopup);
    m_menu = new KaColorMenu(this);
    setMenu(m_menu);
    // Slots run in connection order, so a pick announces the selected colour before the default
    // one.
    connect(m_menu, &KaColorMenu::selectedColor, this, &KaColorToolButton::setSelectColor);
    connect(m_menu, &KaColorMenu::selectedColor, this, &KaColorToolButton::setDefaultColor);
    // The default is read at the time of the click. While neither colour is set, both read as
    // equal invalid colours and the click emits nothing.
    connect(this, &QToolButton::clicked, this, [this]() { setSelectColor(property("defaultColor").value<QColor>()); });
}

KaColorToolButton::~KaColorToolButton() = default;

KaColorMenu* KaColorToolButton::colorMenu() const
{
    return m_menu;
}

void KaColorToolButton::setSelectColor(const QColor& color)
{
    // Stops repeated signals and ends the loop if a listener sets the same colour again.
    if (property("selectColor").value<QColor>() == color)
        return;
    setProperty("selectColor", color);
    m_menu->setSelectedColor(color);
    emit selectColorChanged(color);
}

void KaColorToolButton::setDefaultColor(const QColor& color)
{
    if (property("defaultColor").value<QColor>() == color)
        return;
    setProperty("defaultColor", color);
    emit defaultColorChanged(color);
}

void KaColorToolButton::paintIcon(QPainter& painter, const QStyleOptionToolButton& opt, const QRect& iconRect)
{
    if (opt.activeSubControls & QStyle::SC_ToolButtonMenu) {
        // While the arrow part is active, the icon part gets its own raised panel.
        QStyleOption panel = opt;
        panel.rect = iconRect;
        // Hover and press belong to the arrow part here, so the icon part's panel must not show
        // them.
        panel.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken);
        panel.state |= QStyle::State_Raised;
        const QStyle::PrimitiveElement element =
            (opt.state & QStyle::State_AutoRaise) ? QStyle::PE_PanelButtonTool : QStyle::PE_PanelButtonBevel;
        style()->drawPrimitive(element, &panel, &painter, this);
    }
    SARibbonToolButton::paintIcon(painter, opt, iconRect);
}
