#include "KaLayerSpatialiteDB_p.h"

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaSpatialReference.h"

#include <QCoreApplication>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>
#include <shared_mutex>
#include <QThreadPool>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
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

// A new layer file is built whole under this name beside its place, then
// renamed into it: a process killed while creating it leaves either no layer
// file or a whole one, never a half-made file the store would refuse.
QString creationPath(const QString& path)
{
    return path + QStringLiteral(".creating");
}

void removeDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// Moves the finished file into its place and syncs the folder, so the new
// name survives a power cut too. An empty file at the place (left by an
// earlier creation) is replaced; anything else there is kept and refused.
bool publishLayerFile(const QString& from, const QString& to, QString& error)
{
    const QFileInfo target(to);
    if (target.exists() && (!target.isFile() || target.size() > 0)) {
        error = QStringLiteral("a file is already at %1").arg(to);
        return false;
    }
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool plainVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,4}\\.\\d{1,4}\\.\\d{1,4}$"));
    return pattern.match(text).hasMatch();
}

}

QString kaSqlTypeOf(int fieldType)
{
    switch (fieldType) {
    case KaFieldInteger:
        return QStringLiteral("INTEGER");
    case KaFieldInteger64:
        return QStringLiteral("BIGINT");
    case KaFieldReal:
        return QStringLiteral("REAL");
    case KaFieldBinary:
        return QStringLiteral("BLOB");
    case KaFieldDate:
        return QStringLiteral("DATE");
    case KaFieldTime:
        return QStringLiteral("TIME");
    case KaFieldDateTime:
        return QStringLiteral("DATETIME");
    default:
        return QStringLiteral("TEXT");
    }
}

QString kaColumnDefault(const QVariant& defaultValue, int fieldType)
{
    const QString text = defaultValue.isNull() ? QString() : defaultValue.toString();
    if (text.isEmpty())
        return QString();
    bool ok = false;
    if (fieldType == KaFieldInteger || fieldType == KaFieldInteger64) {
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return QStringLiteral(" DEFAULT %1").arg(number);
    } else if (fieldType == KaFieldReal) {
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number))
            return QStringLiteral(" DEFAULT %1").arg(QString::number(number, 'g', QLocale::FloatingPointShortest));
    }
    return QStringLiteral(" DEFAULT %1").arg(kaQuotedText(text));
}

QString kaSqliteError(sqlite3* db)
{
    if (!db)
        return QString();
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    KaSpatialiteHandler::noteFailure(db, text);
    return text;
}

void kaBindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
}

namespace
{
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kDateTimeMsFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

bool isNumberVariant(const QVariant& v)
{
    switch (v.type()) {
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return true;
    default:
        return false;
    }
}

// A whole number that fits in 64 bits, from a number or from its text.
bool wholeNumber(const QVariant& value, qint64& number)
{
    bool ok = false;
    if (value.type() == QVariant::Double) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9.2e18)
            return false;
        number = qint64(d);
        return true;
    }
    if (isNumberVariant(value)) {
        number = value.toLongLong(&ok);
        return ok;
    }
    number = value.toString().trimmed().toLongLong(&ok);
    return ok;
}

QString dateTimeText(const QDateTime& dt)
{
    return dt.toString(dt.time().msec() != 0 ? kDateTimeMsFormat : kDateTimeFormat);
}
}

