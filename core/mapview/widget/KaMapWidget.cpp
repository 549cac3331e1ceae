/*
 * Joins one map view with its basemap choice, status bar, search bar and wheel zoom. A choice in
 * the switcher arrives at slotMapChanged(), which takes tile layers from caches kept per map and
 * type, puts them at the bottom of the view's layer list and moves the view into their coordinate
 * system. m_basemapLayer and m_labelLayer point at the layers in use; when a user source changes,
 * its layers leave the caches for m_pendingRelease and are deleted after a finished render. The
 * wheel filter steps the view between the tile levels of the basemap. The widgets floating over
 * the map are outside the layout and are placed by hand.
 */
#include "KaMapWidget.h"

#include "KaApplication.h"
#include "KaCoordinateTransformation.h"
#include "KaCustomWebTiledLayer.h"
#include "KaDragEvent.h"
#include "KaException.h"
#include "KaFeature.h"
#include "KaFeatureFlash.h"
#include "KaImageTiledLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapMouseEvent.h"
#include "KaMapStatusBar.h"
#include "KaMapSwitchWidget.h"
#include "KaMapTreeView.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaScreenRoom.h"
#include "KaSearchBar.h"
#include "KaSpatialReference.h"
#include "KaTokenGenerator.h"
#include "KaVectorLayer.h"
#include "KaViewTransformation.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMutexLocker>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Metres per pixel at 96 dots per inch.
const double kMetresPerPixel = 0.0254 / 96;
// Resolution of level 0 of the usual web tiling.
const double kDefaultLevel0Resolution = 156543.03392804062;

QString switchIcon(int type)
{
    if (type == KaMapInfo::Road)
        return QStringLiteral(":/map/MapIcon/Map.png");
    if (type == KaMapInfo::Terrain)
        return QStringLiteral(":/map/MapIcon/Terrain.png");
    return QStringLiteral(":/map/MapIcon/Satellite.png");
}
}

// --- construction ---------------------------------------------------------------

KaMapWidget::KaMapWidget(QWidget* parent)
    : QWidget(parent)
{
    createView();
    setObjectName(QStringLiteral("KaMapWidget"));
    setAcceptDrops(true);

    m_view->setBackground(Qt::white);
    m_view->setCachingEnabled(true);
    m_view->setTransientActionEnabled(false);
    for (int kind : {KaViewTransformation::Pan, KaViewTransformation::WheelZoom, KaViewTransformation::Keyboard}) {
        if (KaViewTransformation* transformation = m_view->viewTransform(kind))
            transformation->setEnabled(true);
    }
    m_view->setZoomSensitivity(5);
    // Wheel events arrive at the viewport, not at the view, so that is where eventFilter() has to
    // listen.
    m_view->viewport()->installEventFilter(this);

    // Stays longitude and latitude for the position read-out, while the view's own system changes
    // with the basemap. The destructor releases it.
    m_srs = KaSpatialReference::fromEPSG(4326);
    m_view->setSpatialReference(m_srs);

    m_statusBar = new KaMapStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("Ka_Map_StatusBar"));

    m_switchButton = new QToolButton(this);
    m_switchButton->setObjectName(QStringLiteral("SwitchMapButton"));
    m_switchButton->setIcon(QIcon(QStringLiteral(":/map/MapIcon/CustomMap.png")));
    m_switchButton->setIconSize(QSize(48, 48));
    m_switchButton->adjustSize();
    m_switchButton->move(10, height() - m_switchButton->height() - 10);
    connect(m_switchButton, &QToolButton::clicked, this, [this]() { showSwitcher(); });

    m_switcher = new KaMapSwitchWidget(this);
    m_switcher->hide();
    placeSwitcher();

    connect(m_switcher, &KaMapSwitchWidget::sigMapChanged, this,
            [this](int mapId, int type) { slotMapChanged(mapId, type); });
    connect(m_switcher, &KaMapSwitchWidget::sigLabelChanged, this, [this](bool visible) { slotLabelChanged(visible); });
    const KaMapViewStatus status = m_switcher->status();
    // Loads the first basemap through the signal connected above, so the connection has to come
    // first. Status bar and switch button must exist too, because slotMapChanged() ends in
    // updateScale() and placeStatusBar().
    m_switcher->setCurrentMap(status.currentMap(), status.currentType());

    connect(m_view, &KaMapGraphicsView::mouseMoved, this,
            [this](KaMapMouseEvent* event) { updateMousePosition(event); });
    connect(m_view, &KaMapView::scaleChanged, this, [this](double scale) { updateScale(scale); });

    setUpSearchBar();
    // Labels the view's items place (a measurement's boxes) stay where the
    // user sees them, off the widgets floating over the map's edges.
    for (QWidget* over : {static_cast<QWidget*>(m_statusBar), static_cast<QWidget*>(m_switchButton),
                          static_cast<QWidget*>(m_searchBar)})
        m_view->addCoveringWidget(over);

    // A changed source and a removed one are handled alike: their cached layers are dropped, and a
    // source that still exists gets new ones when it is next chosen.
    connect(KaMapManager::instance(), &KaMapManager::sigUpdateCustomMapInfo, this,
            [this](int mapId) { slotCustomMapChange(mapId); });
    connect(KaMapManager::instance(), &KaMapManager::sigRemoveCustomMapInfo, this,
            [this](int mapId) { slotCustomMapChange(mapId); });
    connect(m_view, &KaMapView::renderFinished, this, [this]() { slotOnViewRenderFinished(); });

    // Made last: resizeEvent() takes its presence as the sign that the floating widgets are built
    // and may be placed.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, m_view, &KaMapView::refresh);
}

