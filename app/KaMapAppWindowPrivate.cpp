/*
 * Keeps the ribbon, the current layer bar, the maps and the drawing tool in step with the layer
 * tree. A new current item ends edits of other features, steers the add tool, fills and inserts
 * the contextual categories and sets the current layer, in that order. Changes to the tree's
 * contents mostly just set layersDirty and restart one short timer; refreshLayers then hands the
 * layer list to KaMapViewManager and redraws. Attribute tables, one per layer, and map views live
 * in the docking area, and their slots keep the table panels and the close question up to date.
 * The tree's current item and expansion are turned into text and back here.
 */
#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaApplication.h"
#include "KaAttributeTablePannels.h"
#include "KaAttributeTableSelectPannel.h"
#include "KaAttributeTableWidget.h"
#include "KaCalculatePannel.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaCurrentLayerBar.h"
#include "KaFailureNotice.h"
#include "KaFeatureActionController.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItem.h"
#include "KaFieldPannel.h"
#include "KaGeometry.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerLabelPannel.h"
#include "KaLayerPropertiesDialog.h"
#include "KaLayerPropertiesPannel.h"
#include "KaLayerSymbologyPannel.h"
#include "KaLayerVectorLayer.h"
#include "KaMapTreeItemKinds.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleAppliedToPannel.h"
#include "KaStyleConfig.h"
#include "KaUniqueValuePannel.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaSelectFeaturePannel.h"
#include "KaSymbolPannel.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"

#include "DockAreaWidget.h"

#include <QActionGroup>
#include <QDir>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QUndoView>

#include <functional>
#include <memory>
#include <numeric>

