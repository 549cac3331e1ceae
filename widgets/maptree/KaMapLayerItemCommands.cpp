/*
 * Undo commands for added and deleted map features, which live as tree items in folders and as ids
 * in the layer's data provider. Adding works on one of the two per call, with the tree items
 * preferred, while deleting handles both. takeRuns() detaches items and records them as runs, in
 * an order that redo() repeats and undo() reverses. In both commands m_undone tells the destructor
 * whether the detached items are its own to delete.
 */
#include "KaMapLayerItemCommands.h"

#include "KaFeatureActionController.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMapLayerItem.h"
#include "KaMapViewRefreshHook.h"

#include <algorithm>
#include <functional>

namespace
{
void repaint(KaMapLayerItem* item)
{
    // A missing item or layer skips only the layer's repaint; the map views are refreshed either
    // way.
    if (KaVectorLayer* layer = item ? item->layer() : nullptr)
        layer->triggerRepaint(false);
    KaMapViewRefreshHook::refreshMapViews();
}

QSet<qint64> idSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.cbegin(), ids.cend());
}
}

KaMapAddFeatureCommand2::KaMapAddFeatureCommand2(KaMapLayerItem* layerItem, const QList<qint64>& ids,
                                                 KaMapFeatureFolderItem* folder, int row,
                                                 const QVector<KaMapTreeDataItem*>& items, QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_layerItem(layerItem), m_ids(ids), m_folder(folder), m_row(row), m_items(items)
{
    setText(tr("created Feature"));
}

KaMapAddFeatureCommand2::~KaMapAddFeatureCommand2()
{
    // Taken out by an undo, the items belong to the command alone.
    if (m_undone)
        qDeleteAll(m_items);
}

void KaMapAddFeatureCommand2::redo()
{
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    if (m_folder && !m_items.isEmpty())
        m_folder->undoTakeItem(m_row, m_items);
    else if (store && !m_ids.isEmpty())
        store->undoDeleteFeatures(idSet(m_ids), m_row, m_folder ? m_folder->nodeId() : -1);
    m_undone = false;
    repaint(m_layerItem);
}

void KaMapAddFeatureCommand2::undo()
{
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    // The returned items replace the old list, since the destructor deletes what m_items holds
    // after an undo.
    if (m_folder && !m_items.isEmpty())
        m_items = m_folder->take(m_row, m_items.size());
    else if (store)
        store->deleteFeatures(idSet(m_ids));
    m_undone = true;
    // A single feature may still be open for editing, so that edit is ended once the feature is
    // gone.
    if (m_ids.size() == 1)
    {
        KaFeatureActionController* controller = KaFeatureActionController::instance(nullptr, nullptr);
        if (controller && controller->isEditingFeature(m_layerItem->layer(), m_ids.first()))
            controller->finishEdit(nullptr);
    }
    repaint(m_layerItem);
}

QVector<KaMapDelFeatureCommand2::Taken> KaMapDelFeatureCommand2::takeRuns(
    const QMap<KaMapFeatureFolderItem*, QList<int>>& rows)
{
    QVector<Taken> taken;
    for (auto it = rows.begin(); it != rows.end(); ++it)
    {
        QList<int> folderRows = it.value();
        // Descending order keeps the remaining rows valid: taking a higher row does not shift the
        // lower ones.
        std::sort(folderRows.begin(), folderRows.end(), std::greater<int>());
        int i = 0;
        while (i < folderRows.size())
        {
            int first = folderRows.at(i);
            int count = 1;
            // Extends the run downwards while rows adjoin: 3, 7, 4, 5 sorts to 7, 5, 4, 3 and
            // gives take(7, 1), then take(3, 3).
            while (i + count < folderRows.size() && folderRows.at(i + count) == first - 1)
            {
                first = folderRows.at(i + count);
                ++count;
            }
            const QVector<KaMapTreeDataItem*> run = it.key()->take(first, count);
            if (!run.isEmpty())
                taken.append({it.key(), first, run});
            i += count;
        }
    }
    return taken;
}

KaMapDelFeatureCommand2::KaMapDelFeatureCommand2(KaMapLayerItem* layerItem, const QVector<Taken>& taken,
                                                 const QList<qint64>& ids, QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_layerItem(layerItem), m_taken(taken), m_ids(ids)
{
    setText(tr("removed feature"));
}

KaMapDelFeatureCommand2::~KaMapDelFeatureCommand2()
{
    if (!m_undone)
    {
        for (const Taken& taken : m_taken)
            qDeleteAll(taken.items);
    }
}

void KaMapDelFeatureCommand2::redo()
{
    // The items are already out of the tree unless an undo put them back; taking again would
    // remove other rows.
    if (!m_undone)
        return;
    for (Taken& taken : m_taken)
        taken.items = taken.folder->take(taken.row, taken.items.size());
    if (KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr)
        store->deleteFeatures(idSet(m_ids));
    m_undone = false;
    repaint(m_layerItem);
}

void KaMapDelFeatureCommand2::undo()
{
    // Last run first: after runs at 7 and 3 of one folder, row 7 is right again only once the
    // items from 3 are back.
    for (auto taken = m_taken.rbegin(); taken != m_taken.rend(); ++taken)
        taken->folder->undoTakeItem(taken->row, taken->items);
    if (KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr)
        store->undoDeleteFeatures(idSet(m_ids), -1, -1);
    m_undone = true;
    repaint(m_layerItem);
}
