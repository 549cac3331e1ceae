#include "KaKeptShapes.h"

#include <mutex>

namespace
{
// One layer's shapes at most, and all layers' together: 10,000 polygons of
// 50 vertices take about 10 MB, a million points 24 MB.
const std::size_t kMostBytesPerLayer = std::size_t(64) << 20;
const std::size_t kMostBytes = std::size_t(128) << 20;

struct KeptSlots
{
    std::mutex lock;
    std::list<KaKeptShapesSlot*> used; // most recently drawn first
    std::size_t bytes = 0;
};

KeptSlots& keptSlots()
{
    // Never destroyed: layers may outlive static destruction.
    static KeptSlots* all = new KeptSlots;
    return *all;
}
}

KaKeptShapesSlot::~KaKeptShapesSlot()
{
    std::lock_guard<std::mutex> locker(keptSlots().lock);
    forget();
}

std::shared_ptr<const KaKeptShapes> KaKeptShapesSlot::find(const KaKeptShapes::Key& key)
{
    KeptSlots& all = keptSlots();
    std::lock_guard<std::mutex> locker(all.lock);
    if (!m_shapes || !(m_shapes->key == key))
        return nullptr;
    all.used.splice(all.used.begin(), all.used, m_place);
    return m_shapes;
}

void KaKeptShapesSlot::keep(const std::shared_ptr<const KaKeptShapes>& shapes)
{
    KeptSlots& all = keptSlots();
    std::lock_guard<std::mutex> locker(all.lock);
    forget();
    if (!shapes || shapes->bytes > kMostBytesPerLayer)
        return;
    m_shapes = shapes;
    all.used.push_front(this);
    m_place = all.used.begin();
    m_listed = true;
    all.bytes += shapes->bytes;
    while (all.bytes > kMostBytes && all.used.back() != this)
        all.used.back()->forget();
}

void KaKeptShapesSlot::forget()
{
    // The list's lock is held.
    if (!m_listed)
        return;
    KeptSlots& all = keptSlots();
    all.bytes -= m_shapes->bytes;
    all.used.erase(m_place);
    m_listed = false;
    m_shapes.reset();
}

std::size_t KaKeptShapesSlot::mostBytes()
{
    return kMostBytesPerLayer;
}

std::size_t KaKeptShapesSlot::keptBytes()
{
    std::lock_guard<std::mutex> locker(keptSlots().lock);
    return keptSlots().bytes;
}
