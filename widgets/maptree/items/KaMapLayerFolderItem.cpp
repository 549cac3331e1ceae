/*
 * A tree folder whose rows mirror the entries of a layer catalogue, reached through a provider
 * that is asked for up the chain of parent folders. Inserts, removals and undo are written to the
 * catalogue in one transaction, and a refused insert leaves placeholders in the announced rows
 * until the public call drops them. In the other direction followCatalogue() moves, adds and
 * removes rows until they match the file. The rows live in m_children, which may hold placeholders
 * that walks over it have to reckon with. m_refusedCount and m_removalWritten carry state between
 * a public call and the storage hook it leads to.
 */
#include "KaMapLayerFolderItem.h"

#include "KaCoreModule.h"
#include "KaCopyItemCommand.h"
#include "KaCutItemCommand.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QDebug>
#include <QMimeData>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace
{
// Null counts as a placeholder too, so an item that fails this test can be dereferenced.
bool isPlaceholder(const KaMapTreeDataItem* item)
{
    return !item || item->type() == E_KA_TREE_ITEM_NONE;
}
}

KaMapLayerFolderItem::KaMapLayerFolderItem(qint64 id, const QString& name, TreeItemType type)
    : KaMapTreeDataItem(type, name)
{
    KaMapTreeDataItem::setId(id);
    setCheckable(true);
    setDragEnabled(true);
    setDropEnabled(true);
    setFolderIcon(QStringLiteral(":/Resource/layer_folder_close.png"),
                  QStringLiteral(":/Resource/layer_folder_open.png"));
}

// Only the base is copied, so a clone starts without rows and load() fills them from the
// catalogue. Sharing the child pointers would make two folders delete the same items.
KaMapLayerFolderItem::KaMapLayerFolderItem(const KaMapLayerFolderItem& other)
    : KaMapTreeDataItem(other)
{
}

// Frees what still stands in m_children, so an item that is to outlive the folder must have left
// the list before.
KaMapLayerFolderItem::~KaMapLayerFolderItem()
{
    deleteChildren();
}

void KaMapLayerFolderItem::deleteChildren()
{
    qDeleteAll(m_children);
    m_children.clear();
}

void KaMapLayerFolderItem::setFolderIcon(const QString& closed, const QString& open)
{
    QIcon icon;
    // Qt's tree views draw the Off image for a collapsed row and the On image for an expanded one.
    // The Selected images are given as well, so that Qt does not make a tinted one of its own.
    icon.addFile(closed, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(closed, QSize(), QIcon::Selected, QIcon::Off);
    if (!open.isEmpty()) {
        icon.addFile(open, QSize(), QIcon::Normal, QIcon::On);
        icon.addFile(open, QSize(), QIcon::Selected, QIcon::On);
    }
    KaMapTreeDataItem::setIcon(icon);
}

void KaMapLayerFolderItem::setName(const QString& name)
{
    KaMapKaLayersProvider* provider = layersProvider();
    if (!provider || !provider->UpdateName(static_cast<int>(id()), name))
        return;
    KaMapTreeDataItem::setName(name);
}

// Ignored on purpose of the folder look: setFolderIcon() reaches the base setter directly and is
// the way to change the icon.
void KaMapLayerFolderItem::setIcon(const QIcon&)
{
}

void KaMapLayerFolderItem::setCheckState(Qt::CheckState state)
{
    // The catalogue first: a state it refused (it has told the user) is not
    // shown, nor passed on to the entries below.
    KaMapKaLayersProvider* provider = layersProvider();
    // A state that is already shown is not written again, but still goes on to the base call.
    // Without a provider only the tree changes.
    if (provider && state != checkState() && !provider->setCheckState(id(), state))
        return;
    KaMapTreeDataItem::setCheckState(state);
}

int KaMapLayerFolderItem::childCount() const
{
    return m_children.size();
}

int KaMapLayerFolderItem::childRow(const KaMapTreeDataItem* child)
{
    return child ? m_children.indexOf(const_cast<KaMapTreeDataItem*>(child)) : -1;
}

KaMapTreeDataItem* KaMapLayerFolderItem::child(int row)
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

// Looks at direct children only, not into subfolders.
KaMapTreeDataItem* KaMapLayerFolderItem::childViaId(qint64 id)
{
    for (KaMapTreeDataItem* item : m_children) {
        if (!isPlaceholder(item) && item->id() == id)
            return item;
    }
    return nullptr;
}

// The question climbs from parent to parent; a folder without one answers with an empty string.
QString KaMapLayerFolderItem::idsReplacedSince(quint64 takenAt) const
{
    return parent() ? parent()->idsReplacedSince(takenAt) : QString();
}

KaMapTreeDataItem* KaMapLayerFolderItem::clone() const
{
    return new KaMapLayerFolderItem(*this);
}

QStringList KaMapLayerFolderItem::acceptDropMimeTypes()
{
    return KaMapTreeItemKinds::acceptedDropMimeTypes(type());
}

bool KaMapLayerFolderItem::canDropMimeData(const QMimeData* data)
{
    return KaMapTreeItemKinds::canDropMimeData(data, acceptDropMimeTypes());
}

QString KaMapLayerFolderItem::mimeType()
{
    return itemMimeType();
}

QString KaMapLayerFolderItem::itemMimeType()
{
    return KaMapTreeItemKinds::layerFolderMimeType();
}

void KaMapLayerFolderItem::load()
{
    auto* folderParent = dynamic_cast<KaMapLayerFolderItem*>(parent());
    // The provider comes from the parent, so the item must be parented before load() or nothing
    // happens.
    KaMapKaLayersProvider* provider = folderParent ? folderParent->layersProvider() : nullptr;
    if (!provider)
        return;
    // The stored state is shown as it is: nothing handed down or up.
    setAutoTristate(false);
    KaMapTreeDataItem::setCheckState(provider->checkState(id()));
    setAutoTristate(true);
    // Rows are read only into an empty folder; a second load() would otherwise show each entry
    // twice.
    if (m_children.isEmpty())
        initChild();
}

QList<KaLayer*> KaMapLayerFolderItem::layers(bool checkedOnly)
{
    QList<KaLayer*> result;
    for (KaMapTreeDataItem* item : m_children) {
        // A subfolder is searched whatever its own check state: checkedOnly is applied to the
        // layer rows, where PartiallyChecked passes as checked.
        if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item)) {
            result += folder->layers(checkedOnly);
            continue;
        }
        if (auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item)) {
            if (!checkedOnly || vectorItem->checkState() != Qt::Unchecked)
                result.append(vectorItem->layer());
        }
    }
    return result;
}

