#include "KaCore.h"
#include "KaDataConvertController.h"
#include "KaExportTask.h"
#include "KaProviderRegister.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "ProviderTestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace KaDataConvertController;

namespace
{
// Counts only; the import and export run on the test's thread.
class Quiet : public KaDataConvertObserver
{
public:
    void onStart(qint64) override {}
    void onProgress(qint64, qint64) override {}
    void onFinish(bool) override {}
};

// A file as GDAL reads it, loaded by ogr2ogr into table t of a new SQLite
// file (reals as doubles, bit for bit); the SQLite file's path. Loaded once:
// every file compared is written before it is first read back.
QString loadedByGdal(const QString& path)
{
    const QString loaded = path + QStringLiteral(".sqlite");
    if (QFileInfo::exists(loaded))
        return loaded;
    KaTest::runTool(QStringLiteral("ogr2ogr"),
                    {QStringLiteral("-f"), QStringLiteral("SQLite"), loaded, path, QStringLiteral("-nln"),
                     QStringLiteral("t"), QStringLiteral("-nlt"), QStringLiteral("NONE")},
                    300000);
    return loaded;
}

// Each feature of a file as GDAL reads it, by the value of its field id:
// field name -> value, through ogr2ogr's GeoJSON.
QMap<qint64, QVariantMap> featuresReadByGdal(const QString& path)
{
    const QString json = path + QStringLiteral(".geojson");
    KaTest::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GeoJSON"), json, path}, 300000);
    QFile file(json);
    QMap<qint64, QVariantMap> features;
    if (!file.open(QIODevice::ReadOnly))
        return features;
    const QJsonArray all = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("features")).toArray();
    for (const QJsonValue& feature : all) {
        const QVariantMap properties = feature.toObject().value(QStringLiteral("properties")).toObject().toVariantMap();
        features.insert(properties.value(QStringLiteral("id")).toLongLong(), properties);
    }
    return features;
}

// GDAL's own conversion of the source into the format of the file named.
QString convertedByGdal(const QString& source, const QString& path)
{
    QStringList args{path, source};
    if (path.endsWith(QLatin1String(".csv")))
        args << QStringLiteral("-lco") << QStringLiteral("CREATE_CSVT=YES");
    KaTest::runTool(QStringLiteral("ogr2ogr"), args, 300000);
    return path;
}
}

