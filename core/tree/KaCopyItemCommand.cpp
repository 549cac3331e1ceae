#include "KaCopyItemCommand.h"

#include "KaMapTreeDataItem.h"

KaCopyItemCommand::KaCopyItemCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                     QUndoCommand* parentCommand)
    : KaItemAddCommand(parent, row, items, parentCommand)
{
    setText(tr("copy"));
}

void KaCopyItemCommand::redoStep()
{
    if (!redoDue() || m_parent.isNull())
        return;
    // The copy itself inserted the items.
    KaMapTreeDataItem* parent = m_undoneOnce ? m_parent.itemForStep(*this, false) : nullptr;
    if (m_undoneOnce && !parent)
        return;
    const bool stored = !m_undoneOnce || parent->undoTakeItem(m_row, m_items);
    if (stored)
        m_held.handOver(m_items);
    stepRedone(stored);
}
