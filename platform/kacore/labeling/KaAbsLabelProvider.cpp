/*
 * Turns a geometry in layer coordinates into the pixel anchor of a label. anchorFor picks one part
 * with labelPart, converts its vertices with toPixels, and fills the label's kind, point and shape
 * for a point, line or polygon. Geometry that leaves the output takes a further step: lines are
 * cut by longestRunInside before pointAlong takes their middle, and polygons are intersected with
 * the map through OGR. The helpers share no state and pass everything through their arguments.
 */
#include "KaAbsLabelProvider.h"

#include "KaCoordinateTransformation.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRenderContext.h"

#include <ogr_api.h>
#include <ogr_geometry.h>

#include <cmath>
#include <memory>

KaAbsLabelProvider::KaAbsLabelProvider(const QString& layerId, const QString& providerId)
    : m_layerId(layerId)
    , m_providerId(providerId)
{
}

KaAbsLabelProvider::~KaAbsLabelProvider() = default;

namespace
{
// The transform overwrites xs and ys, so callers pass working copies. Use out only when this
// returns true: a non-finite pixel ends the loop with the earlier points already stored.
bool toPixels(QVector<double>& xs, QVector<double>& ys, const KaRenderContext& context, QPolygonF& out)
{
    if (const KaCoordinateTransformation* transform = context.coordinateTransform()) {
        if (!transform->transformInPlace(xs.data(), ys.data(), nullptr, xs.size()))
            return false;
    }
    out.clear();
    out.reserve(xs.size());
    for (int i = 0; i < xs.size(); ++i) {
        const QPointF p = context.mapToPixel().locationToScreen(xs.at(i), ys.at(i));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
        out << p;
    }
    return true;
}

bool lineToPixels(const KaLineString* line, const KaRenderContext& context, QPolygonF& out)
{
    QVector<double> xs(line->numPoints()), ys(line->numPoints());
    for (int i = 0; i < line->numPoints(); ++i) {
        xs[i] = line->xAt(i);
        ys[i] = line->yAt(i);
    }
    return toPixels(xs, ys, context, out);
}

// Planar length in the geometry's own units, before any transform; 0 for fewer than two vertices.
double lineLength(const KaLineString* line)
{
    double length = 0;
    for (int i = 1; i < line->numPoints(); ++i)
        length += std::hypot(line->xAt(i) - line->xAt(i - 1), line->yAt(i) - line->yAt(i - 1));
    return length;
}

// The part that carries the label: the first point, the longest line, the
// polygon with the largest envelope.
const KaGeometry* labelPart(const KaGeometry* geometry)
{
    const KaGeometryCollection* collection = KaGeometryCollection::cast(geometry);
    if (!collection)
        return geometry;
    const KaGeometry* best = nullptr;
    // Starts below zero so that a part of size 0, such as a line whose vertices coincide, can
    // still be chosen.
    double bestSize = -1;
    for (int i = 0; i < collection->numGeometries(); ++i) {
        const KaGeometry* part = labelPart(collection->geometryN(i));
        if (!part || part->isEmpty())
            continue;
        double size = 0;
        if (auto* line = dynamic_cast<const KaLineString*>(part))
            size = lineLength(line);
        else if (dynamic_cast<const KaPolygon*>(part))
            size = part->envelope().width() * part->envelope().height();
        else if (!best)
            return part;
        // The strict comparison keeps the earlier of two equal parts. A point met after a line or
        // polygon has size 0 and cannot win, so a point is chosen only when it is the first
        // non-empty part.
        if (size > bestSize) {
            best = part;
            bestSize = size;
        }
    }
    return best;
}

// The map's output in pixels; empty when unknown.
QRectF visibleRect(const KaRenderContext& context)
{
    return QRectF(0, 0, context.mapToPixel().width(), context.mapToPixel().height());
}

// Liang-Barsky: cuts the segment a-b to the rectangle; false when no part
// of it lies inside.
bool clipSegment(const QRectF& rect, QPointF& a, QPointF& b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    // The kept piece is a + t * (b - a) for t0 <= t <= t1. With x from 0 to 100, a segment from x
    // = -50 to 150 gets t0 = 50/200 = 0.25 and t1 = 150/200 = 0.75, which gives x = 0 to 100.
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(), rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: no division is possible, and the segment is either wholly outside
        // it or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = a;
    // An end that needs no cut is left as it was; longestRunInside compares it with the vertex to
    // see whether the line left the map.
    if (t1 < 1)
        b = start + QPointF(dx, dy) * t1;
    if (t0 > 0)
        a = start + QPointF(dx, dy) * t0;
    return true;
}

// The longest stretch of the line that lies on the map; empty when none.
QPolygonF longestRunInside(const QPolygonF& line, const QRectF& rect)
{
    QPolygonF best, run;
    double bestLength = -1, runLength = 0;
    auto finish = [&] {
        if (run.size() >= 2 && runLength > bestLength) {
            best = run;
            bestLength = runLength;
        }
        run.clear();
        runLength = 0;
    };
    // On a 100 by 100 map, (10,50) (150,50) (150,80) (20,80) gives a run of length 90, a segment
    // outside, then a run of length 80; the first run is returned.
    for (int i = 1; i < line.size(); ++i) {
        QPointF a = line.at(i - 1), b = line.at(i);
        if (!clipSegment(rect, a, b)) {
            finish();
            continue;
        }
        if (run.isEmpty() || run.last() != a) {
            finish();
            run << a;
        }
        run << b;
        runLength += QLineF(a, b).length();
        if (b != line.at(i))
            finish();
    }
    finish();
    return best;
}

// The caller owns the new ring; addRingDirectly then passes it on to the polygon.
OGRLinearRing* ogrRing(const QPolygonF& ring)
{
    auto* out = new OGRLinearRing;
    for (const QPointF& p : ring)
        out->addPoint(p.x(), p.y());
    out->closeRings();
    return out;
}

// A point inside the part of the polygon that lies on the map, in pixels.
bool pointInsideVisiblePart(const KaPolygon* polygon, const QPolygonF& exterior, const KaRenderContext& context,
                            const QRectF& rect, QPointF* point)
{
    OGRPolygon shape;
    shape.addRingDirectly(ogrRing(exterior));
    for (int i = 0; i < polygon->numInteriorRing(); ++i) {
        QPolygonF hole;
        if (lineToPixels(polygon->interiorRing(i), context, hole) && hole.size() >= 3)
            shape.addRingDirectly(ogrRing(hole));
    }
    OGRPolygon map;
    map.addRingDirectly(ogrRing(QPolygonF(rect)));
    // Keeps GDAL quiet if the overlay fails on an invalid shape. The handler stack is global to
    // the thread's later calls, so the pop must come before any return.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    std::unique_ptr<OGRGeometry> part(shape.Intersection(&map));
    std::unique_ptr<OGRGeometry> inside(KaAbsGeometry::removeEmptyParts(part.get()) ? OGRGeometry::FromHandle(
                                            OGR_G_PointOnSurface(OGRGeometry::ToHandle(part.get())))
                                                                                    : nullptr);
    CPLPopErrorHandler();
    // On failure *point stays unchanged, and anchorFor relies on that.
    if (!inside || inside->IsEmpty() || wkbFlatten(inside->getGeometryType()) != wkbPoint)
        return false;
    *point = QPointF(inside->toPoint()->getX(), inside->toPoint()->getY());
    return true;
}

// Walks the segments, using up the target length. For (0,0) (10,0) (10,30) and 0.5 the target is
// 20 of 40: the first segment takes 10, and the second returns (10,0) + (0,30) * 10/30 = (10,10).
QPointF pointAlong(const QPolygonF& line, double fraction)
{
    double total = 0;
    for (int i = 1; i < line.size(); ++i)
        total += QLineF(line.at(i - 1), line.at(i)).length();
    double target = total * fraction;
    for (int i = 1; i < line.size(); ++i) {
        const double segment = QLineF(line.at(i - 1), line.at(i)).length();
        if (segment >= target && segment > 0)
            return line.at(i - 1) + (line.at(i) - line.at(i - 1)) * (target / segment);
        target -= segment;
    }
    // Reached when rounding leaves a remainder or the line has no length.
    return line.isEmpty() ? QPointF() : line.last();
}
}