KaMapWidget::KaMapWidget(KaMapViewStatus status, QWidget* parent)
    : QWidget(parent)
{
    createView();
    m_statusBar = new KaMapStatusBar(this);
    m_statusBar->move(0, height() - m_statusBar->height());
    m_statusBar->setFixedWidth(width());
    m_switchButton = new QToolButton(this);
    m_switchButton->setIcon(QIcon(QStringLiteral(":/map/MapIcon/CustomMap.png")));
    m_switchButton->setIconSize(QSize(48, 48));
    m_switchButton->adjustSize();
    m_switchButton->move(10, height() - m_switchButton->height() - m_statusBar->height() - 10);
    m_switcher = new KaMapSwitchWidget(status, this);
    m_switcher->hide();
    placeSwitcher();
}

void KaMapWidget::createView()
{
    m_view = new KaMapGraphicsView(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

// The search bar floats at the top left; its results become pins and zooms
// of every view through the map view manager.
void KaMapWidget::setUpSearchBar()
{
    auto* bar = new KaSearchBar(this, m_view);
    bar->setMapWidgetId(id());
    bar->move(6, 5);
    bar->connectToMapViewManager();
    m_searchBar = bar;
}

KaMapWidget::~KaMapWidget()
{
    // Nothing the view does while it goes reaches linked views or handlers.
    m_view->blockSignals(true);
    m_basemapLayer = nullptr;
    m_labelLayer = nullptr;
    // The view is a child and goes with the QWidget part after this body, whereas the
    // deleteLater() calls below wait for the event loop. Layers that came in through setLayers()
    // are detached here, not deleted.
    m_view->setLayers({});
    // Render threads may still hold the tile layers until the view is gone.
    for (const auto& byType : qAsConst(m_basemapCache)) {
        for (KaLayer* layer : byType)
            layer->deleteLater();
    }
    for (const auto& byType : qAsConst(m_labelCache)) {
        for (KaLayer* layer : byType)
            layer->deleteLater();
    }
    {
        QMutexLocker lock(&m_releaseLock);
        for (KaLayer* layer : qAsConst(m_pendingRelease))
            layer->deleteLater();
        m_pendingRelease.clear();
    }
    delete m_flasher;
    if (m_srs)
        m_srs->release();
}

// --- public ---------------------------------------------------------------------

int KaMapWidget::id() const
{
    // The widget has no id of its own: it is known by the id of its switcher's state.
    return m_switcher ? m_switcher->status().id() : -1;
}

KaMapGraphicsView* KaMapWidget::view() const
{
    return m_view;
}

KaMapSwitchWidget* KaMapWidget::switchWidget() const
{
    return m_switcher;
}

void KaMapWidget::setLayers(const QList<KaLayer*>& layers)
{
    // Labels are put in front first and the basemap before them, so [roads] becomes [basemap,
    // labels, roads]. The caller passes its own layers alone; the two tile layers would otherwise
    // be listed twice.
    QList<KaLayer*> all = layers;
    if (m_labelLayer && m_switcher && m_switcher->status().labelEnable())
        all.prepend(m_labelLayer);
    if (m_basemapLayer)
        all.prepend(m_basemapLayer);
    m_view->setLayers(all);
}

void KaMapWidget::flashFeature(KaVectorLayer* layer, const KaFeature& feature)
{
    if (!feature.hasGeometry())
        return;
    if (!m_flasher)
        m_flasher = new KaFeatureFlash;
    m_flasher->setFlashFeature(m_view, feature, layer);
    m_flasher->slotRestartFlash();
}

QList<KaLayer*> KaMapWidget::tileLayers() const
{
    QList<KaLayer*> layers;
    for (const auto& byType : m_basemapCache)
        layers << byType.values();
    for (const auto& byType : m_labelCache)
        layers << byType.values();
    QMutexLocker lock(&m_releaseLock);
    return layers << m_pendingRelease;
}

void KaMapWidget::attachDragWidget(QWidget* widget)
{
    m_dragWidget = widget;
}

// --- basemap --------------------------------------------------------------------

KaLayer* KaMapWidget::cachedOrNewLayer(QMap<int, QMap<int, KaLayer*>>& cache, int mapId, int type, bool label)
{
    if (KaLayer* cached = cache.value(mapId).value(type, nullptr))
        return cached;
    // Taken from the checked button, not from mapId, so this may be called only for the map the
    // switcher shows now. slotMapChanged() meets that, as the button is checked before the signal.
    const KaMapInfo info = m_switcher->currentMap();
    qDebug().noquote() << (label ? QStringLiteral("创建标签图层：") : QStringLiteral("创建影像图层：")) + info.name();
    KaRectangle extent;
    KaTiledInfo tiling;
    const int tileSize = info.tileSize();
    // 3857 and -3857 share the Mercator tiling. For 4326 the first argument is degrees per pixel
    // with one tile across 360 degrees: 360 / 256 = 1.40625. Other codes leave the tiling as
    // constructed.
    switch (info.proj()) {
    case 3857:
    case -3857:
        tiling = KaTiledInfo::mercator(extent, 22, tileSize);
        break;
    case 4326:
        tiling = KaTiledInfo::wgs84(360.0 / tileSize, extent, 22, tileSize);
        break;
    default:
        break;
    }
    const QString url = label ? info.label(type) : info.url(type);
    QStringList subDomains;
    if (label ? info.haveLabelUrlSubDomain(type) : info.haveUrlSubDomain(type))
        subDomains = label ? info.labelUrlSubDomain(type) : info.urlSubDomain(type);
    auto* layer = new KaCustomWebTiledLayer(info.name(), url, subDomains, tiling, extent,
                                            KaTokenGenerator::GetGenerateTokenFun(info, type, label));
    layer->setIndex(mapId);
    connect(layer, &KaCustomWebTiledLayer::SigTileNoImageMsg, this, [this, layer]() {
        // Late answers for a basemap already switched away from ask nothing.
        if (layer == m_basemapLayer || layer == m_labelLayer)
            slotTileNoImageTipSwitch();
    });
    // Without a network the basemap stays blank: the status bar says why
    // until tiles of the shown basemap arrive again.
    connect(layer, &KaServiceImageTiledLayer::tileServiceUnreachable, this, [this, layer](int error) {
        if (layer == m_basemapLayer || layer == m_labelLayer) {
            m_statusBar->setTileProblem(error);
            placeStatusBar();
        }
    });
    // Comes for tile after tile, so the bar is touched just when it shows a problem.
    connect(layer, &KaServiceImageTiledLayer::tileArrived, this, [this, layer]() {
        if ((layer == m_basemapLayer || layer == m_labelLayer) && !m_statusBar->tileProblem().isEmpty()) {
            m_statusBar->clearTileProblem();
            placeStatusBar();
        }
    });
    cache[mapId].insert(type, layer);
    return layer;
}

// Works on a copy of the layer list and hands it to the view at the end, so the early return on a
// failed transformation leaves the view's layers as they were.
void KaMapWidget::slotMapChanged(int mapId, int type)
{
    const KaMapInfo info = m_switcher->currentMap();
    m_switchButton->setIcon(QIcon(switchIcon(type)));
    QList<KaLayer*> layers = m_view->layers();
    {
        // Released layers of a user source leave with the next render; they
        // are drawn no more from now on.
        QMutexLocker lock(&m_releaseLock);
        for (KaLayer* released : qAsConst(m_pendingRelease))
            layers.removeAll(released);
    }

    // The previous layers stay cached; they come back when the change fails.
    KaLayer* const previousBasemap = m_basemapLayer;
    KaLayer* const previousLabel = m_labelLayer;
    // The basemap goes first because the labels lie just above it: [basemap, labels, roads]
    // becomes [labels, roads], then [roads].
    if (m_basemapLayer && !layers.isEmpty() && layers.first() == m_basemapLayer)
        layers.removeFirst();
    m_basemapLayer = nullptr;
    if (m_labelLayer && !layers.isEmpty() && layers.first() == m_labelLayer)
        layers.removeFirst();
    m_labelLayer = nullptr;

    KaSpatialReference* srs = nullptr;
    if (info.haveLabel(type) && !info.label(type).isEmpty()) {
        // Made even while labels are off, so that slotLabelChanged() has a layer to add later.
        m_labelLayer = cachedOrNewLayer(m_labelCache, mapId, type, true);
        srs = m_labelLayer->spatialReference();
        if (m_switcher->status().labelEnable())
            layers.prepend(m_labelLayer);
    }
    if (info.haveType(type) && !info.url(type).isEmpty()) {
        m_basemapLayer = cachedOrNewLayer(m_basemapCache, mapId, type, false);
        srs = m_basemapLayer->spatialReference();
        layers.prepend(m_basemapLayer);
    }

    const QString name = KaMapManager::oneLineName(info);
    m_statusBar->clearTileProblem();
    m_statusBar->setMapName(name);
    // Read before setSpatialReference(), while it is still in the old system. It is set again
    // after the new system, in whose units it is by then.
    KaRectangle extent = m_view->extent();
    bool sameSystem = false;
    if (srs && !srs->isNull()) {
        qDebug().noquote() << QStringLiteral("[KaMapWidget]切换图层视图范围转投影【") + name + QStringLiteral("】");
        KaSpatialReference* current = m_view->spatialReference();
        sameSystem = current && !current->isNull() && current->isSame(srs);
        // Within one system the extent stays exactly as it is, so the view
        // keeps its cached layer images.
        if (current && !current->isNull() && !current->isSame(srs)) {
            std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(current, srs));
            if (transform && transform->isValid()) {
                try {
                    extent = transform->transformBoundingBox(extent);
                } catch (const KaException& e) {
                    qWarning().noquote() << "[slotMapChanged::transformExtent] " + QString::fromUtf8(e.what());
                    // The view keeps what it showed, basemap included.
                    m_basemapLayer = previousBasemap;
                    m_labelLayer = previousLabel;
                    return;
                }
            }
        }
        m_view->setSpatialReference(srs);
    }
    // Setting the same extent again would still round it a little and so
    // repaint the whole view before the render even starts.
    if (!sameSystem)
        m_view->setExtent(extent);
    m_view->setLayers(layers);
    m_view->refresh();
    // Called directly, since an unchanged extent need not bring a scaleChanged signal, while the
    // level depends on the new basemap's tiling.
    updateScale(m_view->mapScale());
    qDebug().noquote() << QStringLiteral("[KaMapWidget]切换图层完成【") + name + QStringLiteral("】");
}

void KaMapWidget::slotLabelChanged(bool visible)
{
    // Nothing to show or hide now; the switcher has stored the choice, and slotMapChanged() reads
    // it for the next map with labels.
    if (!m_labelLayer)
        return;
    if (!visible) {
        m_view->removeLayer(m_labelLayer);
        m_view->refresh();
        return;
    }
    QList<KaLayer*> layers = m_view->layers();
    if (layers.contains(m_labelLayer))
        return;
    // Index 1 is just above the basemap: [basemap, roads] becomes [basemap, labels, roads].
    // Without a basemap the labels go to the bottom.
    layers.insert(m_basemapLayer ? 1 : 0, m_labelLayer);
    m_view->setLayers(layers);
}

// Moves the source's layers from the caches to the release list, so a later choice builds new ones
// from the current data. Deletion waits for slotOnViewRenderFinished(), because a render may still
// be using them.
void KaMapWidget::slotCustomMapChange(int mapId)
{
    QList<KaLayer*> released;
    auto collect = [&](QMap<int, QMap<int, KaLayer*>>& cache, const QString& kind) {
        if (!cache.contains(mapId))
            return;
        for (KaLayer* layer : cache.value(mapId)) {
            if (!layer)
                continue;
            qDebug().noquote() << kind + layer->name() + QStringLiteral("放入待回收释放列表");
            released << layer;
        }
        cache.remove(mapId);
    };
    collect(m_labelCache, QStringLiteral("[KaMapWidget] 标签图层："));   // not shown: log text
    collect(m_basemapCache, QStringLiteral("[KaMapWidget] 影像图层：")); // not shown: log text
    if (released.isEmpty())
        return;
    // A released layer is never used again, even before it is deleted.
    if (released.contains(m_basemapLayer))
        m_basemapLayer = nullptr;
    if (released.contains(m_labelLayer))
        m_labelLayer = nullptr;
    QMutexLocker lock(&m_releaseLock);
    m_pendingRelease << released;
}

// Released layers are taken out of the view first and then queued for deletion. The list is
// emptied under the same lock, so no layer is queued twice.
void KaMapWidget::slotOnViewRenderFinished()
{
    QMutexLocker lock(&m_releaseLock);
    if (m_pendingRelease.isEmpty())
        return;
    const QList<KaLayer*> shown = m_view->layers();
    for (KaLayer* layer : qAsConst(m_pendingRelease)) {
        if (shown.contains(layer))
            m_view->removeLayer(layer);
        qDebug().noquote() << QStringLiteral("[KaMapWidget] 回收释放图层：") + layer->name();
        layer->deleteLater();
    }
    m_pendingRelease.clear();
}

void KaMapWidget::slotTileNoImageTipSwitch()
{
    // The box below keeps running events, so further refused tiles can be reported while it is
    // open; the flag lets them pass without a second box.
    if (m_restrictionNoticeBusy)
        return;
    m_restrictionNoticeBusy = true;
    const QString message =
        tr("Access to the current map source is restricted. It will automatically switch to %1 for you.")
            .arg(tr("Tian Di Tu"));
    // The box runs its own event loop: the widget may be closed meanwhile.
    QPointer<KaMapWidget> self(this);
    KaMessageBox::information(KaApplication::mainWindowWidget(), message, KaMessageBox::Ok);
    if (!self)
        return;
    // With both values given the switcher takes them without its own check or message. The flag
    // falls after the switch, so a refusal reported during it opens no box.
    m_switcher->setCurrentMap(3, 1);
    m_restrictionNoticeBusy = false;
}

// --- levels ---------------------------------------------------------------------

QList<KaLevelOfDetail> KaMapWidget::imageLayerLevelsOfDetail() const
{
    // The cast gives null for no basemap as well as for one that is not tiled; callers read the
    // empty list as having no levels.
    auto* tiled = qobject_cast<KaImageTiledLayer*>(m_basemapLayer);
    return tiled ? tiled->tiledInfo().levelsOfDetail() : QList<KaLevelOfDetail>();
}

int KaMapWidget::imageLayerTileWidth() const
{
    auto* tiled = qobject_cast<KaImageTiledLayer*>(m_basemapLayer);
    return tiled ? tiled->tiledInfo().tileWidth() : 0;
}

// Finds the level of nearest resolution. The list must run from coarse to fine: the search stops
// at the first level finer than the value, or at the last one, and then compares the neighbour
// before it. With 100, 50 and 25, a value of 60 stops at 50 and stays (10 against 40), while 75 is
// a tie and goes to 100. The result is the level's own number, not its index.
int KaMapWidget::mapLevel(double resolution) const
{
    const QList<KaLevelOfDetail> levels = imageLayerLevelsOfDetail();
    if (levels.isEmpty())
        return 0;
    int lo = 0;
    int hi = levels.size() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (resolution > levels.at(mid).resolution())
            hi = mid;
        else
            lo = mid + 1;
    }
    // A tie goes to the coarser level; halfway is a tie within rounding.
    if (lo > 0) {
        const double coarser = std::fabs(resolution - levels.at(lo - 1).resolution());
        const double finer = std::fabs(resolution - levels.at(lo).resolution());
        if (coarser <= finer * (1 + 1e-12))
            --lo;
    }
    return levels.at(lo).level();
}

