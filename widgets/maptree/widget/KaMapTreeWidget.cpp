/*
 * Shows the layer tree and turns changes of its model into signals, map repaints and zooms. The
 * constructor wires up the model, actions, style and menu providers, but the model is initialized
 * and attached to the view only by initialize(), which showEvent calls if nobody did before. A
 * drop passes from dropEvent through the base view to the queued onInsertItems; the two share the
 * externalDrop flag, which tells data from another program from moves within this one. Inserted
 * and removed rows are announced as items, then the layer of a feature folder is asked to repaint
 * once its database commits.
 */
#include "KaMapTreeWidget.h"
#include "KaMapTreeWidget_p.h"

#include "KaCoreModule.h"
#include "KaGeometry.h"
#include "KaLayer.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapFeatureClipboard.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeCheckStyle.h"
#include "KaMapTreeGuiProviders.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "KaMapTreeModel.h"
#include "KaMapTempItemProvider.h"
#include "KaMapTempLayerItem.h"
#include "KaMapVectorItemProvider.h"
#include "KaMapViewManager.h"
#include "KaPolygon.h"
#include "KaRectangle.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QMimeData>
#include <QShowEvent>

#include <algorithm>
#include <limits>

namespace
{
// The smallest 64-bit value stands for "no feature", so -1 and other negative ids can still be
// looked up as features.
const qint64 kNoFeature = std::numeric_limits<qint64>::min();

// Also true for the native and temporary roots, whose classes derive from the folder class; a null
// item gives false.
bool isLayerFolder(const KaMapTreeDataItem* item)
{
    return dynamic_cast<const KaMapLayerFolderItem*>(item) != nullptr;
}
}

KaMapTreeWidget::KaMapTreeWidget(QWidget* parent)
    : KaMapTreeView(parent)
    , d(new KaMapTreeWidgetPrivate)
{
    setFocusPolicy(Qt::StrongFocus);
    setExpandsOnDoubleClick(true);
    // Every row is one line beside a small icon. Measured row by row, the
    // scroll range alone would build the items of a large folder's last
    // screen whenever it is expanded.
    setUniformRowHeights(true);
    // Every row shown paints a check box: copied from pixmaps drawn once.
    auto* checkStyle = new KaMapTreeCheckStyle;
    // setStyle does not take ownership, so the style is made a child of the view and goes with it.
    checkStyle->setParent(this);
    setStyle(checkStyle);

    d->model = new KaMapTreeModel(this);
    d->openLayerAction = new QAction(this);
    d->createLayerAction = new QAction(this);
    d->exportLayerAction = new QAction(this);
    connect(d->openLayerAction, &QAction::triggered, this, &KaMapTreeWidget::slotOpenLayerActionTriggered);
    connect(d->createLayerAction, &QAction::triggered, this, &KaMapTreeWidget::slotCreateLayerActionTriggered);
    connect(d->exportLayerAction, &QAction::triggered, this, &KaMapTreeWidget::slotExportLayerActionTriggered);
    connect(d->model, &QAbstractItemModel::dataChanged, this, &KaMapTreeWidget::onDataChanged);
    connect(d->model, &QAbstractItemModel::rowsInserted, this, &KaMapTreeWidget::onRowsInserted);
    connect(d->model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &KaMapTreeWidget::onRowsAboutToBeRemoved);
    connect(d->model, &QAbstractItemModel::rowsRemoved, this, &KaMapTreeWidget::onRowsRemoved);
    // Queued: the zoom and the notice wait until the code inserting the rows has returned to the
    // event loop. The externalDrop flag must therefore stay set after dropEvent has ended.
    connect(this, &KaMapTreeView::sigInsertItems, this, &KaMapTreeWidget::onInsertItems, Qt::QueuedConnection);
    // QTreeView gives out no list of its expanded rows, so a set is kept beside it for
    // expandedPaths(). An entry can go stale when its row is removed, so readers check it first.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { d->expanded.insert(index); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { d->expanded.remove(index); });
    // Queued: an import of dropped files starts after the drop has finished.
    KaMapTreeItemKinds::registerMetaTypes();
    connect(d->model, &KaMapTreeModel::sigDropFiles, this, &KaMapTreeWidget::slotImportLayerActionTriggered,
            Qt::QueuedConnection);

    // The registry is process-wide: a second tree (a rebuilt window) shares
    // the provider instead of getting a second native root.
    KaMapTreeItemProviderRegistry* registry = KaMapProviderRegistryManage::dataItemProviderRegistry();
    if (!registry->provider(KaMapVectorItemProvider::providerName()))
        registry->addProvider(new KaMapVectorItemProvider);
    if (!registry->provider(KaMapTempItemProvider::providerName()))
        registry->addProvider(new KaMapTempItemProvider);

    QVector<KaMapTreeItemGuiProvider*> firstPart{new KaCreateItemGuiProvider, new KaImportExportGuiProvider};
    QVector<KaMapTreeItemGuiProvider*> lastPart{new KaOperatorGuiProvider, new KaPropertiesGuiProvider};
    setMenuFirstPartProvider(firstPart);
    setMenuLastPartProvider(lastPart);
}

