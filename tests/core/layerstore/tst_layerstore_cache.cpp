#include "KaTestSupport.h"
#include "KaGeometryFactory.h"
#include "KaMultiGeometryFeature.h"
#include "KaSpatialReference.h"
#include "KaRunabble.h"
#include "LayerstoreTestUtil.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>

using namespace LayerstoreTest;

namespace
{
QAtomicInt g_destroyed;

// Reads by id may share one read transaction for a few milliseconds: a
// commit of another program shows in them after at most that long.
constexpr int kOutsideCommitShownMs = 50;
// Reads by id look whether the file was replaced at least this often.
constexpr int kReadLookMs = 100;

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

// A point layer in folder of fifty points coded code, code + 1, ...; null
// when it was not written.
std::unique_ptr<KaLayerSpatialiteDB> fiftyPointsCoded(const QString& folder, int code)
{
    auto store = createLayer(folder, 1, fields({field(QStringLiteral("code"), KaFieldInteger)}));
    QList<KaFeature> batch;
    for (int i = 0; i < 50; ++i)
        batch << feature(*store, QStringLiteral("POINT (%1 1)").arg(i), {{QStringLiteral("code"), code + i}});
    return store && store->addFeatures(batch) ? std::move(store) : nullptr;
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
        QVERIFY(QThreadPool::globalInstance()->waitForDone(KaTest::patienceMs()));
        QCOMPARE(g_destroyed.loadRelaxed(), 5000);
    }

