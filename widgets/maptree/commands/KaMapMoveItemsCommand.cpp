#include "KaMapMoveItemsCommand.h"

#include "KaCutItemCommand.h"
#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeDataItem.h"
#include "KaMapViewRefreshHook.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QScopeGuard>

namespace
{
// The file an item's rows are written to: a layer file, or for any other
// item the catalogue, which null stands for.
const void* fileOf(KaMapTreeDataItem* item)
{
    auto* vector = dynamic_cast<KaVectorTreeItem*>(item);
    KaLayerDataProvider* store = vector ? vector->store() : nullptr;
    return store ? static_cast<const void*>(store->GetSpatialiteDb()) : nullptr;
}
}

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaMapTreeDataItem* target, int row,
                                             const QVector<KaMapTreeDataItem*>& copies, const QVector<Source>& sources,
                                             std::unique_ptr<KaCutItemCommand> moves, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_targetRef(target)
    , m_row(row)
    , m_copies(copies)
    , m_sources(sources)
    , m_moves(std::move(moves))
{
    setText(tr("cut"));
    for (const Source& source : sources) {
        m_owned.hold(source.item);
        m_sourceParents.append(KaTreeItemRef(source.parent));
        m_sourceIds.append(source.item ? source.item->id() : -1);
    }
    // The drop put the copies in before the step was made.
    for (const KaMapTreeDataItem* copy : copies)
        m_copyIds.append(copy ? copy->id() : -1);
    forgetFound();
}

KaMapMoveItemsCommand::KaMapMoveItemsCommand(KaVectorTreeItem* targetLayer, const QList<qint64>& copiedIds,
                                             const QVector<Source>& sources, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_sources(sources)
    , m_targetLayerRef(targetLayer)
    , m_copiedIds(copiedIds)
{
    setText(sources.isEmpty() ? tr("copy") : tr("cut"));
    for (const Source& source : sources) {
        m_owned.hold(source.item);
        m_sourceParents.append(KaTreeItemRef(source.parent));
        m_sourceIds.append(source.item ? source.item->id() : -1);
    }
    forgetFound();
}

KaMapMoveItemsCommand::~KaMapMoveItemsCommand() = default;

bool KaMapMoveItemsCommand::foundAll(QString& where, QString& reason)
{
    forgetFound();
    if (!m_targetRef.isNull() && !(m_target = m_targetRef.itemForStep(where, reason)))
        return false;
    if (!m_targetLayerRef.isNull()) {
        m_targetLayer = m_targetLayerRef.itemForStep<KaVectorTreeItem>(where, reason);
        if (!m_targetLayer)
            return false;
    }
    for (int i = 0; i < m_sources.size(); ++i) {
        if (!(m_sources[i].parent = m_sourceParents.at(i).itemForStep(where, reason)))
            return false;
    }
    return !m_moves || m_moves->foldersFound(where, reason);
}

void KaMapMoveItemsCommand::forgetFound()
{
    m_target = nullptr;
    m_targetLayer = nullptr;
    for (Source& source : m_sources)
        source.parent = nullptr;
}

QVector<QPair<int, int>> KaMapMoveItemsCommand::sourceGroups() const
{
    QVector<QPair<int, int>> groups;
    for (int i = 0; i < m_sources.size(); ++i) {
        if (!groups.isEmpty() && fileOf(m_sources.at(groups.last().first).parent) == fileOf(m_sources.at(i).parent))
            ++groups.last().second;
        else
            groups.append({i, 1});
    }
    return groups;
}

bool KaMapMoveItemsCommand::restoreCopies()
{
    const bool copies = m_target && !m_copies.isEmpty() && owns(m_copies.first());
    const bool moves = m_target && m_moves && m_moves->due(false);
    if (copies || moves) {
        // The rows moved within the folder's file first, then the copies
        // after them: the file takes all of them in one transaction or none.
        bool copiesIn = false;
        const bool stored = m_target->inOneWrite([&]() {
            if (moves && !m_moves->moveInWrite(false))
                return false;
            copiesIn = !copies || m_target->undoTakeItem(m_row, m_copies);
            return copiesIn;
        });
        if (!stored) {
            if (copies && copiesIn)
                m_target->takeUnwritten(m_row, m_copies);
            if (moves)
                m_moves->unwritten(false);
            return false;
        }
        if (moves)
            m_moves->written(false);
        if (copies) {
            m_copyIds = KaTreeItemRef::idsOfRows(m_target, m_row, m_copies.size());
            for (KaMapTreeDataItem* copy : qAsConst(m_copies))
                m_owned.handOver(copy);
        }
    }
    KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr;
    if (store && !m_copiesStored) {
        if (!store->undoDeleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend()), -1, -1))
            return tellTargetRefused(store);
        m_copiesStored = true;
        m_targetLayer->layer()->triggerRepaint(false);
    }
    return true;
}

