// The facade's conversions between symbol style JSON and KaCore symbols, and
// the words the label style JSON uses for KaCore's label enumerations.
#include "KaCoreModule.h"

#include "KaFillSymbol.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleColor.h"
#include "KaStyleSize.h"
#include "KaSvgMarkerSymbolLayer.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>

namespace
{
// The position of a word is the numeric value of its placement: encodeKaLabelingPlacement indexes
// the table with the enumeration value and decodeKaLabelingPlacement casts the index back. Order
// is therefore part of the contract; "Line" must stay at index 2 for as long as the enumeration
// gives it 2. A new word also needs the upper bound 8 in the encoder raised.
const char* const kPlacementWords[] = {
    "AroundPoint",     "OverPoint",      "Line", "Curved", "Horizontal", "Free", "OrderedPositionsAroundPoint",
    "PerimeterCurved", "OutsidePolygons"};
// Indexed by the value of PredefinedPointPosition, 0 for "TopLeft" to 11 for "BottomRight". Moving
// a word would make stored position orders decode to other positions, and the encoder's bound 11
// must follow the last index.
const char* const kPositionWords[] = {"TopLeft",
                                      "TopSlightlyLeft",
                                      "TopMiddle",
                                      "TopSlightlyRight",
                                      "TopRight",
                                      "MiddleLeft",
                                      "MiddleRight",
                                      "BottomLeft",
                                      "BottomSlightlyLeft",
                                      "BottomMiddle",
                                      "BottomSlightlyRight",
                                      "BottomRight"};
// Three rows of three, above to below and left to right, indexed by the value of QuadrantPosition.
// Index 4, the centre "QuadrantOver", is what decodeQuadrantPosition falls back to.
const char* const kQuadrantWords[] = {"QuadrantAboveLeft", "QuadrantAbove", "QuadrantAboveRight",
                                      "QuadrantLeft",      "QuadrantOver",  "QuadrantRight",
                                      "QuadrantBelowLeft", "QuadrantBelow", "QuadrantBelowRight"};
// Flags are combined with OR, so their values can't serve as table positions as in the tables
// above; each word carries its flag instead. The row order decides only the order in which words
// are written.
const struct
{
    KaLabeling::LinePlacementFlag flag;
    const char* word;
} kLineFlagWords[] = {{KaLabeling::OnLine, "OnLine"},
                      {KaLabeling::AboveLine, "AboveLine"},
                      {KaLabeling::BelowLine, "BelowLine"},
                      {KaLabeling::MapOrientation, "MapOrientation"}};

// N is deduced from the array, so a table can grow without a separate count to maintain. The match
// is exact: case counts and blanks are not trimmed, so " Line" is not found.
template <size_t N>
int indexOfWord(const char* const (&words)[N], const QString& text)
{
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(words[i]))
            return int(i);
    }
    // No valid index is negative, so callers test for below 0 and choose their own fallback or
    // skip the word.
    return -1;
}

// A size or width member, bounded; the layer's own value when it is no number.
double sizeOf(const QJsonObject& element, QLatin1String key, double current)
{
    return KaStyleSize::fromJson(element.value(key), key, current);
}

// Guard at the top of the builders, so that none of them allocates a layer for an element of
// another type. A "type" that is not a JSON string reads as empty text and does not match.
bool hasType(const QJsonObject& element, const char* name)
{
    return !element.isEmpty() && element.contains(QLatin1String("type"))
           && element.value(QLatin1String("type")).toString() == QLatin1String(name);
}

// The layer type an element's "type" names: a key of the layer type
// enumeration, or a number that is one of its values; false otherwise.
bool symbolLayerTypeFromJson(const QString& text, KaMapping::SymbolLayerType* type)
{
    const QMetaObject& meta = KaMapping::staticMetaObject;
    const int index = meta.indexOfEnumerator("SymbolLayerType");
    // The lookup by name works only while SymbolLayerType is registered with Qt's meta-object
    // system. Without that registration the index is -1 and no element's type is recognised.
    if (index < 0)
        return false;
    const QMetaEnum enumeration = meta.enumerator(index);
    bool ok = false;
    // Held in a variable so that the bytes behind constData() stay alive during the lookup.
    const QByteArray key = text.toUtf8();
    int value = enumeration.keyToValue(key.constData(), &ok);
    if (!ok) {
        // The failed key lookup left ok false; toInt sets it anew, true only when the whole text
        // is an integer.
        value = text.toInt(&ok);
        // valueToKey gives null for a number that no enumerator has, which turns ok false. This
        // keeps the cast below from producing a value outside the enumeration.
        ok = ok && enumeration.valueToKey(value);
    }
    // On failure the caller's type is left untouched, so it must look at the return value and not
    // at the variable.
    if (!ok)
        return false;
    *type = static_cast<KaMapping::SymbolLayerType>(value);
    return true;
}