    // Reads by id, kept or not, answer what a store opened afresh on the
    // file reads after every kind of change, the store's own or another
    // program's.
    void readsByIdMatchAFreshStore_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change :
             {"insert", "value", "geometry", "delete", "field", "outside", "program", "value, then replaced"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void readsByIdMatchAFreshStore()
    {
        QFETCH(QString, change);
        // Another store's commits go to memory there, with no sync: the
        // next read follows them well within the time a read transaction
        // is held.
        const bool inMemory = change == QLatin1String("program") && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        QTemporaryDir dir(inMemory ? QStringLiteral("/dev/shm/ka-cache-XXXXXX") : QString());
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
        // Opened before the reads, so that its write follows them at once.
        KaLayerSpatialiteDB other(layerPath(dir.path()));
        for (qint64 each : store->allFeatureIds())
            QVERIFY(!readOf(*store, each).startsWith(QStringLiteral("unread")));
        // Pages read as a layer's features are, so that the next ones may go
        // through the drawing connection.
        const auto readPages = [&store] {
            QVector<KaMultiGeometryFeature> page;
            qint64 last = 0;
            qint64 version = -1;
            return store->readFeaturesAfter(std::numeric_limits<qint64>::min(), 100, page, last, true, &version);
        };
        QCOMPARE(readPages(), 6);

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
        } else if (change == QLatin1String("value, then replaced")) {
            // Another program keeps a copy; the value changed here is
            // committed; the copy is renamed over the file. The pages read
            // next find it, as they do without the change.
            const QString path = layerPath(dir.path());
            const QString aside = path + QStringLiteral(".aside");
            QCOMPARE(sqlite(path, QStringLiteral(".backup '%1'").arg(aside)), QString());
            QVERIFY(store->changeFieldValues({{id, {{store->featureDefn().indexOf(QStringLiteral("code")), 77}}}}));
            QCOMPARE(readPages(), 6);
            QCOMPARE(store->replacementsKnown(), quint64(0));
            QCOMPARE(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
            QThread::msleep(2 * kReadLookMs);
            QCOMPARE(readPages(), 6);
            QCOMPARE(store->replacementsKnown(), quint64(1));
        } else if (change == QLatin1String("program")) {
            // Another store of this program on the file: each of its
            // commits shows in the next read at once.
            const int code = other.featureDefn().indexOf(QStringLiteral("code"));
            for (int value = 60; value < 70; ++value) {
                QVERIFY(readOf(*store, id).contains(QStringLiteral("code=%1").arg(value == 60 ? 2 : value - 1)));
                QVERIFY(other.changeFieldValues({{id, {{code, value}}}}));
                QVERIFY(readOf(*store, id).contains(QStringLiteral("code=%1").arg(value)));
            }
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
            // Another program's commit shows within a few milliseconds.
            QTest::qWait(kOutsideCommitShownMs);
        }

        // Read before anything else runs on the store.
        const QString changed = readOf(*store, id);
        KaLayerSpatialiteDB fresh(layerPath(dir.path()));
        QVERIFY(fresh.isValid());
        QCOMPARE(changed, readOf(fresh, id));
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

    // Reads by id in a run hold back neither another program's writes
    // while they go on, nor the copying of the log once they stopped.
    void readsByIdHoldBackNoOtherProgram()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("code"), KaFieldInteger)}));
        QVERIFY(store);
        QList<KaFeature> batch;
        for (int i = 0; i < 200; ++i)
            batch << feature(*store, QStringLiteral("POINT (%1 1)").arg(i), {{QStringLiteral("code"), i}});
        QVERIFY(store->addFeatures(batch));
        const QList<qint64> ids = store->allFeatureIds();
        const QString path = layerPath(dir.path());
        const QString column =
            sqlite(path, QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = 'code';"));
        QVERIFY(!column.isEmpty());

        std::atomic<bool> reading{true};
        std::atomic<int> unread{0};
        std::atomic<int> runs{0};
        std::thread reader([&] {
            KaFeature f;
            while (reading) {
                for (qint64 id : ids)
                    unread += store->getFeature(f, id) ? 0 : 1;
                ++runs;
            }
        });
        while (runs == 0)
            QThread::msleep(1);
        const QString written =
            sqlite(path, QStringLiteral("UPDATE attribute SET %1 = %1 + 1000 WHERE fid = %2; SELECT changes();")
                             .arg(column)
                             .arg(ids.at(5)));
        const int runsBeforeEnd = runs;
        reading = false;
        reader.join();
        QCOMPARE(written, QStringLiteral("1"));
        QCOMPARE(unread.load(), 0);
        QVERIFY(runsBeforeEnd > 0);

        QTest::qWait(kOutsideCommitShownMs);
        KaFeature f;
        QVERIFY(store->getFeature(f, ids.at(5)));
        QCOMPARE(f.attribute(QStringLiteral("code")).toInt(), 1005);
        // No read transaction left once the reads stop (looked at until
        // then, for a busy machine): the whole log goes back into the file.
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")),
                                  QStringLiteral("0|0|0"), 5000);
        QVERIFY(store->getFeature(f, ids.at(6)));
        QCOMPARE(f.attribute(QStringLiteral("code")).toInt(), 6);
    }

    // Reads by id in a run while another program puts another layer file
    // over the open one, by a copy keeping the file's time or by a rename:
    // each answer is the old row, the new one or none, never a mix; once
    // the file's look has seen it, the store reads the file as it now
    // stands, with nothing kept of the old one.
    void readsByIdWhileTheFileIsReplaced_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("copied over, time kept") << QStringLiteral("cp");
        QTest::newRow("renamed over") << QStringLiteral("mv");
    }

    void readsByIdWhileTheFileIsReplaced()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("other"));
        auto store = fiftyPointsCoded(dir.path(), 0);
        QVERIFY(store);
        QVERIFY(fiftyPointsCoded(dir.path() + QStringLiteral("/other"), 500));
        const QString path = layerPath(dir.path());
        const QString other = layerPath(dir.path() + QStringLiteral("/other"));
        const QList<qint64> ids = store->allFeatureIds();
        const qint64 id = ids.at(7);
        const QString oldRow = readOf(*store, id);
        QVERIFY(oldRow.contains(QStringLiteral("code=7")));

        std::atomic<bool> reading{true};
        QStringList answers;
        std::thread reader([&] {
            while (reading) {
                for (qint64 each : ids) {
                    const QString row = readOf(*store, each);
                    if (each == id)
                        answers << row;
                }
            }
        });
        QThread::msleep(20);
        QByteArray output;
        const QStringList arguments =
            how == QLatin1String("mv") ? QStringList{other, path} : QStringList{QStringLiteral("-p"), other, path};
        QCOMPARE(KaTest::runToolFor(how, arguments, &output, 10000), 0);
        QThread::msleep(300);
        reading = false;
        reader.join();
        QVERIFY(!answers.isEmpty());
        const QString newRow = QString(oldRow).replace(QStringLiteral("code=7"), QStringLiteral("code=507"));
        for (const QString& answer : qAsConst(answers))
            QVERIFY2(answer == oldRow || answer == newRow || answer == QLatin1String("unread"), qPrintable(answer));
        // Then the file as it now stands, as a store opened afresh reads it
        // (a copy in place is read with the log SQLite keeps beside it).
        KaLayerSpatialiteDB fresh(path);
        const QString now = readOf(fresh, id);
        if (how == QLatin1String("mv"))
            QCOMPARE(now, newRow);
        QCOMPARE(readOf(*store, id), now);
    }

    // Another program's copy over the file, found by a read while it is
    // under way: the store refuses the file as it stands then, and reads it
    // once the copy is whole.
    void readsAgainOnceACopyOverTheFileIsWhole_data()
    {
        QTest::addColumn<int>("percent");
        QTest::newRow("first pages") << 10;
        QTest::newRow("half done") << 50;
    }

    void readsAgainOnceACopyOverTheFileIsWhole()
    {
        QFETCH(int, percent);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("other"));
        QVERIFY(fiftyPointsCoded(dir.path(), 0));
        QVERIFY(fiftyPointsCoded(dir.path() + QStringLiteral("/other"), 500));
        // Opened again once written: its log beside it is empty, and the
        // file copied over it reads as it is.
        const QString path = layerPath(dir.path());
        const QString other = layerPath(dir.path() + QStringLiteral("/other"));
        auto store = std::make_unique<KaLayerSpatialiteDB>(path);
        const qint64 id = store->allFeatureIds().at(7);
        QVERIFY(readOf(*store, id).contains(QStringLiteral("code=7")));

        // The copy held part way, as cp writes it: in place, from the start.
        QFile source(other);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const qint64 part = bytes.size() * percent / 100;
        QFile target(path);
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(target.write(bytes.constData(), part), part);
        target.close();
        // A read after a while without any: the store looks at the file
        // before it reads (it does so at least every kReadLookMs), finds it
        // replaced and tries it as it stands.
        QThread::msleep(2 * kReadLookMs);
        QCOMPARE(readOf(*store, id), QStringLiteral("unread"));
        QVERIFY(!store->openError().isEmpty());

        // The rest, and the source's time, as cp -p ends.
        QVERIFY(target.open(QIODevice::ReadWrite));
        QVERIFY(target.seek(part));
        QCOMPARE(target.write(bytes.constData() + part, bytes.size() - part), bytes.size() - part);
        QVERIFY(target.setFileTime(QFileInfo(other).lastModified(), QFileDevice::FileModificationTime));
        target.close();
        KaLayerSpatialiteDB fresh(path);
        const QString now = readOf(fresh, id);
        QVERIFY2(now.contains(QStringLiteral("code=507")), qPrintable(now));
        QCOMPARE(readOf(*store, id), now);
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
        QVERIFY(QThreadPool::globalInstance()->waitForDone(KaTest::patienceMs()));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreCache)
#include "tst_layerstore_cache.moc"
