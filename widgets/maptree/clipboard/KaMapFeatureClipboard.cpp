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
#include "KaTreeItemRef.h"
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
    KaMessageBox::information(KaApplication::mainWindowWidget(), text, KaMessageBox::StandardButtons(KaMessageBox::Ok));
}

KaLayerDataProvider* storeOf(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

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
    for (int row = 0; row < item->childCount(); ++row) {
        KaMapTreeDataItem* child = item->child(row);
        if (child)
            deepest = std::max(deepest, 1 + depthBelow(child));
    }
    return deepest;
}

// The symbol text a feature of a point, line or polygon layer takes into a
// mixed layer: the layer's own symbol when it is a single one, else the
// default of a new feature of that kind.
QString singleLayerSymbolText(KaLayerDataProvider* source, KaWkbTypes::GeometryType kind)
{
    if (auto* single = dynamic_cast<KaSingleSymbolContent*>(source->defaultSymbolStyle()))
        return jsonText(single->toJson());
    KaStyleConfig* config = KaStyleConfig::instance();
    KaSingleSymbolContent* fallback = kind == KaWkbTypes::LineGeometry      ? config->mixedLayerLineSymbolContent()
                                      : kind == KaWkbTypes::PolygonGeometry ? config->mixedLayerPolygonSymbolContent()
                                                                            : config->mixedLayerMarkerSymbolContent();
    return fallback ? jsonText(fallback->toJson()) : QString();
}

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
    if (!store->isMixedLayer() || !source.item->model()) {
        taken.ids = ids;
        whole = store->deleteFeatures(idSet(ids));
        return taken;
    }
    QMap<KaMapFeatureFolderItem*, QList<int>> rows;
    for (qint64 id : ids) {
        qint64 index = -1;
        qint64 parentId = -1;
        KaMapFeatureFolderItem* folder = nullptr;
        if (store->findFidIndex(index, parentId, id) && index >= 0) {
            if (parentId == -1)
                folder = source.item;
            else
                folder = dynamic_cast<KaMapFeatureFolderItem*>(
                    source.item->model()->item(source.item->path() + store->featurePath(parentId)));
        }
        if (folder) {
            folder->childCount();
            rows[folder].append(folder->treeRow(index));
        } else {
            taken.ids.append(id);
        }
    }
    taken.taken = KaMapDelFeatureCommand2::takeRuns(rows);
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
    for (auto taken = source.taken.crbegin(); taken != source.taken.crend(); ++taken) {
        if (!taken->folder->undoTakeItem(taken->row, taken->items))
            return false;
        back.append(&*taken);
    }
    KaLayerDataProvider* store = source.layerItem ? source.layerItem->store() : nullptr;
    if (!source.ids.isEmpty() && !(store && store->undoDeleteFeatures(idSet(source.ids), -1, -1)))
        return false;
    refreshLayer(source.layerItem);
    return true;
}

// Runs put back in a transaction the file rolled back leave the tree again,
// unwritten, last first.
void takeBackUnwritten(const QVector<const KaMapPasteFeaturesCommand::Taken*>& back)
{
    for (auto taken = back.crbegin(); taken != back.crend(); ++taken)
        (*taken)->folder->takeUnwritten((*taken)->row, (*taken)->items);
}

// A take the store rolled back: its rows return to the tree, unwritten
// (the file still holds them), the last taken first.
void restoreUnwritten(const KaMapPasteFeaturesCommand::Source& source)
{
    for (auto taken = source.taken.crbegin(); taken != source.taken.crend(); ++taken)
        taken->folder->undoTakeUnwritten(taken->row, taken->items);
}

// After a paste the store rolled back: the taken rows return, unwritten.
void restoreSources(const QVector<KaMapPasteFeaturesCommand::Source>& sources)
{
    for (auto source = sources.rbegin(); source != sources.rend(); ++source)
        restoreUnwritten(*source);
}
}

// ---------------------------------------------------------------------------
// The stream

