/*
 * Keeps a vector layer's file, its catalogue entry and its tree item in step, and shows the
 * layer's symbol classes as child items. load takes the file path from the catalogue, opens or
 * creates the layer and connects its signals; the slots then write style changes to the store and
 * refresh the symbol items. Name and visibility changes go to the catalogue first and reach the
 * item once it accepts them. Feature items inserted here do not become children: their features
 * are copied through the layer's edit buffer and an undo step is pushed. The catalogue comes from
 * _setParent or load.
 */
#include "KaVectorLayerItem.h"

#include "KaApplication.h"
#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaMapFeatureItem.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaTreeItemRef.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUndoStack>
#include <QtDebug>

namespace
{
// The show flag that setCheckState sets on the stored features when the box is checked and clears
// when it is unchecked.
const int kVisibleFlag = 0x40000000;
const QSize kIconSize(16, 16);

// Reaches the framework's parent link of another item, which only the item's
// own class may set.
struct ItemAccess : KaMapTreeDataItem
{
    // Naming the member through the derived struct satisfies the protected access check, while the
    // pointer itself belongs to the base class and so applies to any item. The call is still
    // virtual and reaches the item's own override.
    static void setParent(KaMapTreeDataItem* item, KaMapTreeDataItem* parent)
    {
        (item->*&ItemAccess::_setParent)(parent, nullptr);
    }
};

// Relies on the feature kinds being contiguous in TreeItemType; a kind added between them would
// count as a feature here.
bool isFeatureKind(TreeItemType type)
{
    return type >= E_KA_TREE_ITEM_FEATURE && type <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

// Null for a null layer and for a layer whose provider is of another class, so callers test one
// pointer for both cases.
KaProDbDataProvider* proStore(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaProDbDataProvider*>(layer->dataProvider()) : nullptr;
}

// Features copied into a pro layer through its edit buffer. Built after the
// commit, so the first redo does nothing; undo deletes them through the
// buffer, redo brings the same rows back. A step the file refuses stays
// where it stood, to be tried again, and is shown.
class KaProAddFeaturesCommand : public KaCommand
{
public:
    // The ids must be those of rows already committed, since undo deletes and redo restores
    // exactly these.
    KaProAddFeaturesCommand(KaVectorLayer* layer, const QList<qint64>& ids)
        : m_layer(layer)
        , m_ids(ids)
    {
        setText(KaCommand::tr("created Feature"));
    }

    void redoStep() override
    {
        // QUndoStack::push calls redo at once, while the features are already in the file;
        // m_undone is still false then, so that call ends here. A deleted layer makes the step do
        // nothing.
        if (!m_undone || !m_layer)
            return;
        auto* pro = qobject_cast<KaProVectorLayer*>(m_layer.data());
        if (!pro || !pro->restoreFeatures(QSet<qint64>(m_ids.cbegin(), m_ids.cend()))) {
            redoRefused(m_layer->name(), refusalReason());
            return;
        }
        m_undone = false;
        pro->updateExtents(true);
        pro->triggerRepaint(false);
    }

    void undoStep() override
    {
        if (m_undone || !m_layer)
            return;
        if (!m_layer->isEditable())
            m_layer->startEditing();
        // A file gone from disk already fails to find the rows.
        const bool deleted = m_layer->deleteFeatures(QSet<qint64>(m_ids.cbegin(), m_ids.cend()));
        if (!deleted || !m_layer->commitChanges(false)) {
            qDebug().noquote() << QStringLiteral("[pro layer] undo of the copy failed:")
                               << m_layer->commitErrors().join(QLatin1Char('\n'));
            // The reason is read before the rollback, so it still describes the refused commit.
            const QString reason = refusalReason();
            m_layer->rollback(false);
            undoRefused(m_layer->name(), reason);
            return;
        }
        // Set only after the commit went through; a refused undo leaves it false, so the next undo
        // tries again and a redo does nothing.
        m_undone = true;
        m_layer->triggerRepaint(false);
    }

private:
    QString refusalReason() const
    {
        auto* pro = qobject_cast<KaProVectorLayer*>(m_layer.data());
        return pro ? pro->refusalReason() : KaLayerDataProvider::refusalReason(m_layer);
    }

    // The tree item owns the layer and deletes it on reload, while the command can stay on the
    // undo stack; QPointer turns null then.
    QPointer<KaVectorLayer> m_layer;
    QList<qint64> m_ids;
    bool m_undone = false;
};
}

// Opens no file: the layer comes with load. Kinds for which layerIcon has no picture keep the icon
// they have.
KaVectorLayerItem::KaVectorLayerItem(int id, const QString& name, TreeItemType type)
    : KaVectorTreeItem(type, name)
    , d(new KaVectorLayerItemPrivate(this))
{
    setId(id);
    // Drops are enabled for shapefiles from outside, even though acceptDropMimeTypes names no
    // format.
    setFlags(flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    const QIcon icon = KaMapTreeItemKinds::layerIcon(type);
    if (!icon.isNull())
        KaMapTreeDataItem::setIcon(icon);
}

// The copy gets its own private object instead of sharing the layer or the symbol items: both
// items delete theirs in the destructor, so sharing would free them twice.
KaVectorLayerItem::KaVectorLayerItem(const KaVectorLayerItem& other)
    : KaVectorTreeItem(other)
    , d(new KaVectorLayerItemPrivate(this))
{
}

// The item owns the layer and the symbol items. Pointers to either that were taken from this item
// end here.
KaVectorLayerItem::~KaVectorLayerItem()
{
    delete d->layer;
    d->layer = nullptr;
    qDeleteAll(d->symbolItems);
    d->symbolItems.clear();
}

KaMapTreeDataItem* KaVectorLayerItem::clone() const
{
    return new KaVectorLayerItem(*this);
}

QString KaVectorLayerItem::itemPointLayerMimeType()
{
    return KaMapTreeItemKinds::pointLayerMimeType();
}

QString KaVectorLayerItem::itemLineLayerMimeType()
{
    return KaMapTreeItemKinds::lineLayerMimeType();
}

QString KaVectorLayerItem::itemPolygonLayerMimeType()
{
    return KaMapTreeItemKinds::polygonLayerMimeType();
}

QString KaVectorLayerItem::itemMixedLayerMimeType()
{
    return KaMapTreeItemKinds::mixedLayerMimeType();
}

bool KaVectorLayerItem::isSupportFileFormat(const QString& suffix)
{
    return suffix.toLower() == QLatin1String("shp");
}

QString KaVectorLayerItem::mimeType()
{
    const TreeItemType kind = type();
    // Relies on the four layer kinds being contiguous in TreeItemType, from point to mixed.
    if (kind >= E_KA_TREE_ITEM_POINT_LAYER && kind <= E_KA_TREE_ITEM_MIXED_LAYER)
        return KaMapTreeItemKinds::mimeTypeOf(kind);
    return KaMapTreeDataItem::mimeType();
}

KaVectorLayer* KaVectorLayerItem::layer() const
{
    return d->layer;
}

KaVectorTreeItem* KaVectorLayerItem::layerItem()
{
    return this;
}

int KaVectorLayerItem::childCount() const
{
    return d->symbolItems.size();
}

KaMapTreeDataItem* KaVectorLayerItem::child(int row)
{
    return row >= 0 && row < d->symbolItems.size() ? d->symbolItems.at(row) : nullptr;
}

// Items that are not symbol items have no row here. The const_cast only serves the lookup, because
// the list holds non-const pointers; the item is not changed.
int KaVectorLayerItem::childRow(const KaMapTreeDataItem* item)
{
    if (!dynamic_cast<const KaSymbolItem*>(item))
        return -1;
    return d->symbolItems.indexOf(const_cast<KaMapTreeDataItem*>(item));
}

KaMapTreeDataItem* KaVectorLayerItem::childViaId(qint64 symbolId)
{
    for (KaMapTreeDataItem* item : d->symbolItems) {
        if (item->id() == symbolId)
            return item;
    }
    return nullptr;
}

QStringList KaVectorLayerItem::acceptDropMimeTypes()
{
    return {};
}

bool KaVectorLayerItem::canDropMimeData(const QMimeData* data)
{
    // With no accepted formats, a URL list naming at least one existing shapefile is the one thing
    // that passes.
    return KaMapTreeItemKinds::canDropMimeData(data, acceptDropMimeTypes());
}

bool KaVectorLayerItem::dropData(const QMimeData* data, int row, Qt::DropAction)
{
    if (!data)
        return false;
    // Tested before the URLs, so data in the tree's own format is refused even when it carries a
    // file list as well.
    if (data->hasFormat(KaMapTreeModel::mimeType())) {
        // No tree item is taken here: each is marked refused and stays.
        QVector<KaMapTreeDataItem*> decoded;
        // Without a model nothing is decoded and no item gets marked; the drop is refused all the
        // same.
        if (model())
            model()->decodeData(data, decoded);
        for (KaMapTreeDataItem* item : decoded)
            item->setData(true, DropRefusedRole);
        return false;
    }
    if (!data->hasUrls() || data->urls().isEmpty())
        return false;
    QStringList files;
    for (const QUrl& url : data->urls()) {
        const QFileInfo info(url.toLocalFile());
        if (url.isLocalFile() && info.exists() && info.isFile() && isSupportFileFormat(info.suffix()))
            files.append(info.filePath());
    }
    if (model() && !files.isEmpty())
        model()->itemNotifyDropFiles(this, row, files);
    // A non-empty URL list counts as handled even when no file in it qualified; the model is then
    // simply not notified.
    return true;
}

// The catalogue is taken over only from a layer folder. Under another parent, or with none, the
// item keeps the catalogue it last knew, which load passes on as the known one.
void KaVectorLayerItem::_setParent(KaMapTreeDataItem* parentItem, KaMapTreeModel* model)
{
    KaVectorTreeItem::_setParent(parentItem, model);
    if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(parentItem))
        d->catalogue = folder->layersProvider();
}

// Also serves as a reload: the open layer is deleted and a new object takes its place, so pointers
// to the old layer must not be kept across this call. Without a catalogue or a usable path the
// item stays without a layer.
void KaVectorLayerItem::load()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    // Must be found out before the old layer is deleted; the new layer is then made current at the
    // end.
    const bool wasCurrent = d->layer && manager && manager->currentLayer() == d->layer;
    if (d->layer) {
        delete d->layer;
        d->layer = nullptr;
    }
    d->catalogue = KaMapLayerItem::showCatalogueState(this, d->catalogue);
    if (!d->catalogue)
        return;

