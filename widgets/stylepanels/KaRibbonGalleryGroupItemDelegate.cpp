/*
 * Draws the items of a ribbon gallery group either as icon cells or as rows with an icon, a title
 * and an optional description. paint() and sizeHint() both ask iconMode() afresh and hand icon
 * cells to the base class, while list rows are measured and drawn here. Two of the icon painters
 * place their content in the inset rectangle that paintBackground() returns after filling the
 * state colour. The row height in sizeHint() and the offsets in paintListRow() belong together.
 */
#include "KaRibbonGalleryGroupItemDelegate.h"

#include <QPainter>

KaRibbonGalleryGroupItemDelegate::KaRibbonGalleryGroupItemDelegate(SARibbonGalleryGroup* group, QObject* parent)
    : SARibbonGalleryGroupItemDelegate(group, parent)
{
    // Applied once, so the group must already be in icon mode when the delegate is made;
    // iconMode() by contrast follows later changes.
    if (group && group->viewMode() == QListView::IconMode)
    {
        group->setRecalcGridSizeBlock(true);
        group->setSpacing(0);
        group->setGridSize(QSize(60, 56));
        group->setIconSize(QSize(32, 32));
    }
}

bool KaRibbonGalleryGroupItemDelegate::iconMode() const
{
    // Without a group the items count as icon cells, so paint() and sizeHint() use the base class.
    return !m_group || m_group->viewMode() == QListView::IconMode;
}

void KaRibbonGalleryGroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (iconMode())
        SARibbonGalleryGroupItemDelegate::paint(painter, option, index);
    else
        paintListRow(painter, option, index);
}

QSize KaRibbonGalleryGroupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (iconMode())
        return SARibbonGalleryGroupItemDelegate::sizeHint(option, index);
    // Takes only the width from Qt's own hint. The height is fixed at 46, which paintListRow()
    // halves into two text lines of 23.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(46);
    return size;
}

// Changes the painter's pen and brush without restoring them, so callers save the painter first.
// The rectangle returned is the same whether or not a colour was filled.
QRect KaRibbonGalleryGroupItemDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option) const
{
    const QRect item = option.rect.adjusted(2, 2, -2, -2);
    const bool enabled = !m_group || m_group->isEnabled();
    QColor colour;
    // The first match wins, so a selected item under the mouse shows the hover colour. A disabled
    // group skips the hover step. With no match the colour stays invalid and nothing is filled.
    if (option.state & QStyle::State_Sunken)
        colour = QColor(QStringLiteral("#b5d9ff"));
    else if (enabled && (option.state & QStyle::State_MouseOver))
        colour = QColor(QStringLiteral("#e5f3ff"));
    else if (option.state & QStyle::State_Selected)
        colour = QColor(QStringLiteral("#cce8ff"));
    if (colour.isValid())
    {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(item, 2, 2, Qt::AbsoluteSize);
    }
    return item;
}

void KaRibbonGalleryGroupItemDelegate::paintIconOnly(QPainter* painter, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    const QRect item = paintBackground(painter, opt);
    const QSize icon = m_group ? m_group->iconSize() : QSize(32, 32);
    const QRect iconRect(item.left() + (item.width() - icon.width()) / 2, item.top() + (item.height() - icon.height()) / 2,
                         icon.width(), icon.height());
    opt.icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter->restore();
}

void KaRibbonGalleryGroupItemDelegate::paintIconWithText(QPainter* painter, const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    const QRect item = paintBackground(painter, opt);
    const int textHeight = int(QFontMetrics(opt.font).lineSpacing() * 1.2);
    const QSize icon = m_group ? m_group->iconSize() : QSize(32, 32);
    // The space left above the icon once the text strip is taken off the bottom. With line spacing
    // 16 the strip is int(19.2) = 19, and an item 52 high gives 52 - 19 - 32 = 1. A tall font can
    // make this negative; it then counts as 0, so the icon does not start above the item.
    const int top = item.height() - textHeight - icon.height();
    const QRect iconRect(item.left() + (item.width() - icon.width()) / 2, item.top() + (top > 0 ? top : 0), icon.width(),
                         icon.height());
    opt.icon.paint(painter, iconRect, Qt::AlignBottom | Qt::AlignHCenter, QIcon::Normal, QIcon::Off);
    QRect textRect = item;
    textRect.setTop(item.top() + item.height() - textHeight);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignTop | Qt::AlignHCenter,
                      QFontMetrics(opt.font).elidedText(opt.text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void KaRibbonGalleryGroupItemDelegate::paintIconWithTextWordWrap(QPainter* painter, const QStyleOptionViewItem& option,
                                                                 const QModelIndex& index) const
{
    SARibbonGalleryGroupItemDelegate::paintIconWithTextWordWrap(painter, option, index);
}

void KaRibbonGalleryGroupItemDelegate::paintListRow(QPainter* painter, const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    const QRect row = opt.rect;
    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(row, QColor(QStringLiteral("#f2f2f2")));
    // In a row 46 high the icon sits 7 down. It spans 8 to 40 across; the texts start at 52 and
    // stop 8 short of the right edge, hence the 60 taken off their width.
    const QRect iconRect(row.left() + 8, row.top() + (row.height() - 32) / 2, 32, 32);
    opt.icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    const QRect title(row.left() + 52, row.top() + 4, row.width() - 60, row.height() / 2 - 4);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    const QString description = index.data(DescriptionRole).toString();
    if (!description.isEmpty())
    {
        const QRect second(row.left() + 52, row.top() + row.height() / 2, row.width() - 60, row.height() / 2 - 4);
        QFont smaller = opt.font;
        // A font sized in pixels reports a point size of -1, and setPointSizeF() needs a value
        // above 0, so such fonts and tiny ones keep their size. A 9 point font becomes 7.
        if (smaller.pointSizeF() > 2)
            smaller.setPointSizeF(smaller.pointSizeF() - 2);
        QColor text = opt.palette.color(QPalette::Text);
        text.setAlpha(150);
        painter->setFont(smaller);
        painter->setPen(text);
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(smaller).elidedText(description, Qt::ElideRight, second.width()));
    }
    painter->restore();
}
