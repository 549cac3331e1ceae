#pragma once
#include "KaFolder.h"
#include "KaKMLReader.h"
#include <rapidxml/rapidxml.hpp>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <string>
class KaGeometry;
class KaMultiGeometryFeature;
class KaPoint;
// The element handlers of the KML reader. Each handler is made for one
// element and one pass, runs one operation and is dropped: all state of a
// read lives in the read context.
namespace KaKML
{
using Element = rapidxml::xml_node<char>;

// KML 2.2 Object, the abstract base of every element: one handler per pass.
struct KaKMLObject
{
    virtual ~KaKMLObject() = default;
    virtual void Scan(Element*, KaKMLReadContext&) {}
    virtual void Scan2(Element*, KaKMLReadContext&) {}
    virtual void ReadFeatureProperties(Element*, KaKMLReadContext&, KaNode*) {}
    virtual void Build(Element*, KaKMLReadContext&) {}
};

// KML 2.2 Feature: the styles, style maps and properties every feature element carries.
struct KaKMLFeature : KaKMLObject
{
    void Scan(Element* element, KaKMLReadContext& context) override;
    void Scan2(Element* element, KaKMLReadContext& context) override;
    void ReadFeatureProperties(Element* element, KaKMLReadContext& context, KaNode* node) override;
};

// KML 2.2 Container: a feature holding features, read into a folder of its own.
struct KaKMLContainer : KaKMLFeature
{
    void Scan(Element* element, KaKMLReadContext& context) override;
    void Scan2(Element* element, KaKMLReadContext& context) override;
    void Build(Element* element, KaKMLReadContext& context) override;
    virtual KaFolder::E_FOLDER_TYPE folderType() const = 0;
};

// KML 2.2 Document: a container that also holds the schemas of its features.
struct KaKMLDocument : KaKMLContainer
{
    void Scan(Element* element, KaKMLReadContext& context) override;
    KaFolder::E_FOLDER_TYPE folderType() const override { return KaFolder::E_FOLDER_DOCUMENT; }
};

// KML 2.2 Folder.
struct KaKMLFolder : KaKMLContainer
{
    KaFolder::E_FOLDER_TYPE folderType() const override { return KaFolder::E_FOLDER_FOLDER; }
};

// KML 2.2 Placemark: one feature with its geometry, style and data.
struct KaKMLPlacemark : KaKMLFeature
{
    void Build(Element* element, KaKMLReadContext& context) override;
};

// KML 2.2 Overlay: a feature element whose styles are read; its image is not.
struct KaKMLOverlay : KaKMLFeature
{
};
// KML 2.2 GroundOverlay.
struct KaKMLGroundOverlay : KaKMLOverlay
{
};
// KML 2.2 PhotoOverlay.
struct KaKMLPhotoOverlay : KaKMLOverlay
{
};
// KML 2.2 ScreenOverlay.
struct KaKMLScreenOverlay : KaKMLOverlay
{
};
// KML 2.2 NetworkLink. Never followed: a link is only a reference.
struct KaKMLNetworkLink : KaKMLObject
{
};
// KML 2.2 NetworkLinkControl: nothing of it is read.
struct KaKMLNetworkLinkControl : KaKMLObject
{
};

// KML 2.2 Schema: the typed fields of the features' schema data.
struct KaKMLSchema : KaKMLObject
{
    void Scan(Element* element, KaKMLReadContext& context) override;
};

// KML 2.2 StyleSelector, the base of styles and style maps.
struct KaKMLStyleSelector : KaKMLObject
{
};
// KML 2.2 Style: read into the style sheet under its id.
struct KaKMLStyle : KaKMLStyleSelector
{
    void Scan(Element* element, KaKMLReadContext& context) override;
};
// KML 2.2 StyleMap: read after the styles it names.
struct KaKMLStyleMap : KaKMLStyleSelector
{
    void Scan2(Element* element, KaKMLReadContext& context) override;
};

// KML 2.2 SubStyle: one part of a style, read into the style being built.
struct KaKMLSubStyle : KaKMLObject
{
    virtual void ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style) = 0;
};
// KML 2.2 IconStyle.
struct KaKMLIconStyle : KaKMLSubStyle
{
    void ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style) override;
};
// KML 2.2 LabelStyle.
struct KaKMLLabelStyle : KaKMLSubStyle
{
    void ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style) override;
};
// KML 2.2 LineStyle.
struct KaKMLLineStyle : KaKMLSubStyle
{
    void ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style) override;
};
// KML 2.2 PolyStyle.
struct KaKMLPolyStyle : KaKMLSubStyle
{
    void ReadSubStyle(Element* element, KaStyleContext::KaStyleContent& style) override;
};