namespace
{
bool isLayerItemType(int type)
{
    // The range test leans on the enumerators from point layer to mixed layer being contiguous: a
    // kind added between them counts as a layer everywhere here. The temporary layer is tested by
    // itself.
    return (type >= E_KA_TREE_ITEM_POINT_LAYER && type <= E_KA_TREE_ITEM_MIXED_LAYER)
           || type == E_KA_TREE_ITEM_TEMP_LAYER;
}

bool isFeatureItemType(int type)
{
    // Also a range over the enumeration's order, from the general feature kind to the polygon
    // feature, so a new feature kind must be placed inside it to be recognised.
    return type >= E_KA_TREE_ITEM_FEATURE && type <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

QString layerCategoryTitle(KaWkbTypes::Type wkb)
{
    // Flattened first, so a layer with Z or M values gets the title of its plain kind.
    // labelingKind deliberately differs: it switches on the unflattened type.
    switch (KaWkbTypes::flatType(wkb)) {
    case KaWkbTypes::Point:
    case KaWkbTypes::MultiPoint:
        return KaMapAppWindow::tr("Point Layer");
    case KaWkbTypes::LineString:
    case KaWkbTypes::MultiLineString:
        return KaMapAppWindow::tr("Line Layer");
    case KaWkbTypes::Polygon:
    case KaWkbTypes::MultiPolygon:
        return KaMapAppWindow::tr("Polygon Layer");
    case KaWkbTypes::GeometryCollection:
        return KaMapAppWindow::tr("Mixed Layer");
    default:
        return KaMapAppWindow::tr("Layer");
    }
}

// The labeling pannel's kind of selection: by the layer's own type (a 2.5D
// or curved type is a plain layer), and for a mixed layer by the item's kind.
KaSelectFeaturePannel::LayerFeatureTypes labelingKind(KaWkbTypes::Type wkb, int itemType)
{
    switch (wkb) {
    case KaWkbTypes::Point:
    case KaWkbTypes::MultiPoint:
        return KaSelectFeaturePannel::PointLayer_Point;
    case KaWkbTypes::LineString:
    case KaWkbTypes::MultiLineString:
        return KaSelectFeaturePannel::LinestringLayer_Line;
    case KaWkbTypes::Polygon:
    case KaWkbTypes::MultiPolygon:
        return KaSelectFeaturePannel::PolygonLayer_Polygon;
    case KaWkbTypes::GeometryCollection:
        // Only a mixed layer needs the item's kind, since its own type does not tell what one
        // feature is. A line feature in it gives MixedLayer_Line; the layer item itself gives
        // MixedLayer.
        switch (itemType) {
        case E_KA_TREE_ITEM_POINT_FEATURE:
            return KaSelectFeaturePannel::MixedLayer_Point;
        case E_KA_TREE_ITEM_LINE_FEATURE:
            return KaSelectFeaturePannel::MixedLayer_Line;
        case E_KA_TREE_ITEM_POLYGON_FEATURE:
            return KaSelectFeaturePannel::MixedLayer_Polygon;
        default:
            return KaSelectFeaturePannel::MixedLayer;
        }
    default:
        return KaSelectFeaturePannel::Layer;
    }
}
}

KaMapAppWindowPrivate::KaMapAppWindowPrivate(KaMapAppWindow* owner)
    : window(owner)
{
    // Made without a parent: the widget that adopts it later owns it, and the destructor here
    // deletes it only while it still has none.
    currentLayerBar = new KaCurrentLayerBar;
    trayIcon.setMainWindow(owner);
    trayIcon.buildMenu();
    // Shown only where a tray exists; the menu works either way.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon.show();
    // One single-shot timer gathers bursts of tree changes, because start() on a running timer
    // begins the wait anew. Changes at 0, 50 and 90 ms with a 100 ms wait lead to one
    // refreshLayers, at about 190 ms.
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    connect(refreshTimer, &QTimer::timeout, this, &KaMapAppWindowPrivate::refreshLayers);
    toolActionGroup = new QActionGroup(owner);
}

KaMapAppWindowPrivate::~KaMapAppWindowPrivate()
{
    // The tree goes before the remaining members are destroyed, and the pointer is cleared because
    // many methods here test treeWidget to learn whether there is still a tree to ask.
    delete treeWidget;
    treeWidget = nullptr;
    // Never adopted by a status bar when the window stopped early.
    if (currentLayerBar && !currentLayerBar->parent())
        delete currentLayerBar;
}

// Ids from the root down to the current item, each followed by a dash: item 7 in layer 3 under
// root 1 gives "1-3-7-". Empty without a tree or a current item. restoreCurrentLayer reads this
// form, so the two must change together.
QString KaMapAppWindowPrivate::currentItemPath() const
{
    if (!treeWidget)
        return QString();
    QString path;
    // Climbs from the item to its root, hence prepend: the last id put in front is the root's.
    for (KaMapTreeDataItem* item = treeWidget->currentItem(); item; item = item->parent())
        path.prepend(QString::number(item->id()) + QLatin1Char('-'));
    return path;
}

// The ids of one path are joined by slashes and the paths by spaces, as in "1/3 1/5", the form
// restoreExpandedItems splits again. With nothing expanded, or no tree, the text is empty.
QString KaMapAppWindowPrivate::expandedItemsText() const
{
    QStringList paths;
    for (const QVector<qint64>& path : treeWidget ? treeWidget->expandedPaths() : QList<QVector<qint64>>()) {
        QStringList ids;
        for (qint64 id : path)
            ids << QString::number(id);
        paths << ids.join(QLatin1Char('/'));
    }
    return paths.join(QLatin1Char(' '));
}

// The catalogue belongs to the first top-level item of the tree model. Null when there is no tree,
// no model, or that item is not a layer folder, so callers must test the result.
KaMapKaLayersProvider* KaMapAppWindowPrivate::rootCatalogue() const
{
    KaMapTreeModel* model = treeWidget ? treeWidget->mapTreeModel() : nullptr;
    auto* root = model ? dynamic_cast<KaMapLayerFolderItem*>(model->item(0, nullptr)) : nullptr;
    return root ? root->layersProvider() : nullptr;
}

// Text for the user, or an empty string when there is nothing to report. A missing catalogue also
// gives an empty string, so an empty result does not prove that one was read.
QString KaMapAppWindowPrivate::catalogueProblem() const
{
    KaMapKaLayersProvider* catalogue = rootCatalogue();
    if (!catalogue || catalogue->lastError().isEmpty())
        return QString();
    return KaMapAppWindow::tr("The layer catalogue \"%1\" cannot be read (%2). Its layers are not shown and no layer "
                              "can be added; the file is left as it is.")
        .arg(QDir::toNativeSeparators(KaMapVectorRootItem::cataloguePath()),
             KaFailureNotice::openReason(catalogue->lastError()));
}

QString KaMapAppWindowPrivate::catalogueMended() const
{
    // Like catalogueProblem, but for a catalogue that was repaired: each entry of its mended()
    // list becomes a line of the message.
    KaMapKaLayersProvider* catalogue = rootCatalogue();
    if (!catalogue || catalogue->mended().isEmpty())
        return QString();
    return KaMapAppWindow::tr("The layer catalogue \"%1\" was not sound:\n%2")
        .arg(QDir::toNativeSeparators(KaMapVectorRootItem::cataloguePath()),
             catalogue->mended().join(QLatin1Char('\n')));
}

QStringList KaMapAppWindowPrivate::unopenedLayers() const
{
    QStringList found;
    KaMapTreeModel* model = treeWidget ? treeWidget->mapTreeModel() : nullptr;
    // A std::function rather than a plain lambda, because the walk calls itself by name for
    // subfolders. It captures by reference and is used only within this call, while found is
    // alive.
    std::function<void(KaMapLayerFolderItem*)> walk = [&](KaMapLayerFolderItem* folder) {
        for (int row = 0; row < folder->childCount(); ++row) {
            KaMapTreeDataItem* item = folder->child(row);
            if (auto* layerItem = dynamic_cast<KaMapLayerItem*>(item)) {
                KaVectorLayer* layer = layerItem->layer();
                // Both a layer item without a layer object and one whose layer is invalid are
                // reported; only a valid layer is passed over.
                if (layer && layer->isValid())
                    continue;
                KaMapKaLayersProvider* catalogue = folder->layersProvider();
                // The data source of the layer when it has a provider, else the place the folder's
                // catalogue gives for the item's id, else nothing. The fallback lets an item be
                // reported with a path even when no layer object was made for it.
                const QString file = layer && layer->dataProvider() ? layer->dataProvider()->dataSourceUri()
                                     : catalogue
                                         ? catalogue->GetPath(int(layerItem->id())) + QStringLiteral("/ka_layer.db")
                                         : QString();
                // The reason tells a file that is sound but could not be
                // opened now (too many open files) from a damaged one.
                auto* native = layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
                // Only the program's own layer format has a database object to ask; for other
                // providers the reason stays empty and the entry below ends after the file name.
                const QString why =
                    native && native->GetSpatialiteDb() ? native->GetSpatialiteDb()->openError() : QString();
                found << (why.isEmpty()
                              ? QStringLiteral("%1 (%2)").arg(layerItem->name(), QDir::toNativeSeparators(file))
                              : QStringLiteral("%1 (%2): %3")
                                    .arg(layerItem->name(), QDir::toNativeSeparators(file), why));
            } else if (auto* subfolder = dynamic_cast<KaMapLayerFolderItem*>(item)) {
                // Layers in nested folders land in the same list, in tree order, without a mark of
                // the folder they came from.
                walk(subfolder);
            }
        }
    };
    if (auto* root = model ? dynamic_cast<KaMapLayerFolderItem*>(model->item(0, nullptr)) : nullptr)
        walk(root);
    return found;
}

// Answers false for a null category or before there is a ribbon. insertCategory and removeCategory
// rest on it, which is why calling either of them twice in a row changes nothing the second time.
bool KaMapAppWindowPrivate::isOnRibbon(SARibbonCategory* category) const
{
    return category && ribbonBar && ribbonBar->categoryIndex(category) >= 0;
}

void KaMapAppWindowPrivate::insertCategory(SARibbonCategory* category, int index)
{
    if (!category || isOnRibbon(category))
        return;
    // Set before the page goes in. A category already on the ribbon returned above, so it keeps
    // its place even if the index passed now differs.
    category->setPannelSpacing(2);
    ribbonBar->insertCategoryPage(category, index);
}

// A category that is null or not shown is skipped, so callers can remove the whole contextual set
// without knowing which of its members are up.
void KaMapAppWindowPrivate::removeCategory(SARibbonCategory* category)
{
    if (isOnRibbon(category))
        ribbonBar->removeCategory(category);
}

// --- The current tree item ---------------------------------------------------------

void KaMapAppWindowPrivate::slotTreeCurrentItemChanged(KaMapTreeDataItem* item)
{
    if (!item) {
        // Must come before the removals: updateContextCategories goes back to the last ordinary
        // tab only while the Layer category is still on the ribbon. Removed first, that test would
        // fail and the ribbon would be left to pick a tab by itself.
        updateContextCategories(nullptr, true);
        removeCategory(layerCategory);
        removeCategory(styleCategory);
        removeCategory(labelingCategory);
        return;
    }
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
    // Comes first, so that no edit of another feature is still open when the next call switches
    // the tool to another kind or turns to panning.
    finishEditingOtherFeatures(item, layer);
    const KaWkbTypes::Type wkb = followWithAddTool(item->type(), layer);
    const bool hasContext = showItemContext(item, vectorItem, layer);
    // Follows showItemContext because it may trigger an add action, whose handler judges the
    // current layer; that layer has to be the new item's by then.
    checkAddToolButton(wkb);
    // Last, since showItemContext may just have moved the ribbon to an ordinary tab, which needs
    // the contextual categories still in place.
    removeCategoriesNotFor(item->type(), hasContext);
}

// An edit of a feature other than the item's ends, without the tool's signals.
void KaMapAppWindowPrivate::finishEditingOtherFeatures(KaMapTreeDataItem* item, KaVectorLayer* layer)
{
    // For an item that is not a feature the lowest 64-bit value stands in as an id meant to match
    // no feature. Choosing the layer itself therefore also ends an edit of one of its features.
    const qint64 fid = isFeatureItemType(item->type()) ? item->id() : std::numeric_limits<qint64>::min();
    KaFeatureActionController* tools = toolController;
    if (tools && tools->isEditing() && !tools->isEditingFeature(layer, fid)) {
        // The former blocking state is put back rather than plain false, so a caller that had
        // already blocked the tool's signals keeps them blocked.
        const bool blocked = tools->blockSignals(true);
        tools->finishEdit(nullptr);
        tools->blockSignals(blocked);
    }
}

// With an add tool on, a layer or symbol item switches it to the layer's kind
// (a mixed layer keeps the one that is on); a layer that cannot be edited
// turns panning on instead. The layer's type when the tool follows it, else
// Unknown.
KaWkbTypes::Type KaMapAppWindowPrivate::followWithAddTool(int type, KaVectorLayer* layer)
{
    KaWkbTypes::Type wkb = KaWkbTypes::Unknown;
    KaFeatureActionController* tools = toolController;
    if (tools && tools->isOnAdd() && layer && (isLayerItemType(type) || type == E_KA_TREE_ITEM_SYMBOL)) {
        if (layer->isSupportsEditing()) {
            // Reported for a mixed layer too, although the tool is not switched for it;
            // checkAddToolButton needs to tell a mixed layer from no layer at all.
            wkb = layer->wkbType();
            if (wkb != KaWkbTypes::GeometryCollection && !tools->isOnAddAction(wkb))
                tools->switchAddAction(wkb);
        } else if (panAction) {
            // The result stays Unknown here, and with that checkAddToolButton has no button to
            // check.
            panAction->trigger();
        }
    }
    return wkb;
}

// The contextual categories and the current layer follow the item; false for
// an item without a layer context (a root, a folder of layers).
bool KaMapAppWindowPrivate::showItemContext(KaMapTreeDataItem* item, KaVectorTreeItem* vectorItem, KaVectorLayer* layer)
{
    const int type = item->type();
    // A layer item shows its own context and becomes the current layer. The categories are filled
    // without raising the Style tab, so the user stays on the tab in use.
    if (isLayerItemType(type)) {
        updateContextCategories(item, false);
        updateCurrentLayer(item);
        if (treeWidget && treeWidget->currentItem() != item) {
            // The item may be gone within those 20 ms: look it up again by
            // its place in the model, through a timer bound to the tree.
            QPointer<KaMapTreeWidget> tree(treeWidget);
            KaMapTreeModel* model = item->model();
            // A persistent index follows its row when others are inserted or removed and turns
            // invalid when its own row goes, so the delayed call below either finds the right item
            // or does nothing.
            const QPersistentModelIndex index =
                model ? QPersistentModelIndex(model->indexFromItem(item)) : QPersistentModelIndex();
            QTimer::singleShot(20, treeWidget, [tree, model, index]() {
                if (tree && model && index.isValid())
                    tree->setCurrentItem(model->itemFromIndex(index));
            });
        }
    } else if (isFeatureItemType(type)) {
        // For a feature the current layer is set through its layer item, not the feature itself,
        // because updateCurrentLayer shows the name and icon of the item it is given.
        updateContextCategories(item, false);
        if (vectorItem && vectorItem->layerItem()
            && KaMapViewManager::instance()->currentLayer() != static_cast<KaLayer*>(layer))
            updateCurrentLayer(vectorItem->layerItem());
    } else if (type == E_KA_TREE_ITEM_FEATURE_FOLDER || type == E_KA_TREE_ITEM_SYMBOL) {
        // A feature folder or a symbol belongs to a layer as well. No comparison is needed before
        // the update, since updateCurrentLayer returns when the layer is already current.
        updateContextCategories(item, false);
        if (vectorItem && vectorItem->layerItem())
            updateCurrentLayer(vectorItem->layerItem());
    } else {
        // Only leaves the contextual tab; the categories themselves are taken off afterwards by
        // removeCategoriesNotFor, which gets the false returned here. The current layer stays as
        // it was.
        updateContextCategories(nullptr, true);
        return false;
    }
    return true;
}

// The ribbon shows the add tool that is on.
void KaMapAppWindowPrivate::checkAddToolButton(KaWkbTypes::Type wkb)
{
    if (!toolController || !toolController->isOnAdd())
        return;
    // A mixed layer asks for the point button as its starting tool. Unknown and the types not
    // listed give null, and then no button is touched.
    QAction* wanted = wkb == KaWkbTypes::Point                ? addPointAction
                      : wkb == KaWkbTypes::LineString         ? addLineAction
                      : wkb == KaWkbTypes::Polygon            ? addPolygonAction
                      : wkb == KaWkbTypes::GeometryCollection ? addPointAction
                                                              : nullptr;
    const bool anyChecked = (addPointAction && addPointAction->isChecked())
                            || (addLineAction && addLineAction->isChecked())
                            || (addPolygonAction && addPolygonAction->isChecked());
    // Triggers only where the ribbon disagrees. With the line button checked, a point layer
    // triggers the point button, while a mixed layer leaves the line button on; with none checked,
    // a mixed layer gets the point button.
    if (wanted && !wanted->isChecked() && (wkb != KaWkbTypes::GeometryCollection || !anyChecked))
        wanted->trigger();
}

// An item without a layer context shows no contextual category; a mixed
// layer keeps only its Layer category.
void KaMapAppWindowPrivate::removeCategoriesNotFor(int type, bool hasContext)
{
    if (!hasContext) {
        removeCategory(layerCategory);
        removeCategory(labelingCategory);
        removeCategory(styleCategory);
    } else if (type == E_KA_TREE_ITEM_MIXED_LAYER || type == E_KA_TREE_ITEM_FEATURE_FOLDER) {
        // These two may still be on the ribbon from the item chosen before:
        // updateContextCategories stops after the Layer category for such items but takes nothing
        // off.
        removeCategory(labelingCategory);
        removeCategory(styleCategory);
    }
}

// Fills and inserts the contextual categories for an item with a layer. Without an item it only
// moves the ribbon back to an ordinary tab and leaves the removal to the caller; an item without a
// layer changes nothing.
void KaMapAppWindowPrivate::updateContextCategories(KaMapTreeDataItem* item, bool switchToStyle)
{
    if (!item) {
        // The index is -1 until onRibbonTabChanged has recorded an ordinary tab; before that there
        // is nothing to return to.
        if (isOnRibbon(layerCategory) && lastOrdinaryCategoryIndex != -1)
            raiseLastOrdinaryCategory();
        return;
    }
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
    if (!layer)
        return;
    const int type = item->type();

    // Layer, Style and Labeling go in at contextInsertIndex, +1 and +2. They are inserted in that
    // order because each index counts on the one before being in place.
    showLayerCategory(layer);
    if (type == E_KA_TREE_ITEM_MIXED_LAYER || type == E_KA_TREE_ITEM_FEATURE_FOLDER)
        return;
    nameStyleCategories(type);
    // The feature list chosen for the Style category is passed on, so both categories work on the
    // same target: an empty list for the whole layer, or one id.
    const QList<qint64> features = showStyleCategory(item, vectorItem, layer);
    showLabelingCategory(type, layer, features);
    if (switchToStyle)
        ribbonBar->raiseCategory(styleCategory);
}

void KaMapAppWindowPrivate::showLayerCategory(KaVectorLayer* layer)
{
    // Title and panels are refreshed even when the category is already shown; the insertion then
    // does nothing. Moving between two layers thus changes the contents without the tab leaving
    // the ribbon.
    layerCategory->setCategoryName(layerCategoryTitle(layer->wkbType()));
    if (layerPropertiesPannel)
        layerPropertiesPannel->setLayer(layer);
    if (layerLabelPannel)
        layerLabelPannel->setLayer(layer);
    insertCategory(layerCategory, contextInsertIndex);
}

// One switch over the item's kind names both categories.
void KaMapAppWindowPrivate::nameStyleCategories(int type)
{
    switch (type) {
    case E_KA_TREE_ITEM_POINT_FEATURE:
        styleCategory->setCategoryName(KaMapAppWindow::tr("Point Style"));
        labelingCategory->setCategoryName(KaMapAppWindow::tr("Point Labeling"));
        break;
    case E_KA_TREE_ITEM_LINE_FEATURE:
        styleCategory->setCategoryName(KaMapAppWindow::tr("Line Style"));
        labelingCategory->setCategoryName(KaMapAppWindow::tr("Line Labeling"));
        break;
    case E_KA_TREE_ITEM_POLYGON_FEATURE:
        styleCategory->setCategoryName(KaMapAppWindow::tr("Polygon Style"));
        labelingCategory->setCategoryName(KaMapAppWindow::tr("Polygon Labeling"));
        break;
    // Reached for whole layers, symbols and features of the general kind. It also resets the
    // titles, which would otherwise keep the wording of the feature shown before.
    default:
        styleCategory->setCategoryName(KaMapAppWindow::tr("Style"));
        labelingCategory->setCategoryName(KaMapAppWindow::tr("Labeling"));
        break;
    }
}

// The Style category for the whole layer, or for the item's one feature;
// the features it shows (none for the whole layer).
QList<qint64> KaMapAppWindowPrivate::showStyleCategory(KaMapTreeDataItem* item, KaVectorTreeItem* vectorItem,
                                                       KaVectorLayer* layer)
{
    const int type = item->type();
    if (layerSymbologyPannel) {
        layerSymbologyPannel->setLayer(layer);
        // Symbology is a matter of the whole layer, so the panel is hidden for a single feature
        // even though it has just been given the layer.
        layerSymbologyPannel->setVisible(isLayerItemType(type) || type == E_KA_TREE_ITEM_SYMBOL);
    }
    if (uniqueValuePannel)
        uniqueValuePannel->setLayer(layer);

    // The whole layer, or one feature.
    QList<qint64> features;
    int geometryClass = KaWkbTypes::UnknownGeometry;
    // An item whose node id equals its own id is taken as one feature. Temporary layers and
    // symbols are held out by kind, whatever their ids. For a whole layer the panel follows the
    // layer's geometry type and the feature list stays empty.
    if (vectorItem->nodeId() != item->id() || type == E_KA_TREE_ITEM_TEMP_LAYER || type == E_KA_TREE_ITEM_SYMBOL) {
        geometryClass = layer->geometryType();
    } else {
        // The geometry is handed over to the caller, hence the unique_ptr. In a mixed layer it is
        // this geometry, not the layer's type, that picks the symbol panel.
        std::unique_ptr<KaGeometry> geometry(layer->geometry(vectorItem->nodeId()));
        geometryClass = geometry ? geometry->geometryType() : KaWkbTypes::UnknownGeometry;
        // Added even when the feature has no geometry: its class is then unknown, but the parts
        // that work by feature id still get it.
        features << vectorItem->nodeId();
    }
    QMap<KaVectorLayer*, QList<qint64>> selection;
    selection.insert(layer, features);
    for (KaSymbolPannel* pannel : {pointSymbolPannel, lineSymbolPannel, polygonSymbolPannel}) {
        if (!pannel)
            continue;
        // At most the panels of the matching geometry class are shown and given the selection; the
        // others are hidden and keep what they had.
        const bool shown = pannel->geometryType() == geometryClass;
        pannel->setVisible(shown);
        if (shown)
            pannel->setSelectFeature(selection);
    }
    // A symbol item's id serves as the index of its entry in the panel. The panel must have been
    // given the layer before, as above, or the index would refer to the entries of another layer.
    if (uniqueValuePannel && type == E_KA_TREE_ITEM_SYMBOL)
        uniqueValuePannel->setCurrentIndex(int(item->id()));
    const bool oneFeature = features.size() == 1;
    if (symbolAppliedToPannel) {
        symbolAppliedToPannel->setVisible(oneFeature);
        if (oneFeature)
            symbolAppliedToPannel->setSelectFeature(layer, features.first());
    }
    insertCategory(styleCategory, contextInsertIndex + 1);
    return features;
}

// The Labeling category for the same features as the Style category.
void KaMapAppWindowPrivate::showLabelingCategory(int type, KaVectorLayer* layer, const QList<qint64>& features)
{
    QMap<KaVectorLayer*, QList<qint64>> selection;
    selection.insert(layer, features);
    const bool oneFeature = features.size() == 1;
    if (labelingPannel)
        labelingPannel->setSelectFeature(selection, labelingKind(layer->wkbType(), type));
    // All three placement panels get the layer and the features; unlike the symbol panels, none is
    // shown or hidden here.
    for (KaLabelPlacementPannel* pannel : {pointPlacementPannel, linePlacementPannel, polygonPlacementPannel})
        if (pannel)
            pannel->setLayer(layer, features);
    if (labelAppliedToPannel) {
        const bool shown = oneFeature && type != E_KA_TREE_ITEM_SYMBOL;
        labelAppliedToPannel->setVisible(shown);
        if (shown)
            labelAppliedToPannel->setSelectFeature(layer, features.first());
    }
    insertCategory(labelingCategory, contextInsertIndex + 2);
}

// Sets the layer that new features go into, names it on the bar and loads its styles into the add
// tool. Null clears the layer and hides the bar; an item without a layer leaves the present one in
// force.
void KaMapAppWindowPrivate::updateCurrentLayer(KaMapTreeDataItem* item)
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (!item) {
        manager->setCurrentLayer(nullptr);
        currentLayerBar->setLayerInfo(QString(), QIcon());
        currentLayerBar->hide();
        return;
    }
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
    // Returning for the layer that is already current means a renamed layer is not picked up here;
    // slotTreeItemDataChanged updates the bar for that.
    if (!layer || manager->currentLayer() == static_cast<KaLayer*>(layer))
        return;
    manager->setCurrentLayer(layer);
    currentLayerBar->setLayerInfo(item->name(), item->icon());
    currentLayerBar->show();

