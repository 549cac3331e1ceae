/*
 * Draws measurements on the map and stores each finished one as a feature of m_layer. Presses and
 * moves build up m_current; finishing turns it into a feature, and the layer's commit signal moves
 * its band, vertex marks and bubble into m_finished under the new feature id. Finished
 * measurements can then have a vertex dragged or be deleted through a button in their bubble,
 * which also works while the tool is inactive, by way of the view's signals and an event filter.
 * Items hold map coordinates, so they are converted when the view's reference system changes.
 */
#include "KaMapActionMeasure.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaGeometry.h"
#include "KaLayerFeatureFilter.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaMeasureBubble.h"
#include "KaRubberBand.h"
#include "KaSnapping.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaVertexMarker.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPixmap>

#include <cmath>

namespace
{
// Copies ring 0 into a separate list, so the caller can move the band's points while walking the
// result. A null band gives an empty list.
QVector<KaPointXY> bandPoints(const KaRubberBand* band)
{
    QVector<KaPointXY> points;
    if (!band)
        return points;
    const int count = band->geomVertexCount(0);
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points << band->pointAt(0, i);
    return points;
}

// Width of the world along x in the system, for keeping a measurement that
// crosses the antimeridian in one piece; 0 where the system has no such
// period.
double worldWidth(const KaSpatialReference* srs)
{
    if (!srs || srs->isNull())
        return 0;
    if (srs->isGeographic())
        return 360.0;
    // For a projected system the width is measured by projecting both ends of the equator. In Web
    // Mercator they land near x = 20037508 and x = -20037508, which gives a width of about
    // 40075017.
    std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), srs));
    if (!ct)
        return 0;
    try {
        const KaPointXY east = ct->transform(180.0, 0.0);
        const KaPointXY west = ct->transform(-180.0, 0.0);
        const double width = east.x() - west.x();
        // The width counts only if both ends land at the same height, within a millionth of the
        // width. In other systems a shift along x does not lead back to the same place, so 0 turns
        // the wrapping off.
        return std::isfinite(width) && width > 0 && std::fabs(east.y() - west.y()) < 1e-6 * width ? width : 0;
    } catch (const KaException&) {
        return 0;
    }
}

// The points in the transformation's destination; a point that does not
// transform stays as it was. Consecutive points are kept less than half a
// world apart, so a measurement across the antimeridian stays in one piece.
QVector<KaPointXY> transformPoints(const QVector<KaPointXY>& points, const KaCoordinateTransformation& ct,
                                   double period)
{
    QVector<KaPointXY> out;
    out.reserve(points.size());
    for (const KaPointXY& p : points) {
        KaPointXY q = p;
        try {
            const KaPointXY t = ct.transform(p);
            // A transformation can return infinity or NaN without throwing, so the result is
            // checked as well as the exception caught. The output must keep one point per input
            // point, since transformItems writes the points back by index.
            if (std::isfinite(t.x()) && std::isfinite(t.y()))
                q = t;
        } catch (const KaException&) {
        }
        if (period > 0 && !out.isEmpty()) {
            const double previous = out.last().x();
            double x = q.x();
            // Shifts x by whole worlds towards the point before it. With a period of 360, a
            // previous x of 179 and x = -179, the quotient is -0.99 and rounds to -1, so x becomes
            // 181 and the segment spans 2 degrees instead of 358.
            x -= period * std::round((x - previous) / period);
            q = KaPointXY(x, q.y());
        }
        out << q;
    }
    return out;
}
}

KaMapActionMeasure::KaMapActionMeasure(KaMapGraphicsView* view, KaVectorLayer* layer)
    : KaMapActionAdvancedDigitizing(view)
    , m_layer(layer)
{
    setCursor(QCursor(QPixmap(QStringLiteral(":/Resource/KalmoraAction/ruler.cur")), 2, 5));
    if (view) {
        // The system the items' coordinates are in is kept as a clone, because viewSRSChanged
        // needs the old system after the view has already switched to the new one.
        const KaSpatialReference* srs = view->spatialReference();
        if (srs)
            m_itemSRS.reset(srs->clone());
        connect(view, &KaMapView::SRSChanged, this, &KaMapActionMeasure::viewSRSChanged);
        // The inactive tool sees presses here: its delete buttons take a
        // click only when press and release hit the same one.
        view->viewport()->installEventFilter(this);
    }
}

