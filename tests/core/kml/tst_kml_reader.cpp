/*
 * Checks what the reader makes of KML held in memory: the folder and feature tree, texts,
 * geometries, styles, attributes, encodings and the spatial index. Each test builds its own
 * document, passes it to readBytes() and looks into the object it returns: features() and
 * rootFolder() for the tree, context for counters, the id map and the field definition, styles for
 * shared styles by id. Table-driven tests pair a _data slot, which Qt Test calls first, with a
 * slot that runs once per row. No state is carried from one test to the next.
 */
#include "KaGeometry.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KmlTestUtil.h"
#include <QTextCodec>
#include <QTest>

#include <cmath>

using namespace KmlTest;
using namespace KaStyleContext;

// The reader against small documents that pin down each rule of KML reading.
class TestKmlReader : public QObject
{
    Q_OBJECT
private slots:
    void treeAndProperties();
    void texts_data();
    void texts();
    void featureElementsMatchExactNames();
    void coordinates_data();
    void coordinates();
    void polygonRings();
    void multiGeometryAndDefaultSymbols();
    void colours_data();
    void colours();
    void styles();
    void extendedData();
    void schemaFields();
    void encodings_data();
    void encodings();
    void prefixedAndOddRoots_data();
    void prefixedAndOddRoots();
    void spatialIndex();
};

void TestKmlReader::treeAndProperties()
{
    // The values checked below follow from this document: D holds the Folder F1 with an unnamed
    // Folder inside, then three more placemarks, and D2 is empty. Of the four placemarks, nogeom
    // has no geometry and yields no feature.
    auto read =
        readBytes(kml("<Document><name>D</name>"
                      "<Folder><name> F1 </name><visibility>0</visibility>"
                      "<Folder><Placemark name=\"A\"><name>B</name><Point><coordinates>1,2</coordinates></Point>"
                      "</Placemark></Folder></Folder>"
                      "<Placemark name=\"\"><name>C</name><visibility>TRUE</visibility>"
                      "<description>\n  <![CDATA[<b>bold</b> text]]>\n</description>"
                      "<Point><coordinates>3,4</coordinates></Point></Placemark>"
                      "<Placemark><name>nogeom</name></Placemark>"
                      "<Placemark><visibility>yes</visibility><Point><coordinates>5,6</coordinates></Point></Placemark>"
                      "</Document><Document><name>D2</name></Document>"));
    QVERIFY(read->ok);
    KaFolder* root = read->rootFolder();
    QCOMPARE(root->FolderType(), KaFolder::E_FOLDER_ROOT);
    QCOMPARE(root->childCount(), 2);
    KaFolder* document = root->childAt(0)->AsFolder();
    QCOMPARE(document->FolderType(), KaFolder::E_FOLDER_DOCUMENT);
    QCOMPARE(document->GetName(), QStringLiteral("D"));
    QCOMPARE(root->childAt(1)->GetName(), QStringLiteral("D2"));
    KaFolder* outer = document->childAt(0)->AsFolder();
    QCOMPARE(outer->FolderType(), KaFolder::E_FOLDER_FOLDER);
    QCOMPARE(outer->GetName(), QStringLiteral("F1"));
    // Visibility 0 clears the whole node mask, while the unknown word yes in the last placemark
    // leaves all bits set.
    QCOMPARE(outer->GetNodeMask(), 0u);
    // Two Documents and two Folders make 4; the root folder is not counted.
    QCOMPARE(read->context.folderCount, 4);
    QCOMPARE(read->context.featureCount, 3);

    const auto features = read->features();
    QCOMPARE(features.size(), 3);
    // The name attribute wins over the name element, so A and not B. An empty attribute does not
    // count: the next feature takes C from its element.
    QCOMPARE(features[0]->GetName(), QStringLiteral("A"));
    QCOMPARE(features[0]->GetParent(), outer->childAt(0)->AsFolder());
    QCOMPARE(features[1]->GetName(), QStringLiteral("C"));
    // The line breaks and blanks around the CDATA section are trimmed; the tags inside it come
    // through as text.
    QCOMPARE(features[1]->GetDescription(), QStringLiteral("<b>bold</b> text"));
    QCOMPARE(features[2]->GetNodeMask(), 0xFFFFFFFFu);
    for (KaMultiGeometryFeature* feature : features) {
        QCOMPARE(feature->FID(), feature->ObjectId());
        QCOMPARE(read->context.idIndexMap.value(feature->FID()), static_cast<KaNode*>(feature));
    }
}

