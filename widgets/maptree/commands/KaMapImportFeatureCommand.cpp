/*
 * Takes an import back and brings it in again by one of two routes, picked by the target's type as
 * it was at construction. Layers of a single geometry have the imported ids soft deleted or
 * restored in the store; other targets have a block of child rows moved between the tree and the
 * command. Both steps find the target afresh, run their route and flip the undone flag after it
 * succeeded, so a refused step can run again. The redo that comes before any undo records the row
 * ids, which a later undo compares before it takes rows.
 */
#include "KaMapImportFeatureCommand.h"

#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeDataItem.h"
#include "KaMapViewManager.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

namespace
{
KaLayerDataProvider* storeOf(KaMapTreeDataItem* item)
{
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    return vectorItem ? vectorItem->store() : nullptr;
}

QString reasonOf(KaLayerDataProvider* store)
{
    return store->GetSpatialiteDb() ? store->GetSpatialiteDb()->failureReason() : QString();
}

// Ids handed to the store at once: each share is written as one list of
// ids, which for millions would take hundreds of megabytes.
const qint64 kIdsAtOnce = 65536;

void repaint(KaMapTreeDataItem* item)
{
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    if (KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr)
        layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
}
}

KaMapImportFeatureCommand::KaMapImportFeatureCommand(KaMapTreeDataItem* target, int row, int count,
                                                     KaFeatureIdRanges featureIds, QUndoCommand* parent)
    : KaCommand(parent)
    , m_row(row)
    , m_count(count)
    , m_target(target)
    , m_targetType(target ? target->type() : E_KA_TREE_ITEM_NONE)
    , m_featureIds(std::move(featureIds))
{
    setText(QCoreApplication::translate("KaCommand", "Import File"));
    m_icon = KaCommand::commandIcon(QStringLiteral(":/Resource/Command/empty.svg"), QIcon::Off);
    // The children are counted with the imported rows among them, since the import is already
    // done. A row out of range becomes the last one: -1 with 5 children gives 4, and no target or
    // no children gives -1.
    const int children = target ? target->childCount() : 0;
    if (m_row < 0 || m_row >= children)
        m_row = children - 1;
}

KaMapImportFeatureCommand::~KaMapImportFeatureCommand() = default;

bool KaMapImportFeatureCommand::intoSingleLayer() const
{
    return m_targetType == E_KA_TREE_ITEM_POINT_LAYER || m_targetType == E_KA_TREE_ITEM_LINE_LAYER
           || m_targetType == E_KA_TREE_ITEM_POLYGON_LAYER;
}

bool KaMapImportFeatureCommand::setImportedDeleted(KaLayerDataProvider* store, bool deleted) const
{
    KaLayerSpatialiteDB* file = store->GetSpatialiteDb();
    if (!file)
        return false;
    // One transaction spans all shares: when a later share fails, those already written are rolled
    // back with it.
    return file->inOneTransaction([&] {
        QSet<qint64> share;
        auto write = [&] {
            // An empty share counts as written, because the closing write has nothing left when
            // the ids fill whole shares. The -1 stands for no folder.
            const bool ok = share.isEmpty()
                            || (deleted ? store->deleteFeatures(share) : store->undoDeleteFeatures(share, m_row, -1));
            share.clear();
            return ok;
        };
        // A share carries on from one run of ids into the next. With 150000 ids the loop writes
        // 65536 twice, and the closing write takes the remaining 18928.
        for (int run = 0; run < m_featureIds.runCount(); ++run) {
            for (qint64 id = m_featureIds.runFirst(run); id <= m_featureIds.runLast(run); ++id) {
                share.insert(id);
                if (share.size() >= kIdsAtOnce && !write())
                    return false;
            }
        }
        return write();
    });
}

void KaMapImportFeatureCommand::undoStep()
{
    if (!undoDue() || m_target.isNull())
        return;
    KaMapTreeDataItem* target = m_target.itemForStep(*this, true);
    if (!target)
        return;
    if (intoSingleLayer()) {
        KaLayerDataProvider* store = storeOf(target);
        if (store && !setImportedDeleted(store, true)) {
            stepUndone(false, target->name(), reasonOf(store));
            return;
        }
    } else if (m_count > 0) {
        // Rows of others where the import put its own are not taken for
        // them (steps that left History may have put them there).
        QString where;
        QString reason;
        if (!KaTreeItemRef::rowsInPlace(target, m_row, m_ids, where, reason)) {
            KaTreeItemRef::refuse(*this, true, where, reason);
            return;
        }
        // The items tell the user what their files refused.
        m_taken = target->take(m_row, m_count);
        // A partial take goes back to its row. It is released to the tree, since the step still
        // stands and must not own rows that are shown.
        if (m_taken.size() != m_count) {
            if (!m_taken.isEmpty())
                target->undoTakeItem(m_row, m_taken.release());
            stepUndone(false);
            return;
        }
    }
    m_undone = true;
    stepUndone(true);
    repaint(target);
}

void KaMapImportFeatureCommand::redoStep()
{
    // The import did the work of the first redo.
    if (!redoDue() || m_target.isNull() || !m_undone) {
        if (!m_undone && m_ids.isEmpty() && !intoSingleLayer())
            m_ids = KaTreeItemRef::idsOfRows(m_target.item(), m_row, m_count);
        stepRedone(true);
        return;
    }
    KaMapTreeDataItem* target = m_target.itemForStep(*this, false);
    if (!target)
        return;
    if (intoSingleLayer()) {
        KaLayerDataProvider* store = storeOf(target);
        if (store && !setImportedDeleted(store, false)) {
            stepRedone(false, target->name(), reasonOf(store));
            return;
        }
    } else if (!m_taken.isEmpty()) {
        // The items are passed without a release, so the command still holds them when the
        // put-back is refused.
        if (!target->undoTakeItem(m_row, m_taken.items())) {
            stepRedone(false);
            return;
        }
        // The tree has them again.
        m_taken.release();
        m_ids = KaTreeItemRef::idsOfRows(target, m_row, m_count);
    }
    m_undone = false;
    stepRedone(true);
    repaint(target);
}

QIcon KaMapImportFeatureCommand::icon() const
{
    return m_icon;
}
