// The tests' long-running sqlite3 reader answers as a one-shot `sqlite3 FILE SQL`
// does, and leaves the file as free as that call leaves it.
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <signal.h>
#include <thread>

class TstSqliteShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set once in initTestCase and then just read, which is why the two worker threads may use it
    // without a lock.
    QString m_path;

    // The yardstick: a new sqlite3 process for each call, given the file and the SQL as two
    // separate arguments, so no shell quoting comes into it.
    static QString oneShot(const QString& path, const QString& sql)
    {
        return KaTest::runTool(QStringLiteral("sqlite3"), {path, sql});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A folder name the quoting has to carry through.
        const QString folder = m_dir.filePath(QStringLiteral("a b\"c'd\\e"));
        QVERIFY(QDir().mkpath(folder));
        m_path = folder + QStringLiteral("/t.db");
        QByteArray output;
        // The values are chosen to trip a reader that splits a stream of answers: a semicolon, a
        // text shaped like an end marker, a line break, and a blob with a zero byte.
        QCOMPARE(
            KaTest::runToolFor(QStringLiteral("sqlite3"),
                               {m_path, QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT, b BLOB);"
                                                       "INSERT INTO t VALUES(1, 'one', x'00ff'), (2, 'semi;colon', "
                                                       "NULL), (3, 'ka-sqlite-tool-done-1-1', x'01'), "
                                                       "(4, 'two\nlines', NULL);")},
                               &output, 60000),
            0);
    }

    void answersAsOneShot_data()
    {
        QTest::addColumn<QString>("sql");
        // The one-shot call answers a null string for an error, and for an
        // empty output alike.
        QTest::addColumn<bool>("fails");
        QTest::newRow("rows") << "SELECT * FROM t ORDER BY k;" << false;
        QTest::newRow("no closing semicolon") << "SELECT count(*) FROM t" << false;
        QTest::newRow("statements") << "SELECT k FROM t; SELECT v FROM t WHERE k = 2; SELECT hex(b) FROM t;" << false;
        QTest::newRow("semicolon quoted") << "SELECT k FROM t WHERE v = 'semi;colon';" << false;
        // The second statement has a line starting with a dot inside a string, which must not be
        // taken for a shell command.
        QTest::newRow("lines") << "SELECT k\nFROM t\nWHERE k > 1;\nSELECT 'x;\n.y';" << false;
        QTest::newRow("marker in a value") << "SELECT v FROM t WHERE k = 3; SELECT 'ka-sqlite-tool-done-'" << false;
        // Not an error, yet marked as failing, because an empty output also comes back as a null
        // string.
        QTest::newRow("empty") << "SELECT k FROM t WHERE k > 100;" << true;
        // 2,500,000 zero bytes give 5,000,000 hex digits, far more than a pipe holds at once, so
        // the answer has to be read in many pieces.
        QTest::newRow("5 MB") << "SELECT replace(hex(zeroblob(2500000)), '0', 'A');" << false;
        QTest::newRow("dump") << ".dump t" << false;
        QTest::newRow("pragma") << "PRAGMA journal_mode;" << false;
        // Run twice on the same file, once by each way of asking, so it must leave the data as it
        // was. changes() still answers 1, as the row matched.
        QTest::newRow("unchanged write") << "UPDATE t SET v = v WHERE k = 1; SELECT changes();" << false;
        QTest::newRow("spatial functions")
            << "SELECT load_extension('mod_spatialite'); SELECT AsText(GeomFromText('POINT(1 2)'));" << false;
        QTest::newRow("error") << "SELECT nothing FROM t;" << true;
        // The rows printed before the error do not count: the whole answer is null.
        QTest::newRow("error after rows") << "SELECT k FROM t; SELECT nothing FROM t; SELECT 1;" << true;
        QTest::newRow("missing table") << "SELECT * FROM none" << true;
        // The open quote must not swallow the query that follows it in the same tool.
        QTest::newRow("unfinished string") << "SELECT 'open" << true;
    }

    // Each answer against the one-shot call's, and the next query still answers.
    void answersAsOneShot()
    {
        QFETCH(QString, sql);
        QFETCH(bool, fails);
        const QString reference = oneShot(m_path, sql);
        // Checks the row's own expectation against sqlite3 before the reader is judged by it.
        QCOMPARE(reference.isNull(), fails);
        const QString answer = KaTest::sqliteTool(m_path, sql);
        // Needed beside the comparison below, because QString treats a null and an empty string as
        // equal.
        QCOMPARE(answer.isNull(), fails);
        QCOMPARE(answer, reference);
        QCOMPARE(KaTest::sqliteTool(m_path, QStringLiteral("SELECT v FROM t WHERE k = 1;")), QStringLiteral("one\n"));
    }

    // After an answer no lock, descriptor or WAL file of the tool is left.
    void leavesFileFree()
    {
        const QString path = m_dir.filePath(QStringLiteral("wal.db"));
        QCOMPARE(oneShot(path, QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE w(x); INSERT INTO w VALUES(1);")),
                 QStringLiteral("wal\n"));
        // SQLite removes the WAL file when the last connection closes, so one found further down
        // would be the reader's.
        QVERIFY(!QFile::exists(path + "-wal"));
        QCOMPARE(KaTest::sqliteTool(path, QStringLiteral("SELECT count(*) FROM w;")), QStringLiteral("1\n"));
        const qint64 pid = KaTest::sqliteToolPid();
        QVERIFY(pid > 0);
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System)) {
            const QString target = fd.symLinkTarget();
            QVERIFY2(!target.startsWith(path), qPrintable(target));
        }
        QVERIFY(!QFile::exists(path + "-wal"));
        // Both side files exist while a WAL database is open, so their absence shows that the
        // reader closed its connection after answering.
        QVERIFY(!QFile::exists(path + "-shm"));
        // Another program takes the write lock at once (sqlite3 waits for no lock).
        QCOMPARE(oneShot(path, QStringLiteral("BEGIN EXCLUSIVE; SELECT 'held'; COMMIT;")), QStringLiteral("held\n"));
        // The same process is still running, so the file is free because the tool let go of it and
        // not because the tool ended.
        QCOMPARE(KaTest::sqliteToolPid(), pid);
    }

    // A file that is not there is created only as the one-shot call does.
    void missingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("missing.db"));
        // Two different new names, so that neither call finds a file the other has created.
        QCOMPARE(KaTest::sqliteTool(path, QStringLiteral("SELECT 1;")),
                 oneShot(path + "2", QStringLiteral("SELECT 1;")));
        // Whether the file appears is left to sqlite3; the two ways just have to agree.
        QCOMPARE(QFileInfo::exists(path), QFileInfo::exists(path + "2"));
        // One path lies in a folder that does not exist, the other is itself a folder.
        for (const QString& unopenable : {m_dir.filePath(QStringLiteral("no/folder.db")), m_dir.path()}) {
            QVERIFY(oneShot(unopenable, QStringLiteral("SELECT 1;")).isNull());
            QVERIFY(KaTest::sqliteTool(unopenable, QStringLiteral("SELECT 1;")).isNull());
        }
        QCOMPARE(KaTest::sqliteTool(m_path, QStringLiteral("SELECT k FROM t WHERE k = 2;")), QStringLiteral("2\n"));
    }

    // A tool that died is started again; one that takes too long is ended.
    void restarts()
    {
        // Makes sure a tool is running, so that there is a process to kill.
        QCOMPARE(KaTest::sqliteTool(m_path, QStringLiteral("SELECT 1;")), QStringLiteral("1\n"));
        const qint64 first = KaTest::sqliteToolPid();
        QVERIFY(first > 0);
        // SIGKILL cannot be caught, so the tool disappears without any farewell to the reader.
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QCOMPARE(KaTest::sqliteTool(m_path, QStringLiteral("SELECT 2;")), QStringLiteral("2\n"));
        QVERIFY(KaTest::sqliteToolPid() != first);
        // The recursion has no end condition and would count for ever; the limit of 300 is what
        // brings the call back.
        QVERIFY(KaTest::sqliteTool(m_path,
                                   QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                                  "SELECT count(*) FROM c;"),
                                   300)
                    .isNull());
        // 0 stands for no running tool: the slow one was ended, and the next query has to start
        // another.
        QCOMPARE(KaTest::sqliteToolPid(), qint64(0));
        QCOMPARE(KaTest::sqliteTool(m_path, QStringLiteral("SELECT 3;")), QStringLiteral("3\n"));
    }

    // Threads each have their own tool.
    void threads()
    {
        // The workers count mistakes and leave the checks to the main thread, since a failing
        // QCOMPARE would merely return from the lambda.
        QAtomicInt wrong;
        std::array<qint64, 2> pids{0, 0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 2; ++i)
            workers.emplace_back([&, i] {
                // With k = 1 the answer is n + 1, so 7 must give 8. A reply that belongs to
                // another query would show up as a wrong number.
                for (int n = 0; n < 50; ++n)
                    if (KaTest::sqliteTool(m_path, QStringLiteral("SELECT %1 + k FROM t WHERE k = 1;").arg(n))
                        != QStringLiteral("%1\n").arg(n + 1))
                        wrong.ref();
                // Asked inside the worker because the answer concerns the calling thread's tool.
                // Each worker writes its own slot, read after the joins.
                pids[i] = KaTest::sqliteToolPid();
            });
        for (std::thread& worker : workers)
            worker.join();
        QCOMPARE(wrong.loadAcquire(), 0);
        QVERIFY(pids[0] > 0 && pids[1] > 0 && pids[0] != pids[1]);
    }
};

QTEST_GUILESS_MAIN(TstSqliteShell)
#include "tst_sqlite_shell.moc"
