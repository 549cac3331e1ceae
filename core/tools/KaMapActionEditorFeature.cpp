/*
 * Edits the vertices, position or outline of one feature with the mouse. updateEditing() reads the
 * feature into m_geometry and builds the bands from it; a press records what was hit, moves change
 * the bands, and the release works out the new shape on a clone and pushes an undo command. While
 * m_continueDrawing or m_reverseDrawing is set, clicks extend the outline band instead, and
 * finishDrawing() makes a new geometry of it. activate() changes the view's snapping and
 * deactivate() restores it, so the two belong together.
 */
#include "KaMapActionEditorFeature.h"

#include "KaCommand.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureActionController.h"
#include "KaFailureNotice.h"
#include "KaFillSymbolLayerContent.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaLayerFeatureFilter.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLineString.h"
#include "KaLineSymbolLayerContent.h"
#include "KaLinearRing.h"
#include "KaMapDeleteVertexCommand.h"
#include "KaMapGeometryChangeCommand.h"
#include "KaMapGraphicsView.h"
#include "KaMapInsertVertexCommand.h"
#include "KaMapMouseEvent.h"
#include "KaMapMoveFeatureCommand.h"
#include "KaMapMoveVertexCommand.h"
#include "KaMultiPoint.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRubberBand.h"
#include "KaSingleSymbolContent.h"
#include "KaSnapping.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaViewTransformation.h"
#include "KaViewUtils.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QTransform>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace
{
void styleVertexBand(KaRubberBand* band)
{
    band->setIcon(KaRubberBand::ICON_CIRCLE);
    band->setColor(QColor(255, 255, 255, 255));
    band->setBrushStyle(Qt::NoBrush);
    band->setSecondaryStrokeColor(Qt::black);
    band->setSecondaryStrokeWidthOffset(1);
    band->setStrokeWidth(KaViewUtils::scaleIconSize(5, false));
    band->setIconSize(KaViewUtils::scaleIconSize(5, false));
}

// Takes over the look but not the points, so the dragged point resembles the vertex or midpoint
// marker it stands for and keeps its own position.
void copyLook(KaRubberBand* to, const KaRubberBand* from)
{
    to->setIcon(from->iconType());
    to->setColor(from->strokeColor());
    to->setBrushStyle(from->brushStyle());
    to->setStrokeWidth(from->strokeWidth());
    to->setIconSize(from->iconSize());
    to->setSecondaryStrokeColor(from->secondaryStrokeColor());
    to->setSecondaryStrokeWidthOffset(from->secondaryStrokeWidthOffset());
}

void push(QUndoCommand* command)
{
    // The stack takes ownership and calls redo() at once, so the edit is carried out within this
    // call.
    KaCoreModule::undoStackInstance()->push(command);
}

// The store of a native layer's file; null for other layers.
KaLayerSpatialiteDB* fileOf(KaVectorLayer* layer)
{
    // qobject_cast gives null for a provider of another kind, which callers take as "no file to
    // check".
    auto* provider = layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
    return provider ? provider->GetSpatialiteDb() : nullptr;
}
}

// These five bands live as long as the tool and are used without null tests; between edits they
// are just hidden. m_drawnVerticesBand is different: it exists while an outline is being drawn and
// must be tested.
KaMapActionEditorFeature::KaMapActionEditorFeature(KaMapGraphicsView* view)
    : KaMapActionCapture(view, CaptureNone)
    , m_fid(KA_NULL_FID)
    , m_pressedId(KA_NULL_FID)
{
    setCursor(QCursor(Qt::ArrowCursor));
    m_outlineBand.reset(createRubberBand(KaWkbTypes::LineGeometry, true));
    m_midpointBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
    m_vertexBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
    m_guideBand.reset(createRubberBand(KaWkbTypes::LineGeometry, true));
    m_dragPointBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
    // The drag moves point 0 of this band with movePoint(), so the point has to exist beforehand.
    m_dragPointBand->addPoint(KaPointXY(0, 0));
    setOutlineDefaultLook();
    m_midpointBand->setIcon(KaRubberBand::ICON_CIRCLE);
    m_midpointBand->setColor(Qt::red);
    m_midpointBand->setBrushStyle(Qt::NoBrush);
    m_midpointBand->setStrokeWidth(KaViewUtils::scaleIconSize(4, false));
    m_midpointBand->setIconSize(KaViewUtils::scaleIconSize(4, false));
    styleVertexBand(m_vertexBand.get());
    for (KaRubberBand* band :
         {m_outlineBand.get(), m_midpointBand.get(), m_vertexBand.get(), m_guideBand.get(), m_dragPointBand.get()})
        band->setVisible(false);
}

KaMapActionEditorFeature::~KaMapActionEditorFeature()
{
    // Gives back the view's snapping and the layer's filter property while the members are still
    // alive.
    if (isActive())
        deactivate();
}

void KaMapActionEditorFeature::setLayer(KaVectorLayer* layer)
{
    // Just stores the layer; the bands follow at the next updateEditing().
    m_layer = layer;
}

void KaMapActionEditorFeature::setOutlineDefaultLook()
{
    KaRubberBand* band = m_outlineBand.get();
    band->setBrushColor(digitizingFillColor());
    band->setStrokeWidth(digitizingStrokeWidth());
    band->setStrokeWidth(2);
    band->setStrokeColor(Qt::white);
    band->setPenStyle(Qt::CustomDashLine);
    band->setDashPattern({2.0, 2.0});
    band->setDashOffset(2.0);
    band->setCapStyle(Qt::FlatCap);
    band->setCosmetic(true);
    band->setSecondaryStrokeStyle(Qt::SolidLine);
    band->setSecondaryStrokeWidthOffset(0);
    band->setSecondaryStrokeColor(Qt::black);
}