QByteArray KaMapFeatureClipboard::encode(const QVector<Record>& records)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const Record& record : records) {
        stream << qint32(record.path.size());
        for (qint64 id : record.path)
            stream << id;
        stream << qint32(record.ids.size());
        for (qint64 id : record.ids)
            stream << id;
    }
    return bytes;
}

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
        return stream.status() == QDataStream::Ok && count >= 0 && count <= limit
               && qint64(count) <= left / qint64(sizeof(qint64));
    };
    while (!stream.atEnd()) {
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
        for (qint32 i = 0; i < count; ++i) {
            qint64 id = 0;
            stream >> id;
            record.ids.append(id);
        }
        if (stream.status() != QDataStream::Ok)
            break;
        records.append(record);
    }
    return records;
}

int KaMapFeatureClipboard::layerDepth(KaMapTreeModel* model)
{
    int deepest = 0;
    if (!model)
        return 0;
    for (KaMapTreeDataItem* root : model->rootItems())
        deepest = std::max(deepest, 1 + depthBelow(root));
    return deepest;
}

bool KaMapFeatureClipboard::isReadable(const QMimeData* data)
{
    return data && data->hasFormat(featuresFormat()) && KaMapTreeModel::isLocalData(data)
           && data->data(featuresFormat()).size() <= kMaxBytes;
}

// ---------------------------------------------------------------------------
// Copy and cut

bool KaMapFeatureClipboard::write(const QMap<KaVectorLayer*, QList<qint64>>& features, bool cut)
{
    if (features.size() != 1)
        return false;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard)
        return false;
    KaVectorLayer* layer = features.firstKey();
    const QList<qint64>& ids = features.first();
    QVector<Record> records;
    KaMapTreeDataItem* item = layer ? KaMapTreeItemKinds::layerTreeItem(layer) : nullptr;
    if (item && !ids.isEmpty())
        records.append({item->path(), ids});
    auto* data = new QMimeData;
    data->setData(featuresFormat(), encode(records));
    KaMapTreeModel::stampLocalData(data);
    if (cut)
        data->setData(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA), QByteArray("1"));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

// ---------------------------------------------------------------------------
// Paste

namespace
{
// One paste in progress, phase by phase: the sources gathered by layer, the
// target, the copies to write and, for a cut, what was taken out of the
// sources. Each phase returns false, having told the user where the phase
// has a message, and the paste stops there.
class FeaturePaste
{
public:
    explicit FeaturePaste(bool cut)
        : m_cut(cut)
    {
    }

    bool gatherSources(KaMapTreeModel* model, const QMimeData* data);
    bool sourcesAreListed() const;
    bool sourcesStandAsShown() const;
    bool findTarget(KaMapTreeDataItem* targetItem);
    bool readSources();
    bool geometriesFitTarget() const;
    bool isCutOntoItsOwnLayer() const;
    bool fieldMismatchAccepted() const;
    bool makeCopies();
    bool writeCopies(int row);
    void takeSourcesInOtherFiles();
    void finish();

private:
    bool makeCopiesOf(SourceLayer& source, QList<KaFeature>& batch);
    bool takeOut(SourceLayer& source);
    void dropNewStyleRows();

    const bool m_cut;
    QVector<SourceLayer> m_sources;
    int m_total = 0;
    KaMapFeatureFolderItem* m_folder = nullptr;
    KaMapLayerItem* m_targetLayer = nullptr;
    KaLayerDataProvider* m_targetStore = nullptr;
    KaLayerSpatialiteDB* m_targetDb = nullptr;
    bool m_mixed = false;
    qint64 m_lastSymbolRow = -1;
    qint64 m_lastLabelRow = -1;
    QList<KaFeature> m_batch;
    QVector<KaMapPasteFeaturesCommand::Source> m_taken;
    KaMapFeatureFolderItem* m_rowsFolder = nullptr;
    int m_at = 0;
    QList<qint64> m_ids;
};

// The records, gathered by layer; false when none resolves.
bool FeaturePaste::gatherSources(KaMapTreeModel* model, const QMimeData* data)
{
    const QVector<KaMapFeatureClipboard::Record> records =
        KaMapFeatureClipboard::decode(data->data(featuresFormat()), KaMapFeatureClipboard::layerDepth(model));
    // The layers are named by ids, which a catalogue replaced since the copy
    // may give to other layers; their features too, which a layer file
    // replaced since may give to other features.
    QVector<QVector<qint64>> paths;
    for (const KaMapFeatureClipboard::Record& record : records)
        paths.append(record.path);
    const QString replaced = model->replacedSinceTaken(data, paths, true);
    if (!replaced.isEmpty()) {
        KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), replaced, KaFailureNotice::replacedReason());
        return false;
    }
    for (const KaMapFeatureClipboard::Record& record : records) {
        auto* vector = dynamic_cast<KaVectorTreeItem*>(model->item(record.path));
        KaVectorLayer* layer = vector ? vector->layer() : nullptr;
        if (!layer || record.ids.isEmpty())
            continue;
        auto source = std::find_if(m_sources.begin(), m_sources.end(),
                                   [layer](const SourceLayer& s) { return s.layer == layer; });
        if (source == m_sources.end()) {
            m_sources.append(SourceLayer());
            source = m_sources.end() - 1;
            source->layer = layer;
            source->item = dynamic_cast<KaMapLayerItem*>(KaMapTreeItemKinds::layerTreeItem(layer));
            source->store = storeOf(layer);
        }
        for (qint64 id : record.ids) {
            if (!source->seen.contains(id)) {
                source->seen.insert(id);
                source->ids.append(id);
            }
        }
    }
    return !m_sources.isEmpty();
}

