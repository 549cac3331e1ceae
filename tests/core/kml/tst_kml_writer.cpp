/*
 * These tests push KML through a cycle of reading, writing and reading again, and compare the
 * results. A source goes through readBytes into a ReadResult, writeTree saves that tree to a
 * temporary folder, and treeText flattens a tree into text so that two reads can be compared as
 * strings. Outside tools judge the same files: xmllint checks them against a schema, ogrinfo lists
 * the features and Python parses the coordinates. Further tests cover a decimal-comma locale,
 * coordinate precision, and characters that XML does not allow.
 */
#include "KaGeometry.h"
#include "KaKMLWriter.h"
#include "KaTestSupport.h"
#include "KmlTestUtil.h"
#include <QProcess>
#include <QTest>
#include <clocale>

using namespace KmlTest;
using namespace KaStyleContext;

// Written documents validate against the KML 2.2 subset we emit, open in
// GDAL, read back unchanged and are byte-identical when written again.
class TestKmlWriter : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data is not run as a test
    // itself: it supplies the rows for the slot whose name it extends.
    void roundTrip_data();
    void roundTrip();
    void schemaRejectsWrongIconStyleOrder();
    void decimalCommaLocale();
    void coordinatesKeepEveryDigit_data();
    void coordinatesKeepEveryDigit();
    void charactersXmlForbidsAreNeverWritten();
};

namespace
{
// Holds four placemarks, P inside the folder F and then L, G and M, which is the count given in
// its data row. The children of IconStyle stand here as scale, Icon, color, while KML puts color
// first, then scale, then Icon; a writer that merely repeated the source order would fail the
// schema check.
const QByteArray source = kml(
    "<Document><name>Doc &amp; co</name>"
    "<Schema id=\"S\"><SimpleField name=\"n\" type=\"int\"/><SimpleField name=\"r\" type=\"double\"/></Schema>"
    "<Style id=\"s\"><IconStyle><scale>1.5</scale><Icon><href>http://127.0.0.1:9/a.png</href></Icon>"
    "<color>ff00ff00</color></IconStyle><LineStyle><color>ff0000ff</color><width>2.5</width></LineStyle>"
    "<PolyStyle><color>7fff0000</color></PolyStyle></Style>"
    "<Folder><name>F</name><visibility>0</visibility>"
    "<Placemark><name>P &lt;1&gt;</name><description>北京 d</description><styleUrl>#s</styleUrl>"
    "<ExtendedData><SchemaData schemaUrl=\"#S\"><SimpleData name=\"n\">42</SimpleData>"
    "<SimpleData name=\"r\">2.25</SimpleData></SchemaData></ExtendedData>"
    "<Point><coordinates>116.123456,39.5,10</coordinates></Point></Placemark></Folder>"
    "<Placemark><name>L</name><LineString><coordinates>0,0 1.5,1.25</coordinates></LineString></Placemark>"
    "<Placemark><name>G</name><visibility>0</visibility><styleUrl>#s</styleUrl><Polygon><outerBoundaryIs><LinearRing>"
    "<coordinates>0,0 10,0 10,10 0,10 0,0</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing>"
    "<coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>"
    "<Placemark><name>M</name><MultiGeometry><Point><coordinates>5,5</coordinates></Point><Polygon><outerBoundaryIs>"
    "<LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></MultiGeometry>"
    "</Placemark></Document>");

// The context takes the field definitions from the read, and the stack starts with the root as a
// plain pointer. The ReadResult keeps ownership, so it must live until Write returns.
bool writeTree(ReadResult& read, const QString& path)
{
    KaKML::KaKMLWriteContext context;
    context.featureDefn = read.context.featureDefn;
    context.nodeStack.push_back(read.root.get());
    return KaKML::KaKMLWriter().Write(path, context);
}

// xmllint prints nothing on standard output either way: the exit code tells.
bool validates(const QString& path)
{
    // QProcess::execute returns a negative number if the program cannot start or crashes, so false
    // means either that the schema refused the file or that xmllint did not run to its end.
    const QString xsd = QDir(KaTest::sourceDir()).filePath(QStringLiteral("kml_written.xsd"));
    return QProcess::execute(QStringLiteral("xmllint"),
                             {QStringLiteral("--noout"), QStringLiteral("--schema"), xsd, path})
           == 0;
}

// A file that cannot be opened gives an empty array, the same as an empty file. roundTrip first
// checks that the written bytes start with the XML declaration, so two unreadable files cannot
// pass as equal there.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Walks the tree depth first and gives each node one line, indented by a space per level, with
// name, description and node mask. Features add their coordinates, field values and style.
// Whatever is not put into the line is not compared by roundTrip, so a new property that must
// survive writing has to be added here.
QString treeText(ReadResult& read)
{
    QStringList out;
    // A std::function, because the lambda has to call itself by name for nested folders.
    std::function<void(KaFolder*, int)> walk = [&](KaFolder* folder, int depth) {
        for (KaNode* node : folder->children()) {
            QString line = QStringLiteral("%1%2|%3|%4")
                               .arg(QString(depth, QLatin1Char(' ')), node->GetName(), node->GetDescription())
                               .arg(node->GetNodeMask());
            if (KaMultiGeometryFeature* feature = node->AsFeature()) {
                line += QLatin1Char('|') + xyPairs(feature->geometry()->asWkt()).join(QLatin1Char(';'));
                // Values go in by field position and without field names; roundTrip compares the
                // names separately.
                for (int i = 0; i < feature->fieldCount(); ++i)
                    line += QLatin1Char('|') + feature->attribute(i).toString();
                const KaStyleContent& style = feature->GetStyleContent();
                // A symbol the style lacks gives null and adds nothing, so a symbol lost or gained
                // between two reads changes the line. HexArgb keeps the alpha, which the default
                // form of QColor::name leaves out.
                if (auto* icon = style.GetSymbol<KaIconSymbolContent>())
                    line += QStringLiteral("|icon %1 %2 %3")
                                .arg(QString::fromStdString(icon->Uri().get()))
                                .arg(icon->Scale().get())
                                .arg(icon->Fill().get().Color.name(QColor::HexArgb));
                if (auto* stroke = style.GetSymbol<KaLineSymbolContent>())
                    line += QStringLiteral("|line %1 %2")
                                .arg(stroke->Stroke().get().Color.name(QColor::HexArgb))
                                .arg(stroke->Stroke().get().Width().get());
                if (auto* fill = style.GetSymbol<KaPolygonSymbolContent>())
                    line += QStringLiteral("|fill %1").arg(fill->Fill().get().Color.name(QColor::HexArgb));
            }
            // The line is added before going down, so a folder comes before its children and a
            // change in order or nesting shows up in the text.
            out << line;
            if (KaFolder* child = node->AsFolder())
                walk(child, depth + 1);
        }
    };
    // The root folder gets no line of its own; its children start at depth 0.
    walk(read.rootFolder(), 0);
    return out.join(QLatin1Char('\n'));
}
}

