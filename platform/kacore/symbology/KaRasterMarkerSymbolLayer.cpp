/*
 * Draws a picture file as a marker, through a cache that the layers of the process share.
 * markerSize and drawMarker both take their picture from image(), which calls readPicture at most
 * once until setPath brings a new path. readPicture asks the shared cache and the refused set
 * before it opens the file. A failed or refused read leaves a null image, for which markerSize
 * gives a square and drawMarker draws nothing.
 */
#include "KaRasterMarkerSymbolLayer.h"

#include "KaCore.h"
#include "KaRenderContext.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSet>

namespace
{
// Pictures decoded so far and files refused, shared by every raster marker
// of the process. Guarded by one mutex held only to look up or insert.
struct PictureCache
{
    QMutex mutex;
    QCache<QString, QImage> pictures{64 * 1024 * 1024}; // cost in bytes
    QSet<QString> refused;
};

PictureCache& pictureCache()
{
    static PictureCache cache;
    return cache;
}

// Reads the picture unless it is larger than the bound; an empty image when
// it cannot be read or is refused.
QImage readPicture(const QString& path)
{
    const QFileInfo info(path);
    // Time and size are part of the key, so a changed file is decoded anew instead of being served
    // from the old entry.
    const QString key = path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch())
                        + QLatin1Char('|') + QString::number(info.size());
    PictureCache& cache = pictureCache();
    {
        QMutexLocker locker(&cache.mutex);
        if (const QImage* known = cache.pictures.object(key))
            return *known;
        if (cache.refused.contains(key))
            return QImage();
    }
    QImageReader reader(path);
    // The header gives the size; a picture too large is never decoded.
    const QSize size = reader.size();
    const int limit = KaRasterMarkerSymbolLayer::kMaxPictureSide;
    // A reader that does not know the size gives -1 x -1, which passes here and is left to the
    // check after decoding.
    if (size.width() > limit || size.height() > limit) {
        bool isFirst = false;
        {
            QMutexLocker locker(&cache.mutex);
            // Lookup and insert share one lock, so of several threads refusing the same file just
            // one logs it.
            isFirst = !cache.refused.contains(key);
            cache.refused.insert(key);
        }
        if (isFirst)
            KaCore::log(KaLogWarn, QStringLiteral("[Raster marker]:%1 is %2 x %3 pixels, more than %4 x %4: not drawn")
                                       .arg(path)
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(limit));
        return QImage();
    }
    QImage picture = reader.read();
    // A header without a size is checked once decoded.
    if (picture.width() > limit || picture.height() > limit)
        picture = QImage();
    if (picture.isNull())
        return picture;
    QMutexLocker locker(&cache.mutex);
    // The cache owns the new QImage and deletes it when it makes room. A 4096 x 4096 picture of 4
    // bytes a pixel costs 67108864, exactly the limit, so it still fits but pushes the others out.
    cache.pictures.insert(key, new QImage(picture), int(qMin<qsizetype>(picture.sizeInBytes(), INT_MAX)));
    return picture;
}
}

KaRasterMarkerSymbolLayer::KaRasterMarkerSymbolLayer(const QString& path, double size, double angle,
                                                     KaMapping::ScaleMethod method)
    : KaMarkerSymbolLayer(size, angle, method, QColor(255, 0, 0))
    , m_path(path)
{
}

KaSymbolLayer* KaRasterMarkerSymbolLayer::clone() const
{
    return new KaRasterMarkerSymbolLayer(*this);
}

void KaRasterMarkerSymbolLayer::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_image = QImage();
    m_imageRead = false;
}

const QImage& KaRasterMarkerSymbolLayer::image() const
{
    if (!m_imageRead) {
        // Set before the read, so a file that fails is not tried again at each draw.
        m_imageRead = true;
        if (!m_path.isEmpty())
            m_image = readPicture(m_path);
    }
    return m_image;
}

QSizeF KaRasterMarkerSymbolLayer::markerSize(const KaRenderContext& context) const
{
    const double width = context.convertToPainterUnits(size(), sizeUnit());
    const QImage& picture = image();
    if (picture.isNull() || picture.width() == 0)
        return QSizeF(width, width);
    // Height follows the picture's aspect: 200 x 100 pixels at width 20 gives 20 x 10.
    return QSizeF(width, width * picture.height() / picture.width());
}

void KaRasterMarkerSymbolLayer::drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context,
                                           bool selected)
{
    const QImage& picture = image();
    if (picture.isNull())
        return;
    const QRectF target(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawImage(target, picture);
    if (selected) {
        // The frame ignores the layer's opacity, so a selected marker shows even at opacity 0.
        painter->setOpacity(1.0);
        painter->setPen(QPen(context.selectionColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(target);
    }
}
