/*
 * Presents a tree of data items as a one-column Qt item model. An index carries the pointer of its
 * parent item, null for a root, so itemFromIndex and indexFromItem convert by asking that parent
 * for a child or a row. Insertions and takes call an item's storage hook between Qt's begin and
 * end notifications while the parent is attached to a root, and without them otherwise. Drag data
 * names items by paths of ids from the root down; a process token and a replacement number beside
 * the paths decide how a drop treats them.
 */
#include "KaMapTreeModel.h"

#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeItemProvider.h"
#include "KaMapTreeItemProviderRegistry.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace
{
// Beside the stream, tree data carries this process's token so that a drop or
// paste can tell its own items from ids written by another process.
const char kOriginMimeType[] = "application/x-kalmora-treemodel-origin";
// The number of the last file replacement found when the data was taken: its
// ids name what they named then.
const char kTakenMimeType[] = "application/x-kalmora-treemodel-taken";

// Made on first use and kept until the process ends, so data left on the clipboard by an earlier
// run does not count as local either.
const QByteArray& processToken()
{
    static const QByteArray token = QUuid::createUuid().toByteArray();
    return token;
}

// The paths of the items of tree data, each once: a count larger than the
// bytes left is a record cut short (the data may come from any process),
// never an allocation of that size.
QVector<QVector<qint64>> readPaths(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    QVector<QVector<qint64>> paths;
    while (!stream.atEnd()) {
        quint32 count = 0;
        stream >> count;
        if (stream.status() != QDataStream::Ok)
            break;
        // With a record of 20 bytes, 16 remain after the count: 16 / 8 allows 2 ids, and a count
        // of 3 ends the reading. Paths read before that point are still returned.
        const qint64 remaining = bytes.size() - stream.device()->pos();
        if (count > remaining / qint64(sizeof(qint64)))
            break;
        QVector<qint64> path;
        path.reserve(static_cast<int>(count));
        for (quint32 i = 0; i < count; ++i) {
            qint64 id = 0;
            stream >> id;
            path.append(id);
        }
        paths.append(path);
    }
    return paths;
}

// Relies on the four feature kinds being numbered without a gap, 7 to 10; the feature folder, 11,
// falls outside.
bool isFeatureKind(TreeItemType type)
{
    return type >= E_KA_TREE_ITEM_FEATURE && type <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}
}

class KaMapTreeModelPrivate
{
public:
    explicit KaMapTreeModelPrivate(KaMapTreeModel* owner)
        : owner(owner)
    {
    }

    KaMapTreeModel* owner;
    bool initialised = false;
    // Owned here and deleted with the model. A root has no parent item, so its row is its position
    // in this list.
    QVector<KaMapTreeDataItem*> roots;
    // One of the roots, not owned separately; null when no provider accepts default drops.
    KaMapTreeDataItem* defaultDropItem = nullptr;
    // Persistent, so that it follows row moves and turns invalid when its row
    // or any ancestor is removed instead of naming a freed item.
    QPersistentModelIndex current;
};

KaMapTreeModel::KaMapTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
    , d(new KaMapTreeModelPrivate(this))
{
    qRegisterMetaType<KaMapTreeDataItem*>("KaMapTreeDataItem*");
}

KaMapTreeModel::~KaMapTreeModel()
{
    // A persistent index holds the pointer of its parent item, so it is cleared before the items
    // are freed.
    d->current = QPersistentModelIndex();
    qDeleteAll(d->roots);
    d->roots.clear();
}

bool KaMapTreeModel::initialized() const
{
    return d->initialised;
}

// Asks each provider for its root once; further calls return at once. The id handed out is the
// root's position: if the second of three providers answers null, the others still get 0 and 1.
// Those ids begin every path written to drag data.
void KaMapTreeModel::initialize()
{
    if (d->initialised)
        return;
    KaMapTreeItemProviderRegistry* registry = KaMapProviderRegistryManage::dataItemProviderRegistry();
    for (KaMapTreeItemProvider* provider : registry->providers()) {
        KaMapTreeDataItem* root = provider->createRootItem(d->roots.size(), QString(), nullptr, this);
        if (!root)
            continue;
        // When several providers accept default drops, the root of the last one is kept.
        if (provider->AcceptDefaultDrop())
            d->defaultDropItem = root;
        d->roots.append(root);
    }
    d->initialised = true;
}

