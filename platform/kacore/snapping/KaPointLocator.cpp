/*
 * Finds the vertices, segment middles, edges and polygon areas of a layer that lie near a point.
 * The first lookup calls init, which reads the layer's features, transforms them to the
 * destination system and stores their vertices one after another in m_x and m_y; the other tables
 * refer to positions in these arrays. buildIndexes then lays grids over vertices, segments and
 * areas. A lookup visits the grid cells around the point, measures the exact distance to what it
 * finds there and turns positions back into feature ids with featureOf. Lookups write the stamps,
 * so one locator must not serve two at once.
 */
#include "KaPointLocator.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

KaPointLocator::Match::Match(Type type, KaVectorLayer* layer, KaFeatureID fid, double distance, const KaPointXY& point,
                             int vertexIndex)
    : m_type(type)
    , m_layer(layer)
    , m_fid(fid)
    , m_distance(distance)
    , m_point(point)
    , m_vertexIndex(vertexIndex)
{
}

KaPointLocator::MatchFilter::~MatchFilter() = default;

namespace
{
// A box covering more cells than this is checked by every lookup instead.
constexpr qint64 kMaxCellsPerBox = 256;
// Cells per indexed box; a few boxes per cell keep lookups short.
constexpr double kBoxesPerCell = 2.0;
// Bounds the memory of a grid: at most 4,194,304 cells, however many boxes there are.
constexpr qint64 kMaxCells = 1 << 22;

double sqr(double v)
{
    return v * v;
}
}

// Builds the grid in two passes over the boxes: the first counts the entries of each cell, the
// second writes them. All cells share the array items; cell c owns the entries from start[c] up to
// start[c + 1]. A box is entered in each cell it touches, so visit may report it several times.
// The callback returns false for an index that has no box.
template <typename B>
void KaPointLocator::Grid::build(const KaRectangle& bounds, size_t count, B&& box)
{
    start.clear();
    items.clear();
    oversize.clear();
    // With nx at 0 the grid counts as empty, which visit checks before it touches start.
    nx = ny = 0;
    if (count == 0 || bounds.isNull())
        return;
    x0 = bounds.xMin();
    y0 = bounds.yMin();
    const double w = bounds.width(), h = bounds.height();
    const double target = std::min<double>(kMaxCells, std::max(1.0, count / kBoxesPerCell));
    // Square cells that share out the area: 800 boxes over 100 x 100 units give a target of 400
    // cells, a cell size of sqrt(10000 / 400) = 5 and 21 x 21 cells. When all lies on one
    // horizontal or vertical line the area is zero, so the length is divided instead.
    cell = (w > 0 && h > 0) ? std::sqrt(w * h / target) : std::max(w, h) / target;
    // Bounds of a single point give size 0, and the divisions below need a positive one.
    if (!(cell > 0) || !std::isfinite(cell))
        cell = 1;
    // The extra cell takes boxes on the far edge: at 100 / 5 = 20 they need a cell number 20. The
    // limit for ny depends on nx, so that the product stays within kMaxCells.
    nx = std::max(1, int(std::min<double>(kMaxCells, std::floor(w / cell) + 1)));
    ny = std::max(1, int(std::min<double>(kMaxCells / nx, std::floor(h / cell) + 1)));
    const double inv = 1.0 / cell;
    auto range = [&](size_t i, int& cx0, int& cy0, int& cx1, int& cy1) {
        double bx0, by0, bx1, by1;
        if (!box(i, bx0, by0, bx1, by1))
            return false;
        cx0 = std::clamp(int((bx0 - x0) * inv), 0, nx - 1);
        cx1 = std::clamp(int((bx1 - x0) * inv), 0, nx - 1);
        cy0 = std::clamp(int((by0 - y0) * inv), 0, ny - 1);
        cy1 = std::clamp(int((by1 - y0) * inv), 0, ny - 1);
        return true;
    };
    start.assign(size_t(nx) * ny + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        int cx0, cy0, cx1, cy1;
        if (!range(i, cx0, cy0, cx1, cy1))
            continue;
        // A long diagonal segment could fill thousands of cells; it is kept in one list instead. A
        // box of 16 x 16 cells is still entered, one of 16 x 17 is not.
        if (qint64(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerBox) {
            oversize.push_back(uint32_t(i));
            continue;
        }
        // Counts are stored one place further on, so that the running sum turns them into start
        // offsets: counts 2, 0, 3 become 0, 2, 2, 5.
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                ++start[size_t(cy) * nx + cx + 1];
    }
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    items.resize(start.back());
    // A write position for each cell, advanced as entries are placed; start itself must stay
    // unchanged for visit.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    size_t nextOversize = 0;
    for (size_t i = 0; i < count; ++i) {
        // The first pass added the oversize indexes in ascending order, so one cursor is enough to
        // skip them here.
        if (nextOversize < oversize.size() && oversize[nextOversize] == i) {
            ++nextOversize;
            continue;
        }
        int cx0, cy0, cx1, cy1;
        if (!range(i, cx0, cy0, cx1, cy1))
            continue;
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                items[fill[size_t(cy) * nx + cx]++] = uint32_t(i);
    }
}

// Calls f for candidates only: the boxes may miss the query, and one that covers several visited
// cells comes up once for each. Callers have to test the geometry and drop repeats.
template <typename F>
void KaPointLocator::Grid::visit(const KaRectangle& query, F&& f) const
{
    for (uint32_t i : oversize)
        f(i);
    if (nx == 0)
        return;
    const int cx0 = std::clamp(int(std::floor((query.xMin() - x0) / cell)), 0, nx - 1);
    const int cx1 = std::clamp(int(std::floor((query.xMax() - x0) / cell)), 0, nx - 1);
    const int cy0 = std::clamp(int(std::floor((query.yMin() - y0) / cell)), 0, ny - 1);
    const int cy1 = std::clamp(int(std::floor((query.yMax() - y0) / cell)), 0, ny - 1);
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const size_t c = size_t(cy) * nx + cx;
            for (uint32_t k = start[c]; k < start[c + 1]; ++k)
                f(items[k]);
        }
    }
}

