#include "KaMapLayerItemCommands.h"

#include "KaFailureNotice.h"
#include "KaFeatureActionController.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapFeatureFolderItem.h"
#include "KaLayerVectorLayer.h"
#include "KaMapLayerItem.h"
#include "KaMapViewRefreshHook.h"

#include <algorithm>
#include <functional>

namespace
{
void repaint(KaMapLayerItem* item)
{
    if (KaVectorLayer* layer = item ? item->layer() : nullptr)
        layer->triggerRepaint(false);
    KaMapViewRefreshHook::refreshMapViews();
}

QSet<qint64> idSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

KaLayerSpatialiteDB* fileOf(KaMapLayerItem* item)
{
    KaLayerDataProvider* store = item ? item->store() : nullptr;
    return store ? store->GetSpatialiteDb() : nullptr;
}

QString reasonOf(KaLayerSpatialiteDB* db)
{
    return db ? db->failureReason() : KaCommand::tr("the layer file is not open");
}
}

KaMapAddFeatureCommand2::KaMapAddFeatureCommand2(KaMapLayerItem* layerItem, const QList<qint64>& ids,
                                                 KaMapFeatureFolderItem* folder, int row,
                                                 const QVector<KaMapTreeDataItem*>& items, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_layerRef(layerItem)
    , m_ids(ids)
    , m_folderRef(folder)
    , m_folderNode(folder ? folder->nodeId() : -1)
    , m_row(row)
    , m_items(items)
{
    setText(tr("created Feature"));
    m_held.hold(items);
}

KaMapAddFeatureCommand2::~KaMapAddFeatureCommand2() = default;

bool KaMapAddFeatureCommand2::findItems(bool undoing)
{
    QString where;
    QString reason;
    m_layerItem = m_layerRef.itemForStep<KaMapLayerItem>(where, reason);
    m_folder = nullptr;
    bool found = m_layerItem;
    if (found && !m_folderRef.isNull()) {
        m_folder = m_folderRef.itemForStep<KaMapFeatureFolderItem>(where, reason);
        found = m_folder;
    }
    if (!found && !m_layerRef.isNull())
        KaTreeItemRef::refuse(*this, undoing, where, reason);
    return found;
}

void KaMapAddFeatureCommand2::redoStep()
{
    // The first redo puts the new items into the tree; later ones only
    // follow an undo.
    if (m_pushed && !m_undone)
        return;
    const bool first = !m_pushed;
    m_pushed = true;
    if (!findItems(false)) {
        if (first)
            setObsolete(true);
        return;
    }
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    bool stored = true;
    if (m_folder && !m_items.isEmpty()) {
        // The first time the file holds the rows already, where the add
        // placed them: the tree alone shows them, nothing is written.
        stored = first ? m_folder->undoTakeUnwritten(m_row, m_items) : m_folder->undoTakeItem(m_row, m_items);
        if (stored)
            m_held.handOver(m_items);
    } else if (store && !m_ids.isEmpty() && !first) {
        stored = store->undoDeleteFeatures(idSet(m_ids), m_row, m_folderNode);
    }
    if (!stored) {
        if (first)
            firstRedoRefused(m_layerItem ? m_layerItem->name() : QString(), reasonOf(fileOf(m_layerItem)));
        else
            redoRefused(m_layerItem ? m_layerItem->name() : QString(), reasonOf(fileOf(m_layerItem)));
        if (first)
            setObsolete(true);
        return;
    }
    m_undone = false;
    repaint(m_layerItem);
}

bool KaMapAddFeatureCommand2::featuresInPlace()
{
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    if (!store)
        return true;
    // Deleted since: taken out. A row not read (the file gone, locked or
    // replaced) is left to the write, which tells why.
    bool allRead = true;
    for (qint64 id : qAsConst(m_ids)) {
        bool deleted = false;
        const bool read = store->exist(id, deleted);
        if (read && deleted)
            return false;
        allRead = allRead && read;
    }
    if (!allRead || !m_folder || m_items.isEmpty())
        return true;
    // Rows the folder took in at their place since would be taken instead.
    for (int i = 0; i < m_ids.size(); ++i) {
        KaMapTreeDataItem* item = m_folder->child(m_row + i);
        if (!item || item->id() != m_ids.at(i))
            return false;
    }
    return true;
}

void KaMapAddFeatureCommand2::undoStep()
{
    if (m_undone || !findItems(true))
        return;
    // Steps that left History (their file replaced) may have taken the
    // features away: nothing of this step is left to take back.
    if (!featuresInPlace()) {
        // A file another program put in place since the step was made
        // (found by the reads just made, maybe) is the cause when there is
        // one, as for every step that finds its items gone.
        const QString layer = m_layerItem ? m_layerItem->name() : QString();
        QString where;
        QString reason;
        KaTreeItemRef::whyGone(m_folder ? static_cast<KaMapTreeDataItem*>(m_folder) : m_layerItem, layer, where,
                               reason);
        if (reason == KaFailureNotice::replacedReason())
            dropForReplacedFile(where);
        else
            dropForChangeGone(layer);
        return;
    }
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    bool stored = true;
    if (m_folder && !m_items.isEmpty()) {
        KaTakenItems items = m_folder->take(m_row, m_items.size());
        stored = items.size() == m_items.size();
        if (stored) {
            m_items = items.items();
            m_held.hold(std::move(items));
        } else if (!items.isEmpty()) {
            m_folder->undoTakeUnwritten(m_row, items.release());
        }
    } else if (store) {
        stored = store->deleteFeatures(idSet(m_ids));
    }
    if (!stored) {
        undoRefused(m_layerItem ? m_layerItem->name() : QString(), reasonOf(fileOf(m_layerItem)));
        return;
    }
    m_undone = true;
    if (m_ids.size() == 1) {
        KaFeatureActionController* controller = KaFeatureActionController::instance(nullptr, nullptr);
        if (controller && controller->isEditingFeature(m_layerItem->layer(), m_ids.first()))
            controller->finishEdit(nullptr);
    }
    repaint(m_layerItem);
}

QVector<KaMapDelFeatureCommand2::Taken>
KaMapDelFeatureCommand2::takeRuns(const QMap<KaMapFeatureFolderItem*, QList<int>>& rows)
{
    QVector<Taken> taken;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QList<int> folderRows = it.value();
        std::sort(folderRows.begin(), folderRows.end(), std::greater<int>());
        int i = 0;
        while (i < folderRows.size()) {
            int first = folderRows.at(i);
            int count = 1;
            while (i + count < folderRows.size() && folderRows.at(i + count) == first - 1) {
                first = folderRows.at(i + count);
                ++count;
            }
            const QVector<qint64> ids = KaTreeItemRef::idsOfRows(it.key(), first, count);
            // The step made of these runs holds them.
            const QVector<KaMapTreeDataItem*> run = it.key()->take(first, count).release();
            if (!run.isEmpty())
                taken.append({it.key(), first, run, ids.mid(0, run.size())});
            i += count;
        }
    }
    return taken;
}

