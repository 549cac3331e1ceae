#pragma once

#include "KaFeatureDefn.h"
#include "KaFolder.h"
#include "KaLayer_Spatialite.h"
#include "KaMultiGeometryFeature.h"
#include "KaFileBehind.h"
#include "KaFileReplacementState.h"
#include "KaReadSnapshot.h"
#include "KaRectangle.h"
#include "KaRunabble.h"
#include "KaShownLack.h"
#include "KaSpatialiteHandler.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <shared_mutex>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;
class KaRtreeBulkLoader;
class KaSpatialReference;

// Result of a one-shot table query: rows of cells, a NULL cell being a null
// QByteArray.
struct KaTableResult
{
    bool ok = false;
    QString error;
    QVector<QVector<QByteArray>> rows;
};

// Copies the write-ahead log back into the file on a thread and connection
// of its own, in place of SQLite's automatic checkpoint inside the commit
// that makes the log long: run there, under the store's operation lock, the
// copy and its sync held every read of the file (a map being drawn) and the
// GUI thread, for up to a second while the disk was busy. Passive: it never
// waits for readers or writers, and the log stays as durable as before.
// The thread starts with the first request.
class KaWalCheckpointer
{
public:
    explicit KaWalCheckpointer(const QString& path);
    // Waits for a copy under way and closes its connection, so the store's
    // own connection is the file's last and tidies the log when it closes.
    ~KaWalCheckpointer();
    // Any thread; called by SQLite after a commit, so it only wakes the thread.
    void request();
    // The log pages past which a commit asks for a copy (SQLite's default).
    static constexpr int kPages = 1000;

private:
    void run();