// Says whether the layer could be edited, not whether an edit session is open.
bool KaMapActionEditorFeature::layerIsEditable() const
{
    return m_layer && m_layer->isSupportsEditing() && !m_layer->isReadOnly();
}

// The index counts through all parts and rings. With no geometry or an unknown index the result is
// a default KaPointXY, which looks like any other point to the caller.
KaPointXY KaMapActionEditorFeature::vertexInMap(int index) const
{
    KaVertexId id;
    if (!m_geometry || !m_geometry->vertexIdFromIndex(index, id))
        return KaPointXY();
    const KaPoint p = m_geometry->vertexAt(id);
    return layerToMapSRS(m_layer, KaPointXY(p.x(), p.y()));
}

void KaMapActionEditorFeature::showVertices()
{
    auto* points = new KaMultiPoint;
    // Frees the collection on return; setGeometry() is just lent the raw pointer.
    std::unique_ptr<KaGeometry> holder(points);
    // Point i of the band is vertex i (hideDraggedVertex relies on it).
    m_geometry->forEachVertexRun([&](const KaAbsGeometry::VertexRun& run) {
        for (int i = 0; i < run.count; ++i)
            points->addGeometry(new KaPoint(run.x[i], run.y[i]));
    });
    m_vertexBand->reset(KaWkbTypes::PointGeometry);
    m_vertexBand->setGeometry(points, m_layer);
}

// Puts a marker in the middle of every segment but skipSegment; -1 skips none. A segment bears the
// index of its first vertex, counted through all runs. With runs of 4 and 3 vertices the segments
// are 0, 1, 2 and then 4, 5: number 3 would join two runs and does not exist. That is why the
// count grows by run.count and not by the number of segments.
void KaMapActionEditorFeature::showMidpoints(int skipSegment)
{
    auto* points = new KaMultiPoint;
    std::unique_ptr<KaGeometry> holder(points);
    int number = 0;
    m_geometry->forEachVertexRun([&](const KaAbsGeometry::VertexRun& run) {
        for (int i = 0; i + 1 < run.count; ++i) {
            if (number + i != skipSegment)
                points->addGeometry(new KaPoint((run.x[i] + run.x[i + 1]) / 2.0, (run.y[i] + run.y[i + 1]) / 2.0));
        }
        number += run.count;
    });
    m_midpointBand->reset(KaWkbTypes::PointGeometry);
    m_midpointBand->setGeometry(points, m_layer);
}

// Rebuilds everything shown from the layer's stored feature. It also serves as the way back after
// a refused or empty edit, since the bands then lose whatever the drag did to them.
void KaMapActionEditorFeature::updateEditing()
{
    KaMapGraphicsView* view = mapView();
    if (!m_layer || m_fid == KA_NULL_FID || !view)
        return;
    KaLayerSpatialiteDB* file = fileOf(m_layer.data());
    // Read before the geometry: if the file is replaced between the two reads,
    // heldFeatureReplaced() sees a difference and refuses, where the other order would let the old
    // shape pass.
    m_replacementsAtRead = file ? file->replacements() : 0;
    m_geometry.reset(m_layer->geometry(m_fid));
    // With the feature gone m_geometry stays null, which the drop and drawing methods test for.
    if (!m_geometry)
        return;
    showVertices();
    m_vertexBand->setVisible(true);
    const KaWkbTypes::GeometryType type = m_geometry->geometryType();
    const bool lineOrPolygon = type == KaWkbTypes::LineGeometry || type == KaWkbTypes::PolygonGeometry;
    if (lineOrPolygon) {
        // No segment is being dragged, so every midpoint is shown.
        showMidpoints(-1);
        m_outlineBand->reset(KaWkbTypes::LineGeometry);
        m_outlineBand->setGeometry(m_geometry.get(), m_layer);
        m_midpointBand->setVisible(true);
        m_outlineBand->setVisible(true);
    }
    // Prepares the outline so that its last point can follow the pointer. The polygon ring A B C A
    // already has a spare one, its closing point: the marks drop it and show A B C. The line A B
    // has none, so its end is repeated to A B B. CADViewMoveEvent(), the right button and
    // finishDrawing() all count on this extra last point.
    if (m_continueDrawing && lineOrPolygon) {
        m_midpointBand->setVisible(false);
        m_vertexBand->setVisible(false);
        m_drawnVerticesBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
        styleVertexBand(m_drawnVerticesBand.get());
        m_drawnVerticesBand->setVisible(false);
        const int n = m_outlineBand->geomVertexCount(0);
        for (int i = 0; i < n; ++i)
            m_drawnVerticesBand->addPoint(m_outlineBand->pointAt(0, i), false);
        if (type == KaWkbTypes::PolygonGeometry)
            m_drawnVerticesBand->removeLastPoint();
        else
            m_outlineBand->addPoint(m_outlineBand->pointAt(0, n - 1));
    } else if (m_reverseDrawing && type == KaWkbTypes::LineGeometry) {
        m_midpointBand->setVisible(false);
        m_vertexBand->setVisible(false);
        m_drawnVerticesBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
        styleVertexBand(m_drawnVerticesBand.get());
        m_drawnVerticesBand->setVisible(true);
        // To go on from the start of a line the outline is turned round: A B C becomes C B A, and
        // A is added again as the point that follows the pointer. finishDrawing() turns the points
        // back.
        const int n = m_outlineBand->geomVertexCount(0);
        QVector<KaPointXY> points;
        for (int i = 0; i < n; ++i)
            points.append(m_outlineBand->pointAt(0, i));
        // Copied out before the band is reset; value(0) also copes with an empty list.
        const KaPointXY first = points.value(0);
        m_outlineBand->reset(KaWkbTypes::LineGeometry);
        for (int i = points.size() - 1; i >= 0; --i) {
            m_outlineBand->addPoint(points.at(i), false);
            m_drawnVerticesBand->addPoint(points.at(i), false);
        }
        m_outlineBand->addPoint(first);
        m_drawnVerticesBand->update();
    } else {
        // Null here tells the click handlers that there are no drawn marks to update.
        m_drawnVerticesBand.reset();
    }
    applyStyleAndFilter();
}

