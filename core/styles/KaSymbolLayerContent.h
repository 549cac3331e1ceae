#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapping.h"

#include <QJsonObject>

class KaSymbolLayer;
class QColor;

// Stored form of one drawing layer of a symbol: the properties a user can
// change, as one JSON object and copied to and from a KaCore symbol layer.
// A plain value; owned by its single-symbol content.
class KACOREMODULE_EXPORT KaSymbolLayerContent
{
public:
    virtual ~KaSymbolLayerContent();
    virtual KaMapping::SymbolLayerType layerType() const = 0;
    // Also the value of the JSON member "type".
    virtual QString layerTypeName() const = 0;
    // False, nothing changed, for null or a layer of another kind.
    virtual bool fromKaSymbolLayer(const KaSymbolLayer* layer) = 0;
    // False, layer untouched, for null or a layer of another kind.
    virtual bool toKaSymbolLayer(KaSymbolLayer* layer) const = 0;
    // False, nothing changed, for an empty object or another "type".
    virtual bool fromJson(QJsonObject json) = 0;
    virtual QJsonObject toJson() const = 0;
    virtual KaSymbolLayerContent* clone() const = 0;

protected:
    KaSymbolLayerContent() = default;
    KaSymbolLayerContent(const KaSymbolLayerContent&) = default;
    KaSymbolLayerContent& operator=(const KaSymbolLayerContent&) = default;

    // True when the object is not empty and its "type" is exactly ours.
    bool acceptsJson(const QJsonObject& json) const;
    // True when the layer is non-null and of our layer type.
    bool acceptsLayer(const KaSymbolLayer* layer) const;

    // Set value from json[key] only when the key is there, so a member the
    // object leaves out keeps what it had.
    static void readJson(const QJsonObject& json, QLatin1String key, double& value);
    static void readJson(const QJsonObject& json, QLatin1String key, QString& value);
    static void readJson(const QJsonObject& json, QLatin1String key, QColor& value);
    // As readJson for a size or width: bounded as KaStyleSize says, a value
    // that is no number keeps what value had.
    static void readSizeJson(const QJsonObject& json, QLatin1String key, double& value);
};