    // New features drawn into the layer take its styles.
    auto* nativeLayer = dynamic_cast<KaLayerVectorLayer*>(layer);
    if (!toolController || !nativeLayer || !layer->isSupportsEditing())
        return;
    // A mixed layer takes features of three kinds, so each kind gets its own symbol and default
    // label from the program's style configuration instead of the layer's one default style.
    if (KaWkbTypes::isMixed(layer->wkbType())) {
        KaStyleConfig* styles = KaStyleConfig::instance();
        toolController->setSymbolStyle(KaWkbTypes::PointGeometry, styles->mixedLayerMarkerSymbolContent());
        toolController->setSymbolStyle(KaWkbTypes::LineGeometry, styles->mixedLayerLineSymbolContent());
        toolController->setSymbolStyle(KaWkbTypes::PolygonGeometry, styles->mixedLayerPolygonSymbolContent());
        // The order matters: the loop below casts the array position to a GeometryType, so the
        // entries must stay in the order of the point, line and polygon values.
        const KaLabelSettingsContent* labels[] = {styles->mixedLayerMarkerLabelContent(),
                                                  styles->mixedLayerLineLabelContent(),
                                                  styles->mixedLayerPolygonLabelContent()};
        for (int kind = 0; kind < 3; ++kind)
            if (labels[kind])
                nativeLayer->setDefaultLabel(KaWkbTypes::GeometryType(kind), labels[kind]->toKaLabelSettings());
        return;
    }
    const KaWkbTypes::Type wkb = layer->wkbType();
    // A layer type that is not a single kind is passed to the tool as unknown geometry.
    const KaWkbTypes::GeometryType kind =
        KaWkbTypes::isSingleKind(wkb) ? KaWkbTypes::geometryType(wkb) : KaWkbTypes::UnknownGeometry;
    // A default style that is not a single symbol comes out of the cast as null and is passed on
    // as such. With another kind of provider the tool's style is not touched at all.
    if (auto* provider = dynamic_cast<KaLayerDataProvider*>(layer->dataProvider()))
        toolController->setSymbolStyle(kind, dynamic_cast<KaSingleSymbolContent*>(provider->defaultSymbolStyle()));
}

