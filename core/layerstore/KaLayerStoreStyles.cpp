/*
 * Stores symbol and label styles as rows of two tables and points features at them through
 * style_id and label_id. A change runs under the operation guard: the text is digested, the style
 * row and the feature keys are written in one transaction, and only after the commit do the cached
 * features get the new key. For each kind the code also remembers a style the whole layer is known
 * to use, tied to the connection's change counter and data version, so that restyling a large
 * layer need not touch its features. In the id sets passed in, -1 stands for the whole layer.
 */
#include "KaLayerStoreStyles.h"

#include "KaLayerStoreConnection.h"

#include "KaFeature.h"

#include <QCryptographicHash>
#include <mutex>
#include <shared_mutex>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>

namespace
{
// The digest of a text in UTF-8, which is how the row stores it: a large
// style is converted once for both.
QString digestOf(const QByteArray& text)
{
    // Gives 32 lowercase hex digits. Lookups compare this text exactly, so another spelling would
    // no longer find the stored rows.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// Writes one style or label row with its digest and text bound; a new row
// when id is -1, else the row with that id.
bool writeStyleRow(sqlite3* db, bool label, qint64 id, const QString& digest, const QByteArray& text)
{
    // The parameters have the same order in all four statements, digest then text; only the
    // updates have a third one for the id.
    const char* sql = nullptr;
    if (id == -1)
        sql = label ? "INSERT INTO label (label_md5, json) VALUES (?, ?);"
                    : "INSERT INTO style (style_md5, sld) VALUES (?, ?);";
    else
        sql = label ? "UPDATE label SET label_md5 = ?, json = ? WHERE id = ?;"
                    : "UPDATE style SET style_md5 = ?, sld = ? WHERE id = ?;";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // After a failed prepare the statement is null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        return false;
    }
    const QByteArray d = digest.toLatin1();
    sqlite3_bind_text(stmt, 1, d.constData(), d.size(), SQLITE_TRANSIENT);
    // The style text is bound without a copy: the caller's buffer outlives the statement, which is
    // finalized before this function returns.
    sqlite3_bind_text(stmt, 2, text.constData(), text.size(), SQLITE_STATIC);
    if (id != -1)
        sqlite3_bind_int64(stmt, 3, id);
    // True means the statement ran. An update whose id matches no row also ends with SQLITE_DONE.
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok;
}

// The field and the matching key of a cached feature move together.
void setCachedKeyOf(KaMultiGeometryFeature* f, const char* field, qint64 value)
{
    f->setField(QString::fromLatin1(field), QVariant(value));
    // The two keys differ in type: the label key is a number, the symbol key the same number as
    // text.
    if (qstrcmp(field, "ka_label") == 0)
        f->setLabelStyleKey(value);
    else
        f->SetStyleKey(QString::number(value));
}

// A feature without a key reads as a null field, as a fresh read gives it.
void clearCachedKeyOf(KaMultiGeometryFeature* f, const char* field)
{
    f->setField(QString::fromLatin1(field), QVariant());
    // No key is -1 for labels and an empty text for symbols.
    if (qstrcmp(field, "ka_label") == 0)
        f->setLabelStyleKey(-1);
    else
        f->SetStyleKey(QString());
}

void setCachedKey(KaLayerStoreConnection* d, const char* field, qint64 value, const QSet<qint64>& ids)
{
    // Features are changed in place, so the cache is locked exclusively. The lock is not
    // recursive: a caller must not hold it already.
    std::unique_lock<std::shared_mutex> locker(d->cacheLock);
    if (ids.contains(-1)) {
        // The whole layer was pointed at the row (single-geometry layers):
        // every cached feature follows.
        if (!d->isMixed())
            d->cache->forEach([&](qint64, KaMultiGeometryFeature* f) { setCachedKeyOf(f, field, value); });
        // In a mixed layer -1 changes nothing, just as pointFeaturesAt writes no rows for it.
        return;
    }
    for (qint64 id : ids) {
        // A feature that is not cached needs nothing here, since its key is already in the row.
        if (KaMultiGeometryFeature* f = d->cachedFeature(id))
            setCachedKeyOf(f, field, value);
    }
}
}

KaLayerStoreStyles::KaLayerStoreStyles(KaLayerStoreConnection& connection)
    : d(&connection)
{
    // The callback holds this object's address, so the object must stay where it is for as long as
    // the connection can call it.
    d->onCountsForgotten([this]() { forgetUniform(); });
}

