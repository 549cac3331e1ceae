/*
 * Declares the title strip that a DockAreaWidget creates for itself and then queries for its tab
 * bar, buttons and labels. The area pushes state into it through calls such as
 * showAutoHideControls() and updateDockWidgetActionsButtons(), while tab clicks travel back
 * through tabBarClicked, which the area connects to its setCurrentIndex(). Mouse, resize and
 * context menu input comes in through the protected event handlers.
 */
#pragma once

#include "DockTypes.h"

#include <QFrame>
#include <memory>

class QAbstractButton;

namespace kadock
{
class DockAreaWidget;
class DockAreaTabBar;
class ElidingLabel;
class IFloatingWidget;

// The strip above a dock area's content: tab bar (unless the tabs sit at the
// bottom), the current title in bottom-tab mode and the area buttons.
class KACOREMODULE_EXPORT DockAreaTitleBar : public QFrame
{
    Q_OBJECT
public:
    explicit DockAreaTitleBar(DockAreaWidget* parent);
    // Defined out of line because unique_ptr can delete Private only where that type is complete.
    ~DockAreaTitleBar() override;

    DockAreaTabBar* tabBar() const;
    QAbstractButton* button(TitleBarButtonId which) const;
    ElidingLabel* autoHideTitleLabel() const;
    ElidingLabel* tabOnBottomTitleLabel() const;
    DockAreaWidget* dockAreaWidget() const;
    QString titleBarButtonToolTip(TitleBarButtonId id) const;
    void updateDockWidgetActionsButtons();
    void setAreaFloating();
    // The area passes isAutoHide() here from updateTitleBarVisibility() while the auto-hide
    // feature is enabled.
    void showAutoHideControls(bool show);
    bool isAutoHide() const;
    void setCloseButtonFocused(bool focused);
    DragState dragState() const;

    void setVisible(bool visible) override;

signals:
    void tabBarClicked(int index);

private slots:
    void onTabsMenuAboutToShow();
    void onCloseButtonClicked();
    void onAutoHideCloseActionTriggered();
    void minimizeAutoHideContainer();
    void onUndockButtonClicked();
    void onTabsMenuActionTriggered(QAction* Action);
    void onCurrentTabChanged(int Index);
    void onAutoHideButtonClicked();
    void onAutoHideDockAreaActionClicked();
    void onAutoHideToActionClicked();

public slots:
    void markTabsMenuOutdated();

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    IFloatingWidget* makeAreaFloating(const QPoint& offset, DragState dragState);

    struct Private;
    std::unique_ptr<Private> d;
};
}
