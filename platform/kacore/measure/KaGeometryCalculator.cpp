/*
 * Measures vertex sequences as geodesics on an ellipsoid or as planar figures. setSourceSRS() and
 * setEllipsoid() may come in either order; lineLength() and ringArea() take the geodesic path only
 * when there is both a semi-major axis and a usable source system. On that path toGeographic()
 * first turns the points into longitude and latitude. The geometry overloads reach lines and rings
 * through forEachSequence() and sum the results.
 */
#include "KaGeometryCalculator.h"

#include "KaCore.h"
#include "KaGeometry.h"
#include "KaGeometryCollection.h"
#include "KaPoint.h"
#include "KaSpatialReference.h"
#include "KaVertexId.h"

#include <geodesic.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>

// hasSource means the source can serve for geodesics, not merely that one was passed. For a
// geographic source toGeographic stays null and points are used as they are.
struct KaGeometryCalculator::Private
{
    std::unique_ptr<OGRCoordinateTransformation> toGeographic;
    bool sourceIsGeographic = false;
    bool hasSource = false;
};

KaGeometryCalculator::KaGeometryCalculator()
    : d(new Private)
{
}

KaGeometryCalculator::~KaGeometryCalculator() = default;

void KaGeometryCalculator::setSourceSRS(const KaSpatialReference* srs)
{
    d->toGeographic.reset();
    d->hasSource = srs && !srs->isNull() && srs->ogr();
    d->sourceIsGeographic = d->hasSource && srs->isGeographic();
    if (!d->hasSource || d->sourceIsGeographic)
        return;
    OGRSpatialReference source(*srs->ogr());
    // Fixes x as longitude and y as latitude on the geographic side. The geodesic calls below rely
    // on this; authority order, often latitude first, would swap them.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRSpatialReference> geographic(source.CloneGeogCS());
    // Clearing hasSource, here or when no transformation can be created, sends measurements down
    // the planar path even with an ellipsoid set.
    if (!geographic) {
        KaCore::log(KaLogWarn,
                    QStringLiteral("[Measure]:the reference system has no geographic base; measuring planar"));
        d->hasSource = false;
        return;
    }
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    d->toGeographic.reset(OGRCreateCoordinateTransformation(&source, geographic.get()));
    if (!d->toGeographic)
        d->hasSource = false;
}

bool KaGeometryCalculator::setEllipsoid(const QString& acronym)
{
    const QString text = acronym.trimmed();
    // Parsed into locals and stored only at the end, so an early false leaves the previous
    // ellipsoid whole.
    double a = 0, f = 0;
    if (text.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0) {
        a = 0;
    } else if (text.compare(QLatin1String("WGS84"), Qt::CaseInsensitive) == 0) {
        a = 6378137.0;
        f = 1.0 / 298.257223563;
    } else if (text.startsWith(QLatin1String("PARAM:"), Qt::CaseInsensitive)) {
        const QStringList parts = text.mid(6).split(QLatin1Char(':'));
        bool okA = false, okRf = false;
        const double pa = parts.value(0).toDouble(&okA);
        const double rf = parts.value(1).toDouble(&okRf);
        // A missing part reads as an empty string and fails to parse, and !(pa > 0) also rejects
        // NaN. An inverse flattening of 0 means a sphere: PARAM:6371000:0 gives f = 0.
        if (parts.size() != 2 || !okA || !okRf || !(pa > 0) || rf < 0)
            return false;
        a = pa;
        f = rf > 0 ? 1.0 / rf : 0.0;
    } else if (text.startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive)) {
        // A context of its own keeps the silenced log level away from other PROJ users in the
        // process.
        PJ_CONTEXT* ctx = proj_context_create();
        proj_log_level(ctx, PJ_LOG_NONE); // an unknown code is our caller's answer, not noise on stderr
        PJ* ellps =
            proj_create_from_database(ctx, "EPSG", text.mid(5).toUtf8().constData(), PJ_CATEGORY_ELLIPSOID, 0, nullptr);
        double semiMajor = 0, invFlattening = 0;
        int computed = 0;
        const bool ok =
            ellps && proj_ellipsoid_get_parameters(ctx, ellps, &semiMajor, nullptr, &computed, &invFlattening);
        if (ellps)
            proj_destroy(ellps);
        proj_context_destroy(ctx);
        if (!ok || !(semiMajor > 0))
            return false;
        a = semiMajor;
        f = invFlattening > 0 ? 1.0 / invFlattening : 0.0;
    } else
        return false;
    m_a = a;
    m_f = f;
    m_ellipsoid = text;
    return true;
}