qint64 KaLayerStoreStyles::selectStyleViaMd5(bool label, const QString& digest)
{
    // Runs under the caller's operation guard.
    const KaTableResult r =
        d->tableQuery(label ? QStringLiteral("SELECT id FROM label WHERE label_md5 = %1;").arg(kaQuotedText(digest))
                            : QStringLiteral("SELECT id FROM style WHERE style_md5 = %1;").arg(kaQuotedText(digest)));
    if (!r.ok) {
        qDebug() << (label ? "[selectLabelStyleViaMd5]SQL语句执行错误：" : "[selectSymbolStyleViaMd5]SQL语句执行错误：")
                 << r.error;
        return -1;
    }
    qint64 id = -1;
    // Exactly one row must match. With none, or with several sharing the digest, the result is -1
    // and writeRowAndKeys goes on to write a row.
    if (r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), id))
        return -1;
    return id;
}

bool KaLayerStoreStyles::pointFeaturesAt(bool label, qint64 styleId, const QSet<qint64>& ids)
{
    // With no features to point, the style row alone is the whole change.
    if (ids.isEmpty())
        return true;
    QString sql = label ? QStringLiteral("UPDATE feature SET label_id = '%1'").arg(styleId)
                        : QStringLiteral("UPDATE feature SET style_id = '%1'").arg(styleId);
    // A -1 in the set overrides the other ids in it.
    if (ids.contains(-1)) {
        if (d->isMixed())
            return true;
        // Rows already pointing at the style are left unwritten, and a layer
        // known to point wholly at it is not read: restyling a large layer
        // then writes nothing but the style row.
        if (isKnownUniform(label, styleId))
            return true;
        QString error;
        // IS NOT also holds for NULL, so features without a key are pointed at the style too; with
        // <> they would be skipped.
        if (!d->handler->ExecuteSql(sql
                                        + (label ? QStringLiteral(" WHERE label_id IS NOT %1").arg(styleId)
                                                 : QStringLiteral(" WHERE style_id IS NOT %1").arg(styleId)),
                                    error))
            return false;
        // Noted after the update, so the counter stored with the note already includes it.
        noteUniform(label, styleId);
        return true;
    }
    // A set has no fixed order; sorting gives the same statement for the same ids and names the
    // rows in ascending order.
    QList<qint64> list = ids.values();
    std::sort(list.begin(), list.end());
    sql += QStringLiteral(" WHERE fid IN (%1)").arg(kaIdList(list, QStringLiteral(", ")));
    QString error;
    return d->handler->ExecuteSql(sql, error);
}

bool KaLayerStoreStyles::writeTogether(const std::function<bool()>& write)
{
    // The caller holds the operation guard. The cache is left to the caller as well, to be changed
    // only after true is returned, so a rollback has no cached keys to undo.
    QString error;
    if (!d->handler->BeginTransaction(error))
        return false;
    // A write that returns false skips the commit and ends in the rollback below, as does a failed
    // commit.
    if (write() && d->handler->CommitTransaction(error))
        return true;
    QString ignored;
    d->handler->RollbackTransaction(ignored);
    // What the rolled-back writes noted of the layer's keys is gone with them.
    forgetUniform();
    return false;
}

qint64 KaLayerStoreStyles::writeRowAndKeys(bool label, qint64 rowId, const QString& digest, const QByteArray& text,
                                           const QSet<qint64>& ids)
{
    qint64 id = -1;
    const bool written = writeTogether([&]() {
        // Equal text shares one row. If row 7 is to be updated with text that row 4 already holds,
        // row 7 stays unwritten, the listed features move to row 4 and 4 is returned. Features
        // outside the set that use row 7 keep its old text.
        id = selectStyleViaMd5(label, digest);
        if (id == -1) {
            if (!writeStyleRowKeepingUniform(label, rowId, digest, text))
                return false;
            // The insert's id has to be read before another insert on this connection replaces it.
            id = rowId == -1 ? sqlite3_last_insert_rowid(d->db) : rowId;
        }
        return pointFeaturesAt(label, id, ids);
    });
    // The id may have been set before a later step failed, so it counts only when the transaction
    // was committed.
    return written ? id : -1;
}

