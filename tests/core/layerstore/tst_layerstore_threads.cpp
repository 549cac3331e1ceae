#include "KaTestSupport.h"
#include "LayerstoreTestUtil.h"

#include <QAtomicInt>
#include <QSemaphore>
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
            QVERIFY(thread->wait(KaTest::patienceMs()));
            delete thread;
        }
        QVERIFY(reads.loadRelaxed() > 0);
        QCOMPARE(torn.loadRelaxed(), 0);
    }

    // A pass over every feature through another store of the file (as an
    // export in the background reads) held open part way: the window's store
    // writes beside it at once, never refused as if another program held the
    // file, and the pass reads the file as it stood when it began, whole.
    void aLongReadLetsAnotherStoreWrite()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("a"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> seed;
        for (int i = 0; i < 3; ++i)
            seed << feature(*store, QStringLiteral("POINT (%1 %1)").arg(i), {{QStringLiteral("a"), i}});
        QVERIFY(store->addFeatures(seed));
        const QString path = layerPath(dir.path());
        KaLayerSpatialiteDB other(path);
        QVERIFY(other.isValid());

        QSemaphore reached;
        QSemaphore go;
        QList<QPair<qint64, int>> seen;
        bool read = false;
        std::unique_ptr<QThread> reader(QThread::create([&]() {
            read = other.forEachFeature([&](const KaFeature& f) {
                seen << qMakePair(f.FID(), f.attribute(QStringLiteral("a")).toInt());
                if (seen.size() == 1) {
                    reached.release();
                    go.acquire();
                }
                return true;
            });
        }));
        // Lets the pass go on and waits for it, whatever the checks below found.
        struct Finish
        {
            QSemaphore& go;
            QThread& thread;
            ~Finish()
            {
                go.release();
                thread.wait();
            }
        } finish{go, *reader};
        reader->start();
        QVERIFY(reached.tryAcquire(1, 60000));

        const int a = store->featureDefn().indexOf(QStringLiteral("a"));
        QVERIFY(store->changeFieldValues({{seed.at(2).FID(), {{a, 20}}}}));
        KaFeature added = feature(*store, QStringLiteral("POINT (9 9)"), {{QStringLiteral("a"), 9}});
        QVERIFY(store->addFeature(added));
        // In the file for any reader while the pass still runs.
        const QString column =
            sqlite(path, QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = 'a'"));
        QCOMPARE(
            sqlite(path,
                   QStringLiteral("SELECT group_concat(%1) FROM (SELECT %1 FROM attribute ORDER BY fid)").arg(column)),
            QStringLiteral("0,1,20,9"));

        go.release();
        QVERIFY(reader->wait(KaTest::patienceMs()));
        QVERIFY(read);
        const QList<QPair<qint64, int>> before{{seed.at(0).FID(), 0}, {seed.at(1).FID(), 1}, {seed.at(2).FID(), 2}};
        QCOMPARE(seen, before);
        // The next pass reads the file as it now stands.
        seen.clear();
        QVERIFY(other.forEachFeature([&](const KaFeature& f) {
            seen << qMakePair(f.FID(), f.attribute(QStringLiteral("a")).toInt());
            return true;
        }));
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(2).second, 20);
        QCOMPARE(seen.at(3), qMakePair(added.FID(), 9));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreThreads)
#include "tst_layerstore_threads.moc"