void kaBindValue(sqlite3_stmt* stmt, int index, const QVariant& value, int fieldType)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (fieldType) {
    case KaFieldInteger:
    case KaFieldInteger64:
    case KaFieldReal: {
        // An empty text in a number field is no value; any other text that
        // is no number is kept as the text it is.
        if (!isNumberVariant(value) && value.toString().trimmed().isEmpty()) {
            sqlite3_bind_null(stmt, index);
            return;
        }
        qint64 number = 0;
        if (fieldType != KaFieldReal && wholeNumber(value, number)) {
            sqlite3_bind_int64(stmt, index, number);
            return;
        }
        bool ok = false;
        const double real = isNumberVariant(value) ? value.toDouble(&ok) : value.toString().trimmed().toDouble(&ok);
        if (ok) {
            sqlite3_bind_double(stmt, index, real);
            return;
        }
        break;
    }
    case KaFieldBinary: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        return;
    }
    case KaFieldDate:
        if (value.type() == QVariant::Date || value.type() == QVariant::DateTime) {
            kaBindText(stmt, index, value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
            return;
        }
        break;
    case KaFieldTime:
        if (value.type() == QVariant::Time || value.type() == QVariant::DateTime) {
            const QTime t = value.toTime();
            kaBindText(stmt, index,
                       t.toString(t.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")));
            return;
        }
        break;
    default:
        break;
    }
    if (value.type() == QVariant::DateTime && value.toDateTime().isValid()) {
        kaBindText(stmt, index, dateTimeText(value.toDateTime()));
        return;
    }
    if (value.type() == QVariant::Double) {
        kaBindText(stmt, index, QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        return;
    }
    kaBindText(stmt, index, value.toString());
}

QVariant kaColumnValue(sqlite3_stmt* stmt, int column, int fieldType)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER: {
        const qint64 number = sqlite3_column_int64(stmt, column);
        switch (fieldType) {
        case KaFieldInteger:
            return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                       ? QVariant(int(number))
                       : QVariant(number);
        case KaFieldReal:
            return QVariant(double(number));
        case KaFieldString:
            return QVariant(QString::number(number));
        default:
            return QVariant(number);
        }
    }
    case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(stmt, column);
        if (fieldType == KaFieldString)
            return QVariant(QString::number(real, 'g', QLocale::FloatingPointShortest));
        return QVariant(real);
    }
    case SQLITE_BLOB: {
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    default:
        break;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    if (bytes <= 0) {
        // Files of earlier versions stored a missing number or date as an
        // empty text; a text field keeps its empty text.
        if (fieldType == KaFieldString || fieldType == KaFieldInvalid || fieldType == KaFieldBinary)
            return QVariant(QStringLiteral(""));
        return QVariant();
    }
    const QString value = QString::fromUtf8(text, bytes);
    bool ok = false;
    switch (fieldType) {
    case KaFieldInteger: {
        const int number = value.trimmed().toInt(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldInteger64: {
        const qint64 number = value.trimmed().toLongLong(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldReal: {
        const double number = value.trimmed().toDouble(&ok);
        return ok ? QVariant(number) : QVariant(value);
    }
    case KaFieldDateTime: {
        QDateTime dt = QDateTime::fromString(value, kDateTimeFormat);
        if (!dt.isValid())
            dt = QDateTime::fromString(value, kDateTimeMsFormat);
        if (!dt.isValid())
            dt = QDateTime::fromString(value, Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt) : QVariant(value);
    }
    default:
        return QVariant(value);
    }
}

QString kaQuotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString kaQuotedText(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString kaIdList(const QList<qint64>& ids, const QString& separator)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(separator);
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
    // Writes run under the operation mutex, as the look needs.
    handler->setWriteCheck([this](bool inCommit, QString& reason) {
        if (inCommit ? fileStillBehindAtCommit() : fileStillBehind(true))
            return true;
        reason = QCoreApplication::translate("KaFailureNotice", "another program replaced the file");
        return false;
    });
}

KaLayerSpatialiteDBPrivate::KaLayerSpatialiteDBPrivate(const QString& filePath, bool createsFile)
    : KaLayerStoreConnection(filePath, createsFile)
{
}

KaLayerSpatialiteDBPrivate::~KaLayerSpatialiteDBPrivate()
{
    leaveOpenConnections();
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
        // it: until then a checkpoint does nothing.
        if (!db
            && (KaSpatialiteHandler::openFile(QString::fromUtf8(m_path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                              &db)
                    != SQLITE_OK
                || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)) {
            qWarning() << "[checkpoint]:无法打开：" << m_path << (db ? sqlite3_errmsg(db) : "");
            sqlite3_close(db);
            db = nullptr;
        }
        // Closed again until the next request: an idle connection would keep
        // two file descriptors per layer that has ever written much.
        if (db)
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
        if (store->db && sqlite3_get_autocommit(store->db) && store->transactionOwner.load() == std::thread::id()) {
            store->closeIdle();
            open.stores.erase(std::find(open.stores.begin(), open.stores.end(), store));
        }
        store->operationMutex.unlock();
    }
}

void KaLayerStoreConnection::leaveOpenConnections()
{
    OpenConnections& open = openConnections();
    std::lock_guard<std::mutex> locker(open.lock);
    open.stores.erase(std::remove(open.stores.begin(), open.stores.end(), this), open.stores.end());
}

void KaLayerStoreConnection::closeIdle()
{
    // Through SQLite only: it keeps a file's locks while another connection
    // of this process still has the file open. The drawing connection has
    // its own limit and goes on drawing.
    finalizeStatements(true);
    stopCheckpointer();
    handler->CloseDb();
    db = nullptr;
    idleClosed = true;
}

namespace
{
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

void KaLayerStoreConnection::stampFileBehind()
{
    if (!db || replacedBehind)
        return;
    fileWrites = &KaOwnFileWrites::of(path);
    // Read first: the read's lock, held from then on in WAL mode, keeps
    // another program closing the file from copying the log into it after
    // the look (it needs the file to itself), a change no version would tell.
    behindDataVersion = dataVersion(db);
    behindLogCopy = ST_KA_LOG_COPY_MARK::of(db);
    behind = fileWrites->look().now;
    lookedPagerVersion = pagerDataVersion(db);
    lookedMs = steadyMs();
}

bool KaLayerStoreConnection::fileStillBehind(bool beforeWrite)
{
    if (replacedBehind)
        return false;
    if (!db || fresh || !fileWrites)
        return true;
    // A look costs a tenth of a feature read by id. Writes, which would mix
    // the pages held into a new file, look every time; reads look once the
    // connection has seen a change since the last look (so that a change
    // through SQLite is taken in before a copy over the file can follow it)
    // and otherwise every kReadLookMs.
    const qint64 nowMs = steadyMs();
    if (!beforeWrite && pagerDataVersion(db) == lookedPagerVersion && nowMs - lookedMs < kReadLookMs)
        return true;
    lookedMs = nowMs;
    if (ST_KA_FILE_STATE::of(path) == behind) {
        lookedPagerVersion = pagerDataVersion(db);
        return true;
    }
    const KaOwnFileWrites::ST_KA_LOOK look = fileWrites->look();
    // Gone from the path: SQLite tells a file moved away itself.
    if (!look.now.exists() || !behind.exists())
        return true;
    bool replaced = !look.now.isSameFile(behind);
    // The same file rewritten by neither this program's connections nor
    // another connection of SQLite (whose write, or its log started anew,
    // moves the data version and makes this one read its pages anew; whose
    // copy of the log into the file moves the log's copy mark first).
    // Renamed away and back, or its permissions changed, it holds what it
    // held.
    const qint64 version = dataVersion(db);
    const ST_KA_LOG_COPY_MARK logCopy = ST_KA_LOG_COPY_MARK::of(db);
    if (!replaced && look.now.isRewrittenSince(behind) && !look.leftByOwnWrite)
        replaced = version == behindDataVersion && !logCopy.copiedSince(behindLogCopy);
    if (!replaced) {
        behind = look.now;
        behindDataVersion = version;
        behindLogCopy = logCopy;
        lookedPagerVersion = pagerDataVersion(db);
        return true;
    }
    qWarning() << "[open]:另一程序替换了图层文件：" << path;
    replacedBehind = true;
    return false;
}

bool KaLayerStoreConnection::fileStillBehindAtCommit()
{
    if (replacedBehind)
        return false;
    if (!db || fresh || !fileWrites || ST_KA_FILE_STATE::of(path) == behind)
        return true;
    const KaOwnFileWrites::ST_KA_LOOK look = fileWrites->look();
    if (!look.now.exists() || !behind.exists())
        return true;
    // No statement may run here: the pages read since the last look tell
    // whether SQLite saw the file change (the stamp is taken anew after the
    // operation).
    const bool replaced =
        !look.now.isSameFile(behind)
        || (look.now.isRewrittenSince(behind) && !look.leftByOwnWrite && pagerDataVersion(db) == lookedPagerVersion
            && !ST_KA_LOG_COPY_MARK::of(db).copiedSince(behindLogCopy));
    if (!replaced)
        return true;
    qWarning() << "[open]:另一程序替换了图层文件：" << path;
    replacedBehind = true;
    return false;
}

void KaLayerStoreConnection::lookAfterOperation()
{
    if (db && !replacedBehind && fileWrites && !fresh && pagerDataVersion(db) != lookedPagerVersion)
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
    openError = error;
}

bool KaLayerSpatialiteDBPrivate::openFile()
{
    QString error;
    if (!connectFile(error))
        return false;
    if (fresh) {
        // Built in one transaction and then renamed: no journal file is
        // needed beside it, and none may be left behind to follow the rename.
        QString ignored;
        handler->ExecuteSql(QByteArray("PRAGMA journal_mode=MEMORY;"), ignored);
        return true;
    }
    startCheckpointer();

    // Nothing is written until the file has shown itself a layer file of a
    // version this program knows.
    if (!checkLayerFile(error)) {
        refuse(KaSpatialiteHandler::openFailure(db, error));
        return false;
    }
    schema.bringUpToDate();
    QString ignored;
    handler->ExecuteSql(QByteArray("PRAGMA journal_mode=WAL;"), ignored);
    if (!fields.GetLayerPropertiesSchema()) {
        refuse(KaSpatialiteHandler::openFailure(db, kaSqliteError(db)));
        return false;
    }
    extentStale = true;
    drawingAllowed = true;
    stampFileBehind();
    joinOpenConnections();
    return true;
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
    fileWrites = nullptr;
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
    removeDatabaseFiles(creationPath(path));
    handler->setDbPath(fresh ? creationPath(path) : path);
    if (!handler->OpenConnection(fresh, error)) {
        qDebug() << "打开数据库失败，Error：" << error;
        std::lock_guard<std::mutex> locker(propertiesMutex);
        openError = error;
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
            error = QStringLiteral("not a layer file (no table %1)").arg(QLatin1String(table));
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
        error = QStringLiteral("unreadable layer file version \"%1\"").arg(text);
        return done(false);
    }
    if (KaLayerStoreSchema::versionLower(QLatin1String(KaLayerStoreSchema::kCurrentVersion), text)) {
        error = QStringLiteral("layer file version %1 is newer than %2")
                    .arg(text, QLatin1String(KaLayerStoreSchema::kCurrentVersion));
        return done(false);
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

// ---------------------------------------------------------------------------
// Public frame

KaLayerSpatialiteDB::KaLayerSpatialiteDB(const QString& path, bool startsCreation)
    : d(new KaLayerSpatialiteDBPrivate(path, startsCreation))
{
    open();
    if (d->isOpen() && !d->fresh) {
        KaOperationGuard guard(d);
        if (guard)
            d->folders.renumberIndexData();
    }
}

KaLayerSpatialiteDB::~KaLayerSpatialiteDB()
{
    close();
}

bool KaLayerSpatialiteDB::open()
{
    if (!d || !d->handler)
        return false;
    if (d->isOpen())
        return true;
    std::lock_guard<std::mutex> locker(d->operationMutex);
    return d->openFile();
}

void KaLayerSpatialiteDB::close()
{
    if (!d || !d->isOpen())
        return;
    std::lock_guard<std::mutex> locker(d->operationMutex);
    d->leaveOpenConnections();
    d->idleClosed = false;
    d->drawingAllowed = false;
    d->finalizeStatements();
    d->stopCheckpointer();
    d->handler->CloseDb();
    d->db = nullptr;
    // A layer never created leaves nothing behind.
    if (d->fresh)
        removeDatabaseFiles(creationPath(d->path));
    d->forgetCounts();
    d->storedCounts = false;
    d->hiddenIndex = false;
}

bool KaLayerSpatialiteDB::isValid() const
{
    return d && d->isOpen();
}

QString KaLayerSpatialiteDB::openError() const
{
    if (!d)
        return QString();
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return d->openError;
}

void KaLayerSpatialiteDB::reloadDB()
{
    if (!d)
        return;
    // The operation mutex is held from closing until the file is open again,
    // so no operation meets a closed connection; closing is done inline here
    // because the mutex is not recursive.
    std::lock_guard<std::mutex> locker(d->operationMutex);
    d->leaveOpenConnections();
    d->idleClosed = false;
    d->drawingAllowed = false;
    d->finalizeStatements();
    d->stopCheckpointer();
    if (d->handler->IsOpened())
        d->handler->CloseDb();
    d->db = nullptr;
    d->openFile();
}

bool KaLayerSpatialiteDB::InitKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    if (!d)
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // Only a new, empty file becomes a layer: an existing file keeps what it holds.
    if (!d->fresh) {
        qWarning() << "[InitKaLayerDbOnCreate]:文件已存在，不能创建图层：" << d->path;
        return false;
    }
    QString error;
    if (!d->handler->BeginTransaction(error))
        return false;
    // SpatiaLite's metadata goes in with the layer's tables, all or nothing.
    const bool ok = d->singleInt(QStringLiteral("SELECT InitSpatialMetadata(0)"), 0, nullptr) == 1
                    && d->schema.createSchema(properties);
    if (!ok || !d->handler->CommitTransaction(error)) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        d->columnNames.clear();
        d->mappingNumbers.clear();
        d->columnsMapped = false;
        d->storedCounts = false;
        d->hiddenIndex = false;
        d->finalizeStatements();
        return false;
    }
    // The whole file goes into its place, then is opened there as any layer file.
    d->finalizeStatements();
    d->handler->CloseDb();
    d->db = nullptr;
    const QString built = creationPath(d->path);
    if (!publishLayerFile(built, d->path, error)) {
        qWarning() << "[InitKaLayerDbOnCreate]:图层文件无法放到位：" << d->path << error;
        removeDatabaseFiles(built);
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        d->openError = error;
        return false;
    }
    if (!d->openFile())
        return false;
    // The cached properties follow the file only once it holds them.
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        d->properties = properties;
        d->properties.fields = KaFeatureDefn();
    }
    d->setCachedUserFields(d->fields.GetFeatureDefn());
    d->fields.GetLayerPropertiesSchema();
    return true;
}

QString KaLayerSpatialiteDB::GetProviderVersion()
{
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    return d->schema.readVersion();
}

QString KaLayerSpatialiteDB::storageType() const
{
    return QStringLiteral("SQLite database with SpatiaLite extension");
}

int KaLayerSpatialiteDB::wkbType()
{
    if (!isValid())
        return KaWkbTypes::Unknown;
    {
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        if (!d->properties.name.isEmpty())
            return d->properties.layerType;
    }
    KaOperationGuard guard(d);
    if (!guard || !d->fields.GetLayerPropertiesSchema())
        return KaWkbTypes::Unknown;
    return d->layerType();
}

bool KaLayerSpatialiteDB::isMixed()
{
    return KaWkbTypes::isMixed(KaWkbTypes::Type(wkbType()));
}

KaSpatialReference* KaLayerSpatialiteDB::spatialReference() const
{
    return d ? d->spatialReference : nullptr;
}

bool KaLayerSpatialiteDB::isFeature(qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const int type = d->featureType(id);
    return type != kKaUnreadType && type != KaLayer_Spatialite::KA_FEATURE_UNKNOWN && type != kKaFolderType;
}

bool KaLayerSpatialiteDB::isFolder(qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    return d->featureType(id) == kKaFolderType;
}

// ---------------------------------------------------------------------------
// Feature rows: KaLayerStoreFeatures

bool KaLayerSpatialiteDB::addFeature(KaFeature& feature, qint64 parentId, qint64 index)
{
    return d->features.addFeature(feature, parentId, index);
}

bool KaLayerSpatialiteDB::getFeature(KaFeature& feature, qint64 id)
{
    return d->features.getFeature(feature, id);
}

bool KaLayerSpatialiteDB::forEachFeature(const std::function<bool(const KaFeature&)>& visit)
{
    return d->features.forEachFeature(visit);
}

bool KaLayerSpatialiteDB::getFeatureNode(KaMultiGeometryFeature* node, qint64 id)
{
    return d->features.getFeatureNode(node, id);
}

bool KaLayerSpatialiteDB::getFolderNode(KaFolder* folder, qint64 id)
{
    return d->features.getFolderNode(folder, id);
}

QList<qint64> KaLayerSpatialiteDB::featureIds(const KaRectangle& rectangle)
{
    return d->features.featureIds(rectangle);
}

QList<qint64> KaLayerSpatialiteDB::liveFeatureIds(const QList<qint64>& ids)
{
    return d->features.liveFeatureIds(ids);
}

QList<qint64> KaLayerSpatialiteDB::childIds(qint64 parentId)
{
    return d->features.childIds(parentId);
}

QList<qint64> KaLayerSpatialiteDB::childIdsPage(qint64 parentId, qint64 afterKey, int count, qint64& nextKey)
{
    return d->features.childIdsPage(parentId, afterKey, count, nextKey);
}

QList<qint64> KaLayerSpatialiteDB::childIdsAt(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow,
                                              qint64 hintKey, QList<qint64>& keys)
{
    return d->features.childIdsAt(parentId, from, count, total, hintRow, hintKey, keys);
}

QList<qint64> KaLayerSpatialiteDB::allFeatureIds(qint64 nodeId)
{
    return d->features.allFeatureIds(nodeId);
}

QList<qint64> KaLayerSpatialiteDB::allChildrenId(qint64 nodeId)
{
    return d->features.allChildrenId(nodeId);
}

QList<qint64> KaLayerSpatialiteDB::expressionFilterFeatures(const QString& condition, QString* error)
{
    return d->features.expressionFilterFeatures(condition, error);
}

KaRectangle KaLayerSpatialiteDB::extent()
{
    return d->features.extent();
}

void KaLayerSpatialiteDB::updateExtents()
{
    d->features.updateExtents();
}

bool KaLayerSpatialiteDB::exist(qint64 id, bool& deleted)
{
    return d->features.exist(id, deleted);
}

qint64 KaLayerSpatialiteDB::featureCount()
{
    return d->features.featureCount();
}

qint64 KaLayerSpatialiteDB::featureCount(int type)
{
    return d->features.featureCount(type);
}

bool KaLayerSpatialiteDB::changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& values)
{
    return d->features.changeFieldValues(values);
}

bool KaLayerSpatialiteDB::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    return d->features.changeGeometryValues(geometries);
}

bool KaLayerSpatialiteDB::deleteFeatures(const QSet<qint64>& ids)
{
    return d->features.deleteFeatures(ids);
}

bool KaLayerSpatialiteDB::undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId)
{
    return d->features.undoDeleteFeatures(ids, index, parentId);
}

bool KaLayerSpatialiteDB::undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId)
{
    return d->features.undoDeleteFeatureRun(ids, index, parentId);
}

bool KaLayerSpatialiteDB::restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs)
{
    return d->features.restoreFeatureRuns(parentId, runs);
}