QModelIndex KaMapTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < d->roots.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    KaMapTreeDataItem* parentItem = itemFromIndex(parent);
    if (!parentItem || row >= parentItem->childCount())
        return QModelIndex();
    // The parent item goes into the index, not the item of the row, so an index can be made for a
    // child that has not been loaded yet.
    return createIndex(row, 0, parentItem);
}

QModelIndex KaMapTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    // The stored pointer is the parent item itself. For a root it is null, which indexFromItem
    // turns into the invalid index Qt expects above the top level.
    return indexFromItem(static_cast<KaMapTreeDataItem*>(index.internalPointer()));
}

int KaMapTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return d->roots.size();
    KaMapTreeDataItem* item = itemFromIndex(parent);
    return item ? item->childCount() : 0;
}

int KaMapTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool KaMapTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !d->roots.isEmpty();
    // Views ask this for every row they lay out, so the item is peeked at and need not load what
    // it shows.
    KaMapTreeDataItem* item = peekItem(parent);
    return item && item->hasChildren();
}

QVariant KaMapTreeModel::data(const QModelIndex& index, int role) const
{
    KaMapTreeDataItem* item = itemFromIndex(index);
    return item ? item->data(role) : QVariant();
}

QModelIndexList KaMapTreeModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                      Qt::MatchFlags flags) const
{
    // The search covers the siblings of start, so the item asked is their parent. Root rows have
    // none and go to Qt's own match, as do other roles and kinds of match, recursive searches and
    // a parent without a quicker way.
    auto* parentItem = start.isValid() ? static_cast<KaMapTreeDataItem*>(start.internalPointer()) : nullptr;
    // The low four bits hold the kind of match, as Qt's own match reads them.
    const bool byStart = (int(flags) & 0x0F) == Qt::MatchStartsWith && !(flags & Qt::MatchRecursive);
    QList<int> rows;
    if (!parentItem || role != Qt::DisplayRole || !byStart || hits == 0
        || !parentItem->findChildRowsByName(value.toString(),
                                            flags & Qt::MatchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive,
                                            start.row(), flags & Qt::MatchWrap, hits, rows))
        return QAbstractItemModel::match(start, role, value, hits, flags);
    const QModelIndex parentIndex = start.parent();
    QModelIndexList found;
    found.reserve(rows.size());
    // The item answers with bare rows in search order; that order is kept, since callers take the
    // first index as the next hit.
    for (int row : rows)
        found.append(index(row, 0, parentIndex));
    return found;
}

QList<int> KaMapTreeModel::expandableRows(const QModelIndex& parent) const
{
    QList<int> rows;
    KaMapTreeDataItem* item = parent.isValid() ? itemFromIndex(parent) : nullptr;
    if (item && item->findExpandableChildRows(rows))
        return rows;
    // The item may have added rows before answering false. They are dropped, and all rows are
    // returned instead, which is slower for the caller but misses none.
    rows.clear();
    const int count = rowCount(parent);
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(row);
    return rows;
}

bool KaMapTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    KaMapTreeDataItem* item = itemFromIndex(index);
    if (!item)
        return false;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // A row without a visible name cannot be found or told apart: an
        // empty or blank name typed in the editor keeps the old one.
        if (value.toString().trimmed().isEmpty())
            return false;
        item->setName(value.toString());
    } else if (role == Qt::CheckStateRole) {
        bool ok = false;
        const int state = value.toInt(&ok);
        // Only 0, 1 and 2 are check states; a value such as 5, or one that is no number, counts as
        // unchecked.
        item->setCheckState(ok && state >= Qt::Unchecked && state <= Qt::Checked ? static_cast<Qt::CheckState>(state)
                                                                                 : Qt::Unchecked);
    } else {
        item->setData(value, role);
    }
    return true;
}