// label.shape may already be changed when this returns false, so the label must not be used then.
bool KaAbsLabelProvider::anchorFor(const KaGeometry* geometry, const KaRenderContext& context, KaLabelFeature& label)
{
    const KaGeometry* part = geometry ? labelPart(geometry) : nullptr;
    if (!part || part->isEmpty())
        return false;
    if (auto* point = dynamic_cast<const KaPoint*>(part)) {
        QVector<double> xs{point->x()}, ys{point->y()};
        QPolygonF pixels;
        if (!toPixels(xs, ys, context, pixels))
            return false;
        label.kind = KaLabelFeature::PointLabel;
        label.point = pixels.first();
        return true;
    }
    if (auto* line = dynamic_cast<const KaLineString*>(part)) {
        if (line->numPoints() < 2 || !lineToPixels(line, context, label.shape))
            return false;
        // A line that leaves the map is labelled on its longest stretch on
        // the map: its middle may lie far outside.
        const QRectF visible = visibleRect(context);
        if (!visible.isEmpty() && !visible.contains(label.shape.boundingRect())) {
            const QPolygonF inside = longestRunInside(label.shape, visible);
            // With no stretch on the map the whole line stays as the shape.
            if (inside.size() >= 2)
                label.shape = inside;
        }
        label.kind = KaLabelFeature::LineLabel;
        // Taken after the cut, so that the middle is that of the visible stretch.
        label.point = pointAlong(label.shape, 0.5);
        return true;
    }
    if (auto* polygon = dynamic_cast<const KaPolygon*>(part)) {
        if (!polygon->exteriorRing() || !lineToPixels(polygon->exteriorRing(), context, label.shape))
            return false;
        const KaPoint inside = polygon->pointOnSurface();
        if (inside.isEmpty())
            return false;
        QVector<double> xs{inside.x()}, ys{inside.y()};
        QPolygonF pixels;
        if (!toPixels(xs, ys, context, pixels))
            return false;
        label.kind = KaLabelFeature::PolygonLabel;
        label.point = pixels.first();
        // A polygon whose point on surface lies off the map is labelled
        // inside its part on the map.
        const QRectF visible = visibleRect(context);
        // The result is ignored on purpose: without a better point the label keeps its point on
        // surface. The bounds test avoids the overlay for polygons that are clearly off the map.
        if (!visible.isEmpty() && !visible.contains(label.point) && visible.intersects(label.shape.boundingRect()))
            pointInsideVisiblePart(polygon, label.shape, context, visible, &label.point);
        return true;
    }
    return false;
}
