/*
 * Carries features between map layers over the clipboard and pastes them as one undo step. write()
 * stores only tree paths and feature ids; paste() looks them up in the present tree, reads the
 * features, fits their style keys to the target file and writes copies in one transaction. A cut
 * also takes the sources out, in that transaction if they share the target's store, else after it.
 * KaMapPasteFeaturesCommand repeats or reverses those steps and owns the taken tree items while
 * the cut stands.
 */
#include "KaMapFeatureClipboard.h"

#include "KaApplication.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMapViewRefreshHook.h"
#include "KaMessageBox.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QJsonDocument>
#include <QMimeData>
#include <QSet>
#include <QUndoStack>
#include <QtDebug>

#include <algorithm>
#include <functional>

namespace
{
QString featuresFormat()
{
    return QString::fromLatin1(KA_MIME_LAYER_FEATURES);
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void tell(const QString& text)
{
    KaMessageBox::information(KaApplication::mainWindowWidget(), text,
                              KaMessageBox::StandardButtons(KaMessageBox::Ok));
}

// Null for a missing layer and for a layer whose data provider is of another kind.
KaLayerDataProvider* storeOf(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

// Accepts null, so callers can pass a layer item without checking it. The extents are renewed
// before the repaint is asked for, as added or removed features may have changed them.
void refreshLayer(KaMapLayerItem* item)
{
    KaVectorLayer* layer = item ? item->layer() : nullptr;
    if (!layer)
        return;
    layer->updateExtents(true);
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer))
        native->refreshLabelSettings();
    layer->triggerRepaint(false);
}

QSet<qint64> idSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

int depthBelow(KaMapTreeDataItem* item)
{
    // Only folders of layers lead further down to layer items; feature rows
    // are never read here.
    int deepest = 0;
    auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item);
    if (!folder)
        return 0;
    for (int row = 0; row < item->childCount(); ++row)
    {
        KaMapTreeDataItem* child = item->child(row);
        if (child)
            deepest = std::max(deepest, 1 + depthBelow(child));
    }
    // Counts levels below the item: a folder that holds a folder that holds a layer gives 2.
    return deepest;
}

// The symbol text a feature of a point, line or polygon layer takes into a
// mixed layer: the layer's own symbol when it is a single one, else the
// default of a new feature of that kind.
QString singleLayerSymbolText(KaLayerDataProvider* source, KaWkbTypes::GeometryType kind)
{
    if (auto* single = dynamic_cast<KaSingleSymbolContent*>(source->defaultSymbolStyle()))
        return jsonText(single->toJson());
    // A kind that is neither line nor polygon gets the marker default. An empty result makes
    // paste() store a null symbol key.
    KaStyleConfig* config = KaStyleConfig::instance();
    KaSingleSymbolContent* fallback = kind == KaWkbTypes::LineGeometry      ? config->mixedLayerLineSymbolContent()
                                      : kind == KaWkbTypes::PolygonGeometry ? config->mixedLayerPolygonSymbolContent()
                                                                            : config->mixedLayerMarkerSymbolContent();
    return fallback ? jsonText(fallback->toJson()) : QString();
}

// One source layer with all its ids from the clipboard, in their first order and without repeats.
// read lists the slots that could be read; a slot indexes both ids and features, so the two must
// keep the same order.
struct SourceLayer
{
    KaVectorLayer* layer = nullptr;
    KaMapLayerItem* item = nullptr;
    KaLayerDataProvider* store = nullptr;
    QList<qint64> ids;
    QSet<qint64> seen;
    QVector<KaMultiGeometryFeature> features;
    QVector<int> read;
};

