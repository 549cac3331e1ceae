#include "KaLayerStorePages.h"

#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFields.h"

#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QSysInfo>
#include <QtDebug>

#include <algorithm>

#include "KaPoint.h"

#include <sqlite3.h>
#include <spatialite.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <system_error>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// A two-dimensional point in little-endian order (the usual point layer
// row) read straight from SpatiaLite's fixed layout: start 0x00, order
// 0x01, SRID, bounds, 0x7C, class 1, x, y, end 0xFE.
bool isPlainPointBlob(const unsigned char* blob, int bytes, double& x, double& y)
{
    if (bytes != 60 || !blob || blob[0] != 0x00 || blob[1] != 0x01 || blob[38] != 0x7C || blob[59] != 0xFE
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    qint32 type = 0;
    std::memcpy(&type, blob + 39, sizeof(type));
    if (type != KaWkbTypes::Point)
        return false;
    std::memcpy(&x, blob + 43, sizeof(x));
    std::memcpy(&y, blob + 51, sizeof(y));
    return true;
}

// Whether a little-endian blob holds one uncompressed two-dimensional line
// (class 2) or polygon (class 3) of exactly its length: its body after the
// class is then laid out as the body of the same geometry in WKB.
bool isPlainLineOrPolygonBlob(const unsigned char* blob, int bytes)
{
    if (bytes < 48 || !blob || blob[0] != 0x00 || blob[1] != 0x01 || blob[38] != 0x7C || blob[bytes - 1] != 0xFE
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    qint32 type = 0;
    std::memcpy(&type, blob + 39, sizeof(type));
    if (type != KaWkbTypes::LineString && type != KaWkbTypes::Polygon)
        return false;
    const qint64 end = bytes - 1;
    qint64 at = 43;
    quint32 rings = 1;
    if (type == KaWkbTypes::Polygon) {
        std::memcpy(&rings, blob + at, sizeof(rings));
        at += 4;
    }
    // Empty ones are left to SpatiaLite.
    if (rings == 0)
        return false;
    for (quint32 i = 0; i < rings; ++i) {
        if (at + 4 > end)
            return false;
        quint32 points = 0;
        std::memcpy(&points, blob + at, sizeof(points));
        at += 4 + qint64(points) * 16;
        if (points == 0 || at > end)
            return false;
    }
    return at == end;
}

// A geometry from SpatiaLite's own blob: a plain point from its layout, a
// plain line or polygon as WKB of the same body, anything else through
// SpatiaLite and WKB.
KaGeometry* geometryOfBlob(const unsigned char* blob, int bytes)
{
    if (!blob || bytes <= 0)
        return nullptr;
    double x = 0;
    double y = 0;
    if (isPlainPointBlob(blob, bytes, x, y))
        return new KaPoint(x, y);
    if (isPlainLineOrPolygonBlob(blob, bytes)) {
        // Byte order, then the class and body as they stand (the end mark
        // left out): what SpatiaLite's own conversion would write.
        thread_local std::vector<unsigned char> wkb;
        wkb.resize(size_t(bytes) - 39);
        wkb[0] = 0x01;
        std::memcpy(wkb.data() + 1, blob + 39, size_t(bytes) - 40);
        return KaGeometryFactory::fromWKB(wkb.data(), int(wkb.size()));
    }
    return kaGeometryOfBlob(blob, bytes);
}

// Whether geometryOfBlob makes a geometry of the blob; the usual point row
// is recognised without making one.
bool isReadableBlob(const unsigned char* blob, int bytes)
{
    double x = 0;
    double y = 0;
    if (isPlainPointBlob(blob, bytes, x, y))
        return true;
    std::unique_ptr<KaGeometry> geometry(geometryOfBlob(blob, bytes));
    return geometry != nullptr;
}
}

// ---------------------------------------------------------------------------
// Reading features a page at a time

KaLayerStorePages::KaLayerStorePages(KaLayerStoreConnection& connection, KaLayerStoreFields& fields)
    : d(&connection)
    , m_fields(fields)
{
    d->onStatementsFinalized([this]() { forgetPageRead(); });
}

bool KaLayerStorePages::preparePageRead(PageRead& page)
{
    KaFeatureDefn user = m_fields.mappedUserFieldsLocked();
    // Kept while the fields and their columns stay as they are, so pages
    // share one definition and one pair of prepared statements.
    if (pageRead.range && d->statements[KaLayerStoreConnection::StmtPageRange] == pageRead.range
        && d->statements[KaLayerStoreConnection::StmtPageAfter] == pageRead.after
        && d->statements[KaLayerStoreConnection::StmtPageGeometryRange] == pageRead.rangeGeometry
        && d->statements[KaLayerStoreConnection::StmtPageGeometryAfter] == pageRead.afterGeometry
        && d->statements[KaLayerStoreConnection::StmtPageOne] == pageRead.one && user == pageUser
        && d->columnNames == pageColumns) {
        page = pageRead;
        publishPageShape();
        return true;
    }
    for (KaLayerStoreConnection::Statement slot :
         {KaLayerStoreConnection::StmtPageRange, KaLayerStoreConnection::StmtPageAfter,
          KaLayerStoreConnection::StmtPageGeometryRange, KaLayerStoreConnection::StmtPageGeometryAfter,
          KaLayerStoreConnection::StmtPageOne}) {
        sqlite3_finalize(d->statements[slot]);
        d->statements[slot] = nullptr;
    }
    pageRead = PageRead();
    page = PageRead();
    page.defn = m_fields.fullDefinition(user);
    page.label = page.defn.indexOf(QStringLiteral("ka_label"));
    page.symbol = page.defn.indexOf(QStringLiteral("ka_symbol"));
    page.visible = page.defn.indexOf(QStringLiteral("ka_visible"));
    const QString columns = attributeSelectList(page.defn, page.targets);
    // Without user fields there is nothing to join.
    const QString join = page.targets.isEmpty() ? QString() : QStringLiteral(" LEFT JOIN attribute a ON a.fid = f.fid");
    const QString head =
        QStringLiteral("SELECT f.fid, f.status, f.type, f.style_id, f.label_id, f.geom%1 FROM feature f%2 WHERE ")
            .arg(columns, join);
    // Without fields the tree's columns are not wanted either.
    const QString geometryHead = QStringLiteral("SELECT f.fid, NULL, f.type, NULL, NULL, f.geom FROM feature f WHERE ");
    const QString tail = QStringLiteral(" AND f.deleted = 0 AND f.type != %1 ORDER BY f.fid").arg(kKaFolderType);
    const QString range = QStringLiteral("f.fid BETWEEN ? AND ?") + tail;
    const QString after = QStringLiteral("f.fid > ?") + tail + QStringLiteral(" LIMIT ?");
    pageRangeSql = head + range;
    pageAfterSql = head + after;
    pageRangeGeometrySql = geometryHead + range;
    pageAfterGeometrySql = geometryHead + after;
    // not shown: log tags
    page.range = d->statement(KaLayerStoreConnection::StmtPageRange, pageRangeSql, "[readFeatures]:准备语句错误：");
    page.after = d->statement(KaLayerStoreConnection::StmtPageAfter, pageAfterSql, "[readFeatures]:准备语句错误：");
    page.rangeGeometry = d->statement(KaLayerStoreConnection::StmtPageGeometryRange, pageRangeGeometrySql,
                                      "[readFeatures]:准备语句错误：");
    page.afterGeometry = d->statement(KaLayerStoreConnection::StmtPageGeometryAfter, pageAfterGeometrySql,
                                      "[readFeatures]:准备语句错误：");
    page.one = d->statement(KaLayerStoreConnection::StmtPageOne, head + QStringLiteral("f.fid = ?;"),
                            "[readFeatures]:准备语句错误：");
    if (!page.range || !page.after || !page.rangeGeometry || !page.afterGeometry || !page.one)
        return false;
    pageRead = page;
    pageUser = user;
    pageColumns = d->columnNames;
    publishPageShape();
    return true;
}

void KaLayerStorePages::publishPageShape()
{
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    if (d->pageShape.known)
        return;
    d->pageShape.known = true;
    ++d->pageShape.generation;
    d->pageShape.page = pageRead;
    d->pageShape.page.range = nullptr;
    d->pageShape.page.after = nullptr;
    d->pageShape.page.rangeGeometry = nullptr;
    d->pageShape.page.afterGeometry = nullptr;
    d->pageShape.page.one = nullptr; // one feature by id is read by the store itself
    d->pageShape.sql = {pageRangeSql, pageAfterSql, pageRangeGeometrySql, pageAfterGeometrySql};
}

namespace
{
// Drawing connections open at once in the whole program. Each holds two
// file descriptors beside those of its store's own connection, so with
// many layers the least recently drawn are closed, to be opened again when
// next drawn; the rest stay open, as opening one costs more than a draw.
const std::size_t kOpenDrawingReaders = 64;
// Each of the most recently drawn connections keeps up to this many pages
// of its file between draws (a whole layer of 100,000 points in 24 MB):
// read again from the system's file cache, they cost a third of a redraw
// of plain points. The others give theirs back, so the caches of all
// drawing connections together stay under 128 MB.
const int kDrawingCacheKb = 32 * 1024;
const std::size_t kCachedDrawingReaders = 4;
// The points a drawing connection keeps of its layer, in the same 32 MB
// (their ids and coordinates, 24 bytes a point, a tenth of their pages).
const std::size_t kMostKeptPoints = (std::size_t(32) << 20) / (sizeof(qint64) + 2 * sizeof(double));

struct DrawingPool
{
    std::mutex lock;
    std::list<KaDrawingReader*> open; // most recently drawn first
};

DrawingPool& drawingPool()
{
    // Never destroyed: stores may close after static destruction began.
    static DrawingPool* pool = new DrawingPool;
    return *pool;
}
}

bool KaDrawingReader::open(const QString& path)
{
    DrawingPool& pool = drawingPool();
    ST_KA_FILE_STATE behind = ST_KA_FILE_STATE::of(path);
    // Never drawn from a file that is no longer behind the path; the same
    // file as the program's own last write left it stays open.
    if (db && behind != file) {
        const KaOwnFileWrites::ST_KA_LOOK look = KaOwnFileWrites::of(path).look();
        behind = look.now;
        if (look.now.isSameFile(file) && look.leftByOwnWrite)
            file = look.now;
        else
            release();
    }
    if (!behind.exists()) {
        qWarning() << "[drawing]:文件已不在：" << path;
        return false;
    }
    if (!db) {
        file = behind;
        if (KaSpatialiteHandler::openFile(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, &db) != SQLITE_OK) {
            qWarning() << "[drawing]:无法打开：" << path << kaSqliteError(db);
            sqlite3_close(db);
            db = nullptr;
            return false;
        }
        sqlite3_busy_timeout(db, 5000);
        fullPages = false;
        keepPages(true);
    }
    std::lock_guard<std::mutex> locker(pool.lock);
    if (inPool) {
        pool.open.splice(pool.open.begin(), pool.open, pooled);
    } else {
        pool.open.push_front(this);
        pooled = pool.open.begin();
        inPool = true;
    }
    cached = true;
    // Past the most recently drawn, caches are emptied, and the oldest
    // connections closed, unless being read right now (their lock taken:
    // lock order is a reader's lock, then the pool's).
    std::size_t place = 0;
    for (KaDrawingReader* reader : pool.open) {
        if (place++ < kCachedDrawingReaders || !reader->cached || !reader->lock.try_lock())
            continue;
        if (reader->db)
            sqlite3_db_release_memory(reader->db);
        reader->points.clear();
        reader->cached = false;
        reader->lock.unlock();
    }
    for (auto it = pool.open.end(); pool.open.size() > kOpenDrawingReaders && it != pool.open.begin();) {
        --it;
        KaDrawingReader* oldest = *it;
        if (oldest == this || !oldest->lock.try_lock())
            continue;
        it = pool.open.erase(it);
        oldest->inPool = false;
        oldest->release();
        oldest->lock.unlock();
    }
    return true;
}

void KaDrawingReader::close()
{
    {
        std::lock_guard<std::mutex> locker(drawingPool().lock);
        if (inPool)
            drawingPool().open.erase(pooled);
        inPool = false;
    }
    release();
}

void KaDrawingReader::release()
{
    for (sqlite3_stmt*& stmt : page) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    sqlite3_finalize(rectangle);
    rectangle = nullptr;
    sqlite3_finalize(dataVersion);
    dataVersion = nullptr;
    tokenValue = -1;
    points.clear();
    pageGeneration = 0;
    cached = false;
    if (db)
        sqlite3_close(db);
    db = nullptr;
    if (spatialite)
        spatialite_cleanup_ex(spatialite);
    spatialite = nullptr;
}

void KaDrawingReader::KeptPoints::clear()
{
    std::vector<qint64>().swap(ids);
    std::vector<double>().swap(xy);
    state = None;
}

void KaDrawingReader::keepPages(bool full)
{
    if (!db || full == fullPages)
        return;
    fullPages = full;
    // SQLite's own default beside the drawing connections' 32 MB.
    const QByteArray cacheSize = "PRAGMA cache_size = -" + QByteArray::number(full ? kDrawingCacheKb : 2048);
    sqlite3_exec(db, cacheSize.constData(), nullptr, nullptr, nullptr);
}

qint64 KaDrawingReader::version()
{
    if (!dataVersion
        && (!db || sqlite3_prepare_v2(db, "PRAGMA data_version;", -1, &dataVersion, nullptr) != SQLITE_OK)) {
        sqlite3_finalize(dataVersion);
        dataVersion = nullptr;
        return -1;
    }
    const qint64 value = sqlite3_step(dataVersion) == SQLITE_ROW ? sqlite3_column_int64(dataVersion, 0) : -1;
    sqlite3_reset(dataVersion);
    return value;
}

qint64 KaDrawingReader::token()
{
    static std::atomic<qint64> tokens{0};
    const qint64 now = version();
    if (now < 0)
        return -1;
    if (tokenValue < 0 || now != tokenVersion) {
        tokenVersion = now;
        tokenValue = ++tokens;
    }
    return tokenValue;
}

bool KaLayerStorePages::openDrawing(std::unique_lock<std::mutex>& lock)
{
    // Inside its own transaction a caller reads the rows it wrote, which
    // only the store's connection sees before the commit.
    if (!d->drawingAllowed || d->transactionOwner.load() == std::this_thread::get_id())
        return false;
    lock = std::unique_lock<std::mutex>(d->drawing.lock);
    if (d->drawingAllowed && d->drawing.open(d->path))
        return true;
    lock.unlock();
    return false;
}

bool KaLayerStorePages::storeLookDue()
{
    // The drawing connection reads whatever file is behind the path and
    // tells the store nothing: as often as the store's reads look at the
    // file, a read goes the store's way, which looks first (and follows a
    // replacement). An operation under way looks itself; inside this
    // thread's transaction the drawing connection is not used.
    if (d->transactionOwner.load() == std::this_thread::get_id())
        return false;
    std::unique_lock<std::mutex> free(d->operationMutex, std::try_to_lock);
    return free.owns_lock() && d->readLookDue();
}

sqlite3* KaLayerStorePages::drawingPage(PageRead& page, std::unique_lock<std::mutex>& lock)
{
    KaLayerStoreConnection::PageShape shape;
    {
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        if (!d->pageShape.known)
            return nullptr;
        shape = d->pageShape;
    }
    if (!openDrawing(lock))
        return nullptr;
    if (!d->drawing.page[0] || d->drawing.pageGeneration != shape.generation) {
        for (std::size_t i = 0; i < d->drawing.page.size(); ++i) {
            sqlite3_finalize(d->drawing.page[i]);
            d->drawing.page[i] = nullptr;
        }
        for (std::size_t i = 0; i < d->drawing.page.size(); ++i) {
            const QByteArray sql = shape.sql[i].toUtf8();
            if (sqlite3_prepare_v2(d->drawing.db, sql.constData(), sql.size(), &d->drawing.page[i], nullptr)
                != SQLITE_OK) {
                qWarning() << "[drawing]:准备语句错误：" << kaSqliteError(d->drawing.db);
                for (sqlite3_stmt*& stmt : d->drawing.page) {
                    sqlite3_finalize(stmt);
                    stmt = nullptr;
                }
                lock.unlock();
                return nullptr;
            }
        }
        d->drawing.pageGeneration = shape.generation;
    }
    for (sqlite3_stmt* stmt : d->drawing.page) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    page = shape.page;
    page.range = d->drawing.page[0];
    page.after = d->drawing.page[1];
    page.rangeGeometry = d->drawing.page[2];
    page.afterGeometry = d->drawing.page[3];
    return d->drawing.db;
}

sqlite3_stmt* KaLayerStorePages::drawingRectangleIds(const QString& sql, std::unique_lock<std::mutex>& lock)
{
    if (storeLookDue() || !openDrawing(lock))
        return nullptr;
    if (!d->drawing.rectangle) {
        // Only the rectangle's test needs SpatiaLite's functions: pages do
        // not wait for them (a tenth of a first draw).
        if (!d->drawing.spatialite) {
            d->drawing.spatialite = spatialite_alloc_connection();
            spatialite_init_ex(d->drawing.db, d->drawing.spatialite, 0);
        }
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(d->drawing.db, text.constData(), text.size(), &d->drawing.rectangle, nullptr)
            != SQLITE_OK) {
            qWarning() << "[drawing]:准备语句错误：" << kaSqliteError(d->drawing.db);
            sqlite3_finalize(d->drawing.rectangle);
            d->drawing.rectangle = nullptr;
            lock.unlock();
            return nullptr;
        }
    }
    sqlite3_reset(d->drawing.rectangle);
    sqlite3_clear_bindings(d->drawing.rectangle);
    return d->drawing.rectangle;
}

