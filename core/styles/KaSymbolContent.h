#pragma once

#include "KaCoreModuleGlobal.h"

#include <QJsonObject>
#include <QString>

// Stored symbol style of a layer, a unique-value class or a feature: a plain
// value written as JSON text and turned into KaCore symbols or renderers.
// Holders delete contents through this base.
class KACOREMODULE_EXPORT KaSymbolContent
{
public:
    virtual ~KaSymbolContent();

    // The value of the JSON member "render-type".
    virtual QString rendererType() const = 0;
    // False for empty text, text that does not parse as a JSON object, or an
    // object of another kind.
    virtual bool fromJson(const QString& text);
    virtual bool fromJson(QJsonObject object) = 0;
    virtual QJsonObject toJson() const = 0;
    // A new independent copy owned by the caller.
    virtual KaSymbolContent* clone() const = 0;
    virtual bool IsValid() const = 0;

protected:
    KaSymbolContent() = default;
    KaSymbolContent(const KaSymbolContent&) = default;
    KaSymbolContent& operator=(const KaSymbolContent&) = default;

    // The object of a JSON text; false when the text is empty, does not parse
    // or holds no object.
    static bool parseObject(const QString& text, QJsonObject* object);
};
