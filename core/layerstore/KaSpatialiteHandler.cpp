#include "KaSpatialiteHandler.h"

#include "KaOwnFileWrites.h"

#include <QCoreApplication>
#include <QFile>
#include <QtDebug>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>
#include <spatialite.h>

namespace
{
// As long as the program's other connections of a file wait.
constexpr int kBusyWaitMs = 5000;

KaSpatialiteHandler::WriteBeginHook& writeBeginHook()
{
    static KaSpatialiteHandler::WriteBeginHook hook;
    return hook;
}

// Refuses a commit when the file behind the connection is no longer where
// it was opened: deleted, or its disk or stick gone. SQLite would go on
// writing into the open but unlinked file, and the change would vanish when
// the file is closed.
int refuseCommitToAFileGone(void* connection)
{
    auto* db = static_cast<sqlite3*>(connection);
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
        return 0;
    qWarning().noquote() << QStringLiteral("the file %1 is no longer on disk (deleted, moved or its drive removed); "
                                           "the change was not stored")
                                .arg(QString::fromUtf8(sqlite3_db_filename(db, "main")));
    return 1;
}

// The schema's version as the connection sees it (-1: unreadable). Every
// change of a table, index or trigger moves it; such changes are not among
// the connection's counted row changes.
qint64 schemaVersion(sqlite3* db)
{
    return KaSpatialiteHandler::pragmaInteger(db, "schema_version");
}

QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
}

KaSpatialiteHandler::KaSpatialiteHandler(const QString& path)
    : m_dbPath(path)
{
}

KaSpatialiteHandler::~KaSpatialiteHandler()
{
    if (IsOpened())
        CloseDb();
    m_db = nullptr;
    if (m_spatialiteCache) {
        spatialite_cleanup_ex(m_spatialiteCache);
        m_spatialiteCache = nullptr;
    }
}

bool KaSpatialiteHandler::OpenConnection(bool create, QString& error)
{
    if (IsOpened())
        return true;
    if (m_dbPath.isEmpty())
        return false;

    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = openFile(m_dbPath, flags, &db);
    if (rc != SQLITE_OK) {
        error = openFailure(db, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(db);
        m_db = nullptr;
        return false;
    }
    m_db = db;
    // Other connections of the file take its write lock for a moment: the
    // log copier's connection while it reads the log's index, another
    // program while it writes. A write meanwhile waits instead of failing.
    sqlite3_busy_timeout(db, kBusyWaitMs);
    sqlite3_commit_hook(db, &KaSpatialiteHandler::refuseCommit, this);
    sqlite3_rollback_hook(db, &KaSpatialiteHandler::noteRollback, this);

    // Each open gets a fresh SpatiaLite state; the previous one belonged to a
    // connection that is closed by now.
    if (m_spatialiteCache)
        spatialite_cleanup_ex(m_spatialiteCache);
    m_spatialiteCache = spatialite_alloc_connection();
    spatialite_init_ex(m_db, m_spatialiteCache, 0);
    return true;
}

bool KaSpatialiteHandler::OpenDb(QString& error)
{
    if (IsOpened())
        return true;
    if (!OpenConnection(true, error))
        return false;

    if (ExecuteSql(QByteArray("SELECT COUNT(*) FROM spatial_ref_sys"), error)) {
        QString ignored;
        ExecuteSql(QByteArray("PRAGMA journal_mode=WAL;"), ignored);
        return true;
    }
    return ExecuteSql(QByteArray("SELECT InitSpatialMetadata(1)"), error);
}

bool KaSpatialiteHandler::OpenDb(const QString& path, QString& error)
{
    if (IsOpened())
        return true;
    m_dbPath = path;
    return OpenDb(error);
}

void KaSpatialiteHandler::CloseDb()
{
    if (!m_db)
        return;
    // A transaction SQLite ended goes with the connection.
    forgetEnded();
    const int rc = sqlite3_close_v2(m_db);
    if (rc != SQLITE_OK)
        qDebug() << QStringLiteral("sqlite3_close_v2() failed: %1").arg(rc);
    m_db = nullptr;
}

bool KaSpatialiteHandler::IsOpened() const
{
    return m_db != nullptr && m_spatialiteCache != nullptr;
}

sqlite3* KaSpatialiteHandler::GetSqliteHandler() const
{
    return m_db;
}

QString KaSpatialiteHandler::GetDbPath() const
{
    return m_dbPath;
}

void KaSpatialiteHandler::refuseCommitsToAFileGone(sqlite3* db)
{
    if (db)
        sqlite3_commit_hook(db, &refuseCommitToAFileGone, db);
}

bool KaSpatialiteHandler::commitWouldBeLost(sqlite3* db)
{
    return db && refuseCommitToAFileGone(db);
}

int KaSpatialiteHandler::writeBeginning(const QString& path)
{
    return writeBeginHook() ? writeBeginHook()(path) : -1;
}

int KaSpatialiteHandler::openFile(const QString& path, int flags, sqlite3** db)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), db, flags, KaOwnFileWrites::vfsName());
    if (rc == SQLITE_OK)
        sqlite3_exec(*db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    return rc;
}

