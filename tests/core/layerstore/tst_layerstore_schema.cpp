/*
 * Makes layer files through the store class and reads them back with outside command line tools,
 * so the checks don't rest on the store's own reading code. A table of layer types drives the main
 * test: for each row it creates a file, adds one feature, closes the store, then compares tables,
 * columns, rows and spatial index with literal text. The other tests cover a store whose file has
 * yet to be made and one whose folder doesn't exist. No state passes from one test to the next.
 */
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

// New layer files of every kind, checked with the sqlite3 and spatialite
// tools and opened by GDAL as a SpatiaLite data source.
class TestLayerstoreSchema : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with createsEveryKind by the _data suffix and runs that test once per
    // row. Each row streams its values in the order of the columns, and the types must match too:
    // a bare literal works for a QString column only because Qt Test converts it.
    void createsEveryKind_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("columnType");
        QTest::addColumn<QString>("dimension");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("ogrGeometry");
        QTest::addColumn<bool>("tree");

        QTest::newRow("point") << 1 << "1"
                               << "XY"
                               << "POINT (116.5 39.75)"
                               << "Point" << false;
        QTest::newRow("line") << 2 << "2"
                              << "XY"
                              << "LINESTRING (0 0,1 1,2 0)"
                              << "Line String" << false;
        QTest::newRow("polygon") << 3 << "3"
                                 << "XY"
                                 << "POLYGON ((0 0,1 0,1 1,0 0))"
                                 << "Polygon" << false;
        // The one row where the layer type and the column type differ: 7 is stored as geometry
        // type 0. The empty ogrGeometry says that GDAL should list no geometry type, and only this
        // row expects the two extra tables.
        QTest::newRow("mixed") << 7 << "0"
                               << "XY"
                               << "POINT (10 20)"
                               << "" << true;
        // The Z form adds 1000 to the line code 2, and here the same number is expected in the
        // geometry column.
        QTest::newRow("line 3d") << 1002 << "1002"
                                 << "XYZ"
                                 << "LINESTRING Z (0 0 1,1 1 2)"
                                 << "3D Line String" << false;
    }

    void createsEveryKind()
    {
        QFETCH(int, layerType);
        QFETCH(QString, columnType);
        QFETCH(QString, dimension);
        QFETCH(QString, wkt);
        QFETCH(QString, ogrGeometry);
        QFETCH(bool, tree);

        QTemporaryDir dir;
        // The last field carries an apostrophe and a %1 in both name and default. SQL put together
        // without escaping, or by chained arg() calls, would break or alter them.
        const KaFeatureDefn user =
            fields({field(QStringLiteral("name"), KaFieldString),
                    field(QStringLiteral("area"), KaFieldReal, QStringLiteral("1.5")),
                    field(QStringLiteral("count"), KaFieldInteger64),
                    field(QStringLiteral("O'Neil %1"), KaFieldString, QStringLiteral("100%1 'x'"))});
        // Declared outside the block because the GDAL check needs the id after the store is gone.
        qint64 id = 0;
        {
            // The inner block destroys the store before the tools run, so they read a closed file.
            auto store = createLayer(dir.path(), layerType, user);
            QVERIFY(store);
            QCOMPARE(store->GetProviderVersion(), QStringLiteral("1.0.3"));
            QCOMPARE(store->wkbType(), layerType);
            // The count is above the 32-bit limit of 4294967295, so a narrowed value would show.
            // The area is left unset on purpose, for the null check further down.
            KaFeature f = feature(
                *store, wkt,
                {{QStringLiteral("name"), QStringLiteral("first")}, {QStringLiteral("count"), qint64(5000000000)}});
            QVERIFY(store->addFeature(f));
            id = f.FID();
            QVERIFY(id > 0);
        }
        const QString path = layerPath(dir.path());

        const QString tables = sqlite(
            path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                                 "('feature','attribute','attribute_field','properties_schema','style',"
                                 "'label','folder_extent','index_data','config','idx_feature_geom') ORDER BY name"));
        QCOMPARE(tables.split(QLatin1Char('\n')).contains(QStringLiteral("index_data")), tree);
        QCOMPARE(tables.split(QLatin1Char('\n')).contains(QStringLiteral("folder_extent")), tree);
        for (const char* t : {"attribute", "attribute_field", "config", "feature", "idx_feature_geom", "label",
                              "properties_schema", "style"})
            QVERIFY2(tables.contains(QLatin1String(t)), t);

        // Joining with || gives NULL if any part is NULL, so a missing value fails the comparison
        // too. The 3D line expects 1002|3|4326|1 and the polygon 3|2|4326|1.
        QCOMPARE(
            sqlite(path,
                   QStringLiteral(
                       "SELECT geometry_type || '|' || coord_dimension || '|' || srid || '|' || spatial_index_enabled "
                       "FROM geometry_columns WHERE f_table_name='feature'")),
            QStringLiteral("%1|%2|4326|1")
                .arg(columnType, dimension == QLatin1String("XY") ? QStringLiteral("2") : QStringLiteral("3")));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT version FROM config")), QStringLiteral("1.0.3"));
        // The mapping number names the data column: mapping 2 belongs to field_2. A field without
        // a default must hold an empty text here, since a NULL would blank its whole line.
        QCOMPARE(
            sqlite(path,
                   QStringLiteral(
                       "SELECT name || '|' || type || '|' || default_value || '|' || mapping || '|' || field_deleted "
                       "FROM attribute_field ORDER BY mapping")),
            QStringLiteral("name|5||1|0\narea|3|1.5|2|0\ncount|11||3|0\nO'Neil %1|5|100%1 'x'|4|0"));
        // SQLite reports a default as an SQL expression, so the text 100%1 'x' comes back in
        // quotes with its inner quotes doubled, while 1.5 stays bare.
        QCOMPARE(
            sqlite(
                path,
                QStringLiteral(
                    "SELECT name || '|' || type || '|' || ifnull(dflt_value, '') FROM pragma_table_info('attribute')")),
            QStringLiteral(
                "fid|INTEGER|\nfield_1|TEXT|\nfield_2|REAL|1.5\nfield_3|BIGINT|\nfield_4|TEXT|'100%1 ''x'''"));
        QCOMPARE(
            sqlite(path,
                   QStringLiteral(
                       "SELECT name || '|' || layer_type || '|' || label_visible || '|' || always_visible || '|' || "
                       "(created_time IS NOT NULL) FROM properties_schema")),
            QStringLiteral("layer|%1|1|1|1").arg(layerType));
        QCOMPARE(
            sqlite(path, QStringLiteral("SELECT status || '|' || deleted || '|' || (style_id IS NULL) FROM feature")),
            QStringLiteral("1073741827|0|1"));
        // typeof turns the missing area into the text null, which can be joined. It also shows
        // that the unset value is written as NULL and the column default of 1.5 isn't applied.
        QCOMPARE(
            sqlite(path, QStringLiteral("SELECT field_1 || '|' || field_3 || '|' || typeof(field_2) FROM attribute")),
            QStringLiteral("first|5000000000|null"));
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

        // SpatiaLite's own tool reads the geometry and finds the spatial index sound.
        QCOMPARE(spatialite(path, QStringLiteral("SELECT SRID(geom) || '|' || ST_IsValid(geom) FROM feature")),
                 QStringLiteral("4326|1"));
        QCOMPARE(spatialite(path, QStringLiteral("SELECT CheckSpatialIndex('feature', 'geom')")), QStringLiteral("1"));
        QCOMPARE(spatialIndexCheck(path), QStringLiteral("ok"));

        // GDAL opens the file as a SpatiaLite data source and lists the
        // feature with its geometry in EPSG:4326.
        const QString info = KaTest::runTool(QStringLiteral("ogrinfo"),
                                             {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"),
                                              QStringLiteral("-geom=YES"), path, QStringLiteral("feature")});
        const QString summary = KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), path});
        QVERIFY2(summary.contains(QStringLiteral("using driver `SQLite'")), qPrintable(summary));
        // The newline after the layer name proves that no bracketed type follows in the mixed
        // layer.
        QVERIFY2(summary.contains(ogrGeometry.isEmpty() ? QStringLiteral("1: feature\n")
                                                        : QStringLiteral("1: feature (%1)").arg(ogrGeometry)),
                 qPrintable(summary));
        // A separate call is needed because -q in the first one leaves out the coordinate system;
        // -so leaves out the features.
        const QString srs = KaTest::runTool(
            QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"), path, QStringLiteral("feature")});
        QVERIFY2(srs.contains(QStringLiteral("ID[\"EPSG\",4326]")), qPrintable(srs));
        QVERIFY2(info.contains(QStringLiteral("OGRFeature(feature):%1").arg(id)), qPrintable(info));
        // Compares only the geometry keyword, cut before the space and bracket: LINESTRING Z (0 0
        // 1,1 1 2) gives LINESTRING Z.
        QVERIFY2(info.contains(wkt.left(wkt.indexOf(QLatin1Char('(')) - 1)), qPrintable(info));
    }

    void newFileOpensEmptyUntilCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ka_layer.db"));
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        // Nothing stands at the layer's place until the whole file is made.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store.GetProviderVersion(), QString());
        QCOMPARE(store.featureCount(), qint64(0));
        QCOMPARE(store.storageType(), QStringLiteral("SQLite database with SpatiaLite extension"));
        QVERIFY(store.spatialReference());

        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("new");
        properties.layerType = 99; // no geometry column for this code
        // A refused creation must leave the store usable: the same object succeeds below once the
        // type is 3.
        QVERIFY(!store.InitKaLayerDbOnCreate(properties));
        QVERIFY(!QFile::exists(path));
        properties.layerType = 3;
        QVERIFY(store.InitKaLayerDbOnCreate(properties));
        // No working file with this name pattern may remain beside the finished layer.
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.creating*")}, QDir::Files).isEmpty());
        QCOMPARE(sqlite(path, QStringLiteral(
                                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('feature','config','attribute')")),
                 QStringLiteral("3"));
        // The same object answers from the new file without being opened again.
        QCOMPARE(store.GetProviderVersion(), QStringLiteral("1.0.3"));
        QCOMPARE(store.layerName(), QStringLiteral("new"));
    }

    void closedStoreAnswersEmpty()
    {
        // SQLite doesn't create missing folders, so this path can't be opened and each getter must
        // return its fallback.
        KaLayerSpatialiteDB store(QStringLiteral("/nonexistent-folder/sub/ka_layer.db"));
        QVERIFY(!store.isValid());
        QCOMPARE(store.wkbType(), 0);
        // The fallback minimum lies above the maximum, so no level falls within the range.
        QCOMPARE(store.minLevel(), 23);
        QCOMPARE(store.maxLevel(), 0);
        QVERIFY(store.isAlwaysVisible());
        QVERIFY(store.isLabelVisible());
        KaFeature f;
        QVERIFY(!store.addFeature(f));
        // A failed add must not leave an id on the feature that a caller could take for a stored
        // one.
        QCOMPARE(f.FID(), KA_NULL_FID);
        QVERIFY(store.featureIds(KaRectangle()).isEmpty());
        QVERIFY(store.extent().isNull());
        QCOMPARE(store.featureShowFlags(1), -1);
        QCOMPARE(store.visibleCheckState(-1), Qt::Unchecked);
        QCOMPARE(store.defaultSymbolStyleKeyId(), qint64(-1));
        QVERIFY(store.featureDefn().isEmpty());
        // Reloading a store that never opened must return normally and leave it invalid.
        store.reloadDB();
        QVERIFY(!store.isValid());
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLayerstoreSchema)
#include "tst_layerstore_schema.moc"