QString KaLayerStorePages::attributeSelectList(const KaFeatureDefn& defn, QVector<QPair<int, int>>& targets) const
{
    QString columns;
    for (int i = 0; i < defn.count(); ++i) {
        const QString column = d->columnNames.value(defn.at(i).name());
        if (column.isEmpty())
            continue;
        columns += QStringLiteral(", a.%1").arg(kaQuotedIdentifier(column));
        targets.append(qMakePair(i, int(defn.at(i).type())));
    }
    return columns;
}

bool KaLayerStorePages::readPageRow(sqlite3_stmt* stmt, const PageRead& page, bool attributes,
                                    KaMultiGeometryFeature& feature)
{
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 5));
    const int bytes = sqlite3_column_bytes(stmt, 5);
    // A page slot keeps the point of the row it held before and takes the
    // new one's place: a point layer's rows then cost no geometry and no
    // copy of the reference system each. Only this store fills a feature
    // that holds a point with a system (slots of its pages, or features
    // made without a geometry), so the system is the store's.
    double x = 0;
    double y = 0;
    KaGeometry* held = feature.hasGeometry() ? feature.geometryRef() : nullptr;
    KaGeometry* geometry = nullptr;
    if (held && held->wkbType() == KaWkbTypes::Point && held->spatialReference()
        && isPlainPointBlob(blob, bytes, x, y)) {
        static_cast<KaPoint*>(held)->setX(x);
        static_cast<KaPoint*>(held)->setY(y);
    } else {
        geometry = geometryOfBlob(blob, bytes);
        if (!geometry)
            return false;
        geometry->assignSpatialReference(d->spatialReference);
    }
    // A slot filled before with the same definition is cleared in place
    // rather than given a new value list.
    const KaFeatureDefn* own = feature.defnRef();
    if (own && *own == page.defn && feature.isValid()) {
        QVariant* values = feature.attributesForWriting();
        const int count = page.defn.count();
        for (int i = 0; i < count; ++i) {
            if (values[i].isValid())
                values[i].clear();
        }
    } else
        feature.setFeatureDefn(page.defn, true);
    feature.setFID(sqlite3_column_int64(stmt, 0));
    if (geometry)
        feature.setGeometryDirectly(geometry);
    feature.SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE(sqlite3_column_int(stmt, 2)));
    if (!attributes)
        return true;
    QVariant* values = feature.attributesForWriting();
    if (page.visible >= 0)
        values[page.visible] = QVariant(sqlite3_column_int(stmt, 1));
    if (page.symbol >= 0 && sqlite3_column_type(stmt, 3) != SQLITE_NULL)
        values[page.symbol] = QVariant(qint64(sqlite3_column_int64(stmt, 3)));
    if (page.label >= 0 && sqlite3_column_type(stmt, 4) != SQLITE_NULL)
        values[page.label] = QVariant(qint64(sqlite3_column_int64(stmt, 4)));
    for (int c = 0; c < page.targets.size(); ++c)
        values[page.targets.at(c).first] = kaColumnValue(stmt, 6 + c, page.targets.at(c).second);
    return true;
}

