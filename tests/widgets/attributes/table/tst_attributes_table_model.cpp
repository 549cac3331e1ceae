/*
 * Checks how a table model loads, formats, sorts, filters, edits and follows a vector layer, using
 * small layers written to a temporary directory. A test opens a layer, puts a model on it and
 * starts a load or a sort, which freezes the table while a cache thread lists and reads rows;
 * sigFrozenEnd then tells that the first window of rows is ready. Row order and stored values are
 * checked against SQL run directly on the file, so the model is not its own witness. The undo
 * stack, the installed translator and the pause hook outlive a single test, and the tests that use
 * them put them back.
 */
#include "KaAttributeTableModel.h"
#include "KaAttributesTestSeam.h"
#include "KaCoreModule.h"
#include "KaLayerDataProvider.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"
#include "TableTestUtil.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUndoStack>
#include <QTest>

using namespace TableTest;

// QtTest runs the private slots as tests, and a slot named with _data supplies the rows for the
// one it is named after; the static helpers above the slots are not run. The locals go directory,
// layer, model, so they are destroyed the other way round and the files are removed last.
class TestAttributesTableModel : public QObject
{
    Q_OBJECT

    static void setPoint(KaFeature& feature)
    {
        // The parsed geometry stays this helper's to free, and it may be destroyed only after
        // setGeometry has read it.
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT(3 4)"));
        feature.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
    }

