#pragma once

#include "DockTypes.h"
#include "DockWidget.h"

#include <QFrame>
#include <memory>

class QSplitter;
class QXmlStreamWriter;

namespace kadock
{
class DockManager;
class DockAreaWidget;
class DockSplitter;
class FloatingDockContainer;
class AutoHideDockContainer;
class AutoHideSideBar;
class LayoutStateReader;

// Holds dock areas in a tree of splitters; the dock manager is one, every
// floating window holds one. Areas belong to the splitters; the container keeps
// weak references only.
class KACOREMODULE_EXPORT DockContainerWidget : public QFrame
{
    Q_OBJECT
public:
    DockContainerWidget(DockManager* dockManager, QWidget* parent = nullptr);
    ~DockContainerWidget() override;

    DockAreaWidget* addDockWidget(DockWidgetArea area, DockWidget* dockWidget, DockAreaWidget* dockAreaWidget = nullptr,
                                  int index = -1);
    void addDockArea(DockAreaWidget* dockAreaWidget, DockWidgetArea area = CenterDockWidgetArea);
    void removeDockArea(DockAreaWidget* area);
    void removeDockWidget(DockWidget* dockWidget);
    void dropFloatingWidget(FloatingDockContainer* floatingWidget, const QPoint& targetPos);
    void dropWidget(QWidget* widget, DockWidgetArea dropArea, DockAreaWidget* targetAreaWidget, int tabIndex = -1);

    DockAreaWidget* dockAreaAt(const QPoint& globalPos) const;
    DockAreaWidget* dockArea(int index) const;
    int dockAreaCount() const;
    int visibleDockAreaCount() const;
    QList<DockAreaWidget*> openedDockAreas() const;
    QList<DockWidget*> openedDockWidgets() const;
    QList<DockWidget*> dockWidgets() const;
    bool hasTopLevelDockWidget() const;
    DockAreaWidget* topLevelDockArea() const;
    DockWidget* topLevelDockWidget() const;
    bool isFloating() const;
    FloatingDockContainer* floatingWidget() const;
    DockManager* dockManager() const;
    DockSplitter* rootSplitter() const;
    DockWidget::DockWidgetFeatures features() const;
    QRect contentRect() const;
    void closeOtherAreas(DockAreaWidget* keepOpenArea);
    QList<DockAreaWidget*> removeAllDockAreas();
    bool isInFrontOf(DockContainerWidget* other) const;
    virtual unsigned int zOrderIndex() const;

    AutoHideSideBar* autoHideSideBar(SideBarLocation area) const;
    QList<AutoHideDockContainer*> autoHideWidgets() const;
    void registerAutoHideWidget(AutoHideDockContainer* autoHideWidget);
    void removeAutoHideWidget(AutoHideDockContainer* autoHideWidget);
    AutoHideDockContainer* createAndSetupAutoHideContainer(SideBarLocation area, DockWidget* dockWidget,
                                                           int tabIndex = -1);
    void handleAutoHideWidgetEvent(QEvent* e, QWidget* w);

    // Splitters nested deeper than this in a layout document refuse it.
    static constexpr int kMaxSplitterDepth = 64;

    void saveState(QXmlStreamWriter& stream) const;
    bool restoreState(LayoutStateReader& stream, bool testing);

    // Splitter helpers shared by the layout reader.
    DockSplitter* newSplitter(Qt::Orientation orientation, QWidget* parent = nullptr) const;
    void updateSplitterHandles(QSplitter* splitter) const;

signals:
    void dockAreasAdded();
    void autoHideWidgetCreated(kadock::AutoHideDockContainer* AutoHideWidget);
    void dockAreasRemoved();
    void dockAreaViewToggled(kadock::DockAreaWidget* DockArea, bool Open);

protected:
    bool event(QEvent* e) override;
    // The manager finishes its own setup once its state exists.
    void createRootSplitter();
    void createSideTabBarWidgets();

private slots:
    void onDockAreaViewToggled(bool visible);
    void onAutoHideTimeout();

private:
    // Called by a manager being destroyed: it is no longer one to call back.
    void forgetDockManager();

    struct Private;
    std::unique_ptr<Private> d;
    friend struct Private;
    friend class DockManager;
    friend class DockAreaWidget;
    friend class FloatingDockContainer;
};
}
