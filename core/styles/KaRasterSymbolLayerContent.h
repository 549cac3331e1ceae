#pragma once

#include "KaSymbolLayerContent.h"

#include <QColor>
#include <memory>

// Stored form of a picture marker layer; the colour tints the picture.
class KACOREMODULE_EXPORT KaRasterSymbolLayerContent : public KaSymbolLayerContent
{
public:
    KaRasterSymbolLayerContent();
    KaRasterSymbolLayerContent(const KaRasterSymbolLayerContent& other);
    KaRasterSymbolLayerContent& operator=(const KaRasterSymbolLayerContent& other);
    ~KaRasterSymbolLayerContent() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::RasterMarker; }
    QString layerTypeName() const override { return QStringLiteral("RasterMarker"); }
    bool fromKaSymbolLayer(const KaSymbolLayer* layer) override;
    bool toKaSymbolLayer(KaSymbolLayer* layer) const override;
    bool fromJson(QJsonObject json) override;
    QJsonObject toJson() const override;
    KaSymbolLayerContent* clone() const override;

    QColor color() const;
    void setColor(QColor color);
    const QString& path() const;
    void setPath(const QString& path);
    double size() const;
    void setSize(double size);
    double angle() const;
    void setAngle(double angle);
    double opacity() const;
    void setOpacity(double opacity);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
