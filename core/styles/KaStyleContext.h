#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaPointXY.h"
#include "KaUnitTypes.h"

#include <QColor>
#include <QString>
#include <map>
#include <string>
#include <vector>

class QImage;

// A self-contained style model shaped after the styles of KML 2.2 documents:
// a style sheet of named styles and selectors, each style holding icon, line,
// polygon and text symbols whose properties remember whether they were given
// explicitly. Texts are std::string holding UTF-8. Features of mixed layers
// carry one KaStyleContent by value.
namespace KaStyleContext
{
// A property that remembers whether it was set. Writing through the
// non-const value() marks it set; the const value() only reads.
template <typename T>
class optional
{
public:
    optional(const T& defaultValue = T())
        : m_set(false)
        , m_value(defaultValue)
        , m_default(defaultValue)
    {
    }
    virtual ~optional() = default;

    bool isSet() const { return m_set; }
    void unset()
    {
        m_set = false;
        m_value = m_default;
    }
    T& value()
    {
        m_set = true;
        return m_value;
    }
    const T& value() const { return m_value; }
    const T& get() const { return m_value; }
    const T& defaultValue() const { return m_default; }
    optional& operator=(const T& value)
    {
        m_value = value;
        m_set = true;
        return *this;
    }

private:
    bool m_set;
    T m_value;
    T m_default;
};

// Settings of the style-sheet parsers; none are used.
struct KACOREMODULE_EXPORT KaConfig
{
};

enum E_LINE_CAP_STYLE
{
    LINE_CAP_FLAT = 0,
    LINE_CAP_SQUARE = 1,
    LINE_CAP_ROUND = 2,
};

enum E_LINE_JOIN_STYLE
{
    LINE_JOIN_MITER = 0,
    LINE_JOIN_ROUND = 1,
    LINE_JOIN_BEVEL = 2,
};

enum E_PLACEMENT_TYPE
{
    PLACEMENT_CENTROID = 0,
    PLACEMENT_VERTEX = 1,
    PLACEMENT_INTERVAL = 2,
    PLACEMENT_RANDOM = 3,
};

enum E_BACKDROP_TYPE
{
    BACKDROP_DROP_SHADOW_BOTTOM_RIGHT = 0,
    BACKDROP_DROP_SHADOW_CENTER_RIGHT = 1,
    BACKDROP_DROP_SHADOW_TOP_RIGHT = 2,
    BACKDROP_DROP_SHADOW_BOTTOM_CENTER = 3,
    BACKDROP_DROP_SHADOW_TOP_CENTER = 4,
    BACKDROP_DROP_SHADOW_BOTTOM_LEFT = 5,
    BACKDROP_DROP_SHADOW_CENTER_LEFT = 6,
    BACKDROP_DROP_SHADOW_TOP_LEFT = 7,
    BACKDROP_OUTLINE = 8,
    BACKDROP_NONE = 9,
};

enum E_LAYOUT_TYPE
{
    LAYOUT_LEFT_TO_RIGHT = 0,
    LAYOUT_RIGHT_TO_LEFT = 1,
    LAYOUT_VERTICAL = 2,
};

class KaStyleContent;

// A fill colour.
class KACOREMODULE_EXPORT KaFillContent
{
public:
    KaFillContent();
    KaFillContent(const QColor& color);
    KaFillContent(int red, int green, int blue, int alpha);
    virtual ~KaFillContent() = default;

    QColor Color;

protected:
    void Init();
};

// A stroke: colour, cap, join, width with its unit and dashes.
class KACOREMODULE_EXPORT KaStrokeContent
{
public:
    KaStrokeContent();
    KaStrokeContent(const QColor& color);
    KaStrokeContent(int red, int green, int blue, int alpha);
    virtual ~KaStrokeContent() = default;

    QColor Color;

