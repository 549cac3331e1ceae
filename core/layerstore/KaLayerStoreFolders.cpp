/*
 * Keeps the tree of folders and features in index_data, where each node has a row with its parent
 * and an order key; parent -1 is the top level. Siblings are listed by ascending key, and keys may
 * have gaps, so a node's row number is its place among the sorted keys and not the key itself. The
 * private steps translate between the two, while the public operations hold a KaOperationGuard
 * around them. Adding a folder and moving nodes run in a transaction, so a half-shifted key order
 * is never committed. Statements obtained from d->statement() are shared and must be reset after
 * use, whereas those prepared on the spot are finalized.
 */
#include "KaLayerStoreFolders.h"

#include "KaLayerStoreConnection.h"

#include <QCoreApplication>
#include <mutex>
#include <shared_mutex>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace
{
// Runs a statement prepared for this call with the given 64-bit parameters
// and returns the first column of the first row; fallback when none.
qint64 queryInt(sqlite3* db, const char* sql, std::initializer_list<qint64> params, qint64 fallback, bool* ok = nullptr)
{
    // A null statement can be passed to sqlite3_finalize, so a failed prepare needs no separate
    // path.
    sqlite3_stmt* stmt = nullptr;
    if (ok)
        *ok = false;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fallback;
    }
    int i = 1;
    for (qint64 p : params)
        sqlite3_bind_int64(stmt, i++, p);
    qint64 value = fallback;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // Tells an empty result from a failure: no row gives the fallback with ok true, an error gives
    // the fallback with ok false.
    if (ok)
        *ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return value;
}
}

// ---------------------------------------------------------------------------
// Private steps

qint64 KaLayerStoreFolders::indexIdAt(qint64 index, qint64 parentId)
{
    // Turns a row number into its order key: with keys 0, 3 and 4, row 1 gives 3. A negative row,
    // one past the end and a failed query all give -1, which insertIndexData() takes as a request
    // to append.
    if (index < 0 || !d->isMixed())
        return -1;
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT index_id FROM index_data WHERE parent_fid=%1 ORDER BY index_id LIMIT %2,1;")
            .arg(parentId)
            .arg(index));
    if (!r.ok) {
        qDebug() << r.error;
        return -1;
    }
    qint64 value = -1;
    if (r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), value))
        return -1;
    return value;
}

// The first of count unused order keys right before key at among parentId's
// children (a deleted row leaves its key unused), or -1 when the gap is
// smaller: a node put back there moves no other row.
qint64 KaLayerStoreFolders::freeIndexIdsBefore(qint64 at, qint64 parentId, int count)
{
    // With keys 2 and 6, at 6 and count 2, the keys 3, 4 and 5 are free and the result is 4, so 4
    // and 5 get used. When no lower key exists, COALESCE gives -1 and the gap starts at 0.
    const qint64 previous = d->singleInt(QStringLiteral("SELECT COALESCE(MAX(index_id), -1) FROM index_data "
                                                        "WHERE parent_fid = %1 AND index_id < %2;")
                                             .arg(parentId)
                                             .arg(at),
                                         std::numeric_limits<qint64>::max(), "[freeIndexIdsBefore]");
    // The largest qint64 marks a failed query, because -1 is already the normal answer for no
    // lower key.
    if (previous == std::numeric_limits<qint64>::max() || previous < -1 || at - previous - 1 < count)
        return -1;
    return at - count;
}