bool KaMapMoveItemsCommand::removeCopies()
{
    const bool copies = m_target && !m_copies.isEmpty() && !owns(m_copies.first());
    const bool moves = m_target && m_moves && m_moves->due(true);
    if (copies || moves) {
        // One transaction: a refusal takes none of the copies and moves none
        // of the rows back.
        KaTakenItems taken;
        const bool stored = m_target->inOneWrite([&]() {
            if (copies) {
                taken = m_target->take(m_row, m_copies.size());
                if (taken.size() != m_copies.size())
                    return false;
            }
            return !moves || m_moves->moveInWrite(true);
        });
        if (!stored) {
            if (moves)
                m_moves->unwritten(true);
            if (!taken.isEmpty())
                m_target->undoTakeUnwritten(m_row, taken.release());
            return false;
        }
        if (moves)
            m_moves->written(true);
        if (copies) {
            m_copies = taken.items();
            m_owned.hold(std::move(taken));
        }
    }
    KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr;
    if (store && m_copiesStored) {
        if (!store->deleteFeatures(QSet<qint64>(m_copiedIds.cbegin(), m_copiedIds.cend())))
            return tellTargetRefused(store);
        m_copiesStored = false;
        m_targetLayer->layer()->triggerRepaint(false);
    }
    return true;
}

bool KaMapMoveItemsCommand::putBackSources()
{
    // A file at a time, the last taken first, each file in one write.
    const QVector<QPair<int, int>> groups = sourceGroups();
    for (int g = groups.size() - 1; g >= 0; --g) {
        const int first = groups.at(g).first;
        const int end = first + groups.at(g).second;
        QVector<int> back;
        const bool stored = m_sources.at(first).parent->inOneWrite([&]() {
            for (int i = end - 1; i >= first; --i) {
                const Source& source = m_sources.at(i);
                if (!owns(source.item))
                    continue;
                if (!source.parent->undoTakeItem(source.row, source.item))
                    return false;
                back.append(i);
            }
            return true;
        });
        if (!stored) {
            // Rolled back: the rows put back leave the tree again, unwritten.
            for (auto i = back.crbegin(); i != back.crend(); ++i)
                m_sources.at(*i).parent->takeUnwritten(m_sources.at(*i).row, {m_sources.at(*i).item});
            return false;
        }
        for (int i : qAsConst(back))
            m_owned.handOver(m_sources.at(i).item);
    }
    return true;
}

bool KaMapMoveItemsCommand::takeSources()
{
    for (const QPair<int, int>& group : sourceGroups()) {
        const int first = group.first;
        const int end = first + group.second;
        // The tree hands over the items of the rows, which need not be the
        // ones put back: a row's item may have been rebuilt meanwhile.
        QVector<QPair<int, KaMapTreeDataItem*>> taken;
        const bool stored = m_sources.at(first).parent->inOneWrite([&]() {
            for (int i = first; i < end; ++i) {
                const Source& source = m_sources.at(i);
                if (owns(source.item))
                    continue;
                // The step holds it once the write is in; a refused write
                // puts it back in the tree.
                KaMapTreeDataItem* item = source.parent->take(source.row).release();
                if (!item)
                    return false;
                taken.append({i, item});
            }
            return true;
        });
        if (!stored) {
            for (auto it = taken.crbegin(); it != taken.crend(); ++it)
                m_sources.at(it->first).parent->undoTakeUnwritten(m_sources.at(it->first).row, {it->second});
            return false;
        }
        for (const auto& it : qAsConst(taken)) {
            m_sources[it.first].item = it.second;
            m_owned.hold(it.second);
        }
    }
    return true;
}

