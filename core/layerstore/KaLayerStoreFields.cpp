/*
 * Keeps a layer's field list and its one row of settings in the SQLite file, with copies cached in
 * the connection object d. A field is a row of attribute_field whose mapping number names its
 * column field_<n> in the attribute table; deleting a field flags the row and leaves the column,
 * so the field can be brought back. Operations that change the field list hold a KaOperationGuard,
 * write in one transaction, and then bring the name mapping and the cached list in line with the
 * file. Settings are read from d->properties under propertiesMutex and written to the file before
 * the cache. Where both locks are held, the guard is taken first.
 */
#include "KaLayerStoreFields.h"

#include "KaLayerStoreConnection.h"

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaStoredFieldType.h"
#include "KaStoredWkbType.h"

#include <mutex>
#include <shared_mutex>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
// The type of a field as the attribute_field table stores it: the
// enumerator's number.
int storedFieldType(KaFieldType type)
{
    return int(type);
}

// A number no type has was refused as the file opened; one written since
// by another program is read as no type, whose values are kept as stored.
KaFieldType fieldTypeFromStored(qint64 code, const QByteArray& name)
{
    KaFieldType type = KaFieldInvalid;
    if (!kaFieldTypeFromStored(code, &type))
        qWarning() << "[GetFeatureDefn]:字段类型未知：" << QString::fromUtf8(name) << code;
    return type;
}

// A geometry type no type has was refused as the file opened; one written
// since by another program leaves the layer of the type it was read as.
int layerTypeFromStored(const QByteArray& cell, int current)
{
    qint64 code = 0;
    KaWkbTypes::Type type = KaWkbTypes::Unknown;
    // The cell must parse as a number before the type lookup runs, so text and an unknown number
    // end in the same warning and the same fallback to current.
    if (KaLayerStoreConnection::toInt64(cell, code) && kaWkbTypeFromStored(code, &type))
        return int(type);
    qWarning() << "[GetLayerPropertiesSchema]:图层类型未知：" << QString::fromUtf8(cell);
    return current;
}

// An invalid QVariant means no default: ka_label and ka_symbol get none set here, while ka_visible
// passes one.
KaFieldDefn systemField(const char* name, int index, const QVariant& defaultValue = QVariant())
{
    KaFieldDefn field(QString::fromLatin1(name), KaFieldInteger64);
    field.setOrigin(KaFieldOriginProvider);
    field.setOriginIndex(index);
    if (defaultValue.isValid())
        field.setDefaultValue(defaultValue);
    return field;
}

// Runs a statement with text parameters bound in order; true when it ran.
bool execBound(sqlite3* db, const QString& sql, const QVector<QVariant>& params, QString& error)
{
    // Starts as null because sqlite3_finalize accepts a null statement, so the failure path needs
    // no test of its own.
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // The length is that of the UTF-8 bytes, not of the QString. SQLite compiles just the first
    // statement of a text, so each call must carry exactly one.
    if (!db || sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        error = db ? kaSqliteError(db) : QStringLiteral("database not open");
        sqlite3_finalize(stmt);
        return false;
    }
    // SQLite numbers parameters from 1, hence i + 1. Int, LongLong and Bool are bound as integers;
    // other types go in as text, and an invalid value becomes empty text rather than NULL.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        if (v.type() == QVariant::Int || v.type() == QVariant::LongLong || v.type() == QVariant::Bool) {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else {
            const QByteArray bytes = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text. bytes is gone at the end of this block,
            // before the statement is stepped.
            sqlite3_bind_text(stmt, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        }
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The message is read before sqlite3_finalize, as a later call on the connection may
        // replace it.
        error = kaSqliteError(db);
        // The reason the user is told.
        KaSpatialiteHandler::noteFailure(db, error);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// Writes one column of the single properties row and, once stored, mirrors it in the
// cached properties. The caller holds operationMutex; propertiesMutex is taken after
// the write so the cache never shows a value the file does not have. A null logTag
// logs the bare error.
template <typename Assign>
bool writeProperty(KaLayerStoreConnection* d, const char* column, const QVariant& value, const char* logTag,
                   Assign assign)
{
    QString error;
    // A column name cannot be a bound parameter, so it goes into the SQL text and must be a
    // literal from the code, as it is for the callers here. The value is bound. No WHERE is needed
    // for a table of one row.
    if (!execBound(d->db, QStringLiteral("UPDATE properties_schema SET %1 = ?;").arg(QLatin1String(column)), {value},
                   error)) {
        if (logTag)
            qWarning() << logTag << error;
        else
            qWarning() << error;
        return false;
    }
    // A name of its own written is no sign of another layer's file.
    d->restampShownLayer();
    std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
    // Runs with propertiesMutex held, and that mutex is not recursive, so assign should just set
    // members and call nothing that locks it again.
    assign(d->properties);
    return true;
}
}

