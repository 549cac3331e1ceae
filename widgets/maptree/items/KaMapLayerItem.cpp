/*
 * Shows one catalogue layer as a tree item and keeps catalogue, layer file, live layer and tree in
 * step. load() resolves the file below the catalogue folder, opens or creates the layer, leaves it
 * in editing mode and connects its signals. setName() and setCheckState() write to the catalogue
 * first, then to the file, and change the shown item last, so that a refusal can be turned back.
 * Mixed layers hand their rows to the feature folder base; the others show no rows and copy
 * dropped features into their store. Features added or deleted by tools arrive as layer signals
 * and become undo steps once the file holds the change.
 */
#include "KaMapLayerItem.h"

#include "KaFailureNotice.h"

#include "KaAbsGeometry.h"
#include "KaApplication.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapFeatureItem.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItemCommands.h"
#include "KaMapMoveItemsCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMessageBox.h"
#include "KaStyleConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QUndoStack>
#include <QtDebug>

#include <algorithm>

namespace
{
// The single bit that setCheckState() sets or clears in the file's show flags.
const int kVisibleFlag = 0x40000000;

// An inclusive range test, so it depends on the order of the enumerators: a kind declared between
// these two counts as a feature.
bool isFeatureKind(TreeItemType type)
{
    return type >= E_KA_TREE_ITEM_FEATURE && type <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

// The store an item's features come from, read through its data role. Null when the role holds
// something else or the provider is not a layer store; item itself must not be null.
KaLayerDataProvider* sourceStoreOf(const KaMapTreeDataItem* item)
{
    const QVariant value = item->data(SourceProviderRole);
    auto* provider = value.canConvert<KaVectorDataProvider*>() ? value.value<KaVectorDataProvider*>() : nullptr;
    return dynamic_cast<KaLayerDataProvider*>(provider);
}

// Vector items answer their node in the file's tree, and a layer answers -1 there. Dropping a
// layer item therefore copies from its root, not from a node numbered like its catalogue id.
qint64 nodeOf(KaMapTreeDataItem* item)
{
    if (auto* vector = dynamic_cast<KaVectorTreeItem*>(item))
        return vector->nodeId();
    return item->id();
}

// The feature ids the file holds now, or an empty set when the store or its database is missing.
// copyFeatures() compares two such sets to find what a copy added.
QSet<qint64> liveIds(KaLayerDataProvider* store)
{
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    const QList<qint64> ids = db ? db->allFeatureIds(-1) : QList<qint64>();
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

// The slash is part of the comparison, so with the folder /data/cat the path /data/cat2/x is
// outside, and so is /data/cat itself. An empty path, which Qt gives as the canonical path of a
// missing file, is outside too.
bool insideFolder(const QString& canonical, const QString& canonicalFolder)
{
    return !canonical.isEmpty() && canonical.startsWith(canonicalFolder + QLatin1Char('/'));
}
}

// ---------------------------------------------------------------------------
// Construction

KaMapLayerItemPrivate::KaMapLayerItemPrivate(KaMapLayerItem* owner)
    : item(owner)
{
}

KaMapLayerItem::KaMapLayerItem(int id, const QString& name, TreeItemType type)
    : KaMapFeatureFolderItem(id, name, type)
    , d(new KaMapLayerItemPrivate(this))
{
    // The layer is not opened here, since that needs the catalogue; load() does it. A kind without
    // an icon of its own keeps what the base class has set.
    const QIcon icon = KaMapTreeItemKinds::layerIcon(type);
    if (!icon.isNull())
        KaMapTreeDataItem::setIcon(icon);
}

// The copy gets a private object of its own: the destructor deletes the layer, so two items must
// not hold the same one.
KaMapLayerItem::KaMapLayerItem(const KaMapLayerItem& other)
    : KaMapFeatureFolderItem(other)
    , d(new KaMapLayerItemPrivate(this))
{
}

KaMapLayerItem::~KaMapLayerItem()
{
    // The item owns the layer. The pointer is cleared because d outlives this body, and its slots
    // test the pointer before they use the layer.
    delete d->layer;
    d->layer = nullptr;
}

KaMapTreeDataItem* KaMapLayerItem::clone() const
{
    return new KaMapLayerItem(*this);
}

QString KaMapLayerItem::itemPointLayerMimeType()
{
    return KaMapTreeItemKinds::pointLayerMimeType();
}

QString KaMapLayerItem::itemLineLayerMimeType()
{
    return KaMapTreeItemKinds::lineLayerMimeType();
}

QString KaMapLayerItem::itemPolygonLayerMimeType()
{
    return KaMapTreeItemKinds::polygonLayerMimeType();
}

QString KaMapLayerItem::itemMixedLayerMimeType()
{
    return KaMapTreeItemKinds::mixedLayerMimeType();
}

bool KaMapLayerItem::isMixed() const
{
    return type() == E_KA_TREE_ITEM_MIXED_LAYER;
}

QString KaMapLayerItem::filePath() const
{
    return d->filePath;
}

KaVectorLayer* KaMapLayerItem::layer() const
{
    return d->layer;
}

KaLayerVectorLayer* KaMapLayerItem::vectorLayer() const
{
    return d->layer;
}

KaMapKaLayersProvider* KaMapLayerItem::catalogue() const
{
    return d->catalogue;
}

KaVectorTreeItem* KaMapLayerItem::layerItem()
{
    return this;
}

// The layer stands for the root of its file's feature tree; the slots below read a parent id of -1
// as this item.
qint64 KaMapLayerItem::nodeId() const
{
    return -1;
}

QString KaMapLayerItem::mimeType()
{
    const TreeItemType kind = type();
    // Depends on the enumerators from point to mixed layer standing together. Any other type falls
    // back to the base class's answer.
    if (kind >= E_KA_TREE_ITEM_POINT_LAYER && kind <= E_KA_TREE_ITEM_MIXED_LAYER)
        return KaMapTreeItemKinds::mimeTypeOf(kind);
    return KaMapTreeDataItem::mimeType();
}

QStringList KaMapLayerItem::acceptDropMimeTypes()
{
    // A layer of one geometry kind takes features and layers of its own kind only; a mixed layer
    // accepts what a feature folder accepts.
    if (isMixed())
        return KaMapFeatureFolderItem::acceptDropMimeTypes();
    const TreeItemType kind = type();
    if (kind >= E_KA_TREE_ITEM_POINT_LAYER && kind <= E_KA_TREE_ITEM_POLYGON_LAYER)
        return {QString::fromLatin1(KA_MIME_LAYER_FEATURES), mimeType()};
    return {};
}

// ---------------------------------------------------------------------------
// Rows: a mixed layer shows its feature tree, the others nothing.

int KaMapLayerItem::childCount() const
{
    // A layer that is not mixed reports no rows even when its file holds features, and the row
    // methods that follow agree with that.
    return isMixed() ? KaMapFeatureFolderItem::childCount() : 0;
}

int KaMapLayerItem::childRow(const KaMapTreeDataItem* item)
{
    return isMixed() ? KaMapFeatureFolderItem::childRow(item) : -1;
}

KaMapTreeDataItem* KaMapLayerItem::child(int row)
{
    return isMixed() ? KaMapFeatureFolderItem::child(row) : nullptr;
}

KaMapTreeDataItem* KaMapLayerItem::childViaId(qint64 nodeIdToFind)
{
    return isMixed() ? KaMapFeatureFolderItem::childViaId(nodeIdToFind) : nullptr;
}

bool KaMapLayerItem::canFetchMore() const
{
    return isMixed() && KaMapFeatureFolderItem::canFetchMore();
}

void KaMapLayerItem::removeItems(int row, int count)
{
    if (isMixed())
        KaMapTreeDataItem::removeItems(row, count);
}

void KaMapLayerItem::_removeItems(int row, int count)
{
    if (isMixed())
        KaMapFeatureFolderItem::_removeItems(row, count);
}

bool KaMapLayerItem::insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (isMixed())
        return KaMapFeatureFolderItem::insertItems(row, items);
    // No rows to announce: the features are copied into the layer.
    QList<qint64> copied;
    // The order counts: an empty list or an answer of no from confirmFields() ends the call before
    // anything is written to the file.
    return !items.isEmpty() && confirmFields(items) && copyFeatures(items, copied);
}

bool KaMapLayerItem::_insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (isMixed())
        return KaMapFeatureFolderItem::_insertItems(row, items);
    QList<qint64> copied;
    copyFeatures(items, copied);
    return true;
}