    // The same refusals as a native layer's file: nothing outside the
    // catalogue's folder is opened or created.
    const QString path = KaMapLayerItem::layerFilePath(d->catalogue, int(id()), true);
    if (path.isEmpty())
        return;
    KaProVectorLayer* layer = nullptr;
    // A missing file is created from the item's name, kind and fields; an existing one is opened
    // as it stands.
    if (QFileInfo::exists(path)) {
        layer = new KaProVectorLayer(path, name(), QStringLiteral("KA_PRO_LAYER"), KaVectorLayer::LayerOptions(true));
    } else {
        layer = KaProVectorLayer::CreateKaProVectorLayer(KaMapLayerItem::createOptions(this, path));
    }
    if (!layer) {
        qWarning().noquote() << QStringLiteral("[pro layer item] layer %1 could not be opened").arg(id());
        // With no layer set, this removes the symbol items of the previous one and adds none.
        replaceSymbolItems();
        return;
    }
    d->layer = layer;
    layer->startEditing();
    KaMapTreeItemKinds::setLayerTreeItem(layer, this);
    // Connected after editing has started and the item is linked, so signals from those steps do
    // not reach the slots.
    QObject::connect(layer, &KaLayer::nameChanged, d.get(), &KaVectorLayerItemPrivate::slotLayerNameChanged);
    QObject::connect(layer, &KaLayer::rendererChanged, d.get(), &KaVectorLayerItemPrivate::slotRendererChanged);
    QObject::connect(layer, &KaProVectorLayer::symbolChanged, d.get(), &KaVectorLayerItemPrivate::slotSymbolChanged);
    QObject::connect(layer, &KaProVectorLayer::uniqueSymbolChanged, d.get(),
                     &KaVectorLayerItemPrivate::slotUniqueSymbolChanged);
    replaceSymbolItems();
    if (wasCurrent && manager)
        manager->setCurrentLayer(layer);
}

