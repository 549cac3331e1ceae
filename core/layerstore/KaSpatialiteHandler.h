#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// One value bound to one parameter of a prepared statement.
struct KACOREMODULE_EXPORT SqlBinder
{
    // What value points at.
    enum Kind
    {
        Int = 0,
        Int64 = 1,
        Double = 2,
        Text = 3,
        Blob = 4,
        Null = 5
    };

    int index = 0;               // 1-based SQLite parameter index
    int type = Null;             // a Kind
    const void* value = nullptr; // points at the value; ignored for null
    int length = -1;             // byte length of text and blob (negative text: up to the zero byte)
};

// Owner of one SQLite connection with SpatiaLite loaded into it. The layer
// store keeps one handler per open layer file and serialises every use of it
// with its own mutexes: the connection runs in SQLite's multi-thread mode.
class KACOREMODULE_EXPORT KaSpatialiteHandler
{
public:
    explicit KaSpatialiteHandler(const QString& path);
    ~KaSpatialiteHandler();

    KaSpatialiteHandler(const KaSpatialiteHandler&) = delete;
    KaSpatialiteHandler& operator=(const KaSpatialiteHandler&) = delete;

    bool OpenDb(QString& error);
    bool OpenDb(const QString& path, QString& error);
    // Opens the connection and loads SpatiaLite, nothing more: no metadata
    // is written and the journal mode is left alone, so a file that turns
    // out not to be ours can be closed again unchanged. create makes a
    // missing file.
    bool OpenConnection(bool create, QString& error);
    void CloseDb();
    bool IsOpened() const;
    sqlite3* GetSqliteHandler() const;
    QString GetDbPath() const;
    // The file the next open takes; the open connection, if any, stays where it is.
    void setDbPath(const QString& path);

    // Nest: a transaction begun inside another is a savepoint of it.
    bool BeginTransaction(QString& error);
    // A transaction that only reads: it reads one snapshot of the file and
    // takes no write lock, so other connections of the file (another store
    // of the program's) write beside it in WAL mode instead of waiting for
    // it and being refused, and it reads while another holds the write
    // lock. Asks neither the write check nor the write-begin hook. Ended as
    // any transaction; nests alike.
    bool BeginReadTransaction(QString& error);
    // Asked before each outermost transaction of a writable connection (a
    // false answer refuses it with the reason given) and at each commit
    // (inCommit: no statement may run on the connection; false rolls the
    // commit back).
    void setWriteCheck(std::function<bool(bool inCommit, QString& reason)> check);
    // Called as each outermost transaction of a connection that may write
    // begins, before it takes the file's write lock: a test holds the lock
    // from another process there, or counts the writes of a step. It answers
    // how long the transaction waits for a lock another holds, in ms (-1:
    // as long as usual), so that a test need not sit out the full wait.
    using WriteBeginHook = std::function<int(const QString& path)>;
    static void setWriteBeginHook(WriteBeginHook hook);
    bool CommitTransaction(QString& error);
    bool RollbackTransaction(QString& error);
    // SQLite's text of the last statement that failed on this connection
    // in the calling thread (empty: none).
    QString lastError() const;
    // Records a failure of a statement on db for lastError().
    static void noteFailure(const sqlite3* db, const QString& text);
    bool ExecuteSql(const QString& sql, QString& error);
    bool ExecuteSql(const QByteArray& sql, QString& error);

    sqlite3_stmt* createStmt(const QString& sql);
    bool bindStmt(sqlite3_stmt* stmt, const SqlBinder* binders, int count);
    bool stepStmt(sqlite3_stmt* stmt);
    void resetStmt(sqlite3_stmt* stmt);
    void finalizeStmt(sqlite3_stmt* stmt);
    bool execBatchInsert(sqlite3_stmt* stmt, const QVector<QVector<SqlBinder>>& rows);
    bool CreateGeometryIndex(const QString& table, const QString& column, QString& error);

    // Makes every commit of db fail once its main file is no longer on disk
    // (deleted, moved, its drive gone): the change would vanish with the
    // unlinked file. Every connection that writes a file of ours sets it.
    static void refuseCommitsToAFileGone(sqlite3* db);
    // The same asked by a commit hook of the caller's own: true (and
    // logged) when the commit must be refused.
    static bool commitWouldBeLost(sqlite3* db);
    // Runs the hook set by setWriteBeginHook for a write transaction about
    // to begin on path (its answer; -1 without a hook).
    static int writeBeginning(const QString& path);

    // Opens a file of ours (sqlite3_open_v2 with flags) whose pages are then
    // read, never mapped into memory, whatever the system's SQLite does by
    // default: a read error on a mapped page (a drive or stick gone, a
    // network share dropped) ends the process instead of failing the read.
    // Every connection to a layer file is opened here.
    static int openFile(const QString& path, int flags, sqlite3** db);

    // A connection of a read-only file leaves its log and shared memory
    // behind with the file's mode of then, and through them SQLite keeps
    // every later connection from writing once the file is writable again.
    // Called before a file of ours is opened: they take the file's mode.
    static void matchSideFileModes(const QString& path);

    // Before a connection of db closes or opens its path anew: when another
    // file was renamed over its file, its log, still beside the path, goes
    // into the file it belongs to and is emptied, so that it is never read
    // with the other file's pages.
    static void emptyLogOfAMovedFile(sqlite3* db);
    // Before a connection of db opens its path anew after another program
    // replaced the file: the log goes into the file it belongs to when
    // that was renamed away, is dropped when another was copied over it
    // (KaOwnFileWrites refuses the copy), and is emptied either way, so
    // that no connection reads it with the file now there.
    static void emptyLogOfAReplacedFile(sqlite3* db);
    // Copies the log of db's file into the file and empties it, without
    // waiting for another connection; false when one still reads from the
    // log or writes.
    static bool emptyLogNow(sqlite3* db);

    // What to tell about a failed open or read of db's files: when the
    // process ran out of file descriptors, that, since the file itself is
    // sound; else SQLite's own message.
    static QString openFailure(sqlite3* db, const QString& message);

    // The integer a pragma of db answers (a fixed name of ours, never input);
    // -1 when it cannot be read.
    static qint64 pragmaInteger(sqlite3* db, const char* pragma);

    static QString GetSqliteVersion();
    static QString GetSpatiliteVersion();
    static bool SpatialiteVersionIsAbove(sqlite3* db, int major, int minor);
    static bool checkMetadata(sqlite3* db);

private:
    QString m_dbPath;
    // Atomic so a thread may ask whether the handler is open while another
    // closes or reopens it under the store's lock.
    std::atomic<sqlite3*> m_db{nullptr};
    std::atomic<void*> m_spatialiteCache{nullptr};
    // Transactions open on the connection (under the store's lock).
    int m_depth = 0;
    // The connection's row changes and schema version as the outermost
    // transaction began: a commit tells from them whether it changed anything.
    qint64 m_changesAtBegin = 0;
    qint64 m_schemaAtBegin = -1;
    std::function<bool(bool inCommit, QString& reason)> m_writeCheck;
    // SQLite rolled back a transaction of ours itself (a full disk, an I/O
    // error met part way): until its owner rolls back, no statement commits
    // on its own and no transaction begins, so nothing of the refused work is
    // kept apart from the rest. Under the store's lock, as m_depth.
    bool m_ended = false;
    // Our own COMMIT or ROLLBACK runs: a rollback then is no failure's.
    bool m_ending = false;
    bool begin(bool toWrite, QString& error);
    static int refuseCommit(void* handler);
    static void noteRollback(void* handler);
    void forgetEnded();
};
