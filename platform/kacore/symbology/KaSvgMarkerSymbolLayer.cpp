/*
 * Draws an SVG file as a marker, with colours and stroke width put in from the layer.
 * documentWithParameters reads the file and fills in the values, parameterKey names the result,
 * and parsed() keeps the document, validity and aspect ratio for the current values; markerSize
 * and drawMarker both start there. A small marker is rendered into a picture that drawMarker looks
 * for in the layer, then in the shared SvgCache. parsed() notices changed colours by itself, while
 * a new path must come through setPath, which drops what was kept.
 */
#include "KaSvgMarkerSymbolLayer.h"

#include "KaCore.h"
#include "KaRenderContext.h"

#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QtMath>

namespace
{
// Markers larger than this on the device are drawn as vectors each time.
constexpr int kMaxPictureSide = 512;

// Parsed drawings and pictures shared by every SVG layer of the process.
// Guarded by one mutex held only to look up or insert.
struct SvgCache
{
    QMutex mutex;
    // An invalid drawing is remembered too, so it is not parsed again under the same key.
    QHash<QString, std::pair<double, bool>> aspects;    // parameter key -> aspect ratio, valid
    QCache<QString, QImage> pictures{32 * 1024 * 1024}; // cost in bytes
};

// Files refused for their size, each logged once.
bool refuseOnce(const QString& stamp)
{
    static QMutex mutex;
    static QSet<QString> refused;
    QMutexLocker locker(&mutex);
    if (refused.contains(stamp))
        return false;
    refused.insert(stamp);
    return true;
}

SvgCache& svgCache()
{
    static SvgCache cache;
    return cache;
}
}

KaSvgMarkerSymbolLayer::KaSvgMarkerSymbolLayer(const QString& path, double size, double angle,
                                               KaMapping::ScaleMethod method)
    : KaMarkerSymbolLayer(size, angle, method, QColor(255, 0, 0))
    , m_path(path)
{
}

// The copy takes along the document, the parsed drawing and the picture, so a clone of a layer
// already drawn need not read the file.
KaSvgMarkerSymbolLayer::KaSvgMarkerSymbolLayer(const KaSvgMarkerSymbolLayer& other) = default;

KaSvgMarkerSymbolLayer::~KaSvgMarkerSymbolLayer() = default;

KaSymbolLayer* KaSvgMarkerSymbolLayer::clone() const
{
    return new KaSvgMarkerSymbolLayer(*this);
}

void KaSvgMarkerSymbolLayer::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_document.clear();
    m_documentStamp.clear();
    m_documentRead = false;
    m_parsed = Parsed();
    m_pictureSize = QSize();
    m_picture = QImage();
}

QByteArray KaSvgMarkerSymbolLayer::documentWithParameters() const
{
    if (!m_documentRead) {
        // Set before the read, so a missing or refused file is not tried again until setPath.
        m_documentRead = true;
        QFile file(m_path);
        if (!m_path.isEmpty() && file.size() > kMaxDocumentBytes) {
            // A drawing this large is no marker; it is never read into memory.
            const QString stamp = m_path + QLatin1Char('|') + QString::number(file.size());
            if (refuseOnce(stamp))
                KaCore::log(KaLogWarn, QStringLiteral("[SVG marker]:%1 has %2 bytes, more than %3: not drawn")
                                           .arg(m_path)
                                           .arg(file.size())
                                           .arg(kMaxDocumentBytes));
        } else if (!m_path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            // The bound holds here as well, in case the file has grown since its size was asked.
            m_document = file.read(kMaxDocumentBytes);
            m_documentStamp = m_path + QLatin1Char('|')
                              + QString::number(QFileInfo(m_path).lastModified().toMSecsSinceEpoch()) + QLatin1Char('|')
                              + QString::number(m_document.size());
        }
    }
    if (m_document.isEmpty() || !m_document.contains("param("))
        return m_document;
    QString text = QString::fromUtf8(m_document);
    const QColor fill = color();
    // The match runs up to the next quote and so takes the file's default along: fill="param(fill)
    // #000" becomes fill="#ff0000" for a red layer. The closing bracket in the pattern keeps it
    // off param(fill-opacity), so the order of the replacements does not matter.
    text.replace(QRegularExpression(QStringLiteral("param\\(fill\\)[^\"']*")), fill.name(QColor::HexRgb));
    // The HexRgb name carries no alpha, so opacity reaches the drawing through this parameter
    // alone.
    text.replace(QRegularExpression(QStringLiteral("param\\(fill-opacity\\)[^\"']*")), QString::number(fill.alphaF()));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline\\)[^\"']*")), m_strokeColor.name(QColor::HexRgb));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline-opacity\\)[^\"']*")),
                 QString::number(m_strokeColor.alphaF()));
    text.replace(QRegularExpression(QStringLiteral("param\\(outline-width\\)[^\"']*")), QString::number(m_strokeWidth));
    return text.toUtf8();
}