bool KaMapMoveItemsCommand::sourcesInPlace(QString& where, QString& reason) const
{
    // Each source's row counts those taken before it out: its row before
    // any is taken is found as putBackSources() brings them back, the last
    // taken first, each moving those of its parent at or after its row on.
    QVector<int> rows(m_sources.size(), -1);
    for (int i = m_sources.size() - 1; i >= 0; --i) {
        const Source& source = m_sources.at(i);
        if (owns(source.item))
            continue;
        rows[i] = source.row;
        for (int k = i + 1; k < m_sources.size(); ++k) {
            if (rows.at(k) >= rows.at(i) && m_sources.at(k).parent == source.parent)
                ++rows[k];
        }
    }
    for (int i = 0; i < m_sources.size(); ++i) {
        if (rows.at(i) >= 0
            && !KaTreeItemRef::rowsInPlace(m_sources.at(i).parent, rows.at(i), {m_sourceIds.at(i)}, where, reason))
            return false;
    }
    return true;
}

bool KaMapMoveItemsCommand::copiesInStore() const
{
    KaLayerDataProvider* store = m_targetLayer ? m_targetLayer->store() : nullptr;
    if (!store || !m_copiesStored)
        return true;
    // A copy not read (the file gone, locked or replaced) is left to the
    // write, which tells why.
    for (qint64 id : m_copiedIds) {
        bool deleted = false;
        if (store->exist(id, deleted) && deleted)
            return false;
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

void KaMapMoveItemsCommand::redoStep()
{
    if (!m_undone) {
        // The drop did the first redo; the rows it moved within the file
        // learn that they are done.
        if (m_moves)
            m_moves->redo();
        return;
    }
    QString where;
    QString reason;
    // The originals are taken by their place, as the rows moved within the
    // file: rows of others there are not taken for them.
    const bool found = foundAll(where, reason) && (!m_moves || m_moves->rowsInPlace(false, where, reason))
                       && sourcesInPlace(where, reason);
    const auto forget = qScopeGuard([this]() { forgetFound(); });
    if (!found) {
        KaTreeItemRef::refuse(*this, false, where, reason);
        return;
    }
    // The copies come back before the originals go: a refusal or a kill in
    // between leaves the features in both places, never in neither.
    if (!restoreCopies()) {
        redoRefused();
        return;
    }
    if (!takeSources()) {
        // The originals stay: the copies leave again, or, should their file
        // refuse that too, the features stand twice until the next try.
        removeCopies();
        redoRefused();
        return;
    }
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaMapMoveItemsCommand::undoStep()
{
    if (m_undone)
        return;
    QString where;
    QString reason;
    // The copies and the rows moved within the file are taken by their
    // place: rows of others there (put by steps that left History, say)
    // are not taken for them.
    const bool copiesInTree = !m_copies.isEmpty() && !owns(m_copies.first());
    const bool found = foundAll(where, reason) && (!m_moves || m_moves->rowsInPlace(true, where, reason))
                       && (!copiesInTree || KaTreeItemRef::rowsInPlace(m_target, m_row, m_copyIds, where, reason));
    const auto forget = qScopeGuard([this]() { forgetFound(); });
    if (!found) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    // The copies by id: deleted since (by steps that left History, say),
    // they are no longer this step's to take, nor the originals to bring
    // back beside them.
    if (!copiesInStore()) {
        const QString layer = m_targetLayer->name();
        KaTreeItemRef::whyGone(m_targetLayer, layer, where, reason);
        if (reason == KaFailureNotice::replacedReason())
            dropForReplacedFile(where);
        else
            dropForChangeGone(layer);
        return;
    }
    // The originals come back before the copies go, as in redo.
    if (!putBackSources()) {
        undoRefused();
        return;
    }
    if (!removeCopies()) {
        takeSources();
        undoRefused();
        return;
    }
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}
