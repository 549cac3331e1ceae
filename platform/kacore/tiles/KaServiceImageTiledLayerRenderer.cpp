#include "KaServiceImageTiledLayerRenderer.h"

#include "KaCore.h"
#include "KaRenderContext.h"
#include "KaServiceImageTiledLayer.h"
#include "KaServiceImageTiledLayer_p.h"

#include <QMetaMethod>
#include <QPainter>

#include <cmath>

namespace
{
// Pixel-to-map transform of one tile's image.
QTransform tileToMap(const KaTiledInfo& tiling, const KaTileKey& key)
{
    // Rows count downwards from the top-left origin while map y grows upwards, hence the minus
    // signs. At resolution 2 with 256-pixel tiles, column 3 starts 1536 map units right of the
    // origin.
    const double resolution = tiling.levelOfDetail(key.level()).resolution();
    const double x0 = tiling.origin().x() + key.column() * tiling.tileWidth() * resolution;
    const double y0 = tiling.origin().y() - key.row() * tiling.tileHeight() * resolution;
    return QTransform(resolution, 0, 0, -resolution, x0, y0);
}

struct TileDraw
{
    KaTileKey target; // where it is drawn
    QImage image;
    QRectF source; // part of image covering target
};
}

KaServiceImageTiledLayerRenderer::KaServiceImageTiledLayerRenderer(KaServiceImageTiledLayer* layer,
                                                                   KaRenderContext& context)
    : KaLayerRenderer(layer->id(), context)
    , m_layer(layer)
    , m_tiling(layer->tiledInfo())
    , m_opacity(layer->opacity())
{
    // Tiles are not reprojected: a view in another system gets nothing.
    if (context.coordinateTransform()) {
        KaCore::log(KaLogDebug, QStringLiteral("[KaServiceImageTiledLayer]:%1 not drawn: the view's reference "
                                               "system is not the tiling's")
                                    .arg(layer->name()));
        // An empty set also aborts requests left over from an earlier view.
        layer->d->setWanted({});
        return;
    }
    const KaRectangle extent = context.mapExtent().isNull() ? context.extent() : context.mapExtent();
    m_level = nearestLevel(m_tiling, context.mapToPixel().mapUnitsPerPixel());
    if (m_level < 0 || extent.isNull()) {
        layer->d->setWanted({});
        return;
    }
    m_tiles = tilesCovering(m_tiling, m_level, extent);
    m_drawable = true;
    layer->d->setWanted(QSet<KaTileKey>(m_tiles.cbegin(), m_tiles.cend()));
}

KaServiceImageTiledLayerRenderer::~KaServiceImageTiledLayerRenderer() = default;

int KaServiceImageTiledLayerRenderer::nearestLevel(const KaTiledInfo& tiling, double mapUnitsPerPixel)
{
    if (tiling.levelCount() == 0 || !(mapUnitsPerPixel > 0))
        return -1;
    // Distances are compared as logarithms, so zooming in and out by the same factor count alike.
    // Between resolutions 2 and 1 the switch lies near 1.414: 1.5 picks 2 and 1.4 picks 1. The
    // small margin keeps the earlier level on a tie.
    const double target = std::log(mapUnitsPerPixel);
    int best = -1;
    double bestDistance = 0;
    const QList<KaLevelOfDetail> levels = tiling.levelsOfDetail();
    for (int i = 0; i < levels.size(); ++i) {
        const double distance = std::fabs(std::log(levels[i].resolution()) - target);
        if (best < 0 || distance < bestDistance - 1e-12) {
            best = i;
            bestDistance = distance;
        }
    }
    return levels[best].level();
}