// Takes the features of a cut out of their layer: rows of a mixed layer out
// of the tree (soft deleted with them), everything else in the store.
// whole tells whether the store took every feature.
KaMapPasteFeaturesCommand::Source takeSources(SourceLayer& source, const QList<qint64>& ids, bool& whole)
{
    KaMapPasteFeaturesCommand::Source taken;
    taken.layerItem = source.item;
    KaLayerDataProvider* store = source.store;
    // Outside a mixed layer, or without a model, there are no rows to take, and the ids are
    // deleted in the store.
    if (!store->isMixedLayer() || !source.item->model())
    {
        taken.ids = ids;
        whole = store->deleteFeatures(idSet(ids));
        return taken;
    }
    QMap<KaMapFeatureFolderItem*, QList<int>> rows;
    for (qint64 id : ids)
    {
        qint64 index = -1;
        qint64 parentId = -1;
        KaMapFeatureFolderItem* folder = nullptr;
        // A parent of -1 means the feature stands directly under the layer item. Otherwise its
        // folder is found by adding the store's path of the parent to the layer's own tree path.
        if (store->findFidIndex(index, parentId, id) && index >= 0)
        {
            if (parentId == -1)
                folder = source.item;
            else
                folder = dynamic_cast<KaMapFeatureFolderItem*>(
                    source.item->model()->item(source.item->path() + store->featurePath(parentId)));
        }
        if (folder)
        {
            folder->childCount();
            rows[folder].append(folder->treeRow(index));
        }
        else
        {
            // No folder in the tree holds this feature, so it is deleted by id below.
            taken.ids.append(id);
        }
    }
    taken.taken = KaMapDelFeatureCommand2::takeRuns(rows);
    // Counts the rows asked for less the rows really taken: 5 rows against runs of 3 and 1 items
    // leave 1, and the take is not whole. The ids are deleted only when this comes to 0.
    int placed = 0;
    for (const QList<int>& folderRows : qAsConst(rows))
        placed += folderRows.size();
    for (const KaMapPasteFeaturesCommand::Taken& run : qAsConst(taken.taken))
        placed -= run.items.size();
    whole = placed == 0;
    if (whole && !taken.ids.isEmpty())
        whole = store->deleteFeatures(idSet(taken.ids));
    return taken;
}

// Brings a taken source back; back receives the runs put into the tree.
// Run inside a transaction of the source's file.
bool restoreSource(const KaMapPasteFeaturesCommand::Source& source,
                   QVector<const KaMapPasteFeaturesCommand::Taken*>& back)
{
    // The last run goes back first, because each row number was counted after the earlier runs had
    // left. With runs taken at row 2 and then at row 5, row 5 is right only while the first run is
    // still out.
    for (auto taken = source.taken.crbegin(); taken != source.taken.crend(); ++taken)
    {
        if (!taken->folder->undoTakeItem(taken->row, taken->items))
            return false;
        back.append(&*taken);
    }
    KaLayerDataProvider* store = source.layerItem ? source.layerItem->store() : nullptr;
    // Ids without a store to bring them back count as a failure; without ids there is nothing to
    // ask of the store.
    if (!source.ids.isEmpty() && !(store && store->undoDeleteFeatures(idSet(source.ids), -1, -1)))
        return false;
    refreshLayer(source.layerItem);
    return true;
}

// After a paste the store rolled back: the taken rows return, unwritten.
void restoreSources(const QVector<KaMapPasteFeaturesCommand::Source>& sources)
{
    // Backwards here too, as a later source was taken from a tree the earlier ones had already
    // left.
    for (auto source = sources.rbegin(); source != sources.rend(); ++source)
    {
        QVector<const KaMapPasteFeaturesCommand::Taken*> back;
        restoreSource(*source, back);
    }
}
}

// ---------------------------------------------------------------------------
// The stream

QByteArray KaMapFeatureClipboard::encode(const QVector<Record>& records)
{
    // Each record is a 32-bit path length, the path as 64-bit numbers, a 32-bit id count and the
    // ids as 64-bit numbers. A path of 2 with 3 ids takes 4 + 16 + 4 + 24 = 48 bytes. decode()
    // reads the same order, so the two change together.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const Record& record : records)
    {
        stream << qint32(record.path.size());
        for (qint64 id : record.path)
            stream << id;
        stream << qint32(record.ids.size());
        for (qint64 id : record.ids)
            stream << id;
    }
    return bytes;
}

