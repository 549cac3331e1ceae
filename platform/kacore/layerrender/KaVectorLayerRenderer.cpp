#include "KaVectorLayerRenderer.h"

#include "KaAbsLabelProvider.h"
#include "KaAbsVectorLayerLabeling.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaFeature.h"
#include "KaFeatureRenderer.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaGeometryCollection.h"
#include "KaLabelingEngine.h"
#include "KaLineString.h"
#include "KaLineSymbol.h"
#include "KaMarkerBands.h"
#include "KaMarkerSymbol.h"
#include "KaMarkerSymbolLayer.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRenderContext.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaSymbolReach.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QPainter>
#include <QThread>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace
{
// Transparent columns kept either side of a marker image (see
// makeMarker).
const int kClearColumns = 5;
// A renderer of at least this many symbols whose draw has met this many of
// them (a view showing a few points of a few classes never does) has the
// rest drawn at once on several threads: a thousand classes cost 12-15 ms
// of marker drawing, one after another, before most points can be copied.
const int kManySymbols = 64;
const int kMarkersMetBeforeTheRest = 32;
// Markers per thread at least: below it a thread costs more than it saves.
const int kMarkersPerThread = 16;
const int kMostMarkerThreads = 8;
// Points of another reference system brought into the map's at once.
const size_t kPointsPerTransform = 1024;
// Plain points read at once as coordinates only.
const int kPointsPerBlock = 1024;
// Read beyond the symbols' reach: a pixel of antialiasing, half a pixel a
// marker copy moves to land on whole pixels, and half a pixel to spare for
// the rounding of the view's own extent.
const double kReadSlackPixels = 2.0;

// What a kept shape costs beside its vertices: the feature, the geometry
// and each ring's arrays.
const std::size_t kBytesPerKeptFeature = 192;
const std::size_t kBytesPerKeptRing = 96;
// A kept point: its id and two coordinates.
const std::size_t kBytesPerKeptPoint = sizeof(qint64) + 2 * sizeof(double);

// Brings the vertices of the lines and rings of geometry into the map's
// system in place, a ring at a time as drawing does (transform null: they
// are in it already); a ring that will not go is emptied, as drawing
// leaves it out. Widens bounds by every vertex and counts the bytes kept.
// False for a geometry with no line or ring, which lines and fills do not
// draw.
bool toMapSystem(KaGeometry* geometry, const KaCoordinateTransformation* transform, std::vector<double>& z,
                 KaRectangle& bounds, std::size_t& bytes)
{
    if (KaGeometryCollection* collection = KaGeometryCollection::cast(geometry)) {
        bool any = false;
        for (int i = 0; i < collection->numGeometries(); ++i)
            any = toMapSystem(collection->geometryN(i), transform, z, bounds, bytes) || any;
        return any;
    }
    if (auto* polygon = dynamic_cast<KaPolygon*>(geometry)) {
        bool any = polygon->exteriorRing() && toMapSystem(polygon->exteriorRing(), transform, z, bounds, bytes);
        for (int i = 0; i < polygon->numInteriorRing(); ++i)
            any = toMapSystem(polygon->interiorRing(i), transform, z, bounds, bytes) || any;
        return any;
    }
    auto* line = dynamic_cast<KaLineString*>(geometry);
    if (!line)
        return false;
    const int count = line->numPoints();
    if (transform && count > 0) {
        z.assign(std::size_t(count), 0.0);
        if (!transform->transformInPlace(line->writableXData(), line->writableYData(), z.data(), count))
            line->clear();
    }
    if (line->numPoints() > 0)
        bounds.combine(line->envelope());
    bytes += kBytesPerKeptRing + std::size_t(line->numPoints()) * 4 * sizeof(double);
    return true;
}
}

