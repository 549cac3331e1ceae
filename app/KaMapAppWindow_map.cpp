// The "&Map" category: clipboard and format painter, navigation, adding
// features and measuring, with the reactions that keep the map tools
// consistent with the current layer and the map selection.

#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaFeatureActionController.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFormatPainter.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaMapActionMeasureArea.h"
#include "KaMapActionMeasureDistance.h"
#include "KaMapAction.h"
#include "KaMapActionFormatPainter.h"
#include "KaMapActionPan.h"
#include "KaMapActionZoom.h"
#include "KaMapClipboardManager.h"
#include "KaMapGraphicsView.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaSingleSymbolContent.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonMenu.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QTimer>
#include <QGridLayout>
#include <QSignalBlocker>

#include <memory>

namespace
{
// Property name shared by zoomToMenu, which writes it, and zoomToTargetOf, which reads it.
const char* const kZoomToType = "Select_Zoom_To_type";

// Where an entry of the "Zoom To" menu goes; kept as this number in the
// entry's kZoomToType.
enum class ZoomToTarget
{
    // The values must stay contiguous, with CurrentLayer first and GlobalView last: zoomToTargetOf
    // uses these two as the limits of its range check.
    CurrentLayer = 0,
    NativeLayers = 1,
    TempLayers = 2,
    GlobalView = 3,
};

// The target kept in a menu entry; false for an entry without one.
bool zoomToTargetOf(const QAction* entry, ZoomToTarget& target)
{
    // A missing property is an invalid QVariant, whose toInt gives 0, the number of CurrentLayer.
    // It is turned into -1 so that an entry without a target is not taken for that one.
    const QVariant kept = entry->property(kZoomToType);
    const int number = kept.isValid() ? kept.toInt() : -1;
    // 2 passes as TempLayers; -1 and 4 are turned away, and target keeps the caller's value.
    if (number < int(ZoomToTarget::CurrentLayer) || number > int(ZoomToTarget::GlobalView))
        return false;
    target = static_cast<ZoomToTarget>(number);
    return true;
}

// Gives the category's panels the same margins. Used by each function here that puts a panel into
// a category, so a change of margins belongs in this place.
void appendPannel(SARibbonCategory* category, SARibbonPannel* pannel)
{
    pannel->pannelLayout()->setContentsMargins(6, 8, 8, 8);
    category->addPannel(pannel);
}

// Joining the group matters beyond the look of the button: connectFormatPainter listens to the
// group's triggered signal to remember which tool to return to after painting, and addingPannel
// asks the group which tool is checked.
QAction* toolAction(KaMapAppWindowPrivate* d, QAction* action)
{
    action->setCheckable(true);
    d->toolActionGroup->addAction(action);
    return action;
}

// Exactly one feature of one layer.
bool isSingleFeature(const KaSelectionMap& selection)
{
    // The size test must come first, since first() needs an entry. One layer with two features
    // fails, and so do two layers with one feature each.
    return selection.size() == 1 && selection.first().size() == 1;
}

// Bounds of the selected features, each layer's brought into EPSG:4326 before
// they are combined: layers in different systems cannot be joined in their own
// coordinates. A layer whose bounds cannot be brought over is left out.
KaRectangle selectionBounds(const KaSelectionMap& selection)
{
    KaRectangle bounds;
    std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
    for (auto it = selection.cbegin(); it != selection.cend(); ++it) {
        KaVectorLayer* layer = it.key();
        if (!layer || it.value().isEmpty())
            continue;
        const KaSpatialReference* own = layer->spatialReference();
        std::unique_ptr<KaCoordinateTransformation> transform;
        // Only a layer with a known system other than EPSG:4326 gets a transform. A layer in
        // EPSG:3857 is converted, while one in EPSG:4326, or one without a system, has its box
        // taken as it stands.
        if (own && !own->isNull() && wgs84 && !own->isSame(wgs84.get())) {
            transform.reset(KaCoordinateTransformation::create(own, wgs84.get()));
            if (!transform) {
                KaLogWarn() << QStringLiteral("[KaMapAppWindow] layer %1: selection not convertible to EPSG:4326")
                                   .arg(layer->name());
                continue;
            }
        }
        KaFeatureRequest request;
        // Limits the iteration to the selected ids, so the rest of the layer is not walked.
        request.setFilterFIDs(QSet<qint64>(it.value().cbegin(), it.value().cend()));
        KaFeatureIterator features = layer->features(request);
        KaFeature feature;
        KaRectangle box;
        while (features.next(feature)) {
            if (feature.hasGeometry())
                box.combine(feature.geometry()->envelope());
        }
        // None of the selected features had a geometry, so there is nothing to convert or add.
        if (box.isNull())
            continue;
        // The layer's envelopes meet in its own system and go to degrees once:
        // converting a box costs a dense walk of its edges.
        if (transform) {
            // A box that cannot be projected throws. Catching it here drops this layer alone, and
            // the boxes of the others still count; it also keeps the exception from leaving a
            // slot, which Qt does not support.
            try {
                box = transform->transformBoundingBox(box);
            } catch (const KaException&) {
                KaLogWarn() << QStringLiteral("[KaMapAppWindow] layer %1: selection not convertible to EPSG:4326")
                                   .arg(layer->name());
                continue;
            }
        }
        // Tested again because the conversion has replaced the box since the first test.
        if (!box.isNull())
            bounds.combine(box);
    }
    return bounds;
}

// Runs at each press of an add button, with accepted as the kind that button draws. Either the
// drawing tool goes onto the map and the function returns early, or message gets a reason, which
// is shown before the map goes back to panning. A new branch must therefore return or set message.
void onAddFeature(KaMapAppWindow* window, KaMapAppWindowPrivate* d, int accepted)
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    // Any kind other than Point and LineString gets the polygon tool; without a controller there
    // is no tool at all.
    KaMapAction* tool = !d->toolController                   ? nullptr
                        : accepted == KaWkbTypes::Point      ? d->toolController->addPointAction()
                        : accepted == KaWkbTypes::LineString ? d->toolController->addLineAction()
                                                             : d->toolController->addPolygonAction();
    KaLayer* current = manager->currentLayer();
    // Null for a missing layer as well as for one that is not a vector layer; both go on to the
    // tree branches below.
    auto* vector = dynamic_cast<KaVectorLayer*>(current);
    QString message;
    if (current && vector) {
        // Editability is tested before the kind, so a read-only layer gets that message even if
        // its kind fits. A GeometryCollection layer takes all three tools; a Polygon layer asked
        // for a line falls through to the polygon message, which names what the layer takes, not
        // what was pressed.
        const int kind = vector->wkbType();
        if (!vector->isSupportsEditing()) {
            message = KaMapAppWindow::tr("The current layer is not editable.");
        } else if (kind == accepted || kind == KaWkbTypes::GeometryCollection) {
            // The tool is switched on the views by the button, not by the controller.
            const QSignalBlocker blocker(d->toolController);
            // The blocker lives until the return below, so the controller's signals are silent for
            // just this call.
            manager->setMapAction(tool, false);
            return;
        } else if (kind == KaWkbTypes::Point) {
            message = KaMapAppWindow::tr("Only point features can be added to the current layer \" %1\".")
                          .arg(vector->name());
        } else if (kind == KaWkbTypes::LineString) {
            message =
                KaMapAppWindow::tr("Only line features can be added to the current layer \" %1\".").arg(vector->name());
        } else if (kind == KaWkbTypes::Polygon) {
            message = KaMapAppWindow::tr("Only polygon features can be added to the current layer \" %1\".")
                          .arg(vector->name());
        } else {
            message = KaMapAppWindow::tr("No features can be drawn on the current layer \" %1\".").arg(vector->name());
        }
    } else if (!d->treeWidget) {
        message = KaMapAppWindow::tr("The current layer is not editable.");
    } else if (d->treeWidget->layers(false).isEmpty() && !d->catalogueProblem().isEmpty()) {
        // The new layer could not be filed: what is drawn would be lost.
        message = d->catalogueProblem();
    } else if (d->treeWidget->layers(false).isEmpty()) {
        // A first layer for the user: the tree creates it and makes it current.
        KaMapTreeModel* model = d->treeWidget->mapTreeModel();
        // The first top-level item of the tree takes the new layer. Without a model or such an
        // item no layer is inserted.
        KaMapTreeDataItem* root = model ? model->item(0, nullptr) : nullptr;
        if (root)
            model->insertItem(root, -1,
                              new KaMapLayerItem(-1, KaMapAppWindow::tr("New MixedLayer"), E_KA_TREE_ITEM_MIXED_LAYER));
        manager->setMapAction(tool, false);
        return;
    } else {
        message = KaMapAppWindow::tr("The current layer is empty. Please select a layer.");
    }
    // The message is modal, so panning resumes only after the user has closed it.
    KaMessageBox::information(window, message, KaMessageBox::Ok);
    // Triggering the action, rather than setting the pan tool directly, keeps the ribbon's checked
    // button in step with the tool on the map.
    d->panAction->trigger();
}

