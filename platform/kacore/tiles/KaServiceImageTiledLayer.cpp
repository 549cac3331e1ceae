/*
 * Takes tiles from URL to decoded image and records how far each one has got. A renderer sets the
 * wanted keys and puts missing ones in awaitingUrl; setTileUrl() moves a key to inFlight,
 * startRequest() sends it, and finishRequest() ends it in images, in unavailable, or in neither so
 * that a later render asks again. Requests start and finish on the layer's thread, while renders
 * may run elsewhere, so the key sets and the image cache are shared under one mutex. That mutex is
 * released before signals are emitted or replies aborted, because both can lead back into code
 * that locks it.
 */
#include "KaServiceImageTiledLayer.h"

#include "KaCore.h"
#include "KaNetAccessManager.h"
#include "KaServiceImageTiledLayerRenderer.h"
#include "KaServiceImageTiledLayer_p.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaMethod>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace
{
// Why a reply was ended by the layer; read when it finishes.
const char* const kEndReason = "kaEndReason";
// Kept as a dynamic property of the reply. EndNone is 0 because toInt() on a property that was not
// set also gives 0, so a reply that ended by itself reads as EndNone.
enum EndReason
{
    EndNone = 0,
    EndStale,
    EndTimeout,
    EndTooLarge
};

QString tileText(const KaTileKey& key)
{
    return key.toString();
}

// The service was not reached at all: the tile may come once the network
// does, so it is asked again by a later render rather than given up.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    // Other errors, such as HTTP 404, go on to tileReply(); when it refuses the reply, the tile
    // becomes unavailable and is not requested again.
    default:
        return false;
    }
}
}

KaServiceImageTiledLayerPrivate::KaServiceImageTiledLayerPrivate(KaServiceImageTiledLayer* layer,
                                                                 const QString& urlTemplate)
    : q(layer)
    , urlTemplate(urlTemplate)
    , images(kCachedTiles)
{
    // One repaint per 100 ms however many tiles arrive.
    repaintTimer.setSingleShot(true);
    repaintTimer.setInterval(100);
    QObject::connect(&repaintTimer, &QTimer::timeout, layer, [layer]() { layer->triggerRepaint(); });
}

// The null rectangle makes the base class take the tiling's full extent.
KaServiceImageTiledLayer::KaServiceImageTiledLayer(const QString& urlTemplate, const QString& name,
                                                   const KaCredential& credential)
    : KaImageTiledLayer(defaultPrjTiledInfo(22), KaRectangle(), name)
    , KaRemoteResource(credential)
    , d(new KaServiceImageTiledLayerPrivate(this, urlTemplate))
{
}

KaServiceImageTiledLayer::KaServiceImageTiledLayer(const KaTiledInfo& tiledInfo, const KaRectangle& extent,
                                                   const QString& name, const KaCredential& credential)
    : KaImageTiledLayer(tiledInfo, extent, name)
    , KaRemoteResource(credential)
    , d(new KaServiceImageTiledLayerPrivate(this, QString()))
{
}

KaServiceImageTiledLayer::~KaServiceImageTiledLayer()
{
    announceDeletion();
    // Must run while d still exists, since open replies have connections that use it.
    d->abortAll();
}

QString KaServiceImageTiledLayer::urlTemplate() const
{
    return d->urlTemplate;
}

// Creating a renderer already affects the layer: its constructor calls setWanted(), which drops
// requests the new view does not need.
KaLayerRenderer* KaServiceImageTiledLayer::createRenderer(KaRenderContext& context)
{
    return new KaServiceImageTiledLayerRenderer(this, context);
}

void KaServiceImageTiledLayer::setTileRequestTimeout(int milliseconds)
{
    // Zero and negative values become 1 ms. startRequest() copies the value into each request's
    // timer, so requests already running keep the old one unless they are sent again.
    d->requestTimeoutMs = qMax(1, milliseconds);
}

int KaServiceImageTiledLayer::tileRequestTimeout() const
{
    return d->requestTimeoutMs;
}

void KaServiceImageTiledLayer::setTileUrl(const KaTileKey& key, const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    const bool fetchable = !url.isEmpty() && parsed.isValid() && !parsed.host().isEmpty()
                           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Removed whatever the answer is: a key left here would count as still being asked for,
        // and no later render would ask again.
        d->awaitingUrl.remove(key);
        if (!fetchable) {
            d->unavailable.insert(key);
        } else if (!d->wanted.contains(key) || d->images.contains(key) || d->inFlight.contains(key)
                   || d->unavailable.contains(key)) {
            // No longer needed, or answered twice: a later render asks again.
            return;
        } else {
            // Entered before the request is started, because the start may be queued to another
            // thread; a second answer or another render in the meantime must already see the tile
            // as on its way.
            d->inFlight.insert(key);
        }
    }
    if (!fetchable) {
        if (!url.isEmpty())
            KaCore::log(KaLogDebug, QStringLiteral("[KaServiceImageTiledLayer::setTileUrl]:tile %1 not requested: "
                                                   "scheme \"%2\" is not http or https")
                                        .arg(tileText(key), scheme));
        return;
    }
    QPointer<KaServiceImageTiledLayer> self(this);
    auto start = [self, key, parsed]() {
        if (self)
            self->d->startRequest(key, parsed.toString(QUrl::FullyEncoded));
    };
    if (QThread::currentThread() == thread())
        start();
    else
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
}