// Copies each item's node from its own store into this layer and puts the new ids, ascending, into
// copied. True means that at least one item had another store to copy from; copied can still be
// empty.
bool KaMapLayerItem::copyFeatures(const QVector<KaMapTreeDataItem*>& items, QList<qint64>& copied)
{
    KaLayerDataProvider* target = store();
    if (!target)
        return false;
    // Must be taken before the first copy. With ids 1 and 2 before and 1, 2, 4 and 5 after, copied
    // becomes 4, 5.
    const QSet<qint64> before = liveIds(target);
    bool any = false;
    for (KaMapTreeDataItem* item : items) {
        // Null items, items without a layer store and items already in this layer are passed over.
        KaLayerDataProvider* source = item ? sourceStoreOf(item) : nullptr;
        if (!source || source == target)
            continue;
        // A whole layer copied into a layer without folders answers -1 even
        // when its features arrived: the new ids are read from the file.
        source->copy(nodeOf(item), target, -1, -1);
        any = true;
    }
    if (!any)
        return false;
    const QSet<qint64> after = liveIds(target);
    for (qint64 id : after) {
        if (!before.contains(id))
            copied.append(id);
    }
    // A QSet has no defined order, so the ids are sorted to give the undo step the same list every
    // time.
    std::sort(copied.begin(), copied.end());
    if (d->layer) {
        d->layer->updateExtents(true);
        d->layer->triggerRepaint(false);
    }
    return true;
}

