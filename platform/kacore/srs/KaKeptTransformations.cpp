#include "KaKeptTransformations.h"

#include "KaCoordinateTransformation.h"
#include "KaSpatialReference.h"
#include "KaSpatialReference_p.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

struct KaKeptTransformations::Pair
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    // Set up once and only copied, never handed out, so copying never
    // meets a holder using it; null when the systems have no operation.
    std::unique_ptr<KaCoordinateTransformation> model;
    // Given back by earlier holders.
    std::vector<std::unique_ptr<KaCoordinateTransformation>> idle;
    bool dropped = false;
};

namespace
{
// Pairs a session meets are few: the map's system with each layer system.
const std::size_t kMostPairs = 16;
// Holders of one pair at once: a map, a new draw while the last one stops,
// a second map.
const std::size_t kMostIdlePerPair = 4;

struct Pairs
{
    std::mutex lock;
    std::list<std::shared_ptr<KaKeptTransformations::Pair>> used; // most recently taken first
};

Pairs& pairs()
{
    // Never destroyed: handles may be dropped during static destruction.
    static Pairs* all = new Pairs;
    return *all;
}
}

KaKeptTransformations::Handle KaKeptTransformations::take(const KaSpatialReference* from, const KaSpatialReference* to)
{
    if (!from || !to || from->isNull() || to->isNull())
        return Handle(nullptr, Return());
    const std::uint64_t fromSerial = from->d->serial;
    const std::uint64_t toSerial = to->d->serial;
    Pairs& all = pairs();
    std::shared_ptr<Pair> dropped;
    std::lock_guard<std::mutex> locker(all.lock);
    auto found = all.used.begin();
    while (found != all.used.end() && !((*found)->from == fromSerial && (*found)->to == toSerial))
        ++found;
    if (found != all.used.end()) {
        all.used.splice(all.used.begin(), all.used, found);
    } else {
        auto pair = std::make_shared<Pair>();
        pair->from = fromSerial;
        pair->to = toSerial;
        // The model holds both definitions, so their serials stay theirs.
        pair->model.reset(KaCoordinateTransformation::create(from, to));
        if (pair->model)
            pair->model->prepareBoxes();
        all.used.push_front(pair);
        if (all.used.size() > kMostPairs) {
            dropped = all.used.back();
            dropped->dropped = true;
            all.used.pop_back();
        }
    }
    const std::shared_ptr<Pair>& pair = all.used.front();
    if (!pair->model)
        return Handle(nullptr, Return());
    if (!pair->idle.empty()) {
        KaCoordinateTransformation* transform = pair->idle.back().release();
        pair->idle.pop_back();
        return Handle(transform, Return{pair});
    }
    return Handle(pair->model->clone(), Return{pair});
}

void KaKeptTransformations::Return::operator()(KaCoordinateTransformation* transform) const
{
    std::unique_ptr<KaCoordinateTransformation> given(transform);
    if (!given || !pair)
        return;
    std::lock_guard<std::mutex> locker(pairs().lock);
    if (!pair->dropped && pair->idle.size() < kMostIdlePerPair)
        pair->idle.push_back(std::move(given));
}