Qt::ItemFlags KaMapTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Feature rows answer without creating their item.
    auto* parentItem = static_cast<KaMapTreeDataItem*>(index.internalPointer());
    // The flags are fixed here because loading an item per visible row would defeat late creation.
    // childType is asked of the parent by row, and Qt::ItemNeverHasChildren spares the view from
    // asking for children.
    if (parentItem && isFeatureKind(parentItem->childType(index.row())))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable
               | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    KaMapTreeDataItem* item = peekItem(index);
    return item ? item->flags() : Qt::NoItemFlags;
}

bool KaMapTreeModel::canFetchMore(const QModelIndex& parent) const
{
    KaMapTreeDataItem* item = itemFromIndex(parent);
    return item && item->canFetchMore();
}

void KaMapTreeModel::fetchMore(const QModelIndex& parent)
{
    KaMapTreeDataItem* item = itemFromIndex(parent);
    if (!item)
        return;
    // The number of new rows must be known before the item changes, since beginInsertRows comes
    // first. With 100 children and 50 pending, rows 100 to 149 are announced, and the item's
    // fetchMore has to add exactly those.
    const int pending = item->pendingFetchCount();
    if (pending < 1)
        return;
    const int count = item->childCount();
    beginInsertRows(parent, count, count + pending - 1);
    item->fetchMore();
    endInsertRows();
}

QStringList KaMapTreeModel::mimeTypes() const
{
    QStringList types = QAbstractItemModel::mimeTypes();
    types << mimeType();
    return types;
}

Qt::DropActions KaMapTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Writes for each item a 32-bit count and then that many 64-bit ids, the layout readPaths takes
// apart: path {0, 5} becomes 4 + 16 = 20 bytes. Answers null when no index leads to an item;
// otherwise the caller owns the result.
QMimeData* KaMapTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QVector<KaMapTreeDataItem*> items;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.column() != 0)
            continue;
        if (KaMapTreeDataItem* item = itemFromIndex(index))
            items.append(item);
    }
    if (items.isEmpty())
        return nullptr;

    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    QStringList kinds;
    for (KaMapTreeDataItem* item : items) {
        const QVector<qint64> path = item->path();
        stream << static_cast<qint32>(path.size());
        for (qint64 id : path)
            stream << id;
        const QString kind = item->mimeType();
        if (!kinds.contains(kind))
            kinds.append(kind);
    }

    auto* data = new QMimeData;
    // The item kinds are present as formats without content, enough for a target to test with
    // hasFormat. The path stream is set last, so a kind of the same name could not leave it empty.
    for (const QString& kind : kinds)
        data->setData(kind, QByteArray());
    stampLocalData(data);
    data->setData(mimeType(), bytes);
    return data;
}

bool KaMapTreeModel::isLocalData(const QMimeData* data)
{
    // Data without the origin format yields an empty array, which never equals the token.
    return data && data->data(QString::fromLatin1(kOriginMimeType)) == processToken();
}

// Has to be called when the ids are gathered: the replacement number is the one current now, and a
// later stamp would hide a replacement that happened in between.
void KaMapTreeModel::stampLocalData(QMimeData* data)
{
    if (!data)
        return;
    data->setData(QString::fromLatin1(kOriginMimeType), processToken());
    data->setData(QString::fromLatin1(kTakenMimeType), QByteArray::number(KaFileReplacements::current()));
}

