/*
 * Turns mouse events on a window's native handle into moves, resizes and maximizing. The agent
 * filters two objects: the widget, whose Show and WinIdChange events keep the handle up to date,
 * and the handle, whose mouse events are judged by hitTest(). A caption hit starts a system move,
 * an edge hit a system resize, and a client hit leaves the event to the widgets. If the system
 * move cannot start, m_manualDrag makes the agent move the window itself until a button is
 * released. The window passed in must not be null.
 */
#include "KaFramelessAgent.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

KaFramelessAgent::KaFramelessAgent(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    m_window->installEventFilter(this);
    // There may be no native handle yet; the filter on the widget then attaches it when the window
    // is shown.
    attachWindowHandle();
}

QWidget* KaFramelessAgent::window() const
{
    return m_window;
}

void KaFramelessAgent::setTitleBar(QWidget* titleBar)
{
    m_titleBar = titleBar;
}

QWidget* KaFramelessAgent::titleBar() const
{
    return m_titleBar.data();
}

void KaFramelessAgent::addIgnoreWidget(QWidget* widget)
{
    if (!widget)
        return;
    for (const QPointer<QWidget>& known : qAsConst(m_ignoreWidgets)) {
        if (known == widget)
            return;
    }
    m_ignoreWidgets.append(widget);
}

QList<QWidget*> KaFramelessAgent::ignoreWidgets() const
{
    QList<QWidget*> widgets;
    // Entries of deleted widgets have turned null and are left out, so the caller gets live
    // pointers only.
    for (const QPointer<QWidget>& widget : m_ignoreWidgets) {
        if (widget)
            widgets.append(widget.data());
    }
    return widgets;
}

void KaFramelessAgent::setResizeable(bool resizeable)
{
    m_resizeable = resizeable;
    const Qt::WindowFlags flags = m_window->windowFlags();
    const Qt::WindowFlags wanted =
        resizeable ? flags | Qt::WindowMaximizeButtonHint : flags & ~Qt::WindowMaximizeButtonHint;
    // Changing the flags hides the widget; only touch them when they change.
    if (wanted != flags) {
        const bool visible = m_window->isVisible();
        m_window->setWindowFlags(wanted);
        if (visible)
            m_window->show();
        // New flags can give the widget another native window, and the mouse filter has to sit on
        // the one in use.
        attachWindowHandle();
    }
    // A resize cursor still showing at this moment would otherwise stay until the pointer moves
    // again.
    if (!resizeable)
        updateCursor(HitClient);
}

bool KaFramelessAgent::isResizeable() const
{
    return m_resizeable;
}

void KaFramelessAgent::setResizeableAreaWidth(int width)
{
    // The band is kept at least 1 wide, so zero or a negative width does not turn resizing off;
    // setResizeable() does that.
    m_borderWidth = width > 0 ? width : 1;
}

int KaFramelessAgent::resizeableAreaWidth() const
{
    return m_borderWidth;
}

void KaFramelessAgent::setContentsMargins(const QMargins& margins)
{
    // The margins are kept without the frame part and applied with it, and contentsMargins() takes
    // it off again. With 5 asked for and a frame margin of 3, the widget gets 8 and the caller
    // reads 5.
    m_savedMargins = margins;
    m_window->QWidget::setContentsMargins(margins + m_frameMargins);
}

QMargins KaFramelessAgent::contentsMargins() const
{
    return m_window->QWidget::contentsMargins() - m_frameMargins;
}

QMargins KaFramelessAgent::frameMargins() const
{
    return m_frameMargins;
}

void KaFramelessAgent::prepareFullScreen()
{
    // Only a maximized window gives up its frame margins here; the margins the caller asked for
    // remain.
    if (m_window->isMaximized()) {
        m_frameMargins = QMargins();
        m_window->QWidget::setContentsMargins(m_savedMargins);
    }
}