// The tool deletes the items of the measurement being drawn, those of the finished ones, and the
// marker and edit band that they share.
KaMapActionMeasure::~KaMapActionMeasure()
{
    deleteItems(m_current);
    for (auto it = m_finished.begin(); it != m_finished.end(); ++it)
        deleteItems(it.value());
    delete m_marker;
    delete m_editBand;
}

// Makes a fresh band, vertex band and bubble for the next measurement, overwriting the pointers in
// m_current. The previous ones must already have been handed to m_finished or deleted, or they
// leak. The marker and the edit band are created once and shared by all measurements.
void KaMapActionMeasure::createItems()
{
    m_current.band = createMeasureBand();
    if (!m_editBand)
        m_editBand = createEditBand();
    m_current.vertices = createVertexBand();
    m_current.bubble = createBubble();
    if (!m_marker && mapView()) {
        m_marker = new KaVertexMarker(mapView());
        m_marker->setIconType(KaVertexMarker::ICON_BOX);
        m_marker->setIconSize(18);
        m_marker->setSecondaryStrokeColor(Qt::white);
        m_marker->setSecondaryStrokeWidthOffset(2);
        m_marker->setColor(Qt::blue);
        m_marker->setSecondaryJoinStyle(Qt::MiterJoin);
        m_marker->hide();
    }
}

KaRubberBand* KaMapActionMeasure::createVertexBand()
{
    KaRubberBand* band = createRubberBand(KaWkbTypes::PointGeometry, false);
    if (!band)
        return nullptr;
    band->setIcon(KaRubberBand::ICON_SVG);
    band->setIconSize(10);
    band->setSvgIcon(QStringLiteral(":/Resource/KalmoraAction/measure_vertex.svg"), QPoint(-5, -5));
    return band;
}

KaRubberBand* KaMapActionMeasure::measurementBand(qint64 id) const
{
    return m_finished.value(id).band;
}

// An id that is not in m_finished, KA_NULL_FID included, yields the bubble of a default Items. The
// hover code relies on this and tests the result for null instead of checking the id first.
KaMeasureBubble* KaMapActionMeasure::measurementBubble(qint64 id) const
{
    return m_finished.value(id).bubble;
}

// Resetting the struct afterwards leaves no dangling pointers, so a second call on the same items
// does no harm.
void KaMapActionMeasure::deleteItems(Items& items)
{
    delete items.band;
    delete items.vertices;
    delete items.bubble;
    items = Items();
}

// Finds the finished measurement whose delete button contains the point, or KA_NULL_FID if there
// is none. Where buttons overlap, the first in map order wins. The mouse handlers pass
// originalMapPoint(), not mapPoint(), which they use for placing vertices.
qint64 KaMapActionMeasure::measurementAt(const KaPointXY& mapPoint) const
{
    for (auto it = m_finished.constBegin(); it != m_finished.constEnd(); ++it) {
        if (it.value().bubble && it.value().bubble->deleteButtonContains(mapPoint))
            return it.key();
    }
    return KA_NULL_FID;
}

void KaMapActionMeasure::activate()
{
    KaMapActionAdvancedDigitizing::activate();
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    // The view's snapping configuration must be saved before it is replaced, since deactivate()
    // puts this copy back. Vertex and segment-middle snapping are added to the types already
    // enabled.
    m_savedSnapping = view->snappingUtils()->config();
    view->snappingUtils()->setConfig(m_savedSnapping.forMapTool(
        KaSnappingConfig::AllLayers,
        m_savedSnapping.typeFlag() | KaSnappingConfig::VertexFlag | KaSnappingConfig::MiddleOfSegmentFlag));
    // The two slots serve the inactive tool only. While the tool is active, its own event handlers
    // do the hovering and deleting.
    disconnect(view, &KaMapGraphicsView::mouseClicked, this, &KaMapActionMeasure::slotMouseClicked);
    disconnect(view, &KaMapGraphicsView::mouseMoved, this, &KaMapActionMeasure::slotMouseMoved);
    // The hover of the inactive tool ends here; the tool's cursor is on.
    if (m_hoveredId != KA_NULL_FID) {
        if (KaMeasureBubble* bubble = measurementBubble(m_hoveredId))
            bubble->setHovered(false);
        m_hoveredId = KA_NULL_FID;
    }
    m_hoveringInactive = false;
}