bool KaMapLayerItem::dropCopies(int row, const QVector<KaMapTreeDataItem*>& items)
{
    return isMixed() ? KaMapFeatureFolderItem::dropCopies(row, items) : dropIntoSingleLayer(items, false);
}

bool KaMapLayerItem::dropMoves(int row, const QVector<KaMapTreeDataItem*>& items)
{
    return isMixed() ? KaMapFeatureFolderItem::dropMoves(row, items) : dropIntoSingleLayer(items, true);
}

// Drop on a layer without rows: the features are copied, for a move also taken out at their
// source, and the whole becomes one undo step. False means nothing was pushed on the undo stack.
bool KaMapLayerItem::dropIntoSingleLayer(const QVector<KaMapTreeDataItem*>& items, bool move)
{
    QVector<KaMapTreeDataItem*> wanted;
    for (KaMapTreeDataItem* item : items) {
        // Features of this same layer are left out, because a layer without rows has no order in
        // which they could be moved.
        if (sourceStoreOf(item) != store())
            wanted.append(item);
    }
    if (wanted.isEmpty() || !confirmFields(wanted))
        return false;
    QList<qint64> copied;
    // Copying comes before takeMoved(), so a move whose copy fails leaves the dragged items at
    // their source.
    if (!copyFeatures(wanted, copied))
        return false;
    // A move takes the dragged items out at their source (soft deleted there),
    // in the same undo step as the copies.
    const QVector<KaMapMoveItemsCommand::Source> sources =
        move ? takeMoved(wanted) : QVector<KaMapMoveItemsCommand::Source>();
    // QUndoStack::push() calls the command's redo() at once, so redo() runs when the copies, and
    // for a move the removals, have already been made.
    KaCoreModule::undoStackInstance()->push(new KaMapMoveItemsCommand(this, copied, sources));
    return true;
}

// ---------------------------------------------------------------------------
// Catalogue, file and layer

void KaMapLayerItem::_setParent(KaMapTreeDataItem* parentItem, KaMapTreeModel* model)
{
    KaMapFeatureFolderItem::_setParent(parentItem, model);
    // Only a layer folder changes the catalogue. Under any other parent, or none, the item keeps
    // the one it knew.
    if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(parentItem))
        d->catalogue = folder->layersProvider();
}

// Builds the path of the layer's file, or answers an empty string and logs why. The entry is
// checked as text first, then on disk with links resolved. With the catalogue folder /data/cat and
// the entry path /data/cat/a/7, the stored part is a/7 and the result is
// /data/cat/a/7/ka_layer.db.
QString KaMapLayerItem::layerFilePath(KaMapKaLayersProvider* catalogue, int id, bool makeFolder)
{
    if (!catalogue)
        return QString();
    const QString folder = QDir::cleanPath(catalogue->folder());
    const QString full = QDir::cleanPath(catalogue->GetPath(id));
    // Links in the catalogue folder's own path are resolved as well; otherwise a catalogue reached
    // through a link would never match the canonical paths compared below.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    auto refuse = [id](const char* why) {
        qWarning().noquote() << QStringLiteral("[layer item] layer %1 not opened: %2").arg(id).arg(QLatin1String(why));
        return QString();
    };
    if (canonicalFolder.isEmpty())
        return refuse("the catalogue folder does not exist");
    // The entry's own part of the path, as the catalogue stores it.
    const QString stored = catalogue->GetPath(id).mid(catalogue->folder().size() + 1);
    // The stored part is tested as well as the full path because cleanPath() has already folded
    // any ".." out of the latter.
    if (stored.isEmpty() || QDir::isAbsolutePath(stored) || stored.contains(QLatin1Char('\\'))
        || stored.split(QLatin1Char('/')).contains(QStringLiteral("..")) || !full.startsWith(folder + QLatin1Char('/')))
        return refuse("its folder is not inside the catalogue folder");
    const QFileInfo dir(full);
    // Tested before exists(), which answers false for a link whose target is missing. This looks
    // at the last folder only; links further up show in the canonical path below.
    if (dir.isSymLink())
        return refuse("its folder is a symbolic link");
    // Nothing to follow out of a folder that is not there: opened, its
    // missing file is refused without anything made.
    if (!dir.exists() && !makeFolder)
        return full + QStringLiteral("/ka_layer.db");
    if (!dir.exists() && !QDir().mkpath(full))
        return refuse("its folder could not be made");
    // Has to follow mkpath(): the canonical path of a folder that does not exist is empty and
    // would be refused.
    if (!insideFolder(QFileInfo(full).canonicalFilePath(), canonicalFolder))
        return refuse("its folder leads out of the catalogue folder");
    const QString path = full + QStringLiteral("/ka_layer.db");
    const QFileInfo file(path);
    if (file.isSymLink())
        return refuse("its file is a symbolic link");
    // A missing file passes and its path is returned; openLayer() decides whether it may be
    // created. Something else in its place, such as a directory, is refused.
    if (file.exists() && (!file.isFile() || !insideFolder(file.canonicalFilePath(), canonicalFolder)))
        return refuse("its file leads out of the catalogue folder");
    return path;
}

