/*
 * Stress-tests concurrent reads of a vector layer during editing. One memory layer is filled and
 * committed, then three threads iterate it, its provider and a filtered, ordered request in a
 * loop. Meanwhile the main thread runs 150 rounds of edits, each ending in a commit. The threads
 * share only the layer and three atomics: a stop flag, a count of inconsistent features and a
 * count of features read. The counts are judged after the readers are joined.
 */
#include "KaCore.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaPoint.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QTest>

#include <atomic>
#include <thread>

// Workers read a layer and its provider while the GUI thread edits and
// commits. Every feature carries b == 2 * a and a point at x == a in every
// state the layer passes through (geometries are rewritten, features replaced
// whole, other values and fields change): a reader that ever sees them
// disagree has read a feature half-way through a change.
class TestLayerThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KaCore::initialize(); }

    void readersNeverSeeTornFeatures()
    {
        KaVectorLayer layer(
            QStringLiteral("?geometry=Point&field=a:integer&field=b:integer&field=c:integer&srs=EPSG:4326"),
            QStringLiteral("t"), QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        QVERIFY(layer.isValid());
        QVERIFY(layer.startEditing());
        for (int i = 0; i < 50; ++i) {
            KaFeature f(layer.featureDefn());
            f.setField(0, i);
            f.setField(1, 2 * i);
            KaPoint p(i, 0);
            f.setGeometry(&p);
            QVERIFY(layer.addFeature(f));
        }
        // Passing false leaves the layer in edit mode, so the rounds below go on editing without
        // another startEditing().
        QVERIFY(layer.commitChanges(false));

        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::atomic<int> reads{0};
        auto check = [&](KaFeatureIterator it) {
            KaFeature f;
            while (it.next(f)) {
                const int a = f.attribute(0).toInt();
                const int b = f.attribute(1).toInt();
                // hasGeometry() comes first because the cast pointer is dereferenced. Comparing a
                // double with == is exact here, since x is set from small whole numbers.
                const bool geometryAgrees = f.hasGeometry() && static_cast<const KaPoint*>(f.geometry())->x() == a;
                // For a == 7 only b == 14 with x == 7 passes.
                if (b != 2 * a || !geometryAgrees)
                    ++torn;
                ++reads;
            }
        };
        std::thread layerReader([&] {
            while (!done)
                check(layer.features());
        });
        std::thread providerReader([&] {
            while (!done)
                check(layer.dataProvider()->features());
        });
        std::thread filteredReader([&] {
            KaFeatureRequest request;
            request.setFilterExpression(QStringLiteral("\"a\" % 2 = 0"));
            request.setOrderBy({KaFeatureRequest::OrderByClause(QStringLiteral("b"), false)});
            while (!done)
                check(layer.features(request));
        });

        for (int round = 1; round <= 150; ++round) {
            // Change every feature; add one and delete one each round.
            KaFeatureIterator it = layer.features();
            KaFeature f;
            // The features are copied out first, so the edits below don't run while this iterator
            // is still being walked.
            QList<KaFeature> current;
            while (it.next(f))
                current << f;
            for (const KaFeature& c : current) {
                const int a = c.attribute(0).toInt();
                // Index 2 is c, which check() ignores, so a and b keep their relation.
                QVERIFY(layer.changeFieldValue(c.FID(), 2, round));
                KaPoint p(a, 0);
                QVERIFY(layer.changeGeometry(c.FID(), &p));
            }
            KaFeature added(layer.featureDefn());
            added.setField(0, round);
            added.setField(1, 2 * round);
            KaPoint p(round, 0);
            added.setGeometry(&p);
            QVERIFY(layer.addFeature(added));
            // One added and one deleted per round keeps the count at 50.
            QVERIFY(layer.deleteFeature(current.first().FID()));
            if (round % 10 == 0) {
                QVERIFY(layer.addField(KaFieldDefn(QStringLiteral("extra%1").arg(round), KaFieldString)));
                // Fields a, b and c hold indexes 0 to 2, so 3 is the field just added; removing it
                // before the commit keeps the indexes stable for the readers.
                QVERIFY(layer.deleteField(3));
            }
            QVERIFY2(layer.commitChanges(false), qPrintable(layer.commitErrors().join('\n')));
        }
        // Must precede the joins, as the readers loop until they see it.
        done = true;
        layerReader.join();
        providerReader.join();
        filteredReader.join();
        QCOMPARE(torn.load(), 0);
        // Without this, readers that never got a feature would pass with zero torn.
        QVERIFY(reads.load() > 0);
        // 50 at the start, plus 150 added, minus 150 deleted.
        QCOMPARE(layer.featureCount(), qint64(50));
    }
};

QTEST_GUILESS_MAIN(TestLayerThreads)
#include "tst_layer_threads.moc"
