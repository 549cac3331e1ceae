/*
 * Gives tests direct access to the inner parts of a KaMapAppWindow. The functions are static and
 * keep no state of their own: the getters read the window's private object through its d pointer
 * at the moment of the call, while the page and tab builders run methods of the window itself. An
 * enum value or a geometry type picks the member where several of one kind exist. Neither window
 * nor d is checked for null, so a caller needs a fully constructed window, and what a getter
 * returned has to be fetched again after a step that may build, replace or remove that part.
 */
#include "KaAppTestSeam.h"

#include "KaFormatPainter.h"
#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"
#include "KaVectorLayer.h"
#include "SARibbonMenu.h"

#include <QAction>
#include <QMenu>

QAction* KaAppTestSeam::action(KaMapAppWindow* window, Action which)
{
    // The const reference keeps this switch from reassigning the window's members; it does not
    // make the action const, so the caller can still trigger or change it.
    const KaMapAppWindowPrivate& p = *window->d;
    switch (which) {
    case Pan:
        return p.panAction;
    case Select:
        return p.selectAction;
    case Zoom:
        return p.zoomAction;
    case MeasureDistance:
        return p.measureDistanceAction;
    case MeasureArea:
        return p.measureAreaAction;
    case AddPoint:
        return p.addPointAction;
    case AddLine:
        return p.addLineAction;
    case AddPolygon:
        return p.addPolygonAction;
    case ZoomToSelected:
        return p.zoomToSelectedAction;
    case FormatPainter:
        return p.formatPainterAction;
    case Undo:
        return p.undoAction;
    case Redo:
        return p.redoAction;
    case OpenFile:
        return p.openFileAction;
    case StartOpenFile:
        return p.startOpenFileAction;
    case About:
        return p.aboutAction;
    case HistoryToggle:
        return p.historyToggleAction;
    }
    // Reached only by a value outside the enumerators, such as 16 cast to Action, since
    // HistoryToggle is 15. With no default label above, a compiler that warns about unhandled
    // enumerators can point out a newly added one.
    return nullptr;
}

SARibbonCategory* KaAppTestSeam::category(KaMapAppWindow* window, Category which)
{
    const KaMapAppWindowPrivate& p = *window->d;
    switch (which) {
    case LayerCategory:
        return p.layerCategory;
    case StyleCategory:
        return p.styleCategory;
    case LabelingCategory:
        return p.labelingCategory;
    case AttributeCategory:
        return p.attributeCategory;
    }
    // As in action(), only a value that is none of the four enumerators gets here; a listed
    // category that is not built gives null from its own case.
    return nullptr;
}

// Like the getters below, it copies the pointer as it is now: a null taken before the part exists
// stays null in the caller's variable.
KaMapTreeWidget* KaAppTestSeam::treeWidget(KaMapAppWindow* window)
{
    return window->d->treeWidget;
}

KaMapWidget* KaAppTestSeam::mapWidget(KaMapAppWindow* window)
{
    return window->d->mapWidget;
}

KaCentralWidget* KaAppTestSeam::centralWidget(KaMapAppWindow* window)
{
    return window->d->centralWidget;
}

KaCurrentLayerBar* KaAppTestSeam::currentLayerBar(KaMapAppWindow* window)
{
    return window->d->currentLayerBar;
}

KaFeatureActionController* KaAppTestSeam::toolController(KaMapAppWindow* window)
{
    return window->d->toolController;
}

QActionGroup* KaAppTestSeam::toolActionGroup(KaMapAppWindow* window)
{
    return window->d->toolActionGroup;
}

KaMapClipboardManager* KaAppTestSeam::clipboardManager(KaMapAppWindow* window)
{
    return window->d->clipboardManager;
}

KaFormatPainter* KaAppTestSeam::formatPainter(KaMapAppWindow* window)
{
    return window->d->formatPainter;
}

QMenu* KaAppTestSeam::applicationMenu(KaMapAppWindow* window)
{
    return window->d->applicationMenu;
}

QMenu* KaAppTestSeam::dockMenu(KaMapAppWindow* window)
{
    return window->d->dockMenu;
}

QUndoView* KaAppTestSeam::undoView(KaMapAppWindow* window)
{
    return window->d->undoView;
}

QWidget* KaAppTestSeam::historyContainer(KaMapAppWindow* window)
{
    return window->d->historyContainer;
}

QTimer* KaAppTestSeam::refreshTimer(KaMapAppWindow* window)
{
    return window->d->refreshTimer;
}

// Returns a reference, so there is no null to test for; the caller must not keep it beyond the
// window's lifetime.
KaMapTrayIcon& KaAppTestSeam::trayIcon(KaMapAppWindow* window)
{
    return window->d->trayIcon;
}