// Names and descriptions read as XML gives them: line ends made LF, comments
// and processing instructions left out without cutting the text.
void TestKmlReader::texts_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedDescription");
    QTest::newRow("CR LF") << QByteArray("a") << QByteArray("First line\r\nsecond line\r\n\r\nthird") << "a"
                           << "First line\nsecond line\n\nthird";
    // The CR between a and b becomes LF and stays, while the one at the end of x is trimmed away
    // with other outer white space.
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("x\r") << "a\nb"
                             << "x";
    QTest::newRow("CR LF in CDATA") << QByteArray("a") << QByteArray("<![CDATA[<p>one</p>\r\n<p>two</p>]]>") << "a"
                                    << "<p>one</p>\n<p>two</p>";
    // XML turns a literal CR into LF but leaves one written as a character reference alone, so a
    // reader that replaced CR after parsing would fail here.
    QTest::newRow("character reference keeps CR") << QByteArray("a&#13;b") << QByteArray("d") << "a\rb"
                                                  << "d";
    // A processing instruction splits the text into pieces that must be joined again: x and z give
    // xz, and the instruction at the end adds nothing.
    QTest::newRow("processing instruction")
        << QByteArray("before<?pi data?>after") << QByteArray("x<?y?>z<?w?>") << "beforeafter"
        << "xz";
    QTest::newRow("comment") << QByteArray("before<!-- c -->after") << QByteArray("d") << "beforeafter"
                             << "d";
}

void TestKmlReader::texts()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, description);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedDescription);
    auto read = readBytes(kml("<Placemark><name>" + name + "</name><description>" + description
                              + "</description><Point><coordinates>1,2</coordinates></Point></Placemark>"));
    QVERIFY2(read->ok, qPrintable(read->context.errorString));
    const auto features = read->features();
    QCOMPARE(features.size(), 1);
    QCOMPARE(features[0]->GetName(), expectedName);
    QCOMPARE(features[0]->GetDescription(), expectedDescription);
}

void TestKmlReader::featureElementsMatchExactNames()
{
    // Feature element names are matched with case, so folder and PLACEMARK are not Folder and
    // Placemark. The Placemark inside folder is spelled right but is lost with its parent, and no
    // feature is counted.
    auto read = readBytes(
        kml("<Document><folder><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>"
            "</folder><PLACEMARK><Point><coordinates>1,2</coordinates></Point></PLACEMARK>"
            "<NetworkLink><Style id=\"n\"/><Link><href>http://127.0.0.1:9/x.kml</href></Link></NetworkLink>"
            "<GroundOverlay><Style id=\"g\"/><Icon><href>http://127.0.0.1:9/x.png</href></Icon></GroundOverlay>"
            "</Document>"));
    QVERIFY(read->ok);
    QCOMPARE(read->context.featureCount, 0);
    QCOMPARE(read->rootFolder()->childAt(0)->AsFolder()->childCount(), 0);
    // Neither element makes a node in the tree, yet they treat a Style differently: the one inside
    // NetworkLink is not registered, the one inside GroundOverlay is.
    QVERIFY(!read->styles->GetStyle("n", false));
    QVERIFY(read->styles->GetStyle("g", false));
}