// Returns the records read whole. Data over kMaxBytes gives none; a bad count or a short record
// ends the reading but keeps the records before it.
QVector<KaMapFeatureClipboard::Record> KaMapFeatureClipboard::decode(const QByteArray& bytes, int maxDepth)
{
    QVector<Record> records;
    if (bytes.size() > kMaxBytes)
        return records;
    QDataStream stream(bytes);
    // Counts come from whoever wrote the clipboard: each is checked against
    // the bytes left before anything of that size is made.
    auto readCount = [&](qint32& count, qint64 limit) {
        stream >> count;
        const qint64 left = bytes.size() - stream.device()->pos();
        // Both the path and the ids are 8 bytes a number: with 20 bytes left a count of 2 passes
        // and 3 does not.
        return stream.status() == QDataStream::Ok && count >= 0 && count <= limit
               && qint64(count) <= left / qint64(sizeof(qint64));
    };
    while (!stream.atEnd())
    {
        Record record;
        qint32 depth = 0;
        if (!readCount(depth, maxDepth))
            break;
        record.path.resize(depth);
        for (qint32 i = 0; i < depth; ++i)
            stream >> record.path[i];
        qint32 count = 0;
        if (!readCount(count, bytes.size()))
            break;
        record.ids.reserve(count);
        for (qint32 i = 0; i < count; ++i)
        {
            qint64 id = 0;
            stream >> id;
            record.ids.append(id);
        }
        // Reading past the end does not stop the loops above, it only sets the status, so a record
        // that was cut short is dropped here.
        if (stream.status() != QDataStream::Ok)
            break;
        records.append(record);
    }
    return records;
}

// The longest path a record may have in this tree, which paste() hands to decode() as its limit. A
// root item without layers below counts 1, and no model gives 0.
int KaMapFeatureClipboard::layerDepth(KaMapTreeModel* model)
{
    int deepest = 0;
    if (!model)
        return 0;
    for (KaMapTreeDataItem* root : model->rootItems())
        deepest = std::max(deepest, 1 + depthBelow(root));
    return deepest;
}

// Whether paste() would look at the data at all: the format is there, it passes the model's test
// for local data and it is within the size limit that decode() applies again.
bool KaMapFeatureClipboard::isReadable(const QMimeData* data)
{
    return data && data->hasFormat(featuresFormat()) && KaMapTreeModel::isLocalData(data)
           && data->data(featuresFormat()).size() <= kMaxBytes;
}

// ---------------------------------------------------------------------------
// Copy and cut

bool KaMapFeatureClipboard::write(const QMap<KaVectorLayer*, QList<qint64>>& features, bool cut)
{
    // Exactly one layer can be copied at a time; with none or several the clipboard stays as it
    // was.
    if (features.size() != 1)
        return false;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard)
        return false;
    KaVectorLayer* layer = features.firstKey();
    const QList<qint64>& ids = features.first();
    QVector<Record> records;
    // A layer without a tree item, or an empty id list, still replaces the clipboard, but with no
    // records, so a later paste() finds no sources and returns false.
    KaMapTreeDataItem* item = layer ? KaMapTreeItemKinds::layerTreeItem(layer) : nullptr;
    if (item && !ids.isEmpty())
        records.append({item->path(), ids});
    auto* data = new QMimeData;
    data->setData(featuresFormat(), encode(records));
    KaMapTreeModel::stampLocalData(data);
    // The mark travels with the data; paste() itself tells a cut from a copy by its drop action.
    if (cut)
        data->setData(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA), QByteArray("1"));
    // The clipboard takes ownership of data.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

// ---------------------------------------------------------------------------
// Paste