void KaMapLayerItem::load()
{
    // A second load() refreshes the open layer instead of opening another. The check state is not
    // read again on this way.
    if (d->layer) {
        d->makesFile = false;
        // Reloaded in place: attribute windows, commands and exports that
        // hold the layer keep a live object.
        if (KaLayerDataProvider* provider = store())
            provider->reloadDB();
        watchReplacements();
        dropPagesBelow();
        d->layer->updateExtents(true);
        d->layer->triggerRepaint(false);
        return;
    }
    d->catalogue = showCatalogueState(this, d->catalogue);
    if (!d->catalogue)
        return;
    openLayer();
}

// Sets the item's check box from the catalogue and returns the catalogue used: the known one, else
// that of the parent layer folder. Without either it answers null and leaves the item as it was.
KaMapKaLayersProvider* KaMapLayerItem::showCatalogueState(KaMapTreeDataItem* item, KaMapKaLayersProvider* known)
{
    KaMapKaLayersProvider* catalogue = known;
    if (!catalogue) {
        if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item->parent()))
            catalogue = folder->layersProvider();
    }
    if (!catalogue)
        return nullptr;
    // The base class's check box only: the item's own override would write
    // the state back to the catalogue and the features.
    item->setAutoTristate(false);
    item->KaMapTreeDataItem::setCheckState(catalogue->checkState(int(item->id())));
    item->setAutoTristate(true);
    return catalogue;
}

KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS KaMapLayerItem::createOptions(const KaMapTreeDataItem* item,
                                                                             const QString& path)
{
    KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
    options.path = path;
    options.properties.name = item->name();
    // Serves only to choose the default fields further down. A type the switch does not name is
    // treated as mixed, with layer type 7.
    KaMapCore::E_KA_LAYERS_TYPE catalogueType = KaMapCore::E_KA_LAYERS_MIXED;
    switch (item->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        options.properties.layerType = 1;
        catalogueType = KaMapCore::E_KA_LAYERS_POINT;
        break;
    case E_KA_TREE_ITEM_LINE_LAYER:
        options.properties.layerType = 2;
        catalogueType = KaMapCore::E_KA_LAYERS_LINE;
        break;
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        options.properties.layerType = 3;
        catalogueType = KaMapCore::E_KA_LAYERS_POLYGON;
        break;
    default:
        options.properties.layerType = 7;
        break;
    }
    options.properties.nameField = KaCoreModule::defaultFeatureNameField();
    options.properties.labelField = options.properties.nameField;
    const QVariant fields = item->data(FeatureDefnRole);
    // Fields carried by the item win over the defaults, but a definition without a single field
    // counts as none.
    if (fields.canConvert<KaFeatureDefn>() && fields.value<KaFeatureDefn>().count() > 0)
        options.properties.fields = fields.value<KaFeatureDefn>();
    else
        options.properties.fields = KaCoreModule::defaultSystemFeatureDefn(catalogueType);
    return options;
}

// Permission to create the file when it is missing, good for one opening: openLayer() uses it up,
// and a reload drops it.
void KaMapLayerItem::setMakesFile(bool makes)
{
    d->makesFile = makes;
}