// Prepares the tool for a layer being created. It works from the kind alone, since the layer is
// not yet current; kinds that are not one of the four layer types are ignored.
void KaMapAppWindowPrivate::slotCreateLayerToTree(TreeItemType type)
{
    KaWkbTypes::Type wkb = KaWkbTypes::Unknown;
    switch (type) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        wkb = KaWkbTypes::Point;
        break;
    case E_KA_TREE_ITEM_LINE_LAYER:
        wkb = KaWkbTypes::LineString;
        break;
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        wkb = KaWkbTypes::Polygon;
        break;
    case E_KA_TREE_ITEM_MIXED_LAYER:
        wkb = KaWkbTypes::GeometryCollection;
        break;
    default:
        return;
    }
    KaFeatureActionController* tools = toolController;
    if (!tools)
        return;
    // A feature still being edited belongs to an existing layer, so it is finished before the tool
    // changes kind.
    if (tools->isEditing())
        tools->finishEdit(nullptr);
    // A new layer is drawn on at once: from panning, or from an add tool of
    // another kind.
    if (panAction && panAction->isChecked())
        tools->switchAddAction(wkb);
    else if (tools->isOnAdd() && wkb != KaWkbTypes::GeometryCollection && !tools->isOnAddAction(wkb))
        tools->switchAddAction(wkb);
    // The ribbon shows that tool checked (checked, not triggered: its
    // handler would judge the layer that is current until the new one is in).
    const KaWkbTypes::Type on = tools->currentAddFeatureType();
    // Asks the tool what it draws now instead of using the new layer's kind, because a mixed layer
    // may leave a line or polygon tool on. Any other answer gives null and the buttons stay as
    // they are.
    QAction* shown = on == KaWkbTypes::Point        ? addPointAction
                     : on == KaWkbTypes::LineString ? addLineAction
                     : on == KaWkbTypes::Polygon    ? addPolygonAction
                                                    : nullptr;
    if (shown)
        shown->setChecked(true);
}

