/*
 * Turns JSON text into an object and hands it to the derived class's fromJson.
 */
#include "KaSymbolContent.h"

#include <QJsonDocument>
#include <QJsonParseError>

KaSymbolContent::~KaSymbolContent() = default;

bool KaSymbolContent::parseObject(const QString& text, QJsonObject* object)
{
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An array such as [1] parses but is refused. The output object is written only after these
    // checks, so failure leaves it unchanged.
    if (error.error != QJsonParseError::NoError || document.isNull() || document.isEmpty() || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

bool KaSymbolContent::fromJson(const QString& text)
{
    QJsonObject object;
    if (!parseObject(text, &object))
        return false;
    return fromJson(object);
}
