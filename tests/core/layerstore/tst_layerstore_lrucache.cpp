/*
 * Exercises an LRU map that owns the pointers put into it, counting destructor calls to prove when
 * a value is freed. keys() lists the most recently used key first, which shows how put and get
 * reorder entries. The last test runs four threads on one cache, then checks its size.
 */
#include "KaTestSupport.h"
#include "KaLruCache.h"

#include <QAtomicInt>
#include <QThread>
#include <QTest>

#include <list>

namespace
{
// Atomic because worker threads destroy values too in concurrentUse.
QAtomicInt g_destroyed;

struct Counted
{
    explicit Counted(int v)
        : value(v)
    {
    }
    virtual ~Counted() { g_destroyed.fetchAndAddRelaxed(1); }
    int value;
};

using Cache = KaLruCache<qint64, Counted*>;

std::list<qint64> order(const Cache& cache)
{
    return cache.keys();
}
}

// The least-recently-used map: order, eviction and ownership of the values.
class TestLayerstoreLruCache : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function, so every count starts at zero.
    void init() { g_destroyed = 0; }

    void evictsLeastRecent()
    {
        Cache cache(3);
        cache.put(1, new Counted(1));
        cache.put(2, new Counted(2));
        cache.put(3, new Counted(3));
        // The hit moves 1 to the front, giving 1, 3, 2, so the next put evicts 2 and not 1.
        QCOMPARE(cache.get(1)->value, 1);
        cache.put(4, new Counted(4));
        QCOMPARE(g_destroyed.loadRelaxed(), 1);
        QVERIFY(!cache.get(2));
        QCOMPARE(order(cache), (std::list<qint64>{4, 1, 3}));
        QCOMPARE(cache.size(), quint64(3));
    }

    void replacesAndErases()
    {
        Cache cache(3);
        cache.put(1, new Counted(1));
        cache.put(2, new Counted(2));
        // Replacing destroys the old object at once and moves the key to the front.
        cache.put(1, new Counted(10));
        QCOMPARE(g_destroyed.loadRelaxed(), 1);
        QCOMPARE(order(cache), (std::list<qint64>{1, 2}));
        QCOMPARE(cache.get(1)->value, 10);

        // The same object again is kept, not destroyed.
        Counted* same = cache.get(2);
        // Destroying the old value here would leave the cache holding a dangling pointer.
        cache.put(2, same);
        QCOMPARE(g_destroyed.loadRelaxed(), 1);

        // A miss returns null and leaves the order as it was.
        QVERIFY(!cache.get(99));
        QCOMPARE(order(cache), (std::list<qint64>{2, 1}));
        cache.erase(99);
        QCOMPARE(cache.size(), quint64(2));
        cache.erase(1);
        // One destroyed by the replacement, one by the erase.
        QCOMPARE(g_destroyed.loadRelaxed(), 2);
        QCOMPARE(cache.size(), quint64(1));
    }

    void boundedAndOwning()
    {
        {
            Cache cache(10000);
            // One more than fits, so only key 0, the oldest, is evicted.
            for (qint64 i = 0; i < 10001; ++i)
                cache.put(i, new Counted(int(i)));
            QCOMPARE(cache.size(), quint64(10000));
            QVERIFY(!cache.get(0));
            QCOMPARE(g_destroyed.loadRelaxed(), 1);
        }
        // The 10000 values left were destroyed with the cache.
        QCOMPARE(g_destroyed.loadRelaxed(), 10001);
    }

    void concurrentUse()
    {
        Cache cache(64);
        QVector<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([&cache, t]() {
                for (int i = 0; i < 20000; ++i) {
                    // 200 keys shared by all threads against 64 places force constant eviction.
                    // The result of get is not dereferenced, since another thread may destroy the
                    // value at that moment.
                    const qint64 key = (i * 7 + t) % 200;
                    if (i % 3 == 0)
                        cache.put(key, new Counted(int(key)));
                    else if (i % 11 == 0)
                        cache.erase(key);
                    else
                        cache.get(key);
                }
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            // A QThread must have finished before it is deleted.
            QVERIFY(thread->wait(KaTest::patienceMs()));
            delete thread;
        }
        QVERIFY(cache.size() <= 64);
        QCOMPARE(quint64(cache.keys().size()), cache.size());
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreLruCache)
#include "tst_layerstore_lrucache.moc"
