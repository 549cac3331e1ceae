#include "KaMapFeatureFolderItem.h"

#include "KaApplication.h"
#include "KaCoreModule.h"
#include "KaCopyItemCommand.h"
#include "KaCutItemCommand.h"
#include "KaFailureNotice.h"
#include "KaFolder.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapFeatureItem.h"
#include "KaMapMoveItemsCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMessageBox.h"
#include "KaMultiGeometryFeature.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QUndoStack>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <memory>

namespace
{
const int kVisibleFlag = 0x40000000;

bool isPlaceholder(const KaMapTreeDataItem* item)
{
    return item && item->type() == E_KA_TREE_ITEM_NONE;
}

bool isFeatureKind(const KaMapTreeDataItem* item)
{
    return item && item->type() >= E_KA_TREE_ITEM_FEATURE && item->type() <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

// The node an item stands for in its own layer's store.
qint64 nodeOf(KaMapTreeDataItem* item)
{
    if (auto* vector = dynamic_cast<KaVectorTreeItem*>(item))
        return vector->nodeId();
    return item->id();
}

KaVectorDataProvider* sourceProvider(const KaMapTreeDataItem* item)
{
    const QVariant value = item->data(SourceProviderRole);
    return value.canConvert<KaVectorDataProvider*>() ? value.value<KaVectorDataProvider*>() : nullptr;
}

KaLayerDataProvider* sourceStore(const KaMapTreeDataItem* item)
{
    return dynamic_cast<KaLayerDataProvider*>(sourceProvider(item));
}

bool isLayerKind(TreeItemType type)
{
    return (type >= E_KA_TREE_ITEM_POINT_LAYER && type <= E_KA_TREE_ITEM_MIXED_LAYER)
           || type == E_KA_TREE_ITEM_TEMP_LAYER;
}

// Reaches the framework's parent link of any item, which only an item's own
// class may set; used to hand items between folders and to undo that.
struct ItemAccess : KaMapTreeDataItem
{
    static void setParent(KaMapTreeDataItem* item, KaMapTreeDataItem* parent, KaMapTreeModel* model)
    {
        (item->*&ItemAccess::_setParent)(parent, model);
    }
};

// Items evicted from a cache that nobody else holds are freed once control is
// back in the event loop: until then a caller of the same operation (a drag
// decoding many rows, say) may still use the pointer it was given. They are
// also found by folder and node, so that building a row again takes its
// pending item back without a walk over every pending item.
using PendingPlace = QPair<const KaMapTreeDataItem*, qint64>;

struct DeferredFree
{
    QSet<KaMapTreeDataItem*> items;
    QHash<KaMapTreeDataItem*, PendingPlace> placeOf;
    QMultiHash<PendingPlace, KaMapTreeDataItem*> byPlace;
    bool scheduled = false;
};

DeferredFree& deferred()
{
    static DeferredFree pending;
    return pending;
}

void freeLater(KaMapTreeDataItem* item)
{
    DeferredFree& pending = deferred();
    if (!pending.items.contains(item)) {
        pending.items.insert(item);
        const PendingPlace place(item->parent(), nodeOf(item));
        pending.placeOf.insert(item, place);
        pending.byPlace.insert(place, item);
    }
    if (pending.scheduled || !QCoreApplication::instance())
        return;
    pending.scheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        DeferredFree& now = deferred();
        const QSet<KaMapTreeDataItem*> items = now.items;
        now.items.clear();
        now.placeOf.clear();
        now.byPlace.clear();
        now.scheduled = false;
        qDeleteAll(items);
    });
}

// Takes an item back from the pending frees; true when it was pending.
bool keep(KaMapTreeDataItem* item)
{
    DeferredFree& pending = deferred();
    if (!pending.items.remove(item))
        return false;
    pending.byPlace.remove(pending.placeOf.take(item), item);
    return true;
}

// The pending item of a folder's node, or null.
KaMapTreeDataItem* pendingAt(const KaMapTreeDataItem* folder, qint64 node)
{
    const DeferredFree& pending = deferred();
    for (auto it = pending.byPlace.constFind(PendingPlace(folder, node));
         it != pending.byPlace.cend() && it.key() == PendingPlace(folder, node); ++it) {
        KaMapTreeDataItem* item = it.value();
        if (item->parent() == folder && nodeOf(item) == node)
            return item;
    }
    return nullptr;
}
}