// Works like Grid::build, but a vertex lies in exactly one cell, so visit reports it once. The
// coordinates are copied in cell order, which lets a lookup read neighbours from adjacent memory;
// ids leads back to the position in m_x and m_y.
void KaPointLocator::VertexGrid::build(const KaRectangle& bounds, const std::vector<double>& x,
                                       const std::vector<double>& y)
{
    start.clear();
    xs.clear();
    ys.clear();
    ids.clear();
    nx = ny = 0;
    if (x.empty() || bounds.isNull())
        return;
    x0 = bounds.xMin();
    y0 = bounds.yMin();
    const double w = bounds.width(), h = bounds.height();
    const double target = std::min<double>(kMaxCells, std::max(1.0, x.size() / kBoxesPerCell));
    cell = (w > 0 && h > 0) ? std::sqrt(w * h / target) : std::max(w, h) / target;
    if (!(cell > 0) || !std::isfinite(cell))
        cell = 1;
    nx = std::max(1, int(std::min<double>(kMaxCells, std::floor(w / cell) + 1)));
    ny = std::max(1, int(std::min<double>(kMaxCells / nx, std::floor(h / cell) + 1)));
    // The cell of each vertex is remembered from the counting pass, so that the filling pass need
    // not work it out again.
    std::vector<uint32_t> cellOf(x.size());
    start.assign(size_t(nx) * ny + 1, 0);
    for (size_t i = 0; i < x.size(); ++i) {
        const int cx = std::clamp(int((x[i] - x0) / cell), 0, nx - 1);
        const int cy = std::clamp(int((y[i] - y0) / cell), 0, ny - 1);
        cellOf[i] = uint32_t(size_t(cy) * nx + cx);
        ++start[cellOf[i] + 1];
    }
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    xs.resize(x.size());
    ys.resize(x.size());
    ids.resize(x.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < x.size(); ++i) {
        const uint32_t k = fill[cellOf[i]]++;
        xs[k] = x[i];
        ys[k] = y[i];
        ids[k] = uint32_t(i);
    }
}

template <typename F>
void KaPointLocator::VertexGrid::visit(const KaRectangle& query, F&& f) const
{
    if (nx == 0)
        return;
    // Clamping moves a query beyond the bounds to the border cells, so f can get vertices outside
    // the query and has to check the distance.
    const int cx0 = std::clamp(int(std::floor((query.xMin() - x0) / cell)), 0, nx - 1);
    const int cx1 = std::clamp(int(std::floor((query.xMax() - x0) / cell)), 0, nx - 1);
    const int cy0 = std::clamp(int(std::floor((query.yMin() - y0) / cell)), 0, ny - 1);
    const int cy1 = std::clamp(int(std::floor((query.yMax() - y0) / cell)), 0, ny - 1);
    for (int cy = cy0; cy <= cy1; ++cy) {
        const size_t row = size_t(cy) * nx;
        // The cells of one row are contiguous.
        for (uint32_t k = start[row + cx0]; k < start[row + cx1 + 1]; ++k)
            f(k);
    }
}