// --- The layer list of the maps ---------------------------------------------------

void KaMapAppWindowPrivate::slotTreeItemDataChanged(KaMapTreeDataItem* item, const QVector<int>& roles)
{
    if (!item)
        return;
    // This role concerns how the item reads: a layer may need its bar text renewed, a feature only
    // a redraw. The layer list is not marked, so refreshLayers skips rebuilding it.
    if (roles.contains(0)) {
        auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
        KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
        if (isLayerItemType(item->type())) {
            // The bar names the current layer: a feature's new name or icon
            // is not the layer's.
            if (layer && KaMapViewManager::instance()->currentLayer() == static_cast<KaLayer*>(layer)
                && currentLayerBar->isVisible())
                currentLayerBar->setLayerInfo(item->name(), item->icon());
        } else if (isFeatureItemType(item->type())) {
            // Its label shows the new name.
            refreshTimer->start(100);
        }
    }
    if (roles.contains(10)) {
        // This role affects which layers the maps are given, so the list has to be collected again
        // and not just redrawn.
        layersDirty = true;
        refreshTimer->start(100);
    }
}

void KaMapAppWindowPrivate::slotAddItemToTree(KaMapTreeDataItem*)
{
    // The item itself does not matter, as the whole list is read from the tree later. Adding fifty
    // layers in a row restarts the timer fifty times and builds the list once.
    layersDirty = true;
    refreshTimer->start(100);
}