void KaMapLayerItem::openLayer()
{
    // Read and cleared before anything can return, so a failed opening uses up the permission too.
    // A later load() then cannot create an empty file for an entry whose file has gone missing.
    const bool makes = d->makesFile;
    d->makesFile = false;
    const QString path = layerFilePath(d->catalogue, int(id()), makes);
    d->filePath = path;
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    // An empty file is what an interrupted creation of earlier versions left:
    // made again. A missing one is made only for a new layer; otherwise the
    // store refuses it and the layer is listed among those not opened.
    if ((file.exists() && file.size() == 0) || (!file.exists() && makes)) {
        d->layer = KaLayerVectorLayer::CreateKaLayerVectorLayer(createOptions(this, path));
    } else {
        d->layer = new KaLayerVectorLayer(path, name(), QStringLiteral("KA_LAYER"), KaVectorLayer::LayerOptions(true));
    }
    // Only the creating branch can give null here, since a plain new throws instead of returning
    // null.
    if (!d->layer) {
        qWarning().noquote() << QStringLiteral("[layer item] layer %1 could not be opened").arg(id());
        return;
    }
    // Kept in editing mode: every change lands in the edit buffer and is
    // committed by whoever made it.
    d->layer->startEditing();
    // The tree item is set before connectLayer(), so the link from layer to item exists by the
    // time the first signal reaches the slots.
    KaMapTreeItemKinds::setLayerTreeItem(d->layer, this);
    connectLayer();
    forgetChildCount();
    watchReplacements();
}

void KaMapLayerItem::connectLayer()
{
    // The private object receives every signal, so Qt ends the connections when it is destroyed.
    // The three connected first concern feature rows, which only a mixed layer shows.
    KaLayerVectorLayer* layer = d->layer;
    if (isMixed()) {
        QObject::connect(layer, &KaMultiGeometryVectorLayer::sigNameFieldChange, d.get(),
                         &KaMapLayerItemPrivate::slotNameFieldChange);
        QObject::connect(layer, &KaMultiGeometryVectorLayer::sigFeatureSymbolChanged, d.get(),
                         &KaMapLayerItemPrivate::slotFeatureSymbolChanged);
        QObject::connect(layer, &KaVectorLayer::committedFieldsValuesChanges, d.get(),
                         &KaMapLayerItemPrivate::slotFieldsValuesChanges);
    }
    QObject::connect(layer, &KaVectorLayer::committedFeaturesAdded, d.get(),
                     &KaMapLayerItemPrivate::slotLayerAddedFeatures);
    // Gathered here, handled once the edit that deleted them is over.
    QObject::connect(layer, &KaVectorLayer::featureDeleted, d.get(), &KaMapLayerItemPrivate::slotFeatureDeleted);
    QObject::connect(layer, &KaVectorLayer::geometryChanged, d.get(), &KaMapLayerItemPrivate::slotGeometryChanged);
    QObject::connect(layer, &KaLayer::nameChanged, d.get(), &KaMapLayerItemPrivate::slotLayerNameChanged);
}

// ---------------------------------------------------------------------------
// Visibility and name

void KaMapLayerItem::setCheckState(Qt::CheckState state)
{
    KaLayerDataProvider* provider = store();
    // Without a catalogue or an open layer the click has no effect, as the state could not be
    // stored in both places.
    if (state == checkState() || !d->catalogue || !d->layer || !provider)
        return;
    // A state the catalogue refused (it has told the user) is not shown: the next start would not show it.
    if (!d->catalogue->setCheckState(id(), state))
        return;
    // A partly checked state writes no flags and counts as written, because it describes differing
    // features and has no single value to give them.
    const bool written = state == Qt::Unchecked ? provider->clearFeatureShowFlags(-1, kVisibleFlag)
                         : state == Qt::Checked ? provider->setFeatureShowFlags(-1, kVisibleFlag)
                                                : true;
    if (!written) {
        // The map draws by the file's flags: the box and the layer list
        // keep the state the file still has.
        d->catalogue->setCheckState(id(), checkState());
        KaFailureNotice::post(KaCommand::tr("The visibility change"), d->layer->name(),
                              KaLayerDataProvider::refusalReason(d->layer));
        return;
    }
    dropPagesBelow();
    KaMapTreeDataItem::setCheckState(state);
    d->layer->triggerRepaint(false);
}

// Leaves the file's show flags alone, unlike setCheckState(), which would overwrite the features'
// own flags with the one state derived from them.
void KaMapLayerItem::adoptCheckState(Qt::CheckState state)
{
    // Recomputed from the features: the catalogue keeps the layer's state.
    if (d->catalogue && state != checkState())
        d->catalogue->setCheckState(id(), state);
    KaMapTreeDataItem::setCheckState(state);
}

