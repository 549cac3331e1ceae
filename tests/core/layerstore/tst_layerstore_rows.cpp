/*
 * Exercises a layer store against real SQLite/SpatiaLite files: it writes, reads, filters, soft
 * deletes and bulk loads features, then compares the store's answers with what the outside tools
 * read from the same file. Each test makes its own temporary directory and layer, so no state
 * passes from one test to another. Qt Test runs a slot once per row filled in by the slot of the
 * same name ending in _data. Where a test closes the store before an outside write, or writes
 * while it is open, that order is itself the case under test.
 */
#include "KaMultiGeometryFeature.h"
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtAlgorithms>

using namespace LayerstoreTest;

namespace
{
// These come after the three fields a layer has by itself, so name has index 3, pop 4, area 5,
// seen 6 and the last one 7. In the attribute table the columns count user fields alone, from 1,
// which makes seen field_4. Tests below use both numberings, so a field added in front or in
// between shifts them. The last name holds non-ASCII letters and a space, to show that names need
// proper quoting in conditions.
KaFeatureDefn userFields()
{
    return fields({field(QStringLiteral("name"), KaFieldString), field(QStringLiteral("pop"), KaFieldInteger64),
                   field(QStringLiteral("area"), KaFieldReal), field(QStringLiteral("seen"), KaFieldDateTime),
                   field(QStringLiteral("名 称"), KaFieldString)});
}

// Makes a comparison ignore order. Duplicates collapse too, so an id listed twice goes unnoticed
// here; tests that care about that compare lists or sizes instead.
QSet<qint64> idSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}
}

// Feature rows: writing, reading, listing, filtering, changing and soft
// deleting features of real layer files.
class TestLayerstoreRows : public QObject
{
    Q_OBJECT

private slots:
    // layerType is what the layer is created with, storedType what the row's type column must
    // hold. A layer of type 7 takes any of these geometries and the row keeps the geometry's own
    // number: a line in it is stored as 2, not 7.
    void roundTrip_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("storedType");