qint64 KaMapLayerFolderItem::layerId() const
{
    return id();
}

// A folder outside the tree finds no provider. The methods here take that as "no catalogue" and
// either do nothing or change the tree alone.
KaMapKaLayersProvider* KaMapLayerFolderItem::layersProvider() const
{
    auto* folderParent = dynamic_cast<KaMapLayerFolderItem*>(parent());
    return folderParent ? folderParent->layersProvider() : nullptr;
}

// The base version is named explicitly: this class's own _insertItems() would file the item in the
// catalogue and add a row.
void KaMapLayerFolderItem::setParentOf(KaMapTreeDataItem* item)
{
    // The framework's storage hook only parents the items (and stores none).
    KaMapTreeDataItem::_insertItems(0, QVector<KaMapTreeDataItem*>{item});
}

// The item comes back without a parent and belongs to the caller. An entry type not listed gives
// null, which callers skip.
KaMapTreeDataItem* KaMapLayerFolderItem::createCatalogueItem(const KaMapKaLayers& entry)
{
    switch (entry.LayersType()) {
    case KaMapCore::E_KA_LAYERS_FOLDER:
        return new KaMapLayerFolderItem(entry.FID(), entry.name(), E_KA_TREE_ITEM_LAYER_FOLDER);
    case KaMapCore::E_KA_LAYERS_POINT:
    case KaMapCore::E_KA_LAYERS_LINE:
    case KaMapCore::E_KA_LAYERS_POLYGON:
    case KaMapCore::E_KA_LAYERS_MIXED:
        return new KaMapLayerItem(entry.FID(), entry.name(), KaMapTreeItemKinds::convertLayerType(entry.LayersType()));
    default:
        return nullptr;
    }
}

void KaMapLayerFolderItem::initChild()
{
    KaMapKaLayersProvider* provider = layersProvider();
    if (!provider)
        return;
    QVector<KaMapTreeDataItem*> items;
    for (const KaMapKaLayers& entry : provider->layers(static_cast<int>(layerId()))) {
        KaMapTreeDataItem* item = createCatalogueItem(entry);
        if (!item)
            continue;
        // Parent first, load second: load() finds the provider through the parent. For a subfolder
        // it leads back into initChild(), so the whole branch is read depth first.
        setParentOf(item);
        item->load();
        items.append(item);
    }
    // This merely extends the list and announces no rows to the model.
    _appendChild(items);
}

