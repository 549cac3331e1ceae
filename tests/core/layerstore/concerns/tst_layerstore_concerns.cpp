/*
 * Compares what single parts of the layer store return with what a separate sqlite3 process reads
 * from the same file. The field and folder tests create a layer, close it, change it with SQL
 * where the data row asks for it, and only then open it through Bare. Both sides become lines of
 * text in one format, so a single comparison covers content, count and order. The insert test
 * instead keeps one Bare open across two writes, with a field added between them.
 */
#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFeatures.h"
#include "KaLayerStoreFields.h"
#include "KaLayerStoreFolders.h"
#include "KaLayerStorePages.h"
#include "KaLayerStoreSchema.h"
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

// The store's concerns each built alone on a bare connection to a real layer
// file, as their constructors take it, and their answers against sqlite3's
// reading of the same file (changed from outside first, so nothing cached
// at its writing can answer).
class TestLayerstoreConcerns : public QObject
{
    Q_OBJECT

private:
    // A connection to an existing layer file and the concerns under test,
    // built in their order; the statements go before the connection closes.
    struct Bare
    {
        // Connecting is left to open(), which can report failure where a constructor could not.
        explicit Bare(const QString& path)
            : connection(path, false)
        {
        }
        // A destructor's body runs before the members are destroyed, so the concerns and the
        // connection are all still alive here.
        ~Bare() { connection.finalizeStatements(); }
        // Must return true before the concerns are used. It fails if the file cannot be connected,
        // the guard is not obtained or the layer's properties cannot be read.
        bool open()
        {
            QString error;
            if (!connection.connectFile(error))
                return false;
            // Held only until open() returns, so it does not cover the calls a test makes
            // afterwards.
            KaOperationGuard guard(&connection);
            return guard && fields.GetLayerPropertiesSchema();
        }
        // Members are built in the order they are declared and destroyed in reverse. The
        // connection must stay first, and each concern after those passed to it, or a constructor
        // would receive an object that does not exist yet.
        KaLayerStoreConnection connection;
        KaLayerStoreFields fields{connection};
        KaLayerStoreFolders folders{connection};
        KaLayerStoreSchema schema{connection, fields};
        KaLayerStorePages pages{connection, fields};
        KaLayerStoreFeatures features{connection, fields, folders, pages, schema};
    };

private slots:
    void fieldsReadTheFieldList_data()
    {
        QTest::addColumn<QList<KaFieldDefn>>("written");
        QTest::addColumn<QString>("outside"); // run with sqlite3 before the read

        const QList<KaFieldDefn> several{field(QStringLiteral("名称"), KaFieldString),
                                         field(QStringLiteral("b"), KaFieldInteger),
                                         field(QStringLiteral("c"), KaFieldReal, QStringLiteral("2.5")),
                                         field(QStringLiteral("d"), KaFieldInteger64)};
        QTest::newRow("none") << QList<KaFieldDefn>() << QString();
        QTest::newRow("several types") << several << QString();
        QTest::newRow("one deleted outside")
            << several << QStringLiteral("UPDATE attribute_field SET field_deleted = 1 WHERE name = 'b';");
        QTest::newRow("one added outside")
            << several
            << QStringLiteral("INSERT INTO attribute_field (name, type, default_value) VALUES ('e', 0, '');");
    }

    void fieldsReadTheFieldList()
    {
        QFETCH(QList<KaFieldDefn>, written);
        QFETCH(QString, outside);
        QTemporaryDir dir;
        // The returned store is a temporary that is destroyed within this statement, so the layer
        // is closed before sqlite3 changes it.
        QVERIFY(createLayer(dir.path(), 1, fields(written)));
        const QString path = layerPath(dir.path());
        // An UPDATE or INSERT prints no rows, hence the empty output expected.
        if (!outside.isEmpty())
            QCOMPARE(sqlite(path, outside), QString());

        Bare bare(path);
        QVERIFY(bare.open());
        const KaFeatureDefn defn = bare.fields.attributeDefn();
        QStringList read;
        for (int i = 0; i < defn.count(); ++i)
            read << QStringLiteral("%1|%2").arg(defn.at(i).name()).arg(int(defn.at(i).type()));
        // Ordering by mapping makes the order of the definition part of the check. With b marked
        // deleted, the lines left are those of 名称, c and d. A layer without fields gives an empty
        // string on both sides.
        const QString expected = sqlite(path, QStringLiteral("SELECT name || '|' || type FROM attribute_field WHERE "
                                                             "field_deleted = 0 ORDER BY mapping;"));
        QCOMPARE(read.join(QLatin1Char('\n')), expected);

        // The mapping numbers statements name the columns by.
        QStringList names;
        for (int i = 0; i < defn.count(); ++i)
            names << defn.at(i).name();
        // One unknown name is asked for along with the real ones; it must be left out of the
        // result, not given a number. A real name left out would show as -1 below and fail the
        // comparison.
        const QMap<QString, int> mapping = bare.fields.filedMapping(names + QStringList{QStringLiteral("missing")});
        QStringList mapped;
        for (const QString& name : names)
            mapped << QStringLiteral("%1|%2").arg(name).arg(mapping.value(name, -1));
        QCOMPARE(mapped.join(QLatin1Char('\n')),
                 sqlite(path, QStringLiteral("SELECT name || '|' || mapping FROM attribute_field WHERE "
                                             "field_deleted = 0 ORDER BY mapping;")));
        QVERIFY(!mapping.contains(QStringLiteral("missing")));
    }

