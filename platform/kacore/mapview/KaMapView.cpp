/*
 * Keeps the state of a map view and turns changes of it into render jobs and a drawn image. The
 * navigation setters change a copy of m_settings and hand it to applySettings, which stores it,
 * tells subclasses and listeners, and schedules a refresh through a zero-interval timer.
 * startRender then replaces the running job with a new one that gets the layer images still
 * fitting, and jobFinished takes the results over for drawBackground and the next render. Layers
 * are borrowed, so their signals are watched to drop outdated images and to let go of a layer
 * being destroyed.
 */
#include "KaMapView.h"

#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLayer.h"
#include "KaMapRendererJob.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
bool nearlyEqual(double a, double b)
{
    // Also catches two equal infinities, whose difference would be NaN and fail the test below.
    if (a == b)
        return true;
    // The tolerance follows the larger value: at 1000 it is 1e-9, so 1000 and 1000 + 1e-10 count
    // as equal.
    const double scale = std::max({1e-300, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-12 * scale;
}

bool sameExtent(const KaRectangle& a, const KaRectangle& b)
{
    // Two null rectangles are the same, a null and a real one are not.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // Relative to the size of the rectangles, so a pan by a tiny fraction of
    // a pixel far from the origin still counts as no change.
    const double size = std::max({a.width(), a.height(), b.width(), b.height(), 1e-300});
    // The coordinates count as well as the size, since rounding errors grow with them: for an
    // extent 1000 wide near 5,000,000 the tolerance is 5e-6.
    const double tolerance =
        1e-12 * std::max({size, std::fabs(a.xMin()), std::fabs(a.yMin()), std::fabs(a.xMax()), std::fabs(a.yMax())});
    return std::fabs(a.xMin() - b.xMin()) <= tolerance && std::fabs(a.yMin() - b.yMin()) <= tolerance
           && std::fabs(a.xMax() - b.xMax()) <= tolerance && std::fabs(a.yMax() - b.yMax()) <= tolerance;
}
}

namespace
{
// Every view alive, for startWaitingRefreshes (GUI thread only).
QList<KaMapView*>& liveViews()
{
    static QList<KaMapView*> views;
    return views;
}
}

KaMapView::KaMapView(QWidget* parent)
    : QGraphicsView(parent)
{
    liveViews().append(this);
    auto* overlay = new QGraphicsScene(this);
    // A handful of items that all move with every pan and zoom: no place
    // index. Items leave the scene from their base destructor, when their
    // own bounds are gone; an index would look them up at the wrong place
    // and keep a deleted item for the next paint.
    overlay->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(overlay);
    setFrameShape(QFrame::NoFrame);
    // Without scroll bars and anchors, and aligned to the top left, the view never shifts the
    // scene by itself, which keeps scene coordinates equal to viewport pixels.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Items moving over the map (a dragged vertex) repaint only the part
    // they touch; a new map image repaints the whole viewport itself.
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setCacheMode(QGraphicsView::CacheNone);
    setDragMode(QGraphicsView::NoDrag);
    // Move events are wanted also while no button is pressed.
    setMouseTracking(true);
    m_settings.setOutputSize(viewport()->size());
    m_settings.setDevicePixelRatio(devicePixelRatioF());
    scene()->setSceneRect(0, 0, viewport()->width(), viewport()->height());

    // Single shot with no delay: it fires once when control is back in the event loop, so several
    // changes made in one go end in one render.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &KaMapView::startRender);
}

KaMapView::~KaMapView()
{
    liveViews().removeOne(this);
    if (m_job) {
        // No signals from a view being destroyed.
        m_job->blockSignals(true);
        // The job goes before the layers are disconnected, so nothing is still drawing for this
        // view after that.
        m_job->cancel();
        delete m_job;
        m_job = nullptr;
    }
    // disconnectLayer skips the current layer while it is in the list; its connections end with
    // the QObject base.
    for (KaLayer* layer : m_settings.layers())
        disconnectLayer(layer);
    clearRetired();
}

void KaMapView::setBackground(const QColor& color)
{
    if (m_settings.backgroundColor() == color)
        return;
    m_settings.setBackgroundColor(color);
    // Without the old image drawBackground shows the plain new colour until the next render, not a
    // map on the old one.
    m_image = QImage();
    m_cache.clear(); // the bottom layer's image holds the background
    clearRetired();
    scheduleRefresh();
}

void KaMapView::setLayers(const QList<KaLayer*>& layers)
{
    // Nulls and repeats are dropped and the first place counts: A, null, B, A becomes A, B.
    QList<KaLayer*> unique;
    for (KaLayer* layer : layers) {
        if (layer && !unique.contains(layer))
            unique << layer;
    }
    const QList<KaLayer*> old = m_settings.layers();
    if (old == unique)
        return;
    // This runs before m_settings gets the new list, because disconnectLayer looks there: a
    // current layer that leaves the list stays connected and is still noticed when it is deleted.
    for (KaLayer* layer : old) {
        if (!unique.contains(layer))
            retireLayer(layer);
    }
    for (KaLayer* layer : unique) {
        if (old.contains(layer))
            continue;
        // The pointer is compared, not just the id, so another layer with the same id is connected
        // as a new one.
        if (m_retiredLayers.value(layer->id()) == layer) {
            // Still connected; its image waits in m_retired for the next render.
            m_retiredLayers.remove(layer->id());
            m_retiredOrder.removeAll(layer->id());
        } else {
            connectLayer(layer);
        }
    }
    m_settings.setLayers(unique);
    emit layersChanged();
    scheduleRefresh();
}

bool KaMapView::removeLayer(KaLayer* layer)
{
    if (!layer || !m_settings.layers().contains(layer))
        return true;
    QList<KaLayer*> layers = m_settings.layers();
    layers.removeAll(layer);
    setLayers(layers);
    // Asked again rather than assumed, since a slot of layersChanged may have put the layer back.
    return !m_settings.layers().contains(layer);
}

void KaMapView::setCurrentLayer(KaLayer* layer)
{
    if (m_currentLayer == layer)
        return;
    // Only a layer outside the list loses its connections here; one in the list needs them for its
    // repaints.
    if (m_currentLayer && !m_settings.layers().contains(m_currentLayer))
        disconnectLayer(m_currentLayer);
    m_currentLayer = layer;
    // A current layer outside the list must still leave when it is deleted.
    if (layer && !m_settings.layers().contains(layer))
        connectLayer(layer);
    emit currentLayerChanged(layer);
}

void KaMapView::connectLayer(KaLayer* layer)
{
    connect(layer, &KaLayer::repaintRequested, this, &KaMapView::layerRepaintRequested, Qt::UniqueConnection);
    connect(layer, &KaLayer::willBeDeleted, this, &KaMapView::layerWillBeDeleted, Qt::UniqueConnection);
    // These changes only drop the kept images; the new map is asked for through repaintRequested.
    // Passing this view as context lets disconnectLayer remove the lambdas together with the
    // member slots.
    connect(layer, &KaLayer::rendererChanged, this, [this, layer] { invalidateLayer(layer->id()); });
    connect(layer, &KaLayer::dataChanged, this, [this, layer] { invalidateLayer(layer->id()); });
    if (auto* vector = qobject_cast<KaVectorLayer*>(layer)) {
        connect(vector, &KaVectorLayer::selectionChanged, this, [this, layer] { invalidateLayer(layer->id()); });
        connect(vector, &KaVectorLayer::labelingChanged, this, [this, layer] { invalidateLayer(layer->id()); });
    }
}

void KaMapView::disconnectLayer(KaLayer* layer)
{
    // A layer that is both current and in the list is still needed, so the call does nothing for
    // it.
    if (layer == m_currentLayer && m_settings.layers().contains(layer))
        return;
    // Removes every connection from the layer to this view, whichever signal it belongs to.
    disconnect(layer, nullptr, this, nullptr);
}

void KaMapView::invalidateLayer(const QString& layerId)
{
    // An outdated image can sit in three places: the cache, the retired images and the result of a
    // job still running. The last cannot be taken out yet, so the id is noted and jobFinished
    // leaves that image out. When no job runs the note does no harm, as startRender clears the
    // set.
    m_cache.remove(layerId);
    m_retired.remove(layerId);
    m_invalidatedDuringJob.insert(layerId);
}

void KaMapView::layerRepaintRequested(bool deferred)
{
    // The layer is known only as the sender, so this works as a slot and does nothing when called
    // directly.
    auto* layer = qobject_cast<KaLayer*>(sender());
    if (!layer)
        return;
    invalidateLayer(layer->id());
    // A layer kept only for its image needs no new map.
    if (!deferred && m_settings.layers().contains(layer))
        scheduleRefresh();
}

// A layer leaving the list keeps its last image for a while (a few layers,
// same map geometry only), so that putting it back costs no drawing.
void KaMapView::retireLayer(KaLayer* layer)
{
    const QString id = layer->id();
    auto cached = m_cache.constFind(id);
    // Without a finished image there is nothing to keep, so the layer is let go at once.
    if (!m_cachingEnabled || cached == m_cache.constEnd()) {
        disconnectLayer(layer);
        m_cache.remove(id);
        return;
    }
    // All retired images share the one m_retiredSettings, so those made for another map geometry
    // have to go before this one is added.
    if (!m_retiredSettings.hasSameGeometry(m_cacheSettings))
        clearRetired();
    m_retiredSettings = m_cacheSettings;
    m_retired.insert(id, cached.value());
    m_cache.remove(id);
    m_retiredLayers.insert(id, layer);
    m_retiredOrder.removeAll(id);
    m_retiredOrder.append(id);
    const int kMaxRetired = 4;
    while (m_retiredOrder.size() > kMaxRetired)
        dropRetired(m_retiredOrder.first());
}

void KaMapView::dropRetired(const QString& layerId)
{
    m_retired.remove(layerId);
    m_retiredOrder.removeAll(layerId);
    KaLayer* layer = m_retiredLayers.take(layerId);
    // A layer that is current or back in the list keeps its connections, as it must still be
    // noticed when it is deleted.
    if (layer && layer != m_currentLayer && !m_settings.layers().contains(layer))
        disconnectLayer(layer);
}

void KaMapView::clearRetired()
{
    // A copy, because dropRetired takes ids out of m_retiredOrder during the loop.
    const QList<QString> ids = m_retiredOrder;
    for (const QString& id : ids)
        dropRetired(id);
    // Images of layers put back since the last render are no longer in m_retiredOrder, so the loop
    // misses them.
    m_retired.clear();
}

void KaMapView::layerWillBeDeleted()
{
    // Called from the layer's destructor: only the pointer is compared.
    KaLayer* layer = static_cast<KaLayer*>(sender());
    // A job that reads the layer is cancelled first, before anything else is taken apart.
    if (m_job && m_job->usesLayer(layer))
        cancelJob();
    disconnect(layer, nullptr, this, nullptr);
    bool inList = false;
    QList<KaLayer*> layers = m_settings.layers();
    // KaLayer keeps its id until its own destructor ends.
    m_cache.remove(layer->id());
    m_retired.remove(layer->id());
    m_retiredLayers.remove(layer->id());
    m_retiredOrder.removeAll(layer->id());
    if (layers.removeAll(layer) > 0) {
        inList = true;
        // The list is updated before any signal goes out, so a slot that asks for the layers does
        // not meet the one being destroyed.
        m_settings.setLayers(layers);
    }
    if (m_currentLayer == layer) {
        m_currentLayer = nullptr;
        emit currentLayerChanged(nullptr);
    }
    if (inList) {
        emit layersChanged();
        scheduleRefresh();
    }
}

void KaMapView::setSpatialReference(const KaSpatialReference* srs)
{
    const KaSpatialReference* current = m_settings.destinationSrs();
    // Two missing systems count as the same, and so do two objects that describe the same one.
    const bool same = (!srs && !current) || (srs && current && srs->isSame(current));
    if (same)
        return;
    KaMapSettings next = m_settings;
    next.setDestinationSrs(srs);
    m_cache.clear();
    clearRetired();
    applySettings(next);
    // Sent last, when the new system is in m_settings and the signals of applySettings are out.
    emit SRSChanged();
}

void KaMapView::setExtent(const KaRectangle& extent)
{
    if (extent.isNull())
        return;
    // Until the view has had a real size the rectangle is also remembered, because fitting it now
    // uses a size that will change; resizeEvent and showEvent fit it again.
    if (!m_hadSize)
        m_pendingExtent = extent;
    KaMapSettings next = m_settings;
    next.setExtent(extent);
    applySettings(next);
}

void KaMapView::setCenter(const KaPointXY& center)
{
    if (center.isEmpty())
        return;
    // A later request replaces the waiting extent, which the first resize would otherwise bring
    // back. The same holds for setMapScale.
    m_pendingExtent = KaRectangle();
    KaMapSettings next = m_settings;
    next.setCenterAndResolution(center, m_settings.mapUnitsPerPixel());
    applySettings(next);
}

void KaMapView::setMapScale(double scale)
{
    // Written as a negation so that NaN is refused together with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    m_pendingExtent = KaRectangle();
    KaMapSettings next = m_settings;
    next.setCenterAndResolution(m_settings.center(),
                                KaMapSettings::mapUnitsPerPixelForScale(scale, m_settings.destinationSrs()));
    applySettings(next);
}

void KaMapView::setMapRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    KaMapSettings next = m_settings;
    next.setRotation(degrees);
    applySettings(next);
}

