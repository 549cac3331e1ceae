// KaMapFeatureFolderItem: its rows. Child counts, the map between tree rows and
// store rows (placeholders), the pages of features read ahead and the cache of
// built items.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaFolder.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapFeatureItem.h"
#include "KaMapTreeModel.h"
#include "KaMultiGeometryFeature.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

using namespace KaFeatureFolderParts;

int KaMapFeatureFolderItem::childCount() const
{
    if (m_count >= 0)
        return m_count;
    KaLayerDataProvider* provider = store();
    if (!provider)
        return 0;
    m_count = int(provider->childCount(nodeId(), false));
    return m_count;
}

bool KaMapFeatureFolderItem::hasChildren() const
{
    if (m_count < 0 && m_anyChildren >= 0)
        return m_anyChildren > 0;
    return childCount() > 0;
}

void KaMapFeatureFolderItem::forgetChildCount()
{
    m_count = -1;
    m_anyChildren = -1;
    dropPage();
}

int KaMapFeatureFolderItem::folderSlot(int row) const
{
    if (m_folders.isEmpty())
        return -1;
    if (!m_folderSlotsKnown) {
        m_folderSlots.clear();
        m_folderSlots.reserve(m_folders.size());
        // Backwards: the first entry of a row wins, as a walk would find it.
        for (int i = m_folders.size() - 1; i >= 0; --i)
            m_folderSlots.insert(m_folders.at(i).first, i);
        m_folderSlotsKnown = true;
    }
    return m_folderSlots.value(row, -1);
}

void KaMapFeatureFolderItem::foldersChanged()
{
    m_folderSlotsKnown = false;
}

int KaMapFeatureFolderItem::placeholdersAbove(int row) const
{
    int count = 0;
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
        if (it.key() < row && isPlaceholder(it.value().item))
            ++count;
    }
    for (const auto& entry : m_folders) {
        if (entry.first < row && isPlaceholder(entry.second))
            ++count;
    }
    return count;
}

qint64 KaMapFeatureFolderItem::storeRow(int row) const
{
    qint64 stored = row - placeholdersAbove(row);
    for (const auto& run : m_ghostRuns) {
        if (run.first >= row)
            break;
        stored -= std::min(run.second, row - run.first);
    }
    for (int i = m_hiddenFirst; i < m_hiddenRuns.size() && m_hiddenRuns.at(i).first <= stored; ++i)
        stored += m_hiddenRuns.at(i).second;
    return stored;
}