// Follows each path and answers the first file whose ids changed meaning since the data was taken,
// or an empty string. Data from another process, or without a readable number, also answers empty,
// since its number could not be compared with this process's count.
QString KaMapTreeModel::replacedSinceTaken(const QMimeData* data, const QVector<QVector<qint64>>& paths,
                                           bool lastNamesIds) const
{
    if (!isLocalData(data))
        return QString();
    bool ok = false;
    const quint64 takenAt = data->data(QString::fromLatin1(kTakenMimeType)).toULongLong(&ok);
    if (!ok)
        return QString();
    for (const QVector<qint64>& path : paths) {
        KaMapTreeDataItem* found = nullptr;
        for (KaMapTreeDataItem* root : d->roots) {
            if (!path.isEmpty() && root->id() == path.first())
                found = root;
        }
        // Each item on the way names the next by its id; the last names none
        // unless the data carries ids of rows below it.
        for (int i = 1; found && i < path.size(); ++i) {
            // Asked before the lookup, because after a replacement childViaId could find a
            // different item under the same id. For path {0, 4, 7} items 0 and 4 are asked here,
            // and item 7 only below, with lastNamesIds.
            const QString file = found->idsReplacedSince(takenAt);
            if (!file.isEmpty())
                return file;
            found = found->childViaId(path.at(i));
        }
        const QString file = found && lastNamesIds ? found->idsReplacedSince(takenAt) : QString();
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

// Answers true when the action must not go on, and has then already told the user. It therefore
// belongs to the action itself and not to canDropMimeData, which a view calls again and again
// while the mouse moves.
bool KaMapTreeModel::refusesDataTakenBeforeReplacement(const QMimeData* data, const QString& action) const
{
    if (!data || !data->hasFormat(mimeType()))
        return false;
    const QString file = replacedSinceTaken(data, readPaths(data->data(mimeType())));
    if (file.isEmpty())
        return false;
    KaFailureNotice::post(action, file, KaFailureNotice::replacedReason());
    return true;
}

// A move from another process becomes a copy, since the items its paths name live in that
// process's tree. Data without this model's format, such as plain files, keeps its action.
Qt::DropAction KaMapTreeModel::effectiveDropAction(const QMimeData* data, Qt::DropAction action)
{
    if (action == Qt::MoveAction && data && data->hasFormat(mimeType()) && !isLocalData(data))
        return Qt::CopyAction;
    return action;
}

bool KaMapTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                     const QModelIndex& parent) const
{
    if (!data || !(supportedDropActions() & action))
        return false;
    // Copied features are named by ids of this process's tree: any other
    // program may put that format on the clipboard, and a cut of it deletes.
    if (data->hasFormat(QString::fromLatin1(KA_MIME_LAYER_FEATURES)) && !isLocalData(data))
        return false;
    // Over empty space there is no item, so the default drop item is asked in its place.
    KaMapTreeDataItem* target = itemFromIndex(parent);
    if (!target)
        target = d->defaultDropItem;
    if (!target)
        return false;
    return target->isDropEnabled() && target->canDropMimeData(data);
}

bool KaMapTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (!data)
        return false;
    KaMapTreeDataItem* target = itemFromIndex(parent);
    if (!target) {
        // Outside any row, only data with URLs is passed to the default drop item; other data is
        // refused.
        if (!data->hasUrls())
            return false;
        target = d->defaultDropItem;
    }
    // The replacement check stands last because it posts a notice: a target that takes no drops is
    // refused silently first.
    if (!target || !target->isDropEnabled() || refusesDataTakenBeforeReplacement(data, tr("The drop")))
        return false;
    return target->dropData(data, row, effectiveDropAction(data, action));
}

bool KaMapTreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // An invalid parent gives no item, so roots cannot be removed this way.
    KaMapTreeDataItem* item = itemFromIndex(parent);
    if (!item || row < 0 || count < 1 || row + count > item->childCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The storage hook is called directly, since the notifications are already sent here; the
    // public removeItems is the wrapper that brackets them.
    item->_removeItems(row, count);
    endRemoveRows();
    return true;
}

// The full lookup: child() may have to create the item. Code that needs only flags or whether
// there are children uses peekItem. An invalid index or one of another model gives null.
KaMapTreeDataItem* KaMapTreeModel::itemFromIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (auto* parentItem = static_cast<KaMapTreeDataItem*>(index.internalPointer()))
        return parentItem->child(index.row());
    return index.row() < d->roots.size() ? d->roots.at(index.row()) : nullptr;
}