bool KaMapLayerFolderItem::showsEntry(const KaMapTreeDataItem* item, const KaMapKaLayers& entry,
                                      KaMapKaLayersProvider* provider)
{
    if (isPlaceholder(item) || !entry.isValid() || item->id() != entry.FID())
        return false;
    // A folder is nothing but its id and name; a layer is its file.
    if (entry.LayersType() == KaMapCore::E_KA_LAYERS_FOLDER)
        return item->type() == E_KA_TREE_ITEM_LAYER_FOLDER && item->name() == entry.name();
    // A layer's name is not compared, so a renamed layer keeps its item and followEntries()
    // corrects the name. A renamed folder no longer matches: it gets a new row, and the layers
    // below are carried over to it.
    const auto* layerItem = dynamic_cast<const KaMapLayerItem*>(item);
    return layerItem && item->type() == KaMapTreeItemKinds::convertLayerType(entry.LayersType())
           && layerItem->filePath() == KaMapLayerItem::layerFilePath(provider, entry.FID());
}

// Makes the rows of this branch match the file in two passes. Items that leave the tree are
// appended to gone and not deleted, so the caller has to take care of them. Kept items are
// gathered below this folder only: for an entry moved between two folders, call it on one that
// contains both, or the entry gets a new item and loses its old one.
void KaMapLayerFolderItem::followCatalogue(QVector<KaMapTreeDataItem*>& gone)
{
    KaMapKaLayersProvider* provider = layersProvider();
    if (!provider)
        return;
    // Items of entries the file still holds, wherever it files them now: an
    // entry moved to another folder keeps its item there too.
    QHash<qint64, KaMapTreeDataItem*> kept;
    collectKept(provider, kept);
    followEntries(gone, kept);
    // Rows the file does not hold here went last; they leave now, after the
    // kept items among and below them went where the file files them.
    kept.clear();
    followEntries(gone, kept);
}

void KaMapLayerFolderItem::collectKept(KaMapKaLayersProvider* provider, QHash<qint64, KaMapTreeDataItem*>& kept)
{
    for (KaMapTreeDataItem* item : qAsConst(m_children)) {
        if (isPlaceholder(item))
            continue;
        bool deleted = false;
        const int id = static_cast<int>(item->id());
        // exist() also finds entries marked as deleted, hence the second test. The item must match
        // its entry as well, as a changed file path calls for a new item.
        if (provider->exist(id, deleted) && !deleted && showsEntry(item, provider->layer(id), provider))
            kept.insert(item->id(), item);
        // Searched even if the folder itself is not kept: a folder that vanished from the file may
        // hold entries that were moved elsewhere.
        if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item))
            folder->collectKept(provider, kept);
    }
}

