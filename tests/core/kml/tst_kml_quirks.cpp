/*
 * Runs a table of small KML documents through independent readers and compares the results. The
 * bytes of a row go to a temporary file; ours() reads it in process, and gdal() parses what the
 * ogrinfo tool prints, once per driver. Both fill a Reading whose lists are sorted, so feature
 * order plays no part in the comparison. Two flags per row say whether each driver is expected to
 * differ, and a row fails when a recorded difference is gone just as it does when a new one
 * appears.
 */
#include "KaGeometry.h"
#include "KaTestSupport.h"
#include "KmlTestUtil.h"
#include <QRegularExpression>
#include <QTextCodec>
#include <QTest>

using namespace KmlTest;

// Real-world KML quirks read by us and by GDAL's two KML drivers through
// ogrinfo: count, names, descriptions and coordinates must agree, except on
// the rows where a driver is known to read differently (each is recorded).
class TestKmlQuirks : public QObject
{
    Q_OBJECT
private slots:
    void againstOgrinfo_data();
    void againstOgrinfo();
};

namespace
{
// What one side read from a file. Both fillers append one entry per feature to each list, empty
// when there is nothing to show, so a missing name appears as an empty string and not as a shorter
// list.
struct Reading
{
    QStringList names;
    QStringList descriptions;
    QStringList coordinates;
    int count = 0;
};

QString describe(const Reading& r)
{
    // The three joined lists go into one arg() call, which fills its placeholders in a single
    // pass; chained calls would take a percent sign with a digit inside a name for a placeholder.
    return QStringLiteral("%1 features, names %2, descriptions %3, coordinates %4")
        .arg(r.count)
        .arg(r.names.join(QLatin1Char('|')), r.descriptions.join(QLatin1Char('|')),
             r.coordinates.join(QLatin1Char('|')));
}

Reading ours(const QString& path)
{
    Reading r;
    auto read = readFile(path);
    for (KaMultiGeometryFeature* feature : read->features()) {
        ++r.count;
        r.names << feature->GetName();
        r.descriptions << feature->GetDescription();
        r.coordinates << xyPairs(feature->geometry()->asWkt()).join(QLatin1Char(';'));
    }
    // The lists are sorted independently of each other, so after this an entry's position no
    // longer tells which feature it came from.
    r.names.sort();
    r.descriptions.sort();
    r.coordinates.sort();
    return r;
}

// ogrinfo's text form, one feature per "OGRFeature" block; features without
// geometry count too, as GDAL delivers them.
Reading gdal(const QString& path, const QString& driver, bool* ran)
{
    Reading r;
    // Both drivers handle KML files, so GDAL_SKIP names the one not under test: for KML it skips
    // LIBKML, and the other way round. The -al switch prints the features of all layers.
    QStringList arguments{QStringLiteral("-ro"),
                          QStringLiteral("-al"),
                          QStringLiteral("--config"),
                          QStringLiteral("GDAL_SKIP"),
                          driver == QLatin1String("KML") ? QStringLiteral("LIBKML") : QStringLiteral("KML"),
                          path};
    // Null output means there was no reading and sets ran to false; empty output counts as a run
    // with no features. A null string still splits into one empty line that matches nothing, so
    // the parsing below needs no early exit.
    const QString output = KaTest::runTool(QStringLiteral("ogrinfo"), arguments);
    *ran = !output.isNull();
    // Takes lines such as "  Name (String) = A", giving Name and A. Matching goes line by line, so
    // names and descriptions in the table are kept to one line.
    static const QRegularExpression field(QStringLiteral("^  (\\w+) \\(String\\) = (.*)$"));
    static const QRegularExpression geometry(QStringLiteral("^  (POINT|LINESTRING|POLYGON|MULTI|GEOMETRYCOLLECTION)"));
    QString name, description, coordinates;
    bool inFeature = false;
    // Stores the feature gathered so far. The guard covers the first header, when nothing has been
    // gathered yet, and output without features. Clearing matters because a feature that prints no
    // description would otherwise inherit the one before it.
    auto finish = [&] {
        if (!inFeature)
            return;
        ++r.count;
        r.names << name;
        r.descriptions << description;
        r.coordinates << coordinates;
        name.clear();
        description.clear();
        coordinates.clear();
    };
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("OGRFeature("))) {
            finish();
            inFeature = true;
            continue;
        }
        const auto match = field.match(line);
        if (match.hasMatch()) {
            // The case of the field names depends on the driver, such as Description and
            // description.
            if (match.captured(1).compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                name = match.captured(2);
            else if (match.captured(1).compare(QLatin1String("description"), Qt::CaseInsensitive) == 0)
                description = match.captured(2);
        } else if (geometry.match(line).hasMatch()) {
            coordinates = xyPairs(line).join(QLatin1Char(';'));
        }
    }
    // No header follows the last feature, so it has to be stored here.
    finish();
    r.names.sort();
    r.descriptions.sort();
    r.coordinates.sort();
    return r;
}

