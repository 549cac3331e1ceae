/*
 * Declares the widget that ties a docking window together: it is itself a container and also keeps
 * track of the other containers, the dock widgets and the two drop overlays. The behaviour
 * switches are static and so shared by the whole process, while layout, registries and
 * perspectives are reached through an instance. Other docking code reports to it through the
 * register, remove and notify calls, and listeners follow along through its signals. Layout state
 * travels as a byte array, perspectives through a QSettings object the caller supplies.
 */
#pragma once

#include "DockContainerWidget.h"

#include <QMap>
#include <QSize>
#include <QStringList>

class QMenu;
class QSettings;

namespace kadock
{
class DockOverlay;
class DockFocusController;
class FloatingDockContainer;
class IconProvider;

// Root of a docking tree: the main container plus the registry of dock widgets,
// the floating windows, the overlays, focus tracking, perspectives and the
// saved layout. Lives as a child of its host widget.
class KACOREMODULE_EXPORT DockManager : public DockContainerWidget
{
    Q_OBJECT
public:
    // Every value is a distinct single bit, so switches combine into one DockingFlags: 0x0001 |
    // 0x0002 gives 0x0003. The run has gaps, such as 0x0200 between 0x0100 and 0x0400, so check a
    // new value against the whole list.
    enum DockingFlag
    {
        ActiveTabCloseButton = 0x0001,
        AreaCloseButton = 0x0002,
        AreaCloseClosesCurrentTab = 0x0004,
        LiveSplitterResize = 0x0008,
        IndentedLayoutXml = 0x0010,
        CompressedLayoutState = 0x0020,
        TabCloseToolButton = 0x0040,
        CloseButtonOnEveryTab = 0x0080,
        KeepHiddenTabCloseButtonSpace = 0x0100,
        LiveDropPreview = 0x0400,
        DragPreviewContentImage = 0x0800,
        FramedDragPreview = 0x1000,
        AreaTitleBarAlwaysShown = 0x2000,
        AreaUndockButton = 0x4000,
        AreaTabsMenuButton = 0x8000,
        HideDisabledAreaButtons = 0x10000,
        TabsMenuButtonWhenNeeded = 0x20000,
        FloatingTitleFromWidget = 0x40000,
        FloatingIconFromWidget = 0x80000,
        HideLoneCentralTitleBar = 0x100000,
        FocusHighlighting = 0x200000,
        EqualSplitOnInsert = 0x400000,
        MiddleClickClosesTab = 0x2000000,
        NoTabTextEliding = 0x4000000,
        TextOnlyOnActiveTab = 0x8000000
    };
    Q_DECLARE_FLAGS(DockingFlags, DockingFlag)

    enum AutoHideFlag
    {
        // DockOverlay::dropAreaUnderCursor() tests this bit before it looks at the edges of a
        // container; while it is off, no side bar is offered as a drop target there.
        AutoHideEnabled = 0x01,
        AutoHideAreaButton = 0x02,
        AutoHideButtonPinsGroup = 0x04,
        AutoHideButtonCheckable = 0x08,
        AutoHideTabIcons = 0x10,
        AutoHideShowOnHover = 0x20,
        AutoHideCloseCollapses = 0x40,
        AutoHideCloseButton = 0x80,
        AutoHideMinimizeButton = 0x100
    };
    Q_DECLARE_FLAGS(AutoHideFlags, AutoHideFlag)

    explicit DockManager(QWidget* parent = nullptr);
    // Has to be defined where Private is complete, because destroying the unique_ptr deletes it.
    ~DockManager() override;

    static DockingFlags dockingFlags();
    static void setDockingFlag(DockingFlag flag, bool on = true);
    static bool testDockingFlag(DockingFlags flags);
    static AutoHideFlags autoHideFlags();
    static bool testAutoHideFlag(AutoHideFlags flags);
    static int startDragDistance();
    static IconProvider& iconProvider();
    static QString floatingContainersTitle();