void TestKmlReader::coordinates_data()
{
    // The wkt column holds the text that vertexText() builds: the values of a vertex split by
    // blanks, the vertices by commas, and no type name.
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<QString>("wkt");
    // One height makes the whole geometry carry z, and vertices without one get 0, so 3,4 becomes
    // 3 4 0. In the next row the height turns up at the second vertex, and the first one still has
    // to get its 0.
    QTest::newRow("z on first") << QByteArray("<LineString><coordinates>1,2,10 3,4</coordinates></LineString>")
                                << QStringLiteral("1 2 10,3 4 0");
    QTest::newRow("z on a later vertex") << QByteArray(
        "<LineString><coordinates>1,2 3,4,5 6,7</coordinates></LineString>")
                                         << QStringLiteral("1 2 0,3 4 5,6 7 0");
    QTest::newRow("z on a later ring vertex")
        << QByteArray("<LinearRing><coordinates>0,0 1,0,7 1,1</coordinates></LinearRing>")
        << QStringLiteral("0 0 0,1 0 7,1 1 0,0 0 0");
    QTest::newRow("fourth value ignored")
        << QByteArray("<Point><coordinates>1,2,3,4</coordinates></Point>") << QStringLiteral("1 2 3");
    // Blanks end a tuple, so "1," and "2" are two tuples with one value each. A tuple needs at
    // least x and y, and both are dropped.
    QTest::newRow("blank after comma") << QByteArray("<LineString><coordinates>1, 2 5,6</coordinates></LineString>")
                                       << QStringLiteral("5 6");
    // Empty parts between commas do not count as values: ",1,,2," leaves 1 and 2, a full tuple.
    QTest::newRow("empty parts") << QByteArray("<LineString><coordinates>,1,,2, 3,4</coordinates></LineString>")
                                 << QStringLiteral("1 2,3 4");
    QTest::newRow("tabs and newlines") << QByteArray(
        "<LineString><coordinates>\n\t1,2\t\t3,4\n   5,6\r\n</coordinates></LineString>")
                                       << QStringLiteral("1 2,3 4,5 6");
    // A point keeps the last of several tuples. The upper-case tag is accepted too, whereas the
    // names of feature elements must match exactly.
    QTest::newRow("last point wins") << QByteArray("<POINT><coordinates>1,2 3,4</coordinates></POINT>")
                                     << QStringLiteral("3 4");
    // One unreadable value drops its whole tuple. A sign and an exponent are allowed: +5,6.5e1
    // gives 5 and 65.
    QTest::newRow("non-numeric skipped") << QByteArray(
        "<LineString><coordinates>a,2 1,b 3,4 +5,6.5e1</coordinates></LineString>")
                                         << QStringLiteral("3 4,5 65");
    QTest::newRow("model location") << QByteArray("<Model><Location><longitude>7.5</longitude><latitude>8</latitude>"
                                                  "<altitude>9</altitude></Location></Model>")
                                    << QStringLiteral("7.5 8 9");
    // Four corners stay four vertices; the closing vertex that a LinearRing gets must not be added
    // to this element.
    QTest::newRow("latlonquad not closed")
        << QByteArray("<gx:LatLonQuad><coordinates>0,0 1,0 1,1 0,1</coordinates></gx:LatLonQuad>")
        << QStringLiteral("0 0,1 0,1 1,0 1");
    // A comment or a CDATA section does not cut the text in two.
    QTest::newRow("comment inside") << QByteArray(
        "<LineString><coordinates>1,2 <!-- 9,9 --> 3,4</coordinates></LineString>")
                                    << QStringLiteral("1 2,3 4");
    QTest::newRow("cdata inside") << QByteArray(
        "<LineString><coordinates>1,2 <![CDATA[3,4]]> 5,6</coordinates></LineString>")
                                  << QStringLiteral("1 2,3 4,5 6");
    QTest::newRow("ring closed") << QByteArray("<LinearRing><coordinates>0,0 1,0 1,1</coordinates></LinearRing>")
                                 << QStringLiteral("0 0,1 0,1 1,0 0");
    // A value with anything after its number makes its tuple invalid.
    QTest::newRow("units after numbers") << QByteArray(
        "<LineString><coordinates>7.5km,8.5 1,2 3,4,5m 6,7e 8,9</coordinates></LineString>")
                                         << QStringLiteral("1 2,8 9");
}