// Brings the rows of one folder, and through recursion those of its subfolders, into the order of
// the file. With a filled kept it moves and adds rows; with an empty one it first removes the rows
// that match no entry.
void KaMapLayerFolderItem::followEntries(QVector<KaMapTreeDataItem*>& gone,
                                         const QHash<qint64, KaMapTreeDataItem*>& kept)
{
    KaMapKaLayersProvider* provider = layersProvider();
    if (!provider)
        return;
    const QList<KaMapKaLayers> entries = provider->layers(static_cast<int>(layerId()));
    // The search starts at the row being filled, so rows already placed are not matched a second
    // time.
    const auto shownAt = [&](const KaMapKaLayers& entry, int from) {
        for (int row = from; row < m_children.size(); ++row)
            if (showsEntry(m_children.at(row), entry, provider))
                return row;
        return -1;
    };
    // While kept items are moved, rows of other entries stay (they may hold
    // kept items); they leave in the pass that has none.
    for (int row = m_children.size() - 1; row >= 0 && kept.isEmpty(); --row) {
        KaMapTreeDataItem* item = m_children.at(row);
        if (isPlaceholder(item) || std::any_of(entries.cbegin(), entries.cend(), [&](const KaMapKaLayers& entry) {
                return showsEntry(item, entry, provider);
            }))
            continue;
        // Qt wants a list changed between the begin and end signals of a row change, so the change
        // is handed to the model as a function. Without a model it is simply carried out.
        if (model())
            model()->removeRowsAround(this, row, 1, [this, row]() { m_children.removeAt(row); });
        else
            m_children.removeAt(row);
        gone.append(item);
    }
    // Shows the stored state without passing it to neighbours: auto tristate is off meanwhile, and
    // the base setter is named because the virtual one would write to the catalogue.
    const auto showState = [provider](KaMapTreeDataItem* item) {
        const Qt::CheckState state = provider->checkState(item->id());
        if (item->checkState() != state) {
            item->setAutoTristate(false);
            item->KaMapTreeDataItem::setCheckState(state);
            item->setAutoTristate(true);
        }
    };
    // The rows in the file's order; placeholders of a move under way stay
    // where they stand.
    int row = 0;
    // Rows before row are settled, and each entry fills the next one. With rows A, B, C and
    // entries C, A: C moves from 2 to 0, giving C, A, B; A already stands at 1; B is left behind
    // at the end and goes in the pass with an empty kept.
    for (const KaMapKaLayers& entry : entries) {
        while (row < m_children.size() && isPlaceholder(m_children.at(row)))
            ++row;
        KaMapTreeDataItem* item = nullptr;
        const int at = shownAt(entry, row);
        if (at >= 0) {
            // at cannot be smaller than row, so a row only ever moves up here.
            if (at != row) {
                const auto move = [this, at, row]() { m_children.move(at, row); };
                if (model())
                    model()->moveRowAround(this, at, row, move);
                else
                    move();
            }
            item = m_children.at(row);
        } else if (KaMapTreeDataItem* elsewhere = kept.value(entry.FID())) {
            // If the move is refused, item stays null and a new item is made for the entry below.
            if (moveHere(elsewhere, row))
                item = elsewhere;
        }
        if (item) {
            ++row;
            // Only layer rows can differ here, since a folder matches by name too. The base setter
            // keeps the file's own name from being written back to it.
            if (item->name() != entry.name())
                item->KaMapTreeDataItem::setName(entry.name());
            showState(item);
            if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item))
                folder->followEntries(gone, kept);
            continue;
        }
        item = createCatalogueItem(entry);
        if (!item)
            continue;
        // Needed before the state is shown or the item loaded, as both reach the provider through
        // the parent.
        setParentOf(item);
        // A new folder's rows follow the file like these: an entry it now
        // holds may have an item elsewhere.
        auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item);
        if (folder)
            showState(folder);
        else
            item->load();
        const auto insert = [this, item, row]() { m_children.insert(row, item); };
        // A new folder gets its row before its own entries are followed, so that the model already
        // knows it when kept items are moved into it.
        if (model())
            model()->insertRowsAround(this, row, 1, insert);
        else
            insert();
        ++row;
        if (folder)
            folder->followEntries(gone, kept);
    }
}

// Takes an item over from another folder together with everything below it. False means that
// nothing was changed.
bool KaMapLayerFolderItem::moveHere(KaMapTreeDataItem* item, int row)
{
    auto* from = dynamic_cast<KaMapLayerFolderItem*>(item->parent());
    if (!from || from == this)
        return false;
    // An item must not move into itself or its own branch: with folder 4 inside folder 3, moving 3
    // into 4 would cut both off from the tree.
    for (const KaMapTreeDataItem* up = this; up; up = up->parent())
        if (up == item)
            return false;
    const int at = from->m_children.indexOf(item);
    if (at < 0)
        return false;
    // Two separate steps, so that the model can announce both ends as one move. The folders
    // differ, so removing at one index does not shift the other.
    const auto take = [from, at]() { from->m_children.removeAt(at); };
    const auto put = [this, item, row]() {
        m_children.insert(row, item);
        setParentOf(item);
    };
    if (model())
        model()->moveRowAcross(from, at, this, row, take, put);
    else {
        take();
        put();
    }
    return true;
}

void KaMapLayerFolderItem::_appendChild(const QVector<KaMapTreeDataItem*>& items)
{
    m_children += items;
}

// Finds the entry after which the catalogue is to file something placed at row; -1 means there is
// none before it. With rows 4, placeholder, 9 and row 2, the placeholder is passed over and 4 is
// returned. Items in skip are about to move themselves and so are no fixed point.
int KaMapLayerFolderItem::previousCatalogueId(int row, const QVector<KaMapTreeDataItem*>& skip) const
{
    for (int r = qMin(row, m_children.size()) - 1; r >= 0; --r) {
        KaMapTreeDataItem* item = m_children.at(r);
        if (isPlaceholder(item) || skip.contains(item))
            continue;
        return static_cast<int>(item->id());
    }
    return -1;
}

bool KaMapLayerFolderItem::insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // Cleared first, so that a failure without placeholders does not drop rows counted by an
    // earlier call.
    m_refusedCount = 0;
    const bool inserted = KaMapTreeDataItem::insertItems(row, items);
    if (!inserted)
        dropRefusedRows();
    return inserted;
}