// The layer starts with a complete set of defaults and the JSON members that are present override
// them one by one, so an element with just a "type" still gives a usable red circle. The builders
// below work the same way. The new layer is handed to the caller, and null means the element is
// not of this type.
KaSymbolLayer* buildMarker(const QJsonObject& e)
{
    if (!hasType(e, "SimpleMarker"))
        return nullptr;
    auto* layer = new KaSimpleMarkerSymbolLayer(
        KaSimpleMarkerSymbolLayerBase::Circle, KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0, KaMapping::DEFAULT_SCALE_METHOD,
        QColor(255, 0, 0, 255), QColor(0, 38, 97, 255), Qt::BevelJoin);
    if (e.contains(QLatin1String("simple-marker-shape"))) {
        bool known = false;
        // The shape is applied only if decodeShape reports the word as known; an unknown word
        // leaves the circle from the constructor.
        const auto shape = KaSimpleMarkerSymbolLayerBase::decodeShape(
            e.value(QLatin1String("simple-marker-shape")).toString(), &known);
        if (known)
            layer->setShape(shape);
    }
    if (e.contains(QLatin1String("simple-marker-size")))
        layer->setSize(sizeOf(e, QLatin1String("simple-marker-size"), layer->size()));
    if (e.contains(QLatin1String("simple-marker-angle")))
        layer->setAngle(e.value(QLatin1String("simple-marker-angle")).toDouble());
    if (e.contains(QLatin1String("simple-marker-color")))
        layer->setColor(KaStyleColor::fromJson(e.value(QLatin1String("simple-marker-color"))));
    if (e.contains(QLatin1String("simple-marker-stroke-color")))
        layer->setStrokeColor(KaStyleColor::fromJson(e.value(QLatin1String("simple-marker-stroke-color"))));
    if (e.contains(QLatin1String("simple-marker-fill-color")))
        layer->setFillColor(KaStyleColor::fromJson(e.value(QLatin1String("simple-marker-fill-color"))));
    if (e.contains(QLatin1String("simple-marker-stroke-width")))
        layer->setStrokeWidth(sizeOf(e, QLatin1String("simple-marker-stroke-width"), layer->strokeWidth()));
    return layer;
}

KaSymbolLayer* buildSvg(const QJsonObject& e)
{
    if (!hasType(e, "SvgMarker"))
        return nullptr;
    // The starting size is twice that of a simple marker, and it stays when "svg-marker-size" is
    // absent or not a number.
    auto* layer = new KaSvgMarkerSymbolLayer(QString(), 2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0,
                                             KaMapping::DEFAULT_SCALE_METHOD);
    if (e.contains(QLatin1String("svg-marker-path")))
        layer->setPath(e.value(QLatin1String("svg-marker-path")).toString());
    if (e.contains(QLatin1String("svg-marker-size")))
        layer->setSize(sizeOf(e, QLatin1String("svg-marker-size"), layer->size()));
    if (e.contains(QLatin1String("svg-marker-angle")))
        layer->setAngle(e.value(QLatin1String("svg-marker-angle")).toDouble());
    if (e.contains(QLatin1String("svg-marker-color")))
        layer->setColor(KaStyleColor::fromJson(e.value(QLatin1String("svg-marker-color"))));
    if (e.contains(QLatin1String("svg-marker-stroke-color")))
        layer->setStrokeColor(KaStyleColor::fromJson(e.value(QLatin1String("svg-marker-stroke-color"))));
    if (e.contains(QLatin1String("svg-marker-fill-color")))
        layer->setFillColor(KaStyleColor::fromJson(e.value(QLatin1String("svg-marker-fill-color"))));
    if (e.contains(QLatin1String("svg-marker-stroke-width")))
        layer->setStrokeWidth(sizeOf(e, QLatin1String("svg-marker-stroke-width"), layer->strokeWidth()));
    return layer;
}