// Rebuilds the children from the layer's current renderer. A single symbol gives one item; a
// unique value renderer gives one for each class and a last one for its default symbol. Without a
// layer, or with another renderer, the item ends up without children.
void KaVectorLayerItem::replaceSymbolItems()
{
    if (!d->symbolItems.isEmpty()) {
        // The copy keeps the pointers after the list is emptied, so the items are out of the list
        // before they are deleted.
        const QVector<KaMapTreeDataItem*> old = d->symbolItems;
        if (model())
            KaMapTreeDataItem::removeItems(0, old.size());
        d->symbolItems.clear();
        qDeleteAll(old);
    }
    QVector<KaMapTreeDataItem*> items;
    if (d->layer) {
        if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(d->layer->renderer())) {
            items.append(new KaSymbolItem(0, QString(), single->symbol(), this, model()));
        } else if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(d->layer->renderer())) {
            const QList<KaUniqueValue>& classes = unique->uniqueValues();
            for (int i = 0; i < classes.size(); ++i)
                items.append(new KaSymbolItem(i, classes.at(i).label(), classes.at(i).symbol(), this, model()));
            // Three classes give rows 0 to 2 and this item the number 3. The slots rely on it
            // being last when they set the default symbol's icon.
            items.append(new KaSymbolItem(classes.size(), KaVectorLayerItemPrivate::tr("Other"),
                                          unique->defaultSymbol(), this, model()));
        }
    }
    if (items.isEmpty())
        return;
    if (model())
        KaMapTreeDataItem::insertItems(0, items);
    else
        _insertItems(0, items);
}

