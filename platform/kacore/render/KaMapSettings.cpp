/*
 * Keeps centre, resolution, output size and rotation as the state of a map view and derives the
 * transform and extents from them. Setters that change these go through update, which rebuilds the
 * transform first because the rotated extent is computed with it. A new size keeps centre and
 * resolution, so setOutputSize belongs before setExtent if the extent is to fit the output.
 */
#include "KaMapSettings.h"

#include "KaSpatialReference.h"

#include <cmath>

KaMapSettings::KaMapSettings() = default;

KaMapSettings::KaMapSettings(const KaMapSettings& other)
{
    *this = other;
}

KaMapSettings& KaMapSettings::operator=(const KaMapSettings& other)
{
    if (this == &other)
        return *this;
    m_requestedExtent = other.m_requestedExtent;
    m_visibleExtent = other.m_visibleExtent;
    m_mapExtent = other.m_mapExtent;
    m_center = other.m_center;
    m_size = other.m_size;
    m_dpr = other.m_dpr;
    m_rotation = other.m_rotation;
    m_mapUnitsPerPixel = other.m_mapUnitsPerPixel;
    // Cloned rather than copied as a pointer, since each object releases its own. The derived
    // members are copied as they stand, without update.
    setDestinationSrs(other.m_srs);
    m_layers = other.m_layers;
    m_mapToPixel = other.m_mapToPixel;
    m_background = other.m_background;
    m_selection = other.m_selection;
    return *this;
}

KaMapSettings::~KaMapSettings()
{
    if (m_srs)
        m_srs->release();
}

void KaMapSettings::setDestinationSrs(const KaSpatialReference* srs)
{
    if (srs == m_srs)
        return;
    // Clones share the definition, so a copy is cheap.
    KaSpatialReference* copy = srs ? srs->clone() : nullptr;
    if (m_srs)
        m_srs->release();
    m_srs = copy;
}

void KaMapSettings::setExtent(const KaRectangle& extent)
{
    if (extent.isNull())
        return;
    m_requestedExtent = extent;
    const double w = m_size.width() > 0 ? m_size.width() : 1;
    const double h = m_size.height() > 0 ? m_size.height() : 1;
    // The larger ratio shows the whole extent: 1000 x 500 units on 500 x 500 pixels give max(2, 1)
    // = 2, so 1000 x 1000 units are visible.
    const double mupp = std::max(extent.width() / w, extent.height() / h);
    m_center = extent.center();
    // A degenerate rectangle only moves the centre.
    if (mupp > 0)
        m_mapUnitsPerPixel = mupp;
    update();
}

void KaMapSettings::setCenterAndResolution(const KaPointXY& center, double mapUnitsPerPixel)
{
    // Each value is checked on its own: an empty centre, or a resolution that is not positive and
    // finite, leaves the previous one in place.
    if (!center.isEmpty())
        m_center = center;
    if (mapUnitsPerPixel > 0 && std::isfinite(mapUnitsPerPixel))
        m_mapUnitsPerPixel = mapUnitsPerPixel;
    update();
}

void KaMapSettings::setOutputSize(const QSize& size)
{
    m_size = size;
    update();
}

// Needs no update, because the transform and extents are kept in logical pixels.
void KaMapSettings::setDevicePixelRatio(double ratio)
{
    if (ratio > 0)
        m_dpr = ratio;
}

void KaMapSettings::setRotation(double degrees)
{
    m_rotation = degrees;
    update();
}

void KaMapSettings::update()
{
    m_mapToPixel = KaMapToPixel(m_mapUnitsPerPixel, m_center, m_size.width(), m_size.height(), m_rotation);
    if (m_mapUnitsPerPixel <= 0 || m_center.isEmpty()) {
        m_visibleExtent = KaRectangle();
        m_mapExtent = KaRectangle();
        return;
    }
    const double halfW = m_size.width() * m_mapUnitsPerPixel / 2;
    const double halfH = m_size.height() * m_mapUnitsPerPixel / 2;
    m_visibleExtent =
        KaRectangle(m_center.x() - halfW, m_center.y() - halfH, m_center.x() + halfW, m_center.y() + halfH);
    if (m_rotation == 0) {
        m_mapExtent = m_visibleExtent;
        return;
    }
    // The box spans the four screen corners taken back to the map: a quarter turn of 200 x 100
    // pixels at 1 unit each gives 100 x 200 units.
    KaRectangle box;
    const QPointF corners[] = {QPointF(0, 0), QPointF(m_size.width(), 0), QPointF(0, m_size.height()),
                               QPointF(m_size.width(), m_size.height())};
    for (const QPointF& corner : corners)
        box.combine(m_mapToPixel.screenToLocation(corner));
    m_mapExtent = box;
}

double KaMapSettings::metresPerMapUnit(const KaSpatialReference* srs)
{
    if (!srs || srs->isNull())
        return 1.0;
    if (srs->isGeographic())
        return KaUnitTypes::METRES_PER_DEGREE;
    const double factor = KaUnitTypes::unitToUnitFactor(srs->mapUnit(), KaUnitTypes::DistanceMeters);
    // A factor of zero or less becomes 1, as mapUnitsPerPixelForScale divides by the result.
    return factor > 0 ? factor : 1.0;
}

double KaMapSettings::scale() const
{
    // A pixel counts as 1/96 inch of 0.0254 m, so 1 metre per pixel gives about 1:3780, whatever
    // the device pixel ratio.
    return m_mapUnitsPerPixel * metresPerMapUnit(m_srs) * 96.0 / 0.0254;
}

double KaMapSettings::mapUnitsPerPixelForScale(double scale, const KaSpatialReference* srs)
{
    return scale * 0.0254 / 96.0 / metresPerMapUnit(srs);
}

KaUnitTypes::DistanceUnit KaMapSettings::mapUnits() const
{
    if (!m_srs || m_srs->isNull())
        return KaUnitTypes::DistanceUnknownUnit;
    return m_srs->mapUnit();
}

bool KaMapSettings::hasSameGeometry(const KaMapSettings& other) const
{
    // Two unset systems count as equal, one set and one unset do not. The numbers below are
    // compared exactly, so even a tiny pan makes a difference.
    const bool sameSrs = (!m_srs && !other.m_srs) || (m_srs && other.m_srs && m_srs->isSame(other.m_srs));
    return sameSrs && m_size == other.m_size && m_dpr == other.m_dpr && m_rotation == other.m_rotation
           && m_mapUnitsPerPixel == other.m_mapUnitsPerPixel && m_center.x() == other.m_center.x()
           && m_center.y() == other.m_center.y();
}

bool KaMapSettings::hasValidSettings() const
{
    return m_size.width() > 0 && m_size.height() > 0 && m_mapUnitsPerPixel > 0 && !m_center.isEmpty();
}
