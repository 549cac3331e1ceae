/*
 * Owns the tools of a map view for adding, selecting, editing and copying formats, and moves the
 * view between them. A drawn feature arrives in slotAddFeature and is committed there;
 * slotCommittedFeaturesAdded hands it to the editor, and the queued slotAddFeatureSuccess installs
 * that tool. A feature picked with the select tool reaches the editor through pickFeature. jumpTo
 * remembers the tool to go back to, and finishEdit uses it up. Each of these paths gives the
 * editor its layer and feature before installing it.
 */
#include "KaFeatureActionController.h"

#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaFillSymbol.h"
#include "KaGeometry.h"
#include "KaLayerActionAddFeature.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaLineSymbol.h"
#include "KaMapActionEditorFeature.h"
#include "KaMapActionFormatPainter.h"
#include "KaMapActionSelectFeature.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMarkerSymbol.h"
#include "KaSingleSymbolContent.h"
#include "KaVectorLayer.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <memory>

// A QPointer, so it turns null by itself when a parent deletes the controller, and instance can
// then create a new one.
QPointer<KaFeatureActionController> KaFeatureActionController::m_pInstance;

class KaFeatureActionControllerPrivate
{
public:
    QPointer<KaMapGraphicsView> view;
    std::unique_ptr<KaLayerActionAddFeature> addPoint;
    std::unique_ptr<KaLayerActionAddFeature> addLine;
    std::unique_ptr<KaLayerActionAddFeature> addPolygon;
    std::unique_ptr<KaMapActionSelectFeature> select;
    std::unique_ptr<KaMapActionEditorFeature> editor;
    std::unique_ptr<KaMapActionFormatPainter> painter;
    // The tool to return to when editing ends; always one of the above.
    KaMapAction* jumpTo = nullptr;

    // Null when the view is gone or has no tool. After the view's end the tool pointers are null
    // too, so callers must rule out null before comparing.
    KaMapAction* current() const { return view ? view->mapAction() : nullptr; }
};

KaFeatureActionController* KaFeatureActionController::instance(KaMapGraphicsView* view, QObject* parent)
{
    // The view matters only for the call that creates the controller; later calls get the existing
    // one, whatever view they pass. Without a parent the view owns the controller.
    if (!m_pInstance && view)
        m_pInstance = new KaFeatureActionController(view, parent ? parent : view);
    return m_pInstance.data();
}

KaFeatureActionController::KaFeatureActionController(KaMapGraphicsView* view, QObject* parent)
    : QObject(parent)
    , d(new KaFeatureActionControllerPrivate)
{
    // Registered under both spellings, so that a lookup of the type by either name finds it.
    qRegisterMetaType<KaSelectionMap>("QMap<KaVectorLayer*,QList<int64_t> >");
    qRegisterMetaType<KaSelectionMap>("KaSelectionMap");
    d->view = view;
    d->addPoint.reset(new KaLayerActionAddFeature(view, KaMapActionCapture::CapturePoint));
    d->addLine.reset(new KaLayerActionAddFeature(view, KaMapActionCapture::CaptureLine));
    d->addPolygon.reset(new KaLayerActionAddFeature(view, KaMapActionCapture::CapturePolygon));
    d->select.reset(new KaMapActionSelectFeature(view));
    d->editor.reset(new KaMapActionEditorFeature(view));
    d->painter.reset(new KaMapActionFormatPainter(view));
    // The tools are QObject children of the view; the controller owns them
    // and deletes them first (a dead view deletes them itself).
    for (KaLayerActionAddFeature* tool : {d->addPoint.get(), d->addLine.get(), d->addPolygon.get()}) {
        connect(tool, &KaMapActionDigitizeFeature::addFeatureSucceeded, this,
                &KaFeatureActionController::slotAddFeature);
        connect(tool, &KaMapActionDigitizeFeature::addFeatureRefused, this, &KaFeatureActionController::tellAddRefused);
    }
    // The editor reports the feature it has moved to, which is passed on as a selection of that
    // one feature. Null layers and ids are not announced.
    connect(d->editor.get(), &KaMapActionEditorFeature::sigEditorFeatureChange, this,
            [this](KaVectorLayer* layer, KaFeatureID fid) {
                if (layer && fid != KA_NULL_FID) {
                    KaSelectionMap map;
                    map.insert(layer, {fid});
                    emit sigSelectFeatures(map);
                }
            });
    connect(d->painter.get(), &KaMapActionFormatPainter::sigFormatPainterFinish, this,
            &KaFeatureActionController::sigFormatPainterFinish);
    connect(d->editor.get(), &KaMapActionEditorFeature::sigEditorFinish, this, &KaFeatureActionController::finishEdit);
    connect(d->editor.get(), &KaMapActionEditorFeature::sigClickHandedOn, this,
            &KaFeatureActionController::handOnClick);
    connect(d->select.get(), &KaMapActionSelectFeature::sigSelectEditFeature, this,
            &KaFeatureActionController::pickFeature);
    connect(d->select.get(), &KaMapActionSelectFeature::sigSelectFeatures, this,
            &KaFeatureActionController::sigSelectFeatures);
    // Queued, so that the switch to the editor happens only after the add tool has returned from
    // the signal that led to slotAddFeature.
    connect(this, &KaFeatureActionController::sigAddFeatureSuccess, this,
            &KaFeatureActionController::slotAddFeatureSuccess, Qt::QueuedConnection);
    // Leaving the editor or the select tool announces an empty selection. pickFeature has to
    // suppress this for the select tool when it goes from there to the editor.
    connect(d->editor.get(), &KaMapAction::deactivated, this, [this]() { emit sigSelectFeatures(KaSelectionMap()); });
    connect(d->select.get(), &KaMapAction::deactivated, this, [this]() { emit sigSelectFeatures(KaSelectionMap()); });
    // Tools built on a view die with it: forget them then, not twice.
    connect(view, &QObject::destroyed, this, [this]() {
        // release gives up the pointer without deleting the tool, since the view deletes its
        // children. The getters return null from then on, which is what the null checks on the
        // tools in the other methods test for.
        d->addPoint.release();
        d->addLine.release();
        d->addPolygon.release();
        d->select.release();
        d->editor.release();
        d->painter.release();
        d->jumpTo = nullptr;
    });
}