void KaVectorLayerItem::setName(const QString& newName)
{
    // Also ends the round trip through slotLayerNameChanged. Without a catalogue the name stays as
    // it is.
    if (newName == name() || !d->catalogue)
        return;
    // The catalogue names the layer at the next start: without it the tree
    // and the file would show a name that start does not.
    if (!d->catalogue->UpdateName(int(id()), newName)) {
        qWarning().noquote() << QStringLiteral("[pro layer item] the catalogue refused the name of layer %1").arg(id());
        return;
    }
    if (KaProDbDataProvider* store = proStore(d->layer))
        store->setLayerName(newName);
    // Comes before the layer's own rename: the signal from that calls setName again, which must
    // find the new name already set.
    KaVectorTreeItem::setName(newName);
    if (d->layer) {
        // The layer's own rename signal comes back here: by then nothing differs.
        d->layer->setName(newName);
    }
}

// Changes the catalogue, then the feature flags in the file, then the box. Nothing happens before
// the layer is loaded, since there is no store yet.
void KaVectorLayerItem::setCheckState(Qt::CheckState state)
{
    KaProDbDataProvider* store = proStore(d->layer);
    if (state == checkState() || !d->catalogue || !store)
        return;
    // A state the catalogue refused (it has told the user) is not shown: the next start would not show it.
    if (!d->catalogue->setCheckState(int(id()), state))
        return;
    // A partly checked state writes no flags and counts as written, so the features keep the flags
    // they have.
    const bool written = state == Qt::Unchecked ? store->clearFeatureShowFlags(kVisibleFlag)
                         : state == Qt::Checked ? store->setFeatureShowFlags(kVisibleFlag)
                                                : true;
    if (!written) {
        // The map draws by the file's flags: the box and the layer list
        // keep the state the file still has.
        d->catalogue->setCheckState(int(id()), checkState());
        auto* pro = qobject_cast<KaProVectorLayer*>(d->layer);
        KaFailureNotice::post(KaCommand::tr("The visibility change"), d->layer->name(),
                              pro ? pro->refusalReason() : KaLayerDataProvider::refusalReason(d->layer));
        return;
    }
    KaVectorTreeItem::setCheckState(state);
    d->layer->triggerRepaint(false);
}

// Clamps the row to the list: with two items present, row 99 appends at 2. Items of other kinds
// are skipped and get no parent, yet the result is still true.
bool KaVectorLayerItem::_insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    row = qBound(0, row, d->symbolItems.size());
    for (KaMapTreeDataItem* item : items) {
        if (item->type() != E_KA_TREE_ITEM_SYMBOL)
            continue;
        // In the order given, so the "Other" class stays last.
        d->symbolItems.insert(row++, item);
        ItemAccess::setParent(item, this);
    }
    return true;
}

// Takes the items out of the list without deleting them; the caller stays responsible for them.
// The count is cut to what is left: with four items, row 3 and count 5 remove one.
void KaVectorLayerItem::_removeItems(int row, int count)
{
    if (row < 0 || count < 1 || row >= d->symbolItems.size())
        return;
    d->symbolItems.remove(row, std::min(count, int(d->symbolItems.size()) - row));
}

void KaVectorLayerItem::removeItems(int row, int count)
{
    KaMapTreeDataItem::removeItems(row, count);
}