KaVectorLayerRenderer::KaVectorLayerRenderer(KaVectorLayer* layer, KaRenderContext& context)
    : KaLayerRenderer(layer->id(), context)
{
    if (layer->renderer())
        m_renderer.reset(layer->renderer()->clone());
    m_defn = layer->featureDefn();
    m_selection = layer->selectedFeatureIDs();
    context.expressionContext().setFeatureDefn(m_defn);

    // Only KaCore's own renderers are known to draw a point marker exactly
    // as the symbol draws it anywhere; subclasses may draw differently.
    if (m_renderer) {
        const std::type_info& type = typeid(*m_renderer);
        m_fastMarkers = type == typeid(KaSingleSymbolRenderer) || type == typeid(KaUniqueValueRenderer);
    }

    // Only the fields something reads are asked for, when that is known:
    // KaCore's single-symbol renderer reads none, its unique-value renderer
    // its class field (an expression there may read any).
    QSet<QString> needed;
    bool fieldsKnown = false;
    if (m_renderer) {
        const std::type_info& type = typeid(*m_renderer);
        if (type == typeid(KaSingleSymbolRenderer)) {
            fieldsKnown = true;
        } else if (type == typeid(KaUniqueValueRenderer)) {
            const QString field = static_cast<KaUniqueValueRenderer*>(m_renderer.get())->classAttribute();
            fieldsKnown = m_defn.indexOf(field) >= 0;
            needed.insert(field);
        }
    }

    if (KaLabelingEngine* engine = context.labelingEngine()) {
        if (layer->labelsIsEnabled() && layer->labeling()) {
            if (KaAbsLabelProvider* provider = layer->labeling()->provider(layer)) {
                engine->addProvider(provider);
                if (provider->prepare(context, needed))
                    m_labelProvider = provider;
                else
                    engine->removeProvider(provider);
            }
        }
    }

    KaFeatureRequest request;
    // Data lying wholly inside the render extent needs no spatial test per
    // feature. The provider's extent is cheap where the layer's may read
    // every feature; buffered features outside it are merely clipped.
    const KaRectangle layerExtent = layer->dataProvider() ? layer->dataProvider()->extent() : KaRectangle();
    if (!holdsWithinAPixel(context, layerExtent) && !showsMostOf(context, layerExtent)) {
        const double reach = m_renderer ? KaSymbolReach::ofSymbols(m_renderer->symbols(context), context) : 0;
        request.setFilterRect(readRectangle(context, reach));
    }
    if (fieldsKnown)
        request.setSubsetOfAttributes(needed);
    m_filterRect = request.filterRect();
    m_features = layer->features(request);

    // Kept shapes are drawn as the symbol draws any feature; only KaCore's
    // single-symbol renderer draws every feature with one symbol whatever
    // its values.
    if (m_renderer && !m_labelProvider && typeid(*m_renderer) == typeid(KaSingleSymbolRenderer)) {
        KaSymbol* symbol = static_cast<KaSingleSymbolRenderer*>(m_renderer.get())->symbol();
        m_keptKey.points = dynamic_cast<KaMarkerSymbol*>(symbol) != nullptr;
        if (m_keptKey.points || dynamic_cast<KaLineSymbol*>(symbol) || dynamic_cast<KaFillSymbol*>(symbol)) {
            m_keptSlot = layer->keptShapes();
            if (const KaCoordinateTransformation* transform = context.coordinateTransform())
                m_keptKey.systems = transform->pairId();
            if (m_keptKey.points && m_filterRect.isNull())
                m_expectedPoints = layer->featureCount();
        }
    }
}

bool KaVectorLayerRenderer::holdsWithinAPixel(const KaRenderContext& context, const KaRectangle& layerExtent)
{
    const KaRectangle& view = context.extent();
    if (view.isNull())
        return true;
    if (layerExtent.isNull())
        return false;
    // The visible extent is worked out from a centre and a half size and
    // may land a bit or two inside the extent it was set to: a view set to
    // the layer's own extent must still read the whole layer in one go (a
    // rectangle turns GeoPackage's column reads into an index walk, ten
    // times slower). Features a fraction of a pixel outside are merely
    // clipped.
    const KaMapToPixel& mapToPixel = context.mapToPixel();
    double pixel = 0;
    if (mapToPixel.isValid() && mapToPixel.width() > 0 && mapToPixel.height() > 0)
        pixel = qMax(view.width() / mapToPixel.width(), view.height() / mapToPixel.height());
    const double tolerance = std::isfinite(pixel) ? pixel / 4 : 0;
    return layerExtent.xMin() >= view.xMin() - tolerance && layerExtent.xMax() <= view.xMax() + tolerance
           && layerExtent.yMin() >= view.yMin() - tolerance && layerExtent.yMax() <= view.yMax() + tolerance;
}

bool KaVectorLayerRenderer::showsMostOf(const KaRenderContext& context, const KaRectangle& layerExtent)
{
    // Read whole, a layer is read in one pass (GeoPackage in columns, our
    // layer files page by page); through a rectangle every feature is found
    // in the spatial index and tested, several times the cost per feature
    // (a GeoPackage ten times, polygons of our layer files an exact
    // intersection each). With half the layer's extent in view at least half
    // its features are read either way; the others are merely clipped.
    const KaRectangle& view = context.extent();
    if (view.isNull() || layerExtent.isNull() || !view.intersects(layerExtent))
        return false;
    const KaRectangle shown = view.intersect(layerExtent);
    // A layer of no width or no height (points on a line) by its length.
    const double whole = qMax(layerExtent.width(), 0.0) * qMax(layerExtent.height(), 0.0);
    if (whole > 0)
        return shown.width() * shown.height() >= 0.5 * whole;
    const double length = qMax(layerExtent.width(), layerExtent.height());
    return length > 0 && qMax(shown.width(), shown.height()) >= 0.5 * length;
}

