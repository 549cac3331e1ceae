#pragma once

#include "KaSimpleMarkerSymbolLayerBase.h"
#include "KaSymbolLayerContent.h"

#include <QColor>
#include <memory>

// Stored form of a simple marker layer (shape, size, angle, colours, outline).
class KACOREMODULE_EXPORT KaMarkerSymbolLayerContent : public KaSymbolLayerContent
{
public:
    KaMarkerSymbolLayerContent();
    KaMarkerSymbolLayerContent(const KaMarkerSymbolLayerContent& other);
    KaMarkerSymbolLayerContent& operator=(const KaMarkerSymbolLayerContent& other);
    ~KaMarkerSymbolLayerContent() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleMarker; }
    QString layerTypeName() const override { return QStringLiteral("SimpleMarker"); }
    bool fromKaSymbolLayer(const KaSymbolLayer* layer) override;
    bool toKaSymbolLayer(KaSymbolLayer* layer) const override;
    bool fromJson(QJsonObject json) override;
    QJsonObject toJson() const override;
    KaSymbolLayerContent* clone() const override;

    KaSimpleMarkerSymbolLayerBase::MarkerShape shape() const;
    void setShape(KaSimpleMarkerSymbolLayerBase::MarkerShape shape);
    double size() const;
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

private:
    struct Private;
    std::unique_ptr<Private> d;
};
