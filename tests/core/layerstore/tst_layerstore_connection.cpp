/*
 * Drives KaSpatialiteHandler through opening, statement, batch, index and transaction calls on
 * real database files, and checks the result from outside. After a step, the sqlite3 tool reads
 * the same file through a connection of its own, so a check on stored rows sees only what was
 * committed and not what the handler still holds open. Each test makes its own temporary folder
 * and handler, so no state passes between them. Handler calls report success as a bool and fill a
 * caller's error string, which the tests reuse from call to call.
 */
#include "KaSpatialiteHandler.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The SpatiaLite connection against real files in a temporary folder.
class TestLayerstoreConnection : public QObject
{
    Q_OBJECT

private:
    // Reads the file with the sqlite3 command-line tool.
    static QString query(const QString& path, const QString& sql) { return KaTest::sqliteTool(path, sql).trimmed(); }

private slots:
    void opensNewFileWithMetadataThenWal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ka_layer.db"));
        QString error;
        {
            // The inner scope closes this first connection before the next handler opens the path,
            // so the second open meets a file that already exists. The first leaves the journal
            // mode at delete, the second switches it to wal.
            KaSpatialiteHandler handler(path);
            QVERIFY(handler.OpenDb(error));
            QVERIFY(QFile::exists(path));
            QCOMPARE(query(path, QStringLiteral("SELECT COUNT(*) > 0 FROM spatial_ref_sys WHERE srid = 4326")),
                     QStringLiteral("1"));
            QCOMPARE(query(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
        }
        KaSpatialiteHandler handler(path);
        QVERIFY(handler.OpenDb(error));
        QVERIFY(handler.ExecuteSql(QStringLiteral("SELECT COUNT(*) FROM spatial_ref_sys"), error));
        // SQLite keeps these two files beside a write-ahead database while a connection uses it,
        // so they are looked for while the handler is still open.
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(QFile::exists(path + QStringLiteral("-shm")));
        // Write-ahead mode is recorded in the database file itself, which is why a separate
        // process reports it too.
        QCOMPARE(query(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));

        // A second open neither reopens nor takes the new path.
        auto* before = handler.GetSqliteHandler();
        QVERIFY(handler.OpenDb(dir.filePath(QStringLiteral("other.db")), error));
        QCOMPARE(handler.GetSqliteHandler(), before);
        QCOMPARE(handler.GetDbPath(), path);

        handler.CloseDb();
        QVERIFY(!handler.IsOpened());
        QVERIFY(!handler.GetSqliteHandler());
        // No path is given here: after CloseDb the handler must still be able to open the one it
        // was built with.
        QVERIFY(handler.OpenDb(error));
        QVERIFY(handler.IsOpened());
    }

    void refusesEmptyAndUnwritablePaths()
    {
        QString error = QStringLiteral("untouched");
        KaSpatialiteHandler empty{QString()};
        QVERIFY(!empty.OpenDb(error));
        // An empty path is refused without writing to the error string, so a caller can't rely on
        // a message after every failed open. The failed open below does set one.
        QCOMPARE(error, QStringLiteral("untouched"));

        KaSpatialiteHandler missing(QStringLiteral("/nonexistent-folder/sub/ka_layer.db"));
        QVERIFY(!missing.OpenDb(error));
        QVERIFY(!error.isEmpty() && error != QStringLiteral("untouched"));
        QVERIFY(!missing.IsOpened());
    }

    void bindsStepsAndBatches()
    {
        QTemporaryDir dir;
        KaSpatialiteHandler handler(dir.filePath(QStringLiteral("t.db")));
        QString error;
        QVERIFY(handler.OpenDb(error));
        QVERIFY(handler.ExecuteSql(
            QStringLiteral("CREATE TABLE t(a INTEGER, b INTEGER UNIQUE, c REAL, d TEXT, e BLOB, f)"), error));
        QVERIFY(!handler.ExecuteSql(QStringLiteral("SELECT * FROM missing"), error));
        QVERIFY(error.contains(QStringLiteral("missing")));

        auto* stmt = handler.createStmt(QStringLiteral("INSERT INTO t VALUES(?,?,?,?,?,?)"));
        QVERIFY(stmt);
        QVERIFY(!handler.bindStmt(nullptr, nullptr, 0));

        // Each entry gives the 1-based parameter position, a type code, a pointer to the value and
        // a length. Codes 0 to 4 are used here for int, 64-bit integer, double, text and blob; the
        // unknown code 99 ends up as NULL in column f. The entries hold pointers, so the variables
        // below must outlive the batch call.
        auto row = [](int* a, qint64* b, double* c, const char* d, const char* e) {
            return QVector<SqlBinder>{{1, 0, a, 0},  {2, 1, b, 0}, {3, 2, c, 0},
                                      {4, 3, d, -1}, {5, 4, e, 3}, {6, 99, nullptr, 0}};
        };
        int a = 7;
        // 5000000000 does not fit in 32 bits, so a value cut to int would show in the query below.
        // b3 repeats b1 to collide in the UNIQUE column b.
        qint64 b1 = Q_INT64_C(5000000000), b2 = 2, b3 = Q_INT64_C(5000000000);
        double c = 1.5;
        // The third row breaks the unique constraint: the batch leaves nothing.
        QVERIFY(!handler.execBatchInsert(
            stmt, {row(&a, &b1, &c, "x", "abc"), row(&a, &b2, &c, "y", "def"), row(&a, &b3, &c, "z", "ghi")}));
        QCOMPARE(query(handler.GetDbPath(), QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("0"));
        // The same statement runs again after the failed batch, so that failure must leave it
        // usable and no half-done rows behind: b1 would otherwise collide with itself.
        QVERIFY(handler.execBatchInsert(stmt, {row(&a, &b1, &c, "x", "abc"), row(&a, &b2, &c, "y", "def")}));
        QVERIFY(handler.execBatchInsert(stmt, {}));
        handler.finalizeStmt(stmt);
        QCOMPARE(query(handler.GetDbPath(), QStringLiteral("SELECT a || '|' || b || '|' || c || '|' || d || '|' || "
                                                           "hex(e) || '|' || typeof(f) FROM t ORDER BY b DESC")),
                 QStringLiteral("7|5000000000|1.5|x|616263|null\n7|2|1.5|y|646566|null"));

        auto* select = handler.createStmt(QStringLiteral("SELECT a FROM t"));
        // stepStmt answers true both for a row and for the end of the rows, so its result alone
        // can't end a loop over them.
        QVERIFY(handler.stepStmt(select)); // a row
        QVERIFY(handler.stepStmt(select)); // a row
        QVERIFY(handler.stepStmt(select)); // done
        handler.resetStmt(select);
        handler.finalizeStmt(select);
        QVERIFY(!handler.createStmt(QString()));

        // Asking twice for the same index succeeds both times and leaves a single idx_t_a.
        QVERIFY(handler.CreateGeometryIndex(QStringLiteral("t"), QStringLiteral("a"), error));
        QVERIFY(handler.CreateGeometryIndex(QStringLiteral("t"), QStringLiteral("a"), error));
        QCOMPARE(query(handler.GetDbPath(),
                       QStringLiteral(
                           "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='t' AND name LIKE 'idx_%'")),
                 QStringLiteral("idx_t_a"));

        QVERIFY(handler.BeginTransaction(error));
        QVERIFY(handler.ExecuteSql(QStringLiteral("DELETE FROM t"), error));
        QVERIFY(handler.RollbackTransaction(error));
        QCOMPARE(query(handler.GetDbPath(), QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("2"));
        QVERIFY(!handler.CommitTransaction(error)); // nothing open
    }

    // A file moved away under the connection takes no commit that changed
    // it (the change would vanish with the file), rows or schema alike; a
    // transaction that changed nothing still ends as done.
    void commitsIntoAFileGoneOnlyWhatChangedNothing_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("done");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("a read") << QStringLiteral("SELECT count(*) FROM t") << true;
        QTest::newRow("a write of no row") << QStringLiteral("DELETE FROM t WHERE a = 99") << true;
        QTest::newRow("a row") << QStringLiteral("INSERT INTO t VALUES (2)") << false;
        QTest::newRow("a table") << QStringLiteral("CREATE TABLE u(b)") << false;
        QTest::newRow("an index") << QStringLiteral("CREATE INDEX t_a ON t(a)") << false;
    }

    void commitsIntoAFileGoneOnlyWhatChangedNothing()
    {
        QFETCH(QString, work);
        QFETCH(bool, done);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.db"));
        const QString schema = QStringLiteral("SELECT group_concat(name) FROM sqlite_master");
        KaSpatialiteHandler handler(path);
        QString error;
        QVERIFY(handler.OpenDb(error));
        // Layer files keep a write-ahead log: SQLite itself then writes on
        // into a file moved away.
        QVERIFY(handler.ExecuteSql(
            QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);"), error));
        const QString tablesBefore = query(path, schema);
        // Only the main file is renamed; the connection keeps its open handle on it, while the
        // path no longer leads anywhere.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
        QVERIFY(handler.BeginTransaction(error));
        QVERIFY(work.isEmpty() || handler.ExecuteSql(work, error));
        QCOMPARE(handler.CommitTransaction(error), done);
        // Once the file is back, the connection finds it as it was and writes again.
        QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
        QCOMPARE(query(path, schema), tablesBefore);
        // A new transaction has to start here even after a refused commit, so the refusal must not
        // leave the old one open.
        QVERIFY(handler.BeginTransaction(error));
        QVERIFY(handler.ExecuteSql(QStringLiteral("INSERT INTO t VALUES (3)"), error));
        QVERIFY(handler.CommitTransaction(error));
        // The row from the start plus the 3 just added: a refused insert of 2 would make this
        // three if it had slipped into the later commit.
        QCOMPARE(query(path, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("2"));
    }

    void reportsLibraryVersions()
    {
        QVERIFY(KaSpatialiteHandler::GetSqliteVersion().startsWith(QLatin1String("3.")));
        QVERIFY(KaSpatialiteHandler::GetSpatiliteVersion().startsWith(QLatin1String("5.")));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreConnection)
#include "tst_layerstore_connection.moc"