KaFeatureActionController::~KaFeatureActionController()
{
    // Clears the shared pointer only if it refers to this object.
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

KaMapAction* KaFeatureActionController::addPointAction() const
{
    return d->addPoint.get();
}

KaMapAction* KaFeatureActionController::addLineAction() const
{
    return d->addLine.get();
}

KaMapAction* KaFeatureActionController::addPolygonAction() const
{
    return d->addPolygon.get();
}

KaMapAction* KaFeatureActionController::addSelectAction() const
{
    return d->select.get();
}

KaMapAction* KaFeatureActionController::editorAction() const
{
    return d->editor.get();
}

KaMapAction* KaFeatureActionController::formatPainterAction() const
{
    return d->painter.get();
}

KaMapGraphicsView* KaFeatureActionController::mapView() const
{
    return d->view.data();
}

bool KaFeatureActionController::isOnAdd() const
{
    KaMapAction* current = d->current();
    // The null check matters: without a view, current and the released tools are all null and
    // would compare equal.
    return current && (current == d->addPoint.get() || current == d->addLine.get() || current == d->addPolygon.get());
}

bool KaFeatureActionController::isOnAddAction(KaWkbTypes::Type type) const
{
    KaMapAction* current = d->current();
    if (!current)
        return false;
    switch (type) {
    case KaWkbTypes::Point:
        return current == d->addPoint.get();
    case KaWkbTypes::LineString:
        return current == d->addLine.get();
    case KaWkbTypes::Polygon:
        return current == d->addPolygon.get();
    // A layer of mixed geometry accepts each of the three add tools.
    case KaWkbTypes::GeometryCollection:
        return isOnAdd();
    default:
        return false;
    }
}

KaWkbTypes::Type KaFeatureActionController::currentAddFeatureType() const
{
    KaMapAction* current = d->current();
    if (current && current == d->addPoint.get())
        return KaWkbTypes::Point;
    if (current && current == d->addLine.get())
        return KaWkbTypes::LineString;
    if (current && current == d->addPolygon.get())
        return KaWkbTypes::Polygon;
    return KaWkbTypes::Unknown;
}

bool KaFeatureActionController::isOnSelect() const
{
    // The view is tested first because after its end both sides of the comparison would be null,
    // and the answer would wrongly be true.
    return d->view && d->current() == d->select.get();
}

bool KaFeatureActionController::isEditing() const
{
    return d->view && d->editor && d->current() == d->editor.get();
}

bool KaFeatureActionController::isEditingFeature(KaVectorLayer* layer, qint64 fid) const
{
    if (!layer || !isEditing())
        return false;
    // Only in a layer of mixed geometry does the feature id count. In other layers the answer is
    // true for each id while the editor works on that layer.
    if (layer->wkbType() == KaWkbTypes::GeometryCollection)
        return d->editor->layer() == layer && d->editor->feature() == fid;
    return d->editor->layer() == layer;
}

void KaFeatureActionController::switchAddAction(KaWkbTypes::Type type)
{
    KaMapAction* tool = nullptr;
    switch (type) {
    // Mixed layers start with the point tool.
    case KaWkbTypes::Point:
    case KaWkbTypes::GeometryCollection:
        tool = d->addPoint.get();
        break;
    case KaWkbTypes::LineString:
        tool = d->addLine.get();
        break;
    case KaWkbTypes::Polygon:
        tool = d->addPolygon.get();
        break;
    // Other types, multi types among them, leave the current tool as it is.
    default:
        return;
    }
    KaMapViewManager::instance()->setMapAction(tool, false);
}

void KaFeatureActionController::activeFormatPainter(KaVectorLayer* layer, qint64 fid, bool isForever)
{
    if (!layer || fid == KA_NULL_FID || !d->painter)
        return;
    // The style source is refreshed even when the painter is already the current tool, so a second
    // call changes what is painted without installing the tool again.
    d->painter->updateStyle(layer, fid);
    d->painter->setForeverPainter(isForever);
    if (d->current() != d->painter.get())
        KaMapViewManager::instance()->setMapAction(d->painter.get(), false);
}

void KaFeatureActionController::setSymbolStyle(KaWkbTypes::GeometryType type, KaSingleSymbolContent* style)
{
    if (!style)
        return;
    // The layer's default symbol is changed only if the view's current layer is a
    // KaLayerVectorLayer; the tools further down get the style in either case.
    if (auto* layer = d->view ? dynamic_cast<KaLayerVectorLayer*>(d->view->currentLayer()) : nullptr) {
        KaSymbol* symbol = nullptr;
        KaWkbTypes::GeometryType geometryType = KaWkbTypes::PointGeometry;
        // The geometry for the layer follows from the kind of the style, not from the type
        // argument, so that symbol and geometry always agree. What is neither line nor fill
        // becomes a marker for points.
        switch (style->symbolType()) {
        case KaMapping::Line:
            symbol = new KaLineSymbol(KaSymbolLayerList());
            geometryType = KaWkbTypes::LineGeometry;
            break;
        case KaMapping::Fill:
            symbol = new KaFillSymbol(KaSymbolLayerList());
            geometryType = KaWkbTypes::PolygonGeometry;
            break;
        default:
            symbol = new KaMarkerSymbol(KaSymbolLayerList());
            break;
        }
        style->toKaSymbol(symbol);
        layer->setDefaultSymbol(geometryType, symbol);
    }
    // Here the type argument decides. The point tool is not given a style.
    if (type == KaWkbTypes::LineGeometry && d->addLine)
        d->addLine->setSymbolStyle(style);
    else if (type == KaWkbTypes::PolygonGeometry && d->addPolygon)
        d->addPolygon->setSymbolStyle(style);
}

void KaFeatureActionController::startContinueDrawing(KaVectorLayer* layer, qint64 fid, KaSingleSymbolContent* style)
{
    if (!layer || fid == KA_NULL_FID || !d->editor)
        return;
    // The layer hands out a geometry that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    const KaWkbTypes::GeometryType type = geometry ? geometry->geometryType() : KaWkbTypes::NullGeometry;
    if (type == KaWkbTypes::LineGeometry) {
        d->jumpTo = d->addLine.get();
    } else if (type == KaWkbTypes::PolygonGeometry) {
        d->jumpTo = d->addPolygon.get();
    } else {
        // Points and missing geometries cannot be continued. The return tool is cleared as well,
        // so one left from an earlier edit is not used by the next finishEdit.
        d->jumpTo = nullptr;
        return;
    }
    // The editor is set up completely before it is installed, because installing it starts the
    // work on whatever layer and feature it holds.
    d->editor->setDrawingStyle(style);
    d->editor->setLayer(layer);
    d->editor->setFeature(fid);
    d->editor->setEnableContinueDrawing(true);
    KaMapViewManager::instance()->setMapAction(d->editor.get(), false);
}

void KaFeatureActionController::startReverseDrawing(KaVectorLayer* layer, qint64 fid, KaSingleSymbolContent* style)
{
    if (!layer || fid == KA_NULL_FID || !d->editor)
        return;
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    // Only lines can be drawn on from their other end. Unlike startContinueDrawing, a refusal
    // leaves jumpTo as it was.
    if (!geometry || geometry->geometryType() != KaWkbTypes::LineGeometry)
        return;
    d->jumpTo = d->addLine.get();
    d->editor->setDrawingStyle(style);
    d->editor->setLayer(layer);
    d->editor->setFeature(fid);
    d->editor->setEnableReverseDrawing(true);
    KaMapViewManager::instance()->setMapAction(d->editor.get(), false);
}

void KaFeatureActionController::updateEditing(KaVectorLayer* layer, qint64 fid)
{
    if (!layer || fid == KA_NULL_FID || !isEditing())
        return;
    // A change to another feature does not disturb the running edit.
    if (d->editor->layer() == layer && d->editor->feature() == fid)
        d->editor->updateEditing();
}

// The argument is there to match the editor's signal and is not used, so internal callers pass
// null.
void KaFeatureActionController::finishEdit(KaMapAction*)
{
    if (d->jumpTo) {
        KaMapAction* jumpTo = d->jumpTo;
        // Cleared before the switch, so a finishEdit called while the tools change would not start
        // the same switch again.
        d->jumpTo = nullptr;
        KaMapViewManager::instance()->setMapAction(jumpTo, false);
    } else if (d->editor) {
        // With no tool to return to, the editor is just taken off the view.
        KaMapViewManager::instance()->unsetMapAction(d->editor.get());
    }
}

void KaFeatureActionController::setCurrentEditFeature(KaVectorLayer* pLayer, KaFeatureID featureId, bool bEdit)
{
    if (!d->editor)
        return;
    // Null layers and ids never reach the editor.
    if (!pLayer || featureId == KA_NULL_FID)
        return;
    // While editing there are four cases. The same feature with bEdit false ends the edit, and
    // with true nothing changes. Another feature with bEdit true takes over the editor, and with
    // false the request is ignored, because that feature is not being edited.
    if (isEditing()) {
        if (d->editor->layer() == pLayer && d->editor->feature() == featureId) {
            if (!bEdit)
                finishEdit(nullptr);
            return;
        }
        if (bEdit) {
            // Installing the tool that is already current would not refresh it.
            d->editor->setLayer(pLayer);
            d->editor->setFeature(featureId);
            d->editor->updateEditing();
        }
        return;
    }
    if (!bEdit)
        return;
    d->editor->setLayer(pLayer);
    d->editor->setFeature(featureId);
    // bEdit is true whenever this line is reached.
    KaMapViewManager::instance()->setMapAction(d->editor.get(), bEdit);
}

void KaFeatureActionController::pickFeature(KaVectorLayer* layer, qint64 fid)
{
    if (!layer || fid == KA_NULL_FID || !d->editor)
        return;
    KaSelectionMap map;
    map.insert(layer, {fid});
    // The selection is announced before the switch, so listeners already show the picked feature
    // when the editor starts.
    emit sigSelectFeatures(map);
    // Ending this edit leads back to the select tool, ready for the next pick.
    d->jumpTo = d->select.get();
    d->editor->setLayer(layer);
    d->editor->setFeature(fid);
    d->editor->setEnableEditAll(true);
    // The select tool's deactivation must not clear what was just announced.
    const bool blocked = d->select->blockSignals(true);
    KaMapViewManager::instance()->setMapAction(d->editor.get(), false);
    // Restores the earlier state instead of plain false, so a block set by someone else survives.
    d->select->blockSignals(blocked);
}

void KaFeatureActionController::slotAddFeature(KaLayer* pDestLayer, const KaFeature&)
{
    auto* layer = qobject_cast<KaVectorLayer*>(pDestLayer);
    if (!layer)
        return;
    // The connection lasts for this one commit. Otherwise later commits of the layer, such as
    // those of an undo, would also load their features into the editor and change the selection.
    const QMetaObject::Connection connection = connect(layer, &KaVectorLayer::committedFeaturesAdded, this,
                                                       &KaFeatureActionController::slotCommittedFeaturesAdded);
    auto* store = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    KaLayerSpatialiteDB* file = store ? store->GetSpatialiteDb() : nullptr;
    // The feature, its place in the layer's tree and its label in one
    // transaction of the file: the add is stored whole or not at all.
    const auto commit = [layer] { return layer->commitChanges(false); };
    // Layers without such a file are committed directly. During the commit
    // slotCommittedFeaturesAdded receives the stored ids, which the feature passed to this slot
    // need not have.
    const bool committed = file ? file->inOneTransaction(commit) : commit();
    disconnect(connection);
    // Runs for both outcomes, since the map has to be redrawn after a failure too.
    layer->triggerRepaint(false);
    if (!committed) {
        // Nothing was stored: say so and stay in the add tool for the next
        // try instead of opening the editor on nothing.
        const QString error = layer->lastError();
        // Discards the pending add, so that the next commit does not carry it along. The error
        // text is read before this, so that it describes the commit.
        layer->rollback(false);
        KaCore::log(KaLogWarn, QStringLiteral("添加保存失败！Error:%1").arg(error));
        // The file's own reason is preferred; without a file the reason is derived from the
        // layer's error text.
        KaFailureNotice::post(tr("The new feature"), layer->name(),
                              file ? file->failureReason() : KaFailureNotice::reportedReason(error));
        return;
    }
    // sender is the add tool whose signal led here, so a finished edit returns to the tool that
    // drew the feature. Called directly, outside a signal, this would set jumpTo to null.
    d->jumpTo = qobject_cast<KaMapAction*>(sender());
    emit sigAddFeatureSuccess();
}

QString KaFeatureActionController::refusalReason(KaMapActionEdit::Refusal reason, KaVectorLayer* layer)
{
    switch (reason) {
    case KaMapActionEdit::AcrossDateLine:
        return tr("it would cross the 180° meridian, and the layer keeps longitudes from -180° to 180°; "
                  "draw it on one side of that meridian");
    case KaMapActionEdit::OutsideValidArea:
        return tr("it lies outside the area the layer's coordinate system covers");
    // The layer itself refused, so the reason is asked from its data provider below.
    case KaMapActionEdit::LayerRefused:
        break;
    }
    return KaLayerDataProvider::refusalReason(layer);
}

void KaFeatureActionController::tellAddRefused(KaLayer* layer, KaMapActionEdit::Refusal reason)
{
    if (!layer)
        return;
    KaFailureNotice::post(tr("The new feature"), layer->name(),
                          refusalReason(reason, qobject_cast<KaVectorLayer*>(layer)));
}

void KaFeatureActionController::slotCommittedFeaturesAdded(const QString&, const KaFeatureList& features)
{
    // Works only as a slot of the layer, since the layer is known from sender alone; the text
    // argument is not used.
    auto* layer = qobject_cast<KaVectorLayer*>(sender());
    if (!d->editor || !layer || features.isEmpty())
        return;
    d->editor->setLayer(layer);
    // The editor takes one feature, the selection all of them: a commit that adds ids 7 and 8
    // opens 7 for editing and announces both.
    d->editor->setFeature(features.first().id());
    KaSelectionMap map;
    QList<int64_t> ids;
    for (const KaFeature& f : features)
        ids.append(f.id());
    map.insert(layer, ids);
    emit sigSelectFeatures(map);
}

void KaFeatureActionController::slotAddFeatureSuccess()
{
    // The call was queued, so the user may have changed tools in the meantime; that choice is then
    // kept.
    if (!isOnAdd() || !d->editor)
        return;
    // The new feature can be dragged into place, but the next click draws
    // the next feature: none is lost to ending the edit.
    d->editor->setHandsOnClicks(true);
    KaMapViewManager::instance()->setMapAction(d->editor.get(), false);
}

// Ends the edit and replays the click in the tool that comes next, so a single click both leaves
// the feature and begins the following one.
void KaFeatureActionController::handOnClick(const QPoint& pixel, Qt::KeyboardModifiers modifiers)
{
    // Read before finishEdit, which clears jumpTo.
    KaMapAction* next = d->jumpTo;
    finishEdit(nullptr);
    KaMapGraphicsView* view = d->view.data();
    // The click is dropped if there was no tool to return to or the switch did not take place;
    // otherwise it would reach a tool it was not meant for.
    if (!next || !view || view->mapAction() != next)
        return;
    // Posted, not sent: the editor is still inside the release it was given.
    QWidget* viewport = view->viewport();
    const QPointF global = viewport->mapToGlobal(pixel);
    // Press and release are posted as a pair, in this order, so the next tool sees a complete
    // click. The event queue takes ownership of both events.
    QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonPress, QPointF(pixel), global,
                                                          Qt::LeftButton, Qt::LeftButton, modifiers));
    // The buttons argument is the state after the event, so it is empty for the release, while the
    // press reports the left button as held.
    QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(pixel), global,
                                                          Qt::LeftButton, Qt::NoButton, modifiers));
}