// Shapefiles made by ogr2ogr, imported into a layer file and exported again
// to a shapefile and to CSV: each value GDAL reads back is the source's, or
// the export's finished message names its field and counts it. ogr2ogr's
// own conversion of the same source is the yardstick: a value it keeps, the
// export keeps too.
class tst_catalogue_roundtrip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_case = 0;

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        QVERIFY(m_dir.isValid());
    }

    void keepsWhatGoesIn_data()
    {
        // type: of the source's field v, as a .csvt gives it to ogr2ogr;
        // values: the texts of the CSV the source is made from (an empty
        // one is NULL), repeated to the rows.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("rows");
        QTest::newRow("Unicode text, empty and NULL")
            << "String(254)"
            << QStringList{"\"北京市朝阳区\"", "\"naïve café\"", "\"𝄞 ♫ 😀\"", "\"\"", "", "\"a,\"\"b\"\"\""} << 6;
        QTest::newRow("integers") << "Integer(11)" << QStringList{"0", "-2147483647", "2147483647", "7", ""} << 5;
        QTest::newRow("64-bit integers at and beyond 2^53")
            << "Integer64(18)" << QStringList{"9007199254740992",   "9007199254740993",   "-9007199254740993",
                                              "999999999999999999", "-99999999999999999", ""}
            << 6;
        // A .dbf number of 19 digits or more is read as a real.
        QTest::newRow("integers of 19 digits")
            << "Integer64(20)" << QStringList{"9223372036854775807", "-9007199254740993", "1"} << 3;
        QTest::newRow("reals") << "Real(33.17)" << QStringList{"3.141592653589793",
                                                               "1.0000000000000002",
                                                               "4.068000000000001",
                                                               "0.00000000000000001",
                                                               "123456789.12345679",
                                                               "-0.5",
                                                               ""}
                               << 7;
        QTest::newRow("reals near zero at a double's edge")
            << "Real(255.250)" << QStringList{"1e-200", "-2.5e-230", "2.2250738585072014e-308", "5e-324", "0.1"} << 5;
        QTest::newRow("large reals") << "Real(255.1)"
                                     << QStringList{"1e250", "-1.5e200", "1.7976931348623157e252", "123.5"} << 4;
        QTest::newRow("dates") << "Date" << QStringList{"2018/11/04", "2000/01/01", "1899/12/31", ""} << 4;
        // Dates under other time zones and imports into existing layers
        // belong with the import's own checks.
        // More rows than one import batch (65,536) and than the export's
        // first five batches together (62,000): every batch boundary is
        // crossed, as by any larger file.
        QTest::newRow("70,000 rows of random reals") << "Real(40.20)" << QStringList() << 70000;
    }

    void keepsWhatGoesIn()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(int, rows);
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        if (values.isEmpty()) {
            QRandomGenerator random(60);
            for (int i = 0; i < 1000; ++i)
                values << QString::number(random.generateDouble() * std::pow(10.0, random.bounded(-12, 18)), 'g', 17);
        }

        // The source: a shapefile written by ogr2ogr.
        QFile csv(folder + QStringLiteral("/source.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("WKT,id,v\n");
        for (int i = 0; i < rows; ++i)
            csv.write(QStringLiteral("\"POINT (%1 %2)\",%3,%4\n")
                          .arg(i % 360 - 180)
                          .arg(i / 360 % 180 - 90)
                          .arg(i)
                          .arg(values.at(i % values.size()))
                          .toUtf8());
        csv.close();
        QFile csvt(folder + QStringLiteral("/source.csvt"));
        QVERIFY(csvt.open(QIODevice::WriteOnly));
        csvt.write(QStringLiteral("WKT,Integer(10),%1\n").arg(type).toUtf8());
        csvt.close();
        const QString source = folder + QStringLiteral("/source.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {source, csv.fileName(), QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"),
                         QStringLiteral("-nlt"), QStringLiteral("POINT"), QStringLiteral("-lco"),
                         QStringLiteral("ENCODING=UTF-8")},
                        300000);
        std::unique_ptr<KaDataProvider> opened(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), source));
        auto* shapes = qobject_cast<KaVectorDataProvider*>(opened.get());
        QVERIFY(shapes && shapes->isValid());
        QCOMPARE(shapes->featureCount(), qint64(rows));
        if (type.startsWith(QLatin1String("String")))
            QVERIFY(LayerstoreTest::sqlite(loadedByGdal(source), QStringLiteral("SELECT v FROM t WHERE id = 2;"))
                    == QStringLiteral("𝄞 ♫ 😀"));

        // Imported into a new layer of the same fields.
        QList<KaFieldDefn> fields;
        for (int i = 0; i < shapes->featureDefn().count(); ++i)
            fields << LayerstoreTest::field(shapes->featureDefn().at(i).name(), shapes->featureDefn().at(i).type());
        auto layer = ProviderTest::createProvider(folder, 1, LayerstoreTest::fields(fields));
        QVERIFY(layer);
        KaFeatureIdRanges ids;
        Quiet quiet;
        QVERIFY(convertKaDataS2M(ids, shapes, layer.get(), -1, -1, QString(), &quiet));
        QCOMPARE(quiet.writtenCount(), qint64(rows));

        const QString sourceRead = loadedByGdal(source);
        for (const QString& name : {QStringLiteral("ours.shp"), QStringLiteral("ours.csv")}) {
            KaExportTask task;
            const QString out = folder + QLatin1Char('/') + name;
            task.setExportName(out);
            task.setWriteWKT(false);
            task.setExportEncoding(QStringLiteral("UTF-8"));
            task.setSourceProvider(layer.get());
            QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
            task.run();
            QVERIFY2(finished.count() == 1 && finished.at(0).at(0).toBool(), qPrintable(task.failureReason()));
            // No value is rounded: every one comes back.
            const qint64 named = 0;

            const QString gdal = convertedByGdal(source, folder + QStringLiteral("/gdal.") + QFileInfo(name).suffix());
            // GDAL reads an empty CSV value of a text column as an empty
            // text, whether it was written for NULL or not: there CSV keeps
            // no NULL apart.
            const QString value = name.endsWith(QLatin1String(".csv")) && type.startsWith(QLatin1String("String"))
                                      ? QStringLiteral("ifnull(%1.v, '')")
                                      : QStringLiteral("%1.v");
            const QString s = value.arg(QLatin1Char('s')), o = value.arg(QLatin1Char('o')),
                          g = value.arg(QLatin1Char('g'));
            const QStringList counts =
                LayerstoreTest::sqlite(sourceRead,
                                       QStringLiteral("ATTACH '%1' AS ours; ATTACH '%2' AS gdal; "
                                                      "SELECT count(*), sum(%4 IS NOT %3), "
                                                      "sum(%5 IS %3 AND %4 IS NOT %3) FROM t s "
                                                      "JOIN ours.t o ON o.id = s.id JOIN gdal.t g ON g.id = "
                                                      "s.id;")
                                           .arg(loadedByGdal(out), loadedByGdal(gdal), s, o, g))
                    .split(QLatin1Char('|'));
            QCOMPARE(counts.value(0).toInt(), rows);
            // Changed only where the message says so; never where GDAL keeps it.
            QVERIFY2(counts.value(1).toLongLong() == named, qPrintable(name + QLatin1Char(' ') + counts.join(',')));
            QVERIFY2(counts.value(2).toLongLong() <= named, qPrintable(name + QLatin1Char(' ') + counts.join(',')));
        }
    }

    // Files people receive, each with a declaration of its own: texts in
    // latin-1 named by a .cpg or by the .dbf's code page byte (imported with
    // UTF-8 chosen, as the import dialog has it by default), projections
    // without an EPSG code, and dates no calendar has. Imported, exported as
    // a shapefile in WGS 84 and read back by GDAL: every value and field name
    // is the source's as GDAL reads it and as ogr2ogr converts it, or named
    // in the import's count of values the layer cannot hold; every point is
    // where cs2cs puts it.
    void keepsWhatTheFileDeclares_data()
    {
        // declares: "cpg" (a .cpg saying ISO-8859-1), "ldid" (no .cpg, code
        // page byte 0x57) or a .prj text without an authority; unfit: the
        // values named per field, "name:count".
        QTest::addColumn<QString>("declares");
        QTest::addColumn<QString>("unfit");
        QTest::newRow("latin-1 named by a .cpg") << "cpg"
                                                 << "";
        QTest::newRow("latin-1 named by the code page byte") << "ldid"
                                                             << "";
        QTest::newRow("Mercator at 110°E without a code")
            << "PROJCS[\"Mercator_110\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
               "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
               "PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
               "PARAMETER[\"Central_Meridian\",110.0],PARAMETER[\"Standard_Parallel_1\",0.0],UNIT[\"Meter\",1.0]]"
            << "";
        QTest::newRow("Lambert conformal conic without a code")
            << "PROJCS[\"Lambert_China\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
               "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
               "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",500000.0],"
               "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",105.0],"
               "PARAMETER[\"Standard_Parallel_1\",25.0],PARAMETER[\"Standard_Parallel_2\",47.0],"
               "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]"
            << "";
        // GDAL names it "WGS 84 / Pseudo-Mercator", the name of a system at 0°.
        QTest::newRow("Pacific-centred Web Mercator")
            << "PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
               "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
               "0.0174532925199433]],PROJECTION[\"Mercator_Auxiliary_Sphere\"],PARAMETER[\"False_Easting\",0.0],"
               "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",150.0],PARAMETER["
               "\"Standard_Parallel_1\",0.0],PARAMETER[\"Auxiliary_Sphere_Type\",0.0],UNIT[\"Meter\",1.0]]"
            << "";
        QTest::newRow("texts that are no dates") << "dates"
                                                 << "d:3";
    }

    void keepsWhatTheFileDeclares()
    {
        QFETCH(QString, declares);
        QFETCH(QString, unfit);
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        const bool latin1 = declares == QLatin1String("cpg") || declares == QLatin1String("ldid");
        const bool projected = declares.startsWith(QLatin1String("PROJCS"));

        // The source, in degrees: ogr2ogr writes it in the declared
        // encoding, or projects it into the .prj's system.
        const QList<QPair<double, double>> lonLat{{110, 0}, {116.4, 39.9}, {87.6, 43.8}, {121.5, 31.2}};
        QFile csv(folder + QStringLiteral("/source.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("WKT,id,name,straße,größe,d\n");
        const QStringList names{QStringLiteral("Müller"), QStringLiteral("café crème"), QStringLiteral("Øre"),
                                QStringLiteral("")};
        const QStringList days{QStringLiteral("2024-02-28"), QStringLiteral("2024-02-28"), QStringLiteral("2024-02-28"),
                               QStringLiteral("2024-02-29")};
        for (int i = 0; i < lonLat.size(); ++i)
            csv.write(QStringLiteral("\"POINT (%1 %2)\",%3,%4,Hauptstraße %3,%5,%6\n")
                          .arg(lonLat[i].first, 0, 'g', 17)
                          .arg(lonLat[i].second, 0, 'g', 17)
                          .arg(i)
                          .arg(names[i])
                          .arg(1.5 * i)
                          .arg(days[i])
                          .toUtf8());
        csv.close();
        QFile csvt(folder + QStringLiteral("/source.csvt"));
        QVERIFY(csvt.open(QIODevice::WriteOnly));
        csvt.write("WKT,Integer(10),String(40),String(40),Real(10.2),Date\n");
        csvt.close();
        const QString source = folder + QStringLiteral("/source.shp");
        const QString prj = folder + QStringLiteral("/source.prj");
        QStringList make{source,
                         csv.fileName(),
                         QStringLiteral("-oo"),
                         QStringLiteral("KEEP_GEOM_COLUMNS=NO"),
                         projected ? QStringLiteral("-s_srs") : QStringLiteral("-a_srs"),
                         QStringLiteral("EPSG:4326"),
                         QStringLiteral("-nlt"),
                         QStringLiteral("POINT"),
                         QStringLiteral("-lco")};
        make << (latin1 ? QStringLiteral("ENCODING=ISO-8859-1") : QStringLiteral("ENCODING=UTF-8"));
        if (projected) {
            QFile wkt(folder + QStringLiteral("/own.prj"));
            QVERIFY(wkt.open(QIODevice::WriteOnly));
            wkt.write(declares.toUtf8());
            wkt.close();
            make << QStringLiteral("-t_srs") << wkt.fileName();
        }
        KaTest::runTool(QStringLiteral("ogr2ogr"), make, 300000);
        QVERIFY(QFileInfo::exists(source));
        QFile dbf(folder + QStringLiteral("/source.dbf"));
        if (latin1) {
            // The bytes are latin-1 (ß is DF), as the receiver gets them.
            QVERIFY(dbf.open(QIODevice::ReadWrite));
            QVERIFY(dbf.readAll().contains(QByteArray("stra\xdf"
                                                      "e")));
            if (declares == QLatin1String("ldid")) {
                QVERIFY(QFile::remove(folder + QStringLiteral("/source.cpg")));
                dbf.seek(29);
                dbf.write(QByteArray(1, char(0x57)));
            }
            dbf.close();
        }
        if (projected) {
            // Exactly the .prj written above: no authority code anywhere.
            QFile::remove(prj);
            QVERIFY(QFile::copy(folder + QStringLiteral("/own.prj"), prj));
            QFile written(prj);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(!written.readAll().contains("AUTHORITY"));
        }
        if (declares == QLatin1String("dates")) {
            // Three days that do not exist, as the .dbf holds them.
            QVERIFY(dbf.open(QIODevice::ReadWrite));
            QByteArray bytes = dbf.readAll();
            for (const char* day : {"20240230", "20241301", "19000229"})
                bytes.replace(bytes.indexOf("20240228"), 8, day);
            dbf.seek(0);
            dbf.write(bytes);
            dbf.close();
            QVERIFY(KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), source})
                        .contains(QLatin1String("d (Date) = 2024/02/30")));
        }

        std::unique_ptr<KaDataProvider> opened(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), source));
        auto* shapes = qobject_cast<KaVectorDataProvider*>(opened.get());
        QVERIFY(shapes && shapes->isValid());
        // A new layer of the source's fields, as the tree's import makes it
        // (dates as date and time), in WGS 84.
        QList<KaFieldDefn> fields;
        for (int i = 0; i < shapes->featureDefn().count(); ++i) {
            const KaFieldDefn& f = shapes->featureDefn().at(i);
            fields << LayerstoreTest::field(f.name(), f.type() == KaFieldDate ? KaFieldDateTime : f.type());
        }
        QCOMPARE(shapes->featureDefn().names(),
                 (QStringList{"id", "name", QStringLiteral("straße"), QStringLiteral("größe"), "d"}));
        auto layer = ProviderTest::createProvider(folder, 1, LayerstoreTest::fields(fields));
        QVERIFY(layer);
        KaFeatureIdRanges ids;
        Quiet quiet;
        QMap<QString, qint64> unfitValues;
        QVERIFY(convertKaDataS2M(ids, shapes, layer.get(), -1, -1, QStringLiteral("UTF-8"), &quiet, &unfitValues));
        QCOMPARE(quiet.writtenCount(), qint64(lonLat.size()));
        QStringList named;
        for (auto it = unfitValues.cbegin(); it != unfitValues.cend(); ++it)
            named << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        QCOMPARE(named.join(QLatin1Char(',')), unfit);
        // Every field the source has carried over: none left out.
        QCOMPARE(importLeftOutFields(shapes->featureDefn(), layer->featureDefn()), QStringList());

        KaExportTask task;
        const QString out = folder + QStringLiteral("/ours.shp");
        task.setExportName(out);
        task.setExportEpsg(4326);
        task.setExportEncoding(QStringLiteral("UTF-8"));
        task.setSourceProvider(layer.get());
        QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
        task.run();
        QVERIFY2(finished.count() == 1 && finished.at(0).at(0).toBool(), qPrintable(task.failureReason()));
        const QString gdal = folder + QStringLiteral("/gdal.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {gdal, source, QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-lco"),
                         QStringLiteral("ENCODING=UTF-8")},
                        300000);

        // Per field: rows whose value differs from the source's, and rows
        // where it differs while GDAL's conversion keeps it.
        QMap<QString, qint64> counted;
        for (const QString& f : unfitValues.keys())
            counted[f] = unfitValues.value(f);
        for (const QString& field :
             {QStringLiteral("name"), QStringLiteral("straße"), QStringLiteral("größe"), QStringLiteral("d")}) {
            // The export writes a date and time field as a date: compared by day.
            const QString v = field == QLatin1String("d") ? QStringLiteral("substr(%1.\"d\", 1, 10)")
                                                          : QStringLiteral("%1.\"") + field + QLatin1Char('"');
            const QStringList counts =
                LayerstoreTest::sqlite(
                    loadedByGdal(source),
                    QStringLiteral("ATTACH '%1' AS ours; ATTACH '%2' AS gdal; "
                                   "SELECT count(*), sum(%4 IS NOT %3), "
                                   "sum(%5 IS %3 AND %4 IS NOT %3) FROM t s "
                                   "JOIN ours.t o ON o.id = s.id JOIN gdal.t g ON g.id = s.id;")
                        .arg(loadedByGdal(out), loadedByGdal(gdal), v.arg('s'), v.arg('o'), v.arg('g')))
                    .split(QLatin1Char('|'));
            QCOMPARE(counts.value(0).toInt(), lonLat.size());
            QVERIFY2(counts.value(1).toLongLong() == counted.value(field), qPrintable(field + counts.join(',')));
            QVERIFY2(counts.value(2).toLongLong() <= counted.value(field), qPrintable(field + counts.join(',')));
        }
        if (latin1)
            QCOMPARE(LayerstoreTest::sqlite(loadedByGdal(out), QStringLiteral("SELECT name FROM t WHERE id = 1;")),
                     QStringLiteral("café crème"));

        // Points: where they were in degrees, as GDAL's own conversion and
        // cs2cs from the .prj's definition put them.
        auto pointsOf = [](const QString& path) {
            // id -> "x,y", as ogr2ogr reads the file.
            const QString xy = KaTest::runTool(
                QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"),
                                            path, QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_XY"),
                                            QStringLiteral("-select"), QStringLiteral("id")});
            QMap<int, QStringList> points;
            for (const QString& line : xy.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
                const QStringList p = line.split(QLatin1Char(','));
                points.insert(p.size() == 3 ? QString(p[2]).remove(QLatin1Char('"')).toInt() : -1, p);
            }
            return points;
        };
        const QMap<int, QStringList> ours = pointsOf(out);
        QCOMPARE(ours.size(), lonLat.size());
        // The source's stored metres, back to degrees by PROJ: one cs2cs for
        // all points, a line each, in the order of their ids.
        QMap<int, QStringList> back;
        if (projected) {
            const QString proj4 =
                KaTest::runTool(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("proj4"), prj})
                    .trimmed()
                    .remove(QLatin1Char('\''));
            const QMap<int, QStringList> metres = pointsOf(source);
            QCOMPARE(metres.size(), lonLat.size());
            QString lines;
            for (auto it = metres.cbegin(); it != metres.cend(); ++it)
                lines += it.value().value(0) + QLatin1Char(' ') + it.value().value(1) + QStringLiteral("\\n");
            const QStringList degrees =
                KaTest::runTool(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("printf '%b' '%1' | cs2cs -f %.12f %2 +to "
                                                                      "+proj=longlat +datum=WGS84")
                                                           .arg(lines, proj4)})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(degrees.size() == metres.size(), qPrintable(lines + proj4));
            int i = 0;
            for (auto it = metres.cbegin(); it != metres.cend(); ++it, ++i)
                back.insert(it.key(), degrees[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
        }
        for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
            const QStringList& p = it.value();
            const QString line = p.join(QLatin1Char(','));
            QCOMPARE(p.size(), 3);
            const int id = it.key();
            double x = lonLat.value(id).first;
            double y = lonLat.value(id).second;
            if (projected) {
                const QStringList degrees = back.value(id);
                QVERIFY2(degrees.size() >= 2, qPrintable(QString::number(id)));
                QVERIFY2(std::fabs(degrees[0].toDouble() - x) < 1e-6 && std::fabs(degrees[1].toDouble() - y) < 1e-6,
                         qPrintable(degrees.join(' ')));
                x = degrees[0].toDouble();
                y = degrees[1].toDouble();
            }
            QVERIFY2(std::fabs(p[0].toDouble() - x) < 1e-7 && std::fabs(p[1].toDouble() - y) < 1e-7, qPrintable(line));
        }
    }

    // Text fields of a layer whose names a file cannot take as they are,
    // exported to a shapefile and to CSV with its geometry column: GDAL
    // reads every field's values back, under the field's own name or under
    // the one the finished message gives it; no two fields share a column.
    void everyFieldComesOut_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("names equal but for case") << QStringList{"name", "NAME", "Name"};
        QTest::newRow("a blank name") << QStringList{"", "a", "field_3"};
        QTest::newRow("long CJK names") << QStringList{"名称名称一", "名称名称二", "名称名称三"};
        QTest::newRow("long names") << QStringList{"population_2020", "population_2021", "populati_1"};
        QTest::newRow("names the CSV reader takes for geometry") << QStringList{"wkt", "_WKT_x", "WKT_x", "_wkt"};
        QTest::newRow("blanks around a name") << QStringList{" a", "a ", "b"};
        QTest::newRow("quotes in a name") << QStringList{"x\"y'z", "xy'z"};
    }

    void everyFieldComesOut()
    {
        QFETCH(QStringList, names);
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        QList<KaFieldDefn> fields{LayerstoreTest::field(QStringLiteral("id"), KaFieldInteger)};
        for (const QString& name : names)
            fields << LayerstoreTest::field(name, KaFieldString);
        auto layer = ProviderTest::createProvider(folder, 1, LayerstoreTest::fields(fields));
        QVERIFY(layer);
        for (const QString& name : names)
            QVERIFY2(layer->featureDefn().indexOf(name) >= 0, qPrintable(name));
        // Each value says whose it is.
        auto valueOf = [](const QString& name, int row) { return QStringLiteral("[%1]·%2").arg(name).arg(row); };
        QList<KaFeature> features;
        for (int row = 0; row < 3; ++row) {
            QVariantMap values{{QStringLiteral("id"), row}};
            for (const QString& name : names)
                values.insert(name, valueOf(name, row));
            features << ProviderTest::featureOf(layer->featureDefn(), QStringLiteral("POINT (1 2)"), values);
        }
        QVERIFY(layer->GetSpatialiteDb()->addFeatures(features));

        for (const QString& file : {QStringLiteral("ours.shp"), QStringLiteral("ours.csv")}) {
            KaExportTask task;
            const QString out = folder + QLatin1Char('/') + file;
            task.setExportName(out);
            task.setWriteWKT(true);
            task.setExportEncoding(QStringLiteral("UTF-8"));
            task.setSourceProvider(layer.get());
            QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
            task.run();
            QVERIFY2(finished.count() == 1 && finished.at(0).at(0).toBool(), qPrintable(task.failureReason()));
            QMap<QString, QString> said;
            for (const auto& renamed : task.renamedFields())
                said.insert(renamed.first, renamed.second);
            const QMap<qint64, QVariantMap> back = featuresReadByGdal(out);
            QCOMPARE(back.size(), 3);
            QStringList columns;
            for (const QString& name : names) {
                const QString column = said.value(name, name);
                QVERIFY2(!columns.contains(column, Qt::CaseInsensitive), qPrintable(file + QLatin1Char(' ') + column));
                columns << column;
                for (int row = 0; row < 3; ++row)
                    QVERIFY2(back.value(row).value(column) == valueOf(name, row),
                             qPrintable(QStringLiteral("%1: '%2' as '%3' reads '%4'")
                                            .arg(file, name, column, back.value(row).value(column).toString())));
            }
        }
    }

    // A file in a projection of its own exported into another system without
    // a code: the points are reprojected as ogr2ogr reprojects them, not
    // copied as if two systems without codes were one.
    void reprojectsBetweenSystemsWithoutCodes()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QVERIFY(QDir().mkpath(folder));
        auto mercator = [](int meridian) {
            return QStringLiteral("PROJCS[\"Mercator_%1\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
                                  "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
                                  "0.0174532925199433]],PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",0.0],"
                                  "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",%1.0],"
                                  "PARAMETER[\"Standard_Parallel_1\",0.0],UNIT[\"Meter\",1.0]]")
                .arg(meridian);
        };
        QFile csv(folder + QStringLiteral("/source.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("WKT,id\n\"POINT (1000000 4000000)\",1\n\"POINT (-2500000 -300000)\",2\n");
        csv.close();
        const QString source = folder + QStringLiteral("/source.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {source, csv.fileName(), QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO"),
                         QStringLiteral("-nlt"), QStringLiteral("POINT")});
        QFile prj(folder + QStringLiteral("/source.prj"));
        QVERIFY(prj.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prj.write(mercator(110).toUtf8());
        prj.close();
        QFile to(folder + QStringLiteral("/to.prj"));
        QVERIFY(to.open(QIODevice::WriteOnly));
        to.write(mercator(80).toUtf8());
        to.close();

        std::unique_ptr<KaVectorDataProvider> shapes(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), source)));
        QVERIFY(shapes && shapes->isValid() && shapes->sourceSRS());
        KaSpatialReference* target = new KaSpatialReference;
        const auto release = qScopeGuard([target] { target->release(); });
        QVERIFY(target->importFromWkt(mercator(80)));
        QVERIFY(shapes->sourceSRS()->authorityCode().isEmpty() && target->authorityCode().isEmpty());
        const QString out = folder + QStringLiteral("/out.csv");
        std::unique_ptr<KaVectorDataProvider> written(
            createKaDataProviderCsv(out, shapes->featureDefn(), true, QStringLiteral("UTF-8")));
        QVERIFY(written && written->isValid());
        KaFeatureRequest request;
        request.setDestinationSRS(target);
        Quiet quiet;
        QVERIFY(convertKaDataS2S(shapes.get(), written.get(), request, {}, &quiet));
        written.reset();

        auto points = [](const QString& path, const QStringList& more) {
            QStringList args{QStringLiteral("-f"),          QStringLiteral("CSV"),
                             QStringLiteral("/vsistdout/"), path,
                             QStringLiteral("-lco"),        QStringLiteral("GEOMETRY=AS_XY"),
                             QStringLiteral("-select"),     QStringLiteral("id")};
            return KaTest::runTool(QStringLiteral("ogr2ogr"), args + more)
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .mid(1);
        };
        const QStringList ours = points(out, {});
        const QStringList gdal = points(source, {QStringLiteral("-t_srs"), to.fileName()});
        QCOMPARE(ours.size(), 2);
        QCOMPARE(gdal.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QStringList a = ours[i].split(QLatin1Char(','));
            const QStringList b = gdal[i].split(QLatin1Char(','));
            QVERIFY2(std::fabs(a.value(0).toDouble() - b.value(0).toDouble()) < 1e-3
                         && std::fabs(a.value(1).toDouble() - b.value(1).toDouble()) < 1e-3,
                     qPrintable(ours[i] + QStringLiteral(" / ") + gdal[i]));
        }
    }
};

QTEST_MAIN(tst_catalogue_roundtrip)
#include "tst_catalogue_roundtrip.moc"
