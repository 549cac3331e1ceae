/*
 * Gives editing tools their rubber band style, their current vector layer and the conversion of
 * map points into a layer's system. The public conversions all go through mapToLayer(), which
 * transforms a point and checks it by transforming it back; the ones taking a match then try to
 * replace the result with the snapped vertex's own coordinates. The checked forms refuse
 * longitudes beyond 180, while the as-drawn forms let them run on so that a drawing stays in one
 * piece. foldIntoWorld() later moves such a geometry back as a whole.
 */
#include "KaMapActionEdit.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaGeometry.h"
#include "KaMapGraphicsView.h"
#include "KaPoint.h"
#include "KaRectangle.h"
#include "KaRubberBand.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

KaMapActionEdit::KaMapActionEdit(KaMapGraphicsView* view)
    : KaMapAction(view)
{
}

KaMapActionEdit::~KaMapActionEdit() = default;

// The caller must delete the band, as the capture tool does, and must expect null when there is no
// view.
KaRubberBand* KaMapActionEdit::createRubberBand(KaWkbTypes::GeometryType geometryType, bool alternativeBand)
{
    KaMapGraphicsView* view = mapView();
    if (!view)
        return nullptr;
    auto* band = new KaRubberBand(view, geometryType);
    QColor stroke = digitizingStrokeColor();
    if (alternativeBand) {
        // Half the normal stroke's opacity of 200, to set the alternative band apart.
        stroke.setAlpha(100);
        band->setPenStyle(Qt::DashLine);
    }
    band->setStrokeColor(stroke);
    band->setStrokeWidth(digitizingStrokeWidth());
    band->setBrushColor(digitizingFillColor());
    return band;
}

QColor KaMapActionEdit::digitizingStrokeColor()
{
    return QColor(255, 0, 0, 200);
}

QColor KaMapActionEdit::digitizingFillColor()
{
    return QColor(255, 0, 0, 30);
}

int KaMapActionEdit::digitizingStrokeWidth()
{
    return 1;
}

// Height given to new vertices in layers that have Z, since a click on the map supplies none.
double KaMapActionEdit::defaultZValue()
{
    return 0.0;
}

KaVectorLayer* KaMapActionEdit::currentVectorLayer() const
{
    KaMapGraphicsView* view = mapView();
    return view ? qobject_cast<KaVectorLayer*>(view->currentLayer()) : nullptr;
}

namespace
{
bool inDegrees(const KaSpatialReference* srs)
{
    return srs && !srs->isNull() && srs->isGeographic();
}

// How far apart the map shows two longitudes a turn apart (the transform
// goes from the map's system to a layer in degrees); 0 when the map's
// system has no such period.
double mapWorldWidth(const KaCoordinateTransformation& ct)
{
    try {
        // The flag runs the transform backwards, from the layer's degrees to the map. For Web
        // Mercator the two edges lie near +-20037508.34, which makes the width about 40075016.69.
        const KaPointXY east = ct.transform(KaPointXY(180.0, 0.0), true);
        const KaPointXY west = ct.transform(KaPointXY(-180.0, 0.0), true);
        const double width = east.x() - west.x();
        // A usable period is a pure shift in x, so both edges must land at the same height within
        // a millionth of the width.
        return std::isfinite(width) && width > 0 && std::fabs(east.y() - west.y()) < 1e-6 * width ? width : 0;
    } catch (const KaException&) {
        return 0;
    }
}
}

bool KaMapActionEdit::mapToLayerSRSChecked(KaLayer* layer, const KaPointXY& point, KaPointXY* out) const
{
    return mapToLayer(layer, point, false, out);
}

bool KaMapActionEdit::mapToLayerSRSAsDrawn(KaLayer* layer, const KaPointXY& point, KaPointXY* out) const
{
    return mapToLayer(layer, point, true, out);
}

