/*
 * Paints the swatch itself rather than leaving it to the style: colour fill, grey outline, then a
 * thicker frame. The setters store a value and schedule a repaint. A click goes out again as
 * colorClicked with the stored colour.
 */
#include "SAColorToolButton.h"

#include <QPainter>

SAColorToolButton::SAColorToolButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this](bool checked) { emit colorClicked(m_color, checked); });
}

SAColorToolButton::~SAColorToolButton() = default;

QColor SAColorToolButton::color() const
{
    return m_color;
}

void SAColorToolButton::setColor(const QColor& color)
{
    m_color = color;
    setToolTip(color.isValid() ? color.name(QColor::HexArgb) : QString());
    update();
}

void SAColorToolButton::setMargins(const QMargins& margins)
{
    m_margins = margins;
    update();
}

QMargins SAColorToolButton::margins() const
{
    return m_margins;
}

QSize SAColorToolButton::sizeHint() const
{
    return iconSize().grownBy(m_margins);
}

void SAColorToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect swatch = rect().marginsRemoved(m_margins);
    if (m_color.isValid())
        painter.fillRect(swatch, m_color);
    // A grey hairline keeps white swatches visible on a white menu.
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    // A one-pixel pen draws a rectangle one pixel wider and taller than given, so a 16x16 swatch
    // is passed as 15x15 to stay inside it.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (isChecked() || underMouse()) {
        // The checked colour wins over the hover colour when both apply.
        painter.setPen(QPen(isChecked() ? QColor(0xf2, 0x94, 0x36) : QColor(0x5b, 0x9b, 0xd5), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}
