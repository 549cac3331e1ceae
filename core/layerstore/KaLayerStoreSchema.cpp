/*
 * Builds the SQLite/SpatiaLite tables of a layer file and brings existing files up to the current
 * layout. A new file goes through createSchema, which makes the tables in dependency order and
 * then writes the version; an existing file goes through bringUpToDate, which runs the upgrades
 * and then repairs what other programs may have disturbed. The counts, the hidden index and the
 * name index follow one pattern: compare the definition in sqlite_master with the wanted text, and
 * rebuild on a difference. Results are shared through d, as the column names, the storedCounts and
 * hiddenIndex flags and the remembered schema version. Apart from bringUpToDate and keepNameIndex,
 * the methods open no transaction, so their callers decide what is undone together.
 */
#include "KaLayerStoreSchema.h"

#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFields.h"

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaFieldType.h"
#include "KaVersion.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
// SpatiaLite geometry type name and dimension of a layer type.
bool geometryColumnKind(KaWkbTypes::Type layerType, QString& name, int& dimension)
{
    // Two passes: flat types are tried with dimension 2, then the Z and 25D variants with 3.
    // PolygonZ, for example, falls through the first switch and yields POLYGON with 3. When
    // neither matches, the result is false, name is untouched and dimension is left at 3, so
    // callers must test the result first.
    dimension = 2;
    switch (layerType) {
    case KaWkbTypes::Unknown:
    // A layer without one fixed geometry type gets the generic GEOMETRY column, which accepts
    // different kinds of shape in one table. Only the flat forms are mapped this way.
    case KaWkbTypes::GeometryCollection:
        name = QStringLiteral("GEOMETRY");
        return true;
    case KaWkbTypes::Point:
        name = QStringLiteral("POINT");
        return true;
    case KaWkbTypes::LineString:
        name = QStringLiteral("LINESTRING");
        return true;
    case KaWkbTypes::Polygon:
        name = QStringLiteral("POLYGON");
        return true;
    case KaWkbTypes::MultiPoint:
        name = QStringLiteral("MULTIPOINT");
        return true;
    case KaWkbTypes::MultiLineString:
        name = QStringLiteral("MULTILINESTRING");
        return true;
    case KaWkbTypes::MultiPolygon:
        name = QStringLiteral("MULTIPOLYGON");
        return true;
    default:
        break;
    }
    dimension = 3;
    switch (layerType) {
    case KaWkbTypes::PointZ:
    case KaWkbTypes::Point25D:
        name = QStringLiteral("POINT");
        return true;
    case KaWkbTypes::LineStringZ:
    case KaWkbTypes::LineString25D:
        name = QStringLiteral("LINESTRING");
        return true;
    case KaWkbTypes::PolygonZ:
    case KaWkbTypes::Polygon25D:
        name = QStringLiteral("POLYGON");
        return true;
    case KaWkbTypes::MultiPointZ:
    case KaWkbTypes::MultiPoint25D:
        name = QStringLiteral("MULTIPOINT");
        return true;
    case KaWkbTypes::MultiLineStringZ:
    case KaWkbTypes::MultiLineString25D:
        name = QStringLiteral("MULTILINESTRING");
        return true;
    case KaWkbTypes::MultiPolygonZ:
    case KaWkbTypes::MultiPolygon25D:
        name = QStringLiteral("MULTIPOLYGON");
        return true;
    default:
        break;
    }
    return false;
}
}

// The strings are parsed before they are compared, because plain text order would put "1.0.10"
// before "1.0.9".
bool KaLayerStoreSchema::versionLower(const QString& a, const QString& b)
{
    return KaVersion::fromString(a) < KaVersion::fromString(b);
}

