/*
 * Builds geometries from the XML elements of a KML file. ReadGeometryElement() picks a reader by
 * tag name, the reader creates its geometry, and ParseCoordinates() cuts the text into tuples that
 * reach addPoint() one by one. A reader owns its geometry until release() passes it on, so one
 * that is dropped half-way is freed by the destructor. Lines and polygons also leave a default
 * symbol in the style if it has none of their kind.
 */
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaKMLObject.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include <charconv>
#include <cmath>

namespace KaKML
{
namespace
{
// A fixed ASCII set: unlike std::isspace it ignores the locale and accepts negative char values,
// which UTF-8 text can contain.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A coordinate value is a number and nothing else: 7.5km is no longitude.
bool readNumber(const char* first, const char* last, double& value)
{
    // std::from_chars takes no leading plus sign, so it is stepped over. It does read "inf" and
    // "nan", which isfinite() turns away.
    if (first < last && *first == '+')
        ++first;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// Reads longitude, latitude and an optional altitude. Empty fields are not counted, so "10,,20"
// gives (10, 20), and fields after the third are ignored. A bad altitude drops the whole tuple:
// "10,20,abc" gives no point, not a 2-D one.
void parseTuple(const char* first, const char* last, const std::function<void(const KaPoint&)>& callback)
{
    double values[3] = {0.0, 0.0, 0.0};
    bool valid[3] = {false, false, false};
    int count = 0;
    const char* p = first;
    while (p < last && count < 3) {
        const char* end = p;
        while (end < last && *end != ',')
            ++end;
        if (end > p) {
            valid[count] = readNumber(p, end, values[count]);
            ++count;
        }
        p = end + 1;
    }
    if (count < 2 || !valid[0] || !valid[1] || (count == 3 && !valid[2]))
        return;
    KaPoint point(values[0], values[1]);
    if (count == 3)
        point.addZValue(values[2]);
    callback(point);
}

void readRing(Element* boundary, KaPolygon* polygon, bool exterior)
{
    Element* ringElement = FirstChild(boundary, "LinearRing");
    if (!ringElement)
        return;
    KaKMLLinearRing ring;
    ring.ParseGeometry(ringElement);
    KaLinearRing* linearRing = KaLinearRing::cast(ring.geometry);
    if (!linearRing)
        return;
    // The polygon gets the ring next, so the reader must let go of it, or its destructor would
    // delete it as well.
    ring.release();
    // Other programs write rings without repeating the first vertex.
    linearRing->close();
    if (exterior)
        polygon->setExteriorRing(linearRing);
    else
        polygon->addInteriorRing(linearRing);
}

// Must match the names ReadGeometryElement() handles: for a name listed only here it returns null,
// and ParseGeometryChildren() would then lose the geometry read before.
bool isGeometryName(const std::string& lowered)
{
    return lowered == "point" || lowered == "linestring" || lowered == "linearring" || lowered == "gx:latlonquad"
           || lowered == "polygon" || lowered == "multigeometry" || lowered == "model";
}
}

// Relies on the size, not on a closing zero. A space inside a tuple splits it: "10, 20" becomes
// "10," and "20", both dropped for having a single value.
void ParseCoordinates(const char* text, size_t size, const std::function<void(const KaPoint&)>& callback)
{
    const char* p = text;
    const char* last = text + size;
    while (p < last) {
        while (p < last && isSpace(*p))
            ++p;
        const char* end = p;
        while (end < last && !isSpace(*end))
            ++end;
        if (end > p)
            parseTuple(p, end, callback);
        p = end;
    }
}

KaKMLGeometry::~KaKMLGeometry()
{
    delete geometry;
}

KaGeometry* KaKMLGeometry::release()
{
    KaGeometry* taken = geometry;
    geometry = nullptr;
    return taken;
}

void KaKMLGeometry::ParseGeometry(Element* element)
{
    // Subclasses create the geometry before calling this, as addPoint() writes into it without a
    // null check. Without coordinates it stays as created.
    Element* coordinates = FirstChild(element, "coordinates");
    if (!coordinates)
        return;
    auto sink = [this](const KaPoint& point) { addPoint(point); };
    ParseCoordinates(coordinates->value(), coordinates->value_size(), sink);
}

void KaKMLGeometry::ParseGeometryChildren(Element* element, KaKMLReadContext& context,
                                          KaStyleContext::KaStyleContent& style)
{
    // The last geometry child wins and the earlier one is deleted, but a default symbol the
    // earlier one added stays in the style.
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        if (!isGeometryName(ToLower(std::string(child->name(), child->name_size()))))
            continue;
        KaGeometry* read = ReadGeometryElement(child, context, style);
        delete geometry;
        geometry = read;
    }
}

void KaKMLPoint::ParseGeometry(Element* element)
{
    geometry = new KaPoint();
    KaKMLGeometry::ParseGeometry(element);
}

// Each tuple overwrites the one before, so a point with several keeps the last.
void KaKMLPoint::addPoint(const KaPoint& point)
{
    *static_cast<KaPoint*>(geometry) = point;
}

void KaKMLLineString::ParseGeometry(Element* element)
{
    geometry = new KaLineString();
    KaKMLGeometry::ParseGeometry(element);
}

void KaKMLLineString::addPoint(const KaPoint& point)
{
    auto* line = static_cast<KaLineString*>(geometry);
    // One altitude makes the whole line 3-D: the vertices without one stand
    // at 0, instead of the later altitudes being dropped.
    if (point.is3D() && !line->is3D() && line->numPoints() > 0) {
        // For "1,1 2,2 3,3,50" the first two vertices are rebuilt with altitude 0 when the third
        // arrives.
        QVector<KaPoint> points;
        points.reserve(line->numPoints() + 1);
        for (int i = 0; i < line->numPoints(); ++i) {
            points << line->pointN(i);
            points.last().addZValue(0.0);
        }
        line->setPoints(points);
    }
    line->addVertex(point);
}

void KaKMLLineString::AddDefaultSymbol(Element*, KaKMLReadContext&, KaStyleContext::KaStyleContent& style)
{
    // An existing line symbol is kept, so in a collection the first line adds one and later lines
    // find it. The colour equals KaKMLFeatureRenderer::defaultLineColor().
    if (style.GetSymbol<KaStyleContext::KaLineSymbolContent>())
        return;
    auto* line = new KaStyleContext::KaLineSymbolContent();
    line->Stroke().value().Color = QColor(255, 255, 0, 255);
    style.AddSymbol(line);
}

void KaKMLLinearRing::ParseGeometry(Element* element)
{
    geometry = new KaLinearRing();
    KaKMLGeometry::ParseGeometry(element);
}

void KaKMLPolygon::ParseGeometry(Element* element)
{
    auto* polygon = new KaPolygon();
    geometry = polygon;
    // The outer ring is looked up first, so inner boundaries written before it still work. Without
    // an outer boundary the inner ones are not read.
    Element* outer = FirstChild(element, "outerBoundaryIs");
    if (!outer)
        return;
    readRing(outer, polygon, true);
    for (Element* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element
            && EqualsNoCase(child->name(), child->name_size(), "innerBoundaryIs"))
            readRing(child, polygon, false);
    }
}

