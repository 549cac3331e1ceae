#include "KaMapMoveItemsCommand.h"

#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeDataItem.h"
#include "KaMapViewRefreshHook.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaMapTreeDataItem* target, int row,
                                             const QVector<KaMapTreeDataItem*>& copies, const QVector<Source>& sources,
                                             QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_target(target)
    , m_row(row)
    , m_copies(copies)
    , m_sources(sources)
{
    setText(tr("cut"));
}

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaVectorTreeItem* targetLayer, const QList<qint64>& copiedIds,
                                             const QVector<Source>& sources, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_sources(sources)
    , m_targetLayer(targetLayer)
    , m_copiedIds(copiedIds)
{
    setText(sources.isEmpty() ? tr("copy") : tr("cut"));
}

KaMapMoveItemsCommand::~KaMapMoveItemsCommand()
{
    // Items out of the tree belong to the command; those in it to the tree,
    // and the pointers kept for them meanwhile are only names of rows.
    if (m_undone) {
        qDeleteAll(m_copies);
    } else {
        for (const Source& source : m_sources)
            delete source.item;
    }
}

bool KaMapMoveItemsCommand::restoreCopies()
{
    if (m_target && !m_copies.isEmpty() && !m_target->undoTakeItem(m_row, m_copies))
        return false;
    if (KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr) {
        if (!store->undoDeleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend()), -1, -1))
            return tellTargetRefused(store);
        m_targetLayer->layer()->triggerRepaint(false);
    }
    return true;
}

bool KaMapMoveItemsCommand::removeCopies()
{
    if (m_target && !m_copies.isEmpty()) {
        const QVector<KaMapTreeDataItem*> taken = m_target->take(m_row, m_copies.size());
        if (taken.size() != m_copies.size()) {
            if (!taken.isEmpty())
                m_target->undoTakeItem(m_row, taken);
            return false;
        }
        m_copies = taken;
    }
    if (KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr) {
        if (!store->deleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend())))
            return tellTargetRefused(store);
        m_targetLayer->layer()->triggerRepaint(false);
    }
    return true;
}

// The rows of a folder tell their refusals themselves; a layer without rows
// is told of here.
bool KaMapMoveItemsCommand::tellTargetRefused(KaLayerDataProvider* store) const
{
    KaFailureNotice::post(tr("The cut features"), m_targetLayer->name(),
                          store->GetSpatialiteDb() ? store->GetSpatialiteDb()->failureReason() : QString());
    return false;
}

void KaMapMoveItemsCommand::redo()
{
    if (!m_undone)
        return;
    // The copies come back before the originals go: a refusal or a kill in
    // between leaves the features in both places, never in neither.
    if (!restoreCopies()) {
        redoRefused();
        return;
    }
    // The step owns what the tree hands over, which need not be the item it
    // gave back at undo: the row's item may have been rebuilt meanwhile.
    int taken = 0;
    for (; taken < m_sources.size(); ++taken) {
        Source& source = m_sources[taken];
        KaMapTreeDataItem* item = source.parent->take(source.row);
        if (!item)
            break;
        source.item = item;
    }
    if (taken < m_sources.size()) {
        for (int i = taken - 1; i >= 0; --i)
            m_sources.at(i).parent->undoTakeItem(m_sources.at(i).row, m_sources.at(i).item);
        removeCopies();
        redoRefused();
        return;
    }
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaMapMoveItemsCommand::undo()
{
    if (m_undone)
        return;
    // The originals come back before the copies go, as in redo.
    int back = 0;
    for (; back < m_sources.size(); ++back) {
        const Source& source = m_sources.at(m_sources.size() - 1 - back);
        if (!source.parent->undoTakeItem(source.row, source.item))
            break;
    }
    if (back < m_sources.size() || !removeCopies()) {
        for (int i = m_sources.size() - back; i < m_sources.size(); ++i) {
            Source& source = m_sources[i];
            if (KaMapTreeDataItem* item = source.parent->take(source.row))
                source.item = item;
        }
        undoRefused();
        return;
    }
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}
