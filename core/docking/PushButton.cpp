/*
 * Draws a normal push button turned by a quarter for vertical bars, by rotating the painter and
 * swapping width and height in both the size hint and the style option.
 */
#include "PushButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace kadock
{
PushButton::~PushButton() = default;

QSize PushButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (m_orientation != Horizontal)
        hint.transpose();
    return hint;
}

void PushButton::setButtonOrientation(Orientation orientation)
{
    m_orientation = orientation;
    updateGeometry();
}

void PushButton::paintEvent(QPaintEvent* event)
{
    if (m_orientation == Horizontal) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // For a button 30 wide and 100 high, the drawing origin moves to the top right corner (30, 0)
    // here and to the bottom left corner (0, 100) below, so the 100 by 30 drawing fills the
    // widget.
    if (m_orientation == VerticalTopToBottom) {
        painter.rotate(90);
        painter.translate(0, -width());
    } else {
        painter.rotate(-90);
        painter.translate(-height(), 0);
    }
    option.rect = option.rect.transposed();
    painter.drawControl(QStyle::CE_PushButton, option);
}
}
