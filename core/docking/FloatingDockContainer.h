#pragma once

#include "IFloatingWidget.h"

#include <QWidget>
#include <memory>

namespace QWK
{
class WindowBar;
}

namespace kadock
{
class DockManager;
class DockWidget;
class DockAreaWidget;
class DockContainerWidget;
class LayoutStateReader;

// A frameless tool window of the dock manager's window with its own dock
// container, under the title bar QWK::WindowBar. Registered with the dock
// manager, which deletes it.
class KACOREMODULE_EXPORT FloatingDockContainer : public QWidget, public IFloatingWidget
{
    Q_OBJECT
public:
    explicit FloatingDockContainer(DockManager* dockManager);
    explicit FloatingDockContainer(DockAreaWidget* dockArea);
    explicit FloatingDockContainer(DockWidget* dockWidget);
    ~FloatingDockContainer() override;

    DockContainerWidget* dockContainer() const;
    QWK::WindowBar* windowBar() const;
    void startFloating(const QPoint& dragStartMousePos, const QSize& size, DragState dragState,
                       QWidget* mouseEventHandler) override;
    void moveFloating() override;
    void finishDragging() override;
    void updateWindowTitle();
    QList<DockWidget*> dockWidgets() const;
    DockWidget* topLevelDockWidget() const;
    bool hasTopLevelDockWidget() const;
    bool isClosable() const;
    void finishDropOperation();
    void deleteContent();
    bool restoreState(LayoutStateReader& stream, bool testing);
    // Hidden and shown again, its content left open: a window manager takes a
    // window shown before its parent window (a restored layout) as that
    // window's own only when it is shown again after it.
    void showAgain();
    // Shrinks and moves the window so that the whole of it, title bar and
    // lower edge included, lies in the available area of its screen.
    void fitIntoScreen();
    DragState dragState() const;
    unsigned int zOrderIndex() const;

private slots:
    void onDockAreasAddedOrRemoved();
    void onDockAreaCurrentChanged(int Index);
    void onCaptionDragCanceled();

protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void changeEvent(QEvent* event) override;

private:
    void setDragState(DragState state);
    void updateDropOverlays(const QPoint& globalPos);
    void finishCaptionDrag();
    void reflectCurrentWidget(DockWidget* dockWidget);

    struct Private;
    std::unique_ptr<Private> d;
    friend class DockContainerWidget;
};
}