// ---------------------------------------------------------------------------
// Private steps

bool KaLayerStoreFields::updateFieldMapping()
{
    // The old mapping goes before anything is read. A failure therefore leaves both maps empty and
    // columnsMapped false, which makes mappedUserFieldsLocked() try again.
    d->forgetPageShape();
    d->columnNames.clear();
    d->mappingNumbers.clear();
    d->columnsMapped = false;
    if (!d->db || !d->isOpen())
        return false;
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT name, mapping FROM attribute_field WHERE field_deleted = false;"));
    if (!r.ok) {
        qDebug() << "[updateFieldMapping]SQL语句执行错误：" << r.error;
        return false;
    }
    for (const auto& row : r.rows) {
        qint64 mapping = 0;
        // A row whose mapping is not a number gets no column name, yet the refresh as a whole
        // still succeeds.
        if (row.size() < 2 || !KaLayerStoreConnection::toInt64(row.at(1), mapping))
            continue;
        const QString name = QString::fromUtf8(row.at(0));
        // Mapping 7 gives the column field_7. The column name comes from the number and not from
        // the field's name, so a name can be used again after its field was deleted without
        // meeting the old column.
        d->mappingNumbers.insert(name, int(mapping));
        d->columnNames.insert(name, QStringLiteral("field_%1").arg(mapping));
    }
    d->columnsMapped = true;
    return true;
}

// Works in three steps: insert the rows, read back the mapping numbers, then add the columns named
// after them. The caller holds the guard and an open transaction, and on false must roll back and
// refresh the mapping, which may already list the new rows.
bool KaLayerStoreFields::addFieldsLocked(const KaFeatureDefn& fields, QString& error)
{
    bool ok = true;
    for (int i = 0; i < fields.count() && ok; ++i) {
        const KaFieldDefn field = fields.at(i);
        // The insert gives no mapping, so the number is the table's to assign and is known only
        // after the refresh below. A default is stored as text, and a field without one stores
        // empty text.
        ok = execBound(d->db,
                       QStringLiteral("INSERT INTO attribute_field (name, type, default_value) VALUES (?, ?, ?);"),
                       {field.name(), storedFieldType(field.type()), field.defaultValue().toString()}, error);
    }
    if (ok)
        ok = updateFieldMapping();
    if (ok) {
        // SQLite adds one column per ALTER TABLE, so each field gets its own statement: fields
        // mapped to 7 and 8 give two, adding field_7 and field_8.
        QString sql;
        for (int i = 0; i < fields.count(); ++i) {
            const KaFieldDefn field = fields.at(i);
            sql += QStringLiteral("ALTER TABLE attribute ADD COLUMN %1 %2%3;")
                       .arg(kaQuotedIdentifier(d->columnNames.value(field.name())), kaSqlTypeOf(int(field.type())),
                            kaColumnDefault(field.defaultValue(), int(field.type())));
        }
        ok = d->handler->ExecuteSql(sql, error);
    }
    return ok;
}

bool KaLayerStoreFields::markFieldsDeleted(const QMap<QString, int>& fields, bool deleted, QString& error)
{
    // An empty map would leave the WHERE without a condition, which is not valid SQL. Success is
    // the answer because changeFields() may have nothing to hide or nothing to show.
    if (fields.isEmpty())
        return true;
    QStringList conditions;
    // The flag comes first because SET stands before WHERE; execBound() binds it as 1 or 0. Two
    // fields make five parameters.
    QVector<QVariant> params{deleted};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        conditions.append(QStringLiteral("(name = ? AND mapping = ?)"));
        params.append(it.key());
        params.append(it.value());
    }
    // Name and mapping must both match, since a deleted field and a newer one can share a name. A
    // pair that matches no row is not an error.
    return execBound(d->db,
                     QStringLiteral("UPDATE attribute_field SET field_deleted = ? WHERE %1;")
                         .arg(conditions.join(QStringLiteral(" OR "))),
                     params, error);
}

