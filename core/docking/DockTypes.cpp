/*
 * Holds the helpers shared by the docking classes: drag event types, style repolishing, button
 * icons, translation of area codes and the painting of the drop preview. Area codes pass through
 * two mappings, one to an orientation and side for docking and one to a side bar location for
 * auto-hide.
 */
#include "DockTypes.h"

#include "DockManager.h"
#include "IconProvider.h"

#include <QAbstractButton>
#include <QPainter>

namespace kadock
{
namespace internal
{
namespace
{
// registerEventType() hands out a new number per call, so each type is registered once and kept;
// sender and receiver must compare the same value.
const QEvent::Type s_floatingDragStart = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type s_dockedDragStart = static_cast<QEvent::Type>(QEvent::registerEventType());
}

QEvent::Type floatingWidgetDragStartEvent()
{
    return s_floatingDragStart;
}

QEvent::Type dockedWidgetDragStartEvent()
{
    return s_dockedDragStart;
}

void repolishStyle(QWidget* widget, RepolishChildOption option)
{
    if (!widget)
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    if (option == RepolishIgnoreChildren)
        return;
    const QList<QWidget*> children = widget->findChildren<QWidget*>(
        QString(), option == RepolishDirectChildren ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively);
    for (QWidget* child : children) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
}

void setButtonIcon(QAbstractButton* button, QStyle::StandardPixmap standardPixmap, IconId customIconId)
{
    const QIcon custom = DockManager::iconProvider().customIcon(customIconId);
    if (!custom.isNull()) {
        button->setIcon(custom);
        return;
    }
    QIcon icon;
    const QPixmap normal = button->style()->standardPixmap(standardPixmap, nullptr, button);
    QPixmap disabled(normal.size());
    // A new pixmap has undefined content, so it is cleared before the 25 percent painting, and the
    // inner block ends the painter before the icon takes the pixmap.
    disabled.fill(Qt::transparent);
    {
        QPainter painter(&disabled);
        painter.setOpacity(0.25);
        painter.drawPixmap(0, 0, normal);
    }
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    button->setIcon(icon);
}

InsertionRule insertionRule(DockWidgetArea area)
{
    // A left drop gives a horizontal orientation and offset 0, a right drop offset 1; the top area
    // falls to the default, vertical with offset 0.
    switch (area) {
    case LeftDockWidgetArea:
        return {Qt::Horizontal, false};
    case RightDockWidgetArea:
        return {Qt::Horizontal, true};
    case BottomDockWidgetArea:
    case CenterDockWidgetArea:
        return {Qt::Vertical, true};
    default:
        return {Qt::Vertical, false};
    }
}

SideBarLocation toSideBarLocation(DockWidgetArea area)
{
    // Only single codes match: the mask AutoHideDockAreas (0x1E0) hits no case and yields
    // SideBarNone, so isSideBarArea() is false for it.
    switch (area) {
    case LeftAutoHideArea:
        return SideBarLeft;
    case RightAutoHideArea:
        return SideBarRight;
    case TopAutoHideArea:
        return SideBarTop;
    case BottomAutoHideArea:
        return SideBarBottom;
    default:
        return SideBarNone;
    }
}

bool isSideBarArea(DockWidgetArea area)
{
    return toSideBarLocation(area) != SideBarNone;
}

bool isHorizontalSideBarLocation(SideBarLocation location)
{
    return location == SideBarTop || location == SideBarBottom;
}

QString toSpacedHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

void paintDropPreview(QPainter& painter, const QPalette& palette, const QRect& rect)
{
    const QColor color = palette.color(QPalette::Active, QPalette::Highlight);
    QPen pen = painter.pen();
    pen.setColor(color.darker(120));
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    QColor fill = color.lighter(130);
    fill.setAlpha(64);
    painter.setBrush(fill);
    // A one pixel pen paints one pixel past the right and bottom of the rectangle, so 100 by 50 is
    // drawn as 99 by 49 to stay inside.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}
}
}
