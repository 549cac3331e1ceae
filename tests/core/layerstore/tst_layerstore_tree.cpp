/*
 * Checks the tree of a layer: where nodes go when they are added or moved, how folders nest, and
 * how children are listed by row, by folder and by page. Each test starts on a new temporary layer
 * with the points A to D at the top level, whose parent is written as -1. m_ids ties short names
 * to feature ids, so an order can be compared as text such as A,F,B,C,D. The store answers for the
 * order of children, while the sqlite helper reads or changes the same file beside it. Order keys
 * in the file may have gaps; rows count the children from 0 without any.
 */
#include "KaMultiGeometryFeature.h"
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtAlgorithms>

using namespace LayerstoreTest;

// Folders and the order of nodes in a mixed layer.
class TestLayerstoreTree : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KaLayerSpatialiteDB> m_store;
    // Owned by hand: init() creates it and cleanup() deletes it, after the store that has a file
    // open inside it.
    QTemporaryDir* m_dir = nullptr;
    // Name to feature id. addPoint() fills it for points; a test that adds a folder has to enter
    // it itself, or order() shows a bare number.
    QMap<QString, qint64> m_ids;

    // Adds a point and remembers its id under the name. Parent -1 is the top level and index -1
    // appends. Returns -1 if the store refuses the point, and then m_ids stays as it was. A name
    // used twice keeps only the later id.
    qint64 addPoint(const QString& name, qint64 parent, qint64 index = -1)
    {
        KaFeature f = feature(*m_store, QStringLiteral("POINT (1 1)"));
        if (!m_store->addFeature(f, parent, index))
            return -1;
        m_ids.insert(name, f.FID());
        return f.FID();
    }

    // The children of parent in the store's order, turned back into names by a reverse lookup in
    // m_ids. An id without a name appears as its number, so a stray node shows up in the compared
    // text.
    QString order(qint64 parent)
    {
        QStringList names;
        for (qint64 id : m_store->childIds(parent))
            names << m_ids.key(id, QString::number(id));
        return names.join(QLatin1Char(','));
    }

    // The order keys as they stand in index_data, read past the store. order() cannot tell keys
    // 0,1,2,4 from 0,1,2,3; this can.
    QString keys(qint64 parent)
    {
        return sqlite(layerPath(m_dir->path()),
                      QStringLiteral("SELECT group_concat(index_id, ',') FROM (SELECT index_id FROM index_data WHERE "
                                     "parent_fid = %1 ORDER BY index_id)")
                          .arg(parent));
    }