    QByteArray m_path;
    // The file the store's connection opened: the log is copied into it
    // alone. A file another program put over the path finds this log
    // beside it, and a copy would write the old file's pages into it.
    ST_KA_FILE_STATE m_file;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// The map's own read-only connection of a layer file. In WAL mode a reader
// never waits for the writer, so the features of a map being drawn are read
// while a write holds the store (a style saved with full durability waits
// for the disk in its commit). Its lock is held for a whole read on it and
// may be taken under the store's operation mutex, never the other way round.
struct KaDrawingReader
{
    std::mutex lock;
    sqlite3* db = nullptr;
    void* spatialite = nullptr; // made for the rectangle test only (Intersects is SpatiaLite's)
    // The page statements of pageGeneration: range, after, and both
    // without fields.
    std::array<sqlite3_stmt*, 4> page{};
    sqlite3_stmt* rectangle = nullptr;
    quint64 pageGeneration = 0;
    // Opens the connection when closed, or anew when another file took the
    // path's place, and marks it drawn last; false, closed, when no file is
    // there. The lock is held.
    bool open(const QString& path);
    // The file the connection opened, as it stood then or as the program's
    // own last write left it. A file renamed or copied over the path shows
    // in it, while SQLite would go on reading the old one (renamed) or trust
    // the pages it holds (copied).
    ST_KA_FILE_STATE file;
    // Closes it; the lock is held.
    void close();
    // Without the pool: closes the statements and the connection.
    void release();
    ~KaDrawingReader()
    {
        std::lock_guard<std::mutex> locker(lock);
        close();
    }
    // Its place among the open drawing connections, most recently drawn first.
    std::list<KaDrawingReader*>::iterator pooled;
    bool inPool = false;
    // Its page cache may hold pages (one of the most recently drawn).
    bool cached = false;
    // The plain points of the layer in id order, kept (while it is one of
    // the most recently drawn) for as long as the file's data version stays
    // the one they were read at: a redraw then takes them without a
    // statement or a page.
    struct KeptPoints
    {
        std::vector<qint64> ids;
        std::vector<double> xy;
        qint64 end = 0;      // the last id read, taken or passed
        qint64 version = -1; // the data version they were read at
        // Unkept: at this version the layer holds other kinds of rows or
        // too many points to keep, and is read as before.
        enum State
        {
            None,
            Whole,
            Unkept
        } state = None;
        void clear();
    } points;
    // While points are read to be kept the page cache stays small: their
    // pages are not read again, and filling 32 MB of them costs the first
    // draw more than reading them.
    void keepPages(bool full);
    bool fullPages = true;
    sqlite3_stmt* dataVersion = nullptr;
    // The file's data version as this connection sees it; -1 if unknown.
    qint64 version();
    // A number for the data this connection reads, given for no other data
    // by any connection of the program: new whenever the data version
    // moves or the connection is opened again; -1 if unknown.
    qint64 token();
    qint64 tokenVersion = -1;
    qint64 tokenValue = -1;
};

// What a page read needs: the definition, where the tree fields and the
// attribute columns go, and the prepared page statements.
struct KaLayerStorePageRead
{
    KaFeatureDefn defn;
    int visible = -1;
    int symbol = -1;
    int label = -1;
    QVector<QPair<int, int>> targets; // field index and type of each attribute column
    sqlite3_stmt* range = nullptr;    // ids between two bounds
    sqlite3_stmt* after = nullptr;    // ids after one, a number of them
    // The same without the attribute columns (nor their join).
    sqlite3_stmt* rangeGeometry = nullptr;
    sqlite3_stmt* afterGeometry = nullptr;
    sqlite3_stmt* one = nullptr; // one id, deleted or not
};

// The connection of a layer store and what hangs on it: the handler with
// its SQLite handle, the prepared statements, the read-only and drawing
// connections, the caches and counts kept by the file's change counters,
// the cached properties row, and the locks. The store's concern classes
// each get it in their constructors and work on it under its operation
// mutex (KaOperationGuard). It knows none of them: what a concern keeps of
// the statements or the counters, it drops through the forgetters it
// registers here. Part of KaLayerSpatialiteDBPrivate, which derives from it.
// Lock order: operation mutex, then the drawing connection's lock, then the
// cache lock, then the cache's own mutex. The operation mutex alone guards
// the connection and its prepared statements. The properties mutex is a
// leaf taken for a few lines.
class KaLayerStoreConnection
{
public:
    // Slots of the statements prepared once and kept until the file closes.
    enum Statement
    {
        StmtInsertFeature,
        StmtReadFeature,
        StmtExtent,
        StmtRectangleIds,
        StmtAllIds,
        StmtChildIds,
        StmtChildPage,
        StmtSubtreeIds,
        StmtAttributes,
        StmtChildFolders,
        StmtNodeIndexId,
        StmtLastChild,
        StmtParent,
        StmtSetFlagsOne,
        StmtSetFlagsAll,
        StmtDeleted,
        StmtLabelFeatures,
        StmtSymbolFeatures,
        StmtInsertAttribute,
        StmtAppendIndex,
        StmtPageRange,
        StmtPageAfter,
        StmtPageGeometryRange,
        StmtPageGeometryAfter,
        StmtPageOne,
        StmtChildKeys,
        StmtDataVersion,
        StmtStoredCount,
        StmtStoredTypeCount,
        StmtLiveFeature,
        StmtLiveRange,
        StmtChildCount,
        StmtChildFolderRows,
        StmtChildKeyRange,
        StmtSubtreeChecks,
        StmtSubtreeFolders,
        StmtFeatureType,
        StmtChildrenFromStart,
        StmtChildrenFromEnd,
        StmtChildrenAfterKey,
        StmtChildrenBeforeKey,
        StmtQuickCheck,
        StmtQuickChecks,
        StmtAnyFolder,
        StmtCount
    };

    KaLayerStoreConnection(const QString& path, bool startsCreation);
    ~KaLayerStoreConnection();
    KaLayerStoreConnection(const KaLayerStoreConnection&) = delete;
    KaLayerStoreConnection& operator=(const KaLayerStoreConnection&) = delete;

    // Open as a layer store; its connection may be closed while idle.
    bool isOpen() const { return handler && (handler->IsOpened() || idleClosed || awaitingLayerFile); }
    bool isMixed() const;
    KaWkbTypes::Type layerType() const;