// Continues the drawing of an existing feature, from its other end when reverse is set. The
// matching add tool is switched on first through its button, then the controller is told which
// feature to take up. Only lines can be reversed; a polygon with reverse, a point or a feature
// without geometry ends in panning.
void onDrawingRequest(KaMapAppWindowPrivate* d, KaVectorLayer* layer, qint64 fid, bool reverse)
{
    // The smallest qint64 stands for "no feature" and is turned away before the layer is asked for
    // it.
    if (!layer || fid == std::numeric_limits<qint64>::min() || !d->toolController)
        return;
    // The pointer returned is owned here and freed on return. A null one counts as UnknownGeometry
    // and so leads to panning.
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    const int kind = geometry ? geometry->geometryType() : KaWkbTypes::UnknownGeometry;
    if (kind == KaWkbTypes::LineGeometry) {
        // trigger runs onAddFeature before it returns. That function tests the manager's current
        // layer, not the layer passed in here.
        d->addLineAction->trigger();
    } else if (kind == KaWkbTypes::PolygonGeometry && !reverse) {
        d->addPolygonAction->trigger();
    } else {
        d->panAction->trigger();
        return;
    }
    // Stays null when the provider is of another class or the style is not a single symbol; the
    // controller is then called with null.
    KaSingleSymbolContent* symbol = nullptr;
    if (auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider())) {
        // The feature refers to its style by a number in ka_symbol. A missing or non-numeric value
        // turns into 0, and style 0 is looked up.
        const KaFeature feature = layer->feature(fid);
        symbol = dynamic_cast<KaSingleSymbolContent*>(
            provider->symbolStyle(feature.attribute(QStringLiteral("ka_symbol")).toLongLong()));
    }
    if (reverse)
        d->toolController->startReverseDrawing(layer, fid, symbol);
    else
        d->toolController->startContinueDrawing(layer, fid, symbol);
}

