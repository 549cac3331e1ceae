#include "KaFramelessDialog.h"

#include "KaFramelessAgent.h"

KaFramelessDialog::KaFramelessDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    m_agent = new KaFramelessAgent(this);
}

KaFramelessDialog::~KaFramelessDialog() = default;

void KaFramelessDialog::setResizeable(bool resizeable)
{
    m_agent->setResizeable(resizeable);
}

bool KaFramelessDialog::isResizeable() const
{
    return m_agent->isResizeable();
}

void KaFramelessDialog::setResizeableAreaWidth(int width)
{
    m_agent->setResizeableAreaWidth(width);
}

void KaFramelessDialog::setContentsMargins(const QMargins& margins)
{
    m_agent->setContentsMargins(margins);
}

void KaFramelessDialog::setContentsMargins(int left, int top, int right, int bottom)
{
    m_agent->setContentsMargins(QMargins(left, top, right, bottom));
}

QMargins KaFramelessDialog::contentsMargins() const
{
    return m_agent->contentsMargins();
}

void KaFramelessDialog::getContentsMargins(int* left, int* top, int* right, int* bottom) const
{
    QMargins margins = QDialog::contentsMargins();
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

QRect KaFramelessDialog::contentsRect() const
{
    const QMargins frame = m_agent->frameMargins();
    return QDialog::contentsRect().translated(-frame.left(), -frame.top());
}

KaFramelessAgent* KaFramelessDialog::framelessAgent() const
{
    return m_agent;
}

void KaFramelessDialog::showFullScreen()
{
    m_agent->prepareFullScreen();
    QDialog::showFullScreen();
}

void KaFramelessDialog::setTitleBar(QWidget* titleBar)
{
    m_agent->setTitleBar(titleBar);
    if (titleBar)
        connect(titleBar, SIGNAL(destroyed(QObject*)), this, SLOT(onTitleBarDestroyed()));
}

void KaFramelessDialog::addIgnoreWidget(QWidget* widget)
{
    m_agent->addIgnoreWidget(widget);
}

void KaFramelessDialog::showEvent(QShowEvent* event)
{
    m_agent->setResizeable(m_agent->isResizeable());
    QDialog::showEvent(event);
}

void KaFramelessDialog::onTitleBarDestroyed()
{
    // The agent's guarded pointer is already null; forget the caption anyway
    // in case a new title bar took the old one's place in between.
    if (sender() == m_agent->titleBar())
        m_agent->setTitleBar(nullptr);
}
