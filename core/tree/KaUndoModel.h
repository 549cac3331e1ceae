#pragma once

#include "KaCoreModuleGlobal.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

class QItemSelectionModel;
class QUndoStack;

// History list of an undo stack: row 0 is the state before the first command,
// row r the state after command r - 1. Undone rows are grey; making a row
// current moves the stack to that state, and the selection always shows the
// stack's state. Never owns the stack.
class KACOREMODULE_EXPORT KaUndoModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit KaUndoModel(QObject* parent = nullptr);

    QUndoStack* stack() const;
    QItemSelectionModel* selectionModel() const;
    QModelIndex selectedIndex() const;

    QString emptyLabel() const;
    void setEmptyLabel(const QString& label);
    QIcon cleanIcon() const;
    void setCleanIcon(const QIcon& icon);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    void setStack(QUndoStack* stack);
    void stackChanged();
    void stackDestroyed(QObject* object);
    void setStackCurrentIndex(const QModelIndex& index);

private:
    // Puts the selection back on the stack's row when a view selected another.
    void keepStackRowSelected();

    QUndoStack* m_stack = nullptr;
    QItemSelectionModel* m_selectionModel = nullptr;
    QString m_emptyLabel;
    QIcon m_cleanIcon;
    bool m_reselecting = false;
};
