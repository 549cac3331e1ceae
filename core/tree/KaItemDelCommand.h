#pragma once

#include "KaCommand.h"

#include <QPair>
#include <QVector>

class KaMapTreeDataItem;

// Removes rows of a parent. After redo the command owns the removed items and
// deletes them when it is discarded; after undo the tree owns them again. A
// first removal the parent refuses makes no step; a later redo or undo it
// refuses leaves the step where it stood.
class KACOREMODULE_EXPORT KaItemDelCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaItemDelCommand)
public:
    KaItemDelCommand(KaMapTreeDataItem* parent, int row, int count, QUndoCommand* parentCommand = nullptr);
    // Runs of neighbouring rows of one parent (first row, count), ascending and apart.
    KaItemDelCommand(KaMapTreeDataItem* parent, const QVector<QPair<int, int>>& runs,
                     QUndoCommand* parentCommand = nullptr);
    explicit KaItemDelCommand(KaMapTreeDataItem* item, QUndoCommand* parentCommand = nullptr);
    ~KaItemDelCommand() override;

    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    // The rows are in the tree (before the first redo too).
    bool m_undone = true;
    bool m_pushed = false;
    QVector<QPair<int, int>> m_runs;
    QVector<QVector<KaMapTreeDataItem*>> m_taken;
    KaMapTreeDataItem* m_parent = nullptr;
    QIcon m_icon;
};