KaMapTreeDataItem* KaMapTreeModel::peekItem(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (auto* parentItem = static_cast<KaMapTreeDataItem*>(index.internalPointer()))
        return parentItem->peekChild(index.row());
    return index.row() < d->roots.size() ? d->roots.at(index.row()) : nullptr;
}

QModelIndex KaMapTreeModel::indexFromItem(const KaMapTreeDataItem* item) const
{
    if (!item || item->model() != this)
        return QModelIndex();
    if (KaMapTreeDataItem* parentItem = item->parent()) {
        // The row is looked up anew each time, as items do not store an index. A parent that no
        // longer lists the item, as after a take, gives a negative row and so an invalid index.
        const int row = parentItem->childRow(item);
        return row < 0 ? QModelIndex() : createIndex(row, 0, parentItem);
    }
    const int row = d->roots.indexOf(const_cast<KaMapTreeDataItem*>(item));
    return row < 0 ? QModelIndex() : createIndex(row, 0, nullptr);
}

// Walks down from the root whose id comes first, one id per level. Null as soon as a level does
// not know its id, and for an empty path.
KaMapTreeDataItem* KaMapTreeModel::item(const QVector<qint64>& path) const
{
    if (d->roots.isEmpty() || path.isEmpty())
        return nullptr;
    KaMapTreeDataItem* found = nullptr;
    for (KaMapTreeDataItem* root : d->roots) {
        if (root->id() == path.first())
            found = root;
    }
    for (int i = 1; found && i < path.size(); ++i)
        found = found->childViaId(path.at(i));
    return found;
}

KaMapTreeDataItem* KaMapTreeModel::item(int row, KaMapTreeDataItem* parent) const
{
    if (parent)
        return parent->child(row);
    return row >= 0 && row < d->roots.size() ? d->roots.at(row) : nullptr;
}

QVector<KaMapTreeDataItem*> KaMapTreeModel::rootItems() const
{
    return d->roots;
}

KaMapTreeDataItem* KaMapTreeModel::AcceptDefaultDropItem() const
{
    return d->defaultDropItem;
}

KaMapTreeDataItem* KaMapTreeModel::currentSelectItem() const
{
    return itemFromIndex(d->current);
}

void KaMapTreeModel::setCurrentSelectItem(const QModelIndex& index)
{
    // An invalid index, or one of another model, clears the current item.
    d->current = index.model() == this ? QPersistentModelIndex(index) : QPersistentModelIndex();
}

void KaMapTreeModel::setCurrentSelectItem(const KaMapTreeDataItem* item)
{
    setCurrentSelectItem(indexFromItem(item));
}

QString KaMapTreeModel::mimeType()
{
    return QStringLiteral("application/x-kalmora-treemodel");
}

// Appends to items without clearing it. Paths that lead to no item are skipped.
void KaMapTreeModel::decodeData(const QMimeData* data, QVector<KaMapTreeDataItem*>& items) const
{
    if (!data)
        return;
    QVector<KaMapTreeDataItem*> read;
    QSet<KaMapTreeDataItem*> seen;
    for (const QVector<qint64>& path : readPaths(data->data(mimeType()))) {
        KaMapTreeDataItem* found = item(path);
        // The same item written twice is moved or copied once.
        if (found && !seen.contains(found)) {
            seen.insert(found);
            read.append(found);
        }
    }

    // A folder dragged together with one of its descendants travels alone.
    QVector<KaMapTreeDataItem*> topMost;
    for (KaMapTreeDataItem* candidate : read) {
        bool hasAncestor = false;
        // Looks at every ancestor, not just the parent: with A and its grandchild C in the data, C
        // is left out even if the folder between them was not dragged.
        for (KaMapTreeDataItem* up = candidate->parent(); up && !hasAncestor; up = up->parent())
            hasAncestor = seen.contains(up);
        if (!hasAncestor)
            topMost.append(candidate);
    }
    // Paths A, B, C come out as C, B, A, so a caller inserting them one by one at the same row
    // ends up with A, B, C.
    std::reverse(topMost.begin(), topMost.end());
    items += topMost;
}

