#include "KaLayerStoreConnection.h"
#include "KaFailureNotice.h"
#include "KaLayerStoreSchema.h"

#include "KaSpatialReference.h"
#include "KaStoredFieldType.h"
#include "KaStoredWkbType.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <QtDebug>
#include <mutex>
#include <shared_mutex>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const quint64 kCacheCapacity = 10000;

// The tables every layer file holds, SpatiaLite's among them.
const char* const kLayerTables[] = {"feature", "attribute",       "attribute_field", "properties_schema",
                                    "config",  "spatial_ref_sys", "geometry_columns"};

quint32 bigEndian32(const unsigned char* bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

// A database file shorter than its header says, with no write-ahead log
// that could still hold the missing pages, was cut off. Read through the
// connection's own descriptor: opening and closing another one on the file
// would drop every lock this process holds on it, its other connections'
// included, and another program closing the file could then take the log
// away from under them.
bool truncatedDatabase(sqlite3* db, const QString& path)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    unsigned char header[100];
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || file->pMethods->xRead(file, header, 100, 0) != SQLITE_OK
        || std::memcmp(header, "SQLite format 3", 16) != 0)
        return false; // SQLite itself names what is wrong with it
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return false;
    quint32 pageSize = (quint32(header[16]) << 8) | quint32(header[17]);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512)
        return false;
    if (size % pageSize != 0)
        return true;
    const quint32 pages = bigEndian32(header + 28);
    const bool pagesKnown = pages != 0 && bigEndian32(header + 24) == bigEndian32(header + 92);
    return pagesKnown && qint64(pages) * pageSize > size;
}

// A reason of ours for refusing the file at path: text (marked in the
// context KaLayerSpatialiteDB) with its arguments, in English to the log and
// in the user's language for whoever shows it.
QString refusalOf(const QString& path, const char* text, const QStringList& args)
{
    QString english = QString::fromLatin1(text);
    QString shown = QCoreApplication::translate("KaLayerSpatialiteDB", text);
    if (args.size() == 1) {
        english = english.arg(args.at(0));
        shown = shown.arg(args.at(0));
    } else if (args.size() == 2) {
        english = english.arg(args.at(0), args.at(1));
        shown = shown.arg(args.at(0), args.at(1));
    }
    qWarning().noquote() << QStringLiteral("[checkLayerFile]:%1: %2").arg(path, english);
    return shown;
}

bool plainVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,4}\\.\\d{1,4}\\.\\d{1,4}$"));
    return pattern.match(text).hasMatch();
}

}

QString kaNameIndexSql(const QString& column)
{
    return QStringLiteral("CREATE INDEX %1 ON attribute(%2)")
        .arg(QLatin1String(kKaNameIndex), kaQuotedIdentifier(column));
}

QString kaCreationPath(const QString& path)
{
    return path + QStringLiteral(".creating");
}

void kaRemoveDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// ---------------------------------------------------------------------------
// Private part

KaLayerStoreConnection::KaLayerStoreConnection(const QString& filePath, bool createsFile)
    : startsCreation(createsFile)
    , path(filePath)
    , handler(new KaSpatialiteHandler(filePath))
    , spatialReference(new KaSpatialReference())
    , cache(new KaFeatureCache(kCacheCapacity))
{
    spatialReference->importFromEPSG(4326);
    replacement.join(filePath);
    // Writes run under the operation mutex, as the look needs.
    handler->setWriteCheck([this](bool inCommit, QString& reason) { return writeAllowed(inCommit, reason); });
}

KaLayerStoreConnection::~KaLayerStoreConnection()
{
    leaveOpenConnections();
    stopCheckpointer();
    delete cache;
    delete spatialReference;
}

KaWkbTypes::Type KaLayerStoreConnection::layerType() const
{
    std::lock_guard<std::mutex> locker(propertiesMutex);
    return properties.kind();
}

bool KaLayerStoreConnection::isMixed() const
{
    return KaWkbTypes::isMixed(layerType());
}

KaFeatureDefn KaLayerStoreConnection::cachedUserFields() const
{
    std::lock_guard<std::mutex> locker(propertiesMutex);
    return properties.fields;
}

void KaLayerStoreConnection::setCachedUserFields(const KaFeatureDefn& defn)
{
    std::lock_guard<std::mutex> locker(propertiesMutex);
    properties.fields = defn;
    // The drawing connection takes the page statements anew.
    pageShape.known = false;
    ++pageShape.generation;
}

sqlite3_stmt* KaLayerStoreConnection::statement(Statement slot, const QString& sql, const char* warningTag)
{
    sqlite3_stmt*& stmt = statements[slot];
    if (!stmt) {
        if (!db)
            return nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK || !stmt) {
            qWarning() << warningTag << kaSqliteError(db);
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return nullptr;
        }
        return stmt;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return stmt;
}