void KaMapView::applySettings(const KaMapSettings& next)
{
    const bool extentChanged = !sameExtent(m_settings.extent(), next.extent());
    const bool scaleChanged = !nearlyEqual(m_settings.scale(), next.scale());
    const bool rotationChanged = m_settings.rotation() != next.rotation();
    const bool sizeChanged = m_settings.outputSize() != next.outputSize();
    const bool srsChanged = m_settings.destinationSrs() != next.destinationSrs();
    // Stored even when the difference is within the tolerance, and before the signals, so slots
    // read the new values.
    m_settings = next;
    if (!extentChanged && !scaleChanged && !rotationChanged && !sizeChanged && !srsChanged)
        return;
    // Items move first, then the repaint is asked for, so the preview of the old image and the
    // items shown over it belong to the same extent.
    extentChangedInternally();
    scheduleRefresh();
    viewport()->update();
    if (scaleChanged)
        emit this->scaleChanged(m_settings.scale());
    if (extentChanged)
        emit extentsChanged();
    if (rotationChanged)
        emit this->rotationChanged();
}

void KaMapView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    const QSize size = viewport()->size();
    // The scene rectangle follows the viewport, so scene coordinates stay viewport pixels.
    scene()->setSceneRect(0, 0, size.width(), size.height());
    KaMapSettings next = m_settings;
    next.setDevicePixelRatio(devicePixelRatioF());
    next.setOutputSize(size);
    if (!size.isEmpty() && !m_pendingExtent.isNull()) {
        // The first real size: fit what was asked for before it was known.
        next.setExtent(m_pendingExtent);
    }
    // Sizes set by layouts before the view is shown are not final. The waiting extent is therefore
    // kept and fitted again at each resize until one arrives while the view is visible.
    if (!size.isEmpty() && isVisible()) {
        m_hadSize = true;
        m_pendingExtent = KaRectangle();
    }
    applySettings(next);
}

