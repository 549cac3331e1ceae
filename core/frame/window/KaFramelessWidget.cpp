#include "KaFramelessWidget.h"

#include "KaFramelessAgent.h"

KaFramelessWidget::KaFramelessWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    m_agent = new KaFramelessAgent(this);
}

KaFramelessWidget::~KaFramelessWidget() = default;

void KaFramelessWidget::setResizeable(bool resizeable)
{
    m_agent->setResizeable(resizeable);
}

bool KaFramelessWidget::isResizeable() const
{
    return m_agent->isResizeable();
}

void KaFramelessWidget::setResizeableAreaWidth(int width)
{
    m_agent->setResizeableAreaWidth(width);
}

void KaFramelessWidget::setContentsMargins(const QMargins& margins)
{
    m_agent->setContentsMargins(margins);
}

void KaFramelessWidget::setContentsMargins(int left, int top, int right, int bottom)
{
    m_agent->setContentsMargins(QMargins(left, top, right, bottom));
}

QMargins KaFramelessWidget::contentsMargins() const
{
    return m_agent->contentsMargins();
}

void KaFramelessWidget::getContentsMargins(int* left, int* top, int* right, int* bottom) const
{
    QMargins margins = QWidget::contentsMargins();
    if (left && top && right && bottom && isMaximized())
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

QRect KaFramelessWidget::contentsRect() const
{
    const QMargins frame = m_agent->frameMargins();
    return QWidget::contentsRect().translated(-frame.left(), -frame.top());
}

KaFramelessAgent* KaFramelessWidget::framelessAgent() const
{
    return m_agent;
}

void KaFramelessWidget::showFullScreen()
{
    m_agent->prepareFullScreen();
    QWidget::showFullScreen();
}

void KaFramelessWidget::setTitleBar(QWidget* titleBar)
{
    m_agent->setTitleBar(titleBar);
    if (titleBar)
        connect(titleBar, SIGNAL(destroyed(QObject*)), this, SLOT(onTitleBarDestroyed()));
}

void KaFramelessWidget::addIgnoreWidget(QWidget* widget)
{
    m_agent->addIgnoreWidget(widget);
}

void KaFramelessWidget::showEvent(QShowEvent* event)
{
    m_agent->setResizeable(m_agent->isResizeable());
    QWidget::showEvent(event);
}

void KaFramelessWidget::onTitleBarDestroyed()
{
    // The agent's guarded pointer is already null; forget the caption anyway
    // in case a new title bar took the old one's place in between.
    if (sender() == m_agent->titleBar())
        m_agent->setTitleBar(nullptr);
}
