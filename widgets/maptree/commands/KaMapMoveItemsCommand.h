#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaCommand.h"

#include <QList>
#include <QVector>

class KaLayerDataProvider;
class KaMapTreeDataItem;
class KaVectorTreeItem;

// A move of items into another layer, as one undo step: the copies made in
// the target and the originals taken (soft deleted) at their sources. Undo
// takes the copies out and puts the originals back where they were; redo
// does the reverse; each puts back before it takes away, so a refusal or a
// kill in between leaves the features in both places, never in neither. A
// step a file refuses is taken back and stays where it stood, to be tried
// again; the user is told. Built after the move has been done, so the first
// redo does nothing. The step owns the originals while the move stands and
// the copies while it is undone: always the items the tree last handed it.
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

    // Sources in the order they were taken.
    KaMapMoveItemsCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& copies,
                          const QVector<Source>& sources, QUndoCommand* parentCommand = nullptr);
    // Into a point, line or polygon layer, which shows no rows: the copies
    // are known by their feature ids in the target layer's store.
    KaMapMoveItemsCommand(KaVectorTreeItem* targetLayer, const QList<qint64>& copiedIds, const QVector<Source>& sources,
                          QUndoCommand* parentCommand = nullptr);
    ~KaMapMoveItemsCommand() override;

    void redo() override;
    void undo() override;

private:
    // The copies back in the target, or out of it again; false when refused
    // (the user is told).
    bool restoreCopies();
    bool removeCopies();
    bool tellTargetRefused(KaLayerDataProvider* store) const;

    KaMapTreeDataItem* m_target = nullptr;
    int m_row = 0;
    QVector<KaMapTreeDataItem*> m_copies;
    QVector<Source> m_sources;
    KaVectorTreeItem* m_targetLayer = nullptr;
    QList<qint64> m_copiedIds;
    bool m_undone = false;
};
