/*
 * Paints and measures the items of a ribbon gallery group in one of two layouts. paint() and
 * sizeHint() ask iconMode() on each call: icon mode goes to the base class, whose icon painters
 * are overridden here, and list mode goes to paintListRow(). The static helpers captionLines(),
 * captionWidth() and listRowWidth() use the same breaks and margins as the painters, so a change
 * to a margin or a break rule has to be made on both sides.
 */
#include "KaRibbonGalleryGroupItemDelegate.h"

#include <QPainter>

KaRibbonGalleryGroupItemDelegate::KaRibbonGalleryGroupItemDelegate(SARibbonGalleryGroup* group, QObject* parent)
    : SARibbonGalleryGroupItemDelegate(group, parent)
{
    // The 60 x 56 px cells and 32 px icons are set only if the group is already in icon mode when
    // the delegate is made; a later change of view mode does not set them.
    if (group && group->viewMode() == QListView::IconMode) {
        group->setRecalcGridSizeBlock(true);
        group->setSpacing(0);
        group->setGridSize(QSize(60, 56));
        group->setIconSize(QSize(32, 32));
    }
}

// Without a group the delegate counts as being in icon mode.
bool KaRibbonGalleryGroupItemDelegate::iconMode() const
{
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
    // Calls QStyledItemDelegate directly, past the gallery base class, so the width comes from the
    // item's own hint and only the height is fixed.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(46);
    return size;
}