// ---------------------------------------------------------------------------
// Page reads: KaLayerStorePages

int KaLayerSpatialiteDB::readFeatures(const QList<qint64>& ids, int from, int count,
                                      QVector<KaMultiGeometryFeature>& features, QVector<int>& read, bool attributes)
{
    return d->pages.readFeatures(ids, from, count, features, read, attributes);
}

int KaLayerSpatialiteDB::readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features,
                                           qint64& lastId, bool attributes, qint64* readVersion)
{
    return d->pages.readFeaturesAfter(afterId, count, features, lastId, attributes, readVersion);
}

qint64 KaLayerSpatialiteDB::drawingDataVersion()
{
    return d->pages.drawingDataVersion();
}

int KaLayerSpatialiteDB::readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId,
                                         qint64* readVersion)
{
    return d->pages.readPointsAfter(afterId, count, ids, xy, lastId, readVersion);
}

bool KaLayerSpatialiteDB::forEachDistinctFieldValue(const QString& field,
                                                    const std::function<bool(const QVariant&)>& visit)
{
    return d->pages.forEachDistinctFieldValue(field, visit);
}

// ---------------------------------------------------------------------------
// Show flags: KaLayerStoreShowFlags

int KaLayerSpatialiteDB::featureShowFlags(qint64 id)
{
    return d->showFlags.featureShowFlags(id);
}