// Each source is read, written, read and written again: the second read
// gives the tree and the fields of the first, the second file the bytes of
// the first, and GDAL reads every placemark with the values named.
void TestKmlWriter::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Checked twice: against our reader's feature list and against the number of features ogrinfo
    // prints.
    QTest::addColumn<int>("features");
    QTest::addColumn<QStringList>("gdalReads");
    QTest::newRow("full document") << source << 4
                                   << QStringList{"P <1>", "北京 d", "POINT Z (116.123456 39.5 10)", "n (Integer) = 42",
                                                  "r (Real) = 2.25"};
    // Without descriptions or names, a written empty element read back
    // would add a field the first read did not have.
    QTest::newRow("no descriptions") << kml(
        "<Document><Placemark><name>A</name><ExtendedData><Data name=\"kind\"><value>shop</value></Data>"
        "</ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark>"
        "<Placemark><ExtendedData><Data name=\"kind\"><value>road</value></Data></ExtendedData>"
        "<LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark></Document>")
                                     << 2 << QStringList{"kind (String) = shop", "kind (String) = road"};
    // The text also guards against an invented altitude: with one, GDAL would print POINT Z (1 2
    // 0), which does not contain POINT (1 2).
    QTest::newRow("no fields, no names") << kml(
        "<Folder><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark></Folder>")
                                         << 1 << QStringList{"POINT (1 2)"};
    // Placemarks whose geometry holds no coordinates stay placemarks.
    QTest::newRow("empty geometries") << kml(
        "<Document><Placemark><name>p</name><Point><coordinates></coordinates></Point></Placemark>"
        "<Placemark><name>l</name><LineString/></Placemark>"
        "<Placemark><name>g</name><Polygon/></Placemark>"
        "<Placemark><name>m</name><MultiGeometry/></Placemark>"
        "<Placemark><name>x</name><Point><coordinates>1,2</coordinates></Point></Placemark></Document>")
                                      << 5 << QStringList{"POINT (1 2)"};
    // Read with LF line ends, the text is written without CR.
    QTest::newRow("CR LF text") << kml(
        "<Document><Placemark><name>A</name><description>First line\r\nsecond line</description>"
        "<Point><coordinates>1,2</coordinates></Point></Placemark></Document>")
                                << 1 << QStringList{"First line"};
}

