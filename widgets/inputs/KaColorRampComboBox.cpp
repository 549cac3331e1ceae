/*
 * Stores colour ramps as combo box items and paints them in the list with a delegate.
 * addColorRamp() leaves the item text empty and puts type and name under two private roles, which
 * the delegate and the lookups read back.
 */
#include "KaColorRampComboBox.h"

#include <QApplication>
#include <QPainter>

namespace
{
constexpr int kRampTypeRole = Qt::UserRole;
constexpr int kRampNameRole = Qt::UserRole + 1;
} // namespace

void KaColorRampDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    QRect base = opt.rect;
    base.setLeft(base.left() + 10);
    // For a 32 pixel item at top 0 and a 14 pixel font, the name is centred in rows 0 to 17, while
    // the picture below gets rows 16 to 31, matching the 16 pixel icon height.
    QRect textRect = base;
    textRect.setBottom(textRect.bottom() - opt.fontMetrics.height());
    // Disabled is tested first, so a disabled item in an active window still gets the disabled
    // text colour.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    painter->setPen(opt.palette.color(group, QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(kRampNameRole).toString());

    if (!opt.icon.isNull()) {
        QRect iconRect = base;
        iconRect.setTop(iconRect.top() + opt.rect.height() / 2);
        opt.icon.paint(painter, iconRect, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
    }
    painter->restore();
}

QSize KaColorRampDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(32);
    return size;
}

KaColorRampComboBox::KaColorRampComboBox(QWidget* parent)
    : SARibbonComboBox(parent)
{
    setItemDelegate(new KaColorRampDelegate(this));
    setIconSize(QSize(116, 16));
}

KaColorRampComboBox::~KaColorRampComboBox() = default;

void KaColorRampComboBox::addColorRamp(const QString& name, KaUniqueSymbolContent::KaColorRampType type,
                                       const QPixmap& pixmap)
{
    addItem(QIcon(pixmap), QString());
    // addItem() appends, so the new item is the last row.
    const int row = count() - 1;
    setItemData(row, static_cast<int>(type), kRampTypeRole);
    setItemData(row, name, kRampNameRole);
}

KaUniqueSymbolContent::KaColorRampType KaColorRampComboBox::currentColorRamp() const
{
    // With no current item the invalid variant converts to 0, so the result is the type whose
    // value is 0; currentIndex() tells the two cases apart.
    return static_cast<KaUniqueSymbolContent::KaColorRampType>(currentData(kRampTypeRole).toInt());
}

QString KaColorRampComboBox::currentColorRampName() const
{
    return currentData(kRampNameRole).toString();
}

void KaColorRampComboBox::setCurrentColorRamp(KaUniqueSymbolContent::KaColorRampType type)
{
    // The type is searched as an int because addColorRamp() stores it as one; of several items
    // with the same type the first becomes current.
    setCurrentIndex(findData(static_cast<int>(type), kRampTypeRole, Qt::MatchExactly));
}

void KaColorRampComboBox::paintEvent(QPaintEvent* event)
{
    // Calls QComboBox directly, which bypasses any painting of the ribbon base class.
    QComboBox::paintEvent(event);
}