// Reads nothing yet. The destination is cloned and owned; without a usable one the coordinates
// stay in the layer's own system.
KaPointLocator::KaPointLocator(KaVectorLayer* layer, const KaSpatialReference* destination, const KaRectangle& extent)
    : m_layer(layer)
    , m_layerGuard(layer)
    , m_destination(destination && !destination->isNull() ? destination->clone() : nullptr)
    , m_extent(extent)
{
}

KaPointLocator::~KaPointLocator()
{
    delete m_destination;
}

void KaPointLocator::init()
{
    // Set before the layer is checked, so that lookups on an invalid layer do not run init again
    // each time.
    m_built = true;
    m_x.clear();
    m_y.clear();
    m_featureFirst.clear();
    m_vertexItem.clear();
    m_fids.clear();
    m_areas.clear();
    m_itemGrid = Grid();
    m_areaGrid = Grid();
    KaVectorLayer* layer = this->layer();
    if (!layer || !layer->isValid())
        return;

    std::unique_ptr<KaCoordinateTransformation> transform;
    const KaSpatialReference* layerSrs = layer->spatialReference();
    // The transform stays null when both systems are the same, and the coordinates are then used
    // as read.
    if (m_destination && layerSrs && !layerSrs->isNull() && !layerSrs->isSame(m_destination))
        transform.reset(KaCoordinateTransformation::create(layerSrs, m_destination));
    readVertices(layer, transform.get());
    buildIndexes();
}

void KaPointLocator::readVertices(KaVectorLayer* layer, KaCoordinateTransformation* transform)
{
    KaFeatureRequest request;
    request.setNoAttributes();
    if (!m_extent.isNull()) {
        KaRectangle layerRect = m_extent;
        if (transform) {
            try {
                // The extent is in map coordinates while the request filters in those of the
                // layer, so the rectangle is converted back.
                layerRect = transform->transformBoundingBox(m_extent, true);
            } catch (const KaException&) {
                // The map rectangle reaches past the layer system's area:
                // read everything and let the transform drop what fails.
                layerRect = KaRectangle();
            }
        }
        request.setFilterRect(layerRect);
    }

    KaFeatureIterator it = layer->features(request);
    KaFeature feature;
    while (it.next(feature)) {
        const KaGeometry* geometry = feature.geometry();
        if (!geometry || geometry->isEmpty())
            continue;
        // The array sizes before this feature are the marks to roll back to if its transform
        // fails.
        const size_t firstVertex = m_x.size();
        const size_t firstArea = m_areas.size();
        // The place the feature will have in m_fids. It holds because the id is added only on
        // success, and areas of a failed feature are removed again.
        const uint32_t featureIndex = uint32_t(m_fids.size());
        addGeometry(int(featureIndex), geometry);
        bool ok = true;
        if (transform && m_x.size() > firstVertex) {
            const int count = int(m_x.size() - firstVertex);
            ok = transform->transformInPlace(m_x.data() + firstVertex, m_y.data() + firstVertex, nullptr, count);
        }
        // Infinite or NaN coordinates also reject the feature, even without a transform: they
        // would spoil the bounds and the cell numbers of the grids.
        for (size_t i = firstVertex; ok && i < m_x.size(); ++i)
            ok = std::isfinite(m_x[i]) && std::isfinite(m_y[i]);
        if (!ok) {
            // Outside the map system's valid area: such a feature cannot be
            // shown where it is, so nothing of it is snapped to.
            m_x.resize(firstVertex);
            m_y.resize(firstVertex);
            m_vertexItem.resize(firstVertex);
            m_areas.resize(firstArea);
            continue;
        }
        m_fids.push_back(feature.id());
        // Stays parallel to m_fids and ascending, as the binary search in featureOf requires.
        m_featureFirst.push_back(uint32_t(firstVertex));
    }
}

