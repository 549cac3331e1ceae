#include "KaLayerStoreShowFlags.h"

#include "KaLayerStoreConnection.h"
#include "KaLayerSpatialiteDB.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
const int kVisibleBit = 0x40000000;

QString flagsText(int flags)
{
    return QString::number(quint32(flags));
}

// Brings the cache in step after the file was written, under the operation
// mutex: the addressed features leave the cache (all of them when the whole
// layer was addressed) and are read again from the file, so a cached word is
// always the word of the file, also for rows the statement left alone.
void updateCachedFlags(KaLayerStoreConnection* d, const QList<qint64>& ids, bool all)
{
    if (all) {
        d->resetFeatureCache();
        return;
    }
    for (qint64 id : ids)
        d->uncacheFeature(id);
}

// Runs one status statement under the caller's operation mutex and, when it ran,
// brings the cache in step.
bool runFlagsUpdate(KaLayerStoreConnection* d, const QString& sql, const QList<qint64>& ids, bool all)
{
    QString error;
    if (!d->handler->ExecuteSql(sql, error))
        return false;
    updateCachedFlags(d, ids, all);
    return true;
}

// Sets the status word of the listed live features to newStatus, an expression of
// the old word; a list holding -1, or a layer without a tree, addresses every row.
bool updateListedFlags(KaLayerStoreConnection* d, const QList<qint64>& ids, const QString& newStatus)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const bool all = !d->isMixed() || ids.contains(-1);
    // Deleted rows keep their word, so undoing a delete brings back the
    // feature's own flags.
    QString sql = QStringLiteral("UPDATE feature SET status =  %1 WHERE deleted = false").arg(newStatus);
    if (!all)
        sql += QStringLiteral(" AND fid IN (%1)").arg(kaIdList(ids, QStringLiteral(", ")));
    return runFlagsUpdate(d, sql, ids, all);
}
}

KaLayerStoreShowFlags::KaLayerStoreShowFlags(KaLayerStoreConnection& connection)
    : d(&connection)
{
    d->onCountsForgotten([this]() { forgetHiddenBelow(); });
}

int KaLayerStoreShowFlags::featureShowFlags(qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard)
        return -1;
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT status FROM feature WHERE fid = %1;").arg(id));
    if (!r.ok) {
        qDebug() << "[featureShowFlags]SQL语句执行错误：" << r.error;
        return -1;
    }
    qint64 value = -1;
    if (r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), value))
        return -1;
    // A word with bit 31 comes back as the same 32 bits.
    return int(quint32(value));
}

bool KaLayerStoreShowFlags::featureShowFlags(qint64 id, int flags)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT (status & %1) = %1 FROM feature WHERE deleted = false AND fid = %2;")
                          .arg(flagsText(flags))
                          .arg(id));
    if (!r.ok) {
        qDebug() << "[featureShowFlags]SQL语句执行错误：" << r.error;
        return false;
    }
    qint64 value = 0;
    return r.rows.size() == 1 && KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), value) && value != 0;
}

bool KaLayerStoreShowFlags::setFeatureShowFlags(qint64 id, int flags)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const bool all = !d->isMixed() || id == -1;
    sqlite3_stmt* stmt =
        all ? d->statement(KaLayerStoreConnection::StmtSetFlagsAll,
                           QStringLiteral("UPDATE feature SET status =  status | ? WHERE  deleted = false;"),
                           "[setFeatureShowFlags]:准备语句错误：") // not shown: log tag
            : d->statement(
                KaLayerStoreConnection::StmtSetFlagsOne,
                QStringLiteral("UPDATE feature SET status =  status | ?  WHERE  deleted = false AND fid = ?;"),
                "[setFeatureShowFlags]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, qint64(quint32(flags)));
    if (!all)
        sqlite3_bind_int64(stmt, 2, id);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        qWarning() << "更新失败:" << QString::fromUtf8(sqlite3_errmsg(d->db));
        return false;
    }
    // Only live rows were written; deleted ones are not in the cache.
    updateCachedFlags(d, {id}, all);
    return true;
}

bool KaLayerStoreShowFlags::setFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    if (!d->isOpen())
        return false;
    return updateListedFlags(d, ids, QStringLiteral("status | %1").arg(flagsText(flags)));
}