KaMapFeatureFolderItem::KaMapFeatureFolderItem(qint64 nodeId, const QString& name, TreeItemType type)
    : KaVectorTreeItem(type, name)
{
    setId(nodeId);
    setCheckable(true);
    setDragEnabled(true);
    setDropEnabled(true);
    load();
}

KaMapFeatureFolderItem::KaMapFeatureFolderItem(const KaMapFeatureFolderItem& other)
    : KaVectorTreeItem(other)
{
}

KaMapFeatureFolderItem::~KaMapFeatureFolderItem()
{
    QSet<KaMapTreeDataItem*> owned;
    for (const CacheEntry& entry : m_features)
        owned.insert(entry.item);
    for (const auto& entry : m_folders)
        owned.insert(entry.second);
    for (KaMapTreeDataItem* item : m_retired)
        owned.insert(item);
    for (KaMapTreeDataItem* item : owned) {
        // Children that already left for a pending free are freed there.
        if (!deferred().items.contains(item))
            delete item;
    }
}

// ---------------------------------------------------------------------------
// Kinds, names, icons

QString KaMapFeatureFolderItem::itemMimeType()
{
    return KaMapTreeItemKinds::featureFolderMimeType();
}

QString KaMapFeatureFolderItem::mimeType()
{
    return itemMimeType();
}

QStringList KaMapFeatureFolderItem::acceptDropMimeTypes()
{
    return KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_FEATURE_FOLDER);
}

bool KaMapFeatureFolderItem::canDropMimeData(const QMimeData* data)
{
    return KaMapTreeItemKinds::canDropMimeData(data, acceptDropMimeTypes());
}

KaMapTreeDataItem* KaMapFeatureFolderItem::clone() const
{
    return new KaMapFeatureFolderItem(*this);
}

void KaMapFeatureFolderItem::setName(const QString& name)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    if (!provider->changeFolderName(id(), name)) {
        KaFailureNotice::post(KaCommand::tr("The new name"), layerName(), provider->GetSpatialiteDb()->failureReason());
        return;
    }
    KaMapTreeDataItem::setName(name);
}

void KaMapFeatureFolderItem::setIcon(const QIcon&)
{
    // The folder's icon is always the one load() sets.
}

KaVectorLayer* KaMapFeatureFolderItem::layer() const
{
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent());
    return folder ? folder->layer() : nullptr;
}

KaVectorTreeItem* KaMapFeatureFolderItem::layerItem()
{
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent());
    return folder ? folder->layerItem() : nullptr;
}

void KaMapFeatureFolderItem::load()
{
    loadWith(nullptr);
}

void KaMapFeatureFolderItem::loadWith(const Qt::CheckState* known)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    int placeholders = 0;
    for (const CacheEntry& entry : m_features)
        placeholders += isPlaceholder(entry.item) ? 1 : 0;
    // A folder's count comes with its check state, in one walk of the store,
    // or, when the state needed no walk, at the first question for it.
    KaLayerSpatialiteDB* db = provider->GetSpatialiteDb();
    qint64 children = -1;
    bool anyChildren = known != nullptr;
    const Qt::CheckState state = known ? *known
                                 : db && provider->isMixedLayer()
                                     ? db->visibleCheckState(nodeId(), &children, &anyChildren)
                                     : provider->visibleCheckState(nodeId());
    if (children < 0 && anyChildren && placeholders == 0) {
        m_count = -1;
        m_anyChildren = 1;
    } else {
        if (children < 0)
            children = provider->childCount(nodeId(), false);
        m_count = int(children) + placeholders;
    }
    m_loaded = true;
    dropPage();
    setAutoTristate(false);
    KaMapTreeDataItem::setCheckState(state);
    setAutoTristate(true);
    KaMapTreeDataItem::setIcon(folderIcon());
}

const QIcon& KaMapFeatureFolderItem::folderIcon()
{
    // Made once: every folder a view shows loads it. Never freed (pixmaps
    // outliving the application must not be destroyed after it).
    static const QIcon* icon = [] {
        auto* made = new QIcon;
        const QPixmap closed(QStringLiteral(":/Resource/feature_folder_close.png"));
        const QPixmap open(QStringLiteral(":/Resource/feature_folder_open.png"));
        made->addPixmap(closed, QIcon::Normal, QIcon::Off);
        made->addPixmap(closed, QIcon::Selected, QIcon::Off);
        made->addPixmap(open, QIcon::Normal, QIcon::On);
        made->addPixmap(open, QIcon::Selected, QIcon::On);
        return made;
    }();
    return *icon;
}

