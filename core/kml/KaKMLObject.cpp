/*
 * Walks the parsed element tree once per pass, making a temporary handler for each recognised
 * child; containers repeat this for their own children, so the recursion follows the nesting of
 * the elements. Scan gathers styles and schemas, Scan2 the style maps that name those styles, and
 * Build makes folders and features from both, so the passes have to run in that order. What one
 * pass finds reaches the next through the read context, whose folder stack holds the parent of
 * whatever is being built. The text and number helpers do not depend on the process locale.
 */
#include "KaKMLObject.h"
#include "KaFolder.h"
#include "KaMultiGeometryFeature.h"
#include <charconv>
#include <cmath>
#include <cstring>

namespace KaKML
{
namespace
{
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n' || c == '\r';
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through unaltered.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Skips leading white space and a plus sign that stream extraction would accept.
const char* numberStart(const char* first, const char* last)
{
    while (first < last && isXmlSpace(*first))
        ++first;
    // std::from_chars takes a minus sign but no plus. The plus of "+-5" stays in place so that the
    // text fails to parse instead of being read as -5.
    if (first < last && *first == '+' && first + 1 < last && *(first + 1) != '-')
        ++first;
    return first;
}

template <typename Fn>
void forEachChildElement(const Element* element, Fn fn)
{
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element)
            fn(child);
    }
}

// The member pointer still calls virtually, so each handler runs its own override of the pass. A
// child without a handler is skipped with everything below it.
void dispatch(Element* element, KaKMLReadContext& context, void (KaKMLObject::*pass)(Element*, KaKMLReadContext&))
{
    forEachChildElement(element, [&](Element* child) {
        std::string name(child->name(), child->name_size());
        // Only a Document reads its schemas, before its children.
        if (name == "Schema")
            return;
        std::unique_ptr<KaKMLObject> handler = CreateObject(name);
        if (handler)
            ((*handler).*pass)(child, context);
    });
}
}

bool EqualsNoCase(const char* a, size_t aSize, const char* b)
{
    // rapidxml gives names with a length and may leave them unterminated, so only b is measured
    // with strlen.
    size_t bSize = std::strlen(b);
    if (aSize != bSize)
        return false;
    for (size_t i = 0; i < aSize; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

Element* FirstChild(const Element* element, const char* name)
{
    if (!element)
        return nullptr;
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element && EqualsNoCase(child->name(), child->name_size(), name))
            return child;
    }
    return nullptr;
}

std::string GetAttribute(const Element* element, const char* name)
{
    for (auto* attribute = element->first_attribute(); attribute; attribute = attribute->next_attribute()) {
        if (EqualsNoCase(attribute->name(), attribute->name_size(), name))
            return std::string(attribute->value(), attribute->value_size());
    }
    return std::string();
}

// Looks for an attribute first and then for a child element, ignoring case in both. An empty
// attribute counts as absent, and only text taken from a child is trimmed. The element must not be
// null.
std::string GetProperty(const Element* element, const char* name)
{
    std::string value = GetAttribute(element, name);
    if (!value.empty())
        return value;
    Element* child = FirstChild(element, name);
    if (!child)
        return std::string();
    // rapidxml copies plain text into the element's own value, but a CDATA section exists only as
    // a child node, so an empty value falls back to the first child.
    if (child->value_size() > 0)
        value.assign(child->value(), child->value_size());
    else if (Element* first = child->first_node())
        value.assign(first->value(), first->value_size());
    return value.empty() ? value : Trim(value);
}

std::string Trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isXmlSpace(text[first]))
        ++first;
    while (last > first && isXmlSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string ToLower(const std::string& text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = lowerAscii(c);
    return lowered;
}

// Text after the number is ignored: "12.5 m" gives 12.5. Empty text, a number out of range, and
// "inf" or "nan", which from_chars accepts, give the default.
double ParseDouble(const std::string& text, double defaultValue)
{
    const char* last = text.data() + text.size();
    const char* first = numberStart(text.data(), last);
    double value = 0.0;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return defaultValue;
    return value;
}

float ParseFloat(const std::string& text, float defaultValue)
{
    // NaN can mark failure here because ParseDouble rejects non-finite numbers and so returns NaN
    // only as the default passed in.
    double value = ParseDouble(text, std::nan(""));
    return std::isnan(value) ? defaultValue : float(value);
}

// Stops at the first character that is not a digit, so "3.7" gives 3; a value too large for an int
// gives the default.
int ParseInt(const std::string& text, int defaultValue)
{
    const char* last = text.data() + text.size();
    const char* first = numberStart(text.data(), last);
    int value = 0;
    auto result = std::from_chars(first, last, value, 10);
    return result.ec == std::errc() ? value : defaultValue;
}

QColor ParseColor(const std::string& text)
{
    std::string trimmed = Trim(text);
    quint32 abgr = 0;
    auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), abgr, 16);
    if (result.ec != std::errc())
        abgr = 0;
    // The digits run alpha, blue, green, red, so red is the lowest byte: "7f0000ff" gives red 255,
    // green 0, blue 0 and alpha 127. Text that does not parse gives 0, a fully transparent black.
    return QColor(int(abgr & 0xFF), int((abgr >> 8) & 0xFF), int((abgr >> 16) & 0xFF), int((abgr >> 24) & 0xFF));
}