void TestKmlWriter::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, features);
    QFETCH(QStringList, gdalReads);
    QTemporaryDir dir;
    auto first = readBytes(bytes);
    QVERIFY(first->ok);
    QCOMPARE(first->features().size(), features);
    // Taken before the write, so a change that writing made to the tree could not slip into the
    // expected text.
    const QString expected = treeText(*first);
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeTree(*first, path));
    const QByteArray written = fileBytes(path);
    QVERIFY(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(!written.contains('\r'));
    QVERIFY(!written.contains("<description/>"));
    // Applies to rows whose source hides something, as the full document does for F and G.
    if (bytes.contains("<visibility>0</visibility>"))
        QVERIFY(written.contains("<visibility>0</visibility>"));

    QVERIFY2(validates(path), written.constData());

    auto second = readFile(path);
    QVERIFY(second->ok);
    QCOMPARE(treeText(*second), expected);
    QCOMPARE(second->context.featureDefn.names(), first->context.featureDefn.names());

    // Written from the second tree, not the first, so the bytes match only if a written file loses
    // and gains nothing when it is read.
    const QString again = dir.filePath(QStringLiteral("again.kml"));
    QVERIFY(writeTree(*second, again));
    QCOMPARE(fileBytes(again), written);

    // -ro opens the file read-only, and -al lists the features of all layers, so placemarks that
    // GDAL sorts into different layers are still counted together.
    const QString info =
        KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), path});
    QVERIFY(!info.isNull());
    QCOMPARE(info.count(QStringLiteral("OGRFeature(")), features);
    for (const QString& text : gdalReads)
        QVERIFY2(info.contains(text), qPrintable(text + QLatin1Char('\n') + info));
}

void TestKmlWriter::schemaRejectsWrongIconStyleOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.kml"));
    // The document is written by hand, past KaKMLWriter, to show that the schema can refuse a
    // file. With a schema that accepted everything, the validates checks elsewhere would prove
    // nothing.
    QVERIFY(writeFile(path, kml("<Placemark><Style><IconStyle><Icon>a.png</Icon><color>ff00ff00</color>"
                                "<scale>1.000000</scale></IconStyle></Style></Placemark>")));
    // xmllint also fails when the schema file is missing, and the next check would then pass for
    // the wrong reason.
    QVERIFY(QFile::exists(QDir(KaTest::sourceDir()).filePath(QStringLiteral("kml_written.xsd"))));
    QVERIFY(!validates(path));
}

void TestKmlWriter::decimalCommaLocale()
{
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        QSKIP("de_DE.UTF-8 is not generated (scripts/bootstrap makes it)");
    // setlocale changes C functions such as printf and strtod, while this changes Qt's default
    // locale. Both are set, so reading and writing meet the decimal comma by either route.
    QLocale::setDefault(QLocale(QLocale::German));
    QTemporaryDir dir;
    auto read = readBytes(kml("<Placemark><Style><LineStyle><width>2.5</width></LineStyle></Style>"
                              "<LineString><coordinates>1.5,2.25 3,4</coordinates></LineString></Placemark>"));
    const QString path = dir.filePath(QStringLiteral("de.kml"));
    QVERIFY(writeTree(*read, path));
    // Both locales belong to the whole process, so they go back before the later tests run in it.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    const QByteArray written = fileBytes(path);
    // With a decimal comma, 1.5,2.25 would come out as 1,5,2,25 and read as four numbers. The
    // space at the end belongs to the expected text: the writer puts one after the last tuple too.
    QVERIFY2(written.contains("1.5,2.25 3,4 "), written.constData());
    QVERIFY(written.contains("<width>2.500000</width>"));
}

// Written coordinates read back, by Python's XML parser and by us, as the
// very doubles that were read.
void TestKmlWriter::coordinatesKeepEveryDigit_data()
{
    QTest::addColumn<QByteArray>("geometry");
    QTest::newRow("survey point with altitude")
        << QByteArray("<Point><coordinates>116.39748123456789,39.90872987654321,43.125</coordinates></Point>");
    // With six fixed decimals, 0.0000001 would be written as 0.000000 and the point would move to
    // zero.
    QTest::newRow("near null island") << QByteArray(
        "<Point><coordinates>0.0000001,-0.00000012345</coordinates></Point>");
    // 0.30000000000000004 is a different double from 0.3 and needs all 17 significant digits; 15
    // would turn it into 0.3. The values 1e-9 and 2e3 bring in exponents.
    QTest::newRow("line west and south") << QByteArray(
        "<LineString><coordinates>-73.98565101,-40.7484405,0 -179.99999999,-89.99999999,-10.5 "
        "0.30000000000000004,1e-9,2e3</coordinates></LineString>");
    QTest::newRow("polygon ring") << QByteArray(
        "<Polygon><outerBoundaryIs><LinearRing><coordinates>121.4737011,31.2303904 121.4737999,31.2303904 "
        "121.4737999,31.2304999 121.4737011,31.2303904</coordinates></LinearRing></outerBoundaryIs></Polygon>");
}