bool KaLayerStorePages::readOneFeature(KaMultiGeometryFeature& feature, qint64 id)
{
    PageRead page;
    if (!preparePageRead(page))
        return false;
    sqlite3_bind_int64(page.one, 1, id);
    const bool read = sqlite3_step(page.one) == SQLITE_ROW && readPageRow(page.one, page, true, feature);
    sqlite3_reset(page.one);
    if (!read)
        return false;
    // What the tree reads of a node beside its fields.
    const QVariant* values = feature.attributesForWriting();
    const QVariant style = page.symbol >= 0 ? values[page.symbol] : QVariant();
    const QVariant label = page.label >= 0 ? values[page.label] : QVariant();
    feature.setShowFlags(page.visible >= 0 ? values[page.visible].toInt() : 0);
    feature.SetStyleKey(style.isNull() ? QString() : QString::number(style.toLongLong()));
    feature.setLabelStyleKey(label.isNull() ? -1 : label.toLongLong());
    return true;
}

namespace
{
// Where a page read runs: on the drawing connection when it can be used,
// else on the store's own connection under the operation mutex. db is null
// when neither can read.
struct PageReadAccess
{
    // A map's read (forMap) goes through the drawing connection from the
    // very first; others only once a read has made the statements.
    PageReadAccess(KaLayerStoreConnection* d, KaLayerStorePages& pages, bool forMap = false)
    {
        db = pages.storeLookDue() ? nullptr : pages.drawingPage(page, drawing);
        if (db)
            return;
        guard.emplace(d);
        // Nor drawn from the store's connection once its file left the
        // path (renamed over or removed): a map then reads nothing. Other
        // reads (pannels, the table) still show what the program holds, as
        // its writes are refused in words.
        int moved = 0;
        if (!*guard
            || (forMap && sqlite3_file_control(d->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
            || !pages.preparePageRead(page))
            return;
        db = d->db;
        // The statements made, a map's first read of the file goes through
        // the drawing connection too (its lock may be taken under the
        // store's).
        if (!forMap)
            return;
        KaLayerStorePages::PageRead drawn;
        if (sqlite3* drawingDb = pages.drawingPage(drawn, drawing)) {
            page = drawn;
            db = drawingDb;
            guard.reset();
        }
    }
    KaLayerStorePages::PageRead page;
    std::unique_lock<std::mutex> drawing;
    std::optional<KaOperationGuard> guard;
    sqlite3* db = nullptr;
};
}

int KaLayerStorePages::readFeatures(const QList<qint64>& ids, int from, int count,
                                    QVector<KaMultiGeometryFeature>& features, QVector<int>& read, bool attributes)
{
    read.clear();
    if (from < 0 || count <= 0 || from >= ids.size())
        return 0;
    count = std::min(count, int(ids.size()) - from);
    PageReadAccess access(d, *this);
    if (!access.db)
        return 0;
    const KaLayerStorePages::PageRead& page = access.page;
    sqlite3* db = access.db;
    // The ids in ascending order with their slots; each run of ids close
    // together is read with one step along the table (a whole layer in id
    // order is one run, a rectangle a few dozen), the rows between them
    // passed over.
    QVector<QPair<qint64, int>> wanted(count);
    for (int i = 0; i < count; ++i)
        wanted[i] = qMakePair(ids.at(from + i), i);
    if (!std::is_sorted(wanted.cbegin(), wanted.cend()))
        std::sort(wanted.begin(), wanted.end());
    const qint64 kGap = 8;
    if (features.size() < count)
        features.resize(count);
    QVector<bool> filled(count, false);
    bool ok = true;
    for (int first = 0; ok && first < count;) {
        int last = first;
        while (last + 1 < count && wanted.at(last + 1).first - wanted.at(last).first <= kGap)
            ++last;
        sqlite3_stmt* stmt = attributes ? page.range : page.rangeGeometry;
        sqlite3_bind_int64(stmt, 1, wanted.at(first).first);
        sqlite3_bind_int64(stmt, 2, wanted.at(last).first);
        int next = first;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(stmt, 0);
            while (next <= last && wanted.at(next).first < id)
                ++next;
            if (next > last || wanted.at(next).first != id)
                continue;
            const int slot = wanted.at(next).second;
            if (!filled.at(slot) && readPageRow(stmt, page, attributes, features[slot]))
                filled[slot] = true;
        }
        if (rc != SQLITE_DONE) {
            qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(db);
            ok = false;
        }
        sqlite3_reset(stmt);
        first = last + 1;
    }
    for (int i = 0; i < count; ++i) {
        if (filled.at(i))
            read.append(i);
    }
    return read.size();
}

int KaLayerStorePages::readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features,
                                         qint64& lastId, bool attributes, qint64* readVersion)
{
    lastId = afterId;
    if (readVersion)
        *readVersion = -1;
    if (count <= 0)
        return 0;
    // A reader that keeps what it reads reads through the drawing
    // connection from its first page on.
    PageReadAccess access(d, *this, readVersion != nullptr);
    if (!access.db)
        return 0;
    if (readVersion && access.drawing.owns_lock())
        *readVersion = d->drawing.token();
    const KaLayerStorePages::PageRead& page = access.page;
    sqlite3* db = access.db;
    if (features.size() < count)
        features.resize(count);
    sqlite3_stmt* stmt = attributes ? page.after : page.afterGeometry;
    sqlite3_bind_int64(stmt, 1, afterId);
    sqlite3_bind_int(stmt, 2, count);
    int n = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // A row that cannot be read is passed over, never delivered.
        lastId = sqlite3_column_int64(stmt, 0);
        if (readPageRow(stmt, page, attributes, features[n]))
            ++n;
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(db);
    sqlite3_reset(stmt);
    return n;
}

