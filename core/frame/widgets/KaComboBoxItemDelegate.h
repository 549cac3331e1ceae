#pragma once

#include "KaCoreModuleGlobal.h"

#include <QStyledItemDelegate>

// Paints the rows of combo-box lists: 28 px high, an optional icon and the
// text elided in the middle.
class KACOREMODULE_EXPORT KaComboBoxItemDelegate : public QStyledItemDelegate
{
public:
    explicit KaComboBoxItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
