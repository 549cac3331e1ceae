#pragma once

#include "KaCoreGlobal.h"
#include "KaPointXY.h"
#include "KaRectangle.h"
#include "KaVertexId.h"
#include "KaWkbTypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class KaGeometry;
class KaPoint;
class KaLineString;
class KaSpatialReference;
class KaCoordinateTransformation;
class OGRGeometry;
class QTransform;

// Root of the geometry classes. Coordinates (x, y, optional z and m) are held
// by the objects themselves; WKT/WKB parsing, validity and predicates go
// through OGR. A geometry may carry a reference-system tag, which only says in
// which system its coordinates are; nothing reprojects by it implicitly.
// Not thread-safe: one object per thread, clone to share.
class KACORE_EXPORT KaAbsGeometry
{
public:
    // Iterates the parts of a collection in order; a single geometry yields
    // itself once.
    class KACORE_EXPORT GeometriesIterator
    {
    public:
        GeometriesIterator(const KaAbsGeometry* owner, int index)
            : m_owner(owner)
            , m_index(index)
        {
        }
        const KaAbsGeometry* operator*() const;
        GeometriesIterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const GeometriesIterator& other) const
        {
            return m_owner == other.m_owner && m_index == other.m_index;
        }
        bool operator!=(const GeometriesIterator& other) const { return !(*this == other); }