KaMapTreeWidget::~KaMapTreeWidget()
{
    // The view lets go of the model before the model dies. Left to ~QObject as a child, the model
    // would outlive this class's members, which the slots connected to it read.
    setModel(nullptr);
    delete d->model;
    d->model = nullptr;
}

void KaMapTreeWidget::initialize()
{
    // Once the model is initialized, further calls return here, so the view is not set up again
    // and sigInitialized is not repeated.
    if (d->model->initialized())
        return;
    d->model->initialize();
    setMapTreeModel(d->model);
    setTextElideMode(Qt::ElideRight);
    // Needs the model attached: before that the header has no section 0 to set a mode for.
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setStretchLastSection(true);
    header()->hide();
    // Only the edit key starts a rename from the view itself; a double click is left to expanding.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    emit sigInitialized();
}

void KaMapTreeWidget::showEvent(QShowEvent* event)
{
    // Done before the base class handles the event, so the first show already has its rows and
    // header settings.
    if (!d->model->initialized())
        initialize();
    KaMapTreeView::showEvent(event);
}

bool KaMapTreeWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // A rename by key is one undo step, as the menu's is (the menu's edit
    // comes here with every trigger and makes its own step).
    KaMapTreeDataItem* item = trigger == EditKeyPressed ? d->model->itemFromIndex(index) : nullptr;
    // False means the view started no edit, so there is no rename to wait for.
    if (!KaMapTreeView::edit(index, trigger, event))
        return false;
    // While a row is being edited, indexWidget returns its open editor, so it is asked only after
    // the base class has started the edit.
    if (item)
        kaPushRenameWhenCommitted(item, itemDelegate(), this, indexWidget(index));
    return true;
}

KaMapTreeDataItem* KaMapTreeWidget::currentItem() const
{
    return d->model->itemFromIndex(currentIndex());
}

void KaMapTreeWidget::setCurrentItem(KaMapTreeDataItem* pItem)
{
    if (!pItem)
        return;
    // An item outside the tree has no valid index. Passing that on to setCurrentIndex would clear
    // the current row, so the row is left as it is.
    const QModelIndex index = d->model->indexFromItem(pItem);
    if (index.isValid())
        setCurrentIndex(index);
}

// Goes to a layer's row or, in a mixed layer, to the row of one feature. Point, line and polygon
// layers get their own row whatever nFid is, and so does a mixed layer given kNoFeature. When the
// layer's item, its provider or the feature is not found, the current row stays.
void KaMapTreeWidget::setCurrentItem(KaVectorLayer* pLayer, int64_t nFid)
{
    if (!pLayer)
        return;
    KaMapTreeDataItem* item = KaMapTreeItemKinds::layerTreeItem(pLayer);
    if (!item)
        return;
    switch (item->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        setCurrentItem(item);
        return;
    case E_KA_TREE_ITEM_MIXED_LAYER:
        break;
    default:
        return;
    }
    if (nFid == kNoFeature) {
        setCurrentItem(item);
        return;
    }
    auto* provider = qobject_cast<KaLayerDataProvider*>(pLayer->dataProvider());
    if (!provider)
        return;
    qint64 row = -1;
    qint64 parentId = -1;
    if (!provider->findFidIndex(row, parentId, nFid))
        return;
    KaMapTreeDataItem* found = nullptr;
    // A parentId of -1 means the feature lies directly below the layer, so its row there is
    // enough. A deeper one is found by its whole path: a layer at {1, 5} and a feature path {7, 9}
    // give {1, 5, 7, 9}.
    if (parentId == -1)
        found = item->child(static_cast<int>(row));
    else
        found = d->model->item(item->path() + provider->featurePath(nFid));
    if (found)
        setCurrentItem(found);
}

