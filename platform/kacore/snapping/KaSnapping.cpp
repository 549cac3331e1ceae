/*
 * Turns a pointer position into the best match among the snapped layers. A lookup translates the
 * configured kinds, gathers candidates from each layer's locator, sorts them by kind and distance
 * and returns the first one the filter accepts. Locators are cached per layer: layer signals
 * invalidate their index, while a new reference system or an extent outside the indexed one
 * discards them. Lookups work from the stored settings, so these must be current before the call.
 */
#include "KaSnapping.h"

#include "KaGeometry.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <algorithm>

namespace
{
// The indexed rectangle reaches this far beyond the visible one on every
// side, so small pans do not rebuild the index.
constexpr double kExtentMargin = 0.5;

// Lower ranks win. The enum's own values would not give this order, since a midpoint is 16 and an
// edge 2.
int priority(KaPointLocator::Match::Type type)
{
    switch (type) {
    case KaPointLocator::Match::Vertex:
        return 0;
    case KaPointLocator::Match::MiddleOfSegment:
        return 1;
    case KaPointLocator::Match::Edge:
        return 2;
    case KaPointLocator::Match::Area:
        return 3;
    default:
        return 4;
    }
}
}

KaSnapping::KaSnapping(QObject* parent)
    : QObject(parent)
{
}

KaSnapping::~KaSnapping()
{
    // The connected lambdas hold raw pointers to the entries, so they are cut before the members
    // are destroyed.
    for (const auto& entry : qAsConst(m_locators))
        for (const QMetaObject::Connection& c : entry->connections)
            disconnect(c);
}

void KaSnapping::setConfig(const KaSnappingConfig& config)
{
    // An equal configuration emits nothing. Locators survive a change, because kinds and tolerance
    // are handed over at each lookup.
    if (config == m_config)
        return;
    m_config = config;
    emit configChanged(m_config);
}

void KaSnapping::setMapSettings(const KaMapSettings& settings)
{
    const KaSpatialReference* before = m_settings.destinationSrs();
    const KaSpatialReference* after = settings.destinationSrs();
    // Two null systems count as the same, one null as a change. The comparison precedes the
    // assignment because the old system is borrowed from the settings being replaced.
    const bool sameSrs = (!before && !after) || (before && after && before->isSame(after));
    m_settings = settings;
    if (!sameSrs) {
        // Every index holds map coordinates of the old system.
        for (const auto& entry : qAsConst(m_locators))
            entry->locator.reset();
    }
}

void KaSnapping::setCurrentLayer(KaLayer* layer)
{
    m_currentLayer = layer;
}

QList<KaVectorLayer*> KaSnapping::snappingLayers() const
{
    QList<KaVectorLayer*> out;
    // The current layer is taken without the validity and scale tests below; null or a layer that
    // is not a vector layer gives an empty list.
    if (m_config.mode() == KaSnappingConfig::ActiveLayer) {
        if (auto* vl = qobject_cast<KaVectorLayer*>(m_currentLayer.data()))
            out.append(vl);
        return out;
    }
    const QList<KaLayer*> layers = m_settings.layers();
    const double scale = m_settings.scale();
    // Walks backwards to put the top layer first, an order the stable sort in snapToMap relies on.
    for (int i = layers.size() - 1; i >= 0; --i) {
        auto* vl = qobject_cast<KaVectorLayer*>(layers.at(i));
        if (vl && vl->isValid() && vl->isInScaleRange(scale))
            out.append(vl);
    }
    return out;
}

