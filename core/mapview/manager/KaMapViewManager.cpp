#include "KaMapViewManager.h"
#include "KaMapViewManager_p.h"

#include "KaCoordinateTransformation.h"
#include "KaDataSourceUri.h"
#include "KaException.h"
#include "KaFeatureFlash.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaLabelSettings.h"
#include "KaLineSymbol.h"
#include "KaMapAction.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewRefreshHook.h"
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
struct SrsRelease
{
    void operator()(KaSpatialReference* srs) const
    {
        if (srs)
            srs->release();
    }
};
using SrsPtr = std::unique_ptr<KaSpatialReference, SrsRelease>;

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

KaSymbol* singleSymbol(KaVectorLayer* layer)
{
    auto* renderer = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
    return renderer ? renderer->symbol() : nullptr;
}

// Search results: a pin with the place's name under it, white on a black halo.
void stylePointLayer(KaVectorLayer* layer)
{
    if (KaSymbol* symbol = singleSymbol(layer)) {
        symbol->setColor(Qt::red);
        if (auto* marker = dynamic_cast<KaMarkerSymbol*>(symbol)) {
            marker->setSize(10);
            marker->setSizeUnit(KaUnitTypes::RenderPixels);
            if (marker->symbolLayerCount() > 0)
                marker->deleteSymbolLayer(0);
            auto* pin = new KaRasterMarkerSymbolLayer(QStringLiteral(":/Resource/Search/poi_maker.png"),
                                                      2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0,
                                                      KaMapping::DEFAULT_SCALE_METHOD);
            // The pin's tip, bottom centre, marks the place.
            pin->setVerticalAnchorPoint(2);
            pin->setHorizontalAnchorPoint(1);
            marker->appendSymbolLayer(pin);
        }
    }
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("Name"));
    settings.setPlacement(KaLabeling::OrderedPositionsAroundPoint);
    settings.setOffsetType(KaLabeling::FromPoint);
    settings.setPredefinedPositionOrder({KaLabeling::BottomMiddle});
    settings.setDistance(16);
    settings.setDistanceUnit(KaUnitTypes::RenderPixels);
    settings.setOffsetUnit(KaUnitTypes::RenderPixels);
    KaTextFormat& format = settings.format();
    format.setColor(QColor(QStringLiteral("#FFFFFF")));
    QFont font(QStringLiteral("等线"));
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
    if (auto* line = dynamic_cast<KaLineSymbol*>(singleSymbol(layer))) {
        line->setColor(QColor(0, 0, 0, 0));
        line->setWidth(0);
        line->setWidthUnit(KaUnitTypes::RenderPixels);
    }
}

void stylePolygonLayer(KaVectorLayer* layer)
{
    auto* fill = dynamic_cast<KaFillSymbol*>(singleSymbol(layer));
    if (!fill || fill->symbolLayerCount() < 1 || fill->symbolLayer(0)->layerType() != KaMapping::SimpleFill)
        return;
    if (auto* simple = dynamic_cast<KaSimpleFillSymbolLayer*>(fill->symbolLayer(0))) {
        simple->setBrushStyle(Qt::NoBrush);
        simple->setStrokeStyle(Qt::NoPen);
    }
}

bool scaleBelow(double scale, double limit)
{
    return scale < limit && !qFuzzyCompare(scale, limit);
}
}

// --- private object ---------------------------------------------------------

KaMapViewManagerPrivate::KaMapViewManagerPrivate(KaMapViewManager* owner)
    : owner(owner)
{
    tempPoint = buildTempLayer(QStringLiteral("KaTempPoint"), 1, 4326, QStringLiteral("Name:string(100,0)"), false);
    stylePointLayer(tempPoint);
    tempLine = buildTempLayer(QStringLiteral("KaTempLine"), 2, 4326, QString(), false);
    styleLineLayer(tempLine);
    tempPolygon = buildTempLayer(QStringLiteral("KaTempPolygon"), 3, 4326, QString(), false);
    stylePolygonLayer(tempPolygon);
}

KaMapViewManagerPrivate::~KaMapViewManagerPrivate()
{
    delete tempPoint;
    delete tempLine;
    delete tempPolygon;
}