void KaMapView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    // Needed when showing the view brings no resize while it is visible: the waiting extent is
    // then fitted here.
    if (!m_hadSize && !viewport()->size().isEmpty()) {
        m_hadSize = true;
        if (!m_pendingExtent.isNull()) {
            KaMapSettings next = m_settings;
            next.setOutputSize(viewport()->size());
            next.setExtent(m_pendingExtent);
            m_pendingExtent = KaRectangle();
            applySettings(next);
        }
    }
}

KaRectangle KaMapView::layerExtentInView(KaLayer* layer, const KaRectangle& extent) const
{
    if (extent.isNull())
        return extent;
    const KaSpatialReference* from = layer ? layer->spatialReference() : nullptr;
    const KaSpatialReference* to = m_settings.destinationSrs();
    // With either system missing or both the same, the numbers are taken as they are.
    if (!from || !to || from->isNull() || to->isNull() || from->isSame(to))
        return extent;
    std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(from, to));
    if (!transform)
        return KaRectangle();
    try {
        return transform->transformBoundingBox(extent);
    } catch (const KaException&) {
        // A null rectangle tells the callers to leave the map where it is, for instance when the
        // extent lies outside what the transformation can handle.
        return KaRectangle();
    }
}

void KaMapView::zoomToExtent(const KaRectangle& extent, bool margin)
{
    if (extent.isNull())
        return;
    // A point has no size to fit, so the scale stays. A horizontal or vertical line still has one
    // real side and goes on to be fitted.
    if (extent.width() <= 0 && extent.height() <= 0) {
        setCenter(extent.center());
        return;
    }
    KaRectangle target = extent;
    if (margin) {
        // 5 % goes on each side, so an extent 200 wide becomes 220 wide.
        const double dx = extent.width() * 0.05;
        const double dy = extent.height() * 0.05;
        target = KaRectangle(extent.xMin() - dx, extent.yMin() - dy, extent.xMax() + dx, extent.yMax() + dy);
    }
    // Once the view has its size nothing may wait; before that the target is kept with its margin
    // already added.
    m_pendingExtent = m_hadSize ? KaRectangle() : target;
    KaMapSettings next = m_settings;
    next.setExtent(target);
    applySettings(next);
}

