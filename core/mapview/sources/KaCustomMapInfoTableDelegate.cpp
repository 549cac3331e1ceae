/*
 * Draws each cell through the standard delegate and adds the hover background beneath it and the
 * edit link above it. Whoever reports the hovered row with setHoveredRow() must also repaint the
 * viewport, since the setter only stores the number.
 */
#include "KaCustomMapInfoTableDelegate.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>

KaCustomMapInfoTableDelegate::KaCustomMapInfoTableDelegate(QTableWidget* table)
    : QStyledItemDelegate(table)
{
    m_linkLabel = new QLabel(table);
    m_linkLabel->setObjectName(QStringLiteral("ka_LayersEditLabel"));
    m_linkLabel->hide();
}

void KaCustomMapInfoTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    const bool hovered = index.row() == m_hoveredRow;
    if (hovered)
        painter->fillRect(option.rect, QColor(QStringLiteral("#F5F7FA")));
    QStyledItemDelegate::paint(painter, plain, index);
    // User rows have an edit item without display text, which is what brings out the link; system
    // rows carry the text "(System)" there.
    if (hovered && index.column() == 3 && !index.data(Qt::DisplayRole).isValid()) {
        QPalette palette = m_linkLabel->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#5382E0")));
        m_linkLabel->style()->drawItemText(painter, option.rect, Qt::AlignCenter | Qt::TextWordWrap, palette,
                                           m_linkLabel->isEnabled(), tr("(Edit)"), QPalette::WindowText);
    }
}