// Takes back the feature id that applyStyleAndFilter() stores on the layer. It works on the
// present m_layer, so it must run before that pointer is cleared.
void KaMapActionEditorFeature::clearFilter()
{
    if (m_layer)
        m_layer->setCustomProperty(QStringLiteral("Filter_Feature"), QVariant());
}

void KaMapActionEditorFeature::applyStyleAndFilter()
{
    // Cleared first, so that no early return leaves an old id on the layer.
    clearFilter();
    if (!m_layer || m_fid == KA_NULL_FID)
        return;
    const bool drawing = m_continueDrawing || m_reverseDrawing;
    // The drawing style needs a running drawing, a style and a geometry; if one is missing, the
    // dashed default look returns.
    if (!drawing || !m_drawingStyle || !m_geometry) {
        setOutlineDefaultLook();
        return;
    }
    // The invalid colour takes off the black secondary stroke of the default look, which would
    // otherwise show beside the style's colours.
    m_outlineBand->setSecondaryStrokeColor(QColor());
    const KaWkbTypes::GeometryType type = m_geometry->geometryType();
    if (type == KaWkbTypes::PolygonGeometry && m_drawingStyle->symbolType() == KaMapping::Fill) {
        if (auto* fill = dynamic_cast<const KaFillSymbolLayerContent*>(m_drawingStyle->symbolLayer(0))) {
            // An invalid colour in the style leaves the band's present colour in place.
            if (fill->color().isValid())
                m_outlineBand->setBrushColor(fill->color());
            if (fill->strokeColor().isValid())
                m_outlineBand->setStrokeColor(fill->strokeColor());
            m_outlineBand->setStrokeWidth(int(fill->strokeWidth()));
            // The id is stored just when the band has taken over the style; a style of the wrong
            // kind leaves the property empty.
            m_layer->setCustomProperty(QStringLiteral("Filter_Feature"), m_fid);
        }
    } else if (type == KaWkbTypes::LineGeometry && m_drawingStyle->symbolType() == KaMapping::Line) {
        if (auto* line = dynamic_cast<const KaLineSymbolLayerContent*>(m_drawingStyle->symbolLayer(0))) {
            if (line->color().isValid())
                m_outlineBand->setStrokeColor(line->color());
            m_outlineBand->setStrokeWidth(int(line->width()));
            m_outlineBand->setPenStyle(Qt::SolidLine);
            m_layer->setCustomProperty(QStringLiteral("Filter_Feature"), m_fid);
        }
    } else {
        // The style does not fit the geometry, for example a fill style on a line.
        setOutlineDefaultLook();
    }
    m_outlineBand->update();
}

void KaMapActionEditorFeature::activate()
{
    KaMapActionCapture::activate();
    setCursor(QCursor((m_continueDrawing || m_reverseDrawing) ? Qt::CrossCursor : Qt::ArrowCursor));
    // The layer, the feature id and the drawing flags must be set by now, because the bands are
    // built from them.
    updateEditing();
    if (KaMapGraphicsView* view = mapView()) {
        // Saved before the change below; deactivate() hands it back.
        m_savedSnapping = view->snappingUtils()->config();
        view->snappingUtils()->setConfig(
            m_savedSnapping.forMapTool(m_editAll ? KaSnappingConfig::AllLayers : KaSnappingConfig::ActiveLayer,
                                       KaSnappingConfig::VertexFlag | KaSnappingConfig::MiddleOfSegmentFlag
                                           | KaSnappingConfig::SegmentFlag | KaSnappingConfig::AreaFlag));
        // Mode 1 snaps to the current layer: make it the edited one.
        if (!m_editAll && m_layer)
            view->snappingUtils()->setCurrentLayer(m_layer);
    }
}

void KaMapActionEditorFeature::deactivate()
{
    // The base class goes first, so pushEdit() called from finishDrawing() finds the tool no
    // longer active and does not rebuild the bands.
    KaMapActionCapture::deactivate();
    if (m_continueDrawing || m_reverseDrawing) {
        // The last point just followed the pointer and was never clicked, so it must not become a
        // vertex.
        m_outlineBand->removeLastPoint();
        // Needs m_layer, m_fid, m_geometry and m_reverseDrawing, so it has to run before all of
        // them are cleared below.
        finishDrawing();
        m_continueDrawing = m_reverseDrawing = false;
    }
    if (m_layer) {
        // Must come before m_layer is set to null, or the property would stay on the layer.
        clearFilter();
        setOutlineDefaultLook();
    }
    for (KaRubberBand* band :
         {m_vertexBand.get(), m_midpointBand.get(), m_outlineBand.get(), m_guideBand.get(), m_dragPointBand.get()})
        band->setVisible(false);
    m_drawnVerticesBand.reset();
    m_layer = nullptr;
    m_fid = KA_NULL_FID;
    m_geometry.reset();
    // Nothing of a half-done drag may survive, or the next activation would take its first move
    // for the rest of it.
    m_leftDown = m_panning = m_onVertex = m_vertexDrag = m_onMidpoint = m_insertDrag = m_featureMove = false;
    m_editAll = m_doubleClick = m_handsOnClicks = false;
    m_pressedId = KA_NULL_FID;
    m_pressedLayer = nullptr;
    m_vertexIndex = -1;
    if (KaMapGraphicsView* view = mapView()) {
        view->snappingUtils()->setConfig(m_savedSnapping);
        // activate() may have pointed snapping at the edited layer; it goes back to the view's own
        // current one.
        view->snappingUtils()->setCurrentLayer(view->currentLayer());
    }
}