KaRectangle KaMapView::withSymbolRoom(const KaRectangle& extent) const
{
    // 5 % on each side, and at least kSymbolRoom pixels: what is drawn beside
    // a feature's place (a marker stands on its point) stays inside the map.
    const QSize size = m_settings.outputSize();
    // More than 160 pixels are required each way, so at least half of each side is left for the
    // extent and the divisors below stay positive. A null result makes zoomToFeatures fall back to
    // the plain margin.
    if (!m_hadSize || size.width() <= 4 * kSymbolRoom || size.height() <= 4 * kSymbolRoom || extent.isNull()
        || (extent.width() <= 0 && extent.height() <= 0))
        return KaRectangle();
    // The largest of the four map units per pixel satisfies both margins in both directions. An
    // extent of 100 x 50 in 400 x 300 pixels gives 0.275, 0.183, 0.3125 and 0.227; 0.3125 wins,
    // and the result is 125 wide, with 12.5 units or 40 pixels free on the left and right. From
    // 880 pixels on, 5 % is the larger margin.
    const double unit = std::max({extent.width() * 1.1 / size.width(), extent.height() * 1.1 / size.height(),
                                  extent.width() / (size.width() - 2 * kSymbolRoom),
                                  extent.height() / (size.height() - 2 * kSymbolRoom)});
    const KaPointXY centre = extent.center();
    const double halfWidth = unit * size.width() / 2;
    const double halfHeight = unit * size.height() / 2;
    return KaRectangle(centre.x() - halfWidth, centre.y() - halfHeight, centre.x() + halfWidth,
                       centre.y() + halfHeight);
}

