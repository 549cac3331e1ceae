/*
 * Keeps the open map widgets in a registry by id and passes layers, tools, scales, zooms and
 * flashes on to the registered views. A second set holds the linked views, whose scale, extent and
 * rotation changes are copied to one another. Three fixed temporary layers for points, lines and
 * polygons are added to every layer list that goes through setLayers(), and the point layer shows
 * search results. Most zooms end by lifting too small scales and refreshing. A widget has to be
 * registered before the calls for all views reach it; its destruction takes it out of both
 * collections.
 */
#include "KaMapViewManager.h"
#include "KaMapViewManager_p.h"

#include "KaCoordinateTransformation.h"
#include "KaDataSourceUri.h"
#include "KaException.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaLabelSettings.h"
#include "KaLineSymbol.h"
#include "KaMapAction.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapSwitchWidget.h"
#include "KaMapViewRefreshHook.h"
#include "KaMapWidget.h"
#include "KaMapping.h"
#include "KaMarkerSymbol.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QDebug>
#include <QFont>
#include <memory>

namespace
{
// Lets a unique_ptr give a spatial reference back through release() instead of deleting it.
struct SrsRelease
{
    void operator()(KaSpatialReference* srs) const
    {
        if (srs)
            srs->release();
    }
};
using SrsPtr = std::unique_ptr<KaSpatialReference, SrsRelease>;

// Describes the layer in a "memory" provider address: geometry type, optional fields, "EPSG:" with
// the number, and index yes or no. For epsg 4326 the srs part is "EPSG:4326". The new layer has no
// owner yet; the caller has to keep and delete it.
KaVectorLayer* buildTempLayer(const QString& name, int wkbType, int epsg, const QString& fieldDefinition,
                              bool createIndex)
{
    KaDataSourceUri uri(QStringLiteral("?"));
    uri.setParam(QStringLiteral("geometry"), KaWkbTypes::toString(static_cast<KaWkbTypes::Type>(wkbType)));
    if (!fieldDefinition.isEmpty())
        uri.setParam(QStringLiteral("field"), fieldDefinition);
    uri.setParam(QStringLiteral("srs"), QStringLiteral("EPSG:%1").arg(epsg));
    uri.setParam(QStringLiteral("index"), createIndex ? QStringLiteral("yes") : QStringLiteral("no"));
    return new KaVectorLayer(QString::fromUtf8(uri.encodedUri()), name, QStringLiteral("memory"),
                             KaVectorLayer::LayerOptions(true));
}

// Null when the layer's renderer is not a single-symbol one; the style functions then leave the
// symbol as it is.
KaSymbol* singleSymbol(KaVectorLayer* layer)
{
    auto* renderer = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
    return renderer ? renderer->symbol() : nullptr;
}

// Search results: a pin with the place's name under it, white on a black halo.
void stylePointLayer(KaVectorLayer* layer)
{
    // Without a single symbol only the pin is left out; the labels below are set in any case.
    if (KaSymbol* symbol = singleSymbol(layer)) {
        symbol->setColor(Qt::red);
        if (auto* marker = dynamic_cast<KaMarkerSymbol*>(symbol)) {
            marker->setSize(10);
            marker->setSizeUnit(KaUnitTypes::RenderPixels);
            // The first existing symbol layer goes before the pin is added, so that it is not
            // drawn together with the pin.
            if (marker->symbolLayerCount() > 0)
                marker->deleteSymbolLayer(0);
            auto* pin = new KaRasterMarkerSymbolLayer(QStringLiteral(":/Resource/Search/poi_maker.png"),
                                                      2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0,
                                                      KaMapping::DEFAULT_SCALE_METHOD);
            // The pin's tip, bottom centre, marks the place.
            pin->setVerticalAnchorPoint(KaMapping::AnchorBottom);
            pin->setHorizontalAnchorPoint(KaMapping::AnchorHCentre);
            marker->appendSymbolLayer(pin);
        }
    }
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("Name"));
    settings.setPlacement(KaLabeling::OrderedPositionsAroundPoint);
    settings.setOffsetType(KaLabeling::FromPoint);
    // The only position offered, so a name is placed under its pin and not on another side.
    settings.setPredefinedPositionOrder({KaLabeling::BottomMiddle});
    // Counted in render pixels like the marker size, so the gap between place and name does not
    // depend on the map scale.
    settings.setDistance(16);
    settings.setDistanceUnit(KaUnitTypes::RenderPixels);
    settings.setOffsetUnit(KaUnitTypes::RenderPixels);
    // Has to be a reference, as does the buffer below: changes to a copy would not reach the
    // settings given to the labeling at the end.
    KaTextFormat& format = settings.format();
    format.setColor(QColor(QStringLiteral("#FFFFFF")));
    QFont font(QStringLiteral("等线")); // not shown: font family name
    font.setWeight(75);
    format.setFont(font);
    format.setSize(12);
    format.setSizeUnit(KaUnitTypes::RenderPoints);
    KaTextBufferSettings& buffer = format.buffer();
    buffer.setColor(QColor(QStringLiteral("#000000")));
    buffer.setSize(2);
    buffer.setJoinStyle(Qt::RoundJoin);
    buffer.setSizeUnit(KaUnitTypes::RenderPoints);
    buffer.setEnabled(true);
    layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    layer->setLabelsEnabled(true);
}