// Reads the user fields from the file and leaves the cached list alone. It takes no guard, so the
// caller holds one; attributeDefn() does so for callers outside.
KaFeatureDefn KaLayerStoreFields::GetFeatureDefn()
{
    KaFeatureDefn defn;
    if (!d->isOpen())
        return defn;
    const KaTableResult r = d->tableQuery(QStringLiteral(
        "SELECT name,type,default_value FROM attribute_field WHERE field_deleted = false ORDER BY mapping"));
    if (!r.ok) {
        qDebug() << "[GetFeatureDefn]SQL语句执行错误：" << r.error;
        return defn;
    }
    int index = 0;
    for (const auto& row : r.rows) {
        qint64 type = 0;
        // The result is not checked, so a cell that cannot be read counts as type 0 only as long
        // as toInt64 leaves its output alone on failure.
        KaLayerStoreConnection::toInt64(row.value(1), type);
        KaFieldDefn field(QString::fromUtf8(row.value(0)), fieldTypeFromStored(type, row.value(0)));
        field.setDefaultValue(QString::fromUtf8(row.value(2)));
        // addFeatureDefn() sets the same precision on the fields it appends to the cache, so the
        // cached list and one read from the file agree. Change both together.
        if (field.type() == KaFieldReal)
            field.setPrecision(15);
        field.setOrigin(KaFieldOriginProvider);
        // Counts user fields alone, from 0. fullDefinition() numbers them again behind the system
        // fields.
        field.setOriginIndex(index++);
        defn.addFieldDefn(field);
    }
    return defn;
}

KaFeatureDefn KaLayerStoreFields::userFieldsLocked()
{
    // An empty list means not cached. A layer that has no user fields is therefore read from the
    // file on each call.
    KaFeatureDefn user = d->cachedUserFields();
    if (user.isEmpty()) {
        user = GetFeatureDefn();
        d->setCachedUserFields(user);
    }
    return user;
}

KaFeatureDefn KaLayerStoreFields::mappedUserFieldsLocked()
{
    // Code that needs column names as well as fields comes through here, since the cached field
    // list can be filled while the mapping is not.
    if (!d->columnsMapped)
        updateFieldMapping();
    return userFieldsLocked();
}

KaFeatureDefn KaLayerStoreFields::featureDefnLocked()
{
    return fullDefinition(userFieldsLocked());
}

KaFeatureDefn KaLayerStoreFields::fullDefinition(const KaFeatureDefn& user)
{
    // The system fields hold 0 to 2 and user field i gets 3 + i, so the first user field is 3.
    // deleteFields() relies on that offset. Each field is copied, so the list passed in keeps its
    // own numbers.
    KaFeatureDefn defn;
    defn.addFieldDefn(systemField("ka_label", 0));
    defn.addFieldDefn(systemField("ka_symbol", 1));
    defn.addFieldDefn(systemField("ka_visible", 2, QVariant(qint64(1073741827))));
    for (int i = 0; i < user.count(); ++i) {
        KaFieldDefn field = user.at(i);
        field.setOrigin(KaFieldOriginProvider);
        field.setOriginIndex(3 + i);
        defn.addFieldDefn(field);
    }
    return defn;
}