// Looks up each field's column in d->columnNames, so updateFieldMapping must have run after the
// last change to attribute_field; both callers see to that. A field of invalid type gets no
// column, while a valid one without a mapped column fails the call before any SQL runs. An
// attribute table that already exists is left as it is.
bool KaLayerStoreSchema::createAttributeTable(const KaFeatureDefn& fields)
{
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS attribute(fid INTEGER PRIMARY KEY NOT NULL");
    for (int i = 0; i < fields.count(); ++i) {
        const KaFieldDefn field = fields.at(i);
        const KaFieldType type = field.type();
        if (type == KaFieldInvalid)
            continue;
        const QString column = d->columnNames.value(field.name());
        if (column.isEmpty())
            return false;
        // The default is joined straight to the type, so any space between them has to come from
        // kaColumnDefault. The three-argument arg() fills all places in one pass, so a percent
        // sign inside a name or default is not taken for a placeholder.
        sql += QStringLiteral(", %1 %2%3")
                   .arg(kaQuotedIdentifier(column), kaSqlTypeOf(type), kaColumnDefault(field.defaultValue(), type));
    }
    sql += QStringLiteral(");");
    QString error;
    return d->handler->ExecuteSql(sql, error);
}

// The order matters: the name index is worked out from the field and properties rows, and the
// counts need the feature table. A false return leaves the tables made so far in place unless the
// caller rolls back.
bool KaLayerStoreSchema::createSchema(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& p)
{
    if (!createFeatureTable(p.kind()) || !createFieldTables(p.fields) || !createPropertiesTable(p)
        || !createStyleTables())
        return false;
    // createTreeTables must come first, because the index check recognises a mixed layer by its
    // index_data table. The other way round it would find no such table, want no index and report
    // success without making one.
    if (p.isMixed() && (!createTreeTables() || !ensureNameIndex()))
        return false;
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS config(version TEXT PRIMARY KEY NOT NULL);")))
        return false;
    if (!ensureStoredCounts())
        return false;
    // The flags are set only once what they promise exists. For a mixed layer createTreeTables has
    // already made the hidden index, as its last step.
    d->storedCounts = true;
    d->hiddenIndex = p.isMixed();
    // With the config table still empty this only inserts the current version; no upgrade step
    // runs on a new file.
    return checkAndUpgradeVersion();
}

bool KaLayerStoreSchema::createFeatureTable(KaWkbTypes::Type layerType)
{
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };

    // AUTOINCREMENT keeps SQLite from giving a removed row's fid to a later feature. Because
    // deleted defaults to false, a row inserted without it counts as live for the count triggers.
    if (!exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS feature(fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "status INTEGER DEFAULT 1073741827, created_time TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
            "modified_time TIMESTAMP DEFAULT CURRENT_TIMESTAMP, attachments TEXT, type INTEGER NOT NULL, "
            "deleted BOOLEAN DEFAULT FALSE, style_id INTEGER, label_id INTEGER);")))
        return false;

    // SpatiaLite answers a refused geometry column with 0, not with an error.
    QString typeName;
    int dimension = 0;
    if (!geometryColumnKind(layerType, typeName, dimension)) {
        qWarning() << "[InitKaLayerDbOnCreate]:不支持的图层类型：" << int(layerType);
        return false;
    }
    // A PolygonZ layer runs AddGeometryColumn('feature', 'geom', 4326, 'POLYGON', 3), where 4326
    // is the EPSG code of WGS 84. SpatiaLite adds the column and registers it in geometry_columns,
    // so a plain column in the CREATE TABLE above would not do.
    if (d->singleInt(
            QStringLiteral("SELECT AddGeometryColumn('feature', 'geom', 4326, '%1', %2)").arg(typeName).arg(dimension),
            0, nullptr)
        != 1)
        return false;
    // Has to follow AddGeometryColumn, since SpatiaLite indexes only registered geometry columns.
    // The call also creates the triggers that keep the index in step with later writes.
    if (d->singleInt(QStringLiteral("SELECT CreateSpatialIndex('feature', 'geom')"), 0, nullptr) != 1)
        return false;
    return true;
}

// Stores one attribute_field row per field and lets SQLite number them through the mapping key. In
// a new file the rows get 1, 2, 3 in field order, so the third field belongs to column field_3.
// Data columns are thereby independent of the names the user sees.
bool KaLayerStoreSchema::createFieldTables(const KaFeatureDefn& fields)
{
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };

    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS attribute_field( name TEXT NOT NULL, type INTEGER NOT NULL, "
                             "default_value TEXT, mapping INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                             "field_deleted BOOLEAN DEFAULT FALSE);")))
        return false;

    if (fields.count() > 0) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql("INSERT INTO attribute_field (name, type, default_value) VALUES (?, ?, ?);");
        if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
            // A failed prepare leaves stmt null, and sqlite3_finalize does nothing with a null
            // statement.
            sqlite3_finalize(stmt);
            return false;
        }
        bool ok = true;
        for (int i = 0; i < fields.count() && ok; ++i) {
            const KaFieldDefn field = fields.at(i);
            const QByteArray name = field.name().toUtf8();
            const QByteArray def = field.defaultValue().toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes. The statement keeps its bindings after
            // sqlite3_reset, while name and def end with this pass of the loop.
            sqlite3_bind_text(stmt, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, int(field.type()));
            sqlite3_bind_text(stmt, 3, def.constData(), def.size(), SQLITE_TRANSIENT);
            ok = sqlite3_step(stmt) == SQLITE_DONE;
            // Without the reset the next pass could not bind again: SQLite refuses to bind to a
            // statement that has been stepped and not reset.
            sqlite3_reset(stmt);
        }
        // Runs for success and failure alike before ok is looked at, so the statement is not
        // leaked.
        sqlite3_finalize(stmt);
        if (!ok)
            return false;
    }
    // Must stay between the inserts and createAttributeTable: the mapping numbers exist only after
    // the inserts, and the table's columns are named from them.
    m_fields.updateFieldMapping();
    return createAttributeTable(fields);
}

