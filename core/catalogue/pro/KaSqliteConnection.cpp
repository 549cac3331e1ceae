/*
 * Wraps one SQLite handle together with its SpatiaLite state and offers transactions, prepared
 * statements, typed binding and rows as values. open() has to succeed first; without it exec()
 * answers false and prepare() null. open() also installs checkCommit as SQLite's commit hook, so a
 * COMMIT can still be refused after all its statements have worked. begin() sets how long the
 * statements after it wait for locks.
 */
#include "KaSqliteConnection.h"

#include "KaSpatialiteHandler.h"

#include <QtDebug>

#include <sqlite3.h>
#include <spatialite.h>

namespace
{
// As long as a statement waits for a lock another connection holds.
constexpr int kBusyWaitMs = 5000;
}

KaSqliteConnection::KaSqliteConnection(const QString& path)
    : m_path(path)
{
}

KaSqliteConnection::~KaSqliteConnection()
{
    // The connection goes first, as the SpatiaLite state must outlive the handle that was
    // initialised with it.
    close();
    if (m_spatialite)
        spatialite_cleanup_ex(m_spatialite);
}

bool KaSqliteConnection::open(int flags, bool initialise)
{
    if (isOpen())
        return true;
    if (m_path.isEmpty())
        return false;
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when opening fails. The message has to be read from it
    // before it is closed, and sqlite3_close accepts null.
    if (KaSpatialiteHandler::openFile(m_path, flags, &db) != SQLITE_OK) {
        m_lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    // Set before any statement runs, so the commits made while a new file gets its metadata are
    // checked too.
    sqlite3_commit_hook(m_db, &KaSqliteConnection::checkCommit, this);
    // Every open gets a fresh SpatiaLite state bound to the new connection.
    if (m_spatialite)
        spatialite_cleanup_ex(m_spatialite);
    m_spatialite = spatialite_alloc_connection();
    spatialite_init_ex(m_db, m_spatialite, 0);
    sqlite3_busy_timeout(m_db, kBusyWaitMs);

    // The count itself is dropped: the query only probes for the table, and it fails in a file
    // without SpatiaLite metadata.
    if (exec(QStringLiteral("SELECT COUNT(*) FROM spatial_ref_sys"))) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
        return true;
    }
    // A new file is switched to WAL at once, so readers on other
    // connections never block the first writes.
    if (initialise && exec(QStringLiteral("SELECT InitSpatialMetadata(1)"))) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
        return true;
    }
    m_lastError = QStringLiteral("not a layer file");
    close();
    return false;
}

void KaSqliteConnection::close()
{
    if (!m_db)
        return;
    // With statements still unfinalised, the v2 call defers the real closing until the last of
    // them is finalised instead of failing, so the handle can be forgotten here in either case.
    const int rc = sqlite3_close_v2(m_db);
    if (rc != SQLITE_OK)
        qDebug() << QStringLiteral("sqlite3_close_v2() failed: %1").arg(rc);
    m_db = nullptr;
}

bool KaSqliteConnection::exec(const QString& sql)
{
    return m_db && sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int KaSqliteConnection::checkCommit(void* connection)
{
    auto* self = static_cast<KaSqliteConnection*>(connection);
    // A file another program replaced is told as that, before SQLite's
    // finding of the old file gone from its path.
    if (self->m_commitCheck && !self->m_commitCheck())
        return 1;
    // A non-zero answer makes SQLite turn the COMMIT into a rollback. commit() then returns false
    // with no transaction left open.
    return KaSpatialiteHandler::commitWouldBeLost(self->m_db) ? 1 : 0;
}

bool KaSqliteConnection::begin()
{
    // Only a writable connection announces its write and takes the wait it is given: 200 means 200
    // ms, a negative answer means kBusyWaitMs. It is set before BEGIN because a plain BEGIN takes
    // no lock; the later statements are the ones that wait.
    if (m_db && sqlite3_db_readonly(m_db, "main") == 0) {
        const int wait = KaSpatialiteHandler::writeBeginning(m_path);
        sqlite3_busy_timeout(m_db, wait >= 0 ? wait : kBusyWaitMs);
    }
    return exec(QStringLiteral("BEGIN"));
}

bool KaSqliteConnection::commit()
{
    return exec(QStringLiteral("COMMIT"));
}

bool KaSqliteConnection::rollback()
{
    return exec(QStringLiteral("ROLLBACK"));
}

sqlite3_stmt* KaSqliteConnection::prepare(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    // Text holding no statement, such as an empty string, prepares without error but yields null,
    // so that counts as a failure as well.
    if (!m_db || sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK
        || !statement) {
        qWarning().noquote() << QStringLiteral("创建准备语句失败：")
                                    + (m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

bool KaSqliteConnection::bind(sqlite3_stmt* statement, const QVector<SqlParam>& params)
{
    if (!statement)
        return false;
    // SQLite numbers parameters from 1, so params[0] goes to the first placeholder.
    for (int i = 0; i < params.size(); ++i) {
        const SqlParam& p = params[i];
        switch (p.type) {
        case SqlParam::Integer:
            sqlite3_bind_int64(statement, i + 1, p.value.toLongLong());
            break;
        case SqlParam::Real:
            sqlite3_bind_double(statement, i + 1, p.value.toDouble());
            break;
        case SqlParam::Text: {
            const QByteArray text = p.value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; the array dies at the end of this
            // case, before the statement is stepped.
            sqlite3_bind_text(statement, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            break;
        }
        case SqlParam::Blob: {
            const QByteArray blob = p.value.toByteArray();
            sqlite3_bind_blob(statement, i + 1, blob.constData(), blob.size(), SQLITE_TRANSIENT);
            break;
        }
        case SqlParam::Null:
            sqlite3_bind_null(statement, i + 1);
            break;
        default:
            sqlite3_clear_bindings(statement);
            return false;
        }
    }
    return true;
}

QVariant KaSqliteConnection::columnValue(sqlite3_stmt* statement, int column)
{
    // The type is asked before any value is read, since it is undefined once SQLite has converted
    // the column.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                          sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}

QList<QVariantList> KaSqliteConnection::query(const QString& sql)
{
    QList<QVariantList> rows;
    sqlite3_stmt* statement = prepare(sql);
    if (!statement)
        return rows;
    // Any result other than a row ends the loop, an error as well as the regular end, so the list
    // holds what was read up to then.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList row;
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c)
            row << columnValue(statement, c);
        rows << row;
    }
    sqlite3_finalize(statement);
    return rows;
}