bool KaLayerSpatialiteDB::featureShowFlags(qint64 id, int flags)
{
    return d->showFlags.featureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::setFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.setFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::setFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    return d->showFlags.setFeatureShowFlags(ids, flags);
}

bool KaLayerSpatialiteDB::clearFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.clearFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::clearFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    return d->showFlags.clearFeatureShowFlags(ids, flags);
}

bool KaLayerSpatialiteDB::toggleFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.toggleFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::updateFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.updateFeatureShowFlags(id, flags);
}

Qt::CheckState KaLayerSpatialiteDB::visibleCheckState(qint64 id, qint64* childCount, bool* hasChildren)
{
    return d->showFlags.visibleCheckState(id, childCount, hasChildren);
}

QHash<qint64, Qt::CheckState> KaLayerSpatialiteDB::quickCheckStates(const QList<qint64>& ids)
{
    return d->showFlags.quickCheckStates(ids);
}

// ---------------------------------------------------------------------------
// Styles and labels: KaLayerStoreStyles

bool KaLayerSpatialiteDB::addSymbolStyle(const QString& style, const QSet<qint64>& ids, qint64& styleId)
{
    return d->styles.addSymbolStyle(style, ids, styleId);
}

qint64 KaLayerSpatialiteDB::addLabelStyle(const QString& label, const QSet<qint64>& ids)
{
    return d->styles.addLabelStyle(label, ids);
}

