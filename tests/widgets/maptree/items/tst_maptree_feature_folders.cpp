/*
 * Builds two small layer files in a temporary folder for each test, shows them in a tree model and
 * compares what the tree says with what plain SQL reads from the same files. Data goes in through
 * the store helpers or by SQL, makeModel() then puts a model over both layers, and the tests act
 * on it through items, the view or undo commands. After an action the tree's rows, the file's rows
 * and often an undo and a redo are compared. The undo stack is shared between tests, so it is
 * emptied before and after each one. Layers must be filled before makeModel(), and items are
 * fetched again from root() after it.
 */
#include "KaCopyItemCommand.h"
#include "KaItemAddCommand.h"
#include "KaItemDelCommand.h"
#include "KaItemRenameCommand.h"
#include "KaMapFeatureItem.h"
#include "KaMessageBoxWatcher.h"
#include "KaRefusedStep.h"
#include "KaMapTreeView.h"
#include "KaSymbol.h"
#include "MapTreeTestUtil.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

using namespace MapTreeTest;

// Feature folders and feature items of mixed layers on real layer files: rows
// read lazily from the store, the bounded item cache, check boxes as show
// flags, renames, moves and copies with their undo, against sqlite3.
class TestMapTreeFeatureFolders : public QObject
{
    Q_OBJECT

private:
    // Owned by hand: init() creates it and cleanup() deletes it once the layers are released,
    // because both layer files live inside.
    QTemporaryDir* m_dir = nullptr;
    std::unique_ptr<KaLayerVectorLayer> m_a;
    std::unique_ptr<KaLayerVectorLayer> m_b;
    // Works on the two layers above, so it has to go before them. cleanup() resets it first, and
    // the order of declaration gives the same result on plain destruction.
    std::unique_ptr<KaMapTreeModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Null when the index is out of range or the root is of another kind, and the tests use the
    // result unchecked. It is therefore valid only after makeModel(), with 0 for layer a and 1 for
    // layer b.
    KaMapFeatureFolderItem* root(int i) const
    {
        return dynamic_cast<KaMapFeatureFolderItem*>(m_model->rootItems().value(i));
    }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // Makes the model over the current layers (after the files are filled).
    void makeModel(bool tested = true)
    {
        // The layer list is set before the model is built and initialized. Its order decides which
        // root is which: m_a becomes root(0) and m_b root(1).
        shownLayers() = {m_a.get(), m_b.get()};
        // A second call replaces the model, as a restart would. Tests that do this take root(0)
        // again and don't go on with items of the earlier model.
        m_model.reset(new KaMapTreeModel);
        m_model->initialize();
        // The tester queries the model on its own account, at construction and at every row
        // change. That would build items and spoil counts such as aliveFeatureItems() == 0, so
        // tests that measure the cache pass false.
        if (tested)
            m_tester.reset(
                new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // Names of a folder's rows as the tree shows them.
    static QString rows(KaMapTreeDataItem* folder)
    {
        // Reading goes through child(), so the call itself builds items for the rows it passes. A
        // row without an item shows as "?", which makes a comparison fail with a readable text
        // instead of a crash.
        QStringList names;
        for (int r = 0; r < folder->childCount(); ++r)
            names << (folder->child(r) ? folder->child(r)->name() : QStringLiteral("?"));
        return names.join(QLatin1Char(','));
    }
    // The same order read by sqlite3 from the file: live children of parent.
    static QString storedRows(KaVectorLayer* layer, qint64 parent)
    {
        // A feature takes its name from the attribute table and a folder from folder_extent, and
        // COALESCE picks whichever exists. The inner query sorts by index_id before the names are
        // joined, so the string has the stored order. Parent -1 is the root of the layer.
        return named(layer, QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT COALESCE(a.ka_name, fe.name) AS n "
                                           "FROM index_data i JOIN feature f ON f.fid = i.fid "
                                           "LEFT JOIN attribute a ON a.fid = i.fid "
                                           "LEFT JOIN folder_extent fe ON fe.fid = i.fid "
                                           "WHERE i.parent_fid = %1 AND f.deleted = 0 ORDER BY i.index_id)")
                                .arg(parent));
    }
    static QString visibleBits(KaVectorLayer* layer, const QString& where)
    {
        // One digit for each feature in name order, 1 when the show bit is set. With a1 hidden and
        // a2 and b shown the result is "011". The inner join leaves out folders, which have no
        // attribute row, and group_concat skips a NULL status, so such a feature gives no digit at
        // all.
        return named(layer,
                     QStringLiteral("SELECT group_concat(v, '') FROM (SELECT (status & 1073741824) != 0 AS v "
                                    "FROM feature f JOIN attribute a ON a.fid = f.fid WHERE %1 ORDER BY a.ka_name)")
                         .arg(where));
    }
    QModelIndex indexOf(KaMapTreeDataItem* item) { return m_model->indexFromItem(item); }
    // The file's column of the name field.
    static QString nameColumn(KaVectorLayer* layer)
    {
        // The attribute table names its columns by number, and the number is the field's mapping:
        // 2 gives field_2. Fields marked as deleted stay in attribute_field, so the condition is
        // needed to find the live one.
        return QStringLiteral("field_")
               + sql(layer, QStringLiteral(
                                "SELECT mapping FROM attribute_field WHERE name = 'ka_name' AND NOT field_deleted"));
    }
    // sqlite3 with a.ka_name standing for the name column.
    static QString named(KaVectorLayer* layer, QString statement)
    {
        // A plain text replacement over the whole statement, so the word must not occur in it with
        // another meaning. nameColumn() calls sql() directly for this reason: its own query needs
        // the literal 'ka_name', and going through here would also recurse without end.
        return sql(layer, statement.replace(QStringLiteral("ka_name"), nameColumn(layer)));
    }

private slots:
    void initTestCase()
    {
        initializeOnce();
        registerRoots(2);
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        m_a = createMixedLayer(m_dir->path(), QStringLiteral("a"));
        m_b = createMixedLayer(m_dir->path(), QStringLiteral("b"));
        // Qt Test skips the test function when init() fails, so the tests can use both layers
        // without checking them again.
        QVERIFY(m_a && m_b);
        stack()->clear();
    }

    void cleanup()
    {
        // The order matters. Commands on the stack can hold items of the model, so they go first.
        // The tester watches the model, the model reads the layers, and the layers keep their
        // files open in the folder, so each is released before the thing it depends on.
        stack()->clear();
        m_tester.reset();
        m_model.reset();
        m_a.reset();
        m_b.reset();
        delete m_dir;
        // deleteLater() requests wait for an event loop that may not run between two tests.
        // Sending them here keeps leftovers of one test out of the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void rowsAreReadLazilyAndFolderRowsSurviveGaps()
    {
        // Ten points, then a folder, then more points; deleting some points
        // before the folder leaves gaps in the order keys.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 10));
        // The root now reads p0 to p9 in rows 0 to 9, F in row 10, and q0 to q4 in rows 11 to 15
        // once the later points are added.
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(folder > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("inner"), folder) > 0);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("q"), 5));
        KaLayerDataProvider* store = storeOf(m_a.get());
        // Positions 2, 3 and 4 are p2, p3 and p4. Deleting them leaves 16 - 3 = 13 rows, while the
        // order keys of the others keep a hole where they stood.
        QList<qint64> first = store->GetSpatialiteDb()->childIds(-1).mid(2, 3);
        QVERIFY(store->deleteFeatures(QSet<qint64>(first.cbegin(), first.cend())));
        makeModel(false);