void KaMapView::zoomToLayer(KaLayer* layer, bool margin)
{
    if (!layer || !layer->isValid())
        return;
    zoomToFeatures(layerExtentInView(layer, layer->extent()), margin);
}

void KaMapView::zoomToFeatures(const KaRectangle& extent, bool margin)
{
    const KaRectangle room = margin ? withSymbolRoom(extent) : KaRectangle();
    // The rectangle from withSymbolRoom already holds its margin, so zoomToExtent must not add
    // another.
    if (room.isNull())
        zoomToExtent(extent, margin);
    else
        zoomToExtent(room, false);
}

void KaMapView::zoomToSelected(KaLayer* layer)
{
    zoomToSelected(QList<KaLayer*>() << layer);
}

void KaMapView::zoomToSelected(const QList<KaLayer*>& layers)
{
    KaRectangle total;
    for (KaLayer* layer : layers) {
        auto* vector = qobject_cast<KaVectorLayer*>(layer);
        if (!vector)
            continue;
        const QSet<qint64> ids = vector->selectedFeatureIDs();
        if (ids.isEmpty())
            continue;
        KaRectangle box;
        KaFeatureRequest request;
        // Only the selected features are read, and their envelopes are joined in the layer's own
        // system before the box is transformed once.
        request.setFilterFIDs(ids);
        KaFeatureIterator it = vector->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            if (const KaGeometry* geometry = feature.geometry()) {
                if (!geometry->isEmpty())
                    box.combine(geometry->envelope());
            }
        }
        const KaRectangle inView = layerExtentInView(vector, box);
        // A layer whose box is null, because its features have no geometry or the transformation
        // failed, is left out and the others still count.
        if (!inView.isNull())
            total.combine(inView);
    }
    if (total.isNull())
        return;
    // A single point only centres; anything else keeps a small margin.
    zoomToFeatures(total, true);
}