void KaMapLayerFolderItem::fillRefusedRows(int row, int count)
{
    // The model has announced the rows: placeholders fill them until the
    // public call removes them right after.
    for (int i = 0; i < count; ++i) {
        auto* placeholder = new KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString());
        setParentOf(placeholder);
        m_children.insert(row, placeholder);
    }
    m_refusedRow = row;
    m_refusedCount = count;
}

void KaMapLayerFolderItem::dropRefusedRows()
{
    if (m_refusedCount <= 0)
        return;
    const int first = m_refusedRow;
    const int count = m_refusedCount;
    // Reset before the removal, so that a further call finds nothing to drop.
    m_refusedCount = 0;
    const QModelIndex self = index();
    // Through the model when the folder has a valid index, so that views hear of it; otherwise
    // straight from the list. Either way the rows hold nothing but placeholders.
    if (model() && self.isValid())
        model()->removeRows(first, count, self);
    else
        _removeItems(first, count);
}

bool KaMapLayerFolderItem::undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    m_refusedCount = 0;
    // Tells two failures apart. If the hook refuses, inTree stays false and placeholders have to
    // go; if the hook succeeds and the commit fails, the real rows are already in the tree and
    // have to be taken out again.
    bool inTree = false;
    const bool back = inOneWrite([&]() {
        inTree = KaMapTreeDataItem::undoTakeItem(row, items);
        return inTree;
    });
    if (!back)
        dropRefusedRows();
    // The catalogue refused the commit: the rows leave the tree again.
    if (!back && inTree)
        takeUnwritten(qBound(0, row, childCount()), items);
    return back;
}

bool KaMapLayerFolderItem::inOneWrite(const std::function<bool()>& write)
{
    KaMapKaLayersProvider* provider = layersProvider();
    // Without a catalogue the base class decides how the write is run.
    return provider ? provider->inOneTransaction(write) : KaMapTreeDataItem::inOneWrite(write);
}

QVector<KaMapTreeDataItem*> KaMapLayerFolderItem::takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // Keeps _take() from removing the entries in the catalogue, which the undone write has left as
    // they were.
    m_removalWritten = true;
    // Whoever held the items before the undone write holds them still.
    const QVector<KaMapTreeDataItem*> taken = KaMapTreeDataItem::take(row, items.size()).release();
    m_removalWritten = false;
    return taken;
}

bool KaMapLayerFolderItem::undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // With the flag set, _undoTakeItem() sees no provider: the rows return to the tree and the
    // catalogue is not touched.
    m_removalWritten = true;
    const bool back = KaMapTreeDataItem::undoTakeItem(row, items);
    m_removalWritten = false;
    return back;
}