int KaMapFeatureFolderItem::treeRow(qint64 stored) const
{
    for (int i = m_hiddenFirst; i < m_hiddenRuns.size() && m_hiddenRuns.at(i).first <= stored; ++i) {
        const auto& run = m_hiddenRuns.at(i);
        // A row the tree does not show yet has no tree row.
        if (stored < run.first + run.second)
            return -1;
    }
    qint64 shown = stored;
    for (int i = m_hiddenFirst;
         i < m_hiddenRuns.size() && m_hiddenRuns.at(i).first + m_hiddenRuns.at(i).second <= stored; ++i)
        shown -= m_hiddenRuns.at(i).second;
    int row = treeRow(shown, placeholderRows());
    for (const auto& run : m_ghostRuns) {
        if (run.first > row)
            break;
        row += run.second;
    }
    return row;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::ghostAt(int row) const
{
    for (int i = 0; i < m_ghostRuns.size(); ++i) {
        const auto& run = m_ghostRuns.at(i);
        if (row < run.first)
            break;
        if (row < run.first + run.second)
            return m_ghostItems.at(i).value(row - run.first);
    }
    return nullptr;
}

int KaMapFeatureFolderItem::treeRow(qint64 stored, const QList<int>& placeholders)
{
    int row = int(stored);
    for (int placeholder : placeholders) {
        if (placeholder <= row)
            ++row;
    }
    return row;
}

QList<int> KaMapFeatureFolderItem::placeholderRows() const
{
    QList<int> rows;
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
        if (isPlaceholder(it.value().item))
            rows.append(it.key());
    }
    for (const auto& entry : m_folders) {
        if (isPlaceholder(entry.second))
            rows.append(entry.first);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::cache(int row) const
{
    if (row < 0 || row >= childCount())
        return nullptr;
    const int slot = folderSlot(row);
    if (slot >= 0)
        return m_folders.at(slot).second;
    const auto found = m_features.constFind(row);
    return found == m_features.constEnd() ? nullptr : found.value().item;
}

TreeItemType KaMapFeatureFolderItem::childType(int row)
{
    // Asked of every row at each layout: rows not built are features.
    if (m_features.isEmpty() && m_folders.isEmpty())
        return E_KA_TREE_ITEM_FEATURE;
    KaMapTreeDataItem* item = cache(row);
    return item ? item->type() : E_KA_TREE_ITEM_FEATURE;
}

int KaMapFeatureFolderItem::childRow(const KaMapTreeDataItem* item)
{
    if (!item)
        return -1;
    for (auto it = m_standIns.cbegin(); it != m_standIns.cend(); ++it) {
        if (it.value() == item)
            return it.key();
    }
    for (const auto& entry : m_folders) {
        if (entry.second == item)
            return entry.first;
    }
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
        if (it.value().item == item)
            return it.key();
    }
    return -1;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::loaded(KaMapTreeDataItem* item)
{
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(item);
    if (folder && !folder->m_loaded) {
        // Asked for by a view about to read it (often in the middle of a
        // layout): its first values need no change notice, which would make
        // the view measure, and so build, every row.
        const QSignalBlocker quiet(folder->model());
        folder->load();
    }
    return item;
}

void KaMapFeatureFolderItem::loadFoldersFrom(int slot)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider && provider->isMixedLayer() ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return;
    // The sub-folders a screen or two from this row on: a view paints its
    // rows downwards, asking each shown folder for its check state.
    const int from = m_folders.at(slot).first;
    QList<qint64> ids;
    QList<KaMapFeatureFolderItem*> folders;
    for (const auto& entry : m_folders) {
        auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second);
        if (entry.first < from || entry.first >= from + KaLayerSpatialiteDB::kQuickCheckBatch || !folder
            || folder->m_loaded)
            continue;
        // A folder with placeholders counts them at its load.
        bool placeholders = false;
        for (const CacheEntry& cached : folder->m_features)
            placeholders = placeholders || isPlaceholder(cached.item);
        if (placeholders)
            continue;
        ids.append(folder->nodeId());
        folders.append(folder);
        if (ids.size() == KaLayerSpatialiteDB::kQuickCheckBatch)
            break;
    }
    if (ids.size() < 2)
        return;
    const QHash<qint64, Qt::CheckState> states = db->quickCheckStates(ids);
    // Read for a view about to paint them: as loaded().
    const QSignalBlocker quiet(model());
    for (KaMapFeatureFolderItem* folder : folders) {
        const auto state = states.constFind(folder->nodeId());
        if (state != states.constEnd())
            folder->loadWith(&state.value());
    }
}

KaMapTreeDataItem* KaMapFeatureFolderItem::peekChild(int row)
{
    // A view lays out every row of an expanded folder: sub-folders answer
    // their flags and children unloaded, their check state waits until shown.
    if (row < 0 || row >= childCount())
        return nullptr;
    const int slot = folderSlot(row);
    if (slot >= 0)
        return m_folders.at(slot).second;
    return child(row);
}

KaMapTreeDataItem* KaMapFeatureFolderItem::child(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    const int slot = folderSlot(row);
    if (slot >= 0) {
        auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(m_folders.at(slot).second);
        if (folder && !folder->m_loaded)
            loadFoldersFrom(slot);
        return loaded(m_folders.at(slot).second);
    }
    auto found = m_features.find(row);
    if (found != m_features.end()) {
        found.value().used = ++m_tick;
        return found.value().item;
    }
    if (KaMapTreeDataItem* ghost = ghostAt(row))
        return ghost;
    if (KaMapTreeDataItem* built = buildFromPage(row, storeRow(row)))
        return built;
    return standIn(row);
}

