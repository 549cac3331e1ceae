// Qt's own tree view's reference model for the tree benchmarks: the rows a
// layer shows, without reading or building anything per row.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <functional>

// A top row holding a layer row holding rows "point <n>" (or name(n)), all
// checked; no reads, nothing built per row.
class PlainRows : public QAbstractItemModel
{
public:
    explicit PlainRows(int rows, std::function<QString(int)> name = {})
        : m_rows(rows)
        , m_name(std::move(name))
    {
    }

    // Internal id: the depth of the row's parent (0 top, 1 layer, 2 point).
    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        if (column != 0 || row < 0 || row >= rowCount(parent))
            return QModelIndex();
        return createIndex(row, 0, parent.isValid() ? quintptr(parent.internalId() + 1) : quintptr(0));
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid() || child.internalId() == 0)
            return QModelIndex();
        return createIndex(0, 0, quintptr(child.internalId() - 1));
    }
    int rowCount(const QModelIndex& parent) const override
    {
        if (!parent.isValid())
            return 1;
        return parent.internalId() == 0 ? 1 : parent.internalId() == 1 ? m_rows : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole) {
            if (index.internalId() != 2)
                return QStringLiteral("points");
            return m_name ? m_name(index.row()) : QStringLiteral("point %1").arg(index.row());
        }
        if (role == Qt::CheckStateRole)
            return int(Qt::Checked);
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        return index.internalId() == 2 ? flags | Qt::ItemNeverHasChildren : flags;
    }

private:
    int m_rows;
    std::function<QString(int)> m_name;
};