// The element's type word is "RasterMarker" but its members start with "picture-marker-". Stored
// styles use both spellings, so layerToJson has to write the same pair.
KaSymbolLayer* buildRaster(const QJsonObject& e)
{
    if (!hasType(e, "RasterMarker"))
        return nullptr;
    auto* layer = new KaRasterMarkerSymbolLayer(QString(), 2 * KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0,
                                                KaMapping::DEFAULT_SCALE_METHOD);
    // Pictures stand on the point with their bottom centre.
    layer->setVerticalAnchorPoint(KaMapping::AnchorBottom);
    layer->setHorizontalAnchorPoint(KaMapping::AnchorHCentre);
    if (e.contains(QLatin1String("picture-marker-path")))
        layer->setPath(e.value(QLatin1String("picture-marker-path")).toString());
    if (e.contains(QLatin1String("picture-marker-size")))
        layer->setSize(sizeOf(e, QLatin1String("picture-marker-size"), layer->size()));
    if (e.contains(QLatin1String("picture-marker-angle")))
        layer->setAngle(e.value(QLatin1String("picture-marker-angle")).toDouble());
    // A value that is not a JSON number reads as 0 here; the layer's own opacity is kept only when
    // the member is absent.
    if (e.contains(QLatin1String("picture-marker-opacity")))
        layer->setOpacity(e.value(QLatin1String("picture-marker-opacity")).toDouble());
    return layer;
}

KaSymbolLayer* buildLine(const QJsonObject& e)
{
    if (!hasType(e, "SimpleLine"))
        return nullptr;
    auto* layer =
        new KaSimpleLineSymbolLayer(QColor(33, 150, 243, 255), KaMapping::DEFAULT_SYMBOL_LINE_WIDTH, Qt::SolidLine);
    // The cast drops the fraction after sizeOf has applied its bounds: a width that comes back as
    // 2.7 is set as 2.
    if (e.contains(QLatin1String("line-width")))
        layer->setWidth(static_cast<int>(sizeOf(e, QLatin1String("line-width"), layer->width())));
    if (e.contains(QLatin1String("line-color")))
        layer->setColor(KaStyleColor::fromJson(e.value(QLatin1String("line-color"))));
    return layer;
}

KaSymbolLayer* buildFill(const QJsonObject& e)
{
    if (!hasType(e, "SimpleFill"))
        return nullptr;
    auto* layer =
        new KaSimpleFillSymbolLayer(QColor(77, 76, 125, 255), Qt::SolidPattern, QColor(33, 150, 243, 255),
                                    KaMapping::DEFAULT_SYMBOL_LINE_WIDTH, Qt::SolidLine, Qt::MiterJoin, Qt::FlatCap);
    if (e.contains(QLatin1String("fill-color")))
        layer->setColor(KaStyleColor::fromJson(e.value(QLatin1String("fill-color"))));
    if (e.contains(QLatin1String("fill-stroke-color")))
        layer->setStrokeColor(KaStyleColor::fromJson(e.value(QLatin1String("fill-stroke-color"))));
    if (e.contains(QLatin1String("fill-stroke-width")))
        layer->setStrokeWidth(sizeOf(e, QLatin1String("fill-stroke-width"), layer->strokeWidth()));
    // The offset is applied as a pair. With just one of the two members present it is ignored and
    // the layer keeps its own offset.
    if (e.contains(QLatin1String("fill-offset-x")) && e.contains(QLatin1String("fill-offset-y")))
        layer->setOffset(QPointF(e.value(QLatin1String("fill-offset-x")).toDouble(),
                                 e.value(QLatin1String("fill-offset-y")).toDouble()));
    return layer;
}