// The name goes in unescaped, which lets a row put a processing instruction inside it.
QByteArray placemark(const QByteArray& name, const QByteArray& inner)
{
    return "<Placemark><name>" + name + "</name>" + inner + "</Placemark>";
}
}

// Where GDAL reads differently (the test prints each difference):
// - root KML and GBK declared gb2312: neither driver opens the file;
// - "1, 2": both drivers read the vertex (1, 2), we read two one-value tuples
//   and skip them; the KML driver also reads "1,2,100<tab>3,4,100" as (1, 0);
// - two Documents: the LIBKML driver keeps only the second;
// - a placemark without geometry: the LIBKML driver delivers it, we build no feature.
void TestKmlQuirks::againstOgrinfo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("kmlDiffers");
    QTest::addColumn<bool>("libkmlDiffers");
    const QByteArray point = "<Point><coordinates>1.5,2.5</coordinates></Point>";
    QTest::newRow("kml prefix") << QByteArray(
        "<?xml version=\"1.0\"?><kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\">"
        "<kml:Document><kml:Placemark><kml:name>A</kml:name><kml:Point>"
        "<kml:coordinates>1,2</kml:coordinates></kml:Point></kml:Placemark>"
        "</kml:Document></kml:kml>")
                                << false << false;
    QTest::newRow("no namespace") << QByteArray("<kml><Document>" + placemark("A", point) + "</Document></kml>")
                                  << false << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   + kml("<Document>" + placemark("A", point) + "</Document>"))
                                     << false << false;
    QTest::newRow("root KML") << QByteArray("<KML xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                                            + placemark("A", point) + "</Document></KML>")
                              << true << true;
    QTest::newRow("cdata description") << kml(
        "<Document><Placemark><name>A</name><description><![CDATA[<b>bold</b> &amp; <i>it</i>]]></description>" + point
        + "</Placemark></Document>") << false
                                       << false;
    QTest::newRow("chinese utf-8") << kml("<Document>" + placemark("北京", point) + "</Document>") << false << false;
    QTest::newRow("chinese gbk") << QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                       "<Document><Placemark><name>北京朝阳</name><Point><coordinates>116.4,39.9</coordinates>"
                       "</Point></Placemark></Document></kml>"))
                                 << true << true;
    // Line L mixes tab, newline and CR LF between its tuples. Line S is enough to make both
    // drivers differ: we keep (3, 4) and (5, 6), they also have (1, 2).
    QTest::newRow("coordinate separators")
        << kml("<Document>"
               + placemark("L", "<LineString><coordinates>1,2,100\t3,4,100\n  5,6,7\r\n7,8</coordinates></LineString>")
               + placemark("S", "<LineString><coordinates>1, 2 3,4 5,6</coordinates></LineString>") + "</Document>")
        << true << true;
    QTest::newRow("processing instruction in a name")
        << kml("<Document>" + placemark("before<?pi data?>after", point) + "</Document>") << false << false;
    QTest::newRow("nested multigeometry") << kml(
        "<Document>"
        + placemark("M", "<MultiGeometry><Point><coordinates>1,2</coordinates></Point><MultiGeometry>"
                         "<LineString><coordinates>3,4 5,6</coordinates></LineString></MultiGeometry></MultiGeometry>")
        + "</Document>") << false << false;
    QTest::newRow("nested folders") << kml(
        "<Document><Folder><name>F</name>" + placemark("A", point) + "<Folder><name>G</name>"
        + placemark("B", "<Point><coordinates>3,4</coordinates></Point>") + "</Folder></Folder></Document>")
                                    << false << false;
    QTest::newRow("two documents") << kml("<Document>" + placemark("A", point) + "</Document><Document>"
                                          + placemark("B", point) + "</Document>")
                                   << false << true;
    // A Reading holds no styles, so this row and the next check that style elements leave the
    // placemark's name and coordinates alone.
    QTest::newRow("stylemap highlight first")
        << kml("<Document><Style id=\"h\"><LineStyle><color>ff0000ff</color></LineStyle></Style>"
               "<Style id=\"n\"><LineStyle><color>ff00ff00</color></LineStyle></Style>"
               "<StyleMap id=\"m\"><Pair><key>highlight</key><styleUrl>#h</styleUrl></Pair>"
               "<Pair><key>normal</key><styleUrl>#n</styleUrl></Pair></StyleMap>"
               + placemark("A", "<styleUrl>#m</styleUrl><LineString><coordinates>0,0 1,1</coordinates></LineString>")
               + "</Document>")
        << false << false;
    QTest::newRow("shared and inline styles")
        << kml("<Document><Style id=\"s\"><PolyStyle><color>7f00ff00</color></PolyStyle></Style>"
               + placemark("A", "<styleUrl>#s</styleUrl><Style><LineStyle><width>3</width></LineStyle></Style>"
                                "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
                                "</LinearRing></outerBoundaryIs></Polygon>")
               + "</Document>")
        << false << false;
    // We build one feature, A, from the two placemarks; LIBKML also delivers the one called empty,
    // so its count is 2.
    QTest::newRow("no geometry and unknown elements")
        << kml("<Document><Unknown><x/></Unknown>" + placemark("A", "<Bogus>1</Bogus>" + point) + placemark("empty", "")
               + "</Document>")
        << false << true;
}

