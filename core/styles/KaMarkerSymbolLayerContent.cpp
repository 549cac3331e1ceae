#include "KaMarkerSymbolLayerContent.h"

#include "KaSimpleMarkerSymbolLayer.h"
#include "KaStyleColor.h"

struct KaMarkerSymbolLayerContent::Private
{
    KaSimpleMarkerSymbolLayerBase::MarkerShape shape = KaSimpleMarkerSymbolLayerBase::Circle;
    double size = 0;
    double angle = 0;
    QColor color;
    QColor fillColor;
    QColor strokeColor;
    double strokeWidth = 0;
};

KaMarkerSymbolLayerContent::KaMarkerSymbolLayerContent()
    : d(new Private)
{
}

KaMarkerSymbolLayerContent::KaMarkerSymbolLayerContent(const KaMarkerSymbolLayerContent& other)
    : KaSymbolLayerContent(other)
    , d(new Private(*other.d))
{
}

KaMarkerSymbolLayerContent& KaMarkerSymbolLayerContent::operator=(const KaMarkerSymbolLayerContent& other)
{
    *d = *other.d;
    return *this;
}

KaMarkerSymbolLayerContent::~KaMarkerSymbolLayerContent() = default;

KaSymbolLayerContent* KaMarkerSymbolLayerContent::clone() const
{
    return new KaMarkerSymbolLayerContent(*this);
}

bool KaMarkerSymbolLayerContent::fromKaSymbolLayer(const KaSymbolLayer* layer)
{
    auto* marker = dynamic_cast<const KaSimpleMarkerSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !marker)
        return false;
    d->shape = marker->shape();
    d->size = marker->size();
    d->angle = marker->angle();
    d->color = marker->color();
    d->fillColor = marker->fillColor();
    d->strokeColor = marker->strokeColor();
    d->strokeWidth = marker->strokeWidth();
    return true;
}

bool KaMarkerSymbolLayerContent::toKaSymbolLayer(KaSymbolLayer* layer) const
{
    auto* marker = dynamic_cast<KaSimpleMarkerSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !marker)
        return false;
    const auto pixels = KaUnitTypes::RenderPixels;
    marker->setSizeUnit(pixels);
    marker->setStrokeWidthUnit(pixels);
    marker->setShape(d->shape);
    marker->setSize(d->size);
    marker->setAngle(d->angle);
    marker->setColor(d->color);
    marker->setFillColor(d->fillColor);
    marker->setStrokeColor(d->strokeColor);
    marker->setStrokeWidth(d->strokeWidth);
    return true;
}

bool KaMarkerSymbolLayerContent::fromJson(QJsonObject json)
{
    if (!acceptsJson(json))
        return false;
    if (json.contains(QLatin1String("simple-marker-shape")))
        d->shape =
            KaSimpleMarkerSymbolLayerBase::decodeShape(json.value(QLatin1String("simple-marker-shape")).toString());
    readSizeJson(json, QLatin1String("simple-marker-size"), d->size);
    readJson(json, QLatin1String("simple-marker-angle"), d->angle);
    readJson(json, QLatin1String("simple-marker-color"), d->color);
    readJson(json, QLatin1String("simple-marker-stroke-color"), d->strokeColor);
    readJson(json, QLatin1String("simple-marker-fill-color"), d->fillColor);
    readSizeJson(json, QLatin1String("simple-marker-stroke-width"), d->strokeWidth);
    return true;
}

QJsonObject KaMarkerSymbolLayerContent::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("type"), layerTypeName());
    json.insert(QLatin1String("simple-marker-shape"), KaSimpleMarkerSymbolLayerBase::encodeShape(d->shape));
    json.insert(QLatin1String("simple-marker-size"), d->size);
    json.insert(QLatin1String("simple-marker-angle"), d->angle);
    json.insert(QLatin1String("simple-marker-color"), KaStyleColor::toText(d->color));
    json.insert(QLatin1String("simple-marker-stroke-color"), KaStyleColor::toText(d->strokeColor));
    json.insert(QLatin1String("simple-marker-fill-color"), KaStyleColor::toText(d->fillColor));
    json.insert(QLatin1String("simple-marker-stroke-width"), d->strokeWidth);
    return json;
}

KaSimpleMarkerSymbolLayerBase::MarkerShape KaMarkerSymbolLayerContent::shape() const
{
    return d->shape;
}
void KaMarkerSymbolLayerContent::setShape(KaSimpleMarkerSymbolLayerBase::MarkerShape shape)
{
    d->shape = shape;
}
double KaMarkerSymbolLayerContent::size() const
{
    return d->size;
}
void KaMarkerSymbolLayerContent::setSize(double size)
{
    d->size = size;
}
double KaMarkerSymbolLayerContent::angle() const
{
    return d->angle;
}
void KaMarkerSymbolLayerContent::setAngle(double angle)
{
    d->angle = angle;
}
QColor KaMarkerSymbolLayerContent::color() const
{
    return d->color;
}
void KaMarkerSymbolLayerContent::setColor(QColor color)
{
    d->color = color;
}
QColor KaMarkerSymbolLayerContent::fillColor() const
{
    return d->fillColor;
}
void KaMarkerSymbolLayerContent::setFillColor(QColor color)
{
    d->fillColor = color;
}
QColor KaMarkerSymbolLayerContent::strokeColor() const
{
    return d->strokeColor;
}
void KaMarkerSymbolLayerContent::setStrokeColor(QColor color)
{
    d->strokeColor = color;
}
double KaMarkerSymbolLayerContent::strokeWidth() const
{
    return d->strokeWidth;
}
void KaMarkerSymbolLayerContent::setStrokeWidth(double width)
{
    d->strokeWidth = width;
}