// The measuring tools draw their results themselves: these layers draw nothing.
void styleLineLayer(KaVectorLayer* layer)
{
    // The cast of a null symbol gives null too, so a missing symbol and one of another kind are
    // both skipped here.
    if (auto* line = dynamic_cast<KaLineSymbol*>(singleSymbol(layer))) {
        // Alpha 0 makes the line fully transparent, so hiding it does not depend on how a width of
        // 0 is drawn.
        line->setColor(QColor(0, 0, 0, 0));
        line->setWidth(0);
        line->setWidthUnit(KaUnitTypes::RenderPixels);
    }
}

void stylePolygonLayer(KaVectorLayer* layer)
{
    auto* fill = dynamic_cast<KaFillSymbol*>(singleSymbol(layer));
    // The count is checked before layer 0 is asked for, and the type before it is cast.
    if (!fill || fill->symbolLayerCount() < 1 || fill->symbolLayer(0)->layerType() != KaMapping::SimpleFill)
        return;
    if (auto* simple = dynamic_cast<KaSimpleFillSymbolLayer*>(fill->symbolLayer(0))) {
        simple->setBrushStyle(Qt::NoBrush);
        simple->setStrokeStyle(Qt::NoPen);
    }
}

// Strictly below, with scales that differ only by rounding taken as equal. Against a limit of
// 1000, a scale of 999 is below, but 999.9999999999 is not, so a view already at the limit is not
// set again.
bool scaleBelow(double scale, double limit)
{
    return scale < limit && !qFuzzyCompare(scale, limit);
}
}

// --- private object ---------------------------------------------------------

KaMapViewManagerPrivate::KaMapViewManagerPrivate(KaMapViewManager* owner)
    : owner(owner)
{
    // The numbers 1, 2 and 3 are the WKB codes for point, line string and polygon. Only the point
    // layer has a field: "Name", which the labels read and locationPoint() and locationPoints()
    // fill.
    tempPoint = buildTempLayer(QStringLiteral("KaTempPoint"), 1, 4326, QStringLiteral("Name:string(100,0)"), false);
    stylePointLayer(tempPoint);
    tempLine = buildTempLayer(QStringLiteral("KaTempLine"), 2, 4326, QString(), false);
    styleLineLayer(tempLine);
    tempPolygon = buildTempLayer(QStringLiteral("KaTempPolygon"), 3, 4326, QString(), false);
    stylePolygonLayer(tempPolygon);
}

// The three fixed layers belong to this object, so they must not be deleted elsewhere, even though
// the views show them.
KaMapViewManagerPrivate::~KaMapViewManagerPrivate()
{
    delete tempPoint;
    delete tempLine;
    delete tempPolygon;
}

// Unique connections make a repeated call harmless: a signal still reaches its slot once. The
// widget's destroyed signal may already be connected by registerMapWidget().
void KaMapViewManagerPrivate::connectView(KaMapWidget* widget)
{
    KaMapGraphicsView* view = widget->view();
    connect(view, &KaMapView::scaleChanged, this, &KaMapViewManagerPrivate::slotScaleChanged, Qt::UniqueConnection);
    connect(view, &KaMapView::extentsChanged, this, &KaMapViewManagerPrivate::slotExtentsChanged, Qt::UniqueConnection);
    connect(view, &KaMapView::rotationChanged, this, &KaMapViewManagerPrivate::slotRotationChanged,
            Qt::UniqueConnection);
    connect(widget, &QObject::destroyed, this, &KaMapViewManagerPrivate::forgetView, Qt::UniqueConnection);
}

