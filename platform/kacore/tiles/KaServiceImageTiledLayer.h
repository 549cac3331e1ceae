#pragma once

#include "KaCoreGlobal.h"
#include "KaCredential.h"
#include "KaImageTiledLayer.h"
#include "KaRemoteResource.h"
#include "KaTileKey.h"

#include <memory>

class QNetworkReply;
class KaServiceImageTiledLayerPrivate;

// Tile layer fed by a web service. For every tile a render needs that is
// neither cached nor on its way, tileUrlRequest() asks for its URL (emitted on
// the render thread); the answer, setTileUrl(), starts the request on the GUI
// thread through KaNetAccessManager. Accepted tiles are decoded and kept in a
// memory cache of 512 tiles (least recently used out), and the layer asks for
// a repaint. Only http and https URLs are requested; a body over 8 MB or an
// image over 4096 x 4096 pixels is never decoded; a request that receives
// nothing for the request time-out is dropped and asked again by a later
// render, and so is one that could not reach the service (name not found, no
// route, refused, TLS failure), which tileServiceUnreachable() reports until
// tileArrived(). Requests no longer needed by the latest render are aborted.
class KACORE_EXPORT KaServiceImageTiledLayer : public KaImageTiledLayer, public KaRemoteResource
{
    Q_OBJECT
public:
    // The default tiling, defaultPrjTiledInfo(22). Without a receiver of
    // tileUrlRequest the layer fills the template itself: {level} or {z},
    // {row} or {y}, {col} or {x}.
    KaServiceImageTiledLayer(const QString& urlTemplate, const QString& name,
                             const KaCredential& credential = KaCredential());
    KaServiceImageTiledLayer(const KaTiledInfo& tiledInfo, const KaRectangle& extent, const QString& name,
                             const KaCredential& credential = KaCredential());
    ~KaServiceImageTiledLayer() override;

    QString urlTemplate() const;
    KaLayerRenderer* createRenderer(KaRenderContext& context) override;

    // Milliseconds without any data after which a tile request is given up;
    // 20000 by default.
    void setTileRequestTimeout(int milliseconds);
    int tileRequestTimeout() const;

signals:
    void tileUrlRequest(const KaTileKey& key);
    // GUI thread: a tile request could not reach its service; error is the
    // QNetworkReply::NetworkError (TimeoutError also when nothing arrived
    // within the request time-out).
    void tileServiceUnreachable(int error);
    // GUI thread: a tile arrived and was decoded.
    void tileArrived();

protected:
    // Any thread, any time after the request. An empty URL, or one that is
    // not http or https, marks the tile unavailable for this session.
    void setTileUrl(const KaTileKey& key, const QString& url);
    // GUI thread, once per finished reply; true accepts it. The base accepts a
    // reply without network error, with HTTP status 200 or 203 (or none, for
    // cached replies) and a body. The body is read after this call, so an
    // override may peek at it.
    virtual bool tileReply(QNetworkReply* reply);

private:
    friend class KaServiceImageTiledLayerPrivate;
    friend class KaServiceImageTiledLayerRenderer;
    std::unique_ptr<KaServiceImageTiledLayerPrivate> d;
};
