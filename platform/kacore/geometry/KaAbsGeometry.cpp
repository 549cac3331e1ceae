/*
 * Flattens a geometry into a list of vertex sequences, one for a point, line or ring, and counts,
 * addresses, edits and transforms vertices by walking that list. The sequences point at the
 * geometry's own points and lines, so a change made through them lands in the geometry; the list
 * is gathered anew in each call and not kept. Topology checks, predicates, distance and centroid
 * work differently: they ask a temporary OGR copy stripped of empty parts. Reading WKT or WKB
 * parses a new geometry and then takes over its content.
 */
#include "KaAbsGeometry.h"

#include "KaCore.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMultiPoint.h"
#include "KaPoint.h"
#include "KaWkbCodec.h"

#include <QTransform>

#include <ogr_api.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>
#include <memory>

int KaAbsGeometry::VertexSequence::count() const
{
    if (point)
        return 1;
    return line ? line->numPoints() : 0;
}

// A collection hands out its children by index. Other geometries have no children and stand for
// themselves, which fits the single step geometries() gives them.
const KaAbsGeometry* KaAbsGeometry::GeometriesIterator::operator*() const
{
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(m_owner))
        return collection->geometryN(m_index);
    return m_owner;
}

// Copies the dimension flags and the spatial reference only; no coordinates are touched here.
KaAbsGeometry& KaAbsGeometry::operator=(const KaAbsGeometry& other)
{
    if (this != &other) {
        m_is3D = other.m_is3D;
        m_isMeasure = other.m_isMeasure;
        assignSpatialReference(other.m_srs);
    }
    return *this;
}

KaWkbTypes::GeometryType KaAbsGeometry::geometryType() const
{
    return KaWkbTypes::geometryType(wkbType());
}

QString KaAbsGeometry::geometryTypeStr() const
{
    return KaWkbTypes::toString(wkbType());
}

// The flat type carries no Z or M, so asWkt can append its own dimension suffix without doubling
// it.
QString KaAbsGeometry::wktTypeStr() const
{
    return KaWkbTypes::toString(KaWkbTypes::flatType(wkbType())).toUpper();
}

void KaAbsGeometry::setDimensions(bool is3D, bool isMeasure)
{
    m_is3D = is3D;
    m_isMeasure = isMeasure;
}

// Goes from cheap to costly and stops at the first failure: emptiness, then the structure of each
// sequence, then OGR's topology test unless quick is set. Both out parameters may be null and are
// written only on failure. For a bad ring or line, where receives its first vertex; for the other
// failures it receives a default point.
bool KaAbsGeometry::isValid(bool quick, QString* reason, KaPointXY* where) const
{
    auto fail = [&](const QString& text, const KaPointXY& at) {
        if (reason)
            *reason = text;
        if (where)
            *where = at;
        return false;
    };
    if (isEmpty())
        return fail(QStringLiteral("empty geometry"), KaPointXY());

    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (s.point) {
            if (!std::isfinite(s.point->x()) || !std::isfinite(s.point->y()))
                return fail(QStringLiteral("point without finite coordinates"), KaPointXY());
            continue;
        }
        const int n = s.line->numPoints();
        const KaPointXY first = n > 0 ? KaPointXY(s.line->xAt(0), s.line->yAt(0)) : KaPointXY();
        if (s.isRing) {
            // The closing vertex repeats the first, so even a triangle takes 4.
            if (n < 4)
                return fail(QStringLiteral("ring %1 of part %2 has fewer than 4 vertices").arg(s.ring).arg(s.part),
                            first);
            if (!s.line->isClosed())
                return fail(QStringLiteral("ring %1 of part %2 is not closed").arg(s.ring).arg(s.part), first);
        } else if (n < 2) {
            return fail(QStringLiteral("line of part %1 has fewer than 2 vertices").arg(s.part), first);
        }
    }
    if (quick)
        return true;

    // OGR needs GEOS for the topology test; without it the structural checks alone decide.
    if (!OGRGeometryFactory::haveGEOS())
        return true;
    std::unique_ptr<OGRGeometry> ogr(toOGRWithoutEmptyParts());
    if (!ogr)
        return fail(QStringLiteral("geometry cannot be checked"), KaPointXY());
    // Keeps OGR's messages out of the log while it tests; each push needs its pop, or later errors
    // would go unreported too.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool valid = ogr->IsValid();
    const QString message = QString::fromUtf8(CPLGetLastErrorMsg());
    CPLPopErrorHandler();
    if (!valid)
        return fail(message.isEmpty() ? QStringLiteral("invalid topology (self-intersection or overlapping rings)")
                                      : message,
                    KaPointXY());
    return true;
}