// Spreads a new map selection to the tree, the ribbon, the clipboard and the format painter. Needs
// the painter, the clipboard manager and the "zoom to select features" action, all made by
// InitEditCategoryPage. An empty selection passes through as well, which disables zooming and
// clears what the others hold as selected.
void onMapSelection(KaMapAppWindowPrivate* d, const KaSelectionMap& selection)
{
    const bool single = isSingleFeature(selection);
    if (single) {
        KaVectorLayer* layer = selection.firstKey();
        const qint64 fid = selection.first().first();
        if (d->treeWidget)
            d->treeWidget->setCurrentItem(layer, fid);
        // A single feature becomes the source that activatePainter copies from. An empty or
        // multiple selection leaves the earlier source in place but, below, disables the button.
        d->formatPainterLayer = layer;
        d->formatPainterFeatureId = fid;
        // The style page comes to the front only if it is already visible; it is not made visible
        // here.
        if (d->styleCategory && d->ribbonBar->isCategoryVisible(d->styleCategory))
            d->ribbonBar->raiseCategory(d->styleCategory);
    }
    d->zoomToSelectedAction->setEnabled(!selection.isEmpty());
    // The clipboard manager and the painter take plain lists of ids, so the selection is copied
    // into that shape once for both.
    QMap<KaVectorLayer*, QList<qint64>> ids;
    for (auto it = selection.cbegin(); it != selection.cend(); ++it)
        ids.insert(it.key(), QList<qint64>(it.value().cbegin(), it.value().cend()));
    d->clipboardManager->setMapCurrentSelect(ids);
    d->formatPainter->mapCurrentSelect(ids);
    // A checked painter is in use, and selections made meanwhile must not disable it in the middle
    // of the work. An unchecked one is enabled for exactly one feature.
    if (!d->formatPainterAction->isChecked())
        d->formatPainterAction->setEnabled(single);
    // Worked out here once per selection and kept; the zoom action only reads it.
    d->selectionExtent = selectionBounds(selection);
}
}