bool KaLayerStoreShowFlags::clearFeatureShowFlags(qint64 id, int flags)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const bool all = !d->isMixed() || id == -1;
    QString sql =
        QStringLiteral("UPDATE feature SET status =  status & ~%1 WHERE  deleted = false").arg(flagsText(flags));
    if (!all)
        sql += QStringLiteral(" AND fid = %1;").arg(id);
    return runFlagsUpdate(d, sql, {id}, all);
}

bool KaLayerStoreShowFlags::clearFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    if (!d->isOpen())
        return false;
    return updateListedFlags(d, ids, QStringLiteral("status & ~%1").arg(flagsText(flags)));
}

bool KaLayerStoreShowFlags::toggleFeatureShowFlags(qint64 id, int flags)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const bool all = !d->isMixed() || id == -1;
    // SQLite has no exclusive-or operator: (a | b) & ~(a & b) is a XOR b.
    QString sql = QStringLiteral("UPDATE feature SET status =  (status | %1) & ~(status & %1) WHERE  deleted = false")
                      .arg(flagsText(flags));
    if (!all)
        sql += QStringLiteral(" AND fid = %1;").arg(id);
    return runFlagsUpdate(d, sql, {id}, all);
}

bool KaLayerStoreShowFlags::updateFeatureShowFlags(qint64 id, int flags)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const bool all = !d->isMixed() || id == -1;
    QString sql = QStringLiteral("UPDATE feature SET status = %1").arg(flagsText(flags));
    if (!all)
        sql += QStringLiteral(" WHERE fid = %1;").arg(id);
    return runFlagsUpdate(d, sql, {id}, all);
}

int KaLayerStoreShowFlags::hiddenBelowFolder(qint64 folder)
{
    // Beyond this many hidden nodes the folders' own walks are cheaper.
    const int kMaxHidden = 1024;
    qint64 changes = 0;
    qint64 version = 0;
    if (!d->countKey(changes, version))
        return -1;
    if (hiddenBelow.changes != changes || hiddenBelow.dataVersion != version) {
        hiddenBelow = HiddenBelow();
        const qint64 hidden = d->singleInt(
            QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM feature WHERE " KA_HIDDEN_NODE_TERMS " LIMIT %1);")
                .arg(kMaxHidden + 1),
            -1, "[featureShowFlags]:");
        if (hidden < 0)
            return -1;
        hiddenBelow.changes = changes;
        hiddenBelow.dataVersion = version;
        if (hidden > kMaxHidden)
            return -1;
        // From each hidden node up its parents: the walk of a folder's
        // subtree reaches a node through sub-folders only and never counts
        // the folder itself, so the way up goes on from folders only and
        // stops where it comes back to the node.
        const KaTableResult r = d->tableQuery(
            QStringLiteral("WITH RECURSIVE up(node, at) AS (SELECT i.fid, i.parent_fid FROM feature JOIN index_data i "
                           "ON i.fid = feature.fid WHERE " KA_HIDDEN_NODE_TERMS
                           " UNION SELECT up.node, i.parent_fid FROM up "
                           "JOIN feature f ON f.fid = up.at JOIN index_data i ON i.fid = up.at WHERE f.type = %1 AND "
                           "up.at <> up.node) SELECT DISTINCT at FROM up WHERE at <> node;")
                .arg(kKaFolderType));
        if (!r.ok) {
            qDebug() << "[featureShowFlags]SQL语句执行错误：" << r.error;
            hiddenBelow = HiddenBelow();
            return -1;
        }
        for (const auto& row : r.rows) {
            qint64 at = 0;
            if (KaLayerStoreConnection::toInt64(row.value(0), at))
                hiddenBelow.folders.insert(at);
        }
        hiddenBelow.complete = true;
    }
    if (!hiddenBelow.complete)
        return -1;
    return hiddenBelow.folders.contains(folder) ? 1 : 0;
}

