#pragma once

#include "KaMapTrayIcon.h"
#include "KaMapTreeDefine.h"
#include "KaRectangle.h"
#include "KaWkbTypes.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <functional>
#include <limits>

class KaCentralWidget;
class KaFormatPainter;
class KaFormatPainterAction;
class KaMapClipboardManager;
class KaCurrentLayerBar;
class KaFeatureActionController;
class KaLayer;
class KaMapAppWindow;
class KaMapKaLayersProvider;
class KaMapTreeDataItem;
class KaMapTreeWidget;
class KaMapWidget;
class KaVectorLayer;
class KaVectorTreeItem;
class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QUndoView;
class QWidget;
class SARibbonBar;
class SARibbonCategory;
class SARibbonMenu;
class KaAttributeTableExportPannel;
class KaAttributeTableSelectPannel;
class KaAttributeTableStylePannel;
class KaAttributeTableWidget;
class KaCalculatePannel;
class KaFieldPannel;
class KaLabelPlacementPannel;
class KaLabelingPannel;
class KaLayerPropertiesPannel;
class KaLayerLabelPannel;
class KaLayerSymbologyPannel;
class KaStyleAppliedToPannel;
class KaUniqueValuePannel;
class KaSymbolPannel;

// The window's parts and what keeps them in step: the tree, the ribbon's
// contextual categories, the current layer, the map layer list.
class KaMapAppWindowPrivate : public QObject
{
    Q_OBJECT

public:
    explicit KaMapAppWindowPrivate(KaMapAppWindow* window);
    ~KaMapAppWindowPrivate() override;

    // The current tree item's ids from the root down, each followed by "-";
    // empty without a current item.
    QString currentItemPath() const;
    // The tree's expanded items for the settings: paths apart by spaces, the
    // ids of a path by "/" (a temporary root's id is negative).
    QString expandedItemsText() const;
    // What to tell the user when the layer catalogue cannot be read (its
    // layers are not listed and no new layer can be filed); empty when it can.
    QString catalogueProblem() const;
    // The catalogue behind the tree's native root; null before the tree is built.
    KaMapKaLayersProvider* rootCatalogue() const;
    // What the layer catalogue found wrong in itself when opened and mended
    // (entries its order missed, layers it did not list); empty when sound.
    QString catalogueMended() const;
    // The layers of the tree whose files could not be opened (damaged, not a
    // layer file, unreadable), each as "name (file)".
    QStringList unopenedLayers() const;
    // Gives the opened History dock the width of its longest entry, between a
    // usable floor and a third of the window, when it is narrower: a dock
    // saved closed keeps no width, and it opened as a sliver.
    void widenHistoryToItsEntries();

    bool layersDirty = false;
    int lastOrdinaryCategoryIndex = 0;
    // The categories behind that index: the one it named when stored, and
    // the last permanent one (Map, Widget, Help) chosen. The index alone
    // goes stale as contextual categories come and go before or at it.
    QPointer<SARibbonCategory> lastOrdinaryCategory;
    QPointer<SARibbonCategory> lastPermanentCategory;
    KaMapAppWindow* window;
    SARibbonBar* ribbonBar = nullptr;
    SARibbonMenu* applicationMenu = nullptr;
    KaMapTreeWidget* treeWidget = nullptr;
    QAction* openFileAction = nullptr;
    // The Start page's own "Open File"; null unless that page is built.
    QAction* startOpenFileAction = nullptr;
    QAction* newLayerAction = nullptr;
    QAction* panAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    KaFeatureActionController* toolController = nullptr;
    QMenu* dockMenu = nullptr;
    QActionGroup* toolActionGroup = nullptr;
    KaMapTrayIcon trayIcon;
    int contextInsertIndex = -100;
    SARibbonCategory* layerCategory = nullptr;
    SARibbonCategory* styleCategory = nullptr;
    SARibbonCategory* labelingCategory = nullptr;
    SARibbonCategory* attributeCategory = nullptr;
    // Pannels of the contextual categories.
    KaLayerLabelPannel* layerLabelPannel = nullptr;
    KaLayerPropertiesPannel* layerPropertiesPannel = nullptr;
    KaLayerSymbologyPannel* layerSymbologyPannel = nullptr;
    KaUniqueValuePannel* uniqueValuePannel = nullptr;
    KaStyleAppliedToPannel* symbolAppliedToPannel = nullptr;
    KaStyleAppliedToPannel* labelAppliedToPannel = nullptr;
    KaSymbolPannel* pointSymbolPannel = nullptr;
    KaSymbolPannel* lineSymbolPannel = nullptr;
    KaSymbolPannel* polygonSymbolPannel = nullptr;
    KaLabelingPannel* labelingPannel = nullptr;
    KaLabelPlacementPannel* pointPlacementPannel = nullptr;
    KaLabelPlacementPannel* linePlacementPannel = nullptr;
    KaLabelPlacementPannel* polygonPlacementPannel = nullptr;
    KaFieldPannel* fieldPannel = nullptr;
    KaAttributeTableSelectPannel* attributeSelectPannel = nullptr;
    KaCalculatePannel* calculatePannel = nullptr;
    KaAttributeTableExportPannel* attributeExportPannel = nullptr;
    KaAttributeTableStylePannel* attributeStylePannel = nullptr;
    // The "&Map" category's tools and what its selection handling keeps.
    QAction* selectAction = nullptr;
    QAction* zoomAction = nullptr;
    QAction* measureDistanceAction = nullptr;
    QAction* measureAreaAction = nullptr;
    QAction* addPointAction = nullptr;
    QAction* addLineAction = nullptr;
    QAction* addPolygonAction = nullptr;
    QAction* zoomToSelectedAction = nullptr;
    KaFormatPainterAction* formatPainterAction = nullptr;
    KaFormatPainter* formatPainter = nullptr;
    KaMapClipboardManager* clipboardManager = nullptr;
    // The last tool chosen other than the format painter: where a painter
    // switched off goes back to.
    QAction* previousToolAction = nullptr;
    // The format painter's source: the last selection of exactly one feature.
    // Held weakly: a layer removed since is never painted from.
    QPointer<KaVectorLayer> formatPainterLayer;
    qint64 formatPainterFeatureId = std::numeric_limits<qint64>::min();
    // The selected features' bounds in EPSG:4326.
    KaRectangle selectionExtent;
    QPointer<KaVectorLayer> currentAttributeLayer;
    QAction* aboutAction = nullptr;
    KaCurrentLayerBar* currentLayerBar = nullptr;
    QTimer* refreshTimer = nullptr;
    QUndoView* undoView = nullptr;
    QWidget* historyContainer = nullptr;
    QAction* historyToggleAction = nullptr;
    bool firstShow = true;
    KaCentralWidget* centralWidget = nullptr;
    KaMapWidget* mapWidget = nullptr;
    QMap<KaVectorLayer*, QWidget*> attributeTables;
    QSet<QWidget*> openMapViews;

