#pragma once

#include "KaCoreGlobal.h"
#include "KaFeature.h"
#include "KaRectangle.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

// The lines, polygons or marker points of a layer as its last whole read
// brought them into the map's reference system, kept between draws while
// the layer's data stays the same: a redraw (a pan, a zoom, another layer
// restyled) draws them without reading the file or transforming a vertex
// again.
struct KaKeptShapes
{
    // What the shapes were read and transformed under.
    struct Key
    {
        qint64 version = -1; // the feature iterator's data version
        // The layer's and the map's systems: the transformation's pairId(),
        // 0 for a layer drawn in its own system.
        std::uint64_t systems = 0;
        // Kept as points for marker copies rather than as shapes.
        bool points = false;
        bool operator==(const Key& other) const
        {
            return version == other.version && systems == other.systems && points == other.points;
        }
    };
    Key key;
    // An id and a geometry in the map's system each, nothing else.
    std::vector<KaFeature> features;
    // Each feature's bounds in the map's system.
    std::vector<KaRectangle> bounds;
    // Points drawn as marker copies, in the order read: an id each and x, y
    // pairs in the map's system.
    std::vector<qint64> pointIds;
    std::vector<double> pointXy;
    std::size_t bytes = 0;
};

// A layer's place for its kept shapes, held by the layer and by each of its
// renderers while it draws: shapes of a layer removed during a draw go
// with its last renderer. All slots together keep at most a budget of
// memory; the least recently drawn give theirs up first.
class KACORE_EXPORT KaKeptShapesSlot
{
public:
    KaKeptShapesSlot() = default;
    ~KaKeptShapesSlot();
    KaKeptShapesSlot(const KaKeptShapesSlot&) = delete;
    KaKeptShapesSlot& operator=(const KaKeptShapesSlot&) = delete;

    // The shapes kept under key (and marks them drawn last), else null.
    std::shared_ptr<const KaKeptShapes> find(const KaKeptShapes::Key& key);
    // Keeps shapes in place of any others of this layer.
    void keep(const std::shared_ptr<const KaKeptShapes>& shapes);
    // The most one layer keeps; a read growing past it keeps nothing.
    static std::size_t mostBytes();
    // The memory all slots keep now.
    static std::size_t keptBytes();

private:
    void forget();
    std::shared_ptr<const KaKeptShapes> m_shapes;
    // Its place among the slots holding shapes, most recently drawn first.
    std::list<KaKeptShapesSlot*>::iterator m_place;
    bool m_listed = false;
};