namespace
{
// Walks the vertices with nextVertex(), whose position is kept in id from call to call, so id must
// start fresh and live outside the loop. By default arg() prints a double with six significant
// digits, enough for the table's short values; longer ones would be rounded.
QString vertexText(const KaGeometry* geometry)
{
    QStringList out;
    KaVertexId id;
    KaPoint vertex;
    while (geometry->nextVertex(id, vertex)) {
        QString text = QStringLiteral("%1 %2").arg(vertex.x()).arg(vertex.y());
        // A vertex without height holds NaN in z. Leaving it out lets a row tell a flat geometry
        // from one whose z is 0.
        if (!std::isnan(vertex.z()))
            text += QStringLiteral(" %1").arg(vertex.z());
        out << text;
    }
    return out.join(QLatin1Char(','));
}
}

void TestKmlReader::coordinates()
{
    QFETCH(QByteArray, geometry);
    QFETCH(QString, wkt);
    auto read = readBytes(kml("<Placemark>" + geometry + "</Placemark>"));
    QVERIFY(read->ok);
    const auto features = read->features();
    QCOMPARE(features.size(), 1);
    QCOMPARE(vertexText(features[0]->geometry()), wkt);
}

void TestKmlReader::polygonRings()
{
    auto read = readBytes(kml("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 10,0 10,10 0,10"
                              "</coordinates></LinearRing></outerBoundaryIs>"
                              "<innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing>"
                              "</innerBoundaryIs><innerBoundaryIs/></Polygon></Placemark>"
                              "<Placemark><Polygon><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1"
                              "</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>"));
    const auto features = read->features();
    QCOMPARE(features.size(), 2);
    auto* polygon = dynamic_cast<const KaPolygon*>(features[0]->geometry());
    QVERIFY(polygon);
    // The text gives four tuples and leaves the ring open; the fifth point is the first one
    // repeated to close it.
    QCOMPARE(polygon->exteriorRing()->numPoints(), 5);
    QVERIFY(polygon->exteriorRing()->isClosed());
    // The empty innerBoundaryIs adds no ring.
    QCOMPARE(polygon->numInteriorRing(), 1);
    // A hole without an outer ring is not taken as the outline: the feature is built, but its
    // geometry is empty.
    QVERIFY(features[1]->geometry()->isEmpty());
}

void TestKmlReader::multiGeometryAndDefaultSymbols()
{
    auto read =
        readBytes(kml("<Document><Style id=\"red\"><LineStyle><color>ff0000ff</color></LineStyle></Style>"
                      "<Placemark><styleUrl>#red</styleUrl><MultiGeometry>"
                      "<LineString><coordinates>0,0 1,1</coordinates></LineString>"
                      "<MultiGeometry><Point><coordinates>5,5</coordinates></Point>"
                      "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
                      "</LinearRing></outerBoundaryIs></Polygon></MultiGeometry><Bogus/></MultiGeometry></Placemark>"
                      "</Document>"));
    const auto features = read->features();
    QCOMPARE(features.size(), 1);
    QCOMPARE(int(features[0]->geometry()->wkbType()), int(KaWkbTypes::GeometryCollection));
    auto* collection = KaGeometryCollection::cast(features[0]->geometry());
    // The nesting is kept and not flattened: the outer collection holds the line and the inner
    // collection, the inner one the point and the polygon. Bogus adds nothing.
    QCOMPARE(collection->numGeometries(), 2);
    QCOMPARE(KaGeometryCollection::cast(collection->geometryN(1))->numGeometries(), 2);
    const KaStyleContent& style = features[0]->GetStyleContent();
    // The shared style gives the line its red. It has no PolyStyle, so the polygon, though nested,
    // brings a default symbol with blue fill; for the point no icon symbol is added.
    QCOMPARE(style.GetSymbol<KaLineSymbolContent>()->Stroke().get().Color, QColor(255, 0, 0));
    QCOMPARE(style.GetSymbol<KaPolygonSymbolContent>()->Fill().get().Color, QColor(0, 0, 255));
    QVERIFY(!style.GetSymbol<KaIconSymbolContent>());
}

