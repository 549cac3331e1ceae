/*
 * Two tests drive an R-tree over two-dimensional boxes of doubles. One fills a single leaf and
 * adds an entry more; the other compares searches with a plain loop over the same 3000 random
 * boxes, first with all of them stored and then with half removed.
 */
#include "KaKMLRTree.h"
#include <QRandomGenerator>
#include <QTest>
#include <set>

// The feature index: every query must equal a brute-force scan, before and
// after removals, with touching boxes counted as hits.
class TestKmlRTree : public QObject
{
    Q_OBJECT
private slots:
    void ninthEntrySplitsLeaf();
    void queriesEqualScan();
};

using Tree = RTree<int, double, 2, double, 8, 4>;

void TestKmlRTree::ninthEntrySplitsLeaf()
{
    Tree tree;
    for (int i = 0; i < 8; ++i) {
        const double min[2] = {double(i), 0}, max[2] = {double(i) + 0.5, 1};
        tree.Insert(min, max, i);
    }
    QCOMPARE(tree.Depth(), 0);
    const double min[2] = {20, 0}, max[2] = {21, 1};
    tree.Insert(min, max, 8);
    QCOMPARE(tree.Depth(), 1);
    QCOMPARE(tree.Count(), 9);
    // The query touches box 0 (x 0 to 0.5, y 0 to 1) only at the corner (0.5, 1) and box 1 (x 1 to
    // 1.5) only at (1, 1). A strict comparison would lose both.
    const double qmin[2] = {0.5, 1}, qmax[2] = {1, 2};
    std::set<int> hits;
    tree.Search(qmin, qmax, [&](const int& id) {
        hits.insert(id);
        return true;
    });
    QCOMPARE(hits, std::set<int>({0, 1}));
}

void TestKmlRTree::queriesEqualScan()
{
    // The fixed seed gives the same boxes and queries on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    struct Box
    {
        double min[2], max[2];
    };
    std::vector<Box> boxes;
    Tree tree;
    for (int i = 0; i < 3000; ++i) {
        Box b;
        // Whole-number corners make shared edges common, and an extent of 0 gives boxes that are
        // lines or points.
        b.min[0] = random.bounded(1000);
        b.min[1] = random.bounded(1000);
        b.max[0] = b.min[0] + random.bounded(20);
        b.max[1] = b.min[1] + random.bounded(20);
        boxes.push_back(b);
        tree.Insert(b.min, b.max, i);
    }
    std::set<int> removed;
    // Captures by reference, so the second call sees the ids put in removed.
    auto check = [&] {
        for (int q = 0; q < 200; ++q) {
            Box query;
            query.min[0] = random.bounded(1000);
            query.min[1] = random.bounded(1000);
            query.max[0] = query.min[0] + random.bounded(100);
            query.max[1] = query.min[1] + random.bounded(100);
            std::set<int> expected, found;
            for (int i = 0; i < int(boxes.size()); ++i) {
                const Box& b = boxes[i];
                if (!removed.count(i) && b.min[0] <= query.max[0] && query.min[0] <= b.max[0]
                    && b.min[1] <= query.max[1] && query.min[1] <= b.max[1])
                    expected.insert(i);
            }
            tree.Search(query.min, query.max, [&](const int& id) {
                found.insert(id);
                return true;
            });
            QCOMPARE(found, expected);
        }
    };
    check();
    for (int i = 0; i < 3000; i += 2) {
        QVERIFY(tree.Remove(boxes[i].min, boxes[i].max, i));
        removed.insert(i);
    }
    // An entry already taken out must report false and leave the count alone.
    QVERIFY(!tree.Remove(boxes[0].min, boxes[0].max, 0));
    QCOMPARE(tree.Count(), 1500);
    check();
}

QTEST_GUILESS_MAIN(TestKmlRTree)
#include "tst_kml_rtree.moc"