QList<QVector<qint64>> KaMapTreeWidget::expandedPaths() const
{
    QList<QVector<qint64>> paths;
    for (const QPersistentModelIndex& index : d->expanded) {
        // A persistent index turns invalid when its row is removed, and the view is asked again
        // whether the row is still open; entries failing either test are left out.
        KaMapTreeDataItem* item = index.isValid() && isExpanded(index) ? d->model->itemFromIndex(index) : nullptr;
        if (item)
            paths.append(item->path());
    }
    // Shorter paths first, then by ids, so the result does not depend on the order of the set: {1,
    // 9}, {2}, {1, 3} come out as {2}, {1, 3}, {1, 9}.
    std::sort(paths.begin(), paths.end(), [](const QVector<qint64>& a, const QVector<qint64>& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
}

void KaMapTreeWidget::setExpandedPaths(const QList<QVector<qint64>>& paths)
{
    collapseAll();
    // Cleared by hand, as collapseAll is not relied on to report each row it closes. The expand
    // calls below fill the set again through the expanded signal.
    d->expanded.clear();
    // Parents first: a folder's rows are known once it is expanded.
    QList<QVector<qint64>> ordered = paths;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QVector<qint64>& a, const QVector<qint64>& b) { return a.size() < b.size(); });
    for (const QVector<qint64>& path : ordered) {
        // A path whose item no longer exists gives no valid index and is skipped, so paths saved
        // earlier may be out of date.
        const QModelIndex index = d->model->indexFromItem(d->model->item(path));
        if (index.isValid())
            expand(index);
    }
}

QList<KaLayer*> KaMapTreeWidget::layers(bool checkedOnly) const
{
    QList<KaLayer*> result;
    for (KaMapTreeDataItem* root : d->model->rootItems()) {
        if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(root))
            result += folder->layers(checkedOnly);
    }
    return result;
}

// Asks the first root of the given type for its checked layers only. The list is empty when there
// is no such root or it is not a layer folder.
QList<KaLayer*> KaMapTreeWidget::rootLayers(TreeItemType rootType) const
{
    for (KaMapTreeDataItem* root : d->model->rootItems()) {
        if (root->type() != rootType)
            continue;
        if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(root))
            return folder->layers(true);
        break;
    }
    return {};
}

bool KaMapTreeWidget::ZoomToKaLayersExtent()
{
    return zoomToLayers(rootLayers(E_KA_TREE_ITEM_VECTOR_ROOT));
}

bool KaMapTreeWidget::ZoomToTempLayersExtent()
{
    return zoomToLayers(rootLayers(E_KA_TREE_ITEM_TEMP_ROOT));
}

// Hands a single layer to the view manager as it is; several are joined into one WGS84 rectangle,
// which becomes the viewpoint. Returns false, with the view unmoved, when there is nothing to zoom
// to.
bool KaMapTreeWidget::zoomToLayers(const QList<KaLayer*>& layers)
{
    if (layers.isEmpty())
        return false;
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (layers.size() == 1) {
        if (!layers.first())
            return false;
        manager->zoomToLayer(layers.first());
        return true;
    }
    KaSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    KaRectangle extent;
    for (KaLayer* layer : layers) {
        if (!layer || layer->extent().isEmpty())
            continue;
        KaRectangle layerExtent = layer->extent();
        // Extents can be joined only in one coordinate system: a layer in metres would otherwise
        // swamp one in degrees. A layer without a spatial reference goes in with its coordinates
        // unchanged.
        if (KaSpatialReference* srs = layer->spatialReference())
            layerExtent = KaCoreModule::transformExtent(layerExtent, srs, &wgs84);
        extent.combine(layerExtent);
    }
    // Nothing was combined, as when every layer was null or had an empty extent.
    if (extent.isNull())
        return false;
    KaPolygon polygon;
    if (!polygon.fromWKT(extent.asWKTPolygon()))
        return false;
    polygon.assignSpatialReference(&wgs84);
    manager->setViewpointGeometry(&polygon);
    return true;
}

void KaMapTreeWidget::onInsertItems(const QModelIndex& parent, int first, int last)
{
    if (!d->externalDrop)
        return;
    // Cleared before the parent is checked, so one drop accounts for one insertion at most, even
    // when its rows went somewhere other than the temporary root.
    d->externalDrop = false;
    KaMapTreeDataItem* parentItem = d->model->itemFromIndex(parent);
    if (!parentItem || parentItem->type() != E_KA_TREE_ITEM_TEMP_ROOT)
        return;
    QList<KaLayer*> added;
    for (int row = first; row <= last; ++row) {
        auto* item = dynamic_cast<KaMapTempLayerItem*>(parentItem->child(row));
        // A temporary item whose file did not open has no layer and is passed over.
        if (item && item->layer())
            added.append(item->layer());
    }
    // With no layer collected this does nothing, but the notice below is still shown.
    zoomToLayers(added);
    showReadOnlyNotice();
}

void KaMapTreeWidget::noticeOnCreateLayer(TreeItemType type)
{
    emit sigOnCreateLayer(type);
}

bool KaMapTreeWidget::copyOrCutFeatures(const QMap<KaVectorLayer*, QList<qint64>>& features, bool cut)
{
    return KaMapFeatureClipboard::write(features, cut);
}

