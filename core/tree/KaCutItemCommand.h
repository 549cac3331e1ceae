#pragma once

#include "KaCommand.h"
#include "KaTreeItemRef.h"

#include <QVector>

class KaMapTreeDataItem;

// Records items a move drop or paste has moved already, within the file of
// the target (a layer file, or the layer catalogue). Built while the items
// still stand at their source rows; the items always belong to the tree,
// which the step names by their rows under the target and source folders
// (named by KaTreeItemRef), so a folder the tree built anew is found again.
// A folder gone, or whose file another program replaced since, refuses the
// step whole: nothing is written and the user is told.
// Each undo and redo is one write of that file, so a kill never leaves the
// items in neither place; a refused undo or redo changes nothing and leaves
// the step where it stood (the file tells the user why).
class KACOREMODULE_EXPORT KaCutItemCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaCutItemCommand)
public:
    KaCutItemCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& items,
                     QUndoCommand* parentCommand = nullptr);
    ~KaCutItemCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

    // For a step that writes this move in one write of the file together
    // with changes of its own: whether an undo (undoing) or redo has
    // anything to do; the tree's part of it, run inside that write; then,
    // as the file took the write or not, written() or unwritten(), which
    // puts the tree back to what the file still holds.
    bool due(bool undoing) const;
    // Whether the folders are there and their file was not replaced since
    // the step running was made; else where and reason say why.
    bool foldersFound(QString& where, QString& reason) const;
    // Whether the rows the next undo (undoing) or redo takes hold this
    // step's items, where the last pass left them (the ids it noted); else
    // where and reason say why (KaTreeItemRef::rowsInPlace).
    bool rowsInPlace(bool undoing, QString& where, QString& reason) const;
    bool moveInWrite(bool undoing);
    void written(bool undoing);
    void unwritten(bool undoing);

private:
    struct Run
    {
        int first = 0;
        // The places of the run's items among the items at the target.
        QVector<int> places;
    };
    struct Source
    {
        KaTreeItemRef parent;
        QVector<Run> runs; // ascending by first row
    };
    // What the last moveInWrite did in the tree, for unwritten(): the folders
    // it found and the items of each run, valid until written() or
    // unwritten() (the write runs no events meanwhile).
    struct Pass
    {
        KaMapTreeDataItem* parent = nullptr;
        int first = 0;
        QVector<KaMapTreeDataItem*> items;
    };

    // foldersFound() for this step's undo or redo, its refusal told.
    bool foldersFoundForStep(bool undoing);
    // rowsInPlace() for this step's undo or redo, its refusal told.
    bool rowsInPlaceForStep(bool undoing);
    // The items of a run among the items at the target.
    static QVector<KaMapTreeDataItem*> runItems(const Run& run, const QVector<KaMapTreeDataItem*>& atTarget);

    bool m_undone = false;
    // The source runs the last moveInWrite took (redo) or put back (undo),
    // and whether the items arrived at (redo) or left (undo) the target.
    QVector<Pass> m_pass;
    bool m_passTarget = false;
    KaMapTreeDataItem* m_passTargetItem = nullptr;
    QVector<KaMapTreeDataItem*> m_passItems;
    int m_row = 0;
    int m_count = 0;
    KaTreeItemRef m_target;
    QVector<Source> m_sources;
    // The ids of the rows where the last pass put the items: at the target
    // after a redo, in each source's runs after an undo. The next pass
    // looks for them there.
    QVector<qint64> m_targetIds;
    QVector<QVector<QVector<qint64>>> m_sourceIds;
    QIcon m_icon;
};
