/*
 * Opens KML files through the provider register and checks the provider's answers against
 * independent sources: values written in the test, the output of ogrinfo, and a plain scan over
 * all features. Small helpers write a file, open it, and drain a request into a list or a set of
 * ids, so most tests compare sets. The edit tests change the node tree and then ask again through
 * the list, the rectangle, the id and the index. The last test does so while two threads keep
 * reading.
 */
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaKMLDataMetadata.h"
#include "KaKMLDataProvider.h"
#include "KaMultiGeometryFeature.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaTestSupport.h"
#include "KmlTestUtil.h"
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace KmlTest;

// The KML provider through the core library's provider contract: created by
// key from registered metadata, compared with GDAL's reading of the same
// file, requests against brute force, and edits that must never bring a
// removed feature back.
class TestKmlProvider : public QObject
{
    Q_OBJECT
private slots:
    // Registers the metadata that open() depends on; Qt Test runs it before the other slots.
    void initTestCase();
    void badFilesAreInvalid_data();
    void badFilesAreInvalid();
    void nameField_data();
    void nameField();
    void readsWhatGdalReads();
    void rectangleRequestsEqualBruteForce();
    void idAndExpressionRequests();
    void deletedFeaturesNeverComeBack();
    void addingFeaturesAndNodes();
    void readersWhileTheTreeChanges();

private:
    // Holds the files of all tests and is removed with the test object, so file names must differ
    // where two providers are open at once.
    QTemporaryDir m_dir;
    // Saves the bytes under the given name and returns the full path. An existing file of that
    // name is replaced.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
};

namespace
{
// Creates a provider by its key, as an application would. The result is null if creation fails or
// yields another type; a file that can't be read still gives a provider, but an invalid one.
std::unique_ptr<KaKMLDataProvider> open(const QString& path)
{
    KaDataProvider* provider =
        KaProviderRegister::instance()->createProvider(QStringLiteral("KML"), path, KaDataProvider::NoReadFlags);
    auto* kml = qobject_cast<KaKMLDataProvider*>(provider);
    // The cast leaves an object of another type without an owner, so it is deleted here. Deleting
    // null does nothing.
    if (!kml)
        delete provider;
    return std::unique_ptr<KaKMLDataProvider>(kml);
}

// Runs a request to its end and returns copies of the features in the order they came. The default
// request has no filter.
QList<KaFeature> readAll(KaVectorDataProvider* provider, const KaFeatureRequest& request = KaFeatureRequest())
{
    QList<KaFeature> features;
    KaFeatureIterator it = provider->features(request);
    // One object is reused for the whole loop; appending it to the list makes the copy.
    KaFeature feature;
    while (it.next(feature))
        features << feature;
    return features;
}

// Order and repetition are lost in the set, so comparing two of them shows which features came,
// not how often. Tests that care about the number check the list size as well.
QSet<qint64> idsOf(const QList<KaFeature>& features)
{
    QSet<qint64> ids;
    for (const KaFeature& feature : features)
        ids << feature.FID();
    return ids;
}

// Three features with known values: a point p1 at (116.5,39.9), a line l1 from 116 to 118 and 39
// to 40, and a square from 110 to 111 and 30 to 31. The first two sit in a folder, the third
// directly in the document. Several tests rely on these numbers and on this order.
const QByteArray kFieldsDocument = R"(<Document><name>doc</name>
<Schema name="s" id="s"><SimpleField name="kind" type="string"/><SimpleField name="rank" type="int"/><SimpleField name="height" type="double"/></Schema>
<Folder><name>f</name>
<Placemark><name>p1</name><description>first</description><ExtendedData><SchemaData schemaUrl="#s"><SimpleData name="kind">shop</SimpleData><SimpleData name="rank">3</SimpleData><SimpleData name="height">1.5</SimpleData></SchemaData></ExtendedData><Point><coordinates>116.5,39.9</coordinates></Point></Placemark>
<Placemark><name>l1</name><description>second</description><ExtendedData><SchemaData schemaUrl="#s"><SimpleData name="kind">road</SimpleData><SimpleData name="rank">7</SimpleData><SimpleData name="height">-2.25</SimpleData></SchemaData></ExtendedData><LineString><coordinates>116,39 117,40 118,39.5</coordinates></LineString></Placemark>
</Folder>
<Placemark><name>中文</name><description>third</description><ExtendedData><SchemaData schemaUrl="#s"><SimpleData name="kind">park</SimpleData><SimpleData name="rank">0</SimpleData><SimpleData name="height">10</SimpleData></SchemaData></ExtendedData><Polygon><outerBoundaryIs><LinearRing><coordinates>110,30 111,30 111,31 110,31 110,30</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document>)";