void KaMapActionMeasure::deactivate()
{
    KaMapActionAdvancedDigitizing::deactivate();
    KaMapGraphicsView* view = mapView();
    if (view)
        view->snappingUtils()->setConfig(m_savedSnapping);
    if (m_marker)
        m_marker->hide();
    if (m_editBand)
        m_editBand->reset(m_editBand->geometryType());
    // A drag or a button press that was under way is dropped here, so a release after the next
    // activation cannot complete it.
    m_dragging = false;
    m_deletePressed = false;
    m_pressedId = KA_NULL_FID;
    if (m_hovering) {
        if (KaMeasureBubble* bubble = measurementBubble(m_hoveredId))
            bubble->setHovered(false);
        m_hoveredId = KA_NULL_FID;
        m_hovering = false;
    }

    const int count = m_current.band ? m_current.band->numOfVertices() : 0;
    // The count includes the point that follows the pointer. A drawing with too few points is
    // thrown away; a longer one is finished as if by a double click.
    if (count < keptVertexCount()) {
        clearCurrent();
    } else {
        // The point that followed the pointer is no vertex.
        m_current.band->removeLastPoint(0, true, 0);
        if (m_current.vertices)
            m_current.vertices->removeLastPoint(0, true, 0);
        m_current.bubble->removeLastPoint(true);
        if (finishMeasurement() == Refused)
            clearCurrent();
    }
    if (view) {
        // The connection is unique because deactivate() may run again without an activate() in
        // between. A second connection would make the slots run twice for each signal.
        connect(view, &KaMapGraphicsView::mouseClicked, this, &KaMapActionMeasure::slotMouseClicked,
                Qt::UniqueConnection);
        connect(view, &KaMapGraphicsView::mouseMoved, this, &KaMapActionMeasure::slotMouseMoved, Qt::UniqueConnection);
    }
}

// Empties the items but keeps the objects, so the next press can start a new measurement with
// them. The bubble's points go one at a time, with a single update at the end.
void KaMapActionMeasure::clearCurrent()
{
    if (m_current.band)
        m_current.band->reset(m_current.band->geometryType());
    if (m_current.vertices)
        m_current.vertices->reset(m_current.vertices->geometryType());
    if (m_current.bubble) {
        while (m_current.bubble->pointCount() > 0)
            m_current.bubble->removeLastPoint(false);
        m_current.bubble->update();
    }
}

void KaMapActionMeasure::setHover(qint64 id)
{
    if (m_hoveredId == id)
        return;
    if (KaMeasureBubble* previous = measurementBubble(m_hoveredId))
        previous->setHovered(false);
    m_hoveredId = id;
    if (KaMeasureBubble* bubble = measurementBubble(id))
        bubble->setHovered(true);
}

// The caller chooses the cursor: the active tool restores its own, the inactive one the cursor
// saved when the hover began. m_hovering and m_hoveringInactive are left for the caller to reset.
void KaMapActionMeasure::clearHover(const QCursor& restore)
{
    if (KaMapGraphicsView* view = mapView())
        view->setCursor(restore);
    if (KaMeasureBubble* bubble = measurementBubble(m_hoveredId))
        bubble->setHovered(false);
    m_hoveredId = KA_NULL_FID;
}