bool KaLayerStoreFolders::insertIndexData(qint64 id, qint64 parentId, qint64 index)
{
    // Has three ways to place a node: append it, use a free key in front of the target row, or
    // shift the later siblings. The last one takes two statements, so the caller should have a
    // transaction open, as AddFolder() does.
    QString error;
    const qint64 at = indexIdAt(index, parentId);
    // MAX over no rows is NULL, so COALESCE gives the first child of a parent the key 0; otherwise
    // the node goes one above the highest key.
    if (at == -1)
        return d->handler->ExecuteSql(
            QStringLiteral("INSERT  OR REPLACE INTO index_data (fid, index_id, parent_fid) SELECT "
                           "%1, COALESCE(MAX(index_id) + 1, 0),  %2 FROM index_data WHERE parent_fid = %2;")
                .arg(id)
                .arg(parentId),
            error);
    // After a deletion there is often a gap right before the target, and using it leaves the other
    // siblings' rows unwritten.
    const qint64 free = freeIndexIdsBefore(at, parentId, 1);
    if (free >= 0)
        return d->handler->ExecuteSql(
            QStringLiteral("INSERT OR REPLACE INTO index_data (fid, index_id, parent_fid) VALUES "
                           "(%1, %2, %3);")
                .arg(id)
                .arg(free)
                .arg(parentId),
            error);
    // No gap: with keys 0, 1, 2 and row 1, the keys 1 and 2 become 2 and 3, and the node takes 1.
    // The shift must come first so that the key is vacant, and the insert is skipped when the
    // shift fails.
    return d->handler->ExecuteSql(
               QStringLiteral("UPDATE index_data SET index_id = index_id + 1 WHERE parent_fid = %1 AND "
                              "index_id >= %2;")
                   .arg(parentId)
                   .arg(at),
               error)
           && d->handler->ExecuteSql(
               QStringLiteral("INSERT  OR REPLACE INTO index_data (fid, index_id, parent_fid) VALUES "
                              "(%1, %2, %3);")
                   .arg(id)
                   .arg(at)
                   .arg(parentId),
               error);
}

qint64 KaLayerStoreFolders::nodeIndexId(qint64 id, qint64 parentId)
{
    // The parent is part of the search, so -1 also means that the node exists under another
    // parent. changeNodeIndex() uses this to refuse a beforeId that is not a child of the target.
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtNodeIndexId,
                                      QStringLiteral("SELECT index_id FROM index_data WHERE parent_fid=? AND fid=?;"),
                                      "[nodeIndexId]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return -1;
    sqlite3_bind_int64(stmt, 1, parentId);
    sqlite3_bind_int64(stmt, 2, id);
    qint64 value = -1;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // The statement is kept by d for the next call, so it is reset and not finalized. Without the
    // reset it could not be bound again.
    sqlite3_reset(stmt);
    return value;
}

qint64 KaLayerStoreFolders::lastChildId(qint64 parentId)
{
    // Gives -1 for a parent without children, which lets changeNodeIndex() start such a parent at
    // key 0.
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtLastChild,
                     QStringLiteral("SELECT fid FROM index_data WHERE parent_fid=? ORDER BY index_id DESC LIMIT 1;"),
                     "[lastChildId]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return -1;
    sqlite3_bind_int64(stmt, 1, parentId);
    qint64 value = -1;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    return value;
}

qint64 KaLayerStoreFolders::nodeParentId(qint64 id)
{
    // Returns -1 for a top-level node as well as for one without a row. Walks up the tree end
    // there in both cases.
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtParent,
                                      QStringLiteral("SELECT parent_fid FROM index_data WHERE fid=?;"),
                                      "[nodeParentId]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return -1;
    sqlite3_bind_int64(stmt, 1, id);
    qint64 value = -1;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    return value;
}

qint64 KaLayerStoreFolders::nodePosition(qint64 id, qint64 parentId)
{
    // The row is the number of siblings with a smaller key: with keys 0, 3 and 4, the node at 4 is
    // in row 2. The node should be known to lie under parentId, since a missing one has key -1 and
    // would count as row 0.
    const qint64 key = nodeIndexId(id, parentId);
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT COUNT(*) FROM index_data WHERE parent_fid =%1 AND index_id < %2;")
                          .arg(parentId)
                          .arg(key));
    qint64 value = -1;
    if (!r.ok || r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), value))
        return -1;
    return value;
}

bool KaLayerStoreFolders::fidExists(qint64 id)
{
    if (id < 0)
        return false;
    // Looks for a row in feature without reading its deleted flag, so a hit does not mean that the
    // node is still in the tree.
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT COUNT(*) FROM feature WHERE fid = '%2';").arg(id));
    if (!r.ok) {
        qDebug() << r.error;
        return false;
    }
    qint64 count = 0;
    return r.rows.size() == 1 && KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), count) && count == 1;
}