// The destroyed signal stays connected on purpose: an unlinked widget may still be registered, and
// forgetView() has to remove it from there when it dies.
void KaMapViewManagerPrivate::disconnectView(KaMapWidget* widget)
{
    KaMapGraphicsView* view = widget->view();
    disconnect(view, &KaMapView::scaleChanged, this, &KaMapViewManagerPrivate::slotScaleChanged);
    disconnect(view, &KaMapView::extentsChanged, this, &KaMapViewManagerPrivate::slotExtentsChanged);
    disconnect(view, &KaMapView::rotationChanged, this, &KaMapViewManagerPrivate::slotRotationChanged);
}

// Called while the widget is being destroyed, when only its QObject part is left. The pointer is
// therefore just compared, and no widget method may be called on it.
void KaMapViewManagerPrivate::forgetView(QObject* widget)
{
    // The whole registry is searched, so a widget entered under several ids loses all of them.
    // erase() already gives the next entry, hence the step forward only when nothing was removed.
    for (auto it = registry.begin(); it != registry.end();) {
        if (static_cast<QObject*>(it.value()) == widget)
            it = registry.erase(it);
        else
            ++it;
    }
    for (auto it = linked.begin(); it != linked.end();) {
        if (static_cast<QObject*>(*it) == widget)
            it = linked.erase(it);
        else
            ++it;
    }
}

// The sender already has the value; the others take it. Changes caused by the
// copy (a scale change also moves the extent) are not copied again, so a
// change comes to rest after one round. An extent is passed on as its centre
// and scale: fitting the rectangle itself into a view of another shape would
// give that view another scale.
void KaMapViewManagerPrivate::propagateFrom(KaMapGraphicsView* source,
                                            const std::function<void(KaMapGraphicsView*)>& apply)
{
    if (propagating || !source)
        return;
    propagating = true;
    // A copy, so the loop stays valid if a slot that reacts to a change links or unlinks views.
    const auto widgets = linked;
    for (KaMapWidget* widget : widgets) {
        if (widget->view() != source)
            apply(widget->view());
    }
    propagating = false;
}

// sender() is the view that changed, so this has to run as a slot; called directly it would find
// no source and copy nothing.
void KaMapViewManagerPrivate::slotScaleChanged(double scale)
{
    propagateFrom(qobject_cast<KaMapGraphicsView*>(sender()),
                  [scale](KaMapGraphicsView* view) { view->setMapScale(scale); });
}

void KaMapViewManagerPrivate::slotExtentsChanged()
{
    auto* source = qobject_cast<KaMapGraphicsView*>(sender());
    if (!source)
        return;
    // Both values are read before the first view is changed, so all linked views get the same
    // pair.
    const KaPointXY center = source->center();
    const double scale = source->mapScale();
    propagateFrom(source, [&](KaMapGraphicsView* view) {
        view->setMapScale(scale);
        // Set after the scale, so the view ends on this centre whatever the scale change did to
        // its extent.
        view->setCenter(center);
    });
}

void KaMapViewManagerPrivate::slotRotationChanged()
{
    auto* source = qobject_cast<KaMapGraphicsView*>(sender());
    if (!source)
        return;
    const double rotation = source->mapRotation();
    propagateFrom(source, [rotation](KaMapGraphicsView* view) { view->setMapRotation(rotation); });
}

// --- registry -----------------------------------------------------------------

KaMapViewManager* KaMapViewManager::instance()
{
    // Created on the first call and kept by a plain pointer, so it is not destroyed when the
    // program ends.
    static KaMapViewManager* manager = new KaMapViewManager;
    return manager;
}

KaMapViewManager::KaMapViewManager()
    : d(new KaMapViewManagerPrivate(this))
{
    // Lets code that knows only the hook refresh all registered views.
    KaMapViewRefreshHook::setRefreshFunction([this] { refresh(); });
}

KaMapViewManager::~KaMapViewManager()
{
    // The stored function holds this object's pointer, so it has to be taken out before the object
    // goes.
    KaMapViewRefreshHook::setRefreshFunction({});
}

// A widget already registered under the id is replaced in the registry but not deleted. The
// connection removes the entry when the widget dies, so the registry does not keep a dangling
// pointer.
void KaMapViewManager::registerMapWidget(KaMapWidget* widget, int id)
{
    d->registry.insert(id, widget);
    connect(widget, &QObject::destroyed, d.get(), &KaMapViewManagerPrivate::forgetView, Qt::UniqueConnection);
}

