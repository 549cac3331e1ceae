// KaMapFeatureFolderItem: removing and taking rows, and putting them back on
// undo, in runs written at once.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaCommand.h"
#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapFeatureItem.h"
#include "KaMapTreeModel.h"

#include <QtDebug>

#include <algorithm>

using namespace KaFeatureFolderParts;

void KaMapFeatureFolderItem::_removeItems(int row, int count)
{
    const int end = std::min(row + count, childCount());
    if (row < 0 || end <= row)
        return;
    if (KaLayerDataProvider* provider = store()) {
        // Last to first, so that each store row still names its node.
        for (int r = end - 1; r >= row; --r) {
            KaMapTreeDataItem* item = cache(r);
            if (!isPlaceholder(item))
                provider->removeNode(storeRow(r), nodeId());
        }
    }
    for (KaMapTreeDataItem* item : takerCache(row, end - row)) {
        if (isPlaceholder(item))
            delete item;
        else
            retire(item);
    }
    m_count = childCount() - (end - row);
}

KaTakenItems KaMapFeatureFolderItem::take(int row, int count)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (stepBeforeReplacement(KaCommand::tr("The deletion")))
        return {};
    const int end = std::min(row + count, childCount());
    if (!db || row < 0 || end <= row)
        return {};
    QList<qint64> folders;
    QSet<qint64> features;
    // Read before the write: afterwards the store no longer lists the rows.
    QVector<KaMapTreeDataItem*> collected;
    for (int r = row; r < end; ++r)
        collected.append(child(r));
    for (KaMapTreeDataItem* item : qAsConst(collected)) {
        if (!item || isPlaceholder(item))
            continue;
        if (dynamic_cast<KaMapFeatureFolderItem*>(item))
            folders.append(nodeOf(item));
        else
            features.insert(nodeOf(item));
    }
    // The file first, all of the range or none: rows whose deletion it
    // refuses stay in the tree.
    const bool stored = db->inOneTransaction([&]() {
        for (qint64 node : folders) {
            if (!provider->removeNode(node))
                return false;
        }
        return features.isEmpty() || provider->deleteFeatures(features);
    });
    if (!stored) {
        KaFailureNotice::post(KaCommand::tr("The deletion"), layerName(), db->failureReason());
        return {};
    }
    m_collected = collected;
    KaTakenItems taken = KaVectorTreeItem::take(row, count);
    m_collected.clear();
    return taken;
}

QVector<KaMapTreeDataItem*> KaMapFeatureFolderItem::_take(int row, int count)
{
    QVector<KaMapTreeDataItem*> result;
    const int end = std::min(row + count, childCount());
    if (!store() || row < 0 || end <= row)
        return result;
    // take() has written the deletion; here the rows it read leave the tree.
    QVector<KaMapTreeDataItem*> collected = m_collected;
    if (collected.size() != end - row) {
        collected.clear();
        for (int r = row; r < end; ++r)
            collected.append(child(r));
    }
    for (KaMapTreeDataItem* item : collected) {
        if (item && !isPlaceholder(item))
            result.append(item);
    }
    for (KaMapTreeDataItem* item : takerCache(row, end - row)) {
        if (isPlaceholder(item))
            delete item;
        else
            m_held.remove(item);
    }
    // Rows past the cache's capacity pushed the first ones out while they
    // were collected: the step owns them now, not the pending frees.
    for (KaMapTreeDataItem* item : result)
        letGo(item);
    m_count = childCount() - (end - row);
    return result;
}