    // Loads the model as the view does on its first show and waits for the thaw.
    static bool load(KaAttributeTableModel& model, int startRow = 0)
    {
        // The wait runs the event loop, which lets signals from the cache thread arrive. It counts
        // only signals that come during the wait, so nothing may run the event loop between
        // startLoading and it.
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        // The start row decides which rows are read first, so it is set before the load begins.
        model.setCacheStartRow(startRow);
        model.startLoading();
        return thawed.wait(10000);
    }
    static QList<int> cachedRows(KaAttributeTableModel& model) { return KaAttributesTestSeam::cachedRows(model); }
    static void waitForListing(KaAttributeTableModel& model)
    {
        // The thaw promises only the window, and the thread may still be listing ids after it.
        // Tests that need the whole list wait here as well.
        QTRY_VERIFY_WITH_TIMEOUT(KaAttributesTestSeam::isListingDone(model), 10000);
    }
    // Gives the ids in the order the table shows them, so that joining them with commas yields the
    // same text as group_concat over an ordered query. Rows outside the cache are read on the way.
    static QStringList fidColumn(KaAttributeTableModel& model)
    {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.append(model.data(model.index(row, 0)).toString());
        return ids;
    }
    // Searches from the left, so the id and geometry columns win over a field of the same name. A
    // test about such fields has to use column numbers instead. Without a match the result is -1.
    static int columnOfName(const KaAttributeTableModel& model, const QString& name)
    {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    }

private slots:
    // Runs once before the first test. The provider metadata is registered here so that it is in
    // place before a test opens a layer.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    // The counts lie on both sides of the 11-row window: 5 rows fit inside it, 25 and 300 go past
    // it, and 0 leaves nothing to list.
    void firstLoad_data()
    {
        QTest::addColumn<bool>("native");
        QTest::addColumn<int>("count");
        QTest::newRow("native 25") << true << 25;
        QTest::newRow("native 300") << true << 300;
        QTest::newRow("native 5") << true << 5;
        QTest::newRow("native empty") << true << 0;
        QTest::newRow("shapefile 25") << false << 25;
        QTest::newRow("shapefile 5") << false << 5;
    }
    // Follows one model from before its first show to the end of the listing: first the count and
    // columns, then the window, then the full order, headers, flags and a late row.
    void firstLoad()
    {
        QFETCH(bool, native);
        QFETCH(int, count);
        QTemporaryDir dir;
        std::unique_ptr<KaVectorLayer> layer;
        // A shapefile is made only for a positive count; no data row asks for an empty one, so the
        // layer is set in every case.
        if (native)
            layer = makeNativeLayer(dir.path(), count);
        else if (count > 0)
            layer = openShapefile(makeShapefile(dir.path(), count), true);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QCOMPARE(model.rowCount(), count);
        // The two extra columns are the id and the geometry kind, which stand before the layer's
        // own fields. A native layer thus has 9 columns and a shapefile 6.
        QCOMPARE(model.columnCount(), (native ? 7 : 4) + 2);
        // Before the first show every cell is empty, though the count is known.
        QVERIFY(!model.data(model.index(0, 0)).isValid() || count == 0);
        QVERIFY(!model.isLoaded());
        QVERIFY(load(model));
        QVERIFY(model.isLoaded());
        // The window (rows 0 to 10) is cached when the table thaws; the rest of a first
        // screen may follow it.
        const QList<int> cached = cachedRows(model);
        // Rows 0 to 10 make 11 rows. With 5 features the limit drops to 5 and rows 0 to 4 are
        // checked.
        for (int row = 0; row < std::min(count, 11); ++row)
            QVERIFY2(cached.contains(row), qPrintable(QString::number(row)));
        // The known row count is only final once the thread has listed every id, so the wait comes
        // before the comparison.
        waitForListing(model);
        QCOMPARE(KaAttributesTestSeam::knownRowCount(model), count);
        // The checks below read row 0 and the last row, which an empty table does not have.
        if (count == 0)
            return;
        // The first rows (listed by the GUI thread for a native layer) and the rest
        // (listed by the thread) make the file's order once.
        if (native)
            QCOMPARE(fidColumn(model).join(','),
                     sqlite(layerPath(dir.path()), "SELECT group_concat(fid, ',') FROM (SELECT fid "
                                                   "FROM feature WHERE deleted = 0 ORDER BY fid);"));
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("Point"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("FID"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Shape"));
        if (native)
            QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("i"));
        QCOMPARE(model.headerData(columnOfName(model, "r"), Qt::Horizontal, Qt::UserRole).toInt(), 3);
        QCOMPARE(model.headerData(columnOfName(model, "t"), Qt::Horizontal, Qt::UserRole).toInt(), 5);
        // Row headers count from 1, so section 4 reads 5. The smallest non-empty table has 5 rows,
        // so this section exists in every case that gets here.
        QCOMPARE(model.headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        // Column 2 is the first field of the layer itself. It can be edited in the native layer
        // but not in the shapefile, while the id and geometry columns above are fixed in both.
        QCOMPARE(bool(model.flags(model.index(0, 2)) & Qt::ItemIsEditable), native);
        // A row past the window is read by id on demand.
        const int last = count - 1;
        // Feature values are made from a number starting at 1, so the last row holds those made
        // for count itself: with 25 features, row 24 is compared with valuesOf(25).
        QCOMPARE(model.data(model.index(last, columnOfName(model, "i"))).toLongLong(),
                 valuesOf(count).value("i").toLongLong());
    }

    void realFormatting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        // The usual text has six decimals with trailing zeros dropped: 2.5 would be 2.500000 and
        // shows as 2.5. Zeros before the decimal point stay, so 100.0 shows as 100 and not as 1.
        QTest::newRow("whole") << QVariant(3.0) << "3";
        QTest::newRow("whole with zeros") << QVariant(100.0) << "100";
        QTest::newRow("zero") << QVariant(0.0) << "0";
        QTest::newRow("rounded") << QVariant(0.1234567) << "0.123457";
        QTest::newRow("half") << QVariant(2.5) << "2.5";
        QTest::newRow("null") << QVariant() << "";
        // Six decimals where they show the value; a value they would round to
        // 0 as itself (the shortest text that reads back as the same double).
        QTest::newRow("tiny") << QVariant(1e-7) << "1e-07";
        // From here to the denormals, six decimals would show only zeros unless the value reaches
        // half a millionth, so the exponent form must take over.
        QTest::newRow("tinier") << QVariant(1.5e-12) << "1.5e-12";
        QTest::newRow("negative tiny") << QVariant(-1e-7) << "-1e-07";
        // This row and the next mark the switch between the two forms. The double nearest 5e-7
        // lies just below the half, would round to 0.000000 and so shows as itself; the next one
        // rounds up to 0.000001.
        QTest::newRow("5e-7, just under half a millionth") << QVariant(5e-7) << "5e-07";
        QTest::newRow("just over half a millionth") << QVariant(5.000000000000001e-7) << "0.000001";
        QTest::newRow("4.9e-7") << QVariant(4.9e-7) << "4.9e-07";
        QTest::newRow("a millionth") << QVariant(1e-6) << "0.000001";
        QTest::newRow("negative millionth") << QVariant(-1e-6) << "-0.000001";
        QTest::newRow("1e-300") << QVariant(1e-300) << "1e-300";
        QTest::newRow("smallest normal") << QVariant(2.2250738585072014e-308) << "2.2250738585072014e-308";
        QTest::newRow("denormal") << QVariant(1.5e-315) << "1.5e-315";
        // Shortest means as few digits as still read back as the same double: for the smallest
        // denormal a single digit is enough, so the long literal shows as 5e-324.
        QTest::newRow("smallest denormal") << QVariant(4.9406564584124654e-324) << "5e-324";
        QTest::newRow("negative denormal") << QVariant(-4.9406564584124654e-324) << "-5e-324";
        // A stored minus zero must not show its sign.
        QTest::newRow("negative zero") << QVariant(-0.0) << "0";
        // Large values keep the plain notation; the exponent form is for values too small for six
        // decimals.
        QTest::newRow("large") << QVariant(1e20) << "100000000000000000000";
        QTest::newRow("large with decimals") << QVariant(-123456789012.5) << "-123456789012.5";
    }
    // Sends the value through the layer into the file and only then builds the model, so the text
    // shown comes from what was stored and not from a value still being edited.
    void realFormatting()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 1);
        QVERIFY(layer);
        const int r = layer->fieldIndex("r");
        QVERIFY(layer->startEditing());
        const qint64 fid = firstFid(layerPath(dir.path()));
        QVERIFY(layer->changeFieldValue(fid, r, stored));
        QVERIFY(layer->commitChanges(false));
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const QModelIndex cell = model.index(0, columnOfName(model, "r"));
        QCOMPARE(model.data(cell, Qt::DisplayRole).toString(), shown);
        // EditRole gives the stored value itself.
        const QVariant raw = model.data(cell, Qt::EditRole);
        QCOMPARE(raw.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(raw.toDouble(), stored.toDouble());
    }