namespace
{
// Falls back to panning until some tool other than the painter has been triggered. The initial
// setChecked on the pan action does not count, as it emits no triggered signal. Callers still test
// the result for null.
QAction* previousTool(KaMapAppWindowPrivate* d)
{
    return d->previousToolAction ? d->previousToolAction : d->panAction;
}

// Paints from the kept source; a source whose layer has gone since is
// never used: the painter is switched off instead.
void activatePainter(KaMapAppWindowPrivate* d, bool isForever)
{
    // The kept pointer turns null when its layer is deleted. Disabling the button and going back
    // to the earlier tool leaves no checked painter without a source.
    if (!d->formatPainterLayer) {
        d->formatPainterAction->setEnabled(false);
        if (QAction* back = previousTool(d))
            back->trigger();
        return;
    }
    // The controller is not tested here; both callers do so before they call. isForever is false
    // for a click and true for a double click.
    d->toolController->activeFormatPainter(d->formatPainterLayer.data(), d->formatPainterFeatureId, isForever);
}

// Ties the button, the controller and the remembered tool together. Two pieces of state steer it:
// the action's "doubleClicked" property, which tells a waiting click that a double click has
// overtaken it, and d->previousToolAction, the tool to return to. Needs the action to exist and to
// be in the tool group.
void connectFormatPainter(KaMapAppWindowPrivate* d)
{
    KaFormatPainterAction* action = d->formatPainterAction;
    // The painter itself is left out; otherwise going back after painting would start it again.
    QObject::connect(d->toolActionGroup, &QActionGroup::triggered, d, [d](QAction* triggered) {
        if (triggered != d->formatPainterAction)
            d->previousToolAction = triggered;
    });
    // A click paints once, unless a double click follows within the interval.
    QObject::connect(action, &KaFormatPainterAction::clicked, d, [d]() {
        // The decision waits for one double-click interval. With 400 ms, a click at 0 and a double
        // click at 200 leave the property true when the timer fires at 400, so the single painting
        // is not started. With d as context, the timer does nothing once d is gone.
        QTimer::singleShot(QApplication::doubleClickInterval(), d, [d]() {
            KaFormatPainterAction* painter = d->formatPainterAction;
            if (painter->property("doubleClicked").toBool() || !d->toolController)
                return;
            // Read when the timer fires, so it tells where the click has left the button: on
            // starts one painting, off gives the map back to the earlier tool.
            if (painter->isChecked()) {
                KaLogDebug() << QStringLiteral("激活格式刷 ");
                activatePainter(d, false);
            } else {
                if (QAction* back = previousTool(d))
                    back->trigger();
                painter->setEnabled(false);
            }
        });
        // Clears the mark of an earlier double click. It may stand after singleShot because the
        // timer's lambda runs from the event loop, after this handler has returned.
        d->formatPainterAction->setProperty("doubleClicked", false);
    });
    // A double click paints until another tool is chosen.
    QObject::connect(action, &KaFormatPainterAction::doubleClicked, d, [d]() {
        // Set before the painter starts, so the pending click timer finds it and steps aside.
        d->formatPainterAction->setProperty("doubleClicked", true);
        // The clicks that make up a double click may have toggled the button off again; painting
        // needs it on.
        d->formatPainterAction->setChecked(true);
        if (d->toolController)
            activatePainter(d, true);
    });
    // The connections above stay in place without a controller, as their handlers test for it. The
    // ones below need it as the sender.
    if (!d->toolController)
        return;
    QObject::connect(d->toolController, &KaFeatureActionController::sigFormatPainterFinish, d, [d]() {
        // The button stays disabled until onMapSelection sees a single feature again.
        d->formatPainterAction->setEnabled(false);
        if (QAction* back = previousTool(d))
            back->trigger();
    });
    // Covers the painter being displaced by another tool. Only the button is disabled; the other
    // tool is already taking over, so none is triggered.
    if (KaMapAction* tool = d->toolController->formatPainterAction())
        QObject::connect(tool, &KaMapAction::deactivated, d, [d]() { d->formatPainterAction->setEnabled(false); });
    // The signal belongs to the derived class, hence the cast. Its reason goes to the status bar,
    // which does not interrupt the work as a message box would.
    if (auto* tool = qobject_cast<KaMapActionFormatPainter*>(d->toolController->formatPainterAction()))
        QObject::connect(tool, &KaMapActionFormatPainter::sigNothingPainted, d,
                         [d](const QString& reason) { d->window->showNotice(reason); });
}
}

