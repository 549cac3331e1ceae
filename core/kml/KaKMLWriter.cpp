/*
 * Turns a tree of folders and placemarks into KML text by building a rapidxml document in memory
 * and printing it to a file in one go. Write calls BuildDocument, which makes the kml root and
 * hands the top folder to WriteChildren; that recurses through the folders and passes placemark
 * shapes to WriteGeometry, which recurses through collections. Elements and attributes are created
 * through append and attribute, which clean the text and copy it into the document's own memory.
 * Output order is simply call order, so moving a call moves its element. Writing can change the
 * tree: features may receive a definition and are flushed on the way.
 */
#include "KaKMLWriter.h"
#include "KaFolder.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaMultiGeometryFeature.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <iostream>
#include <iterator>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <string>

namespace KaKML
{
namespace
{
using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

// The UTF-8 text with every character XML 1.0 does not allow (control
// characters other than tab, line feed and carriage return; U+FFFE, U+FFFF)
// put as U+FFFD: a reader refuses a document that holds one, however written.
QByteArray xmlText(const QByteArray& text)
{
    QByteArray out;
    const int n = text.size();
    int kept = 0; // text[kept, i) is still to be copied
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        // U+FFFE is EF BF BE in UTF-8 and U+FFFF is EF BF BF; masking off the lowest bit of the
        // third byte matches both with one comparison.
        const bool nonCharacter = c == 0xEF && i + 2 < n && static_cast<unsigned char>(text.at(i + 1)) == 0xBF
                                  && (static_cast<unsigned char>(text.at(i + 2)) & 0xFE) == 0xBE;
        if (!control && !nonCharacter)
            continue;
        // Copies the good stretch before the bad character, then the replacement. For the bytes
        // 'a', 01, 'b' the loop stops at i = 1, out becomes 'a' plus U+FFFD, kept becomes 2, and
        // the final return adds 'b'.
        out += text.mid(kept, i - kept);
        out += "\xEF\xBF\xBD";
        // A noncharacter takes three bytes: two are skipped here and the third by the loop's own
        // step. A control character is a single byte.
        i += nonCharacter ? 2 : 0;
        kept = i + 1;
    }
    // After any replacement kept is at least 1, so 0 means nothing was replaced and the input can
    // be returned as it is.
    if (kept == 0)
        return text;
    return out + text.mid(kept);
}

// Adds a child element at the end of parent and returns it, so calls can be nested to build a
// path. The name is not copied: rapidxml keeps the pointer, so it must outlive the document, as
// the string literals used here do.
Node* append(Document& document, Node* parent, const char* name, const QByteArray& raw = QByteArray())
{
    const QByteArray text = xmlText(raw);
    // The value is copied into the document's pool because text dies with this call while the node
    // lives on. Empty text gives no value at all, which prints as an element without content.
    const char* value = text.isEmpty() ? nullptr : document.allocate_string(text.constData(), size_t(text.size()));
    Node* node = document.allocate_node(rapidxml::node_element, name, value, 0, size_t(text.size()));
    parent->append_node(node);
    return node;
}

// The name is kept by pointer as in append, and only the value is copied. Markup characters need
// no escaping here, since rapidxml escapes them when printing.
void attribute(Document& document, Node* node, const char* name, const QByteArray& raw)
{
    const QByteArray value = xmlText(raw);
    // For an empty value the size is 0, which makes rapidxml measure up to the terminating zero
    // that QByteArray supplies, so the attribute is written with an empty value.
    const char* copy = document.allocate_string(value.constData(), size_t(value.size()));
    node->append_attribute(document.allocate_attribute(name, copy, 0, size_t(value.size())));
}

// Fixed six decimals with a point, whatever the process locale.
QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 6);
}

// Coordinates keep every digit a double holds (six decimals moved points by
// up to 5 cm and put small values on 0), still without an exponent.
QByteArray coordinate(double value)
{
    return QByteArray::number(value, 'f', QLocale::FloatingPointShortest);
}

// One KML coordinate tuple, without spaces because a space separates tuples. x comes first, where
// KML expects the longitude; nothing is reprojected. The point (13.4, 52.5) gives "13.4,52.5", and
// with z = 30 "13.4,52.5,30".
QByteArray tuple(const KaPoint& point)
{
    QByteArray text = coordinate(point.x()) + ',' + coordinate(point.y());
    if (point.is3D())
        text += ',' + coordinate(point.z());
    return text;
}

// Tuples each followed by a space: (1, 2) and (3, 4) give "1,2 3,4 ". A line without points gives
// empty text, and so an empty coordinates element.
QByteArray lineCoordinates(const KaLineString* line)
{
    QByteArray text;
    for (int i = 0; i < line->numPoints(); ++i)
        text += tuple(line->pointN(i)) + ' ';
    return text;
}

