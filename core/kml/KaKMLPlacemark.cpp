/*
 * Turns a placemark into a feature with a style, a geometry and field values, and keeps the field
 * definition that all features of a read share. The schema scan runs in an earlier pass and gives
 * fields their types; during Build, a data name not yet defined is added as a string field. Build
 * settles the style first, then the geometry, then registers the feature and reads its values, and
 * only at the end gives it the definition. Styles and repeated texts are cached in the read
 * context so that features can share them.
 */
#include "KaFieldDefn.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaKMLObject.h"
#include "KaMultiGeometryFeature.h"
#include <set>

namespace KaKML
{
namespace
{
// Enters each name once with the value 1, meaning not yet handed out. UniqueName needs the
// complete set beforehand to avoid names that come later in the container.
std::map<std::string, int> countNames(const Element* container)
{
    std::map<std::string, int> counts;
    for (Element* child = container->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element)
            counts[GetProperty(child, "name")] = 1;
    }
    return counts;
}

// Field names are UTF-8 like every other text of the file, whatever the
// process locale says.
QString fieldName(const std::string& name)
{
    return QString::fromStdString(name);
}
}

void KaKMLPlacemark::Build(Element* element, KaKMLReadContext& context)
{
    using KaStyleContext::KaLineSymbolContent;
    using KaStyleContext::KaPolygonSymbolContent;
    using KaStyleContext::KaStyleContent;
    const std::string url = GetProperty(element, "styleurl");
    std::shared_ptr<const KaStyleContent> style;
    // Placemarks with the same URL share one style object. A URL that finds no style is cached
    // too, with an empty style, so the sheet is searched once per URL.
    auto cached = context.sharedStyles.find(url);
    if (cached != context.sharedStyles.end()) {
        style = cached->second;
    } else {
        KaStyleContent combined("");
        if (!url.empty()) {
            if (const KaStyleContent* shared = context.styleSheet->GetStyle(url, false))
                combined = combined.CombineWith(*shared);
        }
        style = std::make_shared<const KaStyleContent>(combined);
        context.sharedStyles.emplace(url, style);
    }
    bool ownStyle = false;
    if (Element* inlineStyle = FirstChild(element, "style")) {
        // The handler leaves the style it read in context.lastStyle, which has to be used before
        // another style is scanned.
        KaKMLStyle().Scan(inlineStyle, context);
        style = std::make_shared<const KaStyleContent>(style->CombineWith(context.lastStyle));
        ownStyle = true;
    }

    // The geometries name the default symbols they need; those the style
    // lacks are added to it.
    KaStyleContent defaults("");
    KaKMLGeometry reader;
    reader.ParseGeometryChildren(element, context, defaults);
    std::unique_ptr<KaGeometry> geometry(reader.release());
    // A placemark without a readable geometry yields no feature and is not counted.
    if (!geometry)
        return;
    // Bit 1 stands for a missing line symbol and bit 2 for a missing polygon symbol. If the
    // geometries ask for both and the style has only a line symbol, the result is 2.
    const int missing =
        (defaults.GetSymbol<KaLineSymbolContent>() && !style->GetSymbol<KaLineSymbolContent>() ? 1 : 0)
        | (defaults.GetSymbol<KaPolygonSymbolContent>() && !style->GetSymbol<KaPolygonSymbolContent>() ? 2 : 0);
    if (missing) {
        const auto key = std::make_pair(style.get(), missing);
        // The cache is keyed by the style's address, which is lasting only for the shared styles
        // held by the context. An inline style may be freed and its address reused, so it is
        // neither looked up nor stored.
        auto found = ownStyle ? context.defaultedStyles.end() : context.defaultedStyles.find(key);
        if (found != context.defaultedStyles.end()) {
            style = found->second;
        } else {
            KaStyleContent extra("");
            if (missing & 1)
                extra.AddSymbol(defaults.GetSymbol<KaLineSymbolContent>()->Clone());
            if (missing & 2)
                extra.AddSymbol(defaults.GetSymbol<KaPolygonSymbolContent>()->Clone());
            style = std::make_shared<const KaStyleContent>(style->CombineWith(extra));
            if (!ownStyle)
                context.defaultedStyles.emplace(key, style);
        }
    }

    auto* feature = new KaMultiGeometryFeature(KA_NULL_FID);
    // The unique_ptr gives up the geometry on the next line, so this plain pointer is kept for the
    // envelope below.
    const KaGeometry* shape = geometry.get();
    feature->setGeometryDirectly(geometry.release());
    feature->SetStyleContent(std::move(style));
    // The FID must be set before the insertion into the id map, which uses it as the key.
    feature->setFID(feature->ObjectId());
    context.idIndexMap.insert(feature->FID(), feature);
    ++context.featureCount;
    // An empty geometry has no useful box, so its feature is reachable by id and through its
    // folder but not through the spatial index.
    if (context.spatialIndex && !shape->isEmpty()) {
        const KaRectangle box = shape->envelope();
        const double min[2] = {box.xMin(), box.yMin()};
        const double max[2] = {box.xMax(), box.yMax()};
        context.spatialIndex->Insert(min, max, feature);
    }
    context.folderStack.top()->AsFolder()->AddChild(feature);
    // May add new fields to context.featureDefn, so the definition is handed to the feature only
    // afterwards and includes the fields this placemark brought in.
    ReadFeatureProperties(element, context, feature);
    // The values go into the fields known so far at once, which is far
    // smaller than keeping them by name; fields first met in a later
    // placemark are added to every feature at the end of the read.
    feature->setFeatureDefn(context.featureDefn);
    feature->Flush();
}