bool KaMapFeatureClipboard::paste(KaMapTreeModel* model, const QMimeData* data, Qt::DropAction action, int row,
                                  const QModelIndex& parent)
{
    KaMapTreeDataItem* targetItem = model ? model->itemFromIndex(parent) : nullptr;
    if (!targetItem || !isReadable(data))
        return false;
    const bool cut = action == Qt::MoveAction;

    // The records, gathered by layer.
    QVector<SourceLayer> sources;
    for (const Record& record : decode(data->data(featuresFormat()), layerDepth(model)))
    {
        // Paths are looked up in the tree as it is now. A record whose path no longer leads to an
        // item with a vector layer is passed over without a message.
        auto* vector = dynamic_cast<KaVectorTreeItem*>(model->item(record.path));
        KaVectorLayer* layer = vector ? vector->layer() : nullptr;
        if (!layer || record.ids.isEmpty())
            continue;
        // Records that lead to the same layer are merged, so each layer is read, taken and undone
        // once, and an id listed twice is pasted once.
        auto source = std::find_if(sources.begin(), sources.end(), [layer](const SourceLayer& s) { return s.layer == layer; });
        if (source == sources.end())
        {
            sources.append(SourceLayer());
            source = sources.end() - 1;
            source->layer = layer;
            source->item = dynamic_cast<KaMapLayerItem*>(KaMapTreeItemKinds::layerTreeItem(layer));
            source->store = storeOf(layer);
        }
        for (qint64 id : record.ids)
        {
            if (!source->seen.contains(id))
            {
                source->seen.insert(id);
                source->ids.append(id);
            }
        }
    }
    if (sources.isEmpty())
        return false;
    // Every source is checked before anything is written: one that cannot be used refuses the
    // whole paste.
    for (const SourceLayer& source : sources)
    {
        if (!source.store || !source.item || !source.store->GetSpatialiteDb())
        {
            tell(tr("Only features of layers in the layer list can be pasted; features of temporary layers "
                    "cannot. Nothing was pasted."));
            return false;
        }
    }

    // The target: a layer item or a feature folder of a mixed layer.
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(targetItem);
    auto* targetLayer = folder ? dynamic_cast<KaMapLayerItem*>(folder->layerItem()) : nullptr;
    KaLayerDataProvider* targetStore = targetLayer ? targetLayer->store() : nullptr;
    KaLayerSpatialiteDB* targetDb = targetStore ? targetStore->GetSpatialiteDb() : nullptr;
    if (!targetDb)
        return false;
    const bool mixed = targetStore->isMixedLayer();

    // The features as they stand; ids deleted since the copy are left out.
    int total = 0;
    for (SourceLayer& source : sources)
    {
        // read receives the slots of the features found. With 5 ids of which 2 are gone it holds 3
        // slots, and only those are pasted and, for a cut, taken.
        source.store->GetSpatialiteDb()->readFeatures(source.ids, 0, source.ids.size(), source.features, source.read);
        total += source.read.size();
    }
    if (total == 0)
        return false;

    if (!mixed)
    {
        // A layer of one kind takes only its own geometry. One feature of another kind, or without
        // a geometry, refuses the whole paste while nothing has been written yet.
        const KaWkbTypes::GeometryType kind = KaWkbTypes::geometryType(targetStore->wkbType());
        for (const SourceLayer& source : sources)
        {
            for (int slot : source.read)
            {
                const KaGeometry* geometry = source.features.at(slot).geometry();
                if (!geometry || geometry->geometryType() != kind)
                {
                    const QString what = kind == KaWkbTypes::PointGeometry  ? tr("a point layer holds only points")
                                         : kind == KaWkbTypes::LineGeometry ? tr("a line layer holds only lines")
                                                                            : tr("a polygon layer holds only polygons");
                    tell(tr("The features cannot be pasted here: %1. Nothing was pasted.").arg(what));
                    return false;
                }
            }
        }
        // A cut onto its own layer would change nothing.
        if (cut && sources.size() == 1 && sources.first().store == targetStore)
            return false;
    }

    // The question is asked at most once: after a yes to the first source with mismatched fields
    // the others are not compared.
    for (const SourceLayer& source : sources)
    {
        const int missing = KaMapFeatureFolderItem::checkLayerField(source.store, targetStore);
        if (missing <= 0)
            continue;
        const int answer = KaMessageBox::question(KaApplication::mainWindowWidget(),
                                                  QCoreApplication::translate("KaMapTreeWidget", "有%1个字段不匹配，是否继续？").arg(missing),
                                                  KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No));
        if (answer != 1)
            return false;
        break;
    }

    // Style and label rows of the target for the sources' keys, one row per
    // distinct style (keys of another file mean nothing here).
    const qint64 lastSymbolRow = targetDb->lastStyleRowId(false);
    const qint64 lastLabelRow = targetDb->lastStyleRowId(true);
    auto dropNewStyleRows = [&]() {
        if (lastSymbolRow >= 0 && lastLabelRow >= 0)
            targetDb->removeUnusedStyleRowsAfter(lastSymbolRow, lastLabelRow);
    };
    QList<KaFeature> batch;
    batch.reserve(total);
    for (SourceLayer& source : sources)
    {
        KaLayerSpatialiteDB* sourceDb = source.store->GetSpatialiteDb();
        const bool same = source.store == targetStore;
        const bool sourceMixed = source.store->isMixedLayer();
        // Map a source key to the row made for it in the target: 500 features with 3 different
        // symbol keys add 3 rows. The maps are made anew for each source, since keys of two files
        // may be equal by chance.
        QHash<QString, QVariant> symbolRows;
        QHash<qint64, QVariant> labelRows;
        for (int slot : source.read)
        {
            KaMultiGeometryFeature& feature = source.features[slot];
            QVariant symbol = feature.attribute(QStringLiteral("ka_symbol"));
            QVariant label = feature.attribute(QStringLiteral("ka_label"));
            // Three cases: within one store the keys stay as they are; another layer of one kind
            // gets its default rows, with a null symbol kept null; a mixed layer gets copies of
            // the source's styles.
            if (!same && !mixed)
            {
                symbol = symbol.isNull() ? QVariant() : QVariant(targetDb->defaultSymbolStyleKeyId());
                label = QVariant(targetDb->defaultLabelStyleKeyId());
            }
            else if (!same)
            {
                const KaWkbTypes::GeometryType kind = feature.geometry()->geometryType();
                // A mixed source is keyed by its own symbol key, a source of one kind by the
                // geometry kind, so all its features of that kind share one row.
                const QString symbolKey = sourceMixed ? symbol.toString() : QString::number(int(kind));
                if (!symbolRows.contains(symbolKey))
                {
                    const QString text = sourceMixed ? (symbol.isNull() ? QString() : sourceDb->symbolStyle(symbolKey))
                                                     : singleLayerSymbolText(source.store, kind);
                    qint64 styleId = -1;
                    // A symbol that cannot be stored ends the paste and removes the rows added so
                    // far. Empty text adds no row and leaves the key null.
                    if (!text.isEmpty() && !targetDb->addSymbolStyle(text, {}, styleId))
                    {
                        const QString reason = targetDb->failureReason();
                        dropNewStyleRows();
                        KaFailureNotice::post(tr("The paste"), targetLayer->name(), reason);
                        return false;
                    }
                    symbolRows.insert(symbolKey, styleId >= 0 ? QVariant(styleId) : QVariant());
                }
                symbol = symbolRows.value(symbolKey);
                // -1 stands for a feature without a label key and -2 for a source of one kind,
                // whose features all share its default label. A label row that cannot be added
                // leaves the key null and the paste goes on.
                const qint64 labelKey = sourceMixed ? (label.isNull() ? -1 : label.toLongLong()) : -2;
                if (!labelRows.contains(labelKey))
                {
                    const QString text = sourceMixed ? (labelKey < 0 ? QString() : sourceDb->labelStyleJson(labelKey))
                                                     : sourceDb->labelStyleJson(sourceDb->defaultLabelStyleKeyId());
                    const qint64 labelId = text.isEmpty() ? -1 : targetDb->addLabelStyle(text, {});
                    labelRows.insert(labelKey, labelId >= 0 ? QVariant(labelId) : QVariant());
                }
                label = labelRows.value(labelKey);
            }
            feature.setField(QStringLiteral("ka_symbol"), symbol);
            feature.setField(QStringLiteral("ka_label"), label);
            batch.append(feature);
        }
    }

    // Sources in the target's own file are taken out in the transaction that
    // writes the copies: a kill leaves the features where they were or where
    // they went, once. Taking them first counts the rows a move within one
    // folder leaves above the target. Sources in other files are taken only
    // once the copies are written: a crash in between leaves them twice
    // rather than nowhere.
    QVector<KaMapPasteFeaturesCommand::Source> taken;
    // Null for a target of one kind: its copies have no rows to place, get -1 as their parent and
    // leave at at 0.
    KaMapFeatureFolderItem* rowsFolder = mixed ? folder : nullptr;
    int at = 0;
    if (rowsFolder)
    {
        const int count = rowsFolder->childCount();
        // A row that is negative or past the end means to append.
        at = row < 0 || row > count ? count : row;
    }
    auto take = [&](SourceLayer& source) {
        QList<qint64> ids;
        for (int slot : source.read)
            ids.append(source.ids.at(slot));
        bool whole = false;
        // The source is recorded even when it was not taken whole, so that restoreSources() can
        // put back the rows that did leave the tree.
        taken.append(takeSources(source, ids, whole));
        return whole;
    };
    QList<qint64> ids;
    const bool ok = targetDb->inOneTransaction([&]() {
        if (cut)
        {
            for (SourceLayer& source : sources)
            {
                if (source.store != targetStore)
                    continue;
                if (!take(source))
                    return false;
                if (!rowsFolder)
                    continue;
                for (const KaMapPasteFeaturesCommand::Taken& run : taken.last().taken)
                {
                    // A target row moves up by the rows that left above it. With at 6, a run of 3
                    // from row 2 gives 3; a run of 5 from row 4 has only 2 rows above the target
                    // and gives 4.
                    if (run.folder == rowsFolder && run.row < at)
                        at -= std::min(run.items.size(), at - run.row);
                }
            }
        }
        // Counted before the write: the folder announces the new rows.
        qint64 beforeId = -1;
        // The node now at the target row, which the copies must stand before. At the end of the
        // folder it stays -1 and the copies keep the place addFeatures() gave them.
        if (rowsFolder && at < rowsFolder->childCount())
            beforeId = targetDb->findNode(rowsFolder->storeRow(at), rowsFolder->nodeId());
        if (!targetDb->addFeatures(batch, rowsFolder ? rowsFolder->nodeId() : -1))
            return false;
        // Read from the batch after the write, since these are the ids of the copies, which the
        // undo step needs, and not those of the sources.
        for (const KaFeature& feature : batch)
            ids.append(feature.id());
        return beforeId < 0 || targetDb->changeNodeIndex(ids, rowsFolder->nodeId(), beforeId);
    });
    if (!ok)
    {
        // The store took back every write: the taken rows return unwritten.
        const QString reason = targetDb->failureReason();
        dropNewStyleRows();
        restoreSources(taken);
        KaFailureNotice::post(tr("The paste"), targetLayer->name(), reason);
        return false;
    }
    // Only now, with the transaction done, does the tree take up the new rows, so it shows nothing
    // that a rollback could remove.
    if (rowsFolder)
        rowsFolder->adoptStoredRows(at, ids.size());
    if (cut)
    {
        for (SourceLayer& source : sources)
        {
            // The copies stand: a source that cannot be taken stays too.
            if (source.store != targetStore && !take(source))
                KaFailureNotice::post(tr("Removing the cut features"), source.item->name(),
                                      source.store->GetSpatialiteDb()->failureReason());
        }
    }
    refreshLayer(targetLayer);
    for (const KaMapPasteFeaturesCommand::Source& source : taken)
        refreshLayer(source.layerItem);
    KaMapViewRefreshHook::refreshMapViews();
    // The sources of a cut have been moved, so the same data is not offered for a second paste.
    if (cut)
    {
        if (QClipboard* clipboard = QApplication::clipboard())
            clipboard->clear(QClipboard::Clipboard);
    }
    // push() calls redo() at once; that call returns early because m_undone is not set, so the
    // paste is not done twice. The stack owns the command.
    KaCoreModule::undoStackInstance()->push(new KaMapPasteFeaturesCommand(targetLayer, rowsFolder, at, ids, taken));
    return true;
}

