/*
 * Moves the settings of an SVG marker between a live marker layer, a JSON object and the value
 * held here, which the setters edit. Both reading methods check the kind of their source before
 * they write a member, so a refused source changes nothing. The anchor is held as the negative of
 * the layer's offset, and the sign is turned again on the way back.
 */
#include "KaSvgSymbolLayerContent.h"

#include "KaColorEffect.h"
#include "KaEffectStack.h"
#include "KaStyleColor.h"
#include "KaSvgMarkerSymbolLayer.h"

struct KaSvgSymbolLayerContent::Private
{
    QString path;
    double size = 0;
    double angle = 0;
    QColor color;
    QColor fillColor;
    QColor strokeColor;
    double strokeWidth = 0;
    QPointF anchor;
};

KaSvgSymbolLayerContent::KaSvgSymbolLayerContent()
    : d(new Private)
{
}

// Copies the Private itself, so a clone shares no state with its source.
KaSvgSymbolLayerContent::KaSvgSymbolLayerContent(const KaSvgSymbolLayerContent& other)
    : KaSymbolLayerContent(other)
    , d(new Private(*other.d))
{
}

KaSvgSymbolLayerContent& KaSvgSymbolLayerContent::operator=(const KaSvgSymbolLayerContent& other)
{
    *d = *other.d;
    return *this;
}

// Defined here, where Private is complete, because unique_ptr needs the full type to delete it.
KaSvgSymbolLayerContent::~KaSvgSymbolLayerContent() = default;

KaSymbolLayerContent* KaSvgSymbolLayerContent::clone() const
{
    return new KaSvgSymbolLayerContent(*this);
}

KaEffectStack* KaSvgSymbolLayerContent::createTintEffect(const QColor& color)
{
    auto* stack = new KaEffectStack;
    auto* effect = new KaColorEffect;
    // Alpha 0 means no tint: the effect is still put in the stack but switched off. Alpha 1
    // already switches it on.
    const bool on = color.alpha() != 0;
    stack->setEnabled(on);
    effect->setEnabled(on);
    effect->setColorizeOn(on);
    effect->setColorizeColor(color);
    stack->append(effect);
    return stack;
}

bool KaSvgSymbolLayerContent::fromKaSymbolLayer(const KaSymbolLayer* layer)
{
    auto* svg = dynamic_cast<const KaSvgMarkerSymbolLayer*>(layer);
    // Both tests are needed: the layer type is only a reported value, while the cast proves the
    // class whose methods are called below.
    if (!acceptsLayer(layer) || !svg)
        return false;
    d->path = svg->path();
    d->size = svg->size();
    d->angle = svg->angle();
    d->color = svg->color();
    d->fillColor = svg->fillColor();
    d->strokeColor = svg->strokeColor();
    d->strokeWidth = svg->strokeWidth();
    // An offset of (-4, -6) is held as the anchor (4, 6).
    d->anchor = -svg->offset();
    return true;
}

bool KaSvgSymbolLayerContent::toKaSymbolLayer(KaSymbolLayer* layer) const
{
    auto* svg = dynamic_cast<KaSvgMarkerSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !svg)
        return false;
    // The stored numbers are written as pixels, so the three units are set along with them;
    // otherwise the layer would read them in whatever unit it had before.
    const auto pixels = KaUnitTypes::RenderPixels;
    svg->setSizeUnit(pixels);
    svg->setStrokeWidthUnit(pixels);
    svg->setOffsetUnit(pixels);
    svg->setPath(d->path);
    svg->setSize(d->size);
    svg->setAngle(d->angle);
    svg->setFillColor(d->fillColor);
    svg->setStrokeColor(d->strokeColor);
    svg->setStrokeWidth(d->strokeWidth);
    // The anchor is measured from the left and bottom edges of the image.
    svg->setHorizontalAnchorPoint(KaMapping::AnchorLeft);
    svg->setVerticalAnchorPoint(KaMapping::AnchorBottom);
    // With the image's left bottom corner as reference, shifting by the negative anchor brings the
    // anchor point onto the feature.
    svg->setOffset(-d->anchor);
    // Each call builds a new stack, so layers filled from the same content share no effect. The
    // colour is also set on the layer itself, because fromKaSymbolLayer reads it from there and
    // not from the effect.
    svg->setPaintEffect(createTintEffect(d->color));
    svg->setColor(d->color);
    return true;
}