void KaMapView::setViewpointGeometry(const KaGeometry* geometry)
{
    if (!geometry || geometry->isEmpty())
        return;
    KaRectangle box = geometry->envelope();
    const KaSpatialReference* tag = geometry->spatialReference();
    const KaSpatialReference* view = m_settings.destinationSrs();
    if (tag && !tag->isNull() && view && !view->isNull() && !tag->isSame(view)) {
        std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(tag, view));
        if (!transform)
            return;
        try {
            // A point is transformed as a point, so the box keeps zero size and zoomToExtent only
            // centres on it.
            if (box.width() <= 0 && box.height() <= 0) {
                const KaPointXY center = transform->transform(box.center());
                box = KaRectangle(center, center);
            } else {
                box = transform->transformBoundingBox(box);
            }
        } catch (const KaException&) {
            return;
        }
    }
    zoomToExtent(box, true);
}

void KaMapView::setViewpointCenter(const KaPointXY& center)
{
    setCenter(center);
}

void KaMapView::refresh()
{
    scheduleRefresh();
}

void KaMapView::startWaitingRefreshes()
{
    const QList<KaMapView*> views = liveViews();
    for (KaMapView* view : views) {
        if (view->m_refreshTimer.isActive()) {
            // Stopped first, so the event loop does not start the same refresh a second time.
            view->m_refreshTimer.stop();
            view->startRender();
        }
    }
}

void KaMapView::scheduleRefresh()
{
    if (m_renderingSuspended) {
        // Only the fact is kept, so however many changes come while rendering is suspended, one
        // refresh follows.
        m_refreshPending = true;
        return;
    }
    m_refreshTimer.start();
}

void KaMapView::setRenderingSuspended(bool suspended)
{
    if (m_renderingSuspended == suspended)
        return;
    // The flag must be cleared before scheduleRefresh is called, which would otherwise just note
    // the refresh again.
    m_renderingSuspended = suspended;
    if (!suspended && m_refreshPending) {
        m_refreshPending = false;
        scheduleRefresh();
    }
}

void KaMapView::setCachingEnabled(bool enabled)
{
    m_cachingEnabled = enabled;
    if (!enabled) {
        m_cache.clear();
        clearRetired();
    }
}

bool KaMapView::isRendering() const
{
    return m_job && m_job->isActive();
}

void KaMapView::cancelJob()
{
    // m_job stays set here; jobFinished clears it and has the job deleted when it reports back.
    if (m_job)
        m_job->cancel();
}