QVector<KaPointXY> KaGeometryCalculator::toGeographic(const QVector<KaPointXY>& points) const
{
    if (!d->toGeographic)
        return points;
    QVector<double> x(points.size()), y(points.size());
    for (int i = 0; i < points.size(); ++i) {
        x[i] = points.at(i).x();
        y[i] = points.at(i).y();
    }
    // One success flag per point. Failed points are left out, so the result can be shorter than
    // the input; ringArea() therefore checks the count again.
    QVector<int> ok(points.size());
    d->toGeographic->Transform(points.size(), x.data(), y.data(), nullptr, ok.data());
    QVector<KaPointXY> out;
    out.reserve(points.size());
    for (int i = 0; i < points.size(); ++i) {
        if (ok.at(i))
            out << KaPointXY(x.at(i), y.at(i));
    }
    return out;
}

double KaGeometryCalculator::lineLength(const QVector<KaPointXY>& points) const
{
    if (points.size() < 2)
        return 0;
    double total = 0;
    if (m_a <= 0 || !d->hasSource) {
        for (int i = 1; i < points.size(); ++i)
            total += std::hypot(points.at(i).x() - points.at(i - 1).x(), points.at(i).y() - points.at(i - 1).y());
        return total;
    }
    const QVector<KaPointXY> geo = toGeographic(points);
    geod_geodesic g;
    geod_init(&g, m_a, m_f);
    for (int i = 1; i < geo.size(); ++i) {
        double s12 = 0;
        // Latitude comes before longitude, in degrees; the result is in metres because the
        // semi-major axis is.
        geod_inverse(&g, geo.at(i - 1).y(), geo.at(i - 1).x(), geo.at(i).y(), geo.at(i).x(), &s12, nullptr, nullptr);
        total += s12;
    }
    return total;
}

double KaGeometryCalculator::ringArea(const QVector<KaPointXY>& ring) const
{
    // Works on a copy so the closing vertex can go before the count is tested: A, B, A is left
    // with two points and gives 0.
    QVector<KaPointXY> points = ring;
    if (points.size() > 1 && points.first() == points.last())
        points.removeLast();
    if (points.size() < 3)
        return 0;
    if (m_a <= 0 || !d->hasSource) {
        // Shoelace sum, the modulo joining last to first: (0,0), (2,0), (2,2), (0,2) sums to 0 + 4
        // + 4 + 0 = 8, an area of 4.
        double sum = 0;
        for (int i = 0; i < points.size(); ++i) {
            const KaPointXY& p = points.at(i);
            const KaPointXY& q = points.at((i + 1) % points.size());
            sum += p.x() * q.y() - q.x() * p.y();
        }
        return std::fabs(sum) / 2;
    }
    const QVector<KaPointXY> geo = toGeographic(points);
    if (geo.size() < 3)
        return 0;
    QVector<double> lats(geo.size()), lons(geo.size());
    for (int i = 0; i < geo.size(); ++i) {
        lats[i] = geo.at(i).y();
        lons[i] = geo.at(i).x();
    }
    geod_geodesic g;
    geod_init(&g, m_a, m_f);
    double area = 0, perimeter = 0;
    geod_polygonarea(&g, lats.data(), lons.data(), geo.size(), &area, &perimeter);
    // PROJ signs the area by ring direction; dropping the sign lets measureArea() tell holes by
    // ring index alone.
    return std::fabs(area);
}

double KaGeometryCalculator::measureLength(const QVector<KaPointXY>& points) const
{
    return lineLength(points);
}

double KaGeometryCalculator::measureArea(const QVector<KaPointXY>& points) const
{
    return ringArea(points);
}

