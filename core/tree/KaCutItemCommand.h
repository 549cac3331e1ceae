#pragma once

#include "KaCommand.h"

#include <QVector>

class KaMapTreeDataItem;

// Records items a move drop or paste has moved already, within the file of
// the target (a layer file, or the layer catalogue). Built while the items
// still stand at their source rows; the items always belong to the tree.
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
    bool moveInWrite(bool undoing);
    void written(bool undoing);
    void unwritten(bool undoing);

private:
    struct Run
    {
        int first = 0;
        QVector<KaMapTreeDataItem*> items;
    };
    struct Source
    {
        KaMapTreeDataItem* parent = nullptr;
        QVector<Run> runs; // ascending by first row
    };

    // The tree hands over the items of the rows it gives up, which need not
    // be the ones recorded (a row's item may have been built anew): the step
    // names the items it was given from then on. was is a copy on purpose.
    void follow(const QVector<KaMapTreeDataItem*> was, const QVector<KaMapTreeDataItem*>& now);

    bool m_undone = false;
    // What the last moveInWrite did in the tree: the source runs it took
    // (redo) or put back (undo), and whether the items arrived at (redo)
    // or left (undo) the target.
    QVector<QPair<const Source*, const Run*>> m_pass;
    bool m_passTarget = false;
    int m_row = 0;
    KaMapTreeDataItem* m_target = nullptr;
    QVector<KaMapTreeDataItem*> m_items;
    QVector<Source> m_sources;
    QIcon m_icon;
};
