/*
 * Turns mouse releases into captured points and the finished drawing into a feature of the current
 * layer. A release records the point and, if it snapped to a vertex, that vertex's layer
 * coordinates; makeFeature() then converts the points, builds the geometry, folds its longitudes
 * and adds it to the layer. The target layer is looked up afresh at each release and again when
 * the feature is made. Points must be converted before stopCapturing(), which empties the list
 * they come from.
 */
#include "KaMapActionDigitizeFeature.h"

#include "KaCore.h"
#include "KaFeature.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaMultiLineString.h"
#include "KaMultiPoint.h"
#include "KaMultiPolygon.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaVectorLayer.h"

#include <algorithm>
#include <memory>

KaMapActionDigitizeFeature::KaMapActionDigitizeFeature(KaMapGraphicsView* view, CaptureMode mode)
    : KaMapActionCapture(view, mode)
{
}

KaMapActionDigitizeFeature::~KaMapActionDigitizeFeature() = default;

bool KaMapActionDigitizeFeature::isDrawing(KaMapMouseEvent*)
{
    KaVectorLayer* layer = currentVectorLayer();
    return layer && layer->isSupportsEditing() && !layer->isReadOnly();
}

bool KaMapActionDigitizeFeature::isDrawingFinished(KaMapMouseEvent*)
{
    return false;
}

// Repeats are dropped only next to each other: A, A, B gives A, B, while a line A, B, A keeps all
// three. A polygon A, B, C, A gives A, B, C, because makeGeometry() closes the ring itself.
QVector<KaPointXY> KaMapActionDigitizeFeature::distinctPoints() const
{
    // A click on the spot of the last one (the first click of the double
    // click that finishes) adds no vertex: no zero-length segments.
    QVector<KaPointXY> points;
    for (const KaPointXY& p : capturedPoints()) {
        if (points.isEmpty() || !(points.last() == p))
            points.append(p);
    }
    if (mode() == CapturePolygon) {
        while (points.size() > 1 && points.last() == points.first())
            points.removeLast();
    }
    return points;
}

bool KaMapActionDigitizeFeature::hasEnoughPoints() const
{
    // Counts points after repeats are merged, so two clicks on one spot do not make a line.
    const int distinct = distinctPoints().size();
    switch (mode()) {
    case CapturePoint:
        return distinct >= 1;
    case CaptureLine:
        return distinct >= 2;
    case CapturePolygon:
        return distinct >= 3;
    default:
        return false;
    }
}

void KaMapActionDigitizeFeature::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (isDrawing(event)) {
        // First point of a new capture: snaps kept from an earlier drawing must not be matched
        // against its points.
        if (size() == 0)
            m_snapped.clear();
        const KaPointXY point = event->mapPoint();
        KaVectorLayer* layer = currentVectorLayer();
        KaPointXY exact;
        if (event->mapPointMatch().type() == KaPointLocator::Match::Vertex
            && mapToLayerSRSAsDrawn(layer, event->mapPointMatch(), point, &exact))
            m_snapped.append(SnappedVertex{point, exact, layer});
        addCapturedPoint(point);
        if (mode() == CapturePoint) {
            makeFeature();
            return;
        }
    }
    if (mode() == CaptureLine || mode() == CapturePolygon) {
        // Asked after the point of this release was added, so that point counts towards the
        // minimum. With too few points the capture simply goes on.
        if (isDrawingFinished(event) && hasEnoughPoints())
            makeFeature();
    }
}

void KaMapActionDigitizeFeature::drawingLineOrPolygonCompleted(bool save)
{
    if (save && hasEnoughPoints())
        makeFeature();
    stopCapturing();
}

namespace
{
// CaptureNone also ends up as polygon, but makeFeature() is not reached in that mode because
// hasEnoughPoints() is false for it.
KaWkbTypes::GeometryType drawnKind(KaMapActionCapture::CaptureMode mode)
{
    return mode == KaMapActionCapture::CapturePoint  ? KaWkbTypes::PointGeometry
           : mode == KaMapActionCapture::CaptureLine ? KaWkbTypes::LineGeometry
                                                     : KaWkbTypes::PolygonGeometry;
}

// A mixed layer takes the kind the tool draws; a layer of one other kind
// takes nothing (a point is no ring, a line no point).
bool holdsKind(const KaVectorLayer* layer, KaWkbTypes::GeometryType drawn)
{
    const KaWkbTypes::GeometryType kind = KaWkbTypes::geometryType(layer->wkbType());
    // Any kind other than point, line or polygon counts as mixed.
    return kind == drawn
           || (kind != KaWkbTypes::PointGeometry && kind != KaWkbTypes::LineGeometry
               && kind != KaWkbTypes::PolygonGeometry);
}
}

// A null layer or one that is not a vector layer gives false through the cast.
bool KaMapActionDigitizeFeature::takesDrawnKind(const KaLayer* layer) const
{
    const auto* vector = qobject_cast<const KaVectorLayer*>(layer);
    return vector && vector->isSupportsEditing() && !vector->isReadOnly() && holdsKind(vector, drawnKind(mode()));
}