namespace
{
// The format painter and the clipboard.
SARibbonPannel* clipboardPannel(KaMapAppWindow* window, KaMapAppWindowPrivate* d, SARibbonCategory* category)
{
    // The painter's objects are created only if d does not hold them yet. The order matters: the
    // action must exist before its widget is requested and before connectFormatPainter attaches to
    // it.
    auto* clipboard = new SARibbonPannel(category);
    clipboard->setPannelName(QStringLiteral("RibbonEditPannel_2"));
    if (!d->formatPainter)
        d->formatPainter = new KaFormatPainter(window);
    if (!d->formatPainterAction) {
        d->formatPainterAction = new KaFormatPainterAction(window);
        d->formatPainterAction->setCheckable(true);
        d->formatPainterAction->setEnabled(false);
        d->toolActionGroup->addAction(d->formatPainterAction);
    }
    // The action's own widget is the double-clickable "Format Painter" button.
    clipboard->addLargeWidget(d->formatPainterAction->requestWidget(clipboard));
    connectFormatPainter(d);

    // The tree is attached once it exists.
    d->clipboardManager = new KaMapClipboardManager(d->treeWidget, d);
    QAction* managerPaste = d->clipboardManager->pasteAction();
    managerPaste->setText(KaMapAppWindow::tr("Paste"));
    managerPaste->setIcon(QIcon(QStringLiteral(":/style/toolbar_edit/Paste.svg")));
    // Always enabled: a press asks the manager, which pastes only what it can.
    QAction* paste =
        window->CreateAction(KaMapAppWindow::tr("Paste"), QStringLiteral(":/style/toolbar_edit/Paste.svg"));
    // Signal to signal, not a call of trigger: trigger does nothing on a disabled action, whereas
    // this reaches the manager's handler even while its own paste action is disabled.
    QObject::connect(paste, &QAction::triggered, managerPaste, &QAction::triggered);
    clipboard->addLargeAction(paste);
    QAction* cut = d->clipboardManager->cutAction();
    // An empty text leaves a small button with its icon alone; the tooltip carries the name. Copy
    // below is set up in the same way.
    cut->setText(QString());
    cut->setIcon(QIcon(QStringLiteral(":/style/toolbar_edit/Cut.svg")));
    cut->setToolTip(KaMapAppWindow::tr("Cut"));
    clipboard->addSmallAction(cut);
    QAction* copy = d->clipboardManager->copyAction();
    copy->setText(QString());
    copy->setIcon(QIcon(QStringLiteral(":/style/toolbar_edit/Copy.svg")));
    copy->setToolTip(KaMapAppWindow::tr("Copy"));
    clipboard->addSmallAction(copy);
    return clipboard;
}

// The map's selection and the tree's drawing requests reach the category.
// Process-wide senders: bound to the window so that none reaches it once it
// is being destroyed.
void connectEditingRequests(KaMapAppWindow* window, KaMapAppWindowPrivate* d, SARibbonCategory* category)
{
    // Each lambda reads d's actions when it runs, not when it is connected, so this may be called
    // before the navigation and adding panels have created them.
    KaMapViewManager* manager = KaMapViewManager::instance();
    if (d->toolController)
        QObject::connect(d->toolController, &KaFeatureActionController::sigSelectFeatures, window,
                         [d](const KaSelectionMap& selection) { onMapSelection(d, selection); });
    // Continue and reverse share one handler and differ only in the last argument.
    QObject::connect(manager, &KaMapViewManager::sigContinueDrawing, window,
                     [d](KaVectorLayer* layer, qint64 fid) { onDrawingRequest(d, layer, fid, false); });
    QObject::connect(manager, &KaMapViewManager::sigReverseDrawing, window,
                     [d](KaVectorLayer* layer, qint64 fid) { onDrawingRequest(d, layer, fid, true); });
    QObject::connect(manager, &KaMapViewManager::sigStartCreateFeature, window,
                     [d, category](KaVectorLayer* layer, KaWkbTypes::Type kind) {
                         if (!layer)
                             return;
                         // The page is brought forward before the tool starts, so the user sees
                         // the button that becomes checked. The index is looked up each time,
                         // since categories may be shown or hidden.
                         d->ribbonBar->setCurrentIndex(d->ribbonBar->categoryIndex(category));
                         // Any other kind, such as GeometryCollection, brings the page forward but
                         // starts no tool, leaving the choice to the user.
                         QAction* add = kind == KaWkbTypes::Point        ? d->addPointAction
                                        : kind == KaWkbTypes::LineString ? d->addLineAction
                                        : kind == KaWkbTypes::Polygon    ? d->addPolygonAction
                                                                         : nullptr;
                         if (add)
                             add->trigger();
                     });
}

// The three add tools; a current layer that cannot be edited ends them.
SARibbonPannel* addingPannel(KaMapAppWindow* window, KaMapAppWindowPrivate* d, SARibbonCategory* category)
{
    // The three actions are stored in d first, because the handlers below and
    // connectEditingRequests reach them through it.
    auto* adding = new SARibbonPannel(category);
    adding->setPannelName(QStringLiteral("pRibbonEditPannel_3"));
    d->addPointAction = toolAction(
        d, window->CreateAction(KaMapAppWindow::tr("Point"), QStringLiteral(":/style/toolbar_edit/Point.svg")));
    d->addLineAction = toolAction(
        d, window->CreateAction(KaMapAppWindow::tr("Line"), QStringLiteral(":/style/toolbar_edit/Line.svg")));
    d->addPolygonAction = toolAction(
        d, window->CreateAction(KaMapAppWindow::tr("Polygon"), QStringLiteral(":/style/toolbar_edit/Polygon.svg")));
    // Connected to triggered, not toggled, so a press on an already checked button tests the
    // current layer anew.
    QObject::connect(d->addPointAction, &QAction::triggered, window,
                     [window, d]() { onAddFeature(window, d, KaWkbTypes::Point); });
    QObject::connect(d->addLineAction, &QAction::triggered, window,
                     [window, d]() { onAddFeature(window, d, KaWkbTypes::LineString); });
    QObject::connect(d->addPolygonAction, &QAction::triggered, window,
                     [window, d]() { onAddFeature(window, d, KaWkbTypes::Polygon); });
    for (QAction* action : {d->addPointAction, d->addLineAction, d->addPolygonAction})
        adding->addLargeAction(action);
    QObject::connect(
        KaMapViewManager::instance(), &KaMapViewManager::SigCurrentLayerChanged, window, [d](KaLayer* layer) {
            // The cast gives null for no layer as well as for a layer that is not a vector layer,
            // so both end an add tool just like a read-only layer.
            auto* vector = dynamic_cast<KaVectorLayer*>(layer);
            if (vector && vector->isSupportsEditing())
                return;
            // May be null when no tool is checked. Only the add tools are ended: measuring,
            // selecting or zooming goes on when the current layer changes.
            QAction* checked = d->toolActionGroup->checkedAction();
            if (checked
                && (checked == d->addPointAction || checked == d->addLineAction || checked == d->addPolygonAction))
                d->panAction->trigger();
        });
    return adding;
}

// One switch over the menu entry's target. Layers with nothing to zoom to
// leave the map as it is and say so.
void zoomTo(KaMapAppWindowPrivate* d, ZoomToTarget target)
{
    KaMapViewManager* views = KaMapViewManager::instance();
    switch (target) {
    case ZoomToTarget::CurrentLayer:
        if (!views->currentLayer()) {
            d->window->showNotice(KaMapAppWindow::tr("There is nothing to zoom to: no layer is current."));
            break;
        }
        views->zoomToCurrentLayer();
        break;
    case ZoomToTarget::NativeLayers:
        // The tree reports false when it found nothing to zoom to, and only then is the notice
        // shown. Without a tree neither happens.
        if (d->treeWidget && !d->treeWidget->ZoomToKaLayersExtent())
            d->window->showNotice(
                KaMapAppWindow::tr("There is nothing to zoom to: none of your layers with features is shown."));
        break;
    case ZoomToTarget::TempLayers:
        if (d->treeWidget && !d->treeWidget->ZoomToTempLayersExtent())
            d->window->showNotice(
                KaMapAppWindow::tr("There is nothing to zoom to: no temporary layer with features is shown."));
        break;
    case ZoomToTarget::GlobalView:
        views->zoomToFullEarthExtent();
        break;
    }
}

// The "Zoom To" menu: the layers' and the world's extents, and with a
// selection its extent.
SARibbonMenu* zoomToMenu(KaMapAppWindow* window, KaMapAppWindowPrivate* d, bool withSelection)
{
    auto* menu = new SARibbonMenu(window);
    // QT_TRANSLATE_NOOP only marks the texts for extraction; tr in the loop translates them when
    // the menu is built. The context given here must match the class whose tr is used.
    const QPair<const char*, ZoomToTarget> entries[] = {
        {QT_TRANSLATE_NOOP("KaMapAppWindow", "Current Layer Extent"), ZoomToTarget::CurrentLayer},
        {QT_TRANSLATE_NOOP("KaMapAppWindow", "My Layer Extent"), ZoomToTarget::NativeLayers},
        {QT_TRANSLATE_NOOP("KaMapAppWindow", "Temp Layer Extent"), ZoomToTarget::TempLayers},
        {QT_TRANSLATE_NOOP("KaMapAppWindow", "Global View Extent"), ZoomToTarget::GlobalView}};
    for (const auto& entry : entries)
        menu->addAction(KaMapAppWindow::tr(entry.first))->setProperty(kZoomToType, int(entry.second));
    // QMenu emits this for each entry, "zoom to select features" included. That one has no target
    // property, so zoomToTargetOf turns it away and its own connection below does the work.
    QObject::connect(menu, &QMenu::triggered, window, [d](QAction* entry) {
        ZoomToTarget target = ZoomToTarget::CurrentLayer;
        if (zoomToTargetOf(entry, target))
            zoomTo(d, target);
    });
    // Without a selection entry d->zoomToSelectedAction is left untouched, so a menu built for the
    // Start page does not replace the action that onMapSelection enables.
    if (withSelection) {
        d->zoomToSelectedAction = window->CreateAction(KaMapAppWindow::tr("zoom to select features"), QString());
        d->zoomToSelectedAction->setEnabled(false);
        menu->addAction(d->zoomToSelectedAction);
        QObject::connect(d->zoomToSelectedAction, &QAction::triggered, window, [d]() {
            // Can be null although the entry is enabled: the entry follows the selection, but
            // selected features without geometry, or in layers that could not be converted, give
            // no bounds.
            if (d->selectionExtent.isNull()) {
                d->window->showNotice(
                    KaMapAppWindow::tr("There is nothing to zoom to: no feature is selected on the map."));
                return;
            }
            // selectionBounds delivers EPSG:4326, so this system has to go along with the box. A
            // single point at 10, 20 gives a box from 10, 20 to 10, 20 and the map is centred
            // there.
            std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
            // One point, or points at one place, have no area to fit: the map
            // is centred on them instead.
            if (d->selectionExtent.isEmpty())
                KaMapViewManager::instance()->translationalTo(d->selectionExtent.center(), wgs84.get());
            else
                KaMapViewManager::instance()->zoomToExtent(d->selectionExtent, wgs84.get());
        });
    }
    return menu;
}
}

