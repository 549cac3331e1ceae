/*
 * Implements a geometry that owns a list of heap-allocated parts and answers for the whole by
 * walking them in order. Copying clones the parts, so the copy has its own. Dimensions are pushed
 * down from the collection to its parts, while the reference-system tag stays on the collection.
 * Subclasses adapt it through virtual hooks that accept parts, create the OGR container and decide
 * on type words.
 */
#include "KaGeometryCollection.h"

#include <ogr_geometry.h>

#include <memory>

KaGeometryCollection::KaGeometryCollection(const KaGeometryCollection& other)
    : KaGeometry(other)
{
    for (const KaGeometry* part : other.m_parts)
        m_parts.append(part->clone());
}

KaGeometryCollection& KaGeometryCollection::operator=(const KaGeometryCollection& other)
{
    if (this != &other) {
        // Clone and copy the base before clearing: other may itself be nested in this collection
        // and die with the old parts.
        QVector<KaGeometry*> parts;
        for (const KaGeometry* part : other.m_parts)
            parts.append(part->clone());
        KaGeometry::operator=(other);
        clear();
        m_parts = parts;
    }
    return *this;
}

KaGeometryCollection::~KaGeometryCollection()
{
    qDeleteAll(m_parts);
}

KaGeometryCollection* KaGeometryCollection::cast(KaAbsGeometry* geometry)
{
    return dynamic_cast<KaGeometryCollection*>(geometry);
}

const KaGeometryCollection* KaGeometryCollection::cast(const KaAbsGeometry* geometry)
{
    return dynamic_cast<const KaGeometryCollection*>(geometry);
}

KaGeometry* KaGeometryCollection::clone() const
{
    return new KaGeometryCollection(*this);
}

KaWkbTypes::Type KaGeometryCollection::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::GeometryCollection, m_is3D, m_isMeasure);
}

// A collection holding nothing but empty parts is empty too, so true does not mean numGeometries()
// is 0.
bool KaGeometryCollection::isEmpty() const
{
    for (const KaGeometry* part : m_parts) {
        if (!part->isEmpty())
            return false;
    }
    return true;
}

KaRectangle KaGeometryCollection::envelope() const
{
    KaRectangle box;
    for (const KaGeometry* part : m_parts)
        box.combine(part->envelope());
    return box;
}

KaGeometry* KaGeometryCollection::geometryN(int index) const
{
    return (index >= 0 && index < m_parts.size()) ? m_parts.at(index) : nullptr;
}

// Overrides must refuse null as well, since addGeometry dereferences the pointer once it is
// accepted.
bool KaGeometryCollection::acceptsPart(const KaGeometry* geometry) const
{
    return geometry != nullptr;
}

bool KaGeometryCollection::addGeometry(KaGeometry* geometry)
{
    // Owned from here on, so the early return deletes a refused part.
    std::unique_ptr<KaGeometry> part(geometry);
    if (!acceptsPart(geometry))
        return false;
    if (m_parts.isEmpty())
        KaGeometry::setDimensions(geometry->is3D(), geometry->isMeasure());
    // Later parts adapt to the collection: after a 3D first part, a plain 2D one is switched to
    // 3D.
    static_cast<KaAbsGeometry*>(geometry)->setDimensions(m_is3D, m_isMeasure);
    // The parts carry no tag of their own: the collection's applies.
    geometry->assignSpatialReference(nullptr);
    m_parts.append(part.release());
    return true;
}

bool KaGeometryCollection::removeGeometry(int index)
{
    if (index < 0 || index >= m_parts.size())
        return false;
    // The parts behind it move down by one index.
    delete m_parts.takeAt(index);
    return true;
}

void KaGeometryCollection::clear()
{
    qDeleteAll(m_parts);
    m_parts.clear();
}

void KaGeometryCollection::setDimensions(bool is3D, bool isMeasure)
{
    KaGeometry::setDimensions(is3D, isMeasure);
    // The cast reaches the protected method through the root class, which has this class as a
    // friend.
    for (KaGeometry* part : qAsConst(m_parts))
        static_cast<KaAbsGeometry*>(part)->setDimensions(is3D, isMeasure);
}

void KaGeometryCollection::vertexSequences(QVector<VertexSequence>& out, int firstPart) const
{
    // Numbering continues from firstPart through nested collections. From 0, a nested multi-point
    // with two points takes 0 and 1, a part that adds no sequence uses up 2, and the next starts
    // at 3.
    int part = firstPart;
    for (const KaGeometry* geometry : m_parts) {
        const int before = out.size();
        static_cast<const KaAbsGeometry*>(geometry)->vertexSequences(out, part);
        // Every part takes at least one number, so part numbers of simple
        // multi geometries equal the part indexes.
        part = out.size() > before ? out.last().part + 1 : part + 1;
    }
}

OGRGeometry* KaGeometryCollection::createEmptyOGR() const
{
    return new OGRGeometryCollection;
}

OGRGeometry* KaGeometryCollection::createOGR() const
{
    std::unique_ptr<OGRGeometry> result(createEmptyOGR());
    auto* collection = result->toGeometryCollection();
    for (const KaGeometry* part : m_parts) {
        if (collection->addGeometryDirectly(static_cast<const KaAbsGeometry*>(part)->createOGR()) != OGRERR_NONE)
            return nullptr;
    }
    // Set last because OGR passes the flags on to the members; a collection without parts keeps
    // its dimensions this way too.
    collection->set3D(m_is3D);
    collection->setMeasured(m_isMeasure);
    return result.release();
}

void KaGeometryCollection::writeWktBody(QString& out, int precision, bool withZ, bool withM) const
{
    // Only a missing part list gives EMPTY here; a single empty point is written as "(POINT
    // EMPTY)".
    if (m_parts.isEmpty()) {
        out += QLatin1String("EMPTY");
        return;
    }
    QString suffix;
    if (withZ && withM)
        suffix = QStringLiteral(" ZM");
    else if (withZ)
        suffix = QStringLiteral(" Z");
    else if (withM)
        suffix = QStringLiteral(" M");
    out += QLatin1Char('(');
    for (int i = 0; i < m_parts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const KaAbsGeometry* part = m_parts[i];
        // wktTypeStr() has no dimension suffix, hence the addition: "(POINT Z (1 2 3))" with type
        // words, "((1 2 3))" without.
        if (writesPartTypes())
            out += part->wktTypeStr() + suffix + QLatin1Char(' ');
        part->writeWktBody(out, precision, withZ, withM);
    }
    out += QLatin1Char(')');
}

bool KaGeometryCollection::assignContent(const KaGeometry& other)
{
    const auto* collection = dynamic_cast<const KaGeometryCollection*>(&other);
    // The cast also matches multi classes, so the flat types must agree; dimensions may differ and
    // are taken over below.
    if (!collection || KaWkbTypes::flatType(collection->wkbType()) != KaWkbTypes::flatType(wkbType()))
        return false;
    // Cloning before clear() keeps this correct even when other is this object. The
    // reference-system tag is left alone.
    QVector<KaGeometry*> parts;
    for (const KaGeometry* part : collection->m_parts)
        parts.append(part->clone());
    clear();
    m_parts = parts;
    m_is3D = collection->m_is3D;
    m_isMeasure = collection->m_isMeasure;
    return true;
}
