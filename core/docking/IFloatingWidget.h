#pragma once

#include "DockTypes.h"

#include <QPoint>
#include <QSize>

class QWidget;

namespace kadock
{
// What floating windows and drag previews share while they follow the cursor.
class KACOREMODULE_EXPORT IFloatingWidget
{
public:
    virtual ~IFloatingWidget() = default;
    virtual void startFloating(const QPoint& dragStartMousePos, const QSize& size, DragState dragState,
                               QWidget* mouseEventHandler) = 0;
    virtual void moveFloating() = 0;
    virtual void finishDragging() = 0;
};
}
