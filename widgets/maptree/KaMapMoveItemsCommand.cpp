/*
 * Undo command for cutting or copying items, either to a target item in the tree, with ready-made
 * copies, or to another layer, with the ids of the copied features. redo() takes the sources out
 * before the copies go in, and undo() runs the same steps backwards, so m_row is always counted
 * with the sources gone.
 */
#include "KaMapMoveItemsCommand.h"

#include "KaLayerDataProvider.h"
#include "KaMapTreeDataItem.h"
#include "KaMapViewRefreshHook.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaMapTreeDataItem* target, int row,
                                             const QVector<KaMapTreeDataItem*>& copies, const QVector<Source>& sources,
                                             QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_target(target), m_row(row), m_copies(copies), m_sources(sources)
{
    setText(tr("cut"));
}

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaVectorTreeItem* targetLayer, const QList<qint64>& copiedIds,
                                             const QVector<Source>& sources, QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_sources(sources), m_targetLayer(targetLayer), m_copiedIds(copiedIds)
{
    // Without sources nothing leaves its old place, so the step is named a copy.
    setText(sources.isEmpty() ? tr("copy") : tr("cut"));
}

KaMapMoveItemsCommand::~KaMapMoveItemsCommand()
{
    // Items out of the tree belong to the command; those in it to the tree.
    if (m_undone)
    {
        qDeleteAll(m_copies);
    }
    else
    {
        for (const Source& source : m_sources)
            delete source.item;
    }
}

void KaMapMoveItemsCommand::redo()
{
    if (!m_undone)
        return;
    // Sources go one by one in list order, so each stored row must already allow for those taken
    // before it.
    for (const Source& source : m_sources)
        source.parent->take(source.row, 1);
    if (m_target && !m_copies.isEmpty())
        m_target->undoTakeItem(m_row, m_copies);
    if (KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr)
    {
        store->undoDeleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend()), -1, -1);
        m_targetLayer->layer()->triggerRepaint(false);
    }
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaMapMoveItemsCommand::undo()
{
    if (m_target && !m_copies.isEmpty())
        m_copies = m_target->take(m_row, m_copies.size());
    if (KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr)
    {
        store->deleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend()));
        m_targetLayer->layer()->triggerRepaint(false);
    }
    // Reverse order restores neighbours: two items both taken at row 3 return second first, then
    // the first pushes it to row 4.
    for (auto source = m_sources.rbegin(); source != m_sources.rend(); ++source)
        source->parent->undoTakeItem(source->row, source->item);
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}
