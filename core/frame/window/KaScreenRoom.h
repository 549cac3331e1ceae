#pragma once

#include "KaCoreModuleGlobal.h"

#include <QRect>

class QWidget;

// Where a popup or a child window may go: the available area (without
// panels and docks) of the screen that shows the widget it belongs to.
namespace KaScreenRoom
{
// The available area of the screen holding the point at of anchor (its
// window's screen when none does); the primary screen's without anchor.
KACOREMODULE_EXPORT QRect availableAround(const QWidget* anchor, const QPoint& at);
// wanted (global coordinates) moved as little as it takes to lie inside room;
// one larger than room keeps its top-left corner in it.
KACOREMODULE_EXPORT QRect inside(const QRect& wanted, const QRect& room);
}
