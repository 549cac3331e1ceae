/*
 * Turns the style elements of a KML document into entries of the read context's style sheet. For a
 * plain style, four sub-style readers fill one shared content object, which then goes into the
 * sheet and is kept as lastStyle. A style map adds a copy of the style it points to under its own
 * id, so that target has to be in the sheet before Scan2 runs.
 */
#include "KaKMLObject.h"

namespace KaKML
{
namespace
{
template <typename T>
T* firstOrNewSymbol(KaStyleContext::KaStyleContent& style)
{
    // A symbol of this type already in the style is reused, so a sub-style changes it instead of
    // adding a second one.
    if (T* symbol = style.GetSymbol<T>())
        return symbol;
    auto* symbol = new T();
    style.AddSymbol(symbol);
    return symbol;
}
}

void KaKMLStyle::Scan(Element* element, KaKMLReadContext& context)
{
    KaStyleContext::KaStyleContent style(GetProperty(element, "id"));
    KaKMLIconStyle().ReadSubStyle(FirstChild(element, "iconstyle"), style);
    KaKMLLabelStyle().ReadSubStyle(FirstChild(element, "labelstyle"), style);
    KaKMLLineStyle().ReadSubStyle(FirstChild(element, "linestyle"), style);
    KaKMLPolyStyle().ReadSubStyle(FirstChild(element, "polystyle"), style);
    context.styleSheet->AddStyle(style);
    // Overwritten by each scanned style, so it has to be used before the next Scan.
    context.lastStyle = style;
}

void KaKMLStyleMap::Scan2(Element* element, KaKMLReadContext& context)
{
    // The map shows its "normal" pair; the first pair stands in when none is keyed so.
    Element* chosen = nullptr;
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element || !EqualsNoCase(child->name(), child->name_size(), "pair"))
            continue;
        if (!chosen)
            chosen = child;
        // The key is lowered first, so "Normal" matches too. With the pairs highlight, normal, the
        // first is chosen and then replaced by the second.
        if (ToLower(GetProperty(child, "key")) == "normal") {
            chosen = child;
            break;
        }
    }
    if (!chosen)
        return;
    const std::string url = GetProperty(chosen, "styleurl");
    if (url.empty())
        return;
    // A url that finds no style leaves the map without an entry in the sheet.
    const KaStyleContext::KaStyleContent* found = context.styleSheet->GetStyle(url, true);
    if (!found)
        return;
    // The rename is done on a copy, so the target style keeps its own name.
    KaStyleContext::KaStyleContent mapped(*found);
    mapped.SetName(GetProperty(element, "id"));
    context.styleSheet->AddStyle(mapped);
}

void KaKMLIconStyle::ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style)
{
    if (!element)
        return;
    auto* icon = firstOrNewSymbol<KaStyleContext::KaIconSymbolContent>(style);
    if (Element* iconElement = FirstChild(element, "icon")) {
        std::string href = GetProperty(iconElement, "href");
        if (href.empty())
            href = GetProperty(element, "icon");
        // Only stored: an icon reference is never fetched or opened here.
        if (!href.empty())
            icon->Uri() = href;
    }
    const std::string heading = GetProperty(element, "heading");
    if (!heading.empty())
        icon->Heading() = ParseFloat(heading, 0.0f);
    const std::string scale = GetProperty(element, "scale");
    // Unlike heading, scale and fill are set even when the element lacks them: scale becomes 1 and
    // the fill gets an invalid QColor.
    icon->Scale() = scale.empty() ? 1.0f : ParseFloat(scale, 1.0f);
    const std::string color = GetProperty(element, "color");
    icon->Fill() = KaStyleContext::KaFillContent(color.empty() ? QColor() : ParseColor(color));
}

void KaKMLLabelStyle::ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style)
{
    if (!element)
        return;
    auto* text = firstOrNewSymbol<KaStyleContext::KaTextSymbolContent>(style);
    const std::string color = GetProperty(element, "color");
    if (!color.empty())
        text->Fill() = KaStyleContext::KaFillContent(ParseColor(color));
}

void KaKMLLineStyle::ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style)
{
    if (!element)
        return;
    auto* line = firstOrNewSymbol<KaStyleContext::KaLineSymbolContent>(style);
    const std::string color = GetProperty(element, "color");
    if (!color.empty())
        line->Stroke().value().Color = ParseColor(color);
    // Color and width are independent: an element with only a width of 3 leaves the stroke color
    // as it was.
    const std::string width = GetProperty(element, "width");
    if (!width.empty())
        line->Stroke().value().Width() = ParseFloat(width, 1.0f);
}

void KaKMLPolyStyle::ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style)
{
    if (!element)
        return;
    auto* polygon = firstOrNewSymbol<KaStyleContext::KaPolygonSymbolContent>(style);
    const std::string color = GetProperty(element, "color");
    // Without a color the polygon is opaque blue.
    QColor fill = color.empty() ? QColor(0, 0, 255, 255) : ParseColor(color);
    const std::string fillFlag = GetProperty(element, "fill");
    // Only the alpha changes, so the color's red, green and blue survive. A fill of 0 gives a
    // transparent polygon, and so does 2, while 1 or no fill element keeps the alpha.
    if (!fillFlag.empty() && ParseInt(fillFlag, 1) != 1)
        fill.setAlpha(0);
    polygon->Fill() = KaStyleContext::KaFillContent(fill);
    const std::string outline = GetProperty(element, "outline");
    // An outline of 1 turns the outline on, 0 or 2 turns it off, and a missing element leaves the
    // symbol's own setting.
    if (!outline.empty())
        polygon->Outline() = ParseInt(outline, 0) == 1;
}
}