private slots:
    // Runs before each test function and each data row, so no row sees the moves of the one
    // before. The four points are appended in turn and get the keys 0 to 3.
    void init()
    {
        m_dir = new QTemporaryDir;
        m_store = createLayer(m_dir->path(), 7);
        m_ids.clear();
        QVERIFY(m_store);
        for (const char* name : {"A", "B", "C", "D"})
            QVERIFY(addPoint(QLatin1String(name), -1) > 0);
    }

    // The store goes first, as its file lies in the directory that the next line removes.
    void cleanup()
    {
        m_store.reset();
        delete m_dir;
    }

    void movesNodes_data()
    {
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("keys");

        // A takes the key of D, which is 3, and D is pushed to 4; B and C keep 1 and 2, and
        // nothing fills the 0 that A left.
        QTest::newRow("in front of D") << QStringList{"A"} << "D"
                                       << "B,C,A,D"
                                       << "1,2,3,4";
        // An empty name stands for no reference node. D gets the highest key plus one, 3 + 1 = 4,
        // though it was last already.
        QTest::newRow("to the end") << QStringList{"D"} << ""
                                    << "A,B,C,D"
                                    << "0,1,2,4";
        // The reference node is itself being moved. B and C take the keys from 1 on, and D makes
        // room for two nodes: 3 + 2 = 5.
        QTest::newRow("two before the first of them") << QStringList{"B", "C"} << "B"
                                                      << "A,B,C,D"
                                                      << "0,1,2,5";
    }

    void movesNodes()
    {
        QFETCH(QStringList, moved);
        QFETCH(QString, before);
        QFETCH(QString, order);
        QFETCH(QString, keys);
        QList<qint64> ids;
        for (const QString& name : moved)
            ids << m_ids.value(name);
        QVERIFY(m_store->changeNodeIndex(ids, -1, before.isEmpty() ? -1 : m_ids.value(before)));
        // The fetched variables hide the member functions of the same name, hence this->.
        QCOMPARE(this->order(-1), order);
        QCOMPARE(this->keys(-1), keys);

        // A second store while the first is open (an import's beside the
        // tree's) leaves the keys the first handed out; a new store on the
        // file alone closes the gaps, keeping the order.
        const QString path = layerPath(m_dir->path());
        {
            KaLayerSpatialiteDB second(path);
            QVERIFY(second.isValid());
            QCOMPARE(this->keys(-1), keys);
        }
        // The old store has to be gone before the new one is made: the keys are closed up only
        // when no other store has the file open. A reset with the new store alone would construct
        // it while the old one still lived.
        m_store.reset();
        m_store.reset(new KaLayerSpatialiteDB(path));
        QCOMPARE(this->order(-1), order);
        QCOMPARE(this->keys(-1), QStringLiteral("0,1,2,3"));
    }

    void foldersNestAndRefuseLoops()
    {
        qint64 f = -1, s = -1, g = -1;
        QVERIFY(addFolder(*m_store, QStringLiteral("O'Hara 100%"), -1, 1, &f));
        m_ids.insert(QStringLiteral("F"), f);
        QCOMPARE(order(-1), QStringLiteral("A,F,B,C,D"));
        QVERIFY(addFolder(*m_store, QStringLiteral("S"), f, -1, &s));
        QVERIFY(addFolder(*m_store, QStringLiteral("G"), -1, -1, &g));
        m_ids.insert(QStringLiteral("S"), s);
        m_ids.insert(QStringLiteral("G"), g);
        // Both nodes change parent in one call and keep the order of the list. F now holds S, S
        // holds B and C, and A, F, D and G are left at the top.
        QVERIFY(m_store->changeNodeIndex({m_ids.value("B"), m_ids.value("C")}, s, -1));
        QCOMPARE(order(s), QStringLiteral("B,C"));
        QCOMPARE(order(-1), QStringLiteral("A,F,D,G"));

        QCOMPARE(m_store->featurePath(m_ids.value("C")), (QVector<qint64>{f, s, m_ids.value("C")}));
        QCOMPARE(m_store->featurePath(m_ids.value("A")), QVector<qint64>{m_ids.value("A")});
        QCOMPARE(m_store->childCount(f, false), qint64(1));
        // With true the count goes down through the levels: S, B and C make 3 below F. The top
        // level gives its own four nodes plus those three, 7.
        QCOMPARE(m_store->childCount(f, true), qint64(3));
        QCOMPARE(m_store->childCount(-1, true), qint64(7));
        QCOMPARE(m_store->folderCount(), qint64(3));
        // Only direct sub-folders are listed, so F and G but not S. The caller owns the objects
        // and has to delete them.
        const auto folders = m_store->childrenFolder(-1);
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders.first()->GetName(), QStringLiteral("O'Hara 100%"));
        QCOMPARE(folders.first()->FolderId(), f);
        qDeleteAll(folders);
        KaFolder named;
        QVERIFY(m_store->getFolderNode(&named, f));
        QCOMPARE(named.GetName(), QStringLiteral("O'Hara 100%"));
        QVERIFY(m_store->changeFolderName(s, QStringLiteral("It's \"S\"")));
        const auto inner = m_store->childrenFolder(f);
        QCOMPARE(inner.first()->GetName(), QStringLiteral("It's \"S\""));
        qDeleteAll(inner);

        // Start values that no correct answer has, so an output left unwritten would fail the
        // checks.
        qint64 index = -9, parent = -9;
        QVERIFY(m_store->findFidIndex(index, parent, m_ids.value("C")));
        QCOMPARE(parent, s);
        QCOMPARE(index, qint64(1));
        QVERIFY(!m_store->findFidIndex(index, parent, 9999));
        QCOMPARE(m_store->findNode(1, -1), f);
        QCOMPARE(m_store->findNode(9, -1), qint64(-1));
        // Five are asked for from row 2, but only D and G remain, so the answer is cut short. A
        // negative start or an empty range gives an empty list.
        QCOMPARE(m_store->findNodes(2, 5, -1), (QList<qint64>{m_ids.value("D"), g}));
        QVERIFY(m_store->findNodes(-1, 1, -1).isEmpty());
        QVERIFY(m_store->findNodes(0, 0, -1).isEmpty());

        // A folder never goes below itself; nothing changes and nothing hangs.
        QVERIFY(!m_store->changeNodeIndex({f}, s, -1));
        QVERIFY(!m_store->changeNodeIndex({f}, f, -1));
        // G alone could go there, but the list is refused as a whole because of F; the order below
        // shows that G did not move.
        QVERIFY(!m_store->changeNodeIndex({g, f}, s, -1));
        QCOMPARE(order(-1), QStringLiteral("A,F,D,G"));
        QCOMPARE(order(s), QStringLiteral("B,C"));
        // A reference node that is not a child of the target is refused.
        QVERIFY(!m_store->changeNodeIndex({m_ids.value("A")}, s, m_ids.value("D")));
        QVERIFY(m_store->changeNodeIndex({g}, s, m_ids.value("C")));
        QCOMPARE(order(s), QStringLiteral("B,G,C"));
        QCOMPARE(m_store->childCount(f, true), qint64(4));

        // A file whose tree rows point in a circle still answers.
        sqlite(layerPath(m_dir->path()),
               QStringLiteral("UPDATE index_data SET parent_fid = %1 WHERE fid = %2").arg(s).arg(f));
        // F now lies in S and S in F. A new store is opened on the changed file, and each walk has
        // to end. The limits leave room for a walk that meets its starting node once more: below F
        // are S, B, G and C, so 4 nodes, or 5 with F itself.
        KaLayerSpatialiteDB looped(layerPath(m_dir->path()));
        QVERIFY(looped.featurePath(m_ids.value("C")).size() <= 4);
        QVERIFY(looped.allChildrenId(f).size() <= 5);
        QVERIFY(looped.childCount(f, true) <= 5);
    }

    void folderNodes()
    {
        const QString path = layerPath(m_dir->path());
        const QString rows = QStringLiteral("SELECT COUNT(*) FROM feature");
        const QString before = sqlite(path, rows);
        // Only folders are written as folders.
        KaMultiGeometryFeature notAFolder(1);
        QVERIFY(!m_store->AddFolder(&notAFolder, -1, -1));
        QVERIFY(!m_store->AddFolder(nullptr, -1, -1));
        QCOMPARE(sqlite(path, rows), before);

        KaFolder first;
        first.SetName(QStringLiteral("first"));
        QVERIFY(m_store->AddFolder(&first, -1, 0));
        QVERIFY(first.FolderId() > 0);
        KaFolder last;
        last.SetName(QStringLiteral("last"));
        QVERIFY(m_store->AddFolder(&last, -1, -1));
        // A folder is a row in feature with type 100, and its name is in folder_extent under the
        // same fid.
        QCOMPARE(
            sqlite(path, QStringLiteral("SELECT type, name FROM feature JOIN folder_extent USING (fid) WHERE fid = %1")
                             .arg(first.FolderId())),
            QStringLiteral("100|first"));

        // Keyed by order key, so the map runs in sibling order.
        const QMap<qint64, KaFolder*> folders = m_store->childrenFolder(-1);
        QStringList names;
        for (KaFolder* folder : folders) {
            names << folder->GetName();
            QCOMPARE(folder->FolderType(), KaFolder::E_FOLDER_FOLDER);
            QCOMPARE(folder->folderParentId(), qint64(-1));
            QCOMPARE(folder->childCount(), qint64(0));
        }
        qDeleteAll(folders);
        QCOMPARE(names, (QStringList{"first", "last"}));
        // The objects are deleted by now, but the map still has its keys. The folder added at
        // index 0 took key 0 and moved the points up.
        QCOMPARE(folders.firstKey(), qint64(0));

        KaFolder read;
        QVERIFY(m_store->getFolderNode(&read, last.FolderId()));
        QCOMPARE(read.GetName(), QStringLiteral("last"));
        QCOMPARE(read.FolderId(), last.FolderId());
        QCOMPARE(read.FolderType(), KaFolder::E_FOLDER_FOLDER);
        // An id without a folder row keeps the name.
        KaFolder unknown;
        unknown.SetName(QStringLiteral("kept"));
        // The call succeeds even though nothing was found, so its result does not tell whether the
        // folder exists.
        QVERIFY(m_store->getFolderNode(&unknown, 9999));
        QCOMPARE(unknown.GetName(), QStringLiteral("kept"));
        QVERIFY(!m_store->getFolderNode(nullptr, last.FolderId()));

        // A folder refused by a single-geometry layer gets no id.
        auto point = createLayer(m_dir->path(), 1, KaFeatureDefn(), QStringLiteral("points"));
        QVERIFY(point);
        KaFolder refused;
        QVERIFY(!point->AddFolder(&refused, -1, -1));
        // -100 is the id of a folder object that was never stored; AddFolder() writes the id only
        // on success.
        QCOMPARE(refused.FolderId(), qint64(-100));
    }

    // A folder's sub-folders with their rows among all its children, as the
    // children's order gives them, through gaps in the order keys too.
    void folderRowsFollowChildOrder()
    {
        // Builds the answer the slow way, by walking the children and picking the folders by name.
        // Folders in this test therefore need names that begin with F, and points must not have
        // them. Each entry reads row:name:filled, with 1 for a folder that has children.
        const auto expected = [this](qint64 parent) {
            QStringList rows;
            const QList<qint64> children = m_store->childIds(parent);
            for (int row = 0; row < children.size(); ++row) {
                const QString name = m_ids.key(children.at(row));
                if (name.startsWith(QLatin1Char('F')))
                    rows << QStringLiteral("%1:%2:%3")
                                .arg(row)
                                .arg(name)
                                .arg(m_store->childCount(children.at(row), false) > 0);
            }
            return rows.join(QLatin1Char(' '));
        };
        // The same text from folderRows(), checked on the way against m_ids and against
        // childrenFolderRows(). A disagreement comes back as a message in the string, so the
        // comparison outside fails and shows it. Folders have to be in m_ids before this is
        // called.
        const auto listed = [this](qint64 parent) {
            QStringList rows;
            for (const KaLayerSpatialiteDB::FolderRow& row : m_store->folderRows(parent)) {
                if (m_ids.value(row.name, -1) != row.id)
                    return QStringLiteral("wrong id for ") + row.name;
                rows << QStringLiteral("%1:%2:%3").arg(row.row).arg(row.name).arg(row.filled);
            }
            // The folder objects of the older call agree.
            QSet<qint64> filled;
            const QMap<qint64, KaFolder*> folders = m_store->childrenFolderRows(parent, &filled);
            QStringList again;
            for (auto it = folders.cbegin(); it != folders.cend(); ++it)
                again << QStringLiteral("%1:%2:%3")
                             .arg(it.key())
                             .arg(it.value()->GetName())
                             .arg(filled.contains(it.value()->FolderId()));
            qDeleteAll(folders);
            return again == rows ? rows.join(QLatin1Char(' '))
                                 : QStringLiteral("differs: ") + again.join(QLatin1Char(' '));
        };
        // No folder in the layer at all.
        QCOMPARE(listed(-1), QString());

        qint64 id = -1;
        QVERIFY(addFolder(*m_store, QStringLiteral("F1"), -1, 1, &id));
        m_ids.insert(QStringLiteral("F1"), id);
        QVERIFY(addFolder(*m_store, QStringLiteral("F2"), -1, -1, &id));
        m_ids.insert(QStringLiteral("F2"), id);
        QVERIFY(addPoint(QStringLiteral("E"), m_ids.value("F1")) > 0);
        QVERIFY(addFolder(*m_store, QStringLiteral("F3"), m_ids.value("F1"), -1, &id));
        m_ids.insert(QStringLiteral("F3"), id);
        // The top level is A, F1, B, C, D, F2, so the listing is 1:F1:1 5:F2:0. F1 is filled by E
        // and F3; F2 is empty.
        QCOMPARE(m_store->childIds(-1).size(), 6);
        QCOMPARE(listed(-1), expected(-1));
        QVERIFY(listed(-1).contains(QStringLiteral("F1:1")));
        QVERIFY(listed(-1).contains(QStringLiteral("F2:0")));
        QCOMPARE(listed(m_ids.value("F1")), expected(m_ids.value("F1")));
        QCOMPARE(listed(m_ids.value("F1")), QStringLiteral("1:F3:0"));
        // A folder holding only features, and a layer with folders elsewhere.
        QCOMPARE(listed(m_ids.value("F3")), QString());

        // Deleting rows leaves gaps in the keys; rows close up.
        QVERIFY(m_store->deleteFeatures({m_ids.value("A"), m_ids.value("B")}));
        // F1, C, D and F2 remain, and F1 moves from row 1 to row 0 although its stored key is not
        // 0.
        QVERIFY(m_store->childIds(-1).size() == 4);
        QCOMPARE(listed(-1), expected(-1));
        QVERIFY(listed(-1).startsWith(QStringLiteral("0:F1")));
    }

    // Children are found through an index on (parent_fid, index_id), also in
    // files written before it existed, and can be read a page at a time.
    void childrenByIndexAndPage()
    {
        const QString path = layerPath(m_dir->path());
        // SQLite names the index it would use in the plan, so the text shows whether the lookup
        // avoids a scan with a sort.
        const QString plan =
            QStringLiteral("EXPLAIN QUERY PLAN SELECT fid FROM index_data WHERE parent_fid = 5 ORDER BY index_id;");
        QVERIFY(sqlite(path, plan).contains(QStringLiteral("idx_index_data_parent")));
        // The store is closed before the index is dropped, so that the file is opened afresh; it
        // is the opening that puts the index back.
        m_store.reset();
        sqlite(path, QStringLiteral("DROP INDEX idx_index_data_parent;"));
        QVERIFY(!sqlite(path, plan).contains(QStringLiteral("idx_index_data_parent")));
        m_store.reset(new KaLayerSpatialiteDB(path));
        QVERIFY(m_store->isValid());
        QVERIFY(sqlite(path, plan).contains(QStringLiteral("idx_index_data_parent")));

        qint64 folder = -1;
        QVERIFY(addFolder(*m_store, QStringLiteral("F"), -1, -1, &folder));
        QList<qint64> expected;
        for (int i = 0; i < 25; ++i)
            expected << addPoint(QStringLiteral("p%1").arg(i), folder);
        // Moving the last point to the front makes the wanted order differ from the order of the
        // ids, so a page sorted by fid would fail.
        QVERIFY(m_store->changeNodeIndex({expected.last()}, folder, expected.first()));
        expected.prepend(expected.takeLast());
        QCOMPARE(m_store->childIds(folder), expected);

        QList<qint64> paged;
        // The key goes in as the last one already read and comes back as the last one of the page.
        // Starting at -1 lies before the first key, 0.
        qint64 key = -1;
        int pages = 0;
        for (;;) {
            const QList<qint64> page = m_store->childIdsPage(folder, key, 10, key);
            paged << page;
            ++pages;
            // A short page is the end. The 25 children come as 10, 10 and 5, so 3 pages; with 20
            // it would take a third, empty page to find the end.
            if (page.size() < 10)
                break;
        }
        QCOMPARE(paged, expected);
        QCOMPARE(pages, 3);
        QCOMPARE(m_store->childIdsPage(-1, -1, 2, key).size(), 2);
        QVERIFY(m_store->childIdsPage(folder, -1, 0, key).isEmpty());
    }

    // A layer of type 1 is flat: a parent and an index are accepted and ignored, folders are
    // refused, and childIds() gives the features whatever parent is asked for.
    void singleLayerHasNoTree()
    {
        auto point = createLayer(m_dir->path(), 1, KaFeatureDefn(), QStringLiteral("points"));
        QVERIFY(point);
        KaFeature a = feature(*point, QStringLiteral("POINT (1 1)"));
        QVERIFY(point->addFeature(a, 55, 3));
        QVERIFY(!addFolder(*point, QStringLiteral("x"), -1, -1));
        // One row, the point: the refused folder left nothing behind.
        QCOMPARE(
            sqlite(layerPath(m_dir->path(), QStringLiteral("points")), QStringLiteral("SELECT COUNT(*) FROM feature")),
            QStringLiteral("1"));
        QCOMPARE(point->childIds(123), QList<qint64>{a.FID()});
        QVERIFY(point->childrenFolder(-1).isEmpty());
        QCOMPARE(point->featurePath(a.FID()), QVector<qint64>{a.FID()});
        QVERIFY(point->findNodes(0, 1, -1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreTree)
#include "tst_layerstore_tree.moc"