namespace
{
// What a row the file cannot give shows: nothing, and it takes no name.
class RowStandIn : public KaMapTreeDataItem
{
public:
    RowStandIn()
        : KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString())
    {
    }
    bool writeName(const QString&) override { return false; }
};
}

KaMapTreeDataItem* KaMapFeatureFolderItem::standIn(int row)
{
    // The rows counted were read of the file before; reads follow a file
    // another program put in place at once, before the layer's rows are
    // read anew (on the next turn of the event loop). A row counted then has
    // an item all the same: the model answers for every row it reports.
    KaMapTreeDataItem*& item = m_standIns[row];
    if (!item) {
        item = new RowStandIn;
        ItemAccess::setParent(item, this, nullptr);
    }
    return item;
}

namespace
{
// Rows read from the store at once: a screen or two of a tree view.
const int kPageRows = 64;
// Rows whose order keys a folder keeps for jumps back (two per page read).
const int kMaxAnchors = 4096;

// Feature values read ahead serve one pass of the view (a paint, a layout);
// the next turn of the event loop reads them again, so that nothing shows
// values older than the last event.
quint64 g_pageEpoch = 1;
bool g_epochScheduled = false;

quint64 currentPageEpoch()
{
    if (!g_epochScheduled && QCoreApplication::instance()) {
        g_epochScheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            ++g_pageEpoch;
            g_epochScheduled = false;
        });
    }
    return g_pageEpoch;
}
}

void KaMapFeatureFolderItem::dropPage()
{
    m_pageFrom = -1;
    m_pageIds.clear();
    m_pageSlots.clear();
    m_pageEpoch = 0;
    m_anchors.clear();
}

void KaMapFeatureFolderItem::readPageFeatures()
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    m_pageSlots.fill(-1, m_pageIds.size());
    m_pageEpoch = currentPageEpoch();
    if (!db || m_pageIds.isEmpty())
        return;
    m_pageNameField = provider->featureNameField();
    // One pass over the feature rows of the page; folders are read by id.
    QVector<int> read;
    db->readFeatures(m_pageIds, 0, m_pageIds.size(), m_pageFeatures, read);
    for (int slot : read)
        m_pageSlots[slot] = slot;
}

void KaMapFeatureFolderItem::nearestAnchor(qint64 from, qint64 count, qint64& hintRow, qint64& hintKey) const
{
    // The nearest row whose order key is known, above or below the rows:
    // the store steps from there instead of over every row before them. A
    // row with key k stands for a row just above it with key k - 1 (the next
    // key after that is k) and for one just below with key k + 1.
    hintRow = -1;
    hintKey = 0;
    qint64 skip = std::numeric_limits<qint64>::max();
    const auto below = m_anchors.lowerBound(from + count - 1);
    if (below != m_anchors.end()) {
        skip = below.key() - (from + count - 1);
        hintRow = below.key() + 1;
        hintKey = below.value() + 1;
    }
    auto above = m_anchors.upperBound(from);
    if (above != m_anchors.begin()) {
        --above;
        if (from - above.key() < skip) {
            hintRow = above.key() - 1;
            hintKey = above.value() - 1;
        }
    }
}