// Adds a row on every call, even when the table already exists, so it belongs to creation only.
// nameIndexColumn relies on there being a single row: a second one with the same name field would
// make its join return two rows, and it would then report no column.
bool KaLayerStoreSchema::createPropertiesTable(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& p)
{
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };

    // The spellings name_filed, lable_filed and bubble_filed are the column names stored in the
    // files, and the queries use them as they stand. Changing them here alone would break the
    // insert below and nameIndexColumn.
    if (!exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS properties_schema( name TEXT NOT NULL, layer_type INTEGER NOT NULL, "
            "name_filed TEXT, lable_filed TEXT, bubble_filed TEXT, bubble_type INTEGER, level_min INTEGER, "
            "level_max INTEGER, created_time DATETIME DEFAULT CURRENT_TIMESTAMP, "
            "always_visible BOOLEAN DEFAULT TRUE, label_visible BOOLEAN DEFAULT TRUE);")))
        return false;
    sqlite3_stmt* stmt = nullptr;
    // created_time and label_visible are left out on purpose of the list, so a new row takes their
    // defaults: the current time and TRUE.
    const QByteArray sql("INSERT INTO properties_schema (name, layer_type, name_filed, lable_filed, bubble_filed, "
                         "bubble_type, level_min, level_max, always_visible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
        qWarning() << "prepare failed:" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        return false;
    }
    const QByteArray name = p.name.toUtf8();
    const QByteArray nameField = p.nameField.toUtf8();
    const QByteArray labelField = p.labelField.toUtf8();
    const QByteArray bubbleField = p.bubbleField.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, p.layerType);
    sqlite3_bind_text(stmt, 3, nameField.constData(), nameField.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, labelField.constData(), labelField.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, bubbleField.constData(), bubbleField.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 6, p.bubbleType);
    sqlite3_bind_int(stmt, 7, p.minLevel);
    sqlite3_bind_int(stmt, 8, p.maxLevel);
    sqlite3_bind_int(stmt, 9, p.alwaysVisible ? 1 : 0);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    // The message is read before sqlite3_finalize, while the failed step is still the connection's
    // latest call.
    if (!ok)
        qWarning() << "exec failed:" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    return ok;
}

bool KaLayerStoreSchema::createStyleTables()
{
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };

    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS style(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                             "style_md5 TEXT NOT NULL, sld TEXT NOT NULL);")))
        return false;
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS label(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                             "label_md5 TEXT NOT NULL, json TEXT NOT NULL);")))
        return false;
    return true;
}

// ensureHiddenIndex comes last because it returns false while index_data does not exist.
bool KaLayerStoreSchema::createTreeTables()
{
    QString error;
    auto exec = [this, &error](const QString& sql) { return d->handler->ExecuteSql(sql, error); };

    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS folder_extent(fid INTEGER PRIMARY KEY NOT NULL, name TEXT);")))
        return false;
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS index_data(fid INTEGER PRIMARY KEY NOT NULL, "
                             "index_id INTEGER NOT NULL, parent_fid INTEGER NOT NULL DEFAULT -1);")))
        return false;
    // With parent_fid first and index_id second, the children of one parent are found together and
    // already in index_id order, so no separate sort is needed.
    if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_index_data_parent ON index_data(parent_fid, index_id);")))
        return false;
    return ensureHiddenIndex();
}