bool KaLayerStoreStyles::isKnownUniform(bool label, qint64 styleId)
{
    const UniformKey& known = uniformKeys[label ? 1 : 0];
    qint64 changes = -1;
    qint64 dataVersion = -1;
    // The cheap comparisons come first, so the counters are read only when the noted id fits. Any
    // difference in either counter makes the note worthless, because feature rows may have
    // changed.
    return known.id != -1 && known.id == styleId && d->countKey(changes, dataVersion) && changes == known.changes
           && dataVersion == known.dataVersion;
}

void KaLayerStoreStyles::noteUniform(bool label, qint64 styleId)
{
    UniformKey& known = uniformKeys[label ? 1 : 0];
    // Cleared first, so that when the counters cannot be read the id stays -1 and nothing counts
    // as known.
    known = UniformKey();
    if (d->countKey(known.changes, known.dataVersion))
        known.id = styleId;
}

bool KaLayerStoreStyles::writeStyleRowKeepingUniform(bool label, qint64 id, const QString& digest,
                                                     const QByteArray& text)
{
    // Asked before the write, which moves the counter and would make both notes look outdated.
    // Each note is tested against its own id, so this tells whether it still holds; an empty note
    // gives false.
    const bool wasKnown[2] = {isKnownUniform(false, uniformKeys[0].id), isKnownUniform(true, uniformKeys[1].id)};
    const bool ok = writeStyleRow(d->db, label, id, digest, text);
    // Under the operation lock only this write moved this connection's
    // counter; another connection's commit moves the data version and so
    // still forgets the layer.
    qint64 changes = -1;
    qint64 dataVersion = -1;
    const bool counted = d->countKey(changes, dataVersion);
    // Both kinds are handled because they share one counter. A style row changes no feature key,
    // so a note that held at counter 10 still holds at 11 and is moved along.
    for (int k = 0; k < 2; ++k) {
        if (wasKnown[k] && counted && dataVersion == uniformKeys[k].dataVersion)
            uniformKeys[k].changes = changes;
        else
            uniformKeys[k] = UniformKey();
    }
    return ok;
}

bool KaLayerStoreStyles::addSymbolStyle(const QString& style, const QSet<qint64>& ids, qint64& styleId)
{
    // Converted and digested before the store is taken: readers wait less.
    const QByteArray text = style.toUtf8();
    const QString digest = digestOf(text);
    KaOperationGuard guard(d);
    // The guard is tested first, so a store that cannot be used and an empty style give the same
    // answer. styleId is left untouched on failure.
    if (!guard || style.isEmpty())
        return false;
    // The -1 asks for a new row, though a row with the same digest is reused, so adding a style
    // twice gives the same id.
    const qint64 id = writeRowAndKeys(false, -1, digest, text, ids);
    if (id == -1)
        return false;
    styleId = id;
    // Still under the guard, so no other operation comes between the commit and the cache.
    setCachedKey(d, "ka_symbol", id, ids);
    return true;
}

qint64 KaLayerStoreStyles::addLabelStyle(const QString& label, const QSet<qint64>& ids)
{
    // Converted and digested before the store is taken: readers wait less.
    const QByteArray text = label.toUtf8();
    const QString digest = digestOf(text);
    KaOperationGuard guard(d);
    if (!guard || label.isEmpty())
        return -1;
    const qint64 id = writeRowAndKeys(true, -1, digest, text, ids);
    if (id == -1)
        return -1;
    setCachedKey(d, "ka_label", id, ids);
    return id;
}

bool KaLayerStoreStyles::updateSymbolStyle(qint64 styleId, const QString& style, const QSet<qint64>& ids)
{
    // Converted and digested before the store is taken: readers wait less.
    const QByteArray text = style.toUtf8();
    const QString digest = digestOf(text);
    KaOperationGuard guard(d);
    if (!guard || style.isEmpty())
        return false;
    // The returned id can differ from styleId when another row already holds this text. The cache
    // must follow the returned id, since that is what the feature rows now hold.
    const qint64 id = writeRowAndKeys(false, styleId, digest, text, ids);
    if (id == -1)
        return false;
    setCachedKey(d, "ka_symbol", id, ids);
    return true;
}