// ---------------------------------------------------------------------------
// Rows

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
    return buildFromPage(row, storeRow(row));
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

bool KaMapFeatureFolderItem::readPage(qint64 stored)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return false;
    const qint64 total = storeRow(childCount());
    const qint64 from = stored - stored % kPageRows;
    const qint64 count = std::min<qint64>(kPageRows, total - from);
    // The nearest row whose order key is known, above or below the page:
    // the store steps from there instead of over every row before it. A row
    // with key k stands for a row just above it with key k - 1 (the next key
    // after that is k) and for one just below with key k + 1.
    qint64 hintRow = -1;
    qint64 hintKey = 0;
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
    const int before = childCount();
    if (count < 1)
        return;
    if (row < 0 || row > before)
        row = before;
    shiftRows(row, count);
    m_count = before + count;
    if (model())
        model()->itemNotifyInsertRow(row, count, this);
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

// ---------------------------------------------------------------------------
// Check states

void KaMapFeatureFolderItem::setCheckState(Qt::CheckState state)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    if (state == Qt::Unchecked)
        provider->clearFeatureShowFlags(nodeId(), kVisibleFlag);
    else if (state == Qt::Checked)
        provider->setFeatureShowFlags(nodeId(), kVisibleFlag);
    KaMapTreeDataItem::setCheckState(state);
}

void KaMapFeatureFolderItem::dropPagesBelow()
{
    dropPage();
    for (const auto& entry : m_folders) {
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->dropPagesBelow();
    }
}

void KaMapFeatureFolderItem::_updateChildCheckState(Qt::CheckState state)
{
    if (state == Qt::PartiallyChecked)
        return;
    dropPage();
    // Only the items' roles: the store was changed by this folder already.
    for (const auto& entry : m_folders) {
        if (!isPlaceholder(entry.second))
            entry.second->setData(static_cast<int>(state), Qt::CheckStateRole);
    }
    for (const CacheEntry& entry : m_features) {
        if (!isPlaceholder(entry.item))
            entry.item->setData(static_cast<int>(state), Qt::CheckStateRole);
    }
    for (KaMapTreeDataItem* item : m_retired)
        item->setData(static_cast<int>(state), Qt::CheckStateRole);
}

void KaMapFeatureFolderItem::_childChangedState(Qt::CheckState state)
{
    if (state == checkState())
        return;
    if (state == Qt::PartiallyChecked) {
        adoptCheckState(Qt::PartiallyChecked);
        return;
    }
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    adoptCheckState(provider->visibleCheckState(nodeId()));
}

void KaMapFeatureFolderItem::adoptCheckState(Qt::CheckState state)
{
    // The state was read from the features: the store already agrees, so it
    // is not written again (that would rewrite every flag of the subtree).
    KaMapTreeDataItem::setCheckState(state);
}

// ---------------------------------------------------------------------------
// Inserting

int KaMapFeatureFolderItem::checkLayerField(KaVectorDataProvider* source, KaVectorDataProvider* target)
{
    if (!source || !target)
        return -1;
    if (source == target)
        return 0;
    const KaFeatureDefn from = source->featureDefn();
    const KaFeatureDefn to = target->featureDefn();
    if (from == to)
        return 0;
    int missing = 0;
    for (const KaFieldDefn& field : from.fields()) {
        if (to.indexOf(field.name()) < 0)
            ++missing;
    }
    return missing;
}

bool KaMapFeatureFolderItem::insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (items.isEmpty() || !confirmFields(items))
        return false;
    const bool ok = KaMapTreeDataItem::insertItems(row, items);
    discardFailedRows();
    KaLayerDataProvider* provider = store();
    if (ok || !provider || !provider->GetSpatialiteDb())
        return ok;
    // The file refused the rows (gone, read-only, full, an error of its
    // own); a move the tree cannot make (a folder into itself) is no
    // refusal of the file.
    const QString reason = provider->GetSpatialiteDb()->failureReason();
    if (reason != QCoreApplication::translate("KaFailureNotice", "the file refused the change"))
        KaFailureNotice::post(KaCommand::tr("Adding the rows"), layerName(), reason);
    return ok;
}

