/*
 * Supplies tile addresses on request and inspects the replies for two recognised services. Each
 * constructor ends in setUp, which builds the URL template, works out which service it belongs to
 * and connects the base layer's request signal. From then on a request runs through
 * SlotCustomTileUrlRequest, which expands the template and hands the address back with setTileUrl.
 * The reply comes to tileReply, where false together with SigTileNoImageMsg rejects the tile.
 */
#include "KaCustomWebTiledLayer.h"

#include "KaBaseMapServices.h"
#include "KaTileUrlTemplate.h"

#include <QCryptographicHash>
#include <QNetworkReply>

namespace
{
// Body lengths of the satellite mosaic service's placeholder images: only
// bodies of these lengths are hashed.
bool hasPlaceholderLength(qint64 length)
{
    return length == 2194 || length == 2650 || length == 3412 || length == 3780;
}
}

class KaCustomWebTiledLayerPrivate
{
public:
    int index = 0;
    KaTileUrlTemplate url;
    // Recognised services, read from the settings when the layer is made.
    bool isCloudService = false;
    // Never true together with isCloudService; setUp lets the cloud service win.
    bool isMosaicService = false;
    // MD5 digests as hex text, filled only for the mosaic service.
    QStringList placeholderDigests;
};

// The order is the reverse of the other constructors. Both arguments are strings, so swapping them
// still compiles.
KaCustomWebTiledLayer::KaCustomWebTiledLayer(const QString& urlTemplate, const QString& name)
    : KaServiceImageTiledLayer(urlTemplate, name)
    , d(new KaCustomWebTiledLayerPrivate)
{
    setUp(urlTemplate, QStringList(), KaTokenGenerator::GetGenerateNullTokenFun());
}

KaCustomWebTiledLayer::KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate,
                                             KaTokenFunction tokenFunction)
    : KaServiceImageTiledLayer(urlTemplate, name)
    , d(new KaCustomWebTiledLayerPrivate)
{
    setUp(urlTemplate, QStringList(), std::move(tokenFunction));
}

KaCustomWebTiledLayer::KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate,
                                             const QStringList& subDomains, KaTokenFunction tokenFunction)
    : KaServiceImageTiledLayer(urlTemplate, name)
    , d(new KaCustomWebTiledLayerPrivate)
{
    setUp(urlTemplate, subDomains, std::move(tokenFunction));
}

// The base gets the given tiling and extent instead of the template, which here reaches the layer
// only through setUp.
KaCustomWebTiledLayer::KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate,
                                             const QStringList& subDomains, const KaTiledInfo& tiling,
                                             const KaRectangle& extent, KaTokenFunction tokenFunction)
    : KaServiceImageTiledLayer(tiling, extent, name)
    , d(new KaCustomWebTiledLayerPrivate)
{
    setUp(urlTemplate, subDomains, std::move(tokenFunction));
}

KaCustomWebTiledLayer::KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate, const KaTiledInfo& tiling,
                                             const KaRectangle& extent, KaTokenFunction tokenFunction)
    : KaServiceImageTiledLayer(tiling, extent, name)
    , d(new KaCustomWebTiledLayerPrivate)
{
    setUp(urlTemplate, QStringList(), std::move(tokenFunction));
}

KaCustomWebTiledLayer::~KaCustomWebTiledLayer() = default;

void KaCustomWebTiledLayer::setUp(const QString& urlTemplate, const QStringList& subDomains,
                                  KaTokenFunction tokenFunction)
{
    // A queued signal has to copy its argument, and Qt can do that only for a registered type;
    // otherwise the request would be dropped.
    qRegisterMetaType<KaTileKey>("KaTileKey");
    d->url = KaTileUrlTemplate(urlTemplate, subDomains, tokenFunction);
    const QString cloudDomain = KaBaseMapServices::cloudDomain();
    const QString mosaicHost = KaBaseMapServices::mosaicHost();
    // The empty test is needed because contains() is true for an empty string: without it an unset
    // domain would mark every layer as the cloud service.
    d->isCloudService = !cloudDomain.isEmpty() && urlTemplate.contains(cloudDomain);
    d->isMosaicService = !d->isCloudService && !mosaicHost.isEmpty() && urlTemplate.contains(mosaicHost);
    if (d->isMosaicService)
        d->placeholderDigests = KaBaseMapServices::placeholderDigests();
    // Requests come from render threads; the automatic connection queues them
    // to this object's (the GUI) thread.
    connect(this, &KaServiceImageTiledLayer::tileUrlRequest, this, &KaCustomWebTiledLayer::SlotCustomTileUrlRequest);
}

int KaCustomWebTiledLayer::index() const
{
    return d->index;
}

void KaCustomWebTiledLayer::setIndex(int index)
{
    d->index = index;
}

// The key goes back with the address so that the base can match the answer to its request.
void KaCustomWebTiledLayer::SlotCustomTileUrlRequest(const KaTileKey& key)
{
    setTileUrl(key, d->url.expand(key));
}

// For the recognised services the decision is made here alone and the base version is not called.
// True lets the reply through, also when there is no reply to inspect.
bool KaCustomWebTiledLayer::tileReply(QNetworkReply* reply)
{
    if (d->isCloudService) {
        if (!reply)
            return true;
        // 429 is HTTP "Too Many Requests". It rejects the tile only if the body also names the
        // quota; any other status passes.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 429)
            return true;
        // Peek, so the base can still read the body.
        if (reply->peek(reply->bytesAvailable()).contains("quota limit exceeded")) {
            emit SigTileNoImageMsg();
            return false;
        }
        return true;
    }
    if (d->isMosaicService) {
        if (!reply)
            return true;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return true;
        // Peeked, so the body stays readable. The length counts only the bytes already received,
        // so the comparison means something only for a complete reply.
        const QByteArray body = reply->peek(reply->bytesAvailable());
        if (!hasPlaceholderLength(body.size()))
            return true;
        // toHex writes lower-case letters and the list is compared with case, so the configured
        // digests have to be lower case as well.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
        if (d->placeholderDigests.contains(digest)) {
            emit SigTileNoImageMsg();
            return false;
        }
        return true;
    }
    return KaServiceImageTiledLayer::tileReply(reply);
}
