/*
 * Stores a label style and converts it between nested JSON and KaLabelSettings. JSON text goes
 * through a parsing overload into the object overload, which checks the envelope and then updates
 * the fields, in part through the font setters. Font size is kept in points inside the QFont, so a
 * pixel-sized font is converted on the way in and points are declared as the unit on the way out.
 * Opacity is kept as the alpha of the stored colours. The symbol ids travel through JSON only and
 * are not part of the KaLabelSettings conversion.
 */
#include "KaLabelSettingsContent.h"

#include "KaCoreModule.h"
#include "KaLabelSettings.h"
#include "KaStyleColor.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScreen>

// A new field has to be added by hand to toJson, fromJson and operator==, and to the
// KaLabelSettings conversions if it has a counterpart there; copying picks it up by itself.
struct KaLabelSettingsContent::Private
{
    int symbolTypeId = 0;
    int symbolId = 0;
    double distance = 0;
    QColor color;
    // Holds family, weight, style, decorations and size together; the single-property accessors
    // are views onto this one object.
    QFont font;
    QColor bufferColor;
    // Kept when the JSON has no "text-buffer" object or that object has no "size".
    double bufferSize = 1.0;
    KaLabeling::Placement placement = KaLabeling::OverPoint;
    QVector<KaLabeling::PredefinedPointPosition> positionOrder;
    KaLabeling::QuadrantPosition quadrant = KaLabeling::QuadrantOver;
    KaLabelLineSettingsContent lineSettings;
};

namespace
{
// Shared by the encoder and decoder of the position order. A different character would no longer
// match position lists written with this one.
const QChar kSeparator = QLatin1Char('|');

// Point size of a font given in pixels; the common sizes map to the point
// sizes the style panels offer.
double pointSizeOfPixels(int pixels)
{
    // Looked up before the formula because the results differ slightly: 13 pixels gives 10 here,
    // while the formula at 96 dpi gives 9.75. The map is built once, on the first call.
    static const QMap<int, double> table = {{9, 6.5}, {11, 8},  {13, 10}, {15, 11}, {19, 14}, {21, 16},
                                            {27, 20}, {29, 22}, {35, 26}, {37, 28}, {75, 56}};
    const auto found = table.constFind(pixels);
    if (found != table.constEnd())
        return found.value();
    // Without a primary screen the pointer is null and 96 dpi is used. At that value 16 pixels
    // becomes 16 * 72 / 96 = 12 points. With a screen, the result depends on its logical vertical
    // dpi.
    double dpi = 96.0;
    if (QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return pixels * 72.0 / dpi;
}

// Replaces the alpha the colour already had instead of multiplying it. Opacity is clamped first,
// so 1.4 is stored as 1.0 and -0.2 as 0.0.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(qBound(0.0, alpha, 1.0));
    return color;
}
}

KaLabelSettingsContent::KaLabelSettingsContent()
    : d(new Private)
{
}

KaLabelSettingsContent::KaLabelSettingsContent(const KaLabelSettingsContent& other)
    : d(new Private(*other.d))
{
}

KaLabelSettingsContent& KaLabelSettingsContent::operator=(const KaLabelSettingsContent& other)
{
    *d = *other.d;
    return *this;
}

KaLabelSettingsContent::~KaLabelSettingsContent() = default;

// Hands ownership of the new object to the caller.
KaLabelSettingsContent* KaLabelSettingsContent::clone() const
{
    return new KaLabelSettingsContent(*this);
}

int KaLabelSettingsContent::symbolTypeId() const
{
    return d->symbolTypeId;
}
void KaLabelSettingsContent::setSymbolTypeId(int id)
{
    d->symbolTypeId = id;
}
int KaLabelSettingsContent::symbolId() const
{
    return d->symbolId;
}
void KaLabelSettingsContent::setSymbolId(int id)
{
    d->symbolId = id;
}
double KaLabelSettingsContent::distance() const
{
    return d->distance;
}
void KaLabelSettingsContent::setDistance(double distance)
{
    d->distance = distance;
}
QColor KaLabelSettingsContent::color() const
{
    return d->color;
}
void KaLabelSettingsContent::setColor(const QColor& color)
{
    d->color = color;
}
QColor KaLabelSettingsContent::bufferColor() const
{
    return d->bufferColor;
}
void KaLabelSettingsContent::setBufferColor(const QColor& color)
{
    d->bufferColor = color;
}
double KaLabelSettingsContent::bufferSize() const
{
    return d->bufferSize;
}
void KaLabelSettingsContent::setBufferSize(double size)
{
    d->bufferSize = size;
}
KaLabeling::Placement KaLabelSettingsContent::placement() const
{
    return d->placement;
}
void KaLabelSettingsContent::setPlacement(KaLabeling::Placement placement)
{
    d->placement = placement;
}