namespace
{
// The live features of each row type, kept by triggers in the file itself: any
// program writing the file keeps them right, and counting never scans the
// feature table. Written as plain SQL every SQLite reads. Inside a trigger
// SQLite puts the outer statement's conflict clause (another program's
// INSERT OR REPLACE, OR FAIL) in place of the trigger's own, so no statement
// here can meet a conflict: a missing row is added only when it is missing.
const char* const kCountTriggerNames[] = {"ka_count_insert", "ka_count_update", "ka_count_delete"};
// Kept in the same order as kCountTriggerNames, because hasStoredCounts pairs them by position. It
// also compares the text exactly, so even a changed space makes existing files drop, recount and
// recreate their triggers. Changing a live feature from type 1 to type 2 takes one off row 1, adds
// row 2 with 0 if missing, then adds one to it. Marking it deleted runs only the subtraction. IS
// NOT also compares NULLs, and a NULL deleted counts as not live.
const char* const kCountTriggers[] = {
    "CREATE TRIGGER ka_count_insert AFTER INSERT ON feature WHEN NEW.deleted = 0 BEGIN "
    "INSERT INTO feature_count(type, live) SELECT NEW.type, 0 "
    "WHERE NOT EXISTS (SELECT 1 FROM feature_count WHERE type = NEW.type); "
    "UPDATE feature_count SET live = live + 1 WHERE type = NEW.type; END",
    "CREATE TRIGGER ka_count_update AFTER UPDATE OF deleted, type ON feature "
    "WHEN (OLD.deleted = 0) IS NOT (NEW.deleted = 0) OR OLD.type IS NOT NEW.type BEGIN "
    "UPDATE feature_count SET live = live - 1 WHERE type = OLD.type AND OLD.deleted = 0; "
    "INSERT INTO feature_count(type, live) SELECT NEW.type, 0 "
    "WHERE NEW.deleted = 0 AND NOT EXISTS (SELECT 1 FROM feature_count WHERE type = NEW.type); "
    "UPDATE feature_count SET live = live + 1 WHERE type = NEW.type AND NEW.deleted = 0; END",
    "CREATE TRIGGER ka_count_delete AFTER DELETE ON feature WHEN OLD.deleted = 0 BEGIN "
    "UPDATE feature_count SET live = live - 1 WHERE type = OLD.type; END",
};
// Needs an empty feature_count, since type is its primary key; callers recreate or clear the table
// first. Three features of types 1, 1 and 2, with one of type 1 deleted, give the rows (1, 1) and
// (2, 1). A type without live features gets no row.
const char* const kRecountSql = "INSERT INTO feature_count(type, live) SELECT type, COUNT(*) FROM feature "
                                "WHERE deleted = 0 GROUP BY type;";
}

bool KaLayerStoreSchema::hasStoredCounts()
{
    // The triggers of earlier versions, or another program's, are not these.
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE (type = 'table' AND name = 'feature_count') "
                       "OR (type = 'trigger' AND tbl_name = 'feature' AND name IN ('ka_count_insert', "
                       "'ka_count_update', 'ka_count_delete'));"));
    // Four is the table plus its three triggers. A trigger of the right name on another table is
    // filtered out by tbl_name and so counts as missing.
    if (!r.ok || r.rows.size() != 4)
        return false;
    for (const auto& row : r.rows) {
        // For the table its presence is enough; only the trigger texts are compared.
        if (row.value(0) == "table")
            continue;
        for (int i = 0; i < 3; ++i)
            if (row.value(1) == kCountTriggerNames[i] && row.value(2) != kCountTriggers[i])
                return false;
    }
    return true;
}

// Writes nothing when all is in place. Otherwise it takes several statements, so it should run
// inside a transaction, as bringUpToDate does: a stop halfway would leave counts without the
// triggers that maintain them.
bool KaLayerStoreSchema::ensureStoredCounts()
{
    if (hasStoredCounts())
        return true;
    // Missing, incomplete (another program dropped a trigger) or of an earlier
    // version: counted once afresh, then kept by the triggers.
    QString error;
    auto exec = [this, &error](const QString& sql) {
        if (d->handler->ExecuteSql(sql, error))
            return true;
        qWarning() << "[count]:要素计数表创建错误：" << error;
        return false;
    };
    // IF EXISTS copes with an incomplete set. The triggers must go because the CREATE TRIGGER
    // statements further down fail on a name already in use.
    for (const char* name : kCountTriggerNames)
        if (!exec(QStringLiteral("DROP TRIGGER IF EXISTS %1;").arg(QLatin1String(name))))
            return false;
    if (!exec(QStringLiteral("DROP TABLE IF EXISTS feature_count;"))
        || !exec(
            QStringLiteral("CREATE TABLE feature_count(type INTEGER PRIMARY KEY NOT NULL, live INTEGER NOT NULL);"))
        || !exec(QString::fromLatin1(kRecountSql)))
        return false;
    for (const char* sql : kCountTriggers)
        if (!exec(QString::fromLatin1(sql)))
            return false;
    return true;
}

// Unlike normal counting this reads the feature rows, so it costs a pass over the table. Stored
// rows (1, 3) and (2, 0) match a feature table with three live rows of type 1 only. A negative
// count is not left out and so shows up as a difference.
bool KaLayerStoreSchema::storedCountsMatchRows()
{
    // Zero counts are left out on both sides: a type whose last feature went
    // keeps its row with 0.
    const KaTableResult stored =
        d->tableQuery(QStringLiteral("SELECT type, live FROM feature_count WHERE live != 0 ORDER BY type;"));
    const KaTableResult rows = d->tableQuery(
        QStringLiteral("SELECT type, COUNT(*) FROM feature WHERE deleted = 0 GROUP BY type ORDER BY type;"));
    // Both queries sort by type, which lets the row lists be compared directly. A failed query
    // counts as no match, and bringUpToDate then tries a recount.
    return stored.ok && rows.ok && stored.rows == rows.rows;
}

