/*
 * Runs a layer store against a write lock or a stalled commit and checks what its reads and writes
 * give meanwhile. A SQLite file layer, registered as the default before the first store opens,
 * forwards calls to the previous default and can park a log sync on a condition variable shared
 * with the test. The tests build a small layer in a temporary folder, then compare short text
 * summaries of what the store reads with expected ones. Some results are also read back from the
 * layer file itself.
 */
#include "KaMultiGeometryFeature.h"
#include "LayerstoreTestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace LayerstoreTest;

namespace
{
// A file layer under SQLite that can hold every sync of a write-ahead log
// until it is let go: a write stands in its commit, holding the store, for
// as long as the test wants, as on a slow disk.
struct HeldSyncs
{
    // Guards holding and waiting. The thread in the sync and the test thread both touch them, so
    // neither may be read or set without it.
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    // Threads now inside the wait in heldSync. The test polls it to learn that a commit has really
    // reached the disk step.
    int waiting = 0;
} g_syncs;

// The default file layer found at registration. Non-null also means that registration is done.
sqlite3_vfs* g_inner = nullptr;

// SQLite allocates szOsFile bytes per open file and hands them over as a sqlite3_file. So base
// must stay the first member for the casts to hold, and the inner layer's own file object lies
// directly behind this struct in the same block.
struct HeldFile
{
    sqlite3_file base;
    sqlite3_file* inner;
    bool isLog;
};

sqlite3_file* innerOf(sqlite3_file* file)
{
    return reinterpret_cast<HeldFile*>(file)->inner;
}

// Only the log waits; other files sync straight away. The count rises before the notify, so a test
// waiting for it wakes up, and the wait gives up the lock so that holdSyncs can get in. When
// nothing is held the condition is already true and the call passes through. The lock is released
// before the real sync.
int heldSync(sqlite3_file* file, int flags)
{
    if (reinterpret_cast<HeldFile*>(file)->isLog) {
        std::unique_lock<std::mutex> locker(g_syncs.lock);
        ++g_syncs.waiting;
        g_syncs.changed.notify_all();
        g_syncs.changed.wait(locker, [] { return !g_syncs.holding; });
        --g_syncs.waiting;
    }
    return innerOf(file)->pMethods->xSync(innerOf(file), flags);
}

// Closes without freeing: the inner file's memory is part of the block SQLite allocated.
int heldClose(sqlite3_file* file)
{
    return innerOf(file)->pMethods->xClose(innerOf(file));
}
int heldRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    return innerOf(f)->pMethods->xRead(innerOf(f), b, n, o);
}
int heldWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    return innerOf(f)->pMethods->xWrite(innerOf(f), b, n, o);
}
int heldTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return innerOf(f)->pMethods->xTruncate(innerOf(f), size);
}
int heldFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return innerOf(f)->pMethods->xFileSize(innerOf(f), size);
}
int heldLock(sqlite3_file* f, int level)
{
    return innerOf(f)->pMethods->xLock(innerOf(f), level);
}
int heldUnlock(sqlite3_file* f, int level)
{
    return innerOf(f)->pMethods->xUnlock(innerOf(f), level);
}
int heldReserved(sqlite3_file* f, int* out)
{
    return innerOf(f)->pMethods->xCheckReservedLock(innerOf(f), out);
}
int heldControl(sqlite3_file* f, int op, void* arg)
{
    return innerOf(f)->pMethods->xFileControl(innerOf(f), op, arg);
}
int heldSectorSize(sqlite3_file* f)
{
    return innerOf(f)->pMethods->xSectorSize(innerOf(f));
}
int heldCharacteristics(sqlite3_file* f)
{
    return innerOf(f)->pMethods->xDeviceCharacteristics(innerOf(f));
}
// A write-ahead log needs these shared memory calls for its index. They are forwarded unchanged,
// so locks between connections work as in the inner layer.
int heldShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return innerOf(f)->pMethods->xShmMap(innerOf(f), region, size, extend, out);
}
int heldShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return innerOf(f)->pMethods->xShmLock(innerOf(f), offset, n, flags);
}
void heldShmBarrier(sqlite3_file* f)
{
    innerOf(f)->pMethods->xShmBarrier(innerOf(f));
}
int heldShmUnmap(sqlite3_file* f, int remove)
{
    return innerOf(f)->pMethods->xShmUnmap(innerOf(f), remove);
}

// Filled by position, so the order must match sqlite3_io_methods. Version 2 includes the shared
// memory calls; the last two entries, for memory-mapped pages, belong to version 3 and may stay
// null.
const sqlite3_io_methods kHeldMethods = {2,
                                         heldClose,
                                         heldRead,
                                         heldWrite,
                                         heldTruncate,
                                         heldSync,
                                         heldFileSize,
                                         heldLock,
                                         heldUnlock,
                                         heldReserved,
                                         heldControl,
                                         heldSectorSize,
                                         heldCharacteristics,
                                         heldShmMap,
                                         heldShmLock,
                                         heldShmBarrier,
                                         heldShmUnmap,
                                         nullptr,
                                         nullptr};