// The reference points into this object's own state: it must not outlive the object, and its
// contents change when the order is set or read again.
const QVector<KaLabeling::PredefinedPointPosition>& KaLabelSettingsContent::predefinedPositionOrder() const
{
    return d->positionOrder;
}

void KaLabelSettingsContent::setPredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order)
{
    d->positionOrder = order;
}

KaLabeling::QuadrantPosition KaLabelSettingsContent::quadrantPosition() const
{
    return d->quadrant;
}
void KaLabelSettingsContent::setQuadrantPosition(KaLabeling::QuadrantPosition quadrant)
{
    d->quadrant = quadrant;
}
// Gives direct access to the nested settings, so edits through the reference change this label
// style at once, without a call to setLineSettings.
KaLabelLineSettingsContent& KaLabelSettingsContent::lineSettings()
{
    return d->lineSettings;
}
const KaLabelLineSettingsContent& KaLabelSettingsContent::lineSettings() const
{
    return d->lineSettings;
}
void KaLabelSettingsContent::setLineSettings(const KaLabelLineSettingsContent& settings)
{
    d->lineSettings = settings;
}
// Reads through the nested settings, which hold the only copy of the flags, so this and
// lineSettings() cannot disagree.
KaLabeling::LinePlacementFlags KaLabelSettingsContent::linePlacementFlags() const
{
    return d->lineSettings.placementFlags();
}

void KaLabelSettingsContent::setLinePlacementFlags(KaLabeling::LinePlacementFlags flags)
{
    d->lineSettings.setPlacementFlags(flags);
}

QFont KaLabelSettingsContent::font() const
{
    return d->font;
}
void KaLabelSettingsContent::setFont(const QFont& font)
{
    d->font = font;
}
QString KaLabelSettingsContent::family() const
{
    return d->font.family();
}
void KaLabelSettingsContent::setFamily(const QString& family)
{
    d->font.setFamily(family);
}
bool KaLabelSettingsContent::bold() const
{
    // On Qt's 0 to 99 weight scale 57 is Medium, so only weights above Medium count as bold.
    return d->font.weight() > 57;
}
void KaLabelSettingsContent::setBold(bool bold)
{
    // Sets Bold or Normal exactly. A font of weight 87 reports bold, and after a trip through JSON
    // it comes back with weight 75.
    d->font.setWeight(bold ? 75 : 50);
}
bool KaLabelSettingsContent::italic() const
{
    // Oblique counts as italic too, so an oblique font saved to JSON is read back with
    // StyleItalic.
    return d->font.style() != QFont::StyleNormal;
}
void KaLabelSettingsContent::setItalic(bool italic)
{
    d->font.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
}
bool KaLabelSettingsContent::underline() const
{
    return d->font.underline();
}
void KaLabelSettingsContent::setUnderline(bool underline)
{
    d->font.setUnderline(underline);
}
bool KaLabelSettingsContent::strikeOut() const
{
    return d->font.strikeOut();
}
void KaLabelSettingsContent::setStrikeOut(bool strikeOut)
{
    d->font.setStrikeOut(strikeOut);
}
double KaLabelSettingsContent::pixelSize() const
{
    // QFont reports -1 here when its size was set in pixels.
    return d->font.pointSizeF();
}

void KaLabelSettingsContent::setPixelSize(double size)
{
    // QFont does not accept point sizes of zero or below, so such values leave the current size
    // alone. This also covers a -1 written by toJson for a pixel-sized font.
    if (size > 0)
        d->font.setPointSizeF(size);
}

// Only parses and checks the outer shape; the text must hold one JSON object. All field rules are
// in the object overload, so both entry points treat the content alike.
bool KaLabelSettingsContent::fromJson(const QString& text)
{
    if (text.isEmpty()) {
        qDebug() << "fromJson failed: input JSON string is empty.";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        qDebug().noquote() << "fromJson failed: JSON parse error -" << error.errorString();
        return false;
    }
    if (!document.isObject()) {
        qDebug() << "fromJson failed: JSON document is not an object.";
        return false;
    }
    return fromJson(document.object());
}