KaRectangle KaVectorLayerRenderer::readRectangle(const KaRenderContext& context, double reach)
{
    const KaRectangle& extent = context.extent();
    if (extent.isNull() || !std::isfinite(reach))
        return KaRectangle();
    const double mapUnitsPerPixel = context.mapUnitsPerPixel();
    if (!(mapUnitsPerPixel > 0) || !std::isfinite(mapUnitsPerPixel))
        return extent;
    const double widening = (reach + kReadSlackPixels) * mapUnitsPerPixel;
    const KaCoordinateTransformation* transform = context.coordinateTransform();
    const KaRectangle& view = context.mapExtent();
    if (!transform || view.isNull())
        return extent.buffered(widening);
    // Pixels are of the map's system: the widened view is brought into the
    // layer's as the render extent was.
    try {
        return transform->transformBoundingBox(view.buffered(widening), true);
    } catch (const KaException&) {
        return KaRectangle();
    }
}

KaVectorLayerRenderer::~KaVectorLayerRenderer() = default;

QRect KaVectorLayerRenderer::markerRect(KaSymbol* symbol, const KaRenderContext& context, int margin)
{
    auto* markerSymbol = dynamic_cast<KaMarkerSymbol*>(symbol);
    if (!markerSymbol)
        return QRect();
    QRectF bounds;
    for (int i = 0; i < markerSymbol->symbolLayerCount(); ++i) {
        if (auto* layer = dynamic_cast<KaMarkerSymbolLayer*>(markerSymbol->symbolLayer(i)))
            bounds = bounds.united(layer->bounds(QPointF(0, 0), context));
    }
    if (bounds.isEmpty() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.right())
        || !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom()))
        return QRect();
    const double left = std::floor(bounds.left()) - margin;
    const double top = std::floor(bounds.top()) - margin;
    const double right = std::ceil(bounds.right()) + margin;
    const double bottom = std::ceil(bounds.bottom()) + margin;
    if (right - left >= 1024 || bottom - top >= 1024 || std::abs(left) > 1e6 || std::abs(top) > 1e6)
        return QRect();
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

KaVectorLayerRenderer::Marker KaVectorLayerRenderer::drawMarker(KaSymbol* symbol, KaRenderContext& context,
                                                                bool selected, int margin)
{
    Marker marker;
    const QRect rect = markerRect(symbol, context, margin);
    if (rect.isNull())
        return marker;
    auto* markerSymbol = static_cast<KaMarkerSymbol*>(symbol);
    const int left = rect.left();
    const int top = rect.top();
    QImage image(rect.width(), rect.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainter* previous = context.painter();
    context.setPainter(&painter);
    markerSymbol->renderPoint(QPointF(-left, -top), context, -1, selected);
    context.setPainter(previous);
    painter.end();
    marker.image = image;
    marker.origin = QPoint(-left, -top);
    return marker;
}

const KaVectorLayerRenderer::CachedMarker* KaVectorLayerRenderer::markerImage(KaSymbol* symbol, bool selected)
{
    // Most points take the symbol the one before took.
    if (symbol == m_lastSymbol && selected == m_lastSelected)
        return m_lastMarkerImage;
    m_lastSymbol = symbol;
    m_lastSelected = selected;
    m_lastMarkerImage = findMarkerImage(symbol, selected);
    return m_lastMarkerImage;
}

const KaVectorLayerRenderer::CachedMarker* KaVectorLayerRenderer::findMarkerImage(KaSymbol* symbol, bool selected)
{
    const quintptr key = quintptr(symbol) | (selected ? 1 : 0);
    if (!m_markerSlots.empty()) {
        const size_t mask = m_markerSlots.size() - 1;
        for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
            const MarkerSlot& slot = m_markerSlots[i];
            if (slot.key == key)
                return slot.marker;
            if (slot.key == 0)
                break;
        }
    }
    const CachedMarker* made = keepMarker(key, makeMarker(symbol, *renderContext(), selected));
    if (!m_madeRemainingMarkers && m_markerCount >= kMarkersMetBeforeTheRest) {
        m_madeRemainingMarkers = true;
        makeRemainingMarkers();
    }
    return made;
}