void KaMapAppWindowPrivate::slotRemoveItemFromTree(QVector<KaMapTreeDataItem*> items)
{
    // Tables of layers leaving the tree close with them, and none of them
    // stays the layer new features are drawn into.
    bool layerMet = false;
    // The items are still read here, so this has to run while they and their layers exist; the
    // tables are closed before the layers go away beneath them.
    for (KaMapTreeDataItem* item : items) {
        if (!item)
            continue;
        if (isLayerItemType(item->type())) {
            if (auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item))
                closeAttributeTable(vectorItem->layer());
            layerMet = true;
        } else if (auto* folder = dynamic_cast<KaMapLayerFolderItem*>(item)) {
            // Removing a folder takes its layers along without naming them in the list, so the
            // folder is asked for them. A layer that is not a vector layer becomes null in the
            // cast and has no table to close.
            for (KaLayer* layer : folder->layers(false)) {
                closeAttributeTable(dynamic_cast<KaVectorLayer*>(layer));
                layerMet = true;
            }
        }
    }
    // Clears the current layer whenever a layer left, without comparing it with the current one.
    // Removing only features, or a folder that holds no layers, leaves it in place.
    if (layerMet)
        updateCurrentLayer(nullptr);
    layersDirty = true;
    refreshTimer->start(100);
}

void KaMapAppWindowPrivate::refreshLayers()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (layersDirty && treeWidget) {
        // Lowered before the list is handed over, so a change reported meanwhile raises it again
        // for the next run. Without a tree the flag stays up.
        layersDirty = false;
        manager->setLayers(treeWidget->layers(true));
    }
    manager->refresh();
}

void KaMapAppWindowPrivate::slotTreeInitialized()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    // The maps get their layers before the current layer is restored, and the redraw comes last,
    // so one refresh covers it all. The list is set directly, without waiting for the timer.
    if (treeWidget)
        manager->setLayers(treeWidget->layers(true));
    restoreCurrentLayer();
    restoreExpandedItems();
    manager->refresh();
}

void KaMapAppWindowPrivate::restoreExpandedItems()
{
    // Settings of a program that never wrote the key: the tree as it opens.
    const QVariant saved = KaConfigIni::config(QStringLiteral("KaLayer"), QStringLiteral("expandedItems"));
    // An absent key and an empty text differ: the first leaves the tree alone, the second goes on
    // to pass an empty list, which says that nothing was expanded.
    if (!treeWidget || !saved.isValid())
        return;
    QList<QVector<qint64>> paths;
    for (const QString& text : saved.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QVector<qint64> path;
        bool ok = true;
        for (const QString& id : text.split(QLatin1Char('/'))) {
            // Guarded by ok because toLongLong overwrites it: in "1/x/3" the good 3 would
            // otherwise hide the failure at x. Such a path is dropped whole while the other paths
            // are kept.
            if (ok)
                path << id.toLongLong(&ok);
        }
        if (ok)
            paths << path;
    }
    treeWidget->setExpandedPaths(paths);
}