namespace
{
// Reads plain points from stmt (bound to start after an id, a number of
// rows) into ids and xy until count are taken or a row of another kind
// comes (otherKind set, the row left unread); rows counts the rows looked
// at and lastId the last id taken or passed. Unreadable rows are passed
// over, as readFeaturesAfter does. False on a read error.
template <typename Put>
bool stepPoints(sqlite3_stmt* stmt, int& rows, qint64& lastId, bool& otherKind, Put put)
{
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        const qint64 id = sqlite3_column_int64(stmt, 0);
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 5));
        const int bytes = sqlite3_column_bytes(stmt, 5);
        double x = 0;
        double y = 0;
        if (!isPlainPointBlob(blob, bytes, x, y) || !std::isfinite(x) || !std::isfinite(y)) {
            if (!isReadableBlob(blob, bytes)) {
                lastId = id;
                continue;
            }
            otherKind = true;
            return true;
        }
        put(id, x, y);
        lastId = id;
    }
    return rc == SQLITE_DONE;
}
}

bool KaLayerStorePages::keepDrawnPoints(sqlite3_stmt* stmt)
{
    KaDrawingReader::KeptPoints& kept = d->drawing.points;
    const qint64 version = d->drawing.version();
    if (version < 0)
        return false;
    if (kept.version == version && kept.state != KaDrawingReader::KeptPoints::None)
        return kept.state == KaDrawingReader::KeptPoints::Whole;
    // One statement, one snapshot of the file, from the first row to the
    // last; its pages go through a small cache, as the points are kept.
    kept.ids.clear();
    kept.xy.clear();
    kept.version = version;
    kept.state = KaDrawingReader::KeptPoints::Unkept;
    d->drawing.keepPages(false);
    sqlite3_bind_int64(stmt, 1, std::numeric_limits<qint64>::min());
    sqlite3_bind_int64(stmt, 2, qint64(kMostKeptPoints) + 1);
    int rows = 0;
    qint64 lastId = std::numeric_limits<qint64>::min();
    bool otherKind = false;
    const bool read = stepPoints(stmt, rows, lastId, otherKind, [&](qint64 id, double x, double y) {
        kept.ids.push_back(id);
        kept.xy.push_back(x);
        kept.xy.push_back(y);
    });
    sqlite3_reset(stmt);
    d->drawing.keepPages(true);
    if (!read || otherKind || std::size_t(rows) > kMostKeptPoints) {
        // Read as before until the file changes.
        kept.clear();
        kept.version = version;
        kept.state = KaDrawingReader::KeptPoints::Unkept;
        return false;
    }
    kept.end = lastId;
    kept.state = KaDrawingReader::KeptPoints::Whole;
    return true;
}