bool KaSvgSymbolLayerContent::fromJson(QJsonObject json)
{
    if (!acceptsJson(json))
        return false;
    readJson(json, QLatin1String("svg-marker-path"), d->path);
    // Sizes and the stroke width are limited to 0 to 128; the angle and anchor are not. The size
    // is written directly, not through setSize, so an anchor already held is not rescaled.
    readSizeJson(json, QLatin1String("svg-marker-size"), d->size);
    readJson(json, QLatin1String("svg-marker-angle"), d->angle);
    readJson(json, QLatin1String("svg-marker-color"), d->color);
    readJson(json, QLatin1String("svg-marker-stroke-color"), d->strokeColor);
    readJson(json, QLatin1String("svg-marker-fill-color"), d->fillColor);
    readSizeJson(json, QLatin1String("svg-marker-stroke-width"), d->strokeWidth);
    // The coordinates are read separately, so an object giving only one keeps the other. A value
    // that is not a number gives 0.
    if (json.contains(QLatin1String("svg-marker-anchor-x")))
        d->anchor.setX(json.value(QLatin1String("svg-marker-anchor-x")).toDouble());
    if (json.contains(QLatin1String("svg-marker-anchor-y")))
        d->anchor.setY(json.value(QLatin1String("svg-marker-anchor-y")).toDouble());
    return true;
}

QJsonObject KaSvgSymbolLayerContent::toJson() const
{
    QJsonObject json;
    // acceptsJson compares this member with layerTypeName(), so an object written without it could
    // not be read back.
    json.insert(QLatin1String("type"), layerTypeName());
    json.insert(QLatin1String("svg-marker-path"), d->path);
    json.insert(QLatin1String("svg-marker-size"), d->size);
    json.insert(QLatin1String("svg-marker-angle"), d->angle);
    json.insert(QLatin1String("svg-marker-color"), KaStyleColor::toText(d->color));
    json.insert(QLatin1String("svg-marker-stroke-color"), KaStyleColor::toText(d->strokeColor));
    json.insert(QLatin1String("svg-marker-fill-color"), KaStyleColor::toText(d->fillColor));
    json.insert(QLatin1String("svg-marker-stroke-width"), d->strokeWidth);
    json.insert(QLatin1String("svg-marker-anchor-x"), d->anchor.x());
    json.insert(QLatin1String("svg-marker-anchor-y"), d->anchor.y());
    return json;
}

const QString& KaSvgSymbolLayerContent::path() const
{
    return d->path;
}
void KaSvgSymbolLayerContent::setPath(const QString& path)
{
    d->path = path;
}
double KaSvgSymbolLayerContent::size() const
{
    return d->size;
}

void KaSvgSymbolLayerContent::setSize(double size)
{
    // The ratio needs the old size, so the anchor is changed first: going from 32 to 64 turns (16,
    // 8) into (32, 16). From size 0 there is no ratio and the anchor stays as it is.
    if (d->size != 0)
        d->anchor *= size / d->size;
    d->size = size;
}

double KaSvgSymbolLayerContent::angle() const
{
    return d->angle;
}
void KaSvgSymbolLayerContent::setAngle(double angle)
{
    d->angle = angle;
}
QColor KaSvgSymbolLayerContent::color() const
{
    return d->color;
}
void KaSvgSymbolLayerContent::setColor(QColor color)
{
    d->color = color;
}
QColor KaSvgSymbolLayerContent::fillColor() const
{
    return d->fillColor;
}
void KaSvgSymbolLayerContent::setFillColor(QColor color)
{
    d->fillColor = color;
}
QColor KaSvgSymbolLayerContent::strokeColor() const
{
    return d->strokeColor;
}
void KaSvgSymbolLayerContent::setStrokeColor(QColor color)
{
    d->strokeColor = color;
}
double KaSvgSymbolLayerContent::strokeWidth() const
{
    return d->strokeWidth;
}
void KaSvgSymbolLayerContent::setStrokeWidth(double width)
{
    d->strokeWidth = width;
}
QPointF KaSvgSymbolLayerContent::anchor() const
{
    return d->anchor;
}
// Taken as given, in units of the current size; a later setSize rescales it, so set the size first
// when the anchor is meant for the new one.
void KaSvgSymbolLayerContent::settAnchor(QPointF anchor)
{
    d->anchor = anchor;
}
