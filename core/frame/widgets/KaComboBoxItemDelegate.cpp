/*
 * Draws combo-box rows in steps: the style paints the background panel for the row's state, then
 * icon and text are placed on top by hand. Only the model's decoration and display roles are used
 * for the content.
 */
#include "KaComboBoxItemDelegate.h"

#include <QApplication>
#include <QPainter>

KaComboBoxItemDelegate::KaComboBoxItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void KaComboBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QRect area = opt.rect.adjusted(10, 0, 0, 0);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (!icon.isNull()) {
        // The icon is a square centred in the row: side 16 in a height of 28 leaves 6 px above it.
        const int side = opt.decorationSize.width();
        const QRect iconRect(area.left(), area.top() + (area.height() - side) / 2, side, side);
        icon.paint(painter, iconRect);
        // right() is the last pixel inside, so + 1 leaves the icon and + 4 is the gap. An icon of
        // 16 starting at 10 puts the text at 30.
        area.setLeft(iconRect.right() + 1 + 4);
    }
    const QString text =
        opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, opt.rect.width());
    // The painter is shared with the view, so the pen is put back for what is drawn next.
    painter->save();
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

QSize KaComboBoxItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(28);
    return size;
}