bool KaMapFeatureFolderItem::_undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* provider = store();
    if (!provider) {
        markFailedRows(row, items.size());
        return false;
    }
    int r = row;
    if (m_unwritten) {
        // The file holds these rows: the tree alone takes them in, a run of
        // items at a time (the rows after them move once per run).
        QVector<KaMapTreeDataItem*> run;
        for (KaMapTreeDataItem* item : items) {
            if (item) {
                run.append(item);
                continue;
            }
            putBack(r, run);
            r += run.size();
            run.clear();
            markFailedRows(r++, 1);
        }
        putBack(r, run);
        return true;
    }
    // Deleted nodes that come back side by side go back in one store call:
    // one per node moved every later sibling again.
    QVector<KaMapTreeDataItem*> run;
    QList<qint64> runNodes;
    bool whole = true;
    for (KaMapTreeDataItem* item : items) {
        if (!item) {
            whole = restoreDeletedRun(r, run, runNodes) && whole;
            markFailedRows(r++, 1);
            whole = false;
            continue;
        }
        const qint64 node = nodeOf(item);
        bool deleted = false;
        if (!provider->exist(node, deleted)) {
            whole = restoreDeletedRun(r, run, runNodes) && whole;
            // A feature whose row the file lacks (another program's file now)
            // is not made anew: it would come back as a folder of its name.
            if (isFeatureKind(item)) {
                if (KaLayerSpatialiteDB* db = provider->GetSpatialiteDb())
                    db->noteMissingFeature();
                markFailedRows(r++, 1);
                whole = false;
                continue;
            }
            QList<std::function<void()>> rollback;
            if (!insertOne(r, item, provider, rollback)) {
                markFailedRows(r, 1);
                whole = false;
            }
            ++r;
            continue;
        }
        if (deleted) {
            run.append(item);
            runNodes.append(node);
            continue;
        }
        whole = restoreDeletedRun(r, run, runNodes) && whole;
        putBack(r++, {item});
    }
    whole = restoreDeletedRun(r, run, runNodes) && whole;
    return whole;
}

// Items whose nodes stand in the store come back from row on.
void KaMapFeatureFolderItem::putBack(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (items.isEmpty())
        return;
    // Held before they are cached: a long run may push its own first rows
    // out of the cache, and whoever handed them over may name them later.
    for (KaMapTreeDataItem* item : items) {
        keep(item);
        ItemAccess::setParent(item, this, nullptr);
        m_held.insert(item);
    }
    const int count = childCount();
    insertCache(row, items);
    m_count = count + items.size();
}

// Undeletes the gathered run of nodes at row in one store call and shows
// its items there; row moves past the run, which is emptied. False, with
// the rows marked failed, when the store refused.
bool KaMapFeatureFolderItem::restoreDeletedRun(int& row, QVector<KaMapTreeDataItem*>& run, QList<qint64>& runNodes)
{
    if (run.isEmpty())
        return true;
    bool restored = true;
    if (!store()->undoDeleteFeatureRun(runNodes, int(storeRow(row)), nodeId())) {
        qWarning() << "[featureFolder] could not restore" << run.size() << "nodes";
        markFailedRows(row, run.size());
        restored = false;
    } else {
        for (KaMapTreeDataItem* item : run) {
            keep(item);
            ItemAccess::setParent(item, this, nullptr);
        }
        insertCache(row, run);
        for (KaMapTreeDataItem* item : run)
            m_held.insert(item);
        m_count = childCount() + run.size();
    }
    row += run.size();
    run.clear();
    runNodes.clear();
    return restored;
}

bool KaMapFeatureFolderItem::featureRunsOnly(const QVector<QPair<int, int>>& runs)
{
    if (runs.isEmpty() || !rowsShownAsStored())
        return false;
    const int count = childCount();
    int end = 0;
    for (const auto& run : runs) {
        if (run.first < end || run.second < 1 || run.first + run.second > count)
            return false;
        end = run.first + run.second + 1;
    }
    // Sub-folders go with their subtrees, run by run.
    for (const auto& entry : m_folders) {
        auto run = std::upper_bound(runs.cbegin(), runs.cend(), entry.first,
                                    [](int row, const QPair<int, int>& r) { return row < r.first; });
        if (run != runs.cbegin() && entry.first < (run - 1)->first + (run - 1)->second)
            return false;
    }
    return true;
}