namespace
{
// An item is shown when the chain from it up to a root is intact; detached
// subtrees (taken by a command) change without row notifications.
bool isAttached(const KaMapTreeDataItem* item, const QVector<KaMapTreeDataItem*>& roots)
{
    for (; item; item = item->parent()) {
        KaMapTreeDataItem* parent = item->parent();
        if (!parent)
            return roots.contains(const_cast<KaMapTreeDataItem*>(item));
        if (parent->childRow(item) < 0)
            return false;
    }
    return false;
}
}

// A root belongs to the model's root list, which no insertion takes it out
// of: inserted as a child it would be owned twice. An item inserted below
// itself would make a cycle. Both are refused.
bool KaMapTreeModel::canTakeItems(const KaMapTreeDataItem* parent, const QVector<KaMapTreeDataItem*>& items) const
{
    for (KaMapTreeDataItem* item : items) {
        if (!item || d->roots.contains(item))
            return false;
        for (const KaMapTreeDataItem* up = parent; up; up = up->parent()) {
            if (up == item)
                return false;
        }
    }
    return true;
}

// Common path of insertItems and undoTakeItem, which differ only in the hook. Refusals come before
// any notification, so a refused call leaves views untouched.
bool KaMapTreeModel::insertThrough(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                   bool (KaMapTreeDataItem::*hook)(int, const QVector<KaMapTreeDataItem*>&))
{
    if (!parent || items.isEmpty() || !canTakeItems(parent, items))
        return false;
    const int count = parent->childCount();
    // A row outside 0 to count means the end; the announced range must match where the hook puts
    // the items.
    if (row < 0 || row > count)
        row = count;
    // A detached top item has no index, and an invalid parent index means the root level to a
    // view: notifying here would announce new roots that do not exist.
    if (!isAttached(parent, d->roots))
        return (parent->*hook)(row, items);
    beginInsertRows(indexFromItem(parent), row, row + items.size() - 1);
    const bool ok = (parent->*hook)(row, items);
    endInsertRows();
    return ok;
}

bool KaMapTreeModel::insertItems(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items)
{
    return insertThrough(parent, row, items, &KaMapTreeDataItem::_insertItems);
}

bool KaMapTreeModel::insertItem(KaMapTreeDataItem* parent, int row, KaMapTreeDataItem* item)
{
    return insertItems(parent, row, QVector<KaMapTreeDataItem*>{item});
}

bool KaMapTreeModel::appendItem(KaMapTreeDataItem* parent, KaMapTreeDataItem* item)
{
    // The null test has to come first, as childCount is called before insertItem could refuse the
    // parent.
    return parent && insertItem(parent, parent->childCount(), item);
}

bool KaMapTreeModel::undoTakeItem(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items)
{
    return insertThrough(parent, row, items, &KaMapTreeDataItem::_undoTakeItem);
}

// Hands the items to the caller; a range reaching past the children takes nothing and answers
// empty. A detached parent gives up its rows without notifications, as in insertThrough.
KaTakenItems KaMapTreeModel::take(KaMapTreeDataItem* parent, int row, int count)
{
    if (!parent || row < 0 || count <= 0 || row + count > parent->childCount())
        return {};
    if (!isAttached(parent, d->roots))
        return KaTakenItems(parent->_take(row, count));
    beginRemoveRows(indexFromItem(parent), row, row + count - 1);
    KaTakenItems taken(parent->_take(row, count));
    endRemoveRows();
    return taken;
}

// Runs change exactly once on either path and only adds the notifications. The caller vouches that
// change removes just these rows, and that it does not announce them itself.
void KaMapTreeModel::removeRowsAround(KaMapTreeDataItem* parent, int row, int count,
                                      const std::function<void()>& change)
{
    if (!parent || count <= 0 || !isAttached(parent, d->roots)) {
        change();
        return;
    }
    beginRemoveRows(indexFromItem(parent), row, row + count - 1);
    change();
    endRemoveRows();
}