// Files the items in the catalogue one after the other from the row, all or
// nothing: a refused step undoes the steps before it, and the items stay as
// they were.
bool KaMapLayerFolderItem::fileItems(const QVector<KaMapTreeDataItem*>& items, int row, QVector<int>& newIds,
                                     QVector<bool>& made)
{
    // An id of -1 stands for "no new entry". Items with a parent are moved and keep it; those
    // without one are copied if the catalogue knows their id, or else inserted, and just the
    // inserted ones are marked in made.
    newIds = QVector<int>(items.size(), -1);
    made = QVector<bool>(items.size(), false);
    KaMapKaLayersProvider* provider = layersProvider();
    // Without a catalogue there is nothing to refuse, so the tree may take the items.
    if (!provider)
        return true;
    const int parentId = static_cast<int>(layerId());

    // Where each moved item stands now, to put it back on failure.
    struct Place
    {
        int parentId;
        int previousId;
    };
    QVector<Place> oldPlaces(items.size(), Place{-1, -1});
    // Noted before the first write, while the tree still shows the old order.
    for (int i = 0; i < items.size(); ++i) {
        auto* oldParent = dynamic_cast<KaMapLayerFolderItem*>(items.at(i)->parent());
        if (oldParent)
            oldPlaces[i] = Place{static_cast<int>(oldParent->layerId()),
                                 oldParent->previousCatalogueId(oldParent->childRow(items.at(i)))};
    }

    auto rollBack = [&](int done) {
        // First to last, because an item's old neighbour may have been moved too and must be back
        // before it. With rows 2, 5, 6 and the last two moved in that order, 5 returns behind 2
        // and then 6 behind 5.
        for (int i = 0; i < done; ++i) {
            KaMapTreeDataItem* item = items.at(i);
            if (item->parent()) {
                provider->UpdateIndex(static_cast<int>(item->id()), oldPlaces.at(i).parentId,
                                      oldPlaces.at(i).previousId);
            } else if (newIds.at(i) != -1) {
                // Relies on the layer types ranking above the folder type. If deleteLayer()
                // declines, the entry is removed like a folder's.
                const bool isLayer = KaMapTreeItemKinds::convertItemType(item->type()) > KaMapCore::E_KA_LAYERS_FOLDER;
                if (!(isLayer && provider->deleteLayer(newIds.at(i))))
                    provider->remove(newIds.at(i));
                // The entry is withdrawn, so its id must not reach an item.
                newIds[i] = -1;
            }
        }
    };

    // Each item is filed behind the one before. Items 8 and 3 dropped after entry 4 give: 8 behind
    // 4, then 3 behind 8.
    int previousId = previousCatalogueId(row, items);
    for (int i = 0; i < items.size(); ++i) {
        KaMapTreeDataItem* item = items.at(i);
        const int itemId = static_cast<int>(item->id());
        // A parent means that the item is already in a tree, so its entry is moved and keeps its
        // id.
        if (item->parent()) {
            if (!provider->UpdateIndex(itemId, parentId, previousId)) {
                qDebug() << "[KaMapLayerFolderItem::insert]:move refused:" << itemId;
                rollBack(i);
                return false;
            }
            previousId = itemId;
            continue;
        }
        bool deleted = false;
        int newId = -1;
        if (itemId != -1 && provider->exist(itemId, deleted)) {
            newId = provider->copy(itemId, parentId, previousId);
        } else {
            made[i] = true;
            newId = provider->insert(
                item->name(),
                static_cast<KaMapCore::E_KA_LAYERS_TYPE>(KaMapTreeItemKinds::convertItemType(item->type())), parentId,
                previousId);
        }
        // -1 would file the item at the catalogue's top level.
        if (newId == -1) {
            // Only the items before i were filed, so rollBack() gets i and leaves this one out.
            qDebug() << "[KaMapLayerFolderItem::insert]:catalogue refused:" << item->name();
            rollBack(i);
            return false;
        }
        newIds[i] = newId;
        previousId = newId;
    }
    return true;
}

// Writes the catalogue first and touches the tree only after that has succeeded, so on a refusal
// the items keep their parents, ids and old rows.
bool KaMapLayerFolderItem::_insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    row = qBound(0, row, m_children.size());
    QVector<int> newIds;
    QVector<bool> made;
    // All items in one write of the catalogue: a kill files all or none.
    if (!inOneWrite([&]() { return fileItems(items, row, newIds, made); })) {
        fillRefusedRows(row, items.size());
        return false;
    }

    const bool hasCatalogue = layersProvider() != nullptr;
    for (int i = 0; i < items.size(); ++i) {
        KaMapTreeDataItem* item = items.at(i);
        if (KaMapTreeDataItem* oldParent = item->parent()) {
            // The old row keeps a placeholder until the source rows are removed.
            if (auto* oldFolder = dynamic_cast<KaMapLayerFolderItem*>(oldParent)) {
                const int oldRow = oldFolder->m_children.indexOf(item);
                // The placeholder keeps the old folder's row count unchanged. Moving A to row 3 in
                // A, B, C gives placeholder, B, C, A; once the source row is removed, A stands at
                // row 2.
                if (oldRow >= 0) {
                    auto* placeholder = new KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString());
                    oldFolder->setParentOf(placeholder);
                    oldFolder->m_children[oldRow] = placeholder;
                }
            }
            setParentOf(item);
        } else {
            setParentOf(item);
            // The new id has to be set before load(), which reads the entry by id. Without a
            // catalogue the ids in newIds are all -1 and the item keeps its own.
            if (hasCatalogue)
                item->setId(newIds.at(i));
            // Only a layer filed as new here gets a file made for it.
            if (auto* layerItem = dynamic_cast<KaMapLayerItem*>(item))
                layerItem->setMakesFile(hasCatalogue && made.at(i));
            item->load();
        }
        // Adding i keeps the items in the order they were given.
        m_children.insert(row + i, item);
    }
    return true;
}

// Frees placeholders alone. Other items leave the list alive, since a moved item may stand in
// another folder by now or be held by an undo command.
void KaMapLayerFolderItem::_removeItems(int row, int count)
{
    const QVector<KaMapTreeDataItem*> taken = _take(row, count);
    for (KaMapTreeDataItem* item : taken) {
        if (isPlaceholder(item))
            delete item;
    }
}