    // Statements
    sqlite3_stmt* statement(Statement slot, const QString& sql, const char* warningTag);
    // Also closes the drawing connection unless keepDrawing; the concerns
    // drop what they hold of the statements (onStatementsFinalized).
    void finalizeStatements(bool keepDrawing = false);
    // Registers what a concern drops whenever the statements are finalized.
    void onStatementsFinalized(std::function<void()> forget) { statementForgetters.push_back(std::move(forget)); }
    KaTableResult tableQuery(const QString& sql) const;
    // COUNT(*) of live rows of one type, or of every type but folders.
    qint64 liveCount(bool allTypes, int type);
    bool countKey(qint64& changes, qint64& dataVersion);
    // Forgets the counts and whatever the concerns keep by the same key (the
    // change counter and the data version): a new connection, a close or a
    // rollback leaves the key meaningless.
    void forgetCounts();
    void onCountsForgotten(std::function<void()> forget) { countForgetters.push_back(std::move(forget)); }
    // The file's schema cookie at the last look of keepSpatialIndex.
    qint64 spatialIndexSchema = -1;
    static bool toInt64(const QByteArray& cell, qint64& value);
    qint64 singleInt(const QString& sql, qint64 fallback, const char* debugTag);

    // Opens the connection (a new file under its creation name) and forgets
    // what was known of the file before; false with openError set.
    bool connectFile(QString& error);
    bool checkLayerFile(QString& error);
    void refuse(const QString& error);

    // Rows
    int featureType(qint64 id);
    using PageRead = KaLayerStorePageRead;
    // What the page statements are made of, published (under the properties
    // mutex) for the drawing connection whenever they are prepared, and
    // forgotten whenever the fields or their columns may have changed.
    struct PageShape
    {
        bool known = false;
        quint64 generation = 0;
        PageRead page;              // without statements
        std::array<QString, 4> sql; // as the reader's page statements
    } pageShape;
    KaDrawingReader drawing;
    // Whenever the fields or their columns may have changed: the drawing
    // connection prepares its page statements anew.
    void forgetPageShape();
    void closeDrawing();
    // Set once the file is open as a layer file; cleared while it closes.
    std::atomic<bool> drawingAllowed{false};

    // Cache
    void uncacheFeature(qint64 id);
    KaMultiGeometryFeature* cachedFeature(qint64 id);
    void resetFeatureCache();

    KaFeatureDefn cachedUserFields() const;
    void setCachedUserFields(const KaFeatureDefn& defn);

    // Connections of idle stores are closed, least recently used first, so
    // that thousands of open layers hold few file descriptors: each open
    // connection holds three (the file, its log and shared memory). The
    // store stays open and its next operation opens the connection again
    // (under the operation mutex, as every use of it).
    std::atomic<bool> idleClosed{false};
    std::atomic<quint64> lastUse{0};
    // The file behind the path as the connection last saw it (KaFileBehind
    // says what counts as another program's). Once found replaced, nothing
    // more is read or written through the connection (replacement), and
    // the next operation opens the file anew as it now stands
    // (followFileBehind). Looked at before each write, after an operation
    // that saw the file change (lookedPagerVersion moved) and otherwise at
    // most every readLookMs by reads, under the operation mutex.
    KaFileBehind behind;
    // While the connection is closed as idle (closeIdle), behind is the file
    // as the program left it, and this a digest of its bytes (empty when its
    // log was still open elsewhere, or it could not be read).
    QByteArray behindDigest;
    // The last replacement found, by this store or another one of the file
    // (whose value it shares), where it stands: found, nothing more is
    // read or written through the connection until the next operation
    // follows it. The user is told once, by whoever shows the file (the
    // tree of a layer of it, a watcher) once they have read it anew, writes
    // being refused until then; without one, by the first write after it
    // through any store of the file, which is refused at its commit with
    // that reason (a refused write whose reason is asked before the file is
    // followed tells it too: a read that begins a transaction is refused
    // alike and tells nothing). The writes after it go to the file as it
    // now stands.
    KaFileReplacementState replacement;
    // The last write was refused for a replacement (failureReason).
    std::atomic<bool> refusedAsReplaced{false};
    // Found: a replacement no store of the file found before gets its
    // number and the file's watchers are told.
    void noteReplacementFound();
    // The last write named a feature the file does not hold (failureReason).
    std::atomic<bool> refusedAsMissing{false};
    // Whether the write check refuses a write (reason then set); a write
    // it lets through clears refusedAsReplaced.
    bool writeAllowed(bool inCommit, QString& reason);
    // At the start of an operation: a file replaced, or made writable again
    // under a connection opened read-only, is opened anew as it now stands
    // (outside a transaction; reopenFile, set by the store). False when the
    // connection may not be used.
    bool followFileBehind();
    // Of a layer of one kind, whose features the layer tree lists no rows
    // of: how many live features of the file read before the last
    // replacement followed the file now there lacks.
    std::atomic<int> lackedAtReplacement{0};
    // Of a mixed layer: the entries of the file read before a replacement
    // and of the file now there, for whoever lists its rows to count those
    // shown that are lacking. Until taken, a later replacement keeps what
    // the first found before it: the rows shown are of that file.
    // A file of another layer (or one unread) holds none of them.
    struct ReplacedEntries
    {
        std::mutex lock;
        bool held = false;
        bool otherLayer = false;
        KaShownLack::Entries before;
        KaShownLack::Entries now;