KaMapWidget* KaMapViewManager::createMapWidget(QWidget* parent)
{
    auto* widget = new KaMapWidget(parent);
    const int id = widget->id();
    // -1 means that the widget got no id. It must not be registered, as all such widgets would
    // share that one key.
    if (id == -1) {
        widget->deleteLater();
        return nullptr;
    }
    registerMapWidget(widget, id);
    // Goes to every registered view, not just the new one, and hands each a list of the three
    // temporary layers alone. Other layers have to be passed to setLayers() after this.
    setLayers({});
    return widget;
}

// Registered too, unlike a bare widget: a view the manager does not know
// would miss every layer, zoom and tool.
KaMapWidget* KaMapViewManager::createMapWidget(int statusId, QWidget* parent)
{
    // Reopens a view from its stored status. The result is null when the status is incomplete or a
    // registered widget already uses the id, since one registry key cannot hold two widgets. The
    // layers of the registered views are set in those cases too.
    KaMapWidget* widget = nullptr;
    const KaMapViewStatus status = KaMapManager::instance()->mapViewStatus(statusId);
    if (status.isValid() && !d->registry.contains(statusId)) {
        widget = new KaMapWidget(status, parent);
        registerMapWidget(widget, widget->id());
    }
    setLayers({});
    return widget;
}

// The clone is a new registered widget with an id of its own and no parent. It takes over the
// basemap, type, label switch, centre, scale and layers; null when there is no source or no widget
// could be made.
KaMapWidget* KaMapViewManager::cloneMapWidget(const KaMapWidget* widget)
{
    if (!widget)
        return nullptr;
    const KaMapViewStatus status = widget->switchWidget()->status();
    KaMapWidget* clone = createMapWidget(nullptr);
    if (!clone)
        return nullptr;
    clone->switchWidget()->setCurrentMap(status.currentMap(), status.currentType());
    clone->switchWidget()->setLabelVisible(status.labelEnable());
    KaMapGraphicsView* from = widget->view();
    KaMapGraphicsView* to = clone->view();
    to->setCenter(from->center());
    to->setMapScale(from->mapScale());
    // Each view keeps its own tile layers: a tile layer shared by two views
    // would abort the other's requests, and would stay under the clone's own
    // basemap after its first switch.
    QList<KaLayer*> layers = from->layers();
    for (KaLayer* own : widget->tileLayers())
        layers.removeAll(own);
    clone->setLayers(layers);
    return clone;
}

// Only ends the registration: the widget is not deleted here, and if it was linked it stays in the
// linked set.
void KaMapViewManager::destroyMapView(int id)
{
    d->registry.remove(id);
}

KaMapWidget* KaMapViewManager::mapWidget(int id) const
{
    return d->registry.value(id, nullptr);
}

// The list is a copy, so loops over it stay valid when a view registers or leaves meanwhile.
QList<KaMapWidget*> KaMapViewManager::views() const
{
    return d->registry.values();
}

// An unknown id gives a default point, so callers who need to tell the difference should ask
// mapWidget() first.
KaPointXY KaMapViewManager::center(int id) const
{
    KaMapWidget* widget = mapWidget(id);
    return widget ? widget->view()->center() : KaPointXY();
}

// --- layers -------------------------------------------------------------------

void KaMapViewManager::setLayers(const QList<KaLayer*>& layers)
{
    // Callers need not name the temporary layers: they are added to every list, and an empty list
    // still leaves them in the views.
    QList<KaLayer*> all = layers;
    all << d->tempPoint << d->tempLine << d->tempPolygon;
    for (KaMapWidget* widget : views())
        widget->setLayers(all);
}

bool KaMapViewManager::removeLayer(KaLayer* layer)
{
    bool ok = true;
    // The call stands before "&& ok" so that it runs for each view; the other way round, the first
    // failure would keep the layer in all later views. Without views the result is true.
    for (KaMapWidget* widget : views())
        ok = widget->view()->removeLayer(layer) && ok;
    return ok;
}

// The first registered view answers for all, as setCurrentLayer() gives every view the same layer.
// Null without views.
KaLayer* KaMapViewManager::currentLayer() const
{
    return d->registry.isEmpty() ? nullptr : d->registry.first()->view()->currentLayer();
}

void KaMapViewManager::setCurrentLayer(KaLayer* layer)
{
    for (KaMapWidget* widget : views())
        widget->view()->setCurrentLayer(layer);
    emit SigCurrentLayerChanged(layer);
}