// Pressed wins over hovered, and hovered over selected; hover counts only while the group is
// enabled. With none of these the colour stays invalid and nothing is filled. The painter's pen
// and brush are left changed, so callers wrap this in save() and restore().
QRect KaRibbonGalleryGroupItemDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option) const
{
    const QRect item = option.rect.adjusted(2, 2, -2, -2);
    const bool enabled = !m_group || m_group->isEnabled();
    QColor colour;
    if (option.state & QStyle::State_Sunken)
        colour = QColor(QStringLiteral("#b5d9ff"));
    else if (enabled && (option.state & QStyle::State_MouseOver))
        colour = QColor(QStringLiteral("#e5f3ff"));
    else if (option.state & QStyle::State_Selected)
        colour = QColor(QStringLiteral("#cce8ff"));
    if (colour.isValid()) {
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
    // Centres the icon: a 60 x 56 cell leaves a 56 x 52 item, so a 32 px icon starts 12 px from
    // its left and 10 px from its top.
    const QRect iconRect(item.left() + (item.width() - icon.width()) / 2,
                         item.top() + (item.height() - icon.height()) / 2, icon.width(), icon.height());
    opt.icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter->restore();
}

QStringList KaRibbonGalleryGroupItemDelegate::captionLines(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    // The longest first line that fits, ending after a hyphen or underscore
    // or before a space when the text has one there, else at any character.
    int cut = 0;
    int wordCut = 0;
    // Stops at the first prefix that is too wide. The full length is not tried, as the whole text
    // is already known not to fit.
    for (int end = 1; end < text.size(); ++end) {
        if (metrics.horizontalAdvance(text.left(end)) > width)
            break;
        cut = end;
        if (text.at(end - 1) == QLatin1Char('-') || text.at(end - 1) == QLatin1Char('_')
            || text.at(end) == QLatin1Char(' '))
            wordCut = end;
    }
    // A word break wins even when more characters would fit. At 6 px a character and a width of
    // 60, "Contour-lines set" fits up to "Contour-li" but is broken into "Contour-" and "lines
    // set".
    if (wordCut > 0)
        cut = wordCut;
    // Not even one character fits, so a second line would not help.
    if (cut == 0)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    const QString rest = text.mid(cut).trimmed();
    return {text.left(cut).trimmed(), metrics.elidedText(rest, Qt::ElideRight, width)};
}

int KaRibbonGalleryGroupItemDelegate::captionWidth(const QString& text, const QFontMetrics& metrics)
{
    // The caption is drawn 1 px inside the cell on either side.
    int least = metrics.horizontalAdvance(text);
    // Tries each space as the break and keeps the split whose wider half is narrowest. At 6 px a
    // character "Open map file" needs 78 px in one line, but 48 px as "Open map" and "file", so
    // the result is 50.
    for (int at = text.indexOf(QLatin1Char(' ')); at > 0; at = text.indexOf(QLatin1Char(' '), at + 1))
        least = qMin(least, qMax(metrics.horizontalAdvance(text.left(at)),
                                 metrics.horizontalAdvance(text.mid(at + 1).trimmed())));
    return least + 2;
}

void KaRibbonGalleryGroupItemDelegate::paintIconWithText(QPainter* painter, const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    const QRect item = paintBackground(painter, opt);
    // The caption may use the cell's whole width; a second line, when it needs
    // one, takes its height from the icon, which shrinks to what is left.
    const QFontMetrics metrics(opt.font);
    const QRect cell = opt.rect.adjusted(1, 0, -1, 0);
    const QStringList lines = captionLines(opt.text, metrics, cell.width());
    // With a line spacing of 14, a descent of 3 and an item 52 px high, one line takes 15 px and
    // leaves 37, so a 32 px icon keeps its size; two lines take 29 and leave 23, so it shrinks to
    // 23 x 23.
    const int textHeight = lines.size() * metrics.lineSpacing() + metrics.descent() / 2;
    const QSize full = m_group ? m_group->iconSize() : QSize(32, 32);
    const int room = item.height() - textHeight;
    // The icon does not shrink below a box 8 px high, even when the text leaves less room; qMax(0,
    // top) below then keeps it from starting above the item.
    const QSize icon = room < full.height() ? full.scaled(full.width(), qMax(8, room), Qt::KeepAspectRatio) : full;
    const int top = room - icon.height();
    const QRect iconRect(item.left() + (item.width() - icon.width()) / 2, item.top() + qMax(0, top), icon.width(),
                         icon.height());
    opt.icon.paint(painter, iconRect, Qt::AlignBottom | Qt::AlignHCenter, QIcon::Normal, QIcon::Off);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to reach the edge.
    int y = item.bottom() + 1 - textHeight;
    for (const QString& line : lines) {
        painter->drawText(QRect(cell.left(), y, cell.width(), metrics.lineSpacing()), Qt::AlignTop | Qt::AlignHCenter,
                          line);
        y += metrics.lineSpacing();
    }
    painter->restore();
}

void KaRibbonGalleryGroupItemDelegate::paintIconWithTextWordWrap(QPainter* painter, const QStyleOptionViewItem& option,
                                                                 const QModelIndex& index) const
{
    SARibbonGalleryGroupItemDelegate::paintIconWithTextWordWrap(painter, option, index);
}

namespace
{
// A list row: the icon in the first 52 px, the texts after it with 8 px to
// spare at the right; the second line 2 points smaller than the first.
constexpr int kListTextLeft = 52;
constexpr int kListTextRightMargin = 8;

// A font sized in pixels reports a point size of -1 and keeps its size, as does one of 2 points or
// less.
QFont descriptionFont(const QFont& font)
{
    QFont smaller = font;
    if (smaller.pointSizeF() > 2)
        smaller.setPointSizeF(smaller.pointSizeF() - 2);
    return smaller;
}
}

// The inverse of the text width in paintListRow(): a title of 90 px and a description of 120 px
// give 52 + 120 + 8 = 180, which leaves 120 px for the text.
int KaRibbonGalleryGroupItemDelegate::listRowWidth(const QFont& font, const QString& text, const QString& description)
{
    const int title = QFontMetrics(font).horizontalAdvance(text);
    const int second = QFontMetrics(descriptionFont(font)).horizontalAdvance(description);
    return kListTextLeft + qMax(title, second) + kListTextRightMargin;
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
    // In a row 46 px high the icon starts at 7, the title takes 19 px from 4 and the description
    // 19 px from 23.
    const QRect iconRect(row.left() + 8, row.top() + (row.height() - 32) / 2, 32, 32);
    opt.icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    const int textWidth = row.width() - kListTextLeft - kListTextRightMargin;
    const QRect title(row.left() + kListTextLeft, row.top() + 4, textWidth, row.height() / 2 - 4);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    const QString description = index.data(DescriptionRole).toString();
    if (!description.isEmpty()) {
        const QRect second(row.left() + kListTextLeft, row.top() + row.height() / 2, textWidth, row.height() / 2 - 4);
        const QFont smaller = descriptionFont(opt.font);
        QColor text = opt.palette.color(QPalette::Text);
        text.setAlpha(150);
        painter->setFont(smaller);
        painter->setPen(text);
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(smaller).elidedText(description, Qt::ElideRight, second.width()));
    }
    painter->restore();
}