// Each way out stops the capture, and does so before a signal is emitted, so a receiver finds the
// tool ready for a new drawing. The layer is not put into editing until the geometry is complete
// and folded, so a drawing refused earlier starts no edit session.
void KaMapActionDigitizeFeature::makeFeature()
{
    KaVectorLayer* layer = currentVectorLayer();
    if (!layer || !layer->isSupportsEditing() || layer->isReadOnly()) {
        stopCapturing();
        return;
    }
    const KaWkbTypes::Type layerType = layer->wkbType();
    const KaWkbTypes::GeometryType drawn = drawnKind(mode());
    if (!holdsKind(layer, drawn)) {
        KaCore::log(KaLogWarn,
                    QStringLiteral("[Map tool]:layer '%1' holds no features of the kind drawn; nothing added")
                        .arg(layer->name()));
        stopCapturing();
        return;
    }
    QVector<KaPoint> points;
    if (!pointsInLayer(layer, &points)) {
        stopCapturing();
        emit addFeatureRefused(layer, OutsideValidArea);
        return;
    }
    // A geometry collection layer gets the bare point, line or polygon, not a multi-geometry.
    const bool multi = KaWkbTypes::isMultiType(layerType) && layerType != KaWkbTypes::GeometryCollection;
    std::unique_ptr<KaGeometry> geometry = makeGeometry(drawn, points, multi);
    // From here on the geometry alone carries the drawing; the captured points are gone.
    stopCapturing();
    // Drawn past the date line, it goes in where the map's read-out puts
    // it; across the date line it cannot go in as drawn.
    if (!foldIntoWorld(layer, geometry.get())) {
        KaCore::log(KaLogWarn, QStringLiteral("[Map tool]:the new feature spans the date line; layer '%1' keeps "
                                              "longitudes within +-180, nothing is stored")
                                   .arg(layer->name()));
        emit addFeatureRefused(layer, AcrossDateLine);
        return;
    }
    if (!layer->isEditable() && !layer->startEditing()) {
        emit addFeatureRefused(layer, LayerRefused);
        return;
    }
    KaFeature feature(layer->featureDefn());
    feature.setGeometry(geometry.get());
    if (!layer->addFeature(feature)) {
        KaCore::log(KaLogWarn, QStringLiteral("[Map tool]:the new feature could not be added to layer '%1': %2")
                                   .arg(layer->name(), layer->lastError()));
        emit addFeatureRefused(layer, LayerRefused);
        return;
    }
    emit addFeatureSucceeded(layer, feature);
}

bool KaMapActionDigitizeFeature::pointsInLayer(KaVectorLayer* layer, QVector<KaPoint>* points)
{
    const bool withZ = KaWkbTypes::hasZ(layer->wkbType());
    for (const KaPointXY& p : distinctPoints()) {
        KaPointXY inLayer;
        // A snapped point takes the coordinates recorded at the click, so the new feature meets
        // the existing vertex exactly instead of through a second conversion. The layer must match
        // too: if the current layer changed meanwhile, the point is converted for the new one.
        auto snapped = std::find_if(m_snapped.cbegin(), m_snapped.cend(),
                                    [&](const SnappedVertex& s) { return s.layer == layer && s.mapPoint == p; });
        if (snapped != m_snapped.cend()) {
            inLayer = snapped->layerPoint;
        } else if (!mapToLayerSRSAsDrawn(layer, p, &inLayer)) {
            // One point that cannot be converted refuses the whole drawing; the caller must not
            // use the points gathered so far.
            return false;
        }
        points->append(withZ ? KaPoint(inLayer.x(), inLayer.y(), defaultZValue()) : KaPoint(inLayer.x(), inLayer.y()));
    }
    return true;
}

// Needs at least one point, since points and rings read the first; the callers of makeFeature()
// see to that. Parts are handed to their parent as they are built, and only the outermost geometry
// goes into the returned pointer.
std::unique_ptr<KaGeometry> KaMapActionDigitizeFeature::makeGeometry(KaWkbTypes::GeometryType kind,
                                                                     const QVector<KaPoint>& points, bool multi)
{
    std::unique_ptr<KaGeometry> geometry;
    if (kind == KaWkbTypes::PointGeometry) {
        auto* point = new KaPoint(points.first());
        if (multi) {
            auto* mp = new KaMultiPoint;
            mp->addGeometry(point);
            geometry.reset(mp);
        } else {
            geometry.reset(point);
        }
    } else if (kind == KaWkbTypes::LineGeometry) {
        auto* line = new KaLineString;
        for (const KaPoint& p : points)
            line->addVertex(p);
        if (multi) {
            auto* ml = new KaMultiLineString;
            ml->addGeometry(line);
            geometry.reset(ml);
        } else {
            geometry.reset(line);
        }
    } else {
        auto* ring = new KaLinearRing;
        for (const KaPoint& p : points)
            ring->addVertex(p);
        // Three corners A, B, C become the ring A, B, C, A.
        ring->addVertex(points.first());
        auto* polygon = new KaPolygon;
        polygon->setExteriorRing(ring);
        if (multi) {
            auto* mp = new KaMultiPolygon;
            mp->addGeometry(polygon);
            geometry.reset(mp);
        } else {
            geometry.reset(polygon);
        }
    }
    return geometry;
}
