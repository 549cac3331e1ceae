#pragma once

#include "KaCommand.h"
#include "KaHeldItems.h"
#include "KaTreeItemRef.h"

#include <QPair>
#include <QVector>

class KaMapTreeDataItem;

// Removes rows of a parent. The items of rows it took out are the command's
// from the committed removal to the committed undo, and go with it; the
// others are the tree's. A first removal the parent refuses makes no step
// (and, as a part of a batch, stays nothing); a later redo or undo it
// refuses leaves the step where it stood. The parent is named by
// KaTreeItemRef: one gone, or whose file another program replaced since,
// refuses the step (told).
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

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    friend class KaBatchDeleteItemCommand;

    // Finds the parent for the step running: false, with where and reason,
    // when it is gone or its file was replaced since. m_found is valid
    // until the step is done.
    bool findParent(QString& where, QString& reason);
    // Notes where the rows put back stand (m_putBackIds).
    void notePutBack();

    // As part of a write of the parent's file that the batch holds open:
    // the rows go (come back) run by run, and a run refused takes back
    // those of this call in the tree alone. After the write as a whole was
    // refused, the ...Unwritten calls take back a call that went through.
    bool takeInWrite();
    void untakeUnwritten();
    bool putBackInWrite();
    void unputUnwritten();

    // The rows are in the tree (before the first redo too).
    bool m_undone = true;
    bool m_pushed = false;
    QVector<QPair<int, int>> m_runs;
    QVector<QVector<KaMapTreeDataItem*>> m_taken;
    // The ids of the rows put back by the last undo, run by run, where the
    // redo looks for them.
    QVector<QVector<qint64>> m_putBackIds;
    KaHeldItems m_held;
    KaTreeItemRef m_parent;
    // Found by findParent() while the step runs.
    KaMapTreeDataItem* m_found = nullptr;
    QIcon m_icon;
};