void writeRing(Document& document, Node* polygon, const char* boundary, const KaLineString* ring)
{
    Node* linearRing = append(document, append(document, polygon, boundary), "LinearRing");
    append(document, linearRing, "coordinates", lineCoordinates(ring));
}

// Writes at most one Style, with a part for each kind of symbol the style holds. The parts too
// follow the schema's order: IconStyle, LabelStyle, LineStyle, PolyStyle.
void writeStyle(Document& document, Node* placemark, const KaStyleContext::KaStyleContent& style)
{
    using namespace KaStyleContext;
    if (style.Empty())
        return;
    Node* element = append(document, placemark, "Style");
    // Children in the order of the KML 2.2 schema: color, scale, Icon.
    if (const auto* icon = style.GetSymbol<KaIconSymbolContent>()) {
        Node* iconStyle = append(document, element, "IconStyle");
        append(document, iconStyle, "color", KaKMLWriter::FormatColor(icon->Fill().get().Color).toLatin1());
        append(document, iconStyle, "scale", number(icon->Scale().get()));
        Node* iconElement = append(document, iconStyle, "Icon");
        append(document, iconElement, "href", QByteArray::fromStdString(icon->Uri().get()));
    }
    if (const auto* text = style.GetSymbol<KaTextSymbolContent>()) {
        Node* labelStyle = append(document, element, "LabelStyle");
        append(document, labelStyle, "color", KaKMLWriter::FormatColor(text->Fill().get().Color).toLatin1());
    }
    if (const auto* line = style.GetSymbol<KaLineSymbolContent>()) {
        Node* lineStyle = append(document, element, "LineStyle");
        append(document, lineStyle, "color", KaKMLWriter::FormatColor(line->Stroke().get().Color).toLatin1());
        append(document, lineStyle, "width", number(line->Stroke().get().Width().get()));
    }
    if (const auto* polygon = style.GetSymbol<KaPolygonSymbolContent>()) {
        Node* polyStyle = append(document, element, "PolyStyle");
        append(document, polyStyle, "color", KaKMLWriter::FormatColor(polygon->Fill().get().Color).toLatin1());
    }
}

// Shared by the Schema's id and the schemaUrl that refers to it, so that both spell the name
// alike.
QByteArray schemaId(const KaFeatureDefn& defn)
{
    return defn.name().toUtf8();
}
}

// KML orders a colour as alpha, blue, green, red, the reverse of the usual RGB. Each part is
// padded to two hex digits: opaque red 255, green 128, blue 0 gives "ff0080ff".
QString KaKMLWriter::FormatColor(const QColor& color)
{
    return QStringLiteral("%1%2%3%4")
        .arg(color.alpha(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.red(), 2, 16, QLatin1Char('0'));
}

bool KaKMLWriter::Write(const QString& path, KaKMLWriteContext& context) const
{
    Document document;
    BuildDocument(context, document);
    std::string text;
    rapidxml::print(std::back_inserter(text), document, 0);
    // The path is used as given; a failed write leaves an existing file alone.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit puts it in place of the target. The checks
    // short-circuit, so commit is not reached after a failed open or a short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit()) {
        std::cerr << "Failed to open file: " << path.toStdString() << std::endl;
        return false;
    }
    return true;
}

void KaKMLWriter::BuildDocument(KaKMLWriteContext& context, Document& document) const
{
    Node* declaration = document.allocate_node(rapidxml::node_declaration);
    attribute(document, declaration, "version", "1.0");
    attribute(document, declaration, "encoding", "UTF-8");
    document.append_node(declaration);
    Node* kml = append(document, &document, "kml");
    attribute(document, kml, "xmlns", "http://www.opengis.net/kml/2.2");
    attribute(document, kml, "xmlns:gx", "http://www.google.com/kml/ext/2.2");
    attribute(document, kml, "xmlns:kml", "http://www.opengis.net/kml/2.2");
    attribute(document, kml, "xmlns:atom", "http://www.w3.org/2005/Atom");
    context.elementStack.push_back(kml);
    KaNode* top = context.nodeStack.empty() ? nullptr : context.nodeStack.back();
    // Without a folder on top the document keeps just its declaration and an empty kml element,
    // which Write still saves as a success.
    if (!top || !top->AsFolder())
        return;
    WriteChildren(top->AsFolder(), kml, context.featureDefn, document);
}