bool KaLayerSpatialiteDB::updateSymbolStyle(qint64 styleId, const QString& style, const QSet<qint64>& ids)
{
    return d->styles.updateSymbolStyle(styleId, style, ids);
}

bool KaLayerSpatialiteDB::updateLabelStyle(qint64 labelId, const QString& label, const QSet<qint64>& ids)
{
    return d->styles.updateLabelStyle(labelId, label, ids);
}

bool KaLayerSpatialiteDB::setStyleKeys(bool label, const QVariant& key, const QSet<qint64>& ids)
{
    return d->styles.setStyleKeys(label, key, ids);
}

QString KaLayerSpatialiteDB::symbolStyle(const QString& styleId)
{
    return d->styles.symbolStyle(styleId);
}

QString KaLayerSpatialiteDB::labelStyleJson(qint64 labelId)
{
    return d->styles.labelStyleJson(labelId);
}

qint64 KaLayerSpatialiteDB::lastStyleRowId(bool label)
{
    return d->styles.lastStyleRowId(label);
}

bool KaLayerSpatialiteDB::removeUnusedStyleRowsAfter(qint64 symbolId, qint64 labelId)
{
    return d->styles.removeUnusedStyleRowsAfter(symbolId, labelId);
}

QMap<qint64, QString> KaLayerSpatialiteDB::allSymbolStyle()
{
    return d->styles.allSymbolStyle();
}