void KaKMLPolygon::AddDefaultSymbol(Element*, KaKMLReadContext&, KaStyleContext::KaStyleContent& style)
{
    if (style.GetSymbol<KaStyleContext::KaPolygonSymbolContent>())
        return;
    auto* polygon = new KaStyleContext::KaPolygonSymbolContent();
    polygon->Fill().value().Color = QColor(0, 0, 255, 255);
    style.AddSymbol(polygon);
}

void KaKMLModel::ParseGeometry(Element* element)
{
    auto* point = new KaPoint();
    geometry = point;
    // Only the model's position is kept: without a Location the point stays as created, with one
    // it gets an altitude too.
    Element* location = FirstChild(element, "Location");
    if (!location)
        return;
    point->setX(ParseDouble(GetProperty(location, "longitude"), 0.0));
    point->setY(ParseDouble(GetProperty(location, "latitude"), 0.0));
    point->addZValue(ParseDouble(GetProperty(location, "altitude"), 0.0));
}

// The caller owns the result; it is null for a name that is no geometry.
KaGeometry* ReadGeometryElement(Element* element, KaKMLReadContext& context, KaStyleContext::KaStyleContent& style)
{
    const std::string name = ToLower(std::string(element->name(), element->name_size()));
    if (name == "point") {
        KaKMLPoint point;
        point.ParseGeometry(element);
        return point.release();
    }
    if (name == "linestring") {
        KaKMLLineString line;
        line.ParseGeometry(element);
        line.AddDefaultSymbol(element, context, style);
        return line.release();
    }
    if (name == "linearring" || name == "gx:latlonquad") {
        KaKMLLinearRing ring;
        ring.ParseGeometry(element);
        // A quad keeps its four corners as given; a ring is closed.
        if (name == "linearring")
            static_cast<KaLinearRing*>(ring.geometry)->close();
        ring.AddDefaultSymbol(element, context, style);
        return ring.release();
    }
    if (name == "polygon") {
        KaKMLPolygon polygon;
        polygon.ParseGeometry(element);
        polygon.AddDefaultSymbol(element, context, style);
        return polygon.release();
    }
    if (name == "model") {
        KaKMLModel model;
        model.ParseGeometry(element);
        return model.release();
    }
    if (name == "multigeometry") {
        std::unique_ptr<KaGeometry> created(KaGeometryFactory::createGeometry(KaWkbTypes::GeometryCollection));
        KaGeometryCollection* collection = KaGeometryCollection::cast(created.get());
        if (!collection)
            return nullptr;
        for (Element* child = element->first_node(); child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element)
                continue;
            // The recursion lets collections nest. Children that are no geometry return null and
            // are passed over, and all parts share one style.
            if (KaGeometry* part = ReadGeometryElement(child, context, style))
                collection->addGeometry(part);
        }
        return created.release();
    }
    return nullptr;
}
}