// Treats every child element as a field. Several schemas add to one definition: the last id
// becomes its name, while a field defined twice keeps its first type.
void KaKMLSchema::Scan(Element* element, KaKMLReadContext& context)
{
    context.featureDefn.setName(fieldName(GetAttribute(element, "id")));
    std::map<std::string, int> counts = countNames(element);
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        const QString name = fieldName(UniqueName(counts, GetProperty(child, "name")));
        if (!context.featureDefn.contains(name))
            context.featureDefn.addFieldDefn(KaFieldDefn(name, FieldTypeFromName(GetProperty(child, "type")),
                                                         KaFieldSubTypeNone, KaFieldOriginUnknown));
    }
}

// Handles both forms of data, but only the first SchemaData element. A placemark without extended
// data gets no name or description field; those texts stay on the node alone.
void ReadExtendedData(Element* placemark, KaKMLReadContext& context, KaMultiGeometryFeature* feature)
{
    Element* extended = FirstChild(placemark, "extendeddata");
    if (!extended)
        return;
    if (FirstChild(extended, "data"))
        ReadDataFields(placemark, extended, context, feature, false);
    if (Element* schemaData = FirstChild(extended, "schemadata"))
        ReadDataFields(placemark, schemaData, context, feature, true);
}

void ReadDataFields(Element* placemark, Element* container, KaKMLReadContext& context, KaMultiGeometryFeature* feature,
                    bool simpleData)
{
    std::map<std::string, int> counts = countNames(container);
    bool hasName = false;
    bool hasDescription = false;
    for (Element* child = container->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = UniqueName(counts, GetProperty(child, "name"));
        const std::string lowered = ToLower(name);
        // Case is ignored, so a data entry called "NAME" also keeps the placemark's own name from
        // being added as a field.
        hasName = hasName || lowered == "name";
        hasDescription = hasDescription || lowered == "description";
        const QString field = fieldName(name);
        if (!context.featureDefn.contains(field))
            context.featureDefn.addFieldDefn(
                KaFieldDefn(field, KaFieldString, KaFieldSubTypeNone, KaFieldOriginUnknown));
        // The definition decides the type, not the form of the data: the text "12" becomes an
        // integer in a field the schema declared as int, and stays text in a field first met here.
        const KaFieldType type = context.featureDefn.at(field).type();
        std::string text;
        if (!simpleData) {
            text = GetProperty(child, "value");
        } else {
            if (child->value_size() > 0)
                text.assign(child->value(), child->value_size());
            else if (Element* first = child->first_node())
                text.assign(first->value(), first->value_size());
            text = Trim(text);
        }
        feature->AddField(field,
                          type == KaFieldString ? QVariant(SharedText(text, context)) : ValueFromText(text, type));
    }
    if (!hasName && FirstChild(placemark, "name"))
        AddTextField(placemark, "name", context, feature);
    if (!hasDescription && FirstChild(placemark, "description"))
        AddTextField(placemark, "description", context, feature);
}

// For name and description it relies on ReadFeatureProperties having set both on the node already.
void AddTextField(Element* placemark, const char* fieldName, KaKMLReadContext& context, KaMultiGeometryFeature* feature)
{
    const QString field = QString::fromLatin1(fieldName);
    if (!context.featureDefn.contains(field))
        context.featureDefn.addFieldDefn(KaFieldDefn(field, KaFieldString, KaFieldSubTypeNone, KaFieldOriginUnknown));
    // The node already holds the same text: the field shares it.
    if (field == QLatin1String("name"))
        feature->AddField(field, feature->GetName());
    else if (field == QLatin1String("description"))
        feature->AddField(field, feature->GetDescription());
    else
        feature->AddField(field, ValueFromText(GetProperty(placemark, fieldName), KaFieldString));
}

// The count holds 1 for an unused name and afterwards the next suffix to try. Three entries "a"
// become "a", "a2" and "a3"; if the container also has an entry "a2", the second "a" becomes "a3".
// A name missing from counts gives an empty string.
std::string UniqueName(std::map<std::string, int>& counts, const std::string& name)
{
    auto found = counts.find(name);
    if (found == counts.end())
        return std::string();
    if (found->second == 1) {
        found->second = 2;
        return name;
    }
    std::string candidate;
    do {
        candidate = name + std::to_string(found->second++);
    } while (counts.count(candidate));
    return candidate;
}

KaFieldType FieldTypeFromName(const std::string& typeName)
{
    const std::string lowered = ToLower(typeName);
    if (lowered == "float" || lowered == "double")
        return KaFieldReal;
    if (lowered == "bool" || lowered == "int" || lowered == "uint" || lowered == "short" || lowered == "ushort")
        return KaFieldInteger;
    if (lowered == "string")
        return KaFieldString;
    return KaFieldInvalid;
}

// Keyed by the UTF-8 text, so a hit also saves the conversion to QString. Once the limit is
// reached, new texts are converted but not kept.
QString SharedText(const std::string& text, KaKMLReadContext& context)
{
    auto found = context.sharedTexts.find(text);
    if (found != context.sharedTexts.end())
        return found->second;
    const QString value = QString::fromStdString(text);
    // Bounded: a field of unique texts fills it once and then only looks up.
    if (context.sharedTexts.size() < KaKMLReadContext::kSharedTextLimit)
        context.sharedTexts.emplace(text, value);
    return value;
}

// Numeric fields get 0 when the text has no leading number, while a field of an unrecognised type
// gets a null QVariant.
QVariant ValueFromText(const std::string& text, KaFieldType type)
{
    switch (type) {
    case KaFieldInteger:
        return ParseInt(text, 0);
    case KaFieldReal:
        return ParseDouble(text, 0.0);
    case KaFieldString:
        return QString::fromStdString(text);
    default:
        return QVariant();
    }
}
}