void KaLayerStoreFolders::renumberIndexData()
{
    if (!d->isOpen() || !d->db)
        return;
    // The parents are collected and the statement finalized before any update, because changing
    // index_data while a SELECT still walks it could affect which rows the walk returns.
    QList<qint64> parents;
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(d->db, "SELECT DISTINCT parent_fid \n\tFROM index_data;", -1, &stmt, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW)
            parents.append(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    QString ignored;
    // One transaction for the whole renumbering: either every parent is
    // compacted or the numbering stays as it was.
    if (!d->handler->BeginTransaction(ignored))
        return;
    bool ok = true;
    for (qint64 parent : parents) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(
                d->db, "SELECT COUNT(*) AS cnt, MAX(index_id) AS max_id \n\tFROM index_data \n\tWHERE parent_fid = ?;",
                -1, &count, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(count);
            continue;
        }
        sqlite3_bind_int64(count, 1, parent);
        qint64 cnt = 0;
        qint64 maxId = -1;
        if (sqlite3_step(count) == SQLITE_ROW) {
            cnt = sqlite3_column_int64(count, 0);
            maxId = sqlite3_column_int64(count, 1);
        }
        sqlite3_finalize(count);
        // With distinct keys from 0 up, this holds exactly when there is no gap. Keys 0, 1, 2 give
        // 3 == 3 and are skipped; keys 0, 3, 4 give 3 against 5 and are renumbered to 0, 1, 2.
        if (cnt <= 0 || cnt == maxId + 1)
            continue;

        // The children are read into memory first, so the updates below do not run under an open
        // SELECT on the same table.
        QVector<QPair<qint64, qint64>> rows;
        sqlite3_stmt* list = nullptr;
        if (sqlite3_prepare_v2(d->db,
                               "SELECT fid, index_id FROM index_data \n\tWHERE parent_fid = ? \n\tORDER BY index_id;",
                               -1, &list, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(list);
            continue;
        }
        sqlite3_bind_int64(list, 1, parent);
        while (sqlite3_step(list) == SQLITE_ROW)
            rows.append(qMakePair(sqlite3_column_int64(list, 0), sqlite3_column_int64(list, 1)));
        sqlite3_finalize(list);

        sqlite3_stmt* update = nullptr;
        if (sqlite3_prepare_v2(d->db, "UPDATE index_data SET index_id = ? WHERE fid = ?;", -1, &update, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(update);
            continue;
        }
        // Goes through the rows in ascending order. With distinct keys from 0 up, the key of row i
        // is at least i, so each node moves down into a place that is already vacant. Rows that
        // already fit are not written.
        for (int i = 0; i < rows.size() && ok; ++i) {
            if (rows.at(i).second == i)
                continue;
            sqlite3_bind_int64(update, 1, i);
            sqlite3_bind_int64(update, 2, rows.at(i).first);
            ok = sqlite3_step(update) == SQLITE_DONE;
            // The same prepared statement serves every row of this parent and has to be reset
            // before it is bound again.
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        if (!ok)
            break;
    }
    // A failed commit clears ok as well, so it ends in the same rollback as a failed update.
    if (ok)
        ok = d->handler->CommitTransaction(ignored);
    if (!ok)
        d->handler->RollbackTransaction(ignored);
}

// ---------------------------------------------------------------------------
// Public operations

bool KaLayerStoreFolders::AddFolder(KaNode* node, qint64 parentId, qint64 index)
{
    // A null node and a node that is not a folder are refused before the guard is taken.
    KaFolder* folder = node ? node->AsFolder() : nullptr;
    if (!d->isOpen() || !folder)
        return false;
    const QString name = folder->GetName();
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[AddFolder]:开启事务错误：" << error;
        return false;
    }
    // Returns false itself, so each failing step below can end with return rollback().
    auto rollback = [this]() {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    };
    // The feature row comes first because its rowid becomes the folder's id in folder_extent and
    // index_data.
    if (!d->handler->ExecuteSql(QStringLiteral("INSERT INTO feature( type) VALUES(%1)").arg(kKaFolderType), error))
        return rollback();
    // Must be read before the next insert: one into another table with rowids would replace the
    // value.
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(d->db, "INSERT INTO folder_extent (fid, name) VALUES (?, ?);", -1, &stmt, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return rollback();
        }
        const QByteArray bytes = name.toUtf8();
        sqlite3_bind_int64(stmt, 1, id);
        // Bound as a parameter, so quotes in a folder name need no escaping.
        sqlite3_bind_text(stmt, 2, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        // Finalized before the result is tested, so the rollback does not run with this statement
        // still open.
        sqlite3_finalize(stmt);
        if (!ok)
            return rollback();
    }
    // index is a row number and not a key. A negative one, or one past the last sibling, appends
    // the folder.
    if (!insertIndexData(id, parentId, index)) {
        qWarning() << "[AddFolder]:索引表插入数据执行错误：" << kaSqliteError(d->db);
        return rollback();
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[AddFolder]:提交事务错误：" << error;
        return rollback();
    }
    // Only a committed folder carries its new id.
    folder->SetFolderId(id);
    return true;
}

bool KaLayerStoreFolders::changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;

    // A node cannot go below itself: the target parent and its ancestors
    // must not be among the moved nodes, or the tree would close into a loop.
    {
        QSet<qint64> ancestors;
        // With B inside A, moving A below B collects B and A as ancestors; A is among the moved
        // nodes, so the move is refused. The set also ends the walk if the stored tree already
        // loops.
        qint64 p = parentId;
        while (p != -1 && !ancestors.contains(p)) {
            ancestors.insert(p);
            p = nodeParentId(p);
        }
        for (qint64 id : ids) {
            if (ancestors.contains(id)) {
                qWarning() << "[changeNodeIndex]:不能移动到自身或其子节点下：" << id;
                return false;
            }
        }
    }

    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[changeNodeIndex]:开启事务错误：" << error;
        return false;
    }
    auto rollback = [this]() {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    };
    // beforeId -1 means move to the end, so the last child serves as the reference and the nodes
    // start one key after it. A parent without children leaves start at 0.
    const qint64 reference = beforeId == -1 ? lastChildId(parentId) : beforeId;
    qint64 start = 0;
    if (reference != -1) {
        start = nodeIndexId(reference, parentId);
        // The reference has no key under this parent, so it is not a child of it and there is no
        // place to insert at.
        if (start == -1) {
            qWarning() << "[changeNodeIndex]:获取索引ID失败：";
            return rollback();
        }
        if (beforeId == -1)
            start += 1;
    }
    // Makes room for all moved nodes at once: for two nodes before key 1 among keys 0, 1, 2, start
    // is 1, the keys 1 and 2 become 3 and 4, and the nodes take 1 and 2. Moved nodes already under
    // this parent may be shifted too, which does no harm as they get their final key next.
    if (!d->handler->ExecuteSql(
            QStringLiteral("UPDATE index_data SET index_id = index_id + %1 WHERE parent_fid = %2 AND "
                           "index_id >= %3;")
                .arg(ids.size())
                .arg(parentId)
                .arg(start),
            error)) {
        qWarning() << "[changeNodeIndex]:Sql执行错误：" << error;
        return rollback();
    }
    // The nodes keep the order of ids. Only their own rows change: children refer to their parent
    // by fid, so a moved folder takes its contents along. The keys left behind stay as gaps.
    for (int i = 0; i < ids.size(); ++i) {
        if (!d->handler->ExecuteSql(
                QStringLiteral("UPDATE index_data SET index_id = %1, parent_fid = %2 WHERE fid = %3;")
                    .arg(start + i)
                    .arg(parentId)
                    .arg(ids.at(i)),
                error)) {
            qWarning() << "[changeNodeIndex]:Sql执行错误：" << error;
            return rollback();
        }
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[changeNodeIndex]:提交事务错误：" << error;
        return rollback();
    }
    return true;
}