// A multipoint gives its first point. Other types and an empty multipoint give a default point.
KaPoint KaAbsGeometry::toPoint() const
{
    if (const auto* point = dynamic_cast<const KaPoint*>(this))
        return *point;
    if (const auto* multi = dynamic_cast<const KaMultiPoint*>(this)) {
        if (multi->numGeometries() > 0)
            return *static_cast<const KaPoint*>(multi->geometryN(0));
    }
    return KaPoint();
}

// Takes ownership of parsed and frees it on each path. Null, which stands for a failed parse,
// returns false and leaves the present content as it was.
bool KaAbsGeometry::replaceContent(KaGeometry* parsed)
{
    std::unique_ptr<KaGeometry> holder(parsed);
    if (!parsed)
        return false;
    return assignContent(*parsed);
}

bool KaAbsGeometry::fromWKT(const QString& wkt)
{
    return replaceContent(KaGeometryFactory::fromWKT(wkt));
}

bool KaAbsGeometry::fromWKB(const unsigned char* data, int size)
{
    return replaceContent(KaGeometryFactory::fromWKB(data, size));
}

QString KaAbsGeometry::asWkt(int precision) const
{
    QString out = wktTypeStr();
    if (m_is3D && m_isMeasure)
        out += QLatin1String(" ZM");
    else if (m_is3D)
        out += QLatin1String(" Z");
    else if (m_isMeasure)
        out += QLatin1String(" M");
    out += QLatin1Char(' ');
    writeWktBody(out, precision, m_is3D, m_isMeasure);
    return out;
}

// KaWkbCodec writes the bytes when it can; an empty result means it could not, and OGR takes over
// with little-endian ISO WKB. An empty array is therefore the sign of failure for callers.
QByteArray KaAbsGeometry::asWKB() const
{
    const QByteArray written = KaWkbCodec::write(this);
    if (!written.isEmpty())
        return written;
    std::unique_ptr<OGRGeometry> ogr(toOGR());
    if (!ogr)
        return QByteArray();
    QByteArray bytes(int(ogr->WkbSize()), '\0');
    if (ogr->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(bytes.data()), wkbVariantIso) != OGRERR_NONE) {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:asWKB: cannot write %1").arg(geometryTypeStr()));
        return QByteArray();
    }
    return bytes;
}

KaSpatialReference* KaAbsGeometry::spatialReference() const
{
    return m_srs;
}

// Gives the visitor references to each vertex's coordinates, to be changed in place. A missing Z
// or M is passed as NaN, and what the visitor leaves there is dropped, so a visitor cannot add a
// dimension. A ring's closing vertex is visited as well, so a visitor must treat equal positions
// equally or the ring opens.
void KaAbsGeometry::visitVertices(const VertexVisitor& visitor)
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const VertexSequence& s : sequences) {
        if (s.point) {
            double x = s.point->x(), y = s.point->y();
            double z = s.point->is3D() ? s.point->z() : nan;
            double m = s.point->isMeasure() ? s.point->m() : nan;
            visitor(x, y, z, m);
            s.point->setX(x);
            s.point->setY(y);
            if (s.point->is3D())
                s.point->setZ(z);
            if (s.point->isMeasure())
                s.point->setM(m);
            continue;
        }
        KaLineString* line = s.line;
        const bool hasZ = !line->m_z.isEmpty();
        const bool hasM = !line->m_m.isEmpty();
        for (int i = 0; i < line->m_x.size(); ++i) {
            double z = hasZ ? line->m_z[i] : nan;
            double m = hasM ? line->m_m[i] : nan;
            visitor(line->m_x[i], line->m_y[i], z, m);
            if (hasZ)
                line->m_z[i] = z;
            if (hasM)
                line->m_m[i] = m;
        }
    }
}

