/*
 * Runs catalogue exports to shapefile and CSV, and imports from shapefile, on small layers built
 * on the spot, and checks the results with programs that share no code with the exporter, such as
 * ogr2ogr, ogrinfo, python3 and sqlite3. A test takes an empty folder from newFolder, creates a
 * layer provider there, adds features, sets up a KaExportTask and runs it through runTask, which
 * turns the task's signals into one result. Slots ending in _data supply the rows for the slot of
 * the same name. The tests share only the temporary directory and the folder counter, so they do
 * not depend on each other's files, but KaCore must be initialised first, which initTestCase does.
 */
#include "KaCore.h"
#include "KaDataConvertController.h"
#include "KaExportTask.h"
#include "KaProviderRegister.h"
#include "ProviderTestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace KaDataConvertController;

namespace
{
// What ogr2ogr reads from a written file, as CSV text with WKT geometries.
QStringList readBack(const QString& path, const QString& extra = QString())
{
    // Writing to /vsistdout/ makes the CSV the tool's own output, so no second file lands beside
    // the export, where tests list the folder.
    QStringList args{QStringLiteral("-f"),          QStringLiteral("CSV"),
                     QStringLiteral("/vsistdout/"), path,
                     QStringLiteral("-lco"),        QStringLiteral("GEOMETRY=AS_WKT")};
    // The split is at single spaces, so an argument that itself holds a space cannot be passed.
    // "-spat 116 39 117 40" becomes five arguments.
    if (!extra.isEmpty())
        args << extra.split(QLatin1Char(' '));
    // The header line is the first entry, so a file with two features gives three entries. The
    // split knows nothing of CSV quoting: a value with a line break in it would spread over
    // several entries, so this helper suits only files whose values hold none.
    return KaTest::runTool(QStringLiteral("ogr2ogr"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// How many reals of the exported file, read by GDAL into a SQLite file (as
// doubles, bit for bit), differ from the layer file's, read by sqlite3;
// rows are paired by the integer field n. The second number is of the rows
// paired.
QPair<int, int> realsChangedOnTheWay(const QString& exported, const QString& layerFile, const QString& real)
{
    // The copy is written beside the export under a longer name, so callers that list the folder
    // afterwards would see it. Its table is named back and has no geometry, since only n and the
    // real column are compared.
    const QString back = exported + QStringLiteral(".back.sqlite");
    KaTest::runTool(QStringLiteral("ogr2ogr"),
                    {QStringLiteral("-f"), QStringLiteral("SQLite"), back, exported, QStringLiteral("-nln"),
                     QStringLiteral("back"), QStringLiteral("-nlt"), QStringLiteral("NONE")},
                    300000);
    // The layer file's attribute table is queried by the column names that columnOf returns for
    // the fields, while the copy made from the export still carries the field names themselves.
    // That is why the query below uses %2 for one side and %3 for the other.
    const QString nColumn = ProviderTest::columnOf(layerFile, QStringLiteral("n"));
    const QString rColumn = ProviderTest::columnOf(layerFile, real);
    // IS NOT compares NULL like a value: two NULLs count as equal and a NULL against a number
    // counts as a change, where != would yield NULL and sum would pass over it. The join drops
    // rows without a partner, so a lost feature shows only in the second number.
    const QStringList counts =
        LayerstoreTest::sqlite(back, QStringLiteral("ATTACH '%1' AS layer; SELECT sum(b.%2 IS NOT a.%3), count(*) "
                                                    "FROM back b JOIN layer.attribute a ON a.%4 = b.n;")
                                         .arg(layerFile, real, rColumn, nColumn))
            .split(QLatin1Char('|'));
    // Output that cannot be split gives 0 and 0, because a missing entry converts to 0. Callers
    // must therefore compare the second number with the expected row count, not just look for zero
    // changes.
    return qMakePair(counts.value(0).toInt(), counts.value(1).toInt());
}

// Returns an empty array for a file that cannot be opened. An existing empty file still has a
// 16-byte digest, so isEmpty on the result tells whether the file could be read, not whether it
// has content.
QByteArray digestOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

// Records the import's progress; nothing else.
class Recorder : public KaDataConvertObserver
{
public:
    void onStart(qint64) override {}
    // Adds one pair per call, so steps.size() is the number of progress reports. The written and
    // skipped counts that the import tests ask for are inherited from the observer base class.
    void onProgress(qint64 done, qint64 total) override { steps << qMakePair(done, total); }
    void onFinish(bool) override {}
    QList<QPair<qint64, qint64>> steps;
};
}

// Exports of native layers checked with ogr2ogr, cs2cs and iconv; imports of
// shapefiles checked with sqlite3.
class tst_catalogue_export : public QObject
{
    Q_OBJECT

private:
    // Deleted with all the case folders in it when the test object goes away.
    QTemporaryDir m_dir;
    // Raised before use, so the first folder is case1. A slot runs once for each data row, and
    // each run takes a new number.
    int m_case = 0;

    QString newFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder;
    }

    // The field order is relied on by the tests: they read values by position after the WKT column
    // (1 is n, 2 is r, 3 is 名称, 4 is the long one) and expect the .csvt to say
    // Integer64,Real,String,String. The last name is longer than the ten bytes a .dbf column name
    // holds, and the third is not ASCII, so both cutting and encoding of names are exercised.
    static KaFeatureDefn userFields()
    {
        return LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("n"), KaFieldInteger64),
                                       LayerstoreTest::field(QStringLiteral("r"), KaFieldReal),
                                       LayerstoreTest::field(QStringLiteral("名称"), KaFieldString),
                                       LayerstoreTest::field(QStringLiteral("a_very_long_field_name"), KaFieldString)});
    }

    // Builds the feature from WKT and named values, inserts it and returns the id that the insert
    // left in it, or -1 if the insert was refused. Callers check for a result above 0. Fields
    // missing from values are left without one.
    static qint64 add(KaLayerDataProvider& provider, const QString& wkt, const QVariantMap& values = QVariantMap(),
                      qint64 parent = -1)
    {
        KaFeature f = ProviderTest::featureOf(provider.featureDefn(), wkt, values);
        return provider.insertFeature(f, parent, -1) ? f.FID() : -1;
    }

    static bool runTask(KaExportTask& task, QList<qint64>* progress = nullptr, int* finishes = nullptr)
    {
        // The spies must exist before run is called, as they record only signals emitted after
        // they were connected.
        QSignalSpy started(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnStart);
        QSignalSpy moved(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnProgress);
        QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
        // Called directly and not through a thread pool, so the spies can be read on the next
        // lines without waiting in an event loop.
        task.run();
        // Only the first argument of each progress signal is kept. The tests treat it as a
        // percentage: one of two features done gives 50.
        if (progress)
            for (const QList<QVariant>& args : moved)
                progress->append(args.at(0).toLongLong());
        if (finishes)
            *finishes = finished.count();
        // True needs exactly one finish signal and that signal must carry true. A task that
        // finishes twice, or never, therefore counts as failed. The count is tested first because
        // at(0) on an empty spy would be out of range.
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }

