// KaMapFeatureFolderItem: inserting rows. Field checks, moves within a layer,
// copies and folders from elsewhere, each write in one transaction.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaApplication.h"
#include "KaCommand.h"
#include "KaFailureNotice.h"
#include "KaFolder.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapTreeModel.h"
#include "KaMessageBox.h"
#include "KaTreeItemRef.h"

#include <QCoreApplication>

#include <algorithm>

using namespace KaFeatureFolderParts;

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
    if (items.isEmpty() || stepBeforeReplacement(KaCommand::tr("The change")) || !confirmFields(items))
        return false;
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db) {
        const bool ok = KaMapTreeDataItem::insertItems(row, items);
        discardFailedRows();
        return ok;
    }
    // All the rows in one transaction: a write refused after others leaves
    // none of them in the file, whatever the tree's own roll-back could
    // still write.
    bool ran = false;
    bool inserted = false;
    // Kept after a success for a caller whose own transaction this one is
    // part of (a drop of rows of this file and copies from others).
    m_insertRollback.clear();
    const bool ok = db->inOneTransaction([&]() {
        ran = true;
        inserted = KaMapTreeDataItem::insertItems(row, items);
        return inserted;
    });
    if (!ok && inserted) {
        // The file refused the commit: the tree takes the rows back alone,
        // the file holds none of them.
        m_insertUnwritten = true;
        for (auto it = m_insertRollback.rbegin(); it != m_insertRollback.rend(); ++it)
            (*it)();
        m_insertUnwritten = false;
        m_insertRollback.clear();
        markFailedRows(row, items.size());
    }
    discardFailedRows();
    if (ok)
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
    if (m_fieldsConfirmed)
        return true;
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
        // The question waits for the user: meanwhile the tree may read this
        // folder's file or an item's anew and free what the caller holds.
        QVector<KaHeldTreeItem> held{KaHeldTreeItem(this)};
        for (KaMapTreeDataItem* each : items)
            held.append(KaHeldTreeItem(each));
        const int answer = KaMessageBox::question(
            KaApplication::mainWindowWidget(),
            QCoreApplication::translate("KaMapTreeWidget", "有%1个字段不匹配，是否继续？").arg(missing),
            KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No));
        return answer == 1 && KaHeldTreeItem::allAgain(held, KaCommand::tr("The change"));
    }
    return true;
}

bool KaMapFeatureFolderItem::undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db || stepBeforeReplacement(KaCommand::tr("Restoring the rows")))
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
    bool ran = false;
    bool written = false;
    const bool stored = db->inOneTransaction([&]() {
        ran = true;
        written = write();
        return written;
    });
    // A write refused inside was told where it was refused; a transaction
    // the file refused to begin (another program holds its lock) or to
    // commit is told here.
    if ((written || !ran) && !stored)
        KaFailureNotice::post(KaCommand::tr("The change"), layerName(), db->failureReason());
    return stored;
}

bool KaMapFeatureFolderItem::writesWith(const KaMapTreeDataItem* other) const
{
    const auto* folder = dynamic_cast<const KaMapFeatureFolderItem*>(other);
    KaLayerDataProvider* mine = store();
    KaLayerDataProvider* theirs = folder ? folder->store() : nullptr;
    return mine && theirs && mine->GetSpatialiteDb() && mine->GetSpatialiteDb() == theirs->GetSpatialiteDb();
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
    // Whoever held the items before the undone write holds them still.
    const QVector<KaMapTreeDataItem*> taken = KaMapTreeDataItem::take(row, items.size()).release();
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
    m_insertRollback = rollback;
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
        // A long insertion may have pushed the item out of the cache.
        letGo(item);
        oldParent->replaceItem(oldRow, item);
        oldParent->m_held.insert(item);
        ItemAccess::setParent(item, oldParent, nullptr);
        delete placeholder;
        if (!m_insertUnwritten)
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
        // A long insertion may have pushed the item out of the cache: kept
        // there, it would be freed again with the folder.
        letGo(inserted);
        if (!m_insertUnwritten)
            target->removeNode(newId);
        if (made)
            delete inserted;
        else
            ItemAccess::setParent(inserted, nullptr, nullptr);
    });
    return true;
}