    // Whether the constructor got as far as a working window, and the reason
    // it did not.
    bool built = false;
    QString buildError;
    // Written when the application was about to quit; the destructor then
    // leaves the file alone.
    bool savedAtQuit = false;

public slots:
    void slotTreeCurrentItemChanged(KaMapTreeDataItem* item);
    void slotTreeItemDataChanged(KaMapTreeDataItem* item, const QVector<int>& roles);
    void slotAddItemToTree(KaMapTreeDataItem* item);
    void slotRemoveItemFromTree(QVector<KaMapTreeDataItem*> items);
    void slotCreateLayerToTree(TreeItemType type);
    void slotImportLayerBegin();
    void slotImportLayerEnd();
    void slotTreeInitialized();
    void slotFocusedDockWidgetChanged(QWidget* old, QWidget* now);
    void slotCentralDockWidgetViewToggled(QWidget* widget, bool open);
    void slotCentralDockWidgetCloseRequested(QWidget* widget);
    void slotOnOpenLayerAttribute(KaVectorLayer* layer);
    void slotOnOpenLayerProperties(KaVectorLayer* layer);

public:
    void updateContextCategories(KaMapTreeDataItem* item, bool switchToStyle);
    void updateCurrentLayer(KaMapTreeDataItem* item);
    void openAttributeTable(KaVectorLayer* layer, const QString& objectName);
    void closeAttributeTable(KaVectorLayer* layer);
    void setCurrentAttributeTable(KaAttributeTableWidget* table);
    void insertCategory(SARibbonCategory* category, int index);
    void removeCategory(SARibbonCategory* category);
    bool isOnRibbon(SARibbonCategory* category) const;
    void setImportingState(bool importing);
    void refreshLayers();
    // Makes the layer that was current when the program last ended current again.
    void restoreCurrentLayer();
    // Expands what was expanded when the program last ended, and nothing else.
    void restoreExpandedItems();
    void onRibbonTabChanged(int index);
    // Makes the remembered ordinary category current where it stands now;
    // the last permanent one when it has left the ribbon.
    void raiseLastOrdinaryCategory();

private:
    // The phases of a change of the tree's current item, in this order.
    void finishEditingOtherFeatures(KaMapTreeDataItem* item, KaVectorLayer* layer);
    KaWkbTypes::Type followWithAddTool(int type, KaVectorLayer* layer);
    bool showItemContext(KaMapTreeDataItem* item, KaVectorTreeItem* vectorItem, KaVectorLayer* layer);
    void checkAddToolButton(KaWkbTypes::Type wkb);
    void removeCategoriesNotFor(int type, bool hasContext);
    // The phases of showing the contextual categories of an item.
    void showLayerCategory(KaVectorLayer* layer);
    void nameStyleCategories(int type);
    QList<qint64> showStyleCategory(KaMapTreeDataItem* item, KaVectorTreeItem* vectorItem, KaVectorLayer* layer);
    void showLabelingCategory(int type, KaVectorLayer* layer, const QList<qint64>& features);
};
