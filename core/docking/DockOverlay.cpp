/*
 * Covers the drop target with a frameless window and turns the cursor position into a drop area, a
 * tab index and a painted preview. A drag calls showOverlay() repeatedly: a new target moves and
 * shows the window, the same target redraws it when the area under the cursor has changed. The hit
 * test asks the indicator cross first, then the side bar zones of a container or the title bar of
 * a dock area. Mask and painting both run that test again, so they follow the cursor and not a
 * stored area.
 */
#include "DockOverlay.h"

#include "AutoHideSideBar.h"
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockContainerWidget.h"
#include "DockManager.h"
#include "DockOverlayCross.h"

#include <QEvent>
#include <QRegion>
#include <QPainter>

namespace kadock
{
struct DockOverlay::Private
{
    DockWidgetAreas allowedAreas = NoDockWidgetArea;
    DockOverlayCross* cross = nullptr;
    // Turns null by itself if the target is deleted during a drag; dropAreaUnderCursor() then
    // reports no area.
    QPointer<QWidget> targetWidget;
    DockWidgetArea lastLocation = NoDockWidgetArea;
    bool dropPreviewEnabled = true;
    OverlayMode mode = AreaOverlayMode;
    QRect dropAreaRect;
    // Written by the const dropAreaUnderCursor(), hence mutable. It goes back to -2 at the start
    // of each such query and stays there unless a tab bar or side bar was hit.
    mutable int tabIndex = -2;
};

DockOverlay::DockOverlay(QWidget* parent, OverlayMode mode)
    : QFrame(parent)
    , d(new Private)
{
    d->mode = mode;
    // The cross takes this overlay's parent as its own, so it is a sibling window and not a child.
    // That is why showEvent() and hideEvent() have to pass visibility on to it.
    d->cross = new DockOverlayCross(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowOpacity(1);
    setWindowTitle(QStringLiteral("DockOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    d->cross->setVisible(false);
    setVisible(false);
}

DockOverlay::~DockOverlay() = default;

void DockOverlay::setAllowedAreas(DockWidgetAreas areas)
{
    if (areas == d->allowedAreas)
        return;
    // Stored before the reset, since the cross reads the areas back from this overlay to choose
    // which indicators to show.
    d->allowedAreas = areas;
    d->cross->reset();
}

void DockOverlay::setAllowedArea(DockWidgetArea area, bool enable)
{
    DockWidgetAreas areas = d->allowedAreas;
    areas.setFlag(area, enable);
    setAllowedAreas(areas);
}

DockWidgetAreas DockOverlay::allowedAreas() const
{
    return d->allowedAreas;
}

DockOverlay::OverlayMode DockOverlay::mode() const
{
    return d->mode;
}

DockOverlayCross* DockOverlay::cross() const
{
    return d->cross;
}

QWidget* DockOverlay::targetWidget() const
{
    return d->targetWidget;
}

// How close to an edge the cursor must be to hit its side bar: the thickness of the bar if it
// shows, else 8 pixels.
int DockOverlay::sideBarMouseZone(SideBarLocation location) const
{
    auto* container = qobject_cast<DockContainerWidget*>(d->targetWidget.data());
    AutoHideSideBar* bar = container ? container->autoHideSideBar(location) : nullptr;
    if (!bar || !bar->isVisibleTo(container))
        return 8;
    return bar->orientation() == Qt::Horizontal ? bar->height() : bar->width();
}

// The thickness of the preview, with a larger fallback than the mouse zone: without a left bar, a
// cursor at x = 5 hits the zone of 8 and gets a preview 32 wide.
int DockOverlay::sideBarOverlaySize(SideBarLocation location) const
{
    auto* container = qobject_cast<DockContainerWidget*>(d->targetWidget.data());
    AutoHideSideBar* bar = container ? container->autoHideSideBar(location) : nullptr;
    if (!bar || !bar->isVisibleTo(container))
        return 32;
    return bar->orientation() == Qt::Horizontal ? bar->height() : bar->width();
}

DockWidgetArea DockOverlay::dropAreaUnderCursor() const
{
    d->tabIndex = -2;
    if (!d->targetWidget)
        return NoDockWidgetArea;
    const DockWidgetArea crossArea = d->cross->cursorLocation();
    if (crossArea != NoDockWidgetArea)
        return crossArea;
    auto* area = qobject_cast<DockAreaWidget*>(d->targetWidget.data());
    if (!area) {
        if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
            return NoDockWidgetArea;
        auto* container = qobject_cast<DockContainerWidget*>(d->targetWidget.data());
        const QPoint pos = mapFromGlobal(QCursor::pos());
        DockWidgetArea result = NoDockWidgetArea;
        // Left and right are tested before top and bottom, so they win in a corner: at (3, 3) with
        // both areas allowed the result is LeftAutoHideArea.
        if (pos.x() < sideBarMouseZone(SideBarLeft) && d->allowedAreas.testFlag(LeftAutoHideArea))
            result = LeftAutoHideArea;
        else if (pos.x() > width() - sideBarMouseZone(SideBarRight) && d->allowedAreas.testFlag(RightAutoHideArea))
            result = RightAutoHideArea;
        else if (pos.y() < sideBarMouseZone(SideBarTop) && d->allowedAreas.testFlag(TopAutoHideArea))
            result = TopAutoHideArea;
        else if (pos.y() > height() - sideBarMouseZone(SideBarBottom) && d->allowedAreas.testFlag(BottomAutoHideArea))
            result = BottomAutoHideArea;
        if (result != NoDockWidgetArea && container) {
            AutoHideSideBar* bar = container->autoHideSideBar(internal::toSideBarLocation(result));
            if (bar && bar->isVisible())
                d->tabIndex = bar->tabInsertIndexAt(bar->mapFromGlobal(QCursor::pos()));
        }
        return result;
    }
    // Hovering over the title bar means a drop into the tabs. The dock area's own allowed areas
    // decide here, not those set on the overlay.
    if (area->allowedAreas().testFlag(CenterDockWidgetArea) && !area->titleBar()->isHidden()
        && area->titleBarGeometry().contains(area->mapFromGlobal(QCursor::pos()))) {
        DockAreaTabBar* tabBar = area->titleBar()->tabBar();
        d->tabIndex = tabBar->tabInsertIndexAt(tabBar->mapFromGlobal(QCursor::pos()));
        return CenterDockWidgetArea;
    }
    return NoDockWidgetArea;
}

DockWidgetArea DockOverlay::visibleDropAreaUnderCursor() const
{
    // Returning here skips the query, so tabIndexUnderCursor() keeps its previous value.
    if (isHidden() || !d->dropPreviewEnabled)
        return NoDockWidgetArea;
    return dropAreaUnderCursor();
}

int DockOverlay::tabIndexUnderCursor() const
{
    return d->tabIndex;
}

DockWidgetArea DockOverlay::showOverlay(QWidget* target)
{
    if (d->targetWidget == target) {
        const DockWidgetArea area = dropAreaUnderCursor();
        if (area != d->lastLocation) {
            updateMask();
            repaint();
            d->lastLocation = area;
        }
        return area;
    }
    // The cross is hidden along with the overlay, so the mask made below cannot yet include an
    // indicator hit. With lastLocation cleared, the next call for this target sees such a hit as a
    // change and then updates mask and preview.
    d->targetWidget = target;
    d->lastLocation = NoDockWidgetArea;
    hide();
    resize(target->size());
    move(target->mapToGlobal(target->rect().topLeft()));
    updateMask();
    show();
    d->cross->updatePosition();
    d->cross->updateOverlayIcons();
    // The indicators above the preview, which may cover them.
    d->cross->raise();
    return dropAreaUnderCursor();
}

void DockOverlay::hideOverlay()
{
    hide();
    // Without this, the next showOverlay() for the same target would take the short path and never
    // show the window again.
    d->targetWidget.clear();
    d->lastLocation = NoDockWidgetArea;
    d->dropAreaRect = QRect();
}

void DockOverlay::enableDropPreview(bool enable)
{
    d->dropPreviewEnabled = enable;
    updateMask();
    update();
}

bool DockOverlay::dropPreviewEnabled() const
{
    return d->dropPreviewEnabled;
}

QRect DockOverlay::dropOverlayRect() const
{
    return d->dropAreaRect;
}

void DockOverlay::updateMask()
{
    const QRect r = d->dropPreviewEnabled ? previewRect(dropAreaUnderCursor()) : QRect();
    // An empty mask would show the whole window: a pixel outside it shows none.
    setMask(r.isValid() ? QRegion(r) : QRegion(-1, -1, 1, 1));
}

void DockOverlay::paintEvent(QPaintEvent*)
{
    if (!d->dropPreviewEnabled) {
        d->dropAreaRect = QRect();
        return;
    }
    const QRect r = previewRect(dropAreaUnderCursor());
    if (!r.isValid())
        return;
    QPainter painter(this);
    // On the ground the target has, also where no compositing manager blends
    // the window's translucent pixels.
    painter.fillRect(r, palette().color(QPalette::Base));
    internal::paintDropPreview(painter, palette(), r);
    d->dropAreaRect = r;
}

QRect DockOverlay::previewRect(DockWidgetArea area) const
{
    QRect r = rect();
    // An edge preview takes a third of a container but half of a dock area: 300 pixels give a left
    // strip of 100 in container mode, 150 in area mode. For right and bottom, setX() and setY()
    // move the near edge and leave the far one in place.
    const double factor = d->mode == ContainerOverlayMode ? 3 : 2;
    switch (area) {
    case TopDockWidgetArea:
        r.setHeight(int(r.height() / factor));
        break;
    case RightDockWidgetArea:
        r.setX(int(r.width() * (1 - 1 / factor)));
        break;
    case BottomDockWidgetArea:
        r.setY(int(r.height() * (1 - 1 / factor)));
        break;
    case LeftDockWidgetArea:
        r.setWidth(int(r.width() / factor));
        break;
    case CenterDockWidgetArea:
        r = rect();
        break;
    case LeftAutoHideArea:
        r.setWidth(sideBarOverlaySize(SideBarLeft));
        break;
    case RightAutoHideArea:
        r.setX(r.width() - sideBarOverlaySize(SideBarRight));
        break;
    case TopAutoHideArea:
        r.setHeight(sideBarOverlaySize(SideBarTop));
        break;
    case BottomAutoHideArea:
        r.setY(r.height() - sideBarOverlaySize(SideBarBottom));
        break;
    default:
        return QRect();
    }
    return r;
}

void DockOverlay::showEvent(QShowEvent* e)
{
    d->cross->show();
    QFrame::showEvent(e);
}

void DockOverlay::hideEvent(QHideEvent* e)
{
    d->cross->hide();
    QFrame::hideEvent(e);
}

bool DockOverlay::event(QEvent* e)
{
    const bool result = QFrame::event(e);
    // Qt polishes a widget before its first show, so the indicators exist by the time showEvent()
    // shows the cross, and the style's font and palette are settled.
    if (e->type() == QEvent::Polish)
        d->cross->setupOverlayCross(d->mode);
    return result;
}
}
