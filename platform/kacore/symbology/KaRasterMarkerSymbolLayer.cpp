#include "KaRasterMarkerSymbolLayer.h"

#include "KaRenderContext.h"

#include <QPainter>

KaRasterMarkerSymbolLayer::KaRasterMarkerSymbolLayer(const QString& path, double size, double angle,
                                                     KaMapping::ScaleMethod method)
    : KaMarkerSymbolLayer(size, angle, method, QColor(255, 0, 0)), m_path(path)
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
        m_imageRead = true;
        if (!m_path.isEmpty())
            m_image.load(m_path);
    }
    return m_image;
}

QSizeF KaRasterMarkerSymbolLayer::markerSize(const KaRenderContext& context) const
{
    const double width = context.convertToPainterUnits(size(), sizeUnit());
    const QImage& picture = image();
    if (picture.isNull() || picture.width() == 0)
        return QSizeF(width, width);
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
        painter->setOpacity(1.0);
        painter->setPen(QPen(context.selectionColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(target);
    }
}