// Looks the level up by number, since numbers need not match indexes. A level below 0 gives the
// first scale and one past the end the last. 0 means there are no levels and -1 a number missing
// from the list, so eventFilter() takes values up to 0 as no target.
double KaMapWidget::mapLevelScale(int level) const
{
    const QList<KaLevelOfDetail> levels = imageLayerLevelsOfDetail();
    if (levels.isEmpty())
        return 0;
    for (const KaLevelOfDetail& lod : levels) {
        if (lod.level() == level)
            return lod.scale();
    }
    if (level < 0)
        return levels.first().scale();
    if (level > levels.last().level())
        return levels.last().scale();
    return -1;
}

// Gives a fractional level, used by the wheel filter and the status bar. The scale times the size
// of a pixel gives metres on the ground per pixel, and halving those adds one level.
double KaMapWidget::levelOfScale(double scale) const
{
    const double metres = scale * kMetresPerPixel;
    // Without a tiled basemap the view's own system and the usual web tiling
    // stand in.
    KaSpatialReference* srs = m_basemapLayer ? m_basemapLayer->spatialReference() : m_view->spatialReference();
    if (srs && srs->mapUnit() == KaUnitTypes::DistanceMeters) {
        const QList<KaLevelOfDetail> levels = imageLayerLevelsOfDetail();
        const double r0 = levels.isEmpty() ? kDefaultLevel0Resolution : levels.first().resolution();
        // With the usual tiling, 78271.52 m per pixel is half of level 0's 156543.03, so log2(2) =
        // 1.
        return std::log2(r0 / metres);
    }
    const int tileWidth = m_basemapLayer ? imageLayerTileWidth() : 256;
    // Outside metre systems 111320 m count as one degree: 78271.875 m per pixel are 0.703125
    // degrees, times 256 px gives 180 per tile, and log2(360 / 180) = 1.
    double degreesPerTile = metres / 111320 * tileWidth;
    // Written this way round it also catches NaN, besides the 0 that a basemap without tiles gives
    // through its tile width.
    if (!(degreesPerTile > 0))
        degreesPerTile = 1e-12;
    return std::log2(360 / degreesPerTile);
}

