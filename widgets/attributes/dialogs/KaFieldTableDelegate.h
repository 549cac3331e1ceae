#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QStyledItemDelegate>

// Item delegate of the fields dialog's table: highlights the hovered row, offers the
// four field types in the type column and keeps names to 50 characters.
class KAWIDGETMODULE_EXPORT KaFieldTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setHoveredRow(int row) { m_hoveredRow = row; }
    int hoveredRow() const { return m_hoveredRow; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    int m_hoveredRow = -1;
};
