#pragma once

#include "KaCoreModuleGlobal.h"

#include <QEvent>
#include <QFlags>
#include <QStyle>
#include <QWidget>

class QAbstractButton;
class QPainter;

// Value types and small helpers shared by every class of the docking frame.
namespace kadock
{
// Drop and insertion areas; the side-bar codes address the auto-hide bars.
enum DockWidgetArea
{
    NoDockWidgetArea = 0x00,
    LeftDockWidgetArea = 0x01,
    RightDockWidgetArea = 0x02,
    TopDockWidgetArea = 0x04,
    BottomDockWidgetArea = 0x08,
    CenterDockWidgetArea = 0x10,
    LeftAutoHideArea = 0x20,
    RightAutoHideArea = 0x40,
    TopAutoHideArea = 0x80,
    BottomAutoHideArea = 0x100,
    InvalidDockWidgetArea = NoDockWidgetArea,
    OuterDockAreas = TopDockWidgetArea | LeftDockWidgetArea | RightDockWidgetArea | BottomDockWidgetArea,
    AutoHideDockAreas = LeftAutoHideArea | RightAutoHideArea | TopAutoHideArea | BottomAutoHideArea,
    AllDockAreas = OuterDockAreas | CenterDockWidgetArea
};
Q_DECLARE_FLAGS(DockWidgetAreas, DockWidgetArea)

enum TitleBarButtonId
{
    TitleBarButtonTabsMenu = 0,
    TitleBarButtonUndock = 1,
    TitleBarButtonClose = 2,
    TitleBarButtonAutoHide = 3,
    TitleBarButtonMinimize = 4
};

// Shared by tabs, title bars, floating windows and drag previews.
enum DragState
{
    DragInactive = 0,
    DragMousePressed = 1,
    DragTab = 2,
    DragFloatingWidget = 3
};

enum IconId
{
    TabCloseIcon = 0,
    AutoHideIcon = 1,
    DockAreaMenuIcon = 2,
    DockAreaUndockIcon = 3,
    DockAreaCloseIcon = 4,
    DockAreaMinimizeIcon = 5,
    IconCount = 6
};

enum SideBarLocation
{
    SideBarTop = 0,
    SideBarLeft = 1,
    SideBarRight = 2,
    SideBarBottom = 3,
    SideBarNone = 4
};

namespace internal
{
// Event types posted when a drag of a docked tab / title bar or of a floating
// window starts; registered once when the library loads.
KACOREMODULE_EXPORT QEvent::Type floatingWidgetDragStartEvent();
KACOREMODULE_EXPORT QEvent::Type dockedWidgetDragStartEvent();

enum RepolishChildOption
{
    RepolishIgnoreChildren = 0,
    RepolishDirectChildren = 1,
    RepolishChildrenRecursively = 2
};
// Unpolish and polish again, so that style sheets see changed dynamic properties.
KACOREMODULE_EXPORT void repolishStyle(QWidget* widget, RepolishChildOption option = RepolishIgnoreChildren);

// Custom icon from the icon provider, else the style's pixmap with a faded disabled image.
void setButtonIcon(QAbstractButton* button, QStyle::StandardPixmap standardPixmap, IconId customIconId);

// Orientation and position of an insertion at an area code.
struct InsertionRule
{
    Qt::Orientation orientation;
    bool append;
    int offset() const { return append ? 1 : 0; }
};
KACOREMODULE_EXPORT InsertionRule insertionRule(DockWidgetArea area);

SideBarLocation toSideBarLocation(DockWidgetArea area);
bool isSideBarArea(DockWidgetArea area);
bool isHorizontalSideBarLocation(SideBarLocation location);

template <class T>
T findParent(const QWidget* widget)
{
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    while (parent) {
        if (T found = qobject_cast<T>(parent))
            return found;
        parent = parent->parentWidget();
    }
    return nullptr;
}

// "ff ee 00" style hex of the saved floating geometry.
QString toSpacedHex(const QByteArray& bytes);

// Where a drop lands: a thin outline a little darker than the palette's
// highlight around a translucent lighter fill.
void paintDropPreview(QPainter& painter, const QPalette& palette, const QRect& rect);
}
}

Q_DECLARE_OPERATORS_FOR_FLAGS(kadock::DockWidgetAreas)