QString KaSvgMarkerSymbolLayer::parameterKey() const
{
    documentWithParameters(); // reads the file once
    if (m_documentStamp.isEmpty())
        return QString();
    // Colours matter only to files with parameters.
    if (!m_document.contains("param("))
        return m_documentStamp;
    // 17 significant digits tell any two doubles apart, so two stroke widths do not share a key by
    // rounding.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(m_documentStamp)
        .arg(color().rgba())
        .arg(m_strokeColor.rgba())
        .arg(m_strokeWidth, 0, 'g', 17);
}

const KaSvgMarkerSymbolLayer::Parsed& KaSvgMarkerSymbolLayer::parsed() const
{
    const QRgb fill = color().rgba();
    const QRgb stroke = m_strokeColor.rgba();
    if (m_parsed.isReady && m_parsed.fill == fill && m_parsed.stroke == stroke && m_parsed.strokeWidth == m_strokeWidth)
        return m_parsed;
    const QString key = parameterKey();
    // The picture goes together with the parsed drawing because it shows the old colours. isReady
    // is set even when nothing could be read, which keeps the next call from starting over.
    m_parsed = Parsed();
    m_parsed.isReady = true;
    m_parsed.fill = fill;
    m_parsed.stroke = stroke;
    m_parsed.strokeWidth = m_strokeWidth;
    m_parsed.key = key;
    m_pictureSize = QSize();
    m_picture = QImage();
    if (key.isEmpty())
        return m_parsed;
    m_parsed.document = documentWithParameters();
    SvgCache& cache = svgCache();
    {
        QMutexLocker locker(&cache.mutex);
        const auto known = cache.aspects.constFind(key);
        if (known != cache.aspects.constEnd()) {
            m_parsed.aspectRatio = known->first;
            m_parsed.isValid = known->second;
            return m_parsed;
        }
    }
    // Parsing runs without the lock, so other layers are not held up; two threads may parse the
    // same drawing and store the same result.
    QSvgRenderer renderer(m_parsed.document);
    const QSizeF box = renderer.viewBoxF().size();
    m_parsed.isValid = renderer.isValid();
    // The ratio is height over width: a view box of 40 x 20 gives 0.5, so a marker 30 wide is 15
    // high. An empty box keeps the ratio Parsed starts with.
    if (m_parsed.isValid && box.width() > 0 && box.height() > 0)
        m_parsed.aspectRatio = box.height() / box.width();
    QMutexLocker locker(&cache.mutex);
    cache.aspects.insert(key, {m_parsed.aspectRatio, m_parsed.isValid});
    return m_parsed;
}

QSizeF KaSvgMarkerSymbolLayer::markerSize(const KaRenderContext& context) const
{
    const double width = context.convertToPainterUnits(size(), sizeUnit());
    return QSizeF(width, width * parsed().aspectRatio);
}

void KaSvgMarkerSymbolLayer::drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected)
{
    const Parsed& drawing = parsed();
    if (!drawing.isValid)
        return;
    const QRectF target(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    // The picture is made at the size the marker covers on the device.
    const QTransform device = painter->deviceTransform();
    // The root of the determinant is the mean scale and does not change with rotation or
    // mirroring: a scale of 2 both ways gives a determinant of 4 and a factor of 2, so a marker
    // 10.2 wide needs 21 pixels.
    const double scale = std::sqrt(std::fabs(device.determinant()));
    const int width = qCeil(size.width() * scale);
    const int height = qCeil(size.height() * scale);
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        QSvgRenderer renderer(drawing.document);
        renderer.render(painter, target);
    } else {
        // Comparing the size is enough, since parsed() has already reset it if the colours
        // changed. A run of markers of one size passes here without taking the lock.
        if (m_pictureSize != QSize(width, height)) {
            const QString pictureKey = QStringLiteral("%1|%2x%3").arg(drawing.key).arg(width).arg(height);
            SvgCache& cache = svgCache();
            QImage picture;
            {
                QMutexLocker locker(&cache.mutex);
                if (const QImage* known = cache.pictures.object(pictureKey))
                    picture = *known;
            }
            if (picture.isNull()) {
                picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels, so it is cleared before the drawing goes on
                // it.
                picture.fill(Qt::transparent);
                QPainter picturePainter(&picture);
                picturePainter.setRenderHint(QPainter::Antialiasing, true);
                picturePainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                QSvgRenderer renderer(drawing.document);
                renderer.render(&picturePainter, QRectF(0, 0, width, height));
                picturePainter.end();
                QMutexLocker locker(&cache.mutex);
                // The cache owns the copy, which shares its pixels with picture. At 4 bytes a
                // pixel the largest, 512 x 512, costs 1048576, so 32 of them fit.
                cache.pictures.insert(pictureKey, new QImage(picture), int(picture.sizeInBytes()));
            }
            m_pictureSize = QSize(width, height);
            m_picture = picture;
        }
        // The picture is kept upright; the painter's transform turns it and fits it to the target,
        // so one picture serves every angle.
        painter->drawImage(target, m_picture);
    }
    // The frame stays out of the picture, so selected and plain markers can share one.
    if (selected) {
        painter->setPen(QPen(context.selectionColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()));
    }
}