        void note(const KaShownLack::Entries& then, const KaShownLack::Entries& found, bool ofOtherLayer)
        {
            std::lock_guard<std::mutex> locker(lock);
            if (!held)
                before = then;
            now = found;
            otherLayer = (held && otherLayer) || ofOtherLayer;
            held = true;
        }
        bool take(KaShownLack::Entries& then, KaShownLack::Entries& found)
        {
            std::lock_guard<std::mutex> locker(lock);
            if (!held)
                return false;
            then.swap(before);
            found.swap(now);
            before.clear();
            now.clear();
            if (otherLayer)
                found.clear();
            held = false;
            otherLayer = false;
            return true;
        }
    } replacedEntries;
    // Which layer the file opened is of (its name and time as it was made),
    // read as it was opened and again after the program renames it.
    QByteArray shownLayer;
    void restampShownLayer();
    std::function<bool()> reopenFile;
    // Calls reopenFile with reopening set: what the store writes of its own
    // as it opens the file (its schema brought up to date) tells nobody of
    // a replacement when refused.
    bool reopenAsFollowed();
    bool reopening = false;
    // A replacement that could not be opened as a layer file (a copy over
    // it still under way, say) leaves the store open without a connection;
    // the next operation tries again once the file stands otherwise than at
    // the last try (unreadableTried), so that a copy once whole is read.
    std::atomic<bool> awaitingLayerFile{false};
    ST_KA_FILE_STATE unreadableTried;
    // The file as it stood when a connection opened read-only was last
    // opened anew for it: tried again only once the file changes.
    ST_KA_FILE_STATE readOnlyTried;
    static std::atomic<qint64> readLookMs;
    qint64 lookedMs = 0;
    unsigned lookedPagerVersion = 0;
    void stampFileBehind();
    bool fileStillBehind(bool beforeWrite);
    // Whether a read is due to look at the file (or to follow a replacement
    // another store found): the drawing connection follows a file put in
    // place without telling the store. Under the operation mutex.
    bool readLookDue() const;
    // The same before a commit, where no statement may run.
    bool fileStillBehindAtCommit();
    void lookAfterOperation();
    // A connection closed as idle keeps nothing of the file but how it
    // stood: the file found otherwise at reopenIdle (another inode, or
    // rewritten by no write of the program's, and holding other bytes) is a
    // replacement, followed as one found while open.
    bool reopenIdle();
    // False, the connection left open, while its log cannot be emptied.
    bool closeIdle();
    void rememberFileLeft();
    bool replacedWhileClosed();
    // Joins the open connections after an open, closing the idle ones beyond
    // the number the limit of open files leaves room for; leaves them when
    // closing. Both under the operation mutex.
    void joinOpenConnections();
    void leaveOpenConnections();
    // Whether another store of this process has the same file open: what it
    // read of the file's rows (order keys among them) is kept by its users.
    bool fileOpenElsewhere() const;
    void noteUse();