// count placemarks spread over the world: points, lines and polygons in turn.
QByteArray randomDocument(int count, quint32 seed)
{
    // A fixed seed gives the same document in each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    QByteArray body = "<Document>";
    for (int i = 0; i < count; ++i) {
        // x stays within -170 to 170 and y within -80 to 80, and the sizes are below 5. A
        // rectangle over the whole world therefore contains each shape completely.
        const double x = random.bounded(340.0) - 170.0;
        const double y = random.bounded(160.0) - 80.0;
        const double w = random.bounded(5.0);
        const double h = random.bounded(5.0);
        body += "<Placemark><name>n" + QByteArray::number(i) + "</name>";
        // The remainder picks the kind: 0, 3, 6 are points, 1, 4, 7 are lines, and the others are
        // polygons.
        switch (i % 3) {
        case 0:
            body += "<Point><coordinates>" + QByteArray::number(x, 'f', 4) + "," + QByteArray::number(y, 'f', 4)
                    + "</coordinates></Point>";
            break;
        case 1:
            body += "<LineString><coordinates>" + QByteArray::number(x, 'f', 4) + "," + QByteArray::number(y, 'f', 4)
                    + " " + QByteArray::number(x + w, 'f', 4) + "," + QByteArray::number(y + h, 'f', 4)
                    + "</coordinates></LineString>";
            break;
        default: {
            const QByteArray x0 = QByteArray::number(x, 'f', 4), y0 = QByteArray::number(y, 'f', 4);
            const QByteArray x1 = QByteArray::number(x + w, 'f', 4), y1 = QByteArray::number(y + h, 'f', 4);
            // The ring is a triangle: lower left, lower right, upper right and back to the start,
            // as a ring has to end where it began.
            body += "<Polygon><outerBoundaryIs><LinearRing><coordinates>" + x0 + "," + y0 + " " + x1 + "," + y0 + " "
                    + x1 + "," + y1 + " " + x0 + "," + y0 + "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
        }
        }
        body += "</Placemark>";
    }
    return kml(body + "</Document>");
}
}

// Has to succeed before open() is used, since the provider is looked up by the key this metadata
// brings along.
void TestKmlProvider::initTestCase()
{
    KaTest::resetProgramDir();
    QVERIFY(m_dir.isValid());
    QVERIFY(KaProviderRegister::instance()->registerMetadata(new KaKMLDataMetadata));
}

void TestKmlProvider::badFilesAreInvalid_data()
{
    // An empty name stands for a file that is not written at all.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasOffset");
    // The name element is still open when the placemark closes.
    QTest::newRow("malformed") << "bad.kml" << kml("<Document><Placemark><name>a</Placemark></Document>")
                               << "not well-formed" << true;
    QTest::newRow("missing") << "" << QByteArray() << "Failed to open file" << false;
    // The length counts the 4 signature bytes and the 18 characters of text after them. The
    // signature alone has to be enough to recognise an archive.
    QTest::newRow("kmz") << "zip.kml" << QByteArray("PK\x03\x04rest of an archive", 22) << "KMZ" << false;
    QTest::newRow("entity")
        << "dtd.kml"
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><kml>&x;</kml>")
        << "document type" << true;
}