bool KaLabelSettingsContent::fromJson(QJsonObject object)
{
    // All refusals come before the first assignment, so a false return leaves the style unchanged.
    // A missing "type" and a "paint" that is not an object are both refused.
    if (object.isEmpty() || !object.contains(QLatin1String("type"))
        || object.value(QLatin1String("type")).toString() != layerType()
        || !object.value(QLatin1String("paint")).isObject())
        return false;
    const QJsonObject paint = object.value(QLatin1String("paint")).toObject();
    if (paint.isEmpty())
        return false;

    // Unlike the fields below, the two ids are assigned even when their keys are missing: toInt
    // then gives 0, which replaces any earlier id.
    d->symbolTypeId = paint.value(QLatin1String("symbol-type-id")).toInt();
    d->symbolId = paint.value(QLatin1String("symbol-id")).toInt();
    // Tests for a JSON number, not just for the key, so a distance given as the string "5" is
    // skipped and the old value stays.
    if (paint.value(QLatin1String("text-distance")).isDouble())
        d->distance = paint.value(QLatin1String("text-distance")).toDouble();
    if (paint.contains(QLatin1String("text-color")))
        d->color = KaStyleColor::fromJson(paint.value(QLatin1String("text-color")));
    if (paint.contains(QLatin1String("text-placement")))
        d->placement = KaCoreModule::decodeKaLabelingPlacement(paint.value(QLatin1String("text-placement")).toString());
    if (paint.contains(QLatin1String("position-order")))
        d->positionOrder = KaCoreModule::decodePredefinedPositionOrder(
            paint.value(QLatin1String("position-order")).toString(), kSeparator);
    // The result is ignored on purpose of partial reading: an empty object returns false there,
    // keeps the present flags and does not fail the whole style.
    if (paint.value(QLatin1String("line-setting")).isObject())
        d->lineSettings.fromJson(paint.value(QLatin1String("line-setting")).toObject());
    if (paint.contains(QLatin1String("position-quadrant")))
        d->quadrant = KaCoreModule::decodeQuadrantPosition(paint.value(QLatin1String("position-quadrant")).toString());

    // Font keys are applied one by one on top of the current font. An object holding just "bold"
    // changes the weight and keeps family, size and the rest.
    const QJsonValue fontValue = paint.value(QLatin1String("text-font"));
    if (fontValue.isObject()) {
        const QJsonObject font = fontValue.toObject();
        if (font.contains(QLatin1String("family")))
            setFamily(font.value(QLatin1String("family")).toString());
        if (font.contains(QLatin1String("bold")))
            setBold(font.value(QLatin1String("bold")).toBool());
        if (font.contains(QLatin1String("italic")))
            setItalic(font.value(QLatin1String("italic")).toBool());
        if (font.contains(QLatin1String("underline")))
            setUnderline(font.value(QLatin1String("underline")).toBool());
        if (font.contains(QLatin1String("strike-out")))
            setStrikeOut(font.value(QLatin1String("strike-out")).toBool());
        if (font.contains(QLatin1String("size")))
            setPixelSize(font.value(QLatin1String("size")).toDouble());
    }
    const QJsonValue bufferValue = paint.value(QLatin1String("text-buffer"));
    if (bufferValue.isObject()) {
        const QJsonObject buffer = bufferValue.toObject();
        if (buffer.contains(QLatin1String("color")))
            d->bufferColor = KaStyleColor::fromJson(buffer.value(QLatin1String("color")));
        if (buffer.contains(QLatin1String("size")))
            d->bufferSize = buffer.value(QLatin1String("size")).toDouble();
    }
    return true;
}

// Writes every key that fromJson understands, with font and buffer as nested objects under
// "paint". Key names and nesting must stay in step with the reader, which skips unknown keys
// silently.
QJsonObject KaLabelSettingsContent::toJson() const
{
    QJsonObject font;
    font.insert(QLatin1String("family"), family());
    font.insert(QLatin1String("bold"), bold());
    font.insert(QLatin1String("italic"), italic());
    font.insert(QLatin1String("underline"), underline());
    font.insert(QLatin1String("strike-out"), strikeOut());
    font.insert(QLatin1String("size"), pixelSize());

    QJsonObject buffer;
    buffer.insert(QLatin1String("color"), KaStyleColor::toText(d->bufferColor));
    buffer.insert(QLatin1String("size"), d->bufferSize);

    QJsonObject paint;
    paint.insert(QLatin1String("symbol-type-id"), d->symbolTypeId);
    paint.insert(QLatin1String("symbol-id"), d->symbolId);
    paint.insert(QLatin1String("text-distance"), d->distance);
    paint.insert(QLatin1String("text-color"), KaStyleColor::toText(d->color));
    paint.insert(QLatin1String("text-placement"), KaCoreModule::encodeKaLabelingPlacement(d->placement));
    paint.insert(QLatin1String("position-order"),
                 KaCoreModule::encodePredefinedPositionOrder(d->positionOrder, kSeparator));
    paint.insert(QLatin1String("line-setting"), d->lineSettings.toJson());
    paint.insert(QLatin1String("position-quadrant"), KaCoreModule::encodeQuadrantPosition(d->quadrant));
    paint.insert(QLatin1String("text-font"), font);
    paint.insert(QLatin1String("text-buffer"), buffer);

    QJsonObject json;
    // fromJson compares this value with layerType() and refuses the object if they differ.
    json.insert(QLatin1String("type"), layerType());
    json.insert(QLatin1String("paint"), paint);
    return json;
}

