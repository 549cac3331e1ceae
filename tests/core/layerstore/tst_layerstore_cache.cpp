#include "KaMultiGeometryFeature.h"
#include "KaRunabble.h"
#include "LayerstoreTestUtil.h"

#include <QAtomicInt>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
QAtomicInt g_destroyed;

class CountedFeature : public KaMultiGeometryFeature
{
public:
    using KaMultiGeometryFeature::KaMultiGeometryFeature;
    ~CountedFeature() override { g_destroyed.fetchAndAddRelaxed(1); }
};
}

// The feature cache of the store: replaced caches are freed on a pool thread,
// and bulk changes empty a big cache instead of walking it.
class TestLayerstoreCache : public QObject
{
    Q_OBJECT

private slots:
    void runnableFreesDetachedCache()
    {
        g_destroyed = 0;
        auto* cache = new KaFeatureCache(10000);
        for (qint64 i = 0; i < 5000; ++i)
            cache->put(i, new CountedFeature(i));
        QThreadPool::globalInstance()->start(new KaRunabble(cache), 0);
        QThreadPool::globalInstance()->start(new KaRunabble(nullptr), 0);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
        QCOMPARE(g_destroyed.loadRelaxed(), 5000);
    }

    void bulkChangesKeepReadsRight_data()
    {
        QTest::addColumn<int>("cached");
        QTest::newRow("small cache, changed in place") << 1999;
        QTest::newRow("big cache, replaced") << 2500;
    }

    void bulkChangesKeepReadsRight()
    {
        QFETCH(int, cached);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("v"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> batch;
        for (int i = 0; i < cached; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 0)").arg(i), {{QStringLiteral("v"), i}});
        QVERIFY(store->addFeatures(batch));
        KaFeature read(store->featureDefn());
        for (const KaFeature& f : batch)
            QVERIFY(store->getFeature(read, f.FID()));

        const qint64 id = batch.at(7).FID();
        QVERIFY(store->changeFieldValues({{id, {{3, 700}}}}));
        QVERIFY(store->getFeature(read, id));
        QCOMPARE(read.attribute(QStringLiteral("v")).toInt(), 700);

        QVERIFY(store->addFeatureDefn(fields({field(QStringLiteral("w"), KaFieldString)})));
        KaFeature wide(store->featureDefn());
        QVERIFY(store->getFeature(wide, batch.at(8).FID()));
        QCOMPARE(wide.attribute(QStringLiteral("v")).toInt(), 8);
        QVERIFY(wide.attribute(QStringLiteral("w")).isNull()
                || wide.attribute(QStringLiteral("w")).toString().isEmpty());
        QVERIFY(store->deleteFields({4}));
        QVERIFY(store->getFeature(read, batch.at(9).FID()));
        QCOMPARE(read.attribute(QStringLiteral("v")).toInt(), 9);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreCache)
#include "tst_layerstore_cache.moc"