    optional<E_LINE_CAP_STYLE>& LineCap() { return m_lineCap; }
    const optional<E_LINE_CAP_STYLE>& LineCap() const { return m_lineCap; }
    optional<E_LINE_JOIN_STYLE>& LineJoin() { return m_lineJoin; }
    const optional<E_LINE_JOIN_STYLE>& LineJoin() const { return m_lineJoin; }
    optional<float>& Width() { return m_width; }
    const optional<float>& Width() const { return m_width; }
    optional<KaUnitTypes::RenderUnit>& WidthUnits() { return m_widthUnits; }
    const optional<KaUnitTypes::RenderUnit>& WidthUnits() const { return m_widthUnits; }
    optional<std::vector<unsigned int>>& DashArray() { return m_dashArray; }
    const optional<std::vector<unsigned int>>& DashArray() const { return m_dashArray; }
    optional<unsigned short>& DashOffset() { return m_dashOffset; }
    const optional<unsigned short>& DashOffset() const { return m_dashOffset; }

protected:
    void Init();

private:
    optional<E_LINE_CAP_STYLE> m_lineCap;
    optional<E_LINE_JOIN_STYLE> m_lineJoin;
    optional<float> m_width;
    optional<KaUnitTypes::RenderUnit> m_widthUnits;
    optional<std::vector<unsigned int>> m_dashArray;
    optional<unsigned short> m_dashOffset;
};

// Abstract base of the style's symbols; a symbol lives inside one style.
class KACOREMODULE_EXPORT KaSymbolContent
{
public:
    // A new copy of the most derived object, owned by the caller.
    virtual KaSymbolContent* Clone() const = 0;
    // True when other is of this object's class or a class derived from it.
    virtual bool IsSameKindAs(KaSymbolContent* other) = 0;
    virtual ~KaSymbolContent() = default;

protected:
    // True for an exact match, or when text lower-cased with "_" read as "-"
    // equals name lower-cased.
    static bool Match(const std::string& text, const char* name);
};

class KaIconSymbolContent;

// A symbol drawn at instances (points) of a geometry.
class KACOREMODULE_EXPORT KaInstanceSymbolContent : public KaSymbolContent
{
public:
    KaInstanceSymbolContent();
    KaSymbolContent* Clone() const override;
    bool IsSameKindAs(KaSymbolContent* other) override;

    optional<std::string>& Uri() { return m_uri; }
    const optional<std::string>& Uri() const { return m_uri; }
    optional<float>& Scale() { return m_scale; }
    const optional<float>& Scale() const { return m_scale; }
    optional<E_PLACEMENT_TYPE>& Placement() { return m_placement; }
    const optional<E_PLACEMENT_TYPE>& Placement() const { return m_placement; }
    optional<unsigned int>& RandomSeed() { return m_randomSeed; }
    const optional<unsigned int>& RandomSeed() const { return m_randomSeed; }
    optional<std::map<std::string, std::string>>& UriMap() { return m_uriMap; }
    const optional<std::map<std::string, std::string>>& UriMap() const { return m_uriMap; }
    optional<std::string>& Shape() { return m_shape; }
    const optional<std::string>& Shape() const { return m_shape; }
    optional<int>& Size() { return m_size; }
    const optional<int>& Size() const { return m_size; }

    // This object as an icon symbol, or null.
    const KaIconSymbolContent* AsIconSymbolContent() const;

private:
    optional<std::string> m_uri;
    optional<float> m_scale{1.0f};
    optional<E_PLACEMENT_TYPE> m_placement{PLACEMENT_CENTROID};
    optional<unsigned int> m_randomSeed{0u};
    optional<std::map<std::string, std::string>> m_uriMap;
    optional<std::string> m_shape;
    optional<int> m_size{0};
};

// An icon (picture) at a point; factory name "icon".
class KACOREMODULE_EXPORT KaIconSymbolContent : public KaInstanceSymbolContent
{
public:
    enum E_ALIGNMENT_TYPE
    {
        ALIGN_LEFT_TOP = 0,
        ALIGN_LEFT_CENTER = 1,
        ALIGN_LEFT_BOTTOM = 2,
        ALIGN_CENTER_TOP = 3,
        ALIGN_CENTER_CENTER = 4,
        ALIGN_CENTER_BOTTOM = 5,
        ALIGN_RIGHT_TOP = 6,
        ALIGN_RIGHT_CENTER = 7,
        ALIGN_RIGHT_BOTTOM = 8,
    };