KaVectorLayerRenderer::CachedMarker KaVectorLayerRenderer::makeMarker(KaSymbol* symbol, KaRenderContext& context,
                                                                      bool selected)
{
    // One pixel of room for antialiasing while drawing; then the image is
    // cut down to its painted pixels, with a few transparent columns either
    // side (a transparent pixel changes nothing where it lands).
    CachedMarker marker;
    static_cast<Marker&>(marker) = drawMarker(symbol, context, selected, 1);
    if (!marker.image.isNull()) {
        // The symbol's own rectangle (for labels), without the room.
        marker.bounds = QRect(QPoint(1, 1), marker.image.size() - QSize(2, 2));
        const QRect painted = paintedRect(marker.image);
        if (!painted.isEmpty()) {
            // Rows cost by the row and are cut to the painted ones. Columns
            // are not cut to the bone: image copies blend eight pixels at
            // once and do the few at either end of a row with masked
            // stores, several times slower on some processors unless all of
            // them are transparent, which clear columns make likely (a
            // 10-pixel marker with five either side copies about twice as
            // fast as without).
            const QRect kept(painted.left() - kClearColumns, painted.top(), painted.width() + 2 * kClearColumns,
                             painted.height());
            QImage image(kept.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            const QImage source = marker.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < painted.height(); ++y) {
                std::memcpy(image.scanLine(y) + kClearColumns * 4,
                            source.constScanLine(painted.top() + y) + painted.left() * 4, size_t(painted.width()) * 4);
            }
            marker.image = image;
            marker.origin -= kept.topLeft();
            marker.bounds.translate(-kept.topLeft());
        }
    }
    marker.height = marker.image.height();
    return marker;
}

