/*
 * Drags one vertex or one whole feature of the current vector layer. A press on a fitting snap
 * match stores the layer, feature id, vertex number and a copy of the geometry; moves only draw a
 * preview from these, and the release writes a single change to the layer. The stored geometry
 * doubles as the sign that a drag is under way: without it, move and release do nothing. While the
 * tool is active it replaces the view's snapping configuration, so activate and deactivate must
 * come in pairs.
 */
#include "KaMapActionVertexEditor.h"

#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaRubberBand.h"
#include "KaSnapping.h"
#include "KaVectorLayer.h"

#include <QApplication>
#include <QTransform>

// Whatever is not MoveFeatures becomes MoveVertices, so m_mode holds one of these two values.
KaMapActionVertexEditor::KaMapActionVertexEditor(KaMapGraphicsView* view, int mode)
    : KaMapActionAdvancedDigitizing(view)
    , m_mode(mode == MoveFeatures ? MoveFeatures : MoveVertices)
    , m_fid(KA_NULL_FID)
{
    setCursor(QCursor(Qt::CrossCursor));
}

KaMapActionVertexEditor::~KaMapActionVertexEditor() = default;

void KaMapActionVertexEditor::activate()
{
    KaMapActionAdvancedDigitizing::activate();
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    m_savedSnapping = view->snappingUtils()->config();
    // A vertex drag can start only on a vertex, while a feature may also be grabbed by a segment
    // or its area.
    view->snappingUtils()->setConfig(m_savedSnapping.forMapTool(
        KaSnappingConfig::ActiveLayer,
        m_mode == MoveVertices
            ? KaSnappingConfig::SnappingTypes(KaSnappingConfig::VertexFlag)
            : KaSnappingConfig::VertexFlag | KaSnappingConfig::SegmentFlag | KaSnappingConfig::AreaFlag));
}

void KaMapActionVertexEditor::deactivate()
{
    KaMapActionAdvancedDigitizing::deactivate();
    reset();
    if (KaMapGraphicsView* view = mapView())
        view->snappingUtils()->setConfig(m_savedSnapping);
}

void KaMapActionVertexEditor::reset()
{
    // The press position is left alone; the release handler still reads it after calling this.
    m_layer = nullptr;
    m_fid = KA_NULL_FID;
    m_vertex = -1;
    m_geometry.reset();
    m_band.reset();
}

bool KaMapActionVertexEditor::editableLayer(KaVectorLayer* layer) const
{
    // Asks whether the layer could be edited, not whether editing is on; the release starts it
    // when needed.
    return layer && layer->isValid() && layer->isSupportsEditing() && !layer->isReadOnly();
}

void KaMapActionVertexEditor::CADViewPressEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewPressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Clears what an unfinished drag may have left before the checks below can return.
    reset();
    KaVectorLayer* layer = currentVectorLayer();
    if (!editableLayer(layer) || !event->isSnapped())
        return;
    const KaPointLocator::Match match = event->mapPointMatch();
    // A snap to some other layer must not start a drag, as its feature id would mean nothing in
    // this one.
    if (match.layer() != layer || (m_mode == MoveVertices && match.type() != KaPointLocator::Match::Vertex))
        return;
    m_geometry.reset(layer->geometry(match.featureID()));
    if (!m_geometry)
        return;
    m_layer = layer;
    m_fid = match.featureID();
    m_vertex = m_mode == MoveVertices ? match.vertexIndex() : -1;
    m_pressPos = event->pos();
}

void KaMapActionVertexEditor::CADViewMoveEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewMoveEvent(event);
    // The guarded pointer turns null if the layer is deleted during the drag.
    KaVectorLayer* layer = m_layer.data();
    if (!layer || !m_geometry)
        return;
    if (m_mode == MoveVertices) {
        if (!m_band) {
            m_band.reset(createRubberBand(KaWkbTypes::PointGeometry));
            if (!m_band)
                return;
        }
        m_band->reset(KaWkbTypes::PointGeometry);
        m_band->addPoint(event->mapPoint());
    } else {
        if (!m_band) {
            m_band.reset(createRubberBand(m_geometry->geometryType(), true));
            if (!m_band)
                return;
        }
        const KaPointXY start = mapToLayerSRS(layer, screenToMap(m_pressPos));
        const KaPointXY now = mapToLayerSRS(layer, event->originalMapPoint());
        // Each move shifts a fresh copy by the whole distance from the press, so steps do not add
        // up: with the pointer 3 and then 5 units away, the preview is shifted by 3 and then 5,
        // not 8.
        std::unique_ptr<KaGeometry> moved(m_geometry->clone());
        moved->transform(QTransform::fromTranslate(now.x() - start.x(), now.y() - start.y()));
        m_band->setGeometry(moved.get(), layer);
    }
    m_band->setVisible(true);
}

void KaMapActionVertexEditor::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    KaVectorLayer* layer = m_layer.data();
    // Id, vertex and geometry are taken out first because reset() wipes them; resetting here ends
    // the drag on each return path below.
    const qint64 fid = m_fid;
    const int vertex = m_vertex;
    std::unique_ptr<KaGeometry> geometry = std::move(m_geometry);
    reset();
    if (!layer || !geometry || !editableLayer(layer))
        return;
    // A drop on its own place is no change.
    if ((event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    bool changed = false;
    if (m_mode == MoveVertices) {
        KaPointXY target;
        // The target is converted before editing starts, so a refused point does not leave the
        // layer in edit mode.
        if (!mapToLayerSRSChecked(layer, event->mapPoint(), &target))
            return;
        if (!layer->isEditable() && !layer->startEditing())
            return;
        changed = layer->moveVertex(target.x(), target.y(), fid, vertex);
    } else {
        KaPointXY start, target;
        // Both ends are converted to the layer's system, because the shift is applied to
        // coordinates in that system.
        if (!mapToLayerSRSChecked(layer, screenToMap(m_pressPos), &start)
            || !mapToLayerSRSChecked(layer, event->originalMapPoint(), &target))
            return;
        if (!layer->isEditable() && !layer->startEditing())
            return;
        geometry->transform(QTransform::fromTranslate(target.x() - start.x(), target.y() - start.y()));
        changed = layer->changeGeometry(fid, geometry.get());
    }
    if (changed)
        layer->triggerRepaint(false);
}