bool KaLayerStoreStyles::updateLabelStyle(qint64 labelId, const QString& label, const QSet<qint64>& ids)
{
    const QByteArray text = label.toUtf8();
    const QString digest = digestOf(text);
    KaOperationGuard guard(d);
    if (!guard || label.isEmpty())
        return false;
    // Unlike updateSymbolStyle, this does not look for a row with the same digest: the row labelId
    // itself is rewritten, so features outside the set that use it get the new text too.
    if (!writeTogether([&]() {
            return writeStyleRowKeepingUniform(true, labelId, digest, text) && pointFeaturesAt(true, labelId, ids);
        }))
        return false;
    setCachedKey(d, "ka_label", labelId, ids);
    return true;
}

bool KaLayerStoreStyles::setStyleKeys(bool label, const QVariant& key, const QSet<qint64>& ids)
{
    if (ids.isEmpty())
        return true;
    bool numeric = true;
    // A null key means removing the key. The 0 is only a filler, which the null branches below
    // never use.
    const qint64 value = key.isNull() ? 0 : key.toLongLong(&numeric);
    if (!numeric)
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    QList<qint64> list = ids.values();
    std::sort(list.begin(), list.end());
    // Prepared afresh on each call, because the id list is part of the text. The key itself is
    // bound, so that NULL can be written as well.
    const QString sql =
        QStringLiteral("UPDATE feature SET %1 = ? WHERE fid IN (%2);")
            .arg(label ? QStringLiteral("label_id") : QStringLiteral("style_id"), kaIdList(list, QStringLiteral(", ")));
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(d->db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        // The message is read before the statement is finalized, while it still belongs to the
        // failed call.
        qDebug() << "[setStyleKeys]SQL语句执行错误：" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        return false;
    }
    if (key.isNull())
        sqlite3_bind_null(stmt, 1);
    else
        sqlite3_bind_int64(stmt, 1, value);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok)
        qDebug() << "[setStyleKeys]SQL语句执行错误：" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    if (!ok)
        return false;
    const char* field = label ? "ka_label" : "ka_symbol";
    if (!key.isNull()) {
        // setCachedKey takes the cache lock itself, so this branch has to return before the lock
        // is taken below.
        setCachedKey(d, field, value, ids);
        return true;
    }
    std::unique_lock<std::shared_mutex> locker(d->cacheLock);
    for (qint64 id : ids) {
        if (KaMultiGeometryFeature* f = d->cachedFeature(id))
            clearCachedKeyOf(f, field);
    }
    return true;
}

QString KaLayerStoreStyles::symbolStyle(const QString& styleId)
{
    // Refused before the guard is taken, so features without a style cost no waiting.
    if (!d->isOpen() || styleId.isEmpty())
        return QString();
    bool numeric = false;
    // The key arrives as text, the form in which features carry it. Only the parsed number goes
    // into the SQL.
    const qint64 id = styleId.trimmed().toLongLong(&numeric);
    if (!numeric)
        return QString();
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT sld FROM style WHERE id = '%1';").arg(id));
    if (!r.ok) {
        qDebug() << "[GetStyle]SQL语句执行错误：" << r.error;
        return QString();
    }
    // A missing row and a failed query both give an empty text; only the failure is logged.
    return r.rows.size() == 1 ? QString::fromUtf8(r.rows.at(0).value(0)) : QString();
}

QString KaLayerStoreStyles::labelStyleJson(qint64 labelId)
{
    // Negative ids stand for no label, as in a feature whose key was cleared, and are answered
    // without a query.
    if (!d->isOpen() || labelId < 0)
        return QString();
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT json FROM label WHERE id = '%1';").arg(labelId));
    if (!r.ok) {
        qDebug() << "[labelStyleJson]SQL语句执行错误：" << r.error;
        return QString();
    }
    return r.rows.size() == 1 ? QString::fromUtf8(r.rows.at(0).value(0)) : QString();
}

namespace
{
QMap<qint64, QString> allTexts(KaLayerStoreConnection* d, const QString& sql, const char* tag)
{
    // The caller holds the operation guard. A failed query gives an empty map, the same as an
    // empty table.
    QMap<qint64, QString> result;
    const KaTableResult r = d->tableQuery(sql);
    if (!r.ok) {
        if (tag)
            qDebug() << tag << r.error;
        else
            qDebug() << r.error;
        return result;
    }
    for (const auto& row : r.rows) {
        qint64 id = 0;
        // A row whose id does not read as an integer is left out. The map orders the rest by id.
        if (KaLayerStoreConnection::toInt64(row.value(0), id))
            result.insert(id, QString::fromUtf8(row.value(1)));
    }
    return result;
}
}

