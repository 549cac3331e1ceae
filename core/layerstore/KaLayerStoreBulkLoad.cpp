#include "KaLayerStoreBulkLoad.h"

#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFeatures.h"
#include "KaLayerStoreSchema.h"

#include "KaFeature.h"
#include "KaRtreeBulkLoader.h"

#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace
{
// From this many rows on, a batch suspends the per-row triggers.
const int kBulkRows = 1000;
// The page cache of a big batch, in KiB. With SQLite's default of 2 MB the
// pages of a 65,536-point batch were spilled into the log before its commit,
// read back and written again: a third more written, as much again read.
const int kBulkCacheKb = 32 * 1024;

// Holds a big batch's pages in memory until its commit, and gives the
// connection its own cache size back afterwards (the pages beyond it are
// freed then).
class BulkCache
{
public:
    explicit BulkCache(sqlite3* db)
        : m_db(db)
    {
        m_kept = pragma("PRAGMA cache_size;");
        // A positive size counts pages.
        const qint64 keptKb = m_kept < 0 ? -m_kept : m_kept * pragma("PRAGMA page_size;") / 1024;
        if (m_kept != 0 && keptKb < kBulkCacheKb)
            m_grown =
                sqlite3_exec(db, QByteArray("PRAGMA cache_size = -" + QByteArray::number(kBulkCacheKb)).constData(),
                             nullptr, nullptr, nullptr)
                == SQLITE_OK;
    }
    ~BulkCache()
    {
        if (m_grown)
            sqlite3_exec(m_db, QByteArray("PRAGMA cache_size = " + QByteArray::number(m_kept)).constData(), nullptr,
                         nullptr, nullptr);
    }
    BulkCache(const BulkCache&) = delete;
    BulkCache& operator=(const BulkCache&) = delete;

private:
    qint64 pragma(const char* sql) const
    {
        sqlite3_stmt* stmt = nullptr;
        qint64 value = 0;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }

    sqlite3* const m_db;
    qint64 m_kept = 0;
    bool m_grown = false;
};
}

bool KaLayerStoreBulkLoad::suspendInsertTriggers(QStringList& saved, qint64& lastId)
{
    // The per-row triggers of an insert: the geometry check, the timestamp
    // and the spatial index row. Their texts are kept to restore them.
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'feature' AND "
                       "name IN ('ggi_feature_geom', 'tmi_feature_geom', 'gii_feature_geom', 'ka_count_insert');"));
    if (!r.ok)
        return false;
    QString error;
    for (const auto& row : r.rows) {
        if (!d->handler->ExecuteSql(
                QStringLiteral("DROP TRIGGER %1;").arg(kaQuotedIdentifier(QString::fromUtf8(row.value(0)))), error))
            return false;
        saved.append(QString::fromUtf8(row.value(1)));
    }
    lastId = d->singleInt(QStringLiteral("SELECT COALESCE(MAX(fid), 0) FROM feature;"), -1, nullptr);
    return lastId >= 0;
}

bool KaLayerStoreBulkLoad::restoreInsertTriggers(const QStringList& saved, qint64 lastId, KaRtreeBulkLoader* boxes)
{
    QString error;
    // The index rows of the new features packed in bulk (row by row where
    // the tree is not of the layout the loader writes), then what the
    // timestamp trigger would have written, then the triggers themselves.
    bool indexed = false;
    if (boxes && boxes->isUsable()) {
        indexed = boxes->write(error);
        if (!indexed)
            qWarning() << "[AddFeatures]:空间索引整体写入失败，逐行写入：" << error;
    }
    if ((!indexed
         && !d->handler->ExecuteSql(
             QStringLiteral("INSERT INTO idx_feature_geom (pkid, xmin, xmax, ymin, ymax) "
                            "SELECT fid, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) "
                            "FROM feature WHERE fid > %1 AND geom IS NOT NULL;")
                 .arg(lastId),
             error))
        || !d->handler->ExecuteSql(QStringLiteral("UPDATE geometry_columns_time SET last_insert = "
                                                  "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE Lower(f_table_name) = "
                                                  "'feature' AND Lower(f_geometry_column) = 'geom';"),
                                   error)) {
        qWarning() << "[AddFeatures]:空间索引写入错误：" << error;
        return false;
    }
    // The counts the insert trigger would have kept, for the whole batch at once.
    if (std::any_of(saved.cbegin(), saved.cend(),
                    [](const QString& sql) { return sql.contains(QLatin1String("ka_count_insert")); })
        && (!d->handler->ExecuteSql(
                QStringLiteral("INSERT OR IGNORE INTO feature_count(type, live) "
                               "SELECT DISTINCT type, 0 FROM feature WHERE fid > %1 AND deleted = 0;")
                    .arg(lastId),
                error)
            || !d->handler->ExecuteSql(
                QStringLiteral("UPDATE feature_count SET live = live + (SELECT COUNT(*) FROM feature "
                               "WHERE fid > %1 AND deleted = 0 AND feature.type = feature_count.type);")
                    .arg(lastId),
                error))) {
        qWarning() << "[AddFeatures]:要素计数写入错误：" << error;
        return false;
    }
    for (const QString& sql : saved) {
        if (!d->handler->ExecuteSql(sql, error)) {
            qWarning() << "[AddFeatures]:触发器恢复错误：" << error;
            return false;
        }
    }
    return true;
}

bool KaLayerStoreBulkLoad::addFeatures(QList<KaFeature>& features, qint64 parentId)
{
    if (features.isEmpty())
        return d->isOpen();
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    d->extentStale = true;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[AddFeatures]:开启事务错误：" << error;
        return false;
    }
    auto fail = [this]() {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        // Statements prepared while the triggers were gone are prepared anew.
        d->finalizeStatements();
        return false;
    };
    // A big batch suspends the per-row triggers inside its own transaction
    // and writes the index rows in bulk at its end; a crash or failure rolls
    // back the triggers' removal with the rows.
    m_schema.keepSpatialIndex();
    const bool bulk = features.size() >= kBulkRows;
    std::unique_ptr<BulkCache> cache;
    if (bulk)
        cache = std::make_unique<BulkCache>(d->db);
    QStringList saved;
    qint64 lastId = 0;
    if (bulk && !suspendInsertTriggers(saved, lastId))
        return fail();
    std::unique_ptr<KaRtreeBulkLoader> boxes;
    if (bulk)
        boxes = std::make_unique<KaRtreeBulkLoader>(d->db, QStringLiteral("idx_feature_geom"));
    const bool mixed = d->isMixed();
    qint64 appendKey = 0;
    if (mixed)
        appendKey =
            d->singleInt(QStringLiteral("SELECT COALESCE(MAX(index_id) + 1, 0) FROM index_data WHERE parent_fid = %1;")
                             .arg(parentId),
                         0, nullptr);
    QVector<qint64> ids;
    ids.reserve(features.size());
    for (const KaFeature& feature : qAsConst(features)) {
        qint64 id = -1;
        if (!m_features.insertFeatureRow(&feature, parentId, -1, id, bulk || mixed ? &appendKey : nullptr, boxes.get()))
            return fail();
        ids.append(id);
    }
    if (bulk && !restoreInsertTriggers(saved, lastId, boxes.get()))
        return fail();
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[AddFeatures]:提交事务错误：" << error;
        return fail();
    }
    for (int i = 0; i < features.size(); ++i)
        features[i].setFID(ids.at(i));
    return true;
}
