/*
 * Writes features through a layer store, then opens the same file with a fresh store and compares
 * the values, while outside tools read or alter the columns directly. Each test has its own
 * temporary folder and creates its layer in an inner block, so the writing store's variable is out
 * of scope before the file is opened by path. The feature id noted after adding ties a written row
 * to the one read later. In the file the fields are columns field_1 to field_5, and the SQL and
 * ogrinfo checks depend on that order.
 */
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// Seventeen significant digits, two more than the 15 ogrinfo prints, so a value that passed
// through shortened text would fail the exact comparison.
const double kLongReal = 12345.678901234567;

// The position in this list fixes the column name: i is field_1, big field_2, r field_3, t field_4
// and d field_5. Reordering or inserting a field shifts the names and types expected below.
KaFeatureDefn valueFields()
{
    return fields({field(QStringLiteral("i"), KaFieldInteger), field(QStringLiteral("big"), KaFieldInteger64),
                   field(QStringLiteral("r"), KaFieldReal), field(QStringLiteral("t"), KaFieldString),
                   field(QStringLiteral("d"), KaFieldDate)});
}

// The attribute layer as ogrinfo lists it: one "name (type) = value" line per
// field, fids in order.
QStringList ogrinfoValues(const QString& path)
{
    const QString out =
        KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"),
                                                    path, QStringLiteral("attribute")});
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        // Trimming also takes the blank after the equals sign, so an empty text arrives as
        // "field_4 (String) =", still distinct from "(null)".
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("field_")))
            lines << trimmed;
    }
    return lines;
}
}

// Values keep their kind on the way into the file and back: NULL and the
// empty text apart, 64-bit integers whole, reals exact; the store, sqlite3
// and ogrinfo all read what was written.
class TestLayerstoreValues : public QObject
{
    Q_OBJECT

private slots:
    void storeSqliteAndOgrinfoAgree()
    {
        QTemporaryDir dir;
        QList<qint64> ids;
        {
            auto store = createLayer(dir.path(), 1, valueFields());
            QVERIFY(store);
            // Row 1 is written as it ends; row 2 is changed into its values;
            // row 3 holds NULL in every field, row 2's NULLs come from a change.
            const QList<QVariantMap> rows{
                {{"i", 42},
                 {"big", qint64(5000000000)},
                 {"r", kLongReal},
                 {"t", QStringLiteral("")},
                 {"d", QDate(2024, 2, 29)}},
                {{"i", 1}, {"big", qint64(1)}, {"r", 1.0}, {"t", QStringLiteral("x")}, {"d", QDate(2000, 1, 1)}},
                {}};
            for (const QVariantMap& values : rows) {
                KaFeature f = feature(*store, QStringLiteral("POINT (1 2)"), values);
                QVERIFY(store->addFeature(f));
                // The id is read once addFeature has returned. ids keeps the order of rows, so
                // ids[0] is row 1.
                ids << f.FID();
            }
            // Changes are keyed by field index, not by name, so the indexes are looked up in the
            // store's own definition.
            const KaFeatureDefn defn = store->featureDefn();
            QMap<int, QVariant> change{{defn.indexOf(QStringLiteral("i")), -7},
                                       {defn.indexOf(QStringLiteral("big")), qint64(-5000000000)},
                                       {defn.indexOf(QStringLiteral("r")), 0.1},
                                       {defn.indexOf(QStringLiteral("t")), QStringLiteral("中文 名称")},
                                       {defn.indexOf(QStringLiteral("d")), QVariant()}};
            QVERIFY(store->changeFieldValues({{ids[1], change}}));
            // Row 1 already holds this empty text from addFeature. Writing it again means the
            // value read below has come through an update, which must not turn it into NULL.
            QVERIFY(store->changeFieldValues({{ids[0], {{defn.indexOf(QStringLiteral("t")), QStringLiteral("")}}}}));
        }

        const QString path = layerPath(dir.path());
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        auto read = [&store](qint64 id) {
            KaFeature f(store.featureDefn());
            store.getFeature(f, id);
            return f;
        };
        const KaFeature one = read(ids[0]);
        QCOMPARE(one.attribute(QStringLiteral("i")).toLongLong(), qint64(42));
        // Above the 32-bit limit of 2147483647; cut to 32 bits it would read 705032704.
        QCOMPARE(one.attribute(QStringLiteral("big")).toLongLong(), qint64(5000000000));
        QCOMPARE(one.attribute(QStringLiteral("r")).toDouble(), kLongReal); // exact, not 15 digits
        // QString comparison treats null and empty strings as equal, so the next line alone would
        // also pass for NULL.
        QVERIFY(!one.attribute(QStringLiteral("t")).isNull());
        QCOMPARE(one.attribute(QStringLiteral("t")).toString(), QString());
        QCOMPARE(one.attribute(QStringLiteral("d")).toString(), QStringLiteral("2024-02-29"));
        const KaFeature two = read(ids[1]);
        QCOMPARE(two.attribute(QStringLiteral("i")).toLongLong(), qint64(-7));
        QCOMPARE(two.attribute(QStringLiteral("big")).toLongLong(), qint64(-5000000000));
        QCOMPARE(two.attribute(QStringLiteral("r")).toDouble(), 0.1);
        QCOMPARE(two.attribute(QStringLiteral("t")).toString(), QStringLiteral("中文 名称"));
        QVERIFY(two.attribute(QStringLiteral("d")).isNull());
        const KaFeature three = read(ids[2]);
        for (const char* name : {"i", "big", "r", "t", "d"})
            QVERIFY2(three.attribute(QLatin1String(name)).isNull(), name);

        // typeof shows the storage class, which a converting reader would hide. Joining with NULL
        // makes the whole text NULL, hence the ifnull calls. The comparison of field_3 gives 1 for
        // row 1, 0 for row 2 (0.1) and nothing for row 3. At the end of the line an empty text
        // leaves nothing after the last bar, while NULL leaves a dash.
        QCOMPARE(
            sqlite(path, QStringLiteral(
                             "SELECT typeof(field_1) || '|' || typeof(field_2) || '|' || typeof(field_3) || '|' || "
                             "typeof(field_4) || '|' || typeof(field_5) || '|' || ifnull(field_2, '') || '|' || "
                             "ifnull(field_3 = 12345.678901234567, '') || '|' || ifnull(field_4, '-') FROM attribute "
                             "ORDER BY fid")),
            QStringLiteral("integer|integer|real|text|text|5000000000|1|\n"
                           "integer|integer|real|text|null|-5000000000|0|中文 名称\n"
                           "null|null|null|null|null|||-"));

        const QStringList ogr = ogrinfoValues(path);
        // Three features with five fields give 15 lines, so the slices at 0, 5 and 10 are rows 1,
        // 2 and 3.
        QCOMPARE(ogr.size(), 15);
        // The real's line stands in as its own expected value, which leaves it to the two checks
        // that follow.
        QCOMPARE(ogr.mid(0, 5), (QStringList{"field_1 (Integer) = 42", "field_2 (Integer64) = 5000000000", ogr.at(2),
                                             "field_4 (String) =", "field_5 (Date) = 2024/02/29"}));
        // ogrinfo shows 15 digits; the exact value is checked through sqlite3 above.
        QVERIFY(ogr.at(2).startsWith(QLatin1String("field_3 (Real) = ")));
        // At 15 digits the value prints as 12345.6789012346, about 3e-11 off. qFuzzyCompare allows
        // a relative 1e-12, here about 1e-8, so it passes where exact equality would not.
        QVERIFY(qFuzzyCompare(ogr.at(2).section(QLatin1Char('='), 1).trimmed().toDouble(), kLongReal));
        QCOMPARE(ogr.mid(5, 5),
                 (QStringList{"field_1 (Integer) = -7", "field_2 (Integer64) = -5000000000", "field_3 (Real) = 0.1",
                              "field_4 (String) = 中文 名称", "field_5 (Date) = (null)"}));
        QCOMPARE(ogr.mid(10, 5),
                 (QStringList{"field_1 (Integer) = (null)", "field_2 (Integer64) = (null)", "field_3 (Real) = (null)",
                              "field_4 (String) = (null)", "field_5 (Date) = (null)"}));
    }