bool KaMapFeatureFolderItem::nodesOfRuns(const QVector<QPair<int, int>>& runs, QVector<qint64>& nodes)
{
    KaLayerSpatialiteDB* db = store()->GetSpatialiteDb();
    const qint64 total = storeRow(childCount());
    const int first = runs.first().first;
    const int span = runs.last().first + runs.last().second - first;
    int rows = 0;
    for (const auto& run : runs)
        rows += run.second;
    nodes.clear();
    nodes.reserve(rows);
    QList<qint64> keys;
    if (span <= 4 * rows + 4096) {
        // Rows close together: the ids of the whole stretch in one read.
        const QList<qint64> ids = db->childIdsAt(nodeId(), first, span, total, -1, 0, keys);
        if (ids.size() != span)
            return false;
        for (const auto& run : runs) {
            for (int i = 0; i < run.second; ++i)
                nodes.append(ids.at(run.first - first + i));
        }
    } else {
        // Each run from the key of the one before.
        qint64 hintRow = -1;
        qint64 hintKey = 0;
        for (const auto& run : runs) {
            const QList<qint64> ids = db->childIdsAt(nodeId(), run.first, run.second, total, hintRow, hintKey, keys);
            if (ids.size() != run.second)
                return false;
            for (qint64 id : ids)
                nodes.append(id);
            hintRow = run.first + run.second - 1;
            hintKey = keys.last();
        }
    }
    // A row built before names the node it shows.
    int at = 0;
    for (const auto& run : runs) {
        for (int i = 0; i < run.second; ++i, ++at) {
            const auto cached = m_features.constFind(run.first + i);
            if (cached != m_features.cend() && nodeOf(cached.value().item) != nodes.at(at))
                return false;
        }
    }
    return true;
}

QVector<QVector<KaMapTreeDataItem*>> KaMapFeatureFolderItem::takeRuns(const QVector<QPair<int, int>>& runs)
{
    if (stepBeforeReplacement(KaCommand::tr("The deletion")))
        return {};
    QVector<qint64> nodes;
    if (!featureRunsOnly(runs) || !nodesOfRuns(runs, nodes))
        return KaVectorTreeItem::takeRuns(runs);
    KaLayerDataProvider* provider = store();
    // The items: those built or kept for a command, else a bare item holding
    // the node (no parent: it never shows, and is not put back as a row).
    QVector<QVector<KaMapTreeDataItem*>> taken(runs.size());
    QVector<KaMapTreeDataItem*> revived;
    QVector<KaMapTreeDataItem*> bare;
    int at = 0;
    for (int k = 0; k < runs.size(); ++k) {
        taken[k].reserve(runs.at(k).second);
        for (int i = 0; i < runs.at(k).second; ++i, ++at) {
            const qint64 node = nodes.at(at);
            KaMapTreeDataItem* item = cache(runs.at(k).first + i);
            if (!item && (item = revive(node)))
                revived.append(item);
            if (!item) {
                item = new KaMapFeatureItem(node);
                bare.append(item);
            }
            taken[k].append(item);
        }
    }
    if (!provider->deleteFeatures(QSet<qint64>(nodes.cbegin(), nodes.cend()))) {
        // The rows stand where they are.
        KaFailureNotice::post(KaCommand::tr("The deletion"), layerName(), provider->GetSpatialiteDb()->failureReason());
        qDeleteAll(bare);
        for (KaMapTreeDataItem* item : revived)
            retire(item);
        return {};
    }
    // The store holds none of the rows now; the tree lets them go a run at a
    // time, the last first, each row read meanwhile found where it is.
    dropPage();
    m_ghostRuns = runs;
    m_ghostItems = taken;
    for (int k = runs.size() - 1; k >= 0; --k) {
        const int row = runs.at(k).first;
        const int count = runs.at(k).second;
        auto change = [&]() {
            takerCache(row, count);
            m_count = childCount() - count;
            m_ghostRuns.resize(k);
            m_ghostItems.resize(k);
        };
        if (model())
            model()->removeRowsAround(this, row, count, change);
        else
            change();
    }
    // Rows read meanwhile may have pushed taken items out of the cache: the
    // step owns them now.
    for (const QVector<KaMapTreeDataItem*>& run : taken) {
        for (KaMapTreeDataItem* item : run)
            letGo(item);
    }
    if (checkState() == Qt::PartiallyChecked)
        _childChangedState(Qt::Unchecked);
    return taken;
}