// --- events ---------------------------------------------------------------------

bool KaMapWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sets the zoom factor and leaves the zoom to the view: false passes the wheel
    // event on, true ends it here. Control with the wheel zooms by 2 without regard to levels.
    if (watched != m_view->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() == Qt::ControlModifier) {
        m_view->setZoomFactor(2.0);
        return false;
    }
    // Without a tiled basemap there are no levels to snap to.
    if (imageLayerLevelsOfDetail().isEmpty()) {
        m_view->setZoomFactor(2.0);
        return false;
    }
    const double scale = m_view->mapScale();
    const double level = levelOfScale(scale);
    const int whole = static_cast<int>(level);
    const double fraction = level - whole;
    const int dy = wheel->angleDelta().y();
    double factor = 2.0;
    bool swallow = false;
    if (dy > 0) {
        // Zooming in goes to the next finer level, or one further when that is less than a quarter
        // level away: 9.5 goes to 10, 9.8 to 11. Otherwise a level that came out as 9.9999 by
        // rounding would make a step too small to see.
        const double target = mapLevelScale(whole + 1 + (fraction > 0.75 ? 1 : 0));
        // Scales are denominators, so a finer target is smaller. At the finest level the clamped
        // target is not, and the event is dropped; from 200000 to 100000 the factor is 2.
        if (target >= scale || target <= 0)
            swallow = true;
        else
            factor = scale / target;
    } else if (dy < 0) {
        // The mirror case: 9.5 goes out to 9, 9.1 to 8.
        const double target = mapLevelScale(whole - (fraction < 0.25 ? 1 : 0));
        if (scale >= target || target <= 0)
            swallow = true;
        else
            factor = target / scale;
    }
    if (!swallow && std::fabs(factor - std::round(factor)) < 1e-6 && std::round(factor) == 1)
        swallow = true;
    if (swallow) {
        event->accept();
        return true;
    }
    m_view->setZoomFactor(factor);
    return false;
}