// Renames catalogue entry, file, tree item and live layer, in that order. If the file refuses, the
// catalogue gets the old name back: going from A to B, the entry turns B, the store still answers
// A, and the entry returns to A.
void KaMapLayerItem::setName(const QString& newName)
{
    if (newName == name() || !d->catalogue)
        return;
    const QString oldName = name();
    // A name a file refused is not shown: the layer gets the old one back.
    const auto refuse = [this, &oldName]() {
        // The live layer may already carry the new name when the rename started there. The
        // renaming flag keeps slotLayerNameChanged() from answering this setName() with another
        // rename of the item.
        if (d->layer) {
            d->renaming = true;
            d->layer->setName(oldName);
            d->renaming = false;
        }
    };
    if (!d->catalogue->UpdateName(int(id()), newName)) {
        // The catalogue has told the user.
        qWarning().noquote() << QStringLiteral("[layer item] the catalogue refused the name of layer %1").arg(id());
        refuse();
        return;
    }
    if (KaLayerDataProvider* provider = store()) {
        // A rename of the layer's own (an undo step's) has named the file's
        // store already: a write it refuses names the layer as shown.
        KaLayerSpatialiteDB* db = provider->GetSpatialiteDb();
        if (db)
            db->setShownName(oldName);
        provider->setLayerName(newName);
        // Success is judged by reading the name back from the store, not by an answer of
        // setLayerName().
        if (provider->layerName() != newName) {
            d->catalogue->UpdateName(int(id()), oldName);
            KaFailureNotice::post(KaCommand::tr("The new name"), oldName, db ? db->failureReason() : QString());
            refuse();
            return;
        }
        if (db)
            db->setShownName(newName);
    }
    KaMapTreeDataItem::setName(newName);
    if (d->layer) {
        // The same guard as in refuse: the layer's nameChanged signal must not start a second
        // rename.
        d->renaming = true;
        d->layer->setName(newName);
        d->renaming = false;
    }
}

// ---------------------------------------------------------------------------
// Features added and deleted by the tools

bool KaMapLayerItem::findInsertLocation(int& row, KaMapFeatureFolderItem*& folder)
{
    // Chooses the place for new features from the selection. A selected folder of 5 rows gives row
    // 5, its end; a feature at row 2 gives row 3 of the same folder; anything else, or no
    // selection, gives the end of this layer.
    KaMapTreeDataItem* candidate = model() ? model()->currentSelectItem() : nullptr;
    const TreeItemType kind = candidate ? candidate->type() : E_KA_TREE_ITEM_NONE;
    if (!candidate
        || !(kind == E_KA_TREE_ITEM_MIXED_LAYER || kind == E_KA_TREE_ITEM_FEATURE_FOLDER || isFeatureKind(kind)))
        candidate = this;
    // A selection in another layer says nothing about this one.
    auto* vector = dynamic_cast<KaVectorTreeItem*>(candidate);
    if (!vector || vector->layerItem() != this)
        candidate = this;
    // The layer is itself a feature folder, so every case that fell back to this ends here.
    if (auto* asFolder = dynamic_cast<KaMapFeatureFolderItem*>(candidate)) {
        row = asFolder->childCount();
        folder = asFolder;
        return true;
    }
    // Reached by selected features only. One whose parent is not a feature folder has no row to
    // follow, and the end of the layer is used.
    auto* parentFolder = dynamic_cast<KaMapFeatureFolderItem*>(candidate->parent());
    if (!isFeatureKind(candidate->type()) || !parentFolder) {
        row = childCount();
        folder = this;
        return true;
    }
    row = candidate->row() + 1;
    folder = parentFolder;
    return true;
}