// Looks only at the size of the body, leaving the bytes for storeTile() to read.
bool KaServiceImageTiledLayer::tileReply(QNetworkReply* reply)
{
    if (!reply || reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code != 200 && code != 203)
            return false;
    }
    return reply->bytesAvailable() > 0;
}

// Both spellings of a placeholder are filled, and one that is absent changes nothing. For level 5,
// row 11, column 6, the template {z}/{x}/{y} gives 5/6/11.
QString KaServiceImageTiledLayerPrivate::defaultUrl(const KaTileKey& key) const
{
    QString url = urlTemplate;
    const QString level = QString::number(key.level());
    const QString row = QString::number(key.row());
    const QString column = QString::number(key.column());
    url.replace(QLatin1String("{level}"), level).replace(QLatin1String("{z}"), level);
    url.replace(QLatin1String("{row}"), row).replace(QLatin1String("{y}"), row);
    url.replace(QLatin1String("{col}"), column).replace(QLatin1String("{x}"), column);
    return url;
}

void KaServiceImageTiledLayerPrivate::setWanted(const QSet<KaTileKey>& keys)
{
    QList<QNetworkReply*> stale;
    {
        std::lock_guard<std::mutex> lock(mutex);
        wanted = keys;
        for (auto it = replies.cbegin(); it != replies.cend(); ++it) {
            if (!keys.contains(it.key()))
                stale.append(it.value());
        }
    }
    // Dropped after the loop and outside the lock: abort() leads to finishRequest(), which removes
    // the entry from replies and locks the same mutex.
    for (QNetworkReply* reply : stale)
        dropRequest(reply, EndStale);
}

void KaServiceImageTiledLayerPrivate::dropRequest(QNetworkReply* reply, int reason)
{
    // Set before abort(), which emits finished(): finishRequest() reads the reason there and frees
    // the key.
    reply->setProperty(kEndReason, reason);
    // The network thread may already have posted the answer; after abort()
    // alone that answer still arrives and reports a second error. Deleting
    // the reply now discards what was posted to it.
    reply->abort();
    delete reply;
}

void KaServiceImageTiledLayerPrivate::dropRequestSoon(QNetworkReply* reply, int reason)
{
    // Called from the reply's own signals, where it must not be deleted. An
    // answer that arrives first is taken as it is.
    QPointer<QNetworkReply> guarded(reply);
    // The queued call finds a null pointer if the reply was deleted meanwhile, for example by
    // setWanted(), and leaves a reply that has finished alone. Several calls for one reply
    // therefore drop it once.
    QMetaObject::invokeMethod(
        q,
        [this, guarded, reason]() {
            if (guarded && !guarded->isFinished())
                dropRequest(guarded, reason);
        },
        Qt::QueuedConnection);
}

void KaServiceImageTiledLayerPrivate::startRequest(const KaTileKey& key, const QString& url)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A queued start can run after a newer view has replaced the wanted set. Removing the key
        // from inFlight lets a later render ask for it again.
        if (!wanted.contains(key)) {
            inFlight.remove(key);
            return;
        }
    }
    QNetworkRequest request{QUrl(url)};
    // With a disk cache attached, a stored copy is used even if stale; the network is asked only
    // when there is none.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // Never follow a redirect from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    for (const auto& header : q->credential().headers())
        request.setRawHeader(header.first, header.second);

    QNetworkReply* reply = KaNetAccessManager::instance()->get(request);
    // The manager returns null to a caller on another thread when its connection type does not
    // block. There is then no reply to follow, so the key is freed.
    if (!reply) {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight.remove(key);
        return;
    }
    replies.insert(key, reply);

    // The timer is a child of the reply and dies with it. Each progress report restarts it, so it
    // limits silence and not the whole transfer: with 20000 ms, data arriving after 15 s moves the
    // deadline to 35 s.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(requestTimeoutMs);
    QObject::connect(timer, &QTimer::timeout, reply, [this, reply]() { dropRequestSoon(reply, EndTimeout); });
    timer->start();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [this, reply, timer](qint64 received, qint64 total) {
                         // The announced total allows refusal before the body has arrived; it is
                         // -1 when unknown, so the bytes received are checked as well.
                         if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
                             timer->stop();
                             dropRequestSoon(reply, EndTooLarge);
                         } else {
                             timer->start();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, q, [this, key, reply]() { finishRequest(key, reply); });
}

