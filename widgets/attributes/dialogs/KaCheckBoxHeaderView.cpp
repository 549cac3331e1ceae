/*
 * Draws a check box over one header section and flips it on a mouse press there. m_checkState is
 * written by the press and by setCheckState, and paintSection turns it into style flags; only the
 * press repaints the section and emits sigCheckStateChanged.
 */
#include "KaCheckBoxHeaderView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

KaCheckBoxHeaderView::KaCheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
}

KaCheckBoxHeaderView::~KaCheckBoxHeaderView() = default;

void KaCheckBoxHeaderView::setCheckState(Qt::CheckState state)
{
    m_checkState = state;
}

Qt::CheckState KaCheckBoxHeaderView::checkState() const
{
    return m_checkState;
}

void KaCheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (logicalIndex != m_checkColumn)
        return;
    // The painter is also used for the sections drawn after this one, so the clipping change must
    // not outlast it.
    painter->save();
    painter->setClipping(false);
    QStyleOptionButton option;
    option.initFrom(this);
    // Fixed in the header's own coordinates: callers keep the check column first.
    option.rect = QRect(m_checkBoxOrigin, m_checkBoxSize);
    option.state = QStyle::State_Enabled;
    switch (m_checkState) {
    case Qt::Unchecked:
        option.state |= QStyle::State_Off;
        break;
    case Qt::PartiallyChecked:
        option.state |= QStyle::State_NoChange;
        break;
    case Qt::Checked:
        option.state |= QStyle::State_On;
        break;
    }
    style()->drawControl(QStyle::CE_CheckBox, &option, painter);
    painter->restore();
}

void KaCheckBoxHeaderView::mousePressEvent(QMouseEvent* event)
{
    const int visual = visualIndexAt(orientation() == Qt::Horizontal ? event->pos().x() : event->pos().y());
    if (visual == m_checkColumn) {
        // Stored before the signal goes out, so a slot that calls checkState() already reads the
        // new state.
        m_checkState = m_checkState == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        updateSection(m_checkColumn);
        emit sigCheckStateChanged(m_checkState);
    }
    emit sectionClicked(visual);
    QHeaderView::mousePressEvent(event);
}