bool KaMapActionEdit::mapToLayer(KaLayer* layer, const KaPointXY& point, bool asDrawn, KaPointXY* out) const
{
    KaMapGraphicsView* view = mapView();
    // Without a view, a layer or two differing known systems the point goes through unconverted,
    // but still has to pass the checks below.
    KaPointXY result = point;
    const KaSpatialReference* viewSrs = view ? view->spatialReference() : nullptr;
    const KaSpatialReference* layerSrs = layer ? layer->spatialReference() : nullptr;
    const bool degrees = inDegrees(layerSrs);
    bool ok = std::isfinite(point.x()) && std::isfinite(point.y());
    if (ok && viewSrs && layerSrs && !viewSrs->isNull() && !layerSrs->isNull() && !viewSrs->isSame(layerSrs)) {
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(viewSrs, layerSrs));
        ok = ct != nullptr;
        if (ok) {
            try {
                result = ct->transform(point);
                // A point past the map system's edge comes back wrapped
                // (PROJ folds longitudes into +-180): the round trip
                // does not return to where the user clicked.
                const KaPointXY back = ct->transform(result, true);
                // Tolerances grow with the coordinates: at 20000000 map units 1e-6 allows 20
                // units. The floor of 1 keeps the tolerance from shrinking to nothing near the
                // origin.
                const double scale = std::max({1.0, std::fabs(point.x()), std::fabs(point.y())});
                double dx = point.x() - back.x();
                // As drawn, the longitude goes on past 180 by the worlds
                // the click lies beside the one PROJ folded it into.
                if (asDrawn && degrees && std::fabs(dx) > 1e-6 * scale) {
                    const double width = mapWorldWidth(*ct);
                    // Example in Web Mercator: a click at x 21037508 comes back as longitude
                    // -171.017, and the way back gives x -19037508. So dx is one world width,
                    // worlds is 1, the rest of dx is about 0 and the longitude becomes 188.983.
                    const double worlds = width > 0 ? std::round(dx / width) : 0.0;
                    dx -= worlds * width;
                    result.setX(result.x() + 360.0 * worlds);
                }
                // A remaining difference means the point is outside what the transform can
                // represent. A NaN fails these comparisons as well.
                ok = std::fabs(dx) <= 1e-6 * scale && std::fabs(back.y() - point.y()) <= 1e-6 * scale;
            } catch (const KaException&) {
                ok = false;
            }
        }
    }
    ok = ok && std::isfinite(result.x()) && std::isfinite(result.y());
    // Latitude is limited in both forms; only the longitude may run on when as drawn.
    if (ok && degrees)
        ok = (asDrawn || std::fabs(result.x()) <= 180.0) && std::fabs(result.y()) <= 90.0;
    if (!ok) {
        KaCore::log(KaLogWarn, QStringLiteral("[Map tool]:the point (%1, %2) lies outside the valid area of layer "
                                              "'%3'; nothing is stored")
                                   .arg(point.x(), 0, 'g', 17)
                                   .arg(point.y(), 0, 'g', 17)
                                   .arg(layer ? layer->name() : QString()));
        return false;
    }
    // A null out makes this a mere check. On failure out is left untouched.
    if (out)
        *out = result;
    return true;
}

bool KaMapActionEdit::mapToLayerSRSChecked(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                                           KaPointXY* out) const
{
    return snappedToLayer(layer, match, point, false, out);
}

bool KaMapActionEdit::mapToLayerSRSAsDrawn(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                                           KaPointXY* out) const
{
    return snappedToLayer(layer, match, point, true, out);
}

// The plain conversion comes first and must succeed, so a snap cannot bring in a point that would
// otherwise be refused. If any later condition fails, the converted point is still a good result.
bool KaMapActionEdit::snappedToLayer(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                                     bool asDrawn, KaPointXY* out) const
{
    KaPointXY converted;
    if (!mapToLayer(layer, point, asDrawn, &converted))
        return false;
    KaVectorLayer* source = match.layer();
    const KaSpatialReference* own = layer ? layer->spatialReference() : nullptr;
    const KaSpatialReference* other = source ? source->spatialReference() : nullptr;
    // The same layer qualifies even if it has no reference system.
    const bool sameSystem = source && (static_cast<KaLayer*>(source) == layer || (own && other && own->isSame(other)));
    // The vertex stands for the point only if the point is still exactly where the match put it.
    if (match.type() == KaPointLocator::Match::Vertex && point == match.point() && sameSystem) {
        std::unique_ptr<KaGeometry> geometry(source->geometry(match.featureID()));
        KaVertexId id;
        if (geometry && geometry->vertexIdFromIndex(match.vertexIndex(), id)) {
            const KaPoint vertex = geometry->vertexAt(id);
            // Only the vertex the conversion lands on, within rounding.
            const double scale = std::max({1.0, std::fabs(converted.x()), std::fabs(converted.y())});
            // At a coordinate of 500000 this allows 0.0005. A vertex stored at longitude -170 is
            // not taken for a point drawn at 190, so the drawing is not torn apart by a turn.
            if (std::fabs(vertex.x() - converted.x()) <= 1e-9 * scale
                && std::fabs(vertex.y() - converted.y()) <= 1e-9 * scale)
                converted = KaPointXY(vertex.x(), vertex.y());
        }
    }
    if (out)
        *out = converted;
    return true;
}

// Returns true when nothing needs folding, and false, with the geometry unchanged, when no whole
// number of turns fits it within +-180.
bool KaMapActionEdit::foldIntoWorld(const KaLayer* layer, KaGeometry* geometry)
{
    if (!geometry || !layer || !inDegrees(layer->spatialReference()))
        return true;
    const KaRectangle box = geometry->envelope();
    if (box.isNull() || (box.xMin() >= -180.0 && box.xMax() <= 180.0))
        return true;
    // The fewest turns that bring the east end within 180; the west end
    // must then be within -180 too.
    const double turns = std::ceil((box.xMax() - 180.0) / 360.0);
    // A box from 185 to 190 takes one turn and lands on -175 to -170. One from 175 to 185 also
    // takes one turn, but its west end would reach -185, so it is refused. Boxes to the west get
    // negative turns: -190 to -185 moves to 170 to 175.
    if (box.xMin() - 360.0 * turns < -180.0)
        return false;
    // All vertices shift by the same amount, which keeps the shape and leaves latitudes alone.
    geometry->transform(QTransform::fromTranslate(-360.0 * turns, 0.0));
    return true;
}