// The bands are half open: for a rect from x 0 with width 800 and a border of 8, 0 to 7 is left
// and 792 to 799 is right. Later tests overwrite earlier ones, so in a window narrower than two
// bands right wins over left, and likewise top over bottom.
KaFramelessAgent::HitResult KaFramelessAgent::borderHitTest(const QRect& rect, const QPoint& point, int border,
                                                            bool fixedWidth, bool fixedHeight)
{
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    const int x = point.x();
    const int y = point.y();
    const bool inLeft = x >= left && x < left + border;
    const bool inRight = x >= right - border && x < right;
    const bool inTop = y >= top && y < top + border;
    const bool inBottom = y >= bottom - border && y < bottom;

    HitResult hit = HitClient;
    if (!fixedWidth) {
        if (inLeft)
            hit = HitLeft;
        if (inRight)
            hit = HitRight;
    }
    if (!fixedHeight) {
        if (inBottom)
            hit = HitBottom;
        if (inTop)
            hit = HitTop;
    }
    // Corners come last, to replace the single edge found above. With one dimension fixed they are
    // skipped, and a corner point gives just the edge that can still move.
    if (!fixedWidth && !fixedHeight) {
        if (inBottom && inLeft)
            hit = HitBottomLeft;
        if (inBottom && inRight)
            hit = HitBottomRight;
        if (inTop && inLeft)
            hit = HitTopLeft;
        if (inTop && inRight)
            hit = HitTopRight;
    }
    return hit;
}

Qt::Edges KaFramelessAgent::edgesOf(HitResult hit)
{
    switch (hit) {
    case HitLeft:
        return Qt::LeftEdge;
    case HitRight:
        return Qt::RightEdge;
    case HitTop:
        return Qt::TopEdge;
    case HitBottom:
        return Qt::BottomEdge;
    case HitTopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case HitTopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case HitBottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HitBottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return Qt::Edges();
    }
}

KaFramelessAgent::HitResult KaFramelessAgent::hitTest(const QPoint& localPos) const
{
    // A maximised or full-screen window has no edges to drag.
    const bool sizable = m_resizeable && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (sizable) {
        // The bands are measured in physical pixels, the widgets in logical ones.
        const qreal ratio = m_window->devicePixelRatioF();
        // At a ratio of 2, a border of 8 covers 4 logical pixels: a local x of 3 becomes 6 and
        // hits the band, while 4 becomes 8 and misses it.
        const QRect physical(QPoint(0, 0), m_window->size() * ratio);
        const QPoint point(int(localPos.x() * ratio), int(localPos.y() * ratio));
        // Equal minimum and maximum mean that this dimension cannot change, so its edges are not
        // offered.
        const bool fixedWidth = m_window->minimumWidth() == m_window->maximumWidth();
        const bool fixedHeight = m_window->minimumHeight() == m_window->maximumHeight();
        const HitResult hit = borderHitTest(physical, point, m_borderWidth, fixedWidth, fixedHeight);
        if (hit != HitClient)
            return hit;
    }
    // The edges were tested first, so the topmost strip of a title bar resizes the window and the
    // rest of it moves the window.
    if (!m_titleBar || !m_titleBar->isVisible())
        return HitClient;
    const QPoint inTitle = m_titleBar->mapFrom(m_window, localPos);
    if (!m_titleBar->rect().contains(inTitle))
        return HitClient;
    QWidget* child = m_titleBar->childAt(inTitle);
    if (!child)
        return HitCaption;
    // childAt() gives the deepest child and only that one is compared. A widget nested in an
    // ignored one therefore still gets its own clicks unless it is added too.
    for (const QPointer<QWidget>& ignored : m_ignoreWidgets) {
        if (ignored == child)
            return HitCaption;
    }
    return HitClient;
}