bool KaMapFeatureFolderItem::readPage(qint64 stored)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return false;
    const qint64 total = storeRow(childCount());
    const qint64 from = stored - stored % kPageRows;
    const qint64 count = std::min<qint64>(kPageRows, total - from);
    qint64 hintRow = -1;
    qint64 hintKey = 0;
    nearestAnchor(from, count, hintRow, hintKey);
    QList<qint64> keys;
    const QList<qint64> ids = db->childIdsAt(nodeId(), from, kPageRows, total, hintRow, hintKey, keys);
    if (ids.isEmpty())
        return false;
    m_pageFrom = from;
    m_pageIds = ids;
    // Kept until the rows change; bounded, as a view reads a few pages at a time.
    if (m_anchors.size() >= kMaxAnchors)
        m_anchors.clear();
    m_anchors.insert(from, keys.first());
    m_anchors.insert(from + ids.size() - 1, keys.last());
    readPageFeatures();
    return true;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::buildFromPage(int row, qint64 stored)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return nullptr;
    if (m_pageFrom < 0 || stored < m_pageFrom || stored >= m_pageFrom + m_pageIds.size()) {
        if (!readPage(stored))
            return nullptr;
    }
    const int at = int(stored - m_pageFrom);
    if (at < 0 || at >= m_pageIds.size())
        return nullptr;
    if (m_pageEpoch != currentPageEpoch())
        readPageFeatures();
    if (m_pageSlots.value(at, -1) >= 0) {
        KaMultiGeometryFeature& feature = m_pageFeatures[m_pageSlots.at(at)];
        return buildItem(row, &feature, &m_pageNameField);
    }
    std::unique_ptr<KaNode> node(provider->findNode(m_pageIds.at(at)));
    return node ? buildItem(row, node.get()) : nullptr;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::childViaId(qint64 nodeIdToFind)
{
    for (const auto& entry : m_folders) {
        if (entry.second->id() == nodeIdToFind && !isPlaceholder(entry.second))
            return loaded(entry.second);
    }
    for (auto it = m_features.begin(); it != m_features.end(); ++it) {
        if (it.value().item->id() == nodeIdToFind && !isPlaceholder(it.value().item)) {
            it.value().used = ++m_tick;
            return it.value().item;
        }
    }
    KaLayerDataProvider* provider = store();
    if (!provider || nodeIdToFind < 0)
        return nullptr;
    qint64 index = -1;
    qint64 parentNode = -1;
    // Only a child of this folder has a row here.
    if (!provider->findFidIndex(index, parentNode, nodeIdToFind) || index < 0 || parentNode != nodeId())
        return nullptr;
    const int row = treeRow(index);
    if (row < 0)
        return nullptr;
    std::unique_ptr<KaNode> node(provider->findNode(nodeIdToFind));
    return node ? buildItem(row, node.get()) : nullptr;
}

KaMapTreeDataItem* KaMapFeatureFolderItem::buildItem(int row, KaNode* node, const QString* nameField)
{
    KaMapTreeDataItem* item = nullptr;
    if (KaMultiGeometryFeature* feature = node->AsFeature()) {
        auto* featureItem = dynamic_cast<KaMapFeatureItem*>(revive(feature->FID()));
        if (!featureItem) {
            featureItem = new KaMapFeatureItem(feature);
            ItemAccess::setParent(featureItem, this, nullptr);
        }
        {
            // Not in a row until put there: its values change no row a view
            // shows, and finding that out would walk the kept rows per value.
            const QSignalBlocker quiet(model());
            if (nameField)
                featureItem->load(feature, *nameField);
            else
                featureItem->load(feature);
        }
        putFeature(row, featureItem);
        item = featureItem;
    } else if (KaFolder* folder = node->AsFolder()) {
        auto* folderItem = dynamic_cast<KaMapFeatureFolderItem*>(revive(folder->FolderId()));
        if (!folderItem) {
            folderItem = new KaMapFeatureFolderItem(folder->FolderId(), folder->GetName());
            ItemAccess::setParent(folderItem, this, nullptr);
        }
        folderItem->load();
        m_folders.append(qMakePair(row, static_cast<KaMapTreeDataItem*>(folderItem)));
        foldersChanged();
        item = folderItem;
    }
    return item;
}

void KaMapFeatureFolderItem::putFeature(int row, KaMapTreeDataItem* item)
{
    CacheEntry entry;
    entry.item = item;
    entry.used = ++m_tick;
    m_features.insert(row, entry);
    evictIfFull();
}

