/*
 * Inserts items under a parent and takes them out again on undo. The first redo inserts them as
 * new; once an undo has succeeded, each redo puts back what that undo took. While the rows are
 * out, m_held owns the items, and a stored redo hands them to the tree. That redo also notes the
 * row ids, which the next undo checks before it takes anything.
 */
#include "KaItemAddCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaTreeCommandIcon.h"

KaItemAddCommand::KaItemAddCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_row(row)
    , m_parent(parent)
    , m_items(items)
    , m_icon(KaTreeCommandIcon::icon())
{
    const int count = parent ? parent->childCount() : 0;
    // With 3 children, a row of -1 or 5 becomes 3, the end.
    if (m_row < 0 || m_row > count)
        m_row = count;
    if (m_items.isEmpty() || !m_items.first())
        return;
    // The first item alone decides the text, even when the items are of several types.
    switch (m_items.first()->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
    case E_KA_TREE_ITEM_MIXED_LAYER:
        setText(tr("created layer"));
        break;
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        setText(tr("created layer folder"));
        break;
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        setText(tr("created feature folder"));
        break;
    case E_KA_TREE_ITEM_TEMP_LAYER:
        setText(tr("created temp layer"));
        break;
    default:
        setText(tr("created item"));
        break;
    }
}

KaItemAddCommand::~KaItemAddCommand() = default;

void KaItemAddCommand::redoStep()
{
    if (!redoDue() || m_parent.isNull())
        return;
    KaMapTreeDataItem* parent = m_parent.itemForStep(*this, false);
    if (!parent)
        return;
    // The items tell the user what their files refused.
    const bool stored = m_undoneOnce ? parent->undoTakeItem(m_row, m_items) : parent->insertItems(m_row, m_items);
    // Items never taken in stay the command's.
    if (stored) {
        m_held.handOver(m_items);
        m_ids = KaTreeItemRef::idsOfRows(parent, m_row, m_items.size());
    } else {
        m_held.hold(m_items);
    }
    stepRedone(stored);
}

void KaItemAddCommand::undoStep()
{
    if (!undoDue() || m_parent.isNull())
        return;
    KaMapTreeDataItem* parent = m_parent.itemForStep(*this, true);
    if (!parent)
        return;
    // Rows of others where this step put its own are not taken for them.
    QString where;
    QString reason;
    if (!KaTreeItemRef::rowsInPlace(parent, m_row, m_ids, where, reason)) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    KaTakenItems taken = parent->take(m_row, m_items.size());
    // Fewer rows than asked for is a failed undo: those that did come out go back at the same row.
    if (taken.size() != m_items.size()) {
        if (!taken.isEmpty())
            parent->undoTakeItem(m_row, taken.release());
        stepUndone(false);
        return;
    }
    // The items the tree returned replace the old list, so the next redo uses the current objects.
    // They are copied before the move below gives taken away.
    m_items = taken.items();
    m_held.hold(std::move(taken));
    m_undoneOnce = true;
    stepUndone(true);
}

QIcon KaItemAddCommand::icon() const
{
    return m_icon;
}
