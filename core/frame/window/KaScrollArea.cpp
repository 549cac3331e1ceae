#include "KaScrollArea.h"

KaScrollArea::KaScrollArea(int mode, QWidget* parent)
    : QScrollArea(parent)
    , m_mode(mode)
{
}

void KaScrollArea::enterEvent(QEvent* event)
{
    QScrollArea::enterEvent(event);
    if (m_mode == 1 || m_mode == 3)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (m_mode == 2 || m_mode == 3)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void KaScrollArea::leaveEvent(QEvent* event)
{
    QScrollArea::leaveEvent(event);
    if (m_mode == 1 || m_mode == 3)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (m_mode == 2 || m_mode == 3)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