    private:
        const KaAbsGeometry* m_owner;
        int m_index;
    };

    class GeometriesRange
    {
    public:
        GeometriesRange(GeometriesIterator begin, GeometriesIterator end)
            : m_begin(begin)
            , m_end(end)
        {
        }
        GeometriesIterator begin() const { return m_begin; }
        GeometriesIterator end() const { return m_end; }

    private:
        GeometriesIterator m_begin;
        GeometriesIterator m_end;
    };

    KaAbsGeometry() = default;
    KaAbsGeometry(const KaAbsGeometry& other);
    KaAbsGeometry& operator=(const KaAbsGeometry& other);
    virtual ~KaAbsGeometry();

    // Deep copy including the reference-system tag.
    virtual KaGeometry* clone() const = 0;

    virtual KaWkbTypes::Type wkbType() const = 0;
    KaWkbTypes::GeometryType geometryType() const;
    // "Point", "MultiPolygonZ" ...
    QString geometryTypeStr() const;
    // "POINT", "MULTIPOLYGON" ... (without dimension suffix)
    QString wktTypeStr() const;
    bool is3D() const { return m_is3D; }
    bool isMeasure() const { return m_isMeasure; }
    virtual bool isEmpty() const = 0;
    // Null for an empty geometry.
    virtual KaRectangle envelope() const = 0;

    // quick: structure only (vertex counts, closed rings); otherwise also the
    // topological validity through OGR. An empty geometry is invalid.
    bool isValid(bool quick = false, QString* reason = nullptr, KaPointXY* where = nullptr) const;

    // The point of a point, the first point of a multipoint, else empty.
    KaPoint toPoint() const;

    // Replace the content; false (content unchanged) when the input does not
    // parse or holds another kind of geometry than this object's class.
    bool fromWKT(const QString& wkt);
    bool fromWKB(const unsigned char* data, int size);
    // ISO WKT; precision >= 17 (the default) writes the shortest text that
    // reads back exactly, a smaller one that many decimals at most.
    QString asWkt(int precision = 17) const;
    // ISO WKB, little-endian.
    QByteArray asWKB() const;

    // Stores a copy of the system as tag; null clears it.
    void assignSpatialReference(const KaSpatialReference* srs);
    // Borrowed; null when untagged.
    KaSpatialReference* spatialReference() const;

    // In place; false and unchanged on failure. The tag becomes the
    // transformation's destination.
    bool transform(KaCoordinateTransformation* ct);
    // From the tag to dest; without a tag only assigns dest.
    bool transformTo(const KaSpatialReference* dest);
    // x/y through t; z' = z * zScale + zTranslate, m' = m * mScale + mTranslate.
    void transform(const QTransform& t, double zScale = 1.0, double zTranslate = 0.0, double mScale = 1.0,
                   double mTranslate = 0.0);

    // Vertex interface. Vertices are numbered in part, ring, vertex order,
    // counting every stored vertex (the closing vertex of a ring too).
    int nCoordinates() const;
    int partCount() const;
    int ringCount(int part = 0) const;
    int vertexCount(int part = 0, int ring = 0) const;
    // Start with an invalid id; false after the last vertex.
    bool nextVertex(KaVertexId& id, KaPoint& vertex) const;
    KaPoint vertexAt(const KaVertexId& id) const;
    // Wraps around closed rings; an invalid id where there is no neighbour.
    void adjacentVertices(const KaVertexId& vertex, KaVertexId& previous, KaVertexId& next) const;
    bool vertexIdFromIndex(int index, KaVertexId& id) const;
    // -1 when the id names no vertex.
    int vertexNumberFromVertexId(const KaVertexId& id) const;
    // Rings stay closed; refuses on points and unknown ids.
    bool insertVertex(const KaVertexId& before, const KaPoint& point);
    bool moveVertex(const KaVertexId& id, const KaPoint& point);
    // Refuses to leave a line with fewer than 2 or a ring with fewer than 4
    // stored vertices.
    bool deleteVertex(const KaVertexId& id);

    GeometriesRange geometries() const;

    // One vertex sequence (a point, a line or a ring) as plain coordinates,
    // borrowed from the geometry while it is unchanged.
    struct VertexRun
    {
        int part;
        int ring;
        bool isRing;
        const double* x;
        const double* y;
        int count;
    };
    // The sequences in vertex-number order; for readers of many vertices
    // (snapping indexes), which the per-vertex interface would make slow.
    void forEachVertexRun(const std::function<void(const VertexRun&)>& visitor) const;

    bool intersects(const KaGeometry* other) const;
    bool within(const KaGeometry* other) const;
    bool contains(const KaGeometry* other) const;
    // Planar distance; -1 when either geometry is empty.
    double distance(const KaGeometry* other) const;
    // The stored vertex nearest to point (empty when there is none).
    KaPointXY closestVertex(const KaPointXY& point, KaVertexId* id = nullptr, double* sqrDist = nullptr) const;
    KaPoint pointOnSurface() const;
    KaPoint centroid() const;

    // A new OGR copy (caller owns), without reference system; for providers.
    OGRGeometry* toOGR() const;
    // A new OGR copy (caller owns) for the geometry engine (GEOS), its empty
    // parts removed (removeEmptyParts); null when nothing is left or the copy
    // fails. Every call into the engine takes this.
    OGRGeometry* toOGRWithoutEmptyParts() const;
    // Removes in place every empty part of a collection at any depth and every
    // empty inner ring: the engine reads a null pointer on some of them (an
    // empty line in a multi-line). True when something is left.
    static bool removeEmptyParts(OGRGeometry* geometry);

protected:
    friend class KaGeometryCollection;
    friend class KaGeometryFactory;
    friend class KaPolygon;
    friend class KaWkbCodec;

    // One vertex sequence of the vertex interface.
    struct VertexSequence
    {
        int part = 0;
        int ring = 0;
        KaPoint* point = nullptr;
        KaLineString* line = nullptr;
        bool isRing = false;
        int count() const;
    };

    virtual void vertexSequences(QVector<VertexSequence>& out, int firstPart) const = 0;
    virtual OGRGeometry* createOGR() const = 0;
    // Body of the WKT text after the type words: "(1 2)" or "EMPTY".
    virtual void writeWktBody(QString& out, int precision, bool withZ, bool withM) const = 0;
    // Takes the content of other when it is of this class.
    virtual bool assignContent(const KaGeometry& other) = 0;
    virtual void setDimensions(bool is3D, bool isMeasure);

    typedef std::function<void(double& x, double& y, double& z, double& m)> VertexVisitor;
    void visitVertices(const VertexVisitor& visitor);
    bool replaceContent(KaGeometry* parsed);

    bool m_is3D = false;
    bool m_isMeasure = false;

private:
    KaSpatialReference* m_srs = nullptr;
};
