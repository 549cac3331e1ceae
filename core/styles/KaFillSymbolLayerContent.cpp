/*
 * Keeps the fill colour, stroke and offset of one layer and carries them between a live
 * KaSimpleFillSymbolLayer and a flat JSON object. The two from-methods fill the private struct and
 * the two to-methods read it, so a layer can be loaded from one form and written out in the other.
 * Each conversion that can be refused checks its input before the first write, which leaves the
 * target as it was when the call returns false.
 */
#include "KaFillSymbolLayerContent.h"

#include "KaSimpleFillSymbolLayer.h"
#include "KaStyleColor.h"

struct KaFillSymbolLayerContent::Private
{
    // A default QColor is invalid, so both colours stay invalid until a setter or a reader fills
    // them.
    QColor color;
    QColor strokeColor;
    double strokeWidth = 0;
    QPointF offset;
};

KaFillSymbolLayerContent::KaFillSymbolLayerContent()
    : d(new Private)
{
}

// Duplicates the Private struct rather than the pointer, so a later setter call on one object does
// not show in the other.
KaFillSymbolLayerContent::KaFillSymbolLayerContent(const KaFillSymbolLayerContent& other)
    : KaSymbolLayerContent(other)
    , d(new Private(*other.d))
{
}

KaFillSymbolLayerContent& KaFillSymbolLayerContent::operator=(const KaFillSymbolLayerContent& other)
{
    *d = *other.d;
    return *this;
}

KaFillSymbolLayerContent::~KaFillSymbolLayerContent() = default;

// The caller owns the result. A field added to Private is cloned without a change here, because
// the copy constructor copies the whole struct.
KaSymbolLayerContent* KaFillSymbolLayerContent::clone() const
{
    return new KaFillSymbolLayerContent(*this);
}

bool KaFillSymbolLayerContent::fromKaSymbolLayer(const KaSymbolLayer* layer)
{
    auto* fill = dynamic_cast<const KaSimpleFillSymbolLayer*>(layer);
    // The cast gives null for any other layer class, so this test must stay ahead of the reads
    // through fill.
    if (!acceptsLayer(layer) || !fill)
        return false;
    d->color = fill->color();
    d->strokeColor = fill->strokeColor();
    d->strokeWidth = fill->strokeWidth();
    d->offset = fill->offset();
    return true;
}

bool KaFillSymbolLayerContent::toKaSymbolLayer(KaSymbolLayer* layer) const
{
    auto* fill = dynamic_cast<KaSimpleFillSymbolLayer*>(layer);
    if (!acceptsLayer(layer) || !fill)
        return false;
    // The stored width is a bare number, so its unit is set with it: a stored 2 goes out as 2
    // render pixels.
    fill->setStrokeWidthUnit(KaUnitTypes::RenderPixels);
    fill->setColor(d->color);
    fill->setStrokeColor(d->strokeColor);
    fill->setStrokeWidth(d->strokeWidth);
    fill->setOffset(d->offset);
    return true;
}

bool KaFillSymbolLayerContent::fromJson(QJsonObject json)
{
    if (!acceptsJson(json))
        return false;
    readJson(json, QLatin1String("fill-color"), d->color);
    readJson(json, QLatin1String("fill-stroke-color"), d->strokeColor);
    readSizeJson(json, QLatin1String("fill-stroke-width"), d->strokeWidth);
    // The offset changes only as a pair. With x 4 and y -2 it becomes (4, -2); with x alone the
    // earlier offset stays whole.
    if (json.contains(QLatin1String("fill-offset-x")) && json.contains(QLatin1String("fill-offset-y")))
        d->offset = QPointF(json.value(QLatin1String("fill-offset-x")).toDouble(),
                            json.value(QLatin1String("fill-offset-y")).toDouble());
    return true;
}

QJsonObject KaFillSymbolLayerContent::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("type"), layerTypeName());
    json.insert(QLatin1String("fill-color"), KaStyleColor::toText(d->color));
    json.insert(QLatin1String("fill-stroke-color"), KaStyleColor::toText(d->strokeColor));
    json.insert(QLatin1String("fill-stroke-width"), d->strokeWidth);
    json.insert(QLatin1String("fill-offset-x"), d->offset.x());
    json.insert(QLatin1String("fill-offset-y"), d->offset.y());
    return json;
}

QColor KaFillSymbolLayerContent::color() const
{
    return d->color;
}
void KaFillSymbolLayerContent::setColor(QColor color)
{
    d->color = color;
}
QColor KaFillSymbolLayerContent::strokeColor() const
{
    return d->strokeColor;
}
void KaFillSymbolLayerContent::setStrokeColor(QColor color)
{
    d->strokeColor = color;
}
double KaFillSymbolLayerContent::strokeWidth() const
{
    return d->strokeWidth;
}
void KaFillSymbolLayerContent::setStrokeWidth(double width)
{
    d->strokeWidth = width;
}
QPointF KaFillSymbolLayerContent::offset() const
{
    return d->offset;
}
void KaFillSymbolLayerContent::setOffset(QPointF offset)
{
    d->offset = offset;
}