void KaMapViewManagerPrivate::connectView(KaMapGraphicsView* view)
{
    connect(view, &KaMapView::scaleChanged, this, &KaMapViewManagerPrivate::slotScaleChanged, Qt::UniqueConnection);
    connect(view, &KaMapView::extentsChanged, this, &KaMapViewManagerPrivate::slotExtentsChanged,
            Qt::UniqueConnection);
    connect(view, &KaMapView::rotationChanged, this, &KaMapViewManagerPrivate::slotRotationChanged,
            Qt::UniqueConnection);
    connect(view, &QObject::destroyed, this, &KaMapViewManagerPrivate::forgetView, Qt::UniqueConnection);
}

void KaMapViewManagerPrivate::disconnectView(KaMapGraphicsView* view)
{
    disconnect(view, &KaMapView::scaleChanged, this, &KaMapViewManagerPrivate::slotScaleChanged);
    disconnect(view, &KaMapView::extentsChanged, this, &KaMapViewManagerPrivate::slotExtentsChanged);
    disconnect(view, &KaMapView::rotationChanged, this, &KaMapViewManagerPrivate::slotRotationChanged);
}

void KaMapViewManagerPrivate::forgetView(QObject* view)
{
    for (auto it = registry.begin(); it != registry.end();) {
        if (static_cast<QObject*>(it.value()) == view)
            it = registry.erase(it);
        else
            ++it;
    }
    for (auto it = linked.begin(); it != linked.end();) {
        if (static_cast<QObject*>(*it) == view)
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
void KaMapViewManagerPrivate::propagateFrom(KaMapGraphicsView* source, const std::function<void(KaMapGraphicsView*)>& apply)
{
    if (propagating || !source)
        return;
    propagating = true;
    const auto views = linked;
    for (KaMapGraphicsView* view : views) {
        if (view != source)
            apply(view);
    }
    propagating = false;
}

void KaMapViewManagerPrivate::slotScaleChanged(double scale)
{
    propagateFrom(qobject_cast<KaMapGraphicsView*>(sender()), [scale](KaMapGraphicsView* view) { view->setMapScale(scale); });
}

void KaMapViewManagerPrivate::slotExtentsChanged()
{
    auto* source = qobject_cast<KaMapGraphicsView*>(sender());
    if (!source)
        return;
    const KaPointXY center = source->center();
    const double scale = source->mapScale();
    propagateFrom(source, [&](KaMapGraphicsView* view) {
        view->setMapScale(scale);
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
    static KaMapViewManager* manager = new KaMapViewManager;
    return manager;
}

KaMapViewManager::KaMapViewManager()
    : d(new KaMapViewManagerPrivate(this))
{
    KaMapViewRefreshHook::setRefreshFunction([this] { refresh(); });
}

KaMapViewManager::~KaMapViewManager()
{
    KaMapViewRefreshHook::setRefreshFunction({});
    delete d;
}

int KaMapViewManager::registerMapView(KaMapGraphicsView* view, int id)
{
    if (!view)
        return -1;
    if (id < 0)
        id = d->registry.isEmpty() ? 0 : d->registry.lastKey() + 1;
    d->registry.insert(id, view);
    connect(view, &QObject::destroyed, d, &KaMapViewManagerPrivate::forgetView, Qt::UniqueConnection);
    return id;
}

void KaMapViewManager::destroyMapView(int id)
{
    d->registry.remove(id);
}

KaMapGraphicsView* KaMapViewManager::mapView(int id) const
{
    return d->registry.value(id, nullptr);
}

int KaMapViewManager::mapViewId(const KaMapGraphicsView* view) const
{
    for (auto it = d->registry.cbegin(); it != d->registry.cend(); ++it) {
        if (it.value() == view)
            return it.key();
    }
    return -1;
}

QList<KaMapGraphicsView*> KaMapViewManager::views() const
{
    return d->registry.values();
}

KaPointXY KaMapViewManager::center(int id) const
{
    KaMapGraphicsView* view = mapView(id);
    return view ? view->center() : KaPointXY();
}

// --- layers -------------------------------------------------------------------

void KaMapViewManager::setLayers(const QList<KaLayer*>& layers)
{
    QList<KaLayer*> all = layers;
    all << d->tempPoint << d->tempLine << d->tempPolygon;
    for (KaMapGraphicsView* view : views())
        view->setLayers(all);
}

bool KaMapViewManager::removeLayer(KaLayer* layer)
{
    bool ok = true;
    for (KaMapGraphicsView* view : views())
        ok = view->removeLayer(layer) && ok;
    return ok;
}

KaLayer* KaMapViewManager::currentLayer() const
{
    return d->registry.isEmpty() ? nullptr : d->registry.first()->currentLayer();
}

void KaMapViewManager::setCurrentLayer(KaLayer* layer)
{
    for (KaMapGraphicsView* view : views())
        view->setCurrentLayer(layer);
    emit SigCurrentLayerChanged(layer);
}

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
    for (KaMapGraphicsView* view : views())
        view->setMapAction(action, flag);
    emit SigSetMapAction(action, flag);
}

void KaMapViewManager::unsetMapAction(KaMapAction* action)
{
    for (KaMapGraphicsView* view : views())
        view->unsetMapAction(action);
}

void KaMapViewManager::refresh()
{
    for (KaMapGraphicsView* view : views())
        view->refresh();
}

void KaMapViewManager::setMapScale(double scale)
{
    for (KaMapGraphicsView* view : views())
        view->setMapScale(scale);
}

void KaMapViewManager::setMapMinScale(double scale)
{
    for (KaMapGraphicsView* view : views()) {
        if (scaleBelow(view->mapScale(), scale))
            view->setMapScale(scale);
    }
}

void KaMapViewManager::setViewpointGeometry(const KaGeometry* geometry)
{
    for (KaMapGraphicsView* view : views())
        view->setViewpointGeometry(geometry);
}

void KaMapViewManager::applyMinScaleAndRefresh()
{
    setMapMinScale(kMinZoomScale);
    refresh();
}

// --- zoom and pan ---------------------------------------------------------------

void KaMapViewManager::zoomToExtent(const KaRectangle& extent, KaSpatialReference* srs)
{
    if (extent.isNull() || extent.isEmpty())
        return;
    for (KaMapGraphicsView* view : views()) {
        KaRectangle rect = extent;
        if (srs && !srs->isNull() && !srs->isSame(view->spatialReference())) {
            std::unique_ptr<KaCoordinateTransformation> transform(
                KaCoordinateTransformation::create(srs, view->spatialReference()));
            if (transform) {
                try {
                    rect = transform->transformBoundingBox(rect);
                } catch (const KaException& e) {
                    qWarning().noquote() << "[zoomToExtent::transformExtent] " + QString::fromUtf8(e.what());
                    return;
                }
            }
        }
        view->zoomToExtent(rect, true);
    }
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToLayer(KaLayer* layer)
{
    if (!layer || !layer->isValid())
        return;
    for (KaMapGraphicsView* view : views())
        view->zoomToLayer(layer, false);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToCurrentLayer()
{
    for (KaMapGraphicsView* view : views())
        view->zoomToLayer(view->currentLayer(), true);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToSelected(KaLayer* layer)
{
    for (KaMapGraphicsView* view : views())
        view->zoomToSelected(layer);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToSelected(const QList<KaLayer*>& layers)
{
    for (KaMapGraphicsView* view : views())
        view->zoomToSelected(layers);
    applyMinScaleAndRefresh();
}

void KaMapViewManager::zoomToFeature(KaVectorLayer* layer, qint64 fid)
{
    if (!layer)
        return;
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    if (!geometry || !geometry->isValid(false, nullptr, nullptr))
        return;
    if (!geometry->spatialReference())
        geometry->assignSpatialReference(layer->sourceSRS());
    setViewpointGeometry(geometry.get());
    if (geometry->geometryType() == KaWkbTypes::PointGeometry)
        setMapScale(kMinZoomScale);
    else
        setMapMinScale(kMinZoomScale);
    refresh();
}

void KaMapViewManager::zoomToFullEarthExtent()
{
    SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
    for (KaMapGraphicsView* view : views()) {
        double west = 0, south = 0, east = 0, north = 0;
        KaSpatialReference* srs = view->spatialReference();
        if (!srs || !srs->areaOfUse(&west, &south, &east, &north))
            break;
        KaPolygon polygon;
        if (!polygon.fromWKT(KaRectangle(west, south, east, north, true).asWKTPolygon()))
            break;
        polygon.assignSpatialReference(wgs84.get());
        view->setViewpointGeometry(&polygon);
    }
}

void KaMapViewManager::translationalTo(const KaPointXY& point, KaSpatialReference* srs)
{
    for (KaMapGraphicsView* view : views()) {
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
            if (feature.isValid() && feature.hasGeometry())
                bounds.combine(feature.geometry()->envelope());
        }
        if (!bounds.isNull())
            bounds.normalize();
    }
    if (bounds.isNull())
        return;
    translationalTo(bounds.center(), layer->spatialReference());
}

// --- flash ----------------------------------------------------------------------

void KaMapViewManager::flashFeature(KaVectorLayer* layer, const KaFeature& feature)
{
    if (!layer || !feature.hasGeometry())
        return;
    for (KaMapGraphicsView* view : views()) {
        // Each view keeps its flasher as a child, so it goes with the view.
        auto* flasher = view->findChild<KaFeatureFlash*>(QString(), Qt::FindDirectChildrenOnly);
        if (!flasher)
            flasher = new KaFeatureFlash(view);
        flasher->setFlashFeature(view, feature, layer);
        flasher->slotRestartFlash();
    }
}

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

void KaMapViewManager::linkView(KaMapGraphicsView* view)
{
    if (!view || d->linked.contains(view))
        return;
    d->connectView(view);
    d->linked.insert(view);
}

void KaMapViewManager::linkViews(KaMapGraphicsView* a, KaMapGraphicsView* b)
{
    QSet<KaMapGraphicsView*> pair;
    if (a)
        pair.insert(a);
    if (b)
        pair.insert(b);
    linkViews(pair);
}

void KaMapViewManager::linkViews(QSet<KaMapGraphicsView*> views)
{
    unlinkAllViews();
    views.remove(nullptr);
    for (KaMapGraphicsView* view : views)
        d->connectView(view);
    d->linked = views;
}

QSet<KaMapGraphicsView*> KaMapViewManager::linkViews() const
{
    return d->linked;
}

void KaMapViewManager::unlinkView(KaMapGraphicsView* view)
{
    if (!d->linked.remove(view))
        return;
    d->disconnectView(view);
}

void KaMapViewManager::unlinkAllViews()
{
    // Destroyed views have already left the set, so every pointer here lives.
    const auto linked = d->linked;
    d->linked.clear();
    for (KaMapGraphicsView* view : linked)
        d->disconnectView(view);
}

// --- temporary layers -----------------------------------------------------------

KaVectorLayer* KaMapViewManager::createTempLayer(const QString& name, int wkbType, int epsg,
                                                 const QString& fieldDefinition, bool createIndex)
{
    KaVectorLayer* layer = buildTempLayer(name, wkbType, epsg, fieldDefinition, createIndex);
    d->tempLayers.append(layer);
    return layer;
}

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

void KaMapViewManager::removeTempLayer(KaVectorLayer* layer)
{
    if (!layer || !d->tempLayers.contains(layer))
        return;
    for (KaMapGraphicsView* view : views())
        view->removeLayer(layer);
    d->tempLayers.removeOne(layer);
}

void KaMapViewManager::destoryTempLayer(KaVectorLayer* layer)
{
    if (!layer)
        return;
    removeTempLayer(layer);
    layer->deleteLater();
}

void KaMapViewManager::clearTempPointLayer()
{
    KaVectorLayer* layer = d->tempPoint;
    if (!layer->isSupportsEditing() || layer->featureCount() == 0 || !layer->startEditing())
        return;
    layer->beginEditMacro(QStringLiteral("Clear"));
    {
        const QSignalBlocker blocker(layer);
        layer->selectAll();
    }
    if (layer->deleteSelectedFeatures(nullptr, nullptr)) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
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
    clearTempPointLayer();
    if (!layer->startEditing())
        return;
    KaFeature feature(layer->featureDefn());
    feature.setField(QStringLiteral("Name"), name);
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
        layer->updateExtents(true);
        zoomToLayer(layer);
    } else {
        layer->rollback(true);
        qDebug().noquote() << QStringLiteral("临时图层添加定位点提交失败！Error:") + layer->lastError();
    }
}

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
    if (layer->addFeatures(features)) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
    if (!layer->commitChanges(true)) {
        layer->rollback(true);
        qDebug().noquote() << QStringLiteral("临时图层添加定位点提交失败！Error:") + layer->lastError();
        return;
    }
    layer->updateExtents(true);
    KaPolygon polygon;
    if (!polygon.fromWKT(layer->extent().asWKTPolygon()))
        return;
    SrsPtr wgs84(KaSpatialReference::fromEPSG(4326));
    polygon.assignSpatialReference(wgs84.get());
    setViewpointGeometry(&polygon);
}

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