void KaMapTreeModel::insertRowsAround(KaMapTreeDataItem* parent, int row, int count,
                                      const std::function<void()>& change)
{
    if (!parent || count <= 0 || !isAttached(parent, d->roots)) {
        change();
        return;
    }
    beginInsertRows(indexFromItem(parent), row, row + count - 1);
    change();
    endInsertRows();
}

// Here to is the row the item has after the move.
void KaMapTreeModel::moveRowAround(KaMapTreeDataItem* parent, int row, int to, const std::function<void()>& change)
{
    if (!parent || row == to || !isAttached(parent, d->roots)) {
        change();
        return;
    }
    // beginMoveRows counts the destination before the row leaves.
    const QModelIndex at = indexFromItem(parent);
    // Moving row 1 to 3 passes 4, the row before which it lands while still counted; moving 3 to 1
    // passes 1. When Qt refuses the move, endMoveRows must not follow, so change runs alone.
    if (!beginMoveRows(at, row, row, at, to > row ? to + 1 : to)) {
        change();
        return;
    }
    change();
    endMoveRows();
}

// A true move keeps persistent indexes and selection on the row, which removing and inserting
// would lose. The announcement covers both steps, so take and put run between one begin and one
// end.
void KaMapTreeModel::moveRowAcross(KaMapTreeDataItem* from, int row, KaMapTreeDataItem* to, int at,
                                   const std::function<void()>& take, const std::function<void()>& put)
{
    if (from && to && from != to && isAttached(from, d->roots) && isAttached(to, d->roots)
        && beginMoveRows(indexFromItem(from), row, row, indexFromItem(to), at)) {
        take();
        put();
        endMoveRows();
        return;
    }
    // A parent not shown: the row leaves one and comes into the other.
    removeRowsAround(from, row, 1, take);
    // The index of the new parent is worked out only now, after the row has left, since the
    // removal may have shifted it.
    insertRowsAround(to, at, 1, put);
}

void KaMapTreeModel::removeItems(KaMapTreeDataItem* parent, int row, int count)
{
    if (parent)
        removeRows(row, count, indexFromItem(parent));
}

void KaMapTreeModel::removeItem(KaMapTreeDataItem* parent, int row)
{
    removeItems(parent, row, 1);
}

void KaMapTreeModel::removeItem(KaMapTreeDataItem* parent, KaMapTreeDataItem* child)
{
    // A child that is not below parent gives a negative row, which removeRows refuses.
    if (parent)
        removeItems(parent, parent->childRow(child), 1);
}

void KaMapTreeModel::itemNotifyDataChanged(const KaMapTreeDataItem* item, QVector<int> roles)
{
    // Nothing would be told: the row need not be looked up.
    if (signalsBlocked())
        return;
    const QModelIndex index = indexFromItem(item);
    // Detached items have no valid index and stay silent. An empty list of roles tells views that
    // any role may have changed.
    if (index.isValid())
        emit dataChanged(index, index, roles);
}

// Sends the notification alone and changes no item. Row 4 with count 2 announces rows 4 to 5, and
// a null parent stands for the root level.
void KaMapTreeModel::itemNotifyInsertRow(int row, int count, const KaMapTreeDataItem* parent)
{
    if (count < 1 || row < 0)
        return;
    beginInsertRows(indexFromItem(parent), row, row + count - 1);
    endInsertRows();
}

void KaMapTreeModel::itemNotifyRemoveRow(int row, int count, const KaMapTreeDataItem* parent)
{
    if (count < 1 || row < 0)
        return;
    beginRemoveRows(indexFromItem(parent), row, row + count - 1);
    endRemoveRows();
}

void KaMapTreeModel::itemNotifyDropFiles(KaMapTreeDataItem* item, int row, const QStringList& files)
{
    if (!item || files.isEmpty())
        return;
    // A row out of range, such as the -1 of a drop onto the item itself, becomes the end, so
    // receivers of the signal get a row they can insert at.
    if (row < 0 || row > item->childCount())
        row = item->childCount();
    emit sigDropFiles(item, row, files);
}