    KaIconSymbolContent();
    KaSymbolContent* Clone() const override;
    bool IsSameKindAs(KaSymbolContent* other) override;

    optional<E_ALIGNMENT_TYPE>& Alignment() { return m_alignment; }
    const optional<E_ALIGNMENT_TYPE>& Alignment() const { return m_alignment; }
    optional<float>& Heading() { return m_heading; }
    const optional<float>& Heading() const { return m_heading; }
    optional<KaFillContent>& Fill() { return m_fill; }
    const optional<KaFillContent>& Fill() const { return m_fill; }

    // The image whatever the index; not owned.
    QImage* GetImage(unsigned int index) const { return m_image; }
    void SetImage(QImage* image) { m_image = image; }

    static void ParseSLD(const KaConfig& config, KaStyleContent& style) {}

private:
    optional<E_ALIGNMENT_TYPE> m_alignment{ALIGN_CENTER_BOTTOM};
    optional<float> m_heading{0.0f};
    optional<KaFillContent> m_fill;
    QImage* m_image = nullptr;
};

// A line; factory name "line".
class KACOREMODULE_EXPORT KaLineSymbolContent : public KaSymbolContent
{
public:
    KaLineSymbolContent();
    KaSymbolContent* Clone() const override;
    bool IsSameKindAs(KaSymbolContent* other) override;

    optional<KaStrokeContent>& Stroke() { return m_stroke; }
    const optional<KaStrokeContent>& Stroke() const { return m_stroke; }
    optional<std::string>& ImageURI() { return m_imageUri; }
    const optional<std::string>& ImageURI() const { return m_imageUri; }

    static void ParseSLD(const KaConfig& config, KaStyleContent& style) {}

private:
    optional<KaStrokeContent> m_stroke;
    optional<std::string> m_imageUri;
};

// A polygon's fill and outline; factory name "polygon".
class KACOREMODULE_EXPORT KaPolygonSymbolContent : public KaSymbolContent
{
public:
    KaPolygonSymbolContent();
    KaSymbolContent* Clone() const override;
    bool IsSameKindAs(KaSymbolContent* other) override;

    optional<KaFillContent>& Fill() { return m_fill; }
    const optional<KaFillContent>& Fill() const { return m_fill; }
    optional<bool>& Outline() { return m_outline; }
    const optional<bool>& Outline() const { return m_outline; }
    optional<KaStrokeContent>& Stroke() { return m_stroke; }
    const optional<KaStrokeContent>& Stroke() const { return m_stroke; }

    static void ParseSLD(const KaConfig& config, KaStyleContent& style) {}

private:
    optional<KaFillContent> m_fill;
    optional<bool> m_outline{true};
    optional<KaStrokeContent> m_stroke;
};

// Label text; the text colour is the fill colour. Factory name "text".
class KACOREMODULE_EXPORT KaTextSymbolContent : public KaSymbolContent
{
public:
    enum E_ALIGNMENT_TYPE
    {
        ALIGN_LEFT_TOP = 0,
        ALIGN_LEFT_CENTER = 1,
        ALIGN_LEFT_BOTTOM = 2,
        ALIGN_CENTER_TOP = 3,
        ALIGN_CENTER_CENTER = 4,
        ALIGN_CENTER_BOTTOM = 5,
        ALIGN_RIGHT_TOP = 6,
        ALIGN_RIGHT_CENTER = 7,
        ALIGN_RIGHT_BOTTOM = 8,
        ALIGN_LEFT_BASE_LINE = 9,
        ALIGN_CENTER_BASE_LINE = 10,
        ALIGN_RIGHT_BASE_LINE = 11,
    };

