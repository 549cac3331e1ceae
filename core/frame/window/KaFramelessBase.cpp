#include "KaFramelessBase.h"

#include "KaFramelessAgent.h"

#include <QScreen>
#include <QShowEvent>

#include <type_traits>

template <class Base>
KaFramelessBase<Base>::KaFramelessBase(QWidget* parent)
    : Base(parent)
{
    // Every flag set before the window first shows: a change of flags later
    // makes a new native window, which comes up unplaced (at 0,0) and unpainted.
    this->setWindowFlags(this->windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                         | Qt::WindowMaximizeButtonHint);
    m_agent = new KaFramelessAgent(this);
}

template <class Base>
KaFramelessBase<Base>::~KaFramelessBase() = default;

template <class Base>
void KaFramelessBase<Base>::setResizeable(bool resizeable)
{
    m_agent->setResizeable(resizeable);
}

template <class Base>
bool KaFramelessBase<Base>::isResizeable() const
{
    return m_agent->isResizeable();
}

template <class Base>
void KaFramelessBase<Base>::setResizeableAreaWidth(int width)
{
    m_agent->setResizeableAreaWidth(width);
}

template <class Base>
void KaFramelessBase<Base>::setContentsMargins(const QMargins& margins)
{
    m_agent->setContentsMargins(margins);
}

template <class Base>
void KaFramelessBase<Base>::setContentsMargins(int left, int top, int right, int bottom)
{
    m_agent->setContentsMargins(QMargins(left, top, right, bottom));
}

template <class Base>
QMargins KaFramelessBase<Base>::contentsMargins() const
{
    return m_agent->contentsMargins();
}

template <class Base>
void KaFramelessBase<Base>::getContentsMargins(int* left, int* top, int* right, int* bottom) const
{
    QMargins margins = Base::contentsMargins();
    if (left && top && right && bottom && this->isMaximized())
        margins -= m_agent->frameMargins();
    if (left)
        *left = margins.left();
    if (top)
        *top = margins.top();
    if (right)
        *right = margins.right();
    if (bottom)
        *bottom = margins.bottom();
}

template <class Base>
QRect KaFramelessBase<Base>::contentsRect() const
{
    const QMargins frame = m_agent->frameMargins();
    return Base::contentsRect().translated(-frame.left(), -frame.top());
}

template <class Base>
KaFramelessAgent* KaFramelessBase<Base>::framelessAgent() const
{
    return m_agent;
}

template <class Base>
void KaFramelessBase<Base>::showFullScreen()
{
    m_agent->prepareFullScreen();
    Base::showFullScreen();
}

template <class Base>
void KaFramelessBase<Base>::setTitleBar(QWidget* titleBar)
{
    m_agent->setTitleBar(titleBar);
    if (titleBar)
        QObject::connect(titleBar, SIGNAL(destroyed(QObject*)), this, SLOT(onTitleBarDestroyed()));
}

template <class Base>
void KaFramelessBase<Base>::addIgnoreWidget(QWidget* widget)
{
    m_agent->addIgnoreWidget(widget);
}

template <class Base>
void KaFramelessBase<Base>::showEvent(QShowEvent* event)
{
    m_agent->setResizeable(m_agent->isResizeable());
    if constexpr (std::is_same_v<Base, QDialog>) {
        // QDialog's own placing (in its show event) puts a dialog nobody moved
        // 10 px left of and 40 px above centre, room for a window manager's
        // frame this one does not have: centred on its window (on the screen
        // when it has none) instead, inside the screen, before it is mapped.
        const bool placed = this->testAttribute(Qt::WA_Moved);
        Base::showEvent(event);
        if (placed || event->spontaneous() || this->isMaximized() || this->isFullScreen())
            return;
        QWidget* owner = this->parentWidget() ? this->parentWidget()->window() : nullptr;
        const QScreen* screen = owner ? owner->screen() : this->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
        QRect frame(QPoint(0, 0), this->size());
        // Over the owner's own area: a frameless owner's frame, as the window
        // system reports it, can be off by far more than a title bar.
        frame.moveCenter(owner ? owner->geometry().center() : room.center());
        frame.moveLeft(qBound(room.left(), frame.left(), room.right() + 1 - frame.width()));
        frame.moveTop(qBound(room.top(), frame.top(), room.bottom() + 1 - frame.height()));
        this->move(frame.topLeft());
        this->setAttribute(Qt::WA_Moved, false);
    } else {
        Base::showEvent(event);
    }
}

template <class Base>
void KaFramelessBase<Base>::forgetTitleBar(QObject* titleBar)
{
    // The agent's guarded pointer is already null; forget the caption anyway
    // in case a new title bar took the old one's place in between.
    if (titleBar == m_agent->titleBar())
        m_agent->setTitleBar(nullptr);
}

template class KaFramelessBase<QWidget>;
template class KaFramelessBase<QDialog>;