QHash<qint64, Qt::CheckState> KaLayerStoreShowFlags::quickCheckStates(const QList<qint64>& ids)
{
    QHash<qint64, Qt::CheckState> states;
    KaOperationGuard guard(d);
    if (!guard || !d->hiddenIndex || !d->isMixed() || ids.isEmpty())
        return states;
    // A folder a row: its id and whether it has a shown live child. Unused
    // slots stay NULL and match nothing.
    static const QString sql = [] {
        QStringList values;
        for (int i = 1; i <= KaLayerSpatialiteDB::kQuickCheckBatch; ++i)
            values << QStringLiteral("(?%1)").arg(i);
        return QStringLiteral("WITH asked(id) AS (VALUES %1) SELECT asked.id, EXISTS (SELECT 1 FROM feature "
                              "WHERE " KA_HIDDEN_NODE_TERMS ") FROM asked WHERE EXISTS (SELECT 1 FROM index_data i "
                              "JOIN feature fe ON fe.fid = i.fid WHERE i.parent_fid = asked.id AND i.fid <> asked.id "
                              "AND fe.deleted = 0 AND (fe.status & %2) > 0);")
            .arg(values.join(QLatin1String(", ")))
            .arg(kVisibleBit);
    }();
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtQuickChecks, sql, "[featureShowFlags]:");
    if (!stmt)
        return states;
    QList<qint64> shown;
    bool anyHidden = false;
    for (int from = 0; from < ids.size(); from += KaLayerSpatialiteDB::kQuickCheckBatch) {
        sqlite3_clear_bindings(stmt);
        for (int i = from; i < std::min<int>(ids.size(), from + KaLayerSpatialiteDB::kQuickCheckBatch); ++i)
            sqlite3_bind_int64(stmt, i - from + 1, ids.at(i));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            shown.append(sqlite3_column_int64(stmt, 0));
            anyHidden = anyHidden || sqlite3_column_int(stmt, 1) != 0;
        }
        sqlite3_reset(stmt);
    }
    for (qint64 id : shown) {
        const int below = anyHidden ? hiddenBelowFolder(id) : 0;
        if (below >= 0)
            states.insert(id, below ? Qt::PartiallyChecked : Qt::Checked);
    }
    return states;
}

Qt::CheckState KaLayerStoreShowFlags::visibleCheckState(qint64 id, qint64* childCount, bool* hasChildren)
{
    if (childCount)
        *childCount = -1;
    if (hasChildren)
        *hasChildren = false;
    KaOperationGuard guard(d);
    if (!guard)
        return Qt::Unchecked;
    Qt::CheckState quick = Qt::Unchecked;
    if (id != -1 && quickFolderState(id, quick, hasChildren))
        return quick;
    qint64 checked = 0;
    qint64 total = 0;
    if (id == -1)
        countLayerChecks(checked, total);
    else if (countSubtreeChecks(id, checked, total, childCount, hasChildren) == 0)
        return ownCheckState(id);
    if (checked == 0)
        return Qt::Unchecked;
    return checked == total ? Qt::Checked : Qt::PartiallyChecked;
}

bool KaLayerStoreShowFlags::quickFolderState(qint64 id, Qt::CheckState& state, bool* hasChildren)
{
    if (!d->hiddenIndex || !d->isMixed())
        return false;
    // A shown live child and nothing hidden below: checked; and with
    // something hidden below, partly checked. Either way the folder's
    // subtree is not read, and its children are counted only when a
    // view first needs the number.
    sqlite3_stmt* stmt = d->statement(
        KaLayerStoreConnection::StmtQuickCheck,
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM feature WHERE " KA_HIDDEN_NODE_TERMS "), EXISTS (SELECT 1 "
                       "FROM index_data i JOIN feature fe ON fe.fid = i.fid WHERE i.parent_fid = ?1 AND i.fid <> ?1 "
                       "AND fe.deleted = 0 AND (fe.status & %1) > 0);")
            .arg(kVisibleBit),
        "[featureShowFlags]:");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    const bool read = sqlite3_step(stmt) == SQLITE_ROW;
    const bool anyHidden = read && sqlite3_column_int(stmt, 0) != 0;
    const bool shownChild = read && sqlite3_column_int(stmt, 1) != 0;
    sqlite3_reset(stmt);
    const int below = !shownChild ? -1 : (anyHidden ? hiddenBelowFolder(id) : 0);
    if (below < 0)
        return false;
    if (hasChildren)
        *hasChildren = true;
    state = below ? Qt::PartiallyChecked : Qt::Checked;
    return true;
}