const KaVectorLayerRenderer::CachedMarker* KaVectorLayerRenderer::keepMarker(quintptr key, CachedMarker&& marker)
{
    const CachedMarker* made = nullptr;
    if (!marker.image.isNull()) {
        m_markers.push_back(std::make_unique<CachedMarker>(std::move(marker)));
        made = m_markers.back().get();
    }
    // At most half the slots taken, so probes stay short.
    if (2 * (m_markerCount + 1) > int(m_markerSlots.size())) {
        std::vector<MarkerSlot> grown(qMax<size_t>(64, m_markerSlots.size() * 2));
        const size_t mask = grown.size() - 1;
        for (const MarkerSlot& slot : m_markerSlots) {
            if (slot.key == 0)
                continue;
            size_t i = slotOf(slot.key, mask);
            while (grown[i].key != 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        m_markerSlots.swap(grown);
    }
    const size_t mask = m_markerSlots.size() - 1;
    size_t i = slotOf(key, mask);
    while (m_markerSlots[i].key != 0)
        i = (i + 1) & mask;
    m_markerSlots[i] = MarkerSlot{key, made};
    ++m_markerCount;
    return made;
}

void KaVectorLayerRenderer::makeRemainingMarkers()
{
    KaRenderContext& context = *renderContext();
    if (context.renderingStoped())
        return;
    const KaSymbolList symbols = m_renderer->symbols(context);
    if (symbols.count() < kManySymbols)
        return;
    // Each symbol once, unselected (selected points are few), and only those
    // without a marker yet.
    std::vector<KaSymbol*> toMake;
    QSet<KaSymbol*> seen;
    for (KaSymbol* symbol : symbols) {
        if (!symbol || seen.contains(symbol))
            continue;
        seen.insert(symbol);
        const quintptr key = quintptr(symbol);
        bool known = false;
        const size_t mask = m_markerSlots.size() - 1;
        for (size_t i = slotOf(key, mask); m_markerSlots[i].key != 0; i = (i + 1) & mask) {
            if (m_markerSlots[i].key == key) {
                known = true;
                break;
            }
        }
        if (!known)
            toMake.push_back(symbol);
    }
    if (toMake.empty())
        return;
    const int threads =
        qBound(1, qMin(QThread::idealThreadCount(), kMostMarkerThreads), int(toMake.size()) / kMarkersPerThread);
    std::vector<CachedMarker> made(toMake.size());
    // Every thread draws on a copy of the context of its own (drawMarker
    // sets the context's painter); a symbol is drawn by one thread only.
    std::vector<KaRenderContext> contexts(size_t(threads), context);
    auto draw = [&](int thread) {
        KaRenderContext& own = contexts[size_t(thread)];
        for (size_t i = size_t(thread); i < toMake.size(); i += size_t(threads))
            made[i] = makeMarker(toMake[i], own, false);
    };
    std::vector<std::thread> workers;
    int started = 1;
    for (; started < threads; ++started) {
        try {
            workers.emplace_back(draw, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    draw(0);
    for (std::thread& worker : workers)
        worker.join();
    // The slices of threads that could not start are drawn here.
    for (int thread = started; thread < threads; ++thread)
        draw(thread);
    for (size_t i = 0; i < toMake.size(); ++i)
        keepMarker(quintptr(toMake[i]), std::move(made[i]));
}

size_t KaVectorLayerRenderer::slotOf(quintptr key, size_t mask)
{
    // Fibonacci hashing: symbols sit at addresses a heap allocation apart,
    // whose low bits alone would crowd into a few slots.
    return size_t((quint64(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

QRect KaVectorLayerRenderer::paintedRect(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == 0)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool KaVectorLayerRenderer::renderFast(const KaFeature& feature, KaSymbol* symbol, bool selected, bool queue)
{
    const KaGeometry* geometry = feature.geometry();
    if (!geometry)
        return false;
    // Only KaPoint has a point type (cheaper than a dynamic_cast per point).
    const KaWkbTypes::Type type = geometry->wkbType();
    if (type != KaWkbTypes::Point && type != KaWkbTypes::PointZ && type != KaWkbTypes::PointM
        && type != KaWkbTypes::PointZM)
        return false;
    const auto* point = static_cast<const KaPoint*>(geometry);
    if (point->isEmpty())
        return false;
    const CachedMarker* marker = markerImage(symbol, selected);
    if (!marker)
        return false;
    if (queue) {
        m_pending.push_back(PendingPoint{marker, feature.FID(), point->x(), point->y()});
        if (m_pending.size() >= kPointsPerTransform)
            drawPending();
        return true;
    }
    KaRenderContext& context = *renderContext();
    double x = point->x();
    double y = point->y();
    if (const KaCoordinateTransformation* transform = context.coordinateTransform()) {
        double z = 0;
        if (!transform->transformInPlace(&x, &y, &z, 1))
            return true; // not drawable, and not worth a second try
    }
    drawMarkerAt(marker, feature.FID(), x, y);
    return true;
}

void KaVectorLayerRenderer::drawPoints(KaSymbol* symbol, const qint64* ids, const double* xy, int count, bool queue)
{
    const CachedMarker* plain = markerImage(symbol, false);
    const bool anySelected = !m_selection.isEmpty();
    KaRenderContext& context = *renderContext();
    const KaCoordinateTransformation* transform = queue ? nullptr : context.coordinateTransform();
    for (int i = 0; i < count; ++i) {
        const CachedMarker* marker = anySelected && m_selection.contains(ids[i]) ? markerImage(symbol, true) : plain;
        double x = xy[2 * i];
        double y = xy[2 * i + 1];
        if (queue) {
            m_pending.push_back(PendingPoint{marker, ids[i], x, y});
            if (m_pending.size() >= kPointsPerTransform)
                drawPending();
            continue;
        }
        if (transform) {
            double z = 0;
            if (!transform->transformInPlace(&x, &y, &z, 1))
                continue;
        }
        drawMarkerAt(marker, ids[i], x, y);
    }
}

void KaVectorLayerRenderer::drawPending()
{
    if (m_pending.empty())
        return;
    const size_t count = m_pending.size();
    m_pendingX.resize(count);
    m_pendingY.resize(count);
    m_pendingZ.assign(count, 0.0);
    for (size_t i = 0; i < count; ++i) {
        m_pendingX[i] = m_pending[i].x;
        m_pendingY[i] = m_pending[i].y;
    }
    const KaCoordinateTransformation* transform = renderContext()->coordinateTransform();
    if (transform->transformInPlace(m_pendingX.data(), m_pendingY.data(), m_pendingZ.data(), int(count))) {
        for (size_t i = 0; i < count; ++i)
            drawMarkerAt(m_pending[i].marker, m_pending[i].id, m_pendingX[i], m_pendingY[i]);
    } else {
        // Some point would not go: each is tried alone, and one that
        // fails is not drawn.
        for (const PendingPoint& point : m_pending) {
            double x = point.x;
            double y = point.y;
            double z = 0;
            if (transform->transformInPlace(&x, &y, &z, 1))
                drawMarkerAt(point.marker, point.id, x, y);
        }
    }
    m_pending.clear();
}

void KaVectorLayerRenderer::drawMarkerAt(const CachedMarker* marker, qint64 id, double x, double y)
{
    if (m_keeping) {
        m_keeping->pointIds.push_back(id);
        m_keeping->pointXy.push_back(x);
        m_keeping->pointXy.push_back(y);
        m_keeping->bytes += kBytesPerKeptPoint;
        if (m_keeping->bytes > KaKeptShapesSlot::mostBytes())
            m_keeping.reset(); // too many to keep: the rest is drawn as read
    }
    KaRenderContext& context = *renderContext();
    const QPointF pixel = context.mapToPixel().locationToScreen(x, y);
    if (!std::isfinite(pixel.x()) || !std::isfinite(pixel.y()))
        return;
    const QPoint topLeft(int(std::lround(pixel.x())) - marker->origin.x(),
                         int(std::lround(pixel.y())) - marker->origin.y());
    // Markers wholly above or below the rows being painted are left out
    // before the painter looks at them (a layer drawn in bands meets most
    // of its points outside its rows).
    if (topLeft.y() >= m_rowsEnd || topLeft.y() + marker->height <= m_rowsBegin)
        return;
    if (m_bands && !m_bandsHeld) {
        m_bands->add(&marker->image, topLeft.x(), topLeft.y(), marker->height);
        return;
    }
    QPainter* painter = context.painter();
    // Smooth image transformation takes QPainter off its fast copy even for
    // an image moved by whole pixels, where it changes no pixel: it is off
    // while markers are copied, on again for anything drawn otherwise.
    if (m_smoothToRestore == SmoothOn && m_wholePixelMoves) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_smoothToRestore = SmoothOff;
    }
    painter->drawImage(topLeft, marker->image);
    m_lastMarker = QRectF(marker->bounds.translated(topLeft));
}

bool KaVectorLayerRenderer::render()
{
    KaRenderContext& context = *renderContext();
    if (!m_renderer || !context.painter())
        return true;
    m_renderer->startRender(context, m_defn);
    prepareRowsAndCopies();
    if (const std::optional<bool> keptDrawn = drawKeptOrStartKeeping())
        return *keptDrawn;
    const bool stopped = !drawFeatures();
    if (!stopped)
        drawPending();
    m_pending.clear();
    restoreSmooth();
    m_renderer->stopRender(context);
    // Kept only when the data read is the data the file holds now.
    if (m_keeping && !stopped && !context.renderingStoped() && m_features.dataVersion() == m_keptKey.version) {
        m_keeping->key = m_keptKey;
        m_keptSlot->keep(m_keeping);
    }
    m_keeping.reset();
    m_features.close();
    return !stopped && !context.renderingStoped();
}

void KaVectorLayerRenderer::prepareRowsAndCopies()
{
    KaRenderContext& context = *renderContext();
    // The rows of the painter's device, in the layer's pixel rows.
    m_rowsBegin = std::numeric_limits<int>::min();
    m_rowsEnd = std::numeric_limits<int>::max();
    const QTransform transform = context.painter()->transform();
    if (context.painter()->device() && transform.type() <= QTransform::TxTranslate) {
        m_rowsBegin = int(std::floor(-transform.dy()));
        m_rowsEnd = m_rowsBegin + context.painter()->device()->height();
    }
    m_wholePixelMoves = transform.type() <= QTransform::TxTranslate && transform.dx() == std::trunc(transform.dx())
                        && transform.dy() == std::trunc(transform.dy());
    m_smoothToRestore = context.painter()->testRenderHint(QPainter::SmoothPixmapTransform) ? SmoothOn : SmoothUnset;
    // Bands copy markers by whole pixels into the painter's device as it is.
    if (m_bands && (!m_wholePixelMoves || transform.type() != QTransform::TxNone))
        holdBands();
}

std::optional<bool> KaVectorLayerRenderer::drawKeptOrStartKeeping()
{
    if (!m_keptSlot)
        return std::nullopt;
    // Shapes kept from an earlier read of the same data are drawn as they
    // are; a whole read of the layer keeps them for the next draw.
    KaRenderContext& context = *renderContext();
    KaSymbol* keptSymbol = static_cast<KaSingleSymbolRenderer*>(m_renderer.get())->symbol();
    m_keptKey.version = m_features.dataVersion();
    // Points are kept for copies of the symbol's markers only: a
    // marker too large to copy is drawn by the symbol per point.
    const bool copies = !m_keptKey.points
                        || (markerImage(keptSymbol, false) && (m_selection.isEmpty() || markerImage(keptSymbol, true)));
    if (m_keptKey.version < 0 || !copies)
        return std::nullopt;
    if (const std::shared_ptr<const KaKeptShapes> kept = m_keptSlot->find(m_keptKey)) {
        const bool drawn = m_keptKey.points ? drawKeptPoints(*kept, keptSymbol) : drawKept(*kept);
        restoreSmooth();
        m_renderer->stopRender(context);
        m_features.close();
        return drawn && !context.renderingStoped();
    }
    if (m_filterRect.isNull()) {
        m_keeping = std::make_shared<KaKeptShapes>();
        if (m_keptKey.points && m_expectedPoints > 0
            && std::size_t(m_expectedPoints) * kBytesPerKeptPoint <= KaKeptShapesSlot::mostBytes()) {
            m_keeping->pointIds.reserve(std::size_t(m_expectedPoints));
            m_keeping->pointXy.reserve(2 * std::size_t(m_expectedPoints));
        }
    }
    return std::nullopt;
}

bool KaVectorLayerRenderer::drawFeatures()
{
    KaRenderContext& context = *renderContext();
    KaFeature feature;
    quint32 count = 0;
    const bool anySelected = !m_selection.isEmpty();
    // Points wait for one transformation together, unless a label needs
    // each marker's place as its point is met.
    const bool queue = m_fastMarkers && context.coordinateTransform() && !m_labelProvider;
    // One symbol for every feature and nothing else read: plain points
    // come as coordinates only, a block at a time, without a feature each.
    KaSymbol* onlySymbol = nullptr;
    if (m_fastMarkers && !m_labelProvider && typeid(*m_renderer) == typeid(KaSingleSymbolRenderer))
        onlySymbol = static_cast<KaSingleSymbolRenderer*>(m_renderer.get())->symbol();
    bool blocks = onlySymbol && markerImage(onlySymbol, false) && (!anySelected || markerImage(onlySymbol, true));
    std::vector<qint64> blockIds;
    std::vector<double> blockXy;
    if (blocks) {
        blockIds.resize(kPointsPerBlock);
        blockXy.resize(2 * kPointsPerBlock);
    }
    for (;;) {
        if (blocks) {
            const int read = m_features.nextPoints(blockIds.data(), blockXy.data(), kPointsPerBlock);
            if (read < 0) {
                blocks = false;
            } else if (read > 0) {
                if (context.renderingStoped())
                    return false;
                drawPoints(onlySymbol, blockIds.data(), blockXy.data(), read, queue);
                continue;
            }
        }
        if (!m_features.next(feature))
            break;
        if ((++count & 0x3f) == 0 && context.renderingStoped())
            return false;
        drawFeature(feature, anySelected && m_selection.contains(feature.FID()), queue);
    }
    return true;
}

void KaVectorLayerRenderer::drawFeature(const KaFeature& feature, bool selected, bool queue)
{
    KaRenderContext& context = *renderContext();
    if (m_keeping && m_keptKey.points) {
        // Drawn as nothing, kept as nothing.
        if (!feature.geometry() || feature.geometry()->isEmpty())
            return;
    }
    bool drawn = false;
    m_lastMarker = QRectF();
    if (m_fastMarkers) {
        KaSymbol* symbol = m_renderer->symbolForFeature(feature, context);
        if (!symbol)
            return;
        drawn = renderFast(feature, symbol, selected, queue);
    }
    if (!drawn) {
        // It goes over the points met before it.
        drawPending();
        holdBands();
        restoreSmooth();
        // Points are kept only while every feature is a marker copy.
        if (m_keptKey.points)
            m_keeping.reset();
        if (m_keeping) {
            keepAndDraw(feature, selected);
            return; // no labels while keeping
        }
        drawn = m_renderer->renderFeature(feature, context, -1, selected, false);
    }
    if (drawn && m_labelProvider) {
        m_labelProvider->setSymbolBounds(m_lastMarker);
        m_labelProvider->registerFeature(feature, context);
    }
}

void KaVectorLayerRenderer::keepAndDraw(const KaFeature& feature, bool selected)
{
    const KaGeometry* geometry = feature.geometry();
    if (!geometry || geometry->isEmpty())
        return; // drawn as nothing
    KaRenderContext& context = *renderContext();
    const KaCoordinateTransformation* transform = context.coordinateTransform();
    KaFeature kept(feature.FID());
    KaGeometry* shape = geometry->clone();
    kept.setGeometryDirectly(shape);
    thread_local std::vector<double> z;
    KaRectangle bounds;
    std::size_t bytes = kBytesPerKeptFeature;
    if (!toMapSystem(shape, transform, z, bounds, bytes))
        return;
    context.setCoordinateTransform(nullptr);
    m_renderer->renderFeature(kept, context, -1, selected, false);
    context.setCoordinateTransform(transform);
    m_keeping->bytes += bytes;
    if (m_keeping->bytes > KaKeptShapesSlot::mostBytes()) {
        // Too large to keep: the rest is drawn as read.
        m_keeping.reset();
        return;
    }
    m_keeping->features.push_back(kept);
    m_keeping->bounds.push_back(bounds);
}

bool KaVectorLayerRenderer::drawKept(const KaKeptShapes& kept)
{
    KaRenderContext& context = *renderContext();
    QPainter* painter = context.painter();
    // Shapes more than half a view beyond its edges are left out: no symbol
    // reaches that far.
    KaRectangle reach;
    const KaMapToPixel& mapToPixel = context.mapToPixel();
    if (mapToPixel.isValid() && painter->device()) {
        bool invertible = false;
        const QTransform toMap = (mapToPixel.transform() * painter->transform()).inverted(&invertible);
        if (invertible) {
            const QRectF area = toMap.mapRect(QRectF(0, 0, painter->device()->width(), painter->device()->height()));
            reach = KaRectangle(area.left() - area.width() / 2, area.top() - area.height() / 2,
                                area.right() + area.width() / 2, area.bottom() + area.height() / 2);
        }
    }
    holdBands();
    restoreSmooth();
    const KaCoordinateTransformation* transform = context.coordinateTransform();
    context.setCoordinateTransform(nullptr);
    const bool anySelected = !m_selection.isEmpty();
    bool stopped = false;
    for (std::size_t i = 0; i < kept.features.size(); ++i) {
        if ((i & 0x3f) == 0x3f && context.renderingStoped()) {
            stopped = true;
            break;
        }
        if (!reach.isNull() && !reach.intersects(kept.bounds[i]))
            continue;
        const KaFeature& feature = kept.features[i];
        m_renderer->renderFeature(feature, context, -1, anySelected && m_selection.contains(feature.FID()), false);
    }
    context.setCoordinateTransform(transform);
    return !stopped;
}

bool KaVectorLayerRenderer::drawKeptPoints(const KaKeptShapes& kept, KaSymbol* symbol)
{
    KaRenderContext& context = *renderContext();
    const CachedMarker* plain = markerImage(symbol, false);
    const bool anySelected = !m_selection.isEmpty();
    // A point whose marker cannot reach into the view is left out before its
    // pixel is worked out: a zoomed-in view of a layer kept whole meets most
    // of its points outside. The view is the bounds of the turned view, in
    // the map's units, as the kept points are.
    KaRectangle view = context.mapExtent();
    const double unitsPerPixel = context.mapUnitsPerPixel();
    const bool cull = !view.isNull() && unitsPerPixel > 0 && std::isfinite(unitsPerPixel);
    if (cull) {
        // The farthest a marker's pixels lie from its point, offsets included.
        auto reachOf = [](const CachedMarker* marker) {
            if (!marker)
                return 0;
            const QPoint& o = marker->origin;
            return qMax(qMax(qAbs(o.x()), qAbs(marker->image.width() - o.x())),
                        qMax(qAbs(o.y()), qAbs(marker->image.height() - o.y())));
        };
        int reach = reachOf(plain);
        if (anySelected)
            reach = qMax(reach, reachOf(markerImage(symbol, true)));
        view = view.buffered((reach + 2) * unitsPerPixel);
    }
    const double left = view.xMin();
    const double right = view.xMax();
    const double bottom = view.yMin();
    const double top = view.yMax();
    const std::size_t count = kept.pointIds.size();
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 0x3fff) == 0x3fff && context.renderingStoped())
            return false;
        const double x = kept.pointXy[2 * i];
        const double y = kept.pointXy[2 * i + 1];
        if (cull && (x < left || x > right || y < bottom || y > top))
            continue;
        const qint64 id = kept.pointIds[i];
        const CachedMarker* marker = anySelected && m_selection.contains(id) ? markerImage(symbol, true) : plain;
        drawMarkerAt(marker, id, x, y);
    }
    return true;
}

void KaVectorLayerRenderer::holdBands()
{
    if (!m_bands || m_bandsHeld)
        return;
    m_bands->holdAll();
    m_bandsHeld = true;
}

void KaVectorLayerRenderer::restoreSmooth()
{
    if (m_smoothToRestore != SmoothOff)
        return;
    renderContext()->painter()->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_smoothToRestore = SmoothOn;
}

// Declared with the layer, defined here because the layer comes before its
// renderer in the build order.
KaLayerRenderer* KaVectorLayer::createRenderer(KaRenderContext& context)
{
    if (!isValid() || !m_renderer)
        return nullptr;
    return new KaVectorLayerRenderer(this, context);
}

std::shared_ptr<KaKeptShapesSlot> KaVectorLayer::keptShapes()
{
    if (!m_keptShapes)
        m_keptShapes = std::make_shared<KaKeptShapesSlot>();
    return m_keptShapes;
}