qint64 KaLayerStoreFolders::childCount(qint64 id, bool recursive)
{
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    // UNION keeps a looping tree from counting for ever.
    const char* sql = recursive ? "WITH RECURSIVE SubTree AS ( SELECT fid FROM index_data WHERE parent_fid = ?  UNION  "
                                  "SELECT f.fid FROM index_data f  INNER JOIN SubTree st ON f.parent_fid = st.fid) "
                                  "SELECT COUNT(*) FROM SubTree;"
                                : nullptr;
    // The recursive form counts folders and features at any depth below id. It is prepared for
    // each call, unlike the direct count below.
    if (sql)
        return queryInt(d->db, sql, {id}, 0);
    // Asked for every folder a view shows: prepared once.
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtChildCount,
                     QStringLiteral("SELECT COUNT(*) FROM index_data WHERE parent_fid = ?;"), "[childCount]:");
    if (!stmt)
        return 0;
    sqlite3_bind_int64(stmt, 1, id);
    const qint64 count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    // The step stopped on a row, which leaves the statement active. The reset ends its read and
    // makes it ready for the next call.
    sqlite3_reset(stmt);
    return count;
}

qint64 KaLayerStoreFolders::folderCount()
{
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    // The deleted flag is in feature and not in folder_extent, hence the join.
    const QString sql = QStringLiteral(
        "SELECT COUNT(*) FROM folder_extent fe JOIN feature f ON fe.fid = f.fid WHERE f.deleted = false;");
    const KaTableResult r = d->tableQuery(sql);
    if (!r.ok) {
        qDebug() << QCoreApplication::translate("QObject", "Error executing query: %1").arg(sql);
        return 0;
    }
    qint64 count = 0;
    if (r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), count))
        return 0;
    return count;
}