void KaMapActionMeasure::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseMoveEvent(event);
    if (m_marker)
        m_marker->hide();
    // While a delete button is held down, neither the hover nor the drawing follows the pointer.
    if (m_deletePressed)
        return;

    KaMapGraphicsView* view = mapView();
    const qint64 hit = measurementAt(event->originalMapPoint());
    // A delete button takes precedence over drawing and dragging: as long as the pointer is on
    // one, the preview stays where it was.
    if (hit != KA_NULL_FID) {
        if (!m_hovering && view)
            view->setCursor(Qt::PointingHandCursor);
        setHover(hit);
        m_hovering = true;
        return;
    }
    if (m_hovering) {
        clearHover(cursor());
        m_hovering = false;
    }

    if (m_dragging) {
        // The copy holds the same band and bubble pointers as the stored entry. Only the edit band
        // moves during a drag; the measurement itself changes on release, once the layer has
        // accepted the new position.
        const Items items = m_finished.value(m_dragId);
        if (items.band && m_dragIndex >= 0 && m_dragIndex < items.band->geomVertexCount(0)) {
            moveDragPreview(event->mapPoint());
            m_editBand->update();
            return;
        }
    }

    const KaPointXY point = event->mapPoint();
    if (m_current.band && m_current.band->numOfVertices() > 0 && !point.isEmpty()) {
        // The first move after the first vertex adds the point that follows the pointer.
        if (m_current.band->numOfVertices() == 1)
            m_current.band->addPoint(point, true, 0, 0);
        if (m_current.vertices && m_current.vertices->numOfVertices() == 1)
            m_current.vertices->addPoint(point, true, 0, 0);
        if (m_current.bubble->pointCount() == 1)
            m_current.bubble->addPoint(point, true);
        m_current.band->moveLastPoint(point, 0, 0);
        if (m_current.vertices)
            m_current.vertices->moveLastPoint(point, 0, 0);
        m_current.bubble->moveLastPoint(point);
    }

    if (event->isSnapped() && m_marker) {
        m_marker->setCenter(event->snapPoint());
        m_marker->setIconType(KaVertexMarker::ICON_BOX);
        if (event->mapPointMatch().type() == KaPointLocator::Match::MiddleOfSegment) {
            m_marker->setIconType(KaVertexMarker::ICON_INVERTED_TRIANGLE);
            m_marker->translate(0, -3);
        }
        m_marker->show();
    }
}

void KaMapActionMeasure::viewMousePressEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMousePressEvent(event);
    if (tracesEvents())
        qDebug() << QStringLiteral("%1::MousePress").arg(QString::fromLatin1(metaObject()->className()))
                 << (m_current.band ? m_current.band->numOfVertices() : 0);

    if (event->button() == Qt::LeftButton) {
        const qint64 hit = measurementAt(event->originalMapPoint());
        if (hit != KA_NULL_FID) {
            m_deletePressed = true;
            m_pressedId = hit;
            return;
        }
    }
    KaMapGraphicsView* view = mapView();
    // A right press on a delete button gets this far, with the hand cursor still set by the last
    // move. It must not remove a vertex from the drawing.
    if (view && view->cursor().shape() == Qt::PointingHandCursor)
        return;
    if (!m_current.band)
        return;

    // A left press on a vertex of a finished measurement, with nothing being
    // drawn, drags that vertex.
    if (event->button() == Qt::LeftButton && event->isSnapped() && m_current.band->numOfVertices() == 0) {
        const KaPointLocator::Match match = event->mapPointMatch();
        if (match.layer() && match.layer() == m_layer.data() && m_finished.contains(match.featureID())
            && match.type() == KaPointLocator::Match::Vertex) {
            // Only measurements in m_finished can be dragged, not other features of the layer. The
            // index returned by the preview is kept for the band and the layer, and is checked
            // against the band's range on each move and on release.
            m_dragIndex = startDragPreview(m_finished.value(match.featureID()), match.vertexIndex(), event->mapPoint());
            m_dragging = true;
            m_dragId = match.featureID();
            return;
        }
    }

    if (event->button() == Qt::LeftButton) {
        const KaPointXY point = event->mapPoint();
        // The pointer's point already lies here if the mouse has moved, so adding another fixes
        // the old one as the vertex and makes the new one follow the pointer. Points A, F become
        // A, F, F. Band, vertex band and bubble must change together, as they are addressed by the
        // same indices.
        m_current.band->addPoint(point, true, 0, 0);
        if (m_current.vertices)
            m_current.vertices->addPoint(point, true, 0, 0);
        m_current.bubble->addPoint(point, true);
    } else if (event->button() == Qt::RightButton) {
        const int count = m_current.band->numOfVertices();
        // The last placed vertex goes; with one left (and the point that
        // follows the pointer) the whole measurement goes.
        if (count <= 2) {
            clearCurrent();
            return;
        }
        // The last index belongs to the point that follows the pointer, so the last placed vertex
        // is at count - 2. With A, B and the pointer's point the count is 3: index 1, B, goes, and
        // A stays joined to the pointer.
        m_current.band->removePoint(count - 2, true, 0, 0);
        if (m_current.vertices)
            m_current.vertices->removePoint(count - 2, true, 0, 0);
        m_current.bubble->removePoint(count - 2, true);
    }
}