bool KaMapDelFeatureCommand2::runsInPlace(const QVector<Taken>& runs, QString& where, QString& reason)
{
    // Each folder's runs were taken last first: every run's row is where it
    // stands before any of them is taken.
    for (const Taken& run : runs) {
        if (!KaTreeItemRef::rowsInPlace(run.folder, run.row, run.ids, where, reason))
            return false;
    }
    return true;
}

KaMapDelFeatureCommand2::KaMapDelFeatureCommand2(KaMapLayerItem* layerItem, const QVector<Taken>& taken,
                                                 const QList<qint64>& ids, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_layerRef(layerItem)
    , m_taken(taken)
    , m_ids(ids)
{
    setText(tr("removed feature"));
    for (const Taken& run : taken) {
        m_held.hold(run.items);
        m_folders.append(KaTreeItemRef(run.folder));
    }
}

KaMapDelFeatureCommand2::~KaMapDelFeatureCommand2() = default;

bool KaMapDelFeatureCommand2::findItems(bool undoing)
{
    QString where;
    QString reason;
    m_layerItem = m_layerRef.itemForStep<KaMapLayerItem>(where, reason);
    bool found = m_layerItem;
    for (int i = 0; found && i < m_taken.size(); ++i) {
        m_taken[i].folder = m_folders.at(i).itemForStep<KaMapFeatureFolderItem>(where, reason);
        found = m_taken.at(i).folder;
    }
    if (!found && !m_layerRef.isNull())
        KaTreeItemRef::refuse(*this, undoing, where, reason);
    return found;
}

void KaMapDelFeatureCommand2::redoStep()
{
    if (!m_undone || !findItems(false))
        return;
    // Taken by their place: rows of others there are not taken for them.
    QString where;
    QString reason;
    if (!runsInPlace(m_taken, where, reason)) {
        KaTreeItemRef::refuse(*this, false, where, reason);
        return;
    }
    KaLayerSpatialiteDB* db = fileOf(m_layerItem);
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    QVector<Taken> done;
    const bool stored = db && db->inOneTransaction([&]() {
        for (const Taken& taken : qAsConst(m_taken)) {
            // The step holds them by its own list; a rolled-back write puts them back.
            const QVector<KaMapTreeDataItem*> items = taken.folder->take(taken.row, taken.items.size()).release();
            if (items.size() != taken.items.size())
                return false;
            done.append({taken.folder, taken.row, items, taken.ids});
        }
        return m_ids.isEmpty() || store->deleteFeatures(idSet(m_ids));
    });
    if (!stored) {
        // Rolled back: the runs taken meanwhile go back, nothing to write.
        for (auto taken = done.rbegin(); taken != done.rend(); ++taken)
            taken->folder->undoTakeUnwritten(taken->row, taken->items);
        redoRefused(m_layerItem ? m_layerItem->name() : QString(), reasonOf(db));
        return;
    }
    m_taken = done;
    for (const Taken& run : qAsConst(m_taken))
        m_held.hold(run.items);
    m_undone = false;
    repaint(m_layerItem);
}

void KaMapDelFeatureCommand2::undoStep()
{
    if (m_undone || !findItems(true))
        return;
    KaLayerSpatialiteDB* db = fileOf(m_layerItem);
    KaLayerDataProvider* store = m_layerItem ? m_layerItem->store() : nullptr;
    QVector<const Taken*> back;
    const bool stored = db && db->inOneTransaction([&]() {
        for (auto taken = m_taken.crbegin(); taken != m_taken.crend(); ++taken) {
            if (!taken->folder->undoTakeItem(taken->row, taken->items))
                return false;
            back.append(&*taken);
        }
        return m_ids.isEmpty() || store->undoDeleteFeatures(idSet(m_ids), -1, -1);
    });
    if (!stored) {
        // Nothing of it reached the file: the runs already back in the tree
        // leave it again, and the step can be undone once more later.
        for (auto taken = back.crbegin(); taken != back.crend(); ++taken)
            (*taken)->folder->takeUnwritten((*taken)->row, (*taken)->items);
        undoRefused(m_layerItem ? m_layerItem->name() : QString(), reasonOf(db));
        return;
    }
    for (const Taken& run : qAsConst(m_taken))
        m_held.handOver(run.items);
    m_undone = true;
    repaint(m_layerItem);
}