bool KaLayerStorePages::keptPointsExtent(KaRectangle& rectangle)
{
    // Without the file's own counts a count would be one more whole read.
    if (!d->storedCounts || std::size_t(d->liveCount(true, 0)) > kMostKeptPoints)
        return false;
    PageRead own;
    if (!preparePageRead(own))
        return false;
    {
        // A draw under way holds the drawing connection: the extent is not
        // worth waiting for it.
        std::unique_lock<std::mutex> busy(d->drawing.lock, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
    }
    PageRead page;
    std::unique_lock<std::mutex> lock;
    if (!drawingPage(page, lock))
        return false;
    if (!keepDrawnPoints(page.afterGeometry))
        return false;
    const std::vector<double>& xy = d->drawing.points.xy;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        minX = std::min(minX, xy[i]);
        maxX = std::max(maxX, xy[i]);
        minY = std::min(minY, xy[i + 1]);
        maxY = std::max(maxY, xy[i + 1]);
    }
    // No point at all: the whole read says what the extent is.
    if (!(minX <= maxX))
        return false;
    rectangle = KaRectangle(minX, minY, maxX, maxY);
    return true;
}

qint64 KaLayerStorePages::drawingDataVersion()
{
    std::unique_lock<std::mutex> lock;
    if (!openDrawing(lock))
        return -1;
    return d->drawing.token();
}