    // Features keeps its attribute insert between rows; a field change made
    // through Fields finalizes the connection's statements, and the insert
    // must be made anew for the new field list, or the values go unwritten.
    void insertsAfterAFieldChangeWriteTheNewField()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 1, fields({field(QStringLiteral("a"), KaFieldString)})));
        const QString path = layerPath(dir.path());
        Bare bare(path);
        QVERIFY(bare.open());
        // Returns the new feature's id, or -1 if the insert fails. The definition is fetched on
        // every call, so the second feature already has the added field.
        auto write = [&bare](const QVariantMap& values) {
            KaFeature f(bare.fields.featureDefn());
            KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (1 2)"));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                f.setField(it.key(), it.value());
            return bare.features.addFeature(f, -1, -1) ? f.FID() : qint64(-1);
        };
        const qint64 before = write({{QStringLiteral("a"), QStringLiteral("x")}});
        QVERIFY(before > 0);
        // The list passed holds the existing field as well as the new one.
        QVERIFY(bare.fields.addFeatureDefn(
            fields({field(QStringLiteral("a"), KaFieldString), field(QStringLiteral("added"), KaFieldString)})));
        const qint64 after =
            write({{QStringLiteral("a"), QStringLiteral("y")}, {QStringLiteral("added"), QStringLiteral("新")}});
        QVERIFY(after > 0);

        // Attribute columns are named by mapping number, not by field name: a mapping of 2 gives
        // field_2.
        const QString column =
            QStringLiteral("field_")
            + sqlite(path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'added';"));
        // The connection is still open, so sqlite3 sees these rows only if both inserts were
        // committed. The ifnull is needed because joining text with NULL gives NULL, which would
        // blank the whole line of the first row.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT fid || '|' || field_1 || '|' || ifnull(%1, 'NULL') FROM attribute "
                                             "ORDER BY fid;")
                                  .arg(column)),
                 QStringLiteral("%1|x|NULL\n%2|y|新").arg(before).arg(after));
    }

    // None of the changes alters the order of the children: keys 0, 1, 2 would become 5, 8, 11, so
    // the row positions must come out the same.
    void foldersListTheirRows_data()
    {
        QTest::addColumn<QString>("outside"); // run with sqlite3 before the read
        QTest::newRow("keys in a row") << QString();
        // Keys with gaps (as deletes and moves leave them) take the ordered pass.
        QTest::newRow("keys with gaps") << QStringLiteral("UPDATE index_data SET index_id = index_id * 3 + 5;");
        QTest::newRow("renamed outside") << QStringLiteral("UPDATE folder_extent SET name = name || ' 改';");
    }

    void foldersListTheirRows()
    {
        QFETCH(QString, outside);
        QTemporaryDir dir;
        qint64 top = -1;
        {
            // The block closes the store before the file is changed from outside and opened again.
            auto store = createLayer(dir.path(), KaWkbTypes::GeometryCollection);
            QVERIFY(store);
            // Folders between features, and one folder holding a folder.
            QList<KaFeature> points = threePoints(*store);
            QVERIFY(store->addFeature(points[0], -1));
            QVERIFY(addFolder(*store, QStringLiteral("一"), -1, -1, &top));
            QVERIFY(store->addFeature(points[1], -1));
            QVERIFY(addFolder(*store, QStringLiteral("two"), -1, -1));
            QVERIFY(addFolder(*store, QStringLiteral("inner"), top, -1));
            QVERIFY(store->addFeature(points[2], top));
        }
        const QString path = layerPath(dir.path());
        if (!outside.isEmpty())
            QCOMPARE(sqlite(path, outside), QString());

        Bare bare(path);
        QVERIFY(bare.open());
        // The top level is read with parent -1, then the inside of the first folder.
        for (qint64 parent : {qint64(-1), top}) {
            QStringList read;
            for (const KaLayerStoreFolders::FolderRow& row : bare.folders.folderRows(parent, -1))
                read << QStringLiteral("%1|%2|%3|%4").arg(row.row).arg(row.id).arg(row.name).arg(int(row.filled));
            // The row is the number of siblings with a smaller key, features included, not the key
            // itself. With keys 5, 8, 11 and 14, a folder at key 8 is still row 1. EXISTS gives 1
            // or 0, matching the filled flag printed as an int.
            const QString expected = sqlite(
                path, QStringLiteral("SELECT (SELECT COUNT(*) FROM index_data c WHERE c.parent_fid = i.parent_fid "
                                     "AND c.index_id < i.index_id) || '|' || f.fid || '|' || f.name || '|' || "
                                     "EXISTS (SELECT 1 FROM index_data k WHERE k.parent_fid = f.fid) "
                                     "FROM index_data i JOIN folder_extent f ON f.fid = i.fid "
                                     "WHERE i.parent_fid = %1 ORDER BY i.index_id;")
                          .arg(parent));
            // Two empty lists would compare equal and prove nothing; both parents hold at least
            // one folder.
            QVERIFY(!expected.isEmpty());
            QCOMPARE(read.join(QLatin1Char('\n')), expected);
            // Features and folders count alike here: four children at the top level and two in the
            // first folder.
            QCOMPARE(
                QString::number(bare.folders.childCount(parent, false)),
                sqlite(path, QStringLiteral("SELECT COUNT(*) FROM index_data WHERE parent_fid = %1;").arg(parent)));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLayerstoreConcerns)
#include "tst_layerstore_concerns.moc"
