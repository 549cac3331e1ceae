#include "KaSymbolLayerContent.h"

#include "KaSymbolLayer.h"

KaSymbolLayerContent::~KaSymbolLayerContent() = default;

bool KaSymbolLayerContent::acceptsJson(const QJsonObject& json) const
{
    return !json.isEmpty() && json.contains(QLatin1String("type")) &&
           json.value(QLatin1String("type")).toString() == layerTypeName();
}

bool KaSymbolLayerContent::acceptsLayer(const KaSymbolLayer* layer) const
{
    return layer && layer->layerType() == layerType();
}