QMap<qint64, QString> KaLayerSpatialiteDB::allLabelStyle()
{
    return d->styles.allLabelStyle();
}

QList<qint64> KaLayerSpatialiteDB::symbolFeatures(qint64 styleId)
{
    return d->styles.symbolFeatures(styleId);
}

QList<qint64> KaLayerSpatialiteDB::labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind)
{
    return d->styles.labelFeatures(labelId, kind);
}

qint64 KaLayerSpatialiteDB::defaultSymbolStyleKeyId()
{
    return d->styles.defaultSymbolStyleKeyId();
}

qint64 KaLayerSpatialiteDB::defaultLabelStyleKeyId()
{
    return d->styles.defaultLabelStyleKeyId();
}

// ---------------------------------------------------------------------------
// Fields and layer properties: KaLayerStoreFields

bool KaLayerSpatialiteDB::addFeatureDefn(const KaFeatureDefn& defn)
{
    return d->fields.addFeatureDefn(defn);
}

bool KaLayerSpatialiteDB::deleteFields(const QSet<int>& indexes)
{
    return d->fields.deleteFields(indexes);
}

bool KaLayerSpatialiteDB::undoDeleteFields(const QMap<QString, int>& fields)
{
    return d->fields.undoDeleteFields(fields);
}