bool KaLayerStoreFields::GetLayerPropertiesSchema()
{
    // Takes no guard, so the caller must hold one, as cachedProperty() does. propertiesMutex must
    // be free, because it is locked further down.
    if (!d->db || !d->isOpen())
        return false;
    QString ignored;
    d->handler->BeginReadTransaction(ignored);
    // The columns are spelled name_filed, lable_filed and bubble_filed in the table, and the SQL
    // has to use those spellings. The column order here fixes the row.at() numbers below.
    const KaTableResult r = d->tableQuery(QStringLiteral(
        "SELECT name, layer_type, name_filed, lable_filed, bubble_filed, bubble_type, level_min, level_max, "
        "created_time, always_visible, label_visible FROM properties_schema;"));
    bool ok = false;
    if (!r.ok) {
        qDebug() << "[GetLayerPropertiesSchema]SQL语句执行错误：" << r.error;
    } else if (r.rows.size() == 1 && r.rows.at(0).size() == 11) {
        const auto& row = r.rows.at(0);
        // v starts as the fallback and the result of toInt64 is ignored, so this depends on
        // toInt64 not touching v when a cell cannot be read.
        auto intOf = [](const QByteArray& cell, qint64 fallback) {
            qint64 v = fallback;
            KaLayerStoreConnection::toInt64(cell, v);
            return v;
        };
        // Locked only once a complete row is at hand, so other threads see either the old
        // properties or the new ones. After a failed read the cached values stay as they were.
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        d->properties.name = QString::fromUtf8(row.at(0));
        d->properties.layerType = layerTypeFromStored(row.at(1), d->properties.layerType);
        d->properties.nameField = QString::fromUtf8(row.at(2));
        d->properties.labelField = QString::fromUtf8(row.at(3));
        d->properties.bubbleField = QString::fromUtf8(row.at(4));
        d->properties.bubbleType = int(intOf(row.at(5), 0));
        // minLevelMissing() and maxLevelMissing() take -1 as not read yet. The fallbacks differ
        // from it, so an unreadable level does not cause a new read on each call.
        d->properties.minLevel = int(intOf(row.at(6), 0));
        d->properties.maxLevel = int(intOf(row.at(7), 22));
        // The text holds UTC, but fromString() yields local time. setTimeSpec() changes the
        // meaning and not the digits, and toLocalTime() then converts: a stored 08:00:00 becomes
        // 16:00:00 on a machine at UTC+8.
        QDateTime created = QDateTime::fromString(QString::fromUtf8(row.at(8)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        created.setTimeSpec(Qt::UTC);
        d->properties.createdTime = created.isValid() ? created.toLocalTime() : QDateTime();
        d->properties.alwaysVisible = intOf(row.at(9), 1) != 0;
        d->properties.labelVisible = intOf(row.at(10), 1) != 0;
        ok = true;
    }
    // The transaction has only read, so commit and rollback both merely end it.
    if (ok)
        d->handler->CommitTransaction(ignored);
    else
        d->handler->RollbackTransaction(ignored);
    return ok;
}

// ---------------------------------------------------------------------------
// Public operations

bool KaLayerStoreFields::addFeatureDefn(const KaFeatureDefn& defn)
{
    // An empty request fails, whereas a request whose fields are all there already succeeds
    // further down without a write.
    if (!d->isOpen() || defn.isEmpty())
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;

    const KaFeatureDefn current = featureDefnLocked();
    KaFeatureDefn toAdd;
    for (int i = 0; i < defn.count(); ++i) {
        const KaFieldDefn field = defn.at(i);
        // current includes the system fields, so their names count as taken too. Of two fields
        // with one name in defn, the first wins.
        if (!current.contains(field.name()) && !toAdd.contains(field.name()))
            toAdd.addFieldDefn(field);
    }
    if (toAdd.isEmpty())
        return true;

    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[AddFeatureDefn]:开启事务错误：" << error;
        return false;
    }
    const bool ok = addFieldsLocked(toAdd, error);
    if (!ok) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        // addFieldsLocked() may have read mapping numbers of rows that the rollback has just
        // removed, so the mapping is read again.
        updateFieldMapping();
        return false;
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[AddFeatureDefn]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        updateFieldMapping();
        return false;
    }
    // The attribute table has new columns now, so statements prepared before the change are given
    // up.
    d->finalizeStatements();

    // The cache follows the file only after the commit: cached features take
    // the new field list, keeping their values by name.
    KaFeatureDefn user = d->cachedUserFields();
    for (int i = 0; i < toAdd.count(); ++i) {
        KaFieldDefn field = toAdd.at(i);
        field.setOrigin(KaFieldOriginProvider);
        // The count before appending is the next free index: with four user fields cached, the new
        // one gets 4, as a fresh GetFeatureDefn() would number it if its mapping is the highest.
        field.setOriginIndex(user.count());
        if (field.type() == KaFieldReal)
            field.setPrecision(15);
        user.addFieldDefn(field);
    }
    d->setCachedUserFields(user);
    // From 2000 cached features on, the cache is dropped instead of visiting each one.
    if (d->cache->size() >= 2000) {
        d->resetFeatureCache();
    } else {
        // Built before cacheLock is taken, so that a possible read from the file does not keep
        // users of the cache waiting. The exclusive lock then keeps shared readers out while the
        // features change.
        const KaFeatureDefn full = featureDefnLocked();
        std::unique_lock<std::shared_mutex> cacheLocker(d->cacheLock);
        d->cache->forEach([&full](qint64, KaMultiGeometryFeature* feature) { feature->setFeatureDefn(full, false); });
    }
    return true;
}