void KaMapWidget::updateScale(double scale)
{
    // Zoomed out past what an int holds (Control+wheel and the keys zoom
    // freely): the largest, never a wrapped negative scale.
    const double denominator = m_view->mapScale();
    m_statusBar->setScale(denominator >= double(std::numeric_limits<int>::max())
                              ? std::numeric_limits<int>::max()
                              : static_cast<int>(std::max(0.0, denominator)));
    // Converted to metres, as the view counts in its own map units, which can be degrees.
    m_statusBar->setSpatialResolution(m_view->mapUnitsPerPixel()
                                      * KaUnitTypes::unitToUnitFactor(m_view->mapUnits(), KaUnitTypes::DistanceMeters));
    m_statusBar->setLevel(levelOfScale(scale));
    placeStatusBar();
}

void KaMapWidget::updateMousePosition(KaMapMouseEvent* event)
{
    KaSpatialReference* viewSrs = m_view->spatialReference();
    if (viewSrs && m_srs) {
        std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(viewSrs, m_srs));
        if (transform && transform->isValid()) {
            try {
                const KaPointXY point = transform->transform(event->mapPoint());
                m_statusBar->setPos(QPointF(point.x(), point.y()));
            } catch (const KaException&) {
                // Outside the system's area: the last position stays shown.
            }
        }
    }
    placeStatusBar();
}

