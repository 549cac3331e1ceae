#pragma once

#include "KaServiceImageTiledLayer.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTimer>

#include <mutex>

class QNetworkReply;

// Tile state of one layer. The store (images and tile flags) is shared by the
// render threads and the GUI thread under `mutex`; replies and timers belong
// to the GUI thread.
class KaServiceImageTiledLayerPrivate
{
public:
    explicit KaServiceImageTiledLayerPrivate(KaServiceImageTiledLayer* layer, const QString& urlTemplate);

    static constexpr int kCachedTiles = 512;
    static constexpr qint64 kMaxBodyBytes = 8LL * 1024 * 1024;
    static constexpr int kMaxImageSide = 4096;

    // GUI thread: the tiles the latest render needs; requests for others are
    // aborted.
    void setWanted(const QSet<KaTileKey>& keys);
    // GUI thread.
    void startRequest(const KaTileKey& key, const QString& url);
    // Ends a request the layer gives up: at once, or (from the reply's own
    // signals) from the event loop.
    void dropRequest(QNetworkReply* reply, int reason);
    void dropRequestSoon(QNetworkReply* reply, int reason);
    void finishRequest(const KaTileKey& key, QNetworkReply* reply);
    void storeTile(const KaTileKey& key, QNetworkReply* reply);
    void markUnavailable(const KaTileKey& key);
    void scheduleRepaint();
    void abortAll();
    // The URL from the template alone, for layers nobody answers for.
    QString defaultUrl(const KaTileKey& key) const;

    KaServiceImageTiledLayer* const q;
    const QString urlTemplate;

    std::mutex mutex;
    QCache<KaTileKey, QImage> images;
    QSet<KaTileKey> unavailable;
    QSet<KaTileKey> awaitingUrl;
    QSet<KaTileKey> inFlight;
    QSet<KaTileKey> wanted;

    QHash<KaTileKey, QNetworkReply*> replies;
    QTimer repaintTimer;
    int requestTimeoutMs = 20000;
};