// The order of the calls is the order of the panels on the page. mapActionPannel and
// mapMeasureToolPannel append their own panel, while the two helpers return theirs for appending
// here. The tool group and the map widget must exist beforehand, and the tool controller too if
// its signals are to be connected.
void KaMapAppWindow::InitEditCategoryPage(SARibbonCategory* category)
{
    appendPannel(category, clipboardPannel(this, d.get(), category));
    connectEditingRequests(this, d.get(), category);
    mapActionPannel(category, true, QStringLiteral(":/style/toolbar_start/Zoom_To.svg"));
    appendPannel(category, addingPannel(this, d.get(), category));
    mapMeasureToolPannel(category);
}

// Pan, Zoom and the Zoom To menu, for the Map category and the Start page;
// only the Map category has Select and "zoom to select features".
void KaMapAppWindow::mapActionPannel(SARibbonCategory* category, bool withSelection, const QString& zoomToIcon)
{
    KaMapGraphicsView* view = d->mapWidget->view();
    auto* pannel = new SARibbonPannel(category);
    pannel->setPannelName(tr("Map &Navigation"));

    // Each call stores its own pan and zoom actions in d, so the fallbacks elsewhere that trigger
    // d->panAction reach the one made last.
    d->panAction = toolAction(d.get(), CreateAction(tr("&Pan"), QStringLiteral(":/style/toolbar_start/Pan.svg")));
    auto* pan = new KaMapActionPan(view);
    // Connected to toggled, so that setChecked below also puts the tool on the map; triggered
    // would stay silent for it. Unchecking needs no action, since the tool that takes over sets
    // itself.
    connect(d->panAction, &QAction::toggled, this, [pan](bool checked) {
        if (checked)
            KaMapViewManager::instance()->setMapAction(pan, false);
    });
    // Must follow the connection above: this is what makes panning the tool at the start.
    d->panAction->setChecked(true);
    pannel->addLargeAction(d->panAction);

    if (withSelection) {
        d->selectAction =
            toolAction(d.get(), CreateAction(tr("Select"), QStringLiteral(":/style/toolbar_edit/Select.svg")));
        // The select tool belongs to the controller and is asked for at each press, so the button
        // does nothing without a controller.
        connect(d->selectAction, &QAction::triggered, this, [this]() {
            if (d->toolController)
                KaMapViewManager::instance()->setMapAction(d->toolController->addSelectAction(), false);
        });
        pannel->addLargeAction(d->selectAction);
    }

    d->zoomAction = toolAction(d.get(), CreateAction(tr("&Zoom"), QStringLiteral(":/style/toolbar_start/Zoom.svg")));
    // The hot spot 13, 13 is the pixel of the picture, counted from its top left corner, that
    // marks the position on the map.
    const QCursor zoomCursor(QPixmap(QStringLiteral(":/style/QCursor/zoom_cursor.svg")), 13, 13);
    auto* zoom = new KaMapActionZoom(view, false, zoomCursor, zoomCursor);
    // White dashes together with a solid black line, both 1.0 wide, stand out on light and on dark
    // imagery.
    zoom->rubberBandPen() = QPen(QBrush(QColor(255, 255, 255, 255)), 1.0, Qt::DashLine);
    zoom->secondaryRubberBandPen() = QPen(QBrush(QColor(0, 0, 0, 255)), 1.0, Qt::SolidLine);
    zoom->setSecondaryPenWidthOffset(0);
    connect(d->zoomAction, &QAction::toggled, this, [zoom](bool checked) {
        if (checked)
            KaMapViewManager::instance()->setMapAction(zoom, false);
    });
    pannel->addLargeAction(d->zoomAction);

    // The action carries no handler of its own; its menu, built by zoomToMenu, does the zooming.
    QAction* zoomToAction = CreateAction(tr("Zoom To"), zoomToIcon);
    SARibbonMenu* menu = zoomToMenu(this, d.get(), withSelection);
    zoomToAction->setMenu(menu);
    // Nothing runs on "Zoom To" itself: a press anywhere opens its menu.
    pannel->addLargeActionMenu(zoomToAction, menu, QToolButton::InstantPopup);

    appendPannel(category, pannel);
    pannel->pannelLayout()->setSpacing(2);
}