// ---------------------------------------------------------------------------
// The undo step

KaMapPasteFeaturesCommand::KaMapPasteFeaturesCommand(KaMapLayerItem* target, KaMapFeatureFolderItem* folder, int row,
                                                     const QList<qint64>& ids, const QVector<Source>& sources,
                                                     QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_target(target), m_folder(folder), m_row(row), m_ids(ids), m_sources(sources)
{
    setText(sources.isEmpty() ? tr("copy") : tr("cut"));
}

// Frees the items that the tree does not own: the copies removed by undo() and, while the cut
// stands, the taken source items. After an undo the sources are back in the tree and must not be
// deleted here.
KaMapPasteFeaturesCommand::~KaMapPasteFeaturesCommand()
{
    qDeleteAll(m_spare);
    if (m_undone)
        return;
    // Taken sources are out of the tree while the cut stands.
    for (const Source& source : m_sources)
    {
        for (const Taken& taken : source.taken)
            qDeleteAll(taken.items);
    }
}

bool KaMapPasteFeaturesCommand::isInTargetFile(const Source& source) const
{
    // Compares the stores, as paste() does. redo() and undo() use this to choose which sources
    // belong in the target's transaction.
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    return (source.layerItem ? source.layerItem->store() : nullptr) == store;
}

// Takes one source out again, for redo() and for an undo() that was refused halfway. It returns
// true only if every run and every id went. redo() calls it inside a transaction on the same file,
// so inOneTransaction() has to allow nesting.
bool KaMapPasteFeaturesCommand::takeSource(Source& source)
{
    KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
    KaLayerSpatialiteDB* db = from ? from->GetSpatialiteDb() : nullptr;
    QVector<Taken> done;
    const bool stored = db && db->inOneTransaction([&]() {
        // The runs go in their recorded order, because each row was counted after the runs before
        // it had left. A run that comes back shorter than recorded fails the whole source.
        for (const Taken& taken : qAsConst(source.taken))
        {
            const QVector<KaMapTreeDataItem*> items = taken.folder->take(taken.row, taken.items.size());
            if (items.size() != taken.items.size())
                return false;
            done.append({taken.folder, taken.row, items});
        }
        return source.ids.isEmpty() || from->deleteFeatures(idSet(source.ids));
    });
    if (!stored)
    {
        // Rolled back: the runs taken meanwhile go back, nothing to write.
        for (auto taken = done.rbegin(); taken != done.rend(); ++taken)
            taken->folder->undoTakeItem(taken->row, taken->items);
        return false;
    }
    // The recorded items are replaced by those just taken, and only on success, as these are the
    // ones this command now owns.
    source.taken = done;
    refreshLayer(source.layerItem);
    return true;
}

// An emptied source is passed over from then on: undo() has nothing to put back, a later redo()
// has nothing to take, and the destructor frees none of its items.
void KaMapPasteFeaturesCommand::keepInTheTree(Source& source)
{
    // The features stand in both places; the tree owns the items again.
    source.taken.clear();
    source.ids.clear();
}

void KaMapPasteFeaturesCommand::redo()
{
    if (!m_undone)
        return;
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    // As the paste did it: sources in the target's file in the transaction
    // that brings the copies back, those of other files once the copies are.
    QVector<int> takenNow;
    const bool stored = db && db->inOneTransaction([&]() {
        // Sources go first because m_row was counted in paste() after the rows above it had left;
        // looked up earlier, it would name another row.
        for (int i = 0; i < m_sources.size(); ++i)
        {
            if (!isInTargetFile(m_sources.at(i)))
                continue;
            if (!takeSource(m_sources[i]))
                return false;
            takenNow.append(i);
        }
        // A target of one kind has no rows to order, so bringing the ids back is enough.
        if (!m_folder)
            return db->undoDeleteFeatures(idSet(m_ids), -1, -1);
        // Back at their rows in one write, in their order.
        m_folder->childCount();
        const qint64 beforeId =
            m_row < m_folder->childCount() ? db->findNode(m_folder->storeRow(m_row), m_folder->nodeId()) : -1;
        return db->undoDeleteFeatures(idSet(m_ids), -1, m_folder->nodeId())
               && db->changeNodeIndex(m_ids, m_folder->nodeId(), beforeId);
    });
    if (!stored)
    {
        // Rolled back: sources taken meanwhile go back, nothing to write.
        for (auto i = takenNow.crbegin(); i != takenNow.crend(); ++i)
        {
            QVector<const Taken*> back;
            restoreSource(m_sources.at(*i), back);
        }
        // Returns before m_undone is cleared, so the step still counts as undone and the
        // destructor leaves the source items to the tree.
        redoRefused(m_target ? m_target->name() : QString(), db ? db->failureReason() : QString());
        return;
    }
    if (m_folder)
        m_folder->adoptStoredRows(m_row, m_ids.size());
    refreshLayer(m_target);
    for (Source& source : m_sources)
    {
        // A source in another file that cannot be taken does not undo the redo: the copies stay,
        // the failure is reported and the source is kept in the tree.
        if (isInTargetFile(source) || takeSource(source))
            continue;
        KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
        KaFailureNotice::post(tr("Removing the cut features"), source.layerItem ? source.layerItem->name() : QString(),
                              from && from->GetSpatialiteDb() ? from->GetSpatialiteDb()->failureReason() : QString());
        keepInTheTree(source);
    }
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

// Works in two stages: first the sources of other files, each in a transaction of its own, then
// the copies and the sources of the target's file in one. A reason set in either stage leads to
// the refusal at the end, which takes the first stage back.
void KaMapPasteFeaturesCommand::undo()
{
    if (m_undone)
        return;
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    // Sources in other files come back before the copies go: a refusal in
    // between leaves features twice, never nowhere.
    QVector<int> otherBack;
    QString where;
    QString reason;
    for (int i = m_sources.size() - 1; i >= 0 && reason.isEmpty(); --i)
    {
        const Source& source = m_sources.at(i);
        if (isInTargetFile(source))
            continue;
        KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
        KaLayerSpatialiteDB* fromDb = from ? from->GetSpatialiteDb() : nullptr;
        QVector<const Taken*> back;
        if (fromDb && fromDb->inOneTransaction([&]() { return restoreSource(source, back); }))
        {
            otherBack.append(i);
            continue;
        }
        // The file has rolled back, so the runs already put into the tree leave it again without a
        // write, the last one first.
        for (auto taken = back.crbegin(); taken != back.crend(); ++taken)
            (*taken)->folder->takeUnwritten((*taken)->row, (*taken)->items);
        where = source.layerItem ? source.layerItem->name() : QString();
        reason = fromDb ? fromDb->failureReason() : tr("the layer file is not open");
    }
    QVector<KaMapTreeDataItem*> copies;
    QVector<const Taken*> back;
    if (reason.isEmpty())
    {
        // The copies leave before the sources return, the reverse of the paste. If rows 2 to 4
        // were moved to row 6, the copies stand at 3 to 5; once they are out, the old run fits at
        // row 2 again.
        const bool stored = db && db->inOneTransaction([&]() {
            if (m_folder)
            {
                copies = m_folder->take(m_row, m_ids.size());
                // Fewer rows than were pasted means the folder no longer matches this step, and
                // the transaction is rolled back.
                if (copies.size() != m_ids.size())
                    return false;
            }
            else if (!store->deleteFeatures(idSet(m_ids)))
            {
                return false;
            }
            for (int i = m_sources.size() - 1; i >= 0; --i)
            {
                if (isInTargetFile(m_sources.at(i)) && !restoreSource(m_sources.at(i), back))
                    return false;
            }
            return true;
        });
        if (!stored)
        {
            // Rolled back: the tree goes back to what the file holds.
            for (auto taken = back.crbegin(); taken != back.crend(); ++taken)
                (*taken)->folder->takeUnwritten((*taken)->row, (*taken)->items);
            // After the restored source runs are out, m_row is right again for the copies. They go
            // back into the tree, which owns them, so the list is cleared to keep them out of
            // m_spare.
            if (!copies.isEmpty())
                m_folder->undoTakeItem(m_row, copies);
            copies.clear();
            where = m_target ? m_target->name() : QString();
            reason = db ? db->failureReason() : tr("the layer file is not open");
        }
    }
    if (!reason.isEmpty())
    {
        // Sources of other files already back are taken again.
        for (int i : otherBack)
        {
            // Brings the state after the paste back. A source that cannot be taken a second time
            // stays in both places and is dropped from this step.
            if (!takeSource(m_sources[i]))
                keepInTheTree(m_sources[i]);
        }
        undoRefused(where, reason);
        return;
    }
    // The removed copies belong to this command until it is deleted; a redo() brings the features
    // back from the store and does not use these items.
    m_spare += copies;
    refreshLayer(m_target);
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}
