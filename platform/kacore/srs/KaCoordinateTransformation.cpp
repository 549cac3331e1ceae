#include "KaCoordinateTransformation.h"

#include "KaCore.h"
#include "KaException.h"
#include "KaSpatialReference.h"
#include "KaSpatialReference_p.h"

#include <cpl_error.h>
#include <proj.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

QString projMessage(int code)
{
    if (code == 0)
        return QStringLiteral("the result is not finite");
    const char* text = proj_context_errno_string(nullptr, code);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(code);
}

std::atomic<int> g_created{0};
std::atomic<int> g_cloned{0};
std::atomic<std::uint64_t> g_lastPairId{0};
} // namespace

int KaCoordinateTransformation::createdCount()
{
    return g_created.load();
}

int KaCoordinateTransformation::clonedCount()
{
    return g_cloned.load();
}

KaCoordinateTransformation::~KaCoordinateTransformation()
{
    delete m_source;
    delete m_destination;
}

KaCoordinateTransformation* KaCoordinateTransformation::create(const KaSpatialReference* from,
                                                               const KaSpatialReference* to,
                                                               const KaCoordinateTransformOptions& options)
{
    if (!from || !to || from->isNull() || to->isNull())
        return nullptr;

    OGRCoordinateTransformationOptions ogrOptions;
    const KaRectangle aoi = options.areaOfInterest();
    if (!aoi.isNull())
        ogrOptions.SetAreaOfInterest(aoi.xMin(), aoi.yMin(), aoi.xMax(), aoi.yMax());

    OGRCoordinateTransformation* ct = nullptr;
    {
        // OGR copies both systems; hold their locks (in address order) meanwhile.
        KaSpatialReferencePrivate* a = from->d.data();
        KaSpatialReferencePrivate* b = to->d.data();
        if (b < a)
            std::swap(a, b);
        std::unique_lock<std::mutex> lockA(a->mutex);
        std::unique_lock<std::mutex> lockB;
        if (a != b)
            lockB = std::unique_lock<std::mutex>(b->mutex);
        QuietErrors quiet;
        ct = OGRCreateCoordinateTransformation(&from->d->srs, &to->d->srs, ogrOptions);
    }
    if (!ct) {
        KaCore::log(KaLogWarn, QStringLiteral("[CoordinateTransformation]:create: no operation from \"%1\" to \"%2\"")
                                   .arg(from->name(), to->name()));
        return nullptr;
    }

    ++g_created;
    auto* result = new KaCoordinateTransformation;
    result->m_source = from->clone();
    result->m_destination = to->clone();
    result->m_options = options;
    result->m_forward.reset(ct);
    result->m_pairId = ++g_lastPairId;

    result->m_degreesToWebMercator = options.areaOfInterest().isNull() && from->authorityCode() == QLatin1String("4326")
                                     && to->authorityCode() == QLatin1String("3857");

    // Validity: the centre of the source's area of use must transform.
    result->m_isValid = true;
    double west = 0, south = 0, east = 0, north = 0;
    if (from->areaOfUse(&west, &south, &east, &north)) {
        double lon = (west + east) / 2.0;
        if (west > east) // the area crosses the antimeridian
            lon = std::remainder((west + east + 360.0) / 2.0, 360.0);
        double x = lon;
        double y = (south + north) / 2.0;
        OGRSpatialReference lonLat;
        lonLat.SetWellKnownGeogCS("WGS84");
        lonLat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        QuietErrors quiet;
        std::unique_ptr<OGRCoordinateTransformation> toSource;
        {
            std::lock_guard<std::mutex> locker(from->d->mutex);
            toSource.reset(OGRCreateCoordinateTransformation(&lonLat, &from->d->srs));
        }
        result->m_isValid = toSource && toSource->Transform(1, &x, &y) && result->transformInPlace(&x, &y, nullptr, 1);
    }
    return result;
}

OGRCoordinateTransformation* KaCoordinateTransformation::direction(bool inverse) const
{
    if (!inverse)
        return m_forward.get();
    if (!m_inverse) {
        QuietErrors quiet;
        m_inverse.reset(m_forward->GetInverse());
    }
    return m_inverse.get();
}

KaPointXY KaCoordinateTransformation::transform(const KaPointXY& point, bool inverse) const
{
    return transform(point.x(), point.y(), inverse);
}