// Clears the rows rather than dropping the table, so the triggers and the schema stay as they are.
// The delete and the refill belong in one transaction; between them the counts are empty.
bool KaLayerStoreSchema::recountStoredCounts()
{
    qWarning().noquote() << QStringLiteral("[count]: the feature counts of %1 did not match its rows "
                                           "(changed by another program); counted anew")
                                .arg(d->path);
    QString error;
    if (d->handler->ExecuteSql(QStringLiteral("DELETE FROM feature_count;"), error)
        && d->handler->ExecuteSql(QString::fromLatin1(kRecountSql), error))
        return true;
    qWarning() << "[count]:要素重新计数错误：" << error;
    return false;
}

bool KaLayerStoreSchema::ensureSpatialIndex()
{
    // The sum is 5 for a whole index: 1 for the enabled flag in geometry_columns, and 4 for the
    // index table and its insert, update and delete triggers. With one trigger dropped it is 4,
    // and the index is rebuilt.
    const qint64 whole = d->singleInt(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM geometry_columns WHERE f_table_name = 'feature' AND "
                       "f_geometry_column = 'geom' "
                       "AND spatial_index_enabled = 1) + (SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                       "('idx_feature_geom', 'gii_feature_geom', 'giu_feature_geom', 'gid_feature_geom'));"),
        -1, nullptr);
    if (whole == 5)
        return true;
    // Negative means the query itself failed. Nothing is known about the index then, so nothing is
    // dropped.
    if (whole < 0)
        return false;
    qWarning().noquote() << QStringLiteral(
                                "[spatial index]: the spatial index of %1 was disabled or removed by another "
                                "program; it is built anew")
                                .arg(d->path);
    // Whatever is left of it goes first: SpatiaLite builds the table, its
    // triggers and its rows from the feature table in one call.
    QString error;
    // The answer is ignored because the index may already be disabled. The call is still needed:
    // CreateSpatialIndex refuses a column whose flag is on, and disabling alone leaves the
    // idx_feature_geom table, hence the drop that follows.
    d->singleInt(QStringLiteral("SELECT DisableSpatialIndex('feature', 'geom');"), 0, nullptr);
    if (!d->handler->ExecuteSql(QStringLiteral("DROP TABLE IF EXISTS idx_feature_geom;"), error)
        || d->singleInt(QStringLiteral("SELECT CreateSpatialIndex('feature', 'geom');"), 0, nullptr) != 1) {
        qWarning() << "[spatial index]:空间索引重建错误：" << error << kaSqliteError(d->db);
        return false;
    }
    return true;
}

void KaLayerStoreSchema::keepSpatialIndex()
{
    const QString cookie = QStringLiteral("PRAGMA schema_version;");
    const qint64 before = d->singleInt(cookie, -1, nullptr);
    // The test for before >= 0 keeps a failed read, -1, from matching the -1 that bringUpToDate
    // stores to force a check.
    if (before >= 0 && before == d->spatialIndexSchema)
        return;
    ensureSpatialIndex();
    // Read again because a rebuild changes the number itself; keeping the earlier value would
    // cause another check next time. It is stored whatever ensureSpatialIndex returned.
    d->spatialIndexSchema = d->singleInt(cookie, -1, nullptr);
}

// Returns false for a layer without index_data, unlike ensureNameIndex, which reports success
// there. The result feeds d->hiddenIndex, which must stay false when there is no such index.
bool KaLayerStoreSchema::ensureHiddenIndex()
{
    // Only mixed layers have d->folders whose check boxes it serves.
    if (d->singleInt(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_data';"),
                     0, nullptr)
        != 1)
        return false;
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ka_feature_hidden';"));
    if (!r.ok)
        return false;
    // Compared byte for byte with the text SQLite kept, so editing kKaHiddenIndexSql makes
    // existing files rebuild the index when they are next checked.
    const QByteArray wanted(kKaHiddenIndexSql);
    if (r.rows.size() == 1 && r.rows.at(0).value(0) == wanted)
        return true;
    // Missing, or another program's index under that name: made afresh.
    QString error;
    if (!d->handler->ExecuteSql(QStringLiteral("DROP INDEX IF EXISTS ka_feature_hidden;"), error)
        || !d->handler->ExecuteSql(QString::fromLatin1(wanted), error)) {
        qWarning() << "[hidden index]:" << error;
        return false;
    }
    return true;
}