// A provider for a bad file must stay usable: it reports the error and answers each question with
// an empty result instead of failing.
void TestKmlProvider::badFilesAreInvalid()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, hasOffset);
    const QString path = name.isEmpty() ? m_dir.filePath(QStringLiteral("absent.kml")) : write(name, bytes);
    auto provider = open(path);
    QVERIFY(provider);
    QVERIFY(!provider->isValid());
    QVERIFY2(provider->errorString().contains(message), qPrintable(provider->errorString()));
    // Both accessors have to give the same text.
    QCOMPARE(provider->lastError(), provider->errorString());
    QCOMPARE(provider->errorOffset() >= 0, hasOffset);
    // No tree and no index exist, so the requests below run without either of them.
    QVERIFY(!provider->rootNode());
    QVERIFY(!provider->spatialIndex());
    QVERIFY(provider->extent().isNull() || provider->extent().isEmpty());
    QCOMPARE(provider->featureCount(), qint64(0));
    QVERIFY(readAll(provider.get()).isEmpty());
    // The rectangle request is tried separately, because it is the kind that would turn to the
    // missing index.
    QVERIFY(readAll(provider.get(), KaFeatureRequest(KaRectangle(-180, -90, 180, 90))).isEmpty());
    // Even without data there is a definition with the one field "name", so callers can look up a
    // field without a special case.
    QCOMPARE(provider->featureDefn().count(), 1);
    QCOMPARE(provider->featureDefn().at(0).name(), QStringLiteral("name"));
}

// Covers the three ways the name field comes about: added when the file defines no fields, chosen
// from the file's own fields, or left empty.
void TestKmlProvider::nameField_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("firstValue");
    // The file defines no fields, so a "name" field is added and filled from the placemark's name
    // element.
    QTest::newRow("no fields") << QByteArray(
        "<Placemark><name>alpha</name><Point><coordinates>1,2</coordinates></Point></Placemark>")
                               << QStringList{"name"} << "name" << 0 << "alpha";
    // With fields of its own nothing is added, and "id" is chosen although "label" is there too.
    QTest::newRow("id and label") << QByteArray(
        R"(<Document><Schema id="s"><SimpleField name="id" type="string"/><SimpleField name="label" type="string"/></Schema>
<Placemark><ExtendedData><SchemaData schemaUrl="#s"><SimpleData name="id">A7</SimpleData><SimpleData name="label">x</SimpleData></SchemaData></ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark></Document>)")
                                  << QStringList{"id", "label"} << "id" << 1 << "A7";
    // The file's field is itself called "name". It keeps its value "gamma" rather than the
    // element's "beta", and no name field is reported.
    QTest::newRow("own name field") << QByteArray(
        R"(<Placemark><name>beta</name><ExtendedData><Data name="name"><value>gamma</value></Data></ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark>)")
                                    << QStringList{"name"} << "" << 0 << "gamma";
}

void TestKmlProvider::nameField()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);
    QFETCH(QString, nameField);
    QFETCH(int, option);
    QFETCH(QString, firstValue);
    // The rows share one file name; the provider of a row is gone before the next row writes the
    // file.
    auto provider = open(write(QStringLiteral("names.kml"), kml(body)));
    QVERIFY(provider->isValid());
    QStringList names;
    for (int i = 0; i < provider->featureDefn().count(); ++i)
        names << provider->featureDefn().at(i).name();
    // The lists are compared in order, so an added or reordered field would fail here.
    QCOMPARE(names, fields);
    QCOMPARE(provider->nameField(), nameField);
    QCOMPARE(provider->Options().option, option);
    const QList<KaFeature> features = readAll(provider.get());
    QCOMPARE(features.size(), 1);
    // Reads the first field of the single feature, which ties the definition to the values stored.
    QCOMPARE(features.at(0).attribute(fields.at(0)).toString(), firstValue);
}