// Writes the children of folder, not folder itself, depth first and in tree order. Within an
// element the order is name, visibility, description, then Schema and children for a folder, or
// style, data and geometry for a placemark.
void KaKMLWriter::WriteChildren(KaFolder* folder, Node* parent, const KaFeatureDefn& defn, Document& document) const
{
    for (KaNode* child : folder->children()) {
        KaFolder* childFolder = child->AsFolder();
        const bool isDocument = childFolder && childFolder->FolderType() == KaFolder::E_FOLDER_DOCUMENT;
        Node* element = append(document, parent, childFolder ? (isDocument ? "Document" : "Folder") : "Placemark");
        // An empty name or description is left out: read back, the element
        // alone would add a field the tree did not have, and a second write
        // would differ from the first.
        if (!child->GetName().isEmpty())
            append(document, element, "name", child->GetName().toUtf8());
        // A hidden node stays hidden when read back.
        if (child->GetNodeMask() == 0)
            append(document, element, "visibility", "0");
        if (!child->GetDescription().isEmpty())
            append(document, element, "description", child->GetDescription().toUtf8());
        if (childFolder) {
            if (isDocument) {
                // Schema belongs to Document elements in KML, so plain folders get none. Each
                // Document in the tree repeats the same definition.
                Node* schema = append(document, element, "Schema");
                if (!defn.name().isEmpty())
                    attribute(document, schema, "id", schemaId(defn));
                for (int i = 0; i < defn.count(); ++i) {
                    const KaFieldDefn field = defn.at(i);
                    Node* simpleField = append(document, schema, "SimpleField");
                    attribute(document, simpleField, "name", field.name().toUtf8());
                    // Types other than integer and real are declared as string.
                    attribute(document, simpleField, "type",
                              field.type() == KaFieldInteger ? "int"
                              : field.type() == KaFieldReal  ? "double"
                                                             : "string");
                }
            }
            WriteChildren(childFolder, element, defn, document);
            continue;
        }
        KaMultiGeometryFeature* feature = child->AsFeature();
        // A child that is neither folder nor feature stays a Placemark with the parts written so
        // far.
        if (!feature)
            continue;
        writeStyle(document, element, feature->GetStyleContent());
        // A feature fresh from the reader still holds its values pending.
        if (!feature->hasFeatureDefn())
            feature->setFeatureDefn(defn);
        // Must come before the attributes are read below, or values still pending would be missed.
        feature->Flush();
        // A null value is left out: read back it stays null instead of
        // becoming 0 or an empty text.
        bool hasValue = false;
        // Stops at the first value that is not null; a feature with nulls alone gets no
        // ExtendedData.
        for (int i = 0; i < feature->fieldCount() && !hasValue; ++i)
            hasValue = !feature->attribute(i).isNull();
        if (hasValue) {
            Node* schemaData = append(document, append(document, element, "ExtendedData"), "SchemaData");
            const KaFeatureDefn* own = feature->defnRef();
            // The reference uses the feature's own definition while Schema uses the one passed in,
            // so the link resolves when both have the same name.
            if (own && !own->name().isEmpty())
                attribute(document, schemaData, "schemaUrl", '#' + schemaId(*own));
            for (int i = 0; i < feature->fieldCount(); ++i) {
                const QVariant value = feature->attribute(i);
                if (value.isNull())
                    continue;
                // An empty text that is not null still gets its element, which keeps it apart from
                // a null.
                Node* simpleData = append(document, schemaData, "SimpleData", value.toString().toUtf8());
                attribute(document, simpleData, "name", own ? own->at(i).name().toUtf8() : QByteArray());
            }
        }
        // An empty geometry is written as an element without coordinates,
        // which reads back as the same empty geometry: the placemark stays.
        if (feature->hasGeometry())
            WriteGeometry(element, feature->geometry(), document);
    }
}

void KaKMLWriter::WriteGeometry(Node* parent, const KaGeometry* geometry, Document& document) const
{
    if (!geometry)
        return;
    // Multi-points, -lines and -polygons are collections too.
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(geometry)) {
        // Nested collections become nested MultiGeometry elements, and an empty collection leaves
        // an empty one.
        Node* multi = append(document, parent, "MultiGeometry");
        for (int i = 0; i < collection->numGeometries(); ++i)
            WriteGeometry(multi, collection->geometryN(i), document);
        return;
    }
    // A geometry that is none of the three types below writes nothing.
    if (const auto* point = dynamic_cast<const KaPoint*>(geometry)) {
        append(document, append(document, parent, "Point"), "coordinates",
               point->isEmpty() ? QByteArray() : tuple(*point));
    } else if (const auto* line = dynamic_cast<const KaLineString*>(geometry)) {
        append(document, append(document, parent, "LineString"), "coordinates", lineCoordinates(line));
    } else if (const auto* polygon = dynamic_cast<const KaPolygon*>(geometry)) {
        Node* element = append(document, parent, "Polygon");
        // The outer boundary goes before the inner ones, as the schema orders them. A polygon
        // without an exterior ring or holes becomes an empty Polygon element.
        if (polygon->exteriorRing())
            writeRing(document, element, "outerBoundaryIs", polygon->exteriorRing());
        for (int i = 0; i < polygon->numInteriorRing(); ++i)
            writeRing(document, element, "innerBoundaryIs", polygon->interiorRing(i));
    }
}
}