    void sortMatchesSqlite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ascending");
        // Three of these names need quoting in SQL: one has a space, one has both kinds of quote
        // mark and one is a keyword. FID stands for the id column, the rest for fields.
        for (const char* name : {"i", "r", "t", "d", "a b", "x\"y'z", "select", "FID"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 asc").arg(name))) << QString::fromUtf8(name) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 desc").arg(name))) << QString::fromUtf8(name) << false;
        }
    }
    // Sorts by one column and compares the complete id order with the one SQLite gives for the
    // same column of the same file.
    void sortMatchesSqlite()
    {
        QFETCH(QString, name);
        QFETCH(bool, ascending);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 300);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const int column = columnOfName(model, name);
        QVERIFY(column >= 0);
        // The spy is made after the load, so the thaw of the load is not taken for that of the
        // sort.
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        // The table opens ordered by id: that sort has nothing to do.
        if (column != 0 || !ascending)
            QVERIFY(thawed.wait(10000));
        QCOMPARE(model.sortColumn(), column);
        // The id column is stored as fid. For a field, columnOf supplies the stored column's name,
        // which is quoted so that a keyword or a space does no harm.
        const QString key = name == "FID" ? QStringLiteral("fid") : QStringLiteral("\"%1\"").arg(columnOf(path, name));
        // The trailing fid has no direction of its own, so ties run by ascending id even in a
        // descending sort: if features 3 and 8 share a value, 3 comes first both ways.
        const QString expected =
            sqlite(path, QStringLiteral("SELECT group_concat(fid, ',') FROM (SELECT fid FROM attribute "
                                        "ORDER BY %1 %2, fid);")
                             .arg(key, ascending ? "ASC" : "DESC"));
        QCOMPARE(fidColumn(model).join(','), expected);
        // The same sort again changes nothing; the other order sorts again.
        QSignalSpy frozen(&model, &KaAttributeTableModel::sigFrozenBegin);
        model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        QCOMPARE(frozen.count(), 0);
    }

    // Under Chinese the geometry column speaks Chinese, header and kinds alike; it
    // keeps its stored value for editing and still sorts by kind.
    void geometryColumnInTheUsersLanguage()
    {
        // Declared before the guard below, so it is still alive when the guard takes it out of the
        // application.
        QTranslator chinese;
        QVERIFY(chinese.load(QStringLiteral(KA_BUILD_BIN_DIR "/translations/widgets_zh_CN.qm")));
        QCoreApplication::installTranslator(&chinese);
        // A failed QVERIFY or QCOMPARE returns from the test at once, so the translator is removed
        // in a destructor, which runs on that way out too. The guard outlives the model and layer
        // declared after it.
        struct Removal
        {
            QTranslator* t;
            ~Removal() { QCoreApplication::removeTranslator(t); }
        } removal{&chinese};
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        waitForListing(model);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("几何类型"));
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.data(model.index(row, 1)).toString(), QString::fromUtf8("点"));
            QCOMPARE(model.data(model.index(row, 1), Qt::EditRole).toString(), QStringLiteral("Point"));
        }
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(1, Qt::DescendingOrder);
        QVERIFY(thawed.wait(10000));
        QCOMPARE(model.rowCount(), 3);
        // All three rows are points, so this shows that the sort by kind ends with its rows and
        // their translated text intact, not that it changes their order.
        QCOMPARE(model.data(model.index(2, 1)).toString(), QString::fromUtf8("点"));
    }

    // A field of the layer's own may bear the name of the id or geometry column:
    // its column sorts by its values, the first two columns by id and by kind.
    void fieldsNamedLikeTheFirstColumnsSortByTheirValues_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("key");
        // The layer's own fields begin at column 2, after the id and geometry columns, so FID is
        // column 2 and Shape is column 3. The tests pass numbers because a search by name would
        // stop at the first two columns.
        QTest::newRow("field FID") << 2 << true << "FID";
        QTest::newRow("field FID desc") << 2 << false << "FID";
        QTest::newRow("field Shape") << 3 << true << "Shape";
        QTest::newRow("field Shape desc") << 3 << false << "Shape";
        // An empty key stands for the id column itself. Only its descending order is tried,
        // because ascending is how the table opens and would bring no thaw to wait for.
        QTest::newRow("id column desc") << 0 << false << "";
    }
    void fieldsNamedLikeTheFirstColumnsSortByTheirValues()
    {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QString, key);
        QTemporaryDir dir;
        auto store =
            createLayer(dir.path(), 1, fields({field("FID", KaFieldInteger64), field("Shape", KaFieldString)}));
        QVERIFY(store);
        QList<KaFeature> added;
        // As 41 is prime, the FID values are 1 to 40 in mixed order (17, 34, 10 and so on), so
        // sorting by them differs from sorting by id. Shape has only 13 different values, so rows
        // 1 and 14 both get 7 and the order of ties is tested too.
        for (int n = 1; n <= 40; ++n)
            added << feature(*store, "POINT(1 2)",
                             {{"FID", (n * 17) % 41}, {"Shape", QStringLiteral("形%1").arg((n * 7) % 13)}});
        QVERIFY(store->addFeatures(added));
        // The store that wrote the features is let go before the same file is opened as a layer.
        store.reset();
        const QString path = layerPath(dir.path());
        auto layer = std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("layer"));
        QVERIFY(layer->isValid());
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), key.isEmpty() ? QStringLiteral("FID") : key);
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        // No data row repeats the opening order, so every sort here must freeze and thaw the
        // table.
        QVERIFY(thawed.wait(10000));
        const QString order = key.isEmpty() ? QStringLiteral("fid") : QStringLiteral("\"%1\"").arg(columnOf(path, key));
        QCOMPARE(fidColumn(model).join(','),
                 sqlite(path, QStringLiteral(
                                  "SELECT group_concat(fid, ',') FROM (SELECT fid FROM attribute ORDER BY %1 %2, fid);")
                                  .arg(order, ascending ? "ASC" : "DESC")));
    }

    void shapefileSortMatchesSqlite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ascending");
        for (const char* name : {"i", "r", "t", "d"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 asc").arg(name))) << QString::fromUtf8(name) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 desc").arg(name))) << QString::fromUtf8(name) << false;
        }
    }
    // Does for a shapefile what sortMatchesSqlite does for a native layer. A shapefile cannot be
    // queried with SQL directly, so a converted copy gives the expected order.
    void shapefileSortMatchesSqlite()
    {
        QFETCH(QString, name);
        QFETCH(bool, ascending);
        QTemporaryDir dir;
        const QString shp = makeShapefile(dir.path(), 200);
        QVERIFY(!shp.isEmpty());
        // The same file read by GDAL into SQLite, ids kept, is the reference.
        const QString db = QDir(dir.path()).filePath("points.sqlite");
        // Without -preserve_fid the copy could number its rows differently, and its ids could not
        // be compared with those of the model.
        KaTest::runTool("ogr2ogr", {"-f", "SQLite", "-preserve_fid", db, shp});
        auto layer = openShapefile(shp, true);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(columnOfName(model, name), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        QVERIFY(thawed.wait(10000));
        // ogc_fid is the id column GDAL creates in SQLite files. It also breaks ties here,
        // ascending in both directions.
        const QString expected =
            sqlite(db, QStringLiteral("SELECT group_concat(ogc_fid, ',') FROM (SELECT ogc_fid FROM points "
                                      "ORDER BY \"%1\" %2, ogc_fid);")
                           .arg(name, ascending ? "ASC" : "DESC"));
        QCOMPARE(fidColumn(model).join(','), expected);
    }

    void sortFromRow500CachesItsWindowFirst()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 1000);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        // Set after the load and before the sort, as when a user has scrolled down and then clicks
        // a header: the sort must read its window from row 500 on.
        model.setCacheStartRow(500);
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(columnOfName(model, "t"), Qt::AscendingOrder);
        // While frozen the rows shown before stay readable from the previous generation.
        QVERIFY(model.data(model.index(0, 0)).isValid());
        QVERIFY(thawed.wait(10000));
        const QList<int> cached = cachedRows(model);
        for (int row = 500; row <= 510; ++row)
            QVERIFY2(cached.contains(row), qPrintable(QString::number(row)));
        // Rows before the start row must not be read for this window.
        QVERIFY(cached.first() >= 500);
    }

    void editsAreUndoable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("stored");
        // The display would round this to 0.123457, so the row shows that an edit stores the value
        // and not its text.
        QTest::newRow("real") << "r" << QVariant(0.1234567) << "real:0.1234567";
        // 2^62 + 1 needs more digits than a double holds. On a detour through one it would lose
        // its last 1 and end in 904 instead of 905.
        QTest::newRow("int64") << "i" << QVariant(qint64((1LL << 62) + 1)) << "integer:4611686018427387905";
        QTest::newRow("empty text is NULL") << "t" << QVariant(QString("")) << "null:NULL";
        QTest::newRow("date") << "d" << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)))
                              << "text:'2024-02-29 13:05:07'";
    }
    // Makes one edit through the model and reads the file itself after the edit, undo, redo and a
    // second undo, so each step must reach the file and not just the table.
    void editsAreUndoable()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        // Start from a real value with more digits than the display shows.
        const qint64 fid = firstFid(path);
        QVERIFY(layer->startEditing());
        QVERIFY(layer->changeFieldValue(fid, layer->fieldIndex("r"), 2.718281828459045));
        QVERIFY(layer->commitChanges(false));
        const QString column = columnOf(path, name);
        // Reads type and value together, so a number stored as text, or an empty text in place of
        // NULL, does not pass. A NULL gives null:NULL, since typeof and quote both return text for
        // it.
        auto cell = [&]() {
            return sqlite(path, QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM attribute WHERE fid = %2;")
                                    .arg(column)
                                    .arg(fid));
        };
        const QString before = cell();
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        // The stack is shared by the whole program, so it is emptied first; the count of 1 below
        // is then this edit alone.
        stack->clear();
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const QModelIndex index = model.index(0, columnOfName(model, name));
        QCOMPARE(model.data(index, Qt::EditRole).isNull(), before.startsWith("null"));
        QVERIFY(model.setData(index, value, Qt::EditRole));
        QCOMPARE(stack->count(), 1);
        QCOMPARE(cell(), stored);
        // Undo must restore every digit: the real field goes back to 2.718281828459045, not to the
        // rounded 2.718282 of the display.
        stack->undo();
        QCOMPARE(cell(), before);
        stack->redo();
        QCOMPARE(cell(), stored);
        stack->undo();
        QCOMPARE(cell(), before);
        // An unchanged value pushes nothing.
        QVERIFY(model.setData(index, model.data(index, Qt::EditRole), Qt::EditRole));
        // The undone command stays on the stack for a redo, so count() would still be 1. The index
        // is 0 after the undo and would move to 1 if the unchanged value had been pushed.
        QCOMPARE(stack->index(), 0);
        stack->clear();
    }

    void readOnlyLayerRefusesEdits()
    {
        QTemporaryDir dir;
        auto layer = openShapefile(makeShapefile(dir.path(), 3), true);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const QModelIndex index = model.index(0, 2);
        QVERIFY(!(model.flags(index) & Qt::ItemIsEditable));
        // The model itself refuses the value, so the protection does not rest on the view heeding
        // the item flags.
        QVERIFY(!model.setData(index, 5, Qt::EditRole));
    }

    // Changes, deletes and adds a feature through the layer alone; the model has to follow by
    // listening to it.
    void commitsFromElsewhereUpdateRows()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 30);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const int iColumn = columnOfName(model, "i");
        const qint64 fid = model.data(model.index(2, 0)).toLongLong();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(layer->startEditing());
        QVERIFY(layer->changeFieldValue(fid, layer->fieldIndex("i"), qint64(777)));
        // Committing with false leaves the layer in edit mode, so the delete and the add below
        // need no new startEditing.
        QVERIFY(layer->commitChanges(false));
        // No event loop runs between the commit and this check, so the row must be updated within
        // the commit itself, and with a single signal.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(model.index(2, iColumn)).toLongLong(), 777);

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Made before the delete, so the two signals awaited further down are counted over the
        // delete and the add together.
        QSignalSpy rows(&model, &KaAttributeTableModel::sigRowsChanged);
        QVERIFY(layer->deleteFeature(fid));
        QVERIFY(layer->commitChanges(false));
        // A delete shifts every later row, so the model resets as a whole instead of reporting a
        // changed cell.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 29);
        QVERIFY(!fidColumn(model).contains(QString::number(fid)));

        KaFeature added(layer->featureDefn());
        added.setField("i", qint64(4242));
        setPoint(added);
        QVERIFY(layer->addFeature(added));
        QVERIFY(layer->commitChanges(false));
        // Added features arrive queued.
        QTRY_COMPARE(rows.count(), 2);
        QCOMPARE(model.rowCount(), 30);
        // After the delete 29 rows fill positions 0 to 28, and the new feature comes last, at row
        // 29.
        QCOMPARE(model.data(model.index(29, iColumn)).toLongLong(), 4242);
    }

    // A mixed layer lists its rows by id, as the table opens on every layer, not in
    // its tree's order, which its own reader gives, whether the table is read from
    // the first row or from further down.
    void mixedLayerListsRowsInIdOrder_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::newRow("from the top") << 0;
        QTest::newRow("from row 4") << 4;
    }
    void mixedLayerListsRowsInIdOrder()
    {
        QFETCH(int, startRow);
        QTemporaryDir dir;
        {
            // The store lives only in this block, so it is closed before the layer opens the file.
            auto store = createLayer(dir.path(), KaWkbTypes::GeometryCollection, tableFields());
            QVERIFY(store);
            qint64 folder = -1;
            QVERIFY(addFolder(*store, QStringLiteral("folder"), -1, -1, &folder));
            const QStringList shapes{QStringLiteral("POINT(1 1)"),
                                     QStringLiteral("LINESTRING(0 0,1 1)"),
                                     QStringLiteral("POLYGON((0 0,1 0,1 1,0 0))"),
                                     QStringLiteral("POINT(2 2)"),
                                     QStringLiteral("POINT(3 3)"),
                                     QStringLiteral("POINT(4 4)")};
            // Each new feature goes first in the root or in the folder: the tree
            // runs against the ids.
            for (int n = 0; n < shapes.size(); ++n) {
                KaFeature f = feature(*store, shapes.at(n), valuesOf(n + 1));
                // Odd n goes into the folder and even n into the root, written as -1, each at
                // position 0. The root thus has the fifth, third and first shapes in that order,
                // and the folder the sixth, fourth and second.
                QVERIFY(store->addFeature(f, n % 2 ? folder : -1, 0));
            }
        }
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("layer"));
        QVERIFY(layer.isValid());
        QStringList treeOrder;
        // A request without conditions returns the features in the provider's own order, which is
        // the tree's.
        KaFeatureIterator it = layer.dataProvider()->features(KaFeatureRequest());
        KaFeature f;
        while (it.next(f))
            treeOrder.append(QString::number(f.FID()));
        QCOMPARE(treeOrder.size(), 6);
        QStringList idOrder = treeOrder;
        // The ids are texts here and must be compared as numbers, or 10 would come before 9.
        std::sort(idOrder.begin(), idOrder.end(),
                  [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
        // Guards the test itself: if the tree happened to run by id, the last comparison would
        // pass without proving anything.
        QVERIFY(treeOrder != idOrder);
        KaAttributeTableModel model(&layer);
        // The model reports its opening order even before it has loaded.
        QCOMPARE(model.sortColumn(), 0);
        QCOMPARE(model.sortOrder(), Qt::AscendingOrder);
        QVERIFY(load(model, startRow));
        waitForListing(model);
        QCOMPARE(fidColumn(model), idOrder);
    }

    void filterShowsOnlyThoseRows()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 20);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const qint64 a = model.data(model.index(3, 0)).toLongLong();
        const qint64 b = model.data(model.index(7, 0)).toLongLong();
        // The ids are handed over in reverse, and both lists are sorted before the comparison, so
        // only which rows are shown counts, not their order. Sorting them as text is enough
        // because both are treated alike.
        model.setFilterFeatureIDs({b, a});
        QCOMPARE(model.rowCount(), 2);
        QStringList ids = fidColumn(model);
        std::sort(ids.begin(), ids.end());
        QStringList expected{QString::number(a), QString::number(b)};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ids, expected);
        // An empty list lifts the filter; it does not mean that no row matches.
        model.setFilterFeatureIDs({});
        QCOMPARE(model.rowCount(), 20);
    }

    void layerDeletedWhileListing()
    {
        QTemporaryDir dir;
        const QString shp = makeShapefile(dir.path(), 3000);
        auto layer = openShapefile(shp, true);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        // The steps of load() are written out without its wait, because the layer must go while
        // the listing may still be running.
        model.setCacheStartRow(0);
        model.startLoading();
        layer.reset();
        // Checked right after the layer is destroyed, with no events run in between, so the model
        // must let go of it during the destruction. Only the id and geometry columns remain.
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 2);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
    }

    // The GUI thread commits while the cache thread lists a sort, as a user drawing or
    // deleting on the map while the table sorts. The table must thaw, and then every
    // row is a stored feature with its own values, none gone and none missing.
    void guiCommitsWhileThreadLists_data()
    {
        QTest::addColumn<bool>("behindLayer");
        QTest::newRow("committed by the layer") << false;
        // As the layer tree deletes: the file is written and the layer asked to repaint.
        QTest::newRow("deleted behind the layer") << true;
    }
    void guiCommitsWhileThreadLists()
    {
        QFETCH(bool, behindLayer);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 4000);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const int iColumn = columnOfName(model, "i");
        const int aColumn = columnOfName(model, "a b");
        QVERIFY(layer->startEditing());
        for (int round = 0; round < 6; ++round) {
            QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
            // Even rounds sort by one column and odd rounds by the other, so no call repeats the
            // sort before it and each one freezes the table. Rounds 0 and 3 run descending.
            model.sort(round % 2 ? iColumn : aColumn, round % 3 ? Qt::AscendingOrder : Qt::DescendingOrder);
            // A value change, a delete and an add, each committed at once; or a delete
            // written behind the layer.
            const qint64 fid = firstFid(path) + round * 7;
            // Counted from the first id, the rounds change features 0, 7, 14 up to 35 and delete
            // 1, 8, 15 up to 36. No round touches a feature that an earlier one deleted, and the
            // first id stays the same.
            const qint64 value = 10 + round;
            QVERIFY(layer->changeFieldValue(fid, layer->fieldIndex("a b"), value));
            QVERIFY(layer->commitChanges(false));
            if (behindLayer) {
                // The delete goes straight to the provider and passes by the layer's editing, so
                // the repaint request is the only call made on the layer for it.
                QVERIFY(qobject_cast<KaLayerDataProvider*>(layer->dataProvider())->deleteFeatures({fid + 1}));
                layer->triggerRepaint(false);
            } else {
                QVERIFY(layer->deleteFeature(fid + 1));
                QVERIFY(layer->commitChanges(false));
                KaFeature added(layer->featureDefn());
                added.setField("a b", qint64(0));
                setPoint(added);
                QVERIFY(layer->addFeature(added));
                QVERIFY(layer->commitChanges(false));
            }
            // An added feature arrives queued, ahead of any thaw still to come.
            QCoreApplication::processEvents();
            // The events just processed may already have brought the thaw, and wait() counts only
            // signals still to come. Without the first check such a round would time out.
            QVERIFY2(!thawed.isEmpty() || thawed.wait(10000), qPrintable(QStringLiteral("round %1").arg(round)));
            QList<qint64> ids = model.featureIds(0, model.rowCount() - 1);
            QCOMPARE(ids.size(), model.rowCount());
            // A position in this list is a row number only while the list is in table order, so
            // the search comes before the sort below.
            const int changedRow = ids.indexOf(fid);
            QVERIFY(changedRow >= 0);
            QCOMPARE(model.data(model.index(changedRow, aColumn)).toLongLong(), value);
            std::sort(ids.begin(), ids.end());
            QStringList listed;
            for (qint64 id : qAsConst(ids))
                listed << QString::number(id);
            // With both sides ordered by id, a missing, deleted or doubled row shows as a
            // difference whatever column the table is sorted by.
            QCOMPARE(listed.join(','), sqlite(path, "SELECT group_concat(fid, ',') FROM (SELECT fid FROM feature "
                                                    "WHERE deleted = 0 ORDER BY fid);"));
            // A few places stand for the whole table. Deletes behind the layer leave at least 3994
            // of the 4000 rows, so row 1999 exists in every round.
            for (int row : {0, 5, 1999, model.rowCount() - 1}) {
                const QVariant id = model.data(model.index(row, 0));
                QVERIFY2(id.isValid(), qPrintable(QString::number(row)));
                const KaFeature stored = layer->feature(id.toLongLong());
                QVERIFY(stored.isValid());
                QCOMPARE(model.data(model.index(row, iColumn)), stored.attribute("i"));
                QCOMPARE(model.data(model.index(row, aColumn)), stored.attribute("a b"));
            }
        }
        // The model is still alive when its layer goes, and must then be empty.
        layer.reset();
        QCOMPARE(model.rowCount(), 0);
    }

    // A value committed while the cache thread holds the rows it read before it: the
    // row shows the committed value, also after the thread caches its page.
    void valueCommittedWhileThreadReadsRowsIsShown()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 100);
        QVERIFY(layer);
        KaAttributeTableModel model(layer.get());
        QVERIFY(load(model));
        const int iColumn = columnOfName(model, "i");
        // Two semaphores put the threads in step: read tells the GUI thread that the cache thread
        // holds rows it has not yet cached, and resume lets the cache thread go on.
        QSemaphore read;
        QSemaphore resume;
        std::atomic<bool> armed{true};
        KaAttributesTestSeam::setPauseBeforeCaching([&]() {
            // The hook may be called for more than one page. exchange returns the old value, so
            // only the first call pauses and later ones pass straight through.
            if (!armed.exchange(false))
                return;
            read.release();
            resume.acquire();
        });
        QSignalSpy thawed(&model, &KaAttributeTableModel::sigFrozenEnd);
        model.sort(columnOfName(model, "t"), Qt::AscendingOrder);
        // This blocks the GUI thread without running events. If the pause never comes, the result
        // is false and the test still goes on to its clean-up.
        const bool paused = read.tryAcquire(1, 10000);
        qint64 fid = -1;
        if (paused) {
            fid = model.featureIds(0, 0).value(0, -1);
            QVERIFY(layer->startEditing());
            // The sort is by t and the change is to i, so the feature keeps its row and row 0 can
            // be checked after the thaw.
            QVERIFY(layer->changeFieldValue(fid, layer->fieldIndex("i"), qint64(777)));
            QVERIFY(layer->commitChanges(false));
        }
        // Released even if the pause timed out: a thread that reaches the hook late then finds the
        // permit waiting and does not block.
        resume.release();
        const bool thawedInTime = thawed.wait(10000);
        // The seam goes before the assertions: a failed one must not leave it to later tests.
        KaAttributesTestSeam::stopCacheThread(model);
        KaAttributesTestSeam::setPauseBeforeCaching(nullptr);
        QVERIFY(paused);
        QVERIFY(thawedInTime);
        // The layer is asked first, so a commit that failed to store the value can be told apart
        // from a row that shows an old one.
        QCOMPARE(layer->feature(fid).attribute("i").toLongLong(), 777);
        QCOMPARE(model.data(model.index(0, iColumn)).toLongLong(), 777);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc
// generates for it is included below.
QTEST_MAIN(TestAttributesTableModel)
#include "tst_attributes_table_model.moc"
