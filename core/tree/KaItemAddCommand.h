#pragma once

#include "KaCommand.h"
#include "KaHeldItems.h"
#include "KaTreeItemRef.h"

#include <QVector>

class KaMapTreeDataItem;

// Inserts new items under a parent. After an undo the command owns the items
// (and deletes them if it is discarded then); otherwise the tree owns them. A
// parent that refuses the items leaves no step; a refused undo or redo leaves
// the step where it stood (the items tell the user why). The parent is named
// by KaTreeItemRef: one gone, or whose file another program replaced since,
// refuses the step (told).
class KACOREMODULE_EXPORT KaItemAddCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaItemAddCommand)
public:
    KaItemAddCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                     QUndoCommand* parentCommand = nullptr);
    ~KaItemAddCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

protected:
    bool m_undoneOnce = false;
    int m_row = 0;
    KaTreeItemRef m_parent;
    QVector<KaMapTreeDataItem*> m_items;
    // The ids the items got in the tree, where the undo looks for them.
    QVector<qint64> m_ids;
    // The items while the tree does not have them.
    KaHeldItems m_held;

private:
    QIcon m_icon;
};