void KaMapWidget::placeStatusBar()
{
    const int available = width();
    const int reserved = m_switchButton->width() + 20;
    // Only the read-outs that fit beside the switch button are shown, and the
    // bar is fitted to them afresh: a width kept from a narrower map would
    // squeeze them over each other.
    m_statusBar->fitToWidth(available - reserved);
    m_statusBar->setMaximumWidth(QWIDGETSIZE_MAX);
    m_statusBar->adjustSize();
    m_statusBar->setMaximumWidth(m_statusBar->width());
    const int fitted = m_statusBar->width();
    // Right-aligned if it fits: with 800 px, 80 reserved and a bar of 300, x is 500. A bar of 760
    // would leave 40, so it starts at 80 and is capped at 720.
    int x = available - fitted;
    if (available - fitted < reserved) {
        m_statusBar->setMaximumWidth(available - reserved);
        x = reserved;
    } else {
        m_statusBar->setMaximumWidth(available);
    }
    m_statusBar->move(x, height() - m_statusBar->height());
}

void KaMapWidget::placeSwitcher()
{
    m_switcher->move(10, m_switchButton->y() - m_switcher->height() - 6);
}

void KaMapWidget::showSwitcher()
{
    // Shown first, so that the height used below is the laid-out one. The popup is a window of its
    // own, hence the global coordinates.
    m_switcher->show();
    // Above the button, moved into the screen's available area where the map
    // is too low for it (an attribute table under it, a small window).
    const QPoint above = mapToGlobal(QPoint(m_switchButton->x(), m_switchButton->y() - m_switcher->height() - 6));
    const QRect room = KaScreenRoom::availableAround(this, m_switchButton->mapToGlobal(QPoint(0, 0)));
    m_switcher->move(KaScreenRoom::inside(QRect(above, m_switcher->size()), room).topLeft());
}

