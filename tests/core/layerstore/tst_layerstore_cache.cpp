#include "KaGeometryFactory.h"
#include "KaMultiGeometryFeature.h"
#include "KaSpatialReference.h"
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

// What a read by id gives, for comparing two stores' answers.
QString readOf(KaLayerSpatialiteDB& store, qint64 id)
{
    KaFeature f;
    if (!store.getFeature(f, id))
        return QStringLiteral("unread");
    QStringList parts{QString::number(f.FID()), wktOf(f)};
    for (int i = 0; i < f.fieldCount(); ++i)
        parts << f.field(i).name() + QLatin1Char('=') + f.attribute(i).toString();
    return parts.join(QLatin1Char(' '));
}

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

    // Reads by id, kept or not, answer what a store opened afresh on the
    // file reads after every kind of change, the store's own or another
    // program's.
    void readsByIdMatchAFreshStore_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"insert", "value", "geometry", "delete", "field", "outside"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void readsByIdMatchAFreshStore()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        auto store = createLayer(
            dir.path(), 1,
            fields({field(QStringLiteral("name"), KaFieldString), field(QStringLiteral("code"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> batch;
        for (int i = 0; i < 6; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 2)").arg(i),
                             {{QStringLiteral("name"), QStringLiteral("n%1").arg(i)}, {QStringLiteral("code"), i}});
        QVERIFY(store->addFeatures(batch));
        const qint64 id = batch.at(2).FID();
        for (qint64 each : store->allFeatureIds())
            QVERIFY(!readOf(*store, each).startsWith(QStringLiteral("unread")));

        if (change == QLatin1String("insert")) {
            QList<KaFeature> more{feature(*store, QStringLiteral("POINT (9 9)"), {{QStringLiteral("code"), 90}})};
            QVERIFY(store->addFeatures(more));
        } else if (change == QLatin1String("value")) {
            QVERIFY(store->changeFieldValues({{id, {{store->featureDefn().indexOf(QStringLiteral("code")), 77}}}}));
        } else if (change == QLatin1String("geometry")) {
            KaGeometry* moved = KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 5)"));
            QVERIFY(store->changeGeometryValues({{id, moved}}));
            KaGeometryFactory::destroyGeometry(moved);
        } else if (change == QLatin1String("delete")) {
            QVERIFY(store->deleteFeatures({id}));
        } else if (change == QLatin1String("field")) {
            QVERIFY(store->addFeatureDefn(fields({field(QStringLiteral("note"), KaFieldString)})));
        } else {
            const QString column =
                sqlite(layerPath(dir.path()), QStringLiteral("SELECT 'field_' || mapping FROM attribute_field "
                                                             "WHERE name = 'code';"));
            QVERIFY(!column.isEmpty());
            QCOMPARE(sqlite(layerPath(dir.path()),
                            QStringLiteral("UPDATE attribute SET %1 = 55 WHERE fid = %2; SELECT changes();")
                                .arg(column)
                                .arg(id)),
                     QStringLiteral("1"));
        }

        KaLayerSpatialiteDB fresh(layerPath(dir.path()));
        QVERIFY(fresh.isValid());
        QCOMPARE(store->allFeatureIds(), fresh.allFeatureIds());
        QList<qint64> ids = fresh.allFeatureIds();
        ids << id << batch.last().FID() + 100;
        for (int pass = 0; pass < 2; ++pass) {
            for (qint64 each : ids)
                QCOMPARE(readOf(*store, each), readOf(fresh, each));
        }
    }

    // A feature read by id is the caller's own: a copy it kept, or a point
    // it moved into another system, is not what the next read fills in.
    void readsByIdHandOutTheirOwnFeature()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("code"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> batch;
        for (int i = 0; i < 3; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 3)").arg(i), {{QStringLiteral("code"), i}});
        QVERIFY(store->addFeatures(batch));

        KaFeature f;
        QVERIFY(store->getFeature(f, batch.at(0).FID()));
        const KaFeature kept = f;
        QVERIFY(store->getFeature(f, batch.at(1).FID()));
        QVERIFY(store->getFeature(f, batch.at(2).FID()));
        QCOMPARE(wktOf(kept), QStringLiteral("POINT (0 3)"));
        QCOMPARE(kept.attribute(QStringLiteral("code")).toInt(), 0);
        QCOMPARE(wktOf(f), QStringLiteral("POINT (2 3)"));

        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(store->getFeature(f, batch.at(i).FID()));
            QVERIFY(f.geometry() && f.geometry()->spatialReference());
            QCOMPARE(f.geometry()->spatialReference()->authorityCode(), QStringLiteral("4326"));
            f.geometryRef()->assignSpatialReference(mercator.get());
        }

        KaMultiGeometryFeature node;
        QVERIFY(store->getFeature(node, batch.at(1).FID()));
        QCOMPARE(node.FID(), batch.at(1).FID());
        QCOMPARE(node.attribute(QStringLiteral("code")).toInt(), 1);
        QCOMPARE(node.showFlags(), 1073741827);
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
