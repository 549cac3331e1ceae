#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaCommand.h"
#include "KaHeldItems.h"
#include "KaTreeItemRef.h"

#include <QList>
#include <QVector>

#include <memory>

class KaCutItemCommand;
class KaLayerDataProvider;
class KaMapTreeDataItem;
class KaVectorTreeItem;

// A move of items into another layer, as one undo step: the copies made in
// the target and the originals taken (soft deleted) at their sources. Undo
// takes the copies out and puts the originals back where they were; redo
// does the reverse; each puts back before it takes away, so a refusal or a
// kill in between leaves the features in both places, never in neither.
// Every write is one transaction of one file, all of it or none: a part a
// file refuses is taken back in the tree alone, and a part already written
// is written back; a step refused stays where it stood, to be tried again,
// and the user is told. Built after the move has been done, so the first
// redo does nothing.
//
// The step owns exactly the items out of the tree: each is held by a
// unique pointer from the moment a write that took it out of the tree was
// committed until a write that put it back was, and by nobody else; the
// others are only names of rows. The folders and the layer are named by
// their ids (KaTreeItemRef) and found each time the step runs: one gone, or
// whose file another program replaced since, refuses the step whole.
class KAWIDGETMODULE_EXPORT KaMapMoveItemsCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapMoveItemsCommand)
public:
    struct Source
    {
        KaMapTreeDataItem* parent = nullptr;
        int row = -1;
        KaMapTreeDataItem* item = nullptr;
    };

    // Sources in the order they were taken: their items are out of the tree
    // and go to the step. moves: the rows the same drop moved within the
    // target's file, if any; each undo and redo writes them in one write of
    // that file with the copies, so a refusal leaves neither half done.
    KaMapMoveItemsCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& copies,
                          const QVector<Source>& sources, std::unique_ptr<KaCutItemCommand> moves = nullptr,
                          QUndoCommand* parentCommand = nullptr);
    // Into a point, line or polygon layer, which shows no rows: the copies
    // are known by their feature ids in the target layer's store.
    KaMapMoveItemsCommand(KaVectorTreeItem* targetLayer, const QList<qint64>& copiedIds, const QVector<Source>& sources,
                          QUndoCommand* parentCommand = nullptr);
    ~KaMapMoveItemsCommand() override;

    void redoStep() override;
    void undoStep() override;

private:
    // Finds the target, the target layer and the source folders for the
    // step running: false, with where and reason, when one is gone or its
    // file was replaced since. The pointers stay valid until forgetFound().
    bool foundAll(QString& where, QString& reason);
    void forgetFound();

    // Each of these writes its part in one transaction per file and answers
    // whether the file took it; a refusal is told by whoever met it and
    // leaves the part as it was.
    bool restoreCopies();
    bool removeCopies();
    bool putBackSources();
    bool takeSources();
    bool tellTargetRefused(KaLayerDataProvider* store) const;
    // Whether the rows takeSources() would take hold the sources' own items
    // (by id; parents found): steps that left History may have put other
    // rows there. Else where and reason say why.
    bool sourcesInPlace(QString& where, QString& reason) const;
    // Whether the target layer's file holds the copies by id, none deleted
    // (for the step running, once found).
    bool copiesInStore() const;
    // Sources by file, in the order they were taken (first, count).
    QVector<QPair<int, int>> sourceGroups() const;

    bool owns(KaMapTreeDataItem* item) const { return m_owned.holds(item); }

    // Found by foundAll() while the step runs; null otherwise.
    KaMapTreeDataItem* m_target = nullptr;
    KaTreeItemRef m_targetRef;
    int m_row = 0;
    QVector<KaMapTreeDataItem*> m_copies;
    // The ids of the copies where the last pass put them in the tree.
    QVector<qint64> m_copyIds;
    // Their parents found by foundAll() while the step runs.
    QVector<Source> m_sources;
    QVector<KaTreeItemRef> m_sourceParents;
    // The sources' ids, by which a redo finds them at their rows again.
    QVector<qint64> m_sourceIds;
    KaVectorTreeItem* m_targetLayer = nullptr;
    KaTreeItemRef m_targetLayerRef;
    QList<qint64> m_copiedIds;
    // The copies by id are in the target's store.
    bool m_copiesStored = true;
    // Where the stack stands: the step undone. A refused part may leave the
    // features in both places meanwhile; the next undo or redo goes on from
    // what each part holds.
    bool m_undone = false;
    KaHeldItems m_owned;
    std::unique_ptr<KaCutItemCommand> m_moves;
};