// Needs the vertices complete and transformed. The segment and area grids use the same bounds as
// the vertex grid.
void KaPointLocator::buildIndexes()
{
    // Index boxes in map coordinates.
    KaRectangle bounds;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (size_t i = 0; i < m_x.size(); ++i) {
        minX = std::min(minX, m_x[i]);
        maxX = std::max(maxX, m_x[i]);
        minY = std::min(minY, m_y[i]);
        maxY = std::max(maxY, m_y[i]);
    }
    if (!m_x.empty())
        bounds = KaRectangle(minX, minY, maxX, maxY);
    // The two indexes only read the vertices: the vertex grid is built on a
    // second thread meanwhile.
    std::thread vertexGridBuilder([this, bounds]() { m_vertexGrid.build(bounds, m_x, m_y); });
    m_itemGrid.build(bounds, m_x.size(), [this](size_t a, double& x0, double& y0, double& x1, double& y1) {
        // A segment is known by the position of its first vertex. Vertices that start none, lone
        // points and ends of runs, give no box.
        if (m_vertexItem[a] != SegmentStart)
            return false;
        const size_t b = a + 1;
        x0 = std::min(m_x[a], m_x[b]);
        x1 = std::max(m_x[a], m_x[b]);
        y0 = std::min(m_y[a], m_y[b]);
        y1 = std::max(m_y[a], m_y[b]);
        return true;
    });
    // The vertex grid may not be read before the join, and the vertex arrays must not change until
    // then.
    vertexGridBuilder.join();

    for (Area& area : m_areas) {
        double ax0 = HUGE_VAL, ay0 = HUGE_VAL, ax1 = -HUGE_VAL, ay1 = -HUGE_VAL;
        for (const auto& ring : area.rings) {
            for (uint32_t v = ring.first; v < ring.second; ++v) {
                ax0 = std::min(ax0, m_x[v]);
                ax1 = std::max(ax1, m_x[v]);
                ay0 = std::min(ay0, m_y[v]);
                ay1 = std::max(ay1, m_y[v]);
            }
        }
        // The box is kept in the area as well, since candidates uses it to reject points before
        // the costlier ring test.
        area.x0 = ax0, area.y0 = ay0, area.x1 = ax1, area.y1 = ay1;
    }
    m_areaGrid.build(bounds, m_areas.size(), [this](size_t i, double& x0, double& y0, double& x1, double& y1) {
        const Area& area = m_areas[i];
        x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
        return true;
    });
    // Stamps start at 0 and the first lookup gets number 1, so nothing counts as seen at the
    // start.
    m_itemStamp.assign(m_x.size(), 0);
    m_areaStamp.assign(m_areas.size(), 0);
    m_lookup = 0;
}

// Finds the last feature whose first vertex is not after the given one. With first vertices 0, 4,
// 4, 9 and vertex 5, upper_bound stops at 3 and the result is 2; feature 1, which has no vertices,
// is passed over.
uint32_t KaPointLocator::featureOf(uint32_t vertex) const
{
    return uint32_t(std::upper_bound(m_featureFirst.begin(), m_featureFirst.end(), vertex) - m_featureFirst.begin()
                    - 1);
}

void KaPointLocator::addGeometry(int featureIndex, const KaGeometry* geometry)
{
    const bool polygon = geometry->geometryType() == KaWkbTypes::PolygonGeometry;
    int areaPart = -1;
    geometry->forEachVertexRun([&](const KaAbsGeometry::VertexRun& run) {
        if (run.count <= 0)
            return;
        const uint32_t first = uint32_t(m_x.size());
        m_x.insert(m_x.end(), run.x, run.x + run.count);
        m_y.insert(m_y.end(), run.y, run.y + run.count);
        if (run.count == 1) {
            m_vertexItem.push_back(LonePoint);
        } else {
            // A run of 4 vertices has 3 segments: three starts and one end. The end mark keeps a
            // segment from joining the last vertex of one run to the first of the next.
            m_vertexItem.insert(m_vertexItem.end(), size_t(run.count - 1), SegmentStart);
            m_vertexItem.push_back(RunEnd);
        }
        if (polygon && run.isRing) {
            // The first ring opens the feature's area and the others join it, whatever part they
            // belong to, so a multi-polygon yields one area.
            if (areaPart < 0) {
                m_areas.push_back(Area{uint32_t(featureIndex), {}});
                areaPart = run.part;
            }
            m_areas.back().rings.emplace_back(first, first + uint32_t(run.count));
        }
    });
}