void KaMapView::startRender()
{
    // Rendering may have been suspended after the timer was started, so the refresh is put back to
    // wait.
    if (m_renderingSuspended) {
        m_refreshPending = true;
        return;
    }
    if (!m_settings.hasValidSettings())
        return;
    cancelJob();
    // Kept layer images fit only the geometry they were drawn for; after a pan or zoom every layer
    // is drawn anew.
    if (!m_cachingEnabled || !m_cacheSettings.hasSameGeometry(m_settings))
        m_cache.clear();
    if (!m_retired.isEmpty()) {
        if (m_cachingEnabled && m_retiredSettings.hasSameGeometry(m_settings)) {
            // Layers put back take their kept images.
            for (KaLayer* layer : m_settings.layers()) {
                auto kept = m_retired.constFind(layer->id());
                // An image already in the cache is from a later render and wins over the retired
                // one.
                if (kept != m_retired.constEnd() && !m_cache.contains(layer->id()))
                    m_cache.insert(layer->id(), kept.value());
            }
            // Images of layers in the list are now with the cache; those of layers still outside
            // it stay retired.
            for (KaLayer* layer : m_settings.layers())
                m_retired.remove(layer->id());
        } else {
            clearRetired();
        }
    }
    // Cleared just before the job is made: earlier changes are already out of the cache it gets,
    // and later ones must be noted against it.
    m_invalidatedDuringJob.clear();
    m_job = new KaMapRendererJob(m_settings, m_cachingEnabled ? m_cache : KaMapRendererJob::LayerCache(), this);
    connect(m_job, &KaMapRendererJob::finished, this, &KaMapView::jobFinished);
    emit renderStarting();
    m_job->start();
}

void KaMapView::jobFinished()
{
    auto* job = qobject_cast<KaMapRendererJob*>(sender());
    if (!job)
        return;
    // A cancelled job leaves the last complete image, labels and cache as they were, so there is
    // still a preview to draw.
    if (!job->wasCancelled()) {
        m_image = job->renderedImage();
        m_imageSettings = job->mapSettings();
        m_labelRects = job->placedLabelRects();
        m_labels = job->placedLabels();
        if (m_cachingEnabled) {
            KaMapRendererJob::LayerCache layers = job->layerCache();
            // These layers changed after the job had started, so their images are left out and
            // drawn again next time.
            for (const QString& id : qAsConst(m_invalidatedDuringJob))
                layers.remove(id);
            m_cache = layers;
            m_cacheSettings = job->mapSettings();
        }
        viewport()->update();
    }
    // startRender may already have put a newer job here, and that one must not be forgotten when
    // the old one reports back.
    if (job == m_job)
        m_job = nullptr;
    // Deleted later because this slot runs inside the job's own signal.
    job->deleteLater();
    emit renderFinished();
}

void KaMapView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, m_settings.backgroundColor());
    if (m_image.isNull())
        return;
    // The image fits exactly, so it is drawn without scaling.
    if (m_imageSettings.hasSameGeometry(m_settings)) {
        painter->drawImage(QPointF(0, 0), m_image);
        return;
    }
    // A preview of the last image moved and scaled to the current extent.
    const KaMapToPixel& was = m_imageSettings.mapToPixel();
    const KaMapToPixel& now = m_settings.mapToPixel();
    if (!was.isValid() || !now.isValid())
        return;
    // The corners of the old image go through map coordinates to their present pixels. After
    // zooming in to twice the size around the centre, a 400 x 300 image goes from (-200, -150) to
    // (600, 450).
    const QPointF topLeft = now.locationToScreen(was.screenToLocation(QPointF(0, 0)));
    const QPointF bottomRight = now.locationToScreen(
        was.screenToLocation(QPointF(m_imageSettings.outputSize().width(), m_imageSettings.outputSize().height())));
    // The smoothing hint is meant for the preview only and must not reach what is painted next.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QRectF(topLeft, bottomRight).normalized(), m_image);
    painter->restore();
}