// First checks the provider against numbers known from the document, then builds one text row per
// feature from our reading and from ogrinfo's, and compares the two maps.
void TestKmlProvider::readsWhatGdalReads()
{
    const QString path = write(QStringLiteral("fields.kml"), kml(kFieldsDocument));
    auto provider = open(path);
    QVERIFY(provider->isValid());
    QCOMPARE(provider->name(), QStringLiteral("KML"));
    QCOMPARE(provider->capabilities(), 0xFB);
    QVERIFY(provider->spatialReference());
    QCOMPARE(provider->featureCount(), qint64(3));
    // The document and its folder count; the root node above them does not.
    QCOMPARE(provider->folderCount(), qint64(2));
    const KaRectangle extent = provider->extent();
    // The left edge comes from the square at 110 and the upper edge from the line's vertex at
    // 117,40.
    QCOMPARE(extent.xMin(), 110.0);
    QCOMPARE(extent.yMax(), 40.0);
    const KaFeatureDefn defn = provider->featureDefn();
    // The Schema declares "int" and "double", which have to arrive as typed fields rather than as
    // text.
    QCOMPARE(defn.at(QStringLiteral("rank")).type(), KaFieldInteger);
    QCOMPARE(defn.at(QStringLiteral("height")).type(), KaFieldReal);

    // name -> description|kind|rank|height|coordinates
    QMap<QString, QString> ours;
    // For p1 the row starts "first|shop|3|1.5|" and ends with its coordinates. Keying by name
    // makes the order of the features irrelevant.
    for (const KaFeature& feature : readAll(provider.get())) {
        QStringList row;
        for (const char* field : {"description", "kind", "rank", "height"})
            row << feature.attribute(QString::fromLatin1(field)).toString();
        row << xyPairs(feature.geometry()->asWkt()).join(QLatin1Char(';'));
        ours.insert(feature.attribute(QStringLiteral("name")).toString(), row.join(QLatin1Char('|')));
    }

    // GDAL has two drivers that read KML. Skipping the one called KML leaves the file to LIBKML.
    const QString output =
        KaTest::runTool(QStringLiteral("ogrinfo"),
                        {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), QStringLiteral("--config"),
                         QStringLiteral("GDAL_SKIP"), QStringLiteral("KML"), path});
    // A machine without the tool skips the comparison; the checks above have already run.
    if (output.isNull())
        QSKIP("ogrinfo is not available");
    QMap<QString, QString> gdal;
    QMap<QString, QString> values;
    QString geometry;
    // Turns the values collected so far into a row in the same form as ours. With nothing
    // collected it returns, which is the case at the first feature header.
    auto finish = [&] {
        if (values.isEmpty())
            return;
        // The tool's field is called "Name" with a capital, unlike the provider's "name".
        gdal.insert(values.value(QStringLiteral("Name")),
                    QStringList{values.value(QStringLiteral("description")), values.value(QStringLiteral("kind")),
                                values.value(QStringLiteral("rank")), values.value(QStringLiteral("height")),
                                xyPairs(geometry).join(QLatin1Char(';'))}
                        .join(QLatin1Char('|')));
        // Cleared so that a value missing from the next feature isn't filled in from this one.
        values.clear();
    };
    // Matches a line such as "  rank (Integer) = 3" and captures "rank" and "3". A geometry line
    // such as "  POINT (116.5 39.9)" has no equals sign and falls through to the second branch.
    static const QRegularExpression field(QStringLiteral("^  (\\w+) \\(\\w+\\) = (.*)$"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // A header means that the previous feature is complete.
        if (line.startsWith(QLatin1String("OGRFeature(")))
            finish();
        const auto match = field.match(line);
        if (match.hasMatch())
            values.insert(match.captured(1), match.captured(2));
        else if (line.startsWith(QLatin1String("  ")) && line.contains(QLatin1Char('(')))
            geometry = line.trimmed();
    }
    // The last feature has no header after it, so it is stored here.
    finish();
    QCOMPARE(ours, gdal);
}

// Compares the indexed rectangle search with a check of every feature's envelope, over 150
// rectangles with fixed seeds.
void TestKmlProvider::rectangleRequestsEqualBruteForce()
{
    auto provider = open(write(QStringLiteral("random.kml"), randomDocument(900, 7)));
    QVERIFY(provider->isValid());
    QCOMPARE(provider->featureCount(), qint64(900));
    QVERIFY(provider->spatialIndex());
    const QList<KaFeature> all = readAll(provider.get());
    QCOMPARE(all.size(), 900);
    QRandomGenerator random(11);
    for (int round = 0; round < 150; ++round) {
        const double x = random.bounded(360.0) - 180.0, y = random.bounded(180.0) - 90.0;
        // Up to 60 by 40 units, starting anywhere on the map, so some rectangles run past its edge
        // and some may hit nothing.
        const KaRectangle rect(x, y, x + random.bounded(60.0), y + random.bounded(40.0));
        QSet<qint64> expected;
        for (const KaFeature& feature : all) {
            const KaRectangle box = feature.geometry()->envelope();
            // Two boxes miss each other when one lies entirely to the side of, above or below the
            // other. The comparisons are strict, so boxes that share just an edge count as hits.
            if (!(box.xMin() > rect.xMax() || rect.xMin() > box.xMax() || box.yMin() > rect.yMax()
                  || rect.yMin() > box.yMax()))
                expected << feature.FID();
        }
        QCOMPARE(idsOf(readAll(provider.get(), KaFeatureRequest(rect))), expected);
    }

    // Touching only at the border counts.
    auto square = open(write(QStringLiteral("square.kml"), kml(kFieldsDocument)));
    // The square ends at (111,31), where this rectangle begins, so they share that single corner.
    const QList<KaFeature> touching = readAll(square.get(), KaFeatureRequest(KaRectangle(111, 31, 112, 32)));
    QCOMPARE(touching.size(), 1);
    QCOMPARE(touching.at(0).attribute(QStringLiteral("name")).toString(), QStringLiteral("中文"));
}