std::unique_ptr<KaKMLObject> CreateObject(const std::string& name)
{
    if (name == "Document")
        return std::make_unique<KaKMLDocument>();
    if (name == "Folder")
        return std::make_unique<KaKMLFolder>();
    if (name == "Placemark")
        return std::make_unique<KaKMLPlacemark>();
    if (name == "GroundOverlay")
        return std::make_unique<KaKMLGroundOverlay>();
    if (name == "PhotoOverlay")
        return std::make_unique<KaKMLPhotoOverlay>();
    if (name == "ScreenOverlay")
        return std::make_unique<KaKMLScreenOverlay>();
    if (name == "NetworkLink")
        return std::make_unique<KaKMLNetworkLink>();
    if (name == "Schema")
        return std::make_unique<KaKMLSchema>();
    return nullptr;
}

// Reads direct children only; styles of nested features are reached when the dispatch comes to
// those features.
void KaKMLFeature::Scan(Element* element, KaKMLReadContext& context)
{
    forEachChildElement(element, [&](Element* child) {
        if (EqualsNoCase(child->name(), child->name_size(), "style"))
            KaKMLStyle().Scan(child, context);
    });
}

void KaKMLFeature::Scan2(Element* element, KaKMLReadContext& context)
{
    forEachChildElement(element, [&](Element* child) {
        if (EqualsNoCase(child->name(), child->name_size(), "stylemap"))
            KaKMLStyleMap().Scan2(child, context);
    });
}

void KaKMLFeature::ReadFeatureProperties(Element* element, KaKMLReadContext& context, KaNode* node)
{
    if (!node)
        return;
    const std::string visibility = GetProperty(element, "visibility");
    const std::string lowered = ToLower(visibility);
    // Any other visibility text, or none, leaves the node's mask as it was.
    if (visibility == "1" || lowered == "true")
        node->SetNodeMask(0xFFFFFFFFu);
    else if (visibility == "0" || lowered == "false")
        node->SetNodeMask(0);
    node->SetName(QString::fromStdString(GetProperty(element, "name")));
    node->SetDescription(QString::fromStdString(GetProperty(element, "description")));
    // Has to follow SetName and SetDescription, since the extended data may copy both texts back
    // from the node into fields.
    if (KaMultiGeometryFeature* feature = node->AsFeature())
        ReadExtendedData(element, context, feature);
}

void KaKMLContainer::Scan(Element* element, KaKMLReadContext& context)
{
    KaKMLFeature::Scan(element, context);
    dispatch(element, context, &KaKMLObject::Scan);
}

void KaKMLContainer::Scan2(Element* element, KaKMLReadContext& context)
{
    KaKMLFeature::Scan2(element, context);
    dispatch(element, context, &KaKMLObject::Scan2);
}

// The stack must already hold a folder, which becomes the parent. The new folder stays on top only
// while its children are built, so each push needs its pop or later siblings would land inside it.
void KaKMLContainer::Build(Element* element, KaKMLReadContext& context)
{
    auto* folder = new KaFolder();
    folder->SetFolderType(folderType());
    ++context.folderCount;
    context.folderStack.top()->AsFolder()->AddChild(folder);
    context.folderStack.push(folder);
    ReadFeatureProperties(element, context, folder);
    dispatch(element, context, &KaKMLObject::Build);
    context.folderStack.pop();
}

// Does not go through KaKMLContainer::Scan, which would visit the children before the schemas:
// this document's fields are to be defined ahead of those of nested documents.
void KaKMLDocument::Scan(Element* element, KaKMLReadContext& context)
{
    KaKMLFeature::Scan(element, context);
    forEachChildElement(element, [&](Element* child) {
        if (EqualsNoCase(child->name(), child->name_size(), "schema"))
            KaKMLSchema().Scan(child, context);
    });
    dispatch(element, context, &KaKMLObject::Scan);
}

// Only dispatches: styles placed directly under the root element are not read, because they have
// no handler in CreateObject.
void KaKMLRoot::Scan(Element* element, KaKMLReadContext& context)
{
    dispatch(element, context, &KaKMLObject::Scan);
}

void KaKMLRoot::Scan2(Element* element, KaKMLReadContext& context)
{
    dispatch(element, context, &KaKMLObject::Scan2);
}

void KaKMLRoot::Build(Element* element, KaKMLReadContext& context)
{
    dispatch(element, context, &KaKMLObject::Build);
}
}
