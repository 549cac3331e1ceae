/*
 * Moves and resizes a frameless window from mouse events that arrive through one event filter.
 * setup() ties the agent to its window, and without it the title bar's events are ignored. Events
 * on the window's edges go to handleResizeEvent(), while presses and double clicks on the caption
 * are passed to the window as non-client events. Outside Wayland, m_resizeEdges and m_dragging
 * mark a running resize or move; each comes with a mouse grab that has to be released when it
 * ends.
 */
#include "WidgetWindowAgent.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace QWK
{
namespace
{
bool isWaylandPlatform()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
}

WidgetWindowAgent::WidgetWindowAgent(QObject* parent)
    : WindowAgentBase(parent)
{
}

WidgetWindowAgent::~WidgetWindowAgent()
{
    // A drag can still be running here, and a grab left behind would keep sending mouse input to
    // the title bar.
    if (m_dragging) {
        if (m_titleBar)
            m_titleBar->releaseMouse();
        qApp->removeEventFilter(this);
    }
}

bool WidgetWindowAgent::setup(QWidget* window)
{
    // One agent serves one window: a second call is refused for as long as the first window
    // exists.
    if (!window || m_host)
        return false;
    m_host = window;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    // The band along the edges belongs to the window itself, so that it sees
    // the pointer there.
    window->setContentsMargins(resizeBorder(), resizeBorder(), resizeBorder(), resizeBorder());
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over the edges beforehand.
    window->setMouseTracking(true);
    window->installEventFilter(this);
    return true;
}

int WidgetWindowAgent::resizeBorder() const
{
    return 4;
}

Qt::Edges WidgetWindowAgent::edgesAt(const QPoint& localPos) const
{
    Qt::Edges edges;
    if (!m_host || m_host->isMaximized() || m_host->isFullScreen())
        return edges;
    const int border = resizeBorder();
    const QRect rect = m_host->rect();
    // Each axis gives at most one edge, and a corner gives one from both. With a width of 800 and
    // a border of 4, x from 0 to 3 is the left edge and 796 to 799 the right one.
    if (localPos.x() < border)
        edges |= Qt::LeftEdge;
    else if (localPos.x() >= rect.width() - border)
        edges |= Qt::RightEdge;
    if (localPos.y() < border)
        edges |= Qt::TopEdge;
    else if (localPos.y() >= rect.height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

bool WidgetWindowAgent::handleResizeEvent(QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        if (m_resizeEdges) {
            // The new geometry is worked out from the one at the press, not from the current one,
            // so that clamped steps do not add up and the edge meets the pointer again when it
            // comes back.
            const QPoint delta = mouse->globalPos() - m_resizeStartPos;
            QRect geometry = m_resizeStartGeometry;
            const QSize minimum = m_host->minimumSizeHint().expandedTo(m_host->minimumSize());
            // The dragged edge stops at the minimum size while the opposite edge stays put.
            // QRect::right() is left + width - 1, hence the 1: with right at 399 and a minimum
            // width of 200, left goes no further than 200, which leaves exactly 200 pixels.
            if (m_resizeEdges & Qt::LeftEdge)
                geometry.setLeft(qMin(geometry.left() + delta.x(), geometry.right() - minimum.width() + 1));
            if (m_resizeEdges & Qt::RightEdge)
                geometry.setRight(qMax(geometry.right() + delta.x(), geometry.left() + minimum.width() - 1));
            if (m_resizeEdges & Qt::TopEdge)
                geometry.setTop(qMin(geometry.top() + delta.y(), geometry.bottom() - minimum.height() + 1));
            if (m_resizeEdges & Qt::BottomEdge)
                geometry.setBottom(qMax(geometry.bottom() + delta.y(), geometry.top() + minimum.height() - 1));
            m_host->setGeometry(geometry);
            return true;
        }
        const Qt::Edges edges = edgesAt(mouse->pos());
        if (!edges) {
            // The cursor is unset only after a shape was set here, so ordinary moves inside the
            // window do not clear one set elsewhere.
            if (m_cursorSet)
                m_host->unsetCursor();
            m_cursorSet = false;
            return false;
        }
        const bool diagonal = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
        Qt::CursorShape shape = (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
        if (diagonal)
            shape = (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                        ? Qt::SizeFDiagCursor
                        : Qt::SizeBDiagCursor;
        m_host->setCursor(shape);
        m_cursorSet = true;
        return false;
    }
    case QEvent::MouseButtonPress: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Qt::Edges edges = edgesAt(mouse->pos());
        if (!edges)
            return false;
        QWindow* window = m_host->windowHandle();
        // The compositor does the whole resize here, so m_resizeEdges stays empty and later moves
        // are not taken for a resize.
        if (isWaylandPlatform() && window) {
            window->startSystemResize(edges);
            return true;
        }
        m_resizeEdges = edges;
        m_resizeStartGeometry = m_host->geometry();
        m_resizeStartPos = mouse->globalPos();
        // The grab brings the moves and the release here even when the pointer is over another
        // widget or outside the window.
        m_host->grabMouse();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_resizeEdges || mouse->button() != Qt::LeftButton)
            return false;
        m_resizeEdges = Qt::Edges();
        m_host->releaseMouse();
        return true;
    default:
        return false;
    }
}

QWidget* WidgetWindowAgent::hostWidget() const
{
    return m_host;
}

QWidget* WidgetWindowAgent::titleBar() const
{
    return m_titleBar;
}

void WidgetWindowAgent::setTitleBar(QWidget* bar)
{
    if (m_titleBar)
        m_titleBar->removeEventFilter(this);
    m_titleBar = bar;
    if (bar)
        bar->installEventFilter(this);
}

QWidget* WidgetWindowAgent::systemButton(SystemButton button) const
{
    // Unknown is let through and reads slot 0, which setSystemButton() never fills, so the answer
    // is null.
    if (button < 0 || button > Close)
        return nullptr;
    return m_systemButtons[button];
}

void WidgetWindowAgent::setSystemButton(SystemButton button, QWidget* widget)
{
    if (button <= Unknown || button > Close)
        return;
    m_systemButtons[button] = widget;
}

bool WidgetWindowAgent::isHitTestVisible(const QObject* object) const
{
    for (const QPointer<QObject>& visible : m_hitTestVisible) {
        if (visible == object)
            return true;
    }
    return false;
}

void WidgetWindowAgent::setHitTestVisible(QObject* object, bool visible)
{
    // Removing first keeps an object from being listed twice, and is all that is needed when
    // visible is false.
    m_hitTestVisible.removeAll(object);
    if (visible)
        m_hitTestVisible.append(object);
}

bool WidgetWindowAgent::isCaptionDragActive() const
{
    return m_dragging;
}

bool WidgetWindowAgent::isOnCaption(const QPoint& globalPos) const
{
    if (!m_titleBar)
        return false;
    // The walk goes from the deepest child up to the bar, so an icon inside a system button counts
    // as that button. Empty space and children that are not registered, such as a plain title
    // label, belong to the caption.
    QWidget* child = m_titleBar->childAt(m_titleBar->mapFromGlobal(globalPos));
    for (QWidget* w = child; w && w != m_titleBar; w = w->parentWidget()) {
        for (const QPointer<QWidget>& button : m_systemButtons) {
            if (button == w)
                return false;
        }
        if (isHitTestVisible(w))
            return false;
    }
    return true;
}

void WidgetWindowAgent::sendNonClientMouseEvent(int type, const QPoint& globalPos)
{
    if (!m_host)
        return;
    // The button state is the one after the event: nothing is held after a release, the left
    // button after a press or double click.
    QMouseEvent event(QEvent::Type(type), m_host->mapFromGlobal(globalPos), globalPos, Qt::LeftButton,
                      type == QEvent::NonClientAreaMouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(m_host, &event);
}

void WidgetWindowAgent::endCaptionDrag(bool canceled, const QPoint& globalPos)
{
    // The state, the grab and the filter are cleared before anyone is told, so a receiver that
    // asks isCaptionDragActive() gets false. A canceled drag sends no release, so the window does
    // not take it for a drop.
    m_dragging = false;
    if (m_titleBar)
        m_titleBar->releaseMouse();
    qApp->removeEventFilter(this);
    if (canceled)
        emit captionDragCanceled();
    else
        sendNonClientMouseEvent(QEvent::NonClientAreaMouseButtonRelease, globalPos);
}

bool WidgetWindowAgent::eventFilter(QObject* watched, QEvent* event)
{
    // During a drag the filter sits on the whole application, so Escape is caught whichever widget
    // has the focus, and it goes no further.
    if (m_dragging && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endCaptionDrag(true, QCursor::pos());
        return true;
    }
    if (watched == m_host && m_host
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease))
        return handleResizeEvent(event);
    if (watched != m_titleBar || !m_host)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !isOnCaption(mouse->globalPos()))
            return false;
        // The window hears of the press before any move starts, and also when it is maximized or
        // full screen and will not be moved.
        sendNonClientMouseEvent(QEvent::NonClientAreaMouseButtonPress, mouse->globalPos());
        if (m_host->isMaximized() || m_host->isFullScreen())
            return true;
        QWindow* window = m_host->windowHandle();
        if (isWaylandPlatform() && window) {
            // Only the compositor may move a window under Wayland.
            window->startSystemMove();
            return true;
        }
        m_dragging = true;
        // The offset is taken from the frame because QWidget::move() places the frame. Pressed at
        // (500, 210) with the frame at (400, 200), it is (100, 10); a pointer at (520, 230) then
        // puts the window at (420, 220).
        m_dragOffset = mouse->globalPos() - m_host->frameGeometry().topLeft();
        m_titleBar->grabMouse();
        qApp->installEventFilter(this);
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without the left button means that its release was not seen here; the drag ends
        // as a normal drop at this place.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            endCaptionDrag(false, mouse->globalPos());
            return true;
        }
        m_host->move(mouse->globalPos() - m_dragOffset);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging || mouse->button() != Qt::LeftButton)
            return false;
        endCaptionDrag(false, mouse->globalPos());
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !isOnCaption(mouse->globalPos()))
            return false;
        // A drag still open is ended as canceled, so that no release reaches the window ahead of
        // the double click.
        if (m_dragging)
            endCaptionDrag(true, mouse->globalPos());
        // The window decides what a double click on its caption does; its
        // maximize button is there for maximizing.
        sendNonClientMouseEvent(QEvent::NonClientAreaMouseButtonDblClick, mouse->globalPos());
        return true;
    }
    default:
        return false;
    }
}
}