        QTest::newRow("point") << 1 << "POINT (116.397 39.909)" << 1;
        QTest::newRow("polygon with hole") << 3 << "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))" << 3;
        QTest::newRow("mixed line") << 7 << "LINESTRING (1 2,3 4)" << 2;
        QTest::newRow("mixed multipolygon") << 7 << "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))" << 6;
        QTest::newRow("mixed multipoint") << 7 << "MULTIPOINT ((1 1),(2 2))" << 4;
        QTest::newRow("mixed collection") << 7 << "GEOMETRYCOLLECTION (POINT (1 1),LINESTRING (0 0,1 1))" << 7;
    }

    void roundTrip()
    {
        QFETCH(int, layerType);
        QFETCH(QString, wkt);
        QFETCH(int, storedType);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), layerType, userFields());
        QVERIFY(store);
        const QDateTime seen(QDate(2024, 5, 1), QTime(8, 30));
        // Values picked to break careless writing: a quote and a %1 inside a text, an integer
        // above the 32-bit limit of 4294967295, and a null text that must come back as null rather
        // than as an empty string.
        KaFeature f = feature(*store, wkt,
                              {{QStringLiteral("name"), QStringLiteral("O'Brien %1")},
                               {QStringLiteral("pop"), qint64(5000000000)},
                               {QStringLiteral("area"), 0.1},
                               {QStringLiteral("seen"), seen},
                               {QStringLiteral("名 称"), QString()}});
        QCOMPARE(f.FID(), KA_NULL_FID);
        QVERIFY(store->addFeature(f));
        const qint64 id = f.FID();
        QVERIFY(id != KA_NULL_FID);
        const QString path = layerPath(dir.path());
        // Reads the row past the store, so an error made alike in writing and reading cannot
        // cancel itself out. It also fixes the file's form of a date and time: text with a space
        // between, and seconds even when they are zero.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT type || '|' || field_4 FROM feature JOIN attribute USING (fid)")),
                 QStringLiteral("%1|2024-05-01 08:30:00").arg(storedType));

        // Read twice: from the file, then from the cache; both the same.
        for (int pass = 0; pass < 2; ++pass) {
            KaFeature back(store->featureDefn());
            QVERIFY(store->getFeature(back, id));
            QCOMPARE(back.FID(), id);
            // The expected text goes through the factory and asWkt() as well, so differences in
            // spacing or number format between the input and the written WKT do not matter.
            const std::unique_ptr<KaGeometry> expected(KaGeometryFactory::fromWKT(wkt));
            QCOMPARE(wktOf(back), expected->asWkt());
            QCOMPARE(back.attribute(QStringLiteral("name")).toString(), QStringLiteral("O'Brien %1"));
            QCOMPARE(back.attribute(QStringLiteral("pop")).toLongLong(), qint64(5000000000));
            QCOMPARE(back.attribute(QStringLiteral("area")).toDouble(), 0.1);
            QCOMPARE(back.attribute(QStringLiteral("seen")).toDateTime(), seen);
            QVERIFY(back.attribute(QStringLiteral("名 称")).isNull());
            // No ka_visible was passed above, yet the feature must read back with this value in
            // both passes. Compare refusesWhatDoesNotFit, where a value passed explicitly is kept
            // as it is.
            QCOMPARE(back.attribute(QStringLiteral("ka_visible")).toInt(), 0x40000003);
        }
        // A null rectangle means no spatial limit, so the live features come back wherever they
        // lie.
        QCOMPARE(store->featureIds(KaRectangle()), QList<qint64>{id});
        QCOMPARE(store->featureCount(storedType), qint64(1));
    }

    // A refused feature leaves no trace: its id stays null, the count stays 0 and the table has no
    // row. The two refusals differ, one for a line in a point layer, the other for a feature
    // without geometry.
    void refusesWhatDoesNotFit()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, userFields());
        QVERIFY(store);
        KaFeature line = feature(*store, QStringLiteral("LINESTRING (0 0,1 1)"));
        QVERIFY(!store->addFeature(line));
        QCOMPARE(line.FID(), KA_NULL_FID);
        KaFeature empty(store->featureDefn());
        QVERIFY(!store->addFeature(empty));
        QCOMPARE(store->featureCount(), qint64(0));
        QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("0"));

        KaFeature flagged = feature(*store, QStringLiteral("POINT (1 1)"), {{QStringLiteral("ka_visible"), 2}});
        QVERIFY(store->addFeature(flagged));
        QCOMPARE(store->featureShowFlags(flagged.FID()), 2);
    }

    void idsAreSixtyFourBit()
    {
        QTemporaryDir dir;
        {
            // The first feature has to be written before the sequence is changed: SQLite adds a
            // table's row to sqlite_sequence at the first insert, and the UPDATE below would
            // otherwise match nothing. The block closes the store before the outside write.
            auto store = createLayer(dir.path(), 7);
            QVERIFY(store);
            KaFeature f = feature(*store, QStringLiteral("POINT (1 1)"));
            QVERIFY(store->addFeature(f));
        }
        const QString path = layerPath(dir.path());
        // AUTOINCREMENT gives the larger of the last sequence value and the largest rowid, plus
        // one, so the next feature gets 5000000001. Cut to 32 bits that would be 705032705, which
        // the checks below would catch in the id, the lookup, the tree and the spatial search.
        sqlite(path, QStringLiteral("UPDATE sqlite_sequence SET seq = 5000000000 WHERE name = 'feature'"));
        KaLayerSpatialiteDB store(path);
        KaFeature f = feature(store, QStringLiteral("POINT (2 2)"));
        QVERIFY(store.addFeature(f));
        QCOMPARE(f.FID(), qint64(5000000001));
        KaFeature back(store.featureDefn());
        QVERIFY(store.getFeature(back, 5000000001));
        QCOMPARE(store.childIds(-1), (QList<qint64>{1, 5000000001}));
        // The rectangle leaves out the first point at (1 1), so the id must come from the second
        // one, by way of the spatial index.
        QVERIFY(store.featureIds(KaRectangle(1.5, 1.5, 3, 3)).contains(5000000001));
        QVERIFY(!store.getFeature(back, 5000000002));
    }

    // One layer taken through its life in order: each step relies on what the earlier ones deleted
    // or restored. The five points lie at (0 0) to (40 40) with pop 0 to 400; the even indexes are
    // named even, the odd ones odd.
    void listsAndFilters()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7, userFields());
        QVERIFY(store);
        QVERIFY(store->extent().isNull());
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i) {
            KaFeature f = feature(*store, QStringLiteral("POINT (%1 %1)").arg(i * 10),
                                  {{QStringLiteral("name"), i % 2 ? QStringLiteral("odd") : QStringLiteral("even")},
                                   {QStringLiteral("pop"), i * 100},
                                   {QStringLiteral("名 称"), QStringLiteral("x'%1").arg(i)}});
            QVERIFY(store->addFeature(f));
            ids << f.FID();
        }
        // The folder is a row of the same table but has no geometry to list, so the ids, the
        // extent and the count of 5 below must come out as if it were not there.
        qint64 folder = -1;
        QVERIFY(addFolder(*store, QStringLiteral("folder"), -1, -1, &folder));

        QCOMPARE(idSet(store->featureIds(KaRectangle())), idSet(ids));
        // Of the points at 0, 10, 20, 30 and 40 just 10 and 20 lie between 5 and 25.
        QCOMPARE(idSet(store->featureIds(KaRectangle(5, 5, 25, 25))), (QSet<qint64>{ids[1], ids[2]}));
        QCOMPARE(store->extent(), KaRectangle(0, 0, 40, 40));
        QCOMPARE(store->featureCount(), qint64(5));

        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("\"pop\" > 150"))),
                 (QSet<qint64>{ids[2], ids[3], ids[4]}));
        // The stored text is x'1 with a single quote; in the condition the quote is doubled as SQL
        // requires.
        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("\"名 称\" = 'x''1'"))), QSet<qint64>{ids[1]});
        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("\"name\" = 'odd' AND \"pop\" < 200"))),
                 QSet<qint64>{ids[1]});
        // A quoted name that is no field stays a name: no match, no text.
        QVERIFY(store->expressionFilterFeatures(QStringLiteral("\"nosuch\" = 'nosuch'")).isEmpty());
        // Only one condition is run, never a second statement.
        QVERIFY(store->expressionFilterFeatures(QStringLiteral("1=1; DROP TABLE feature")).isEmpty());
        // The count would fail if the table had been dropped by the second statement.
        QCOMPARE(store->featureCount(), qint64(5));

        // Leaves pop 0, 100 and 300 live. The two deleted rows, 200 and 400, both satisfy the
        // condition below, so they are the ones that show up if a condition escapes the limit to
        // live features.
        QVERIFY(store->deleteFeatures({ids[2], ids[4]}));
        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("\"pop\" > 150"))), QSet<qint64>{ids[3]});
        // A raw condition stays one condition on the live features, and only reads.
        for (const char* hostile :
             {"1 UNION SELECT fid FROM feature", "1) UNION SELECT fid FROM feature --",
              "1) UNION SELECT fid FROM feature /*", "1) OR (1", "(1", "DisableSpatialIndex('feature', 'geom') = 1",
              "DisableSpatialIndex('feature', 'geom') = 0"}) {
            // What a condition returns is left open, whether nothing or some live rows. The one
            // demand is that neither deleted feature appears, as it would if the text closed the
            // surrounding parenthesis or added a query of its own.
            const QSet<qint64> found = idSet(store->expressionFilterFeatures(QString::fromLatin1(hostile)));
            QVERIFY2(!found.contains(ids[2]) && !found.contains(ids[4]), hostile);
        }
        // Parentheses of its own are allowed in a condition, and those inside a text do not count:
        // ')--' neither closes anything nor starts a comment. Of the live features just the one
        // with pop 300 matches.
        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("(\"pop\" > 150) OR (\"name\" = ')--')"))),
                 QSet<qint64>{ids[3]});
        // Added after the conditions that call DisableSpatialIndex. Finding the point by rectangle
        // shows that new rows still reach the spatial index, so those calls had no effect.
        KaFeature later = feature(*store, QStringLiteral("POINT (33 33)"));
        QVERIFY(store->addFeature(later));
        QCOMPARE(idSet(store->featureIds(KaRectangle(32, 32, 34, 34))), QSet<qint64>{later.FID()});
        QVERIFY(store->deleteFeatures({later.FID()}));
        QCOMPARE(idSet(store->featureIds(KaRectangle())), (QSet<qint64>{ids[0], ids[1], ids[3]}));
        // The extent shrinks once the point at (40 40) and the later one at (33 33) are deleted;
        // it follows the live features and does not just grow.
        QCOMPARE(store->extent(), KaRectangle(0, 0, 30, 30));
        QCOMPARE(store->featureCount(1), qint64(3));
        bool deleted = false;
        // exist() answers whether the row is there and reports the soft delete through its second
        // argument. The call stands left of && because the flag must be set before it is read.
        QVERIFY(store->exist(ids[2], deleted) && deleted);
        QVERIFY(store->exist(ids[0], deleted) && !deleted);
        QVERIFY(!store->exist(999, deleted));
        KaFeature gone(store->featureDefn());
        QVERIFY(store->getFeature(gone, ids[2])); // deleted rows still read by id

        // The first argument holds the ids to restore. ids[4] is not among them and stays deleted,
        // hence 4 live features and not 5.
        QVERIFY(store->undoDeleteFeatures({ids[2]}, -1, -1));
        QCOMPARE(store->featureCount(), qint64(4));
        QVERIFY(store->deleteFeatures({ids[0], ids[1], ids[2], ids[3]}));
        QVERIFY(store->extent().isNull());
        // Deleting nothing counts as success, whereas an empty change of fields or geometries is
        // reported as a failure, see failedChangesLeaveCacheAndFileAlike.
        QVERIFY(store->deleteFeatures({}));
    }

    // A condition with comments is read as SQLite reads it, never beyond its
    // own parentheses; one that cannot be run is an error with a reason, not
    // an empty answer.
    void conditionsWithComments_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QList<qint64>>("pops"); // empty with refused
        QTest::addColumn<bool>("refused");
        // The pops of the four features the test writes, named a to d in the same order. A row
        // gives its expected answer as pops because ids are not known until the features are
        // written.
        const QList<qint64> all{100, 200, 300, 400};
        QTest::newRow("trailing line comment") << "\"name\" = 'b' -- a note" << QList<qint64>{200} << false;
        // Everything after the dashes is comment, so a closing parenthesis put on the same line
        // behind the condition would be swallowed. The condition still has to run and match all
        // four features.
        QTest::newRow("or-all then comment") << "\"name\" = 'x' OR 1=1 --" << all << false;
        // The comment stops at the line break and the OR after it counts again: pop over 350 gives
        // 400, name a gives 100.
        QTest::newRow("line comment ends at the line")
            << "\"pop\" > 350 -- ) OR (1\nOR \"name\" = 'a'" << QList<qint64>{100, 400} << false;
        QTest::newRow("closed block comment") << "\"pop\" /* ; ) */ > 250" << QList<qint64>{300, 400} << false;
        // SQLite lets an unclosed block comment run to the end of the input, so this is a valid
        // condition and not an error.
        QTest::newRow("unclosed block comment") << "\"pop\" < 250 /* note" << QList<qint64>{100, 200} << false;
        QTest::newRow("unclosed hides a parenthesis") << "\"pop\" < 250 /* ) OR (1" << QList<qint64>{100, 200} << false;
        // Dashes inside a text are no comment. If they were taken for one, the second half of the
        // condition would be lost and the feature with pop 100 with it.
        QTest::newRow("dashes in a text") << "\"name\" = '--' OR \"pop\" = 100" << QList<qint64>{100} << false;
        // With the comment gone no condition is left. That is an error and must not be read as a
        // condition that matches everything or nothing.
        QTest::newRow("comment only") << "-- nothing" << QList<qint64>{} << true;
        QTest::newRow("block comment only") << "/* nothing */" << QList<qint64>{} << true;
        // Put between parentheses this would read (1) OR (1, which balances once the comment is
        // closed. It must be refused because its first parenthesis closes one it did not open.
        QTest::newRow("closing outside then comment") << "1) OR (1 --" << QList<qint64>{} << true;
        QTest::newRow("second statement after comment") << "1 /* x */; DELETE FROM feature" << QList<qint64>{} << true;
        QTest::newRow("no such field") << "\"nosuch\" = 1" << QList<qint64>{} << true;
    }
    void conditionsWithComments()
    {
        QFETCH(QString, condition);
        QFETCH(QList<qint64>, pops);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, userFields());
        QVERIFY(store);
        QMap<qint64, qint64> popOf;
        for (int i = 1; i <= 4; ++i) {
            KaFeature f =
                feature(*store, QStringLiteral("POINT (%1 1)").arg(i),
                        {{QStringLiteral("name"), QString(QChar('a' + i - 1))}, {QStringLiteral("pop"), i * 100}});
            QVERIFY(store->addFeature(f));
            // Maps each new id back to its pop, so that the answer can be compared with the row's
            // list. An id the test did not write becomes -1 below, which is in no expected list.
            popOf.insert(f.FID(), i * 100);
        }
        // Starts non-empty so that success has to clear it. If the store left the text untouched,
        // a row with refused false would fail at the isEmpty() check.
        QString error = QStringLiteral("unset");
        const QList<qint64> ids = store->expressionFilterFeatures(condition, &error);
        QList<qint64> found;
        for (qint64 id : ids)
            found << popOf.value(id, -1);
        std::sort(found.begin(), found.end());
        QCOMPARE(found, pops);
        QCOMPARE(!error.isEmpty(), refused);
        // Also covers the row with DELETE in it: all four features must still be there after the
        // condition was refused.
        QCOMPARE(store->featureCount(), qint64(4));
    }

    // The feature is written while the layer has no user fields, and therefore without a row in
    // the attribute table. A field added later must still take a value for it, be read back and
    // work in a condition.
    void valuesOfFeaturesOlderThanTheFields()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        KaFeature f = feature(*store, QStringLiteral("POINT (1 1)"));
        QVERIFY(store->addFeature(f));
        QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT COUNT(*) FROM attribute")), QStringLiteral("0"));
        QCOMPARE(store->featureDefn().count(), 3);

        QVERIFY(store->addFeatureDefn(fields({field(QStringLiteral("note"), KaFieldString)})));
        const int note = store->featureDefn().indexOf(QStringLiteral("note"));
        // The layer's own three fields take the indexes 0 to 2, so the first user field gets 3.
        QCOMPARE(note, 3);
        QVERIFY(store->changeFieldValues({{f.FID(), {{note, QStringLiteral("later")}}}}));
        KaFeature back(store->featureDefn());
        QVERIFY(store->getFeature(back, f.FID()));
        QCOMPARE(back.attribute(QStringLiteral("note")).toString(), QStringLiteral("later"));
        QCOMPARE(idSet(store->expressionFilterFeatures(QStringLiteral("\"note\" = 'later'"))), QSet<qint64>{f.FID()});
    }

    void failedChangesLeaveCacheAndFileAlike()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, userFields());
        QVERIFY(store);
        KaFeature a = feature(*store, QStringLiteral("POINT (1 1)"), {{QStringLiteral("name"), QStringLiteral("a")}});
        KaFeature b = feature(*store, QStringLiteral("POINT (2 2)"), {{QStringLiteral("name"), QStringLiteral("b")}});
        QVERIFY(store->addFeature(a) && store->addFeature(b));
        // The read puts feature a into the cache. Without it the later reads could come from the
        // file and would not show a cached copy that had been changed too early.
        KaFeature read(store->featureDefn());
        QVERIFY(store->getFeature(read, a.FID())); // cached now

        // One bad index fails the whole change: nothing written, nothing cached.
        QVERIFY(!store->changeFieldValues({{a.FID(), {{3, QStringLiteral("changed")}}}, {b.FID(), {{99, 1}}}}));
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(read.attribute(QStringLiteral("name")).toString(), QStringLiteral("a"));

        // A geometry of the wrong type fails the change and is reported.
        std::unique_ptr<KaGeometry> line(KaGeometryFactory::fromWKT(QStringLiteral("LINESTRING (0 0,1 1)")));
        // The store does not take over these geometries: the unique_ptrs still own them, and point
        // is passed again after the failed change.
        std::unique_ptr<KaGeometry> point(KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 6)")));
        QVERIFY(!store->changeGeometryValues({{a.FID(), point.get()}, {b.FID(), line.get()}}));
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(wktOf(read), QStringLiteral("POINT (1 1)"));
        // Looks at the file itself, since the cache alone could be right while the row had
        // changed. SpatiaLite writes POINT(1 1) without the space that asWkt() puts in, hence the
        // two spellings.
        QCOMPARE(spatialite(layerPath(dir.path()), QStringLiteral("SELECT AsText(geom) FROM feature ORDER BY fid")),
                 QStringLiteral("POINT(1 1)\nPOINT(2 2)"));
        QCOMPARE(store->extent(), KaRectangle(1, 1, 2, 2));

        QVERIFY(store->changeGeometryValues({{a.FID(), point.get()}}));
        QVERIFY(store->changeFieldValues({{a.FID(), {{3, QStringLiteral("changed")}}}}));
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(wktOf(read), QStringLiteral("POINT (5 6)"));
        QCOMPARE(read.attribute(QStringLiteral("name")).toString(), QStringLiteral("changed"));
        // With a moved from (1 1) to (5 6) and b still at (2 2), the extent is 2 to 5 by 2 to 6.
        // The old position must no longer count.
        QCOMPARE(store->extent(), KaRectangle(2, 2, 5, 6));
        QVERIFY(!store->changeFieldValues({}));
        QVERIFY(!store->changeGeometryValues({}));
    }

    void mixedFeatureNodes_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("nodeType");   // -2 a plain feature, -1 taken from the plain feature
        QTest::addColumn<QString>("stored"); // empty: refused

        QTest::newRow("plain point") << "POINT (1 2)" << -2 << "1";
        QTest::newRow("plain polygon") << "POLYGON ((0 0,1 0,1 1,0 0))" << -2 << "3";
        QTest::newRow("node from a polygon") << "POLYGON ((0 0,1 0,1 1,0 0))" << -1 << "3";
        // The node says 3 while its geometry is a multipolygon of type 6, and the row is stored as
        // 3. A node type is thus accepted when it is compatible with the geometry, not just when
        // it is equal.
        QTest::newRow("node type wins over the geometry's") << "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))" << 3 << "3";
        // A type of 0 says nothing, so the geometry decides and the line is stored as 2.
        QTest::newRow("node without a type") << "LINESTRING (0 0,1 1)" << 0 << "2";
        QTest::newRow("node type disagrees with geometry") << "POLYGON ((0 0,1 0,1 1,0 0))" << 1 << "";
        QTest::newRow("node claims to be a folder") << "POINT (1 2)" << 100 << "";
    }

    void mixedFeatureNodes()
    {
        QFETCH(QString, wkt);
        QFETCH(int, nodeType);
        QFETCH(QString, stored);

        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7, userFields());
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        const KaFeature plain = feature(*store, wkt, {{QStringLiteral("name"), QStringLiteral("n")}});
        // Held by its base type so that both kinds go through the same addFeature(KaFeature) call.
        // The store has to find out by itself whether it was given a plain feature or a node.
        std::unique_ptr<KaFeature> input;
        if (nodeType == -2) {
            input.reset(new KaFeature(plain));
        } else {
            auto* node = new KaMultiGeometryFeature(plain);
            // With -1 the type stays as the constructor took it from the plain feature; 0 and
            // above overwrite it.
            if (nodeType >= 0)
                node->SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE(nodeType));
            input.reset(node);
        }
        // One check for both outcomes: an empty stored text means addFeature() must return false.
        QCOMPARE(store->addFeature(*input), !stored.isEmpty());
        if (stored.isEmpty()) {
            // A refused feature must leave neither its own row nor one in index_data, so the two
            // tables are checked separately.
            QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("0"));
            QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM index_data")), QStringLiteral("0"));
            return;
        }
        const qint64 id = input->FID();
        QCOMPARE(sqlite(path, QStringLiteral("SELECT type FROM feature WHERE fid = %1").arg(id)), stored);
        // Written from outside before the first read, so the values can reach the reader from the
        // file alone. The three numbers differ from one another, which exposes columns that were
        // mixed up.
        sqlite(path, QStringLiteral("UPDATE feature SET style_id = 5, label_id = 6, status = %1 WHERE fid = %2")
                         .arg(0x40000001)
                         .arg(id));

        // A miss reads the file, a hit copies from the cache: both fill the
        // stored type, show flags and keys.
        for (int pass = 0; pass < 2; ++pass) {
            // A fresh object for each pass: values left over from the first read would hide a
            // cache hit that does not fill them in.
            KaMultiGeometryFeature read(store->featureDefn());
            QVERIFY(store->getFeature(read, id));
            QCOMPARE(int(read.GetFeatureType()), stored.toInt());
            QCOMPARE(read.showFlags(), 0x40000001);
            QCOMPARE(read.GetStyleKey(), QStringLiteral("5"));
            QCOMPARE(read.labelStyleKey(), qint64(6));
            QCOMPARE(read.attribute(QStringLiteral("name")).toString(), QStringLiteral("n"));
            QCOMPARE(read.FID(), id);
        }

        // A tree node is read from the file, past the cache. The run of reads
        // above holds its read transaction for a few ms, where another
        // program's commit is not yet seen; any other operation ends it.
        QCOMPARE(store->featureCount(), qint64(1));
        sqlite(path, QStringLiteral("UPDATE feature SET status = 1, label_id = NULL WHERE fid = %1").arg(id));
        // Starts without a field definition and with id -1, so id, geometry, bound and keys must
        // all be filled in by the read. A label_id that is NULL comes back as the key -1.
        KaMultiGeometryFeature node(qint64(-1));
        QVERIFY(store->getFeatureNode(&node, id));
        QCOMPARE(node.showFlags(), 1);
        QCOMPARE(node.labelStyleKey(), qint64(-1));
        QCOMPARE(node.FID(), id);
        QCOMPARE(wktOf(node), wktOf(plain));
        QCOMPARE(node.GetBound(), plain.geometry()->envelope());
        QVERIFY(!store->getFeatureNode(&node, 9999));
        QVERIFY(!store->getFeatureNode(nullptr, id));
    }

    // Deletes one child by itself and then the folder with the rest. Undoing the folder must bring
    // back what was deleted together with it and leave the child that was deleted earlier alone.
    void softDeleteOfFoldersAndUndo()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        qint64 folder = -1;
        QVERIFY(addFolder(*store, QStringLiteral("F"), -1, -1, &folder));
        QList<qint64> children;
        for (int i = 0; i < 3; ++i) {
            KaFeature f = feature(*store, QStringLiteral("POINT (%1 0)").arg(i));
            QVERIFY(store->addFeature(f, folder, -1));
            children << f.FID();
        }
        // c3 is deleted on its own first; then F with its remaining subtree.
        QVERIFY(store->deleteFeatures({children[2]}));
        QCOMPARE(store->childIds(folder), (QList<qint64>{children[0], children[1]}));
        // The set holds the folder and its children that are still live, so the later delete
        // covers them in one call.
        QSet<qint64> all{folder};
        for (qint64 id : store->allChildrenId(folder))
            all.insert(id);
        QVERIFY(store->deleteFeatures(all));
        QVERIFY(store->childIds(-1).isEmpty());
        QCOMPARE(store->featureCount(), qint64(0));

        // Only the folder's id is passed; its two children return with it. children[2] was deleted
        // in a call of its own and stays deleted, as the lists below show.
        QVERIFY(store->undoDeleteFeatures({folder}, -1, -1));
        QCOMPARE(store->childIds(-1), QList<qint64>{folder});
        QCOMPARE(store->childIds(folder), (QList<qint64>{children[0], children[1]}));
        QCOMPARE(idSet(store->featureIds(KaRectangle())), (QSet<qint64>{children[0], children[1]}));
        QVERIFY(store->isFolder(folder) && !store->isFeature(folder));
        QVERIFY(store->isFeature(children[0]) && !store->isFolder(children[0]));
        // An id without a row is neither a feature nor a folder, so one of the two being false
        // does not mean that the other is true.
        QVERIFY(!store->isFeature(999) && !store->isFolder(999));
    }

    // The count is kept between writes: after each kind of write, by this
    // store or another connection, it must match what sqlite3 counts.
    void countFollowsEveryWrite()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7, userFields());
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        // Scans the rows from a separate program and so gives the number to measure the others by.
        // Folders are left out, as they are in featureCount().
        const auto outside = [&] {
            return sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature WHERE deleted = 0 AND type != %1")
                                    .arg(int(KaLayer_Spatialite::KA_FEATURE_FOLDER)))
                .toLongLong();
        };
        const auto points = [&] {
            return sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature WHERE deleted = 0 AND type = %1")
                                    .arg(int(KaWkbTypes::Point)))
                .toLongLong();
        };
        // The counts the file keeps for every reader equal a scan too.
        const auto stored = [&] {
            return sqlite(path, QStringLiteral("SELECT COALESCE(SUM(live), 0) FROM feature_count WHERE type != %1")
                                    .arg(int(KaLayer_Spatialite::KA_FEATURE_FOLDER)))
                .toLongLong();
        };
        // Brings four sources together: the store's count, a scan of the rows, the counts kept in
        // feature_count and the store's count of points alone. The lambda refers to the variable
        // store, so it uses the reopened store after the resets below; it must not be called while
        // store is empty.
        const auto same = [&](qint64 expected) {
            const qint64 ours = store->featureCount();
            const qint64 theirs = outside();
            const qint64 ourPoints = store->featureCount(int(KaWkbTypes::Point));
            return ours == expected && theirs == expected && stored() == expected && ourPoints == points();
        };
        QVERIFY(same(0));
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i) {
            KaFeature f = feature(*store, QStringLiteral("POINT (%1 0)").arg(i));
            QVERIFY(store->addFeature(f));
            ids << f.FID();
            QVERIFY(same(i + 1));
        }
        KaFeature line = feature(*store, QStringLiteral("LINESTRING (0 0, 1 1)"));
        QVERIFY(store->addFeature(line));
        QVERIFY(same(5));
        // A folder adds a live row but leaves the count at 5.
        QVERIFY(addFolder(*store, QStringLiteral("F"), -1, -1));
        QVERIFY(same(5));
        QVERIFY(store->deleteFeatures({ids[0], ids[1]}));
        QVERIFY(same(3));
        QVERIFY(store->undoDeleteFeatures({ids[0]}, -1, -1));
        QVERIFY(same(4));

        QList<KaFeature> batch;
        for (int i = 0; i < 30; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 5)").arg(i));
        // A copy, so that the failed call cannot touch the ids of batch, which is written for real
        // right after. The feature without geometry comes last, when 30 good ones have gone before
        // it.
        QList<KaFeature> broken = batch;
        broken << KaFeature(store->featureDefn()); // no geometry: rolled back
        QVERIFY(!store->addFeatures(broken));
        QVERIFY(same(4));
        QVERIFY(store->addFeatures(batch));
        QVERIFY(same(34));

        // Another connection's commits, both a soft delete and a new row.
        spatialite(path, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1").arg(ids[2]));
        QVERIFY(same(33));
        spatialite(
            path,
            QStringLiteral("INSERT INTO feature(type, geom, deleted) SELECT type, geom, 0 FROM feature WHERE fid = %1")
                .arg(ids[3]));
        QVERIFY(same(34));
        // ids[1] was deleted by the store, ids[2] by the other program. Both return alike, from 34
        // to 36.
        QVERIFY(store->undoDeleteFeatures({ids[1], ids[2]}, -1, -1));
        QVERIFY(same(36));

        // Bulk batches write their counts without per-row triggers; a failed one leaves none.
        QList<KaFeature> bulk;
        // Large enough to take the bulk path. The points share 170 places, so 8 or 9 rows lie on
        // each; equal geometries must still be counted row by row.
        for (int i = 0; i < 1500; ++i)
            bulk << feature(*store, QStringLiteral("POINT (%1 6)").arg(i % 170));
        QList<KaFeature> brokenBulk = bulk;
        brokenBulk << KaFeature(store->featureDefn());
        QVERIFY(!store->addFeatures(brokenBulk));
        QVERIFY(same(36));
        QVERIFY(store->addFeatures(bulk));
        QVERIFY(same(1536));
        // The first and the last row of the bulk batch: both ids have to be filled in by
        // addFeatures(), and both rows counted down by one each.
        QVERIFY(store->deleteFeatures({bulk.at(0).FID(), bulk.at(1499).FID()}));
        QVERIFY(same(1534));
        // Rows removed outright or moved to another type by another program.
        spatialite(path, QStringLiteral("DELETE FROM feature WHERE fid IN (%1, %2)").arg(bulk.at(5).FID()).arg(ids[0]));
        QVERIFY(same(1532));
        // The row stays live, so the total remains 1532, while the points lose one and the lines
        // gain one. same() notices a wrong split through its separate count of points.
        spatialite(path, QStringLiteral("UPDATE feature SET type = %1 WHERE fid = %2")
                             .arg(int(KaWkbTypes::LineString))
                             .arg(bulk.at(7).FID()));
        QVERIFY(same(1532));

        // A file from before the counts, or missing one of their triggers, gets them
        // counted afresh when opened.
        store.reset();
        sqlite(path, QStringLiteral("DROP TRIGGER ka_count_delete; UPDATE feature_count SET live = 7"));
        store = std::make_unique<KaLayerSpatialiteDB>(path);
        QVERIFY(store->isValid());
        QVERIFY(same(1532));
        store.reset();
        // Goes further and removes the table with its triggers, then deletes a row that nothing
        // counts. The next open has to create the table and the triggers and arrive at 1531; the
        // delete after it shows that the new triggers work.
        spatialite(
            path,
            QStringLiteral("DROP TRIGGER ka_count_insert; DROP TRIGGER ka_count_update; DROP TRIGGER ka_count_delete; "
                           "DROP TABLE feature_count; DELETE FROM feature WHERE fid = %1")
                .arg(bulk.at(9).FID()));
        store = std::make_unique<KaLayerSpatialiteDB>(path);
        QVERIFY(store->isValid());
        QVERIFY(same(1531));
        QVERIFY(store->deleteFeatures({bulk.at(10).FID()}));
        QVERIFY(same(1530));
    }

    // A second store opened on a file this process has open leaves the
    // first store's hold on the file alone: another program opening and
    // closing the file then sees it in use and leaves its log, where it
    // took the log away and the first store's writes went nowhere.
    void secondStoreOnAnOpenFileKeepsItInUse()
    {
        QTemporaryDir dir;
        {
            // Creates the file and closes it again, so that both stores below open an existing
            // file in the same way.
            auto store = createLayer(dir.path(), 1);
            QVERIFY(store);
        }
        const QString path = layerPath(dir.path());
        auto first = std::make_unique<KaLayerSpatialiteDB>(path);
        QList<KaFeature> three = threePoints(*first);
        QVERIFY(first->addFeatures(three));
        // On POSIX systems a process that closes any descriptor of a file loses all its locks on
        // that file. Opening the second store must therefore not open and close the file on the
        // side, or the first store's locks would go with it.
        auto second = std::make_unique<KaLayerSpatialiteDB>(path);
        QVERIFY(second->isValid());
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("3"));
        // SQLite removes the log when the last connection closes. That the log outlives the tool's
        // visit shows that the tool did not take itself for the last one.
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        KaFeature later = feature(*first, QStringLiteral("POINT (9 9)"));
        QVERIFY(first->addFeature(later));
        // Written after the visit. Another program must see it, which it would not if the first
        // store were writing to a log already removed.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("4"));
        second.reset();
        first.reset();
        // With both stores closed the log has been brought into the main file, and the fourth row
        // must still be there.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("4"));
    }

    void otherProgramsConflictClausesKeepCountsAndIndex_data()
    {
        QTest::addColumn<QString>("clause");
        for (const char* clause : {"OR REPLACE", "OR FAIL", "OR ABORT", "OR ROLLBACK", "OR IGNORE"})
            QTest::newRow(clause) << QString::fromLatin1(clause);
    }

    // Another program's insert of a new feature, whatever its conflict clause,
    // is counted once and lands in the spatial index: the count triggers
    // cannot meet a conflict for the clause to turn into a reset or a stop.
    void otherProgramsConflictClausesKeepCountsAndIndex()
    {
        QFETCH(QString, clause);
        QTemporaryDir dir;
        {
            auto store = createLayer(dir.path(), 1);
            QVERIFY(store);
            QList<KaFeature> three = threePoints(*store);
            QVERIFY(store->addFeatures(three));
        }
        const QString path = layerPath(dir.path());
        // In SQLite the clause of the outer statement overrides those inside the triggers it
        // fires. A trigger with INSERT OR IGNORE for the row (1, 0) would, under OR REPLACE,
        // replace the live count of 3 by 0 and then add one: 1 instead of 4.
        spatialite(path,
                   QStringLiteral("INSERT %1 INTO feature(type, geom) VALUES (1, MakePoint(5, 5, 4326));").arg(clause));
        // Row, count and index entry are checked one by one, because a clause could let the row in
        // and yet lose one of the other two.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM feature")), QStringLiteral("4"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT live FROM feature_count WHERE type = 1")), QStringLiteral("4"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM idx_feature_geom")), QStringLiteral("4"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
        KaLayerSpatialiteDB store(path);
        QCOMPARE(store.featureCount(), qint64(4));
        QCOMPARE(store.featureIds(KaRectangle(4, 4, 6, 6)).size(), 1);
    }

    // Counts are checked against the rows when a file opens: triggers of an
    // earlier version are replaced, and counts another program's write moved
    // off the rows (a row replaced in place runs no delete trigger) are
    // counted anew.
    void countsAreCheckedWhenOpened()
    {
        QTemporaryDir dir;
        {
            auto store = createLayer(dir.path(), 7);
            QVERIFY(store);
            // Three points and one line, so the total of 4 and the point count of 3 can be told
            // apart.
            QList<KaFeature> four = threePoints(*store);
            four << feature(*store, QStringLiteral("LINESTRING (0 0, 1 1)"));
            QVERIFY(store->addFeatures(four));
        }
        const QString path = layerPath(dir.path());
        // Sets up the older form of the trigger, which relies on its own conflict clause, and a
        // point count of 1 where there are 3. Opening the file has to put both right.
        sqlite(path, QStringLiteral("DROP TRIGGER ka_count_insert; "
                                    "CREATE TRIGGER ka_count_insert AFTER INSERT ON feature WHEN NEW.deleted = 0 BEGIN "
                                    "INSERT OR IGNORE INTO feature_count(type, live) VALUES (NEW.type, 0); "
                                    "UPDATE feature_count SET live = live + 1 WHERE type = NEW.type; END; "
                                    "UPDATE feature_count SET live = 1 WHERE type = 1;"));
        {
            KaLayerSpatialiteDB store(path);
            QVERIFY(store.isValid());
            QCOMPARE(store.featureCount(), qint64(4));
            QCOMPARE(store.featureCount(int(KaWkbTypes::Point)), qint64(3));
        }
        // NOT EXISTS is part of the current trigger and not of the one just planted, so finding it
        // shows that the trigger was replaced and not merely kept because the name matched.
        QVERIFY(sqlite(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ka_count_insert'"))
                    .contains(QStringLiteral("NOT EXISTS")));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT live FROM feature_count WHERE type = 1")), QStringLiteral("3"));

        // SQLite runs delete triggers for a replaced row just when recursive triggers are on. Here
        // the insert trigger alone fires and the count goes from 3 to 4, although the number of
        // rows is unchanged.
        spatialite(
            path,
            QStringLiteral(
                "INSERT OR REPLACE INTO feature(fid, type, geom) SELECT fid, type, geom FROM feature WHERE fid = 1;"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT live FROM feature_count WHERE type = 1")), QStringLiteral("4"));
        KaLayerSpatialiteDB store(path);
        // The count must be right from the first call after opening. The line below then reads 3
        // from the file, so the correction was written back and not just made in memory.
        QCOMPARE(store.featureCount(), qint64(4));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT live FROM feature_count WHERE type = 1")), QStringLiteral("3"));
    }

    // Covers two moments of removal and two ways of writing: a count of 1 goes through
    // addFeature(), 1500 through addFeatures() and its bulk path.
    void layerWithoutItsSpatialIndexIsWritten_data()
    {
        QTest::addColumn<bool>("whileOpen");
        QTest::addColumn<int>("count");
        QTest::newRow("removed before opening, one feature") << false << 1;
        QTest::newRow("removed before opening, bulk batch") << false << 1500;
        QTest::newRow("removed while open, one feature") << true << 1;
        QTest::newRow("removed while open, bulk batch") << true << 1500;
    }

    // Another program disabled the spatial index and dropped its table: the
    // layer is still written, and the index is built anew and matches the rows.
    void layerWithoutItsSpatialIndexIsWritten()
    {
        QFETCH(bool, whileOpen);
        QFETCH(int, count);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1);
        QVERIFY(store);
        QList<KaFeature> three = threePoints(*store);
        QVERIFY(store->addFeatures(three));
        const QString path = layerPath(dir.path());
        // DisableSpatialIndex stops the upkeep of the index but leaves its table behind, so the
        // table is dropped separately.
        const QString disable =
            QStringLiteral("SELECT DisableSpatialIndex('feature', 'geom'); DROP TABLE idx_feature_geom;");
        if (whileOpen) {
            spatialite(path, disable);
        } else {
            store.reset();
            spatialite(path, disable);
            store = std::make_unique<KaLayerSpatialiteDB>(path);
            QVERIFY(store->isValid());
        }
        // Opening builds the index at once, hence 1 for the store opened after the removal. A
        // store that was already open has not written since and the table is still missing, hence
        // 0; the write below must bring it back.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_feature_geom'")),
                 QString::fromLatin1(whileOpen ? "0" : "1"));
        QList<KaFeature> added;
        for (int i = 0; i < count; ++i)
            added << feature(*store, QStringLiteral("POINT (%1 50)").arg(i % 170));
        if (count == 1)
            QVERIFY(store->addFeature(added.first()));
        else
            QVERIFY(store->addFeatures(added));
        QCOMPARE(store->featureCount(), qint64(3 + count));
        // The rectangle holds the new points, with x from 0 to 169 and y at 50, and its size must
        // match exactly. The rows older than the removal are covered by the index checks that
        // follow.
        QCOMPARE(store->featureIds(KaRectangle(-1, 49, 200, 51)).size(), count);
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
    }

    // 50 features stay below the bulk path and 1500 take it; both must behave alike. The mixed
    // layer also has a tree of nodes to fill.
    void batchInsertIsAllOrNothing_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<int>("count");
        QTest::newRow("small batch") << 1 << 50;
        QTest::newRow("bulk batch") << 1 << 1500;
        QTest::newRow("bulk batch, mixed layer") << 7 << 1500;
    }

    // A bulk batch suspends the per-row triggers inside its transaction:
    // afterwards, or after a failed batch, the triggers and the spatial
    // index are as they would have been.
    void batchInsertIsAllOrNothing()
    {
        QFETCH(int, layerType);
        QFETCH(int, count);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), layerType, userFields());
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        // Names and full SQL of the triggers in name order, as one text. Comparing it later
        // catches a trigger that is missing, left over or created again with different wording.
        const QString triggers =
            sqlite(path, QStringLiteral("SELECT group_concat(t) FROM (SELECT name || sql AS t FROM sqlite_master WHERE "
                                        "type = 'trigger' ORDER BY name)"));
        QList<KaFeature> batch;
        for (int i = 0; i < count; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 %1)").arg(i), {{QStringLiteral("pop"), i}});
        // The faulty feature is the last, so the good ones have been handled when the batch fails
        // and everything, triggers included, has to be rolled back.
        QList<KaFeature> broken = batch;
        broken << KaFeature(store->featureDefn()); // no geometry
        QVERIFY(!store->addFeatures(broken));
        QCOMPARE(store->featureCount(), qint64(0));
        // Ids given out during the failed batch are taken back. Otherwise a caller would hold ids
        // of rows that do not exist.
        QCOMPARE(broken.first().FID(), KA_NULL_FID);

        QCOMPARE(sqlite(path, QStringLiteral("SELECT group_concat(t) FROM (SELECT name || sql AS t FROM sqlite_master "
                                             "WHERE type = 'trigger' ORDER BY name)")),
                 triggers);
        // A second kind of failure: this feature has a geometry, but one with a Z value, which the
        // layer refuses.
        KaFeature z = feature(*store, QStringLiteral("POINT Z (1 1 1)"));
        QList<KaFeature> threeD = batch;
        threeD << z;
        QVERIFY(!store->addFeatures(threeD));
        QCOMPARE(store->featureCount(), qint64(0));

        QVERIFY(store->addFeatures(batch));
        QCOMPARE(store->featureCount(), qint64(count));
        KaFeature back(store->featureDefn());
        QVERIFY(store->getFeature(back, batch.at(count - 1).FID()));
        QCOMPARE(back.attribute(QStringLiteral("pop")).toLongLong(), qint64(count - 1));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT group_concat(t) FROM (SELECT name || sql AS t FROM sqlite_master "
                                             "WHERE type = 'trigger' ORDER BY name)")),
                 triggers);
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
        // Just (10 10) lies in the rectangle, and it is the feature at place 10 of the batch, so
        // the index entry must carry the right id and not only the right box.
        QCOMPARE(store->featureIds(KaRectangle(9.5, 9.5, 10.5, 10.5)), QList<qint64>{batch.at(10).FID()});
        if (layerType == 7)
            QCOMPARE(store->childIds(-1).size(), count);

        // One pass over every live feature in id order, values as written.
        QVERIFY(store->deleteFeatures({batch.at(0).FID()}));
        QList<qint64> seen;
        QList<KaFeature> kept; // copies must keep their own geometry
        // Collected in a flag because QVERIFY leaves the function with a plain return, which does
        // not fit a callback that returns bool.
        bool valuesRight = true;
        // The first feature is deleted, so the pass starts with batch.at(1). The id is appended
        // first, which makes seen.size() the matching index: 1 at the first visit, count - 1 at
        // the last.
        QVERIFY(store->forEachFeature([&](const KaFeature& f) {
            seen << f.FID();
            if (seen.size() <= 3)
                kept << f;
            valuesRight = valuesRight
                          && f.attribute(QStringLiteral("pop")).toLongLong()
                                 == batch.at(seen.size()).attribute(QStringLiteral("pop")).toLongLong()
                          && wktOf(f) == wktOf(batch.at(seen.size()));
            return true;
        }));
        QVERIFY(valuesRight);
        QList<qint64> expected;
        for (int i = 1; i < count; ++i)
            expected << batch.at(i).FID();
        QCOMPARE(seen, expected);
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(wktOf(kept.at(i)), wktOf(batch.at(i + 1)));
        int visits = 0;
        // Returning false ends the pass early without making it a failure: visits 1 and 2 ask for
        // more, visit 3 stops, and forEachFeature() still returns true.
        QVERIFY(store->forEachFeature([&](const KaFeature&) { return ++visits < 3; }));
        QCOMPARE(visits, 3);
        QVERIFY(store->undoDeleteFeatures({batch.at(0).FID()}, 0, -1));
        // A single insert depends on the per-row triggers. Finding it by rectangle shows that they
        // work again after the bulk batch, beyond having the same text.
        KaFeature later = feature(*store, QStringLiteral("POINT (-5 -5)"));
        QVERIFY(store->addFeature(later));
        QCOMPARE(store->featureIds(KaRectangle(-6, -6, -4, -4)), QList<qint64>{later.FID()});
        QVERIFY(!KaTest::runTool(QStringLiteral("ogrinfo"),
                                 {QStringLiteral("-ro"), QStringLiteral("-so"), path, QStringLiteral("feature")})
                     .contains(QStringLiteral("ERROR")));
    }

    // The batches of a row are written one after the other into the same layer, so each after the
    // first meets an index that already holds rows.
    void bulkIndexAsSpatialiteWritesIt_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QList<int>>("batches");
        // Batches into an empty index, then large ones next to it, then a
        // single row (the R-tree's own insert).
        QTest::newRow("points") << 1 << QList<int>{1500, 1500, 1000, 1};
        QTest::newRow("polygons") << 3 << QList<int>{1200, 1000};
        QTest::newRow("mixed, every kind") << 7 << QList<int>{1300, 1100};
        // Batches small next to a tree of three levels: the first keeps its
        // leaves, the second the level above them.
        QTest::newRow("points, small batch beside a big index") << 1 << QList<int>{17000, 1000};
        QTest::newRow("points, smaller and smaller batches") << 1 << QList<int>{9000, 2000, 1000};
    }

    // The rows and spatial index a bulk batch writes are those SpatiaLite
    // writes itself: each geometry blob equals GeomFromWKB's, and each index
    // box equals the box SpatiaLite's R-tree stores for that row.
    void bulkIndexAsSpatialiteWritesIt()
    {
        QFETCH(int, layerType);
        QFETCH(QList<int>, batches);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), layerType, userFields());
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        // Coordinates that floats cannot hold exactly, on both sides of zero.
        auto wktFor = [layerType](int i) {
            const double x = (i % 377) * 0.37 - 70.123456789;
            const double y = (i / 377) * 0.29 - 33.333333333;
            const QString p = QStringLiteral("%1 %2").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17);
            const QString q = QStringLiteral("%1 %2").arg(x + 0.011, 0, 'g', 17).arg(y + 0.013, 0, 'g', 17);
            const QString r = QStringLiteral("%1 %2").arg(x + 0.011, 0, 'g', 17).arg(y, 0, 'g', 17);
            if (layerType == 1)
                return QStringLiteral("POINT (%1)").arg(p);
            if (layerType == 3 || i % 4 == 2)
                return QStringLiteral("POLYGON ((%1,%2,%3,%1))").arg(p, r, q);
            if (i % 4 == 0)
                return QStringLiteral("POINT (%1)").arg(p);
            if (i % 4 == 1)
                return QStringLiteral("LINESTRING (%1,%2)").arg(p, q);
            return QStringLiteral("MULTIPOINT ((%1),(%2))").arg(p, q);
        };
        // Runs on across the batches, so no two features share a grid place and pop is unique.
        int written = 0;
        for (int size : batches) {
            QList<KaFeature> batch;
            for (int i = 0; i < size; ++i, ++written)
                batch << feature(*store, wktFor(written), {{QStringLiteral("pop"), written}});
            QVERIFY(store->addFeatures(batch));
        }
        QCOMPARE(store->featureCount(), qint64(written));
        // Each batch, however small next to the tree, packed into full
        // leaves of its own (the single row split one leaf), not put in row
        // by row into leaves split in halves.
        const int perNode = sqlite(path, QStringLiteral("SELECT (length(data) - 4) / 24 FROM idx_feature_geom_node "
                                                        "WHERE nodeno = 1"))
                                .toInt();
        QVERIFY(perNode >= 8);
        // The 1 to start with allows for the leaf split by a single row. With 51 cells per node
        // the batches 1500, 1500, 1000 and 1 give 1 + 30 + 30 + 20 + 1 = 82 leaves at most; each
        // division is rounded up.
        int leaves = 1;
        for (int size : batches)
            leaves += (size + perNode - 1) / perNode;
        // The rowid table maps each row to the leaf that holds it, so its distinct node numbers
        // are the leaves in use.
        const int stored =
            sqlite(path, QStringLiteral("SELECT count(DISTINCT nodeno) FROM idx_feature_geom_rowid")).toInt();
        QVERIFY2(stored <= leaves, qPrintable(QStringLiteral("%1 leaves, at most %2").arg(stored).arg(leaves)));

        QCOMPARE(sqlite(path, QStringLiteral("SELECT rtreecheck('idx_feature_geom')")), QStringLiteral("ok"));
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
        // Compares whole blobs, so header, stored bounds and byte order count as well as the
        // coordinates. IS NOT also reports a row where one side is NULL, which <> would pass over.
        QCOMPARE(
            spatialite(path, QStringLiteral(
                                 "SELECT COUNT(*) FROM feature WHERE geom IS NOT GeomFromWKB(AsBinary(geom), 4326)")),
            QStringLiteral("0"));
        // SpatiaLite's own R-tree of the same rows, made and dropped inside
        // a transaction that is rolled back.
        const QString sameBoxes = spatialite(
            path,
            QStringLiteral(
                "BEGIN; CREATE VIRTUAL TABLE ref USING rtree(pkid, xmin, xmax, ymin, ymax); "
                "INSERT INTO ref SELECT fid, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) FROM feature; "
                "SELECT (SELECT COUNT(*) FROM idx_feature_geom) || '|' || COUNT(*) FROM ref r JOIN idx_feature_geom i "
                "ON i.pkid = r.pkid AND i.xmin = r.xmin AND i.xmax = r.xmax AND i.ymin = r.ymin AND i.ymax = r.ymax; "
                "ROLLBACK;"));
        QCOMPARE(sameBoxes, QStringLiteral("%1|%1").arg(written));

        // Rectangles answer as SpatiaLite's own indexed query does.
        const KaRectangle rects[] = {KaRectangle(-60, -30, -50, -20), KaRectangle(-70.2, -33.4, -69.9, -33.0),
                                     KaRectangle(0, 0, 70, 40)};
        for (const KaRectangle& rect : rects) {
            QList<qint64> ours = store->featureIds(rect);
            // The store promises no order, while the query sorts by fid; the ids are therefore
            // sorted before being joined into the same text.
            std::sort(ours.begin(), ours.end());
            QStringList oursText;
            for (qint64 id : ours)
                oursText << QString::number(id);
            const QString theirs = spatialite(
                path, QStringLiteral("SELECT group_concat(fid) FROM (SELECT fid FROM feature WHERE Intersects(geom, "
                                     "BuildMbr(%1, %2, %3, %4)) "
                                     "AND fid IN (SELECT ROWID FROM SpatialIndex WHERE f_table_name = 'feature' AND "
                                     "search_frame = BuildMbr(%1, %2, %3, %4)) ORDER BY fid)")
                          .arg(rect.xMin(), 0, 'g', 17)
                          .arg(rect.yMin(), 0, 'g', 17)
                          .arg(rect.xMax(), 0, 'g', 17)
                          .arg(rect.yMax(), 0, 'g', 17));
            QCOMPARE(oursText.join(QLatin1Char(',')), theirs);
        }
        // The R-tree's own changes go on from the packed tree: moved
        // geometries, rows deleted outside the store, a single insert.
        QMap<qint64, KaGeometry*> moved;
        for (qint64 id = 4; id < 40; ++id)
            moved.insert(id, KaGeometryFactory::fromWKT(wktFor(int(id) * 7)));
        QVERIFY(store->changeGeometryValues(moved));
        // The map's geometries still belong to the caller after the change and are freed here.
        qDeleteAll(moved);
        sqlite(path, QStringLiteral("DELETE FROM feature WHERE fid IN (1, 2, 3, 100, 101)"));
        KaFeature later = feature(*store, wktFor(0));
        QVERIFY(store->addFeature(later));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT rtreecheck('idx_feature_geom')")), QStringLiteral("ok"));
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));
        QVERIFY(!KaTest::runTool(QStringLiteral("ogrinfo"),
                                 {QStringLiteral("-ro"), QStringLiteral("-so"), path, QStringLiteral("feature")})
                     .contains(QStringLiteral("ERROR")));
    }

    // Writes one feature before the reload and one after it. Finding both by rectangle shows that
    // the old row is still reached and that the reopened store writes to the same file and index.
    void reloadKeepsWorking()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, userFields());
        QVERIFY(store);
        KaFeature f = feature(*store, QStringLiteral("POINT (1 1)"));
        QVERIFY(store->addFeature(f));
        store->reloadDB();
        QVERIFY(store->isValid());
        KaFeature g = feature(*store, QStringLiteral("POINT (2 2)"));
        QVERIFY(store->addFeature(g));
        KaFeature back(store->featureDefn());
        QVERIFY(store->getFeature(back, g.FID()));
        QCOMPARE(store->featureIds(KaRectangle(0, 0, 3, 3)).size(), 2);
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this .cpp and has no header for moc to
// process.
QTEST_GUILESS_MAIN(TestLayerstoreRows)
#include "tst_layerstore_rows.moc"