bool KaMapFeatureFolderItem::undoTakeRuns(const QVector<QPair<int, int>>& runs,
                                          const QVector<QVector<KaMapTreeDataItem*>>& items)
{
    if (stepBeforeReplacement(KaCommand::tr("Restoring the rows")))
        return false;
    QVector<QPair<qint64, QList<qint64>>> restored;
    if (!canRestoreRunsAtOnce(runs, items, restored))
        return KaVectorTreeItem::undoTakeRuns(runs, items);
    KaLayerDataProvider* provider = store();
    if (!provider->restoreFeatureRuns(nodeId(), restored)) {
        // Nothing was written: the rows stay out and the items with the caller.
        KaFailureNotice::post(KaCommand::tr("Restoring the rows"), layerName(),
                              provider->GetSpatialiteDb()->failureReason());
        return false;
    }
    showRestoredRuns(runs, items);
    // Bare items stood for rows never built: the rows are read again when shown.
    for (const QVector<KaMapTreeDataItem*>& run : items) {
        for (KaMapTreeDataItem* item : run) {
            if (!item->parent())
                delete item;
        }
    }
    if (checkState() != Qt::PartiallyChecked) {
        const Qt::CheckState now = provider->visibleCheckState(nodeId());
        if (now != checkState())
            adoptCheckState(now);
    }
    return true;
}

// Whether the runs can go back in one store call: feature rows of this
// folder, one item per row, and runs that fit the rows shown without them
// in a folder the fast ways may change. restored gets each run's first row
// and its nodes.
bool KaMapFeatureFolderItem::canRestoreRunsAtOnce(const QVector<QPair<int, int>>& runs,
                                                  const QVector<QVector<KaMapTreeDataItem*>>& items,
                                                  QVector<QPair<qint64, QList<qint64>>>& restored)
{
    // The runs as they are after the restore must fit the rows without them.
    QVector<QPair<int, int>> shown;
    bool fast = runs.size() == items.size() && !runs.isEmpty();
    int before = 0;
    for (int k = 0; fast && k < runs.size(); ++k) {
        fast = items.at(k).size() == runs.at(k).second && runs.at(k).first - before >= 0;
        QList<qint64> ids;
        for (int i = 0; fast && i < items.at(k).size(); ++i) {
            KaMapTreeDataItem* item = items.at(k).at(i);
            fast = isFeatureKind(item) && (!item->parent() || item->parent() == this);
            if (fast)
                ids.append(nodeOf(item));
        }
        // Checked against the rows before any is back.
        shown.append(qMakePair(runs.at(k).first - before, runs.at(k).second));
        restored.append(qMakePair(qint64(runs.at(k).first), ids));
        before += runs.at(k).second;
    }
    if (!fast)
        return false;
    // Shown rows as one stretch each, so that their rows fit the count.
    return rowsShownAsStored() && shown.last().first <= childCount();
}

// The store holds every row again; the tree shows them a run at a time, the
// first first.
void KaMapFeatureFolderItem::showRestoredRuns(const QVector<QPair<int, int>>& runs,
                                              const QVector<QVector<KaMapTreeDataItem*>>& items)
{
    dropPage();
    m_hiddenRuns = runs;
    m_hiddenFirst = 0;
    for (int k = 0; k < runs.size(); ++k) {
        const int row = runs.at(k).first;
        const int count = runs.at(k).second;
        auto change = [&]() {
            shiftRows(row, count);
            for (int i = 0; i < count; ++i) {
                KaMapTreeDataItem* item = items.at(k).at(i);
                if (!item->parent())
                    continue;
                keep(item);
                CacheEntry entry;
                entry.item = item;
                entry.used = ++m_tick;
                m_features.insert(row + i, entry);
                m_held.insert(item);
            }
            m_count = childCount() + count;
            m_hiddenFirst = k + 1;
        };
        if (model())
            model()->insertRowsAround(this, row, count, change);
        else
            change();
    }
    m_hiddenRuns.clear();
    m_hiddenFirst = 0;
    evictIfFull();
}