void KaMapWidget::resizeEvent(QResizeEvent* event)
{
    if (m_refreshTimer) {
        placeStatusBar();
        m_switchButton->move(10, event->size().height() - m_switchButton->height() - 10);
        placeSwitcher();
    }
    QWidget::resizeEvent(event);
    // A further resize starts the 500 ms again, so dragging the window's edge ends in one refresh
    // and not in one per step.
    if (m_refreshTimer)
        m_refreshTimer->start(500);
}

// Asks on a close() from code as well as on one by the user; ignore() keeps the widget open.
void KaMapWidget::closeEvent(QCloseEvent* event)
{
    if (QMessageBox::question(this, tr("确认"), tr("确定要关闭吗？"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

// Wraps the event and sends it at once, so the original still exists while the receiver works with
// it.
void KaMapWidget::forwardDragEvent(QEvent* event)
{
    if (!m_dragWidget)
        return;
    KaDragEvent forwarded(KaMapTreeView::dragEventType(), event);
    QCoreApplication::sendEvent(m_dragWidget, &forwarded);
}

// Neither accepts nor refuses by itself: Qt sends the later moves and the drop only if the enter
// event comes back accepted, so that rests with the attached widget.
void KaMapWidget::dragEnterEvent(QDragEnterEvent* event)
{
    forwardDragEvent(event);
}

void KaMapWidget::dragMoveEvent(QDragMoveEvent* event)
{
    forwardDragEvent(event);
}

void KaMapWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    forwardDragEvent(event);
}

void KaMapWidget::dropEvent(QDropEvent* event)
{
    forwardDragEvent(event);
}