// Counterpart of the builders: the member names here must match the ones they read, or a value is
// lost when a style is saved and loaded again. An empty object tells KaSymbolToJson that the layer
// has no JSON form and is to be left out.
QJsonObject layerToJson(const KaSymbolLayer* layer)
{
    QJsonObject json;
    json.insert(QLatin1String("type"), layer->layerTypeName());
    // The reported layer type picks the branch and the dynamic_cast then confirms the class. On a
    // mismatch a fresh empty object is returned instead of json, because json already holds "type"
    // and would be taken for a complete layer.
    switch (layer->layerType()) {
    case KaMapping::SimpleMarker: {
        auto* marker = dynamic_cast<const KaSimpleMarkerSymbolLayer*>(layer);
        if (!marker)
            return QJsonObject();
        // encodeShape writes the word that buildMarker gives to decodeShape, so the two must agree
        // on the spelling.
        json.insert(QLatin1String("simple-marker-shape"), KaSimpleMarkerSymbolLayerBase::encodeShape(marker->shape()));
        json.insert(QLatin1String("simple-marker-size"), marker->size());
        json.insert(QLatin1String("simple-marker-angle"), marker->angle());
        json.insert(QLatin1String("simple-marker-color"), KaStyleColor::toText(marker->color()));
        json.insert(QLatin1String("simple-marker-stroke-color"), KaStyleColor::toText(marker->strokeColor()));
        json.insert(QLatin1String("simple-marker-fill-color"), KaStyleColor::toText(marker->fillColor()));
        json.insert(QLatin1String("simple-marker-stroke-width"), marker->strokeWidth());
        return json;
    }
    case KaMapping::SvgMarker: {
        auto* svg = dynamic_cast<const KaSvgMarkerSymbolLayer*>(layer);
        if (!svg)
            return QJsonObject();
        json.insert(QLatin1String("svg-marker-path"), svg->path());
        json.insert(QLatin1String("svg-marker-size"), svg->size());
        json.insert(QLatin1String("svg-marker-angle"), svg->angle());
        json.insert(QLatin1String("svg-marker-color"), KaStyleColor::toText(svg->color()));
        json.insert(QLatin1String("svg-marker-stroke-color"), KaStyleColor::toText(svg->strokeColor()));
        json.insert(QLatin1String("svg-marker-fill-color"), KaStyleColor::toText(svg->fillColor()));
        json.insert(QLatin1String("svg-marker-stroke-width"), svg->strokeWidth());
        return json;
    }
    case KaMapping::RasterMarker: {
        auto* raster = dynamic_cast<const KaRasterMarkerSymbolLayer*>(layer);
        if (!raster)
            return QJsonObject();
        json.insert(QLatin1String("picture-marker-path"), raster->path());
        json.insert(QLatin1String("picture-marker-size"), raster->size());
        json.insert(QLatin1String("picture-marker-angle"), raster->angle());
        json.insert(QLatin1String("picture-marker-opacity"), raster->opacity());
        return json;
    }
    case KaMapping::SimpleLine: {
        auto* line = dynamic_cast<const KaSimpleLineSymbolLayer*>(layer);
        if (!line)
            return QJsonObject();
        json.insert(QLatin1String("line-width"), line->width());
        json.insert(QLatin1String("line-color"), KaStyleColor::toText(line->color()));
        return json;
    }
    case KaMapping::SimpleFill: {
        auto* fill = dynamic_cast<const KaSimpleFillSymbolLayer*>(layer);
        if (!fill)
            return QJsonObject();
        json.insert(QLatin1String("fill-color"), KaStyleColor::toText(fill->fillColor()));
        json.insert(QLatin1String("fill-stroke-color"), KaStyleColor::toText(fill->strokeColor()));
        json.insert(QLatin1String("fill-stroke-width"), fill->strokeWidth());
        // Both halves are written even when they are 0, since buildFill ignores an offset with one
        // half missing.
        json.insert(QLatin1String("fill-offset-x"), fill->offset().x());
        json.insert(QLatin1String("fill-offset-y"), fill->offset().y());
        return json;
    }
    // Layer types without a branch above end up here and are dropped from the "paint" array.
    default:
        return QJsonObject();
    }
}
}

// Checks the outer form only: "symbol-type" has to exist but its word is not examined, and "paint"
// has to be an array but may be empty. KaSymbolFromJson makes those two checks itself.
bool KaCoreModule::isSingleSymbolJson(QJsonObject object)
{
    return !object.isEmpty() && object.contains(QLatin1String("render-type"))
           && object.contains(QLatin1String("symbol-type")) && object.value(QLatin1String("paint")).isArray()
           && object.value(QLatin1String("render-type")).toString() == QLatin1String("single_symbol");
}