// Holds one feature at a time. Setting feature 5 of a layer twice signals once; feature 6 of that
// layer, or feature 5 of another, replaces it and signals again. The size is tested first because
// an empty map has no first key.
void KaMapViewManager::setCurrentFeature(KaVectorLayer* layer, qint64 fid)
{
    if (d->currentFeature.size() == 1 && d->currentFeature.firstKey() == layer
        && d->currentFeature.first() == QSet<qint64>{fid})
        return;
    d->currentFeature.clear();
    d->currentFeature.insert(layer, {fid});
    emit sigCurrentFeatureChanged(layer, fid);
}

// --- tools, refresh, scale ------------------------------------------------------

void KaMapViewManager::setMapAction(KaMapAction* action, bool flag)
{
    for (KaMapWidget* widget : views())
        widget->view()->setMapAction(action, flag);
    // Sent after all views have the tool, so a receiver finds them already switched.
    emit SigSetMapAction(action, flag);
}

void KaMapViewManager::unsetMapAction(KaMapAction* action)
{
    for (KaMapWidget* widget : views())
        widget->view()->unsetMapAction(action);
}

void KaMapViewManager::refresh()
{
    for (KaMapWidget* widget : views())
        widget->view()->refresh();
}

void KaMapViewManager::setMapScale(double scale)
{
    for (KaMapWidget* widget : views())
        widget->view()->setMapScale(scale);
}

// Raises only the views below the limit. With a limit of 1000, a view at 500 goes to 1000 and one
// at 5000 stays as it is.
void KaMapViewManager::setMapMinScale(double scale)
{
    for (KaMapWidget* widget : views()) {
        KaMapGraphicsView* view = widget->view();
        if (scaleBelow(view->mapScale(), scale))
            view->setMapScale(scale);
    }
}

void KaMapViewManager::setViewpointGeometry(const KaGeometry* geometry)
{
    for (KaMapWidget* widget : views())
        widget->view()->setViewpointGeometry(geometry);
}

// The common end of the zooms to extents, layers and selections: a very small target would
// otherwise leave a view at a scale below kMinZoomScale.
void KaMapViewManager::applyMinScaleAndRefresh()
{
    setMapMinScale(kMinZoomScale);
    refresh();
}

// --- zoom and pan ---------------------------------------------------------------