// The inner open gets g_inner and not the registered copy, whose pAppData is cleared. SQLite calls
// xClose after a failed open too if pMethods is set, so it is set exactly when the inner layer set
// its own.
int heldOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* held = reinterpret_cast<HeldFile*>(file);
    held->inner = reinterpret_cast<sqlite3_file*>(held + 1);
    held->isLog = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = g_inner->xOpen(g_inner, name, held->inner, flags, outFlags);
    held->base.pMethods = held->inner->pMethods ? &kHeldMethods : nullptr;
    return rc;
}

// The struct is static because SQLite keeps the pointer. A second call must stop early: the
// default would by then be this very layer, and forwarding to it would recurse without end. The
// file size is the sum of both structs, as heldOpen places one behind the other.
void registerHeldSyncs()
{
    static sqlite3_vfs vfs;
    if (g_inner)
        return;
    g_inner = sqlite3_vfs_find(nullptr);
    vfs = *g_inner;
    vfs.zName = "ka_held_syncs";
    vfs.szOsFile = int(sizeof(HeldFile)) + g_inner->szOsFile;
    vfs.xOpen = heldOpen;
    vfs.pAppData = nullptr;
    sqlite3_vfs_register(&vfs, 1);
}

// Letting go wakes every parked sync; holding affects only syncs that start afterwards.
void holdSyncs(bool hold)
{
    std::lock_guard<std::mutex> locker(g_syncs.lock);
    g_syncs.holding = hold;
    g_syncs.changed.notify_all();
}
}

// The map reads a layer on a connection of its own: what it draws is read
// while a write holds the store and waits for the disk in its commit.
class TestLayerstoreDrawing : public QObject
{
    Q_OBJECT

private slots:
    // A connection keeps the file layer it was opened with, so this has to come before any store
    // is created.
    void initTestCase() { registerHeldSyncs(); }

    void mapReadsWhileAStyleWriteWaitsForTheDisk()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> points;
        for (int i = 0; i < 20; ++i)
            points << feature(*store, QStringLiteral("POINT (%1 %1)").arg(i), {{QStringLiteral("n"), i}});
        QVERIFY(store->addFeatures(points));
        const KaRectangle view(-1, -1, 30, 30);
        // What a drawing reads: the extent, the ids in view, their features
        // by id and all of them in id order.
        auto draw = [&]() {
            QVector<KaMultiGeometryFeature> page;
            QVector<int> read;
            const QList<qint64> ids = store->featureIds(view);
            qint64 last = 0;
            const int byId = store->readFeatures(ids, 0, ids.size(), page, read);
            const int inOrder = store->readFeaturesAfter(0, 100, page, last);
            return QStringLiteral("%1 %2 %3 %4").arg(store->extent().width()).arg(ids.size()).arg(byId).arg(inOrder);
        };
        // Points run from (0, 0) to (19, 19), all inside the view: the extent is 19 wide, and 20
        // ids are found, 20 features read by id and 20 in id order, below the limit of 100.
        const QString expected = QStringLiteral("19 20 20 20");
        QCOMPARE(draw(), expected);

