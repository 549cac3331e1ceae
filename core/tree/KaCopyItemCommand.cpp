#include "KaCopyItemCommand.h"

#include "KaMapTreeDataItem.h"

KaCopyItemCommand::KaCopyItemCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                     QUndoCommand* parentCommand)
    : KaItemAddCommand(parent, row, items, parentCommand)
{
    setText(tr("copy"));
}

void KaCopyItemCommand::redo()
{
    if (!m_undoneOnce || !m_parent)
        return;
    m_parent->undoTakeItem(m_row, m_items);
    m_ownsItems = false;
}