void KaMapAppWindowPrivate::restoreCurrentLayer()
{
    KaMapTreeModel* model = treeWidget ? treeWidget->mapTreeModel() : nullptr;
    if (!model)
        return;
    const QString saved =
        KaConfigIni::config(QStringLiteral("KaLayer"), QStringLiteral("currentLayer"), QString()).toString();
    QVector<qint64> path;
    // SkipEmptyParts absorbs the dash at the end: "1-3-7-" gives 1, 3 and 7.
    for (const QString& part : saved.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        path << part.toLongLong(&ok);
        // One unreadable id gives up the whole restore, since the ids after it would be looked up
        // under the wrong parent.
        if (!ok)
            return;
    }
    // Down to the layer: a feature that was current is not looked up, its
    // layer may hold many.
    KaMapTreeDataItem* item = path.isEmpty() ? nullptr : model->item({path.first()});
    // With "1-3-7-", item 1 is a folder, so its child 3 is looked up; 3 is a layer, so the loop
    // stops and 7 is never asked for. An id that no longer exists yields null and also ends it.
    for (int i = 1; item && !isLayerItemType(item->type()) && i < path.size(); ++i)
        item = item->childViaId(path.at(i));
    // A path that ended at a folder selects nothing.
    if (item && isLayerItemType(item->type()))
        treeWidget->setCurrentItem(item);
}

// --- Imports ---------------------------------------------------------------------

void KaMapAppWindowPrivate::slotImportLayerBegin()
{
    // The edit is finished before the switch to panning, so the tool is not taken away from a
    // feature still in work.
    if (toolController && toolController->isEditing())
        toolController->finishEdit(nullptr);
    if (toolController && (toolController->isOnAdd() || toolController->isOnSelect()) && panAction)
        panAction->trigger();
    setImportingState(true);
}

void KaMapAppWindowPrivate::slotImportLayerEnd()
{
    setImportingState(false);
}

// Locks or unlocks the parts of the window that could change layers during an import. Both
// directions run through here, so whatever is disabled at the start is enabled at the end by the
// same list.
void KaMapAppWindowPrivate::setImportingState(bool importing)
{
    const bool enabled = !importing;
    if (treeWidget)
        treeWidget->setEnabled(enabled);
    if (undoView)
        undoView->setEnabled(enabled);
    for (QAction* action : {openFileAction, newLayerAction, undoAction, redoAction})
        if (action)
            action->setEnabled(enabled);
    // Contextual categories off the ribbon are passed over and keep their own enabled state.
    for (SARibbonCategory* category : {layerCategory, labelingCategory, styleCategory})
        if (isOnRibbon(category))
            category->setEnabled(enabled);
    // Tied to there being a current layer, so the end of an import does not bring up a bar with no
    // layer to name.
    if (KaMapViewManager::instance()->currentLayer())
        currentLayerBar->setVisible(enabled);
}

// --- Ribbon tabs -------------------------------------------------------------------

void KaMapAppWindowPrivate::onRibbonTabChanged(int index)
{
    if (index == -1)
        return;
    // Contextual tabs are not remembered: they vanish with the item they belong to, and
    // raiseLastOrdinaryCategory needs a place that outlasts them.
    for (SARibbonCategory* category : {layerCategory, styleCategory, labelingCategory})
        if (category && ribbonBar->categoryIndex(category) == index)
            return;
    lastOrdinaryCategoryIndex = index;
    SARibbonCategory* category = ribbonBar->categoryPages().value(index);
    lastOrdinaryCategory = category;
    // The attribute category comes and goes with its tables, so the last tab other than it is kept
    // apart as a second choice.
    if (category != attributeCategory)
        lastPermanentCategory = category;
}

void KaMapAppWindowPrivate::raiseLastOrdinaryCategory()
{
    // With no category object to go by, the recorded index is all there is.
    if (!lastOrdinaryCategory) {
        ribbonBar->setCurrentIndex(lastOrdinaryCategoryIndex);
        return;
    }
    // Goes by the category and not its index, as pages coming and going shift the indexes: an
    // attribute page at 4 moves to 7 once three contextual pages are inserted at 4. If the
    // attribute page was last and has since been removed, the last permanent one is used.
    SARibbonCategory* category =
        isOnRibbon(lastOrdinaryCategory) ? lastOrdinaryCategory.data() : lastPermanentCategory.data();
    // Before any permanent choice the ribbon showed its first category.
    if (isOnRibbon(category))
        ribbonBar->raiseCategory(category);
    else
        ribbonBar->setCurrentIndex(0);
}

// --- Attribute tables ------------------------------------------------------------------

void KaMapAppWindowPrivate::slotOnOpenLayerAttribute(KaVectorLayer* layer)
{
    // Each call brings a new unique name, so two tables do not share one. It goes unused when the
    // layer's table is already open and is only focused.
    openAttributeTable(layer, KaCoreModule::uuid());
}

void KaMapAppWindowPrivate::slotOnOpenLayerProperties(KaVectorLayer* layer)
{
    // Modal and on the stack: the call returns once the user closes the dialog, so the tree item
    // has to be handed over before exec.
    KaLayerPropertiesDialog dialog(layer, KaApplication::mainWindowWidget());
    dialog.holdItem(KaMapTreeItemKinds::layerTreeItem(layer));
    dialog.exec();
}

void KaMapAppWindowPrivate::openAttributeTable(KaVectorLayer* layer, const QString& objectName)
{
    if (!centralWidget || !layer)
        return;
    // One table per layer: a second request brings the open one to the front.
    if (QWidget* open = attributeTables.value(layer)) {
        centralWidget->setDockWidgetFocused(open);
        return;
    }
    auto* table = new KaAttributeWidget(layer, window);
    table->setProperty("KaAttributeWidget", true);
    attributeTables.insert(layer, table);
    centralWidget->addMapDockWidget(KaDockManager::BottomDockWidgetArea, table, objectName, true);
    // The dock is deleted when closed, and without custom handling it closes without a question,
    // unlike the last map view.
    centralWidget->setFeature(table, kadock::DockWidget::DeleteOnClose, true);
    centralWidget->setFeature(table, kadock::DockWidget::CustomCloseHandling, false);
}