bool KaLayerStoreFields::deleteFields(const QSet<int>& indexes)
{
    if (!d->isOpen() || indexes.isEmpty())
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const KaFeatureDefn current = featureDefnLocked();
    QStringList names;
    for (int index : indexes) {
        // The indexes are those of featureDefn(), so 4 is the second user field. System fields and
        // numbers out of range are skipped; if nothing is left, the call still returns true.
        if (index >= 3 && index < current.count())
            names.append(current.at(index).name());
    }
    if (d->cache->size() >= 2000)
        d->resetFeatureCache();

    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[DeleteFieldsDefn]:开启事务错误：" << error;
        return false;
    }
    if (!names.isEmpty()) {
        QStringList marks;
        QVector<QVariant> params;
        for (const QString& name : names) {
            marks.append(QStringLiteral("?"));
            params.append(name);
        }
        // Three names give IN (?,?,?). Only the flag changes: the column keeps its values, which
        // is what lets undoDeleteFields() bring the field back complete.
        if (!execBound(d->db,
                       QStringLiteral("UPDATE attribute_field SET field_deleted = true WHERE name IN (%1);")
                           .arg(marks.join(QLatin1Char(','))),
                       params, error)) {
            QString ignored;
            d->handler->RollbackTransaction(ignored);
            return false;
        }
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[DeleteFieldsDefn]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    updateFieldMapping();
    // Storing an empty list marks the cache as unfilled, so the next userFieldsLocked() reads the
    // shortened list from the file.
    d->setCachedUserFields(KaFeatureDefn());
    d->finalizeStatements();
    return true;
}

bool KaLayerStoreFields::undoDeleteFields(const QMap<QString, int>& fields)
{
    if (!d->isOpen())
        return false;
    // fields holds the pairs that filedMapping() returns. They must be fetched before the
    // deletion, because afterwards that method no longer knows the deleted names.
    if (fields.isEmpty())
        return true;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[undoDeleteFields]:开启事务错误：" << error;
        return false;
    }
    if (!markFieldsDeleted(fields, false, error)) {
        qWarning() << "[undoDeleteFields]:执行错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[undoDeleteFields]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        updateFieldMapping();
        return false;
    }
    updateFieldMapping();
    d->setCachedUserFields(KaFeatureDefn());
    d->finalizeStatements();
    return true;
}

bool KaLayerStoreFields::changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show,
                                      const KaFeatureDefn& add)
{
    if (!d->isOpen())
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[ChangeFields]:开启事务错误：" << error;
        return false;
    }
    // The order counts: a field in both maps ends up shown, and the mapping is read inside the
    // transaction, so the loop below already sees the hidden names as gone.
    bool ok = markFieldsDeleted(hide, true, error) && markFieldsDeleted(show, false, error) && updateFieldMapping();
    // A name hidden here may come back as a new field.
    KaFeatureDefn toAdd;
    for (int i = 0; ok && i < add.count(); ++i) {
        if (!d->mappingNumbers.contains(add.at(i).name()) && !toAdd.contains(add.at(i).name()))
            toAdd.addFieldDefn(add.at(i));
    }
    if (ok && !toAdd.isEmpty())
        ok = addFieldsLocked(toAdd, error);
    if (ok)
        ok = d->handler->CommitTransaction(error);
    if (!ok) {
        qWarning() << "[ChangeFields]:执行错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
    }
    // Runs on both paths. After a rollback the mapping read inside the transaction no longer fits
    // the file.
    updateFieldMapping();
    d->setCachedUserFields(KaFeatureDefn());
    d->resetFeatureCache();
    d->finalizeStatements();
    return ok;
}