// Asks for the same three features by id, by id list, by expression and in a given order, alone
// and combined.
void TestKmlProvider::idAndExpressionRequests()
{
    auto provider = open(write(QStringLiteral("ids.kml"), kml(kFieldsDocument)));
    const QList<KaFeature> all = readAll(provider.get());
    QCOMPARE(all.size(), 3);
    // The second feature in document order is the line l1; its name is checked at the end.
    const qint64 second = all.at(1).FID();

    QCOMPARE(idsOf(readAll(provider.get(), KaFeatureRequest(second))), QSet<qint64>{second});
    // Finds a positive id that no feature uses, without assuming how ids are assigned.
    qint64 missing = 1;
    while (idsOf(all).contains(missing))
        ++missing;
    QVERIFY(readAll(provider.get(), KaFeatureRequest(missing)).isEmpty());
    KaFeatureRequest several;
    // An unknown id in the list is passed over and doesn't spoil the request.
    several.setFilterFIDs({all.at(0).FID(), all.at(2).FID(), missing});
    QCOMPARE(idsOf(readAll(provider.get(), several)), (QSet<qint64>{all.at(0).FID(), all.at(2).FID()}));
    // An id combined with a rectangle it lies outside of.
    KaFeatureRequest outside(second);
    // Both conditions have to hold, so a matching id alone is not enough.
    outside.setFilterRect(KaRectangle(0, 0, 1, 1));
    QVERIFY(readAll(provider.get(), outside).isEmpty());

    KaFeatureRequest expression;
    // p1 has rank 3 and kind shop and passes. l1 has rank 7 but is a road, and the third feature
    // has rank 0.
    expression.setFilterExpression(QStringLiteral("\"rank\" > 2 AND \"kind\" <> 'road'"));
    const QList<KaFeature> matched = readAll(provider.get(), expression);
    QCOMPARE(matched.size(), 1);
    QCOMPARE(matched.at(0).attribute(QStringLiteral("name")).toString(), QStringLiteral("p1"));
    KaFeatureRequest ordered;
    // False asks for descending order. The heights are 10, 1.5 and -2.25, so with a limit of 2 the
    // square comes first; sorting has to happen before the limit cuts.
    ordered.setOrderBy({KaFeatureRequest::OrderByClause(QStringLiteral("height"), false)});
    ordered.setLimit(2);
    const QList<KaFeature> top = readAll(provider.get(), ordered);
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(0).attribute(QStringLiteral("name")).toString(), QStringLiteral("中文"));

    // A mixed-geometry output receives the node: name and style come along.
    KaMultiGeometryFeature node;
    KaFeatureIterator it = provider->features(KaFeatureRequest(second));
    // Filling this richer type must bring the node's own name, not just its attributes.
    QVERIFY(it.next(node));
    QCOMPARE(node.GetName(), QStringLiteral("l1"));
    QCOMPARE(node.FID(), second);
}