    KaTextSymbolContent();
    KaSymbolContent* Clone() const override;
    bool IsSameKindAs(KaSymbolContent* other) override;

    optional<KaFillContent>& Fill() { return m_fill; }
    const optional<KaFillContent>& Fill() const { return m_fill; }
    optional<KaStrokeContent>& Halo() { return m_halo; }
    const optional<KaStrokeContent>& Halo() const { return m_halo; }
    optional<float>& HaloOffset() { return m_haloOffset; }
    const optional<float>& HaloOffset() const { return m_haloOffset; }
    optional<E_BACKDROP_TYPE>& HaloBackdropType() { return m_haloBackdrop; }
    const optional<E_BACKDROP_TYPE>& HaloBackdropType() const { return m_haloBackdrop; }
    optional<std::string>& Font() { return m_font; }
    const optional<std::string>& Font() const { return m_font; }
    optional<int>& Size() { return m_size; }
    const optional<int>& Size() const { return m_size; }
    optional<int>& Priority() { return m_priority; }
    const optional<int>& Priority() const { return m_priority; }
    optional<KaPointXY>& PixelOffset() { return m_pixelOffset; }
    const optional<KaPointXY>& PixelOffset() const { return m_pixelOffset; }
    optional<float>& OnScreenRotation() { return m_rotation; }
    const optional<float>& OnScreenRotation() const { return m_rotation; }
    optional<E_ALIGNMENT_TYPE>& Alignment() { return m_alignment; }
    const optional<E_ALIGNMENT_TYPE>& Alignment() const { return m_alignment; }
    optional<E_LAYOUT_TYPE>& Layout() { return m_layout; }
    const optional<E_LAYOUT_TYPE>& Layout() const { return m_layout; }

    static void ParseSLD(const KaConfig& config, KaStyleContent& style) {}

private:
    optional<KaFillContent> m_fill;
    optional<KaStrokeContent> m_halo;
    optional<float> m_haloOffset{0.0625f};
    optional<E_BACKDROP_TYPE> m_haloBackdrop{BACKDROP_OUTLINE};
    optional<std::string> m_font;
    optional<int> m_size{16};
    optional<int> m_priority{0};
    optional<KaPointXY> m_pixelOffset;
    optional<float> m_rotation{0.0f};
    optional<E_ALIGNMENT_TYPE> m_alignment{ALIGN_LEFT_BASE_LINE};
    optional<E_LAYOUT_TYPE> m_layout{LAYOUT_LEFT_TO_RIGHT};
};

// A named style: owns its symbols, at most one per kind.
class KACOREMODULE_EXPORT KaStyleContent
{
public:
    KaStyleContent(const std::string& name = std::string());
    KaStyleContent(const KaStyleContent& other);
    KaStyleContent& operator=(const KaStyleContent& other);
    virtual ~KaStyleContent();

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::vector<KaSymbolContent*>& Symbols() { return m_symbols; }
    const std::vector<KaSymbolContent*>& Symbols() const { return m_symbols; }
    bool Empty() const { return m_symbols.empty(); }

    // Takes the symbol; it replaces the first symbol of the same kind.
    void AddSymbol(KaSymbolContent* symbol);
    void Add(KaSymbolContent* symbol) { AddSymbol(symbol); }
    // Deletes the symbol when it is in the style.
    bool RemoveSymbol(KaSymbolContent* symbol);
    void CopySymbols(const KaStyleContent& other);
    // A copy of this style with the symbols of other added over it.
    KaStyleContent CombineWith(const KaStyleContent& other) const;

    // The style's JSON form.
    bool FromSLD(const QString& text);
    QString ToSLD() const;
    void FromSLD(const KaConfig& config, const std::map<std::string, KaStyleContent>* styles) {}