void KaAbsGeometry::transform(const QTransform& t, double zScale, double zTranslate, double mScale, double mTranslate)
{
    visitVertices([&](double& x, double& y, double& z, double& m) {
        double tx = 0, ty = 0;
        t.map(x, y, &tx, &ty);
        x = tx;
        y = ty;
        // A missing Z or M arrives as NaN, stays NaN through the arithmetic and is not written
        // back.
        z = z * zScale + zTranslate;
        m = m * mScale + mTranslate;
    });
}

// Hands out whole coordinate arrays without a copy. The pointers hold only during the call: for a
// point they refer to two local variables. Empty lines are skipped, so a run has at least one
// vertex.
void KaAbsGeometry::forEachVertexRun(const std::function<void(const VertexRun&)>& visitor) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (s.point) {
            const double x = s.point->x(), y = s.point->y();
            visitor(VertexRun{s.part, s.ring, false, &x, &y, 1});
        } else if (s.line && !s.line->m_x.isEmpty()) {
            visitor(VertexRun{s.part, s.ring, s.isRing, s.line->m_x.constData(), s.line->m_y.constData(),
                              int(s.line->m_x.size())});
        }
    }
}

// Counts stored vertices, so a closed square ring adds 5, not 4.
int KaAbsGeometry::nCoordinates() const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    int count = 0;
    for (const VertexSequence& s : sequences)
        count += s.count();
    return count;
}

int KaAbsGeometry::partCount() const
{
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(this))
        return collection->numGeometries();
    // An empty geometry that is no collection has 0 parts here, yet geometries() still yields it
    // once.
    return isEmpty() ? 0 : 1;
}

// Counts the part's sequences of whatever kind, so a part that is a single point or line counts as
// 1. An unknown part gives 0.
int KaAbsGeometry::ringCount(int part) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    int count = 0;
    for (const VertexSequence& s : sequences)
        count += s.part == part ? 1 : 0;
    return count;
}

int KaAbsGeometry::vertexCount(int part, int ring) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (s.part == part && s.ring == ring)
            return s.count();
    }
    return 0;
}

// Steps through the vertices in sequence order. An invalid id starts at the first vertex; on
// success id and vertex describe the next one, so the same id can be passed back in until the call
// returns false. At the end, or for an id whose part and ring do not exist, both arguments stay
// unchanged.
bool KaAbsGeometry::nextVertex(KaVertexId& id, KaPoint& vertex) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    int index = 0;
    int v = 0;
    if (id.isValid()) {
        index = -1;
        for (int i = 0; i < sequences.size(); ++i) {
            if (sequences[i].part == id.part && sequences[i].ring == id.ring)
                index = i;
        }
        if (index < 0)
            return false;
        v = id.vertex + 1;
    }
    // Moves on past the end of a sequence and over empty ones. After vertex 4 of a 5-vertex ring,
    // v is 5, so the search goes on at vertex 0 of the next sequence.
    while (index < sequences.size() && v >= sequences[index].count()) {
        ++index;
        v = 0;
    }
    if (index >= sequences.size())
        return false;
    id = KaVertexId(sequences[index].part, sequences[index].ring, v, 1);
    vertex = vertexAt(id);
    return true;
}

KaPoint KaAbsGeometry::vertexAt(const KaVertexId& id) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (s.part != id.part || s.ring != id.ring || id.vertex < 0 || id.vertex >= s.count())
            continue;
        if (s.point)
            return KaPoint::create(s.point->x(), s.point->y(), s.point->z(), s.point->m(), s.point->is3D(),
                                   s.point->isMeasure());
        return s.line->pointN(id.vertex);
    }
    return KaPoint();
}