bool FeaturePaste::sourcesAreListed() const
{
    for (const SourceLayer& source : m_sources) {
        if (!source.store || !source.item || !source.store->GetSpatialiteDb()) {
            tell(KaMapFeatureClipboard::tr("Only features of layers in the layer list can be pasted; features of "
                                           "temporary layers cannot. Nothing was pasted."));
            return false;
        }
    }
    return true;
}

// A source file another program replaced since its rows were shown: the ids
// may name other features of the file now there, or none. The look finds it
// (the layer then reads the file anew) and the paste is refused.
bool FeaturePaste::sourcesStandAsShown() const
{
    for (const SourceLayer& source : m_sources) {
        if (source.store->GetSpatialiteDb()->fileReplaced()) {
            KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), source.item->layerName(),
                                  KaFailureNotice::replacedReason());
            return false;
        }
    }
    return true;
}

// The target: a layer item or a feature folder of a mixed layer. A layer
// whose file did not open (gone since the last start, say) takes nothing;
// told before anything is read, as its kind and fields are unknown.
bool FeaturePaste::findTarget(KaMapTreeDataItem* targetItem)
{
    m_folder = dynamic_cast<KaMapFeatureFolderItem*>(targetItem);
    m_targetLayer = m_folder ? dynamic_cast<KaMapLayerItem*>(m_folder->layerItem()) : nullptr;
    if (!m_targetLayer)
        return false;
    m_targetStore = m_targetLayer->store();
    m_targetDb = m_targetStore ? m_targetStore->GetSpatialiteDb() : nullptr;
    if (!m_targetDb || !m_targetDb->isValid()) {
        KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), m_targetLayer->name(),
                              m_targetDb ? m_targetDb->failureReason()
                                         : KaMapPasteFeaturesCommand::tr("the layer file is not open"));
        return false;
    }
    m_mixed = m_targetStore->isMixedLayer();
    return true;
}

// The features as they stand; ids deleted since the copy are left out.
// They are written into the target: like a write, the read comes after a
// look at each source's file (sourcesStandAsShown).
bool FeaturePaste::readSources()
{
    for (SourceLayer& source : m_sources) {
        source.store->GetSpatialiteDb()->readFeatures(source.ids, 0, source.ids.size(), source.features, source.read);
        m_total += source.read.size();
    }
    return m_total > 0;
}

// A point, line or polygon target takes only features of its own kind.
bool FeaturePaste::geometriesFitTarget() const
{
    if (m_mixed)
        return true;
    const KaWkbTypes::GeometryType kind = KaWkbTypes::geometryType(m_targetStore->wkbType());
    for (const SourceLayer& source : m_sources) {
        for (int slot : source.read) {
            const KaGeometry* geometry = source.features.at(slot).geometry();
            if (!geometry || geometry->geometryType() != kind) {
                const QString what = kind == KaWkbTypes::PointGeometry
                                         ? KaMapFeatureClipboard::tr("a point layer holds only points")
                                     : kind == KaWkbTypes::LineGeometry
                                         ? KaMapFeatureClipboard::tr("a line layer holds only lines")
                                         : KaMapFeatureClipboard::tr("a polygon layer holds only polygons");
                KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), m_targetLayer->name(), what);
                return false;
            }
        }
    }
    return true;
}