// Deletes a quarter of the features and asks in each way the provider offers whether one of them
// still turns up.
void TestKmlProvider::deletedFeaturesNeverComeBack()
{
    auto provider = open(write(QStringLiteral("delete.kml"), randomDocument(300, 3)));
    const QList<KaFeature> all = readAll(provider.get());
    QSet<qint64> removed;
    // Positions 0, 4, 8 up to 296 make 75 features to remove, which leaves 225.
    for (int i = 0; i < all.size(); i += 4)
        removed << all.at(i).FID();
    const int before = provider->spatialIndex()->Count();

    // Ids the index does not hold change nothing.
    QVERIFY(provider->deleteFeatures({-5, 0}));
    QCOMPARE(provider->featureCount(), qint64(300));

    QVERIFY(provider->deleteFeatures(removed));
    QCOMPARE(provider->featureCount(), qint64(300 - removed.size()));
    // The index has to shrink by as many entries as features were removed, or a rectangle request
    // could still find them.
    QCOMPARE(provider->spatialIndex()->Count(), before - removed.size());
    QVERIFY(!idsOf(readAll(provider.get())).intersects(removed));
    // The list, the rectangle, the id list, the single id and the id map are asked in turn, since
    // a leftover in one of them would be enough to bring a feature back.
    QVERIFY(!idsOf(readAll(provider.get(), KaFeatureRequest(KaRectangle(-180, -90, 180, 90)))).intersects(removed));
    KaFeatureRequest byIds;
    byIds.setFilterFIDs(removed);
    QVERIFY(readAll(provider.get(), byIds).isEmpty());
    QVERIFY(readAll(provider.get(), KaFeatureRequest(*removed.cbegin())).isEmpty());
    QVERIFY(!provider->idIndexMap().contains(*removed.cbegin()));

    // An iterator listed before the deletion skips what was removed since.
    auto other = open(write(QStringLiteral("delete2.kml"), randomDocument(50, 4)));
    // Created before the deletion but read after it, so its listing may still name the removed
    // feature.
    KaFeatureIterator it = other->features();
    const QList<KaFeature> listed = readAll(other.get());
    QVERIFY(other->deleteFeatures({listed.at(10).FID()}));
    KaFeature feature;
    QSet<qint64> seen;
    while (it.next(feature))
        seen << feature.FID();
    // Of 50 features one was deleted in between: the iterator has to skip it and carry on to the
    // end.
    QCOMPARE(seen.size(), 49);
    QVERIFY(!seen.contains(listed.at(10).FID()));
}

// Adds a feature at a given place, then takes its folder out and puts it back, with the counts and
// the rectangle search checked after the steps.
void TestKmlProvider::addingFeaturesAndNodes()
{
    auto provider = open(write(QStringLiteral("add.kml"), kml(kFieldsDocument)));
    // The levels are root, document, folder; the folder holds p1 and l1, and the square is the
    // document's second child.
    KaFolder* root = provider->rootNode()->AsFolder();
    QVERIFY(root);
    KaFolder* document = root->childAt(0)->AsFolder();
    QVERIFY(document);
    KaFolder* folder = document->childAt(0)->AsFolder();
    QVERIFY(folder);

    // A plain feature is never taken, nor one without a folder.
    KaFeature plain(provider->featureDefn());
    plain.setGeometry(std::make_unique<KaPoint>(5, 5).get());
    QVERIFY(!provider->addFeature(plain));
    QList<KaFeature> plainList{plain};
    QVERIFY(!provider->addFeatures(plainList));
    // Of the right type, with definition and geometry, but without a parent: this isolates the
    // missing folder as the reason.
    KaMultiGeometryFeature orphan;
    orphan.setFeatureDefn(provider->featureDefn());
    orphan.setGeometry(std::make_unique<KaPoint>(5, 5).get());
    QVERIFY(!provider->addFeature(orphan));
    QCOMPARE(provider->featureCount(), qint64(3));

    KaMultiGeometryFeature added;
    added.setFeatureDefn(provider->featureDefn());
    added.setField(QStringLiteral("name"), QStringLiteral("new"));
    added.setGeometry(std::make_unique<KaPoint>(50, 50).get());
    added.SetParent(folder);
    // Following p1 puts the new feature at position 1, between p1 and l1.
    added.SetPreSiblingNode(folder->childAt(0));
    QVERIFY(provider->addFeature(added));
    // The id has to be written back to the caller's object, which is used below to find the
    // feature in the tree.
    QVERIFY(added.FID() != KA_NULL_FID);
    QCOMPARE(provider->featureCount(), qint64(4));
    QCOMPARE(folder->childCount(), qint64(3));
    QCOMPARE(folder->childAt(1)->AsFeature()->FID(), added.FID());
    // Finding it by rectangle shows that the index was updated along with the tree.
    const QList<KaFeature> near = readAll(provider.get(), KaFeatureRequest(KaRectangle(49, 49, 51, 51)));
    QCOMPARE(near.size(), 1);
    QCOMPARE(near.at(0).attribute(QStringLiteral("name")).toString(), QStringLiteral("new"));
    // The same object id again is refused.
    QVERIFY(!provider->addFeature(added));

    // Nodes: remove a folder and its features go; add it back and they return.
    QVERIFY(provider->removeNode(folder));
    // The folder took p1, l1 and the new feature with it; the square in the document is left.
    QCOMPARE(provider->featureCount(), qint64(1));
    QCOMPARE(provider->folderCount(), qint64(1));
    // The folder is no longer part of the tree, so a second removal is refused.
    QVERIFY(!provider->removeNode(folder));
    // The removed folder is still alive, and its parent has to be named again so that addNode()
    // knows where it belongs.
    folder->SetParent(document);
    QVERIFY(provider->addNode(folder));
    QCOMPARE(provider->featureCount(), qint64(4));
    // The features inside a folder have to return to the index too, not just to the tree.
    QCOMPARE(readAll(provider.get(), KaFeatureRequest(KaRectangle(49, 49, 51, 51))).size(), 1);
    // A node that claims a folder of another tree is refused.
    KaFolder foreign;
    auto* stray = new KaFolder;
    stray->SetParent(&foreign);
    QVERIFY(!provider->addNode(stray));
    // A refused node stays with the caller, who has to delete it.
    delete stray;
    QVERIFY(!provider->addNode(nullptr));

    KaNode* first = document->childAt(0);
    KaNode* second = document->childAt(1);
    // Moves the first of two siblings behind the second. Their kinds don't matter, just that they
    // share a parent.
    QVERIFY(provider->changeSameFolderNodePos(first, second));
    QCOMPARE(document->childAt(0), second);
    // The second node lies in another folder, so the move is refused.
    QVERIFY(!provider->changeSameFolderNodePos(first, folder->childAt(0)));
}