        // Set before the writer starts, or its commit could get through the sync unheld.
        holdSyncs(true);
        bool written = false;
        std::thread writer([&]() {
            qint64 id = -1;
            written = store->addSymbolStyle(QStringLiteral("{\"symbol\":\"held\"}"), {points.at(0).FID()}, id);
        });
        {
            // Without this wait the drawing might run before the write has reached its commit and
            // prove nothing.
            std::unique_lock<std::mutex> locker(g_syncs.lock);
            QVERIFY(g_syncs.changed.wait_for(locker, std::chrono::seconds(60), [] { return g_syncs.waiting > 0; }));
        }
        // The async policy forces a thread of its own; a deferred call would never report ready in
        // the wait below.
        std::future<QString> drawing = std::async(std::launch::async, draw);
        // The outcome is only noted here. A failing check returns from the function, so the syncs
        // must first be let go and the writer joined.
        const bool drawnMeanwhile = drawing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        holdSyncs(false);
        writer.join();
        QVERIFY2(drawnMeanwhile, "the map waited for the write");
        // The style write adds no feature and moves none, so the summary is the same as before it.
        QCOMPARE(drawing.get(), expected);
        QVERIFY(written);
        QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT sld FROM style ORDER BY id DESC LIMIT 1")),
                 QStringLiteral("{\"symbol\":\"held\"}"));
    }

    // Other connections of a layer file take its write lock for a moment:
    // the log copier of this program while it reads the log's index, another
    // program while it writes. A write of the store meanwhile waits for the
    // lock instead of being refused at once.
    void writesWaitForAMomentaryLockOfAnotherConnection_data()
    {
        QTest::addColumn<bool>("otherProgram");
        QTest::newRow("this program") << false;
        QTest::newRow("another program") << true;
    }

    void writesWaitForAMomentaryLockOfAnotherConnection()
    {
        QFETCH(bool, otherProgram);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        // BEGIN IMMEDIATE takes the write lock at once, without any change to the data. The SELECT
        // gives the shell something to print once that statement has run.
        const char* hold = "BEGIN IMMEDIATE; SELECT 'held';";

        QProcess program;
        std::promise<void> held;
        std::thread holder;
        if (otherProgram) {
            program.start(QStringLiteral("sqlite3"), {QStringLiteral("-interactive"), path});
            QVERIFY(program.waitForStarted());
            program.write(QByteArray(hold) + "\n.shell sleep 0.3\nCOMMIT;\n.quit\n");
            QByteArray answer;
            // The expression runs again on each try and appends what has newly arrived, so an
            // answer split over several reads is still found.
            QTRY_VERIFY((answer += program.readAllStandardOutput()).contains("held"));
        } else {
            // The thread uses path and held by reference, so it must be joined before they go out
            // of scope.
            holder = std::thread([&]() {
                sqlite3* db = nullptr;
                sqlite3_open(path.toUtf8().constData(), &db);
                sqlite3_exec(db, hold, nullptr, nullptr, nullptr);
                // Signalled only after the lock was requested, so the write below starts while the
                // 300 ms are running.
                held.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            });
            held.get_future().wait();
        }
        KaFeature point = feature(*store, QStringLiteral("POINT (1 2)"), {{QStringLiteral("n"), 7}});
        // Checked only after the join: a failing check would return and destroy a joinable thread,
        // which ends the program.
        const bool written = store->addFeature(point, -1, -1);
        if (holder.joinable())
            holder.join();
        QVERIFY(!otherProgram || program.waitForFinished());
        QVERIFY(written);
        // One row shows that the write that waited was neither lost nor applied twice.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")), QStringLiteral("1"));
    }

    // A drawing after a committed write reads it, whatever was read before
    // on the drawing connection; a caller inside its own transaction reads
    // the rows it wrote there, not yet committed.
    void readsSeeEveryCommittedWriteAndTheirOwnTransaction()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> points = threePoints(*store);
        QVERIFY(store->addFeatures(points));
        const KaRectangle view(-1000, -1000, 1000, 1000);
        const int kVisible = 0x40000000;
        // Ids in view, then per feature whether its visible bit is set.
        auto draw = [&]() {
            // Prints the count of ids, each feature read by id with a minus if its bit is clear,
            // and the count in id order. With ids 1, 2, 3 and only 2 hidden this gives "3 [1,2-,3]
            // 3".
            QVector<KaMultiGeometryFeature> page;
            QVector<int> read;
            const QList<qint64> ids = store->featureIds(view);
            store->readFeatures(ids, 0, ids.size(), page, read);
            QStringList shown;
            for (int slot : read) {
                const int flags = page.at(slot).attribute(QStringLiteral("ka_visible")).toInt();
                shown << QStringLiteral("%1%2").arg(page.at(slot).FID()).arg((flags & kVisible) ? "" : "-");
            }
            qint64 last = 0;
            return QStringLiteral("%1 [%2] %3")
                .arg(ids.size())
                .arg(shown.join(','))
                .arg(store->readFeaturesAfter(0, 100, page, last));
        };
        const qint64 a = points.at(0).FID();
        const qint64 b = points.at(1).FID();
        const qint64 c = points.at(2).FID();
        // Takes the number of ids from the commas, so "1-,3-" counts as 2. The list must not be
        // empty, as that would count as 1.
        auto expect = [&](const QString& flags, int inOrder) {
            return QStringLiteral("%1 [%2] %3").arg(flags.count(',') + 1).arg(flags).arg(inOrder);
        };
        QCOMPARE(draw(), expect(QStringLiteral("%1,%2,%3").arg(a).arg(b).arg(c), 3));
        QVERIFY(store->clearFeatureShowFlags(-1, kVisible));
        QCOMPARE(draw(), expect(QStringLiteral("%1-,%2-,%3-").arg(a).arg(b).arg(c), 3));
        QVERIFY(store->setFeatureShowFlags(-1, kVisible));
        QCOMPARE(draw(), expect(QStringLiteral("%1,%2,%3").arg(a).arg(b).arg(c), 3));
        QVERIFY(store->deleteFeatures({b}));
        QCOMPARE(draw(), expect(QStringLiteral("%1,%2").arg(a).arg(c), 2));

        QString inside;
        qint64 d = -1;
        // The new point is added before the bits are cleared, so it is hidden with the rest. The
        // drawing runs before the lambda returns, while the transaction is still open.
        QVERIFY(store->inOneTransaction([&]() {
            QList<KaFeature> more{feature(*store, QStringLiteral("POINT (5 5)"))};
            if (!store->addFeatures(more) || !store->clearFeatureShowFlags(-1, kVisible))
                return false;
            d = more.first().FID();
            inside = draw();
            return true;
        }));
        // b was deleted earlier, so a, c and the new d remain, all hidden.
        QCOMPARE(inside, expect(QStringLiteral("%1-,%2-,%3-").arg(a).arg(c).arg(d), 3));
        // After the commit an ordinary read must give the same picture as the one from inside.
        QCOMPARE(draw(), inside);
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreDrawing)
#include "tst_layerstore_drawing.moc"