// Symbol items go in as children; feature items have their features copied into the layer, where
// the row plays no part. Other kinds are refused.
bool KaVectorLayerItem::insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (items.isEmpty())
        return false;
    // The fields the sources have and this layer lacks are asked about once.
    const KaFeatureDefn own = d->layer ? d->layer->featureDefn() : KaFeatureDefn();
    for (KaMapTreeDataItem* item : items) {
        const TreeItemType kind = item->type();
        // These kinds are passed over in the field comparison. The first item of another kind
        // settles it, because each path below leaves the loop.
        if (kind == E_KA_TREE_ITEM_NONE || kind == E_KA_TREE_ITEM_LAYER_FOLDER || kind == E_KA_TREE_ITEM_TEMP_ROOT
            || kind == E_KA_TREE_ITEM_SYMBOL)
            continue;
        auto* vector = dynamic_cast<KaVectorTreeItem*>(item);
        if (!vector)
            return false;
        KaVectorLayer* source = vector->layer();
        const KaFeatureDefn theirs = source ? source->featureDefn() : KaFeatureDefn();
        if (theirs == own)
            break;
        // A native store's tree fields (style, label, show flags) are its
        // own bookkeeping, not data the copy would lose.
        int missing = 0;
        // Fields are compared by name alone. If the source has name, width and the label field and
        // this layer has only name, one field is missing: width.
        for (const KaFieldDefn& field : theirs.fields()) {
            const QString fieldName = field.name();
            if (fieldName != QLatin1String(KA_FIELD_LABEL) && fieldName != QLatin1String(KA_FIELD_SYMBOL)
                && fieldName != QLatin1String(KA_FIELD_VISIBLE) && own.indexOf(fieldName) < 0)
                ++missing;
        }
        if (missing <= 0)
            break;
        // The question waits for the user: meanwhile the tree may read a
        // source's file anew and free the items read below.
        QVector<KaHeldTreeItem> held{KaHeldTreeItem(this)};
        // This item is held along with the sources, because both are used again after the answer.
        for (KaMapTreeDataItem* each : items)
            held.append(KaHeldTreeItem(each));
        if (KaMessageBox::question(
                KaApplication::mainWindowWidget(),
                QCoreApplication::translate("KaMapTreeWidget", "有%1个字段不匹配，是否继续？", nullptr, missing)
                    .arg(missing),
                KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No))
                != 1
            || !KaHeldTreeItem::allAgain(held, KaCommand::tr("The copy")))
            return false;
        break;
    }
    for (KaMapTreeDataItem* item : items) {
        if (item->type() == E_KA_TREE_ITEM_SYMBOL)
            continue;
        // The first item that is not a symbol decides: if it is a feature, copyFeatures receives
        // the whole list and passes over what is not a feature.
        return isFeatureKind(item->type()) && copyFeatures(items);
    }
    return KaMapTreeDataItem::insertItems(row, items);
}

// Copies the features in three stages: read and check all, commit them in one go, then push the
// undo step. Returns false if there is no feature to copy, if one does not fit, or if the file
// refuses; the source items are left alone.
bool KaVectorLayerItem::copyFeatures(const QVector<KaMapTreeDataItem*>& items)
{
    KaVectorLayer* target = d->layer;
    if (!target || !proStore(target))
        return false;
    // A layer of collection or unknown type takes every geometry kind; otherwise each geometry
    // must be of the layer's kind, so one line among polygons stops a copy into a polygon layer.
    const bool single = target->wkbType() != KaWkbTypes::GeometryCollection && target->wkbType() != KaWkbTypes::Unknown;
    const KaWkbTypes::GeometryType kind = KaWkbTypes::geometryType(target->wkbType());
    // Every feature is read first: one that cannot be copied stops the whole
    // insertion before anything reaches the buffer.
    QList<KaFeature> copies;
    for (KaMapTreeDataItem* item : items) {
        if (!isFeatureKind(item->type()))
            continue;
        auto* vector = dynamic_cast<KaVectorTreeItem*>(item);
        KaVectorLayer* source = vector ? vector->layer() : nullptr;
        if (!source)
            return false;
        const KaFeature feature = source->feature(vector->nodeId());
        const KaGeometry* geometry = feature.geometry();
        if (!feature.isValid() || !geometry || (single && geometry->geometryType() != kind))
            return false;
        // Made without an id, because the source's id has no meaning in this layer; the committed
        // ids are collected below.
        std::unique_ptr<KaFeature> copy(target->makeFeature(KA_NULL_FID));
        if (!copy)
            return false;
        const KaFeatureDefn fields = feature.featureDefn();
        for (int i = 0; i < fields.count(); ++i) {
            const QString fieldName = fields.at(i).name();
            // Values are matched by field name, since the same field may stand at another index in
            // the target. A field the target lacks is left out.
            if (copy->featureDefn().indexOf(fieldName) >= 0)
                copy->setField(fieldName, feature.attribute(i));
        }
        copy->setGeometry(geometry);
        copies.append(*copy);
    }
    if (copies.isEmpty())
        return false;
    if (!target->isEditable())
        target->startEditing();
    QList<qint64> added;
    // The ids are known only once the commit reports them, so the connection must exist before the
    // commit. The lambda writes into a local list and has to be disconnected before this method
    // returns.
    const QMetaObject::Connection connection =
        QObject::connect(target, &KaVectorLayer::committedFeaturesAdded, d.get(),
                         [&added](const QString&, const KaFeatureList& features) {
                             for (const KaFeature& feature : features)
                                 added.append(feature.id());
                         });
    bool ok = target->addFeatures(copies) && target->commitChanges(false);
    QObject::disconnect(connection);
    // A successful commit must also report as many ids as there are copies: two ids for three
    // copies count as a failure, and those two rows are deleted again below.
    if (!ok || added.size() != copies.size()) {
        qDebug().noquote() << QStringLiteral("[pro layer item] copying features failed:")
                           << target->commitErrors().join(QLatin1Char('\n'));
        auto* pro = qobject_cast<KaProVectorLayer*>(target);
        // Posted before the rollback, so the reason still belongs to the refused commit.
        KaFailureNotice::post(KaCommand::tr("The copy"), target->name(),
                              pro ? pro->refusalReason() : KaLayerDataProvider::refusalReason(target));
        target->rollback(false);
        if (!added.isEmpty()) {
            // A commit that wrote only part of them takes that part back.
            target->deleteFeatures(QSet<qint64>(added.cbegin(), added.cend()));
            target->commitChanges(false);
        }
        return false;
    }
    target->updateExtents(true);
    target->triggerRepaint(false);
    // Pushed only after a complete commit; the redo that push triggers finds nothing undone and
    // leaves the rows alone.
    KaCoreModule::undoStackInstance()->push(new KaProAddFeaturesCommand(target, added));
    return true;
}

