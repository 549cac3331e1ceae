#pragma once

#include "KaCoreModuleGlobal.h"

#include <QColor>
#include <QJsonValue>

// Colour text of the style JSON: "#" and eight lowercase hex digits, alpha
// first; read with Qt's colour-name parser (three- to twelve-digit hex forms
// and SVG names). An invalid colour is written as Qt names it (opaque black).
class KACOREMODULE_EXPORT KaStyleColor
{
public:
    static QString toText(const QColor& color);
    // A value that is not a string, or text that is no colour, gives an
    // invalid colour.
    static QColor fromJson(const QJsonValue& value);
    static QColor fromText(const QString& text);
};