void TestKmlReader::colours_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QColor>("colour");
    // Colour text runs alpha, blue, green, red. So ff0000ff is opaque red and not blue, and
    // 7f00ff00 in the next row is green with alpha 127.
    QTest::newRow("opaque red") << QByteArray("ff0000ff") << QColor(255, 0, 0, 255);
    QTest::newRow("half green") << QByteArray("7f00ff00") << QColor(0, 255, 0, 127);
    // With a leading # the text is not read as a colour. The result is still a valid QColor with
    // all channels 0, which QCOMPARE tells apart from an invalid one.
    QTest::newRow("hash") << QByteArray("#ff0000ff") << QColor(0, 0, 0, 0);
}

void TestKmlReader::colours()
{
    QFETCH(QByteArray, text);
    QFETCH(QColor, colour);
    auto read = readBytes(
        kml("<Document><Style id=\"s\"><LineStyle><color>" + text + "</color></LineStyle></Style></Document>"));
    const KaStyleContent* style = read->styles->GetStyle("s", false);
    QVERIFY(style);
    QCOMPARE(style->GetSymbol<KaLineSymbolContent>()->Stroke().get().Color, colour);
}

void TestKmlReader::styles()
{
    // The order of the elements matters here: the StyleMap comes before the styles it names,
    // highlight comes before normal, and id s1 is given twice. A link can therefore be resolved
    // only after the styles that follow it are known.
    auto read =
        readBytes(kml("<Document>"
                      "<StyleMap id=\"map\"><Pair><key>highlight</key><styleUrl>#hi</styleUrl></Pair>"
                      "<Pair><key>normal</key><styleUrl>#s1</styleUrl></Pair></StyleMap>"
                      "<Style id=\"s1\"><IconStyle><Icon><href>a.png</href></Icon><color>ff00ff00</color></IconStyle>"
                      "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle>"
                      "<PolyStyle><color>ff00ff00</color><fill>0</fill><outline>1</outline></PolyStyle></Style>"
                      "<Style "
                      "id=\"hi\"><IconStyle><scale>2.5km</scale><Icon>b.png</Icon></IconStyle><PolyStyle><outline>2</"
                      "outline></PolyStyle></Style>"
                      "<Style id=\"s1\"><IconStyle><Icon><href>c.png</href></Icon><heading>45</heading></IconStyle>"
                      "<LineStyle><color>ff0000ff</color></LineStyle><PolyStyle/></Style>"
                      "<Placemark><styleUrl>map</styleUrl><Style><LineStyle><color>ffff0000</color></LineStyle></Style>"
                      "<LineString><coordinates>0,0 1,1</coordinates></LineString></Placemark>"
                      "</Document>"));
    QVERIFY(read->ok);
    const KaStyleContent* s1 = read->styles->GetStyle("#s1", false);
    QVERIFY(s1);
    const auto* icon = s1->GetSymbol<KaIconSymbolContent>();
    // The later s1 replaces the earlier one as a whole. The first one's green icon colour is gone,
    // leaving a fill that is set but has an invalid colour, and the empty PolyStyle gives the
    // default blue instead of the first one's green.
    QCOMPARE(icon->Uri().get(), std::string("c.png"));
    QCOMPARE(icon->Heading().get(), 45.0f);
    QCOMPARE(icon->Scale().get(), 1.0f);
    QVERIFY(icon->Fill().isSet());
    QVERIFY(!icon->Fill().get().Color.isValid());
    QCOMPARE(s1->GetSymbol<KaPolygonSymbolContent>()->Fill().get().Color, QColor(0, 0, 255, 255));

    const KaStyleContent* hi = read->styles->GetStyle("hi", false);
    QCOMPARE(hi->GetSymbol<KaIconSymbolContent>()->Uri().get(), std::string("b.png"));
    // A number in a style may be followed by other text, so 2.5km reads as 2.5; in coordinates the
    // same text would drop the tuple.
    QCOMPARE(hi->GetSymbol<KaIconSymbolContent>()->Scale().get(), 2.5f);
    // An outline of 1 is on, as checked further down; the value 2 counts as off.
    QCOMPARE(hi->GetSymbol<KaPolygonSymbolContent>()->Outline().get(), false);

    // The map takes the normal pair even when the highlight pair comes first.
    const KaStyleContent* mapped = read->styles->GetStyle("map", false);
    QVERIFY(mapped);
    QCOMPARE(mapped->GetSymbol<KaIconSymbolContent>()->Uri().get(), std::string("c.png"));

    const auto features = read->features();
    QCOMPARE(features.size(), 1);
    const KaStyleContent& style = features[0]->GetStyleContent();
    // The inline Style replaces just the line symbol, ffff0000 being opaque blue. Icon and polygon
    // symbols still come from s1 by way of map, which the styleUrl names without a leading #.
    QCOMPARE(style.GetSymbol<KaLineSymbolContent>()->Stroke().get().Color, QColor(0, 0, 255));
    QCOMPARE(style.GetSymbol<KaIconSymbolContent>()->Uri().get(), std::string("c.png"));
    QVERIFY(style.GetSymbol<KaPolygonSymbolContent>());

    auto first =
        readBytes(kml("<Document><Style id=\"s\"><PolyStyle><color>ff00ff00</color><fill>0</fill>"
                      "<outline>1</outline></PolyStyle><LineStyle><width>2.5</width></LineStyle></Style></Document>"));
    const KaStyleContent* s = first->styles->GetStyle("s", false);
    // A fill of 0 keeps the colour and sets its alpha to 0, so ff00ff00 becomes green with alpha
    // 0.
    QCOMPARE(s->GetSymbol<KaPolygonSymbolContent>()->Fill().get().Color, QColor(0, 255, 0, 0));
    QCOMPARE(s->GetSymbol<KaPolygonSymbolContent>()->Outline().get(), true);
    QCOMPARE(s->GetSymbol<KaLineSymbolContent>()->Stroke().get().Width().get(), 2.5f);
}

