#include "KaAbsLabelProvider.h"

#include "KaCoordinateTransformation.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRenderContext.h"

#include <cmath>

KaAbsLabelProvider::KaAbsLabelProvider(const QString& layerId, const QString& providerId)
    : m_layerId(layerId), m_providerId(providerId)
{
}

KaAbsLabelProvider::~KaAbsLabelProvider() = default;

namespace
{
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
        if (size > bestSize) {
            best = part;
            bestSize = size;
        }
    }
    return best;
}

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
    return line.isEmpty() ? QPointF() : line.last();
}
}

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
        label.kind = KaLabelFeature::LineLabel;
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
        return true;
    }
    return false;
}
