/*
 * Writes vector files with GDAL, through the OGR provider or byte by byte, and checks that the
 * provider reads them as GDAL does. The reference is ogrinfo's output, values known from the
 * writing, or the provider's own read under a filter expression, which leaves the work to GDAL.
 * Helpers at the top create files and turn features into strings, so that whole reads compare in
 * one step. initTestCase has to run first: it sets up KaCore and the scratch folder m_dir, in
 * which the tests keep their files under names of their own.
 */
#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaProviderRegister.h"
#include "KaShapefileBytes.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QRegularExpressionMatchIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTextCodec>
#include <QTest>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// QTest keeps data columns by metatype, and the .dbf tests pass these types through addColumn and
// QFETCH, so they are declared here, ahead of the first use.
Q_DECLARE_METATYPE(KaTest::DbfField)
Q_DECLARE_METATYPE(QList<KaTest::DbfField>)
Q_DECLARE_METATYPE(QList<QList<QByteArray>>)

namespace
{
// Six characters that take 12 bytes in GBK and 18 in UTF-8, with different values, so the raw
// bytes of a file tell which of the two encodings was written.
const QString kChinese = QStringLiteral("北京市海淀区");
// At 22 characters this is over the ten that a .dbf field name can hold: a shapefile stores it as
// a_very_lon, while a CSV header keeps it whole.
const QString kLongName = QStringLiteral("a_very_long_field_name");

// A geometry type with two sample shapes. makeFeature takes wkt[0] for feature 0 and wkt[1] for
// feature 1, so the index handed to it has to be 0 or 1.
struct Kind
{
    const char* name;
    OGRwkbGeometryType ogrType;
    const char* wkt[2];
};
// writeAndReadBack goes through the whole table by index, while the other tests take entry 0 and
// count on it being points, so a new kind belongs at the end. The name becomes part of a file name
// and of the test row's tag.
const Kind kKinds[] = {
    {"Point", wkbPoint, {"POINT (116.3 39.9)", "POINT (-0.5 51.25)"}},
    {"LineString", wkbLineString, {"LINESTRING (0 0,1 1,2 0.5)", "LINESTRING (10 10,11 12)"}},
    {"Polygon",
     wkbPolygon,
     {"POLYGON ((0 0,0 4,4 4,4 0,0 0),(1 1,2 1,2 2,1 1))", "POLYGON ((10 10,10 11,11 11,10 10))"}},
    {"MultiPoint", wkbMultiPoint, {"MULTIPOINT ((1 2),(3 4))", "MULTIPOINT ((5 6))"}},
    {"MultiLineString", wkbMultiLineString, {"MULTILINESTRING ((0 0,1 1),(2 2,3 3))", "MULTILINESTRING ((5 5,6 6))"}},
    {"MultiPolygon",
     wkbMultiPolygon,
     {"MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", "MULTIPOLYGON (((10 10,10 11,11 11,10 10)))"}},
};

// The order counts, because tests address these fields by number as well as by name: 0 is count, 1
// ratio, 2 name, 3 day and 4 the long name. createFile writes the CSV columns in the same order. A
// new field goes at the end, or those numbers have to follow.
KaFeatureDefn exportFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("count"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("ratio"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("day"), KaFieldDate));
    defn.addFieldDefn(KaFieldDefn(kLongName, KaFieldString));
    return defn;
}

// Raw output of a GDAL tool: its bytes, undecoded.
QByteArray runRaw(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A tool that did not start, ran out of time or returned an error gives the same empty array
    // as one that printed nothing. Callers expecting output check that it is not empty; the GB2312
    // test uses the emptiness itself, as iconv's refusal of a character.
    if (!p.waitForFinished(KaTest::patienceMs()) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}
}

// Shapefiles and CSV files written through the provider, checked with GDAL's
// own ogrinfo and read back through the provider.
class TestOgrProvider : public QObject
{
    Q_OBJECT
private:
    QString m_dir;