// Turns freshly committed features into an undo step. In a mixed layer they are first moved from
// the end of the root to the selected place and given their label settings, while a refusal can
// still roll back the add.
void KaMapLayerItemPrivate::slotLayerAddedFeatures(QString, QList<KaFeature> features)
{
    QList<qint64> ids;
    for (const KaFeature& feature : features) {
        if (feature.FID() >= 0)
            ids.append(feature.FID());
    }
    KaLayerDataProvider* provider = item->store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (ids.isEmpty() || !db)
        return;
    // The step is pushed once the file holds the features: an add tool
    // commits them, their place and their label in one transaction, which a
    // refusal rolls back whole.
    KaMapLayerItem* layerItem = item;
    // There are no rows to place, so the step carries the ids with a null folder, row -1 and no
    // items.
    if (!item->isMixed()) {
        db->whenCommitted([layerItem, ids] {
            KaCoreModule::undoStackInstance()->push(new KaMapAddFeatureCommand2(layerItem, ids, nullptr, -1, {}));
        });
        return;
    }
    // The commit put the features at the end of the layer's root; the tree
    // has not counted them there, whatever it had read before.
    int atRoot = 0;
    // Counts the new features that stand directly in the root. If the root holds 10 nodes and 2 of
    // them are new, the count set below is 8, the rows as they were before the add.
    for (qint64 id : ids) {
        qint64 index = -1;
        qint64 parentId = -1;
        if (provider->findFidIndex(index, parentId, id) && parentId == -1)
            ++atRoot;
    }
    if (!item->childCountKnown())
        item->setChildCount(int(provider->childCount(-1, false)) - atRoot);
    int row = -1;
    KaMapFeatureFolderItem* folder = nullptr;
    item->findInsertLocation(row, folder);
    // Called for its effect, the answer is dropped: the folder's count has to be read before
    // moveNodes() files the new features there, or they would be counted already.
    folder->childCount();
    if (!provider->moveNodes(ids, folder->storeRow(row), folder->nodeId())) {
        // Inside the add's transaction the add is refused whole, and told
        // by the tool. Else the commit stands: the features stay last in
        // the layer's root, where it put them, and are shown there.
        if (db->refuseTransaction())
            return;
        KaFailureNotice::post(KaCommand::tr("The change"), item->name(), db->failureReason());
        folder = item;
        row = item->childCount();
    }
    // The first feature's geometry type picks the label settings for the whole batch; without a
    // geometry or settings for it, the labels stay as they are.
    if (const KaGeometry* geometry = features.first().geometry()) {
        if (KaLabelSettingsContent* label =
                KaStyleConfig::instance()->mixedLayerFeatureLabelContent(geometry->wkbType())) {
            // refuseTransaction() is asked only after a refusal. Outside a transaction the
            // features are kept without the label change and the step is still pushed.
            if (layer->ChangeLabelSettings(label, QSet<qint64>(ids.cbegin(), ids.cend()))
                    == KaLayerVectorLayer::LabelChange::Refused
                && db->refuseTransaction())
                return;
        }
    }
    // The items are made only after the commit, so a rolled back add leaves none behind.
    // Everything is captured by value because the callback can run after this slot has returned.
    db->whenCommitted([layerItem, ids, folder, row] {
        QVector<KaMapTreeDataItem*> items;
        for (qint64 id : ids) {
            auto* featureItem = new KaMapFeatureItem(id);
            KaMapLayerItem::adoptItem(featureItem, folder);
            featureItem->load();
            items.append(featureItem);
        }
        KaCoreModule::undoStackInstance()->push(new KaMapAddFeatureCommand2(layerItem, ids, folder, row, items));
    });
}

// Gathers ids and queues a single flush: 100 deletions in one edit give 100 calls here but one
// flushDeleted(), once control is back in the event loop. The method is named as a string, which
// has to follow any renaming of it.
void KaMapLayerItemPrivate::slotFeatureDeleted(qint64 nFID)
{
    if (nFID < 0)
        return;
    deleted.append(nFID);
    if (!deletionQueued) {
        deletionQueued = true;
        QMetaObject::invokeMethod(this, "flushDeleted", Qt::QueuedConnection);
    }
}

void KaMapLayerItemPrivate::flushDeleted()
{
    // Reset before the work, so that a deletion reported during the flush queues a new one.
    deletionQueued = false;
    QList<qint64> ids;
    // Drops repeated ids and keeps the order of first appearance: 5, 3, 5 becomes 5, 3. A repeated
    // id would list its row twice and upset the count of missing rows below.
    QSet<qint64> seen;
    for (qint64 id : deleted) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    // Emptied before the early return too, so ids that cannot be handled now do not turn up in a
    // later flush.
    deleted.clear();
    KaLayerDataProvider* provider = item->store();
    if (ids.isEmpty() || !layer || !provider)
        return;

    // Rows of the features, by folder, before anything changes.
    QMap<KaMapFeatureFolderItem*, QList<int>> rows;
    QList<qint64> unplaced;
    for (qint64 id : ids) {
        KaMapFeatureFolderItem* folder = nullptr;
        qint64 index = -1;
        qint64 parentId = -1;
        bool gone = false;
        // Only a feature of a mixed layer that the file still holds, not marked gone, has a row to
        // take. The others, among them all features of a single-kind layer, go to unplaced and
        // reach the undo step as bare ids.
        if (item->isMixed() && provider->exist(id, gone) && !gone && provider->findFidIndex(index, parentId, id)
            && index >= 0) {
            if (parentId == -1)
                folder = item;
            else if (item->model())
                folder = dynamic_cast<KaMapFeatureFolderItem*>(
                    item->model()->item(item->path() + provider->featurePath(parentId)));
        }
        // The store's index is turned into the tree's row here, while both still describe the
        // state before the deletion.
        if (folder)
            rows[folder].append(folder->treeRow(index));
        else
            unplaced.append(id);
    }
    // Taken last row first, runs of neighbours at once, and the layer's own
    // commit, all in one transaction: rows whose deletion the file refuses
    // stay, and so do all the others, in the file and in the tree.
    QVector<KaMapDelFeatureCommand2::Taken> taken;
    KaLayerSpatialiteDB* db = provider->GetSpatialiteDb();
    bool ran = false;
    bool allTaken = false;
    bool committed = true;
    const bool stored = db && db->inOneTransaction([&]() {
        ran = true;
        taken = KaMapDelFeatureCommand2::takeRuns(rows);
        int missing = 0;
        // Every wanted row is counted and every taken item subtracted. With 3 rows in one folder
        // and 2 in another, runs of 3 and 1 items leave 1 missing, and the layer's commit is then
        // not tried.
        for (const QList<int>& folderRows : qAsConst(rows))
            missing += folderRows.size();
        for (const KaMapDelFeatureCommand2::Taken& run : qAsConst(taken))
            missing -= run.items.size();
        allTaken = missing == 0;
        committed = allTaken && layer->commitChanges(false);
        return committed;
    });
    if (!stored) {
        // The layer's own reason is used only when all rows were taken and its commit failed. If
        // rows were refused, or the transaction failed after a good commit, the database has the
        // reason.
        const QString error = !db                      ? KaCommand::tr("the layer file is not open")
                              : committed || !allTaken ? db->failureReason()
                                                       : KaLayerDataProvider::refusalReason(layer);
        qDebug().noquote() << QStringLiteral("删除提交失败！Error:") << error;
        // Editing is started again after the rollback because the layer has to stay in editing
        // mode. The runs below go back in reverse order of taking, so each row number fits the
        // tree as it was when that run left.
        layer->rollback(true);
        layer->startEditing();
        // Rolled back: the rows taken meanwhile come back, in the tree alone.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            it->folder->undoTakeUnwritten(it->row, it->items);
        KaFailureNotice::post(KaCommand::tr("The deletion"), item->name(), error);
        return;
    }
    KaCoreModule::undoStackInstance()->push(new KaMapDelFeatureCommand2(item, taken, unplaced));
}