bool KaLayerSpatialiteDB::changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show,
                                       const KaFeatureDefn& add)
{
    return d->fields.changeFields(hide, show, add);
}

KaFeatureDefn KaLayerSpatialiteDB::attributeDefn()
{
    return d->fields.attributeDefn();
}

KaFeatureDefn KaLayerSpatialiteDB::featureDefn()
{
    return d->fields.featureDefn();
}

QList<int> KaLayerSpatialiteDB::fieldIndexes()
{
    return d->fields.fieldIndexes();
}

QMap<QString, int> KaLayerSpatialiteDB::filedMapping(const QStringList& names)
{
    return d->fields.filedMapping(names);
}

QString KaLayerSpatialiteDB::layerName()
{
    return d->fields.layerName();
}

void KaLayerSpatialiteDB::setLayerName(const QString& name)
{
    d->fields.setLayerName(name);
}

QString KaLayerSpatialiteDB::featureNameField()
{
    return d->fields.featureNameField();
}

bool KaLayerSpatialiteDB::setFeatureNameField(const QString& name)
{
    return d->fields.setFeatureNameField(name);
}

QString KaLayerSpatialiteDB::labelNameField()
{
    return d->fields.labelNameField();
}

bool KaLayerSpatialiteDB::setLabelNameField(const QString& name)
{
    return d->fields.setLabelNameField(name);
}

