#include "KaLayerSpatialiteDB_p.h"

#include <QSet>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
// Asked by SQLite every few hundred virtual-machine steps: a non-zero answer
// interrupts the running statement.
int stopRequested(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}
}

// The whole order read from the attribute table alone, which holds no geometry: the
// ids that are no live feature (deleted rows, folders) are listed apart and left out.
// False, with nothing decided, when the two lists do not agree (a feature without an
// attribute row): the caller then orders through the join.
bool KaLayerSpatialiteDB::orderAttributesAlone(const QString& order, const QString& direction, QVector<qint64>& ids,
                                               const std::atomic<bool>* stop)
{
    QSet<qint64> excluded;
    qint64 live = 0;
    {
        const QByteArray sql = QStringLiteral("SELECT fid, deleted != false OR type = %1 FROM feature;")
                                   .arg(QString::number(kKaFolderType))
                                   .toUtf8();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (sqlite3_column_int(stmt, 1) != 0)
                excluded.insert(sqlite3_column_int64(stmt, 0));
            else
                ++live;
            if (stop && stop->load(std::memory_order_relaxed))
                break;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return false;
    }
    const QString column = order.mid(2);
    const QByteArray sql =
        QStringLiteral("SELECT fid FROM attribute ORDER BY %1 %2, fid ASC;").arg(column, direction).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    if (stop)
        sqlite3_progress_handler(d->db, 1000, stopRequested, const_cast<std::atomic<bool>*>(stop));
    ids.clear();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt, 0);
        if (excluded.isEmpty() || !excluded.contains(id))
            ids.append(id);
    }
    if (stop)
        sqlite3_progress_handler(d->db, 0, nullptr, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE && ids.size() == live;
}

bool KaLayerSpatialiteDB::orderedFeatureIds(const QString& field, bool ascending, QVector<qint64>& ids,
                                            const std::atomic<bool>* stop, int limit)
{
    ids.clear();
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    if (!d->columnsMapped)
        d->fields.updateFieldMapping();
    // The column comes from the store's own field map, never from the caller's
    // text: a name that is no field of this layer orders nothing.
    QString order;
    if (field.isEmpty())
        order = QStringLiteral("f.fid");
    else {
        const auto column = d->columnNames.constFind(field);
        if (column == d->columnNames.cend())
            return false;
        order = QStringLiteral("a.%1").arg(kaQuotedIdentifier(column.value()));
    }
    const QString direction = ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    if (!field.isEmpty() && limit < 0 && orderAttributesAlone(order, direction, ids, stop))
        return true;
    ids.clear();
    const QString sql = QStringLiteral("SELECT f.fid FROM feature f LEFT JOIN attribute a ON a.fid = f.fid "
                                       "WHERE f.deleted = false AND f.type != %1 ORDER BY %2 %3, f.fid ASC%4;")
                            .arg(QString::number(kKaFolderType), order, direction,
                                 limit >= 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        qDebug() << "[orderedFeatureIds]SQL语句执行错误：" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        return false;
    }
    if (stop)
        sqlite3_progress_handler(d->db, 1000, stopRequested, const_cast<std::atomic<bool>*>(stop));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    if (stop)
        sqlite3_progress_handler(d->db, 0, nullptr, nullptr);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        if (rc != SQLITE_INTERRUPT)
            qDebug() << "[orderedFeatureIds]SQL语句执行错误：" << kaSqliteError(d->db);
        ids.clear();
        return false;
    }
    return true;
}