void KaMapFeatureFolderItem::evictIfFull()
{
    // Called for every row built: no walk while the rows kept cannot be over.
    if (m_features.size() <= kCacheCapacity)
        return;
    QVector<QPair<quint64, int>> alive; // last use, row
    alive.reserve(m_features.size());
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
        if (!isPlaceholder(it.value().item))
            alive.append(qMakePair(it.value().used, it.key()));
    }
    const int excess = alive.size() - kCacheCapacity;
    if (excess <= 0)
        return;
    // The least recently used go, found in one pass: a search per evicted
    // row made a run of rows put back at once quadratic.
    std::nth_element(alive.begin(), alive.begin() + excess, alive.end());
    std::sort(alive.begin(), alive.begin() + excess);
    for (int i = 0; i < excess; ++i)
        retire(m_features.take(alive.at(i).second).item);
}

void KaMapFeatureFolderItem::retire(KaMapTreeDataItem* item)
{
    if (!item)
        return;
    if (m_held.contains(item)) {
        // A command may still hold it: kept, and found again by its id.
        KaMapTreeDataItem*& slot = m_retired[nodeOf(item)];
        if (slot && slot != item)
            freeLater(slot);
        slot = item;
        return;
    }
    freeLater(item);
}

void KaMapFeatureFolderItem::letGo(KaMapTreeDataItem* item)
{
    keep(item);
    m_held.remove(item);
    auto retired = m_retired.find(nodeOf(item));
    if (retired != m_retired.end() && retired.value() == item)
        m_retired.erase(retired);
}

KaMapTreeDataItem* KaMapFeatureFolderItem::revive(qint64 nodeIdToFind)
{
    KaMapTreeDataItem* item = m_retired.take(nodeIdToFind);
    if (item)
        return item;
    item = pendingAt(this, nodeIdToFind);
    if (item)
        keep(item);
    return item;
}

int KaMapFeatureFolderItem::aliveFeatureItems() const
{
    int alive = 0;
    for (const CacheEntry& entry : m_features)
        alive += isFeatureKind(entry.item) ? 1 : 0;
    for (KaMapTreeDataItem* item : m_retired)
        alive += isFeatureKind(item) ? 1 : 0;
    for (KaMapTreeDataItem* item : deferred().items)
        alive += item->parent() == this && isFeatureKind(item) ? 1 : 0;
    return alive;
}

void KaMapFeatureFolderItem::shiftRows(int row, int count)
{
    dropPage();
    // The undo of a delete here and there puts back thousands of runs, most
    // below every row built: the cache is built anew only when a row moves.
    const bool moves = std::any_of(m_features.keyBegin(), m_features.keyEnd(), [row](int key) { return key >= row; });
    if (moves) {
        QHash<int, CacheEntry> shifted;
        shifted.reserve(m_features.size() + count);
        for (auto it = m_features.cbegin(); it != m_features.cend(); ++it)
            shifted.insert(it.key() >= row ? it.key() + count : it.key(), it.value());
        m_features.swap(shifted);
    }
    for (auto& entry : m_folders) {
        if (entry.first >= row)
            entry.first += count;
    }
    foldersChanged();
}

void KaMapFeatureFolderItem::insertCache(int row, const QVector<KaMapTreeDataItem*>& items)
{
    const int n = items.size();
    shiftRows(row, n);
    for (int i = 0; i < n; ++i) {
        KaMapTreeDataItem* item = items.at(i);
        if (dynamic_cast<KaMapFeatureFolderItem*>(item))
            m_folders.append(qMakePair(row + i, item));
        else {
            CacheEntry entry;
            entry.item = item;
            entry.used = ++m_tick;
            m_features.insert(row + i, entry);
        }
    }
    foldersChanged();
    evictIfFull();
}

