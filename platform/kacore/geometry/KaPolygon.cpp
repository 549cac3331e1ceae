/*
 * Manages the rings a polygon owns: the exterior through a unique_ptr, the holes as raw pointers
 * that need explicit deletion. The copy constructor clones each ring, and both assignment paths
 * build on it by copying first and then taking over the copy's rings. Dimension changes are passed
 * down so that rings and polygon agree. Without a non-empty exterior ring the polygon counts as
 * empty, and the sequence, OGR and WKT output then leave out the holes too.
 */
#include "KaPolygon.h"

#include <ogr_geometry.h>

KaPolygon::KaPolygon(const KaPolygon& other)
    : KaGeometry(other)
{
    if (other.m_exterior)
        m_exterior.reset(static_cast<KaLinearRing*>(other.m_exterior->clone()));
    for (const KaLinearRing* ring : other.m_interiors)
        m_interiors.append(static_cast<KaLinearRing*>(ring->clone()));
}

KaPolygon& KaPolygon::operator=(const KaPolygon& other)
{
    if (this != &other) {
        // The old rings go only once the clones exist. After clear() and the swap the copy holds
        // no rings, so its destructor deletes nothing that was taken over here.
        KaPolygon copy(other);
        KaGeometry::operator=(other);
        clear();
        m_exterior = std::move(copy.m_exterior);
        m_interiors.swap(copy.m_interiors);
    }
    return *this;
}

KaPolygon::~KaPolygon()
{
    qDeleteAll(m_interiors);
}

KaGeometry* KaPolygon::clone() const
{
    return new KaPolygon(*this);
}

KaWkbTypes::Type KaPolygon::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::Polygon, m_is3D, m_isMeasure);
}

bool KaPolygon::isEmpty() const
{
    return !m_exterior || m_exterior->isEmpty();
}

KaRectangle KaPolygon::envelope() const
{
    return m_exterior ? m_exterior->envelope() : KaRectangle();
}

void KaPolygon::setExteriorRing(KaLinearRing* ring)
{
    // Frees the previous exterior ring. setDimensions() then also brings existing holes to the new
    // ring's dimensions; a null ring leaves the flags as they are.
    m_exterior.reset(ring);
    if (ring)
        setDimensions(ring->is3D(), ring->isMeasure());
}

void KaPolygon::addInteriorRing(KaLinearRing* ring)
{
    if (!ring)
        return;
    // A hole adapts to the polygon, whereas an exterior ring makes the polygon adapt to it.
    static_cast<KaAbsGeometry*>(ring)->setDimensions(m_is3D, m_isMeasure);
    m_interiors.append(ring);
}

bool KaPolygon::removeInteriorRing(int index)
{
    if (index < 0 || index >= m_interiors.size())
        return false;
    // takeAt() only removes the pointer, so the ring is deleted here; pointers borrowed from
    // interiorRing() end with it, and later holes move down one index.
    delete m_interiors.takeAt(index);
    return true;
}

KaLinearRing* KaPolygon::interiorRing(int index) const
{
    return (index >= 0 && index < m_interiors.size()) ? m_interiors.at(index) : nullptr;
}

void KaPolygon::clear()
{
    m_exterior.reset();
    qDeleteAll(m_interiors);
    m_interiors.clear();
}

void KaPolygon::setDimensions(bool is3D, bool isMeasure)
{
    KaGeometry::setDimensions(is3D, isMeasure);
    if (m_exterior)
        static_cast<KaAbsGeometry*>(m_exterior.get())->setDimensions(is3D, isMeasure);
    for (KaLinearRing* ring : qAsConst(m_interiors))
        static_cast<KaAbsGeometry*>(ring)->setDimensions(is3D, isMeasure);
}

void KaPolygon::vertexSequences(QVector<VertexSequence>& out, int firstPart) const
{
    if (isEmpty())
        return;
    VertexSequence s;
    s.part = firstPart;
    s.isRing = true;
    s.line = m_exterior.get();
    out.append(s);
    for (int i = 0; i < m_interiors.size(); ++i) {
        // Number 0 belongs to the exterior ring, so the hole at index i is numbered i + 1.
        s.ring = i + 1;
        s.line = m_interiors[i];
        out.append(s);
    }
}

OGRGeometry* KaPolygon::createOGR() const
{
    auto* polygon = new OGRPolygon;
    if (!isEmpty()) {
        auto* exterior = new OGRLinearRing;
        m_exterior->fillOGR(exterior);
        // addRingDirectly() hands the ring over to the OGR polygon, so nothing is deleted here.
        polygon->addRingDirectly(exterior);
        for (const KaLinearRing* ring : m_interiors) {
            auto* interior = new OGRLinearRing;
            ring->fillOGR(interior);
            polygon->addRingDirectly(interior);
        }
    }
    polygon->set3D(m_is3D);
    polygon->setMeasured(m_isMeasure);
    return polygon;
}

void KaPolygon::writeWktBody(QString& out, int precision, bool withZ, bool withM) const
{
    if (isEmpty()) {
        out += QLatin1String("EMPTY");
        return;
    }
    out += QLatin1Char('(');
    m_exterior->writeCoordinates(out, precision, withZ, withM);
    for (const KaLinearRing* ring : m_interiors) {
        out += QLatin1Char(',');
        ring->writeCoordinates(out, precision, withZ, withM);
    }
    out += QLatin1Char(')');
}

bool KaPolygon::assignContent(const KaGeometry& other)
{
    const auto* polygon = dynamic_cast<const KaPolygon*>(&other);
    if (!polygon)
        return false;
    // There is no self check, so the copy has to come before clear(): passing this polygon itself
    // would otherwise lose its rings.
    KaPolygon copy(*polygon);
    clear();
    m_exterior = std::move(copy.m_exterior);
    m_interiors.swap(copy.m_interiors);
    m_is3D = polygon->m_is3D;
    m_isMeasure = polygon->m_isMeasure;
    return true;
}
