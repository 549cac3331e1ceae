#include "KaCopyItemCommand.h"

#include "KaMapTreeDataItem.h"

KaCopyItemCommand::KaCopyItemCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                     QUndoCommand* parentCommand)
    : KaItemAddCommand(parent, row, items, parentCommand)
{
    setText(tr("copy"));
    // The copy put them in before the step was made: the undo takes these
    // rows only.
    m_ids = KaTreeItemRef::idsOfRows(parent, m_row, m_items.size());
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
    if (stored) {
        m_held.handOver(m_items);
        if (parent)
            m_ids = KaTreeItemRef::idsOfRows(parent, m_row, m_items.size());
    }
    stepRedone(stored);
}