QMap<qint64, KaFolder*> KaLayerStoreFolders::childrenFolder(qint64 parentId)
{
    // Keyed by the raw order key, gaps included, while childrenFolderRows() keys by row number.
    // The folders are created with new and handed over in the map, so the caller has to delete
    // them.
    QMap<qint64, KaFolder*> folders;
    if (!d->isOpen() || !d->isMixed())
        return folders;
    KaOperationGuard guard(d);
    if (!guard)
        return folders;
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtChildFolders,
                     QStringLiteral("SELECT t1.index_id, t2.fid, t2.name FROM index_data t1 JOIN folder_extent "
                                    "t2 ON t1.fid = t2.fid WHERE t1.parent_fid = ?;"),
                     "[childrenFolder]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return folders;
    sqlite3_bind_int64(stmt, 1, parentId);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto* folder = new KaFolder;
        folder->SetFolderType(KaFolder::E_FOLDER_FOLDER);
        folder->SetFolderId(sqlite3_column_int64(stmt, 1));
        folder->setFolderParentId(parentId);
        // sqlite3_column_text is called before sqlite3_column_bytes, so that the length belongs to
        // the UTF-8 text. The pointer lasts only until the next step, hence the copy; a NULL name
        // becomes an empty one.
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
        folder->SetName(name ? QString::fromUtf8(name, sqlite3_column_bytes(stmt, 2)) : QString());
        folders.insert(sqlite3_column_int64(stmt, 0), folder);
    }
    sqlite3_reset(stmt);
    return folders;
}

QMap<qint64, KaFolder*> KaLayerStoreFolders::childrenFolderRows(qint64 parentId, QSet<qint64>* filled, qint64 count)
{
    // Cleared before the listing, so a caller never sees ids of an earlier call when nothing is
    // found.
    if (filled)
        filled->clear();
    QMap<qint64, KaFolder*> folders;
    for (const FolderRow& row : folderRows(parentId, count)) {
        auto* folder = new KaFolder;
        folder->SetFolderType(KaFolder::E_FOLDER_FOLDER);
        folder->SetFolderId(row.id);
        folder->setFolderParentId(parentId);
        folder->SetName(row.name);
        // folderRows() returns ascending rows, so the end is the right hint and the map needs no
        // search for each insert.
        folders.insert(folders.cend(), row.row, folder);
        if (filled && row.filled)
            filled->insert(row.id);
    }
    return folders;
}

QVector<KaLayerSpatialiteDB::FolderRow> KaLayerStoreFolders::folderRows(qint64 parentId, qint64 count)
{
    QVector<FolderRow> rows;
    if (!d->isOpen() || !d->isMixed())
        return rows;
    KaOperationGuard guard(d);
    if (!guard)
        return rows;
    // Most layers hold no folder at all: a look at the folder table answers
    // them without preparing the listing's join.
    if (holdsNoFolder())
        return rows;
    // From here until the keys are converted, the member row holds an order key and not yet a row
    // number.
    readFolderKeys(parentId, rows);
    if (rows.isEmpty())
        return rows;
    // Keys come mostly in order (folders are written in sibling order).
    const auto byKey = [](const FolderRow& a, const FolderRow& b) { return a.row < b.row; };
    // The check is one pass, cheaper than a sort in the usual case. Both conversions depend on the
    // result: keysToRows() needs ascending keys, and the caller gets the rows in display order.
    if (!std::is_sorted(rows.cbegin(), rows.cend(), byKey))
        std::sort(rows.begin(), rows.end(), byKey);
    qint64 low = 0;
    // count is the number of direct children if the caller knows it, negative otherwise. With keys
    // 5 to 8, low is 5 and a folder at key 6 is in row 1.
    if (childKeysWithoutGaps(parentId, count, low)) {
        // No gaps: a key is its row.
        for (FolderRow& row : rows)
            row.row -= low;
        return rows;
    }
    // An empty list is returned on failure, because the entries still hold keys that would pass
    // for row numbers.
    if (!keysToRows(parentId, rows))
        return {};
    return rows;
}

