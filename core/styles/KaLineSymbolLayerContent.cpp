/*
 * Carries the width and colour of a simple line layer between a live KaSimpleLineSymbolLayer and
 * JSON. Reading from either form fills the private struct, and writing takes its values from
 * there. The stored width may have a fraction; it is reduced to whole pixels only when it is
 * written to a live layer.
 */
#include "KaLineSymbolLayerContent.h"

#include "KaSimpleLineSymbolLayer.h"
#include "KaStyleColor.h"
#include "KaStyleSize.h"

struct KaLineSymbolLayerContent::Private
{
    double width = 0;
    QColor color;
};

KaLineSymbolLayerContent::KaLineSymbolLayerContent()
    : d(new Private)
{
}

// Copies the base part and the struct, giving clone() an object with its own state.
KaLineSymbolLayerContent::KaLineSymbolLayerContent(const KaLineSymbolLayerContent& other)
    : KaSymbolLayerContent(other)
    , d(new Private(*other.d))
{
}

KaLineSymbolLayerContent& KaLineSymbolLayerContent::operator=(const KaLineSymbolLayerContent& other)
{
    *d = *other.d;
    return *this;
}

KaLineSymbolLayerContent::~KaLineSymbolLayerContent() = default;

KaSymbolLayerContent* KaLineSymbolLayerContent::clone() const
{
    return new KaLineSymbolLayerContent(*this);
}

bool KaLineSymbolLayerContent::fromKaSymbolLayer(const KaSymbolLayer* layer)
{
    auto* line = dynamic_cast<const KaSimpleLineSymbolLayer*>(layer);
    // Returns before any field is assigned, so a layer of another class leaves the stored width
    // and colour alone.
    if (!acceptsLayer(layer) || !line)
        return false;
    d->width = line->width();
    d->color = line->color();
    return true;
}

bool KaLineSymbolLayerContent::toKaSymbolLayer(KaSymbolLayer* layer) const
{
    auto* line = dynamic_cast<KaSimpleLineSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !line)
        return false;
    // The unit is set together with the number. The cast below cuts the fraction off rather than
    // rounding, so a bounded width of 2.7 is drawn as 2.
    line->setWidthUnit(KaUnitTypes::RenderPixels);
    // Line layers are drawn with whole-pixel widths.
    line->setWidth(static_cast<int>(KaStyleSize::bounded(d->width, QLatin1String("line-width"), 0)));
    line->setColor(d->color);
    return true;
}

bool KaLineSymbolLayerContent::fromJson(QJsonObject json)
{
    if (!acceptsJson(json))
        return false;
    readSizeJson(json, QLatin1String("line-width"), d->width);
    readJson(json, QLatin1String("line-color"), d->color);
    return true;
}

QJsonObject KaLineSymbolLayerContent::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("type"), layerTypeName());
    // Writes the stored width, not the whole-pixel one, so 2.7 stays 2.7 in JSON even after
    // toKaSymbolLayer.
    json.insert(QLatin1String("line-width"), d->width);
    json.insert(QLatin1String("line-color"), KaStyleColor::toText(d->color));
    return json;
}

QColor KaLineSymbolLayerContent::color() const
{
    return d->color;
}
void KaLineSymbolLayerContent::setColor(QColor color)
{
    d->color = color;
}
double KaLineSymbolLayerContent::width() const
{
    return d->width;
}
// Takes the value unchecked; the bounds are applied in toKaSymbolLayer, so width() returns just
// what was set.
void KaLineSymbolLayerContent::setWidth(double width)
{
    d->width = width;
}
