#pragma once

#include "KaCoreModuleGlobal.h"

#include <QStyledItemDelegate>

class QLabel;
class QTableWidget;

// Paints the map-source table: no focus frame, the hovered row on a light
// background, and the "(Edit)" link in the edit column of user rows. Owned
// by the table it paints.
class KACOREMODULE_EXPORT KaCustomMapInfoTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit KaCustomMapInfoTableDelegate(QTableWidget* table);

    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row) { m_hoveredRow = row; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_hoveredRow = -1;
    // Only the style and palette source of the edit link.
    QLabel* m_linkLabel;
};