bool KaLayerStoreFolders::holdsNoFolder()
{
    sqlite3_stmt* any = d->statement(KaLayerStoreConnection::StmtAnyFolder,
                                     QStringLiteral("SELECT EXISTS (SELECT 1 FROM folder_extent);"), "[folderRows]:");
    // A failure here answers false, so the caller goes on to the full listing instead of reporting
    // that there are no folders.
    if (!any)
        return false;
    const bool none = sqlite3_step(any) == SQLITE_ROW && sqlite3_column_int(any, 0) == 0;
    sqlite3_reset(any);
    return none;
}

void KaLayerStoreFolders::readFolderKeys(qint64 parentId, QVector<FolderRow>& rows)
{
    // Folders are few beside features: walk them and look their rows up,
    // rather than every child of a large folder. Each row holds its order
    // key until the keys are turned into rows.
    // Asked at every first expansion of a folder: prepared once.
    sqlite3_stmt* stmt = d->statement(
        KaLayerStoreConnection::StmtChildFolderRows,
        // Whether a folder has children: a probe of the parents' index
        // (an IN test costs SQLite less than a subquery run per folder).
        QStringLiteral("SELECT t1.index_id, t2.fid, t2.name, t2.fid IN (SELECT parent_fid FROM index_data) "
                       "FROM folder_extent t2 CROSS JOIN index_data t1 ON t1.fid = t2.fid WHERE t1.parent_fid = ?;"),
        "[folderRows]:");
    // In SQLite, CROSS JOIN keeps the tables in the written order, so folder_extent stays the
    // outer loop. A plain JOIN would let the planner start from the children of the parent.
    if (!stmt)
        return;
    sqlite3_bind_int64(stmt, 1, parentId);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        FolderRow row;
        row.row = sqlite3_column_int64(stmt, 0);
        row.id = sqlite3_column_int64(stmt, 1);
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
        if (name)
            row.name = QString::fromUtf8(name, sqlite3_column_bytes(stmt, 2));
        row.filled = sqlite3_column_int(stmt, 3) != 0;
        rows.append(row);
    }
    sqlite3_reset(stmt);
}

bool KaLayerStoreFolders::childKeysWithoutGaps(qint64 parentId, qint64 count, qint64& low)
{
    // A count passed in is used as it is, so it must cover all direct children, features included.
    // Only a negative one is counted here.
    bool ok = count >= 0;
    if (!ok)
        count = queryInt(d->db, "SELECT COUNT(*) FROM index_data WHERE parent_fid = ?;", {parentId}, 0, &ok);
    low = 0;
    qint64 high = -1;
    // The two ends are asked in separate subqueries, since SQLite can seek an index for a lone MIN
    // or MAX but not for both in one SELECT.
    if (sqlite3_stmt* range =
            d->statement(KaLayerStoreConnection::StmtChildKeyRange,
                         QStringLiteral("SELECT (SELECT MIN(index_id) FROM index_data WHERE parent_fid = ?1), "
                                        "(SELECT MAX(index_id) FROM index_data WHERE parent_fid = ?1);"),
                         "[folderRows]:")) {
        sqlite3_bind_int64(range, 1, parentId);
        if (sqlite3_step(range) == SQLITE_ROW) {
            low = sqlite3_column_int64(range, 0);
            // Without children both columns are NULL: low reads as 0 and high is set to -1, so the
            // range has length 0 and matches a count of 0.
            high = sqlite3_column_type(range, 1) == SQLITE_NULL ? -1 : sqlite3_column_int64(range, 1);
        }
        sqlite3_reset(range);
    }
    // Distinct keys fill their range exactly when the count equals its length. Keys 5, 6, 7, 8
    // give 4 for 4 children; keys 5, 6, 8 also span 4, but for 3 children.
    return ok && count == high - low + 1;
}

