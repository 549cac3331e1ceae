// KaMapFeatureFolderItem: drops. Decoding dropped rows and dropping them as
// copies or moves.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaCopyItemCommand.h"
#include "KaCutItemCommand.h"
#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapMoveItemsCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"

#include <QMimeData>

#include <algorithm>
#include <memory>
#include <QUndoStack>

using namespace KaFeatureFolderParts;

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
    // Asked before anything is held for the write or written: after the
    // question nothing here is read unless the tree still has it.
    if (!other.isEmpty() && !confirmFields(items))
        return false;
    // Rows of this folder above the target that the view will remove.
    int above = 0;
    for (KaMapTreeDataItem* item : same) {
        if (item->parent() == this && childRow(item) < row)
            ++above;
    }
    // Built before the insertion: it records where the items come from.
    // With copies from other files it goes to the move step, which writes
    // both to this file together.
    std::unique_ptr<KaCommand> step;
    std::unique_ptr<KaCutItemCommand> cut;
    if (other.isEmpty()) {
        step = std::make_unique<KaCommand>();
        step->setText(KaCommand::tr("cut"));
        new KaCutItemCommand(this, row - above, same, step.get());
    } else if (!same.isEmpty()) {
        cut = std::make_unique<KaCutItemCommand>(this, row - above, same);
    }
    // The rows of this file and the copies from others arrive in one write
    // of it: a refusal leaves none of them.
    const int at = row + same.size();
    QVector<KaMapTreeDataItem*> clones;
    for (KaMapTreeDataItem* item : other)
        clones.append(item->clone());
    bool sameIn = false;
    bool copiesIn = false;
    QList<std::function<void()>> sameRollback;
    m_fieldsConfirmed = true;
    const bool stored = inOneWrite([&]() {
        if (!same.isEmpty()) {
            if (!insertItems(row, same))
                return false;
            sameIn = true;
            sameRollback = m_insertRollback;
        }
        copiesIn = clones.isEmpty() || insertItems(at, clones);
        return copiesIn;
    });
    m_fieldsConfirmed = false;
    if (!stored && copiesIn && !clones.isEmpty()) {
        // The commit was refused: the copies leave the tree, unwritten.
        m_insertUnwritten = true;
        for (auto it = m_insertRollback.rbegin(); it != m_insertRollback.rend(); ++it)
            (*it)();
        m_insertUnwritten = false;
        markFailedRows(at, clones.size());
        discardFailedRows();
    }
    if (!stored && sameIn) {
        // The moves of this file's rows go back too, in the tree alone.
        m_insertUnwritten = true;
        for (auto it = sameRollback.rbegin(); it != sameRollback.rend(); ++it)
            (*it)();
        m_insertUnwritten = false;
        markFailedRows(row, same.size());
        discardFailedRows();
    }
    for (KaMapTreeDataItem* clone : clones) {
        if (!stored || clone->parent() != this)
            delete clone;
    }
    m_insertRollback.clear();
    if (!stored)
        return false;
    if (step) {
        KaCoreModule::undoStackInstance()->push(step.release());
        return true;
    }
    // From other layers: copies here, the originals taken (soft deleted)
    // at their source once the copies are written, all in one step.
    QVector<KaMapTreeDataItem*> copies;
    for (int i = 0; i < other.size(); ++i)
        copies.append(child(at + i));
    KaCoreModule::undoStackInstance()->push(
        new KaMapMoveItemsCommand(this, at - above, copies, takeMoved(other), std::move(cut)));
    return true;
}

// The originals of a move into another file leave their rows once the copies
// are written, those of one file in one write of it: a file that refuses
// keeps all of its rows, which then stand in both places (told by the rows).
QVector<KaMapMoveItemsCommand::Source> KaMapFeatureFolderItem::takeMoved(const QVector<KaMapTreeDataItem*>& items)
{
    QVector<KaMapMoveItemsCommand::Source> sources;
    int i = 0;
    while (i < items.size()) {
        KaMapTreeDataItem* first = items.at(i)->parent();
        const KaLayerDataProvider* file = sourceStore(items.at(i));
        int end = i + 1;
        while (end < items.size() && items.at(end)->parent() && sourceStore(items.at(end)) == file && file)
            ++end;
        QVector<KaMapMoveItemsCommand::Source> taken;
        auto takeAll = [&]() {
            for (int k = i; k < end; ++k) {
                KaMapTreeDataItem* from = items.at(k)->parent();
                const int fromRow = from ? from->childRow(items.at(k)) : -1;
                // The step holds the item once the write is in; a refused
                // write puts it back in the tree.
                KaMapTreeDataItem* item = !from || fromRow < 0 ? nullptr : from->take(fromRow).release();
                if (!item)
                    return false;
                taken.append({from, fromRow, item});
            }
            return true;
        };
        const bool stored = first ? first->inOneWrite(takeAll) : false;
        if (stored) {
            sources += taken;
        } else {
            for (auto it = taken.crbegin(); it != taken.crend(); ++it)
                it->parent->undoTakeUnwritten(it->row, {it->item});
        }
        i = end;
    }
    return sources;
}