    // A store that has read nothing yet writes a change of values into the
    // file, as one that has: it was taken as a change of nothing and
    // reported done.
    void changeOnAJustOpenedStoreIsWritten()
    {
        QTemporaryDir dir;
        qint64 id = -1;
        {
            auto store = createLayer(dir.path(), 1, valueFields());
            QVERIFY(store);
            KaFeature f = feature(*store, QStringLiteral("POINT (1 2)"), {{"i", 1}, {"t", QStringLiteral("a")}});
            QVERIFY(store->addFeature(f));
            id = f.FID();
        }
        const QString path = layerPath(dir.path());
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        // No feature may be fetched between opening and changing, or the store would no longer be
        // in the state under test.
        const KaFeatureDefn defn = store.featureDefn();
        QVERIFY(store.changeFieldValues(
            {{id,
              {{defn.indexOf(QStringLiteral("i")), 9}, {defn.indexOf(QStringLiteral("t")), QStringLiteral("b")}}}}));
        // sqlite3 reads the file while the store is still open, so the change has to be there once
        // changeFieldValues returns.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT field_1 || '|' || field_4 FROM attribute WHERE fid = %1").arg(id)),
                 QStringLiteral("9|b"));
    }

    // Files of earlier versions stored a missing value as an empty text; in
    // a number or date field that still reads as no value.
    void emptyTextOfOlderFilesReadsAsNull()
    {
        QTemporaryDir dir;
        qint64 id = -1;
        {
            auto store = createLayer(dir.path(), 1, valueFields());
            QVERIFY(store);
            KaFeature f = feature(*store, QStringLiteral("POINT (1 2)"));
            QVERIFY(store->addFeature(f));
            id = f.FID();
        }
        const QString path = layerPath(dir.path());
        // Without a WHERE clause this hits the single row. SQLite keeps an empty text as text even
        // in a numeric column, because it does not look like a number.
        sqlite(path, QStringLiteral(
                         "UPDATE attribute SET field_1 = '', field_2 = '', field_3 = '', field_4 = '', field_5 = ''"));
        KaLayerSpatialiteDB store(path);
        KaFeature f(store.featureDefn());
        QVERIFY(store.getFeature(f, id));
        for (const char* name : {"i", "big", "r", "d"})
            QVERIFY2(f.attribute(QLatin1String(name)).isNull(), name);
        // In a text field the empty text is a value of its own, so it must not become NULL as in
        // the other four.
        QVERIFY(!f.attribute(QStringLiteral("t")).isNull());
    }
};

// This main creates a QCoreApplication, so no display is needed. The moc include follows because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLayerstoreValues)
#include "tst_layerstore_values.moc"