// Both results start out invalid and stay so where there is no neighbour: at the open end of a
// line, for a point, or for an unknown id.
void KaAbsGeometry::adjacentVertices(const KaVertexId& vertex, KaVertexId& previous, KaVertexId& next) const
{
    previous = KaVertexId();
    next = KaVertexId();
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        const int n = s.count();
        if (s.part != vertex.part || s.ring != vertex.ring || vertex.vertex < 0 || vertex.vertex >= n)
            continue;
        if (s.point)
            return;
        const int v = vertex.vertex;
        const bool closed = s.isRing || s.line->isClosed();
        // With 5 vertices, 0 and 4 share a position, so both get 3 as previous and 1 as next.
        // Taking plain neighbours would return the same position again as a neighbour of itself.
        if (closed && n >= 4) {
            // The first and the closing vertex are one position.
            previous = KaVertexId(s.part, s.ring, (v == 0 || v == n - 1) ? n - 2 : v - 1);
            next = KaVertexId(s.part, s.ring, (v == n - 1) ? 1 : v + 1);
        } else {
            if (v > 0)
                previous = KaVertexId(s.part, s.ring, v - 1);
            if (v < n - 1)
                next = KaVertexId(s.part, s.ring, v + 1);
        }
        return;
    }
}

// Turns a running number over all sequences into an id by taking off the size of each sequence
// passed. With sequences of 5 and 4 vertices, index 6 becomes vertex 1 of the second; 9 is out of
// range and leaves id unchanged.
bool KaAbsGeometry::vertexIdFromIndex(int index, KaVertexId& id) const
{
    if (index < 0)
        return false;
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (index < s.count()) {
            id = KaVertexId(s.part, s.ring, index, 1);
            return true;
        }
        index -= s.count();
    }
    return false;
}

// The reverse of vertexIdFromIndex: vertex 1 of the second sequence after one of 5 gives 5 + 1 =
// 6. An unknown part or ring, or a vertex out of range, gives -1.
int KaAbsGeometry::vertexNumberFromVertexId(const KaVertexId& id) const
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    int number = 0;
    for (const VertexSequence& s : sequences) {
        if (s.part == id.part && s.ring == id.ring)
            return (id.vertex >= 0 && id.vertex < s.count()) ? number + id.vertex : -1;
        number += s.count();
    }
    return -1;
}

// The position may equal the vertex count, which appends to a line. Returns false without a change
// for an empty point, an unknown id, or a point geometry, which has no room for a second vertex.
bool KaAbsGeometry::insertVertex(const KaVertexId& before, const KaPoint& point)
{
    if (point.isEmpty())
        return false;
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        if (s.part != before.part || s.ring != before.ring)
            continue;
        if (!s.line)
            return false;
        const int n = s.count();
        int at = before.vertex;
        if (at < 0 || at > n)
            return false;
        // Before a ring's first vertex (or after its last) is the closing
        // segment: insert ahead of the closing vertex so the ring stays closed.
        if (s.isRing && (at == 0 || at == n))
            at = n - 1;
        s.line->insertVertexAt(at, point);
        return true;
    }
    return false;
}

// Returns false without a change for an empty point or an unknown id. For a point geometry, Z and
// M change only when both sides have them, so a 2D position leaves a stored height alone.
bool KaAbsGeometry::moveVertex(const KaVertexId& id, const KaPoint& point)
{
    if (point.isEmpty())
        return false;
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        const int n = s.count();
        if (s.part != id.part || s.ring != id.ring || id.vertex < 0 || id.vertex >= n)
            continue;
        if (s.point) {
            s.point->setX(point.x());
            s.point->setY(point.y());
            if (s.point->is3D() && point.is3D())
                s.point->setZ(point.z());
            if (s.point->isMeasure() && point.isMeasure())
                s.point->setM(point.m());
            return true;
        }
        s.line->setVertexAt(id.vertex, point);
        // The first and the closing vertex must move together, or the ring would open. With 5
        // vertices, moving 0 also sets 4, and moving 4 also sets 0.
        if (s.isRing && (id.vertex == 0 || id.vertex == n - 1))
            s.line->setVertexAt(id.vertex == 0 ? n - 1 : 0, point);
        return true;
    }
    return false;
}