void KaMapActionMeasure::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    if (filtersRelease())
        event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(event);

    if (m_deletePressed) {
        m_deletePressed = false;
        const qint64 pressed = m_pressedId;
        m_pressedId = KA_NULL_FID;
        const qint64 hit = measurementAt(event->originalMapPoint());
        if (hit != KA_NULL_FID) {
            // The layer's feature is deleted first and the map items only if that worked, so a
            // failed deletion leaves the measurement visible. Releasing on a different button than
            // the one pressed deletes nothing.
            if (hit == pressed && deleteMeasurement(hit))
                removeMeasurement(hit);
            return;
        }
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    const Items items = m_finished.value(m_dragId);
    if (items.band && m_dragIndex >= 0 && m_dragIndex < items.band->geomVertexCount(0)) {
        const KaPointXY point = event->mapPoint();
        KaPointXY layerPoint;
        // The layer gets the point in its own reference system, while the map items take it in map
        // coordinates. If the conversion or the edit fails, the items are not touched and the
        // vertex stays at its old place.
        if (mapToLayerSRSChecked(m_layer.data(), point, &layerPoint)
            && moveMeasurementVertex(layerPoint, m_dragId, m_dragIndex)) {
            items.band->movePoint(m_dragIndex, point, 0, 0);
            if (items.vertices)
                items.vertices->movePoint(m_dragIndex, point, 0, 0);
            items.bubble->movePoint(m_dragIndex, point);
        }
    }
    m_editBand->reset(m_editBand->geometryType());
    m_dragId = KA_NULL_FID;
    m_dragIndex = -1;
}

void KaMapActionMeasure::viewMouseDoubleClickEvent(KaMapMouseEvent* event)
{
    // Calls KaMapAction directly and so bypasses the double click handling of
    // KaMapActionAdvancedDigitizing, unlike the other mouse handlers here.
    KaMapAction::viewMouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (tracesEvents())
        qDebug() << QStringLiteral("%1::MouseDoubleClick").arg(QString::fromLatin1(metaObject()->className()));
    if (!m_current.band || m_current.band->numOfVertices() < 2)
        return;
    if (finishMeasurement() != Stored && m_current.band->numOfVertices() > 0) {
        // Not stored: the user goes on drawing, with a point following the
        // pointer again so the next move does not drag the last vertex.
        const KaPointXY last = m_current.band->pointAt(0, m_current.band->numOfVertices() - 1);
        m_current.band->addPoint(last, true, 0, 0);
        if (m_current.vertices)
            m_current.vertices->addPoint(last, true, 0, 0);
        m_current.bubble->addPoint(last, true);
    }
}

// Returns Refused when no feature could be built and Failed when there is no layer or it did not
// store the feature. deactivate() clears the drawing only on Refused. On Stored, m_current already
// holds new, empty items.
KaMapActionMeasure::FinishResult KaMapActionMeasure::finishMeasurement()
{
    const int count = m_current.band->numOfVertices();
    // After a press the placed vertex and the pointer's point coincide, so one of them is dropped.
    // A, B, B is stored as A, B.
    if (count >= 2 && m_current.band->pointAt(0, count - 1) == m_current.band->pointAt(0, count - 2)) {
        m_current.band->removeLastPoint(0, true, 0);
        if (m_current.vertices)
            m_current.vertices->removeLastPoint(0, true, 0);
        m_current.bubble->removeLastPoint(true);
    }
    if (!m_layer)
        return Failed;
    KaFeature feature(m_layer->featureDefn(), KA_NULL_FID);
    if (!buildFeature(feature))
        return Refused;
    return saveFeature(feature) ? Stored : Failed;
}