void KaLayerStoreShowFlags::countLayerChecks(qint64& checked, qint64& total)
{
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT COALESCE(SUM(CASE WHEN (status & (%1)) > 0 THEN 1 ELSE 0 END), 0) AS checked_count, "
                       "COUNT(*) AS total_count FROM feature WHERE deleted = false;")
            .arg(kVisibleBit));
    if (!r.ok)
        qDebug() << "[featureShowFlags]SQL语句执行错误：" << r.error;
    if (!r.ok || r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), checked)
        || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(1), total)) {
        checked = 0;
        total = 0;
    }
}

qint64 KaLayerStoreShowFlags::countSubtreeChecks(qint64 id, qint64& checked, qint64& total, qint64* childCount,
                                                 bool* hasChildren)
{
    // The subtree (every node under id, deleted or not) a level at a
    // time: one aggregate of each folder's children, counting its live
    // nodes and the visible ones among them, then its sub-folders. A
    // folder met twice (a looping tree) is walked once.
    qint64 nodes = 0;
    if (!d->isMixed())
        return nodes;
    QList<qint64> queue{id};
    QSet<qint64> seen; // filled at the first sub-folder: most folders have none
    for (int at = 0; at < queue.size(); ++at) {
        // The texts are made once: the statements are kept, and
        // every folder a view shows comes here.
        static const QString checksSql =
            QStringLiteral("SELECT COUNT(*), COALESCE(SUM(fe.deleted = false), 0), COALESCE(SUM(fe.deleted = false "
                           "AND (fe.status & (%1)) > 0), 0), COALESCE(SUM(fe.type = %2), 0) FROM index_data i "
                           "LEFT JOIN feature fe ON fe.fid = i.fid WHERE i.parent_fid = ?1 AND i.fid <> ?2;")
                .arg(kVisibleBit)
                .arg(kKaFolderType);
        static const QString foldersSql = QStringLiteral("SELECT i.fid FROM index_data i JOIN feature fe ON "
                                                         "fe.fid = i.fid WHERE i.parent_fid = ? AND fe.type = %1;")
                                              .arg(kKaFolderType);
        sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtSubtreeChecks, checksSql, "[featureShowFlags]:");
        if (!stmt)
            break;
        sqlite3_bind_int64(stmt, 1, queue.at(at));
        sqlite3_bind_int64(stmt, 2, id);
        qint64 folders = 0;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            // The first level's rows are id's children, the count
            // a view shows for it (a node that is its own parent,
            // found only in a damaged file, is not its own child).
            if (at == 0 && childCount)
                *childCount = sqlite3_column_int64(stmt, 0);
            if (at == 0 && hasChildren)
                *hasChildren = sqlite3_column_int64(stmt, 0) > 0;
            nodes += sqlite3_column_int64(stmt, 0);
            total += sqlite3_column_int64(stmt, 1);
            checked += sqlite3_column_int64(stmt, 2);
            folders = sqlite3_column_int64(stmt, 3);
        }
        sqlite3_reset(stmt);
        if (folders == 0)
            continue;
        if (seen.isEmpty())
            seen.insert(id);
        stmt = d->statement(KaLayerStoreConnection::StmtSubtreeFolders, foldersSql, "[featureShowFlags]:");
        if (!stmt)
            break;
        sqlite3_bind_int64(stmt, 1, queue.at(at));
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const qint64 folder = sqlite3_column_int64(stmt, 0);
            if (!seen.contains(folder)) {
                seen.insert(folder);
                queue.append(folder);
            }
        }
        sqlite3_reset(stmt);
    }
    return nodes;
}

Qt::CheckState KaLayerStoreShowFlags::ownCheckState(qint64 id)
{
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT (status & %1) = %1 FROM feature WHERE deleted = false AND fid = %2;")
                          .arg(kVisibleBit)
                          .arg(id));
    if (!r.ok)
        qDebug() << "[featureShowFlags]SQL语句执行错误：" << r.error;
    qint64 value = 0;
    const bool visible =
        r.ok && r.rows.size() == 1 && KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), value) && value != 0;
    return visible ? Qt::Checked : Qt::Unchecked;
}