        KaMapFeatureFolderItem* top = root(0);
        // The number of rows is known before a single item exists, and fetchMore() announces rows
        // without building items either. Items appear only when child() asks for one.
        QCOMPARE(top->childCount(), 13);
        QCOMPARE(top->aliveFeatureItems(), 0);
        m_model->fetchMore(indexOf(top));
        QCOMPARE(top->aliveFeatureItems(), 0);
        // The folder stood at row 10 of 16; three rows above it went.
        QCOMPARE(top->childType(7), E_KA_TREE_ITEM_FEATURE_FOLDER);
        QCOMPARE(top->child(7)->name(), QStringLiteral("F"));
        // From here on items are built. Row numbers and order keys differ below the gap, so this
        // comparison fails if a row is looked up by its key as though it were a row number.
        QCOMPARE(rows(top), storedRows(m_a.get(), -1));
        QCOMPARE(rows(top->child(7)), QStringLiteral("inner"));
        // The rows are p0, p1, p5, p6 and so on, so row 3 is p6, a point beyond the gap.
        QCOMPARE(top->child(3)->type(), E_KA_TREE_ITEM_POINT_FEATURE);
        QCOMPARE(top->child(3)->mimeType(), QStringLiteral("application/x-kalmora-treeitem-pointfeature"));
    }

    void rowsReadInAnyOrderMatchTheFile()
    {
        // Gaps in the order keys, rows reached forwards, backwards and by jumps.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 700));
        KaLayerDataProvider* store = storeOf(m_a.get());
        QSet<qint64> gone;
        const QList<qint64> ids = store->GetSpatialiteDb()->childIds(-1);
        // Takes positions 0, 7, 14 up to 693, which is 100 of the 700 points. The very first row
        // is among them, so the keys of the remaining 600 rows don't start where they used to.
        for (int i = 0; i < ids.size(); i += 7)
            gone.insert(ids.at(i));
        QVERIFY(store->deleteFeatures(gone));
        makeModel(false);
        const QStringList expected = storedRows(m_a.get(), -1).split(QLatin1Char(','));
        KaMapFeatureFolderItem* top = root(0);
        QCOMPARE(top->childCount(), expected.size());
        QList<int> order;
        // First every row from the last to the first, the opposite of the order in which keys
        // grow.
        for (int r = expected.size() - 1; r >= 0; --r)
            order << r;
        // Then jumps between both ends and the middle. With 600 rows, r = 97 adds rows 97, 502 and
        // 347. A position remembered from the previous read is of no help here, so a wrong
        // shortcut from it would show up as a wrong name.
        for (int r = 0; r < expected.size(); r += 97)
            order << r << expected.size() - 1 - r << expected.size() / 2 + (r % 50);
        for (int r : order) {
            KaMapTreeDataItem* item = top->child(r);
            QVERIFY(item);
            QCOMPARE(item->name(), expected.at(r));
        }
    }

    void cacheKeepsAtMost500AndReachesUnopenedFolders()
    {
        // With F put in at row 5 the root has 10001 rows: p4 is row 4, p5 is row 6 and p9999 is
        // row 10000. G lies inside F and holds the point called deep.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 10000));
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"), -1, 5);
        const qint64 inner = addFolderTo(m_a.get(), QStringLiteral("G"), folder);
        const qint64 deep = addPoint(m_a.get(), QStringLiteral("deep"), inner);
        QVERIFY(deep > 0);
        makeModel(false);

        QTreeView view;
        view.setModel(m_model.get());
        view.resize(300, 400);
        view.show();
        // The view asks for row contents when it paints, so the counts below mean nothing until
        // the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        KaMapFeatureFolderItem* top = root(0);
        view.expand(indexOf(top));
        QCoreApplication::processEvents();
        // Only the rows on screen have items.
        QVERIFY2(top->aliveFeatureItems() > 0 && top->aliveFeatureItems() < 100,
                 qPrintable(QString::number(top->aliveFeatureItems())));
        // Step 0 is the top and step 59 exactly the maximum, so the 60 stops cover the whole list
        // and pass far more rows than the cache may hold.
        for (int step = 0; step < 60; ++step) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * step / 59);
            // Painting may evict items; those nobody holds go at the next turn.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(top->aliveFeatureItems() <= KaMapFeatureFolderItem::kCacheCapacity,
                     qPrintable(QString::number(top->aliveFeatureItems())));
        }
        // A row whose item was let go is built again on request. The last row is p9999 and not
        // p10000 because F takes one of the rows.
        QCOMPARE(top->child(10000)->name(), QStringLiteral("p9999"));
        QCOMPARE(top->child(0)->name(), QStringLiteral("p0"));
        // These reads can push other items out as well, and those are freed only when events run,
        // so the count is taken after a turn of the loop.
        QCoreApplication::processEvents();
        QVERIFY(top->aliveFeatureItems() <= KaMapFeatureFolderItem::kCacheCapacity);

        // A feature two folders down, never expanded, found by its path.
        QVector<qint64> path = top->path();
        // The store gives the way from the layer down to the feature, and the root's own path goes
        // in front of it. Looking it up makes the model open F and G by itself, as the view has
        // expanded neither.
        path += storeOf(m_a.get())->featurePath(deep);
        KaMapTreeDataItem* found = m_model->item(path);
        QVERIFY(found);
        QCOMPARE(found->name(), QStringLiteral("deep"));
        QCOMPARE(found->parent()->name(), QStringLiteral("G"));
    }

    void checkBoxesAreShowFlags()
    {
        // F becomes row 0 with a1 and a2 inside, and b becomes row 1. New features start out
        // shown, so the root begins as fully checked.
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(addPoint(m_a.get(), QStringLiteral("a1"), folder) > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("a2"), folder) > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("b"), -1) > 0);
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        KaMapTreeDataItem* f = top->child(0);
        m_model->fetchMore(indexOf(f));
        QCOMPARE(top->checkState(), Qt::Checked);

        // One feature off: its bit goes, the folder and the root are partial.
        QVERIFY(m_model->setData(indexOf(f->child(0)), Qt::Unchecked, Qt::CheckStateRole));
        // The digits stand for a1, a2 and b. Only a1 lost its bit, so F has one of two shown and
        // the root two of three.
        QCOMPARE(visibleBits(m_a.get(), QStringLiteral("1")), QStringLiteral("011"));
        QCOMPARE(f->checkState(), Qt::PartiallyChecked);
        QCOMPARE(top->checkState(), Qt::PartiallyChecked);

        // The folder off: every feature below it.
        QVERIFY(m_model->setData(indexOf(f), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(visibleBits(m_a.get(), QStringLiteral("1")), QStringLiteral("001"));
        QCOMPARE(f->child(1)->checkState(), Qt::Unchecked);
        QCOMPARE(top->checkState(), Qt::PartiallyChecked);

        // The root on: all of them, items included.
        QVERIFY(m_model->setData(indexOf(top), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(visibleBits(m_a.get(), QStringLiteral("1")), QStringLiteral("111"));
        QCOMPARE(f->checkState(), Qt::Checked);
        QCOMPARE(f->child(0)->checkState(), Qt::Checked);

        // A new model (a restart) reads the same states.
        QVERIFY(m_model->setData(indexOf(top->child(1)), Qt::Unchecked, Qt::CheckStateRole));
        makeModel();
        QCOMPARE(root(0)->checkState(), Qt::PartiallyChecked);
        m_model->fetchMore(indexOf(root(0)));
        QCOMPARE(root(0)->child(0)->checkState(), Qt::Checked);
        QCOMPARE(root(0)->child(1)->checkState(), Qt::Unchecked);
    }

    // Sub-folders before and after they are shown: whether they expand comes
    // without loading them; their boxes, once shown, follow the live features
    // of their whole subtree as sqlite3 counts them.
    void subFolderRowsMatchTheirSubtrees_data()
    {
        // The names refer to the tree E (empty), F with f1 and G, G with g1 and g2, and a point
        // called top beside the folders. offNames lose the show bit, deletedNames are marked as
        // deleted and nullNames get a NULL status. The last column removes the index of hidden
        // nodes.
        QTest::addColumn<QString>("offNames");
        QTest::addColumn<QString>("deletedNames");
        QTest::addColumn<QString>("nullNames");
        QTest::addColumn<bool>("dropIndex");
        QTest::newRow("all on") << QString() << QString() << QString() << false;
        QTest::newRow("one deep feature off") << QStringLiteral("g2") << QString() << QString() << false;
        QTest::newRow("every feature off") << QStringLiteral("f1,g1,g2,G") << QString() << QString() << false;
        // The hidden g2 no longer counts once it is deleted. Of F's subtree f1, G and g1 are live
        // and shown, so the box is full.
        QTest::newRow("the only off feature deleted")
            << QStringLiteral("g2") << QStringLiteral("g2") << QString() << false;
        QTest::newRow("empty folder off") << QStringLiteral("E") << QString() << QString() << false;
        // Deleting G alone doesn't take g1 and g2 out of the count. f1, g1 and g2 are live, g1 is
        // hidden, so two of three are shown and F is partial.
        QTest::newRow("deleted folder keeps counting its features")
            << QStringLiteral("g1") << QStringLiteral("G") << QString() << false;
        QTest::newRow("all on, first child deleted") << QString() << QStringLiteral("f1") << QString() << false;
        QTest::newRow("all on, only grandchildren live") << QString() << QStringLiteral("f1,G") << QString() << false;
        QTest::newRow("all on, everything below deleted")
            << QString() << QStringLiteral("f1,G,g1,g2") << QString() << false;
        // F's box looks only at its own subtree, so hiding top must leave it full.
        QTest::newRow("only a feature outside the folders off")
            << QStringLiteral("top") << QString() << QString() << false;
        QTest::newRow("a NULL flag is hidden") << QString() << QString() << QStringLiteral("g2") << false;
        QTest::newRow("index of hidden nodes dropped by another program")
            << QString() << QString() << QString() << true;
        QTest::newRow("index dropped, one deep feature off") << QStringLiteral("g2") << QString() << QString() << true;
    }

    void subFolderRowsMatchTheirSubtrees()
    {
        QFETCH(QString, offNames);
        QFETCH(QString, deletedNames);
        QFETCH(QString, nullNames);
        QFETCH(bool, dropIndex);
        // The order of creation gives the rows that check() relies on: E is row 0, F is row 1 and
        // top comes last.
        const qint64 e = addFolderTo(m_a.get(), QStringLiteral("E"));
        const qint64 f = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(e > 0 && f > 0 && addPoint(m_a.get(), QStringLiteral("f1"), f) > 0);
        const qint64 g = addFolderTo(m_a.get(), QStringLiteral("G"), f);
        // Without a valid G there is no parent to add to, so g1 becomes -1 and the next check
        // stops the test.
        const qint64 g1 = g > 0 ? addPoint(m_a.get(), QStringLiteral("g1"), g) : -1;
        QVERIFY(g1 > 0 && addPoint(m_a.get(), QStringLiteral("g2"), g) > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("top")) > 0);
        // Turns a list of names into SQL literals: f1,G becomes 'f1','G'.
        auto quoted = [](const QString& list) {
            return QStringLiteral("'%1'").arg(list.split(QLatin1Char(',')).join(QStringLiteral("','")));
        };
        // Finds nodes by name, whether they are features or folders. The left joins are needed
        // because a folder has no attribute row and a feature has no folder_extent row, and an
        // inner join would drop one of the two kinds.
        const QString nodes =
            QStringLiteral("SELECT f.fid FROM feature f LEFT JOIN attribute a ON a.fid = f.fid "
                           "LEFT JOIN folder_extent fe ON fe.fid = f.fid WHERE COALESCE(a.ka_name, fe.name) IN (%1)");
        // Clears the show bit alone and leaves the other status bits as they are.
        named(m_a.get(), QStringLiteral("UPDATE feature SET status = status & ~1073741824 WHERE fid IN (%1)")
                             .arg(nodes.arg(quoted(offNames))));
        named(m_a.get(),
              QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid IN (%1)").arg(nodes.arg(quoted(deletedNames))));
        named(m_a.get(),
              QStringLiteral("UPDATE feature SET status = NULL WHERE fid IN (%1)").arg(nodes.arg(quoted(nullNames))));
        // The statements above bypass the store, so it has to read the file again before a model
        // is put on top.
        storeOf(m_a.get())->reloadDB();
        // Opening keeps the index of hidden nodes in the file; without it
        // (another program dropped it) the answers stay the same.
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ka_feature_hidden'")),
                 QStringLiteral("CREATE INDEX ka_feature_hidden ON feature(fid) WHERE deleted = 0 AND "
                                "ifnull(status & 1073741824, 0) = 0"));
        // Comes after reloadDB(), since opening the file keeps the index in it. Dropped any
        // earlier, it could be back by the time the boxes are read.
        if (dropIndex)
            sql(m_a.get(), QStringLiteral("DROP INDEX ka_feature_hidden"));
        // The oracle: a folder with live nodes below is checked when all of
        // them are visible, unchecked when none is; an empty one shows its own bit.
        auto expected = [this](qint64 folder) {
            // The recursion follows index_data without looking at deleted, so it also passes
            // through deleted folders. UNION drops repeated ids, which ends the walk even if nodes
            // referred to each other in a circle. The answer has the form total|live|shown: with
            // g2 hidden F gives 4|4|3 and is partial.
            const QString counts =
                sql(m_a.get(),
                    QStringLiteral("WITH RECURSIVE t(fid) AS (SELECT fid FROM index_data WHERE parent_fid = %1 UNION "
                                   "SELECT i.fid FROM index_data i JOIN t ON i.parent_fid = t.fid) SELECT COUNT(*), "
                                   "SUM(f.deleted = 0), SUM(f.deleted = 0 AND (f.status & 1073741824) != 0) FROM t "
                                   "JOIN feature f ON f.fid = t.fid")
                        .arg(folder));
            const QStringList n = counts.split(QLatin1Char('|'));
            // Nothing at all below, not even deleted nodes: only then does the folder's own bit
            // decide. That is the case of E, also in the row that switches E off.
            if (n.value(0).toInt() == 0)
                return sql(m_a.get(),
                           QStringLiteral("SELECT (status & 1073741824) != 0 FROM feature WHERE fid = %1").arg(folder))
                               == QLatin1String("1")
                           ? Qt::Checked
                           : Qt::Unchecked;
            const int live = n.value(1).toInt();
            const int on = n.value(2).toInt();
            // None shown is tested first, so a subtree in which every node is deleted counts as
            // unchecked, although 0 shown equals 0 live. A NULL status makes the comparison NULL,
            // which SUM passes over: the node counts as live but not as shown.
            return on == 0 ? Qt::Unchecked : (on == live ? Qt::Checked : Qt::PartiallyChecked);
        };
        // Builds a new model on each call, so what an earlier model had worked out can't leak into
        // the answers. What the store itself remembers does stay, and that is what the later calls
        // put to the test.
        auto check = [&] {
            makeModel();
            KaMapFeatureFolderItem* top = root(0);
            m_model->fetchMore(indexOf(top));
            const int rowE = 0;
            const int rowF = 1;
            QCOMPARE(top->childType(rowF), E_KA_TREE_ITEM_FEATURE_FOLDER);
            // No data row puts anything into E, so it must not offer to expand.
            QVERIFY(!m_model->hasChildren(m_model->index(rowE, 0, indexOf(top))));
            QVERIFY(m_model->hasChildren(m_model->index(rowF, 0, indexOf(top))));
            QVERIFY(m_model->flags(m_model->index(rowF, 0, indexOf(top))) & Qt::ItemIsUserCheckable);
            QCOMPARE(m_model->data(m_model->index(rowE, 0, indexOf(top)), Qt::CheckStateRole).toInt(),
                     int(expected(e)));
            QCOMPARE(m_model->data(m_model->index(rowF, 0, indexOf(top)), Qt::CheckStateRole).toInt(),
                     int(expected(f)));
            KaMapTreeDataItem* folderF = top->child(rowF);
            m_model->fetchMore(indexOf(folderF));
            KaMapTreeDataItem* folderG = folderF->child(1);
            QVERIFY(folderG);
            QCOMPARE(folderG->name(), QStringLiteral("G"));
            QCOMPARE(folderG->checkState(), expected(g));
        };
        check();
        // QVERIFY and QCOMPARE inside a lambda leave only the lambda. Without this test a failure
        // in check() would be followed by the remaining steps and their misleading messages.
        if (QTest::currentTestFailed())
            return;
        // What was learnt from the file holds only until it is written: by
        // another program, then on the store's own connection.
        sql(m_a.get(), QStringLiteral("UPDATE feature SET status = status & ~1073741824 WHERE fid = %1").arg(g1));
        check();
        if (QTest::currentTestFailed())
            return;
        // Shows g1 again through the store. Where all was hidden before, F's subtree now has one
        // shown node of four, so the box becomes partial. Starting from a single hidden g1 it
        // returns to full.
        QVERIFY(storeOf(m_a.get())->setFeatureShowFlags(g1, 1073741824));
        check();
    }

    void featureKinds()
    {
        // Types 1, 2 and 3 have kinds of their own, while other numbers such as 0 and 100 fall
        // back to the general feature kind.
        QCOMPARE(KaMapFeatureItem::kindOfFeatureType(1), E_KA_TREE_ITEM_POINT_FEATURE);
        QCOMPARE(KaMapFeatureItem::kindOfFeatureType(2), E_KA_TREE_ITEM_LINE_FEATURE);
        QCOMPARE(KaMapFeatureItem::kindOfFeatureType(3), E_KA_TREE_ITEM_POLYGON_FEATURE);
        // Never the placeholder's kind, which the folder's removals skip.
        QCOMPARE(KaMapFeatureItem::kindOfFeatureType(0), E_KA_TREE_ITEM_FEATURE);
        QCOMPARE(KaMapFeatureItem::kindOfFeatureType(100), E_KA_TREE_ITEM_FEATURE);
        // An item outside a folder has no store to ask. It still has to answer with the general
        // kind, an empty name and no drops.
        KaMapFeatureItem unparented(qint64(7));
        QCOMPARE(unparented.type(), E_KA_TREE_ITEM_FEATURE);
        QVERIFY(unparented.name().isEmpty());
        QVERIFY(!(unparented.flags() & Qt::ItemIsDropEnabled));

        KaSymbolItem symbol(3, QStringLiteral("s"), nullptr, nullptr, nullptr);
        QCOMPARE(symbol.type(), E_KA_TREE_ITEM_SYMBOL);
        QVERIFY(symbol.icon().isNull());
        // The test keeps ownership of the symbol, and the item gets a bare pointer to it. The
        // pointer is withdrawn below, before the symbol is destroyed.
        std::unique_ptr<KaSymbol> marker(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
        symbol.setSymbol(marker.get());
        QVERIFY(!symbol.icon().isNull());
        // Taking the symbol away isn't the same as never having had one: the item has no icon at
        // first, but after setSymbol(nullptr) it still has one.
        symbol.setSymbol(nullptr);
        QVERIFY(!symbol.icon().isNull());
    }

    void storedFlagsGiveTheBoxes()
    {
        const qint64 on = addPoint(m_a.get(), QStringLiteral("on"));
        const qint64 off = addPoint(m_a.get(), QStringLiteral("off"));
        // 1073741827 is the show bit plus 3, and the other feature gets 3 alone. Both have the
        // same low bits, so a box that merely tested for a status other than zero would be wrong
        // for the second one.
        sql(m_a.get(), QStringLiteral("UPDATE feature SET status = 1073741827 WHERE fid = %1").arg(on));
        sql(m_a.get(), QStringLiteral("UPDATE feature SET status = 3 WHERE fid = %1").arg(off));
        storeOf(m_a.get())->reloadDB();
        makeModel();
        QCOMPARE(root(0)->child(0)->checkState(), Qt::Checked);
        QCOMPARE(root(0)->child(1)->checkState(), Qt::Unchecked);
        QCOMPARE(root(0)->checkState(), Qt::PartiallyChecked);
    }

    void renamesReachTheFileAndUndo()
    {
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        const qint64 point = addPoint(m_a.get(), QStringLiteral("old"));
        QVERIFY(folder > 0 && point > 0);
        // Editing is switched on before the renames are pushed, as in the test of refused renames.
        QVERIFY(m_a->startEditing());
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        KaMapTreeDataItem* feature = top->child(1);
        // push() runs the command at once, so the tree and the file can be compared on the next
        // lines. The old name is passed along for the undo. The new name lies outside ASCII and
        // must come back from the file unchanged.
        stack()->push(new KaItemRenameCommand(feature, QStringLiteral("新名字"), feature->name(), nullptr));
        QCOMPARE(feature->name(), QStringLiteral("新名字"));
        QCOMPARE(named(m_a.get(), QStringLiteral("SELECT ka_name FROM attribute WHERE fid=%1").arg(point)),
                 QStringLiteral("新名字"));
        // A folder's name is stored in folder_extent and a feature's in the attribute table, so
        // both kinds are renamed to cover both ways of writing.
        stack()->push(new KaItemRenameCommand(top->child(0), QStringLiteral("G"), QStringLiteral("F"), nullptr));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT name FROM folder_extent WHERE fid=%1").arg(folder)),
                 QStringLiteral("G"));
        // Undo goes backwards: first the folder gets F back, then the point gets old.
        stack()->undo();
        stack()->undo();
        QCOMPARE(named(m_a.get(), QStringLiteral("SELECT ka_name FROM attribute WHERE fid=%1").arg(point)),
                 QStringLiteral("old"));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT name FROM folder_extent WHERE fid=%1").arg(folder)),
                 QStringLiteral("F"));
        QCOMPARE(rows(top), QStringLiteral("F,old"));
    }

    // A rename of a feature or a folder, its undo or its redo, refused by the
    // layer file (moved away while open): one box names the layer and why,
    // the tree and the file keep the name the file holds, and a refused undo
    // or redo keeps its step, to be tried again once the file is back.
    void refusedRenamesKeepTheName_data()
    {
        // Row 0 is the folder and row 1 the feature. An empty step means that the first rename is
        // refused, otherwise the step is the word with which the message begins.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("step");
        for (int row : {0, 1}) {
            const char* kind = row == 0 ? "folder" : "feature";
            QTest::addRow("%s, rename", kind) << row << QString();
            QTest::addRow("%s, undo", kind) << row << QStringLiteral("Undoing");
            QTest::addRow("%s, redo", kind) << row << QStringLiteral("Redoing");
        }
    }

    void refusedRenamesKeepTheName()
    {
        QFETCH(int, row);
        QFETCH(QString, step);
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        const qint64 point = addPoint(m_a.get(), QStringLiteral("old"));
        QVERIFY(folder > 0 && point > 0);
        QVERIFY(m_a->startEditing());
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        KaMapTreeDataItem* item = top->child(row);
        const QString oldName = item->name();
        // Reads the name from the table that belongs to the row's kind. It is called only when the
        // file is back in its place.
        const auto stored = [&] {
            return row == 0 ? sql(m_a.get(), QStringLiteral("SELECT name FROM folder_extent WHERE fid=%1").arg(folder))
                            : named(m_a.get(), QStringLiteral("SELECT ka_name FROM attribute WHERE fid=%1").arg(point));
        };
        const QString path = m_a->dataProvider()->dataSourceUri();
        // The common end of the messages. In front of it comes either "The new name" or the step
        // with the command's text, as in: Undoing "renamed".
        const QString told = QStringLiteral("could not be written to \"a\": the file is no longer on disk.");
        if (step.isEmpty()) {
            QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
            // The watcher has to exist before the push, or it could miss the box. The comparison
            // below waits for the text, and because it compares the whole list it also fails on a
            // second box.
            KaTest::MessageBoxWatcher boxes;
            stack()->push(new KaItemRenameCommand(item, QStringLiteral("新名字"), oldName, nullptr));
            // A rename that was never carried out leaves nothing to undo, so the stack stays
            // empty.
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(item->name(), oldName);
            QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("The new name ") + told});
            QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
            QCOMPARE(stored(), oldName);
            return;
        }
        stack()->push(new KaItemRenameCommand(item, QStringLiteral("新名字"), oldName, nullptr));
        QCOMPARE(stack()->count(), 1);
        const bool undoing = step == QLatin1String("Undoing");
        // A redo needs a step that has been undone, so the rename is taken back while the file is
        // still there.
        if (!undoing)
            stack()->undo();
        // The name in the file at the moment of the refusal: the new one when the undo is refused,
        // the old one when the redo is. Tree and file must still have it afterwards.
        const QString held = undoing ? QStringLiteral("新名字") : oldName;
        QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
        {
            KaTest::MessageBoxWatcher boxes;
            if (undoing)
                stack()->undo();
            else
                stack()->redo();
            // The index counts the steps in effect. A refused undo leaves it at 1 and a refused
            // redo at 0, so the same call can be made again.
            QCOMPARE(stack()->index(), undoing ? 1 : 0);
            QCOMPARE(item->name(), held);
            QTRY_COMPARE(boxes.texts, QStringList{step + QStringLiteral(" \"renamed\" ") + told});
        }
        QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
        QCOMPARE(stored(), held);
        // Tried again with the file back, the step goes through.
        if (undoing)
            stack()->undo();
        else
            stack()->redo();
        QCOMPARE(stack()->index(), undoing ? 0 : 1);
        QCOMPARE(item->name(), undoing ? oldName : QStringLiteral("新名字"));
        QCOMPARE(stored(), item->name());
    }

    // A new folder, a move or a copy within a layer file that the file
    // refuses (moved away while open): one box names the layer and why, the
    // tree and the file keep the rows the file holds; a refused new folder
    // leaves no step, a refused undo or redo keeps its step, which goes
    // through once the file is back.
    void refusedTreeStepsKeepTheRows_data()
    {
        // Makes seven rows: the refused first change for the new folder only, then undo and redo
        // for each of the three commands.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        QTest::addRow("new folder, change") << "new folder" << QString();
        for (const char* command : {"new folder", "cut", "copy"}) {
            QTest::addRow("%s, undo", command) << command << QStringLiteral("Undoing");
            QTest::addRow("%s, redo", command) << command << QStringLiteral("Redoing");
        }
    }

    void refusedTreeStepsKeepTheRows()
    {
        QFETCH(QString, command);
        QFETCH(QString, step);
        // The root reads p0, p1, p2, F, so below row 0 is the point to move or copy and row 3 the
        // folder that receives it.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 3));
        QVERIFY(addFolderTo(m_a.get(), QStringLiteral("F")) > 0);
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        // Puts the tree's rows, the file's rows and the number of live nodes into one string, at
        // the start p0,p1,p2,F|p0,p1,p2,F|4. The count catches what the root's rows can't show,
        // such as a copy left behind inside F.
        const auto state = [&]() {
            return rows(top) + '|' + storedRows(m_a.get(), -1) + '|'
                   + sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE NOT deleted"));
        };
        const QString path = m_a->dataProvider()->dataSourceUri();
        // The new folder goes in at row 1. For the other two p0 goes into F, and cut() leaves its
        // row in place until paste(), so child(3) is still F when the target is looked up.
        const auto change = [&]() {
            if (command == "new folder") {
                stack()->push(new KaItemAddCommand(top, 1, {new KaMapFeatureFolderItem(-1, QStringLiteral("G"))}));
                return true;
            }
            const QModelIndexList moved{indexOf(top->child(0))};
            return (command == "cut" ? view.cut(moved) : view.copy(moved)) && view.paste({indexOf(top->child(3))});
        };
        QString box;
        KaTest::checkRefusedStep(
            stack(), step, [&]() { QVERIFY(change()); },
            [&](bool away) { return away ? QFile::rename(path, path + ".away") : QFile::rename(path + ".away", path); },
            state, &box);
        // The checks made inside the lambdas don't end this function by themselves, and box would
        // not be worth comparing after a failure.
        if (QTest::currentTestFailed())
            return;
        // A new folder refused is told in the words of the folder that refused it.
        if (!step.isEmpty())
            QVERIFY2(box.startsWith(QStringLiteral("%1 \"%2\" ").arg(step, stack()->text(0))), qPrintable(box));
        QVERIFY2(box.endsWith(QStringLiteral("could not be written to \"a\": the file is no longer on disk.")),
                 qPrintable(box));
        QCOMPARE(rows(top), storedRows(m_a.get(), -1));
    }

    void movesWithinALayerAndUndo()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 6));
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(addPoint(m_a.get(), QStringLiteral("in"), folder) > 0);
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        const QString before = rows(top);
        const QString deleted = sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted"));

        // p1 and p4 into F; then p5 in front of p0 within the root.
        QVERIFY(view.cut({indexOf(top->child(1)), indexOf(top->child(4))}));
        QVERIFY(view.paste({indexOf(top->child(6))}));
        QCOMPARE(rows(top), QStringLiteral("p0,p2,p3,p5,F"));
        QCOMPARE(rows(top->child(4)), QStringLiteral("in,p1,p4"));
        QCOMPARE(storedRows(m_a.get(), folder), rows(top->child(4)));
        QCOMPARE(storedRows(m_a.get(), -1), rows(top));
        QVERIFY(view.cut({indexOf(top->child(3))}));
        // Pasting on a feature, unlike pasting on a folder, places the rows straight after it. p5
        // therefore lands in row 1, between p0 and p2.
        QVERIFY(view.paste({indexOf(top->child(0))}));
        QCOMPARE(rows(top), QStringLiteral("p0,p5,p2,p3,F"));
        QCOMPARE(storedRows(m_a.get(), -1), rows(top));
        // Moves soft-delete nothing.
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted")), deleted);

        // Each cut with its paste is one step, so two undos lead back to the start, with in alone
        // in F again.
        stack()->undo();
        stack()->undo();
        QCOMPARE(rows(top), before);
        QCOMPARE(storedRows(m_a.get(), -1), before);
        QCOMPARE(storedRows(m_a.get(), folder), QStringLiteral("in"));
        stack()->redo();
        stack()->redo();
        QCOMPARE(rows(top), QStringLiteral("p0,p5,p2,p3,F"));
        QCOMPARE(storedRows(m_a.get(), -1), rows(top));
        QCOMPARE(storedRows(m_a.get(), folder), rows(top->child(4)));
    }

    // Features cut or copied in the tree arrive in the order they were
    // selected, in the tree and in the file.
    void pastedFeaturesKeepTheSelectionOrder_data()
    {
        // The numbers are rows of the root and not ids, in the order of selection. The point
        // called in is already in the folder, so the pasted features come after it.
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("cut, top down") << QList<int>{1, 3, 4} << true << "in,p1,p3,p4";
        QTest::newRow("cut, bottom up") << QList<int>{4, 1} << true << "in,p4,p1";
        QTest::newRow("copy, mixed order") << QList<int>{3, 0, 5} << false << "in,p3,p0,p5";
    }
    void pastedFeaturesKeepTheSelectionOrder()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, cut);
        QFETCH(QString, pasted);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 6));
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(addPoint(m_a.get(), QStringLiteral("in"), folder) > 0);
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        // Held as a pointer because its row changes: after cutting three points above it F moves
        // from row 6 to row 3.
        KaMapTreeDataItem* into = top->child(6);
        QModelIndexList indexes;
        for (int row : selected)
            indexes << indexOf(top->child(row));
        QVERIFY(cut ? view.cut(indexes) : view.copy(indexes));
        QVERIFY(view.paste({indexOf(into)}));
        QCOMPARE(rows(into), pasted);
        QCOMPARE(storedRows(m_a.get(), folder), pasted);
        stack()->undo();
        QCOMPARE(rows(into), QStringLiteral("in"));
        QCOMPARE(storedRows(m_a.get(), folder), QStringLiteral("in"));
        stack()->redo();
        QCOMPARE(storedRows(m_a.get(), folder), pasted);
    }

    void movesBetweenLayersCopyAndSoftDeleteInOneStep()
    {
        // Layer a has a0, a1, a2 and F with f0 and f1, and layer b has b0 and b1.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("a"), 3));
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(addPoints(m_a.get(), QStringLiteral("f"), 2, folder));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("b"), 2));
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* a = root(0);
        KaMapFeatureFolderItem* b = root(1);
        m_model->fetchMore(indexOf(a));
        const int steps = stack()->count();

        // a1 and the folder F (with its two features) into b after b0.
        QVERIFY(view.cut({indexOf(a->child(1)), indexOf(a->child(3))}));
        QVERIFY(view.paste({indexOf(b->child(0))}));
        // The copies into b and the deletion in a form a single step. Two steps would let one undo
        // leave the features in both layers.
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(rows(a), QStringLiteral("a0,a2"));
        QCOMPARE(storedRows(m_a.get(), -1), rows(a));
        QCOMPARE(rows(b), storedRows(m_b.get(), -1));
        // b0, b1, a1 and F. The rows are checked for presence and for b0 in front, and their exact
        // order is taken from the file.
        QCOMPARE(rows(b).split(',').size(), 4);
        QVERIFY(rows(b).startsWith(QStringLiteral("b0,")));
        QVERIFY(rows(b).contains(QStringLiteral("a1")) && rows(b).contains(QStringLiteral("F")));
        // Counts the contents of the folder too: b0, b1, a1, F, f0 and f1. On the other side a1,
        // F, f0 and f1 make the four deleted nodes.
        QCOMPARE(sql(m_b.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")), QStringLiteral("6"));
        // The source keeps its rows, soft deleted.
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")), QStringLiteral("4"));

        // The first round undoes the original move and the second undoes a redo, which must leave
        // the same state behind. Undo has to revive the nodes in a, with no deleted ones left, and
        // give F its two features back.
        for (int round = 0; round < 2; ++round) {
            stack()->undo();
            QCOMPARE(rows(a), QStringLiteral("a0,a1,a2,F"));
            QCOMPARE(storedRows(m_a.get(), -1), rows(a));
            QCOMPARE(storedRows(m_a.get(), folder), QStringLiteral("f0,f1"));
            QCOMPARE(rows(b), QStringLiteral("b0,b1"));
            QCOMPARE(storedRows(m_b.get(), -1), rows(b));
            QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted")), QStringLiteral("0"));
            stack()->redo();
            QCOMPARE(rows(a), QStringLiteral("a0,a2"));
            QCOMPARE(storedRows(m_b.get(), -1), rows(b));
            QCOMPARE(sql(m_b.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")),
                     QStringLiteral("6"));
        }
    }

    void refusedUndoOrRedoOfAMoveKeepsItsStep_data()
    {
        QTest::addColumn<bool>("undoing");
        // The layer whose file is moved away while open: "a" the source, "b" the target.
        QTest::addColumn<QString>("refusing");
        QTest::newRow("undo, source refuses") << true << "a";
        QTest::newRow("undo, target refuses") << true << "b";
        QTest::newRow("redo, source refuses") << false << "a";
        QTest::newRow("redo, target refuses") << false << "b";
    }

    // An undo or redo of a move between two layer files that one of them
    // refuses leaves both files and the tree as they were (no feature in
    // neither file, none in both), keeps its step to be tried again and says
    // so in one box naming the layer.
    void refusedUndoOrRedoOfAMoveKeepsItsStep()
    {
        QFETCH(bool, undoing);
        QFETCH(QString, refusing);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("a"), 3));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("b"), 2));
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* a = root(0);
        KaMapFeatureFolderItem* b = root(1);
        m_model->fetchMore(indexOf(a));
        // Covers both trees and both files at once, so a feature lost from both layers or present
        // in both changes the string.
        const auto state = [&] {
            return QStringList{rows(a), storedRows(m_a.get(), -1), rows(b), storedRows(m_b.get(), -1)}.join('|');
        };
        const QString beforeMove = state();
        QVERIFY(view.cut({indexOf(a->child(1))}));
        QVERIFY(view.paste({indexOf(b->child(0))}));
        const QString afterMove = state();
        QVERIFY(afterMove != beforeMove);
        const int moved = stack()->index();
        // For a redo the move is first taken back while both files are there. held is then the
        // state in which the refusal has to leave everything.
        if (!undoing)
            stack()->undo();
        const QString held = state();
        // Both sides of the choice are the members themselves, so the expression refers to one of
        // them and doesn't try to copy the unique_ptr.
        const QString path = (refusing == QLatin1String("a") ? m_a : m_b)->dataProvider()->dataSourceUri();
        QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
        {
            KaTest::MessageBoxWatcher boxes;
            if (undoing)
                stack()->undo();
            else
                stack()->redo();
            QCOMPARE(stack()->index(), undoing ? moved : moved - 1);
            QTRY_COMPARE(boxes.texts.size(), 1);
            const QString told =
                QStringLiteral("%1 \"cut\" could not be written to \"%2\": the file is no longer on disk.")
                    .arg(undoing ? QStringLiteral("Undoing") : QStringLiteral("Redoing"), refusing);
            QCOMPARE(boxes.texts.first(), told);
        }
        QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
        // Compared once the file is back, since both files are read. The layer that could have
        // written must not have kept its half of the step.
        QCOMPARE(state(), held);
        // Tried again with the file back, the step goes through.
        if (undoing)
            stack()->undo();
        else
            stack()->redo();
        QCOMPARE(stack()->index(), undoing ? moved - 1 : moved);
        QCOMPARE(state(), undoing ? beforeMove : afterMove);
    }

    void copyDropInTheSameFolder()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 2));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        // The caller owns the mime data that a model returns, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(m_model->mimeData({indexOf(top->child(0))}));
        // Row 2 is the end of the list, behind p1. The copy keeps its name, so p0 appears twice.
        QVERIFY(m_model->dropMimeData(data.get(), Qt::CopyAction, 2, 0, indexOf(top)));
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p0"));
        QCOMPARE(storedRows(m_a.get(), -1), rows(top));
        QCOMPARE(stack()->command(stack()->count() - 1)->text(), QStringLiteral("copy"));
        stack()->undo();
        QCOMPARE(rows(top), QStringLiteral("p0,p1"));
        QCOMPARE(storedRows(m_a.get(), -1), rows(top));
        stack()->redo();
        QCOMPARE(storedRows(m_a.get(), -1), QStringLiteral("p0,p1,p0"));
    }

    void failedCopyLeavesStoreAndRowsAsTheyWere()
    {
        // The second item, a folder copied into itself, fails: the first copy
        // is taken back and the rows the model announced are gone again.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 2));
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        QVERIFY(addPoint(m_a.get(), QStringLiteral("in"), folder) > 0);
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        // F is row 2, behind p0 and p1. Dropping the selection into F means that p0 could be
        // copied but F can't go into itself.
        KaMapTreeDataItem* f = top->child(2);
        std::unique_ptr<QMimeData> data(m_model->mimeData({indexOf(top->child(0)), indexOf(f)}));
        const QString live = sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0"));
        const int steps = stack()->count();
        QVERIFY(!m_model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, indexOf(f)));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")), live);
        QCOMPARE(f->childCount(), 1);
        // The folder and the model are asked separately, since rows announced to the views and not
        // withdrawn would show up only in the model's count.
        QCOMPARE(m_model->rowCount(indexOf(f)), 1);
        QCOMPARE(rows(f), QStringLiteral("in"));
        QCOMPARE(stack()->count(), steps);
    }

    void takingAFolderIsSoftAndUndoRestoresEveryFeature()
    {
        // Eight nodes in all: x, F, G, f0 to f2, g0 and g1. Deleting F leaves x as the only live
        // one, so the contents of G, two levels down, must be marked too.
        QVERIFY(addPoint(m_a.get(), QStringLiteral("x")) > 0);
        const qint64 folder = addFolderTo(m_a.get(), QStringLiteral("F"));
        const qint64 inner = addFolderTo(m_a.get(), QStringLiteral("G"), folder);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("f"), 3, folder));
        QVERIFY(addPoints(m_a.get(), QStringLiteral("g"), 2, inner));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        stack()->push(new KaItemDelCommand(top->child(1), nullptr));
        QCOMPARE(rows(top), QStringLiteral("x"));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")), QStringLiteral("1"));
        stack()->undo();
        QCOMPARE(rows(top), QStringLiteral("x,F"));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")), QStringLiteral("8"));
        // G comes first because it was added to F before the points.
        QCOMPARE(storedRows(m_a.get(), folder), QStringLiteral("G,f0,f1,f2"));
        QCOMPARE(storedRows(m_a.get(), inner), QStringLiteral("g0,g1"));
    }

    void takingEvictedRowsDeletesEveryNode()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 1200));
        makeModel(false);
        KaMapFeatureFolderItem* top = root(0);
        // Asks for more items than the cache keeps, so many rows have been built and let go by the
        // time of the delete.
        for (int r = 0; r < 1200; ++r)
            QVERIFY(top->child(r));
        QCoreApplication::processEvents();
        QVERIFY(top->aliveFeatureItems() <= KaMapFeatureFolderItem::kCacheCapacity);
        // Rows 100..899: most of them no longer have items.
        stack()->push(new KaItemDelCommand(top, 100, 800, nullptr));
        QCOMPARE(top->childCount(), 400);
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QStringLiteral("800"));
        // Looks for a live point numbered 100 to 899, the number being the name without its first
        // letter. min() gives NULL when there is none, which arrives as an empty string. A count
        // alone wouldn't notice that the wrong 800 went.
        QCOMPARE(named(m_a.get(),
                       QStringLiteral("SELECT min(a.ka_name) FROM feature f JOIN attribute a ON a.fid = f.fid "
                                      "WHERE deleted = 0 AND CAST(substr(a.ka_name, 2) AS INT) BETWEEN 100 AND 899")),
                 QString());
        stack()->undo();
        QCOMPARE(top->childCount(), 1200);
        // Both ends of the restored run and the row after it, to catch a run put back one row off.
        QCOMPARE(top->child(100)->name(), QStringLiteral("p100"));
        QCOMPARE(top->child(899)->name(), QStringLiteral("p899"));
        QCOMPARE(top->child(900)->name(), QStringLiteral("p900"));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")), QStringLiteral("0"));
    }

    // The user's undo comes after the event loop has run, when items the
    // cache let go of are freed: the deleted rows must still be there.
    void undoAfterEventsRestoresRowsPastTheCache_data()
    {
        // The first row taken and how many: a run in the middle, the whole list, and the end of
        // it.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::newRow("800 of 1200") << 100 << 800;
        QTest::newRow("all 1200") << 0 << 1200;
        QTest::newRow("last 200") << 1000 << 200;
    }
    void undoAfterEventsRestoresRowsPastTheCache()
    {
        QFETCH(int, row);
        QFETCH(int, count);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 1200));
        makeModel(false);
        KaMapFeatureFolderItem* top = root(0);
        const QString before = storedRows(m_a.get(), -1);
        stack()->push(new KaItemDelCommand(top, row, count, nullptr));
        QCoreApplication::processEvents();
        QCOMPARE(top->childCount(), 1200 - count);
        stack()->undo();
        QCoreApplication::processEvents();
        QCOMPARE(top->childCount(), 1200);
        QCOMPARE(rows(top), before);
        QCOMPARE(storedRows(m_a.get(), -1), before);
        stack()->redo();
        QCoreApplication::processEvents();
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QString::number(count));
        // The command goes while its rows are deleted, so it also has to let go of what it holds
        // for them, and the events that follow carry out pending frees.
        stack()->clear();
        QCoreApplication::processEvents();
    }

    // Rows deleted here and there, as a selection in the tree, come back to
    // their places; the other rows keep their stored order keys.
    void undoOfScatteredRowsKeepsTheOthersKeys()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 700));
        makeModel(false);
        KaMapFeatureFolderItem* top = root(0);
        const QString before = storedRows(m_a.get(), -1);
        // Lists the key of each root node as fid:key in the order of fid, so one string shows
        // whether any key was renumbered.
        const QString keys =
            QStringLiteral("SELECT group_concat(fid || ':' || index_id, ',') FROM (SELECT fid, index_id "
                           "FROM index_data WHERE parent_fid = -1 ORDER BY fid)");
        const QString keysBefore = sql(m_a.get(), keys);
        auto* batch = new QUndoCommand;
        // Runs from the bottom up, because the commands are carried out one after another and a
        // removal shifts the rows below it. Odd rows lose one row and even rows two: 50 times 1
        // and 50 times 2 make the 150 rows missing below. The batch owns its commands, and the
        // stack owns the batch.
        for (int row = 693; row >= 0; row -= 7)
            new KaItemDelCommand(top, row, row % 2 ? 1 : 2, batch);
        stack()->push(batch);
        QCoreApplication::processEvents();
        QCOMPARE(top->childCount(), 700 - 150);
        stack()->undo();
        QCoreApplication::processEvents();
        QCOMPARE(rows(top), before);
        QCOMPARE(storedRows(m_a.get(), -1), before);
        QCOMPARE(sql(m_a.get(), keys), keysBefore);
    }

    // A delete of many runs of rows at once, as the tree's delete of a
    // selection makes it: the store rows go in one transaction and come back
    // to their places with their keys, rows built before keep their items,
    // every row read between the runs' notices is the right one (the model
    // tester compares the rows around each run).
    void runsOfRowsComeBackInPlace_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("runs"); // first+count,...
        QTest::addColumn<int>("built");    // rows built before, from the top
        QTest::addColumn<bool>("folder");  // a sub-folder at row 3
        QTest::newRow("every 7th, none built") << 700 << QString() << 0 << false;
        QTest::newRow("every 7th, the top built") << 700 << QString() << 120 << false;
        QTest::newRow("one stretch past the cache") << 1200 << QStringLiteral("100+800") << 0 << false;
        QTest::newRow("first and last rows") << 50 << QStringLiteral("0+3,10+1,47+3") << 50 << false;
        QTest::newRow("around a sub-folder") << 60 << QStringLiteral("0+3,4+20,40+5") << 10 << true;
        QTest::newRow("a sub-folder among them") << 60 << QStringLiteral("1+5,30+2") << 0 << true;
    }
    void runsOfRowsComeBackInPlace()
    {
        QFETCH(int, points);
        QFETCH(QString, runs);
        QFETCH(int, built);
        QFETCH(bool, folder);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), points));
        if (folder) {
            const qint64 f = addFolderTo(m_a.get(), QStringLiteral("F"), -1, 3);
            QVERIFY(addPoints(m_a.get(), QStringLiteral("in"), 2, f));
        }
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(indexOf(top));
        QVector<QPair<int, int>> taken;
        if (runs.isEmpty()) {
            // The empty list stands for a run at every seventh row, one row long at even rows and
            // two at odd ones: 0+1, 7+2, 14+1 and so on.
            for (int row = 0; row < top->childCount(); row += 7)
                taken.append(qMakePair(row, 1 + row % 2));
        }
        // Splits 4+20 into first row 4 and count 20. Empty parts are skipped, so the list made
        // above gets no extra run.
        for (const QString& run : runs.split(QLatin1Char(','), Qt::SkipEmptyParts))
            taken.append(
                qMakePair(run.section(QLatin1Char('+'), 0, 0).toInt(), run.section(QLatin1Char('+'), 1).toInt()));
        int gone = 0;
        QSet<QString> goneNames;
        for (const auto& run : taken) {
            gone += run.second;
            for (int r = run.first; r < run.first + run.second; ++r)
                goneNames.insert(top->child(r)->name());
        }
        const QString before = storedRows(m_a.get(), -1);
        // The expected rows are the file's order without the names taken. This works because names
        // within the root are unique here.
        QStringList after;
        for (const QString& name : before.split(QLatin1Char(','))) {
            if (!goneNames.contains(name))
                after << name;
        }
        // Keeps the pointers of the first rows, so that the identity of the items can be compared
        // after the undo and not just their names.
        QVector<KaMapTreeDataItem*> items;
        for (int r = 0; r < built; ++r)
            items.append(top->child(r));
        const QString keys =
            QStringLiteral("SELECT group_concat(fid || ':' || index_id, ',') FROM (SELECT fid, index_id "
                           "FROM index_data ORDER BY fid)");
        const QString keysBefore = sql(m_a.get(), keys);
        const QString deleted = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1");
        const QString deletedBefore = sql(m_a.get(), deleted);
        // All runs are given in the numbering before the delete, from the top down: 47+3 means the
        // last three of 50 rows even though 0+3 goes too. This differs from a batch of single
        // commands, where each sees the rows left by the one before.
        stack()->push(new KaItemDelCommand(top, taken));
        QCOMPARE(top->childCount(), points + (folder ? 1 : 0) - gone);
        QCOMPARE(rows(top), after.join(QLatin1Char(',')));
        QCOMPARE(storedRows(m_a.get(), -1), after.join(QLatin1Char(',')));
        QCoreApplication::processEvents();
        stack()->undo();
        QCoreApplication::processEvents();
        QCOMPARE(top->childCount(), points + (folder ? 1 : 0));
        QCOMPARE(rows(top), before);
        QCOMPARE(storedRows(m_a.get(), -1), before);
        // Covers the whole layer, so the keys inside a sub-folder that was deleted and restored
        // count as well.
        QCOMPARE(sql(m_a.get(), keys), keysBefore);
        QCOMPARE(sql(m_a.get(), deleted), deletedBefore);
        // The command held the items of the rows it took: they are the rows' items again.
        for (const auto& run : taken) {
            // Only rows below built have a known item to compare. With 10 built and the run 4+20,
            // rows 4 to 9 are checked.
            for (int r = run.first; r < std::min(built, run.first + run.second); ++r)
                QCOMPARE(top->child(r), items.at(r));
        }
        stack()->redo();
        QCOMPARE(rows(top), after.join(QLatin1Char(',')));
        QCOMPARE(storedRows(m_a.get(), -1), after.join(QLatin1Char(',')));
        stack()->clear();
        QCoreApplication::processEvents();
    }

    void placeholdersAreNeverEvicted()
    {
        // A move leaves a placeholder; reading more rows than the cache holds
        // must not push it out, or the view's removal of the source row would
        // delete the feature that now stands in it.
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 800));
        makeModel(false);
        KaMapFeatureFolderItem* top = root(0);
        std::unique_ptr<QMimeData> data(m_model->mimeData({indexOf(top->child(0))}));
        // Row 800 is the end of the list. Afterwards the root has 801 rows for a moment: the
        // placeholder in row 0, p1 to p799, and p0 in row 800.
        QVERIFY(m_model->dropMimeData(data.get(), Qt::MoveAction, 800, 0, indexOf(top)));
        QCOMPARE(top->childType(0), E_KA_TREE_ITEM_NONE);
        for (int r = 1; r <= 800; ++r)
            QVERIFY(top->child(r));
        QCOMPARE(top->child(800)->name(), QStringLiteral("p0"));
        QCOMPARE(top->child(1)->name(), QStringLiteral("p1"));
        // Does what a view does after a drag with MoveAction: it removes the source row. Only the
        // placeholder may go, so nothing is marked as deleted and p0 ends up in row 799.
        QVERIFY(m_model->removeRows(0, 1, indexOf(top)));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")), QStringLiteral("0"));
        QCOMPARE(top->child(0)->name(), QStringLiteral("p1"));
        QCOMPARE(top->child(799)->name(), QStringLiteral("p0"));
    }

    void fieldMismatchAsksFirst()
    {
        KaFieldDefn extra(QStringLiteral("extra"), KaFieldString);
        QVERIFY(
            storeOf(m_a.get())->addFeatureDefn(fields({extra, KaFieldDefn(QStringLiteral("more"), KaFieldInteger)})));
        QVERIFY(addPoint(m_a.get(), QStringLiteral("p")) > 0);
        makeModel();
        KaMapFeatureFolderItem* a = root(0);
        KaMapFeatureFolderItem* b = root(1);
        // Counts the fields of the first layer that the second lacks, so the direction matters: a
        // has two more than b, while b has none that a lacks. Without a first provider the answer
        // is -1.
        QCOMPARE(KaMapFeatureFolderItem::checkLayerField(m_a->dataProvider(), m_b->dataProvider()), 2);
        QCOMPARE(KaMapFeatureFolderItem::checkLayerField(m_b->dataProvider(), m_a->dataProvider()), 0);
        QCOMPARE(KaMapFeatureFolderItem::checkLayerField(nullptr, m_a->dataProvider()), -1);
        std::unique_ptr<QMimeData> data(m_model->mimeData({indexOf(a->child(0))}));
        QString asked;
        // Set up before the drop, which waits inside the dialog until somebody answers. The
        // handler collects the texts and then declines.
        whenModal([&asked](QDialog* box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                asked += label->text();
            box->reject();
        });
        QVERIFY(!m_model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, indexOf(b)));
        QVERIFY2(asked.contains(QStringLiteral("有2个字段不匹配")), qPrintable(asked));
        QCOMPARE(b->childCount(), 0);
        // Counts deleted rows too, so a copy that was written and then taken back would also be
        // noticed. Declining has to come before the first write.
        QCOMPARE(sql(m_b.get(), QStringLiteral("SELECT count(*) FROM feature")), QStringLiteral("0"));
    }
};

// The class is declared in a source file, so its moc output is included below, where the class is
// already known.
QTEST_MAIN(TestMapTreeFeatureFolders)
#include "tst_maptree_feature_folders.moc"