void TestKmlReader::extendedData()
{
    auto read = readBytes(kml("<Document><Placemark><name>P</name><description>d</description>"
                              "<ExtendedData><Data name=\"a\"><value>12</value></Data>"
                              "<Data name=\"street\"><value> Main Street </value></Data>"
                              "<Data name=\"x\"><value>1</value></Data><Data name=\"x\"><value>2</value></Data>"
                              "<Data name=\"x\"><value>3</value></Data><Data name=\"Name\"><value>own</value></Data>"
                              "<Data name=\"名称\"><value>北京</value></Data>"
                              "</ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark>"
                              "<Placemark><name>Q</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
                              "</Document>"));
    const auto features = read->features();
    QCOMPARE(features.size(), 2);
    const QStringList names = read->context.featureDefn.names();
    // Repeats of x get a number, x2 and x3, so no value overwrites another. The Data called Name
    // takes the place of the placemark's own name field, which is why no separate name is listed,
    // while description is added at the end.
    QCOMPARE(names, QStringList({"a", "street", "x", "x2", "x3", "Name", QStringLiteral("名称"), "description"}));
    KaMultiGeometryFeature* p = features[0];
    QCOMPARE(p->attribute(QStringLiteral("a")), QVariant(QStringLiteral("12")));
    QCOMPARE(p->attribute(QStringLiteral("street")).toString(), QStringLiteral("Main Street"));
    QCOMPARE(p->attribute(QStringLiteral("x3")).toString(), QStringLiteral("3"));
    QCOMPARE(p->attribute(QStringLiteral("Name")).toString(), QStringLiteral("own"));
    QCOMPARE(p->attribute(QStringLiteral("description")).toString(), QStringLiteral("d"));
    QCOMPARE(p->attribute(QStringLiteral("名称")).toString(), QStringLiteral("北京"));
    // Q has no ExtendedData; the field exists in the definition shared by the features and reads
    // as null for it.
    QVERIFY(features[1]->attribute(QStringLiteral("a")).isNull());
}