// Refuses a deletion that would leave too little: a ring keeps at least 4 vertices with the
// closing one, a line at least 2. A point geometry has no vertex to spare, so it returns false
// too.
bool KaAbsGeometry::deleteVertex(const KaVertexId& id)
{
    QVector<VertexSequence> sequences;
    vertexSequences(sequences, 0);
    for (const VertexSequence& s : sequences) {
        const int n = s.count();
        if (s.part != id.part || s.ring != id.ring || id.vertex < 0 || id.vertex >= n)
            continue;
        if (!s.line)
            return false;
        if (s.isRing) {
            if (n <= 4)
                return false;
            if (id.vertex == 0 || id.vertex == n - 1) {
                // Deleting the shared first and closing position takes one removal and one
                // overwrite. A B C D A has n = 5; removing index 0 leaves B C D A, and setting
                // index n - 2 = 3 to the new first vertex gives B C D B, closed again.
                s.line->removeVertexAt(0);
                s.line->setVertexAt(n - 2, s.line->pointN(0));
            } else {
                s.line->removeVertexAt(id.vertex);
            }
            return true;
        }
        if (n <= 2)
            return false;
        s.line->removeVertexAt(id.vertex);
        return true;
    }
    return false;
}

// An empty collection gives an empty range; a geometry that is no collection gives a range of one,
// itself.
KaAbsGeometry::GeometriesRange KaAbsGeometry::geometries() const
{
    const KaGeometryCollection* collection = KaGeometryCollection::cast(this);
    const int end = collection ? collection->numGeometries() : 1;
    return GeometriesRange(GeometriesIterator(this, 0), GeometriesIterator(this, end));
}

namespace
{
// Shared frame for the two-geometry questions: it converts both sides to temporary OGR copies and
// runs the predicate with OGR's messages silenced. Returns false without calling the predicate
// when a side is null, empty or cannot be converted, so a false answer does not prove that the
// test ran.
template <typename Predicate>
bool ogrPredicate(const KaAbsGeometry* a, const KaAbsGeometry* b, Predicate predicate)
{
    if (!a || !b || a->isEmpty() || b->isEmpty())
        return false;
    std::unique_ptr<OGRGeometry> ga(a->toOGRWithoutEmptyParts());
    std::unique_ptr<OGRGeometry> gb(b->toOGRWithoutEmptyParts());
    if (!ga || !gb)
        return false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool result = predicate(ga.get(), gb.get());
    CPLPopErrorHandler();
    return result;
}
} // namespace

bool KaAbsGeometry::intersects(const KaGeometry* other) const
{
    return ogrPredicate(this, other, [](OGRGeometry* a, OGRGeometry* b) { return a->Intersects(b) != FALSE; });
}

bool KaAbsGeometry::within(const KaGeometry* other) const
{
    return ogrPredicate(this, other, [](OGRGeometry* a, OGRGeometry* b) { return a->Within(b) != FALSE; });
}

bool KaAbsGeometry::contains(const KaGeometry* other) const
{
    return ogrPredicate(this, other, [](OGRGeometry* a, OGRGeometry* b) { return a->Contains(b) != FALSE; });
}

double KaAbsGeometry::distance(const KaGeometry* other) const
{
    // Stays -1 when the lambda is not run, that is, for a null, empty or unconvertible geometry.
    // The lambda's own return value is not used.
    double result = -1.0;
    ogrPredicate(this, other, [&](OGRGeometry* a, OGRGeometry* b) {
        result = a->Distance(b);
        return true;
    });
    return result;
}

KaPointXY KaAbsGeometry::closestVertex(const KaPointXY& point, KaVertexId* id, double* sqrDist) const
{
    KaPointXY best;
    double bestDist = std::numeric_limits<double>::max();
    KaVertexId bestId;
    KaVertexId current;
    KaPoint vertex;
    while (nextVertex(current, vertex)) {
        const double d = point.sqrDist(vertex.x(), vertex.y());
        // The strict comparison keeps the first of equally near vertices, so a ring's closing
        // vertex does not replace its first one.
        if (d < bestDist) {
            bestDist = d;
            best = KaPointXY(vertex.x(), vertex.y());
            bestId = current;
        }
    }
    if (id)
        *id = bestId;
    // With no vertex found, bestDist still holds the largest double, so -1 is reported instead.
    if (sqrDist)
        *sqrDist = best.isEmpty() ? -1.0 : bestDist;
    return best;
}