bool KaLayerSpatialiteDB::isAlwaysVisible()
{
    return d->fields.isAlwaysVisible();
}

void KaLayerSpatialiteDB::setIsAlwaysVisible(bool visible)
{
    d->fields.setIsAlwaysVisible(visible);
}

bool KaLayerSpatialiteDB::isLabelVisible()
{
    return d->fields.isLabelVisible();
}

void KaLayerSpatialiteDB::setIsLabelVisible(bool visible)
{
    d->fields.setIsLabelVisible(visible);
}

int KaLayerSpatialiteDB::maxLevel()
{
    return d->fields.maxLevel();
}

void KaLayerSpatialiteDB::setMaxLevel(int level)
{
    d->fields.setMaxLevel(level);
}

int KaLayerSpatialiteDB::minLevel()
{
    return d->fields.minLevel();
}

void KaLayerSpatialiteDB::setMinLevel(int level)
{
    d->fields.setMinLevel(level);
}

QDateTime KaLayerSpatialiteDB::createTime()
{
    return d->fields.createTime();
}

// ---------------------------------------------------------------------------
// Folders and node order: KaLayerStoreFolders

bool KaLayerSpatialiteDB::AddFolder(KaNode* node, qint64 parentId, qint64 index)
{
    return d->folders.AddFolder(node, parentId, index);
}

bool KaLayerSpatialiteDB::changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId)
{
    return d->folders.changeNodeIndex(ids, parentId, beforeId);
}

qint64 KaLayerSpatialiteDB::childCount(qint64 id, bool recursive)
{
    return d->folders.childCount(id, recursive);
}

qint64 KaLayerSpatialiteDB::folderCount()
{
    return d->folders.folderCount();
}

QMap<qint64, KaFolder*> KaLayerSpatialiteDB::childrenFolder(qint64 parentId)
{
    return d->folders.childrenFolder(parentId);
}

QMap<qint64, KaFolder*> KaLayerSpatialiteDB::childrenFolderRows(qint64 parentId, QSet<qint64>* filled, qint64 count)
{
    return d->folders.childrenFolderRows(parentId, filled, count);
}

QVector<KaLayerSpatialiteDB::FolderRow> KaLayerSpatialiteDB::folderRows(qint64 parentId, qint64 count)
{
    return d->folders.folderRows(parentId, count);
}

QVector<qint64> KaLayerSpatialiteDB::featurePath(qint64 id)
{
    return d->folders.featurePath(id);
}

bool KaLayerSpatialiteDB::findFidIndex(qint64& index, qint64& parentId, qint64 id)
{
    return d->folders.findFidIndex(index, parentId, id);
}

QList<qint64> KaLayerSpatialiteDB::findNodes(qint64 index, qint64 count, qint64 parentId)
{
    return d->folders.findNodes(index, count, parentId);
}

qint64 KaLayerSpatialiteDB::findNode(qint64 index, qint64 parentId)
{
    return d->folders.findNode(index, parentId);
}

bool KaLayerSpatialiteDB::changeFolderName(qint64 id, const QString& name)
{
    return d->folders.changeFolderName(id, name);
}

// ---------------------------------------------------------------------------
// Bulk loading: KaLayerStoreBulkLoad

bool KaLayerSpatialiteDB::addFeatures(QList<KaFeature>& features, qint64 parentId)
{
    return d->bulkLoad.addFeatures(features, parentId);
}
