/*
 * Declares a frame that turns mouse drags into a new size for its parent, within a minimum and a
 * maximum.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QFrame>
#include <memory>

namespace kadock
{
// The draggable inner edge of an auto-hide panel.
class KACOREMODULE_EXPORT ResizeHandle : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool opaqueResize READ opaqueResize WRITE setOpaqueResize)
public:
    // The parent is the widget being resized and must not be null, because its size is read during
    // construction.
    ResizeHandle(Qt::Edge handlePosition, QWidget* parent);
    ~ResizeHandle() override;

    void setHandlePosition(Qt::Edge handlePosition);
    Qt::Edge handlePostion() const;
    Qt::Orientation orientation() const;
    QSize sizeHint() const override;
    bool isResizing() const;
    void setMinResizeSize(int minSize);
    void setMaxResizeSize(int maxSize);
    void setOpaqueResize(bool opaque = true);
    bool opaqueResize() const;

protected:
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    // With forceResize the geometry is applied even when resizing is not opaque.
    void doResizing(QMouseEvent* e, bool forceResize = false);
    struct Private;
    std::unique_ptr<Private> d;
};
}
