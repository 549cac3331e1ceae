/*
 * Exercises a layer provider on real layer files: each test creates providers in its own temporary
 * directory, changes the node tree, styles, show flags or name field through them, then checks the
 * outcome through return values, provider queries or SQL run on the file. The SQL reads happen
 * while the provider is still open, so a change has to be committed by the time its call returns.
 * Expected ids are literal numbers in many places; they hold because folders and features draw
 * from one id sequence in creation order, so adding a setup step shifts them.
 */
#include "KaFolder.h"
#include "KaLabelSettingsContent.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "ProviderTestUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace LayerstoreTest;
using namespace ProviderTest;

namespace
{
// The tree of a mixed layer as the file holds it: "parent:child,child;..."
// for live nodes in order.
QString treeOf(const QString& path)
{
    // Only children are filtered by deleted = 0, and a parent gets a group only while it has a
    // live child. An empty folder therefore shows up just as a child of its own parent, and a
    // removed folder's group disappears only if its children are gone too. The root, parent -1,
    // sorts first.
    return sqlite(path,
                  QStringLiteral("SELECT i.parent_fid || ':' || group_concat(i.fid, ',') FROM "
                                 "(SELECT i.* FROM index_data i JOIN feature f ON f.fid = i.fid WHERE f.deleted = 0 "
                                 "ORDER BY i.parent_fid, i.index_id) i GROUP BY i.parent_fid ORDER BY i.parent_fid;"))
        .replace(QLatin1Char('\n'), QLatin1Char(';'));
}

// Appends POINT (x 0) under parentId, -1 being the root, and returns the id that addFeature wrote
// onto the feature, or -1 if the store refused it. Several callers ignore the result, so a failed
// insert surfaces later as a wrong tree.
qint64 addPoint(KaLayerDataProvider& provider, qint64 parentId, double x)
{
    KaFeature f = featureOf(provider.featureDefn(), QStringLiteral("POINT (%1 0)").arg(x));
    if (!provider.GetSpatialiteDb()->addFeature(f, parentId, -1))
        return -1;
    return f.FID();
}
}

