/*
 * Declares the widget that holds one stack of tabbed dock widgets, together with its title bar
 * access, auto-hide link and saved state. A dock container creates areas, fills them through
 * addDockWidget or insertDockWidget, and places them in its splitters. It connects to viewToggled
 * to learn when an area opens or closes. Saving is a const member, while restoring is static
 * because the area does not exist yet when its element is read.
 */
#pragma once

#include "DockTypes.h"
#include "DockWidget.h"

#include <QFrame>
#include <memory>

class QXmlStreamWriter;
class QAbstractButton;

namespace kadock
{
class DockManager;
class DockContainerWidget;
class DockAreaTitleBar;
class AutoHideDockContainer;
class LayoutStateReader;

// One tabbed place of a dock container: a stack of dock widgets of which the
// current one is shown under the area title bar. Owned by its splitter.
class KACOREMODULE_EXPORT DockAreaWidget : public QFrame
{
    Q_OBJECT
public:
    enum AreaFlag
    {
        // A single bit, so that further flags can be combined with it in AreaFlags.
        HideTitleBarForSingleWidget = 0x0001
    };
    Q_DECLARE_FLAGS(AreaFlags, AreaFlag)

    enum FeatureMode
    {
        BitwiseAnd = 0,
        BitwiseOr = 1
    };

    DockAreaWidget(DockManager* manager, DockContainerWidget* parent);
    // Defined out of line because Private is incomplete here, and unique_ptr needs the full type
    // to delete it.
    ~DockAreaWidget() override;

    void setVisible(bool visible) override;
    QSize minimumSizeHint() const override;

    DockManager* dockManager() const;
    DockContainerWidget* dockContainer() const;
    AutoHideDockContainer* autoHideDockContainer() const;
    void setAutoHideDockContainer(AutoHideDockContainer* container);
    bool isAutoHide() const;

    void addDockWidget(DockWidget* dockWidget);
    // With activate false the caller chooses the current tab itself. The container does so when it
    // moves several widgets at once, then calls setCurrentIndex one time at the end.
    void insertDockWidget(int index, DockWidget* dockWidget, bool activate = true);
    void removeDockWidget(DockWidget* dockWidget);

    DockWidget* currentDockWidget() const;
    int currentIndex() const;
    void setCurrentDockWidget(DockWidget* dockWidget);
    int dockWidgetsCount() const;
    QList<DockWidget*> dockWidgets() const;
    DockWidget* dockWidget(int index) const;
    int index(DockWidget* dockWidget) const;
    QList<DockWidget*> openedDockWidgets() const;
    int openDockWidgetsCount() const;
    int indexOfFirstOpenDockWidget() const;
    DockWidget* nextOpenDockWidget(DockWidget* dockWidget) const;
    void hideAreaWithNoVisibleContent();
    void toggleDockWidgetView(DockWidget* dockWidget, bool open);

    // The default mode is BitwiseAnd, so a call without an argument asks for the And combination.
    // Pass BitwiseOr explicitly for the other one.
    DockWidget::DockWidgetFeatures features(FeatureMode mode = BitwiseAnd) const;
    DockWidgetAreas allowedAreas() const;
    void setAllowedAreas(DockWidgetAreas areas);
    AreaFlags dockAreaFlags() const;
    void setDockAreaFlags(AreaFlags flags);
    void setDockAreaFlag(AreaFlag flag, bool on);

    bool isCentralWidgetArea() const;
    bool isTopLevelArea() const;
    DockAreaTitleBar* titleBar() const;
    QAbstractButton* titleBarButton(TitleBarButtonId which) const;
    QRect titleBarGeometry() const;
    QRect contentAreaGeometry() const;
    QWidget* bottomTabWidget() const;
    void markTitleBarMenuOutdated();
    void onDockWidgetFeaturesChanged();
    void updateTitleBarVisibility();
    void updateTitleBarButtonStates();
    void updateTitleBarButtonVisibility(bool isTopLevel);
    void updateMinimumSizeHint();
    void internalSetCurrentDockWidget(DockWidget* dockWidget);

    void saveState(QXmlStreamWriter& stream) const;
    // createdWidget is an output that can be null after the call, so the container tests it before
    // it registers the area.
    static bool restoreState(LayoutStateReader& stream, DockAreaWidget*& createdWidget, bool testing,
                             DockContainerWidget* parentContainer);

signals:
    void tabBarClicked(int index);
    void currentChanging(int index);
    void currentChanged(int index);
    void viewToggled(bool Open);

private slots:
    void onTabCloseRequested(int Index);
    void reorderDockWidget(int fromIndex, int toIndex);
    void updateAutoHideButtonCheckState();
    void updateTitleBarButtonsToolTips();
    kadock::SideBarLocation calculateSideTabBarArea() const;

protected slots:
    void toggleView(bool Open);

public slots:
    void setCurrentIndex(int index);
    void closeArea();
    void setAutoHide(bool Enable, kadock::SideBarLocation Location = SideBarNone, int TabIndex = -1);
    void toggleAutoHide(kadock::SideBarLocation Location = SideBarNone);
    void closeOtherAreas();
    void setFloating();

protected:
    bool event(QEvent* e) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend class DockContainerWidget;
    friend class DockWidget;
    friend class DockAreaTitleBar;
};
}

// Gives the plain enum values an operator that yields AreaFlags. It stands at global scope, where
// the qualified name is needed.
Q_DECLARE_OPERATORS_FOR_FLAGS(kadock::DockAreaWidget::AreaFlags)
