#include "LayerstoreTestUtil.h"

#include <QAtomicInt>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace LayerstoreTest;

// Readers on several threads while one thread writes: every feature a reader
// gets is whole (its two values and its geometry agree), and nothing crashes.
// Worth running under ThreadSanitizer.
class TestLayerstoreThreads : public QObject
{
    Q_OBJECT

private slots:
    void readersWhileOneWrites()
    {
        QTemporaryDir dir;
        auto store = createLayer(
            dir.path(), 7,
            fields({field(QStringLiteral("a"), KaFieldInteger), field(QStringLiteral("b"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> seed;
        for (int i = 0; i < 200; ++i)
            seed << feature(*store, QStringLiteral("POINT (%1 %1)").arg(i),
                            {{QStringLiteral("a"), i}, {QStringLiteral("b"), i}});
        QVERIFY(store->addFeatures(seed));
        QList<qint64> ids;
        for (const KaFeature& f : seed)
            ids << f.FID();

        std::atomic<bool> stop{false};
        QAtomicInt torn;
        QAtomicInt reads;
        QVector<QThread*> readers;
        for (int t = 0; t < 4; ++t) {
            readers << QThread::create([&, t]() {
                int n = t;
                const KaFeatureDefn defn = store->featureDefn();
                while (!stop.load()) {
                    const qint64 id = ids.at(n++ % ids.size());
                    KaFeature f(defn);
                    if (store->getFeature(f, id)) {
                        const int a = f.attribute(QStringLiteral("a")).toInt();
                        const int b = f.attribute(QStringLiteral("b")).toInt();
                        const KaGeometry* g = f.geometry();
                        const QString wkt = g ? g->asWkt() : QString();
                        const QStringList xy = wkt.mid(7, wkt.size() - 8).split(QLatin1Char(' '));
                        if (a != b || !wkt.startsWith(QLatin1String("POINT (")) || xy.size() != 2
                            || xy.at(0) != xy.at(1))
                            torn.fetchAndAddRelaxed(1);
                        reads.fetchAndAddRelaxed(1);
                    }
                    if (n % 50 == 0) {
                        store->featureIds(KaRectangle(0, 0, 50, 50));
                        store->extent();
                        store->featureDefn();
                        store->visibleCheckState(-1);
                    }
                }
            });
            readers.last()->start();
        }

        // The writer changes the two values of a feature in one call and the
        // two coordinates of another in one call, so a reader must see old or
        // new, never a mix.
        for (int round = 0; round < 30; ++round) {
            QMap<qint64, QMap<int, QVariant>> values;
            QMap<qint64, KaGeometry*> geometries;
            std::vector<std::unique_ptr<KaGeometry>> owned;
            for (int i = 0; i < ids.size(); ++i) {
                const int v = round * 1000 + i;
                if (i % 2) {
                    values[ids.at(i)] = {{3, v}, {4, v}};
                } else {
                    owned.emplace_back(KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %1)").arg(v)));
                    geometries[ids.at(i)] = owned.back().get();
                }
            }
            QVERIFY(store->changeFieldValues(values));
            QVERIFY(store->changeGeometryValues(geometries));
            QList<KaFeature> more;
            for (int i = 0; i < 20; ++i)
                more << feature(*store, QStringLiteral("POINT (%1 %1)").arg(i),
                                {{QStringLiteral("a"), i}, {QStringLiteral("b"), i}});
            QVERIFY(store->addFeatures(more));
            QVERIFY(store->setFeatureShowFlags(ids.at(round), 2));
            QVERIFY(store->deleteFeatures({more.first().FID()}));
            if (round % 10 == 5)
                store->reloadDB();
        }
        stop = true;
        for (QThread* thread : readers) {
            QVERIFY(thread->wait(300000));
            delete thread;
        }
        QVERIFY(reads.loadRelaxed() > 0);
        QCOMPARE(torn.loadRelaxed(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreThreads)
#include "tst_layerstore_threads.moc"