// Null for text that does not parse, for a top-level array and for an empty object; otherwise the
// object overload decides. The symbol is newly allocated and no pointer to it is kept here, so the
// caller takes it over.
KaSymbol* KaCoreModule::KaSymbolFromJson(const QString& text)
{
    // Style texts are UTF-8 wherever they are stored, so paths in any script
    // survive.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull() || document.isEmpty() || !document.isObject())
        return nullptr;
    return KaSymbolFromJson(document.object());
}

// Works in two stages: the header is checked first and may refuse the object with null, then
// "paint" is read element by element and unusable elements merely cost their layer. Null therefore
// means a bad header, not a bad layer.
KaSymbol* KaCoreModule::KaSymbolFromJson(QJsonObject object)
{
    if (!isSingleSymbolJson(object))
        return nullptr;
    // Marker is just an initial value; it counts only if symbolTypeFromJson recognises the word,
    // which knownType records.
    KaMapping::SymbolType type = KaMapping::Marker;
    const bool knownType =
        KaSingleSymbolContent::symbolTypeFromJson(object.value(QLatin1String("symbol-type")).toString(), &type);
    const QJsonArray paint = object.value(QLatin1String("paint")).toArray();
    // Tested before anything is allocated, so this return has nothing to free.
    if (!knownType || paint.isEmpty())
        return nullptr;
    KaSymbol* symbol = nullptr;
    switch (type) {
    case KaMapping::Marker: {
        auto* marker = new KaMarkerSymbol;
        // The marker's size unit is set to render pixels, as is the line's width unit below. The
        // fill case sets no unit.
        marker->setSizeUnit(KaUnitTypes::RenderPixels);
        symbol = marker;
        break;
    }
    case KaMapping::Line: {
        auto* line = new KaLineSymbol;
        line->setWidthUnit(KaUnitTypes::RenderPixels);
        symbol = line;
        break;
    }
    case KaMapping::Fill:
        symbol = new KaFillSymbol;
        break;
    }
    for (const QJsonValue& value : paint) {
        // An entry that is no object, or an empty one, ends the reading, while an unknown type
        // further down is only skipped. With A and B as valid elements, [A, {}, B] appends A
        // alone, but [A, {"type": "Other"}, B] appends both.
        if (!value.isObject() || value.toObject().isEmpty())
            break;
        const QJsonObject element = value.toObject();
        KaMapping::SymbolLayerType layerType = KaMapping::SimpleMarker;
        if (!symbolLayerTypeFromJson(element.value(QLatin1String("type")).toString(), &layerType)) {
            qDebug() << "KaSymbolFromJson: Unknown SymbolLayerType";
            continue;
        }
        // Stays null if the type has no case below or the builder refuses the element; the check
        // after the switch then skips it.
        KaSymbolLayer* layer = nullptr;
        switch (layerType) {
        case KaMapping::SimpleMarker:
            layer = buildMarker(element);
            break;
        case KaMapping::SvgMarker:
            layer = buildSvg(element);
            break;
        case KaMapping::RasterMarker:
            layer = buildRaster(element);
            break;
        case KaMapping::SimpleLine:
            layer = buildLine(element);
            break;
        case KaMapping::SimpleFill:
            layer = buildFill(element);
            break;
        }
        if (layer)
            symbol->appendSymbolLayer(layer);
    }
    // Also reached when no element gave a layer, so a non-null result does not prove that a layer
    // was read from "paint".
    return symbol;
}

// Writes the form that KaSymbolFromJson reads, with layers in the symbol's own order. A null
// symbol gives an empty object.
QJsonObject KaCoreModule::KaSymbolToJson(KaSymbol* symbol)
{
    QJsonObject json;
    if (!symbol)
        return json;
    json.insert(QLatin1String("render-type"), QStringLiteral("single_symbol"));
    // Marks a symbol that is none of the three classes tested below; this relies on the symbol
    // type values not being negative.
    int type = -1;
    if (dynamic_cast<KaMarkerSymbol*>(symbol))
        type = KaMapping::Marker;
    else if (dynamic_cast<KaLineSymbol*>(symbol))
        type = KaMapping::Line;
    else if (dynamic_cast<KaFillSymbol*>(symbol))
        type = KaMapping::Fill;
    // The object returned here holds "render-type" alone, so isSingleSymbolJson will refuse it.
    if (type < 0)
        return json;
    QJsonArray paint;
    for (int i = 0; i < symbol->symbolLayerCount(); ++i) {
        const QJsonObject layer = layerToJson(symbol->symbolLayer(i));
        // If no layer can be written, "paint" stays an empty array, and KaSymbolFromJson answers
        // such an object with null.
        if (!layer.isEmpty())
            paint.append(layer);
    }
    // The word comes from KaSymbol but is read back through KaSingleSymbolContent, so both must
    // use the same words for the types.
    json.insert(QLatin1String("symbol-type"), KaSymbol::symbolTypeToString(type));
    json.insert(QLatin1String("paint"), paint);
    return json;
}