void KaSpatialiteHandler::matchSideFileModes(const QString& path)
{
    // SQLite makes them so and cannot remove them; only their owner may
    // change their mode, another user's stay.
    const QByteArray file = QFile::encodeName(path);
    struct stat info;
    if (::access(file.constData(), W_OK) != 0 || ::stat(file.constData(), &info) != 0)
        return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray side = file + suffix;
        if (::access(side.constData(), F_OK) == 0 && ::access(side.constData(), W_OK) != 0)
            ::chmod(side.constData(), info.st_mode & 0777);
    }
}

void KaSpatialiteHandler::emptyLogOfAMovedFile(sqlite3* db)
{
    // Outside any read: the copy needs the log to itself.
    int moved = 0;
    if (db && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void KaSpatialiteHandler::emptyLogOfAReplacedFile(sqlite3* db)
{
    if (db)
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool KaSpatialiteHandler::emptyLogNow(sqlite3* db)
{
    if (!db)
        return false;
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, kBusyWaitMs);
    return rc == SQLITE_OK;
}

QString KaSpatialiteHandler::openFailure(sqlite3* db, const QString& message)
{
    const int code = db ? sqlite3_system_errno(db) : 0;
    if (code == EMFILE || code == ENFILE)
        return QCoreApplication::translate("KaSpatialiteHandler",
                                           "too many open files: the program reached the system's limit of open "
                                           "files, so the file was not opened (it is not damaged; close other layers "
                                           "or programs)");
    return message;
}

void KaSpatialiteHandler::setDbPath(const QString& path)
{
    m_dbPath = path;
}

// Inside an open transaction a transaction is a savepoint of it: its commit
// keeps the rows for the outer commit, its rollback takes back its own rows
// only. A connection in autocommit mode holds no transaction whatever the
// depth says (a failed COMMIT may have ended it).
bool KaSpatialiteHandler::BeginTransaction(QString& error)
{
    return begin(true, error);
}

bool KaSpatialiteHandler::BeginReadTransaction(QString& error)
{
    return begin(false, error);
}

bool KaSpatialiteHandler::begin(bool toWrite, QString& error)
{
    sqlite3* db = m_db;
    if (m_ended) {
        // Begun now, it would commit on its own: the failure that ended the
        // transaction stays the one told.
        error = lastError();
        return false;
    }
    if (db && sqlite3_get_autocommit(db))
        m_depth = 0;
    const bool nested = m_depth > 0;
    // A connection that may write takes the write lock as its transaction
    // starts, and waits there while another connection holds it: once it
    // has read, SQLite refuses its first write at once instead of waiting.
    const bool writable = toWrite && db && sqlite3_db_readonly(db, "main") == 0;
    if (!nested && writable && m_writeCheck && !m_writeCheck(false, error))
        return false;
    if (!nested && writable && writeBeginHook()) {
        const int wait = writeBeginHook()(m_dbPath);
        sqlite3_busy_timeout(db, wait >= 0 ? wait : kBusyWaitMs);
    }
    const QByteArray sql = nested     ? QByteArray("SAVEPOINT ka_nested_") + QByteArray::number(m_depth)
                           : writable ? QByteArray("BEGIN IMMEDIATE")
                                      : QByteArray("BEGIN");
    if (!ExecuteSql(sql, error))
        return false;
    if (!nested) {
        m_changesAtBegin = sqlite3_total_changes64(db);
        m_schemaAtBegin = schemaVersion(db);
    }
    ++m_depth;
    return true;
}

qint64 KaSpatialiteHandler::pragmaInteger(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, (QByteArray("PRAGMA ") + pragma).constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

void KaSpatialiteHandler::setWriteBeginHook(WriteBeginHook hook)
{
    writeBeginHook() = std::move(hook);
}

void KaSpatialiteHandler::setWriteCheck(std::function<bool(bool inCommit, QString& reason)> check)
{
    m_writeCheck = std::move(check);
}

namespace
{
// The connection of this thread whose transaction SQLite ended itself: the
// commits refused after it are no new failure (see noteFailure).
thread_local const sqlite3* t_endedConnection = nullptr;
}

int KaSpatialiteHandler::refuseCommit(void* handler)
{
    auto* self = static_cast<KaSpatialiteHandler*>(handler);
    // A statement after SQLite ended our transaction runs on its own.
    if (self->m_ended && !self->m_ending)
        return 1;
    if (refuseCommitToAFileGone(self->m_db.load()))
        return 1;
    QString reason;
    return self->m_writeCheck && !self->m_writeCheck(true, reason) ? 1 : 0;
}

void KaSpatialiteHandler::noteRollback(void* handler)
{
    auto* self = static_cast<KaSpatialiteHandler*>(handler);
    if (self->m_depth > 0 && !self->m_ending) {
        self->m_ended = true;
        t_endedConnection = self->m_db.load();
    }
}

void KaSpatialiteHandler::forgetEnded()
{
    m_ended = false;
    if (t_endedConnection == m_db.load())
        t_endedConnection = nullptr;
}

bool KaSpatialiteHandler::CommitTransaction(QString& error)
{
    sqlite3* db = m_db;
    if (m_ended) {
        // Nothing is left to commit. The outermost transaction is over with
        // it; a nested one leaves its owner to roll back.
        error = lastError();
        if (m_depth > 1) {
            --m_depth;
        } else {
            m_depth = 0;
            forgetEnded();
        }
        return false;
    }
    if (m_depth > 1 && db && !sqlite3_get_autocommit(db)) {
        if (!ExecuteSql(QByteArray("RELEASE ka_nested_") + QByteArray::number(m_depth - 1), error))
            return false;
        --m_depth;
        return true;
    }
    // A transaction that changed no row and no schema ends by a rollback:
    // the same outcome, and not refused as a commit into a file gone from
    // disk is (the write lock its begin took makes SQLite ask).
    const bool changedNothing = db && !sqlite3_get_autocommit(db) && m_schemaAtBegin >= 0
                                && sqlite3_total_changes64(db) == m_changesAtBegin
                                && schemaVersion(db) == m_schemaAtBegin;
    m_ending = true;
    const bool ok = ExecuteSql(QByteArray(changedNothing ? "ROLLBACK" : "COMMIT"), error);
    m_ending = false;
    if (ok || (db && sqlite3_get_autocommit(db)))
        m_depth = 0;
    return ok;
}

bool KaSpatialiteHandler::RollbackTransaction(QString& error)
{
    sqlite3* db = m_db;
    if (m_depth > 1 && m_ended) {
        // Rolled back with the whole transaction already; the outer owner
        // still rolls back its own.
        --m_depth;
        return true;
    }
    if (m_depth > 1 && db && !sqlite3_get_autocommit(db)) {
        const QByteArray name = QByteArray("ka_nested_") + QByteArray::number(m_depth - 1);
        --m_depth;
        return ExecuteSql(QByteArray("ROLLBACK TO ") + name + QByteArray("; RELEASE ") + name, error);
    }
    m_depth = 0;
    forgetEnded();
    // SQLite ends a transaction itself on some failures (a full disk, an I/O
    // error): nothing is left to roll back, and the failure that ended it
    // stays the one noted for the user.
    if (db && sqlite3_get_autocommit(db))
        return true;
    m_ending = true;
    const bool ok = ExecuteSql(QByteArray("ROLLBACK"), error);
    m_ending = false;
    return ok;
}

namespace
{
// The last failure met on this thread: the writes of the GUI thread ask for
// their own reason, render threads keep theirs.
struct LastFailure
{
    const sqlite3* db = nullptr;
    QString text;
};
thread_local LastFailure t_lastFailure;
}

void KaSpatialiteHandler::noteFailure(const sqlite3* db, const QString& text)
{
    // A commit refused because SQLite had ended the transaction: the failure
    // that ended it is the one to tell.
    if (db && db == t_endedConnection
        && sqlite3_extended_errcode(const_cast<sqlite3*>(db)) == SQLITE_CONSTRAINT_COMMITHOOK)
        return;
    t_lastFailure = {db, text};
}

QString KaSpatialiteHandler::lastError() const
{
    return t_lastFailure.db == m_db.load() ? t_lastFailure.text : QString();
}

bool KaSpatialiteHandler::ExecuteSql(const QString& sql, QString& error)
{
    return ExecuteSql(sql.toUtf8(), error);
}

bool KaSpatialiteHandler::ExecuteSql(const QByteArray& sql, QString& error)
{
    if (!m_db) {
        error = QStringLiteral("database not open");
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(message);
        noteFailure(m_db, error);
        return false;
    }
    sqlite3_free(message);
    return true;
}

sqlite3_stmt* KaSpatialiteHandler::createStmt(const QString& sql)
{
    if (!m_db)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), text.size(), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        qWarning() << "创建准备语句失败：" << QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool KaSpatialiteHandler::bindStmt(sqlite3_stmt* stmt, const SqlBinder* binders, int count)
{
    if (!stmt)
        return false;
    for (int i = 0; i < count; ++i) {
        const SqlBinder& b = binders[i];
        switch (b.type) {
        case SqlBinder::Int:
            sqlite3_bind_int(stmt, b.index, *static_cast<const int*>(b.value));
            break;
        case SqlBinder::Int64:
            sqlite3_bind_int64(stmt, b.index, *static_cast<const qint64*>(b.value));
            break;
        case SqlBinder::Double:
            sqlite3_bind_double(stmt, b.index, *static_cast<const double*>(b.value));
            break;
        case SqlBinder::Text:
            sqlite3_bind_text(stmt, b.index, static_cast<const char*>(b.value), b.length, SQLITE_TRANSIENT);
            break;
        case SqlBinder::Blob:
            sqlite3_bind_blob(stmt, b.index, b.value, b.length, SQLITE_TRANSIENT);
            break;
        case SqlBinder::Null:
            sqlite3_bind_null(stmt, b.index);
            break;
        default:
            break;
        }
    }
    return true;
}

bool KaSpatialiteHandler::stepStmt(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return true;
    qWarning() << "准备语句执行失败：" << QString::fromUtf8(sqlite3_errmsg(m_db)) << "[" << rc << "]";
    return false;
}

void KaSpatialiteHandler::resetStmt(sqlite3_stmt* stmt)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

void KaSpatialiteHandler::finalizeStmt(sqlite3_stmt* stmt)
{
    sqlite3_finalize(stmt);
}

bool KaSpatialiteHandler::execBatchInsert(sqlite3_stmt* stmt, const QVector<QVector<SqlBinder>>& rows)
{
    QString ignored;
    ExecuteSql(QByteArray("BEGIN TRANSACTION;"), ignored);
    bool ok = true;
    for (const QVector<SqlBinder>& row : rows) {
        bindStmt(stmt, row.constData(), row.size());
        if (!stmt || !stepStmt(stmt)) {
            ok = false;
            break;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    if (ok) {
        ExecuteSql(QByteArray("COMMIT;"), ignored);
        return true;
    }
    // A failed step leaves the statement in its error state; reset it so the
    // rollback is not refused for a statement still running.
    if (stmt)
        sqlite3_reset(stmt);
    ExecuteSql(QByteArray("ROLLBACK;"), ignored);
    return false;
}

bool KaSpatialiteHandler::CreateGeometryIndex(const QString& table, const QString& column, QString& error)
{
    // The index name is made of the two names; all three are quoted so that a
    // name can never change what the statement does.
    const QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                            .arg(quotedIdentifier(QStringLiteral("idx_%1_%2").arg(table, column)),
                                 quotedIdentifier(table), quotedIdentifier(column));
    return ExecuteSql(sql, error);
}

QString KaSpatialiteHandler::GetSqliteVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

QString KaSpatialiteHandler::GetSpatiliteVersion()
{
    return QString::fromLatin1(spatialite_version());
}

bool KaSpatialiteHandler::SpatialiteVersionIsAbove(sqlite3*, int, int)
{
    return false;
}

bool KaSpatialiteHandler::checkMetadata(sqlite3*)
{
    return false;
}