KaTakenItems KaMapLayerFolderItem::take(int row, int count)
{
    KaMapKaLayersProvider* provider = layersProvider();
    // Leaves an empty or invalid range, and a folder without a catalogue, to the base class.
    if (!provider || row < 0 || row >= m_children.size() || count < 1)
        return KaMapTreeDataItem::take(row, count);
    count = qMin(count, m_children.size() - row);
    // All entries in one write, or none: all rows stay.
    const bool removed = provider->inOneTransaction([&]() {
        for (int i = row; i < row + count; ++i) {
            KaMapTreeDataItem* item = m_children.at(i);
            if (isPlaceholder(item) || !item->parent() || !item->model())
                continue;
            if (!provider->remove(static_cast<int>(item->id())))
                return false;
        }
        return true;
    });
    if (!removed)
        return {};
    // The entries are gone already: the flag keeps _take(), which the base call leads to, from
    // removing them again.
    m_removalWritten = true;
    KaTakenItems taken = KaMapTreeDataItem::take(row, count);
    m_removalWritten = false;
    return taken;
}

QVector<KaMapTreeDataItem*> KaMapLayerFolderItem::_take(int row, int count)
{
    QVector<KaMapTreeDataItem*> taken;
    if (row < 0 || row >= m_children.size() || count < 1)
        return taken;
    count = qMin(count, m_children.size() - row);
    KaMapKaLayersProvider* provider = m_removalWritten ? nullptr : layersProvider();
    for (int i = 0; i < count; ++i) {
        // The same index each time, because the rows after it move up by one. Placeholders are
        // taken along and appear in the result.
        KaMapTreeDataItem* item = m_children.takeAt(row);
        if (provider && !isPlaceholder(item) && item->parent() && item->model())
            provider->remove(static_cast<int>(item->id()));
        taken.append(item);
    }
    return taken;
}

bool KaMapLayerFolderItem::_undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // With the removal flag set the provider counts as absent, and the loop that writes to the
    // catalogue is skipped.
    KaMapKaLayersProvider* provider = m_removalWritten ? nullptr : layersProvider();
    row = qBound(0, row, m_children.size());
    const int parentId = static_cast<int>(layerId());
    // The catalogue first, each entry after the one before: a refusal leaves
    // the rows out (undoTakeItem takes back what was written).
    int previousId = previousCatalogueId(row);
    // Stays -1 for placeholders and when no catalogue is written; such items keep the id they
    // have.
    QVector<int> newIds(items.size(), -1);
    for (int i = 0; provider && i < items.size(); ++i) {
        KaMapTreeDataItem* item = items.at(i);
        if (isPlaceholder(item))
            continue;
        const int itemId = static_cast<int>(item->id());
        bool deleted = false;
        bool filed = false;
        if (itemId != -1 && provider->exist(itemId, deleted)) {
            // The row follows the sibling the tree shows, wherever it was
            // taken from (a move's undo takes it from the target).
            filed = (!deleted || provider->undoDelete(itemId)) && provider->UpdateIndex(itemId, parentId, previousId);
            newIds[i] = itemId;
        } else {
            // The catalogue no longer knows the id, so the item is filed afresh and takes the new
            // id further down.
            newIds[i] = provider->insert(
                item->name(),
                static_cast<KaMapCore::E_KA_LAYERS_TYPE>(KaMapTreeItemKinds::convertItemType(item->type())), parentId,
                previousId);
            filed = newIds.at(i) != -1;
        }
        if (!filed) {
            // The count is that of all items, placeholders included, because that many rows were
            // announced.
            fillRefusedRows(row, items.size());
            return false;
        }
        previousId = newIds.at(i);
    }
    // Reached once every entry is filed, so the tree never shows a part of the items. row advances
    // only for items that exist, which leaves no gaps for null ones.
    for (int i = 0; i < items.size(); ++i) {
        KaMapTreeDataItem* item = items.at(i);
        if (!item)
            continue;
        if (newIds.at(i) != -1)
            item->setId(newIds.at(i));
        setParentOf(item);
        m_children.insert(row, item);
        ++row;
    }
    return true;
}

void KaMapLayerFolderItem::_updateChildCheckState(Qt::CheckState state)
{
    // A partial state sums up differing children, so handing it down would overwrite the very
    // states it stands for.
    if (state == Qt::PartiallyChecked)
        return;
    for (KaMapTreeDataItem* item : m_children) {
        // The virtual setter is used, so that each child handles and stores the state in its own
        // way.
        if (!isPlaceholder(item))
            item->setCheckState(state);
    }
}