QList<KaTileKey> KaServiceImageTiledLayerRenderer::tilesCovering(const KaTiledInfo& tiling, int level,
                                                                 const KaRectangle& extent, int maxTiles)
{
    QList<KaTileKey> keys;
    const KaLevelOfDetail lod = tiling.levelOfDetail(level);
    if (!lod.isValid() || extent.isNull() || tiling.tileWidth() <= 0 || tiling.tileHeight() <= 0)
        return keys;
    const double tileW = tiling.tileWidth() * lod.resolution();
    const double tileH = tiling.tileHeight() * lod.resolution();
    const KaRectangle full = tiling.fullExtent();
    const double ox = tiling.origin().x();
    const double oy = tiling.origin().y();
    // The grid spans the full extent from the top-left origin.
    const double lastColumn = std::ceil((full.xMax() - ox) / tileW - 1e-9) - 1;
    const double lastRow = std::ceil((oy - full.yMin()) / tileH - 1e-9) - 1;
    // The end index is a ceiling minus one, so a tile that only touches the extent's edge is left
    // out: with 256-unit tiles, an extent from 256 to 512 gives column 1 alone. The 1e-9 absorbs
    // rounding errors. Values stay double until clamped to the grid, as a far-off extent could
    // overflow an int.
    const double c0 = std::max(0.0, std::floor((extent.xMin() - ox) / tileW));
    const double c1 = std::min(lastColumn, std::ceil((extent.xMax() - ox) / tileW - 1e-9) - 1);
    const double r0 = std::max(0.0, std::floor((oy - extent.yMax()) / tileH));
    const double r1 = std::min(lastRow, std::ceil((oy - extent.yMin()) / tileH - 1e-9) - 1);
    if (c1 < c0 || r1 < r0)
        return keys;
    for (double r = r0; r <= r1; ++r) {
        for (double c = c0; c <= c1; ++c) {
            // At the limit the list is cut short, keeping the upper rows.
            if (keys.size() >= maxTiles)
                return keys;
            keys.append(KaTileKey(level, int(r), int(c)));
        }
    }
    return keys;
}

bool KaServiceImageTiledLayerRenderer::render()
{
    KaRenderContext* context = renderContext();
    QPainter* painter = context->painter();
    if (!m_drawable || !painter)
        return true;

    KaServiceImageTiledLayerPrivate* d = m_layer->d.get();
    QList<TileDraw> fills;
    QList<TileDraw> exact;
    QList<KaTileKey> toAsk;
    {
        // Cached pointers hold only under this lock, since an insert may evict the image; the
        // QImage copies taken here share its pixels and outlive it.
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const KaTileKey& key : qAsConst(m_tiles)) {
            if (QImage* image = d->images.object(key)) {
                exact.append({key, *image, QRectF(0, 0, image->width(), image->height())});
                continue;
            }
            // The nearest cached coarser tile stands in, scaled up.
            for (int up = 1; up <= key.level(); ++up) {
                // Each step up halves row and column. For level 5, row 11, column 6, the first
                // parent is level 4, row 5, column 3, and the tile is its lower left quarter: (0,
                // 128, 128, 128) of a 256-pixel image.
                const int factor = 1 << up;
                const KaTileKey parent(key.level() - up, key.row() >> up, key.column() >> up);
                if (QImage* image = d->images.object(parent)) {
                    const double w = double(image->width()) / factor;
                    const double h = double(image->height()) / factor;
                    fills.append({key, *image,
                                  QRectF((key.column() - (parent.column() << up)) * w,
                                         (key.row() - (parent.row() << up)) * h, w, h)});
                    break;
                }
            }
            if (!d->unavailable.contains(key) && !d->awaitingUrl.contains(key) && !d->inFlight.contains(key)) {
                // Recorded under the same lock as the test, so another render does not ask for the
                // same tile.
                d->awaitingUrl.insert(key);
                toAsk.append(key);
            }
        }
    }

    static const QMetaMethod requestSignal = QMetaMethod::fromSignal(&KaServiceImageTiledLayer::tileUrlRequest);
    const bool answered = m_layer->isSignalConnected(requestSignal);
    // Done without the lock, because setTileUrl() takes it, also when a directly connected
    // receiver calls it from within the signal.
    for (const KaTileKey& key : qAsConst(toAsk)) {
        if (answered)
            emit m_layer->tileUrlRequest(key);
        else
            m_layer->setTileUrl(key, d->defaultUrl(key));
    }

    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform base = painter->worldTransform();
    const QTransform toScreen = context->mapToPixel().transform();
    for (const QList<TileDraw>* pass : {&fills, &exact}) {
        for (const TileDraw& draw : *pass) {
            if (context->renderingStoped())
                break;
            // Applied left to right: tile pixels to map, map to view, then the painter's own
            // transform. The target is the tiling's tile size, so an image with other dimensions
            // is scaled to fit.
            painter->setWorldTransform(tileToMap(m_tiling, draw.target) * toScreen * base);
            painter->drawImage(QRectF(0, 0, m_tiling.tileWidth(), m_tiling.tileHeight()), draw.image, draw.source);
        }
    }
    painter->restore();
    // False tells the caller that drawing was stopped early.
    return !context->renderingStoped();
}