QString KaLayerStoreSchema::nameIndexColumn()
{
    // Read from the file itself: this runs before the store has read its
    // properties, and under the operation mutex the fields' own calls take.
    const KaTableResult r = d->tableQuery(
        QStringLiteral("SELECT f.mapping FROM properties_schema p JOIN attribute_field f ON f.name = p.name_filed "
                       "WHERE NOT f.field_deleted AND f.type = %1;")
            .arg(int(KaFieldString)));
    // Anything but exactly one row means no column: no name field is set, it is deleted or not a
    // string field, or two live fields share its name.
    qint64 mapping = 0;
    if (!r.ok || r.rows.size() != 1 || !KaLayerStoreConnection::toInt64(r.rows.at(0).value(0), mapping))
        return QString();
    // Follows the column naming of the attribute table: a name field with mapping 3 lives in
    // field_3.
    return QStringLiteral("field_%1").arg(mapping);
}

// Gives two answers: the result says whether the file already is as it should be, and wanted holds
// the SQL of the index to have, empty when there should be none. ensureNameIndex acts on both.
bool KaLayerStoreSchema::hasWantedNameIndex(QByteArray& wanted)
{
    wanted.clear();
    // Only mixed layers show their features in the tree.
    if (d->singleInt(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_data';"),
                     0, nullptr)
        != 1)
        return true;
    const QString column = nameIndexColumn();
    if (!column.isEmpty())
        wanted = kaNameIndexSql(column).toUtf8();
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = '%1';")
                          .arg(QLatin1String(kKaNameIndex)));
    // A missing index counts as empty text. No name column and no index therefore match, while an
    // index left over after the name field went does not, and gets dropped.
    return r.ok && (r.rows.isEmpty() ? QByteArray() : r.rows.at(0).value(0)) == wanted;
}

bool KaLayerStoreSchema::ensureNameIndex()
{
    QByteArray wanted;
    if (hasWantedNameIndex(wanted))
        return true;
    // Missing, on another column (the name field changed), or another
    // program's index under that name: made afresh.
    QString error;
    // With wanted empty only the drop runs.
    if (!d->handler->ExecuteSql(QStringLiteral("DROP INDEX IF EXISTS %1;").arg(QLatin1String(kKaNameIndex)), error)
        || (!wanted.isEmpty() && !d->handler->ExecuteSql(QString::fromUtf8(wanted), error))) {
        qWarning() << "[name index]:" << error;
        return false;
    }
    return true;
}

void KaLayerStoreSchema::keepNameIndex()
{
    // Looked at first, so that opening a file that has it takes no write lock.
    QByteArray wanted;
    if (hasWantedNameIndex(wanted))
        return;
    QString ignored;
    if (!d->handler->BeginTransaction(ignored))
        return;
    // ensureNameIndex repeats the check inside the transaction, so it acts on the file as it is
    // now and not as it was before the transaction began. A failed commit is rolled back too, so
    // no transaction stays open.
    if (!ensureNameIndex() || !d->handler->CommitTransaction(ignored))
        d->handler->RollbackTransaction(ignored);
}

// An empty string stands for a failed query as well as for no row or more than one, and the caller
// cannot tell them apart.
QString KaLayerStoreSchema::readVersion()
{
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT version FROM config;"));
    if (!r.ok) {
        qDebug() << "[GetVersion]SQL语句执行错误：" << r.error;
        return QString();
    }
    if (r.rows.size() != 1 || r.rows.at(0).isEmpty())
        return QString();
    return QString::fromUtf8(r.rows.at(0).at(0));
}

// Runs the steps in rising order, each decided by the version read at the start: a 1.0.1 file
// skips the first step and runs the next two. A file of the current or a newer version is left
// alone. A new step needs its own line here and a higher kCurrentVersion, or the early return
// skips it.
bool KaLayerStoreSchema::checkAndUpgradeVersion()
{
    QString error;
    const QString version = readVersion();
    // A file without a version row is marked as current without running the steps. If the config
    // table itself is missing, the insert fails and so does the call.
    if (version.isEmpty())
        return d->handler->ExecuteSql(
            QStringLiteral("INSERT INTO config (version) VALUES ('%1');").arg(QLatin1String(kCurrentVersion)), error);
    if (!versionLower(version, QLatin1String(kCurrentVersion)))
        return true;
    if (versionLower(version, QStringLiteral("1.0.1")) && !upgradeTo101())
        return false;
    if (versionLower(version, QStringLiteral("1.0.2")) && !upgradeTo102())
        return false;
    if (versionLower(version, QStringLiteral("1.0.3")) && !upgradeTo103())
        return false;
    // Written last, so a failed step leaves the old version in place and the upgrade is tried
    // again at the next opening.
    return d->handler->ExecuteSql(
        QStringLiteral("UPDATE config SET version = '%1';").arg(QLatin1String(kCurrentVersion)), error);
}