void TestKmlReader::schemaFields()
{
    auto read =
        readBytes(kml("<Document><Schema id=\"A\"><SimpleField name=\"n\" type=\"int\"/></Schema>"
                      "<Schema id=\"S\"><SimpleField name=\"r\" type=\"double\"/>"
                      "<SimpleField name=\"l\" type=\"long\"/></Schema>"
                      "<Folder><Schema id=\"F\"><SimpleField name=\"ignored\" type=\"string\"/></Schema></Folder>"
                      "<Placemark><name>P</name><ExtendedData><SchemaData schemaUrl=\"#S\">"
                      "<SimpleData name=\"n\"> 42abc </SimpleData><SimpleData name=\"r\">2.5</SimpleData>"
                      "<SimpleData name=\"l\">7</SimpleData></SchemaData></ExtendedData>"
                      "<Point><coordinates>1,2</coordinates></Point></Placemark></Document>"));
    const KaFeatureDefn& defn = read->context.featureDefn;
    QCOMPARE(defn.name(), QStringLiteral("S"));
    // The fields of both Document schemas go into one definition: n from A, r and l from S, then
    // the added name field. The schema inside the Folder is left out, so its field does not
    // appear.
    QCOMPARE(defn.names(), QStringList({"n", "r", "l", "name"}));
    QCOMPARE(int(defn.at(QStringLiteral("n")).type()), int(KaFieldInteger));
    QCOMPARE(int(defn.at(QStringLiteral("r")).type()), int(KaFieldReal));
    // The type long is not mapped and leaves the field with an invalid type, though the field
    // itself stays in the list.
    QCOMPARE(int(defn.at(QStringLiteral("l")).type()), int(KaFieldInvalid));
    // For an empty list value(0) gives a null pointer, which QVERIFY can report, where indexing
    // would be out of range.
    KaMultiGeometryFeature* feature = read->features().value(0);
    QVERIFY(feature);
    // The integer field turns " 42abc " into 42: outer blanks and the text after the digits are
    // ignored.
    QCOMPARE(feature->attribute(QStringLiteral("n")), QVariant(42));
    QCOMPARE(feature->attribute(QStringLiteral("r")).toDouble(), 2.5);
    QCOMPARE(feature->attribute(QStringLiteral("name")).toString(), QStringLiteral("P"));
}