KaPoint KaAbsGeometry::pointOnSurface() const
{
    if (isEmpty())
        return KaPoint();
    std::unique_ptr<OGRGeometry> ogr(toOGRWithoutEmptyParts());
    if (!ogr)
        return KaPoint();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // The returned geometry belongs to the caller, so it goes into a unique_ptr at once. Only its
    // X and Y are taken over; the result has no Z or M.
    OGRGeometryH handle = OGR_G_PointOnSurface(OGRGeometry::ToHandle(ogr.get()));
    CPLPopErrorHandler();
    std::unique_ptr<OGRGeometry> surfacePoint(OGRGeometry::FromHandle(handle));
    if (!surfacePoint || surfacePoint->IsEmpty())
        return KaPoint();
    const OGRPoint* p = surfacePoint->toPoint();
    KaPoint result(p->getX(), p->getY());
    result.assignSpatialReference(m_srs);
    return result;
}

KaPoint KaAbsGeometry::centroid() const
{
    if (isEmpty())
        return KaPoint();
    std::unique_ptr<OGRGeometry> ogr(toOGRWithoutEmptyParts());
    OGRPoint p;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // A failed conversion is turned into an error code here, so it takes the same way out as a
    // failed computation.
    const OGRErr err = ogr ? ogr->Centroid(&p) : OGRERR_FAILURE;
    CPLPopErrorHandler();
    if (err != OGRERR_NONE || p.IsEmpty())
        return KaPoint();
    KaPoint result(p.getX(), p.getY());
    result.assignSpatialReference(m_srs);
    return result;
}

OGRGeometry* KaAbsGeometry::toOGR() const
{
    return createOGR();
}

// The caller owns the result. Null means that nothing was left after the empty parts were removed
// or that there was no OGR geometry to begin with; the copy is then freed here.
OGRGeometry* KaAbsGeometry::toOGRWithoutEmptyParts() const
{
    std::unique_ptr<OGRGeometry> ogr(createOGR());
    return removeEmptyParts(ogr.get()) ? ogr.release() : nullptr;
}

// Strips empty parts in place and returns whether anything remains. It does not delete the
// geometry passed in; on false its owner does, which is the collection one level up or
// toOGRWithoutEmptyParts.
bool KaAbsGeometry::removeEmptyParts(OGRGeometry* geometry)
{
    if (!geometry)
        return false;
    if (OGR_GT_IsSubClassOf(geometry->getGeometryType(), wkbGeometryCollection)) {
        auto* collection = geometry->toGeometryCollection();
        // Backwards, because a removal shifts the later children down. Nested collections are
        // stripped first and go as a whole when nothing is left in them.
        for (int i = collection->getNumGeometries() - 1; i >= 0; --i) {
            if (!removeEmptyParts(collection->getGeometryRef(i)))
                collection->removeGeometry(i, TRUE);
        }
        return collection->getNumGeometries() > 0;
    }
    // Flattening drops the Z and M flags, so 3D and measured polygons take this branch as well.
    if (wkbFlatten(geometry->getGeometryType()) == wkbPolygon) {
        auto* polygon = geometry->toPolygon();
        const OGRLinearRing* exterior = polygon->getExteriorRing();
        // Without an exterior ring the polygon counts as empty, whatever interior rings it has.
        if (!exterior || exterior->IsEmpty())
            return false;
        // Ring 0 is the exterior ring.
        for (int i = polygon->getNumInteriorRings(); i >= 1; --i) {
            // The two calls number differently: with two interior rings, i = 2 tests interior ring
            // 1 and removes ring 2, which are the same ring.
            if (polygon->getInteriorRing(i - 1)->IsEmpty())
                polygon->removeRing(i, true);
        }
        return true;
    }
    return !geometry->IsEmpty();
}
