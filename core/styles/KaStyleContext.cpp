/*
 * Holds named styles made of symbols, the sheet that looks them up, and a registry of factories
 * that create symbols by name. A style owns its symbols through raw pointers: AddSymbol takes
 * ownership and replaces a held symbol of the same kind, and copying a style clones each symbol.
 * ToSLD and FromSLD exchange a style with JSON text that has one object per symbol kind. The sheet
 * stores copies of styles under their names and falls back to a default style when asked to. The
 * registry is created on first use and receives its four factories during static initialisation.
 */
#include "KaStyleContext.h"

#include <QAtomicPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <algorithm>

namespace KaStyleContext
{
namespace
{
QJsonValue colorText(const QColor& color)
{
    // Drops the alpha channel, so ToSLD writes it separately as an opacity: QColor(255, 0, 0, 128)
    // becomes "#ff0000" with opacity of about 0.5.
    return color.name(QColor::HexRgb);
}

std::string toLowerAscii(std::string text)
{
    // Only A to Z are changed, whatever the locale, and the bytes of multi-byte UTF-8 characters
    // pass through untouched. The unsigned parameter keeps bytes above 127 from turning negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}
}

// --- Fill and stroke -----------------------------------------------------------

KaFillContent::KaFillContent()
{
    Init();
}

KaFillContent::KaFillContent(const QColor& color)
{
    // Init has to run first: it assigns Color as well and would overwrite the argument if called
    // afterwards.
    Init();
    Color = color;
}

KaFillContent::KaFillContent(int red, int green, int blue, int alpha)
{
    Init();
    Color = QColor(red, green, blue, alpha);
}

void KaFillContent::Init()
{
    Color = QColor(255, 255, 255, 255);
}

KaStrokeContent::KaStrokeContent()
{
    Init();
}

KaStrokeContent::KaStrokeContent(const QColor& color)
{
    // As with the fill, Init comes before the colour; it also gives the cap, join, width and dash
    // fields their starting values.
    Init();
    Color = color;
}

KaStrokeContent::KaStrokeContent(int red, int green, int blue, int alpha)
{
    Init();
    Color = QColor(red, green, blue, alpha);
}

void KaStrokeContent::Init()
{
    Color = QColor(1, 1, 1, 1);
    m_lineCap = optional<E_LINE_CAP_STYLE>(LINE_CAP_FLAT);
    m_lineJoin = optional<E_LINE_JOIN_STYLE>(LINE_JOIN_ROUND);
    m_width = optional<float>(1.0f);
    m_widthUnits = optional<KaUnitTypes::RenderUnit>(KaUnitTypes::RenderPixels);
    m_dashArray = optional<std::vector<unsigned int>>();
    m_dashOffset = optional<unsigned short>(65535);
}

// --- Symbols -------------------------------------------------------------------

bool KaSymbolContent::Match(const std::string& text, const char* name)
{
    if (text == name)
        return true;
    // Only the text has its underscores turned into hyphens; the name is merely lowercased.
    // "Text_Fill" therefore matches the name "text-fill", while a name spelled with an underscore
    // can match only through the exact comparison above.
    std::string normalised = toLowerAscii(text);
    std::replace(normalised.begin(), normalised.end(), '_', '-');
    return normalised == toLowerAscii(name);
}

KaInstanceSymbolContent::KaInstanceSymbolContent() = default;

KaSymbolContent* KaInstanceSymbolContent::Clone() const
{
    // Each symbol class overrides Clone with its own type. A class that merely inherited it would
    // be copied as its base, losing its own fields.
    return new KaInstanceSymbolContent(*this);
}

bool KaInstanceSymbolContent::IsSameKindAs(KaSymbolContent* other)
{
    // A null argument gives false, and an object of a derived class counts as the same kind, since
    // dynamic_cast accepts both cases without error.
    return dynamic_cast<KaInstanceSymbolContent*>(other) != nullptr;
}

const KaIconSymbolContent* KaInstanceSymbolContent::AsIconSymbolContent() const
{
    // Gives null when this object is not an icon, so the result must be tested before use.
    return dynamic_cast<const KaIconSymbolContent*>(this);
}

KaIconSymbolContent::KaIconSymbolContent() = default;

KaSymbolContent* KaIconSymbolContent::Clone() const
{
    return new KaIconSymbolContent(*this);
}

bool KaIconSymbolContent::IsSameKindAs(KaSymbolContent* other)
{
    return dynamic_cast<KaIconSymbolContent*>(other) != nullptr;
}

KaLineSymbolContent::KaLineSymbolContent() = default;

KaSymbolContent* KaLineSymbolContent::Clone() const
{
    return new KaLineSymbolContent(*this);
}

bool KaLineSymbolContent::IsSameKindAs(KaSymbolContent* other)
{
    return dynamic_cast<KaLineSymbolContent*>(other) != nullptr;
}

KaPolygonSymbolContent::KaPolygonSymbolContent() = default;

KaSymbolContent* KaPolygonSymbolContent::Clone() const
{
    return new KaPolygonSymbolContent(*this);
}

bool KaPolygonSymbolContent::IsSameKindAs(KaSymbolContent* other)
{
    return dynamic_cast<KaPolygonSymbolContent*>(other) != nullptr;
}

KaTextSymbolContent::KaTextSymbolContent()
    : m_fill(KaFillContent(1, 1, 1, 1))
    , m_halo(KaStrokeContent(0, 0, 0, 1))
{
}

KaSymbolContent* KaTextSymbolContent::Clone() const
{
    return new KaTextSymbolContent(*this);
}

bool KaTextSymbolContent::IsSameKindAs(KaSymbolContent* other)
{
    return dynamic_cast<KaTextSymbolContent*>(other) != nullptr;
}

// --- Style ---------------------------------------------------------------------

KaStyleContent::KaStyleContent(const std::string& name)
    : m_name(name)
{
}

KaStyleContent::KaStyleContent(const KaStyleContent& other)
    : m_name(other.m_name)
{
    // Clones are needed because both styles delete their symbols; shared pointers would be deleted
    // twice. They are appended directly, as the source list has already been through the
    // replacement check.
    for (const KaSymbolContent* symbol : other.m_symbols)
        m_symbols.push_back(symbol->Clone());
}

KaStyleContent& KaStyleContent::operator=(const KaStyleContent& other)
{
    // Without this test a self-assignment would delete the very symbols it is about to clone.
    if (this == &other)
        return *this;
    m_name = other.m_name;
    for (KaSymbolContent* symbol : m_symbols)
        delete symbol;
    m_symbols.clear();
    for (const KaSymbolContent* symbol : other.m_symbols)
        AddSymbol(symbol->Clone());
    return *this;
}

KaStyleContent::~KaStyleContent()
{
    for (KaSymbolContent* symbol : m_symbols)
        delete symbol;
}

void KaStyleContent::AddSymbol(KaSymbolContent* symbol)
{
    // Ownership passes to the style with this call, so the caller must not delete the symbol. A
    // null is ignored.
    if (!symbol)
        return;
    for (KaSymbolContent*& existing : m_symbols) {
        // Adding a symbol that is already held must do nothing; the kind check below would delete
        // it and then store the dangling pointer.
        if (existing == symbol)
            return;
        // The held symbol is asked, not the new one. The replacement takes over the same position,
        // and pointers to the old symbol become invalid.
        if (existing->IsSameKindAs(symbol)) {
            delete existing;
            existing = symbol;
            return;
        }
    }
    m_symbols.push_back(symbol);
}

bool KaStyleContent::RemoveSymbol(KaSymbolContent* symbol)
{
    // The search compares addresses, so an equal symbol that is a different object is not removed.
    // On success the symbol is deleted and the caller's pointer must not be used again.
    auto found = std::find(m_symbols.begin(), m_symbols.end(), symbol);
    if (!symbol || found == m_symbols.end())
        return false;
    m_symbols.erase(found);
    delete symbol;
    return true;
}

void KaStyleContent::CopySymbols(const KaStyleContent& other)
{
    // Copying from itself would make AddSymbol delete symbols in the list that the loop is still
    // walking.
    if (&other == this)
        return;
    for (const KaSymbolContent* symbol : other.m_symbols)
        AddSymbol(symbol->Clone());
}

KaStyleContent KaStyleContent::CombineWith(const KaStyleContent& other) const
{
    KaStyleContent result(*this);
    // Symbols of the other style win over those of the same kind copied from this one. Neither
    // source is changed, as only clones are added.
    for (const KaSymbolContent* symbol : other.m_symbols)
        result.AddSymbol(symbol->Clone());
    // With symbols on both sides, styles "a" and "b" give the name "a:b". If only the other has
    // symbols its name is used; otherwise the copy keeps this style's name.
    if (!m_symbols.empty() && !other.m_symbols.empty())
        result.m_name = m_name + ":" + other.m_name;
    else if (!other.m_symbols.empty())
        result.m_name = other.m_name;
    return result;
}

QString KaStyleContent::ToSLD() const
{
    if (m_symbols.empty())
        return QString();
    // QJsonObject sorts its keys, so the order of the inserts below does not affect the text.
    QJsonObject root;
    if (const KaTextSymbolContent* text = GetSymbol<KaTextSymbolContent>()) {
        const QColor color = text->Fill().value().Color;
        const KaStrokeContent& halo = text->Halo().value();
        QJsonObject json;
        json.insert(QStringLiteral("ka-type"), QJsonValue::Null);
        json.insert(QStringLiteral("font"), QString::fromStdString(text->Font().value()));
        json.insert(QStringLiteral("style"), QJsonValue::Null);
        json.insert(QStringLiteral("color"), colorText(color));
        json.insert(QStringLiteral("size"), text->Size().value());
        json.insert(QStringLiteral("opacity"), color.alphaF());
        json.insert(QStringLiteral("halo-color"), colorText(halo.Color));
        json.insert(QStringLiteral("halo-width"), double(halo.Width().value()));
        json.insert(QStringLiteral("halo-opacity"), halo.Color.alphaF());
        root.insert(QStringLiteral("text-symbol"), json);
    }
    if (const KaInstanceSymbolContent* point = GetSymbol<KaInstanceSymbolContent>()) {
        QJsonObject json;
        // For the point symbol "ka-type" carries the URI, which FromSLD reads back; the other
        // three objects write null there.
        json.insert(QStringLiteral("ka-type"), QString::fromStdString(point->Uri().value()));
        json.insert(QStringLiteral("shape"), QString::fromStdString(point->Shape().value()));
        json.insert(QStringLiteral("color"), QJsonValue::Null);
        json.insert(QStringLiteral("halo-color"), QJsonValue::Null);
        json.insert(QStringLiteral("opacity"), QJsonValue::Null);
        json.insert(QStringLiteral("offset"), QJsonArray{0, 0});
        root.insert(QStringLiteral("point-symbol"), json);
    }
    if (const KaLineSymbolContent* line = GetSymbol<KaLineSymbolContent>()) {
        const KaStrokeContent& stroke = line->Stroke().value();
        QJsonObject json;
        json.insert(QStringLiteral("ka-type"), QJsonValue::Null);
        json.insert(QStringLiteral("color"), colorText(stroke.Color));
        json.insert(QStringLiteral("opacity"), stroke.Color.alphaF());
        json.insert(QStringLiteral("width"), double(stroke.Width().value()));
        root.insert(QStringLiteral("line-symbol"), json);
    }
    if (const KaPolygonSymbolContent* polygon = GetSymbol<KaPolygonSymbolContent>()) {
        const KaStrokeContent& stroke = polygon->Stroke().value();
        QJsonObject json;
        json.insert(QStringLiteral("ka-type"), QJsonValue::Null);
        json.insert(QStringLiteral("color"), colorText(polygon->Fill().value().Color));
        json.insert(QStringLiteral("outline-color"), colorText(stroke.Color));
        json.insert(QStringLiteral("outline-width"), double(stroke.Width().value()));
        json.insert(QStringLiteral("opacity"), stroke.Color.alphaF());
        root.insert(QStringLiteral("fill-symbol"), json);
    }
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

bool KaStyleContent::FromSLD(const QString& text)
{
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // All checks come before the first change, so text that fails to parse leaves the style as it
    // was.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();

    if (root.contains(QStringLiteral("text-symbol"))) {
        // A value that is not an object reads as an empty one: the symbol is still created, but no
        // field is set.
        const QJsonObject json = root.value(QStringLiteral("text-symbol")).toObject();
        // An existing symbol is updated in place, so fields absent from the JSON keep their values
        // and symbols of kinds not mentioned stay in the style.
        KaTextSymbolContent* symbol = GetSymbol<KaTextSymbolContent>();
        if (!symbol) {
            symbol = new KaTextSymbolContent;
            // The style owns the new symbol from here on, and the pointer stays usable for the
            // assignments below.
            AddSymbol(symbol);
        }
        if (json.contains(QStringLiteral("font")))
            symbol->Font().value() = json.value(QStringLiteral("font")).toString().toStdString();
        // toInt gives 0 for anything but a whole number, so both "12" as a string and 10.5 set the
        // size to 0.
        if (json.contains(QStringLiteral("size")))
            symbol->Size().value() = json.value(QStringLiteral("size")).toInt();
    }
    if (root.contains(QStringLiteral("point-symbol"))) {
        const QJsonObject json = root.value(QStringLiteral("point-symbol")).toObject();
        KaInstanceSymbolContent* symbol = GetSymbol<KaInstanceSymbolContent>();
        if (!symbol) {
            symbol = new KaInstanceSymbolContent;
            AddSymbol(symbol);
        }
        if (json.contains(QStringLiteral("ka-type")))
            symbol->Uri().value() = json.value(QStringLiteral("ka-type")).toString().toStdString();
        if (json.contains(QStringLiteral("shape")))
            symbol->Shape().value() = json.value(QStringLiteral("shape")).toString().toStdString();
    }
    // For lines and fills only the presence of the key counts: it makes sure a symbol of the kind
    // exists, and one already held is left alone.
    if (root.contains(QStringLiteral("line-symbol")) && !GetSymbol<KaLineSymbolContent>())
        AddSymbol(new KaLineSymbolContent);
    if (root.contains(QStringLiteral("fill-symbol")) && !GetSymbol<KaPolygonSymbolContent>())
        AddSymbol(new KaPolygonSymbolContent);
    // Also reached when the object holds none of the four keys; true means the text was a valid
    // JSON object, not that a symbol was added.
    return true;
}

// --- Selectors and style sheets --------------------------------------------------

KaStyleSelector::KaStyleSelector(const std::string& name)
{
    m_name.value() = name;
}

std::string KaStyleSelector::GetSelectedStyleName() const
{
    // A selector without a style name of its own selects the style that bears the selector's name.
    return m_styleName.isSet() ? m_styleName.value() : m_name.value();
}

KaStyleSheetContent::KaStyleSheetContent() = default;

void KaStyleSheetContent::AddStyle(const KaStyleContent& style)
{
    // Stores a deep copy under the style's name, so the caller keeps its own object. A style
    // already stored under that name is overwritten.
    m_options.Styles()[style.GetName()] = style;
}

void KaStyleSheetContent::AddSelector(const KaStyleSelector& selector)
{
    m_options.Selectors()[selector.Name().value()] = selector;
}

KaStyleContent* KaStyleSheetContent::GetStyle(const std::string& name, bool orDefault)
{
    auto found = m_options.Styles().find(name);
    if (found != m_options.Styles().end())
        return &found->second;
    // An exact match wins; only then is one leading "#" removed and the search repeated, so
    // "#roads" finds "roads". A lone "#" is not stripped, because the size must exceed 1.
    if (name.size() > 1 && name[0] == '#')
        return GetStyle(name.substr(1), orDefault);
    return orDefault ? GetDefaultStyle() : nullptr;
}

const KaStyleContent* KaStyleSheetContent::GetStyle(const std::string& name, bool orDefault) const
{
    auto found = m_options.Styles().find(name);
    if (found != m_options.Styles().end())
        return &found->second;
    if (name.size() > 1 && name[0] == '#')
        return GetStyle(name.substr(1), orDefault);
    return orDefault ? GetDefaultStyle() : nullptr;
}

KaStyleContent* KaStyleSheetContent::GetDefaultStyle()
{
    auto& styles = m_options.Styles();
    // The order of preference is the style named "default", then the one with an empty name, then
    // the first entry; an empty sheet gets a new default.
    auto found = styles.find("default");
    if (found != styles.end())
        return &found->second;
    found = styles.find(std::string());
    if (found != styles.end())
        return &found->second;
    if (styles.empty()) {
        // A renamed copy of the built-in style is stored in the sheet, so changes made through the
        // returned pointer leave m_builtInStyle alone. The next call finds this copy under
        // "default".
        KaStyleContent style(m_builtInStyle);
        style.SetName("default");
        return &(styles["default"] = style);
    }
    return &styles.begin()->second;
}

const KaStyleContent* KaStyleSheetContent::GetDefaultStyle() const
{
    const auto& styles = m_options.Styles();
    // A const sheet cannot add an entry. A single style is the default whatever its name; with
    // none, or with several and neither special name, the built-in style itself is returned.
    if (styles.size() == 1)
        return &styles.begin()->second;
    auto found = styles.find("default");
    if (found != styles.end())
        return &found->second;
    found = styles.find(std::string());
    if (found != styles.end())
        return &found->second;
    return &m_builtInStyle;
}

const KaStyleSelector* KaStyleSheetContent::GetSelector(const std::string& name) const
{
    for (const auto& entry : m_options.Selectors()) {
        // The selector's own name is compared, not the map key, and selectors whose name is not
        // set are passed over.
        if (entry.second.Name().isSet() && entry.second.Name().value() == name)
            return &entry.second;
    }
    return nullptr;
}

void KaStyleSheetContent::RemoveStyle(const std::string& name)
{
    // Pointers that GetStyle returned for this style are invalid afterwards. An unknown name
    // changes nothing.
    m_options.Styles().erase(name);
}

// --- Symbol registry ---------------------------------------------------------------

namespace Util
{
SymbolRegistry* SymbolRegistry::Instance()
{
    // Being local to the function, these statics are ready even when Instance is called while
    // other globals are still being initialised, as the registrations below do.
    static QAtomicPointer<SymbolRegistry> instance;
    SymbolRegistry* registry = instance.loadAcquire();
    if (registry)
        return registry;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // Another thread may have created the registry while this one waited for the mutex, hence the
    // second look. The release store pairs with the acquire load, so a thread that sees the
    // pointer also sees a fully constructed object.
    registry = instance.loadAcquire();
    if (!registry) {
        registry = new SymbolRegistry;
        instance.storeRelease(registry);
    }
    return registry;
}

void SymbolRegistry::Add(SymbolFactory* factory)
{
    // The mutex in Instance covers only the creation of the registry, not this list, so factories
    // have to be added before other threads use Create or ParseSLD.
    if (factory)
        m_factories.push_back(factory);
}

KaSymbolContent* SymbolRegistry::Create(const std::string& name)
{
    for (SymbolFactory* factory : m_factories) {
        // The first factory that returns a symbol wins, so registration order decides if two
        // accept the same name. The result is null if none does.
        if (KaSymbolContent* symbol = factory->Create(name))
            return symbol;
    }
    return nullptr;
}

void SymbolRegistry::ParseSLD(const KaConfig& config, KaStyleContent& style) const
{
    // Unlike Create, this does not stop at the first success: every factory sees the config and
    // may add to the same style.
    for (SymbolFactory* factory : m_factories)
        factory->ParseSLD(config, style);
}

namespace
{
// The four kinds are registered when the library is loaded.
const bool g_iconRegistered =
    (SymbolRegistry::Instance()->Add(new SimpleSymbolFactory<KaIconSymbolContent>("icon")), true);
// Add returns nothing, so the comma operator supplies the true that initialises the constant.
// Within this file the definitions run from top to bottom, which registers icon, line, polygon and
// text in that order.
const bool g_lineRegistered =
    (SymbolRegistry::Instance()->Add(new SimpleSymbolFactory<KaLineSymbolContent>("line")), true);
const bool g_polygonRegistered =
    (SymbolRegistry::Instance()->Add(new SimpleSymbolFactory<KaPolygonSymbolContent>("polygon")), true);
const bool g_textRegistered =
    (SymbolRegistry::Instance()->Add(new SimpleSymbolFactory<KaTextSymbolContent>("text")), true);
}
}
}
