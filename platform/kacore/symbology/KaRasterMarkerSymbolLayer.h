#pragma once

#include "KaMarkerSymbolLayer.h"

#include <QImage>

// A marker drawn from a picture file (or ":/" resource) at the layer size as
// its width, aspect kept. The colour is kept for a tint effect only.
//
// A picture is decoded once per file for the whole process; one larger than
// kMaxPictureSide pixels on a side is refused unread (one log line per file).
// Owned by its symbol; not thread-safe: render threads draw with clones.
class KACORE_EXPORT KaRasterMarkerSymbolLayer : public KaMarkerSymbolLayer
{
public:
    static constexpr int kMaxPictureSide = 4096;

    KaRasterMarkerSymbolLayer(const QString& path = QString(), double size = 2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE,
                              double angle = 0, KaMapping::ScaleMethod method = KaMapping::DEFAULT_SCALE_METHOD);

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::RasterMarker; }
    QString layerTypeName() const override { return QStringLiteral("RasterMarker"); }
    KaSymbolLayer* clone() const override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = qBound(0.0, opacity, 1.0); }

protected:
    QSizeF markerSize(const KaRenderContext& context) const override;
    void drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected) override;

private:
    const QImage& image() const;

    QString m_path;
    double m_opacity = 1.0;
    mutable QImage m_image;
    mutable bool m_imageRead = false;
};