int KaLayerStorePages::readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId,
                                       qint64* readVersion)
{
    lastId = afterId;
    if (readVersion)
        *readVersion = -1;
    if (count <= 0)
        return 0;
    PageReadAccess access(d, *this, true);
    if (!access.db)
        return 0;
    // Only the drawing connection keeps points: a redraw reads through it.
    // A whole read checks at its start that they are still the file's
    // (else keeps them afresh); its later pages come from the same points.
    KaDrawingReader::KeptPoints& kept = d->drawing.points;
    const bool drawing = access.drawing.owns_lock();
    if (drawing && afterId == std::numeric_limits<qint64>::min())
        keepDrawnPoints(access.page.afterGeometry);
    if (readVersion && drawing)
        *readVersion = d->drawing.token();
    if (drawing && kept.state == KaDrawingReader::KeptPoints::Whole) {
        // Ids ascend: a read goes on after the last id it was given.
        const std::size_t at =
            std::size_t(std::upper_bound(kept.ids.cbegin(), kept.ids.cend(), afterId) - kept.ids.cbegin());
        const int n = int(std::min<std::size_t>(std::size_t(count), kept.ids.size() - at));
        std::copy_n(kept.ids.cbegin() + at, n, ids);
        std::copy_n(kept.xy.cbegin() + 2 * at, 2 * n, xy);
        if (at + std::size_t(n) == kept.ids.size())
            lastId = std::max(afterId, kept.end);
        else if (n > 0)
            lastId = ids[n - 1];
        return n;
    }
    sqlite3_stmt* stmt = access.page.afterGeometry;
    sqlite3_bind_int64(stmt, 1, afterId);
    sqlite3_bind_int(stmt, 2, count);
    int n = 0;
    int rows = 0;
    bool otherKind = false;
    // Any other kind of row is left to readFeaturesAfter.
    if (!stepPoints(stmt, rows, lastId, otherKind, [&](qint64 id, double x, double y) {
            ids[n] = id;
            xy[2 * n] = x;
            xy[2 * n + 1] = y;
            ++n;
        }))
        qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(access.db);
    sqlite3_reset(stmt);
    return n;
}

