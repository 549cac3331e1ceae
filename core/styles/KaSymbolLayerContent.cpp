/*
 * Shared checks and member readers with which the concrete layer contents load themselves from
 * JSON or a layer.
 */
#include "KaSymbolLayerContent.h"

#include "KaStyleColor.h"
#include "KaStyleSize.h"
#include "KaSymbolLayer.h"

KaSymbolLayerContent::~KaSymbolLayerContent() = default;

bool KaSymbolLayerContent::acceptsJson(const QJsonObject& json) const
{
    return !json.isEmpty() && json.contains(QLatin1String("type"))
           && json.value(QLatin1String("type")).toString() == layerTypeName();
}

bool KaSymbolLayerContent::acceptsLayer(const KaSymbolLayer* layer) const
{
    // The null test must stay first, as it guards the call.
    return layer && layer->layerType() == layerType();
}

void KaSymbolLayerContent::readJson(const QJsonObject& json, QLatin1String key, double& value)
{
    // A member that is present but not a number gives 0, not the old value.
    if (json.contains(key))
        value = json.value(key).toDouble();
}

void KaSymbolLayerContent::readJson(const QJsonObject& json, QLatin1String key, QString& value)
{
    if (json.contains(key))
        value = json.value(key).toString();
}

void KaSymbolLayerContent::readJson(const QJsonObject& json, QLatin1String key, QColor& value)
{
    if (json.contains(key))
        value = KaStyleColor::fromJson(json.value(key));
}

void KaSymbolLayerContent::readSizeJson(const QJsonObject& json, QLatin1String key, double& value)
{
    // The current value is the fallback: holding 12, a text member keeps 12, while 500 gives 128.
    if (json.contains(key))
        value = KaStyleSize::fromJson(json.value(key), key, value);
}