void TestKmlQuirks::againstOgrinfo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, kmlDiffers);
    QFETCH(bool, libkmlDiffers);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quirk.kml"));
    QVERIFY(writeFile(path, bytes));
    const Reading mine = ours(path);
    // Without this, a row where no reader finds anything would pass as agreement.
    QVERIFY(mine.count > 0);
    for (const QString& driver : {QStringLiteral("KML"), QStringLiteral("LIBKML")}) {
        bool ran = false;
        const Reading theirs = gdal(path, driver, &ran);
        if (!ran)
            qInfo("%s driver could not read the file", qPrintable(driver));
        // A driver that could not read the file counts as different: same is then false, which
        // satisfies a row flagged true and fails a row flagged false.
        const bool same = ran && theirs.count == mine.count && theirs.names == mine.names
                          && theirs.descriptions == mine.descriptions && theirs.coordinates == mine.coordinates;
        const bool expectDiffer = driver == QLatin1String("KML") ? kmlDiffers : libkmlDiffers;
        if (!same && ran)
            qInfo("%s driver differs: GDAL %s; ours %s", qPrintable(driver), qPrintable(describe(theirs)),
                  qPrintable(describe(mine)));
        // Works in both directions: with expectDiffer set, agreement is a failure too, so a driver
        // that starts to read a row as we do is noticed and its flag has to be changed.
        QVERIFY2(
            same != expectDiffer,
            qPrintable(
                QStringLiteral("%1 driver: expected %2").arg(driver, expectDiffer ? "a difference" : "agreement")));
    }
}

// Needs no GUI application. The .moc include below is required because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestKmlQuirks)
#include "tst_kml_quirks.moc"