void KaFramelessAgent::attachWindowHandle()
{
    QWindow* handle = m_window->windowHandle();
    // Show events come repeatedly with the same handle; the filter is moved only when the handle
    // has changed.
    if (handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    if (m_handle)
        m_handle->installEventFilter(this);
}

void KaFramelessAgent::updateCursor(HitResult hit)
{
    if (!m_handle)
        return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hit) {
    case HitLeft:
    case HitRight:
        shape = Qt::SizeHorCursor;
        break;
    case HitTop:
    case HitBottom:
        shape = Qt::SizeVerCursor;
        break;
    case HitTopLeft:
    case HitBottomRight:
        shape = Qt::SizeFDiagCursor;
        break;
    case HitTopRight:
    case HitBottomLeft:
        shape = Qt::SizeBDiagCursor;
        break;
    default:
        // Unset only if a resize shape was set here, since this branch also runs for ordinary
        // moves over the client area.
        if (m_cursorOverridden) {
            // Give the cursor back to the widgets under the pointer.
            m_handle->unsetCursor();
            m_cursorOverridden = false;
        }
        return;
    }
    m_handle->setCursor(shape);
    m_cursorOverridden = true;
}

void KaFramelessAgent::followPointer(const QPointF& origin)
{
    // The pointer's place on the screen and in the window come from the
    // display server with every event: their difference is where the window
    // really is. A frameless window's own idea of it can be wrong (a window
    // manager that reports the place before it has framed and placed the
    // window leaves it at the screen's corner): popups and dialogs placed from
    // it open far from their control or parent. The window is told where it
    // is, which it then tells the display server, as the place it already has.
    if (!m_handle || !m_window->isVisible() || m_manualDrag)
        return;
    const QPoint real = origin.toPoint();
    const QPoint believed = m_handle->geometry().topLeft();
    // A difference of one pixel can come from rounding the fractional origin and is left alone.
    if ((real - believed).manhattanLength() <= 1)
        return;
    // The correction is added to pos(), which includes a frame if there is one, while geometry()
    // does not. If the window believes it is at (0, 0) and is really at (300, 200), it is moved to
    // (300, 200).
    m_window->move(m_window->pos() + real - m_window->geometry().topLeft());
}

void KaFramelessAgent::toggleMaximized()
{
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

bool KaFramelessAgent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            attachWindowHandle();
        return false;
    }
    if (watched != m_handle)
        return false;

    switch (event->type()) {
    case QEvent::Enter:
        followPointer(static_cast<QEnterEvent*>(event)->screenPos() - static_cast<QEnterEvent*>(event)->localPos());
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Done for every button and before the hit test, because a right click may open a popup
        // placed from the window's position, and the drag offset below is taken from it.
        followPointer(mouse->screenPos() - mouse->localPos());
        if (mouse->button() != Qt::LeftButton)
            return false;
        const HitResult hit = hitTest(mouse->localPos().toPoint());
        if (hit == HitCaption) {
            // When the platform cannot start the move, the offset between pointer and frame is
            // kept, and the MouseMove case below carries the window along.
            if (!m_handle->startSystemMove()) {
                m_manualDrag = true;
                m_dragOffset = mouse->globalPos() - m_window->frameGeometry().topLeft();
            }
            return true;
        }
        if (hit != HitClient) {
            m_handle->startSystemResize(edgesOf(hit));
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_manualDrag)
            followPointer(mouse->screenPos() - mouse->localPos());
        if (m_manualDrag) {
            m_window->move(mouse->globalPos() - m_dragOffset);
            return true;
        }
        // The shape changes only while no button is held, so a drag that began inside a widget
        // keeps its cursor when it crosses an edge.
        if (mouse->buttons() == Qt::NoButton) {
            const HitResult hit = hitTest(mouse->localPos().toPoint());
            updateCursor(hit == HitCaption ? HitClient : hit);
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        // The release of any button ends a manual drag, and it is held back from the widgets, as
        // the press was.
        if (m_manualDrag) {
            m_manualDrag = false;
            return true;
        }
        return false;
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Both dimensions must be fixed to rule out maximizing; a window fixed in width alone can
        // still be maximized from its caption.
        const bool fixedSize = m_window->minimumSize() == m_window->maximumSize();
        if (mouse->button() == Qt::LeftButton && m_resizeable && !fixedSize
            && hitTest(mouse->localPos().toPoint()) == HitCaption) {
            toggleMaximized();
            return true;
        }
        return false;
    }
    case QEvent::Leave:
        // The pointer can leave straight from an edge, with no further move to take the resize
        // cursor back.
        updateCursor(HitClient);
        return false;
    default:
        return false;
    }
}