// Tree, style and show-flag operations of the native provider, checked on
// the file with sqlite3.
class TestProviderTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KaTest::resetProgramDir(); }

    // Folder a (id 1) holds features 2, 3, 4; folder b (id 5) is empty;
    // feature 6 sits at the root.
    void operations_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("tree");
        // The starting tree: the root holds 1, 5 and 6, folder 1 holds 2, 3 and 4, and folder 5
        // has no group because it is empty.
        QTest::newRow("start") << 0 << "-1:1,5,6;1:2,3,4";
        QTest::newRow("move first in folder") << 1 << "-1:1,5,6;1:4,2,3";
        QTest::newRow("move past the end") << 2 << "-1:1,5,6;1:3,4,2";
        QTest::newRow("move into other folder") << 3 << "-1:1,5,6;1:2,4;5:3";
        // Folder 1 is still listed at the root but loses its group, since all its children moved
        // to 5.
        QTest::newRow("move range") << 4 << "-1:1,5,6;5:2,3,4";
        QTest::newRow("remove folder") << 5 << "-1:5,6";
        QTest::newRow("remove range") << 6 << "-1:1,5,6;1:2";
        QTest::newRow("insert at position") << 7 << "-1:1,5,6;1:2,7,3,4";
        QTest::newRow("index list holding -1") << 8 << "-1:1,5,6;1:2,3,4";
        QTest::newRow("append under a feature") << 9 << "-1:1,5,6;1:2,3,4";
        QTest::newRow("folder into itself") << 10 << "-1:1,5,6;1:2,3,4";
        QTest::newRow("folder below itself") << 11 << "-1:1,5,6;1:2,3,4";
        QTest::newRow("copy folder") << 12 << "-1:1,5,6,7;1:2,3,4;7:8,9,10";
    }

    void operations()
    {
        QFETCH(int, operation);
        QFETCH(QString, tree);
        // Declared before the provider so that it is destroyed after it: the layer file is closed
        // before its directory is deleted.
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 7);
        QVERIFY(provider);
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        qint64 a = -1;
        qint64 b = -1;
        // Creation order fixes the ids the data rows rely on: a gets 1, its points 2 to 4, b gets
        // 5 and the root point 6.
        QVERIFY(addFolder(*store, QStringLiteral("a"), -1, -1, &a));
        for (int i = 0; i < 3; ++i)
            addPoint(*provider, a, i);
        QVERIFY(addFolder(*store, QStringLiteral("b"), -1, -1, &b));
        addPoint(*provider, -1, 9);
        // Folders have rows in feature as well, so this is 6 here: two folders and four points,
        // none deleted yet.
        const qint64 filesBefore =
            sqlite(layerPath(dir.path()), QStringLiteral("SELECT count(*) FROM feature;")).toLongLong();
        bool ok = true;
        switch (operation) {
        case 1:
            ok = provider->moveNode(4, 0, a);
            break;
        case 2:
            // Position -1 means the end, so 2,3,4 becomes 3,4,2.
            ok = provider->moveNode(2, -1, a);
            break;
        case 3:
            ok = provider->moveNode(3, 0, b);
            break;
        case 4:
            ok = provider->moveNodes(a, 0, 3, b, 0);
            break;
        case 5:
            ok = provider->removeNode(a);
            break;
        case 6:
            // Takes out positions 1 and 2 of folder a, which are features 3 and 4, and leaves 2.
            ok = provider->removesNode(1, 2, a);
            break;
        case 7: {
            KaMultiGeometryFeature f(featureOf(provider->featureDefn(), QStringLiteral("POINT (5 5)")));
            // The id is read only after the insert succeeded; 7 is the next one after the six
            // nodes of the setup.
            ok = provider->insertNode(&f, a, 1) && f.FID() == 7;
            break;
        }
        case 8:
            // Feature 2 alone could be moved to b, but the -1 beside it must make the whole list
            // fail. A partly applied move would show as 5:2 in the tree.
            ok = !provider->changeNodeIndex({2, -1}, b, -1);
            break;
        case 9: {
            KaMultiGeometryFeature f(featureOf(provider->featureDefn(), QStringLiteral("POINT (5 5)")));
            // Node 2 is a point, and only a folder can be a parent.
            ok = !provider->appendNode(&f, 2);
            break;
        }
        case 10:
            ok = provider->copy(a, provider.get(), a, 0) == -1;
            break;
        case 11: {
            qint64 inner = -1;
            QVERIFY(addFolder(*store, QStringLiteral("inner"), a, -1, &inner));
            // Two refusals in one case: folder a into its own descendant, and the whole layer into
            // itself. Removing inner afterwards brings the live tree back to the start, which the
            // expected row and the count below depend on.
            ok = provider->copy(a, provider.get(), inner, 0) == -1 && provider->copy(-1, provider.get(), -1, 0) == -1
                 && provider->removeNode(inner);
            break;
        }
        case 12:
            // The copied folder takes id 7 and its points 8, 9 and 10, in their original order.
            ok = provider->copy(a, provider.get(), -1, -1) == 7;
            break;
        default:
            break;
        }
        QVERIFY(ok);
        QCOMPARE(treeOf(layerPath(dir.path())), tree);
        // For the refused operations the tree is not enough: treeOf starts from index_data, so a
        // feature row left behind without an index entry would not appear there. Counting live
        // rows catches it, and in case 11 it also leaves out the removed inner folder.
        if (operation >= 8 && operation <= 11)
            QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;"))
                         .toLongLong(),
                     filesBefore);
    }

    // A whole point layer copied into a mixed layer becomes one folder named
    // after it, with every live feature in order and the point layer's style.
    void copyWholeLayerIntoMixed()
    {
        QTemporaryDir dir;
        // The second argument selects the layer kind: 1 for points, 2 for lines and 7 for mixed.
        auto points = createProvider(dir.path(), 1, KaFeatureDefn(), QStringLiteral("points"));
        auto mixed = createProvider(dir.path(), 7, KaFeatureDefn(), QStringLiteral("mixed"));
        QVERIFY(points && mixed);
        points->setLayerName(QStringLiteral("我的点"));
        points->updateSymbolStyle(KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::Point));
        QVERIFY(points->updateLabelStyle(*KaStyleConfig::instance()->defaultFeatureLabelContent(KaWkbTypes::Point)));
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i)
            ids.append(addPoint(*points, -1, i));
        // takeAt both drops id 2 from the list and hands it to the deletion, so the point at x = 1
        // must be missing from the copy.
        QVERIFY(points->deleteFeatures({ids.takeAt(1)}));
        addFolder(*mixed->GetSpatialiteDb(), QStringLiteral("existing"), -1, -1);

        const qint64 folder = points->copy(-1, mixed.get(), -1, 0);
        QVERIFY(folder > 0);
        const QString target = layerPath(dir.path(), QStringLiteral("mixed"));
        QCOMPARE(sqlite(target, QStringLiteral("SELECT name FROM folder_extent WHERE fid = %1;").arg(folder)),
                 QStringLiteral("我的点"));
        // The copied folder is expected after "existing" even though 0 was passed as position. Its
        // points follow it with consecutive ids, because the folder is created before its
        // contents.
        QCOMPARE(treeOf(target),
                 QStringLiteral("-1:1,%1;%1:%2,%3,%4").arg(folder).arg(folder + 1).arg(folder + 2).arg(folder + 3));
        const QString source = layerPath(dir.path(), QStringLiteral("points"));
        // X() is a SpatiaLite function, hence spatialite rather than sqlite. The gap between 0.0
        // and 2.0 is the deleted point.
        QCOMPARE(spatialite(
                     target,
                     QStringLiteral(
                         "SELECT group_concat(X(geom)) FROM (SELECT geom FROM feature WHERE type = 1 ORDER BY fid);")),
                 QStringLiteral("0.0,2.0,3.0"));
        // Compares the style text, since style ids belong to their own file. DISTINCT yields a
        // single line only if all copied points share one style.
        QCOMPARE(
            sqlite(target,
                   QStringLiteral(
                       "SELECT DISTINCT s.sld FROM feature f JOIN style s ON s.id = f.style_id WHERE f.type = 1;")),
            sqlite(source, QStringLiteral("SELECT sld FROM style;")));
        QCOMPARE(
            sqlite(target,
                   QStringLiteral(
                       "SELECT DISTINCT l.json FROM feature f JOIN label l ON l.id = f.label_id WHERE f.type = 1;")),
            sqlite(source, QStringLiteral("SELECT json FROM label;")));

        // A folder copied into a single-geometry layer leaves only the
        // features of that layer's kind, at its root.
        auto lines = createProvider(dir.path(), 2, KaFeatureDefn(), QStringLiteral("lines"));
        KaFeature line = featureOf(mixed->featureDefn(), QStringLiteral("LINESTRING (0 0,1 1)"));
        QVERIFY(mixed->GetSpatialiteDb()->addFeature(line, folder, -1));
        // Here -1 does not mean that nothing was copied: no folder is made in the line layer, so
        // there is no folder id to return. The three points are left out and the one line arrives.
        QCOMPARE(mixed->copy(folder, lines.get(), -1, 0), qint64(-1));
        QCOMPARE(lines->featureCount(), qint64(1));
    }

    // The id of each inserted feature comes back on the caller's feature;
    // a refused insert leaves no id that could name another feature.
    void insertFeatureHandsBackTheId()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 7);
        QVERIFY(provider);
        qint64 folder = -1;
        addFolder(*provider->GetSpatialiteDb(), QStringLiteral("import"), -1, -1, &folder);
        const KaFeatureDefn defn = provider->featureDefn();
        QList<qint64> handedBack;
        for (int i = 0; i < 5; ++i) {
            KaFeature f = featureOf(defn, QStringLiteral("POINT (%1 1)").arg(i));
            f.setFID(1000 + i); // the id it had in the layer it came from
            QVERIFY(provider->insertFeature(f, folder, -1));
            handedBack.append(f.FID());
        }
        // Type 100 marks folder rows, which are excluded. The folder took id 1, so the features
        // hold 2 to 6 and none of the 1000 + i values may remain.
        QCOMPARE(handedBack,
                 idsOf(sqlite(layerPath(dir.path()), QStringLiteral("SELECT fid FROM feature WHERE type != 100;"))));
        KaFeature empty(defn);
        // 2 is the id of the first point inserted above, so leaving it on the refused feature
        // would name a different, live one. The insert must reset it to KA_NULL_FID.
        empty.setFID(2);
        QVERIFY(!provider->insertFeature(empty, folder, -1));
        QCOMPARE(empty.FID(), KA_NULL_FID);
    }

    // Undoing a deletion brings the feature back at its place, with its
    // style, label and flags.
    void undoDeleteRestoresPlaceAndStyle()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 7);
        qint64 folder = -1;
        addFolder(*provider->GetSpatialiteDb(), QStringLiteral("f"), -1, -1, &folder);
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids.append(addPoint(*provider, folder, i));
        KaSingleSymbolContent symbol(*KaStyleConfig::instance()->mixedLayerMarkerSymbolContent());
        // A real style id matters for the comparison below: in SQL, joining a NULL style_id with
        // || makes the whole result NULL, and two empty strings would compare equal.
        const qint64 styleId = provider->addSymbolStyle(&symbol, {ids[1]});
        QVERIFY(styleId > 0);
        // Adding the same content again must reuse the existing style and return its id instead of
        // storing a second one.
        QCOMPARE(provider->addSymbolStyle(&symbol, {ids[2]}), styleId);
        QVERIFY(provider->clearFeatureShowFlags(ids[1], 2));
        const QString path = layerPath(dir.path());
        const QString before =
            sqlite(path, QStringLiteral("SELECT style_id || '|' || status FROM feature WHERE fid = %1;").arg(ids[1]));
        QVERIFY(provider->removeNode(ids[1]));
        QCOMPARE(treeOf(path), QStringLiteral("-1:%1;%1:%2,%3").arg(folder).arg(ids[0]).arg(ids[2]));
        // The caller supplies the place, position 1 in the folder, which is where the feature
        // stood between its two neighbours.
        QVERIFY(provider->undoDeleteFeatures({ids[1]}, 1, folder));
        QCOMPARE(treeOf(path), QStringLiteral("-1:%1;%1:%2,%3,%4").arg(folder).arg(ids[0]).arg(ids[1]).arg(ids[2]));
        QCOMPARE(
            sqlite(path, QStringLiteral("SELECT style_id || '|' || status FROM feature WHERE fid = %1;").arg(ids[1])),
            before);
    }

    void showFlagsOfFolders()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 7);
        qint64 folder = -1;
        qint64 inner = -1;
        addFolder(*provider->GetSpatialiteDb(), QStringLiteral("f"), -1, -1, &folder);
        addFolder(*provider->GetSpatialiteDb(), QStringLiteral("g"), folder, -1, &inner);
        const qint64 a = addPoint(*provider, inner, 1);
        const qint64 b = addPoint(*provider, -1, 2);
        QVERIFY(provider->clearFeatureShowFlags(folder, 0x40000000));
        // The flag cleared on the outer folder must reach point a two levels down, through inner,
        // while b at the root stays checked.
        QCOMPARE(provider->visibleCheckState(folder), Qt::Unchecked);
        QCOMPARE(provider->visibleCheckState(a), Qt::Unchecked);
        QCOMPARE(provider->visibleCheckState(b), Qt::Checked);
        QVERIFY(provider->setFeatureShowFlags(folder, 0x40000000));
        QCOMPARE(provider->visibleCheckState(folder), Qt::Checked);
        QCOMPARE(provider->visibleCheckState(a), Qt::Checked);
        // Passing -1 addresses the whole layer, so neither a nor b may keep the bit.
        QVERIFY(provider->clearFeatureShowFlags(-1, 2));
        QCOMPARE(sqlite(layerPath(dir.path()),
                        QStringLiteral("SELECT count(*) FROM feature WHERE type != 100 AND status & 2;")),
                 QStringLiteral("0"));
    }

    void nameFieldSignalsOnlyChanges()
    {
        QTemporaryDir dir;
        auto provider = createProvider(
            dir.path(), 1,
            fields({field(QStringLiteral("a"), KaFieldString), field(QStringLiteral("b"), KaFieldString)}));
        QSignalSpy spy(provider.get(), &KaLayerDataProvider::sigNameFieldChange);
        QVERIFY(provider->setFeatureNameField(QStringLiteral("a")));
        // Setting the current name again succeeds but must not signal; the unknown field is
        // refused without a signal. Only the first call counts.
        QVERIFY(provider->setFeatureNameField(QStringLiteral("a")));
        QVERIFY(!provider->setFeatureNameField(QStringLiteral("missing")));
        QCOMPARE(spy.size(), 1);
    }

    // Render threads read the layer style while the GUI thread restyles:
    // every content handed out stays readable.
    void restyleWhileReading()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1);
        KaSingleSymbolContent red(*KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::Point));
        KaSingleSymbolContent blue(red);
        // A different symbol id keeps the two contents distinct, so the loop below alternates
        // between two styles.
        blue.setSymbolId(red.symbolId() + 1);
        provider->updateSymbolStyle(&red);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t) {
            readers.emplace_back([&] {
                while (!stop) {
                    // The provider keeps ownership of the returned content, so the reader never
                    // deletes it; the symbol built from it belongs to the reader.
                    auto* content = dynamic_cast<KaSingleSymbolContent*>(provider->symbolStyle(1));
                    if (!content)
                        continue;
                    std::unique_ptr<KaSymbol> symbol(content->toKaSymbol());
                    if (symbol)
                        ++reads;
                }
            });
        }
        for (int i = 0; i < 200; ++i)
            provider->updateSymbolStyle(i % 2 ? &red : &blue);
        // The 200 updates may finish before the threads have got going, so this waits until 100
        // symbols have really been built.
        while (reads < 100)
            QThread::msleep(1);
        // The readers capture locals by reference and must be joined before those go out of scope.
        // Keep QVERIFY and QCOMPARE out of the stretch between starting and joining them: a
        // failure returns early, and destroying a joinable std::thread terminates the program.
        stop = true;
        for (auto& t : readers)
            t.join();
        QVERIFY(provider->defaultSymbolStyle());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestProviderTree)
#include "tst_provider_tree.moc"