KaWalCheckpointer::KaWalCheckpointer(const QString& path)
    : m_path(path.toUtf8())
    , m_file(ST_KA_FILE_STATE::of(path))
{
}

KaWalCheckpointer::~KaWalCheckpointer()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void KaWalCheckpointer::request()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_stopping)
        return;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this]() { run(); });
        } catch (const std::system_error&) {
            // No thread: the store's own connection copies the log when
            // it closes.
            return;
        }
    }
    m_requested = true;
    m_wake.notify_all();
}

void KaWalCheckpointer::run()
{
    sqlite3* db = nullptr;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this]() { return m_requested || m_stopping; });
        if (m_stopping)
            break;
        m_requested = false;
        lock.unlock();
        // A new connection knows the file uses a log only once it has read
        // it: until then a checkpoint does nothing. It copies only when
        // asked, never as it closes: the file behind the path may be
        // another program's by then.
        const QString path = QString::fromUtf8(m_path);
        if (!db && ST_KA_FILE_STATE::of(path).isSameFile(m_file)
            && (KaSpatialiteHandler::openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db) != SQLITE_OK
                || sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK
                || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)) {
            qWarning() << "[checkpoint]:无法打开：" << m_path << (db ? sqlite3_errmsg(db) : "");
            sqlite3_close(db);
            db = nullptr;
        }
        // Closed again until the next request: an idle connection would keep
        // two file descriptors per layer that has ever written much.
        if (db && ST_KA_FILE_STATE::of(path).isSameFile(m_file))
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}

namespace
{
int walCommitted(void* checkpointer, sqlite3*, const char*, int pages)
{
    if (pages >= KaWalCheckpointer::kPages)
        static_cast<KaWalCheckpointer*>(checkpointer)->request();
    return SQLITE_OK;
}
}

void KaLayerStoreConnection::startCheckpointer()
{
    stopCheckpointer();
    if (!db)
        return;
    checkpointer = std::make_unique<KaWalCheckpointer>(path);
    // Replaces SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(db, walCommitted, checkpointer.get());
}

void KaLayerStoreConnection::stopCheckpointer()
{
    if (db)
        sqlite3_wal_hook(db, nullptr, nullptr);
    checkpointer.reset();
}

void KaLayerStoreConnection::finalizeStatements(bool keepDrawing)
{
    // Before the connection closes or its statements change.
    readSnapshot.end();
    for (sqlite3_stmt*& stmt : statements) {
        if (stmt)
            sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    // The file is about to close or be opened anew: its readers go with it.
    for (sqlite3* reader : readers)
        sqlite3_close(reader);
    readers.clear();
    if (!keepDrawing) {
        closeDrawing();
        forgetPageShape();
    }
    for (const auto& forget : statementForgetters)
        forget();
}

void KaLayerStoreConnection::forgetPageShape()
{
    std::lock_guard<std::mutex> locker(propertiesMutex);
    pageShape.known = false;
    ++pageShape.generation;
}

void KaLayerStoreConnection::closeDrawing()
{
    std::lock_guard<std::mutex> locker(drawing.lock);
    drawing.close();
}

void KaLayerStoreConnection::forgetCounts()
{
    countCache = CountCache();
    for (const auto& forget : countForgetters)
        forget();
}

KaTableResult KaLayerStoreConnection::tableQuery(const QString& sql) const
{
    KaTableResult result;
    if (!db) {
        result.error = QStringLiteral("database not open");
        return result;
    }
    char** table = nullptr;
    int rows = 0;
    int columns = 0;
    char* message = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_get_table(db, text.constData(), &table, &rows, &columns, &message);
    if (rc != SQLITE_OK) {
        result.error = message ? QString::fromUtf8(message) : kaSqliteError(db);
        sqlite3_free(message);
        sqlite3_free_table(table);
        return result;
    }
    result.ok = true;
    result.rows.reserve(rows);
    for (int r = 1; r <= rows; ++r) {
        QVector<QByteArray> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const char* cell = table[r * columns + c];
            row.append(cell ? QByteArray(cell) : QByteArray());
        }
        result.rows.append(row);
    }
    sqlite3_free_table(table);
    return result;
}

