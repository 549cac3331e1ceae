#pragma once

#include "KaSymbolLayerContent.h"

#include <QColor>
#include <QPointF>
#include <memory>

class KaEffectStack;

// Stored form of an SVG marker layer. The anchor is the point of the image
// that sits on the feature, in the marker's size units; the colour tints the
// image through a colour effect.
class KACOREMODULE_EXPORT KaSvgSymbolLayerContent : public KaSymbolLayerContent
{
public:
    KaSvgSymbolLayerContent();
    KaSvgSymbolLayerContent(const KaSvgSymbolLayerContent& other);
    KaSvgSymbolLayerContent& operator=(const KaSvgSymbolLayerContent& other);
    ~KaSvgSymbolLayerContent() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SvgMarker; }
    QString layerTypeName() const override { return QStringLiteral("SvgMarker"); }
    bool fromKaSymbolLayer(const KaSymbolLayer* layer) override;
    bool toKaSymbolLayer(KaSymbolLayer* layer) const override;
    bool fromJson(QJsonObject json) override;
    QJsonObject toJson() const override;
    KaSymbolLayerContent* clone() const override;

    const QString& path() const;
    void setPath(const QString& path);
    double size() const;
    // Rescales the anchor with the size so it keeps its place in the image.
    void setSize(double size);
    double angle() const;
    void setAngle(double angle);
    QColor color() const;
    void setColor(QColor color);
    QColor fillColor() const;
    void setFillColor(QColor color);
    QColor strokeColor() const;
    void setStrokeColor(QColor color);
    double strokeWidth() const;
    void setStrokeWidth(double width);
    QPointF anchor() const;
    void settAnchor(QPointF anchor);

    // A new tint effect for a layer colour: an effect stack with one colour
    // effect, both switched on only when the colour is not fully transparent.
    static KaEffectStack* createTintEffect(const QColor& color);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
