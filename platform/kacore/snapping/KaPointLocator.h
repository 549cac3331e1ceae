#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureID.h"
#include "KaPointXY.h"
#include "KaRectangle.h"

#include <QVector>
#include <QPointer>

#include <cstdint>
#include <vector>

class KaCoordinateTransformation;
class KaSpatialReference;
class KaVectorLayer;

// Finds the vertices, segment midpoints, segments and polygon areas of one
// layer near a map point. The features of an extent are read once, brought
// into the map's reference system and kept in a grid index, so a lookup
// touches only the few cells around the point. GUI thread only.
class KACORE_EXPORT KaPointLocator
{
public:
    // A value; invalid (type 0) when nothing matched.
    class KACORE_EXPORT Match
    {
    public:
        enum Type
        {
            Invalid = 0,
            Vertex = 1,
            Edge = 2,
            Area = 4,
            MiddleOfSegment = 16
        };

        Match() = default;
        Match(Type type, KaVectorLayer* layer, KaFeatureID fid, double distance, const KaPointXY& point,
              int vertexIndex = 0);

        Type type() const { return m_type; }
        bool isValid() const { return m_type != Invalid; }
        // Borrowed.
        KaVectorLayer* layer() const { return m_layer; }
        KaFeatureID featureID() const { return m_fid; }
        // The vertex number; for an edge or a midpoint, the segment's first vertex.
        int vertexIndex() const { return m_vertexIndex; }
        // In map coordinates.
        KaPointXY point() const { return m_point; }
        double distance() const { return m_distance; }

    private:
        Type m_type = Invalid;
        KaVectorLayer* m_layer = nullptr;
        KaFeatureID m_fid = 0;
        double m_distance = 0;
        KaPointXY m_point;
        int m_vertexIndex = 0;
    };
    typedef QVector<Match> MatchList;

    // Decides whether a candidate may be snapped to; called on the GUI thread.
    class KACORE_EXPORT MatchFilter
    {
    public:
        virtual ~MatchFilter();
        virtual bool acceptMatch(const Match& match) = 0;
    };

    // destination: the map's system (copied; null = the layer's own).
    // extent: the map rectangle whose features are indexed; null = all.
    KaPointLocator(KaVectorLayer* layer, const KaSpatialReference* destination, const KaRectangle& extent);
    ~KaPointLocator();
    KaPointLocator(const KaPointLocator&) = delete;
    KaPointLocator& operator=(const KaPointLocator&) = delete;

    // Null once the layer is gone.
    KaVectorLayer* layer() const { return m_layerGuard ? m_layer : nullptr; }
    KaRectangle extent() const { return m_extent; }
    // Reads the features and builds the index; also done by the first lookup.
    void init();
    bool hasIndex() const { return m_built; }
    // Forgets the index (after the layer's data changed).
    void invalidate() { m_built = false; }
    int vertexCount() const { return int(m_x.size()); }
    int featureCount() const { return int(m_fids.size()); }

    // Every candidate within tolerance (map units) of point whose kind is in
    // types (Match::Type flags), in no particular order.
    void candidates(const KaPointXY& point, double tolerance, int types, MatchList& out);
    // The nearest candidate of one kind within tolerance, or an invalid match.
    Match nearestVertex(const KaPointXY& point, double tolerance);
    Match nearestEdge(const KaPointXY& point, double tolerance);
    // Looks at every vertex and segment without the index; for comparisons.
    Match nearestVertexBruteForce(const KaPointXY& point, double tolerance);

private:
    struct Grid
    {
        double x0 = 0, y0 = 0, cell = 1;
        int nx = 0, ny = 0;
        std::vector<uint32_t> start; // nx*ny+1 offsets into items
        std::vector<uint32_t> items;
        std::vector<uint32_t> oversize; // boxes covering too many cells
        // box(i, xmin, ymin, xmax, ymax) gives the i-th of count boxes, or
        // false when there is none to index for i.
        template <typename B>
        void build(const KaRectangle& bounds, size_t count, B&& box);
        template <typename F>
        void visit(const KaRectangle& query, F&& f) const;
    };

    // Every vertex once, its coordinates stored with it cell by cell, so a
    // vertex lookup reads memory in order.
    struct VertexGrid
    {
        double x0 = 0, y0 = 0, cell = 1;
        int nx = 0, ny = 0;
        std::vector<uint32_t> start;
        std::vector<double> xs, ys;
        std::vector<uint32_t> ids;
        void build(const KaRectangle& bounds, const std::vector<double>& x, const std::vector<double>& y);
        template <typename F>
        void visit(const KaRectangle& query, F&& f) const;
    };

    // The phases of init(): the vertices of the features in the extent, in
    // the map's system (features the transformation fails on are left
    // out), then the grids over them.
    void readVertices(KaVectorLayer* layer, KaCoordinateTransformation* transform);
    void buildIndexes();
    void addGeometry(int featureIndex, const class KaGeometry* geometry);
    bool insideArea(int polygonIndex, double x, double y) const;

    KaVectorLayer* m_layer;
    QPointer<QObject> m_layerGuard;
    KaSpatialReference* m_destination = nullptr;
    KaRectangle m_extent;
    bool m_built = false;

    // Vertices in map coordinates. The vertices of feature f (index into
    // m_fids) follow one another from m_featureFirst[f], numbered from 0 as
    // in the feature's geometry.
    std::vector<double> m_x, m_y;
    std::vector<uint32_t> m_featureFirst;
    std::vector<KaFeatureID> m_fids;
    uint32_t featureOf(uint32_t vertex) const;
    int vertexNumber(uint32_t vertex) const { return int(vertex - m_featureFirst[featureOf(vertex)]); }
    // Per vertex: whether a segment to the next vertex starts there (the
    // segment grid's items are vertex numbers), or it is a lone point, or
    // the last vertex of its line or ring.
    enum VertexItem : uint8_t
    {
        RunEnd = 0,
        SegmentStart = 1,
        LonePoint = 2
    };
    std::vector<uint8_t> m_vertexItem;
    // Polygon areas: rings as vertex ranges; one entry per polygon feature.
    struct Area
    {
        uint32_t feature;
        std::vector<std::pair<uint32_t, uint32_t>> rings;
        // Bounding box in map coordinates, checked before the ring test.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::vector<Area> m_areas;
    Grid m_itemGrid;
    Grid m_areaGrid;
    VertexGrid m_vertexGrid;
    // Lookup stamps: an item, vertex or area seen in several cells of one
    // lookup is handled once, without sorting.
    std::vector<uint32_t> m_itemStamp, m_areaStamp;
    uint32_t m_lookup = 0;
};
