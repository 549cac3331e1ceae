/*
 * Draws and edits the cells of the fields table, whose column 3 holds a field type both as shown
 * text and as a type code. The combo box made for that column carries the codes as item data, and
 * a commit writes text and code to the model. Other columns keep the stock editor, with line edits
 * centred and limited in length.
 */
#include "KaFieldTableDelegate.h"

#include "KaComboBoxItemDelegate.h"
#include "KaFieldType.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

void KaFieldTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    opt.state &= ~QStyle::State_HasFocus;
    // Filled before the base class paints, so the cell's text lies on top; the initial row -1
    // matches no valid index.
    if (index.row() == m_hoveredRow) {
        painter->save();
        painter->fillRect(opt.rect, QColor(QStringLiteral("#F5F7FA")));
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

QWidget* KaFieldTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    if (index.column() == 3) {
        auto* combo = new QComboBox(parent);
        combo->setItemDelegate(new KaComboBoxItemDelegate(combo));
        combo->addItem(tr("Text"), int(KaFieldString));
        combo->addItem(tr("Double"), int(KaFieldReal));
        combo->addItem(tr("Int"), int(KaFieldInteger64));
        combo->addItem(tr("Date"), int(KaFieldDateTime));
        return combo;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setAlignment(Qt::AlignCenter);
        line->setMaximumWidth(option.rect.width());
        line->setMaxLength(50);
    }
    return editor;
}

void KaFieldTableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QStyledItemDelegate::setModelData(editor, model, index);
    // The base call stores only the combo's text; without this second write the cell would show
    // the new type and keep the old code.
    if (index.column() == 3) {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentData(), Qt::UserRole);
    }
}