KaPointXY KaCoordinateTransformation::transform(double x, double y, bool inverse) const
{
    OGRCoordinateTransformation* ct = direction(inverse);
    if (!ct)
        throw KaException(QStringLiteral("no inverse transformation"));
    const double inX = x;
    const double inY = y;
    int error = 0;
    {
        QuietErrors quiet;
        if (!ct->TransformWithErrorCodes(1, &x, &y, nullptr, nullptr, &error) && error == 0)
            error = PROJ_ERR_COORD_TRANSFM;
    }
    if (error != 0 || !std::isfinite(x) || !std::isfinite(y)) {
        throw KaException(QStringLiteral("cannot transform point (%1, %2): %3")
                              .arg(inX, 0, 'g', 17)
                              .arg(inY, 0, 'g', 17)
                              .arg(projMessage(error)));
    }
    return KaPointXY(x, y);
}

namespace
{
// Whether the box's middle row runs through a whole turn of longitude in the
// geographic target of ct: GDAL reads a box wider than the world as the few
// degrees left over. Steps stay well below half a turn.
bool spansEveryLongitude(OGRCoordinateTransformation* ct, const KaRectangle& box)
{
    constexpr int kSteps = 64;
    std::vector<double> x(kSteps + 1), y(kSteps + 1, (box.yMin() + box.yMax()) / 2);
    std::vector<int> errors(kSteps + 1, 0);
    for (int i = 0; i <= kSteps; ++i)
        x[size_t(i)] = box.xMin() + (box.xMax() - box.xMin()) * i / kSteps;
    {
        QuietErrors quiet;
        ct->TransformWithErrorCodes(size_t(kSteps + 1), x.data(), y.data(), nullptr, nullptr, errors.data());
    }
    bool started = false;
    double previous = 0, run = 0, low = 0, high = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double lon = x[size_t(i)];
        if (errors[size_t(i)] != 0 || !std::isfinite(lon))
            continue;
        if (started) {
            double step = lon - previous;
            step -= 360.0 * std::round(step / 360.0);
            run += step;
            low = std::min(low, run);
            high = std::max(high, run);
        }
        started = true;
        previous = lon;
    }
    return high - low >= 360.0;
}
}

KaRectangle KaCoordinateTransformation::sourceDomain(bool inverse) const
{
    const int which = inverse ? 1 : 0;
    if (m_domainKnown[which])
        return m_domains[which];
    m_domainKnown[which] = true;
    const KaSpatialReference* srs = inverse ? m_destination : m_source;
    double west = 0, south = 0, east = 0, north = 0;
    if (!srs || !srs->areaOfUse(&west, &south, &east, &north))
        return m_domains[which];
    if (west > east) { // the area crosses the antimeridian
        west = -180.0;
        east = 180.0;
    }
    OGRSpatialReference lonLat;
    lonLat.SetWellKnownGeogCS("WGS84");
    lonLat.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    QuietErrors quiet;
    std::unique_ptr<OGRCoordinateTransformation> toSource;
    {
        std::lock_guard<std::mutex> locker(srs->d->mutex);
        toSource.reset(OGRCreateCoordinateTransformation(&lonLat, &srs->d->srs));
    }
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (toSource && toSource->TransformBounds(west, south, east, north, &xmin, &ymin, &xmax, &ymax, 21)
        && std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax) && xmin < xmax
        && ymin < ymax)
        m_domains[which] = KaRectangle(xmin, ymin, xmax, ymax);
    return m_domains[which];
}

