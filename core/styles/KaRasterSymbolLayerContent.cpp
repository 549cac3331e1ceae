#include "KaRasterSymbolLayerContent.h"

#include "KaColorEffect.h"
#include "KaEffectStack.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaStyleColor.h"
#include "KaSvgSymbolLayerContent.h"

struct KaRasterSymbolLayerContent::Private
{
    QColor color;
    QString path;
    double size = 32.0;
    double angle = 0;
    double opacity = 1.0;
};

KaRasterSymbolLayerContent::KaRasterSymbolLayerContent()
    : d(new Private)
{
}

KaRasterSymbolLayerContent::KaRasterSymbolLayerContent(const KaRasterSymbolLayerContent& other)
    : KaSymbolLayerContent(other)
    , d(new Private(*other.d))
{
}

KaRasterSymbolLayerContent& KaRasterSymbolLayerContent::operator=(const KaRasterSymbolLayerContent& other)
{
    *d = *other.d;
    return *this;
}

KaRasterSymbolLayerContent::~KaRasterSymbolLayerContent() = default;

KaSymbolLayerContent* KaRasterSymbolLayerContent::clone() const
{
    return new KaRasterSymbolLayerContent(*this);
}

bool KaRasterSymbolLayerContent::fromKaSymbolLayer(const KaSymbolLayer* layer)
{
    auto* raster = dynamic_cast<const KaRasterMarkerSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !raster)
        return false;
    d->color = raster->color();
    d->path = raster->path();
    d->size = raster->size();
    d->angle = raster->angle();
    d->opacity = raster->opacity();
    // The tint, when there is one, is the colour the user chose.
    if (auto* stack = dynamic_cast<const KaEffectStack*>(raster->paintEffect())) {
        if (stack->count() > 0) {
            if (auto* effect = dynamic_cast<const KaColorEffect*>(stack->at(0)))
                d->color = effect->colorizeColor();
        }
    }
    return true;
}

bool KaRasterSymbolLayerContent::toKaSymbolLayer(KaSymbolLayer* layer) const
{
    auto* raster = dynamic_cast<KaRasterMarkerSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !raster)
        return false;
    const auto pixels = KaUnitTypes::RenderPixels;
    raster->setSizeUnit(pixels);
    raster->setOffsetUnit(pixels);
    raster->setOffset(QPointF(0, d->size * -0.5));
    raster->setColor(d->color);
    raster->setPath(d->path);
    raster->setSize(d->size);
    raster->setAngle(d->angle);
    raster->setOpacity(d->opacity);
    raster->setPaintEffect(KaSvgSymbolLayerContent::createTintEffect(d->color));
    return true;
}

bool KaRasterSymbolLayerContent::fromJson(QJsonObject json)
{
    if (!acceptsJson(json))
        return false;
    readJson(json, QLatin1String("picture-marker-path"), d->path);
    readSizeJson(json, QLatin1String("picture-marker-size"), d->size);
    readJson(json, QLatin1String("picture-marker-angle"), d->angle);
    readJson(json, QLatin1String("picture-marker-opacity"), d->opacity);
    readJson(json, QLatin1String("picture-marker-color"), d->color);
    return true;
}

QJsonObject KaRasterSymbolLayerContent::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("type"), layerTypeName());
    json.insert(QLatin1String("picture-marker-path"), d->path);
    json.insert(QLatin1String("picture-marker-size"), d->size);
    json.insert(QLatin1String("picture-marker-angle"), d->angle);
    json.insert(QLatin1String("picture-marker-opacity"), d->opacity);
    json.insert(QLatin1String("picture-marker-color"), KaStyleColor::toText(d->color));
    return json;
}

QColor KaRasterSymbolLayerContent::color() const
{
    return d->color;
}
void KaRasterSymbolLayerContent::setColor(QColor color)
{
    d->color = color;
}
const QString& KaRasterSymbolLayerContent::path() const
{
    return d->path;
}
void KaRasterSymbolLayerContent::setPath(const QString& path)
{
    d->path = path;
}
double KaRasterSymbolLayerContent::size() const
{
    return d->size;
}
void KaRasterSymbolLayerContent::setSize(double size)
{
    d->size = size;
}
double KaRasterSymbolLayerContent::angle() const
{
    return d->angle;
}
void KaRasterSymbolLayerContent::setAngle(double angle)
{
    d->angle = angle;
}
double KaRasterSymbolLayerContent::opacity() const
{
    return d->opacity;
}
void KaRasterSymbolLayerContent::setOpacity(double opacity)
{
    d->opacity = opacity;
}