// A cut onto its own point, line or polygon layer would change nothing.
bool FeaturePaste::isCutOntoItsOwnLayer() const
{
    return !m_mixed && m_cut && m_sources.size() == 1 && m_sources.first().store == m_targetStore;
}

// Asks once, for the first source missing fields of the target.
bool FeaturePaste::fieldMismatchAccepted() const
{
    for (const SourceLayer& source : m_sources) {
        const int missing = KaMapFeatureFolderItem::checkLayerField(source.store, m_targetStore);
        if (missing <= 0)
            continue;
        // The question waits for the user: meanwhile the tree may read the
        // target's file or a source's anew and free the items the paste holds.
        QVector<KaHeldTreeItem> held{KaHeldTreeItem(m_targetLayer), KaHeldTreeItem(m_folder)};
        for (const SourceLayer& each : m_sources)
            held.append(KaHeldTreeItem(each.item));
        const int answer = KaMessageBox::question(
            KaApplication::mainWindowWidget(),
            QCoreApplication::translate("KaMapTreeWidget", "有%1个字段不匹配，是否继续？", nullptr, missing)
                .arg(missing),
            KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No));
        return answer == 1 && KaHeldTreeItem::allAgain(held, KaMapFeatureClipboard::tr("The paste"));
    }
    return true;
}

// Style rows this paste added to the target, dropped again when it fails.
void FeaturePaste::dropNewStyleRows()
{
    if (m_lastSymbolRow >= 0 && m_lastLabelRow >= 0)
        m_targetDb->removeUnusedStyleRowsAfter(m_lastSymbolRow, m_lastLabelRow);
}

// The copies to write, with style and label rows of the target for the
// sources' keys, one row per distinct style (keys of another file mean
// nothing here).
bool FeaturePaste::makeCopies()
{
    m_lastSymbolRow = m_targetDb->lastStyleRowId(false);
    m_lastLabelRow = m_targetDb->lastStyleRowId(true);
    m_batch.reserve(m_total);
    for (SourceLayer& source : m_sources) {
        if (!makeCopiesOf(source, m_batch))
            return false;
    }
    return true;
}

bool FeaturePaste::makeCopiesOf(SourceLayer& source, QList<KaFeature>& batch)
{
    KaLayerSpatialiteDB* sourceDb = source.store->GetSpatialiteDb();
    const bool same = source.store == m_targetStore;
    const bool sourceMixed = source.store->isMixedLayer();
    QHash<QString, QVariant> symbolRows;
    QHash<qint64, QVariant> labelRows;
    for (int slot : source.read) {
        KaMultiGeometryFeature& feature = source.features[slot];
        QVariant symbol = feature.attribute(QStringLiteral("ka_symbol"));
        QVariant label = feature.attribute(QStringLiteral("ka_label"));
        if (!same && !m_mixed) {
            symbol = symbol.isNull() ? QVariant() : QVariant(m_targetDb->defaultSymbolStyleKeyId());
            label = QVariant(m_targetDb->defaultLabelStyleKeyId());
        } else if (!same) {
            const KaWkbTypes::GeometryType kind = feature.geometry()->geometryType();
            const QString symbolKey = sourceMixed ? symbol.toString() : QString::number(int(kind));
            if (!symbolRows.contains(symbolKey)) {
                const QString text = sourceMixed ? (symbol.isNull() ? QString() : sourceDb->symbolStyle(symbolKey))
                                                 : singleLayerSymbolText(source.store, kind);
                qint64 styleId = -1;
                if (!text.isEmpty() && !m_targetDb->addSymbolStyle(text, {}, styleId)) {
                    const QString reason = m_targetDb->failureReason();
                    dropNewStyleRows();
                    KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), m_targetLayer->name(), reason);
                    return false;
                }
                symbolRows.insert(symbolKey, styleId >= 0 ? QVariant(styleId) : QVariant());
            }
            symbol = symbolRows.value(symbolKey);
            const qint64 labelKey = sourceMixed ? (label.isNull() ? -1 : label.toLongLong()) : -2;
            if (!labelRows.contains(labelKey)) {
                const QString text = sourceMixed ? (labelKey < 0 ? QString() : sourceDb->labelStyleJson(labelKey))
                                                 : sourceDb->labelStyleJson(sourceDb->defaultLabelStyleKeyId());
                const qint64 labelId = text.isEmpty() ? -1 : m_targetDb->addLabelStyle(text, {});
                labelRows.insert(labelKey, labelId >= 0 ? QVariant(labelId) : QVariant());
            }
            label = labelRows.value(labelKey);
        }
        feature.setField(QStringLiteral("ka_symbol"), symbol);
        feature.setField(QStringLiteral("ka_label"), label);
        batch.append(feature);
    }
    return true;
}