namespace
{
// The distinct stored values of one column, each numbered when first met:
// rows are told apart by their stored kind and bytes, so a value is made
// once per distinct one rather than once per row.
class StoredValueKeys
{
public:
    // Whether the value in column of stmt is met for the first time; then
    // key receives how it is stored (kind, then bytes).
    bool isFresh(sqlite3_stmt* stmt, int column, QByteArray& key)
    {
        const int kind = sqlite3_column_type(stmt, column);
        switch (kind) {
        case SQLITE_NULL:
            return isFreshNull(key);
        case SQLITE_INTEGER:
            return isFreshNumber(m_integers, kind, sqlite3_column_int64(stmt, column), key);
        case SQLITE_FLOAT: {
            const double real = sqlite3_column_double(stmt, column);
            qint64 bits = 0;
            std::memcpy(&bits, &real, sizeof(bits));
            return isFreshNumber(m_reals, kind, bits, key);
        }
        default: {
            // Text is read as text, so SQLite never converts it.
            const bool isText = kind == SQLITE_TEXT;
            const char* data = isText ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, column))
                                      : static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const int bytes = sqlite3_column_bytes(stmt, column);
            QSet<QByteArray>& known = isText ? m_texts : m_blobs;
            // One probe reused for every row: fromRawData would allocate
            // a header per row only to look the bytes up.
            m_probe.setRawData(data ? data : "", uint(bytes));
            if (known.contains(m_probe))
                return false;
            known.insert(QByteArray(data, bytes));
            key = char(kind) + QByteArray(data, bytes);
            return true;
        }
        }
    }
    // The value of a feature without an attribute row: NULL.
    bool isFreshNull(QByteArray& key)
    {
        if (m_hasNull)
            return false;
        m_hasNull = true;
        key = QByteArray(1, char(SQLITE_NULL));
        return true;
    }

private:
    static bool isFreshNumber(QSet<qint64>& known, int kind, qint64 number, QByteArray& key)
    {
        if (known.contains(number))
            return false;
        known.insert(number);
        key = char(kind) + QByteArray(reinterpret_cast<const char*>(&number), sizeof(number));
        return true;
    }

    QSet<QByteArray> m_texts;
    QSet<QByteArray> m_blobs;
    QByteArray m_probe;
    QSet<qint64> m_integers;
    QSet<qint64> m_reals;
    bool m_hasNull = false;
};

// The distinct values of one stretch of feature ids, in the order met.
struct DistinctValuesPart
{
    qint64 fromId = 0;
    qint64 toId = 0; // past the last
    QVector<QByteArray> keys;
    QVector<QVariant> values;
    bool ok = false;
};

// Fills part from db: the live features with readable geometry in the
// part's id range and their attribute rows, both tables walked side by side
// in id order within one read (no lookup of the attribute row per feature;
// attribute rows of features left out are stepped over unread).
void readDistinctValues(sqlite3* db, const QString& column, int type, DistinctValuesPart& part)
{
    const QByteArray featureSql = QStringLiteral("SELECT fid, geom FROM feature WHERE fid >= ?1 AND fid < ?2 "
                                                 "AND deleted = 0 AND type != %1 ORDER BY fid;")
                                      .arg(kKaFolderType)
                                      .toUtf8();
    const QByteArray attributeSql =
        QStringLiteral("SELECT fid, %1 FROM attribute WHERE fid >= ?1 AND fid < ?2 ORDER BY fid;")
            .arg(kaQuotedIdentifier(column))
            .toUtf8();
    part.ok = false;
    part.keys.clear();
    part.values.clear();
    sqlite3_stmt* features = nullptr;
    sqlite3_stmt* attributes = nullptr;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    if (sqlite3_prepare_v2(db, featureSql.constData(), featureSql.size(), &features, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, attributeSql.constData(), attributeSql.size(), &attributes, nullptr) != SQLITE_OK) {
        qWarning() << "[forEachDistinctFieldValue]:准备语句错误：" << kaSqliteError(db);
        sqlite3_finalize(features);
        sqlite3_finalize(attributes);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    for (sqlite3_stmt* stmt : {features, attributes}) {
        sqlite3_bind_int64(stmt, 1, part.fromId);
        sqlite3_bind_int64(stmt, 2, part.toId);
    }
    StoredValueKeys known;
    QByteArray key;
    // The id of the attribute row the statement stands on; none past the end.
    qint64 attributeId = 0;
    int attributeRc = SQLITE_ROW;
    auto nextAttribute = [&]() {
        attributeRc = sqlite3_step(attributes);
        attributeId =
            attributeRc == SQLITE_ROW ? sqlite3_column_int64(attributes, 0) : std::numeric_limits<qint64>::max();
    };
    nextAttribute();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(features)) == SQLITE_ROW) {
        if (!isReadableBlob(static_cast<const unsigned char*>(sqlite3_column_blob(features, 1)),
                            sqlite3_column_bytes(features, 1)))
            continue;
        const qint64 fid = sqlite3_column_int64(features, 0);
        while (attributeRc == SQLITE_ROW && attributeId < fid)
            nextAttribute();
        if (attributeRc != SQLITE_ROW || attributeId != fid) {
            if (known.isFreshNull(key)) {
                part.keys.append(key);
                part.values.append(QVariant());
            }
            continue;
        }
        // Every attribute row of the feature, as a join would give them.
        while (attributeRc == SQLITE_ROW && attributeId == fid) {
            if (known.isFresh(attributes, 1, key)) {
                part.keys.append(key);
                part.values.append(kaColumnValue(attributes, 1, type));
            }
            nextAttribute();
        }
    }
    part.ok = rc == SQLITE_DONE && (attributeRc == SQLITE_ROW || attributeRc == SQLITE_DONE);
    if (!part.ok)
        qWarning() << "[forEachDistinctFieldValue]:读取错误：" << kaSqliteError(db);
    sqlite3_finalize(features);
    sqlite3_finalize(attributes);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Features per stretch read on a connection of its own: below it the
// threads and connections cost more than they save. Up to one stretch per
// core: nothing else runs while the values are read (the map draws only
// once the classes are made).
const qint64 kIdsPerPart = 25000;
const int kMostParts = 8;