// Works out the folder's state from its children after one of them has changed. Children checked,
// checked, unchecked give PartiallyChecked; once the last is checked too, the result is Checked.
void KaMapLayerFolderItem::_childChangedState(Qt::CheckState childState)
{
    if (childState == checkState())
        return;
    Qt::CheckState state = childState;
    // A partial child settles it without a count: the folder is partial as well.
    if (childState != Qt::PartiallyChecked) {
        bool anyChecked = false;
        bool anyUnchecked = false;
        bool anyPartial = false;
        for (KaMapTreeDataItem* item : m_children) {
            if (isPlaceholder(item))
                continue;
            switch (item->checkState()) {
            case Qt::Checked:
                anyChecked = true;
                break;
            case Qt::Unchecked:
                anyUnchecked = true;
                break;
            default:
                anyPartial = true;
                break;
            }
        }
        // With nothing but placeholders no flag is set, and the state stays that of the child that
        // reported.
        if (anyPartial || (anyChecked && anyUnchecked))
            state = Qt::PartiallyChecked;
        else if (anyUnchecked)
            state = Qt::Unchecked;
        else if (anyChecked)
            state = Qt::Checked;
    }
    // The folder's own setter, so the new state is offered to the catalogue before it is shown.
    setCheckState(state);
}

bool KaMapLayerFolderItem::dropData(const QMimeData* data, int row, Qt::DropAction action)
{
    KaMapTreeModel* treeModel = model();
    if (!data || !treeModel)
        return false;
    // Tested before the URLs, so data that carries both formats is treated as a drag of tree
    // items.
    if (data->hasFormat(KaMapTreeModel::mimeType())) {
        QVector<KaMapTreeDataItem*> decoded;
        treeModel->decodeData(data, decoded);
        // The decoding hands the items last first: insert them in the order
        // they were dragged, so the tree and the catalogue show that order.
        std::reverse(decoded.begin(), decoded.end());
        const QStringList accepted = acceptDropMimeTypes();
        QVector<KaMapTreeDataItem*> items;
        for (KaMapTreeDataItem* item : decoded) {
            // An item whose folder is dragged too travels inside it. Handled on its own, it would
            // be pulled out of that folder and end up beside it.
            bool insideOther = false;
            for (KaMapTreeDataItem* up = item->parent(); up && !insideOther; up = up->parent())
                insideOther = decoded.contains(up);
            if (insideOther)
                continue;
            if (!accepted.contains(item->mimeType())) {
                // Marks the refused item by role and goes on: the accepted items of the same drag
                // are still dropped.
                item->setData(true, DropRefusedRole);
                continue;
            }
            items.append(item);
        }
        if (items.isEmpty())
            return false;

        const int count = childCount();
        // Qt passes -1 when something is dropped on the folder itself and not between rows; the
        // items then go to the end.
        if (row < 0 || row > count)
            row = count;
        if (action == Qt::CopyAction) {
            QVector<KaMapTreeDataItem*> clones;
            for (KaMapTreeDataItem* item : items)
                clones.append(item->clone());
            if (!insertItems(row, clones)) {
                // After a refusal nobody else holds the clones, so they are freed here.
                qDeleteAll(clones);
                return false;
            }
            // QUndoStack::push() calls redo() at once, when the items are already in the tree, so
            // the command has to allow for that first call. The stack owns it from then on.
            KaCoreModule::undoStackInstance()->push(new KaCopyItemCommand(this, row, clones));
            return true;
        }

        // After the view removes the placeholders, the moved items stand this
        // many rows higher.
        int above = 0;
        for (KaMapTreeDataItem* item : items) {
            // With target row 3 and the items of rows 0 and 1 dragged within this folder, above
            // becomes 2 and the command records row 1.
            if (item->parent() == this && childRow(item) < row)
                ++above;
        }
        // The command records where each item comes from: build it first.
        auto* command = new KaCutItemCommand(this, row - above, items);
        if (!insertItems(row, items)) {
            // Not yet pushed, so the stack does not own it.
            delete command;
            return false;
        }
        KaCoreModule::undoStackInstance()->push(command);
        return true;
    }
    if (data->hasUrls()) {
        // Files are not inserted here but passed on to the model, with row as it came: -1 is
        // possible.
        treeModel->itemNotifyDropFiles(this, row, KaMapTreeItemKinds::supportedDropFiles(data));
        return true;
    }
    return false;
}