void KaMapActionEditorFeature::viewMousePressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionEditorFeature::viewMousePressEvent" << event->buttons();
    // Set before the base call, so the snapping match that the press handler reads has passed the
    // filter.
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMousePressEvent(event);
}

void KaMapActionEditorFeature::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseMoveEvent(event);
    if (event->isSnapped())
        qDebug() << "KaMapActionEditorFeature::viewMouseMoveEvent is Snapped";
}

void KaMapActionEditorFeature::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionEditorFeature::viewMouseReleaseEvent" << event->buttons() << "----" << event->type();
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(event);
}

void KaMapActionEditorFeature::viewMouseDoubleClickEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionEditorFeature::viewMouseDoubleClickEvent" << event->buttons();
    KaMapAction::viewMouseDoubleClickEvent(event);
    // Qt sends press, release, double click, release. The first click has thus been handled as a
    // single one, and the work of the double click waits for the second release.
    if (event->button() == Qt::LeftButton)
        m_doubleClick = true;
}

void KaMapActionEditorFeature::viewMouseWheelEvent(QWheelEvent* event)
{
    KaMapAction::viewMouseWheelEvent(event);
}

void KaMapActionEditorFeature::viewKeyReleaseEvent(QKeyEvent* event)
{
    KaMapAction::viewKeyReleaseEvent(event);
}

void KaMapActionEditorFeature::viewKeyPressEvent(QKeyEvent* event)
{
    // The base class sees every key, Delete included, before this tool acts on it.
    KaMapActionCapture::viewKeyPressEvent(event);
    if (event->key() != Qt::Key_Delete)
        return;
    event->accept();
    if (m_layer && m_fid != KA_NULL_FID && layerIsEditable()) {
        KaVectorLayer* layer = m_layer.data();
        // The replacement test comes first, so a refused deletion does not open an edit session.
        if (!heldFeatureReplaced(KaCommand::tr("The deletion")) && (layer->isEditable() || layer->startEditing())) {
            layer->beginEditMacro(QStringLiteral("Delete Feature"));
            layer->deleteFeature(m_fid, nullptr);
            layer->endEditMacro();
            layer->triggerRepaint(false);
        }
    }
    // Sent whether or not the feature could be deleted, so the Delete key ends the editing in
    // either case.
    emit sigEditorFinish(m_jumpTo);
}

// Tells whether the layer's file has been replaced since updateEditing() read the feature, and
// posts a notice if so. The id and the vertex indexes held here then come from the former content
// and could hit something else. If the count was 3 at the read and is 4 now, the edit is refused;
// layers without such a file are not checked.
bool KaMapActionEditorFeature::heldFeatureReplaced(const QString& action)
{
    KaLayerSpatialiteDB* file = fileOf(m_layer.data());
    if (!file || file->replacements() == m_replacementsAtRead)
        return false;
    KaFailureNotice::post(action, m_layer->name(), KaFailureNotice::replacedReason());
    return true;
}

// Takes ownership of the command. It goes to the undo stack if the file is still the one that was
// read; otherwise it is deleted here unused and the bands are rebuilt from the layer.
void KaMapActionEditorFeature::pushEdit(QUndoCommand* command)
{
    std::unique_ptr<QUndoCommand> edit(command);
    if (!heldFeatureReplaced(KaCommand::tr("The changed shape"))) {
        push(edit.release());
        return;
    }
    // Refused while the tool ends (deactivate writes the outline drawn):
    // nothing is shown any more then.
    if (isActive())
        updateEditing();
}

bool KaMapActionEditorFeature::pressedOnEditedFeature() const
{
    // The null tests matter: without them a press on nothing would match a tool that holds no
    // feature, since both sides would be null.
    return m_pressedLayer && m_pressedLayer == m_layer && m_pressedId == m_fid && m_fid != KA_NULL_FID;
}

void KaMapActionEditorFeature::CADViewPressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionEditorFeature::CADViewPressEvent" << event->buttons();
    KaMapActionAdvancedDigitizing::CADViewPressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_leftDown = true;
        // Forgets the previous press, so a press that snaps to nothing counts as one on empty map.
        m_pressedId = KA_NULL_FID;
        m_pressedLayer = nullptr;
        // The screen position measures the drag distance and starts a pan; the map point is the
        // origin for moving the whole feature.
        m_pressPos = event->pos();
        m_pressPoint = event->mapPoint();
        if (event->isSnapped()) {
            const KaPointLocator::Match match = event->mapPointMatch();
            m_pressedId = match.featureID();
            m_pressedLayer = match.layer();
            if (pressedOnEditedFeature()) {
                // Set just for a hit on the edited feature, which CADViewMoveEvent() checks before
                // reading them. For a midpoint the index is that of the segment's first vertex.
                m_vertexIndex = match.vertexIndex();
                m_onVertex = match.type() == KaPointLocator::Match::Vertex;
                m_onMidpoint = match.type() == KaPointLocator::Match::MiddleOfSegment;
            }
        }
        return;
    }
    // Takes back the last clicked vertex of a drawing, as long as a valid shape remains. The
    // outline's last point follows the pointer, so the real vertices number one less. For a line A
    // B C plus pointer the count is 4 and the 3 real ones suffice: C at index 2 goes. With A B
    // plus pointer nothing happens, since a line keeps 2 points and a polygon 3.
    if (event->button() == Qt::RightButton && (m_continueDrawing || m_reverseDrawing) && m_geometry) {
        const KaWkbTypes::GeometryType type = m_geometry->geometryType();
        const int n = m_outlineBand->geomVertexCount(0);
        const int needed = type == KaWkbTypes::PolygonGeometry ? 4 : 3;
        if ((type == KaWkbTypes::LineGeometry || type == KaWkbTypes::PolygonGeometry) && n - 1 >= needed) {
            m_outlineBand->removePoint(n - 2);
            if (m_drawnVerticesBand)
                m_drawnVerticesBand->removeLastPoint();
            m_outlineBand->update();
        }
    }
}

