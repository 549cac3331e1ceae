/*
 * Switches the scroll bars picked by the mode to as-needed when the mouse enters and to always off
 * when it leaves; other bars keep their policy.
 */
#include "KaScrollArea.h"

namespace
{
void setFollowedBarsPolicy(QScrollArea* area, int mode, Qt::ScrollBarPolicy policy)
{
    // Mode 3 meets both conditions.
    if (mode == 1 || mode == 3)
        area->setVerticalScrollBarPolicy(policy);
    if (mode == 2 || mode == 3)
        area->setHorizontalScrollBarPolicy(policy);
}
}

KaScrollArea::KaScrollArea(int mode, QWidget* parent)
    : QScrollArea(parent)
    , m_mode(mode)
{
}

void KaScrollArea::enterEvent(QEvent* event)
{
    QScrollArea::enterEvent(event);
    setFollowedBarsPolicy(this, m_mode, Qt::ScrollBarAsNeeded);
}

void KaScrollArea::leaveEvent(QEvent* event)
{
    QScrollArea::leaveEvent(event);
    setFollowedBarsPolicy(this, m_mode, Qt::ScrollBarAlwaysOff);
}