// KML 2.2 Geometry. Geometry element objects hold the geometry they read
// until the caller takes it (release); they never free a taken geometry.
struct KaKMLGeometry : KaKMLObject
{
    ~KaKMLGeometry() override;
    virtual void ParseGeometry(Element* element);
    virtual void AddDefaultSymbol(Element*, KaKMLReadContext&, KaStyleContext::KaStyleContent&) {}
    void ParseGeometryChildren(Element* element, KaKMLReadContext& context, KaStyleContext::KaStyleContent& style);
    KaGeometry* release();
    // The vertex sink of the base coordinate reading.
    virtual void addPoint(const KaPoint&) {}

    KaGeometry* geometry = nullptr;
};
// KML 2.2 Point.
struct KaKMLPoint : KaKMLGeometry
{
    void ParseGeometry(Element* element) override;
    void addPoint(const KaPoint& point) override;
};
// KML 2.2 LineString.
struct KaKMLLineString : KaKMLGeometry
{
    void ParseGeometry(Element* element) override;
    void AddDefaultSymbol(Element*, KaKMLReadContext&, KaStyleContext::KaStyleContent& style) override;
    void addPoint(const KaPoint& point) override;
};
// KML 2.2 LinearRing.
struct KaKMLLinearRing : KaKMLLineString
{
    void ParseGeometry(Element* element) override;
};
// KML 2.2 Polygon: an outer boundary and any inner ones.
struct KaKMLPolygon : KaKMLGeometry
{
    void ParseGeometry(Element* element) override;
    void AddDefaultSymbol(Element*, KaKMLReadContext&, KaStyleContext::KaStyleContent& style) override;
};
// KML 2.2 MultiGeometry.
struct KaKMLMultiGeometry : KaKMLGeometry
{
};
// KML 2.2 Model: read as the point of its Location.
struct KaKMLModel : KaKMLGeometry
{
    void ParseGeometry(Element* element) override;
};

// The KML 2.2 kml element, the document's root: hands each pass to its features.
struct KaKMLRoot
{
    virtual ~KaKMLRoot() = default;
    virtual void Scan(Element* element, KaKMLReadContext& context);
    virtual void Scan2(Element* element, KaKMLReadContext& context);
    virtual void Build(Element* element, KaKMLReadContext& context);
};

// The handler of a feature element, matched by its exact name; null for others.
std::unique_ptr<KaKMLObject> CreateObject(const std::string& name);
KaGeometry* ReadGeometryElement(Element* element, KaKMLReadContext& context, KaStyleContext::KaStyleContent& style);
// One tuple per white-space separated part; tuples whose x or y is not a
// number are skipped rather than placed at (0, 0).
void ParseCoordinates(const char* text, size_t size, const std::function<void(const KaPoint&)>& callback);

std::string GetAttribute(const Element* element, const char* name);
std::string GetProperty(const Element* element, const char* name);
std::string Trim(const std::string& text);
std::string ToLower(const std::string& text);
bool EqualsNoCase(const char* a, size_t aSize, const char* b);
Element* FirstChild(const Element* element, const char* name);
// Stream-extraction reading in the C locale: the leading number, else the default.
float ParseFloat(const std::string& text, float defaultValue);
double ParseDouble(const std::string& text, double defaultValue);
int ParseInt(const std::string& text, int defaultValue);
QColor ParseColor(const std::string& text);

std::string UniqueName(std::map<std::string, int>& counts, const std::string& name);
// The field type of a SimpleField type name; KaFieldInvalid for others.
KaFieldType FieldTypeFromName(const std::string& typeName);
QVariant ValueFromText(const std::string& text, KaFieldType type);
// The text as a QString that shares its data with earlier equal texts:
// repeated values (categories, states) are then stored once.
QString SharedText(const std::string& text, KaKMLReadContext& context);
void ReadDataFields(Element* placemark, Element* container, KaKMLReadContext& context, KaMultiGeometryFeature* feature,
                    bool simpleData);
void AddTextField(Element* placemark, const char* fieldName, KaKMLReadContext& context,
                  KaMultiGeometryFeature* feature);
void ReadExtendedData(Element* placemark, KaKMLReadContext& context, KaMultiGeometryFeature* feature);
}