    // The first symbol of class T, or null.
    template <typename T>
    T* GetSymbol() const
    {
        for (KaSymbolContent* symbol : m_symbols) {
            if (auto* found = dynamic_cast<T*>(symbol))
                return found;
        }
        return nullptr;
    }

private:
    std::string m_name;
    std::vector<KaSymbolContent*> m_symbols;
};

// Picks a style by name.
class KACOREMODULE_EXPORT KaStyleSelector
{
public:
    KaStyleSelector() = default;
    KaStyleSelector(const std::string& name);
    virtual ~KaStyleSelector() = default;

    optional<std::string>& Name() { return m_name; }
    const optional<std::string>& Name() const { return m_name; }
    optional<std::string>& StyleName() { return m_styleName; }
    const optional<std::string>& StyleName() const { return m_styleName; }
    // StyleName when set, else Name.
    std::string GetSelectedStyleName() const;

private:
    optional<std::string> m_name;
    optional<std::string> m_styleName;
};

// The named styles and selectors of one document.
class KACOREMODULE_EXPORT KaStyleSheetContent
{
public:
    class KACOREMODULE_EXPORT Options
    {
    public:
        std::map<std::string, KaStyleContent>& Styles() { return m_styles; }
        const std::map<std::string, KaStyleContent>& Styles() const { return m_styles; }
        std::map<std::string, KaStyleSelector>& Selectors() { return m_selectors; }
        const std::map<std::string, KaStyleSelector>& Selectors() const { return m_selectors; }

    private:
        std::map<std::string, KaStyleContent> m_styles;
        std::map<std::string, KaStyleSelector> m_selectors;
    };

    KaStyleSheetContent();
    // Virtual because Init is: the readers delete a sheet through this class.
    virtual ~KaStyleSheetContent() = default;
    virtual void Init() {}

    // Stores a copy under the style's name, replacing one of that name.
    void AddStyle(const KaStyleContent& style);
    void AddSelector(const KaStyleSelector& selector);
    // The named style (a leading "#" is ignored); else the default style when
    // orDefault, else null. Pointers stay valid until the entry is removed.
    KaStyleContent* GetStyle(const std::string& name, bool orDefault);
    const KaStyleContent* GetStyle(const std::string& name, bool orDefault) const;
    KaStyleContent* GetDefaultStyle();
    const KaStyleContent* GetDefaultStyle() const;
    const KaStyleSelector* GetSelector(const std::string& name) const;
    void RemoveStyle(const std::string& name);
    std::map<std::string, KaStyleContent>& GetStyles() { return m_options.Styles(); }
    std::map<std::string, KaStyleSelector>& GetSelectors() { return m_options.Selectors(); }
    const QString& Uri() const { return m_uri; }
    void AddStylesFromCSS(const std::string& css) {}

private:
    QString m_uri;
    KaStyleContent m_builtInStyle;
    Options m_options;
};

namespace Util
{
// Makes a symbol from its kind name.
class KACOREMODULE_EXPORT SymbolFactory
{
public:
    virtual ~SymbolFactory() = default;
    // A new symbol owned by the caller, or null for another kind name.
    virtual KaSymbolContent* Create(const std::string& name) = 0;
    virtual void ParseSLD(const KaConfig& config, KaStyleContent& style) = 0;
};

template <typename T>
class SimpleSymbolFactory : public SymbolFactory
{
public:
    explicit SimpleSymbolFactory(const std::string& name)
        : m_name(name)
    {
    }
    KaSymbolContent* Create(const std::string& name) override { return name == m_name ? new T : nullptr; }
    void ParseSLD(const KaConfig& config, KaStyleContent& style) override { T::ParseSLD(config, style); }

private:
    std::string m_name;
};

// The factories of the symbol kinds, in registration order. Created once,
// never deleted; factories are added while the library loads.
class KACOREMODULE_EXPORT SymbolRegistry
{
public:
    static SymbolRegistry* Instance();

    void Add(SymbolFactory* factory);
    // The first symbol a factory makes for the name, or null.
    KaSymbolContent* Create(const std::string& name);
    void ParseSLD(const KaConfig& config, KaStyleContent& style) const;

private:
    std::vector<SymbolFactory*> m_factories;
};
}
}