bool KaMapTreeWidget::isCustomPaste(const QMimeData* data)
{
    return data && data->hasFormat(QString::fromLatin1(KA_MIME_LAYER_FEATURES));
}

bool KaMapTreeWidget::customPaste(const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& parent)
{
    return KaMapFeatureClipboard::paste(d->model, data, action, row, parent);
}

void KaMapTreeWidget::openLayerAttributeTableWidget(KaVectorLayer* pLayer)
{
    if (pLayer && pLayer->isValid())
        emit sigOpenAttributeTableWidget(pLayer);
}

void KaMapTreeWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    KaMapTreeView::currentChanged(current, previous);
    emit sigCurrentItemChange(d->model->itemFromIndex(current));
}

void KaMapTreeWidget::dropEvent(QDropEvent* event)
{
    // Qt gives a drag from another application no source widget. The flag is set before the base
    // class handles the drop, since that is what inserts the rows; a drop from inside the program
    // resets it.
    d->externalDrop = event->source() == nullptr;
    KaMapTreeView::dropEvent(event);
}

void KaMapTreeWidget::onDataChanged(const QModelIndex& topLeft, const QModelIndex&, const QVector<int>& roles)
{
    KaMapTreeDataItem* item = d->model->itemFromIndex(topLeft);
    // A row that refused a drop loses its selection. This comes before the checks below, so it
    // needs no item.
    if (roles.contains(DropRefusedRole) && selectionModel())
        selectionModel()->select(topLeft, QItemSelectionModel::Deselect);
    // Qt sends an empty role list for "anything may have changed"; such a change is not passed on.
    if (!item || roles.isEmpty())
        return;
    const bool folder = isLayerFolder(item);
    // Show flags live in the layer file: maps keep the layer's last image
    // until the layer asks to be drawn again.
    if (roles.contains(Qt::CheckStateRole) && !folder) {
        if (auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item)) {
            if (KaVectorLayer* layer = vectorItem->layer())
                layer->triggerRepaint(false);
        }
    }
    // Layer folders and roots are not announced. A feature folder is announced for its check state
    // but not for its name, while a layer or a feature is announced for both.
    if ((roles.contains(Qt::CheckStateRole) && !folder)
        || (roles.contains(Qt::DisplayRole) && !folder && item->type() != E_KA_TREE_ITEM_FEATURE_FOLDER))
        emit sigItemDataChange(item, roles);
}

void KaMapTreeWidget::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    KaMapTreeDataItem* parentItem = d->model->itemFromIndex(parent);
    if (!parentItem)
        return;
    // Rows of a feature folder are built when first shown: a batch of new
    // features announces only the items that exist already.
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parentItem);
    for (int row = first; row <= last; ++row) {
        if (KaMapTreeDataItem* item = folder ? folder->cache(row) : parentItem->child(row))
            emit sigOnAddItem(item);
    }
    askLayerToFollowRows(parent);
}

// Runs while the rows are still in place, so each row number still leads to its item. Once the
// rows are gone, receivers could no longer be given them.
void KaMapTreeWidget::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    KaMapTreeDataItem* parentItem = d->model->itemFromIndex(parent);
    if (!parentItem)
        return;
    // Rows of a feature folder not built yet hold features, never layers: only
    // the items that exist are told of, as for inserted rows.
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parentItem);
    QVector<KaMapTreeDataItem*> items;
    for (int row = first; row <= last; ++row) {
        if (KaMapTreeDataItem* item = folder ? folder->cache(row) : parentItem->child(row))
            items.append(item);
    }
    emit sigOnDeleteItem(items);
}

void KaMapTreeWidget::onRowsRemoved(const QModelIndex& parent)
{
    // After a removal the current row may be a neighbour that is not selected. Select adds it to
    // the selection without clearing the other rows.
    if (selectionModel() && currentIndex().isValid())
        selectionModel()->select(currentIndex(), QItemSelectionModel::Select);
    askLayerToFollowRows(parent);
}

void KaMapTreeWidget::askLayerToFollowRows(const QModelIndex& parent)
{
    // The tree writes a mixed layer's file behind the layer's edit buffer,
    // so the layer sends none of its own signals. A row that came back in a
    // write rolled back later changed nothing: nothing is asked then.
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(d->model->itemFromIndex(parent));
    // The commit may come after the layer has been deleted. The guarded pointer, copied into the
    // callback, is null by then, and the repaint is skipped.
    QPointer<KaVectorLayer> layer(folder ? folder->layer() : nullptr);
    auto* provider = layer ? dynamic_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    // Reached for a parent that is not a feature folder, or a layer whose provider has no such
    // database: there is no commit to wait for.
    if (!db)
        return;
    db->whenCommitted([layer]() {
        if (layer)
            layer->triggerRepaint(false);
    });
}