// Takes the read features of a source out of it; true when all went.
bool FeaturePaste::takeOut(SourceLayer& source)
{
    QList<qint64> ids;
    for (int slot : source.read)
        ids.append(source.ids.at(slot));
    bool whole = false;
    m_taken.append(takeSources(source, ids, whole));
    return whole;
}

// Sources in the target's own file are taken out in the transaction that
// writes the copies: a kill leaves the features where they were or where
// they went, once. Taking them first counts the rows a move within one
// folder leaves above the target. On failure the store took back every
// write and the taken rows return unwritten.
bool FeaturePaste::writeCopies(int row)
{
    m_rowsFolder = m_mixed ? m_folder : nullptr;
    if (m_rowsFolder) {
        const int count = m_rowsFolder->childCount();
        m_at = row < 0 || row > count ? count : row;
    }
    const bool ok = m_targetDb->inOneTransaction([&]() {
        if (m_cut) {
            for (SourceLayer& source : m_sources) {
                if (source.store != m_targetStore)
                    continue;
                if (!takeOut(source))
                    return false;
                if (!m_rowsFolder)
                    continue;
                for (const KaMapPasteFeaturesCommand::Taken& run : m_taken.last().taken) {
                    if (run.folder == m_rowsFolder && run.row < m_at)
                        m_at -= std::min(run.items.size(), m_at - run.row);
                }
            }
        }
        // Counted before the write: the folder announces the new rows.
        qint64 beforeId = -1;
        if (m_rowsFolder && m_at < m_rowsFolder->childCount())
            beforeId = m_targetDb->findNode(m_rowsFolder->storeRow(m_at), m_rowsFolder->nodeId());
        if (!m_targetDb->addFeatures(m_batch, m_rowsFolder ? m_rowsFolder->nodeId() : -1))
            return false;
        for (const KaFeature& feature : m_batch)
            m_ids.append(feature.id());
        return beforeId < 0 || m_targetDb->changeNodeIndex(m_ids, m_rowsFolder->nodeId(), beforeId);
    });
    if (!ok) {
        const QString reason = m_targetDb->failureReason();
        dropNewStyleRows();
        restoreSources(m_taken);
        KaFailureNotice::post(KaMapFeatureClipboard::tr("The paste"), m_targetLayer->name(), reason);
        return false;
    }
    if (m_rowsFolder)
        m_rowsFolder->adoptStoredRows(m_at, m_ids.size());
    return true;
}

// Sources in other files are taken only once the copies are written: a crash
// in between leaves them twice rather than nowhere. The copies stand: a
// source that cannot be taken stays too.
void FeaturePaste::takeSourcesInOtherFiles()
{
    if (!m_cut)
        return;
    for (SourceLayer& source : m_sources) {
        if (source.store == m_targetStore)
            continue;
        // One write of the source's file: all of its features go, or none.
        KaLayerSpatialiteDB* db = source.store->GetSpatialiteDb();
        const int before = m_taken.size();
        if (db->inOneTransaction([&]() { return takeOut(source); }))
            continue;
        if (m_taken.size() > before) {
            restoreUnwritten(m_taken.last());
            m_taken.removeLast();
        }
        KaFailureNotice::post(KaMapFeatureClipboard::tr("Removing the cut features"), source.item->name(),
                              db->failureReason());
    }
}