bool KaPointLocator::insideArea(int polygonIndex, double x, double y) const
{
    // Even-odd over every ring: holes and separate parts come out right as
    // long as the parts do not overlap, which valid multi-polygons never do.
    bool inside = false;
    for (const auto& ring : m_areas[size_t(polygonIndex)].rings) {
        // Starting j at the last vertex closes the ring, whether or not the first vertex is
        // repeated at its end.
        for (uint32_t i = ring.first, j = ring.second - 1; i < ring.second; j = i++) {
            const double xi = m_x[i], yi = m_y[i], xj = m_x[j], yj = m_y[j];
            // Counts the edges crossed by a ray towards larger x. Comparing with > on both ends
            // counts a shared vertex once and skips horizontal edges, so the division is never by
            // zero. In a square from 0 to 10, the point (5, 5) crosses only the edge at x = 10:
            // one flip, inside.
            if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi))
                inside = !inside;
        }
    }
    return inside;
}

// Appends the matches of the requested types within the tolerance to out, without clearing or
// sorting it. Areas match only when they contain the point.
void KaPointLocator::candidates(const KaPointXY& point, double tolerance, int types, MatchList& out)
{
    if (!m_built)
        init();
    KaVectorLayer* layer = this->layer();
    // Written as a negation so that NaN is turned away along with negative tolerances; 0 still
    // finds exact hits.
    if (!layer || !(tolerance >= 0))
        return;
    const double px = point.x(), py = point.y();
    const double tol2 = tolerance * tolerance;
    const KaRectangle query(px - tolerance, py - tolerance, px + tolerance, py + tolerance);

    // Each lookup has its own number, which saves clearing the stamps every time. When the counter
    // wraps to 0, old stamps could equal new numbers, so they are all cleared and counting resumes
    // at 1.
    if (++m_lookup == 0) {
        std::fill(m_itemStamp.begin(), m_itemStamp.end(), 0);
        std::fill(m_areaStamp.begin(), m_areaStamp.end(), 0);
        m_lookup = 1;
    }
    const uint32_t stamp = m_lookup;
    if (types & Match::Vertex) {
        m_vertexGrid.visit(query, [&](uint32_t k) {
            const double d2 = sqr(m_vertexGrid.xs[k] - px) + sqr(m_vertexGrid.ys[k] - py);
            if (d2 <= tol2) {
                const uint32_t v = m_vertexGrid.ids[k];
                const uint32_t f = featureOf(v);
                // The last argument counts from the feature's first vertex, across its parts and
                // rings: vertex 12 of a feature that starts at 9 is number 3.
                out.append(Match(Match::Vertex, layer, m_fids[f], std::sqrt(d2), KaPointXY(m_x[v], m_y[v]),
                                 int(v - m_featureFirst[f])));
            }
        });
    }
    // The segment grid is walked once for both types and not at all when neither is wanted.
    if (!(types & (Match::MiddleOfSegment | Match::Edge)))
        goto areas;
    m_itemGrid.visit(query, [&](uint32_t item) {
        // A segment entered in several cells comes up repeatedly, but must yield its matches once.
        if (m_itemStamp[item] == stamp)
            return;
        m_itemStamp[item] = stamp;
        const uint32_t a = item;
        const uint32_t b = a + 1;
        const uint32_t f = featureOf(a);
        const KaFeatureID fid = m_fids[f];
        const int number = int(a - m_featureFirst[f]);
        if (types & Match::MiddleOfSegment) {
            const double mx = (m_x[a] + m_x[b]) / 2.0, my = (m_y[a] + m_y[b]) / 2.0;
            const double d2 = sqr(mx - px) + sqr(my - py);
            if (d2 <= tol2)
                out.append(Match(Match::MiddleOfSegment, layer, fid, std::sqrt(d2), KaPointXY(mx, my), number));
        }
        if (types & Match::Edge) {
            const double dx = m_x[b] - m_x[a], dy = m_y[b] - m_y[a];
            const double len2 = dx * dx + dy * dy;
            // Projects the point on the segment; t runs from 0 at a to 1 at b, and clamping keeps
            // the nearest point between the ends. From (0, 0) to (10, 0) the point (12, 3) gives t
            // = 1.2, cut to 1, so the distance is measured to (10, 0): sqrt(13). A segment of zero
            // length uses its start.
            double t = len2 > 0 ? ((px - m_x[a]) * dx + (py - m_y[a]) * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double qx = m_x[a] + t * dx, qy = m_y[a] + t * dy;
            const double d2 = sqr(qx - px) + sqr(qy - py);
            if (d2 <= tol2)
                out.append(Match(Match::Edge, layer, fid, std::sqrt(d2), KaPointXY(qx, qy), number));
        }
    });
areas:
    if (types & Match::Area) {
        // The query is the point itself, as the tolerance plays no part for areas.
        m_areaGrid.visit(KaRectangle(px, py, px, py), [&](uint32_t a) {
            if (m_areaStamp[a] == stamp)
                return;
            m_areaStamp[a] = stamp;
            const Area& area = m_areas[a];
            // Points past the grid's edge land in its border cells.
            if (px < area.x0 || px > area.x1 || py < area.y0 || py > area.y1)
                return;
            if (insideArea(int(a), px, py))
                out.append(Match(Match::Area, layer, m_fids[m_areas[a].feature], 0.0, point, 0));
        });
    }
}

namespace
{
KaPointLocator::Match nearestOf(const KaPointLocator::MatchList& list)
{
    KaPointLocator::Match best;
    for (const KaPointLocator::Match& m : list) {
        // At equal distance the lower vertex index wins; if that is equal too, the earlier entry
        // stays. An empty list gives an invalid match.
        if (!best.isValid() || m.distance() < best.distance()
            || (m.distance() == best.distance() && m.vertexIndex() < best.vertexIndex()))
            best = m;
    }
    return best;
}
}

// Searches the vertex grid directly, without building a list of matches.
KaPointLocator::Match KaPointLocator::nearestVertex(const KaPointXY& point, double tolerance)
{
    if (!m_built)
        init();
    if (!(tolerance >= 0))
        return Match();
    const double px = point.x(), py = point.y();
    // Starts at the squared tolerance, so farther vertices drop out at once; the last condition
    // below still accepts a first vertex exactly at the tolerance.
    double best = tolerance * tolerance;
    int64_t bestVertex = -1;
    m_vertexGrid.visit(KaRectangle(px - tolerance, py - tolerance, px + tolerance, py + tolerance), [&](uint32_t k) {
        const double d2 = sqr(m_vertexGrid.xs[k] - px) + sqr(m_vertexGrid.ys[k] - py);
        // Ties go to the lower vertex number, so the result does not simply follow the order of
        // the cells.
        if (d2 < best
            || (d2 == best && bestVertex >= 0 && vertexNumber(m_vertexGrid.ids[k]) < vertexNumber(uint32_t(bestVertex)))
            || (d2 == best && bestVertex < 0)) {
            best = d2;
            bestVertex = m_vertexGrid.ids[k];
        }
    });
    if (bestVertex < 0)
        return Match();
    const size_t v = size_t(bestVertex);
    return Match(Match::Vertex, layer(), m_fids[featureOf(uint32_t(v))], std::sqrt(best), KaPointXY(m_x[v], m_y[v]),
                 vertexNumber(uint32_t(v)));
}

KaPointLocator::Match KaPointLocator::nearestEdge(const KaPointXY& point, double tolerance)
{
    MatchList list;
    candidates(point, tolerance, Match::Edge, list);
    return nearestOf(list);
}

// Checks all vertices without the grid, at a cost that grows with their number. On a tie the
// vertex read first stays, because the comparison is strict.
KaPointLocator::Match KaPointLocator::nearestVertexBruteForce(const KaPointXY& point, double tolerance)
{
    if (!m_built)
        init();
    const double tol2 = tolerance * tolerance;
    double best = HUGE_VAL;
    size_t bestIndex = 0;
    for (size_t v = 0; v < m_x.size(); ++v) {
        const double d2 = sqr(m_x[v] - point.x()) + sqr(m_y[v] - point.y());
        if (d2 < best) {
            best = d2;
            bestIndex = v;
        }
    }
    // With no vertices best is still infinite, so this also returns before m_fids is read, for a
    // finite tolerance.
    if (!(best <= tol2))
        return Match();
    return Match(Match::Vertex, layer(), m_fids[featureOf(uint32_t(bestIndex))], std::sqrt(best),
                 KaPointXY(m_x[bestIndex], m_y[bestIndex]), vertexNumber(uint32_t(bestIndex)));
}