void KaMapFeatureFolderItem::adoptItem(KaMapTreeDataItem* item, KaMapTreeDataItem* parent)
{
    ItemAccess::setParent(item, parent, nullptr);
}

bool KaMapFeatureFolderItem::confirmFields(const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* target = store();
    for (KaMapTreeDataItem* item : items) {
        if (!item)
            continue;
        KaLayerDataProvider* source = sourceStore(item);
        if (!source || !target || source == target)
            continue;
        const int missing = checkLayerField(source, target);
        if (missing <= 0)
            continue;
        const int answer = KaMessageBox::question(
            KaApplication::mainWindowWidget(),
            QCoreApplication::translate("KaMapTreeWidget", "有%1个字段不匹配，是否继续？").arg(missing),
            KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No));
        return answer == 1;
    }
    return true;
}

bool KaMapFeatureFolderItem::undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return false;
    const int first = std::max(0, std::min(row, childCount()));
    QVector<KaMapTreeDataItem*> back;
    const bool stored = db->inOneTransaction([&]() {
        const bool ok = KaMapTreeDataItem::undoTakeItem(row, items);
        discardFailedRows();
        // The items put in are held here now; the others stayed out.
        for (KaMapTreeDataItem* item : items) {
            if (item && m_held.contains(item))
                back.append(item);
        }
        return ok && back.size() == items.size();
    });
    // Rolled back: the rows that came back leave the tree again, unwritten,
    // and the items stay with the caller.
    if (!stored && !back.isEmpty())
        takeUnwritten(first, back);
    if (!stored) {
        KaFailureNotice::post(KaCommand::tr("Restoring the rows"), layerName(), db->failureReason());
    }
    return stored;
}

bool KaMapFeatureFolderItem::inOneWrite(const std::function<bool()>& write)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return KaVectorTreeItem::inOneWrite(write);
    bool written = false;
    const bool stored = db->inOneTransaction([&]() {
        written = write();
        return written;
    });
    // A write refused inside was told where it was refused; the commit is told here.
    if (written && !stored)
        KaFailureNotice::post(KaCommand::tr("The change"), layerName(), db->failureReason());
    return stored;
}

bool KaMapFeatureFolderItem::undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    m_unwritten = true;
    const bool back = KaMapTreeDataItem::undoTakeItem(row, items);
    m_unwritten = false;
    return back;
}

QString KaMapFeatureFolderItem::layerName() const
{
    KaVectorLayer* owner = layer();
    return owner ? owner->name() : name();
}

QVector<KaMapTreeDataItem*> KaMapFeatureFolderItem::takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // The store no longer lists the rows: the items are known, not read.
    m_collected = items;
    const QVector<KaMapTreeDataItem*> taken = KaMapTreeDataItem::take(row, items.size());
    m_collected.clear();
    return taken;
}

void KaMapFeatureFolderItem::markFailedRows(int row, int count)
{
    // The model has announced these rows: they hold placeholders until the
    // public call that asked for them removes them again.
    QVector<KaMapTreeDataItem*> placeholders;
    for (int i = 0; i < count; ++i)
        placeholders.append(new KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString()));
    insertCache(row, placeholders);
    m_count = childCount() + count;
    for (int i = 0; i < count; ++i)
        m_failedRows.append(row + i);
}

void KaMapFeatureFolderItem::discardFailedRows()
{
    if (m_failedRows.isEmpty())
        return;
    QList<int> rows = m_failedRows;
    m_failedRows.clear();
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    const QModelIndex self = index();
    for (int row : rows) {
        if (model() && (self.isValid() || !parent()))
            model()->removeRows(row, 1, self);
        else
            _removeItems(row, 1);
    }
}

bool KaMapFeatureFolderItem::_insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* target = store();
    QList<std::function<void()>> rollback;
    bool ok = target != nullptr;
    int r = row;
    for (int i = 0; ok && i < items.size(); ++i, ++r)
        ok = items.at(i) && insertOne(r, items.at(i), target, rollback);
    if (!ok) {
        // All or nothing: what the earlier items wrote is taken back.
        for (auto it = rollback.rbegin(); it != rollback.rend(); ++it)
            (*it)();
        markFailedRows(row, items.size());
        return false;
    }
    if (auto* vectorLayer = dynamic_cast<KaLayerVectorLayer*>(layer()))
        vectorLayer->refreshLabelSettings();
    return true;
}