// Phases of forEachDistinctFieldValue, under the operation mutex.
// The feature table's ids split into stretches, one per connection to read
// them: fewer for a small table.
std::vector<DistinctValuesPart> idStretches(KaLayerStoreConnection* d)
{
    // Two lookups at the ends of the table; min and max in one SELECT would
    // read it whole.
    const KaTableResult range =
        d->tableQuery(QStringLiteral("SELECT (SELECT min(fid) FROM feature), (SELECT max(fid) FROM feature);"));
    qint64 first = 0;
    qint64 last = -1;
    if (!range.ok || range.rows.size() != 1 || !KaLayerStoreConnection::toInt64(range.rows.at(0).value(0), first)
        || !KaLayerStoreConnection::toInt64(range.rows.at(0).value(1), last))
        last = first - 1;

    // A large layer is read in stretches of ids at once, each but the first
    // on a read-only connection of its own; the values are then taken in
    // stretch order, which keeps the order met. Writes through this store
    // wait for the operation lock held meanwhile.
    const qint64 ids = last - first + 1;
    const int parts = int(
        std::max<qint64>(1, std::min<qint64>(std::min(kMostParts, QThread::idealThreadCount()), ids / kIdsPerPart)));
    std::vector<DistinctValuesPart> stretches(parts);
    for (int i = 0; i < parts; ++i) {
        stretches[i].fromId = i == 0 ? std::numeric_limits<qint64>::min() : first + ids * i / parts;
        stretches[i].toId = i == parts - 1 ? std::numeric_limits<qint64>::max() : first + ids * (i + 1) / parts;
    }
    return stretches;
}

// Opens read-only connections until the store keeps count of them, or
// one fails to open.
void openReaders(KaLayerStoreConnection* d, int count)
{
    // Connections stay open for the next read: a new one reads the whole
    // schema before its first statement.
    while (int(d->readers.size()) < count) {
        sqlite3* db = nullptr;
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        if (KaSpatialiteHandler::openFile(d->path, flags, &db) != SQLITE_OK) {
            sqlite3_close(db);
            break;
        }
        sqlite3_busy_timeout(db, 5000);
        d->readers.push_back(db);
    }
}

// Reads every stretch, each but the first on a thread and connection of its
// own where there is one; false when a stretch cannot be read at all.
bool readStretches(KaLayerStoreConnection* d, const QString& column, int type,
                   std::vector<DistinctValuesPart>& stretches)
{
    const int parts = int(stretches.size());
    std::vector<std::thread> threads;
    for (int i = 1; i < parts && i - 1 < int(d->readers.size()); ++i) {
        // A stretch without a thread or a connection of its own is read below.
        try {
            sqlite3* db = d->readers[i - 1];
            threads.emplace_back([&, db, i]() {
                readDistinctValues(db, column, type, stretches[i]);
                // Pages read once are not kept.
                sqlite3_db_release_memory(db);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    readDistinctValues(d->db, column, type, stretches[0]);
    for (std::thread& thread : threads)
        thread.join();
    // A stretch its own connection could not read is read here.
    for (DistinctValuesPart& stretch : stretches) {
        if (!stretch.ok)
            readDistinctValues(d->db, column, type, stretch);
        if (!stretch.ok)
            return false;
    }
    return true;
}

// Visits each value once, in stretch order, until visit returns false.
void visitFirstMet(const std::vector<DistinctValuesPart>& stretches, const std::function<bool(const QVariant&)>& visit)
{
    QSet<QByteArray> visited;
    for (const DistinctValuesPart& stretch : stretches) {
        for (int i = 0; i < stretch.keys.size(); ++i) {
            if (visited.contains(stretch.keys.at(i)))
                continue;
            visited.insert(stretch.keys.at(i));
            if (!visit(stretch.values.at(i)))
                return;
        }
    }
}
}

bool KaLayerStorePages::storedColumn(const QString& field, QString& column, int& type)
{
    if (!d->columnsMapped)
        m_fields.updateFieldMapping();
    column = d->columnNames.value(field);
    const KaFeatureDefn defn = m_fields.featureDefnLocked();
    const int index = defn.indexOf(field);
    if (column.isEmpty() || index < 0)
        return false;
    type = int(defn.at(index).type());
    return true;
}

bool KaLayerStorePages::forEachDistinctFieldValue(const QString& field,
                                                  const std::function<bool(const QVariant&)>& visit)
{
    KaOperationGuard guard(d);
    QString column;
    int type = 0;
    if (!guard || !visit || !storedColumn(field, column, type))
        return false;
    std::vector<DistinctValuesPart> stretches = idStretches(d);
    openReaders(d, int(stretches.size()) - 1);
    if (!readStretches(d, column, type, stretches))
        return false;
    visitFirstMet(stretches, visit);
    return true;
}

bool KaLayerStorePages::forEachStoredFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit)
{
    KaOperationGuard guard(d);
    QString column;
    int type = 0;
    if (!guard || !visit || !storedColumn(field, column, type))
        return false;
    const QByteArray sql = QStringLiteral("SELECT %1 FROM attribute;").arg(kaQuotedIdentifier(column)).toUtf8();
    sqlite3_stmt* values = nullptr;
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &values, nullptr) != SQLITE_OK) {
        qWarning() << "[forEachStoredFieldValue]:准备语句错误：" << kaSqliteError(d->db);
        sqlite3_finalize(values);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(values)) == SQLITE_ROW) {
        if (!visit(kaColumnValue(values, 0, type))) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[forEachStoredFieldValue]:读取错误：" << kaSqliteError(d->db);
    sqlite3_finalize(values);
    return rc == SQLITE_DONE;
}