    DockAreaWidget* addDockWidget(DockWidgetArea area, DockWidget* dockWidget, DockAreaWidget* dockAreaWidget = nullptr,
                                  int index = -1);
    void removeDockWidget(DockWidget* dockWidget);
    DockWidget* findDockWidget(const QString& objectName) const;
    QMap<QString, DockWidget*> dockWidgetsMap() const;
    DockAreaWidget* setCentralWidget(DockWidget* widget);
    DockWidget* centralWidget() const;

    void registerDockContainer(DockContainerWidget* container);
    void removeDockContainer(DockContainerWidget* container);
    // Returned by value, so a loop over the result is not disturbed when a container registers or
    // goes away meanwhile. The pointers in it give no ownership and do not turn null when a
    // container is deleted.
    QList<DockContainerWidget*> dockContainers() const;
    // The front-most visible container under the global point, other than
    // except; null when there is none.
    DockContainerWidget* containerAt(const QPoint& globalPos, const DockContainerWidget* except = nullptr) const;
    void registerFloatingWidget(FloatingDockContainer* floatingWidget);
    void removeFloatingWidget(FloatingDockContainer* floatingWidget);
    QList<FloatingDockContainer*> floatingWidgets() const;
    // The mode an overlay is built with decides its preview: at an edge, a container overlay marks
    // a third of its target, a dock area overlay half.
    DockOverlay* containerOverlay() const;
    DockOverlay* dockAreaOverlay() const;
    DockFocusController* dockFocusController() const;
    void notifyWidgetOrAreaRelocation(QWidget* relocatedWidget);
    void notifyFloatingWidgetDrop(FloatingDockContainer* floatingWidget);
    unsigned int zOrderIndex() const override;
    QMenu* viewMenu() const;

    QByteArray saveState(int version = 0) const;
    bool restoreState(const QByteArray& state, int version = 0);
    bool isRestoringState() const;
    bool isLeavingMinimizedState() const;

    void addPerspective(const QString& uniquePrespectiveName);
    void removePerspective(const QString& name);
    void removePerspectives(const QStringList& names);
    QStringList perspectiveNames() const;
    void savePerspectives(QSettings& settings) const;
    void loadPerspectives(QSettings& settings);

    Qt::ToolButtonStyle dockWidgetToolBarStyle(bool floating) const;
    QSize dockWidgetToolBarIconSize(bool floating) const;
    DockWidget::DockWidgetFeatures lockedDockWidgetFeatures() const;

    bool eventFilter(QObject* obj, QEvent* e) override;

signals:
    void perspectiveListChanged();
    void perspectiveListLoaded();
    void perspectivesRemoved();
    void restoringState();
    void stateRestored();
    void openingPerspective(const QString& PerspectiveName);
    void perspectiveOpened(const QString& PerspectiveName);
    // Types in signals carry their namespace because moc records signatures as text, and
    // string-based connections compare that text.
    void floatingWidgetCreated(kadock::FloatingDockContainer* FloatingWidget);
    void dockAreaCreated(kadock::DockAreaWidget* DockArea);
    void dockWidgetAdded(kadock::DockWidget* DockWidget);
    void dockWidgetAboutToBeRemoved(kadock::DockWidget* DockWidget);
    void dockWidgetRemoved(kadock::DockWidget* DockWidget);
    void focusedDockWidgetChanged(kadock::DockWidget* old, kadock::DockWidget* now);

public slots:
    void endLeavingMinimizedState();
    void openPerspective(const QString& PerspectiveName);
    void setDockWidgetFocused(kadock::DockWidget* DockWidget);
    void hideManagerAndFloatingWidgets();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool restoreStateInternal(const QByteArray& state, int version);
    bool readLayout(const QByteArray& state, int version, bool testing);

    struct Private;
    std::unique_ptr<Private> d;
};
}

// Lets | on two enumerators yield the flags type; without it the result would be a plain int,
// which does not convert to DockingFlags implicitly.
Q_DECLARE_OPERATORS_FOR_FLAGS(kadock::DockManager::DockingFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(kadock::DockManager::AutoHideFlags)