// Only point, line and polygon have a member here. Any other geometry type takes the default
// branch and gives null, so a null result can mean either an unsupported type or a pannel that is
// not built.
KaSymbolPannel* KaAppTestSeam::symbolPannel(KaMapAppWindow* window, KaWkbTypes::GeometryType geometry)
{
    const KaMapAppWindowPrivate& p = *window->d;
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        return p.pointSymbolPannel;
    case KaWkbTypes::LineGeometry:
        return p.lineSymbolPannel;
    case KaWkbTypes::PolygonGeometry:
        return p.polygonSymbolPannel;
    default:
        return nullptr;
    }
}

KaLabelPlacementPannel* KaAppTestSeam::placementPannel(KaMapAppWindow* window, KaWkbTypes::GeometryType geometry)
{
    const KaMapAppWindowPrivate& p = *window->d;
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        return p.pointPlacementPannel;
    case KaWkbTypes::LineGeometry:
        return p.linePlacementPannel;
    case KaWkbTypes::PolygonGeometry:
        return p.polygonPlacementPannel;
    default:
        return nullptr;
    }
}

KaUniqueValuePannel* KaAppTestSeam::uniqueValuePannel(KaMapAppWindow* window)
{
    return window->d->uniqueValuePannel;
}

KaStyleAppliedToPannel* KaAppTestSeam::symbolAppliedToPannel(KaMapAppWindow* window)
{
    return window->d->symbolAppliedToPannel;
}

KaLabelingPannel* KaAppTestSeam::labelingPannel(KaMapAppWindow* window)
{
    return window->d->labelingPannel;
}

// Has the same return type as symbolAppliedToPannel() but reads a different member, so the
// compiler does not notice when the two are mixed up.
KaStyleAppliedToPannel* KaAppTestSeam::labelAppliedToPannel(KaMapAppWindow* window)
{
    return window->d->labelAppliedToPannel;
}

KaLayerPropertiesPannel* KaAppTestSeam::layerPropertiesPannel(KaMapAppWindow* window)
{
    return window->d->layerPropertiesPannel;
}

int KaAppTestSeam::contextInsertIndex(KaMapAppWindow* window)
{
    return window->d->contextInsertIndex;
}

// The index is a copy that does not follow later tab changes; read it again after insertTabBar()
// or a change of the current tab.
int KaAppTestSeam::lastOrdinaryCategoryIndex(KaMapAppWindow* window)
{
    return window->d->lastOrdinaryCategoryIndex;
}

bool KaAppTestSeam::layersDirty(KaMapAppWindow* window)
{
    return window->d->layersDirty;
}

// Returned by value: a table opened or closed later does not show in a map fetched earlier, whose
// pointers may then be stale. Call it again after closeAttributeTable().
QMap<KaVectorLayer*, QWidget*> KaAppTestSeam::attributeTables(KaMapAppWindow* window)
{
    return window->d->attributeTables;
}

KaVectorLayer* KaAppTestSeam::currentAttributeLayer(KaMapAppWindow* window)
{
    // data() takes the plain pointer out of the holder the window keeps, so the caller's copy
    // neither keeps the layer alive nor notices its deletion.
    return window->d->currentAttributeLayer.data();
}

void KaAppTestSeam::closeAttributeTable(KaMapAppWindow* window, KaVectorLayer* layer)
{
    window->d->closeAttributeTable(layer);
}

KaVectorLayer* KaAppTestSeam::formatPainterLayer(KaMapAppWindow* window)
{
    return window->d->formatPainterLayer.data();
}

// The id means something only together with the layer from formatPainterLayer(). They are two
// separate reads, so take both with no selection change in between.
qint64 KaAppTestSeam::formatPainterFeatureId(KaMapAppWindow* window)
{
    return window->d->formatPainterFeatureId;
}

KaRectangle KaAppTestSeam::selectionExtent(KaMapAppWindow* window)
{
    return window->d->selectionExtent;
}

SARibbonCategory* KaAppTestSeam::insertTabBar(KaMapAppWindow* window, const QString& title, int index)
{
    return window->InsertTabBar(title, index);
}

void KaAppTestSeam::initPannelLayoutMargins(KaMapAppWindow* window, SARibbonPannel* pannel)
{
    window->InitPannelLayoutMargins(pannel);
}

void KaAppTestSeam::initPage(KaMapAppWindow* window, Page page, SARibbonCategory* category)
{
    // Each case ends in break because falling through would build a second page into the same
    // category: ToolsPage must run InitToolsCategoryPage() alone. A value outside the enum builds
    // nothing and reports nothing.
    switch (page) {
    case DownloadPage:
        window->InitDownloadCategoryPage(category);
        break;
    case ToolsPage:
        window->InitToolsCategoryPage(category);
        break;
    case WindowPage:
        window->InitWindowCategoryPage(category);
        break;
    case StartPage:
        window->InitStartCategoryPage(category);
        break;
    }
}

// Kept apart from initPage() because the window's method takes no category: the caller has none to
// pass and gets none back.
void KaAppTestSeam::initTestCategoryPage(KaMapAppWindow* window)
{
    window->InitTestCategoryPage();
}