// Redraws what changed, empties the clipboard after a cut and files the
// paste as one undo step.
void FeaturePaste::finish()
{
    refreshLayer(m_targetLayer);
    for (const KaMapPasteFeaturesCommand::Source& source : m_taken)
        refreshLayer(source.layerItem);
    KaMapViewRefreshHook::refreshMapViews();
    if (m_cut) {
        if (QClipboard* clipboard = QApplication::clipboard())
            clipboard->clear(QClipboard::Clipboard);
    }
    KaCoreModule::undoStackInstance()->push(
        new KaMapPasteFeaturesCommand(m_targetLayer, m_rowsFolder, m_at, m_ids, m_taken));
}
}

bool KaMapFeatureClipboard::paste(KaMapTreeModel* model, const QMimeData* data, Qt::DropAction action, int row,
                                  const QModelIndex& parent)
{
    KaMapTreeDataItem* targetItem = model ? model->itemFromIndex(parent) : nullptr;
    if (!targetItem || !isReadable(data))
        return false;
    FeaturePaste paste(action == Qt::MoveAction);
    if (!paste.gatherSources(model, data) || !paste.sourcesAreListed() || !paste.sourcesStandAsShown()
        || !paste.findTarget(targetItem) || !paste.readSources() || !paste.geometriesFitTarget()
        || paste.isCutOntoItsOwnLayer() || !paste.fieldMismatchAccepted() || !paste.makeCopies()
        || !paste.writeCopies(row))
        return false;
    paste.takeSourcesInOtherFiles();
    paste.finish();
    return true;
}

// ---------------------------------------------------------------------------
// The undo step