// Render threads list and copy features while the GUI thread removes and
// re-adds them; a removed feature is never delivered after its removal
// returned, and nothing crashes (worth a ThreadSanitizer run).
void TestKmlProvider::readersWhileTheTreeChanges()
{
    auto provider = open(write(QStringLiteral("threads.kml"), randomDocument(600, 9)));
    const QList<KaFeature> all = readAll(provider.get());
    // Atomic, because the reader threads and this one use the flag and the counters at the same
    // time.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> passes{0};
    // Lists the whole world again and again until told to stop. It refers to the locals of this
    // test, so both threads must be joined before the test ends.
    auto reader = [&] {
        while (!stop) {
            ++passes;
            KaFeatureIterator it = provider->features(KaFeatureRequest(KaRectangle(-180, -90, 180, 90)));
            KaMultiGeometryFeature feature;
            // Looking at the geometry makes the loop use what the iterator delivered.
            while (it.next(feature))
                reads += feature.hasGeometry() ? 1 : 0;
        }
    };
    std::thread a(reader), b(reader);
    KaFolder* document = provider->rootNode()->AsFolder()->childAt(0)->AsFolder();
    // Runs at least 200 rounds and goes on until the readers have started 40 passes, so that
    // changes and reads really overlap on a slow machine. The cap of 100000 rounds keeps it from
    // running on if the readers get no time.
    for (int round = 0; round < 200 || (passes < 40 && round < 100000); ++round) {
        KaNode* node = document->childAt(round % 50);
        // Taken before the deletion, as it is needed to ask for the feature afterwards.
        const qint64 id = node->AsFeature()->FID();
        QVERIFY(provider->deleteFeatures({id}));
        // From the moment deleteFeatures() has returned, a new request must not deliver the
        // feature.
        QVERIFY(readAll(provider.get(), KaFeatureRequest(id)).isEmpty());
        // The node is used again after its deletion, so deleting takes it out of the tree without
        // destroying it. As with the folder above, its parent is set anew.
        node->SetParent(document);
        QVERIFY(provider->addNode(node));
    }
    stop = true;
    // Both threads are finished before the final counts are read.
    a.join();
    b.join();
    QVERIFY(reads > 0);
    // Each round put back what it took out, so the count has to be that of the start.
    QCOMPARE(provider->featureCount(), qint64(600));
}

// The provider works without a display, so the core application object is enough.
QTEST_GUILESS_MAIN(TestKmlProvider)
#include "tst_kml_provider.moc"
