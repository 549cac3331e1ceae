#include "KaMultiGeometryFeature.h"
#include "LayerstoreTestUtil.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <mutex>

using namespace LayerstoreTest;

namespace
{
// The files under the test's folder that a connection of this process had
// leave to map into memory, looked at after each of its statements.
std::mutex g_lock;
QString g_folder;
QStringList g_mapped;

int afterStatement(unsigned, void*, void* statement, void*)
{
    sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement));
    const QString file = QString::fromUtf8(sqlite3_db_filename(db, "main"));
    sqlite3_int64 limit = -1;
    if (!g_folder.isEmpty() && file.startsWith(g_folder)
        && sqlite3_file_control(db, "main", SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK && limit != 0) {
        std::lock_guard<std::mutex> locker(g_lock);
        if (!g_mapped.contains(file))
            g_mapped << file;
    }
    return 0;
}

// Called for every connection the process opens.
int watch(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, afterStatement, nullptr);
    return SQLITE_OK;
}

// SpatiaLite's clean-up at a close drops every automatic extension: the
// watch is set again before each open.
bool watchNewConnections()
{
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch)) == SQLITE_OK;
}

QStringList mapped()
{
    std::lock_guard<std::mutex> locker(g_lock);
    return g_mapped;
}
}

// A read error on a page mapped into memory ends the process: no connection
// of the program maps a layer file, even where SQLite maps by default.
class TestLayerstoreUnmapped : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As a system SQLite built to map files would.
        sqlite3_shutdown();
        QCOMPARE(sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(1) << 26, sqlite3_int64(1) << 26), SQLITE_OK);
        QCOMPARE(sqlite3_initialize(), SQLITE_OK);
    }

    void noConnectionMapsALayerFile()
    {
        QTemporaryDir dir;
        g_folder = dir.path();
        // The check sees a connection left as SQLite opens it.
        const QString probe = dir.filePath(QStringLiteral("probe.db"));
        QVERIFY(watchNewConnections());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(probe.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QCOMPARE(mapped(), QStringList{probe});
        g_mapped.clear();

        // The store's connection, the map's, the parallel readers of
        // distinct values and the log copier's of a layer opened again.
        const QString path = layerPath(dir.path());
        auto points = [](KaLayerSpatialiteDB& store, int from) {
            QList<KaFeature> added;
            for (int i = from; i < from + 60000; ++i)
                added << feature(store, QStringLiteral("POINT (%1 %2)").arg(i % 300).arg(i / 300),
                                 {{QStringLiteral("n"), i % 7}});
            return store.addFeatures(added);
        };
        {
            QVERIFY(watchNewConnections());
            auto store = createLayer(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
            QVERIFY(store);
            QVERIFY(points(*store, 0));
        }
        {
            QVERIFY(watchNewConnections());
            KaLayerSpatialiteDB store(path);
            QVERIFY(store.isValid());
            const QList<qint64> ids = store.featureIds(KaRectangle(-1, -1, 10, 10));
            QCOMPARE(ids.size(), 11 * 11);
            QVector<KaMultiGeometryFeature> page;
            QVector<int> read;
            QCOMPARE(store.readFeatures(ids, 0, ids.size(), page, read), ids.size());
            int values = 0;
            QVERIFY(store.forEachDistinctFieldValue(QStringLiteral("n"), [&](const QVariant&) { return ++values; }));
            QCOMPARE(values, 7);
            const qint64 before = QFileInfo(path).size();
            QVERIFY(points(store, 60000));
            // The log copier has copied the write into the file.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > before, 60000);
        }
        QCOMPARE(mapped(), QStringList());
        g_folder.clear();
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreUnmapped)
#include "tst_layerstore_unmapped.moc"
