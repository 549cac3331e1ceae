#pragma once

#include "KaSymbolLayerContent.h"

#include <QColor>
#include <memory>

// Stored form of a simple line layer.
class KACOREMODULE_EXPORT KaLineSymbolLayerContent : public KaSymbolLayerContent
{
public:
    KaLineSymbolLayerContent();
    KaLineSymbolLayerContent(const KaLineSymbolLayerContent& other);
    KaLineSymbolLayerContent& operator=(const KaLineSymbolLayerContent& other);
    ~KaLineSymbolLayerContent() override;

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleLine; }
    QString layerTypeName() const override { return QStringLiteral("SimpleLine"); }
    bool fromKaSymbolLayer(const KaSymbolLayer* layer) override;
    bool toKaSymbolLayer(KaSymbolLayer* layer) const override;
    bool fromJson(QJsonObject json) override;
    QJsonObject toJson() const override;
    KaSymbolLayerContent* clone() const override;

    QColor color() const;
    void setColor(QColor color);
    double width() const;
    void setWidth(double width);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
