#pragma once

#include "KaMarkerSymbolLayer.h"

#include <QByteArray>
#include <QImage>
#include <memory>

class QSvgRenderer;

// A marker drawn from an SVG file (or ":/" resource) at the layer size as its
// width, aspect kept. The colours replace param(fill), param(outline) and
// param(outline-width) placeholders when the file has them; otherwise the
// file draws in its own colours and tinting is left to a paint effect.
//
// Each file is parsed once per set of colours and drawn from a picture made
// at the marker's device size, shared by all layers of the process (the
// cache is keyed by path, modification time, colours and pixel size).
// A file larger than kMaxDocumentBytes is refused unread (one log line per
// file) and the marker draws nothing.
// Owned by its symbol; not thread-safe: render threads draw with clones.
class KACORE_EXPORT KaSvgMarkerSymbolLayer : public KaMarkerSymbolLayer
{
public:
    static constexpr qint64 kMaxDocumentBytes = 4 * 1024 * 1024;

    KaSvgMarkerSymbolLayer(const QString& path = QString(), double size = 2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE,
                           double angle = 0, KaMapping::ScaleMethod method = KaMapping::DEFAULT_SCALE_METHOD);
    KaSvgMarkerSymbolLayer(const KaSvgMarkerSymbolLayer& other);
    ~KaSvgMarkerSymbolLayer() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SvgMarker; }
    QString layerTypeName() const override { return QStringLiteral("SvgMarker"); }
    KaSymbolLayer* clone() const override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    QColor fillColor() const { return color(); }
    void setFillColor(const QColor& color) { setColor(color); }
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color) { m_strokeColor = color; }
    // In strokeWidthUnit(); only files with an outline-width parameter use it.
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width) { m_strokeWidth = width; }
    KaUnitTypes::RenderUnit strokeWidthUnit() const { return m_strokeWidthUnit; }
    void setStrokeWidthUnit(KaUnitTypes::RenderUnit unit) { m_strokeWidthUnit = unit; }

protected:
    QSizeF markerSize(const KaRenderContext& context) const override;
    void drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected) override;

private:
    // The parsed drawing for the current colours: its aspect and document.
    struct Parsed
    {
        bool isReady = false;
        QRgb fill = 0; // the colours it was made with
        QRgb stroke = 0;
        double strokeWidth = 0;
        QString key; // file stamp and colours
        QByteArray document;
        double aspectRatio = 1.0; // height / width; 1 when the file cannot be read
        bool isValid = false;
    };
    const Parsed& parsed() const;
    QString parameterKey() const;
    QByteArray documentWithParameters() const;

    QString m_path;
    QColor m_strokeColor = QColor(35, 35, 35);
    double m_strokeWidth = 0.2;
    KaUnitTypes::RenderUnit m_strokeWidthUnit = KaUnitTypes::RenderPixels;
    mutable QByteArray m_document;
    mutable QString m_documentStamp; // path and modification time of what m_document holds
    mutable bool m_documentRead = false;
    mutable Parsed m_parsed;
    mutable QSize m_pictureSize; // in device pixels
    mutable QImage m_picture;
};
