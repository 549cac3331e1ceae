/*
 * Declares the tab as a view that reports user wishes and leaves acting on them to its listeners.
 * The tab bar or dock widget sets the active state, icon and text from outside, while the drag
 * runs entirely inside the protected mouse handlers. The state behind it sits in a private struct,
 * which keeps it out of this header.
 */
#pragma once

#include "DockTypes.h"

#include <QFrame>
#include <QIcon>
#include <memory>

namespace kadock
{
class DockWidget;
class DockAreaWidget;

// The tab of one dock widget: icon, title, close button, click, drag and
// context menu. A child of the tab bar while docked, else of its dock widget.
class KACOREMODULE_EXPORT DockWidgetTab : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool activeTab READ isActiveTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
public:
    explicit DockWidgetTab(DockWidget* dockWidget, QWidget* parent = nullptr);
    ~DockWidgetTab() override;

    bool isActiveTab() const;
    void setActiveTab(bool active);
    DockWidget* dockWidget() const;
    // Only stores the pointer and takes no ownership. Without an area the tab can be neither
    // reordered nor floated.
    void setDockAreaWidget(DockAreaWidget* dockArea);
    DockAreaWidget* dockAreaWidget() const;
    QIcon icon() const;
    void setIcon(const QIcon& icon);
    QString text() const;
    void setText(const QString& title);
    bool isTitleElided() const;
    bool isClosable() const;
    QSize iconSize() const;
    void setIconSize(const QSize& size);
    void onDockWidgetFeaturesChanged();
    void updateStyle();
    DragState dragState() const;

    bool event(QEvent* e) override;

signals:
    void activeTabChanged();
    void clicked();
    // Sent by the close button, the menu and, if enabled, a middle click. The tab does not close
    // anything itself.
    void closeRequested();
    void closeOtherTabsRequested();
    // Sent once, when a slide within the tab bar ends, with the global position of the release.
    void moved(const QPoint& GlobalPos);
    void elidedChanged(bool elided);

private slots:
    void detachDockWidget();
    void autoHideDockWidget();
    void onAutoHideToActionClicked();

public slots:
    void setVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void contextMenuEvent(QContextMenuEvent* ev) override;

private:
    bool startFloating(DragState draggingState);
    void updateCloseButtonVisibility(bool active);
    void updateCloseButtonSizePolicy();
    void updateIcon();
    void saveDragStartMousePosition(const QPoint& globalPos);

    struct Private;
    std::unique_ptr<Private> d;
};
}