qint64 KaLayerStoreStyles::lastStyleRowId(bool label)
{
    KaOperationGuard guard(d);
    if (!guard)
        return -1;
    // An empty table gives 0 and a failure -1, so the two stay apart: 0 is a valid starting mark
    // for removeUnusedStyleRowsAfter, which refuses negative ones.
    return d->singleInt(label ? QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM label;")
                              : QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM style;"),
                        -1, nullptr);
}

bool KaLayerStoreStyles::removeUnusedStyleRowsAfter(qint64 symbolId, qint64 labelId)
{
    KaOperationGuard guard(d);
    if (!guard || symbolId < 0 || labelId < 0)
        return false;
    // Ids only grow, so the rows above are the ones added since.
    const QString sql =
        QStringLiteral(
            "DELETE FROM style WHERE id > %1 AND NOT EXISTS (SELECT 1 FROM feature WHERE style_id = style.id); "
            "DELETE FROM label WHERE id > %2 AND NOT EXISTS (SELECT 1 FROM feature WHERE label_id = label.id);")
            .arg(symbolId)
            .arg(labelId);
    QString error;
    if (!d->handler->ExecuteSql(sql, error)) {
        qWarning() << "[RemoveUnusedStyleRows]:" << error;
        return false;
    }
    return true;
}

QMap<qint64, QString> KaLayerStoreStyles::allSymbolStyle()
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    return allTexts(d, QStringLiteral("SELECT id,sld FROM style"), nullptr);
}

QMap<qint64, QString> KaLayerStoreStyles::allLabelStyle()
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    return allTexts(d, QStringLiteral("SELECT id,json FROM label"),
                    "[allLabelStyle]SQL语句执行错误："); // not shown: log tag
}

QList<qint64> KaLayerStoreStyles::symbolFeatures(qint64 styleId)
{
    QList<qint64> ids;
    KaOperationGuard guard(d);
    if (!guard)
        return ids;
    // The connection keeps this statement for later calls, so it is reset at the end and not
    // finalized; a statement left in mid-step would keep its read open.
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtSymbolFeatures,
                     QStringLiteral("SELECT fid FROM feature WHERE style_id = ? AND deleted = false AND type!=%1;")
                         .arg(kKaFolderType),
                     "[GetFeatures]:查询符号样式要素准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    sqlite3_bind_int64(stmt, 1, styleId);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return ids;
}

QList<qint64> KaLayerStoreStyles::labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind)
{
    QList<qint64> ids;
    KaOperationGuard guard(d);
    if (!guard)
        return ids;
    sqlite3_stmt* stmt = d->statement(
        KaLayerStoreConnection::StmtLabelFeatures,
        QStringLiteral("SELECT fid, type FROM feature WHERE label_id = ? AND deleted = false AND type!=%1;")
            .arg(kKaFolderType),
        "[GetFeatures]:查询全部要素准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    sqlite3_bind_int64(stmt, 1, labelId);
    const int wanted = int(kind);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int type = sqlite3_column_int(stmt, 1);
        // Kinds 0 to 2 correspond to the stored types 1 to 3, so kind 1 accepts type 2 only. A
        // kind outside that range accepts every type the query returns.
        const bool match = wanted < 0 || wanted > 2 || type == wanted + 1;
        if (match)
            ids.append(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_reset(stmt);
    return ids;
}

qint64 KaLayerStoreStyles::defaultSymbolStyleKeyId()
{
    KaOperationGuard guard(d);
    if (!guard)
        return -1;
    // No row is marked as the default; it is simply the lowest id. With rows 2 and 5 it is 2, and
    // once row 2 is gone it is 5.
    return d->singleInt(QStringLiteral("SELECT id FROM style ORDER BY id ASC LIMIT 1;"), -1,
                        "[defaultSymbolStyleKeyId]SQL语句执行错误："); // not shown: log tag
}

qint64 KaLayerStoreStyles::defaultLabelStyleKeyId()
{
    KaOperationGuard guard(d);
    if (!guard)
        return -1;
    return d->singleInt(QStringLiteral("SELECT id FROM label ORDER BY id ASC LIMIT 1;"), -1, nullptr);
}
