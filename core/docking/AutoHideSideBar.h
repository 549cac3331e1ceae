/*
 * Declares a QScrollArea that holds the AutoHideTab objects for one SideBarLocation and exposes
 * its location, orientation and spacing as Qt properties. Tabs can be put in directly, or a
 * DockWidget can be handed over, in which case the caller gets an AutoHideDockContainer back.
 * Positions can be looked up by tab or by point.
 */
#pragma once

#include "DockTypes.h"

#include <QScrollArea>
#include <memory>

class QXmlStreamWriter;

namespace kadock
{
class DockContainerWidget;
class DockWidget;
class AutoHideTab;
class AutoHideDockContainer;

// The bar of side tabs along one edge of a dock container (auto-hide only).
class KACOREMODULE_EXPORT AutoHideSideBar : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(int sideBarLocation READ sideBarLocation)
    Q_PROPERTY(Qt::Orientation orientation READ orientation)
    Q_PROPERTY(int spacing READ spacing WRITE setSpacing)
public:
    AutoHideSideBar(DockContainerWidget* parent, SideBarLocation area);
    ~AutoHideSideBar() override;

    void insertTab(int index, AutoHideTab* sideTab);
    void removeTab(AutoHideTab* sideTab);
    AutoHideDockContainer* insertDockWidget(int index, DockWidget* dockWidget);
    void removeAutoHideWidget(AutoHideDockContainer* autoHideWidget);
    void addAutoHideWidget(AutoHideDockContainer* autoHideWidget, int index);
    Qt::Orientation orientation() const;
    AutoHideTab* tab(int index) const;
    int tabAt(const QPoint& pos) const;
    int tabInsertIndexAt(const QPoint& pos) const;
    int indexOfTab(const AutoHideTab& tab) const;
    int count() const;
    int visibleTabCount() const;
    bool hasVisibleTabs() const;
    SideBarLocation sideBarLocation() const;
    void saveState(QXmlStreamWriter& stream) const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int spacing() const;
    void setSpacing(int spacing);
    DockContainerWidget* dockContainer() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private;
    // Private is incomplete here, so the destructor has to be defined where Private is complete:
    // unique_ptr needs the full type to delete it.
    std::unique_ptr<Private> d;
    friend class TabsWidget;
};
}