// Unknown text, the empty one included, becomes value 0, "AroundPoint". The caller can't tell this
// from a stored "AroundPoint".
KaLabeling::Placement KaCoreModule::decodeKaLabelingPlacement(const QString& text)
{
    const int index = indexOfWord(kPlacementWords, text);
    return static_cast<KaLabeling::Placement>(index < 0 ? 0 : index);
}

QString KaCoreModule::encodeKaLabelingPlacement(KaLabeling::Placement placement)
{
    const int value = static_cast<int>(placement);
    // The range test comes before the table access, as a cast enumeration value can hold any
    // number. Beyond 0 to 8 the result is a null string, which the decoder would read back as
    // "AroundPoint".
    return value >= 0 && value <= 8 ? QString::fromLatin1(kPlacementWords[value]) : QString();
}

KaLabeling::QuadrantPosition KaCoreModule::decodeQuadrantPosition(const QString& text)
{
    const int index = indexOfWord(kQuadrantWords, text);
    // The fallback is 4, "QuadrantOver", and not 0, which would put the label above and to the
    // left.
    return static_cast<KaLabeling::QuadrantPosition>(index < 0 ? 4 : index);
}

QString KaCoreModule::encodeQuadrantPosition(KaLabeling::QuadrantPosition quadrant)
{
    const int value = static_cast<int>(quadrant);
    return value >= 0 && value <= 8 ? QString::fromLatin1(kQuadrantWords[value]) : QString();
}

// Keeps the order of the words and any repeats, and drops words that are not in the table. With a
// comma as separator, "TopRight,Other,TopLeft" gives the values 4 and 0. Parts are not trimmed, so
// a blank after the comma makes a word unknown.
QVector<KaLabeling::PredefinedPointPosition> KaCoreModule::decodePredefinedPositionOrder(const QString& text,
                                                                                         QChar separator)
{
    QVector<KaLabeling::PredefinedPointPosition> order;
    // Splitting an empty text yields one empty part, which matches no word, so the result is an
    // empty vector.
    for (const QString& part : text.split(separator)) {
        const int index = indexOfWord(kPositionWords, part);
        if (index >= 0)
            order.append(static_cast<KaLabeling::PredefinedPointPosition>(index));
    }
    return order;
}

QString KaCoreModule::encodePredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order,
                                                    QChar separator)
{
    QStringList words;
    for (KaLabeling::PredefinedPointPosition position : order) {
        const int value = static_cast<int>(position);
        // Values outside the 12 words are left out rather than written as an empty part between
        // two separators.
        if (value >= 0 && value <= 11)
            words.append(QString::fromLatin1(kPositionWords[value]));
    }
    return words.join(separator);
}

// Flags are gathered with OR from an empty set, so the order of the words and repeats make no
// difference and unknown words add nothing. Text without a known word gives no flags, with no
// default put in their place.
KaLabeling::LinePlacementFlags KaCoreModule::decodeKaLabelingLinePlacementFlags(const QString& text, QChar separator)
{
    KaLabeling::LinePlacementFlags flags;
    for (const QString& part : text.split(separator)) {
        for (const auto& entry : kLineFlagWords) {
            if (part == QLatin1String(entry.word))
                flags |= entry.flag;
        }
    }
    return flags;
}

// Words come out in table order, not in the order they were once read: "MapOrientation,OnLine"
// decoded and encoded again with a comma gives "OnLine,MapOrientation". Comparing such texts
// directly can thus show a difference where the flags are equal.
QString KaCoreModule::encodeKaLabelingLiePlacementFlags(KaLabeling::LinePlacementFlags flags, QChar separator)
{
    QStringList words;
    for (const auto& entry : kLineFlagWords) {
        if (flags.testFlag(entry.flag))
            words.append(QString::fromLatin1(entry.word));
    }
    return words.join(separator);
}