void TestKmlWriter::coordinatesKeepEveryDigit()
{
    QFETCH(QByteArray, geometry);
    QTemporaryDir dir;
    auto first = readBytes(kml("<Document><Placemark><name>p</name>" + geometry + "</Placemark></Document>"));
    QVERIFY(first->ok);
    QCOMPARE(first->features().size(), 1);
    const QString path = dir.filePath(QStringLiteral("digits.kml"));
    QVERIFY(writeTree(*first, path));

    // Flattens all coordinates into one list of floats per document and compares the lists
    // exactly. The spelling may differ, such as 1e-9 against 0.000000001, but a value that is
    // changed, dropped or added, such as a second closing point of a ring, prints both lists.
    const QString script = QStringLiteral(
        "import sys, xml.etree.ElementTree as E\n"
        "ns = '{http://www.opengis.net/kml/2.2}'\n"
        "def values(root):\n"
        "    return [float(v) for c in root.iter(ns + 'coordinates') for t in c.text.split() for v in t.split(',')]\n"
        "source = E.fromstring(sys.argv[1])\n"
        "written = E.parse(sys.argv[2]).getroot()\n"
        "print('same' if values(source) == values(written) else 'differ %s %s' % (values(source), values(written)))\n");
    // Passed as XML text in sys.argv[1], while the written file goes in as a path in sys.argv[2].
    // The namespace is needed because the script looks up coordinates by their qualified name.
    const QString source = QString::fromUtf8("<kml xmlns=\"http://www.opengis.net/kml/2.2\">" + geometry + "</kml>");
    const QString python = KaTest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, source, path});
    QCOMPARE(python.trimmed(), QStringLiteral("same"));

    auto second = readFile(path);
    QVERIFY(second->ok);
    QCOMPARE(second->features().size(), 1);
    QCOMPARE(second->features().first()->geometry()->asWkt(), first->features().first()->geometry()->asWkt());
}

// This only defines main, with a QCoreApplication and no GUI. The test defined below it still
// runs, because the slots are found through the class declaration.
QTEST_GUILESS_MAIN(TestKmlWriter)

// Texts holding characters XML 1.0 does not allow (a NUL, other control
// characters, U+FFFF) are written as U+FFFD: xmllint and our reader take the
// file, and every other character comes back as it was.
void TestKmlWriter::charactersXmlForbidsAreNeverWritten()
{
    // The tree is read from a valid document and spoiled in memory afterwards, since an XML parser
    // would refuse these characters in the source.
    auto read = readBytes(kml("<Document><Placemark><name>A</name><description>d</description>"
                              "<ExtendedData><Data name=\"k\"><value>v</value></Data></ExtendedData>"
                              "<Point><coordinates>1,2</coordinates></Point></Placemark></Document>"));
    QVERIFY(read->ok);
    QCOMPARE(read->features().size(), 1);
    KaMultiGeometryFeature* feature = read->features().first();
    // Four characters are forbidden here: NUL, U+0001, U+FFFF and U+001F. The tab is allowed and
    // must stay. Each forbidden one becomes a single U+FFFD, so both strings are nine characters
    // long.
    const QString bad =
        QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01\tc") + QChar(0xFFFF) + QStringLiteral("北\x1f");
    const QString good = QStringLiteral("a\uFFFDb\uFFFD\tc\uFFFD北\uFFFD");
    // Name, description and field value are written as separate parts of a placemark, so each gets
    // the bad text.
    feature->SetName(bad);
    feature->SetDescription(bad);
    QVERIFY(feature->setField(QStringLiteral("k"), bad));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    QVERIFY(writeTree(*read, path));
    const QByteArray written = fileBytes(path);
    QVERIFY(!written.contains('\0'));
    // Run without the schema first, so that a file that is not well-formed XML fails here, apart
    // from one that only breaks the schema.
    QCOMPARE(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}), 0);
    QVERIFY2(validates(path), written.constData());
    auto back = readFile(path);
    QVERIFY2(back->ok, qPrintable(back->context.errorString));
    QCOMPARE(back->features().size(), 1);
    KaMultiGeometryFeature* again = back->features().first();
    QCOMPARE(again->GetName(), good);
    QCOMPARE(again->GetDescription(), good);
    QCOMPARE(again->attribute(QStringLiteral("k")).toString(), good);
}

#include "tst_kml_writer.moc"