bool KaLayerStoreSchema::columnExists(const QString& table, const QString& column)
{
    const KaTableResult r = d->tableQuery(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(%1) WHERE name = %2;")
                                              .arg(kaQuotedText(table), kaQuotedText(column)));
    if (!r.ok) {
        qDebug() << r.error;
        return false;
    }
    qint64 count = 0;
    return r.rows.size() == 1 && !r.rows.at(0).isEmpty() && KaLayerStoreConnection::toInt64(r.rows.at(0).at(0), count)
           && count == 1;
}

// An empty list means a failed query or an unknown table. upgradeTo103 then stops at its first
// field instead of copying nothing.
QStringList KaLayerStoreSchema::tableColumns(const QString& table)
{
    QStringList columns;
    const KaTableResult r =
        d->tableQuery(QStringLiteral("SELECT name FROM pragma_table_info(%1);").arg(kaQuotedText(table)));
    if (!r.ok) {
        qDebug() << r.error;
        return columns;
    }
    for (const auto& row : r.rows)
        columns.append(QString::fromUtf8(row.value(0)));
    return columns;
}

bool KaLayerStoreSchema::upgradeTo101()
{
    // Each upgrade step first looks at the real columns, so running it on a file that already has
    // them does no harm.
    if (columnExists(QStringLiteral("properties_schema"), QStringLiteral("created_time")))
        return true;
    QString error;
    // Added without a default because SQLite does not allow CURRENT_TIMESTAMP as the default of a
    // column added by ALTER TABLE. The existing row is filled separately below.
    if (!d->handler->ExecuteSql(QStringLiteral("ALTER TABLE properties_schema ADD COLUMN created_time DATETIME ;"),
                                error))
        return false;
    // Not every file system records a birth time; the current time then takes its place.
    QDateTime created = QFileInfo(d->path).birthTime();
    if (!created.isValid())
        created = QDateTime::currentDateTime();
    // UTC in this format matches what CURRENT_TIMESTAMP writes in new files. A file born at 14:30
    // in a UTC+8 zone gets 06:30.
    const QString text = created.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return d->handler->ExecuteSql(
        QStringLiteral("UPDATE properties_schema SET created_time = datetime('%1');").arg(text), error);
}

// The two columns are checked one by one, so a file that has only one gets just the other. A
// constant default is allowed here, and existing rows read as TRUE at once.
bool KaLayerStoreSchema::upgradeTo102()
{
    QString error;
    if (!columnExists(QStringLiteral("properties_schema"), QStringLiteral("always_visible"))
        && !d->handler->ExecuteSql(
            QStringLiteral("ALTER TABLE properties_schema ADD COLUMN always_visible BOOLEAN DEFAULT TRUE;"), error))
        return false;
    if (!columnExists(QStringLiteral("properties_schema"), QStringLiteral("label_visible"))
        && !d->handler->ExecuteSql(
            QStringLiteral("ALTER TABLE properties_schema ADD COLUMN label_visible BOOLEAN DEFAULT TRUE;"), error))
        return false;
    return true;
}

