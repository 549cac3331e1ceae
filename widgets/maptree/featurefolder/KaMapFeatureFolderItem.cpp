// KaMapFeatureFolderItem: making and freeing, kinds and names, check states and
// refreshing. Its rows, inserts, takes and drops are in the _rows, _insert,
// _take and _drops files beside this one.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaCommand.h"
#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTimer>

namespace KaFeatureFolderParts
{
// Null when the item carries no provider under the role: a QVariant that is empty or holds another
// type fails canConvert().
KaVectorDataProvider* sourceProvider(const KaMapTreeDataItem* item)
{
    const QVariant value = item->data(SourceProviderRole);
    return value.canConvert<KaVectorDataProvider*>() ? value.value<KaVectorDataProvider*>() : nullptr;
}

// Null also for an item whose provider is of another kind, as the cast then fails; callers have to
// test for it.
KaLayerDataProvider* sourceStore(const KaMapTreeDataItem* item)
{
    return dynamic_cast<KaLayerDataProvider*>(sourceProvider(item));
}

// One queue for every folder, made at first use. Its three containers describe the same items and
// have to change together: items is the set to free, placeOf gives the place an item was queued
// under, and byPlace finds items by that place.
DeferredFree& deferred()
{
    static DeferredFree pending;
    return pending;
}

// Queues the item to be deleted once control is back in the event loop, so pointers still in use
// further up the call stack stay valid until then. Queuing an item twice changes nothing. keep()
// takes one item out again, takePending() those of a folder.
void freeLater(KaMapTreeDataItem* item)
{
    DeferredFree& pending = deferred();
    if (!pending.items.contains(item)) {
        pending.items.insert(item);
        // The place is recorded as it is now. The item's parent or node may change while it waits,
        // and its byPlace entry could then no longer be found from the item itself.
        const PendingPlace place(item->parent(), nodeOf(item));
        pending.placeOf.insert(item, place);
        pending.byPlace.insert(place, item);
    }
    // One timer serves the whole batch. Without an application object no timer is started: the
    // items stay queued until a later call can start one, or until they are taken out.
    if (pending.scheduled || !QCoreApplication::instance())
        return;
    pending.scheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        DeferredFree& now = deferred();
        // The queue is emptied before anything is deleted, because a folder's destructor reads and
        // edits this same queue. With scheduled already false, an item queued during the deletions
        // starts a timer of its own.
        const QSet<KaMapTreeDataItem*> items = now.items;
        now.items.clear();
        now.placeOf.clear();
        now.byPlace.clear();
        now.scheduled = false;
        qDeleteAll(items);
    });
}

// Rescues an item from the pending free; false means it was not queued. After true the caller has
// to see to its lifetime again.
bool keep(KaMapTreeDataItem* item)
{
    DeferredFree& pending = deferred();
    if (!pending.items.remove(item))
        return false;
    // Removed by the recorded place and by the item, since other items may be queued under the
    // same place.
    pending.byPlace.remove(pending.placeOf.take(item), item);
    return true;
}