void KaMapActionEditorFeature::startPan(const QPoint& at)
{
    KaMapGraphicsView* view = mapView();
    KaViewTransformation* pan = view ? view->viewTransform(KaViewTransformation::Pan) : nullptr;
    if (!pan)
        return;
    // Begins once, at the press position, so the map also makes up for the way covered below the
    // drag distance.
    if (!m_panning)
        pan->begin(m_pressPos);
    pan->move(QVariant(at));
    // Tells the release handler to end the pan instead of treating the release as a click.
    m_panning = true;
}

void KaMapActionEditorFeature::CADViewMoveEvent(KaMapMouseEvent* event)
{
    KaMapActionCapture::CADViewMoveEvent(event);
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    const bool drawing = m_continueDrawing || m_reverseDrawing;
    if (!m_leftDown) {
        hoverMove(view, event, drawing);
        return;
    }
    // Below the drag distance the press may still become a click, so nothing moves yet.
    if ((event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // While an outline is drawn a drag pans even if it began on the feature. A pan once begun
    // stays a pan until the button is released.
    if (!pressedOnEditedFeature() || drawing || m_panning) {
        startPan(event->pos());
        return;
    }
    if (!m_geometry)
        return;
    const KaPointXY pointer = event->mapPoint();
    // What the press hit decides the kind of drag. The start methods run once, at the first move
    // past the drag distance, and set the flag that the release handler uses to choose the drop
    // method.
    if (m_onVertex) {
        if (!m_vertexDrag)
            startVertexDrag(pointer);
        // Point 1 of the guide is the dragged one: both start methods add a neighbour first and
        // the pointer second.
        m_guideBand->movePoint(1, pointer);
    } else if (m_onMidpoint) {
        if (!m_insertDrag)
            startInsertDrag(pointer);
        m_guideBand->movePoint(1, pointer);
    } else {
        // A press on an edge or inside moves the whole feature; there is no guide or dragged point
        // to update.
        moveFeatureOutline(pointer);
        return;
    }
    m_guideBand->update();
    m_dragPointBand->movePoint(0, pointer);
    m_dragPointBand->update();
}

// Handles moves without the left button. In a drawing the free end of the outline follows the
// pointer; otherwise the cursor shows that a drag from here would move the whole feature.
void KaMapActionEditorFeature::hoverMove(KaMapGraphicsView* view, KaMapMouseEvent* event, bool drawing)
{
    if (drawing) {
        m_outlineBand->moveLastPoint(event->mapPoint());
        return;
    }
    const KaPointLocator::Match match = event->mapPointMatch();
    // Vertices and midpoints are left out because dragging them changes the shape and does not
    // move it.
    const bool body = event->isSnapped() && match.layer() == m_layer && match.featureID() == m_fid
                      && match.type() != KaPointLocator::Match::Vertex
                      && match.type() != KaPointLocator::Match::MiddleOfSegment;
    view->setCursor(body ? QCursor(Qt::SizeAllCursor) : cursor());
}

// Swaps the vertex marker for the drag point and draws the guide to its neighbours. It changes
// nothing in m_geometry, so a refused drop needs no repair there.
void KaMapActionEditorFeature::startVertexDrag(const KaPointXY& pointer)
{
    const bool lineOrPolygon = m_geometry->geometryType() == KaWkbTypes::LineGeometry
                               || m_geometry->geometryType() == KaWkbTypes::PolygonGeometry;
    // Hidden in the band as it is: building the band again without
    // the vertex redrew every vertex marker (19.5 ms at 100,000).
    QVector<int> hidden{m_vertexIndex};
    // The ring's first vertex sits under its dragged closing one.
    if (m_geometry->geometryType() == KaWkbTypes::PolygonGeometry && m_vertexIndex == m_geometry->nCoordinates() - 1)
        hidden << 0;
    m_vertexBand->setHiddenPoints(hidden);
    m_guideBand->reset(KaWkbTypes::LineGeometry);
    m_guideBand->setVisible(false);
    if (lineOrPolygon) {
        KaVertexId id, previous, next;
        if (m_geometry->vertexIdFromIndex(m_vertexIndex, id)) {
            m_geometry->adjacentVertices(id, previous, next);
            auto toMap = [&](const KaVertexId& v) {
                const KaPoint p = m_geometry->vertexAt(v);
                return layerToMapSRS(m_layer, KaPointXY(p.x(), p.y()));
            };
            // A vertex between two others gives the guide previous, pointer, next. The end of a
            // line has one neighbour and gives two points, but the pointer is at index 1 in either
            // case.
            if (previous.isValid()) {
                m_guideBand->addPoint(toMap(previous), false);
                m_guideBand->addPoint(pointer, false);
                if (next.isValid())
                    m_guideBand->addPoint(toMap(next), false);
            } else if (next.isValid()) {
                m_guideBand->addPoint(toMap(next), false);
                m_guideBand->addPoint(pointer, false);
            }
            m_guideBand->setVisible(true);
        }
    }
    copyLook(m_dragPointBand.get(), m_vertexBand.get());
    m_dragPointBand->setVisible(true);
    m_vertexDrag = true;
}

// Starts pulling a new vertex out of a segment. m_vertexIndex is the segment's first vertex: for 2
// the guide runs from vertex 2 over the pointer to vertex 3, and the midpoint of segment 2
// disappears because the drag point takes its place.
void KaMapActionEditorFeature::startInsertDrag(const KaPointXY& pointer)
{
    showMidpoints(m_vertexIndex);
    m_guideBand->reset(KaWkbTypes::LineGeometry);
    m_guideBand->addPoint(vertexInMap(m_vertexIndex), false);
    m_guideBand->addPoint(pointer, false);
    m_guideBand->addPoint(vertexInMap(m_vertexIndex + 1), false);
    m_guideBand->setVisible(true);
    copyLook(m_dragPointBand.get(), m_midpointBand.get());
    m_dragPointBand->setVisible(true);
    m_insertDrag = true;
}

// Shows the feature at its dragged position. Each call shifts a fresh clone of m_geometry by the
// whole way since the press, so rounding does not add up from move to move. In layer coordinates,
// a press at (10, 10) and a pointer at (13, 8) give a shift of (3, -2).
void KaMapActionEditorFeature::moveFeatureOutline(const KaPointXY& pointer)
{
    if (!m_featureMove) {
        // The markers would stay behind at the old position, so they are hidden until
        // updateEditing() shows them again.
        m_vertexBand->setVisible(false);
        m_midpointBand->setVisible(false);
        m_featureMove = true;
    }
    const KaPointXY now = mapToLayerSRS(m_layer, pointer);
    const KaPointXY start = mapToLayerSRS(m_layer, m_pressPoint);
    std::unique_ptr<KaGeometry> moved(m_geometry->clone());
    moved->transform(QTransform::fromTranslate(now.x() - start.x(), now.y() - start.y()));
    m_outlineBand->reset(KaWkbTypes::LineGeometry);
    m_outlineBand->setGeometry(moved.get(), m_layer);
}

void KaMapActionEditorFeature::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionEditorFeature::CADViewReleaseEvent" << event->buttons() << "----" << event->type();
    KaMapActionAdvancedDigitizing::CADViewReleaseEvent(event);
    // Comes before the single-click branches, or the second release would add another point to a
    // drawing.
    if (m_doubleClick) {
        releaseDoubleClick(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_leftDown = false;
    // Fixes the free end at the click and adds a new one on the same spot: A B P becomes A B X X,
    // and the last X follows the pointer from then on. After a pan this is skipped, so panning
    // adds no vertex.
    if ((m_continueDrawing || m_reverseDrawing) && !m_panning) {
        m_outlineBand->moveLastPoint(event->mapPoint());
        m_outlineBand->addPoint(event->mapPoint());
        if (m_drawnVerticesBand)
            m_drawnVerticesBand->addPoint(event->mapPoint());
        return;
    }
    if (m_panning) {
        m_panning = false;
        if (KaMapGraphicsView* view = mapView())
            view->viewTransform(KaViewTransformation::Pan)->end(event->pos());
        return;
    }
    // In this mode a release without any drag is left to whoever listens to the signal. The press
    // is forgotten before the signal goes out, so a slot that starts another edit does not meet
    // its remains.
    if (m_handsOnClicks && !m_vertexDrag && !m_insertDrag && !m_featureMove) {
        m_onVertex = m_onMidpoint = false;
        m_pressedId = KA_NULL_FID;
        m_pressedLayer = nullptr;
        emit sigClickHandedOn(event->pos(), event->modifiers());
        return;
    }
    // Asked, and the pressed values copied, before the fields are cleared: the answer depends on
    // them, and the calls below may already begin another edit.
    const bool onEdited = pressedOnEditedFeature();
    const qint64 pressedId = m_pressedId;
    KaVectorLayer* pressedLayer = m_pressedLayer.data();
    m_pressedId = KA_NULL_FID;
    m_pressedLayer = nullptr;
    if (onEdited) {
        if (m_vertexDrag)
            dropVertex(event);
        else if (m_insertDrag)
            dropInsertedVertex(event);
        else if (m_featureMove)
            dropMovedFeature(event);
        // A plain click on the edited feature ends here and leaves it in editing.
        return;
    }
    // With m_editAll a click on another feature moves the editing there; in other cases a click
    // off the edited feature ends it.
    if (pressedLayer && pressedId != KA_NULL_FID && m_editAll) {
        switchEditedFeature(pressedLayer, pressedId);
        return;
    }
    emit sigEditorFinish(m_jumpTo);
}

void KaMapActionEditorFeature::releaseDoubleClick(KaMapMouseEvent* event)
{
    m_doubleClick = false;
    if (m_continueDrawing || m_reverseDrawing) {
        // Runs before the flags are cleared, because it reads m_reverseDrawing; updateEditing()
        // runs after, so that it shows vertices and midpoints again.
        finishDrawing();
        m_continueDrawing = m_reverseDrawing = false;
        updateEditing();
        setCursor(QCursor(Qt::ArrowCursor));
    } else if (event->isSnapped()) {
        const KaPointLocator::Match match = event->mapPointMatch();
        // deleteVertex() checks m_pressedId, m_vertexIndex and m_onVertex, and the first release
        // has cleared the pressed id, so they are set again from this event's match.
        m_pressedId = match.featureID();
        if (match.layer() == m_layer && m_pressedId == m_fid) {
            m_vertexIndex = match.vertexIndex();
            m_onVertex = match.type() == KaPointLocator::Match::Vertex;
            if (m_onVertex)
                deleteVertex();
            // Shows the feature as the layer now has it, whether or not a vertex was deleted.
            updateEditing();
            m_onVertex = false;
        }
        m_pressedId = KA_NULL_FID;
        m_vertexIndex = -1;
    }
    m_leftDown = false;
}

// Ends a vertex drag. The new position is tried on a clone and reaches the layer through a
// command; whenever no command results, updateEditing() puts the bands back.
void KaMapActionEditorFeature::dropVertex(KaMapMouseEvent* event)
{
    KaVectorLayer* layer = m_layer.data();
    m_onVertex = m_vertexDrag = false;
    m_guideBand->setVisible(false);
    m_dragPointBand->setVisible(false);
    KaVertexId id;
    KaPointXY target;
    const bool known = m_geometry && m_geometry->vertexIdFromIndex(m_vertexIndex, id);
    if (known && layerIsEditable() && mapToLayerSRSAsDrawn(layer, event->mapPointMatch(), event->mapPoint(), &target)) {
        const KaPoint old = m_geometry->vertexAt(id);
        // Starts as a copy of the old vertex, so whatever it carries besides x and y is kept.
        KaPoint moved = old;
        moved.setX(target.x());
        moved.setY(target.y());
        std::unique_ptr<KaGeometry> shape(m_geometry->clone());
        shape->moveVertex(id, moved);
        // fitsLayer() may shift the clone by whole turns of the world. On a layer in degrees a
        // vertex dropped at x = 185 can come back as -175; all other vertices have moved as well
        // then, so the complete geometry is written. A single point needs just the vertex command,
        // with the shifted position.
        if (!fitsLayer(shape.get())) {
            updateEditing();
        } else if (shape->vertexAt(id).x() != moved.x() && shape->nCoordinates() > 1) {
            // The whole shape went a turn round: every vertex changed.
            shape->assignSpatialReference(layer->spatialReference());
            pushEdit(new KaMapGeometryChangeCommand(layer, m_fid, shape.get()));
        } else if ((moved = shape->vertexAt(id)).x() != old.x() || moved.y() != old.y()) {
            pushEdit(new KaMapMoveVertexCommand(layer, m_fid, m_vertexIndex, moved, old));
        } else {
            // Dropped where it was (snapped back onto itself): no edit.
            updateEditing();
        }
    } else {
        // The index is unknown, the layer is not editable or the position cannot be converted, so
        // the marker returns to its old place.
        updateEditing();
    }
    m_vertexIndex = -1;
}

// Ends the drag of a midpoint by inserting a vertex after the segment's first one, again on a
// clone first. m_vertexIndex still names that first vertex, and the insert command is given it
// unchanged.
void KaMapActionEditorFeature::dropInsertedVertex(KaMapMouseEvent* event)
{
    KaVectorLayer* layer = m_layer.data();
    m_onMidpoint = m_insertDrag = false;
    m_guideBand->setVisible(false);
    m_dragPointBand->setVisible(false);
    KaPointXY target;
    KaVertexId id;
    if (layerIsEditable() && m_geometry && m_geometry->vertexIdFromIndex(m_vertexIndex, id)
        && mapToLayerSRSAsDrawn(layer, event->mapPointMatch(), event->mapPoint(), &target)) {
        KaPoint point(target.x(), target.y());
        // The pointer gives just x and y, so on a layer with Z the new vertex gets the default
        // height.
        if (KaWkbTypes::hasZ(layer->wkbType()))
            point = KaPoint(target.x(), target.y(), defaultZValue());
        std::unique_ptr<KaGeometry> shape(m_geometry->clone());
        // From here on the id names the place of the new vertex: if the segment starts at vertex 2
        // of its ring, it is inserted as 3. The comparison below reads the new vertex back under
        // the same id.
        ++id.vertex;
        if (!shape->insertVertex(id, point) || !fitsLayer(shape.get())) {
            updateEditing();
        } else if (shape->vertexAt(id).x() != point.x()) {
            // The shape was shifted by a whole turn, so all vertices are written and not just the
            // new one.
            shape->assignSpatialReference(layer->spatialReference());
            pushEdit(new KaMapGeometryChangeCommand(layer, m_fid, shape.get()));
        } else {
            pushEdit(new KaMapInsertVertexCommand(layer, m_fid, m_vertexIndex, point));
        }
    } else {
        updateEditing();
    }
}

// Ends the move of a whole feature. The command gets an offset and its opposite for undo, not a
// geometry.
void KaMapActionEditorFeature::dropMovedFeature(KaMapMouseEvent* event)
{
    KaVectorLayer* layer = m_layer.data();
    m_featureMove = false;
    KaPointXY target, start;
    // Both ends of the drag must be convertible, since the offset is the difference between them
    // in layer coordinates.
    if (!layerIsEditable() || !m_geometry || !mapToLayerSRSAsDrawn(layer, event->mapPoint(), &target)
        || !mapToLayerSRSAsDrawn(layer, m_pressPoint, &start)) {
        updateEditing();
        return;
    }
    // Moved as dragged, then by whole turns into the world where the layer
    // keeps it: the offset carries both.
    std::unique_ptr<KaGeometry> shape(m_geometry->clone());
    shape->transform(QTransform::fromTranslate(target.x() - start.x(), target.y() - start.y()));
    // Noted before fitsLayer(), which may shift the shape; the difference afterwards is the shift
    // it made.
    const double dragged = shape->envelope().xMin();
    if (!fitsLayer(shape.get())) {
        updateEditing();
        return;
    }
    // Example in degrees: a feature with its left edge at 170 is dragged by 20 to 190 and folded
    // back to -170. The x offset is 20 + (-170 - 190) = -340, and undo adds 340 to return to 170.
    const KaVector forward(target.x() - start.x() + (shape->envelope().xMin() - dragged), target.y() - start.y());
    pushEdit(new KaMapMoveFeatureCommand(layer, m_fid, forward, KaVector(-forward.x(), -forward.y())));
}

// Brings the shape into the layer's world, changing the caller's object, so callers compare
// coordinates afterwards. On false the user has already been told why; the caller just has to drop
// the edit.
bool KaMapActionEditorFeature::fitsLayer(KaGeometry* shape) const
{
    if (foldIntoWorld(m_layer.data(), shape))
        return true;
    KaCore::log(KaLogWarn, QStringLiteral("[Map edit]:feature %1 of layer '%2' would span the date line; not changed")
                               .arg(m_fid)
                               .arg(m_layer->name()));
    KaFailureNotice::post(KaCommand::tr("The changed shape"), m_layer->name(),
                          KaFeatureActionController::refusalReason(AcrossDateLine, m_layer.data()));
    return false;
}

// Moves the editing to another feature, perhaps on another layer. All bands are hidden first
// because updateEditing() shows just those the new geometry needs: points have no outline or
// midpoints.
void KaMapActionEditorFeature::switchEditedFeature(KaVectorLayer* layer, qint64 fid)
{
    m_layer = layer;
    m_fid = fid;
    for (KaRubberBand* band :
         {m_vertexBand.get(), m_midpointBand.get(), m_outlineBand.get(), m_guideBand.get(), m_dragPointBand.get()})
        band->setVisible(false);
    // Sent after the members are set, so a slot that asks the tool gets the new feature.
    emit sigEditorFeatureChange(m_layer, m_fid);
    updateEditing();
}

// Removes the vertex under the double click if enough vertices remain; otherwise it returns
// without a notice. releaseDoubleClick() must have set the pressed id and the vertex fields.
void KaMapActionEditorFeature::deleteVertex()
{
    if (!m_layer || !m_geometry || m_vertexIndex < 0 || m_fid == KA_NULL_FID || m_pressedId == KA_NULL_FID
        || !m_onVertex || m_geometry->geometryType() == KaWkbTypes::PointGeometry || !layerIsEditable())
        return;
    KaVertexId id;
    if (!m_geometry->vertexIdFromIndex(m_vertexIndex, id))
        return;
    // Counted within the vertex's own ring or line, not over the whole feature, so each ring keeps
    // its own minimum.
    const int count = m_geometry->vertexCount(id.part, id.ring);
    const bool polygon = m_geometry->geometryType() == KaWkbTypes::PolygonGeometry;
    // A ring counts its closing vertex: a triangle has 4 and cannot lose one, while a square has 5
    // and can. Vertex 0 is where the ring opens and closes, so it is not deleted. A line keeps at
    // least 2 vertices.
    if (polygon ? (count <= 4 || id.vertex == 0) : count <= 2)
        return;
    pushEdit(new KaMapDeleteVertexCommand(m_layer, m_fid, m_vertexIndex, m_geometry->vertexAt(id)));
}

// Turns the drawn outline into a new geometry for the feature and pushes it as one change. It does
// so for the double click and for deactivate(). If a point cannot be converted or too few points
// remain, it returns and the stored feature stays as it was.
void KaMapActionEditorFeature::finishDrawing()
{
    KaMapGraphicsView* view = mapView();
    KaVectorLayer* layer = m_layer.data();
    if (!view || !layer || !m_geometry || m_fid == KA_NULL_FID || !layerIsEditable())
        return;
    // The outline in layer coordinates, without repeated points (the end
    // point that followed the pointer lies on the last click).
    // The feature's own vertices come back from the map's system a rounding
    // off: they keep their stored coordinates.
    QVector<KaPointXY> own;
    for (int i = 0; i < m_geometry->nCoordinates(); ++i) {
        KaVertexId id;
        if (m_geometry->vertexIdFromIndex(i, id)) {
            const KaPoint v = m_geometry->vertexAt(id);
            own.append(KaPointXY(v.x(), v.y()));
        }
    }
    QVector<KaPointXY> points;
    const int n = m_outlineBand->geomVertexCount(0);
    for (int i = 0; i < n; ++i) {
        KaPointXY p;
        // One point that cannot be converted refuses the whole outline, since leaving it out would
        // change the shape unnoticed.
        if (!mapToLayerSRSAsDrawn(layer, m_outlineBand->pointAt(0, i), &p)) {
            KaFailureNotice::post(KaCommand::tr("The changed shape"), layer->name(),
                                  KaFeatureActionController::refusalReason(OutsideValidArea, layer));
            return;
        }
        // The tolerance grows with the coordinates: near 500000 it is 0.0000005, and for values up
        // to 1 it is 1e-12. It is meant to bridge rounding, not real distances.
        const double tolerance = 1e-12 * std::max({1.0, std::fabs(p.x()), std::fabs(p.y())});
        for (const KaPointXY& v : qAsConst(own)) {
            if (std::fabs(v.x() - p.x()) <= tolerance && std::fabs(v.y() - p.y()) <= tolerance) {
                p = v;
                break;
            }
        }
        // Compared after the stored coordinates are put in, so A B X X becomes A B X even if the
        // two X came from different events.
        if (points.isEmpty() || points.last() != p)
            points.append(p);
    }
    // The outline ran backwards from the line's start: C B A X is turned into X A B C, which keeps
    // the line's stored direction.
    if (m_reverseDrawing)
        std::reverse(points.begin(), points.end());
    std::unique_ptr<KaGeometry> geometry;
    const bool withZ = KaWkbTypes::hasZ(layer->wkbType());
    auto vertex = [&](const KaPointXY& p) {
        return withZ ? KaPoint(p.x(), p.y(), defaultZValue()) : KaPoint(p.x(), p.y());
    };
    if (m_geometry->geometryType() == KaWkbTypes::PolygonGeometry) {
        // A last click on the start point closes the outline already; the copy is dropped so that
        // the ring is closed just once, below.
        if (points.size() > 1 && points.first() == points.last())
            points.removeLast();
        // Counted without the closing point: fewer than 3 different corners make no polygon.
        if (points.size() < 3)
            return;
        auto* ring = new KaLinearRing;
        for (const KaPointXY& p : qAsConst(points))
            ring->addVertex(vertex(p));
        ring->addVertex(vertex(points.first()));
        auto* polygon = new KaPolygon;
        polygon->setExteriorRing(ring);
        geometry.reset(polygon);
    } else {
        if (points.size() < 2)
            return;
        auto* line = new KaLineString;
        for (const KaPointXY& p : qAsConst(points))
            line->addVertex(vertex(p));
        geometry.reset(line);
    }
    // Tested on the finished geometry, because the fold has to move all vertices together;
    // fitsLayer() posts the notice itself.
    if (!fitsLayer(geometry.get()))
        return;
    geometry->assignSpatialReference(layer->spatialReference());
    pushEdit(new KaMapGeometryChangeCommand(layer, m_fid, geometry.get()));
}