namespace
{
// Calls f(points, ring) for every vertex sequence of the simple parts of
// geometries whose kind is `kind`; ring is the ring index inside a polygon.
template <typename F>
void forEachSequence(const KaGeometry* g, KaWkbTypes::GeometryType kind, F f)
{
    if (!g || g->isEmpty())
        return;
    // Collections are opened before the kind is compared, so a mixed one contributes just its
    // matching members. f is copied at each level, so a callback must keep its sum by reference.
    if (const KaGeometryCollection* c = KaGeometryCollection::cast(const_cast<KaGeometry*>(g))) {
        for (int i = 0; i < c->numGeometries(); ++i)
            forEachSequence(c->geometryN(i), kind, f);
        return;
    }
    if (KaWkbTypes::geometryType(g->wkbType()) != kind)
        return;
    for (int part = 0; part < g->partCount(); ++part) {
        for (int ring = 0; ring < g->ringCount(part); ++ring) {
            QVector<KaPointXY> points;
            const int n = g->vertexCount(part, ring);
            points.reserve(n);
            for (int v = 0; v < n; ++v)
                points << g->vertexAt(KaVertexId(part, ring, v)).toPointXY();
            f(points, ring);
        }
    }
}
}

double KaGeometryCalculator::measureLength(const KaGeometry* geometry) const
{
    double total = 0;
    forEachSequence(geometry, KaWkbTypes::LineGeometry,
                    [&](const QVector<KaPointXY>& points, int) { total += lineLength(points); });
    return total;
}

double KaGeometryCalculator::measurePerimeter(const KaGeometry* geometry) const
{
    double total = 0;
    // Holes count too. lineLength() adds no closing segment, so a ring's last side is included
    // only when its last vertex repeats the first.
    forEachSequence(geometry, KaWkbTypes::PolygonGeometry,
                    [&](const QVector<KaPointXY>& points, int) { total += lineLength(points); });
    return total;
}

double KaGeometryCalculator::measureArea(const KaGeometry* geometry) const
{
    double total = 0;
    forEachSequence(geometry, KaWkbTypes::PolygonGeometry, [&](const QVector<KaPointXY>& points, int ring) {
        const double a = ringArea(points);
        total += ring == 0 ? a : -a; // holes are taken out
    });
    return std::fabs(total);
}

QString KaGeometryCalculator::formatDistance(double distance, int decimals, KaUnitTypes::DistanceUnit unit,
                                             bool keepBaseUnit)
{
    decimals = qMax(0, decimals);
    QString suffix;
    double value = distance;
    // Only metres are ever rescaled; for the other units the value is taken as already being in
    // that unit. An unlisted unit gives the bare number.
    switch (unit) {
    case KaUnitTypes::DistanceMeters: {
        // Decide on the rounded value so 999.999 m does not read "1000.00 m".
        const double rounded = QString::number(distance, 'f', decimals).toDouble();
        // The rounded value only picks the unit, and the output is formatted from the original
        // distance. With 2 decimals -1500 gives "-1.50 km".
        if (!keepBaseUnit && std::fabs(rounded) >= 1000.0) {
            value = distance / 1000.0;
            suffix = QStringLiteral(" km");
        } else
            suffix = QStringLiteral(" m");
        break;
    }
    case KaUnitTypes::DistanceKilometers:
        suffix = QStringLiteral(" km");
        break;
    case KaUnitTypes::DistanceDegrees:
        suffix = QStringLiteral("°");
        break;
    case KaUnitTypes::DistanceFeet:
        suffix = QStringLiteral(" ft");
        break;
    case KaUnitTypes::DistanceNauticalMiles:
        suffix = QStringLiteral(" NM");
        break;
    default:
        break;
    }
    return QString::number(value, 'f', decimals) + suffix;
}

QString KaGeometryCalculator::formatArea(double area, int decimals, KaUnitTypes::AreaUnit unit, bool keepBaseUnit)
{
    decimals = qMax(0, decimals);
    switch (unit) {
    case KaUnitTypes::AreaSquareMeters:
        // Unlike distances there is no threshold: without keepBaseUnit, 250000 at 2 decimals reads
        // "0.25 km²".
        if (keepBaseUnit)
            return QString::number(area, 'f', decimals) + QStringLiteral(" m²");
        return QString::number(area / 1.0e6, 'f', decimals) + QStringLiteral(" km²");
    case KaUnitTypes::AreaSquareKilometers:
        return QString::number(area, 'f', decimals) + QStringLiteral(" km²");
    case KaUnitTypes::AreaSquareDegrees:
        return QString::number(area, 'f', decimals) + QStringLiteral(" deg²");
    case KaUnitTypes::AreaHectares:
        return QString::number(area, 'f', decimals) + QStringLiteral(" ha");
    default:
        return QString::number(area, 'f', decimals);
    }
}