    // Creates the empty file the way the export does, straight through GDAL.
    bool createFile(const QString& path, bool csv, const Kind& kind, const QString& encoding)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(csv ? "CSV" : "ESRI Shapefile");
        // No raster size, no bands and an unknown pixel type are GDAL's way of asking for a
        // dataset that holds vector layers alone.
        GDALDataset* ds = driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
        if (!ds)
            return false;
        OGRLayer* layer = nullptr;
        // CSV columns are made here, since the tests add no fields to a CSV file later; a
        // shapefile leaves this function without them and gets them through the provider's
        // addFeatureDefn. The layer has no geometry type: shapes go as text into a WKT column,
        // added last so that the five attributes keep the numbers 0 to 4.
        if (csv) {
            layer = ds->CreateLayer("layer", nullptr, wkbNone, nullptr);
            QTextCodec* codec = QTextCodec::codecForName(encoding.toUtf8());
            const KaFeatureDefn defn = exportFields();
            for (int i = 0; i < defn.count(); ++i) {
                const OGRFieldType t = defn.at(i).type() == KaFieldInteger ? OFTInteger
                                       : defn.at(i).type() == KaFieldReal  ? OFTReal
                                       : defn.at(i).type() == KaFieldDate  ? OFTDate
                                                                           : OFTString;
                // The encoded name is a temporary that lives until the end of this statement,
                // which is long enough because OGRFieldDefn makes its own copy of the text.
                OGRFieldDefn f(codec->fromUnicode(defn.at(i).name()).constData(), t);
                layer->CreateField(&f, TRUE);
            }
            OGRFieldDefn wkt("WKT", OFTString);
            layer->CreateField(&wkt, TRUE);
        } else {
            OGRSpatialReference srs;
            srs.importFromEPSG(4326);
            // Starting from nullptr makes a new string list that belongs to this function. The
            // driver needs it while CreateLayer runs, so it is destroyed right after that call.
            char** options = CSLSetNameValue(nullptr, "ENCODING", encoding.toUtf8().constData());
            layer =
                ds->CreateLayer(QFileInfo(path).completeBaseName().toUtf8().constData(), &srs, kind.ogrType, options);
            CSLDestroy(options);
        }
        // Closing writes the file out and frees the layer together with its dataset. The pointer
        // is compared with null afterwards but no longer followed.
        GDALClose(ds);
        return layer != nullptr;
    }

    // "id:point:value|value..." of each feature read, each value's type
    // named with it.
    static QStringList readFeatures(KaVectorDataProvider* p, const KaFeatureRequest& request)
    {
        // With the type's name in front, a number that comes back as text differs from one that
        // comes back as a number, though both print alike. A null is the bare word NULL, whatever
        // its type. The .dbf tests cut these strings apart again at colons and bars, so the sample
        // texts must hold neither.
        QStringList features;
        KaFeatureIterator it = p->features(request);
        KaFeature f;
        while (it.next(f)) {
            QStringList values;
            for (const QVariant& v : f.attributes())
                values << (v.isNull() ? QStringLiteral("NULL")
                                      : QString::fromLatin1(v.typeName()) + QLatin1Char('=') + v.toString());
            features << QStringLiteral("%1:%2:%3")
                            .arg(f.id())
                            .arg(f.hasGeometry() ? f.geometry()->asWkt() : QStringLiteral("-"))
                            .arg(values.join(QLatin1Char('|')));
        }
        return features;
    }

    // Builds feature i, 0 or 1, with values derived from i: i = 1 gives count 8, ratio 5, day
    // 2024-03-16 and the long-named text ending in 1, which are the values writeAndReadBack looks
    // for in ogrinfo's output. Feature 0 carries the Chinese text; feature 1 has quotes and a
    // comma, which a CSV writer has to quote to keep the columns apart.
    static KaFeature makeFeature(const KaFeatureDefn& defn, int i, const Kind& kind)
    {
        KaFeature f(defn);
        f.setField(QStringLiteral("count"), 7 + i);
        f.setField(QStringLiteral("ratio"), 2.5 * (i + 1));
        f.setField(QStringLiteral("name"), i == 0 ? kChinese : QStringLiteral("it's \"quoted\", plain"));
        f.setField(QStringLiteral("day"), QDate(2024, 3, 15 + i));
        // The fifth field is addressed by the name the definition gives it, since a shapefile's
        // definition reports the shortened name and a lookup by kLongName would miss it.
        f.setField(defn.count() > 4 ? defn.at(4).name() : kLongName, QStringLiteral("长名%1").arg(i));
        std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(QString::fromLatin1(kind.wkt[i])));
        f.setGeometry(g.get());
        return f;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        m_dir = KaTest::resetProgramDir() + QStringLiteral("/ogr");
        QVERIFY(QDir().mkpath(m_dir));
        // Tests use the result of codecForName("GBK") without looking at it. When this check
        // fails, QTest runs none of the test functions, so a Qt without the codec stops here.
        QVERIFY(QTextCodec::codecForName("GBK"));
    }

    // Two formats, two encodings and six kinds make 24 rows, tagged like "shp Point GBK". The row
    // carries the kind's index rather than the Kind itself, which is not declared as a metatype.
    void writeAndReadBack_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("encoding");
        for (bool csv : {false, true}) {
            for (const QString& encoding : {QStringLiteral("UTF-8"), QStringLiteral("GBK")}) {
                for (int k = 0; k < int(sizeof(kKinds) / sizeof(kKinds[0])); ++k) {
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1 %2 %3").arg(csv ? "csv" : "shp", kKinds[k].name, encoding)))
                        << csv << k << encoding;
                }
            }
        }
    }

    void writeAndReadBack()
    {
        QFETCH(bool, csv);
        QFETCH(int, kind);
        QFETCH(QString, encoding);
        const Kind& k = kKinds[kind];
        // Kind, encoding and extension all go into the name, so no two rows share a file:
        // Point_GBK.shp stands beside Point_GBK.csv and Point_UTF-8.shp.
        const QString path = QStringLiteral("%1/%2_%3.%4").arg(m_dir, k.name, encoding, csv ? "csv" : "shp");
        QVERIFY(createFile(path, csv, k, encoding));

        // qobject_cast passes a null pointer on and gives null for an object of another class, so
        // the one check below covers both no provider and a provider of the wrong kind.
        std::unique_ptr<KaVectorDataProvider> provider(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(provider);
        QVERIFY2(provider->isValid(), qPrintable(provider->lastError()));
        QCOMPARE(provider->storageType(), csv ? QStringLiteral("CSV") : QStringLiteral("ESRI Shapefile"));
        // Nothing in a CSV file names its encoding, so the caller has to give it, and before the
        // first text is written. A shapefile carries what createFile passed as ENCODING, and the
        // provider has to find that out by itself.
        if (csv)
            provider->setEncoding(encoding);
        else {
            QCOMPARE(provider->encoding(),
                     encoding == QLatin1String("GBK") ? QStringLiteral("GBK") : QStringLiteral("UTF-8"));
            // Shapefiles do not tell single from multi parts.
            QCOMPARE(KaWkbTypes::geometryType(provider->wkbType()),
                     KaWkbTypes::geometryType(KaWkbTypes::Type(k.ogrType)));
            QCOMPARE(provider->sourceSRS()->authorityCode(), QStringLiteral("4326"));
            // The shapefile was created without these fields, so they have to be added before the
            // definition is fetched below. The features are then built from the definition as the
            // file stores it.
            QVERIFY2(provider->addFeatureDefn(exportFields()), qPrintable(provider->lastError()));
        }
        // Long names are shortened by the shapefile driver and reported as stored.
        const KaFeatureDefn defn = provider->featureDefn();
        QCOMPARE(defn.at(4).name(), csv ? kLongName : QStringLiteral("a_very_lon"));
        // A CSV file without a .csvt side file holds texts only.
        QCOMPARE(defn.at(0).type(), csv ? KaFieldString : KaFieldInteger);
        QCOMPARE(defn.at(3).type(), csv ? KaFieldString : KaFieldDate);

        QList<KaFeature> features{makeFeature(defn, 0, k), makeFeature(defn, 1, k)};
        QVERIFY2(provider->addFeatures(features), qPrintable(provider->lastError()));
        // The provider puts the ids it assigned into the list it was given, and the comparison at
        // the end of this test relies on them. GDAL numbers the records of a CSV file from 1 and
        // those of a shapefile from 0.
        QCOMPARE(features.at(0).FID(), qint64(csv ? 1 : 0));
        QCOMPARE(features.at(1).FID(), qint64(csv ? 2 : 1));
        // The provider is destroyed before ogrinfo starts, so that nothing written can still be
        // waiting in its open dataset.
        provider.reset();

        // GDAL's own reading of the file.
        const QByteArray raw = runRaw(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path});
        QVERIFY(!raw.isEmpty());
        // GDAL recodes a shapefile's text to UTF-8 because it knows the encoding. For the CSV file
        // it passes the stored bytes on as they are, so the GBK rows have to be decoded here as
        // GBK.
        const QString info = (csv && encoding == QLatin1String("GBK")) ? QTextCodec::codecForName("GBK")->toUnicode(raw)
                                                                       : QString::fromUtf8(raw);
        QCOMPARE(info.count(QStringLiteral("OGRFeature(")), 2);
        // Looks for a line in ogrinfo's form, "name (Type) = value", with any type. Both parts are
        // escaped, because the texts may hold characters with a meaning in a pattern. The line end
        // in the pattern keeps a value from matching the start of a longer one: 8 is not found in
        // 80.
        auto hasValue = [&info](const QString& field, const QString& value) {
            return info.contains(
                QRegularExpression(QStringLiteral("\\b%1 \\(\\w+\\) = %2\\n")
                                       .arg(QRegularExpression::escape(field), QRegularExpression::escape(value))));
        };
        QVERIFY2(hasValue(QStringLiteral("name"), kChinese), qPrintable(info));
        QVERIFY2(hasValue(QStringLiteral("name"), QStringLiteral("it's \"quoted\", plain")), qPrintable(info));
        QVERIFY2(hasValue(QStringLiteral("count"), QStringLiteral("8")), qPrintable(info));
        // The dot also matches line ends here, so the pattern reaches from the first feature's
        // ratio to the second's, which is 2.5 * 2 = 5. The capture is compared as a number because
        // the count of printed decimals depends on the field's width and format.
        const QRegularExpressionMatch ratio =
            QRegularExpression(QStringLiteral("\\bratio \\(\\w+\\) = ([0-9.]+)\\n.*\\bratio \\(\\w+\\) = ([0-9.]+)\\n"),
                               QRegularExpression::DotMatchesEverythingOption)
                .match(info);
        QVERIFY2(ratio.hasMatch() && ratio.captured(2).toDouble() == 5.0, qPrintable(info));
        // Dates go into a CSV text column in ISO form.
        QVERIFY2(hasValue(QStringLiteral("day"), csv ? QStringLiteral("2024-03-16") : QStringLiteral("2024/03/16")),
                 qPrintable(info));
        QVERIFY2(hasValue(defn.at(4).name(), QStringLiteral("长名1")), qPrintable(info));
        // Takes the word before the first blank, such as POLYGON. The check also holds where the
        // shape was promoted, since "MULTIPOLYGON (" contains "POLYGON " as well.
        QVERIFY2(info.contains(QString::fromLatin1(k.wkt[0]).section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ')),
                 qPrintable(info));
        if (encoding == QLatin1String("GBK")) {
            // The text is stored in GBK bytes, not in UTF-8.
            QFile data(csv ? path : QString(path).replace(QStringLiteral(".shp"), QStringLiteral(".dbf")));
            QVERIFY(data.open(QIODevice::ReadOnly));
            const QByteArray bytes = data.readAll();
            QVERIFY(bytes.contains(QTextCodec::codecForName("GBK")->fromUnicode(kChinese)));
            QVERIFY(!bytes.contains(kChinese.toUtf8()));
        }

        // And through the provider again.
        std::unique_ptr<KaVectorDataProvider> reader(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(reader && reader->isValid());
        if (csv)
            reader->setEncoding(encoding);
        QCOMPARE(reader->featureCount(), qint64(2));
        // createFile gave the CSV file a sixth column for the WKT, so the comparison is kept to
        // the five attribute fields that both formats share.
        QCOMPARE(reader->featureDefn().names().mid(0, 5), defn.names().mid(0, 5));
        KaFeatureIterator it = reader->features();
        for (int i = 0; i < 2; ++i) {
            KaFeature f;
            QVERIFY(it.next(f));
            const KaFeature& expected = features.at(i);
            QCOMPARE(f.FID(), expected.FID());
            QCOMPARE(f.attribute(QStringLiteral("count")).toInt(), expected.attribute(QStringLiteral("count")).toInt());
            QCOMPARE(f.attribute(QStringLiteral("ratio")).toDouble(),
                     expected.attribute(QStringLiteral("ratio")).toDouble());
            QCOMPARE(f.attribute(QStringLiteral("name")).toString(),
                     expected.attribute(QStringLiteral("name")).toString());
            if (csv)
                QCOMPARE(f.attribute(QStringLiteral("day")).toString(),
                         expected.attribute(QStringLiteral("day")).toDate().toString(Qt::ISODate));
            else
                QCOMPARE(f.attribute(QStringLiteral("day")).toDate(),
                         expected.attribute(QStringLiteral("day")).toDate());
            // Read by position, since this field's name depends on the format.
            QCOMPARE(f.attribute(4).toString(), expected.attribute(4).toString());
            QVERIFY(f.hasGeometry());
            std::unique_ptr<KaGeometry> want(KaGeometryFactory::fromWKT(QString::fromLatin1(k.wkt[i])));
            // The shapefile writer may promote single parts; compare the shapes.
            QVERIFY2(
                f.geometry()->asWkt().remove(QStringLiteral("MULTI")).remove(QLatin1Char('(')).remove(QLatin1Char(')'))
                    == want->asWkt().remove(QStringLiteral("MULTI")).remove(QLatin1Char('(')).remove(QLatin1Char(')')),
                qPrintable(f.geometry()->asWkt() + " vs " + want->asWkt()));
        }
        // A third call has to give nothing, which shows that the read ends after the two features
        // written.
        KaFeature none;
        QVERIFY(!it.next(none));
    }

    // Fields outside a request's subset stay NULL; a filter or an order
    // still sees every field; values kept from one feature survive the next.
    void attributeSubsetLeavesOtherFieldsNull_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QList<int>>("subset");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("two fields") << "UTF-8" << QList<int>{0, 2} << QString() << QList<qint64>{0, 1, 2};
        QTest::newRow("two fields, GBK") << "GBK" << QList<int>{0, 2} << QString() << QList<qint64>{0, 1, 2};
        QTest::newRow("no fields") << "UTF-8" << QList<int>{} << QString() << QList<qint64>{0, 1, 2};
        // The three features have count 7, 8 and 9, so the filter leaves ids 1 and 2. It works on
        // field 0 while the subset asks for field 2 alone: the filter must see a field that the
        // caller did not request.
        QTest::newRow("filter on another field") << "UTF-8" << QList<int>{2} << "\"count\" >= 8" << QList<qint64>{1, 2};
        // There are five fields, so index 99 names none. It has to be passed over without
        // disturbing index 2 beside it.
        QTest::newRow("out of range index") << "UTF-8" << QList<int>{2, 99} << QString() << QList<qint64>{0, 1, 2};
    }
    void attributeSubsetLeavesOtherFieldsNull()
    {
        QFETCH(QString, encoding);
        QFETCH(QList<int>, subset);
        QFETCH(QString, filter);
        QFETCH(QList<qint64>, ids);
        const QString path = QStringLiteral("%1/subset_%2_%3.shp")
                                 .arg(m_dir, QTest::currentDataTag())
                                 .replace(QLatin1Char(' '), QLatin1Char('_'));
        QVERIFY(createFile(path, false, kKinds[0], encoding));
        QStringList names{kChinese, QStringLiteral("ab"), QStringLiteral("a longer text")};
        {
            // The writing provider lives in this block alone, so the reader below opens a file
            // that is complete and closed.
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
            QVERIFY(p->addFeatureDefn(exportFields()));
            QList<KaFeature> list;
            for (int i = 0; i < 3; ++i) {
                // makeFeature knows two variants, hence i % 2 for three features. The count and
                // name it sets are then replaced, which gives feature i the count 7 + i and a text
                // of its own; the checks below compute both from the id.
                KaFeature f = makeFeature(p->featureDefn(), i % 2, kKinds[0]);
                f.setField(QStringLiteral("count"), 7 + i);
                f.setField(QStringLiteral("name"), names.at(i));
                list << f;
            }
            QVERIFY(p->addFeatures(list));
        }
        std::unique_ptr<KaVectorDataProvider> reader(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        KaFeatureRequest request;
        if (!filter.isEmpty())
            request.setFilterExpression(filter);
        request.setSubsetOfAttributes(subset, reader->featureDefn());
        KaFeatureIterator it = reader->features(request);
        KaFeature f; // one object for every feature, as readers do
        QList<qint64> got;
        // Texts are collected during the read and compared after it. A value that still pointed
        // into memory reused for the next feature would by then show that later feature's text.
        QStringList kept;
        while (it.next(f)) {
            got << f.FID();
            QVERIFY(f.hasGeometry());
            for (int i = 0; i < f.fieldCount(); ++i) {
                // A filter reads every field it may need.
                if (filter.isEmpty() || subset.contains(i))
                    QCOMPARE(f.attribute(i).isNull(), !subset.contains(i));
            }
            if (subset.contains(0))
                QCOMPARE(f.attribute(0).toInt(), int(7 + f.FID()));
            if (subset.contains(2))
                kept << f.attribute(2).toString();
        }
        QCOMPARE(got, ids);
        if (subset.contains(2)) {
            QStringList expected;
            for (qint64 id : ids)
                expected << names.at(int(id));
            QCOMPARE(kept, expected);
        }

        // A layer maps its fields to the file's; a field added in the buffer has no value yet.
        KaVectorLayer layer(path, QStringLiteral("subset"), QStringLiteral("OGR"));
        QVERIFY(layer.startEditing());
        QVERIFY(layer.addField(KaFieldDefn(QStringLiteral("extra"), KaFieldInteger)));
        QVERIFY(layer.deleteFields({1}));
        KaFeatureRequest layerRequest;
        // The buffer's field list is now count, name, day, the long name and extra: deleting index
        // 1 moved name from 2 to 1, and the added field came last. The request therefore asks for
        // 1 and 4, where 4 has no counterpart in the file, and count at index 0 stays outside the
        // subset and has to be NULL.
        layerRequest.setSubsetOfAttributes({1, layer.featureDefn().count() - 1}, layer.featureDefn());
        KaFeatureIterator layerIt = layer.features(layerRequest);
        QVERIFY(layerIt.next(f));
        QCOMPARE(f.attribute(1).toString(), names.at(0)); // "name", now the second field
        QVERIFY(f.attribute(0).isNull());
        // The edits above live in the buffer. Rolling them back ends the editing session without
        // writing to the file.
        QVERIFY(layer.rollback());
    }

    // A whole layer is read in batches of columns where GDAL offers them
    // (GeoPackage; FlatGeobuf, whose ids start at 0, is read one by one); every feature must come out as read one by one: ids,
    // values with their types, NULLs, texts, and every kind of geometry
    // (empty, missing, 3-D, curved), across batches, with and without
    // fields that only the one-by-one reading knows (dates, booleans).
    void layersReadInColumnsAsFeatureByFeature_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QList<int>>("subset"); // empty: every field
        // Tells the two uses of an empty subset apart: true leaves the request as it is, which
        // asks for every field, while false with an empty list asks for none.
        QTest::addColumn<bool>("allFields");
        for (const char* driver : {"GPKG", "FlatGeobuf"}) {
            const QString d = QString::fromLatin1(driver);
            QTest::addRow("%s, every field, a date and a boolean among them", driver) << d << QList<int>{} << true;
            QTest::addRow("%s, numbers and text", driver) << d << QList<int>{0, 1, 2, 3} << false;
            QTest::addRow("%s, text alone", driver) << d << QList<int>{3} << false;
            QTest::addRow("%s, no fields", driver) << d << QList<int>{} << false;
        }
    }
    void layersReadInColumnsAsFeatureByFeature()
    {
        QFETCH(QString, driver);
        QFETCH(QList<int>, subset);
        QFETCH(bool, allFields);
        const QString path =
            m_dir
            + (driver == QLatin1String("GPKG") ? QStringLiteral("/columns.gpkg") : QStringLiteral("/columns.fgb"));
        const int count = 20000; // more than one batch
        const char* const wkts[] = {"POINT (116.3 39.9)",
                                    nullptr,
                                    "POINT EMPTY",
                                    "LINESTRING (0 0,1 1,2 0.5)",
                                    "POLYGON ((0 0,0 4,4 4,4 0,0 0),(1 1,2 1,2 2,1 1))",
                                    "POINT Z (1 2 3)",
                                    "MULTIPOINT ((1 2),(3 4))",
                                    "CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))",
                                    "POINT (-1e-300 1e300)"};
        const int kinds = int(sizeof(wkts) / sizeof(wkts[0]));
        // The file is built by the first row that needs it and read by the driver's other rows, so
        // its contents must not depend on the row's subset or on allFields.
        if (!QFileInfo::exists(path)) {
            GDALDriver* gdalDriver = GetGDALDriverManager()->GetDriverByName(driver.toLatin1().constData());
            QVERIFY(gdalDriver);
            GDALDataset* ds = gdalDriver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
            QVERIFY(ds);
            OGRSpatialReference srs;
            srs.importFromEPSG(4326);
            // An unknown geometry type lets one layer take points, lines, polygons and the rest
            // side by side.
            OGRLayer* layer = ds->CreateLayer("things", &srs, wkbUnknown, nullptr);
            OGRFieldDefn i("i", OFTInteger), big("big", OFTInteger64), r("r", OFTReal), t("t", OFTString),
                d("d", OFTDate), flag("flag", OFTInteger);
            flag.SetSubType(OFSTBoolean);
            // The order of creation gives the numbers 0 to 5 that the switch below and the rows'
            // subsets use: integer, 64-bit integer, real, text, date, boolean.
            for (OGRFieldDefn* f : {&i, &big, &r, &t, &d, &flag})
                QCOMPARE(layer->CreateField(f), OGRERR_NONE);
            // With one transaction around all 20000 inserts, GeoPackage does not have to commit
            // each of them by itself. Where the format has none, the writing goes on without.
            const bool transaction = layer->StartTransaction() == OGRERR_NONE; // not in every format
            const QList<QByteArray> texts{"plain", kChinese.toUtf8(), "", "it's \"quoted\""};
            for (int n = 0; n < count; ++n) {
                OGRFeature f(layer->GetLayerDefn());
                for (int k = 0; k < 6; ++k) {
                    // Spreads the NULLs so that a feature has at most one and each field has one
                    // in every seven features. Feature 0 lacks field 0, feature 6 lacks field 1,
                    // and feature 1 has all six.
                    if ((n + k) % 7 == 0)
                        continue; // NULL
                    switch (k) {
                    case 0:
                        // Runs from -5000 to 14999, so both signs occur in the column.
                        f.SetField(k, n - 5000);
                        break;
                    case 1:
                        // Already 10000000000 for n = 1, which 32 bits cannot hold. A reader that
                        // narrowed the column would give other numbers.
                        f.SetField(k, GIntBig(n) * 10000000000LL);
                        break;
                    case 2:
                        // Multiples of an eighth are exact in binary, so the two ways of reading
                        // can be compared for equality without a tolerance.
                        f.SetField(k, n * 0.125 - 3);
                        break;
                    case 3:
                        // The four texts take turns. One of them is empty, which has to stay
                        // distinct from the NULLs left by the skip above.
                        f.SetField(k, texts.at(n % texts.size()).constData());
                        break;
                    case 4:
                        f.SetField(k, 2024, 1 + n % 12, 1 + n % 28);
                        break;
                    default:
                        f.SetField(k, n % 2);
                        break;
                    }
                }
                // The nine shapes take turns while the NULLs repeat every seven features, so over
                // the layer each shape meets different missing fields. The null entry at index 1
                // leaves its features without any geometry.
                if (const char* wkt = wkts[n % kinds]) {
                    OGRGeometry* g = nullptr;
                    QCOMPARE(OGRGeometryFactory::createFromWkt(wkt, nullptr, &g), OGRERR_NONE);
                    // The feature takes ownership of g here, so nothing is left to free.
                    f.SetGeometryDirectly(g);
                }
                // FlatGeobuf takes no curves: those features are left out.
                QVERIFY(layer->CreateFeature(&f) == OGRERR_NONE || driver != QLatin1String("GPKG"));
            }
            if (transaction)
                QCOMPARE(layer->CommitTransaction(), OGRERR_NONE);
            GDALClose(ds);
        }
        std::unique_ptr<KaVectorDataProvider> provider(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(provider && provider->isValid());
        QCOMPARE(provider->featureDefn().count(), 6);
        // Counted from the file, as a format may have refused some features. If only the curves
        // were left out, which are the features with n % 9 == 7, then 2222 of the 20000 are gone
        // and 17778 remain. The check below makes sure that enough is left for the comparison to
        // mean something.
        const int written = int(provider->featureCount());
        QVERIFY(written > count / 2);
        KaFeatureRequest request;
        if (!allFields)
            request.setSubsetOfAttributes(subset, provider->featureDefn());
        // The same, one feature at a time: a filter is evaluated per feature.
        KaFeatureRequest oneByOne = request;
        oneByOne.setFilterExpression(QStringLiteral("1 = 1"));
        KaFeatureIterator columns = provider->features(request);
        KaFeatureIterator features = provider->features(oneByOne);
        KaFeature a, b;
        int read = 0;
        for (int round = 0; round < 2; ++round) {
            // Half the layer, then from the start again after a rewind.
            const int stop = round == 0 ? written / 2 : written;
            // The limit is tested before next(), so no feature past stop is taken from either
            // iterator and both stay in step. The counter is declared outside the loop because the
            // check after it needs to know where the read ended.
            for (read = 0; read < stop && columns.next(a); ++read) {
                QVERIFY(features.next(b));
                QCOMPARE(a.FID(), b.FID());
                QCOMPARE(a.fieldCount(), b.fieldCount());
                for (int k = 0; k < a.fieldCount(); ++k) {
                    // A filter reads every field: only the asked ones compare.
                    const QVariant va = a.attribute(k);
                    const QVariant vb = allFields || subset.contains(k) ? b.attribute(k) : QVariant();
                    // QVariant compares numbers of different types by value, so an int 7 equals a
                    // 64-bit 7. Comparing the type ids first makes such a change of type count as
                    // a difference.
                    if (va.userType() != vb.userType() || va != vb)
                        QFAIL(qPrintable(QStringLiteral("feature %1 field %2: %3 (%4) against %5 (%6)")
                                             .arg(a.FID())
                                             .arg(k)
                                             .arg(va.toString(), va.typeName() ? va.typeName() : "null", vb.toString(),
                                                  vb.typeName() ? vb.typeName() : "null")));
                    if (!allFields && !subset.contains(k))
                        QVERIFY(va.isNull());
                }
                QCOMPARE(a.hasGeometry(), b.hasGeometry());
                if (a.hasGeometry()) {
                    QCOMPARE(a.geometry()->asWkt(), b.geometry()->asWkt());
                    QCOMPARE(int(a.geometry()->wkbType()), int(b.geometry()->wkbType()));
                }
            }
            QCOMPARE(read, stop);
            // After the first round both iterators stand in the middle of the layer. Rewinding has
            // to drop whatever was already fetched, so that the second round begins with the first
            // feature and then reaches the end.
            QVERIFY(columns.rewind());
            QVERIFY(features.rewind());
        }
    }

    // Writes GBK text, removes the .cpg that names the encoding and lets setEncoding supply it
    // instead. The writing provider is closed before the .cpg goes, and setEncoding comes before
    // features(), so that the read already decodes as told.
    void shapefileEncodingCanBeGivenWhenTheFileSaysNothing()
    {
        const QString path = m_dir + QStringLiteral("/nocpg.shp");
        QVERIFY(createFile(path, false, kKinds[0], QStringLiteral("GBK")));
        {
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
            QVERIFY(p->addFeatureDefn(exportFields()));
            QList<KaFeature> list{makeFeature(p->featureDefn(), 0, kKinds[0])};
            QVERIFY(p->addFeatures(list));
        }
        QVERIFY(QFile::remove(m_dir + QStringLiteral("/nocpg.cpg")));
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(p->isValid());
        p->setEncoding(QStringLiteral("GBK"));
        QCOMPARE(p->encoding(), QStringLiteral("GBK"));
        KaFeatureIterator it = p->features();
        KaFeature f;
        QVERIFY(it.next(f));
        QCOMPARE(f.attribute(QStringLiteral("name")).toString(), kChinese);
    }

    // GBK-only characters in a .dbf whose .cpg (or the caller) says GB2312 are read
    // through GBK; the other encodings read as plain GDAL reads them, and a write
    // through the provider leaves the text and the .cpg as they were.
    void gbkTextInShapefilesSaidToBeGb2312_data()
    {
        QTest::addColumn<QString>("written");  // ogr2ogr's ENCODING
        QTest::addColumn<QByteArray>("cpg");   // empty: no .cpg
        QTest::addColumn<QString>("asked");    // setEncoding; empty: none
        QTest::addColumn<bool>("asGdalReads"); // the text expected is ogrinfo's, not the original
        QTest::newRow("cpg GB2312") << "CP936" << QByteArray("GB2312") << QString() << false;
        // Letter case and a line end after the name must make no difference. The test later
        // compares the .cpg byte for byte, so the line end has to survive a write as well.
        QTest::newRow("cpg gb2312 with newline") << "CP936" << QByteArray("gb2312\r\n") << QString() << false;
        QTest::newRow("cpg EUC-CN") << "CP936" << QByteArray("EUC-CN") << QString() << false;
        QTest::newRow("cpg GBK") << "CP936" << QByteArray("GBK") << QString() << false;
        QTest::newRow("cpg 936") << "CP936" << QByteArray("936") << QString() << false;
        QTest::newRow("cpg CP936") << "CP936" << QByteArray("CP936") << QString() << false;
        QTest::newRow("no cpg, GB2312 asked") << "CP936" << QByteArray() << "GB2312" << false;
        QTest::newRow("UTF-8") << "UTF-8" << QByteArray("UTF-8") << QString() << false;
        // With neither a .cpg nor an encoding asked for, the provider is to agree with plain GDAL,
        // so the expected text is taken from ogrinfo's output instead of from the string that went
        // in.
        QTest::newRow("no cpg, no code page") << "" << QByteArray() << QString() << true;
    }

    void gbkTextInShapefilesSaidToBeGb2312()
    {
        QFETCH(QString, written);
        QFETCH(QByteArray, cpg);
        QFETCH(QString, asked);
        QFETCH(bool, asGdalReads);
        const QString dir = m_dir + QStringLiteral("/gbk_")
                            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // removeRecursively is also true for a folder that does not exist, so the line passes on a
        // first run and clears what an earlier one left.
        QVERIFY(QDir(dir).removeRecursively() && QDir().mkpath(dir));
        // The first four exist only in GBK: iconv refuses each in GB2312.
        const QString text = QStringLiteral("镕喆堃玥 王府井");
        for (const QChar c : QStringLiteral("镕喆堃玥王")) {
            QFile one(dir + QStringLiteral("/char.txt"));
            QVERIFY(one.open(QIODevice::WriteOnly));
            one.write(QString(c).toUtf8());
            one.close();
            const bool inGb2312 =
                !runRaw(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                                  QStringLiteral("GB2312"), one.fileName()})
                     .isEmpty();
            // U+738B is the last character of the loop and the control: iconv does convert it to
            // GB2312. This shows that the empty results for the other four are refusals and not a
            // tool that failed to run.
            QCOMPARE(inGb2312, c == QChar(0x738B));
        }
        QFile csv(dir + QStringLiteral("/in.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("WKT,n,name\n\"POINT (116.3 39.9)\",1,%1\n").arg(text).toUtf8());
        csv.close();
        const QString path = dir + QStringLiteral("/roads.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {QStringLiteral("-lco"), QStringLiteral("ENCODING=") + written, path, csv.fileName()});
        QVERIFY(QFile::exists(dir + QStringLiteral("/roads.dbf")));
        const QString cpgPath = dir + QStringLiteral("/roads.cpg");
        // Whatever .cpg ogr2ogr left is replaced by the row's own claim or by none, while the
        // bytes in the .dbf stay as written. That makes the file say one encoding and hold
        // another. The result of the removal is not checked, since there may be no .cpg to remove.
        QFile::remove(cpgPath);
        if (!cpg.isEmpty()) {
            QFile f(cpgPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(cpg);
        }
        QString expected = text;
        if (asGdalReads) {
            const QString info =
                KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path});
            // The dot stops at the line end by default, so the capture is the rest of this one
            // line and nothing of the lines after it.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("name \\(String\\) = (.*)")).match(info);
            QVERIFY(m.hasMatch());
            expected = m.captured(1);
        }

        // Each call opens the file anew, with the row's encoding where it has one. The second use,
        // after the write, therefore sees what reached the file and not what the first provider
        // still held.
        auto open = [&]() {
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
            if (p && !asked.isEmpty())
                p->setEncoding(asked);
            return p;
        };
        // Gives the first feature's text. The marker for a file without features makes a failed
        // read show up in the comparison instead of passing for an empty text.
        auto name = [](KaVectorDataProvider* p) {
            KaFeatureIterator it = p->features();
            KaFeature f;
            return it.next(f) ? f.attribute(QStringLiteral("name")).toString() : QStringLiteral("<no feature>");
        };
        {
            std::unique_ptr<KaVectorDataProvider> p = open();
            QVERIFY(p && p->isValid());
            QCOMPARE(name(p.get()), expected);
            // The provider goes on reporting the name found in the .cpg although it decodes the
            // text through GBK.
            if (cpg == "GB2312")
                QCOMPARE(p->encoding(), QStringLiteral("GB2312"));
            // Another field written: the record is written whole, its text must survive.
            KaFeatureChangedFieldsMap changes;
            // The outer key is the feature's id and the inner one the field's index. Feature 0
            // gets n = 5 in place of the 1 it was written with, and the name is not mentioned in
            // the change at all.
            changes[0][p->featureDefn().indexOf(QStringLiteral("n"))] = 5;
            QVERIFY(p->changeFieldValues(changes));
            QCOMPARE(name(p.get()), expected);
        }
        std::unique_ptr<KaVectorDataProvider> p = open();
        QCOMPARE(name(p.get()), expected);
        KaFeatureIterator it = p->features();
        KaFeature f;
        QVERIFY(it.next(f));
        QCOMPARE(f.attribute(QStringLiteral("n")).toInt(), 5);
        // Both sides are checked: a write must not create a .cpg where there was none, and an
        // existing one must keep its bytes, including the line end in the gb2312 row.
        if (cpg.isEmpty())
            QVERIFY(!QFile::exists(cpgPath));
        else {
            QFile f(cpgPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), cpg);
        }
    }

    // Each row names a kind of damage and a piece of the error text expected for it. The test
    // below compares the damage words literally, so a new word needs a branch there; "missing" is
    // the one for which no file is written.
    void damagedFilesGiveInvalidLayers_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "missing"
                                      << "does not exist";
        QTest::newRow("no .shx") << "noshx"
                                 << "cannot be opened";
        QTest::newRow("truncated .dbf") << "truncdbf"
                                        << "damaged";
        QTest::newRow("garbage .shp") << "garbage"
                                      << "cannot be opened";
    }

    // A file that cannot be read in full has to be found out when the layer opens, not in the
    // middle of a read. The layer is then invalid with an error that says why, refuses editing,
    // and answers reads with no features and a count of 0.
    void damagedFilesGiveInvalidLayers()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        const QString path = QStringLiteral("%1/damaged_%2.shp").arg(m_dir, damage);
        if (damage != QLatin1String("missing")) {
            QVERIFY(createFile(path, false, kKinds[0], QStringLiteral("UTF-8")));
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
            QVERIFY(p->addFeatureDefn(exportFields()));
            QList<KaFeature> list;
            // With fifty records, the cut to half the .dbf's size falls among the records and
            // leaves the header whole, so the header promises more than the file holds.
            for (int i = 0; i < 50; ++i)
                list << makeFeature(p->featureDefn(), i % 2, kKinds[0]);
            QVERIFY(p->addFeatures(list));
        }
        // Dropping the four characters of ".shp" gives the stem that the side files share.
        const QString base = QString(path).chopped(4);
        if (damage == QLatin1String("noshx"))
            QVERIFY(QFile::remove(base + QStringLiteral(".shx")));
        else if (damage == QLatin1String("truncdbf")) {
            QFile dbf(base + QStringLiteral(".dbf"));
            QVERIFY(dbf.resize(dbf.size() / 2));
        } else if (damage == QLatin1String("garbage")) {
            QFile shp(path);
            QVERIFY(shp.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // At 300 bytes the file is longer than the 100 bytes of a shapefile header, so it is
            // the content that has to be refused and not just a file that is too short.
            shp.write(QByteArray(300, 'x'));
        }
        KaVectorLayer layer(path, KaLayer::layerNameFromPath(path), QStringLiteral("OGR"));
        QVERIFY(!layer.isValid());
        QVERIFY2(layer.lastError().contains(message), qPrintable(layer.lastError()));
        QVERIFY(!layer.startEditing());
        KaFeatureIterator it = layer.features();
        KaFeature f;
        QVERIFY(!it.next(f));
        QCOMPARE(layer.featureCount(), qint64(0));
    }

    // Takes a shapefile of two features through two editing sessions and has ogrinfo count what is
    // on disk after each commit: 2 + 1 added = 3, then 3 - 1 deleted = 2. In between it tries
    // edits on ids the file does not hold, and at the end it sets the layer read-only.
    void layerEditsReachTheFile()
    {
        const QString path = m_dir + QStringLiteral("/edit.shp");
        QVERIFY(createFile(path, false, kKinds[0], QStringLiteral("UTF-8")));
        {
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
            QVERIFY(p->addFeatureDefn(exportFields()));
            QList<KaFeature> list{makeFeature(p->featureDefn(), 0, kKinds[0]),
                                  makeFeature(p->featureDefn(), 1, kKinds[0])};
            QVERIFY(p->addFeatures(list));
        }
        KaVectorLayer layer(path, KaLayer::layerNameFromPath(path), QStringLiteral("OGR"));
        QVERIFY(layer.isValid());
        QCOMPARE(layer.providerDriverName(), QStringLiteral("OGR"));
        QVERIFY(layer.isSupportsEditing());
        QVERIFY(layer.startEditing());
        QVERIFY(layer.changeFieldValue(1, 2, QStringLiteral("改过")));
        KaFeature f(layer.featureDefn());
        std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(QStringLiteral("POINT (3 4)")));
        f.setGeometry(g.get());
        f.setField(0, 99);
        QVERIFY(layer.addFeature(f));
        // The spy has to exist before commitChanges, which is what sends the signal.
        QSignalSpy added(&layer, &KaVectorLayer::committedFeaturesAdded);
        QVERIFY2(layer.commitChanges(), qPrintable(layer.commitErrors().join('\n')));
        // The signal's second argument holds the added features with the ids the file gave them.
        // Records 0 and 1 were there before, so the new one is number 2.
        QCOMPARE(added.at(0).at(1).value<KaFeatureList>().first().FID(), qint64(2));
        const QString info =
            KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path});
        QVERIFY2(info.contains(QStringLiteral("name (String) = 改过")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("POINT (3 4)")));
        QCOMPARE(info.count(QStringLiteral("OGRFeature(")), 3);

        // Ids the file does not hold are refused at once and do not spoil the
        // commit of a valid deletion.
        QVERIFY(layer.startEditing());
        QSignalSpy deleted(&layer, &KaVectorLayer::featureDeleted);
        std::unique_ptr<KaGeometry> moved(KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 5)")));
        QVERIFY(!layer.changeGeometry(999, moved.get()));
        QVERIFY(!layer.deleteFeature(999));
        QVERIFY(!layer.changeFieldValue(998, 0, 1));
        // A refused edit must leave no entry in the edit buffer and send no signal. An entry for
        // id 999 left there would go along with the commit of the valid deletion below.
        QVERIFY(!layer.isModified());
        QCOMPARE(deleted.count(), 0);
        QVERIFY(layer.deleteFeature(0));
        QVERIFY2(layer.commitChanges(), qPrintable(layer.commitErrors().join('\n')));
        QCOMPARE(KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), path})
                     .count(QStringLiteral("OGRFeature(")),
                 2);

        // Editing worked with this same file a moment ago, so the refusals that follow come from
        // the read-only setting and not from the provider.
        layer.setReadOnly(true);
        QVERIFY(!layer.isSupportsEditing());
        QVERIFY(!layer.startEditing());
    }

    // Read handles are kept open between reads: each read still sees the file
    // as it is now, and nothing of an earlier request's filters or field
    // subset.
    void readsFollowTheFileAcrossKeptHandles()
    {
        const QString path = m_dir + QStringLiteral("/kept.shp");
        // Deletes the file and creates it anew, as another program would, so that handles the
        // provider has kept no longer stand for the file at this path. Record i gets a = base + i,
        // b = -i and the point (i, i). On the first call there is nothing to delete, and the
        // result of Delete is not looked at.
        auto writeFile = [&](int count, int base) {
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            driver->Delete(path.toUtf8().constData());
            GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRSpatialReference srs;
            srs.importFromEPSG(4326);
            OGRLayer* layer = ds->CreateLayer("kept", &srs, wkbPoint, nullptr);
            OGRFieldDefn a("a", OFTInteger), b("b", OFTInteger);
            layer->CreateField(&a);
            layer->CreateField(&b);
            for (int i = 0; i < count; ++i) {
                OGRFeature f(layer->GetLayerDefn());
                f.SetField(0, base + i);
                f.SetField(1, -i);
                OGRPoint point(i, i);
                f.SetGeometry(&point);
                QCOMPARE(layer->CreateFeature(&f), OGRERR_NONE);
            }
            GDALClose(ds);
        };
        // Gives the fields a and b of each record in file order. A NULL shows as -999, a number
        // that writeFile gives to neither field.
        auto read = [](KaVectorDataProvider* p, const KaFeatureRequest& request = KaFeatureRequest()) {
            QList<QPair<int, int>> values;
            KaFeatureIterator it = p->features(request);
            KaFeature f;
            while (it.next(f))
                values << qMakePair(f.attribute(0).isNull() ? -999 : f.attribute(0).toInt(),
                                    f.attribute(1).isNull() ? -999 : f.attribute(1).toInt());
            return values;
        };
        writeFile(3, 10);
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(p && p->isValid());
        QCOMPARE(read(p.get()), (QList<QPair<int, int>>{{10, 0}, {11, -1}, {12, -2}}));

        // A filtered subset first; the next plain read gets everything again.
        KaFeatureRequest subset;
        subset.setSubsetOfAttributes(QSet<QString>{QStringLiteral("b")});
        // The rectangle begins at 0.5, which leaves out record 0 at (0, 0). Records 1 and 2 remain
        // with b = -1 and -2, and their a reads as NULL because the subset names b alone.
        subset.setFilterRect(KaRectangle(0.5, 0.5, 5, 5));
        QCOMPARE(read(p.get(), subset), (QList<QPair<int, int>>{{-999, -1}, {-999, -2}}));
        QCOMPARE(read(p.get()).size(), 3);
        QCOMPARE(read(p.get()).first(), qMakePair(10, 0));

        // Replaced by another program: more features.
        writeFile(5, 20);
        QCOMPARE(read(p.get()).size(), 5);
        // The last of five records written from base 20 is number 4, so a is 24 and b is -4. An
        // index kept from the earlier file would end at record 2.
        QCOMPARE(read(p.get()).last(), qMakePair(24, -4));

        // Changed in place by another program, same sizes.
        {
            GDALDataset* ds = static_cast<GDALDataset*>(
                GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
            OGRLayer* layer = ds->GetLayer(0);
            OGRFeature* f = layer->GetFeature(0);
            f->SetField(0, 77);
            QCOMPARE(layer->SetFeature(f), OGRERR_NONE);
            // GetFeature hands the feature over to the caller, so it is freed here, through GDAL.
            // Closing the dataset then makes sure the change is on disk before the provider reads
            // again.
            OGRFeature::DestroyFeature(f);
            GDALClose(ds);
        }
        QCOMPARE(read(p.get()).first(), qMakePair(77, 0));

        // Changed by the provider itself.
        KaFeatureChangedFieldsMap changes;
        changes[1][0] = 55;
        QVERIFY(p->changeFieldValues(changes));
        QCOMPARE(read(p.get()).at(1), qMakePair(55, -1));
    }

    // A provider that only reads lends its own dataset to the iterator
    // that reads the file: GDAL keeps a shapefile's record index (eight
    // bytes a record) in one dataset, not in the provider's and the
    // iterator's both. Counted by the descriptors open on the .shp, which
    // a dataset keeps open (it reads the .shx whole and closes it); the
    // point reader's own view of the .shp is one more.
    void readingLendsTheProvidersDataset()
    {
        const QString path = m_dir + QStringLiteral("/lent.shp");
        {
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = ds->CreateLayer("lent", nullptr, wkbPoint, nullptr);
            OGRFieldDefn a("a", OFTInteger);
            layer->CreateField(&a);
            for (int i = 0; i < 100; ++i) {
                OGRFeature f(layer->GetLayerDefn());
                f.SetField(0, i);
                OGRPoint point(i, -i);
                f.SetGeometry(&point);
                QCOMPARE(layer->CreateFeature(&f), OGRERR_NONE);
            }
            GDALClose(ds);
        }
        // The links under /proc/self/fd point at resolved paths, so the name to compare with must
        // have its symbolic links resolved as well.
        const QString shp = QFileInfo(path).canonicalFilePath();
        auto openOnShp = [&shp]() {
            int count = 0;
            // Linux keeps one link here for each descriptor the process has open. A file opened
            // twice is therefore counted twice, which is how a second dataset would show.
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
                count += QFileInfo(fds.filePath(fd)).symLinkTarget() == shp ? 1 : 0;
            return count;
        };
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(p && p->isValid());
        const int alone = openOnShp();
        QCOMPARE(alone, 1);
        // The second round shows that the dataset can be lent again after the provider has used
        // the file itself, with its feature count, at the end of the first.
        for (int round = 0; round < 2; ++round) {
            KaFeatureIterator it = p->features();
            KaFeature f;
            QVERIFY(it.next(f));
            // Measured after the first next(), while the read is under way and its files are open.
            // The bound allows one descriptor on top of the provider's own.
            QVERIFY2(openOnShp() <= alone + 1, qPrintable(QString::number(openOnShp())));
            // Starts at 1 because one feature has already been taken above.
            int read = 1;
            while (it.next(f))
                ++read;
            QCOMPARE(read, 100);
            // The provider answers from the file again meanwhile.
            QCOMPARE(p->featureCount(), qint64(100));
        }
    }

    // Points read without fields come straight from the files; they must be
    // what the reading through GDAL gives: deleted records skipped, records
    // without shape, a coordinate GDAL's reading refuses, the rectangle's
    // edges.
    void pointShapefileReadsAsThroughGdal()
    {
        const QString path = m_dir + QStringLiteral("/points.shp");
        {
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayer* layer = ds->CreateLayer("points", nullptr, wkbPoint, nullptr);
            OGRFieldDefn a("a", OFTInteger);
            layer->CreateField(&a);
            for (int i = 0; i < 40; ++i) {
                OGRFeature f(layer->GetLayerDefn());
                f.SetField(0, i);
                // Leaves records 3, 10, 17, 24, 31 and 38 without a shape. The others lie on a
                // grid ten wide, with the column i % 10 as x and the row i / 10 as y, so record 12
                // is at (2, 1). Record 18 gets a y that is not a number.
                if (i % 7 != 3) {
                    OGRPoint point(i % 10, i / 10 + (i == 18 ? std::nan("") : 0.0));
                    f.SetGeometry(&point);
                }
                QCOMPARE(layer->CreateFeature(&f), OGRERR_NONE);
            }
            GDALClose(ds);
            // Marked deleted in the .dbf, left in the file.
            char** options = CSLSetNameValue(nullptr, "AUTO_REPACK", "NO");
            ds = static_cast<GDALDataset*>(
                GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, options, nullptr));
            CSLDestroy(options);
            // If GDAL repacked the file on closing, both records would be gone and the later ones
            // would move up and take new ids. With the option off, the records stay in place and
            // the readers have to skip them by their marks.
            QCOMPARE(ds->GetLayer(0)->DeleteFeature(5), OGRERR_NONE);
            QCOMPARE(ds->GetLayer(0)->DeleteFeature(22), OGRERR_NONE);
            GDALClose(ds);
        }
        {
            // Nothing repacked: the .dbf still holds 40 records, two marked.
            QFile dbf(m_dir + QStringLiteral("/points.dbf"));
            QVERIFY(dbf.open(QIODevice::ReadOnly));
            const QByteArray bytes = dbf.readAll();
            // A .dbf header has its record count at byte 4, little-endian. A deleted record has an
            // asterisk in its first byte, and the two found below are those marks.
            QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(40));
            QCOMPARE(bytes.count('*'), 2);
        }
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(p && p->isValid());
        // Fields: none (points only), "a" (points beside GDAL's fields), or
        // through a filter expression, which GDAL reads whole.
        enum Way
        {
            PointsOnly,
            WithField,
            ThroughGdal
        };
        auto read = [&](const KaRectangle& rect, Way way) {
            KaFeatureRequest request;
            // True for every record, since a runs from 0 to 39. The expression changes who reads
            // the file, not which features come out.
            if (way == ThroughGdal)
                request.setFilterExpression(QStringLiteral("\"a\" >= 0"));
            if (!rect.isNull())
                request.setFilterRect(rect);
            if (way == PointsOnly)
                request.setNoAttributes();
            else
                request.setSubsetOfAttributes(QSet<QString>{QStringLiteral("a")});
            QStringList out;
            KaFeatureIterator it = p->features(request);
            KaFeature f;
            while (it.next(f))
                out << QStringLiteral("%1:%2").arg(f.FID()).arg(f.hasGeometry() ? f.geometry()->asWkt()
                                                                                : QStringLiteral("-"))
                           + (way == PointsOnly ? QString() : QStringLiteral(":%1").arg(f.attribute(0).toInt()));
            return out;
        };
        // The first rectangle is null and sets no filter. The second has points on its edges. The
        // third covers the whole grid and yet is a filter, so records without a shape must be
        // treated under it as GDAL treats them.
        for (const KaRectangle& rect : {KaRectangle(), KaRectangle(2, 1, 5, 3), KaRectangle(-1, -1, 100, 100)}) {
            const QStringList gdal = read(rect, ThroughGdal);
            QVERIFY(!gdal.isEmpty());
            QCOMPARE(read(rect, WithField), gdal);
            QStringList points = gdal;
            // Cuts off the field's value at the end, which a read without fields does not have:
            // "12:POINT (2 1):12" becomes "12:POINT (2 1)".
            points.replaceInStrings(QRegularExpression(QStringLiteral(":\\d+$")), QString());
            QCOMPARE(read(rect, PointsOnly), points);
        }
        const QStringList all = read(KaRectangle(), PointsOnly);
        // 40 records less the two marked deleted. Records without a shape still count as features,
        // as the check for record 3 below shows.
        QCOMPARE(all.size(), 38);
        QVERIFY(all.contains(QStringLiteral("3:-")));
        QVERIFY(!all.contains(QStringLiteral("5:POINT (5 0)")));
        QVERIFY(all.contains(QStringLiteral("12:POINT (2 1)")));
        // Points on the rectangle's edges are in it, as GDAL has it.
        QCOMPARE(read(KaRectangle(2, 1, 5, 3), PointsOnly).first(), QStringLiteral("12:POINT (2 1)"));
        // Record 12 stands at position 11, because record 5 before it is deleted and skipped. Its
        // field still holds 12, so the points and the field values have not slipped against each
        // other.
        QCOMPARE(read(KaRectangle(), WithField).at(11), QStringLiteral("12:POINT (2 1):12"));

        // A folder of shapefiles: the points of the layer asked for.
        const QString folder = m_dir + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"a", "b"}) {
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            GDALDataset* ds =
                driver->Create(QStringLiteral("%1/%2.shp").arg(folder, QLatin1String(name)).toUtf8().constData(), 0, 0,
                               0, GDT_Unknown, nullptr);
            OGRLayer* layer = ds->CreateLayer(name, nullptr, wkbPoint, nullptr);
            OGRFieldDefn a("a", OFTInteger);
            layer->CreateField(&a);
            for (int i = 0; i < 3; ++i) {
                OGRFeature f(layer->GetLayerDefn());
                // The points of file a have x from 0 to 2 and those of file b from 10 to 12, so
                // the coordinates alone tell which file was read.
                OGRPoint point(name[0] == 'a' ? i : 10 + i, 1);
                f.SetGeometry(&point);
                QCOMPARE(layer->CreateFeature(&f), OGRERR_NONE);
            }
            GDALClose(ds);
        }
        // The lambda read holds p by reference, so after this reset it reads from the folder's
        // provider. The part after the bar picks one of the folder's two layers.
        p.reset(qobject_cast<KaVectorDataProvider*>(KaProviderRegister::instance()->createProvider(
            QStringLiteral("OGR"), folder + QStringLiteral("|layername=b"))));
        QVERIFY(p && p->isValid());
        QCOMPARE(read(KaRectangle(), PointsOnly), (QStringList{"0:POINT (10 1)", "1:POINT (11 1)", "2:POINT (12 1)"}));
    }

    // Odd point shapefiles read through the provider give exactly what
    // ogrinfo gives, feature by feature (id, geometry, field), whether the
    // points come from our own reader or from GDAL; a file GDAL cannot
    // open is no layer for us either.
    void oddPointShapefilesReadAsOgrinfoReadsThem_data()
    {
        QTest::addColumn<int>("shapeType"); // GDAL geometry type
        // Names the change made to the files after they are written; empty leaves them as they
        // are. The test compares these words literally, and a word that matches none of its
        // branches would run on unchanged files.
        QTest::addColumn<QString>("edit");
        QTest::newRow("points") << int(wkbPoint) << QString();
        QTest::newRow("PointZ") << int(wkbPoint25D) << QString();
        QTest::newRow("PointM") << int(wkbPointM) << QString();
        QTest::newRow("MultiPoint") << int(wkbMultiPoint) << QString();
        QTest::newRow("null shapes and deleted records") << int(wkbPoint) << QStringLiteral("deleted");
        QTest::newRow("truncated .shx") << int(wkbPoint) << QStringLiteral("shx-cut");
        QTest::newRow(".shx header longer than the file") << int(wkbPoint) << QStringLiteral("shx-header-long");
        QTest::newRow(".shp longer than its header says") << int(wkbPoint) << QStringLiteral("shp-long");
        QTest::newRow(".shp shorter than its header says") << int(wkbPoint) << QStringLiteral("shp-cut");
        QTest::newRow(".shp header shorter than the file") << int(wkbPoint) << QStringLiteral("shp-header-short");
        QTest::newRow("record type other than the file's") << int(wkbPoint) << QStringLiteral("record-type");
        QTest::newRow(".shx entry running past the .shp's end") << int(wkbPoint) << QStringLiteral("shx-past-end");
        QTest::newRow("missing .shx") << int(wkbPoint) << QStringLiteral("no-shx");
    }
    void oddPointShapefilesReadAsOgrinfoReadsThem()
    {
        QFETCH(int, shapeType);
        QFETCH(QString, edit);
        const auto type = OGRwkbGeometryType(shapeType);
        QTemporaryDir dir(m_dir + QStringLiteral("/odd_XXXXXX"));
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        const QString shp = folder + QStringLiteral("/odd.shp");
        const int count = 12;
        {
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
            GDALDataset* ds = driver->Create(shp.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
            QVERIFY(ds);
            OGRLayer* layer = ds->CreateLayer("odd", nullptr, type, nullptr);
            OGRFieldDefn a("a", OFTInteger);
            layer->CreateField(&a);
            for (int i = 0; i < count; ++i) {
                OGRFeature f(layer->GetLayerDefn());
                f.SetField(0, i);
                // Multiples of 1.5 and 0.25 are exact in binary, so the text ogrinfo prints and
                // the text from the provider lead back to the same numbers.
                const double x = i * 1.5, y = 40 + i * 0.25;
                std::unique_ptr<OGRGeometry> g;
                // Records 2 and 7 get no shape. The records marked deleted further down, 4 and 11,
                // do have one, and 11 is the last of the file, so a reader must also cope with a
                // deleted record at the very end.
                if (edit == QLatin1String("deleted") && i % 5 == 2)
                    g.reset(); // a null shape
                else if (wkbFlatten(type) == wkbMultiPoint) {
                    // The multipoint owns the two points given to it, and g owns the multipoint.
                    // SetGeometry below makes a copy for the feature, so g still frees the
                    // original at the end of the pass.
                    auto* multi = new OGRMultiPoint;
                    multi->addGeometryDirectly(new OGRPoint(x, y));
                    multi->addGeometryDirectly(new OGRPoint(x + 0.5, y));
                    g.reset(multi);
                } else {
                    auto* point = new OGRPoint(x, y);
                    if (wkbHasZ(type))
                        point->setZ(i * 10.0);
                    if (wkbHasM(type))
                        point->setM(i * 100.0);
                    g.reset(point);
                }
                if (g)
                    f.SetGeometry(g.get());
                QCOMPARE(layer->CreateFeature(&f), OGRERR_NONE);
            }
            GDALClose(ds);
        }
        if (edit == QLatin1String("deleted")) {
            char** options = CSLSetNameValue(nullptr, "AUTO_REPACK", "NO");
            auto* ds = static_cast<GDALDataset*>(
                GDALOpenEx(shp.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, options, nullptr));
            CSLDestroy(options);
            QVERIFY(ds);
            // The option above keeps GDAL from repacking on closing, so the two records stay in
            // the files with their marks and the ids of the others do not change.
            QCOMPARE(ds->GetLayer(0)->DeleteFeature(4), OGRERR_NONE);
            QCOMPARE(ds->GetLayer(0)->DeleteFeature(11), OGRERR_NONE);
            GDALClose(ds);
        }
        // Byte edits: a point record is 28 bytes (8 of header, type, x, y);
        // lengths in the headers count 16-bit words.
        auto editFile = [](const QString& path, const std::function<void(QByteArray&)>& change) {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite))
                return false;
            QByteArray bytes = file.readAll();
            change(bytes);
            // The file is emptied before the new bytes go in. Otherwise an array that a change has
            // made shorter would leave the old end of the file behind it.
            return file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size();
        };
        // Takes a length in bytes and stores half of it, big-endian, as the shapefile format asks:
        // 2000 is stored as 1000.
        auto setWords = [](QByteArray& bytes, int offset, qint64 length) {
            qToBigEndian<qint32>(qint32(length / 2), bytes.data() + offset);
        };
        const QString shx = folder + QStringLiteral("/odd.shx");
        // The .shx has a 100-byte header and eight bytes a record, offset and then length: 100 +
        // 12 * 8 = 196. Cutting 12 bytes takes one entry and a half. Byte 24 of either header
        // holds the file's length, and 100 + 3 * 8 + 4 = 128 is the length of the fourth entry.
        // The .shp has 100 + 12 * 28 = 436 bytes; a cut of 10 ends inside its last record, and the
        // shape type of the fourth record is at 100 + 3 * 28 + 8 = 192.
        if (edit == QLatin1String("shx-cut"))
            QVERIFY(editFile(shx, [](QByteArray& b) { b.chop(12); }));
        else if (edit == QLatin1String("shx-header-long"))
            QVERIFY(editFile(shx, [&](QByteArray& b) { setWords(b, 24, b.size() + 16); }));
        else if (edit == QLatin1String("shp-long"))
            QVERIFY(editFile(shp, [](QByteArray& b) { b.append(b.right(28)); }));
        else if (edit == QLatin1String("shp-cut"))
            QVERIFY(editFile(shp, [](QByteArray& b) { b.chop(10); }));
        else if (edit == QLatin1String("shp-header-short"))
            QVERIFY(editFile(shp, [&](QByteArray& b) { setWords(b, 24, b.size() - 28); }));
        else if (edit == QLatin1String("shx-past-end"))
            QVERIFY(editFile(shx, [&](QByteArray& b) { setWords(b, 100 + 3 * 8 + 4, 2000); }));
        else if (edit == QLatin1String("record-type")) {
            // The fourth record says it is a polyline.
            QVERIFY(editFile(shp, [](QByteArray& b) { qToLittleEndian<qint32>(3, b.data() + 100 + 3 * 28 + 8); }));
        } else if (edit == QLatin1String("no-shx"))
            QVERIFY(QFile::remove(shx));

        // ogrinfo's features: "id:geometry:a", the geometry's type word and
        // numbers as GDAL prints them, "-" without one.
        auto normalised = [](const QString& wkt) {
            // Brings differently laid out WKT to one form, the type word without blanks and then
            // the numbers: "POINT Z (1.5 40.25 10)" becomes "POINTZ 1.5,40.25,10". Since brackets
            // are dropped, it makes no difference whether the points of a multipoint have brackets
            // of their own. A text without any bracket is all type word.
            if (wkt.isEmpty())
                return QStringLiteral("-");
            const int open = wkt.indexOf(QLatin1Char('('));
            QString kind = (open < 0 ? wkt : wkt.left(open)).toUpper().remove(QLatin1Char(' '));
            QStringList numbers;
            QRegularExpressionMatchIterator it =
                QRegularExpression(QStringLiteral("-?[0-9.]+(e[-+]?[0-9]+)?")).globalMatch(wkt.mid(qMax(0, open)));
            while (it.hasNext())
                numbers << QString::number(it.next().captured(0).toDouble(), 'g', 15);
            return kind + QLatin1Char(' ') + numbers.join(QLatin1Char(','));
        };
        // Run here rather than through runRaw because the exit code, the output and the error text
        // are all needed, to tell a file GDAL cannot open from one it reads in part.
        QProcess ogrinfo;
        ogrinfo.start(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), shp});
        QVERIFY(ogrinfo.waitForFinished(KaTest::patienceMs()));
        // A null string, and not just an empty one, marks that ogrinfo failed. The test branches
        // on this below.
        const QString info = ogrinfo.exitCode() == 0 ? QString::fromUtf8(ogrinfo.readAllStandardOutput()) : QString();
        // GDAL read it, but not all of it.
        const bool gdalErrors = ogrinfo.readAllStandardError().contains("ERROR");
        QStringList expected;
        QRegularExpression featureLine(QStringLiteral("^OGRFeature\\(odd\\):(\\d+)$"));
        QString fid, geometry, value;
        // Adds the feature gathered so far and clears the parts for the next. It runs at each
        // feature heading and once more after the loop, as no heading follows the last feature.
        // Before the first heading there is no id yet, and nothing is added.
        auto flush = [&] {
            if (!fid.isEmpty())
                expected << fid + QLatin1Char(':') + normalised(geometry) + QLatin1Char(':') + value;
            fid.clear();
            geometry.clear();
            value.clear();
        };
        for (const QString& line : info.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = featureLine.match(line);
            // The field line is tested before the geometry line, because "  a (Integer) = 3" is
            // indented and has a bracket too and would otherwise be taken for the geometry. Its
            // first 16 characters are the label, and the value follows.
            if (m.hasMatch()) {
                flush();
                fid = m.captured(1);
            } else if (line.startsWith(QLatin1String("  a (Integer) = ")))
                value = line.mid(16).trimmed();
            else if (line.startsWith(QLatin1String("  ")) && !fid.isEmpty()
                     && line.trimmed().contains(QLatin1Char('(')))
                geometry = line.trimmed();
        }
        flush();

        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), shp)));
        if (info.isNull()) {
            // GDAL cannot open it: neither can we.
            QVERIFY(!p || !p->isValid());
            return;
        }
        QVERIFY(p);
        if (gdalErrors && !p->isValid()) {
            // A file GDAL reads only in part is refused as damaged, named in
            // the error, rather than shown without the features it lost.
            QVERIFY2(p->lastError().contains(QStringLiteral("damaged")), qPrintable(p->lastError()));
            return;
        }
        QVERIFY2(p->isValid(), qPrintable(p->lastError()));
        // Points alone (our reader where it can) and beside the field.
        for (bool withField : {false, true}) {
            KaFeatureRequest request;
            if (withField)
                request.setSubsetOfAttributes(QSet<QString>{QStringLiteral("a")});
            else
                request.setNoAttributes();
            QStringList ours;
            KaFeatureIterator it = p->features(request);
            KaFeature f;
            while (it.next(f)) {
                ours << QStringLiteral("%1:%2:%3")
                            .arg(f.FID())
                            .arg(normalised(f.hasGeometry() ? f.geometry()->asWkt() : QString()))
                            .arg(withField ? f.attribute(0).toString() : QString());
            }
            // Without the field the last part is empty, so the value is cut from the expected
            // lines while the colon before it stays: "3:POINT 4.5,40.75:3" becomes "3:POINT
            // 4.5,40.75:".
            QStringList want = expected;
            if (!withField)
                want.replaceInStrings(QRegularExpression(QStringLiteral(":[^:]*$")), QStringLiteral(":"));
            QCOMPARE(ours, want);
        }
        // As the map reads them: plain points as coordinates alone, the rest
        // as features, in the file's order. The same features at the same
        // places (a point with Z or M is drawn at its x and y).
        auto place = [](const QString& feature) {
            // Reduces a point to its x and y: "1:POINTZ 1.5,40.25,10:" becomes "1:POINT
            // 1.5,40.25:". The pattern wants POINT right after the colon, so a MULTIPOINT passes
            // unchanged.
            QString line = feature;
            line.replace(QRegularExpression(QStringLiteral(":POINT[ZM]* ([^,]+),([^,:]+)[^:]*:")),
                         QStringLiteral(":POINT \\1,\\2:"));
            return line;
        };
        KaFeatureRequest request;
        request.setNoAttributes();
        KaFeatureIterator it = p->features(request);
        QStringList drawn;
        // Room for five points, with two coordinates each. The file has twelve records, so a layer
        // of plain points takes several calls, and each has to go on where the one before stopped.
        qint64 ids[5];
        double xy[10];
        // nextPoints gives a run of plain points, with x at 2 * i and y at 2 * i + 1. When it
        // gives none, either the next feature is of another kind or the read is over, and next()
        // tells which. After one such feature the loop tries nextPoints again, so both calls share
        // one position and the order of the file is kept.
        for (;;) {
            const int n = it.nextPoints(ids, xy, 5);
            for (int i = 0; i < n; ++i)
                drawn << place(QStringLiteral("%1:%2:").arg(ids[i]).arg(normalised(
                    QStringLiteral("POINT (%1 %2)").arg(xy[2 * i], 0, 'g', 17).arg(xy[2 * i + 1], 0, 'g', 17))));
            if (n > 0)
                continue;
            KaFeature f;
            if (!it.next(f))
                break;
            drawn << place(QStringLiteral("%1:%2:").arg(f.FID()).arg(
                normalised(f.hasGeometry() ? f.geometry()->asWkt() : QString())));
        }
        // The map's read has no fields either, so the value is cut off after the last colon, and
        // the same reduction to x and y is applied to both sides.
        QStringList want;
        for (const QString& feature : expected)
            want << place(feature.left(feature.lastIndexOf(QLatin1Char(':')) + 1));
        QCOMPARE(drawn, want);
    }

    // The fields of a point shapefile read straight from its .dbf records
    // give what GDAL's read of the same file gives, value by value and type
    // by type, for the plain values and for every odd one handed to GDAL.
    void dbfRecordsReadAsGdalReadsThem_data()
    {
        using KaTest::DbfField;
        QTest::addColumn<QList<DbfField>>("fields");
        QTest::addColumn<QList<QList<QByteArray>>>("rows");
        QTest::addColumn<QString>("edit");
        // Name, type letter, width and, where given, the number of decimals. The row values are
        // the raw field texts, which the test compares only through the two ways of reading them.
        const QList<DbfField> numbers = {{"i", 'N', 9}, {"big", 'N', 15}, {"r", 'N', 12, 4}, {"f", 'F', 10, 2}};
        QTest::newRow("plain numbers") << numbers
                                       << QList<QList<QByteArray>>{{"7", "123456789012345", "-1.2500", "0.10"},
                                                                   {"-123", "-9", "0.0000", "-0.00"},
                                                                   {"000012", "0", "12345.6789", "3"}}
                                       << QString();
        // Blanks inside a number, asterisks, exponents, lone signs and tabs. No expected values
        // are written down for them, because GDAL's own read of the file decides what each one
        // means.
        QTest::newRow("numbers with blanks, overflows, empties and signs")
            << numbers
            << QList<QList<QByteArray>>{{"1 2", "***************", "", "**********"},
                                        {"", "   ", "1.5e3", "+7"},
                                        {"*", "1,5", ".5", "5."},
                                        {"-", "12.0", "-", "1 .5"},
                                        {"  4  ", " 5", "\t1.25", "1.25\t"}}
            << QString();
        const QList<DbfField> texts = {{"t", 'C', 10}, {"u", 'C', 6}};
        QTest::newRow("texts") << texts
                               << QList<QList<QByteArray>>{{"plain", "x"},
                                                           {"  lead", "trail  "},
                                                           {"", "      "},
                                                           {"caf\xe9", "\xe4\xb8\xad"},
                                                           {QByteArray("a\0b", 3), "~!{}^"},
                                                           {"\x01tab\tx", "\xff\xfe"}}
                               << QString();
        // An edit that begins with "cpg:" makes the test write the rest of the word into a .cpg
        // beside the file, here CP1252.
        QTest::newRow("texts in a declared code page")
            << texts << QList<QList<QByteArray>>{{"plain", "\xe9t\xe9"}, {"\xc0\xc1", "ok"}}
            << QStringLiteral("cpg:CP1252");
        // The same bytes serve five rows that differ only in the encoding declared for them. Where
        // a text holds a zero byte the array is given its length, as a plain literal would end at
        // that byte.
        const QList<QList<QByteArray>> otherBytes = {{"caf\xc3\xa9", " \xe4\xb8\xad "},
                                                     {"\xed\xa0\x80", "ab\xc3"},
                                                     {"\xc0\x80  ", "\xef\xbf\xbd"},
                                                     {QByteArray(" \xff\0b", 4), "\x7f\x01\x9f"},
                                                     {QByteArray(" \0x", 3), QByteArray("\0", 1)},
                                                     {"\x81", "a\x8d\x81b"}};
        QTest::newRow("texts in UTF-8") << texts << otherBytes << QStringLiteral("cpg:UTF-8");
        QTest::newRow("texts in CP1252") << texts << otherBytes << QStringLiteral("cpg:CP1252");
        QTest::newRow("texts in CP437") << texts << otherBytes << QStringLiteral("cpg:437");
        QTest::newRow("texts in ISO-8859-8") << texts << otherBytes << QStringLiteral("cpg:ISO-8859-8");
        QTest::newRow("texts in ISO-8859-1") << texts << otherBytes << QStringLiteral("ldid-latin1");
        // This row writes no .cpg. The encoding is set on the provider after it has opened the
        // file, so fields read from the records have to follow a choice made later than the
        // opening.
        QTest::newRow("texts through an encoding chosen for the layer")
            << texts
            << QList<QList<QByteArray>>{{"plain", "\xb1\xb1"},
                                        {"\xbe\xa9", "ok"},
                                        {" \xb1\xb1  ", "a \xb1"},
                                        {QByteArray("\xbe\xa9\0\xb1", 4), "   "}}
            << QStringLiteral("gbk");
        QTest::newRow("NULL numbers, texts, dates and logicals")
            << QList<DbfField>{{"i", 'N', 5}, {"r", 'N', 8, 2}, {"t", 'C', 4}, {"d", 'D', 8}, {"l", 'L', 1}}
            << QList<QList<QByteArray>>{{"*12", "  *  ", "", "", " "},
                                        {"1*", " -*", " ", "00000000", "?"},
                                        {QByteArray("\0", 1), QByteArray("1\0", 2), QByteArray("\0a", 2),
                                         QByteArray("\0", 1), QByteArray("\0", 1)},
                                        {QByteArray(1, '\0') + '1', "-", "  ", "0000000 ", "T"},
                                        {" -0", "-0.00", "a", "20240101", "F"}}
            << QString();
        // The field n numbers the rows from 1 to 12, so a difference shows at once which pair of
        // date and logical it belongs to.
        const QList<DbfField> datesAndLogicals = {{"d", 'D', 8}, {"l", 'L', 1}, {"n", 'N', 5}};
        const QList<QList<QByteArray>> datesAndLogicalsRows = {
            {"20240315", "T", "1"}, {"", "F", "2"},          {"00000000", "Y", "3"},  {"20240230", "N", "4"},
            {"2024-3-1", "?", "5"}, {"abcdefgh", " ", "6"},  {"00010101", "t", "7"},  {"19991231", "f", "8"},
            {"2024031 ", "y", "9"}, {"20241301", "n", "10"}, {" 2024031", "X", "11"}, {"20240101", "1", "12"}};
        QTest::newRow("dates and logicals") << datesAndLogicals << datesAndLogicalsRows << QString();
        QTest::newRow("dates and logicals through an encoding chosen for the layer")
            << datesAndLogicals << datesAndLogicalsRows << QStringLiteral("gbk");
        QTest::newRow("deleted records") << numbers
                                         << QList<QList<QByteArray>>{{"1", "1", "1", "1"},
                                                                     {"2", "2", "2", "2"},
                                                                     {"3", "3", "3", "3"},
                                                                     {"4", "4", "4", "4"}}
                                         << QStringLiteral("deleted");
        // Records GDAL reads, one after another: after enough of them GDAL
        // reads the rest alone, deleted records still skipped.
        QList<QList<QByteArray>> gdalRows;
        // Every tenth record, beginning with number 5, holds plain numbers, and the rest hold a
        // leading plus, an exponent or a bare decimal point. The second field has the record's
        // number in the odd ones, so a read that slipped by a record would show.
        for (int i = 0; i < 150; ++i)
            gdalRows << (i % 10 == 5 ? QList<QByteArray>{"1", "2", "3.5", "4"}
                                     : QList<QByteArray>{"+7", QByteArray::number(i), "1.5e3", ".5"});
        QTest::newRow("many records read by GDAL") << numbers << gdalRows << QStringLiteral("deleted");
        // Three fields share a name and differ in type or width, so values have to be matched to
        // fields by position and not by name.
        QTest::newRow("fields of one name")
            << QList<DbfField>{{"name", 'C', 8}, {"name", 'N', 6}, {"name", 'C', 4}}
            << QList<QList<QByteArray>>{{"first", "12", "last"}, {"again", "-3", "end"}} << QString();
        // The test adds two shapes beyond the records for this edit, so the last two features have
        // a point but no .dbf record.
        QTest::newRow("fewer records than shapes")
            << texts << QList<QList<QByteArray>>{{"a", "b"}, {"c", "d"}} << QStringLiteral("more-shapes");
        QTest::newRow("record count above the file's size")
            << texts << QList<QList<QByteArray>>{{"a", "b"}, {"c", "d"}, {"e", "f"}} << QStringLiteral("count-high");
        QTest::newRow("record count below the file's size")
            << texts << QList<QList<QByteArray>>{{"a", "b"}, {"c", "d"}, {"e", "f"}} << QStringLiteral("count-low");
        QTest::newRow("field lengths short of the record's")
            << texts << QList<QList<QByteArray>>{{"a", "b"}, {"c", "d"}} << QStringLiteral("record-long");
    }
    void dbfRecordsReadAsGdalReadsThem()
    {
        QFETCH(QList<KaTest::DbfField>, fields);
        QFETCH(QList<QList<QByteArray>>, rows);
        QFETCH(QString, edit);
        QTemporaryDir dir(m_dir + QStringLiteral("/dbf_XXXXXX"));
        QVERIFY(dir.isValid());
        const QString base = dir.path() + QStringLiteral("/records");
        QList<QByteArray> shapes;
        for (int i = 0; i < rows.size() + (edit == QLatin1String("more-shapes") ? 2 : 0); ++i)
            shapes << KaTest::pointShape(i * 1.5, 40 + i);
        KaTest::writeShapes(base, 1, shapes);
        QByteArray dbf = KaTest::dbfBytes(fields, rows);
        // A .dbf header gives its own length at byte 8 and the length of a record at byte 10, both
        // little-endian. Record i then begins at headerLength + i * recordLength, and its first
        // byte is the deletion mark.
        const int headerLength = qFromLittleEndian<quint16>(dbf.constData() + 8);
        const int recordLength = qFromLittleEndian<quint16>(dbf.constData() + 10);
        // The step is 2 after record 1 and 40 from then on. The four-record row loses records 1
        // and 3, and the row with 150 records loses 1, 3, 43, 83 and 123, so some deleted records
        // come late in the read.
        if (edit == QLatin1String("deleted")) {
            for (int i = 1; i < rows.size(); i += i == 1 ? 2 : 40)
                dbf[headerLength + i * recordLength] = '*';
        } else if (edit == QLatin1String("ldid-latin1"))
            dbf[29] = char(0x57); // the code page byte: ISO-8859-1
        else if (edit == QLatin1String("count-high"))
            qToLittleEndian<quint32>(rows.size() + 1, dbf.data() + 4);
        else if (edit == QLatin1String("count-low"))
            qToLittleEndian<quint32>(rows.size() - 1, dbf.data() + 4);
        else if (edit == QLatin1String("record-long")) {
            // Each record one byte longer than its fields, the byte blank.
            qToLittleEndian<quint16>(recordLength + 1, dbf.data() + 10);
            // recordLength still has the old value, which is the right one for cutting the old
            // records out of dbf. Only the header has been raised so far, and the copy begins with
            // that changed header.
            QByteArray longer = dbf.left(headerLength);
            for (int i = 0; i < rows.size(); ++i)
                longer += dbf.mid(headerLength + i * recordLength, recordLength) + ' ';
            // The copy above took the header and the records alone, so the end-of-file byte of the
            // .dbf is put back here.
            dbf = longer + char(0x1a);
        }
        QFile out(base + QStringLiteral(".dbf"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(dbf);
        // The file object lives until the end of the test, so it is closed by hand. Otherwise part
        // of the bytes could still be in its buffer when the provider opens the file.
        out.close();
        if (edit.startsWith(QLatin1String("cpg:"))) {
            QFile cpg(base + QStringLiteral(".cpg"));
            QVERIFY(cpg.open(QIODevice::WriteOnly));
            cpg.write(edit.mid(4).toLatin1());
        }
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), base + QStringLiteral(".shp"))));
        QVERIFY(p && p->isValid());
        if (edit == QLatin1String("gbk"))
            p->setEncoding(QStringLiteral("GBK"));
        const KaFeatureDefn defn = p->featureDefn();
        QCOMPARE(defn.count(), fields.size());
        auto read = [&](const KaFeatureRequest& request) { return readFeatures(p.get(), request); };
        // Through GDAL alone: a filter leaves every field and point to it.
        const QStringList expected = read(KaFeatureRequest().setFilterExpression(QStringLiteral("1 = 1")));
        // Two empty reads would agree with each other, so this makes sure that there is something
        // to compare.
        QVERIFY(!expected.isEmpty());
        QList<int> all;
        for (int i = 0; i < fields.size(); ++i)
            all << i;
        // Names every field, as the filtered read gives them, but sets no filter, so the provider
        // is free to read the records itself. The two lists have to agree in ids, points, types
        // and values.
        KaFeatureRequest whole;
        whole.setSubsetOfAttributes(all, defn);
        QCOMPARE(read(whole), expected);
        // One field at a time: the others NULL, this one as GDAL gives it.
        for (int i = 0; i < fields.size(); ++i) {
            KaFeatureRequest one;
            one.setSubsetOfAttributes(QList<int>{i}, defn);
            const QStringList got = read(one);
            QCOMPARE(got.size(), expected.size());
            for (int k = 0; k < got.size(); ++k) {
                // From the third part on, the string is the list of values, and entry i of it
                // belongs to field i. value(i) gives an empty string where the list is shorter.
                // Ids and points are compared separately, as they must not depend on which field
                // was asked for.
                const QString wanted = expected.at(k).section(QLatin1Char(':'), 2).split(QLatin1Char('|')).value(i);
                QCOMPARE(got.at(k).section(QLatin1Char(':'), 0, 1), expected.at(k).section(QLatin1Char(':'), 0, 1));
                QCOMPARE(got.at(k).section(QLatin1Char(':'), 2).split(QLatin1Char('|')).value(i), wanted);
            }
        }
    }

    // Point shapefiles whose records and index entries have bytes changed
    // at random read as GDAL reads them, with their fields and without.
    void mutatedPointShapefilesReadAsGdalReadsThem()
    {
        using KaTest::DbfField;
        const QList<DbfField> fields = {{"t", 'C', 5}, {"i", 'N', 4}, {"r", 'N', 7, 2}, {"d", 'D', 8}, {"l", 'L', 1}};
        QList<QList<QByteArray>> rows;
        QList<QByteArray> shapes;
        for (int i = 0; i < 12; ++i) {
            // 10 + i runs from 10 to 21, so each date has its eight digits and is valid before any
            // byte is changed. The logical field goes through the six characters in turn.
            rows << QList<QByteArray>{"t" + QByteArray::number(i), QByteArray::number(i * 7 - 20),
                                      QByteArray::number(i * 0.25, 'f', 2), "202403" + QByteArray::number(10 + i),
                                      QByteArray(1, "TFY?N "[i % 6])};
            shapes << KaTest::pointShape(i * 1.5, 40 + i);
        }
        // The length is given because the last byte is a zero, at which an array made from the
        // literal alone would end.
        const QByteArray bytes("0123456789 -+.*eE?TFa\xc3\xa9\xff\x01\0", 26);
        // The seed is fixed, so the same 120 files come up on every run and a failing round can be
        // repeated. One more or one fewer draw anywhere in the loop changes all the rounds after
        // it.
        QRandomGenerator random(84);
        for (int round = 0; round < 120; ++round) {
            QTemporaryDir dir(m_dir + QStringLiteral("/mutated_XXXXXX"));
            QVERIFY(dir.isValid());
            const QString base = dir.path() + QStringLiteral("/m");
            KaTest::writeShapes(base, 1, shapes);
            QByteArray dbf = KaTest::dbfBytes(fields, rows);
            const int headerLength = qFromLittleEndian<quint16>(dbf.constData() + 8);
            const int recordLength = qFromLittleEndian<quint16>(dbf.constData() + 10);
            // Changes up to eight bytes anywhere in the records, the deletion marks included, so a
            // record can become deleted. The header is left as it is.
            for (int k = 0; k < 8; ++k)
                dbf[headerLength + random.bounded(rows.size() * recordLength)] = bytes[random.bounded(bytes.size())];
            // Rounds take turns by their remainder: 1 sets the code page byte, 2 writes a .cpg and
            // 0 declares nothing. The index is changed in every second round, so six rounds go
            // through all the combinations.
            if (round % 3 == 1)
                dbf[29] = char(0x57); // ISO-8859-1
            QFile out(base + QStringLiteral(".dbf"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(dbf);
            out.close();
            if (round % 3 == 2) {
                QFile cpg(base + QStringLiteral(".cpg"));
                QVERIFY(cpg.open(QIODevice::WriteOnly));
                cpg.write("UTF-8");
            }
            if (round % 2 == 0) {
                // An index entry's offset or length (in 16-bit words) changed.
                QFile shx(base + QStringLiteral(".shx"));
                QVERIFY(shx.open(QIODevice::ReadWrite));
                QByteArray index = shx.readAll();
                // Picks an entry behind the 100-byte header and then its offset or, four bytes on,
                // its length. The new value is 0 to 199 words, while the .shp has 100 + 12 * 28 =
                // 436 bytes or 218 words, so a changed offset still begins inside the file, though
                // seldom at a record.
                const int at = 100 + 8 * random.bounded(rows.size()) + (random.bounded(2) ? 4 : 0);
                qToBigEndian<qint32>(qint32(random.bounded(200)), index.data() + at);
                // The array has kept its size, so writing it over the old bytes from the start
                // replaces the whole file.
                QVERIFY(shx.seek(0) && shx.write(index) == index.size());
            }
            std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
                KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), base + QStringLiteral(".shp"))));
            QVERIFY(p);
            if (!p->isValid())
                continue; // refused as damaged, as GDAL fails on it
            const QStringList expected =
                readFeatures(p.get(), KaFeatureRequest().setFilterExpression(QStringLiteral("1 = 1")));
            QList<int> all;
            for (int i = 0; i < fields.size(); ++i)
                all << i;
            KaFeatureRequest whole;
            whole.setSubsetOfAttributes(all, p->featureDefn());
            QCOMPARE(readFeatures(p.get(), whole), expected);
            // Without attributes the five fields all read as NULL, while ids and points must be
            // the same as before. The text put in has one NULL for each field and has to follow
            // the field list above.
            QStringList points = expected;
            points.replaceInStrings(QRegularExpression(QStringLiteral(":[^:]*$")),
                                    QStringLiteral(":NULL|NULL|NULL|NULL|NULL"));
            QCOMPARE(readFeatures(p.get(), KaFeatureRequest().setNoAttributes()), points);
        }
    }

    // Two threads read the whole layer twenty times each while the main thread reads with a
    // filter, all from one provider. The threads count what is wrong in an atomic, because QTest's
    // checks return from the function they stand in, which would be the lambda here; the main
    // thread checks the total at the end.
    void sourcesReadOnSeveralThreads()
    {
        const QString path = m_dir + QStringLiteral("/threads.shp");
        QVERIFY(createFile(path, false, kKinds[0], QStringLiteral("UTF-8")));
        std::unique_ptr<KaVectorDataProvider> p(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
        QVERIFY(p->addFeatureDefn(exportFields()));
        QList<KaFeature> list;
        for (int i = 0; i < 500; ++i)
            list << makeFeature(p->featureDefn(), i % 2, kKinds[0]);
        QVERIFY(p->addFeatures(list));
        std::atomic<int> bad{0};
        auto read = [&] {
            for (int round = 0; round < 20; ++round) {
                KaFeatureIterator it = p->features();
                KaFeature f;
                int n = 0;
                while (it.next(f)) {
                    // The features were written with makeFeature(i % 2) and ids from 0, so count
                    // is 7 for even ids and 8 for odd ones. A value from another feature, mixed in
                    // by the other thread, would show in about half the cases.
                    if (f.attribute(0).toInt() != 7 + (f.FID() % 2))
                        ++bad;
                    ++n;
                }
                if (n != 500)
                    ++bad;
            }
        };
        // The provider is the one thing the readers share. Iterators and features are local to
        // each thread.
        std::thread a(read), b(read);
        // The GUI thread reads its own requests meanwhile.
        KaFeatureRequest request;
        // Count 8 belongs to the odd ids, which are 250 of the 500 features.
        request.setFilterExpression(QStringLiteral("\"count\" = 8"));
        for (int round = 0; round < 10; ++round) {
            int n = 0;
            KaFeatureIterator it = p->features(request);
            KaFeature f;
            while (it.next(f))
                ++n;
            QCOMPARE(n, 250);
        }
        // The counter is final only when both threads have ended, so they are joined before it is
        // read.
        a.join();
        b.join();
        QCOMPARE(bad.load(), 0);
    }
};

// Starts the tests with a QCoreApplication, so they run without a display, and nothing added here
// may use widgets or other GUI classes that need one.
QTEST_GUILESS_MAIN(TestOgrProvider)
#include "tst_ogr_provider.moc"