KaMapPasteFeaturesCommand::KaMapPasteFeaturesCommand(KaMapLayerItem* target, KaMapFeatureFolderItem* folder, int row,
                                                     const QList<qint64>& ids, const QVector<Source>& sources,
                                                     QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_targetRef(target)
    , m_folderRef(folder)
    , m_row(row)
    , m_ids(ids)
    , m_sources(sources)
{
    setText(sources.isEmpty() ? tr("copy") : tr("cut"));
    // Built after the paste: the sources are out of the tree.
    for (const Source& source : sources) {
        m_held.hold(source.items());
        m_sourceLayers.append(KaTreeItemRef(source.layerItem));
        QVector<KaTreeItemRef> folders;
        for (const Taken& run : source.taken)
            folders.append(KaTreeItemRef(run.folder));
        m_sourceFolders.append(folders);
    }
    // The paste put the copies in before the step was made.
    m_copyIds = KaTreeItemRef::idsOfRows(folder, row, ids.size());
}

KaMapPasteFeaturesCommand::~KaMapPasteFeaturesCommand() = default;

bool KaMapPasteFeaturesCommand::findItems(bool undoing)
{
    QString where;
    QString reason;
    m_target = m_targetRef.itemForStep<KaMapLayerItem>(where, reason);
    m_folder = nullptr;
    bool found = m_target;
    if (found && !m_folderRef.isNull()) {
        m_folder = m_folderRef.itemForStep<KaMapFeatureFolderItem>(where, reason);
        found = m_folder;
    }
    for (int i = 0; found && i < m_sources.size(); ++i) {
        Source& source = m_sources[i];
        source.layerItem = m_sourceLayers.at(i).itemForStep<KaMapLayerItem>(where, reason);
        found = source.layerItem;
        for (int r = 0; found && r < source.taken.size(); ++r) {
            source.taken[r].folder = m_sourceFolders.at(i).value(r).itemForStep<KaMapFeatureFolderItem>(where, reason);
            found = source.taken.at(r).folder;
        }
    }
    if (!found)
        KaTreeItemRef::refuse(*this, undoing, where, reason);
    return found;
}

QVector<KaMapTreeDataItem*> KaMapPasteFeaturesCommand::Source::items() const
{
    QVector<KaMapTreeDataItem*> all;
    for (const Taken& run : taken)
        all += run.items;
    return all;
}

bool KaMapPasteFeaturesCommand::isInTargetFile(const Source& source) const
{
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    return (source.layerItem ? source.layerItem->store() : nullptr) == store;
}

bool KaMapPasteFeaturesCommand::takeSource(Source& source)
{
    KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
    KaLayerSpatialiteDB* db = from ? from->GetSpatialiteDb() : nullptr;
    QVector<Taken> done;
    const bool stored = db && db->inOneTransaction([&]() {
        for (const Taken& taken : qAsConst(source.taken)) {
            // The step's own list names them; a rolled-back write puts them back.
            const QVector<KaMapTreeDataItem*> items = taken.folder->take(taken.row, taken.items.size()).release();
            if (items.size() != taken.items.size())
                return false;
            done.append({taken.folder, taken.row, items, taken.ids});
        }
        return source.ids.isEmpty() || from->deleteFeatures(idSet(source.ids));
    });
    if (!stored) {
        // Rolled back: the runs taken meanwhile go back, nothing to write.
        for (auto taken = done.rbegin(); taken != done.rend(); ++taken)
            taken->folder->undoTakeUnwritten(taken->row, taken->items);
        return false;
    }
    source.taken = done;
    source.inTree = false;
    m_held.hold(source.items());
    refreshLayer(source.layerItem);
    return true;
}

void KaMapPasteFeaturesCommand::keepInTheTree(Source& source)
{
    // The features stand in both places; the tree owns the items again
    // until the next undo or redo takes them.
    source.inTree = true;
}

void KaMapPasteFeaturesCommand::redoStep()
{
    if (!m_undone || !findItems(false))
        return;
    // The sources are taken by their place: rows of others there (put by
    // steps that left History, say) are not taken for them.
    QString goneFrom;
    QString why;
    for (const Source& source : qAsConst(m_sources)) {
        if (!KaMapDelFeatureCommand2::runsInPlace(source.taken, goneFrom, why)) {
            KaTreeItemRef::refuse(*this, false, goneFrom, why);
            return;
        }
    }
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    // As the paste did it: sources in the target's file in the transaction
    // that brings the copies back, those of other files once the copies are.
    QVector<int> takenNow;
    const bool stored = db && db->inOneTransaction([&]() {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (!isInTargetFile(m_sources.at(i)))
                continue;
            if (!takeSource(m_sources[i]))
                return false;
            takenNow.append(i);
        }
        if (!m_folder)
            return db->undoDeleteFeatures(idSet(m_ids), -1, -1);
        // Back at their rows in one write, in their order.
        m_folder->childCount();
        const qint64 beforeId =
            m_row < m_folder->childCount() ? db->findNode(m_folder->storeRow(m_row), m_folder->nodeId()) : -1;
        return db->undoDeleteFeatures(idSet(m_ids), -1, m_folder->nodeId())
               && db->changeNodeIndex(m_ids, m_folder->nodeId(), beforeId);
    });
    if (!stored) {
        // Rolled back: sources taken meanwhile go back, nothing to write.
        for (auto i = takenNow.crbegin(); i != takenNow.crend(); ++i) {
            restoreUnwritten(m_sources.at(*i));
            m_held.handOver(m_sources.at(*i).items());
        }
        redoRefused(m_target ? m_target->name() : QString(), db ? db->failureReason() : QString());
        return;
    }
    if (m_folder)
        handBackCopies();
    refreshLayer(m_target);
    QVector<int> otherTaken;
    for (int i = 0; i < m_sources.size(); ++i) {
        Source& source = m_sources[i];
        if (isInTargetFile(source))
            continue;
        if (takeSource(source)) {
            otherTaken.append(i);
            continue;
        }
        KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
        const QString where = source.layerItem ? source.layerItem->name() : QString();
        const QString reason = from && from->GetSpatialiteDb() ? from->GetSpatialiteDb()->failureReason()
                                                               : tr("the layer file is not open");
        // The originals stay: the redo is taken back, the other files'
        // sources come back and the copies go again.
        Refusal ignored;
        QVector<int> back;
        QVector<KaMapTreeDataItem*> copies;
        if (restoreOtherFiles(back, ignored, otherTaken) && takeCopies(copies, ignored)) {
            m_spare = copies;
            m_held.hold(copies);
            redoRefused(where, reason);
            return;
        }
        // A file refused that too: the features stand in both places.
        takeAgain(back);
        KaFailureNotice::post(tr("Removing the cut features"), where, reason);
        keepInTheTree(source);
    }
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaMapPasteFeaturesCommand::undoStep()
{
    if (m_undone || !findItems(true))
        return;
    // The copies are taken by their place: rows of others there (put by
    // steps that left History, say) are not taken for them.
    QString where;
    QString reason;
    if (!KaTreeItemRef::rowsInPlace(m_folder, m_row, m_copyIds, where, reason)) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    // Sources in other files come back before the copies go: a refusal in
    // between leaves features twice, never nowhere.
    QVector<int> otherBack;
    QVector<KaMapTreeDataItem*> copies;
    Refusal refusal;
    if (!restoreOtherFiles(otherBack, refusal) || !takeCopies(copies, refusal)) {
        takeAgain(otherBack);
        undoRefused(refusal.where, refusal.reason);
        return;
    }
    // Empty until now: redo handed the items of an earlier undo back.
    m_spare = copies;
    m_held.hold(copies);
    refreshLayer(m_target);
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}

// The file holds the copies' rows again: their items, the step's while it
// was undone, go back to the tree with them, so that nothing else still
// names them (another step that took them, say) when the tree frees them.
void KaMapPasteFeaturesCommand::handBackCopies()
{
    if (m_spare.size() == m_ids.size() && m_folder->undoTakeUnwritten(m_row, m_spare)) {
        m_held.handOver(m_spare);
        m_spare.clear();
        return;
    }
    // Without items the tree builds the rows when they are shown.
    m_held.discard(m_spare);
    m_spare.clear();
    m_folder->adoptStoredRows(m_row, m_ids.size());
}

bool KaMapPasteFeaturesCommand::restoreOtherFiles(QVector<int>& back, Refusal& refusal)
{
    QVector<int> all;
    for (int i = 0; i < m_sources.size(); ++i) {
        if (!isInTargetFile(m_sources.at(i)))
            all.append(i);
    }
    return restoreOtherFiles(back, refusal, all);
}

bool KaMapPasteFeaturesCommand::restoreOtherFiles(QVector<int>& back, Refusal& refusal, const QVector<int>& which)
{
    for (auto at = which.crbegin(); at != which.crend(); ++at) {
        const int i = *at;
        const Source& source = m_sources.at(i);
        // Still in the tree: a file refused to take it at the last try.
        if (source.inTree)
            continue;
        KaLayerDataProvider* from = source.layerItem ? source.layerItem->store() : nullptr;
        KaLayerSpatialiteDB* fromDb = from ? from->GetSpatialiteDb() : nullptr;
        QVector<const Taken*> runs;
        if (fromDb && fromDb->inOneTransaction([&]() { return restoreSource(source, runs); })) {
            m_held.handOver(source.items());
            back.append(i);
            continue;
        }
        takeBackUnwritten(runs);
        refusal.where = source.layerItem ? source.layerItem->name() : QString();
        refusal.reason = fromDb ? fromDb->failureReason() : tr("the layer file is not open");
        return false;
    }
    return true;
}

bool KaMapPasteFeaturesCommand::takeCopies(QVector<KaMapTreeDataItem*>& copies, Refusal& refusal)
{
    KaLayerDataProvider* store = m_target ? m_target->store() : nullptr;
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    QVector<const Taken*> back;
    const bool stored = db && db->inOneTransaction([&]() {
        if (m_folder) {
            copies = m_folder->take(m_row, m_ids.size()).release();
            if (copies.size() != m_ids.size())
                return false;
        } else if (!store->deleteFeatures(idSet(m_ids))) {
            return false;
        }
        for (int i = m_sources.size() - 1; i >= 0; --i) {
            if (isInTargetFile(m_sources.at(i)) && !restoreSource(m_sources.at(i), back))
                return false;
        }
        return true;
    });
    if (stored) {
        for (const Source& source : qAsConst(m_sources)) {
            if (isInTargetFile(source))
                m_held.handOver(source.items());
        }
        return true;
    }
    // Rolled back: the tree goes back to what the file holds.
    takeBackUnwritten(back);
    if (!copies.isEmpty())
        m_folder->undoTakeUnwritten(m_row, copies);
    copies.clear();
    refusal.where = m_target ? m_target->name() : QString();
    refusal.reason = db ? db->failureReason() : tr("the layer file is not open");
    return false;
}

void KaMapPasteFeaturesCommand::takeAgain(const QVector<int>& back)
{
    for (int i : back) {
        if (!takeSource(m_sources[i]))
            keepInTheTree(m_sources[i]);
    }
}