void TestKmlReader::encodings_data()
{
    // The first column says how the bytes are written, the second what the XML declaration claims.
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("declared");
    QTest::newRow("utf-8") << QByteArray("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("gbk declared gb2312") << QByteArray("GBK") << QByteArray("gb2312");
    QTest::newRow("gb18030") << QByteArray("GB18030") << QByteArray("GB18030");
    // UTF-8-BOM is not a codec name; encodings() looks for it and puts the three bytes in front
    // itself.
    QTest::newRow("utf-8 with bom") << QByteArray("UTF-8-BOM") << QByteArray("UTF-8");
    // Saved as UTF-8 by an editor that kept the old declaration.
    QTest::newRow("utf-8 declared gb2312") << QByteArray("UTF-8") << QByteArray("gb2312");
}

void TestKmlReader::encodings()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, declared);
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><kml><Placemark><name>北京市</name>"
                                        "<ExtendedData><Data name=\"区县\"><value>朝阳区</value></Data></ExtendedData>"
                                        "<Point><coordinates>116.4,39.9</coordinates></Point></Placemark></kml>")
                             .arg(QString::fromLatin1(declared));
    QByteArray bytes;
    if (encoding == "UTF-8-BOM")
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    else
        bytes = QTextCodec::codecForName(encoding)->fromUnicode(text);
    auto read = readBytes(bytes);
    QVERIFY2(read->ok, qPrintable(read->context.errorString));
    const auto features = read->features();
    QCOMPARE(features.size(), 1);
    QCOMPARE(features[0]->GetName(), QStringLiteral("北京市"));
    QCOMPARE(features[0]->attribute(QStringLiteral("区县")).toString(), QStringLiteral("朝阳区"));
}

void TestKmlReader::prefixedAndOddRoots_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("features");
    const QByteArray placemark("<Placemark><name>A</name><Point><coordinates>1,2</coordinates></Point></Placemark>");
    QTest::newRow("kml prefix") << QByteArray("<kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\"><kml:Document>"
                                              "<kml:Placemark><kml:name>A</kml:name><kml:Point><kml:coordinates>1,2"
                                              "</kml:coordinates></kml:Point></kml:Placemark></kml:Document></kml:kml>")
                                << 1;
    // The prefix is bound to another namespace and is not stripped, so x:kml is no kml root and
    // the plain Placemark inside it is not read.
    QTest::newRow("other prefix stays") << QByteArray("<x:kml xmlns:x=\"urn:other\">" + placemark + "</x:kml>") << 0;
    QTest::newRow("no namespace") << QByteArray("<kml>" + placemark + "</kml>") << 1;
    // The root element matches without case, unlike Folder and Placemark.
    QTest::newRow("root KML") << QByteArray("<KML>" + placemark + "</KML>") << 1;
    // An unknown root is no error: ok is still true and the result has no features.
    QTest::newRow("no kml root") << QByteArray("<gpx>" + placemark + "</gpx>") << 0;
}

void TestKmlReader::prefixedAndOddRoots()
{
    QFETCH(QByteArray, document);
    QFETCH(int, features);
    auto read = readBytes(document);
    QVERIFY(read->ok);
    QCOMPARE(read->features().size(), features);
    if (features)
        QCOMPARE(read->features()[0]->GetName(), QStringLiteral("A"));
}

void TestKmlReader::spatialIndex()
{
    auto read =
        readBytes(kml("<Placemark><name>a</name><Point><coordinates>1,1</coordinates></Point></Placemark>"
                      "<Placemark><name>b</name><LineString><coordinates>5,5 8,9</coordinates></LineString></Placemark>"
                      "<Placemark><name>e</name><Point/></Placemark>"),
                  true);
    QVERIFY(read->index);
    // The empty Point of e has no extent and is left out of the index, so 2 and not 3.
    QCOMPARE(read->index->Count(), 2);
    // The box ends exactly where line b begins. The extent of b runs from 5,5 to 8,9, so the
    // shared corner is enough for a hit: edges count as inside.
    const double min[2] = {0, 0}, max[2] = {5, 5};
    QStringList hits;
    // Returning true lets the search go on after the first hit. The test does not rely on the
    // order of the hits and sorts them before comparing.
    read->index->Search(min, max, [&](KaMultiGeometryFeature* const& feature) {
        hits << feature->GetName();
        return true;
    });
    hits.sort();
    QCOMPARE(hits, QStringList({"a", "b"}));
    // An empty document, read without the extra argument, has no index at all, so the pointer must
    // be tested before use.
    QVERIFY(!readBytes(kml(""))->index);
}

QTEST_GUILESS_MAIN(TestKmlReader)
#include "tst_kml_reader.moc"
