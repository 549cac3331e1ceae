#pragma once

#include "KaRectangle.h"
#include "KaWkbTypes.h"

#include <QMap>
#include <QString>

class KaCentralWidget;
class KaCurrentLayerBar;
class KaFeatureActionController;
class KaFormatPainter;
class KaLabelPlacementPannel;
class KaLabelingPannel;
class KaLayerPropertiesPannel;
class KaMapAppWindow;
class KaMapClipboardManager;
class KaMapTrayIcon;
class KaMapTreeWidget;
class KaMapWidget;
class KaStyleAppliedToPannel;
class KaSymbolPannel;
class KaUniqueValuePannel;
class KaVectorLayer;
class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QUndoView;
class QWidget;
class SARibbonCategory;
class SARibbonPannel;

// What the tests of the application reach inside its classes; nothing in the
// program calls it. Every pointer is owned by the window and null where the
// window did not build that part.
class KaAppTestSeam
{
public:
    enum Action
    {
        Pan,
        Select,
        Zoom,
        MeasureDistance,
        MeasureArea,
        AddPoint,
        AddLine,
        AddPolygon,
        ZoomToSelected,
        FormatPainter,
        Undo,
        Redo,
        OpenFile,
        // The Start page's own "Open File"; null unless that page is built.
        StartOpenFile,
        About,
        HistoryToggle,
    };
    // The contextual categories, on the ribbon only while an item needs them.
    enum Category
    {
        LayerCategory,
        StyleCategory,
        LabelingCategory,
        AttributeCategory,
    };
    // The pages the ribbon does not show, built on request.
    enum Page
    {
        DownloadPage,
        ToolsPage,
        WindowPage,
        StartPage,
    };

    static QAction* action(KaMapAppWindow* window, Action which);
    static SARibbonCategory* category(KaMapAppWindow* window, Category which);

    static KaMapTreeWidget* treeWidget(KaMapAppWindow* window);
    // The first map view, in the central area.
    static KaMapWidget* mapWidget(KaMapAppWindow* window);
    static KaCentralWidget* centralWidget(KaMapAppWindow* window);
    static KaCurrentLayerBar* currentLayerBar(KaMapAppWindow* window);
    static KaFeatureActionController* toolController(KaMapAppWindow* window);
    // The exclusive group of the "&Map" category's tools.
    static QActionGroup* toolActionGroup(KaMapAppWindow* window);
    static KaMapClipboardManager* clipboardManager(KaMapAppWindow* window);
    static KaFormatPainter* formatPainter(KaMapAppWindow* window);
    static QMenu* applicationMenu(KaMapAppWindow* window);
    // The menu listing the docks' toggles.
    static QMenu* dockMenu(KaMapAppWindow* window);
    static QUndoView* undoView(KaMapAppWindow* window);
    // The History dock's content: the undo view in its container.
    static QWidget* historyContainer(KaMapAppWindow* window);
    // Runs the deferred refresh of the map's layers after tree changes.
    static QTimer* refreshTimer(KaMapAppWindow* window);
    static KaMapTrayIcon& trayIcon(KaMapAppWindow* window);

    // The pannels of one geometry type on the Style and Labeling categories.
    static KaSymbolPannel* symbolPannel(KaMapAppWindow* window, KaWkbTypes::GeometryType geometry);
    static KaLabelPlacementPannel* placementPannel(KaMapAppWindow* window, KaWkbTypes::GeometryType geometry);
    static KaUniqueValuePannel* uniqueValuePannel(KaMapAppWindow* window);
    static KaStyleAppliedToPannel* symbolAppliedToPannel(KaMapAppWindow* window);
    static KaLabelingPannel* labelingPannel(KaMapAppWindow* window);
    static KaStyleAppliedToPannel* labelAppliedToPannel(KaMapAppWindow* window);
    static KaLayerPropertiesPannel* layerPropertiesPannel(KaMapAppWindow* window);

    // Where the contextual categories go on the ribbon.
    static int contextInsertIndex(KaMapAppWindow* window);
    // The last ribbon tab made current that is none of the Layer, Style and
    // Labeling categories.
    static int lastOrdinaryCategoryIndex(KaMapAppWindow* window);
    // A refresh of the map's layers is due.
    static bool layersDirty(KaMapAppWindow* window);
    static QMap<KaVectorLayer*, QWidget*> attributeTables(KaMapAppWindow* window);
    // The layer of the attribute table the Attribute category works on.
    static KaVectorLayer* currentAttributeLayer(KaMapAppWindow* window);
    static void closeAttributeTable(KaMapAppWindow* window, KaVectorLayer* layer);
    // The format painter's source: the last selection of exactly one feature.
    static KaVectorLayer* formatPainterLayer(KaMapAppWindow* window);
    static qint64 formatPainterFeatureId(KaMapAppWindow* window);
    // The selected features' bounds in EPSG:4326.
    static KaRectangle selectionExtent(KaMapAppWindow* window);

    static SARibbonCategory* insertTabBar(KaMapAppWindow* window, const QString& title, int index);
    static void initPannelLayoutMargins(KaMapAppWindow* window, SARibbonPannel* pannel);
    static void initPage(KaMapAppWindow* window, Page page, SARibbonCategory* category);
    // Adds the "Test" category to the ribbon.
    static void initTestCategoryPage(KaMapAppWindow* window);
};