// Both tools are made once, when the page is built, and set again at each press. They are handed
// the manager's temporary layers, the line layer for distances and the polygon layer for areas,
// not a layer of the user, so measuring does not depend on the current layer.
void KaMapAppWindow::mapMeasureToolPannel(SARibbonCategory* category)
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    KaMapGraphicsView* view = d->mapWidget->view();
    auto* pannel = new SARibbonPannel(category);
    pannel->setPannelName(QStringLiteral("MeasurementTool"));

    d->measureDistanceAction = toolAction(
        d.get(), CreateAction(tr("Measure Distance"), QStringLiteral(":/style/toolbar_start/Measure_Distance.svg")));
    KaMapAction* distance = new KaMapActionMeasureDistance(view, manager->kaTempLineLayer());
    // Listens to triggered, so pressing the checked button again sets the tool once more. The area
    // tool below works alike.
    connect(d->measureDistanceAction, &QAction::triggered, this,
            [distance]() { KaMapViewManager::instance()->setMapAction(distance, false); });
    pannel->addLargeAction(d->measureDistanceAction);

    d->measureAreaAction =
        toolAction(d.get(), CreateAction(tr("Measure Area"), QStringLiteral(":/style/toolbar_start/Measure_Area.svg")));
    KaMapAction* area = new KaMapActionMeasureArea(view, manager->kaTempPolygonLayer());
    connect(d->measureAreaAction, &QAction::triggered, this,
            [area]() { KaMapViewManager::instance()->setMapAction(area, false); });
    pannel->addLargeAction(d->measureAreaAction);

    appendPannel(category, pannel);
}