bool KaMapFeatureFolderItem::insertOne(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                                       QList<std::function<void()>>& rollback)
{
    if (item->parent() && sourceStore(item) == target)
        return moveWithinLayer(row, item, target, rollback);
    return insertCopyOrFolder(row, item, target, rollback);
}

// A move inside this layer: the node moves, a placeholder keeps the item's
// old row for the view to remove.
bool KaMapFeatureFolderItem::moveWithinLayer(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                                             QList<std::function<void()>>& rollback)
{
    const qint64 node = nodeOf(item);
    auto* oldParent = dynamic_cast<KaMapFeatureFolderItem*>(item->parent());
    if (!oldParent || node < 0)
        return false;
    const int oldRow = oldParent->childRow(item);
    if (oldRow < 0)
        return false;
    KaLayerSpatialiteDB* db = target->GetSpatialiteDb();
    const qint64 oldParentNode = oldParent->nodeId();
    const qint64 nextId = db ? db->findNode(oldParent->storeRow(oldRow) + 1, oldParentNode) : -1;
    if (!target->moveNode(node, storeRow(row), nodeId()))
        return false;
    auto* placeholder = new KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString());
    oldParent->replaceItem(oldRow, placeholder);
    oldParent->m_held.remove(item);
    ItemAccess::setParent(item, this, nullptr);
    insertCache(row, {item});
    m_held.insert(item);
    m_count = childCount() + 1;
    rollback.append([=]() {
        takerCache(row, 1);
        m_count = childCount() - 1;
        m_held.remove(item);
        oldParent->replaceItem(oldRow, item);
        oldParent->m_held.insert(item);
        ItemAccess::setParent(item, oldParent, nullptr);
        delete placeholder;
        target->changeNodeIndex({node}, oldParentNode, nextId);
    });
    return true;
}

// A copy of an item of another layer or file, or a new folder for an item
// without a store.
bool KaMapFeatureFolderItem::insertCopyOrFolder(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                                                QList<std::function<void()>>& rollback)
{
    KaLayerDataProvider* source = sourceStore(item);
    KaMapTreeDataItem* inserted = item;
    bool made = false;
    qint64 newId = -1;
    if (source) {
        // A copy: the dragged item stays where it is, a layer becomes a
        // folder holding its features.
        if (isLayerKind(item->type())) {
            inserted = new KaMapFeatureFolderItem(-1, item->name());
            made = true;
        } else if (item->parent()) {
            inserted = item->clone();
            made = true;
        }
        newId = source->copy(nodeOf(item), target, nodeId(), int(storeRow(row)));
    } else {
        KaFolder folder;
        folder.SetName(item->name());
        if (target->isMixedLayer() && target->insertNode(&folder, nodeId(), storeRow(row)))
            newId = folder.FolderId();
    }
    if (newId < 0) {
        if (made)
            delete inserted;
        return false;
    }
    inserted->setId(newId);
    ItemAccess::setParent(inserted, this, nullptr);
    inserted->load();
    insertCache(row, {inserted});
    m_held.insert(inserted);
    m_count = childCount() + 1;
    rollback.append([=]() {
        takerCache(row, 1);
        m_count = childCount() - 1;
        m_held.remove(inserted);
        target->removeNode(newId);
        if (made)
            delete inserted;
        else
            ItemAccess::setParent(inserted, nullptr, nullptr);
    });
    return true;
}

// ---------------------------------------------------------------------------
// Removing and taking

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

QVector<KaMapTreeDataItem*> KaMapFeatureFolderItem::take(int row, int count)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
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
    const QVector<KaMapTreeDataItem*> taken = KaVectorTreeItem::take(row, count);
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
    for (KaMapTreeDataItem* item : result) {
        keep(item);
        m_held.remove(item);
        auto retired = m_retired.find(nodeOf(item));
        if (retired != m_retired.end() && retired.value() == item)
            m_retired.erase(retired);
    }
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
        // The file holds these rows: the tree alone takes them in.
        for (KaMapTreeDataItem* item : items) {
            if (item)
                putBack(r++, item);
            else
                markFailedRows(r++, 1);
        }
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
        putBack(r++, item);
    }
    whole = restoreDeletedRun(r, run, runNodes) && whole;
    return whole;
}

