/*
 * Turns colours into style JSON text and back; fromJson hands strings to fromText, so both accept
 * the same forms.
 */
#include "KaStyleColor.h"

QString KaStyleColor::toText(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

QColor KaStyleColor::fromJson(const QJsonValue& value)
{
    if (!value.isString())
        return QColor();
    return fromText(value.toString());
}

QColor KaStyleColor::fromText(const QString& text)
{
    QColor color;
    color.setNamedColor(text);
    return color;
}