// Moves the data from columns named after the fields to columns named by mapping number. The old
// tables are renamed to free their names, the new ones are created and the rows copied over. It
// needs the caller's transaction, since a stop halfway leaves the data under the renamed tables.
bool KaLayerStoreSchema::upgradeTo103()
{
    // Either column shows that the table already has a newer layout, and converting it again would
    // lose the existing mapping numbers.
    if (columnExists(QStringLiteral("attribute_field"), QStringLiteral("deleted"))
        || columnExists(QStringLiteral("attribute_field"), QStringLiteral("mapping")))
        return true;
    QString error;
    auto exec = [this, &error](const QString& sql) {
        if (d->handler->ExecuteSql(sql, error))
            return true;
        qWarning() << "[upgradeTo103]:Sql执行错误：" << error;
        return false;
    };
    if (!exec(QStringLiteral("ALTER TABLE attribute_field RENAME TO _attribute_field_old_1_0_2;")))
        return false;
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS attribute_field( name TEXT NOT NULL, type INTEGER NOT NULL, "
                             "default_value TEXT, mapping INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                             "field_deleted BOOLEAN DEFAULT FALSE);")))
        return false;
    // mapping is left out, so each copied field receives its number here.
    if (!exec(QStringLiteral("INSERT INTO attribute_field (name, type, default_value) "
                             "SELECT name, type, default_value FROM _attribute_field_old_1_0_2;")))
        return false;
    if (!exec(QStringLiteral("ALTER TABLE attribute RENAME TO _attribute_old_1_0_2;")))
        return false;
    // The new numbers must be in d->columnNames before createAttributeTable looks them up, and the
    // copy below uses the same map.
    m_fields.updateFieldMapping();
    if (!createAttributeTable(m_fields.GetFeatureDefn()))
        return false;

    // The old columns are named by the field names the file holds. Each name
    // is checked against the old table's real columns and quoted, so a name
    // read from the file stays a name whatever characters it holds.
    const QStringList oldColumns = tableColumns(QStringLiteral("_attribute_old_1_0_2"));
    QStringList target{QStringLiteral("\"fid\"")};
    QStringList source{QStringLiteral("\"fid\"")};
    // The key is the field name, which is also the old column, and the value is the new column. A
    // field "height" now held in field_2 adds "field_2" to target and "height" to source. Both
    // lists grow together, since the INSERT pairs them by position.
    for (auto it = d->columnNames.cbegin(); it != d->columnNames.cend(); ++it) {
        if (!oldColumns.contains(it.key())) {
            qWarning() << "[upgradeTo103]:字段列不存在：" << it.key();
            return false;
        }
        target.append(kaQuotedIdentifier(it.value()));
        source.append(kaQuotedIdentifier(it.key()));
    }
    // Both lists go into one arg() call, because chained calls would replace a "%2" that happens
    // to be part of a field name.
    return exec(QStringLiteral("INSERT INTO attribute (%1) SELECT %2 FROM _attribute_old_1_0_2;")
                    .arg(target.join(QLatin1Char(',')), source.join(QLatin1Char(','))));
}

// Uses separate transactions, so a failure in one part, such as the spatial index, does not undo
// the others. Nothing is returned; callers learn the outcome from the flags in d. The upgrade
// comes first because later parts read columns that it adds.
void KaLayerStoreSchema::bringUpToDate()
{
    QString ignored;
    if (d->handler->BeginTransaction(ignored)) {
        const bool upgraded = checkAndUpgradeVersion();
        // Older files lack the index the tree reads children by.
        const bool indexed =
            !upgraded || !columnExists(QStringLiteral("index_data"), QStringLiteral("parent_fid"))
            || d->handler->ExecuteSql(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_index_data_parent "
                                                     "ON index_data(parent_fid, index_id);"),
                                      ignored);
        // A failed upgrade leaves indexed true without touching the index, and is caught here by
        // upgraded. A layer without index_data also passes, as it needs no such index.
        if (!upgraded || !indexed || !d->handler->CommitTransaction(ignored))
            d->handler->RollbackTransaction(ignored);
    }
    // Files from before the stored counts, or left without a trigger by another
    // program, get them now; one that cannot be written is counted by scans.
    // Another program's write may also have moved the counts off the rows
    // (a row replaced in place, a trigger dropped for a while): they are
    // checked against the rows and counted anew when they differ.
    if (d->handler->BeginTransaction(ignored)) {
        // The commit is the last link of the chain, so the flag becomes true only when the counts
        // are right and also written to the file.
        d->storedCounts = ensureStoredCounts() && (storedCountsMatchRows() || recountStoredCounts())
                          && d->handler->CommitTransaction(ignored);
        if (!d->storedCounts)
            d->handler->RollbackTransaction(ignored);
    }
    // No valid schema_version is negative, so this makes the next keepSpatialIndex look at the
    // index itself.
    d->spatialIndexSchema = -1;
    if (d->handler->BeginTransaction(ignored)) {
        keepSpatialIndex();
        if (!d->handler->CommitTransaction(ignored)) {
            d->handler->RollbackTransaction(ignored);
            // The number remembered by keepSpatialIndex may belong to a rebuild that was just
            // undone, so it is forgotten and the index is checked again next time.
            d->spatialIndexSchema = -1;
        }
    }
    d->hiddenIndex = false;
    if (d->handler->BeginTransaction(ignored)) {
        // For a layer that is not mixed, ensureHiddenIndex returns false before changing anything,
        // and the rollback merely ends the transaction.
        d->hiddenIndex = ensureHiddenIndex() && d->handler->CommitTransaction(ignored);
        if (!d->hiddenIndex)
            d->handler->RollbackTransaction(ignored);
    }
    // Called outside the blocks above because it begins its own transaction. It must follow the
    // upgrade, since nameIndexColumn reads mapping and field_deleted, which older files get only
    // in upgradeTo103.
    keepNameIndex();
}