// Takes ownership of the geometry: it is destroyed on failure and handed to the feature on
// success. It arrives in map coordinates and is converted to the layer's system. The envelope is
// checked too, because a conversion may report success and still leave infinite coordinates.
bool KaMapActionMeasure::buildGeometry(KaFeature& feature, KaGeometry* geometry)
{
    std::unique_ptr<KaGeometry> owned(geometry);
    KaMapGraphicsView* view = mapView();
    if (!owned || !view || !m_layer)
        return false;
    owned->assignSpatialReference(view->spatialReference());
    bool ok = owned->transformTo(m_layer->spatialReference());
    const KaRectangle box = owned->envelope();
    ok = ok && std::isfinite(box.xMin()) && std::isfinite(box.yMin()) && std::isfinite(box.xMax())
         && std::isfinite(box.yMax());
    if (!ok) {
        KaCore::log(KaLogWarn, QStringLiteral("[Measure]:the measurement cannot be brought into the reference system "
                                              "of layer '%1'; nothing is stored")
                                   .arg(m_layer->name()));
        return false;
    }
    feature.setGeometryDirectly(owned.release());
    return true;
}

// Adds and commits the feature in one edit macro, and rolls the layer back if either step fails,
// so no half-made edit stays behind.
bool KaMapActionMeasure::saveFeature(KaFeature& feature)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer || !layer->startEditing())
        return false;
    layer->beginEditMacro(addMacroName());
    if (!layer->addFeature(feature)) {
        layer->destroyEditMacro();
        layer->rollback(true);
        return false;
    }
    layer->endEditMacro();
    // Connected only around this commit, because the slot takes m_current as the measurement just
    // stored. If the connection stayed, the next save would run the slot twice, and the second run
    // would file the new, empty items under the same id.
    connect(layer, &KaVectorLayer::committedFeaturesAdded, this, &KaMapActionMeasure::slotCommittedFeaturesAdded);
    const bool ok = layer->commitChanges(true);
    if (!ok) {
        layer->rollback(true);
        qDebug() << storeFailedText() << layer->lastError();
    }
    layer->triggerRepaint();
    disconnect(layer, &KaVectorLayer::committedFeaturesAdded, this, &KaMapActionMeasure::slotCommittedFeaturesAdded);
    return ok;
}

// The feature gets its final id only in the commit, so this is where the drawing is filed under
// it. Ownership of the items passes to m_finished, and m_current is cleared before createItems()
// fills it again.
void KaMapActionMeasure::slotCommittedFeaturesAdded(const QString& layerId, const QList<KaFeature>& features)
{
    if (!m_layer || layerId != m_layer->id() || features.isEmpty())
        return;
    m_current.bubble->setFinished();
    m_finished.insert(features.first().FID(), m_current);
    m_current = Items();
    createItems();
}

// Ends an edit that the caller has begun with startEditing() and beginEditMacro(); the layer must
// not be null. The caller's edit runs while the argument is evaluated, so it falls inside the
// macro. A false value discards the macro and rolls back.
bool KaMapActionMeasure::commitLayerEdit(bool edited, const QString& failureText)
{
    KaVectorLayer* layer = m_layer.data();
    bool ok = edited;
    if (edited) {
        layer->endEditMacro();
        ok = layer->commitChanges(true);
        if (!ok) {
            layer->rollback(true);
            qDebug() << failureText << layer->lastError();
        }
    } else {
        layer->destroyEditMacro();
        layer->rollback(true);
    }
    layer->triggerRepaint();
    return ok;
}

bool KaMapActionMeasure::deleteMeasurement(qint64 id)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer || !layer->startEditing())
        return false;
    layer->beginEditMacro(deleteMacroName());
    return commitLayerEdit(layer->deleteFeature(id, nullptr), deleteFailedText());
}

bool KaMapActionMeasure::moveMeasurementVertex(const KaPointXY& layerPoint, qint64 id, int index)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer || !layer->startEditing())
        return false;
    layer->beginEditMacro(QStringLiteral("moveVertex"));
    return commitLayerEdit(layer->moveVertex(layerPoint.x(), layerPoint.y(), id, index), moveFailedText());
}