// An item whose node stands in the store comes back at row.
void KaMapFeatureFolderItem::putBack(int row, KaMapTreeDataItem* item)
{
    keep(item);
    ItemAccess::setParent(item, this, nullptr);
    insertCache(row, {item});
    m_held.insert(item);
    m_count = childCount() + 1;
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
    KaLayerDataProvider* provider = store();
    if (!provider || !provider->isMixedLayer() || !provider->GetSpatialiteDb() || runs.isEmpty() || m_fetch
        || !m_ghostRuns.isEmpty() || m_hiddenFirst < m_hiddenRuns.size() || !m_failedRows.isEmpty()
        || !placeholderRows().isEmpty())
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
        for (KaMapTreeDataItem* item : run) {
            keep(item);
            m_held.remove(item);
            auto retired = m_retired.find(nodeOf(item));
            if (retired != m_retired.end() && retired.value() == item)
                m_retired.erase(retired);
        }
    }
    if (checkState() == Qt::PartiallyChecked)
        _childChangedState(Qt::Unchecked);
    return taken;
}

bool KaMapFeatureFolderItem::undoTakeRuns(const QVector<QPair<int, int>>& runs,
                                          const QVector<QVector<KaMapTreeDataItem*>>& items)
{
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
    KaLayerDataProvider* provider = store();
    const int count = childCount();
    return provider && provider->isMixedLayer() && !m_fetch && m_ghostRuns.isEmpty()
           && m_hiddenFirst >= m_hiddenRuns.size() && m_failedRows.isEmpty() && placeholderRows().isEmpty()
           && shown.last().first <= count;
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

// ---------------------------------------------------------------------------
// Drops

bool KaMapFeatureFolderItem::dropData(const QMimeData* data, int row, Qt::DropAction action)
{
    if (!data)
        return false;
    if (data->hasFormat(KaMapTreeModel::mimeType())) {
        // A layer whose file did not open (gone since the last start, say)
        // takes no rows: told before its fields, unknown, are compared.
        KaLayerDataProvider* provider = store();
        KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
        if (!db || !db->isValid()) {
            KaFailureNotice::post(KaCommand::tr("Adding the rows"), layerName(),
                                  db ? db->failureReason() : KaCommand::tr("the layer file is not open"));
            return false;
        }
        const QVector<KaMapTreeDataItem*> items = decodeDrop(data);
        if (items.isEmpty())
            return false;
        if (row < 0 || row > childCount())
            row = childCount();
        return action == Qt::CopyAction ? dropCopies(row, items) : dropMoves(row, items);
    }
    if (data->hasUrls() && !data->urls().isEmpty()) {
        if (model())
            model()->itemNotifyDropFiles(this, row, KaMapTreeItemKinds::supportedDropFiles(data));
        return true;
    }
    return false;
}

QVector<KaMapTreeDataItem*> KaMapFeatureFolderItem::decodeDrop(const QMimeData* data)
{
    QVector<KaMapTreeDataItem*> items;
    if (!model())
        return items;
    QVector<KaMapTreeDataItem*> decoded;
    model()->decodeData(data, decoded);
    // The decoding hands the items last first: insert them in the order they
    // were selected and dragged, as a layer folder does.
    std::reverse(decoded.begin(), decoded.end());
    const QStringList accepted = acceptDropMimeTypes();
    for (KaMapTreeDataItem* item : decoded) {
        auto* vector = dynamic_cast<KaVectorTreeItem*>(item);
        KaVectorLayer* owner = vector ? vector->layer() : nullptr;
        if (!accepted.contains(item->mimeType()) || !owner) {
            item->setData(true, DropRefusedRole);
            continue;
        }
        item->setData(QVariant::fromValue<KaVectorDataProvider*>(owner->dataProvider()), SourceProviderRole);
        // The drop and its command hold the item from here on.
        if (auto* from = dynamic_cast<KaMapFeatureFolderItem*>(item->parent()))
            from->m_held.insert(item);
        items.append(item);
    }
    return items;
}

bool KaMapFeatureFolderItem::dropCopies(int row, const QVector<KaMapTreeDataItem*>& items)
{
    QVector<KaMapTreeDataItem*> clones;
    for (KaMapTreeDataItem* item : items)
        clones.append(item->clone());
    const bool ok = insertItems(row, clones);
    // A dropped layer was replaced by a folder item: its clone is not used.
    QVector<KaMapTreeDataItem*> inserted;
    for (KaMapTreeDataItem* clone : clones) {
        if (ok && clone->parent() == this)
            inserted.append(clone);
        else
            delete clone;
    }
    if (!ok)
        return false;
    inserted.clear();
    for (int i = 0; i < clones.size(); ++i)
        inserted.append(child(row + i));
    KaCoreModule::undoStackInstance()->push(new KaCopyItemCommand(this, row, inserted, nullptr));
    return true;
}

bool KaMapFeatureFolderItem::dropMoves(int row, const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* target = store();
    if (!target)
        return false;
    QVector<KaMapTreeDataItem*> same;
    QVector<KaMapTreeDataItem*> other;
    for (KaMapTreeDataItem* item : items) {
        if (item->parent() && sourceStore(item) == target && !isLayerKind(item->type()))
            same.append(item);
        else
            other.append(item);
    }
    // Rows of this folder above the target that the view will remove.
    int above = 0;
    for (KaMapTreeDataItem* item : same) {
        if (item->parent() == this && childRow(item) < row)
            ++above;
    }
    auto* step = new KaCommand;
    step->setText(KaCommand::tr("cut"));
    bool any = false;
    if (!same.isEmpty()) {
        // Built before the insertion: it records where the items come from.
        auto* cut = new KaCutItemCommand(this, row - above, same, step);
        Q_UNUSED(cut)
        if (!insertItems(row, same)) {
            delete step;
            return false;
        }
        any = true;
    }
    if (!other.isEmpty()) {
        // From other layers: copies here, the originals taken (soft deleted)
        // at their source, both in one step.
        const int at = row + same.size();
        QVector<KaMapTreeDataItem*> clones;
        for (KaMapTreeDataItem* item : other)
            clones.append(item->clone());
        const bool ok = insertItems(at, clones);
        for (KaMapTreeDataItem* clone : clones) {
            if (!ok || clone->parent() != this)
                delete clone;
        }
        if (ok) {
            QVector<KaMapTreeDataItem*> copies;
            for (int i = 0; i < other.size(); ++i)
                copies.append(child(at + i));
            QVector<KaMapMoveItemsCommand::Source> sources;
            for (KaMapTreeDataItem* item : other) {
                KaMapTreeDataItem* from = item->parent();
                const int fromRow = from ? from->childRow(item) : -1;
                if (!from || fromRow < 0 || from->take(fromRow) != item)
                    continue;
                sources.append({from, fromRow, item});
            }
            new KaMapMoveItemsCommand(this, at - above, copies, sources, step);
            any = true;
        } else if (!any) {
            delete step;
            return false;
        }
    }
    if (!any) {
        delete step;
        return false;
    }
    KaCoreModule::undoStackInstance()->push(step);
    return true;
}

// ---------------------------------------------------------------------------
// Refreshing

void KaMapFeatureFolderItem::_refreshFeatureItem(const QList<qint64>& ids)
{
    dropPage();
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    for (const auto& entry : m_folders) {
        if (!isPlaceholder(entry.second) && wanted.contains(entry.second->id()))
            entry.second->load();
    }
    for (const CacheEntry& entry : m_features) {
        if (!isPlaceholder(entry.item) && wanted.contains(entry.item->id()))
            entry.item->load();
    }
    for (KaMapTreeDataItem* item : m_retired) {
        if (wanted.contains(item->id()))
            item->load();
    }
}

void KaMapFeatureFolderItem::_refreshFeatureItem()
{
    dropPage();
    // Reloaded in place: the view, selections and commands may hold them.
    for (const CacheEntry& entry : m_features) {
        if (isPlaceholder(entry.item))
            continue;
        entry.item->load();
        if (model())
            model()->itemNotifyDataChanged(entry.item, {Qt::DisplayRole});
    }
    for (KaMapTreeDataItem* item : m_retired)
        item->load();
    for (const auto& entry : m_folders) {
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->_refreshFeatureItem();
    }
}
