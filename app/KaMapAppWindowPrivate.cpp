#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaCentralWidget.h"
#include "KaCurrentLayerBar.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaVectorTreeItem.h"
#include "KaVectorLayer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"

#include <QActionGroup>
#include <QTimer>

KaMapAppWindowPrivate::KaMapAppWindowPrivate(KaMapAppWindow* owner)
    : window(owner)
{
    currentLayerBar = new KaCurrentLayerBar;
    trayIcon.setMainWindow(owner);
    trayIcon.buildMenu();
    // Shown only where a tray exists; the menu works either way.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon.show();
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    connect(refreshTimer, &QTimer::timeout, this, &KaMapAppWindowPrivate::refreshLayers);
    toolActionGroup = new QActionGroup(owner);
}

KaMapAppWindowPrivate::~KaMapAppWindowPrivate()
{
    delete treeWidget;
    treeWidget = nullptr;
    // Never adopted by a status bar when the window stopped early.
    if (currentLayerBar && !currentLayerBar->parent())
        delete currentLayerBar;
}

QString KaMapAppWindowPrivate::currentItemPath() const
{
    if (!treeWidget)
        return QString();
    QString path;
    for (KaMapTreeDataItem* item = treeWidget->currentItem(); item; item = item->parent())
        path.prepend(QString::number(item->id()) + QLatin1Char('-'));
    return path;
}

void KaMapAppWindowPrivate::slotTreeCurrentItemChanged(KaMapTreeDataItem* item)
{
    if (!item) {
        updateCurrentLayer(nullptr);
        return;
    }
    switch (item->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
    case E_KA_TREE_ITEM_MIXED_LAYER:
    case E_KA_TREE_ITEM_TEMP_LAYER:
        updateCurrentLayer(item);
        break;
    case E_KA_TREE_ITEM_FEATURE:
    case E_KA_TREE_ITEM_POINT_FEATURE:
    case E_KA_TREE_ITEM_LINE_FEATURE:
    case E_KA_TREE_ITEM_POLYGON_FEATURE:
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
    case E_KA_TREE_ITEM_SYMBOL:
        if (auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item)) {
            KaVectorTreeItem* layerItem = vectorItem->layerItem();
            if (layerItem && KaMapViewManager::instance()->currentLayer() != layerItem->layer())
                updateCurrentLayer(layerItem);
        }
        break;
    default:
        break;
    }
}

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
    if (!layer || manager->currentLayer() == layer)
        return;
    manager->setCurrentLayer(layer);
    currentLayerBar->setLayerInfo(item->name(), item->icon());
    currentLayerBar->show();
}

void KaMapAppWindowPrivate::slotTreeItemDataChanged(KaMapTreeDataItem* item, const QVector<int>& roles)
{
    if (!item)
        return;
    // A name change of the current layer shows in the bar; a check change
    // changes what the maps draw.
    if (roles.contains(0) && treeWidget && item == treeWidget->currentItem()
        && currentLayerBar->isVisible())
        currentLayerBar->setLayerInfo(item->name(), item->icon());
    if (roles.contains(10)) {
        layersDirty = true;
        refreshTimer->start(100);
    }
}

void KaMapAppWindowPrivate::slotAddItemToTree(KaMapTreeDataItem*)
{
    layersDirty = true;
    refreshTimer->start(100);
}

void KaMapAppWindowPrivate::slotRemoveItemFromTree(QVector<KaMapTreeDataItem*>)
{
    layersDirty = true;
    refreshTimer->start(100);
}

void KaMapAppWindowPrivate::slotImportLayerBegin()
{
    setImportingState(true);
}

void KaMapAppWindowPrivate::slotImportLayerEnd()
{
    setImportingState(false);
}

void KaMapAppWindowPrivate::setImportingState(bool importing)
{
    const bool enabled = !importing;
    if (treeWidget)
        treeWidget->setEnabled(enabled);
    for (QObject* object : {static_cast<QObject*>(openFileAction), static_cast<QObject*>(newLayerAction),
                            static_cast<QObject*>(undoAction), static_cast<QObject*>(redoAction)})
        if (auto* action = qobject_cast<QAction*>(object))
            action->setEnabled(enabled);
    for (SARibbonCategory* category : {layerCategory, labelingCategory, styleCategory})
        if (category && ribbonBar && ribbonBar->isCategoryVisible(category))
            category->setEnabled(enabled);
    if (KaMapViewManager::instance()->currentLayer())
        currentLayerBar->setVisible(enabled);
}

void KaMapAppWindowPrivate::refreshLayers()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (layersDirty && treeWidget) {
        layersDirty = false;
        manager->setLayers(treeWidget->layers(true));
    }
    manager->refresh();
}

void KaMapAppWindowPrivate::slotTreeInitialized()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (treeWidget)
        manager->setLayers(treeWidget->layers(true));
    manager->refresh();
}

void KaMapAppWindowPrivate::onRibbonTabChanged(int index)
{
    if (index == -1)
        return;
    for (SARibbonCategory* category : {layerCategory, styleCategory, labelingCategory})
        if (category && ribbonBar->categoryIndex(category) == index)
            return;
    lastOrdinaryCategoryIndex = index;
}

void KaMapAppWindowPrivate::slotFocusedDockWidgetChanged(QWidget*, QWidget*)
{
    // Attribute tables join the central area together with their category.
}

void KaMapAppWindowPrivate::slotCentralDockWidgetViewToggled(QWidget* widget, bool open)
{
    if (!qobject_cast<KaMapWidget*>(widget))
        return;
    if (open)
        openMapViews.insert(widget);
    else
        openMapViews.remove(widget);
}

void KaMapAppWindowPrivate::slotCentralDockWidgetCloseRequested(QWidget*)
{
}