KaRectangle KaCoordinateTransformation::transformBoundingBox(const KaRectangle& box, bool inverse) const
{
    if (box.isNull())
        return KaRectangle();
    OGRCoordinateTransformation* ct = direction(inverse);
    if (!ct)
        throw KaException(QStringLiteral("no inverse transformation"));
    const KaSpatialReference* target = inverse ? m_source : m_destination;
    const bool geographic = target && target->isGeographic();
    KaRectangle request = box;
    const KaRectangle domain = geographic ? sourceDomain(inverse) : KaRectangle();
    if (!domain.isNull()) {
        // GDAL walks a box that crosses the antimeridian once per world: a
        // view zoomed far out took it seconds, or for ever. The domain with a
        // world's margin on every side already holds every longitude.
        const double w = domain.xMax() - domain.xMin();
        const double h = domain.yMax() - domain.yMin();
        const double x0 = std::max(box.xMin(), domain.xMin() - w);
        const double y0 = std::max(box.yMin(), domain.yMin() - h);
        const double x1 = std::min(box.xMax(), domain.xMax() + w);
        const double y1 = std::min(box.yMax(), domain.yMax() + h);
        if (!(x0 <= x1) || !(y0 <= y1))
            throw KaException(
                QStringLiteral("rectangle %1 lies outside the reference system's area").arg(box.toString()));
        request = KaRectangle(x0, y0, x1, y1, false);
    }
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool ok;
    {
        QuietErrors quiet;
        ok = ct->TransformBounds(request.xMin(), request.yMin(), request.xMax(), request.yMax(), &xmin, &ymin, &xmax,
                                 &ymax, 21);
    }
    if (!ok || !std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax))
        throw KaException(QStringLiteral("cannot transform rectangle %1").arg(box.toString()));
    if (geographic && (xmin > xmax || spansEveryLongitude(ct, request))) {
        // The box crosses the antimeridian of a geographic target (GDAL gives
        // that as xmin > xmax) or is wider than the world: it covers every
        // longitude there, not the degrees between its edges.
        xmin = -180.0;
        xmax = 180.0;
    } else if (xmin > xmax) {
        std::swap(xmin, xmax);
    }
    return KaRectangle(xmin, ymin, xmax, ymax, false);
}

namespace
{
// Longitude and latitude in degrees to web Mercator metres, each step as
// PROJ takes it (degrees to radians by its factor, then the spherical
// Mercator on WGS 84's semi-major axis), so the results are the same to the
// bit; tst_srs_web_mercator compares them over the range taken. False,
// with nothing changed, when a point lies outside that range: PROJ then
// does the whole call (wrapping, poles, errors).
bool degreesToWebMercator(double* x, double* y, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!(std::fabs(x[i]) <= 180.0 && std::fabs(y[i]) <= 89.0))
            return false;
    }
    const double toRadians = 0.017453292519943296; // PROJ's factor for "deg"
    const double a = 6378137.0;
    for (int i = 0; i < count; ++i) {
        x[i] = a * (x[i] * toRadians);
        y[i] = a * std::asinh(std::tan(y[i] * toRadians));
    }
    return true;
}
} // namespace

bool KaCoordinateTransformation::transformInPlace(double* x, double* y, double* z, int count, bool inverse) const
{
    if (count <= 0)
        return true;
    // PROJ's pipeline costs several times this arithmetic per point, for a
    // layer file in degrees drawn on a web map most of a draw's work.
    if (!inverse && m_degreesToWebMercator && x && y && degreesToWebMercator(x, y, count))
        return true;
    OGRCoordinateTransformation* ct = direction(inverse);
    if (!ct || !x || !y)
        return false;
    std::vector<int> errors(size_t(count), 0);
    bool ok;
    {
        QuietErrors quiet;
        ok = ct->TransformWithErrorCodes(size_t(count), x, y, z, nullptr, errors.data());
    }
    for (int i = 0; ok && i < count; ++i)
        ok = errors[size_t(i)] == 0 && std::isfinite(x[i]) && std::isfinite(y[i]);
    return ok;
}

void KaCoordinateTransformation::prepareBoxes() const
{
    for (const bool inverse : {false, true}) {
        direction(inverse);
        const KaSpatialReference* target = inverse ? m_source : m_destination;
        if (target && target->isGeographic())
            sourceDomain(inverse);
    }
}

KaCoordinateTransformation* KaCoordinateTransformation::clone() const
{
    std::unique_ptr<OGRCoordinateTransformation> forward;
    std::unique_ptr<OGRCoordinateTransformation> inverse;
    {
        QuietErrors quiet;
        forward.reset(m_forward->Clone());
        if (m_inverse)
            inverse.reset(m_inverse->Clone());
    }
    if (!forward || (m_inverse && !inverse)) {
        // Set up afresh from the systems: the same pair.
        KaCoordinateTransformation* made = create(m_source, m_destination, m_options);
        if (made)
            made->m_pairId = m_pairId;
        return made;
    }
    ++g_cloned;
    auto* result = new KaCoordinateTransformation;
    result->m_source = m_source->clone();
    result->m_destination = m_destination->clone();
    result->m_options = m_options;
    result->m_forward = std::move(forward);
    result->m_inverse = std::move(inverse);
    for (int i = 0; i < 2; ++i) {
        result->m_domains[i] = m_domains[i];
        result->m_domainKnown[i] = m_domainKnown[i];
    }
    result->m_pairId = m_pairId;
    result->m_isValid = m_isValid;
    result->m_degreesToWebMercator = m_degreesToWebMercator;
    return result;
}