// Takes out the items queued under this folder and passes them to the caller, who then has to free
// them. The timer is left running and frees whatever remains.
QSet<KaMapTreeDataItem*> takePending(const KaMapTreeDataItem* folder)
{
    DeferredFree& pending = deferred();
    QSet<KaMapTreeDataItem*> taken;
    for (auto it = pending.placeOf.begin(); it != pending.placeOf.end();) {
        if (it.value().first == folder) {
            taken.insert(it.key());
            pending.items.remove(it.key());
            pending.byPlace.remove(it.value(), it.key());
            it = pending.placeOf.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Finds a queued item without taking it out: a caller that wants to go on using it has to call
// keep() before the event loop runs.
KaMapTreeDataItem* pendingAt(const KaMapTreeDataItem* folder, qint64 node)
{
    const DeferredFree& pending = deferred();
    for (auto it = pending.byPlace.constFind(PendingPlace(folder, node));
         it != pending.byPlace.cend() && it.key() == PendingPlace(folder, node); ++it) {
        KaMapTreeDataItem* item = it.value();
        // The recorded place may be out of date, so the item's present parent and node have to
        // match as well.
        if (item->parent() == folder && nodeOf(item) == node)
            return item;
    }
    return nullptr;
}
}

using namespace KaFeatureFolderParts;

KaMapFeatureFolderItem::KaMapFeatureFolderItem(qint64 nodeId, const QString& name, TreeItemType type)
    : KaVectorTreeItem(type, name)
{
    setId(nodeId);
    setCheckable(true);
    setDragEnabled(true);
    setDropEnabled(true);
    load();
}

// Only the base part is copied. The rows stay with the original: both destructors would otherwise
// delete the same items.
KaMapFeatureFolderItem::KaMapFeatureFolderItem(const KaMapFeatureFolderItem& other)
    : KaVectorTreeItem(other)
{
}

KaMapFeatureFolderItem::~KaMapFeatureFolderItem()
{
    // The rows it evicted that wait for a pending free are its own until
    // freed: they go with it, or nothing would free them once the program
    // quits with the tree.
    unwatchReplacements();
    // A set, so an item listed in several containers is deleted once. This folder's own pending
    // rows leave the queue first; what the check below still finds there was queued under another
    // folder.
    QSet<KaMapTreeDataItem*> owned = takePending(this);
    for (KaMapTreeDataItem* item : m_stale)
        owned.insert(item);
    for (const CacheEntry& entry : m_features)
        owned.insert(entry.item);
    for (const auto& entry : m_folders)
        owned.insert(entry.second);
    for (KaMapTreeDataItem* item : m_retired)
        owned.insert(item);
    for (KaMapTreeDataItem* item : m_standIns)
        owned.insert(item);
    for (KaMapTreeDataItem* item : owned) {
        // Children pending as another folder's are freed there.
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

// The result is dropped here; a caller that has to know whether the name was stored uses
// writeName().
void KaMapFeatureFolderItem::setName(const QString& name)
{
    writeName(name);
}

// The store comes first: when it refuses, the user is told and the item keeps its old name.
// Without a store the answer is false and no notice is posted.
bool KaMapFeatureFolderItem::writeName(const QString& name)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return false;
    if (!provider->changeFolderName(id(), name)) {
        KaFailureNotice::post(KaCommand::tr("The new name"), layerName(), provider->GetSpatialiteDb()->failureReason());
        return false;
    }
    // The base version is named explicitly, as this class's setName() would lead back here without
    // end.
    KaMapTreeDataItem::setName(name);
    return true;
}

void KaMapFeatureFolderItem::setIcon(const QIcon&)
{
    // The folder's icon is always the one load() sets.
}

// A folder asks its parent, so the question climbs the tree until a folder answers for itself. It
// ends in null at a parent that is no feature folder, or at none.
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

// known is a check state the caller already has, which saves reading it from the store; null has
// it read.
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
    // -1 means not counted yet.
    qint64 children = -1;
    bool anyChildren = known != nullptr;
    const Qt::CheckState state = known ? *known
                                 : db && provider->isMixedLayer()
                                     ? db->visibleCheckState(nodeId(), &children, &anyChildren)
                                     : provider->visibleCheckState(nodeId());
    // With a known state and no placeholders, children is still -1 and anyChildren true, so the
    // count is put off and m_count becomes -1. With 2 placeholders it is needed now: 5 children in
    // the store give 7.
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
    // The base version, as this class's own would write the state just read back to the store.
    KaMapTreeDataItem::setCheckState(state);
    setAutoTristate(true);
    KaMapTreeDataItem::setIcon(folderIcon());
    // Just the folder that is its own layer item watches, not each folder below it.
    if (layerItem() == this)
        watchReplacements();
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
        // The same pixmaps are given for selected rows, or Qt would derive a tinted one from the
        // normal pixmap.
        made->addPixmap(closed, QIcon::Selected, QIcon::Off);
        made->addPixmap(open, QIcon::Normal, QIcon::On);
        made->addPixmap(open, QIcon::Selected, QIcon::On);
        return made;
    }();
    return *icon;
}

// ---------------------------------------------------------------------------
// Check states

void KaMapFeatureFolderItem::setCheckState(Qt::CheckState state)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    // A partial state writes no flags: it sums up differing children and cannot be set on them.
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
    // A partial state says nothing about a single child, so the children keep theirs.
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
    // A child that now agrees with the folder cannot change the folder's state.
    if (state == checkState())
        return;
    // One partial child is enough to make the folder partial, without asking the store.
    if (state == Qt::PartiallyChecked) {
        adoptCheckState(Qt::PartiallyChecked);
        return;
    }
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    // A child fully on or off does not settle the folder's state, as its siblings count too. The
    // store is asked, so the child's flags have to be written there before this runs.
    adoptCheckState(provider->visibleCheckState(nodeId()));
}

void KaMapFeatureFolderItem::adoptCheckState(Qt::CheckState state)
{
    // The state was read from the features: the store already agrees, so it
    // is not written again (that would rewrite every flag of the subtree).
    KaMapTreeDataItem::setCheckState(state);
}

// ---------------------------------------------------------------------------
// Refreshing

void KaMapFeatureFolderItem::_refreshFeatureItem(const QList<qint64>& ids)
{
    dropPage();
    // Folders and features are matched against the same ids, so a folder and a feature sharing a
    // number are both reloaded. Ids without an item held here are passed over.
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
        // An item outside a model has no view to tell.
        if (model())
            model()->itemNotifyDataChanged(entry.item, {Qt::DisplayRole});
    }
    for (KaMapTreeDataItem* item : m_retired)
        item->load();
    // Subfolders pass the refresh on to their own rows; unlike the refresh by ids, this does not
    // reload the folders themselves.
    for (const auto& entry : m_folders) {
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->_refreshFeatureItem();
    }
}
