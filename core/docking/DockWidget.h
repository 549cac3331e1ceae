/*
 * Declares the panel class together with the option sets that steer it. Application code gives it
 * content through setWidget(), restricts it with features and drives it through the public slots.
 * Setters such as setDockManager(), setDockArea() and setSideTabWidget() attach it to the rest of
 * the docking frame, and most queries about its place follow from these links. Signals report
 * changes of view, title, features and floating state.
 */
#pragma once

#include "DockTypes.h"

#include <QFrame>
#include <QIcon>
#include <memory>

class QAction;
class QScrollArea;
class QXmlStreamWriter;

namespace kadock
{
class DockManager;
class DockAreaWidget;
class DockWidgetTab;
class DockContainerWidget;
class AutoHideDockContainer;
class AutoHideTab;
class FloatingDockContainer;

// One dockable panel around an application widget (its content). It owns its
// tab and its toggle-view action; its dock area is its Qt parent while docked.
class KACOREMODULE_EXPORT DockWidget : public QFrame
{
    Q_OBJECT
public:
    enum DockWidgetFeature
    {
        Closable = 0x001,
        Movable = 0x002,
        Floatable = 0x004,
        DeleteOnClose = 0x008,
        CustomCloseHandling = 0x010,
        Focusable = 0x020,
        ForceCloseWithArea = 0x040,
        NoTab = 0x080,
        DeleteContentOnClose = 0x100,
        Pinnable = 0x200,
        // The default set adds up to 0x227. AllDockWidgetFeatures adds DeleteOnClose and
        // CustomCloseHandling for 0x23F and leaves out ForceCloseWithArea, NoTab and
        // DeleteContentOnClose, which have to be set by name.
        DefaultDockWidgetFeatures = Closable | Movable | Floatable | Focusable | Pinnable,
        AllDockWidgetFeatures = DefaultDockWidgetFeatures | DeleteOnClose | CustomCloseHandling,
        NoDockWidgetFeatures = 0x000
    };
    Q_DECLARE_FLAGS(DockWidgetFeatures, DockWidgetFeature)

    enum InsertMode
    {
        AutoScrollArea = 0,
        ForceScrollArea = 1,
        ForceNoScrollArea = 2
    };

    enum MinimumSizeHintMode
    {
        // Fixed means 60 by 40; the same size is used in the other modes while there is no
        // content.
        MinimumSizeHintFixed = 0,
        MinimumSizeHintFromContent = 1,
        MinimumSizeHintFromDockWidgetMinimumSize = 2,
        MinimumSizeHintFromContentMinimumSize = 3
    };

    explicit DockWidget(const QString& title, QWidget* parent = nullptr);
    ~DockWidget() override;

    QSize minimumSizeHint() const override;

    void setWidget(QWidget* widget, InsertMode insertMode = AutoScrollArea);
    QWidget* widget() const;
    DockWidgetTab* tabWidget() const;
    QAction* toggleViewAction() const;
    DockManager* dockManager() const;
    DockAreaWidget* dockAreaWidget() const;
    DockContainerWidget* dockContainer() const;
    AutoHideDockContainer* autoHideDockContainer() const;
    FloatingDockContainer* floatingDockContainer() const;
    bool isAutoHide() const;
    bool isClosed() const;
    bool isInFloatingContainer() const;
    bool isFloating() const;
    bool isCentralWidget() const;

    DockWidgetFeatures features() const;
    void setFeatures(DockWidgetFeatures features);
    void setFeature(DockWidgetFeature flag, bool on);

    void setDockManager(DockManager* manager);
    void setDockArea(DockAreaWidget* area);
    void setToggleViewActionChecked(bool checked);
    void setClosedState(bool closed);
    QIcon icon() const;
    void setIcon(const QIcon& icon);
    void setMinimumSizeHintMode(MinimumSizeHintMode mode);
    MinimumSizeHintMode minimumSizeHintMode() const;
    virtual QList<QAction*> titleBarActions() const;

    void saveState(QXmlStreamWriter& stream) const;
    void flagAsUnassigned();
    void emitTopLevelChanged(bool floating);
    static void emitTopLevelEventForWidget(DockWidget* dockWidget, bool floating);
    bool closeDockWidgetInternal(bool forceClose = false);
    void toggleViewInternal(bool open);
    void setSideTabWidget(AutoHideTab* sideTab);
    AutoHideTab* sideTabWidget() const;

signals:
    // On closing, toggleViewInternal() emits closed() first and viewToggled(false) after it.
    void viewToggled(bool Open);
    void closed();
    void titleChanged(const QString& Title);
    void topLevelChanged(bool topLevel);
    void closeRequested();
    void visibilityChanged(bool visible);
    void featuresChanged(kadock::DockWidget::DockWidgetFeatures features);

private slots:
    void setToolbarFloatingStyle(bool topLevel);

public slots:
    void toggleView(bool Open = true);
    void setAsCurrentTab();
    // Hides QWidget::raise(), which is not virtual, so a call through a QWidget pointer lifts only
    // the widget and skips the tab selection. The same holds for showFullScreen() and showNormal()
    // below.
    void raise();
    void setFloating();
    void deleteDockWidget();
    void closeDockWidget();
    void requestCloseDockWidget();
    void showFullScreen();
    void showNormal();
    // With SideBarNone the area chooses the side when a docked panel becomes auto-hidden; the
    // index is passed on as given.
    void setAutoHide(bool Enable, kadock::SideBarLocation Location = SideBarNone, int TabIndex = -1);
    void toggleAutoHide(kadock::SideBarLocation Location = SideBarNone);

protected:
    bool event(QEvent* e) override;

private:
    void showDockWidget();
    void hideDockWidget();

    struct Private;
    // The struct is defined in the source file, and so is the destructor, because unique_ptr needs
    // the complete type to delete it.
    std::unique_ptr<Private> d;
};
}

Q_DECLARE_OPERATORS_FOR_FLAGS(kadock::DockWidget::DockWidgetFeatures)
