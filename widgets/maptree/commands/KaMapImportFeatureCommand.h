#pragma once

#include "KaFeatureIdRanges.h"
#include "KaTakenItems.h"
#include "KaWidgetModuleGlobal.h"
#include "KaCommand.h"
#include "KaMapTreeDefine.h"
#include "KaTreeItemRef.h"

#include <QIcon>
#include <QVector>

class KaLayerDataProvider;
class KaMapTreeDataItem;

// The one undo step of an import from the tree. The import itself did the
// work, so the first redo does nothing. Into a point, line or polygon layer
// undo soft-deletes the imported features; into any other target it takes the
// added items (new layers or feature folders) out and keeps them. A refused undo
// or redo is shown and leaves the step where it stood. The target is named by
// KaTreeItemRef: one gone, or whose file another program replaced since,
// refuses the step (told).
class KAWIDGETMODULE_EXPORT KaMapImportFeatureCommand : public KaCommand
{
public:
    KaMapImportFeatureCommand(KaMapTreeDataItem* target, int row, int count, KaFeatureIdRanges featureIds,
                              QUndoCommand* parent = nullptr);
    ~KaMapImportFeatureCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    bool intoSingleLayer() const;
    // Deletes (or brings back) the imported features in one transaction of
    // the layer file, a bounded share of their ids at a time.
    bool setImportedDeleted(KaLayerDataProvider* store, bool deleted) const;

    int m_row = 0;
    int m_count = 0;
    // The ids of the imported rows where the last redo left them.
    QVector<qint64> m_ids;
    bool m_undone = false;
    QIcon m_icon;
    KaTreeItemRef m_target;
    TreeItemType m_targetType = E_KA_TREE_ITEM_NONE;
    // The items an undo took out, until a redo puts them back.
    KaTakenItems m_taken;
    // Runs of consecutive ids: an import's are one run a file.
    KaFeatureIdRanges m_featureIds;
};