    std::atomic<bool> extentStale{true};
    bool fresh = false; // opened on a new, empty file not yet created as a layer
    // Whether a missing or empty file may open as a new layer (fresh); set once.
    bool startsCreation = true;
    QString openError; // why the file was refused, empty when it opened
    QString path;
    // The file's path with links resolved, as it was when the store joined
    // the open connections; written before it joins, read under their lock.
    QString canonicalPath;
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    mutable std::mutex propertiesMutex;
    sqlite3* db = nullptr;
    // Read-only connections of the file for reads in several threads at
    // once, opened when first needed and kept (under the operation mutex).
    std::vector<sqlite3*> readers;
    // Set while db is open; stopped before db closes (stopCheckpointer).
    std::unique_ptr<KaWalCheckpointer> checkpointer;
    void startCheckpointer();
    void stopCheckpointer();
    std::unique_ptr<KaSpatialiteHandler> handler;
    QMap<QString, QString> columnNames;
    QMap<QString, int> mappingNumbers;
    // Both maps are read from the file (a layer may have no field at all).
    bool columnsMapped = false;
    KaSpatialReference* spatialReference = nullptr;
    std::mutex operationMutex;
    // Held across a run of reads by id (KaOperationGuard::SnapshotRead),
    // ended before any other operation; after the mutex, which it names.
    KaReadSnapshot readSnapshot{operationMutex};
    // The thread inside inOneTransaction, which holds operationMutex for
    // all of it; its store calls do not take the mutex again.
    std::atomic<std::thread::id> transactionOwner{std::thread::id()};
    // What refuseTransaction and whenCommitted left for the end of the
    // transaction under way (the owner's alone).
    bool transactionRefused = false;
    std::vector<std::function<void()>> whenCommitted;
    // After a rollback of calls that had each finished: every cached
    // answer is read from the file again.
    void forgetAfterRollback();
    sqlite3_stmt* statements[StmtCount] = {};
    // Read without the operation mutex while known and not stale: guarded
    // by the properties mutex.
    KaRectangle extent;
    bool extentKnown = false;
    // Counting a million rows scans the whole feature table, so counts are kept
    // while neither this connection's change counter nor the file's data
    // version (moved by other connections' commits) has moved.
    struct CountCache
    {
        qint64 changes = -1;
        qint64 dataVersion = -1;
        QHash<int, qint64> counts;
    } countCache;
    // The file keeps its own counts (feature_count and its triggers).
    bool storedCounts = false;
    // The file holds the index of hidden live nodes: whether any node is
    // hidden is one look into it, not a scan of the feature table.
    bool hiddenIndex = false;
    KaFeatureCache* cache = nullptr;
    std::shared_mutex cacheLock;

private:
    // Run under the operation mutex; registered by the concerns as they are
    // built, which all go before this part does.
    std::vector<std::function<void()>> statementForgetters;
    std::vector<std::function<void()>> countForgetters;
};

// Calls the hook of KaLayerSpatialiteDB::setOperationWaitHook, when one is set.
void kaBeforeOperationWait(const QString& path);

// The preamble of a store operation: when the store is open, the operation
// mutex is taken for the guard's lifetime and the guard is true while the
// store is still open under it; otherwise the guard is false.
class KaOperationGuard
{
public:
    // A read by id may run inside the read transaction held for a run of
    // them (KaReadSnapshot); every other operation ends it first.
    enum Kind
    {
        Operation,
        SnapshotRead
    };
    explicit KaOperationGuard(KaLayerStoreConnection* d, Kind kind = Operation)
    {
        if (!d || !d->isOpen())
            return;
        if (d->transactionOwner.load() != std::this_thread::get_id()) {
            m_lock = std::unique_lock<std::mutex>(d->operationMutex, std::try_to_lock);
            if (!m_lock.owns_lock()) {
                kaBeforeOperationWait(d->path);
                m_lock.lock();
            }
        }
        if (kind == Operation)
            d->readSnapshot.end();
        m_open = d->isOpen() && (!d->idleClosed || d->reopenIdle()) && d->followFileBehind();
        // What a step made before the file was replaced reads of it is not
        // what the step was made on.
        d->replacement.noteReachedByStep();
        if (m_open) {
            if (kind == SnapshotRead)
                d->readSnapshot.hold(d->db, d->behind.fileWrites());
            d->noteUse();
            m_d = d;
        }
    }
    ~KaOperationGuard()
    {
        if (m_d)
            m_d->lookAfterOperation();
    }
    KaOperationGuard(const KaOperationGuard&) = delete;
    KaOperationGuard& operator=(const KaOperationGuard&) = delete;
    template <class Store>
    explicit KaOperationGuard(const std::unique_ptr<Store>& d, Kind kind = Operation)
        : KaOperationGuard(static_cast<KaLayerStoreConnection*>(d.get()), kind)
    {
    }
    explicit operator bool() const { return m_open; }

private:
    std::unique_lock<std::mutex> m_lock;
    KaLayerStoreConnection* m_d = nullptr;
    bool m_open = false;
};

// Row type of a folder in the feature table.
constexpr int kKaFolderType = KaLayer_Spatialite::KA_FEATURE_FOLDER;
// What featureType() gives when the row's type cannot be read.
constexpr int kKaUnreadType = -1;

// The live nodes whose show flag lacks the visible bit (0x40000000), NULL
// flags included: a partial index SQLite keeps on every write, by any
// program. Empty while everything is shown, as most layers are. A query
// uses it only when its WHERE holds these very terms.
#define KA_HIDDEN_NODE_TERMS "deleted = 0 AND ifnull(status & 1073741824, 0) = 0"
constexpr const char* kKaHiddenIndexSql = "CREATE INDEX ka_feature_hidden ON feature(fid) WHERE " KA_HIDDEN_NODE_TERMS;

// The index of a mixed layer's names, on the attribute column of its name
// field when that is a text field: the tree's type-ahead finds the few rows
// whose names start with a letter through it instead of reading every name
// of a folder. SQLite keeps it on every write, by any program; the text is
// compared as stored, so a query uses it only when it is exactly this one.
constexpr const char* kKaNameIndex = "ka_attribute_name";
QString kaNameIndexSql(const QString& column);

// A new layer file is built whole under this name beside its place, then
// renamed into it: a process killed while creating it leaves either no layer
// file or a whole one, never a half-made file the store would refuse.
QString kaCreationPath(const QString& path);
// Removes a database file with its journal, log and shared memory.
void kaRemoveDatabaseFiles(const QString& file);

// Declared SQL type of a user field's column: 64-bit integers as BIGINT, so
// outside readers take them as 64-bit (SQLite gives BIGINT integer affinity).
QString kaSqlTypeOf(int fieldType);
// The DEFAULT clause of a user field's column, empty when the field has no
// default: a missing value is NULL, never an empty text.
QString kaColumnDefault(const QVariant& defaultValue, int fieldType);
// SQLite's message of db's last failure, kept as the reason failureReason() gives.
QString kaSqliteError(sqlite3* db);
void kaBindText(sqlite3_stmt* stmt, int index, const QString& text);
// Binds a field value with its native SQLite type: NULL stays NULL, numbers
// are bound as numbers, an empty text stays an empty text.
void kaBindValue(sqlite3_stmt* stmt, int index, const QVariant& value, int fieldType);
// Reads a column by its stored type into the value of a field of fieldType.
QVariant kaColumnValue(sqlite3_stmt* stmt, int column, int fieldType);
// A new geometry of a SpatiaLite blob, of the blob's own type, so multi-part
// geometries and collections read back as they were written; null when the
// blob cannot be read.
KaGeometry* kaGeometryOfBlob(const unsigned char* blob, int bytes);

// Quoting for statement texts: identifiers in double quotes, texts in
// apostrophes, each with its quote character doubled.
QString kaQuotedIdentifier(const QString& name);
QString kaQuotedText(const QString& text);
QString kaIdList(const QList<qint64>& ids, const QString& separator = QStringLiteral(","));