bool KaLayerStoreFolders::keysToRows(qint64 parentId, QVector<FolderRow>& rows)
{
    // One ordered pass over the keys gives every folder its row; both run
    // ascending, so they are merged.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, "SELECT index_id FROM index_data WHERE parent_fid = ? ORDER BY index_id;", -1, &stmt,
                           nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_int64(stmt, 1, parentId);
    // rows must be sorted by key. With child keys 2, 5, 9 and folders at 5 and 9, position is 0 at
    // key 2, where nothing matches, then 1 and 2 for the two folders.
    qint64 position = 0;
    int next = 0;
    int kept = 0;
    // Stops as soon as every folder is placed, so children after the last folder are not read.
    while (next < rows.size() && sqlite3_step(stmt) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(stmt, 0);
        // Folders sharing a key (a damaged file) share its row.
        while (next < rows.size() && rows.at(next).row < key)
            ++next;
        while (next < rows.size() && rows.at(next).row == key) {
            // Matches are packed at the front of the same vector. kept never overtakes next, so no
            // entry still to be read is overwritten.
            FolderRow row = rows.at(next++);
            row.row = position;
            rows[kept++] = row;
        }
        ++position;
    }
    sqlite3_finalize(stmt);
    // Cuts off folders whose key did not turn up in this pass, as they have no row.
    rows.resize(kept);
    return true;
}

QVector<qint64> KaLayerStoreFolders::featurePath(qint64 id)
{
    QVector<qint64> path;
    KaOperationGuard guard(d);
    if (!guard)
        return path;
    path.append(id);
    // A layer that is not mixed has no folder tree here, so the path is the node alone.
    if (!d->isMixed())
        return path;
    // Ends the walk if the stored parents form a loop.
    QSet<qint64> seen{id};
    qint64 p = nodeParentId(id);
    while (p != -1 && !seen.contains(p)) {
        seen.insert(p);
        path.append(p);
        p = nodeParentId(p);
    }
    // The walk runs upwards: feature 9 in folder 4 in folder 2 collects 9, 4, 2. Reversed, the
    // path starts at the top level and ends with id.
    std::reverse(path.begin(), path.end());
    return path;
}

bool KaLayerStoreFolders::findFidIndex(qint64& index, qint64& parentId, qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard || !fidExists(id))
        return false;
    // parentId is written before the next check can fail, so its value means something only when
    // the method returns true.
    parentId = nodeParentId(id);
    // A deleted node has no row: it would otherwise count as the first row of
    // the top level.
    if (d->isMixed() && nodeIndexId(id, parentId) < 0)
        return false;
    index = nodePosition(id, parentId);
    return true;
}

QList<qint64> KaLayerStoreFolders::findNodes(qint64 index, qint64 count, qint64 parentId)
{
    QList<qint64> ids;
    KaOperationGuard guard(d);
    if (!guard || index < 0 || count <= 0 || !d->isMixed())
        return ids;
    // LIMIT takes the offset and then the count, so index is a row number and gaps in the keys do
    // not matter. Near the end fewer than count ids come back.
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT fid FROM index_data WHERE parent_fid=%1 ORDER BY index_id LIMIT %2,%3;")
                          .arg(parentId)
                          .arg(index)
                          .arg(count));
    if (!r.ok) {
        qDebug() << r.error;
        return ids;
    }
    for (const auto& row : r.rows) {
        qint64 id = 0;
        if (KaLayerStoreConnection::toInt64(row.value(0), id))
            ids.append(id);
    }
    return ids;
}

qint64 KaLayerStoreFolders::findNode(qint64 index, qint64 parentId)
{
    if (index < 0)
        return -1;
    // Takes no guard itself because findNodes() does. It is the way back from findFidIndex(): a
    // row under a parent gives the id.
    const QList<qint64> ids = findNodes(index, 1, parentId);
    return ids.isEmpty() ? -1 : ids.first();
}

bool KaLayerStoreFolders::changeFolderName(qint64 id, const QString& name)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // Changes the stored name only; a KaFolder object already handed out keeps its old one. A
    // single UPDATE is atomic in SQLite by itself, so no transaction is opened.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, "UPDATE folder_extent SET name = ? WHERE fid = ?;", -1, &stmt, nullptr)
        != SQLITE_OK) {
        qWarning() << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        return false;
    }
    const QByteArray bytes = name.toUtf8();
    sqlite3_bind_text(stmt, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, id);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so true does not prove that a folder
    // with this id exists.
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok)
        qWarning() << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    return ok;
}
