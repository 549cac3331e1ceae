/*
 * Finds the usable area of a screen and shifts rectangles into it. The area from availableAround
 * serves as the room for inside.
 */
#include "KaScreenRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace KaScreenRoom
{
QRect availableAround(const QWidget* anchor, const QPoint& at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen && anchor)
        screen = anchor->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect inside(const QRect& wanted, const QRect& room)
{
    // Without a screen the room is empty and gives no bounds.
    if (room.isEmpty())
        return wanted;
    QRect placed = wanted;
    if (placed.right() > room.right())
        placed.moveRight(room.right());
    if (placed.bottom() > room.bottom())
        placed.moveBottom(room.bottom());
    // Left and top come last so they win: x 50, width 150 in room 0 to 99 moves to -50, then 0.
    if (placed.left() < room.left())
        placed.moveLeft(room.left());
    if (placed.top() < room.top())
        placed.moveTop(room.top());
    return placed;
}
}