void KaMapViewManager::zoomToExtent(const KaRectangle& extent, KaSpatialReference* srs, bool margin)
{
    // Without a reference system the extent is taken to be in each view's own coordinates.
    if (extent.isNull() || extent.isEmpty())
        return;
    for (KaMapWidget* widget : views()) {
        KaMapGraphicsView* view = widget->view();
        // Starts from the given extent for each view, as views may use different reference
        // systems; carrying the last result on would transform it twice.
        KaRectangle rect = extent;
        if (srs && !srs->isNull() && !srs->isSame(view->spatialReference())) {
            std::unique_ptr<KaCoordinateTransformation> transform(
                KaCoordinateTransformation::create(srs, view->spatialReference()));
            // When no transformation can be created, the extent is used with its coordinates
            // unchanged.
            if (transform) {
                try {
                    rect = transform->transformBoundingBox(rect);
                } catch (const KaException& e) {
                    qWarning().noquote() << "[zoomToExtent::transformExtent] " + QString::fromUtf8(e.what());
                    // Ends the whole call: views handled before keep their new extent, while the
                    // later ones, the scale limit and the refresh are skipped.
                    return;
                }
            }
        }
        view->zoomToExtent(rect, margin);
    }
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToLayer(KaLayer* layer)
{
    if (!layer || !layer->isValid())
        return;
    // With a margin: features on the layer's bounds (a line's end, a polygon's
    // corner, a point's marker) would otherwise be cut by the map's edges.
    for (KaMapWidget* widget : views())
        widget->view()->zoomToLayer(layer, true);
    applyMinScaleAndRefresh();
}

// Each view zooms to its own current layer, which can differ between views if it was set on one of
// them directly.
void KaMapViewManager::zoomToCurrentLayer()
{
    for (KaMapWidget* widget : views())
        widget->view()->zoomToLayer(widget->view()->currentLayer(), true);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToSelected(KaLayer* layer)
{
    for (KaMapWidget* widget : views())
        widget->view()->zoomToSelected(layer);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToSelected(const QList<KaLayer*>& layers)
{
    for (KaMapWidget* widget : views())
        widget->view()->zoomToSelected(layers);
    applyMinScaleAndRefresh();
}

// Does nothing for a feature without a valid geometry. The geometry read from the layer is owned
// here and freed at the end, after all views have used it.
void KaMapViewManager::zoomToFeature(KaVectorLayer* layer, qint64 fid)
{
    if (!layer)
        return;
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    if (!geometry || !geometry->isValid(false, nullptr, nullptr))
        return;
    // A geometry without a reference of its own gets the layer's, so the views can tell which
    // coordinates it is in.
    if (!geometry->spatialReference())
        geometry->assignSpatialReference(layer->sourceSRS());
    setViewpointGeometry(geometry.get());
    // A point has no size from which a scale could follow, so all views get the fixed one. Other
    // shapes keep the scale that fits them unless it is below the limit.
    if (geometry->geometryType() == KaWkbTypes::PointGeometry)
        setMapScale(kMinZoomScale);
    else
        setMapMinScale(kMinZoomScale);
    refresh();
}

// Shows the area for which the view's reference system is meant, given in degrees. For EPSG:4326
// that is -180 to 180 and -90 to 90; for a system made for one zone it is much less than the
// earth.
void KaMapViewManager::zoomToFullEarthExtent()
{
    // Declared outside the loop so that it outlives every polygon that refers to it.
    SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
    for (KaMapWidget* widget : views()) {
        KaMapGraphicsView* view = widget->view();
        double west = 0, south = 0, east = 0, north = 0;
        KaSpatialReference* srs = view->spatialReference();
        // A view without a known area ends the loop, so the views after it keep their extent.
        if (!srs || !srs->areaOfUse(&west, &south, &east, &north))
            break;
        KaPolygon polygon;
        if (!polygon.fromWKT(KaRectangle(west, south, east, north, true).asWKTPolygon()))
            break;
        polygon.assignSpatialReference(wgs84.get());
        view->setViewpointGeometry(&polygon);
    }
}

// Moves the centre and leaves the scale alone. The point is transformed for each view from the
// original value, and a failed transformation ends the call for the remaining views.
void KaMapViewManager::translationalTo(const KaPointXY& point, KaSpatialReference* srs)
{
    for (KaMapWidget* widget : views()) {
        KaMapGraphicsView* view = widget->view();
        KaPointXY target = point;
        if (srs && !srs->isNull() && !srs->isSame(view->spatialReference())) {
            std::unique_ptr<KaCoordinateTransformation> transform(
                KaCoordinateTransformation::create(srs, view->spatialReference()));
            if (transform) {
                try {
                    target = transform->transform(target);
                } catch (const KaException& e) {
                    qWarning().noquote() << "[translationalTo::transform] " + QString::fromUtf8(e.what());
                    return;
                }
            }
        }
        view->setViewpointCenter(target);
        view->refresh();
    }
}

// Centres on the middle of the common bounds, not on the mean of the features. Envelopes from 0 to
// 10 and from 20 to 40 in x give 0 to 40 and so 20. Without ids the extent of the whole layer
// counts.
void KaMapViewManager::translationalTo(KaVectorLayer* layer, QList<qint64> fids)
{
    if (!layer)
        return;
    KaRectangle bounds;
    if (fids.isEmpty()) {
        bounds = layer->extent();
    } else {
        KaFeatureRequest request;
        request.setFilterFIDs(QSet<qint64>(fids.begin(), fids.end()));
        KaFeatureIterator it = layer->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            // Features without a geometry add nothing; if none has one, the bounds stay null and
            // the views do not move.
            if (feature.isValid() && feature.hasGeometry())
                bounds.combine(feature.geometry()->envelope());
        }
        if (!bounds.isNull())
            bounds.normalize();
    }
    if (bounds.isNull())
        return;
    // The bounds are in the layer's coordinates, so its reference goes along for the
    // transformation into each view's.
    translationalTo(bounds.center(), layer->spatialReference());
}

// --- flash ----------------------------------------------------------------------

void KaMapViewManager::flashFeature(KaVectorLayer* layer, const KaFeature& feature)
{
    // A feature without a geometry is turned away here because there would be nothing to
    // highlight.
    if (!layer || !feature.hasGeometry())
        return;
    for (KaMapWidget* widget : views())
        widget->flashFeature(layer, feature);
}

// Reads the feature afresh from the layer. A null id, or one that the layer does not find, flashes
// nothing.
void KaMapViewManager::flashFeature(KaVectorLayer* layer, qint64 fid)
{
    if (!layer || fid == KA_NULL_FID)
        return;
    KaFeatureIterator it = layer->features(KaFeatureRequest(fid));
    KaFeature feature;
    if (!it.next(feature) || !feature.isValid() || !feature.hasGeometry())
        return;
    // Visible and labelled, so that a feature hidden on the map flashes too;
    // layers without show flags ignore it.
    feature.setField(QStringLiteral("ka_visible"), qint64(0x40000003));
    flashFeature(layer, feature);
}

// --- drawing requests -----------------------------------------------------------

void KaMapViewManager::continueDrawing(KaVectorLayer* layer, qint64 fid)
{
    // Nothing is drawn here: this and the next two methods only pass the request on as a signal to
    // whoever is connected.
    emit sigContinueDrawing(layer, fid);
}

void KaMapViewManager::reverseDrawing(KaVectorLayer* layer, qint64 fid)
{
    emit sigReverseDrawing(layer, fid);
}

void KaMapViewManager::startCreateFeature(KaVectorLayer* layer, KaWkbTypes::Type type)
{
    emit sigStartCreateFeature(layer, type);
}

// --- linked views ---------------------------------------------------------------

void KaMapViewManager::linkView(KaMapWidget* widget)
{
    // Adds one view to those already linked. Nothing is copied at this moment; the views come
    // together with the next change in one of them.
    if (!widget || d->linked.contains(widget))
        return;
    d->connectView(widget);
    d->linked.insert(widget);
}

void KaMapViewManager::linkViews(KaMapWidget* a, KaMapWidget* b)
{
    // As a set, the same widget given twice counts once, and null is left out. The pair replaces
    // all earlier links.
    QSet<KaMapWidget*> pair;
    if (a)
        pair.insert(a);
    if (b)
        pair.insert(b);
    linkViews(pair);
}

void KaMapViewManager::linkViews(QSet<KaMapWidget*> widgets)
{
    // Must come before the new connections: done afterwards, it would cut those of a widget that
    // is in both the old and the new set.
    unlinkAllViews();
    widgets.remove(nullptr);
    for (KaMapWidget* widget : widgets)
        d->connectView(widget);
    d->linked = widgets;
}

QSet<KaMapWidget*> KaMapViewManager::linkViews() const
{
    return d->linked;
}

// Null or a widget that is not linked is ignored, so disconnectView() gets only widgets from the
// set.
void KaMapViewManager::unlinkView(KaMapWidget* widget)
{
    if (!d->linked.remove(widget))
        return;
    d->disconnectView(widget);
}

void KaMapViewManager::unlinkAllViews()
{
    // Destroyed widgets have already left the set, so every pointer here lives.
    const auto linked = d->linked;
    d->linked.clear();
    for (KaMapWidget* widget : linked)
        d->disconnectView(widget);
}

// --- temporary layers -----------------------------------------------------------

KaVectorLayer* KaMapViewManager::createTempLayer(const QString& name, int wkbType, int epsg,
                                                 const QString& fieldDefinition, bool createIndex)
{
    // The layer is only remembered here. No view shows it until it is handed to one, for example
    // through setLayers().
    KaVectorLayer* layer = buildTempLayer(name, wkbType, epsg, fieldDefinition, createIndex);
    d->tempLayers.append(layer);
    return layer;
}

// Searches the layers from createTempLayer() and not the three fixed ones. If several share the
// name, the earliest created is found.
KaVectorLayer* KaMapViewManager::findTempLayer(const QString& name) const
{
    for (KaVectorLayer* layer : d->tempLayers) {
        if (layer->name() == name)
            return layer;
    }
    return nullptr;
}

KaVectorLayer* KaMapViewManager::findTempLayerViaId(const QString& id) const
{
    for (KaVectorLayer* layer : d->tempLayers) {
        if (layer->id() == id)
            return layer;
    }
    return nullptr;
}

// Takes the layer out of the registered views and the list without deleting it, so the caller has
// to keep track of it afterwards. Layers not in the list, such as the three fixed ones, are left
// alone.
void KaMapViewManager::removeTempLayer(KaVectorLayer* layer)
{
    if (!layer || !d->tempLayers.contains(layer))
        return;
    for (KaMapWidget* widget : views())
        widget->view()->removeLayer(layer);
    d->tempLayers.removeOne(layer);
}

void KaMapViewManager::destoryTempLayer(KaVectorLayer* layer)
{
    if (!layer)
        return;
    // The views have to let go of the layer before it is deleted. A layer that is not in the list
    // is skipped here but still deleted below, so none of the three fixed layers may be passed in.
    removeTempLayer(layer);
    layer->deleteLater();
}

// An empty layer returns early, which spares an edit session and a repaint.
void KaMapViewManager::clearTempPointLayer()
{
    KaVectorLayer* layer = d->tempPoint;
    if (!layer->isSupportsEditing() || layer->featureCount() == 0 || !layer->startEditing())
        return;
    // Groups the deletion into one edit command that is kept or dropped as a whole.
    layer->beginEditMacro(QStringLiteral("Clear"));
    {
        // Keeps the selection signals from the layer's listeners, as selecting is only a means to
        // delete. The block ends the silence before the deletion, whose signals have to get
        // through.
        const QSignalBlocker blocker(layer);
        layer->selectAll();
    }
    if (layer->deleteSelectedFeatures(nullptr, nullptr)) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
    // Tried also after a failed deletion; if it fails, the rollback discards the open changes.
    if (!layer->commitChanges(true)) {
        layer->rollback(true);
        qDebug().noquote() << QStringLiteral("临时图层清空操作提交失败！Error:") + layer->lastError();
    }
}

void KaMapViewManager::locationPoint(const QString& name, const KaPoint& point)
{
    KaVectorLayer* layer = d->tempPoint;
    if (!layer->isSupportsEditing())
        return;
    // Runs in an edit session of its own, so it has to come before the one started below.
    clearTempPointLayer();
    if (!layer->startEditing())
        return;
    KaFeature feature(layer->featureDefn());
    feature.setField(QStringLiteral("Name"), name);
    // The feature takes over the geometry it is given, so it needs its own copy; the caller's
    // point stays as it was.
    auto* geometry = static_cast<KaPoint*>(point.clone());
    // The layer is declared in EPSG:4326; the points carry no tag of their own.
    geometry->assignSpatialReference(nullptr);
    feature.setGeometryDirectly(geometry);
    layer->beginEditMacro(QStringLiteral("AddTempPoint"));
    if (layer->addFeature(feature)) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
    if (layer->commitChanges(true)) {
        // The extent has to include the new point before zoomToLayer() uses it. As a single point
        // has no size, the scale limit applied there keeps the views from going too close.
        layer->updateExtents(true);
        zoomToLayer(layer);
    } else {
        layer->rollback(true);
        qDebug().noquote() << QStringLiteral("临时图层添加定位点提交失败！Error:") + layer->lastError();
    }
}

// Replaces the pins by one for each entry and shows them together. An empty list just removes the
// old pins and leaves the views where they are.
void KaMapViewManager::locationPoints(const QList<QPair<QString, QPointF>>& points)
{
    KaVectorLayer* layer = d->tempPoint;
    if (!layer->isSupportsEditing())
        return;
    clearTempPointLayer();
    if (points.isEmpty() || !layer->startEditing())
        return;
    QList<KaFeature> features;
    for (const auto& named : points) {
        KaFeature feature(layer->featureDefn());
        feature.setField(QStringLiteral("Name"), named.first);
        feature.setGeometryDirectly(new KaPoint(named.second.x(), named.second.y()));
        features << feature;
    }
    layer->beginEditMacro(QStringLiteral("AddTempPoints"));
    // All pins are added in one call and one edit command, so they are drawn with a single
    // repaint.
    if (layer->addFeatures(features)) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
    if (!layer->commitChanges(true)) {
        layer->rollback(true);
        qDebug().noquote() << QStringLiteral("临时图层添加定位点提交失败！Error:") + layer->lastError();
        // Without stored pins there is nothing to zoom to, so the views stay.
        return;
    }
    layer->updateExtents(true);
    // The extent goes to the views as a polygon because a geometry can carry its reference,
    // EPSG:4326, while the bare rectangle has none.
    KaPolygon polygon;
    if (!polygon.fromWKT(layer->extent().asWKTPolygon()))
        return;
    SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
    polygon.assignSpatialReference(wgs84.get());
    setViewpointGeometry(&polygon);
}

// This layer and the two below stay owned by the private object: callers may fill them but must
// not delete them.
KaVectorLayer* KaMapViewManager::kaTempPointLayer() const
{
    return d->tempPoint;
}

KaVectorLayer* KaMapViewManager::kaTempLineLayer() const
{
    return d->tempLine;
}

KaVectorLayer* KaMapViewManager::kaTempPolygonLayer() const
{
    return d->tempPolygon;
}