// Commits a changed shape at once, then reloads the feature. If the commit is refused, the edit is
// rolled back and editing starts again, so the shape does not linger in the edit buffer.
void KaMapLayerItemPrivate::slotGeometryChanged(qint64 id, const KaGeometry*)
{
    if (!layer)
        return;
    layer->updateExtents(true);
    if (!layer->commitChanges(false)) {
        qDebug().noquote() << QStringLiteral("[geometryChanged]保存失败！Error:")
                           << layer->commitErrors().join(QLatin1Char('\n'));
        // An edit command that made the change puts the notice in its own words.
        KaFailureNotice::post(KaCommand::tr("The changed shape"), layer->name(),
                              KaLayerDataProvider::refusalReason(layer));
        layer->rollback(true);
        layer->startEditing();
        return;
    }
    item->reloadChangedFeatures({id});
}

void KaMapLayerItemPrivate::slotLayerNameChanged()
{
    // Takes over a name given to the layer from elsewhere; names that setName() itself hands to
    // the layer are skipped by the flag.
    if (!renaming && layer)
        item->setName(layer->name());
}

void KaMapLayerItemPrivate::slotNameFieldChange()
{
    item->_refreshFeatureItem();
}

void KaMapLayerItemPrivate::slotFeatureSymbolChanged(QList<qint64> ids)
{
    KaLayerDataProvider* provider = item->store();
    if (!provider)
        return;
    // Grouped by folder, so a folder with many changed features is refreshed in one call.
    QMap<KaMapFeatureFolderItem*, QList<qint64>> byFolder;
    for (qint64 id : ids) {
        qint64 index = -1;
        qint64 parentId = -1;
        if (!provider->findFidIndex(index, parentId, id))
            continue;
        KaMapFeatureFolderItem* folder = item;
        // A feature in the root belongs to the layer item, which needs no lookup. For the others
        // the parent's path in the file is appended to the layer's path in the tree; if no folder
        // item is found there, the feature is skipped.
        if (parentId != -1)
            folder = item->model() ? dynamic_cast<KaMapFeatureFolderItem*>(
                         item->model()->item(item->path() + provider->featurePath(parentId)))
                                   : nullptr;
        if (folder)
            byFolder[folder].append(id);
    }
    for (auto it = byFolder.begin(); it != byFolder.end(); ++it)
        it.key()->_refreshFeatureItem(it.value());
}

void KaMapLayerItemPrivate::slotFieldsValuesChanges(QString strLayerID, QMap<qint64, QMap<int, QVariant>> changed)
{
    KaLayerDataProvider* provider = item->store();
    if (!layer || layer->id() != strLayerID || changed.isEmpty() || !provider)
        return;
    // Every changed feature is reloaded, but only those whose name field changed have their rows
    // refreshed. With the name field at index 2, a change of field 2 in feature 7 and of field 4
    // in feature 9 passes on feature 7 alone.
    item->reloadChangedFeatures(QSet<qint64>(changed.keyBegin(), changed.keyEnd()));
    const int nameIndex = layer->fieldIndex(provider->featureNameField());
    QList<qint64> ids;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value().contains(nameIndex))
            ids.append(it.key());
    }
    if (!ids.isEmpty())
        slotFeatureSymbolChanged(ids);
}