KaFeatureDefn KaLayerStoreFields::attributeDefn()
{
    KaOperationGuard guard(d);
    if (!guard)
        return KaFeatureDefn();
    // Goes to the file each time and returns user fields only, numbered from 0, unlike
    // featureDefn() with its three system fields in front.
    return GetFeatureDefn();
}

KaFeatureDefn KaLayerStoreFields::featureDefn()
{
    if (!d->isOpen())
        return KaFeatureDefn();
    // Render threads ask this often: a cached field list is answered without
    // the operation mutex, and only an empty one is read from the file.
    const KaFeatureDefn user = d->cachedUserFields();
    if (!user.isEmpty())
        return KaLayerStoreFields::fullDefinition(user);
    KaOperationGuard guard(d);
    if (!guard)
        return KaFeatureDefn();
    return featureDefnLocked();
}

QList<int> KaLayerStoreFields::fieldIndexes()
{
    QList<int> indexes;
    // Counts the system fields too: two user fields give 0 to 4. A closed layer gives an empty
    // list.
    const int count = featureDefn().count();
    for (int i = 0; i < count; ++i)
        indexes.append(i);
    return indexes;
}

QMap<QString, int> KaLayerStoreFields::filedMapping(const QStringList& names)
{
    QMap<QString, int> result;
    KaOperationGuard guard(d);
    if (!guard)
        return result;
    if (d->mappingNumbers.isEmpty())
        updateFieldMapping();
    // Names without a live field are left out, so the result can be shorter than names.
    for (const QString& name : names) {
        auto it = d->mappingNumbers.constFind(name);
        if (it != d->mappingNumbers.cend())
            result.insert(name, it.value());
    }
    return result;
}

QString KaLayerStoreFields::layerName()
{
    if (!d->isOpen())
        return QString();
    {
        // The block releases propertiesMutex before the guard is taken. writeProperty() locks them
        // in the opposite order, so waiting for the guard with this mutex held could deadlock.
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        if (!d->properties.name.isEmpty())
            return d->properties.name;
    }
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT name FROM properties_schema;"));
    if (!r.ok) {
        qDebug() << "[layerName]SQL语句执行错误：" << r.error;
        return QString();
    }
    return r.rows.size() == 1 ? QString::fromUtf8(r.rows.at(0).value(0)) : QString();
}

void KaLayerStoreFields::setLayerName(const QString& name)
{
    KaOperationGuard guard(d);
    if (!guard)
        return;
    // The result is dropped, so a failed write shows only in the log and the cached name stays the
    // old one.
    writeProperty(d, "name", name, "[setLayerName]:Sql执行错误：", // not shown: log tag
                  [&](auto& p) { p.name = name; });
}

QString KaLayerStoreFields::featureNameField()
{
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    {
        // The guard is already held here, which is the same order as in writeProperty(). An empty
        // cached name falls through to the file.
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        if (!d->properties.nameField.isEmpty())
            return d->properties.nameField;
    }
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT name_filed FROM properties_schema;"));
    if (!r.ok) {
        qDebug() << r.error;
        return QString();
    }
    return r.rows.size() == 1 ? QString::fromUtf8(r.rows.at(0).value(0)) : QString();
}

bool KaLayerStoreFields::setFeatureNameField(const QString& name)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // Only names in the cached list of user fields are accepted; the file is not asked.
    if (!d->cachedUserFields().contains(name))
        return false;
    return writeProperty(d, "name_filed", name, nullptr, [&](auto& p) { p.nameField = name; });
}

QString KaLayerStoreFields::labelNameField()
{
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        if (!d->properties.labelField.isEmpty())
            return d->properties.labelField;
    }
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT lable_filed FROM properties_schema;"));
    if (!r.ok) {
        qDebug() << "[labelNameField]SQL语句执行错误：" << r.error;
        return QString();
    }
    return r.rows.size() == 1 ? QString::fromUtf8(r.rows.at(0).value(0)) : QString();
}