void KaServiceImageTiledLayerPrivate::finishRequest(const KaTileKey& key, QNetworkReply* reply)
{
    // The entry is removed only if it still belongs to this reply, so a newer request for the same
    // key stays registered.
    if (replies.value(key) == reply)
        replies.remove(key);
    // Deferred because this runs inside the reply's own finished() signal.
    reply->deleteLater();
    const int reason = reply->property(kEndReason).toInt();
    const QString where = KaNetAccessManager::urlForLog(reply->url());
    // The layer's own reasons are tested before error(): an aborted reply reports
    // OperationCanceledError, which isUnreachable() does not list, so a stale or timed-out tile
    // would otherwise end up unavailable.
    if (reason == EndStale || reason == EndTimeout) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            inFlight.remove(key);
        }
        if (reason == EndTimeout) {
            KaCore::log(KaLogDebug,
                        QStringLiteral("[KaServiceImageTiledLayer]:tile %1 timed out: %2").arg(tileText(key), where));
            // The image drawn without it must not be kept: the next render
            // draws the layer again and so asks for the tile again.
            q->triggerRepaint(true);
            emit q->tileServiceUnreachable(QNetworkReply::TimeoutError);
        }
        return;
    }
    // Asking again would most likely bring the same body, so the tile is given up instead of
    // retried.
    if (reason == EndTooLarge) {
        KaCore::log(
            KaLogWarn,
            QStringLiteral("[KaServiceImageTiledLayer]:tile %1 refused: body over 8 MB: %2").arg(tileText(key), where));
        markUnavailable(key);
        return;
    }
    if (isUnreachable(reply->error())) {
        KaCore::log(KaLogDebug,
                    QStringLiteral("[KaServiceImageTiledLayer]:tile %1 not fetched (error %2, status %3): %4")
                        .arg(tileText(key))
                        .arg(int(reply->error()))
                        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                        .arg(where));
        {
            // The key leaves inFlight without entering unavailable, which is what lets the next
            // render request it again.
            std::lock_guard<std::mutex> lock(mutex);
            inFlight.remove(key);
        }
        q->triggerRepaint(true);
        emit q->tileServiceUnreachable(int(reply->error()));
        return;
    }
    if (!q->tileReply(reply)) {
        KaCore::log(KaLogDebug, QStringLiteral("[KaServiceImageTiledLayer]:tile %1 rejected (error %2, status %3): %4")
                                    .arg(tileText(key))
                                    .arg(int(reply->error()))
                                    .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                                    .arg(where));
        markUnavailable(key);
        return;
    }
    storeTile(key, reply);
}

void KaServiceImageTiledLayerPrivate::storeTile(const KaTileKey& key, QNetworkReply* reply)
{
    const QString where = KaNetAccessManager::urlForLog(reply->url());
    // Checked again because the drop for a large body is only queued: a reply that finishes first
    // arrives here with its whole body.
    if (reply->bytesAvailable() > kMaxBodyBytes) {
        KaCore::log(
            KaLogWarn,
            QStringLiteral("[KaServiceImageTiledLayer]:tile %1 refused: body over 8 MB: %2").arg(tileText(key), where));
        markUnavailable(key);
        return;
    }
    QByteArray body = reply->readAll();
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header, before any pixels are allocated: 4096 x 4096 at 4
    // bytes per pixel is already 64 MB. A side of exactly kMaxImageSide passes. Data whose size
    // the reader cannot tell is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
        KaCore::log(KaLogDebug, QStringLiteral("[KaServiceImageTiledLayer]:tile %1 not decoded: image size %2x%3: %4")
                                    .arg(tileText(key))
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(where));
        markUnavailable(key);
        return;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        KaCore::log(KaLogDebug, QStringLiteral("[KaServiceImageTiledLayer]:tile %1 not decoded: %2: %3")
                                    .arg(tileText(key), reader.errorString(), where));
        markUnavailable(key);
        return;
    }
    // Converted once here, outside the lock, to a format QPainter draws quickly, instead of at
    // each draw.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Both changes share one lock; a render between them would find the tile neither on its
        // way nor cached and ask for it again. The cache owns the new image and may evict older
        // ones to make room.
        inFlight.remove(key);
        images.insert(key, new QImage(image));
    }
    emit q->tileArrived();
    scheduleRepaint();
}

// No code here takes a key out of unavailable, so the mark lasts as long as the layer.
void KaServiceImageTiledLayerPrivate::markUnavailable(const KaTileKey& key)
{
    std::lock_guard<std::mutex> lock(mutex);
    inFlight.remove(key);
    unavailable.insert(key);
}

void KaServiceImageTiledLayerPrivate::scheduleRepaint()
{
    // A running timer is not restarted, so a steady stream of tiles cannot postpone the repaint:
    // tiles arriving at 0, 40 and 90 ms share the one at 100 ms.
    if (!repaintTimer.isActive())
        repaintTimer.start();
}

void KaServiceImageTiledLayerPrivate::abortAll()
{
    const QList<QNetworkReply*> open = replies.values();
    replies.clear();
    for (QNetworkReply* reply : open) {
        // Disconnected first, because abort() emits finished() and finishRequest() must not run on
        // a layer that is being destroyed.
        QObject::disconnect(reply, nullptr, q, nullptr);
        reply->abort();
        // Now, with whatever the network thread already posted to it.
        delete reply;
    }
}