// ---------------------------------------------------------------------------
// The layer's signals

void KaVectorLayerItemPrivate::slotLayerNameChanged()
{
    // Carries a rename made on the layer itself to the catalogue and the tree. When setName
    // started the rename, the names already match and the call ends at once.
    if (layer)
        item->setName(layer->name());
}

// Saves the new renderer's style to the store if it converts to a symbol content. The symbol items
// are rebuilt in any case, because the number of classes may have changed.
void KaVectorLayerItemPrivate::slotRendererChanged()
{
    if (KaProDbDataProvider* store = proStore(layer)) {
        if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(layer->renderer())) {
            KaUniqueSymbolContent content;
            if (content.fromUniqueValueRenderer(unique))
                store->updateSymbolStyle(&content);
        } else if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer())) {
            KaSingleSymbolContent content;
            if (content.fromKaSymbol(single->symbol()))
                store->updateSymbolStyle(&content);
        }
    }
    item->replaceSymbolItems();
}

void KaVectorLayerItemPrivate::slotSymbolChanged(QSharedPointer<KaSymbolContent> symbol)
{
    if (KaProDbDataProvider* store = proStore(layer))
        store->updateSymbolStyle(symbol.data());
    auto* single = dynamic_cast<KaSingleSymbolContent*>(symbol.data());
    // A single symbol layer has one symbol item, so the last is also the only one. Content of
    // another type is stored but leaves the icon unchanged.
    if (!symbolItems.isEmpty() && single)
        symbolItems.last()->setIcon(single->asIcon(kIconSize));
}

void KaVectorLayerItemPrivate::slotUniqueSymbolChanged(QVariant value, QSharedPointer<KaSymbolContent> symbol)
{
    KaProDbDataProvider* store = proStore(layer);
    // The style is stored as a whole, rebuilt from the renderer with all its classes, not just the
    // symbol that changed.
    if (auto* unique = store ? dynamic_cast<KaUniqueValueRenderer*>(layer->renderer()) : nullptr) {
        KaUniqueSymbolContent content;
        if (content.fromUniqueValueRenderer(unique))
            store->updateSymbolStyle(&content);
    }
    auto* single = dynamic_cast<KaSingleSymbolContent*>(symbol.data());
    if (!single || symbolItems.isEmpty())
        return;
    const QIcon icon = single->asIcon(kIconSize);
    // An invalid value stands for the default symbol, whose item replaceSymbolItems puts last.
    if (!value.isValid()) {
        symbolItems.last()->setIcon(icon);
        return;
    }
    for (KaMapTreeDataItem* symbolItem : symbolItems) {
        if (symbolItem->name() == value.toString())
            symbolItem->setIcon(icon);
    }
}