bool KaLayerStoreFields::setLabelNameField(const QString& name)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    if (!d->cachedUserFields().contains(name))
        return false;
    return writeProperty(d, "lable_filed", name, "[setLabelNameField]:Sql执行错误：", // not shown: log tag
                         [&](auto& p) { p.labelField = name; });
}

namespace
{
// Reads the properties row when the cached value is marked missing.
template <typename Getter>
auto cachedProperty(KaLayerStoreConnection* d, KaLayerStoreFields& fields, bool missing, Getter get)
{
    // The guard is released before propertiesMutex is taken below, and the read locks that mutex
    // itself. If the guard is refused or the read fails, the getter still gets the cached value as
    // it stands, for a level possibly -1.
    if (missing) {
        KaOperationGuard guard(d);
        if (guard)
            fields.GetLayerPropertiesSchema();
    }
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return get(d->properties);
}

bool minLevelMissing(KaLayerStoreConnection* d)
{
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    // Serves as the mark for the whole row. The two visibility flags have no spare value to say
    // not read yet, and one read fills them along with the levels.
    return d->properties.minLevel == -1;
}

bool maxLevelMissing(KaLayerStoreConnection* d)
{
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return d->properties.maxLevel == -1;
}
}

bool KaLayerStoreFields::isAlwaysVisible()
{
    if (!d->isOpen())
        return true;
    return cachedProperty(d, *this, minLevelMissing(d), [](const auto& p) { return p.alwaysVisible; });
}

void KaLayerStoreFields::setIsAlwaysVisible(bool visible)
{
    KaOperationGuard guard(d);
    if (!guard)
        return;
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        // An unchanged flag costs no write. The lock ends with this block because writeProperty()
        // takes the same mutex again.
        if (d->properties.alwaysVisible == visible)
            return;
    }
    writeProperty(d, "always_visible", visible ? 1 : 0, "[setIsAlwaysVisible]:Sql执行错误：", // not shown: log tag
                  [&](auto& p) { p.alwaysVisible = visible; });
}

bool KaLayerStoreFields::isLabelVisible()
{
    if (!d->isOpen())
        return true;
    return cachedProperty(d, *this, minLevelMissing(d), [](const auto& p) { return p.labelVisible; });
}

void KaLayerStoreFields::setIsLabelVisible(bool visible)
{
    KaOperationGuard guard(d);
    if (!guard)
        return;
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        if (d->properties.labelVisible == visible)
            return;
    }
    writeProperty(d, "label_visible", visible ? 1 : 0, "[setIsLabelVisible]:Sql执行错误：", // not shown: log tag
                  [&](auto& p) { p.labelVisible = visible; });
}

int KaLayerStoreFields::maxLevel()
{
    // A closed layer reports 0 here and 23 from minLevel(), so no level lies between the two
    // bounds.
    if (!d->isOpen())
        return 0;
    return cachedProperty(d, *this, maxLevelMissing(d), [](const auto& p) { return p.maxLevel; });
}

void KaLayerStoreFields::setMaxLevel(int level)
{
    KaOperationGuard guard(d);
    if (!guard)
        return;
    // The level is stored as given, without a range check. -1 must not be passed, since
    // maxLevelMissing() reads it as not loaded.
    writeProperty(d, "level_max", level, nullptr, [&](auto& p) { p.maxLevel = level; });
}

int KaLayerStoreFields::minLevel()
{
    if (!d->isOpen())
        return 23;
    return cachedProperty(d, *this, minLevelMissing(d), [](const auto& p) { return p.minLevel; });
}

void KaLayerStoreFields::setMinLevel(int level)
{
    KaOperationGuard guard(d);
    if (!guard)
        return;
    writeProperty(d, "level_min", level, nullptr, [&](auto& p) { p.minLevel = level; });
}

QDateTime KaLayerStoreFields::createTime()
{
    if (!d->isOpen())
        return QDateTime();
    bool missing = false;
    {
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        // An invalid time is the mark here instead of a level, so a file whose time cannot be
        // parsed is read again on each call.
        missing = !d->properties.createdTime.isValid();
    }
    return cachedProperty(d, *this, missing, [](const auto& p) { return p.createdTime; });
}