QVector<KaMapTreeDataItem*> KaMapFeatureFolderItem::takerCache(int row, int count)
{
    dropPage();
    QVector<KaMapTreeDataItem*> taken;
    // As when rows are put back: the cache is built anew only when a row of
    // it goes or moves.
    if (std::any_of(m_features.keyBegin(), m_features.keyEnd(), [row](int key) { return key >= row; })) {
        QHash<int, CacheEntry> kept;
        kept.reserve(m_features.size());
        for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
            if (it.key() >= row && it.key() < row + count)
                taken.append(it.value().item);
            else
                kept.insert(it.key() >= row + count ? it.key() - count : it.key(), it.value());
        }
        m_features.swap(kept);
    }
    for (int i = m_folders.size() - 1; i >= 0; --i) {
        auto& entry = m_folders[i];
        if (entry.first >= row && entry.first < row + count) {
            taken.append(entry.second);
            m_folders.remove(i);
        } else if (entry.first >= row + count) {
            entry.first -= count;
        }
    }
    foldersChanged();
    return taken;
}

void KaMapFeatureFolderItem::adoptStoredRows(int row, int count)
{
    if (count < 1)
        return;
    // A count read from the store now holds the rows already: the rows the
    // model was told of are those before them.
    const int before = m_count >= 0 ? m_count : std::max(0, childCount() - count);
    m_count = before;
    if (row < 0 || row > before)
        row = before;
    // Counted within the announcement: the model reads the count before it
    // as it stood.
    const auto adopt = [this, row, count, before] {
        shiftRows(row, count);
        m_count = before + count;
    };
    if (model())
        model()->insertRowsAround(this, row, count, adopt);
    else
        adopt();
}

void KaMapFeatureFolderItem::replaceItem(int row, KaMapTreeDataItem* item)
{
    if (row < 0 || row > childCount() || !item)
        return;
    for (auto& entry : m_folders) {
        if (entry.first == row) {
            entry.second = item;
            return;
        }
    }
    auto found = m_features.find(row);
    if (found != m_features.end()) {
        found.value().item = item;
        found.value().used = ++m_tick;
        return;
    }
    CacheEntry entry;
    entry.item = item;
    entry.used = ++m_tick;
    m_features.insert(row, entry);
    evictIfFull();
}

bool KaMapFeatureFolderItem::canFetchMore() const
{
    return m_fetch;
}

int KaMapFeatureFolderItem::pendingFetchCount()
{
    KaLayerDataProvider* provider = store();
    if (!m_fetch || !provider)
        return KaMapTreeDataItem::pendingFetchCount();
    // Sub-folders are all built at the first expansion, so that the view
    // knows which rows expand without building a single feature item; their
    // whether they have rows comes in one query, their counts and check
    // states when they are shown.
    KaLayerSpatialiteDB* db = provider->GetSpatialiteDb();
    if (!db)
        return KaMapTreeDataItem::pendingFetchCount();
    const QList<int> placeholders = placeholderRows();
    const QVector<KaLayerSpatialiteDB::FolderRow> rows =
        db->folderRows(nodeId(), m_count >= 0 ? m_count - placeholders.size() : -1);
    // Rows already holding a folder keep it (a first expansion has none).
    QSet<int> known;
    for (const auto& entry : m_folders)
        known.insert(entry.first);
    const int count = childCount();
    m_folders.reserve(m_folders.size() + rows.size());
    // Rows come ascending: a row met twice (a damaged file) comes twice in a row.
    int previous = -1;
    for (const KaLayerSpatialiteDB::FolderRow& folder : rows) {
        const int row = treeRow(folder.row, placeholders);
        if (row >= count || row == previous || (!known.isEmpty() && known.contains(row)))
            continue;
        previous = row;
        auto* folderItem = new KaMapFeatureFolderItem(folder.id, folder.name);
        ItemAccess::setParent(folderItem, this, nullptr);
        // What load() gives a folder: asked of every row before it loads.
        folderItem->setAutoTristate(true);
        folderItem->m_anyChildren = folder.filled ? 1 : 0;
        m_folders.append(qMakePair(row, static_cast<KaMapTreeDataItem*>(folderItem)));
    }
    foldersChanged();
    m_fetch = false;
    return KaMapTreeDataItem::pendingFetchCount();
}

void KaMapFeatureFolderItem::fetchMore()
{
    KaMapTreeDataItem::fetchMore();
}
