/*
 * Declares a polymorphic value that holds simple fill properties behind a private struct. The type
 * overrides identify it as a fill layer, the conversion overrides load and write its state, and
 * the accessors edit that same state directly.
 */
#pragma once

#include "KaSymbolLayerContent.h"

#include <QColor>
#include <QPointF>
#include <memory>

// Stored form of a simple fill layer.
class KACOREMODULE_EXPORT KaFillSymbolLayerContent : public KaSymbolLayerContent
{
public:
    KaFillSymbolLayerContent();
    KaFillSymbolLayerContent(const KaFillSymbolLayerContent& other);
    KaFillSymbolLayerContent& operator=(const KaFillSymbolLayerContent& other);
    ~KaFillSymbolLayerContent() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleFill; }
    // toJson writes this text as the "type" value, so changing it changes the stored format.
    QString layerTypeName() const override { return QStringLiteral("SimpleFill"); }
    bool fromKaSymbolLayer(const KaSymbolLayer* layer) override;
    bool toKaSymbolLayer(KaSymbolLayer* layer) const override;
    bool fromJson(QJsonObject json) override;
    QJsonObject toJson() const override;
    KaSymbolLayerContent* clone() const override;

    QColor color() const;
    void setColor(QColor color);
    QColor strokeColor() const;
    void setStrokeColor(QColor color);
    double strokeWidth() const;
    void setStrokeWidth(double width);
    QPointF offset() const;
    void setOffset(QPointF offset);

private:
    struct Private;
    // Set by both constructors and not shared between objects; methods use it without a null
    // check.
    std::unique_ptr<Private> d;
};