KaPointLocator* KaSnapping::locatorForLayer(KaVectorLayer* layer)
{
    if (!layer)
        return nullptr;
    std::shared_ptr<Entry>& entry = m_locators[layer];
    if (!entry) {
        entry = std::make_shared<Entry>();
        Entry* raw = entry.get();
        // Only marks the index as stale, so a borrowed locator pointer stays usable and the next
        // lookup rebuilds. The shared pointer keeps the entry's address fixed when the hash moves
        // its values.
        auto drop = [raw]() {
            if (raw->locator)
                raw->locator->invalidate();
        };
        // Any change of the layer's data or of its buffered edits.
        entry->connections << connect(layer, &KaVectorLayer::featureAdded, this, drop)
                           << connect(layer, &KaVectorLayer::featureDeleted, this, drop)
                           << connect(layer, &KaVectorLayer::geometryChanged, this, drop)
                           << connect(layer, &KaVectorLayer::afterCommitChanges, this, drop)
                           << connect(layer, &KaVectorLayer::afterRollBack, this, drop)
                           << connect(layer, &KaLayer::dataChanged, this, drop)
                           << connect(layer, &QObject::destroyed, this, &KaSnapping::forgetLayer)
                           << connect(layer, &KaLayer::willBeDeleted, this, [this, layer]() { forgetLayer(layer); });
    }
    const KaRectangle visible = m_settings.mapExtent();
    // With 0 to 100 visible in x, -50 to 150 is indexed: a pan to 40 to 140 keeps the locator, one
    // to 60 to 160 replaces it. Pointers handed out earlier dangle after that.
    if (entry->locator && !visible.isNull() && !entry->locator->extent().contains(visible))
        entry->locator.reset();
    if (!entry->locator) {
        KaRectangle indexed = visible;
        if (!visible.isNull()) {
            const double dx = visible.width() * kExtentMargin, dy = visible.height() * kExtentMargin;
            indexed = KaRectangle(visible.xMin() - dx, visible.yMin() - dy, visible.xMax() + dx, visible.yMax() + dy);
        }
        entry->locator.reset(new KaPointLocator(layer, m_settings.destinationSrs(), indexed));
    }
    return entry->locator.get();
}

void KaSnapping::forgetLayer(QObject* layer)
{
    // The pointer serves only as a key, since on destroyed the vector layer part of the object no
    // longer exists.
    auto it = m_locators.find(static_cast<KaVectorLayer*>(layer));
    if (it == m_locators.end())
        return;
    // Must precede the erase, which may free the entry the lambdas point to.
    for (const QMetaObject::Connection& c : (*it)->connections)
        disconnect(c);
    m_locators.erase(it);
}

KaPointLocator::Match KaSnapping::snapToMap(const QPoint& pixel, KaPointLocator::MatchFilter* filter)
{
    return snapToMap(m_settings.mapToPixel().screenToLocation(QPointF(pixel)), filter);
}

KaPointLocator::Match KaSnapping::snapToMap(const KaPointXY& point, KaPointLocator::MatchFilter* filter)
{
    if (!m_config.enabled() || !m_settings.hasValidSettings())
        return KaPointLocator::Match();
    int types = 0;
    const KaSnappingConfig::SnappingTypes flags = m_config.typeFlag();
    if (flags & KaSnappingConfig::VertexFlag)
        types |= KaPointLocator::Match::Vertex;
    if (flags & KaSnappingConfig::SegmentFlag)
        types |= KaPointLocator::Match::Edge;
    if (flags & KaSnappingConfig::AreaFlag)
        types |= KaPointLocator::Match::Area;
    if (flags & KaSnappingConfig::MiddleOfSegmentFlag)
        types |= KaPointLocator::Match::MiddleOfSegment;
    if (!types)
        return KaPointLocator::Match();

    const QList<KaVectorLayer*> layers = snappingLayers();
    // Areas rank last and cost a point-in-polygon test each: they are only
    // looked at when nothing else was accepted.
    const int phases[2] = {types & ~KaPointLocator::Match::Area, types & KaPointLocator::Match::Area};
    // Vertex and area together give types 5 and the phases 1 and 4. The area phase also runs when
    // the filter refused every earlier candidate.
    for (int phaseTypes : phases) {
        if (!phaseTypes)
            continue;
        KaPointLocator::MatchList all;
        for (KaVectorLayer* layer : layers) {
            // Computed per layer, as layer units depend on the layer's system.
            const double tolerance =
                KaTolerance::toleranceInMapUnits(m_config.tolerance(), layer, m_settings, m_config.units());
            if (KaPointLocator* locator = locatorForLayer(layer))
                locator->candidates(point, tolerance, phaseTypes, all);
        }
        // Layer order (top first) breaks the remaining ties.
        std::stable_sort(all.begin(), all.end(), [](const KaPointLocator::Match& a, const KaPointLocator::Match& b) {
            // Kind goes before distance: a vertex 8 units away beats a segment 1 unit away.
            const int pa = priority(a.type()), pb = priority(b.type());
            if (pa != pb)
                return pa < pb;
            if (a.distance() != b.distance())
                return a.distance() < b.distance();
            // A ring's first vertex before its closing copy.
            return a.vertexIndex() < b.vertexIndex();
        });
        // The filter sees candidates best first and is not asked about those after the accepted
        // one.
        for (const KaPointLocator::Match& m : qAsConst(all)) {
            if (!filter || filter->acceptMatch(m))
                return m;
        }
    }
    return KaPointLocator::Match();
}