bool KaLayerStoreConnection::toInt64(const QByteArray& cell, qint64& value)
{
    // Leading blanks and a sign, then digits up to the first other character;
    // a cell without digits (NULL or text) is no number.
    int i = 0;
    const int n = cell.size();
    while (i < n && (cell.at(i) == ' ' || cell.at(i) == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (cell.at(i) == '-' || cell.at(i) == '+')) {
        negative = cell.at(i) == '-';
        ++i;
    }
    const int start = i;
    quint64 magnitude = 0;
    while (i < n && cell.at(i) >= '0' && cell.at(i) <= '9') {
        magnitude = magnitude * 10 + quint64(cell.at(i) - '0');
        ++i;
    }
    if (i == start)
        return false;
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

qint64 KaLayerStoreConnection::singleInt(const QString& sql, qint64 fallback, const char* debugTag)
{
    const KaTableResult r = tableQuery(sql);
    if (!r.ok) {
        if (debugTag)
            qDebug() << debugTag << r.error;
        else
            qDebug() << r.error;
        return fallback;
    }
    qint64 value = fallback;
    if (r.rows.size() != 1 || r.rows.at(0).isEmpty() || !toInt64(r.rows.at(0).at(0), value))
        return fallback;
    return value;
}

bool KaLayerStoreConnection::countKey(qint64& changes, qint64& dataVersion)
{
    // Inside an open transaction a rollback could undo counted rows without
    // moving the change counter back: count afresh there.
    if (!db || sqlite3_get_autocommit(db) == 0)
        return false;
    // not shown: log tag
    sqlite3_stmt* stmt =
        statement(StmtDataVersion, QStringLiteral("PRAGMA data_version;"), "[count]: 读取数据版本准备语句错误：");
    if (!stmt)
        return false;
    const bool ok = sqlite3_step(stmt) == SQLITE_ROW;
    if (ok)
        dataVersion = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    changes = sqlite3_total_changes64(db);
    return ok;
}

qint64 KaLayerStoreConnection::liveCount(bool allTypes, int type)
{
    if (storedCounts) {
        // The file's own counts, right inside transactions too: they roll back with the rows.
        sqlite3_stmt* stmt =
            allTypes ? statement(StmtStoredCount,
                                 QStringLiteral("SELECT COALESCE(SUM(live), 0) FROM feature_count WHERE type != ?;"),
                                 "[count]:读取要素计数准备语句错误：") // not shown: log tag
                     : statement(StmtStoredTypeCount,
                                 QStringLiteral("SELECT COALESCE(SUM(live), 0) FROM feature_count WHERE type = ?;"),
                                 "[count]:读取要素计数准备语句错误："); // not shown: log tag
        if (stmt) {
            sqlite3_bind_int(stmt, 1, allTypes ? int(kKaFolderType) : type);
            const bool ok = sqlite3_step(stmt) == SQLITE_ROW;
            const qint64 count = ok ? sqlite3_column_int64(stmt, 0) : 0;
            sqlite3_reset(stmt);
            if (ok)
                return count;
        }
    }
    qint64 changes = 0;
    qint64 version = 0;
    const bool keyed = countKey(changes, version);
    const int slot = allTypes ? std::numeric_limits<int>::min() : type;
    const bool current = keyed && countCache.changes == changes && countCache.dataVersion == version;
    if (current) {
        const auto it = countCache.counts.constFind(slot);
        if (it != countCache.counts.constEnd())
            return it.value();
    }
    const QString sql =
        allTypes ? QStringLiteral("SELECT COUNT(*) FROM feature WHERE deleted = false AND type!=%1;").arg(kKaFolderType)
                 : QStringLiteral("SELECT COUNT(*) FROM feature WHERE deleted = false AND type=%1;").arg(type);
    const KaTableResult r = tableQuery(sql);
    qint64 count = 0;
    if (!r.ok) {
        qDebug() << QCoreApplication::translate("QObject", "Error executing query: %1").arg(sql);
        return 0;
    }
    if (r.rows.size() != 1 || !toInt64(r.rows.at(0).value(0), count))
        return 0;
    if (keyed) {
        if (!current) {
            countCache.counts.clear();
            countCache.changes = changes;
            countCache.dataVersion = version;
        }
        countCache.counts.insert(slot, count);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Connections of idle stores

namespace
{
struct OpenConnections
{
    std::mutex lock;
    std::vector<KaLayerStoreConnection*> stores;
    std::atomic<quint64> clock{0};
};

OpenConnections& openConnections()
{
    // Never destroyed: stores may close after static destruction began.
    static OpenConnections* connections = new OpenConnections;
    return *connections;
}

// A quarter of the open files the process may have, three to a connection;
// the rest is left to drawing connections, tiles, fonts and the windows.
std::size_t openConnectionsAllowed()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    return std::max<std::size_t>(16, std::size_t(limit.rlim_cur) / 12);
}
}

void KaLayerStoreConnection::noteUse()
{
    lastUse.store(openConnections().clock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
}

void KaLayerStoreConnection::joinOpenConnections()
{
    OpenConnections& open = openConnections();
    noteUse();
    // Resolved once, outside the lock: the stores of the process are
    // compared by it at every open, and resolving each of thousands of
    // paths there made opening many layers quadratic in system calls.
    if (canonicalPath.isEmpty())
        canonicalPath = QFileInfo(path).canonicalFilePath();
    std::lock_guard<std::mutex> locker(open.lock);
    if (std::find(open.stores.begin(), open.stores.end(), this) == open.stores.end())
        open.stores.push_back(this);
    const std::size_t allowed = openConnectionsAllowed();
    if (open.stores.size() <= allowed)
        return;
    // Least recently used first. A store in use (its operation mutex taken,
    // a transaction open, by this thread too) keeps its connection.
    std::vector<KaLayerStoreConnection*> oldest = open.stores;
    std::sort(oldest.begin(), oldest.end(), [](const KaLayerStoreConnection* a, const KaLayerStoreConnection* b) {
        return a->lastUse.load(std::memory_order_relaxed) < b->lastUse.load(std::memory_order_relaxed);
    });
    for (KaLayerStoreConnection* store : oldest) {
        if (open.stores.size() <= allowed)
            break;
        if (store == this || store->transactionOwner.load() == std::this_thread::get_id()
            || !store->operationMutex.try_lock())
            continue;
        store->readSnapshot.end();
        if (store->db && sqlite3_get_autocommit(store->db) && store->transactionOwner.load() == std::thread::id()
            && store->closeIdle())
            open.stores.erase(std::find(open.stores.begin(), open.stores.end(), store));
        store->operationMutex.unlock();
    }
}

void KaLayerStoreConnection::leaveOpenConnections()
{
    OpenConnections& open = openConnections();
    std::lock_guard<std::mutex> locker(open.lock);
    open.stores.erase(std::remove(open.stores.begin(), open.stores.end(), this), open.stores.end());
}

bool KaLayerStoreConnection::fileOpenElsewhere() const
{
    OpenConnections& open = openConnections();
    const QString canonical = canonicalPath.isEmpty() ? QFileInfo(path).canonicalFilePath() : canonicalPath;
    std::lock_guard<std::mutex> locker(open.lock);
    return std::any_of(open.stores.begin(), open.stores.end(), [&](const KaLayerStoreConnection* store) {
        return store != this
               && (store->path == path
                   || (!canonical.isEmpty()
                       && (store->canonicalPath.isEmpty() ? QFileInfo(store->path).canonicalFilePath()
                                                          : store->canonicalPath)
                              == canonical));
    });
}

bool KaLayerStoreConnection::closeIdle()
{
    // A copy over the file since the last look is found now: once closed,
    // the file as it stands would pass for the one the program left.
    fileStillBehind(true);
    // The log emptied into the file first: another connection (the drawing
    // one) keeps it beside the path, and a file put there meanwhile would be
    // read with it, by this program and any other. A replaced file's log
    // goes into the file it belongs to, moved away, or is dropped (a copy
    // into another program's file over it is refused), never left beside
    // the file now there. While a read of the log or another's write goes
    // on, the connection stays open.
    if (!KaSpatialiteHandler::emptyLogNow(db))
        return false;
    // Through SQLite only: it keeps a file's locks while another connection
    // of this process still has the file open. The drawing connection has
    // its own limit and goes on drawing.
    finalizeStatements(true);
    stopCheckpointer();
    handler->CloseDb();
    db = nullptr;
    idleClosed = true;
    rememberFileLeft();
    return true;
}

void KaLayerStoreConnection::rememberFileLeft()
{
    behindDigest.clear();
    if (!behind.isStamped() || fresh || replacement.isFollowPending())
        return;
    // Closing copied the log into the file: a write of the program's own.
    const KaOwnFileWrites::ST_KA_LOOK look = behind.fileWrites()->look();
    if (KaOwnFileWrites::replacedSince(look, behind.state(), false)) {
        qWarning() << "[open]:另一程序替换了图层文件：" << path;
        noteReplacementFound();
        return;
    }
    // Gone: what comes back is held against the file as it was.
    if (!look.now.exists())
        return;
    behind.setState(look.now);
    // The last connection to close removes the log: one left means another
    // connection still has the file open, and its bytes may yet change.
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        return;
    const QByteArray digest = KaOwnFileWrites::digestOf(path);
    if (ST_KA_FILE_STATE::of(path) == look.now)
        behindDigest = digest;
}

bool KaLayerStoreConnection::replacedWhileClosed()
{
    if (!behind.isStamped() || fresh || replacement.isFollowPending())
        return false;
    const KaOwnFileWrites::ST_KA_LOOK look = behind.fileWrites()->look();
    // As left, renamed away and back, its permissions changed, or written
    // by the program's own connections meanwhile.
    if (!KaOwnFileWrites::replacedSince(look, behind.state(), false))
        return false;
    // Another inode or rewritten, but maybe with the same bytes: a copy put
    // back after a delete, a copy of itself over it. Another program's
    // SQLite writing into the file cannot be told from a copy over it: the
    // file is shown as it now stands either way.
    if (behindDigest.isEmpty() || look.now.size != behind.state().size)
        return true;
    const QByteArray digest = KaOwnFileWrites::digestOf(path);
    return digest != behindDigest || ST_KA_FILE_STATE::of(path) != look.now;
}

namespace
{
// The live entries of the file db reads by id, each a feature or a folder
// with the birth of its row (its type and the time it was made): a copy of
// the layer's file holds its rows with their births, whatever was changed
// in them since; a row another program made under an id shown has another.
// Empty when the file cannot be read so.
KaShownLack::Entries liveEntries(sqlite3* db)
{
    KaShownLack::Entries entries;
    sqlite3_stmt* statement = nullptr;
    if (!db
        || sqlite3_prepare_v2(db,
                              "SELECT fid, type, type || '|' || coalesce(created_time, '') FROM feature WHERE "
                              "deleted = 0",
                              -1, &statement, nullptr)
               != SQLITE_OK) {
        sqlite3_finalize(statement);
        return entries;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* birth = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        entries.insert(sqlite3_column_int64(statement, 0),
                       {sqlite3_column_int(statement, 1) == kKaFolderType,
                        QByteArray(birth, birth ? sqlite3_column_bytes(statement, 2) : 0)});
    }
    sqlite3_finalize(statement);
    return entries;
}

// Which layer the file db reads is of: its name and time as the file was
// made (a copy keeps them, another layer's file has its own). Empty when
// unreadable.
QByteArray layerBirthOf(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    QByteArray birth;
    if (db
        && sqlite3_prepare_v2(db,
                              "SELECT coalesce(name, '') || '|' || coalesce(created_time, '') FROM "
                              "properties_schema LIMIT 1",
                              -1, &statement, nullptr)
               == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        birth = QByteArray(text, text ? sqlite3_column_bytes(statement, 0) : 0);
    }
    sqlite3_finalize(statement);
    return birth;
}

// Changes made by other connections of the file since db last read it,
// counted (-1: unreadable).
qint64 dataVersion(sqlite3* db)
{
    return KaSpatialiteHandler::pragmaInteger(db, "data_version");
}

// Moves with every change the connection has seen of its file, its own
// included, as its reads find them; asked without a statement.
unsigned pagerDataVersion(sqlite3* db)
{
    unsigned version = 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

std::atomic<qint64> KaLayerStoreConnection::readLookMs{100};

void KaLayerStoreConnection::stampFileBehind()
{
    if (!db || replacement.isFollowPending())
        return;
    behind.stamp(db, path);
    shownLayer = layerBirthOf(db);
    lookedPagerVersion = pagerDataVersion(db);
    lookedMs = steadyMs();
}

void KaLayerStoreConnection::restampShownLayer()
{
    if (db)
        shownLayer = layerBirthOf(db);
}

bool KaLayerStoreConnection::fileStillBehind(bool beforeWrite)
{
    // Found by this store or another one of the file: asked at every read,
    // as no look of its own might find it (once the other store's writes
    // reach the new file, it looks as the program left it).
    if (replacement.isFollowPending())
        return false;
    if (!db || fresh || !behind.isStamped())
        return true;
    // A look costs a tenth of a feature read by id. Writes, which would mix
    // the pages held into a new file, look every time; reads look once the
    // connection has seen a change since the last look (so that a change
    // through SQLite is taken in before a copy over the file can follow it)
    // and otherwise every readLookMs.
    const qint64 nowMs = steadyMs();
    if (!beforeWrite && pagerDataVersion(db) == lookedPagerVersion && nowMs - lookedMs < readLookMs.load())
        return true;
    lookedMs = nowMs;
    // Inside inOneTransaction this connection holds the write lock: no other
    // connection's commit rewrote the file, whatever moved the data version
    // (a read error resets the page cache, which moves it too).
    const bool writeLockHeld = transactionOwner.load() == std::this_thread::get_id();
    if (behind.stillBehind(db, path, writeLockHeld)) {
        lookedPagerVersion = pagerDataVersion(db);
        return true;
    }
    qWarning() << "[open]:另一程序替换了图层文件：" << path;
    noteReplacementFound();
    return false;
}

bool KaLayerStoreConnection::readLookDue() const
{
    // A connection closed as idle looks as it opens again.
    return db && !idleClosed
           && (replacement.isFollowPending()
               || (!fresh && behind.isStamped() && steadyMs() - lookedMs >= readLookMs.load()));
}

bool KaLayerStoreConnection::fileStillBehindAtCommit()
{
    if (replacement.isFollowPending())
        return false;
    if (!db || fresh)
        return true;
    // No statement may run here: the pages read since the last look tell
    // whether SQLite saw the file change (the stamp is taken anew after the
    // operation).
    if (behind.stillBehindAtCommit(db, path, pagerDataVersion(db) != lookedPagerVersion))
        return true;
    qWarning() << "[open]:另一程序替换了图层文件：" << path;
    noteReplacementFound();
    return false;
}

void KaLayerStoreConnection::noteReplacementFound()
{
    replacement.noteFound();
}

bool KaLayerStoreConnection::writeAllowed(bool inCommit, QString& reason)
{
    // The write that tells of a replacement is refused at its commit: a read
    // in a transaction of its own ends without one and tells nothing.
    const bool behindStill = inCommit ? !replacement.isUntold() && fileStillBehindAtCommit() : fileStillBehind(true);
    // Until the replacement is shown, and for a step made before it, the
    // rows written would be those read of the old file: another feature may
    // hold them in the new one.
    refusedAsMissing = false;
    if (behindStill && replacement.allowsChange()) {
        refusedAsReplaced = false;
        return true;
    }
    // Refused once, with the reason: the user learns that what the layer
    // shows is now another program's file before writing into it. The
    // store's own writes as it opens the file anew tell nobody.
    if (!replacement.isFollowPending() && !reopening)
        replacement.noteTold();
    refusedAsReplaced = true;
    replacement.noteReachedByStep();
    reason = QCoreApplication::translate("KaFailureNotice", "another program replaced the file");
    return false;
}

bool KaLayerStoreConnection::followFileBehind()
{
    if (awaitingLayerFile) {
        const ST_KA_FILE_STATE now = ST_KA_FILE_STATE::of(path);
        if (now == unreadableTried || transactionOwner.load() == std::this_thread::get_id() || !reopenFile)
            return false;
        unreadableTried = now;
        if (!reopenAsFollowed())
            return false;
        awaitingLayerFile = false;
        return isOpen();
    }
    // Reads follow a replacement at once, also before whoever shows the
    // file has read it anew: a map drawn, an export or a table read then
    // gets the rows the file now holds. Writes wait for that reading
    // (writeAllowed), and a copy of rows shown looks first (fileReplaced).
    bool replaced = !fileStillBehind(false);
    const bool writableAgain = !replaced && db && sqlite3_db_readonly(db, "main") == 1
                               && ::access(QFile::encodeName(path).constData(), W_OK) == 0
                               && ST_KA_FILE_STATE::of(path) != readOnlyTried;
    if (!replaced && !writableAgain)
        return true;
    // Inside a transaction its reads so far came from the connection as it
    // is: nothing more goes through it.
    if (transactionOwner.load() == std::this_thread::get_id() || !reopenFile)
        return !replaced;
    if (replaced)
        qWarning() << "[open]:另一程序替换了图层文件，重新打开：" << path;
    else
        readOnlyTried = ST_KA_FILE_STATE::of(path);
    // What a layer of one kind showed of the old file, read before its
    // log is emptied: the features the new file lacks are told.
    KaShownLack::Entries shown;
    const bool ofOneKind = replaced && !isMixed();
    const bool mixed = replaced && !ofOneKind;
    // Read as the file shown was opened: a copy over it in place leaves
    // nothing of it to read now.
    const QByteArray layerShown = shownLayer;
    bool oldFileRead = false;
    if (replaced) {
        // The log beside the path is the old file's: emptied, outside any
        // read and with the drawing connection closed, before a connection
        // opens the file now there and would read it with that one.
        readSnapshot.end();
        finalizeStatements();
        shown = liveEntries(db);
        // Copied over in place, the old file reads as the new one: what it
        // held is no longer there to count.
        oldFileRead = layerBirthOf(db) == layerShown;
        KaSpatialiteHandler::emptyLogOfAReplacedFile(db);
    }
    // Untold unless a write refused for it before it was followed told of
    // it when its reason was asked.
    replacement.noteFollowed();
    const ST_KA_FILE_STATE tried = ST_KA_FILE_STATE::of(path);
    if (!reopenAsFollowed()) {
        if (replaced) {
            unreadableTried = tried;
            awaitingLayerFile = true;
            lackedAtReplacement = shown.size();
            if (mixed)
                replacedEntries.note(shown, KaShownLack::Entries(), true);
        }
        return false;
    }
    // Another layer's file holds none of the entries shown, whatever ids
    // its rows have.
    const bool otherLayer = replaced && !layerShown.isEmpty() && layerBirthOf(db) != layerShown;
    if (ofOneKind)
        lackedAtReplacement = !otherLayer   ? KaShownLack::between(shown, liveEntries(db)).features
                              : oldFileRead ? shown.size()
                                            : 0;
    else if (mixed)
        replacedEntries.note(shown, liveEntries(db), otherLayer);
    return isOpen();
}

bool KaLayerStoreConnection::reopenAsFollowed()
{
    reopening = true;
    const bool opened = reopenFile();
    reopening = false;
    return opened;
}

void KaLayerStoreConnection::lookAfterOperation()
{
    if (db && !replacement.isFollowPending() && behind.isStamped() && !fresh
        && pagerDataVersion(db) != lookedPagerVersion)
        fileStillBehind(true);
}

bool KaLayerStoreConnection::reopenIdle()
{
    // Never created anew: a file deleted meanwhile stays gone.
    QString error;
    if (!handler->OpenConnection(false, error)) {
        qWarning() << "[open]:图层文件无法再次打开：" << path << error;
        KaSpatialiteHandler::noteFailure(nullptr, error);
        return false;
    }
    db = handler->GetSqliteHandler();
    idleClosed = false;
    // Looked at before the connection reads: the rows read of the old file
    // name other features in a new one.
    if (replacedWhileClosed()) {
        qWarning() << "[open]:另一程序替换了图层文件：" << path;
        noteReplacementFound();
    }
    // A new connection reads every page from the file now behind the path.
    stampFileBehind();
    // Counters of the last connection mean nothing to this one.
    forgetCounts();
    extentStale = true;
    startCheckpointer();
    joinOpenConnections();
    return true;
}

// ---------------------------------------------------------------------------
// Opening

void KaLayerStoreConnection::refuse(const QString& error)
{
    qWarning() << "[open]:图层文件无法使用：" << path << error;
    leaveOpenConnections();
    drawingAllowed = false;
    finalizeStatements();
    stopCheckpointer();
    handler->CloseDb();
    db = nullptr;
    std::lock_guard<std::mutex> locker(propertiesMutex);
    openError = KaFailureNotice::openReason(error);
}

bool KaLayerStoreConnection::connectFile(QString& error)
{
    {
        std::lock_guard<std::mutex> locker(propertiesMutex);
        openError.clear();
    }
    // A new connection reads the file as it stands: the look at it starts
    // again once it is open (stampFileBehind), not from what the last
    // connection saw, which another program closing the file last may have
    // changed since by copying the log into it.
    behind.forget();
    const QFileInfo info(path);
    fresh = !info.exists() || info.size() == 0;
    // An existing layer whose file is gone (a drive not mounted yet, say) gets
    // no empty file that would hide the real one once it is back.
    if (fresh && !startsCreation) {
        error = info.exists() ? QCoreApplication::translate("KaLayerSpatialiteDB", "the file is empty")
                              : QCoreApplication::translate("KaLayerSpatialiteDB", "the file does not exist");
        qWarning() << "[open]:图层文件无法使用：" << path << error;
        std::lock_guard<std::mutex> locker(propertiesMutex);
        openError = error;
        return false;
    }
    // A creation cut short left its file under the creation name: never a layer.
    kaRemoveDatabaseFiles(kaCreationPath(path));
    handler->setDbPath(fresh ? kaCreationPath(path) : path);
    if (!fresh)
        KaSpatialiteHandler::matchSideFileModes(path);
    if (!handler->OpenConnection(fresh, error)) {
        qDebug() << "打开数据库失败，Error：" << error;
        std::lock_guard<std::mutex> locker(propertiesMutex);
        openError = KaFailureNotice::openReason(error);
        return false;
    }
    db = handler->GetSqliteHandler();
    forgetCounts();
    storedCounts = false;
    hiddenIndex = false;
    return true;
}

bool KaLayerStoreConnection::checkLayerFile(QString& error)
{
    if (truncatedDatabase(db, path)) {
        error = QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT));
        return false;
    }
    QString ignored;
    handler->ExecuteSql(QByteArray("PRAGMA query_only = 1;"), ignored);
    auto done = [this](bool ok) {
        QString unused;
        handler->ExecuteSql(QByteArray("PRAGMA query_only = 0;"), unused);
        return ok;
    };
    const KaTableResult tables = tableQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table';"));
    if (!tables.ok) {
        error = tables.error;
        return done(false);
    }
    QSet<QByteArray> names;
    for (const auto& row : tables.rows)
        names.insert(row.value(0));
    for (const char* table : kLayerTables) {
        if (!names.contains(QByteArray(table))) {
            error = refusalOf(path, QT_TRANSLATE_NOOP("KaLayerSpatialiteDB", "not a layer file (no table %1)"),
                              {QLatin1String(table)});
            return done(false);
        }
    }
    const KaTableResult version = tableQuery(QStringLiteral("SELECT version FROM config;"));
    if (!version.ok) {
        error = version.error;
        return done(false);
    }
    const QString text = version.rows.size() == 1 ? QString::fromUtf8(version.rows.at(0).value(0)) : QString();
    if (!plainVersion(text)) {
        error =
            refusalOf(path, QT_TRANSLATE_NOOP("KaLayerSpatialiteDB", "unreadable layer file version \"%1\""), {text});
        return done(false);
    }
    if (KaLayerStoreSchema::versionLower(QLatin1String(KaLayerStoreSchema::kCurrentVersion), text)) {
        error = refusalOf(path, QT_TRANSLATE_NOOP("KaLayerSpatialiteDB", "layer file version %1 is newer than %2"),
                          {text, QLatin1String(KaLayerStoreSchema::kCurrentVersion)});
        return done(false);
    }
    // A layer of a geometry type no version of this program writes could
    // take no feature as what it is: refused, the file left as it is.
    const KaTableResult kinds = tableQuery(QStringLiteral("SELECT layer_type FROM properties_schema;"));
    if (!kinds.ok) {
        error = kinds.error;
        return done(false);
    }
    for (const auto& row : kinds.rows) {
        qint64 code = 0;
        KaWkbTypes::Type kind = KaWkbTypes::Unknown;
        if (!toInt64(row.value(0), code) || !kaWkbTypeFromStored(code, &kind)) {
            error = refusalOf(path,
                              QT_TRANSLATE_NOOP("KaLayerSpatialiteDB",
                                                "the layer is of a geometry type this program does not know (%1)"),
                              {QString::fromUtf8(row.value(0))});
            return done(false);
        }
    }
    // A field of a type no version of this program writes (another
    // program's, a damaged file) could be neither shown nor written back as
    // what it is: the file is refused and left as it is. A type without a
    // number is no type, as it was always read.
    const KaTableResult fields = tableQuery(QStringLiteral("SELECT name, type FROM attribute_field;"));
    if (!fields.ok) {
        error = fields.error;
        return done(false);
    }
    for (const auto& row : fields.rows) {
        qint64 code = 0;
        KaFieldType type = KaFieldInvalid;
        if (toInt64(row.value(1), code) && !kaFieldTypeFromStored(code, &type)) {
            error = refusalOf(
                path,
                QT_TRANSLATE_NOOP("KaLayerSpatialiteDB", "field \"%1\" is of a type this program does not know (%2)"),
                {QString::fromUtf8(row.value(0)), QString::number(code)});
            return done(false);
        }
    }
    return done(true);
}

int KaLayerStoreConnection::featureType(qint64 id)
{
    if (!isOpen())
        return kKaUnreadType;
    // Asked for every folder a view shows: prepared once.
    sqlite3_stmt* stmt =
        statement(StmtFeatureType, QStringLiteral("SELECT type FROM feature WHERE fid = ?;"), "[featureType]:");
    if (!stmt)
        return kKaUnreadType;
    sqlite3_bind_int64(stmt, 1, id);
    const int rc = sqlite3_step(stmt);
    int type = KaLayer_Spatialite::KA_FEATURE_UNKNOWN;
    if (rc == SQLITE_ROW)
        type = sqlite3_column_type(stmt, 0) == SQLITE_INTEGER ? sqlite3_column_int(stmt, 0) : kKaUnreadType;
    else if (rc != SQLITE_DONE)
        type = kKaUnreadType;
    sqlite3_reset(stmt);
    return type;
}

// ---------------------------------------------------------------------------
// Cache

void KaLayerStoreConnection::uncacheFeature(qint64 id)
{
    std::unique_lock<std::shared_mutex> locker(cacheLock);
    cache->erase(id);
}

KaMultiGeometryFeature* KaLayerStoreConnection::cachedFeature(qint64 id)
{
    return cache->get(id);
}

void KaLayerStoreConnection::resetFeatureCache()
{
    KaFeatureCache* old = nullptr;
    {
        std::unique_lock<std::shared_mutex> locker(cacheLock);
        old = cache;
        cache = new KaFeatureCache(kCacheCapacity);
    }
    QThreadPool::globalInstance()->start(new KaRunabble(old), 0);
}