private slots:
    void initTestCase()
    {
        // Done once, before the first test creates a provider.
        KaCore::initialize();
        QVERIFY(m_dir.isValid());
    }

    void exportsPointLayerToShapefile_data()
    {
        QTest::addColumn<int>("epsg");
        QTest::addColumn<QString>("encoding");
        // The second row changes both the coordinate system and the text encoding, so the
        // reprojection check further down runs for that row only.
        QTest::newRow("4326 UTF-8") << 4326 << "UTF-8";
        QTest::newRow("3857 GB2312") << 3857 << "GB2312";
    }

    void exportsPointLayerToShapefile()
    {
        QFETCH(int, epsg);
        QFETCH(QString, encoding);
        const QString folder = newFolder();
        // The number is the layer type. As the rows of importsHeightsAndMeasuresAsPlainShapes name
        // them, 1 is a point layer, 3 a polygon layer and 7 a mixed one.
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        // 5000000000 does not fit 32 bits, so a narrowed integer column would show. 0.125 is exact
        // in binary, which allows an exact comparison of the real later.
        QVERIFY(add(*provider, QStringLiteral("POINT (116.391 39.907)"),
                    {{QStringLiteral("n"), 5000000000LL},
                     {QStringLiteral("r"), 0.125},
                     {QStringLiteral("名称"), QStringLiteral("天安门")},
                     {QStringLiteral("a_very_long_field_name"), QStringLiteral("long")}})
                > 0);
        // Only n is set here, so the export also meets features without a real or a text.
        QVERIFY(add(*provider, QStringLiteral("POINT (-0.5 51.25)"), {{QStringLiteral("n"), 7}}) > 0);

        KaExportTask task;
        // No type is set, so the extension has to decide it, whatever its case. The folder out
        // does not exist yet and must be made by the export. The set is looked for below as
        // points.shp, with a lower-case extension.
        const QString out = folder + QStringLiteral("/out/points.SHP");
        task.setExportName(out);
        QCOMPARE(task.exportType(), KaExportTask::E_KA_EXPORT_SHP);
        task.setExportEpsg(epsg);
        task.setExportEncoding(encoding);
        task.setSourceProvider(provider.get());
        QList<qint64> progress;
        QVERIFY(runTask(task, &progress));
        // Two features give two reports, after 1 of 2 (50) and 2 of 2 (100).
        QCOMPARE(progress, (QList<qint64>{50, 100}));
        // No folder, hidden or not, may remain beside the result, so whatever the export worked in
        // has to be removed on success too.
        QVERIFY(
            !QDir(folder + QStringLiteral("/out")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size());

        const QStringList rows = readBack(folder + QStringLiteral("/out/points.shp"));
        QCOMPARE(rows.size(), 3);
        // The name is cut to ten bytes, which is ten characters for ASCII text.
        QVERIFY2(rows[0].contains(QLatin1String("a_very_lon")), qPrintable(rows[0]));
        // Dropping the quotes and splitting at commas is enough only because no value in this row
        // holds either. The geometry comes first, followed by the four fields, hence five entries.
        const QStringList values = QString(rows[1]).remove(QLatin1Char('"')).split(QLatin1Char(','));
        QCOMPARE(values.size(), 5);
        QCOMPARE(values[1].toLongLong(), 5000000000LL);
        QCOMPARE(values[2].toDouble(), 0.125);
        QCOMPARE(values[3], QStringLiteral("天安门"));
        QCOMPARE(values[4], QStringLiteral("long"));
        // Checks that the .cpg exists and can be read; its text is looked at next.
        QCOMPARE(digestOf(folder + QStringLiteral("/out/points.cpg")).isEmpty(), false);
        QFile cpg(folder + QStringLiteral("/out/points.cpg"));
        QVERIFY(cpg.open(QIODevice::ReadOnly));
        // The name is compared in upper case and without its hyphen. The second half of the
        // condition holds by itself for UTF-8, so the text in the .cpg decides only the GB2312
        // row.
        QVERIFY(cpg.readAll().toUpper().contains(encoding.toUtf8().replace('-', ""))
                || encoding == QLatin1String("UTF-8"));
        if (epsg == 3857) {
            // cs2cs takes EPSG:4326 in the order the authority defines, latitude first, so the
            // input is 39.907 116.391 although the WKT has x first. The output puts a tab between
            // x and y; simplified turns it into a space for the split below.
            const QString expected =
                KaTest::runTool(
                    QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("echo 39.907 116.391 | cs2cs -f %.4f EPSG:4326 EPSG:3857")})
                    .simplified();
            // Takes what lies between the parentheses of "POINT (x y)" and splits it into the two
            // numbers.
            const QStringList xy =
                rows[1].section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).split(QLatin1Char(' '));
            const QStringList ref = expected.split(QLatin1Char(' '));
            // The unit is the metre, so the tolerance is a millimetre, which leaves room for the
            // four decimals cs2cs prints.
            QVERIFY(qAbs(xy[0].toDouble() - ref[0].toDouble()) < 0.001);
            QVERIFY(qAbs(xy[1].toDouble() - ref[1].toDouble()) < 0.001);
        }
    }

    // Column names longer than a .dbf holds are cut at a whole character in
    // the file's encoding and made unique; every value reaches its column.
    void exportsEveryValueUnderTheNameTheDbfHolds_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("stored"); // the columns ogr2ogr reads back
        // Each of these Chinese characters takes three bytes in UTF-8, so ten bytes hold three of
        // them: 行政区. The second name is cut to the same text, and the suffix _1 leaves eight
        // bytes, so two characters: 行政_1. Name and NAME clash because case does not tell .dbf
        // columns apart. The last name finds population and populati_1 taken and becomes
        // populati_2.
        QTest::newRow("UTF-8") << "UTF-8"
                               << "行政区,行政_1,population,populati_1,Name,NAME_1,populati_2";
        // Two bytes a character let five characters fit, and the fifth already differs (代 and 名),
        // so these two names need no suffix.
        QTest::newRow("GB2312") << "GB2312"
                                << "行政区划代,行政区划名,population,populati_1,Name,NAME_1,populati_2";
    }

    void exportsEveryValueUnderTheNameTheDbfHolds()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, stored);
        const QStringList names{QStringLiteral("行政区划代码"), QStringLiteral("行政区划名称"),
                                QStringLiteral("population_2020"), QStringLiteral("population_2021"),
                                QStringLiteral("Name"), QStringLiteral("NAME"),
                                // The name the first long one was cut to: its values go to a column of their own.
                                QStringLiteral("population")};
        QList<KaFieldDefn> list;
        QVariantMap values;
        // The size is taken before the insert, so the values run from 值0 to 值6. As all differ, a
        // value that lands in the wrong column is noticed. The map's keys are case-sensitive,
        // which keeps Name and NAME apart.
        for (const QString& name : names) {
            list << LayerstoreTest::field(name, KaFieldString);
            values.insert(name, QStringLiteral("值%1").arg(values.size()));
        }
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, LayerstoreTest::fields(list));
        QVERIFY(provider);
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"), values) > 0);
        KaExportTask task;
        task.setExportName(folder + QStringLiteral("/codes.shp"));
        task.setExportEncoding(encoding);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        const QStringList rows = readBack(folder + QStringLiteral("/codes.shp"));
        QCOMPARE(rows.size(), 2);
        QStringList expected;
        for (const QString& name : names)
            expected << values.value(name).toString();
        // Skips the geometry, whose text holds no comma for a point, and compares the remaining
        // cells in the order the fields were defined. The values are checked before the names, so
        // a lost value is reported as such.
        QCOMPARE(rows[1].section(QLatin1Char(','), 1), expected.join(QLatin1Char(',')));
        QCOMPARE(rows[0].section(QLatin1Char(','), 1), stored);
    }

    // A .dbf value holds 254 bytes: a longer text is cut at the last whole
    // character of the file's encoding, never inside one. python3 decodes the
    // written bytes strictly.
    void cutsLongTextsAtAWholeCharacter_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("codec"); // python3's name of the file's encoding
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kept"); // characters that fit
        // This character takes two bytes in GBK and three in UTF-8, so one leading ASCII letter
        // decides whether a character straddles the limit of 254 bytes.
        const QString han = QString(200, QChar(0x4e2d));
        // 1 + 126 * 2 = 253 bytes, and one more character would need 255, so the letter and 126
        // characters remain: 127. With two letters in the next row 2 + 126 * 2 = 254 fills the
        // value exactly: 128.
        QTest::newRow("GBK, odd start") << "GBK"
                                        << "gbk" << QStringLiteral("a") + han << 127;
        QTest::newRow("GB2312, even start") << "GB2312"
                                            << "gbk" << QStringLiteral("ab") + han << 128;
        // 1 + 84 * 3 = 253 bytes, so 85 characters remain and one byte is left unused.
        QTest::newRow("UTF-8") << "UTF-8"
                               << "utf-8" << QStringLiteral("a") + han << 85;
        // 1 + 100 * 2 = 201 bytes is below the limit, so the text must come back whole.
        QTest::newRow("GBK, fits") << "GBK"
                                   << "gbk" << QStringLiteral("a") + han.left(100) << 101;
    }

    void cutsLongTextsAtAWholeCharacter()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, codec);
        QFETCH(QString, text);
        QFETCH(int, kept);
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(
            folder, 1, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("t"), KaFieldString)}));
        QVERIFY(provider);
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"), {{QStringLiteral("t"), text}}) > 0);
        KaExportTask task;
        task.setExportName(folder + QStringLiteral("/long.shp"));
        task.setExportEncoding(encoding);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        // The first record's first field, from the header's record layout.
        const QString read =
            KaTest::runTool(
                QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import struct,sys\nsys.stdout.reconfigure(encoding='utf-8')\n"
                                "d=open(sys.argv[1],'rb').read()\nh=struct.unpack('<H',d[8:10])[0]\nw=d[32+16]\n"
                                "v=d[h+1:h+1+w].rstrip(b' ')\ntry:\n print(v.decode(sys.argv[2]))\nexcept "
                                "UnicodeDecodeError:\n print('broken')"),
                 folder + QStringLiteral("/long.dbf"), codec})
                .trimmed();
        // The script takes the header length from bytes 8 and 9 and the width of the first field
        // from its descriptor, steps over the one-byte deletion flag of the record and strips the
        // padding spaces. A character cut in half makes the strict decoding fail and prints
        // "broken", which cannot equal the expected text.
        QCOMPARE(read, text.left(kept));
    }

    void exportsMixedLayerPerGeometryClass()
    {
        const QString folder = newFolder();
        // A shapefile holds one kind of geometry, so a mixed layer becomes one set for each kind
        // present, named with a suffix.
        auto provider = ProviderTest::createProvider(folder, 7, userFields());
        QVERIFY(provider);
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"), {{QStringLiteral("n"), 1}}) > 0);
        QVERIFY(add(*provider, QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 0))"), {{QStringLiteral("n"), 2}}) > 0);
        QVERIFY(add(*provider, QStringLiteral("POLYGON ((5 5, 6 5, 6 6, 5 5))"), {{QStringLiteral("n"), 3}}) > 0);
        KaExportTask task;
        task.setExportName(folder + QStringLiteral("/roads.shp"));
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/roads_point.shp")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/roads_polygon.shp")));
        // No empty set is written for a kind the layer lacks, and no file appears under the bare
        // name either.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/roads_line.shp")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/roads.shp")));
        // The header and the two polygons; the point must not be counted here.
        QCOMPARE(readBack(folder + QStringLiteral("/roads_polygon.shp")).size(), 3);
    }

    void exportsCsv()
    {
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        const qint64 first =
            add(*provider, QStringLiteral("POINT (1 2)"), {{QStringLiteral("名称"), QStringLiteral("北京")}});
        add(*provider, QStringLiteral("POINT (3 4)"), {{QStringLiteral("名称"), QStringLiteral("上海")}});
        // Both settings run in the same folder, so the file names differ to keep the runs apart.
        for (bool wkt : {true, false}) {
            KaExportTask task;
            const QString out = folder + (wkt ? QStringLiteral("/with.csv") : QStringLiteral("/without.csv"));
            task.setExportName(out);
            task.setWriteWKT(wkt);
            task.setExportEncoding(QStringLiteral("GB2312"));
            // Limits the export to the first feature. The second one, 上海, must not show up in the
            // file, and the single report of 100 below follows from exporting one feature.
            task.serExportFeatures({first});
            task.setSourceProvider(provider.get());
            QList<qint64> progress;
            QVERIFY(runTask(task, &progress));
            QCOMPARE(progress, QList<qint64>{100});
            // iconv decodes the file strictly as GB2312, so text written in another encoding would
            // not come out as the expected characters.
            const QString text =
                KaTest::runTool(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("GB2312"),
                                                          QStringLiteral("-t"), QStringLiteral("UTF-8"), out});
            QVERIFY2(text.contains(QStringLiteral("名称")) && text.contains(QStringLiteral("北京")), qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("上海")));
            // Looks at the header line only: the geometry column has to be there exactly when it
            // was asked for.
            QCOMPARE(text.section(QLatin1Char('\n'), 0, 0).contains(QLatin1String("WKT")), wkt);
        }
    }

    // Numbers are written as numbers and texts quoted only where CSV needs
    // it: GDAL reads the columns back with their types from the .csvt
    // written beside the file and, without it, by looking at the values
    // (where a quoted number would stay text).
    void exportsCsvNumbersAsNumbers_data()
    {
        QTest::addColumn<bool>("keepCsvt");
        QTest::newRow("with .csvt") << true;
        QTest::newRow("without .csvt") << false;
    }

    void exportsCsvNumbersAsNumbers()
    {
        QFETCH(bool, keepCsvt);
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        // The values cover both sides of the quoting rule: a text with a comma needs quotes, while
        // 007 is a text that looks like a number and must keep its zeros without being quoted.
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"),
                    {{QStringLiteral("n"), 5000000000LL},
                     {QStringLiteral("r"), 0.125},
                     {QStringLiteral("名称"), QStringLiteral("北京, 朝阳")},
                     {QStringLiteral("a_very_long_field_name"), QStringLiteral("007")}})
                > 0);
        QVERIFY(add(*provider, QStringLiteral("POINT (3 4)"),
                    {{QStringLiteral("n"), -7},
                     {QStringLiteral("r"), 2.5},
                     {QStringLiteral("名称"), QStringLiteral("上海")},
                     {QStringLiteral("a_very_long_field_name"), QStringLiteral("12")}})
                > 0);
        KaExportTask task;
        const QString out = folder + QStringLiteral("/out.csv");
        task.setExportName(out);
        task.setWriteWKT(false);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QFile types(folder + QStringLiteral("/out.csvt"));
        QVERIFY(types.open(QIODevice::ReadOnly));
        // One type for each field in field order. Without a geometry column there is no entry for
        // one.
        QCOMPARE(types.readAll().trimmed(), QByteArray("Integer64,Real,String,String"));
        // Closed here because the second data row removes this file further down.
        types.close();
        // The match starts at the line break that ends the header and covers both rows whole, so
        // it fixes the field order, the quoting and the line ends together.
        QVERIFY2(text.contains(QStringLiteral("\n5000000000,0.125,\"北京, 朝阳\",007\n-7,2.5,上海,12\n")),
                 qPrintable(text));
        QStringList args{QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so")};
        // With the .csvt gone GDAL is told to guess types from the values but to treat quoted
        // cells as text. A number written in quotes would then be reported as String and fail the
        // checks below.
        if (!keepCsvt) {
            QVERIFY(QFile::remove(folder + QStringLiteral("/out.csvt")));
            args << QStringLiteral("-oo") << QStringLiteral("AUTODETECT_TYPE=YES") << QStringLiteral("-oo")
                 << QStringLiteral("QUOTED_FIELDS_AS_STRING=YES");
        }
        const QString info = KaTest::runTool(QStringLiteral("ogrinfo"), args << out);
        QVERIFY2(info.contains(QStringLiteral("n: Integer64")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("r: Real")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("名称: String")), qPrintable(info));
        // Only the .csvt keeps texts that look like numbers text.
        if (keepCsvt)
            QVERIFY2(info.contains(QStringLiteral("a_very_long_field_name: String")), qPrintable(info));
    }

    // Every text reaches the CSV file byte for byte, line breaks of any kind
    // included, quoted only where CSV needs it: the cell is the one ogr2ogr
    // writes for the layer's value (in the encoding asked for).
    void exportsCsvTextsByteForByte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("CR LF") << "a\r\nb"
                               << "UTF-8";
        QTest::newRow("lone CR") << "x\ry"
                                 << "UTF-8";
        QTest::newRow("LF, CR LF and a lone CR") << "1\n2\r\n3\r4"
                                                 << "UTF-8";
        QTest::newRow("quotes, a comma, CR LF at the end") << "say \"hi\", 好\r\n"
                                                           << "UTF-8";
        // Also covers a lone CR as the last character of a cell, in an encoding other than UTF-8.
        QTest::newRow("GB2312, CR LF") << "北京\r\n上海\r"
                                       << "GB2312";
    }

    void exportsCsvTextsByteForByte()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        const QString folder = newFolder();
        // The integer column follows the text so that something comes after the cell: the expected
        // row ends in ",7" and a line break, which shows where the quoted text stops.
        const KaFeatureDefn fields =
            LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("t"), KaFieldString),
                                    LayerstoreTest::field(QStringLiteral("n"), KaFieldInteger64)});
        auto provider = ProviderTest::createProvider(folder, 1, fields);
        QVERIFY(provider);
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"), {{QStringLiteral("t"), text}, {QStringLiteral("n"), 7}})
                > 0);
        KaExportTask task;
        const QString out = folder + QStringLiteral("/out.csv");
        task.setExportName(out);
        task.setWriteWKT(false);
        task.setExportEncoding(encoding);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        // ogr2ogr's cell for the layer's value, in UTF-8.
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString reference = folder + QStringLiteral("/reference.csv");
        // The reference is made from the layer file itself and not from the export, so both start
        // from the same stored value. Selecting one column leaves the geometry out.
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {QStringLiteral("-f"), QStringLiteral("CSV"), reference, layerFile, QStringLiteral("-sql"),
                         QStringLiteral("SELECT %1 AS t FROM attribute")
                             .arg(ProviderTest::columnOf(layerFile, QStringLiteral("t"))),
                         QStringLiteral("-lco"), QStringLiteral("STRING_QUOTING=IF_NEEDED")});
        QFile ref(reference);
        QVERIFY(ref.open(QIODevice::ReadOnly));
        const QByteArray written = ref.readAll();
        // The header (one column: "t,"), then the cell.
        const int header = written.indexOf('\n') + 1;
        QVERIFY2(written.startsWith("t") && header > 0 && written.endsWith("\n"), written.constData());
        // Removes only the last byte, the line break that ends the record. Trimming would also eat
        // line breaks that belong to the value, as in the row whose text ends in CR LF.
        const QString cell = QString::fromUtf8(written.mid(header, written.size() - header - 1));
        // Checks the reference itself before it is used: every text in the data rows holds a line
        // break, so the cell has to be in quotes, with inner quotes doubled.
        QByteArray quoted = text.toUtf8();
        quoted = '"' + quoted.replace('"', "\"\"") + '"';
        QCOMPARE(cell.toUtf8(), quoted);

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Only the cell is re-encoded; the comma, the 7 and the line break are the same bytes in
        // both encodings used here. The line break in front of it in the next check ties the match
        // to the start of the row.
        const QByteArray expected = QTextCodec::codecForName(encoding.toLatin1())->fromUnicode(cell) + ",7\n";
        QVERIFY2(bytes.endsWith("\n" + expected), bytes.toHex(' ').constData());
    }

    // A column GDAL's CSV reader takes for geometry text (WKT in any case,
    // or a name starting with _WKT) keeps its values under a name of its
    // own, with or without the geometry column, which stays last. The file
    // is read back with python3's csv.
    void exportsCsvColumnsNamedLikeTheGeometryColumn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wkt");
        QTest::addColumn<QString>("header");
        // The headers are joined with | as the python3 script prints them. A clash is solved with
        // a suffix that keeps the case of the name (WKT_1, wkt_1), even when no geometry is
        // written. For a name starting with _WKT dropping the underscore is enough: _wkt_x becomes
        // wkt_x.
        QTest::newRow("WKT, with geometry") << "WKT" << true << "WKT_1|n|WKT";
        QTest::newRow("wkt, with geometry") << "wkt" << true << "wkt_1|n|WKT";
        QTest::newRow("WKT, without geometry") << "WKT" << false << "WKT_1|n";
        QTest::newRow("_wkt_x, with geometry") << "_wkt_x" << true << "wkt_x|n|WKT";
    }

    void exportsCsvColumnsNamedLikeTheGeometryColumn()
    {
        QFETCH(QString, name);
        QFETCH(bool, wkt);
        QFETCH(QString, header);
        const QString folder = newFolder();
        const KaFeatureDefn fields = LayerstoreTest::fields(
            {LayerstoreTest::field(name, KaFieldString), LayerstoreTest::field(QStringLiteral("n"), KaFieldInteger64)});
        auto provider = ProviderTest::createProvider(folder, 1, fields);
        QVERIFY(provider);
        // The text looks like a geometry but differs from the feature's own POINT (1 2), so a
        // reader or writer that mixes up the two columns is caught.
        QVERIFY(add(*provider, QStringLiteral("POINT (1 2)"),
                    {{name, QStringLiteral("POINT (7 8)")}, {QStringLiteral("n"), 5}})
                > 0);
        QVERIFY(add(*provider, QStringLiteral("POINT (3 4)"),
                    {{name, QStringLiteral("文本, \"quoted\"")}, {QStringLiteral("n"), 6}})
                > 0);
        KaExportTask task;
        const QString out = folder + QStringLiteral("/out.csv");
        task.setExportName(out);
        task.setWriteWKT(wkt);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        const QString rows = KaTest::runTool(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv,sys\nsys.stdout.reconfigure(encoding='utf-8')\n"
                            "for r in csv.reader(open(sys.argv[1], encoding='utf-8', newline='')): print('|'.join(r))"),
             out});
        QStringList expected{header, QStringLiteral("POINT (7 8)|5"), QStringLiteral("文本, \"quoted\"|6")};
        // With the geometry written, each row ends in the point of its own feature; header already
        // holds the matching column.
        if (wkt) {
            expected[1] += QStringLiteral("|POINT (1 2)");
            expected[2] += QStringLiteral("|POINT (3 4)");
        }
        QCOMPARE(rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }

    // Exports of several thousand features are written in batches while the
    // next are read: every feature arrives once and in order, and a feature
    // refused in a later batch still fails the whole export with no files.
    void exportsAcrossBatches_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("refused"); // index of a value the file refuses; -1: none
        // The checks below take 2000 as the batch size, so 2500 features make one full batch and
        // one of 500. Index 10 lies in the first and index 2400 in the second.
        QTest::newRow("all written") << 2500 << -1;
        QTest::newRow("refused in the first batch") << 2500 << 10;
        QTest::newRow("refused in the last batch") << 2500 << 2400;
    }

    void exportsAcrossBatches()
    {
        QFETCH(int, count);
        QFETCH(int, refused);
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        QList<KaFeature> features;
        // Position and attributes are all derived from i, so a row that is lost, repeated or moved
        // can be recognised. Feature 1999 lies at POINT (19 22), as 1999 = 22 * 90 + 19. The
        // coordinates stay within the range of degrees.
        for (int i = 0; i < count; ++i)
            features << ProviderTest::featureOf(
                provider->featureDefn(), QStringLiteral("POINT (%1 %2)").arg(i % 90).arg(i / 90),
                {{QStringLiteral("n"), i},
                 {QStringLiteral("名称"), i == refused ? QStringLiteral("x") : QString::number(i)}});
        QVERIFY(provider->addFeatures(features));

        // The text field exported as an integer column: only "x" does not fit.
        KaFeatureDefn exported = userFields();
        // A copy of the field is changed and put back at the same index. The layer keeps its text
        // field; only the definition handed to the task says integer, so the conversion takes
        // place during the export.
        KaFieldDefn number = exported.at(QStringLiteral("名称"));
        number.setType(KaFieldInteger);
        exported.setFieldDefn(exported.indexOf(QStringLiteral("名称")), number);
        KaExportTask task;
        task.setExportName(folder + QStringLiteral("/out/many.shp"));
        task.setExportDefn(exported);
        task.setSourceProvider(provider.get());
        QList<qint64> progress;
        // The run has to succeed exactly when no value is refused.
        QCOMPARE(runTask(task, &progress), refused < 0);
        if (refused >= 0) {
            // Neither finished files nor a hidden working folder may remain, even when an earlier
            // batch had been written before the refusal.
            QVERIFY(QDir(folder + QStringLiteral("/out"))
                        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
            // The count moves by whole batches: with 2500 features it can be 0 or 2000 here, and
            // the batch with the refused value adds nothing to it.
            QCOMPARE(task.writtenCount() % 2000, 0);
            QVERIFY(task.skippedCount() > 0);
            return;
        }
        // Progress is reported once for each percent and not once for each feature, so 2500
        // features give 100 reports.
        QCOMPARE(progress.size(), 100);
        QCOMPARE(task.writtenCount(), qint64(count));
        const QStringList rows = readBack(folder + QStringLiteral("/out/many.shp"));
        QCOMPARE(rows.size(), count + 1);
        // The first feature, the two on either side of the batch boundary, and the last one.
        for (int i : {0, 1999, 2000, 2499}) {
            // The header shifts the rows by one. After the geometry, entry 1 is n, entry 2 the
            // real without a value and entry 3 the text field exported as an integer.
            const QStringList values = QString(rows[i + 1]).remove(QLatin1Char('"')).split(QLatin1Char(','));
            QCOMPARE(values[0], QStringLiteral("POINT (%1 %2)").arg(i % 90).arg(i / 90));
            QCOMPARE(values[1].toInt(), i);
            QCOMPARE(values[3].toInt(), i);
        }
    }

    // Every real is written as the shortest text that reads back as the same
    // double: GDAL reads back each of 100,000 random reals bit for bit.
    void exportsCsvRealsExactly()
    {
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        // The position in this list becomes the value of n, and the text checks further down rely
        // on it, so new entries belong after the first six. Included are the ends of the double
        // range: the smallest subnormal, the smallest normal number and the largest finite ones.
        QList<double> reals{3.141592653589793,
                            9007199254740992.0,
                            123456789.12345679,
                            4.068000000000001,
                            1e-18,
                            1.0000000000000002,
                            -0.0,
                            5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            -1.7976931348623157e308};
        // A fixed seed gives the same reals in every run, so a failure can be repeated.
        QRandomGenerator random(60);
        // A pattern that is not finite adds nothing, so the size stays the same and the next round
        // draws again for the same kind. The list therefore ends with exactly 100000 entries.
        while (reals.size() < 100000) {
            const quint64 bits = random.generate64();
            double any = 0;
            memcpy(&any, &bits, sizeof(any));
            // Any bit pattern of a finite double, numbers of a kind people
            // type, and sums that pick up a last bit (4.068000000000001).
            switch (reals.size() % 3) {
            case 0:
                // NaN and the infinities are left out, as they have no decimal text to compare.
                if (std::isfinite(any))
                    reals << any;
                break;
            case 1:
                reals << random.generateDouble() * 1000;
                break;
            default:
                // For example 100 and 200 give 0.1 + 0.2, which is the double 0.30000000000000004
                // and needs 17 digits to read back unchanged.
                reals << random.bounded(100000) / 1000.0 + random.bounded(1000) / 1000.0;
                break;
            }
        }
        QList<KaFeature> features;
        // n is the index, which is what realsChangedOnTheWay pairs the rows by; it must stay
        // unique.
        for (int i = 0; i < reals.size(); ++i)
            features << ProviderTest::featureOf(provider->featureDefn(), QStringLiteral("POINT (1 2)"),
                                                {{QStringLiteral("n"), i}, {QStringLiteral("r"), reals.at(i)}});
        // One transaction for all.
        QVERIFY(provider->GetSpatialiteDb()->addFeatures(features));
        KaExportTask task;
        const QString out = folder + QStringLiteral("/reals.csv");
        task.setExportName(out);
        task.setWriteWKT(false);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Each fragment begins with a line break and ends with a comma, so it covers the whole
        // cell and extra digits would not match. 9007199254740992 is expected without decimals or
        // an exponent.
        for (const char* written : {"\n0,3.141592653589793,", "\n1,9007199254740992,", "\n2,123456789.12345679,",
                                    "\n3,4.068000000000001,", "\n4,1e-18,", "\n5,1.0000000000000002,"})
            QVERIFY2(text.contains(written), written);
        QFile types(folder + QStringLiteral("/reals.csvt"));
        QVERIFY(types.open(QIODevice::ReadOnly));
        // The column is declared Real although some of its values, such as the one in row 1, are
        // written like whole numbers.
        QCOMPARE(types.readAll().trimmed(), QByteArray("Integer64,Real,String,String"));
        // The second number proves that all 100000 rows were paired, without which zero changes
        // would mean little.
        QCOMPARE(realsChangedOnTheWay(out, LayerstoreTest::layerPath(folder), QStringLiteral("r")),
                 qMakePair(0, int(reals.size())));
    }

    // Each real column of a shapefile is as wide and has as many decimals as
    // its values need, up to what a .dbf number holds (255 characters); a
    // value that fixed-point text cannot hold (too large, or too many
    // decimals beside large values) is written in exponent form. GDAL reads
    // back every value bit for bit.
    void exportsShapefileRealsExactly_data()
    {
        QTest::addColumn<QList<double>>("reals");
        QTest::newRow("tiny and close to one") << QList<double>{1e-18, 1.0000000000000002, 0.1, -2.5, 0};
        // None of these values has decimals. The column must still be given at least one, as the
        // last check of the test demands, so that readers keep it a real.
        QTest::newRow("whole numbers stay reals") << QList<double>{9007199254740992.0, -1, 1e24};
        // In fixed-point text 1e200 takes 201 digits and 1e-40 takes 40 decimals; with the point
        // that makes 242 characters, which still fits into 255.
        QTest::newRow("digits up to the width") << QList<double>{1e200, 1.5, 1e-40};
        // Here 201 digits, the point and 100 decimals would need 302 characters, so the values
        // cannot all share one fixed-point layout.
        QTest::newRow("more than the width holds") << QList<double>{1e200, 1e-100, 2e-100, 0.5};
        QTest::newRow("subnormal") << QList<double>{5e-324, 2.2250738585072014e-308, 3.141592653589793};
        // 1e300 alone has 301 digits before the point, more than the width allows even without
        // decimals.
        QTest::newRow("too large for fixed-point text")
            << QList<double>{1e300, 1.7976931348623157e308, -1.7976931348623157e308, 123.5};
        QTest::newRow("the largest alone") << QList<double>{1.7976931348623157e308};
        QList<double> any;
        QRandomGenerator random(64);
        // Random bit patterns cover the whole range of exponents. Those that are NaN or infinite
        // are dropped and drawn again until 5000 remain.
        while (any.size() < 5000) {
            const quint64 bits = random.generate64();
            double value = 0;
            memcpy(&value, &bits, sizeof(value));
            if (std::isfinite(value))
                any << value;
        }
        QTest::newRow("any finite double") << any;
    }

    void exportsShapefileRealsExactly()
    {
        QFETCH(QList<double>, reals);
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        QList<KaFeature> features;
        for (int i = 0; i < reals.size(); ++i)
            features << ProviderTest::featureOf(provider->featureDefn(), QStringLiteral("POINT (1 2)"),
                                                {{QStringLiteral("n"), i}, {QStringLiteral("r"), reals.at(i)}});
        // A row without a value leaves the width alone.
        features << ProviderTest::featureOf(provider->featureDefn(), QStringLiteral("POINT (1 2)"),
                                            {{QStringLiteral("n"), -1}});
        // The extra feature has n = -1, which no other row uses, so it pairs with itself alone.
        QVERIFY(provider->GetSpatialiteDb()->addFeatures(features));
        KaExportTask task;
        const QString out = folder + QStringLiteral("/reals.shp");
        task.setExportName(out);
        task.setSourceProvider(provider.get());
        QVERIFY2(runTask(task), qPrintable(task.failureReason()));

        // One more row than there are reals, for the feature without a value. Its NULL on both
        // sides counts as unchanged, so an empty cell that came back as 0 would be reported.
        QCOMPARE(realsChangedOnTheWay(out, LayerstoreTest::layerPath(folder), QStringLiteral("r")),
                 qMakePair(0, int(reals.size()) + 1));
        const QString info =
            KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-so"), QStringLiteral("-al"), out});
        // Requires the column to be reported with a width and a number of decimals that does not
        // start with 0, so a column without decimals fails.
        QVERIFY2(QRegularExpression(QStringLiteral("\\br: Real \\((\\d+)\\.[1-9]")).match(info).hasMatch(),
                 qPrintable(info));
    }

    // A value the file cannot take fails the export, and the task says which
    // field and why. The text is written into the integer column with
    // sqlite3, as another program might.
    void failedExportSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // SQL
        QTest::addColumn<QString>("reason");
        // The value is pasted into the UPDATE statement as it stands, so it brings its own SQL
        // quotes. The reason repeats the value and the field name, which ties the message to this
        // one cell.
        QTest::newRow("text in an integer column, shapefile")
            << "out.shp"
            << "n"
            << "'北京市朝阳区'"
            << "Value '北京市朝阳区' does not fit the integer field 'n'";
        QTest::newRow("text in an integer column, CSV") << "out.csv"
                                                        << "n"
                                                        << "'北京市朝阳区'"
                                                        << "Value '北京市朝阳区' does not fit the integer field 'n'";
        QTest::newRow("text in a real column, shapefile") << "out.shp"
                                                          << "r"
                                                          << "'about forty'"
                                                          << "Value 'about forty' does not fit the real field 'r'";
    }

    void failedExportSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(provider);
        // Only the first feature is spoiled below. The second one is valid, yet must not reach a
        // file either.
        const qint64 first = add(*provider, QStringLiteral("POINT (1 2)"), {{QStringLiteral("n"), 1}});
        QVERIFY(add(*provider, QStringLiteral("POINT (3 4)"), {{QStringLiteral("n"), 2}}) > 0);
        const QString layerFile = LayerstoreTest::layerPath(folder);
        // SQLite accepts text in a column declared for numbers, which makes such a layer possible.
        // A result of 1 from changes() confirms that exactly the intended row was altered;
        // otherwise the export would succeed for lack of a bad value.
        QCOMPARE(LayerstoreTest::sqlite(layerFile, QStringLiteral("UPDATE attribute SET %1 = %2 WHERE fid = %3; "
                                                                  "SELECT changes();")
                                                       .arg(ProviderTest::columnOf(layerFile, field), value)
                                                       .arg(first)),
                 QStringLiteral("1"));
        // Opens the layer anew so that the export reads it through a provider created after the
        // change. The new provider is constructed before reset destroys the old one.
        provider.reset(new KaLayerDataProvider(layerFile));
        KaExportTask task;
        task.setExportName(folder + QLatin1Char('/') + name);
        task.setSourceProvider(provider.get());
        QVERIFY(!runTask(task));
        QCOMPARE(task.failureReason(), reason);
        // The folder also holds the layer itself, so only names that belong to the export are
        // listed.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("out.*")}, QDir::Files), QStringList());
    }

    // A stopped or failed export leaves no file and an existing one as it was.
    void failedExportsLeaveNothing()
    {
        const QString folder = newFolder();
        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        add(*provider, QStringLiteral("POINT (1 2)"));
        // The file is no real shapefile. The export only has to leave its bytes alone, which the
        // digest shows.
        const QString out = folder + QStringLiteral("/keep.shp");
        QFile existing(out);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier export");
        existing.close();
        const QByteArray before = digestOf(out);

        KaExportTask stopped;
        stopped.setExportName(out);
        stopped.setSourceProvider(provider.get());
        // Stopped before it runs, so the task has to notice the request by itself and must not
        // clear it at the start of run.
        stopped.stop();
        int finishes = 0;
        QVERIFY(!runTask(stopped, nullptr, &finishes));
        // A stopped task still reports its end, once and with false, so whoever waits for the
        // signal is not left hanging.
        QCOMPARE(finishes, 1);
        QCOMPARE(digestOf(out), before);
        // The other members of a set, such as a .dbf or .shx, must not appear beside the old file
        // either.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("keep.*")}, QDir::Files),
                 QStringList{QStringLiteral("keep.shp")});
        QVERIFY(QDir(folder).entryList({QStringLiteral(".kaexport*")}, QDir::Dirs | QDir::Hidden).isEmpty());

        KaExportTask unknown;
        unknown.setExportName(folder + QStringLiteral("/x.csv"));
        // Set after the name, as the extension would otherwise make this a CSV export. With this
        // number the task has to fail and not fall back to one of the known formats.
        unknown.setExportType(static_cast<KaExportTask::E_KA_EXPORT_TYPE>(9));
        unknown.setSourceProvider(provider.get());
        QVERIFY(!runTask(unknown));

        // Has neither a name nor a source; run has to end with a plain failure.
        KaExportTask empty;
        QVERIFY(!runTask(empty));
    }

    // An export over an earlier set of the same name replaces it whole: the
    // spatial index another program made for the old set goes with it, so a
    // reader that uses such an index finds the new features.
    void replacesAnEarlierSetWhole_data()
    {
        QTest::addColumn<QString>("index"); // how the old set's index is made
        QTest::newRow("qix by GDAL") << "qix";
        QTest::newRow("upper-case sbn") << "SBN";
    }

    void replacesAnEarlierSetWhole()
    {
        QFETCH(QString, index);
        const QString folder = newFolder();
        QFile csv(folder + QStringLiteral("/old.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("WKT,n\n");
        // The 200 old points lie between (-170, -80) and (-151, -71), far from the new ones. An
        // index left over from them would lead a search near Beijing to nothing.
        for (int i = 0; i < 200; ++i)
            csv.write(QStringLiteral("\"POINT (%1 %2)\",%3\n").arg(-170 + i % 20).arg(-80 + i / 20).arg(i).toUtf8());
        csv.close();
        const QString out = folder + QStringLiteral("/roads.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {out, csv.fileName(), QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
        // GDAL builds a real index for the first row. For the second a copy of the .shp under the
        // index's extension is enough, since only its removal is tested.
        if (index == QLatin1String("qix"))
            KaTest::runTool(QStringLiteral("ogrinfo"), {out, QStringLiteral("-q"), QStringLiteral("-sql"),
                                                        QStringLiteral("CREATE SPATIAL INDEX ON roads")});
        else
            QVERIFY(QFile::copy(out, folder + QStringLiteral("/roads.") + index));
        // Makes sure the index is there before the export; without it the test would pass without
        // proving anything.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("roads.") + index}, QDir::Files).size(), 1);

        auto provider = ProviderTest::createProvider(folder, 1, userFields());
        QVERIFY(add(*provider, QStringLiteral("POINT (116.391 39.907)"), {{QStringLiteral("n"), 1}}) > 0);
        QVERIFY(add(*provider, QStringLiteral("POINT (121.47 31.23)"), {{QStringLiteral("n"), 2}}) > 0);
        KaExportTask task;
        task.setExportName(out);
        task.setSourceProvider(provider.get());
        QVERIFY(runTask(task));

        // The window from (116, 39) to (117, 40) holds the first new point and not the second, so
        // the header and one row are expected. Such a spatial filter is what makes GDAL turn to an
        // index.
        const QStringList near = readBack(out, QStringLiteral("-spat 116 39 117 40"));
        QCOMPARE(near.size(), 2);
        QVERIFY2(QString(near[1]).remove(QLatin1Char('"')).startsWith(QLatin1String("POINT (116.391 39.907),1")),
                 qPrintable(near[1]));
        // The exact set of files after the export, sorted by name. An index of the old set under
        // any extension would be an extra entry.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("roads.*")}, QDir::Files),
                 (QStringList{"roads.cpg", "roads.dbf", "roads.prj", "roads.shp", "roads.shx"}));
    }

    // Native layers keep x and y: shapes with heights or measures come in as
    // plain shapes (multi-part ones split), none is refused.
    void importsHeightsAndMeasuresAsPlainShapes_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("dimension"); // of the shapefile, as ogr2ogr's -dim
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("stored");
        QTest::newRow("point Z, point layer") << "POINT Z (116.391 39.907 44.5)"
                                              << "XYZ" << 1 << "POINT(116.391 39.907)";
        // A line with two parts becomes two features, listed with a semicolon between them. The
        // measures 5 to 8 are gone.
        QTest::newRow("lines M, mixed layer") << "MULTILINESTRING M ((1 1 5,2 2 6),(3 3 7,4 4 8))"
                                              << "XYM" << 7 << "LINESTRING(1 1, 2 2);LINESTRING(3 3, 4 4)";
        // The ring runs clockwise, the direction shapefiles use for outer rings, so its points
        // come back in the order given.
        QTest::newRow("polygon ZM, polygon layer") << "POLYGON ZM ((0 0 1 2,0 1 1 2,1 1 1 2,0 0 1 2))"
                                                   << "XYZM" << 3 << "POLYGON((0 0, 0 1, 1 1, 0 0))";
    }

    void importsHeightsAndMeasuresAsPlainShapes()
    {
        QFETCH(QString, wkt);
        QFETCH(QString, dimension);
        QFETCH(int, layerType);
        QFETCH(QString, stored);
        const QString folder = newFolder();
        QFile csv(folder + QStringLiteral("/shapes.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("WKT,name\n\"%1\",a\n").arg(wkt).toUtf8());
        csv.close();
        const QString shp = folder + QStringLiteral("/shapes.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"), {shp, csv.fileName(), QStringLiteral("-a_srs"),
                                                    QStringLiteral("EPSG:4326"), QStringLiteral("-dim"), dimension});
        // Confirms that the shapefile really carries the heights or measures: the text before the
        // first parenthesis, such as "POINT Z ", has to appear in ogrinfo's listing. A flat source
        // would make the import check worthless.
        QVERIFY(KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), shp})
                    .contains(wkt.section(QLatin1Char('('), 0, 0)));

        auto target = ProviderTest::createProvider(
            folder, layerType, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString)}));
        QVERIFY(target);
        std::unique_ptr<KaDataProvider> source(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), shp));
        // The cast below yields null for a provider that is not a vector one; validity is checked
        // here so that a bad source is reported before the import starts.
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        Recorder recorder;
        QVERIFY(convertKaDataS2M(ids, qobject_cast<KaVectorDataProvider*>(source.get()), target.get(), -1, -1,
                                 QString(), &recorder));
        QCOMPARE(recorder.skippedCount(), qint64(0));
        const QString layerFile = LayerstoreTest::layerPath(folder);
        // The inner query sorts by fid, so the shapes are joined in the order of their ids, which
        // the expected text depends on.
        QCOMPARE(LayerstoreTest::spatialite(
                     layerFile, QStringLiteral("SELECT group_concat(t, ';') FROM (SELECT AsText(geom) AS t "
                                               "FROM feature WHERE type != 100 AND deleted = 0 ORDER BY fid)")),
                 stored);
        // One id for each stored shape and not for each source feature: the two-part line gives
        // one semicolon, thus two ids.
        QCOMPARE(ids.size(), stored.count(QLatin1Char(';')) + 1);
    }

    // Imported multipolygons are split; the ids handed back are exactly the
    // new rows and the folder's other features keep their flags.
    void importsIntoAFolderOfAMixedLayer()
    {
        const QString folder = newFolder();
        const QString csv = folder + QStringLiteral("/source.csv");
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One multipolygon with three parts and one single polygon: two source features that
        // become four rows.
        file.write("WKT,name\n"
                   "\"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((2 2,3 2,3 3,2 2)),((5 5,6 5,6 6,5 5)))\",three\n"
                   "\"POLYGON ((10 10,11 10,11 11,10 10))\",one\n");
        file.close();
        const QString shp = folder + QStringLiteral("/source.shp");
        KaTest::runTool(QStringLiteral("ogr2ogr"), {shp, csv, QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"),
                                                    QStringLiteral("-nlt"), QStringLiteral("MULTIPOLYGON")});
        QVERIFY(QFileInfo::exists(shp));

        auto target = ProviderTest::createProvider(
            folder, 7, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString)}));
        QVERIFY(target);
        const qint64 old = add(*target, QStringLiteral("POINT (1 1)"));
        // Changes the flags of the existing point away from what a new feature gets, so an import
        // that reset or rewrote them would be noticed. They are read only after this.
        QVERIFY(target->clearFeatureShowFlags(old, 0x40000000));
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString flagsBefore =
            LayerstoreTest::sqlite(layerFile, QStringLiteral("SELECT status FROM feature WHERE fid = %1").arg(old));

        std::unique_ptr<KaDataProvider> source(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        Recorder recorder;
        QVERIFY(convertKaDataS2M(ids, qobject_cast<KaVectorDataProvider*>(source.get()), target.get(), -1, -1,
                                 QString(), &recorder));
        // Progress counts the two source features, while the written count below is of the four
        // rows they were split into.
        QCOMPARE(recorder.steps.size(), 2);
        QCOMPARE(recorder.writtenCount(), qint64(4));
        QCOMPARE(recorder.skippedCount(), qint64(0));
        const QList<qint64> rows = ProviderTest::idsOf(LayerstoreTest::sqlite(
            layerFile,
            QStringLiteral("SELECT fid FROM feature WHERE fid != %1 AND type != 100 AND deleted = 0").arg(old)));
        // The query leaves out the old point, so the ids handed back must name the new rows and
        // nothing else, with none missing.
        QCOMPARE(ProviderTest::sorted(ids.values()), rows);
        QCOMPARE(
            LayerstoreTest::sqlite(layerFile, QStringLiteral("SELECT status FROM feature WHERE fid = %1").arg(old)),
            flagsBefore);
        // Each of the four new rows has to have a style assigned.
        QCOMPARE(
            LayerstoreTest::sqlite(
                layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE style_id > 0 AND fid != %1").arg(old)),
            QStringLiteral("4"));
    }
};

// Supplies main. The .moc file is included after the class because a Q_OBJECT class defined in a
// .cpp file has no header from which its meta-object code could be built separately.
QTEST_MAIN(tst_catalogue_export)
#include "tst_catalogue_export.moc"
