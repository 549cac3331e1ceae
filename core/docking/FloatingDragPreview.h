#pragma once

#include "IFloatingWidget.h"

#include <QWidget>
#include <memory>

namespace kadock
{
class DockWidget;
class DockAreaWidget;

// A faded picture of the dragged dock widget or area that follows the cursor,
// in an opaque window; on release it docks the content or makes it float.
// Deletes itself.
class KACOREMODULE_EXPORT FloatingDragPreview : public QWidget, public IFloatingWidget
{
    Q_OBJECT
public:
    explicit FloatingDragPreview(DockWidget* content);
    explicit FloatingDragPreview(DockAreaWidget* content);
    ~FloatingDragPreview() override;

    void startFloating(const QPoint& dragStartMousePos, const QSize& size, DragState dragState,
                       QWidget* mouseEventHandler) override;
    void moveFloating() override;
    void finishDragging() override;
    void cleanupAutoHideContainerWidget(DockWidgetArea containerDropArea);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void draggingCanceled();

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    FloatingDragPreview(QWidget* content, QWidget* parent);
    void updateDropOverlays(const QPoint& globalPos);
    void createFloatingWidget();
    void cancelDragging();
    // Over a drop area the live preview shows instead of this picture.
    void setContentHidden(bool hidden);

    struct Private;
    std::unique_ptr<Private> d;
};
}