bool KaLabelSettingsContent::fromKaLabelSettings(const KaLabelSettings* settings)
{
    if (!settings)
        return false;
    const KaTextFormat& format = settings->format();
    d->distance = settings->distance();
    // Copied before the size check at the end, which inspects and may change this copy; the source
    // settings are not touched.
    d->font = format.font();
    // The text format keeps colour and opacity apart. Here opacity becomes the alpha: a colour
    // with alpha 0.5 and an opacity of 0.8 is stored with alpha 0.8.
    d->color = withAlpha(format.color(), format.opacity());
    d->bufferColor = withAlpha(format.buffer().color(), format.buffer().opacity());
    d->bufferSize = format.buffer().size();
    d->placement = settings->placement();
    d->positionOrder = settings->predefinedPositionOrder();
    d->lineSettings.fromKaLabelLineSettings(settings->lineSettings());
    d->quadrant = settings->quadOffset();
    // Converts only a font that has a pixel size and no point size, since the rest of the class
    // works with pointSizeF. A font that already has a point size keeps it, whatever its pixel
    // unit says.
    if (format.sizeUnit() == KaUnitTypes::RenderPixels && d->font.pointSizeF() <= 0 && d->font.pixelSize() > 0)
        d->font.setPointSizeF(pointSizeOfPixels(d->font.pixelSize()));
    return true;
}

bool KaLabelSettingsContent::toKaLabelSettings(KaLabelSettings* settings) const
{
    if (!settings)
        return false;
    // Bound by reference so that the setters below act on the format held by the settings and not
    // on a local copy.
    KaTextFormat& format = settings->format();
    format.setFont(d->font);
    format.setColor(d->color);
    // Gives back as opacity the alpha that fromKaLabelSettings folded into the colour.
    format.setOpacity(d->color.alphaF());
    format.setSize(d->font.pointSizeF());
    KaTextBufferSettings& buffer = format.buffer();
    buffer.setColor(d->bufferColor);
    buffer.setOpacity(d->bufferColor.alphaF());
    buffer.setSize(d->bufferSize);
    buffer.setEnabled(true);
    settings->setDistance(d->distance);
    settings->setPlacement(d->placement);
    settings->setPredefinedPositionOrder(d->positionOrder);
    d->lineSettings.toKaLabelLineSettings(settings->lineSettings());
    settings->setQuadOffset(d->quadrant);
    settings->setDistanceUnit(KaUnitTypes::RenderPixels);
    settings->setOffsetUnit(KaUnitTypes::RenderPixels);
    // The size passed above came from pointSizeF, so its unit has to be points; distance, offset
    // and buffer size are declared as pixels.
    format.setSizeUnit(KaUnitTypes::RenderPoints);
    buffer.setSizeUnit(KaUnitTypes::RenderPixels);
    return true;
}

KaLabelSettings* KaLabelSettingsContent::toKaLabelSettings() const
{
    auto* settings = new KaLabelSettings;
    // The result needs no check, because the pointer overload fails only for null.
    toKaLabelSettings(settings);
    return settings;
}

// Compares every stored field, the symbol ids included, so two styles that look alike but refer to
// different symbols are unequal. Distances and buffer sizes are compared exactly, without a
// tolerance.
bool KaLabelSettingsContent::operator==(const KaLabelSettingsContent& other) const
{
    return d->symbolTypeId == other.d->symbolTypeId && d->symbolId == other.d->symbolId
           && d->distance == other.d->distance && d->color == other.d->color && d->font == other.d->font
           && d->bufferColor == other.d->bufferColor && d->bufferSize == other.d->bufferSize
           && d->placement == other.d->placement && d->positionOrder == other.d->positionOrder
           && d->quadrant == other.d->quadrant && d->lineSettings == other.d->lineSettings;
}