// Removes the map items only; the feature must already be gone from the layer. Hover and drag
// state that names this id is cleared first, while the bubble can still be looked up.
void KaMapActionMeasure::removeMeasurement(qint64 id)
{
    if (!m_finished.contains(id))
        return;
    if (m_hoveredId == id) {
        // The pointer was on the button that is going: its cursor goes too.
        clearHover(isActive() ? cursor() : m_savedCursor);
        m_hovering = false;
        m_hoveringInactive = false;
    }
    if (m_dragId == id) {
        m_dragging = false;
        m_dragId = KA_NULL_FID;
    }
    Items items = m_finished.take(id);
    deleteItems(items);
}

void KaMapActionMeasure::slotMouseMoved(KaMapMouseEvent* event)
{
    KaMapGraphicsView* view = mapView();
    if (!view || isActive())
        return;
    const qint64 hit = measurementAt(event->originalMapPoint());
    if (hit != KA_NULL_FID) {
        // The cursor is saved only on entering a button. Saving it on each move would store the
        // hand cursor itself, and leaving the button would then restore that.
        if (!m_hoveringInactive) {
            m_hoveringInactive = true;
            m_savedCursor = view->cursor();
            view->setCursor(Qt::PointingHandCursor);
        }
        setHover(hit);
        return;
    }
    m_hoveringInactive = false;
    if (m_hoveredId != KA_NULL_FID)
        clearHover(m_savedCursor);
}

// The recorded press is used up by each left click, so it cannot pair with a later one.
void KaMapActionMeasure::slotMouseClicked(KaMapMouseEvent* event)
{
    if (isActive() || event->button() != Qt::LeftButton)
        return;
    const qint64 pressed = m_inactivePressedId;
    m_inactivePressedId = KA_NULL_FID;
    const qint64 hit = measurementAt(event->originalMapPoint());
    if (hit != KA_NULL_FID && hit == pressed && deleteMeasurement(hit))
        removeMeasurement(hit);
}

// Notes which delete button, if any, a press hit while the tool is inactive, for slotMouseClicked
// to compare with the release. A press with another button resets it. The event is passed on, not
// consumed.
bool KaMapActionMeasure::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !isActive() && mapView() && watched == mapView()->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_inactivePressedId =
            mouse->button() == Qt::LeftButton ? measurementAt(screenToMap(mouse->pos())) : KA_NULL_FID;
    }
    return KaMapActionAdvancedDigitizing::eventFilter(watched, event);
}

// The band, the vertex band and the bubble are each converted from their own points, so one that
// is missing does not stop the others. The points are moved in place and their number does not
// change.
void KaMapActionMeasure::transformItems(Items& items, const KaCoordinateTransformation& ct, double period)
{
    if (items.band) {
        const QVector<KaPointXY> points = transformPoints(bandPoints(items.band), ct, period);
        for (int i = 0; i < points.size(); ++i)
            items.band->movePoint(i, points.at(i), 0, 0);
    }
    if (items.vertices) {
        const QVector<KaPointXY> points = transformPoints(bandPoints(items.vertices), ct, period);
        for (int i = 0; i < points.size(); ++i)
            items.vertices->movePoint(i, points.at(i), 0, 0);
    }
    if (items.bubble) {
        const QVector<KaPointXY> points = transformPoints(items.bubble->points(), ct, period);
        for (int i = 0; i < points.size(); ++i)
            items.bubble->movePoint(i, points.at(i));
    }
}

void KaMapActionMeasure::viewSRSChanged()
{
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    const KaSpatialReference* target = view->spatialReference();
    if (m_marker)
        m_marker->hide();
    if (m_itemSRS && target && !m_itemSRS->isNull() && !target->isNull() && !m_itemSRS->isSame(target)) {
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(m_itemSRS.get(), target));
        if (ct) {
            const double period = worldWidth(target);
            transformItems(m_current, *ct, period);
            if (ct->isValid()) {
                for (auto it = m_finished.begin(); it != m_finished.end(); ++it)
                    transformItems(it.value(), *ct, period);
            }
        }
    }
    // Updated last, since the conversion above starts from the old system. Each further change
    // then starts from the system the items were last brought into.
    m_itemSRS.reset(target ? target->clone() : nullptr);
}