void KaMapAppWindowPrivate::slotFocusedDockWidgetChanged(QWidget*, QWidget* now)
{
    auto* table = qobject_cast<KaAttributeWidget*>(now);
    // The category appears when a table first gets the focus. Focus moving on to a map or another
    // dock leaves it there, with the panels still on the last table.
    if (!isOnRibbon(attributeCategory)) {
        if (!table)
            return;
        ribbonBar->addCategoryPage(attributeCategory);
        ribbonBar->raiseCategory(attributeCategory);
    }
    // Compared by layer, so returning to the same table does not set up the panels afresh.
    if (table && table->attributeTableWidget()->layer() != currentAttributeLayer.data())
        setCurrentAttributeTable(table->attributeTableWidget());
}

// Points all attribute panels at one table, or at none when given null, which is how they let go
// of a table about to close.
void KaMapAppWindowPrivate::setCurrentAttributeTable(KaAttributeTableWidget* table)
{
    currentAttributeLayer = table ? table->layer() : nullptr;
    if (fieldPannel)
        fieldPannel->setLayer(currentAttributeLayer.data());
    if (attributeSelectPannel)
        attributeSelectPannel->setAttributeTableWidget(table);
    if (calculatePannel)
        calculatePannel->setAttributeTableWidget(table);
    if (attributeExportPannel)
        attributeExportPannel->setAttributeTableWidget(table);
    if (attributeStylePannel)
        attributeStylePannel->setAttributeTableWidget(table);
}

void KaMapAppWindowPrivate::closeAttributeTable(KaVectorLayer* layer)
{
    // Taken out of the map at once, so nothing finds the table there while it is being closed. A
    // layer without a table, null included, ends here.
    QWidget* table = attributeTables.take(layer);
    if (!table)
        return;
    // The panels must drop the table before it is deleted below. This also happens when the
    // current layer reads as null, since then it can no longer be told whose table they hold.
    if (layer == currentAttributeLayer.data() || currentAttributeLayer.isNull()) {
        setCurrentAttributeTable(nullptr);
        removeCategory(attributeCategory);
    }
    // Out of the docking area first, then deleted, so the area is not left holding a destroyed
    // widget.
    if (centralWidget)
        centralWidget->removeDockWidget(table);
    delete table;
}

// --- Map views in the docking area ---------------------------------------------------

void KaMapAppWindowPrivate::widenHistoryToItsEntries()
{
    kadock::DockWidget* dock = historyContainer ? window->dockWidgetOf(historyContainer) : nullptr;
    kadock::DockAreaWidget* area = dock ? dock->dockAreaWidget() : nullptr;
    auto* splitter = area ? qobject_cast<QSplitter*>(area->parentWidget()) : nullptr;
    // Works only where the history's dock area sits directly in a side-by-side splitter; floating
    // or stacked vertically, it has no width to trade with a neighbour.
    if (!splitter || splitter->orientation() != Qt::Horizontal || !undoView)
        return;
    const int index = splitter->indexOf(area);
    QList<int> sizes = splitter->sizes();
    if (index < 0 || index >= sizes.size())
        return;
    // The widest entry, both frame edges, room for a scroll bar and a little slack.
    const int entries = undoView->sizeHintForColumn(0) + 2 * undoView->frameWidth()
                        + undoView->verticalScrollBar()->sizeHint().width() + 8;
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    const int floor = qMax(area->minimumWidth(), 200);
    // At least the floor, at most a third of the splitter. With a floor of 200 and a total of
    // 1500, entries of 260 get 260 and entries of 700 get 500. At a total of 450 a third is only
    // 150, so the inner qMax keeps the upper bound from falling below the lower.
    const int wanted = qBound(floor, entries, qMax(floor, total / 3));
    // Only ever widens: a panel the user has made wider is left alone.
    if (sizes.at(index) >= wanted)
        return;
    // The room comes from the widest other part, the map.
    int widest = -1;
    for (int i = 0; i < sizes.size(); ++i) {
        if (i != index && (widest < 0 || sizes.at(i) > sizes.at(widest)))
            widest = i;
    }
    if (widest < 0)
        return;
    // Reads the old width, so it must precede the assignment below. From 200 to 260 takes 60 from
    // the map, 1300 to 1240, and the sum stays 1500.
    sizes[widest] -= wanted - sizes.at(index);
    sizes[index] = wanted;
    splitter->setSizes(sizes);
}

// Keeps the set of open map views and gives custom close handling to the sole one. View A opens
// and gets it; B opens and A loses it; A closes and B gets it.
void KaMapAppWindowPrivate::slotCentralDockWidgetViewToggled(QWidget* widget, bool open)
{
    if (!qobject_cast<KaMapWidget*>(widget) || !centralWidget)
        return;
    if (open) {
        // Done before the insertion, while the set still holds just the view that had been alone.
        if (openMapViews.size() == 1)
            centralWidget->setFeature(*openMapViews.begin(), kadock::DockWidget::CustomCloseHandling, false);
        openMapViews.insert(widget);
    } else {
        openMapViews.remove(widget);
    }
    if (openMapViews.size() == 1)
        centralWidget->setFeature(*openMapViews.begin(), kadock::DockWidget::CustomCloseHandling, true);
}

void KaMapAppWindowPrivate::slotCentralDockWidgetCloseRequested(QWidget* widget)
{
    if (auto* table = qobject_cast<KaAttributeWidget*>(widget)) {
        // The close request names the widget only, so the layer is found by searching the map for
        // its value. The table is not deleted here, as its dock has DeleteOnClose.
        KaVectorLayer* layer = attributeTables.key(table, nullptr);
        attributeTables.remove(layer);
        setCurrentAttributeTable(nullptr);
        removeCategory(attributeCategory);
        return;
    }
    if (qobject_cast<KaMapWidget*>(widget) && centralWidget) {
        // The wording holds because slotCentralDockWidgetViewToggled leaves custom close handling
        // on a map view only while it is the one open. If the user declines, the feature stays
        // set.
        const int answer = KaMessageBox::question(
            window, KaMapAppWindow::tr("There is currently only one map window. Are you sure you want to close it?"),
            KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No));
        if (answer == 1)
            centralWidget->setFeature(widget, kadock::DockWidget::CustomCloseHandling, false);
    }
}
