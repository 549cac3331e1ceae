/*
 * Stores one vector layer in a SpatiaLite file: its properties in a single row, its geometries in
 * the feature table and its values in the attribute table, joined by fid. A copy of the properties
 * and live fields is kept in memory and follows the file after successful writes. Either open() or
 * initKaLayerDbOnCreate() must succeed before the other calls do anything useful. Deleting a field
 * or feature only sets a mark, which is what makes the undo calls possible. Reads go through
 * buildSelect() and readFeature(), which agree on the order of columns.
 */
#include "KaLayerDb.h"

#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaSpatialiteHandler.h"
#include "KaSpatialReference.h"
#include "KaStoredFieldType.h"
#include "KaStoredWkbType.h"
#include "KaWkbTypes.h"

#include <QDateTime>
#include <QFile>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
const char* const kFormatVersion = "1.0.3";
// Matches what strftime('%Y-%m-%d %H:%M:%f') writes in the table defaults, three decimals
// included, so times set by SQLite and by this code parse alike.
const char* const kDateTimeForm = "yyyy-MM-dd HH:mm:ss.zzz";
// The status column default in createFeatureTable() repeats this number as text, so a change has
// to be made in both places.
const qint64 kDefaultStatus = 0x40000003;
const int kFieldBatch = 500;

// The column is named after the field's row id in attribute_field, which the definition carries as
// its user type name. Id 7 gives "field_7" whatever the user calls the field, so odd or repeated
// names never reach the table's columns. A definition that did not come from the file has no such
// id, and a text that is no number turns into 0.
QString columnOf(const KaFieldDefn& field)
{
    return QStringLiteral("\"field_%1\"").arg(field.userTypeName().toLongLong());
}

// Doubles each single quote, so it's becomes 'it''s'. It serves the DEFAULT clause, where SQLite
// takes no bound parameter.
QString sqlText(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// These are only declared types, from which SQLite derives a column affinity. The dates bound as
// text in the "yyyy-MM-dd HH:mm:ss.zzz" form do not look like numbers, so they stay text. Types
// without a case of their own are kept as TEXT.
QString sqlTypeOf(int type)
{
    switch (type) {
    case KaFieldInteger:
    case KaFieldInteger64:
        return QStringLiteral("INTEGER");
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

// Geometry column of a layer type: SpatiaLite type name and dimension.
void geometryColumnOf(int layerType, QString* name, int* dimension)
{
    static const char* const names[] = {"POINT",      "LINESTRING",      "POLYGON",
                                        "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON"};
    const auto type = static_cast<KaWkbTypes::Type>(layerType);
    const bool flat = type >= KaWkbTypes::Point && type <= KaWkbTypes::MultiPolygon;
    // Both families of types with a Z value count as three-dimensional. A LineStringZ flattens to
    // LineString, one place after Point, and so yields LINESTRING with dimension 3. A type outside
    // the three ranges, such as a geometry collection, gets the general GEOMETRY column with
    // dimension 2.
    const bool z = (type >= KaWkbTypes::PointZ && type <= KaWkbTypes::MultiPolygonZ)
                   || (type >= KaWkbTypes::Point25D && type <= KaWkbTypes::MultiPolygon25D);
    *dimension = z ? 3 : 2;
    // The names are in the order of the flat types, from Point.
    *name = flat || z ? QString::fromLatin1(names[KaWkbTypes::flatType(type) - KaWkbTypes::Point])
                      : QStringLiteral("GEOMETRY");
}

// A returned row counts as success too, since the callers care only that the statement ran.
bool stepDone(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}
}

KaLayerDb::KaLayerDb(const QString& path)
    : m_path(path)
    , m_srs(new KaSpatialReference())
{
    // The same reference system as the 4326 given to GeomFromWkb() and AddGeometryColumn();
    // readFeature() assigns it to the geometries it builds.
    m_srs->importFromEPSG(4326);
}

KaLayerDb::~KaLayerDb()
{
    // Prepared statements belong to their connection, so they have to be finalized before it goes.
    finalizeStatements();
    m_connection.reset();
    m_srs->release();
}

void KaLayerDb::finalizeStatements()
{
    // Finalizing a null pointer does nothing, so slots never used need no check. Setting them to
    // null lets cached() prepare them afresh on a later connection.
    for (sqlite3_stmt** slot : {&m_insertStatement, &m_geometryStatement, &m_deletedStatement}) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
    }
}

// Prepares the statement on first use and keeps it in the slot, so repeated calls skip the
// parsing. Reset and cleared bindings make sure nothing of the previous use, such as an old fid,
// carries over. The result is null when the store is closed or the SQL is refused. Callers must
// not finalize it: finalizeStatements() does.
sqlite3_stmt* KaLayerDb::cached(sqlite3_stmt*& slot, const char* sql)
{
    if (!slot && isOpen())
        slot = m_connection->prepare(QString::fromLatin1(sql));
    if (slot) {
        sqlite3_reset(slot);
        sqlite3_clear_bindings(slot);
    }
    return slot;
}

bool KaLayerDb::open(bool readOnly)
{
    // With a connection already held, readOnly is ignored and the mode of the first call stays.
    if (m_connection)
        return isOpen();
    if (!QFile::exists(m_path))
        return false;
    // Held locally until it is open, so a failed attempt leaves m_connection null and open() can
    // be tried again.
    std::unique_ptr<KaSqliteConnection> connection(new KaSqliteConnection(m_path));
    // SQLITE_OPEN_NOMUTEX switches off SQLite's own locking of the connection, so two threads must
    // not use one store at the same time.
    const int flags =
        readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!connection->open(flags, false))
        return false;
    m_connection = std::move(connection);
    if (!readProperties()) {
        // A SpatiaLite file that is not a layer file: refused, left as it was.
        m_connection.reset();
        return false;
    }
    return true;
}

bool KaLayerDb::reopenReplaced()
{
    // The order matters: the statements need the connection to finalize, the log call needs its
    // handle, and open() returns early as long as a connection is held.
    if (m_connection) {
        finalizeStatements();
        KaSpatialiteHandler::emptyLogOfAReplacedFile(m_connection->handle());
        m_connection.reset();
    }
    // Drops what was read from the earlier file, so that a failed open() does not leave its name
    // and fields behind.
    m_properties = KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES();
    m_extentChanged = true;
    return open(false);
}

KaShownLack::Entries KaLayerDb::featureEntries()
{
    KaShownLack::Entries entries;
    if (!isOpen())
        return entries;
    // Each live feature gets a text of layer name, layer creation time, geometry type and own
    // creation time, joined by bars, as in "Roads|2024-01-01 08:00:00.000|1|2024-01-02
    // 09:30:00.000". In SQL, joining with NULL gives NULL, so coalesce() keeps one missing time or
    // name from wiping out the whole text.
    const QList<QVariantList> rows = m_connection->query(
        QStringLiteral("SELECT fid, (SELECT coalesce(name, '') || '|' || coalesce(created_time, '') "
                       "FROM properties_schema LIMIT 1) || '|' || type || '|' || "
                       "coalesce(created_time, '') FROM feature WHERE deleted = 0;"));
    for (const QVariantList& row : rows) {
        if (row.size() == 2)
            entries.insert(row.at(0).toLongLong(), {false, row.at(1).toString().toUtf8()});
    }
    return entries;
}

bool KaLayerDb::readProperties()
{
    // The column order here is the index order used for row[] below. The spellings name_filed,
    // lable_filed and bubble_filed are those of the table created in initKaLayerDbOnCreate() and
    // have to stay.
    const QList<QVariantList> rows = m_connection->query(QStringLiteral(
        "SELECT name, layer_type, name_filed, lable_filed, bubble_filed, bubble_type, level_min, level_max, "
        "created_time, always_visible, label_visible FROM properties_schema;"));
    // A layer file has exactly one properties row; none or several refuse the file.
    if (rows.size() != 1 || rows.first().size() != 11)
        return false;
    const QVariantList& row = rows.first();
    m_properties.name = row[0].toString();
    // properties_schema.layer_type holds the layer's KaWkbTypes number: a
    // number no type has refuses the file, left as it is.
    bool isNumber = false;
    const qint64 code = row[1].toLongLong(&isNumber);
    KaWkbTypes::Type kind = KaWkbTypes::Unknown;
    if (!isNumber || !kaWkbTypeFromStored(code, &kind)) {
        qWarning().noquote() << QStringLiteral(
                                    "[KaLayerDb]:%1: the layer is of a geometry type this program does not know (%2)")
                                    .arg(m_path, row[1].toString());
        return false;
    }
    m_properties.layerType = int(kind);
    m_properties.nameField = row[2].toString();
    m_properties.labelField = row[3].toString();
    m_properties.bubbleField = row[4].toString();
    m_properties.bubbleType = row[5].toInt();
    m_properties.minLevel = row[6].toInt();
    m_properties.maxLevel = row[7].toInt();
    QDateTime created = QDateTime::fromString(row[8].toString(), QLatin1String(kDateTimeForm));
    // The text carries no zone, but SQLite's 'now' is UTC. Marking it as UTC before converting
    // makes a stored 08:00 show as 16:00 on a machine at UTC+8; without the mark it would be taken
    // for local time already.
    created.setTimeSpec(Qt::UTC);
    m_properties.createdTime = created.isValid() ? created.toLocalTime() : QDateTime();
    m_properties.alwaysVisible = row[9].toBool();
    m_properties.labelVisible = row[10].toBool();
    return loadFieldDefns();
}

bool KaLayerDb::loadFieldDefns()
{
    // Only live fields are read. Their order here defines the positions that changeFieldValues()
    // takes as keys and that readFeature() relies on.
    const QList<QVariantList> rows = m_connection->query(
        QStringLiteral("SELECT id, name, type, default_value FROM attribute_field WHERE del = 0 ORDER BY idx, id"));
    // Collected apart and stored at the end, so a row that cannot be read leaves the earlier field
    // list in place.
    KaFeatureDefn defn;
    for (const QVariantList& row : rows) {
        if (row.size() != 4)
            return false;
        // attribute_field.type holds the field's KaFieldType number: a
        // number no type has refuses the file, left as it is.
        KaFieldType type = KaFieldInvalid;
        if (!kaFieldTypeFromStored(row[2].toLongLong(), &type)) {
            qWarning().noquote() << QStringLiteral(
                                        "[KaLayerDb]:%1: field \"%2\" is of a type this program does not know (%3)")
                                        .arg(m_path, row[1].toString(), row[2].toString());
            return false;
        }
        KaFieldDefn field(row[1].toString(), type);
        field.setOrigin(KaFieldOriginProvider);
        // The row id travels with the field from here on: columnOf() names the column by it, and
        // deleting or restoring a field finds its row by it.
        field.setUserTypeName(QString::number(row[0].toLongLong()));
        // An empty text stands for no default, as addFeatureDefn() stores "" for a field without
        // one.
        if (!row[3].toString().isEmpty())
            field.setDefaultValue(row[3].toString());
        defn.addFieldDefn(field);
    }
    m_properties.fields = defn;
    return true;
}

bool KaLayerDb::createFeatureTable(int layerType)
{
    QString typeName;
    int dimension = 2;
    geometryColumnOf(layerType, &typeName, &dimension);
    if (!m_connection->exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS feature(fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, status INTEGER DEFAULT "
            "0x40000003, created_time TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')), modified_time TEXT DEFAULT "
            "(strftime('%Y-%m-%d %H:%M:%f', 'now')), attachments TEXT, type INTEGER NOT NULL, deleted BOOLEAN DEFAULT "
            "FALSE, style_id INTEGER, label_id INTEGER);")))
        return false;
    // SpatiaLite reports a refused column by returning 0, not by an error.
    const QList<QVariantList> added = m_connection->query(
        QStringLiteral("SELECT AddGeometryColumn('feature', 'geom', 4326, '%1', %2)").arg(typeName).arg(dimension));
    // This builds the idx_feature_geom table that rectangle requests search; without it they could
    // not be prepared.
    const QList<QVariantList> indexed =
        m_connection->query(QStringLiteral("SELECT CreateSpatialIndex('feature', 'geom')"));
    if (added.isEmpty() || added.first().value(0).toInt() != 1 || indexed.isEmpty()
        || indexed.first().value(0).toInt() != 1)
        return false;
    // The trigger updates the table it watches, which does not fire it again because SQLite leaves
    // recursive triggers off unless asked. Marking a feature deleted also changes modified_time,
    // while an edit of field values goes to the attribute table and does not reach this trigger.
    return m_connection->exec(QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS trg_feature_update_modified_time AFTER UPDATE ON feature FOR EACH ROW BEGIN "
        "UPDATE feature SET modified_time = strftime('%Y-%m-%d %H:%M:%f', 'now') WHERE fid = OLD.fid; END;"));
}

bool KaLayerDb::insertProperties()
{
    // created_time and label_visible are left out and take their table defaults; readProperties()
    // fetches them afterwards.
    sqlite3_stmt* statement = m_connection->prepare(QStringLiteral(
        "INSERT INTO properties_schema (name, layer_type, name_filed, lable_filed, bubble_filed, bubble_type, "
        "level_min, level_max, always_visible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    const bool ok = m_connection->bind(statement, {{SqlParam::Text, m_properties.name},
                                                   {SqlParam::Integer, m_properties.layerType},
                                                   {SqlParam::Text, m_properties.nameField},
                                                   {SqlParam::Text, m_properties.labelField},
                                                   {SqlParam::Text, m_properties.bubbleField},
                                                   {SqlParam::Integer, m_properties.bubbleType},
                                                   {SqlParam::Integer, m_properties.minLevel},
                                                   {SqlParam::Integer, m_properties.maxLevel},
                                                   {SqlParam::Integer, m_properties.alwaysVisible ? 1 : 0}})
                    && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return ok;
}

bool KaLayerDb::initKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    // Creation is for a store with no connection yet; one already opened is refused.
    if (m_connection)
        return false;
    std::unique_ptr<KaSqliteConnection> connection(new KaSqliteConnection(m_path));
    if (!connection->open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, true))
        return false;
    m_connection = std::move(connection);
    m_properties = properties;
    // The fields are taken out of the copy in memory because addFeatureDefn() appends to that
    // list. Left in, two initial fields would be numbered 2 and 3 instead of 0 and 1 and would
    // appear twice.
    const KaFeatureDefn initialFields = properties.fields;
    m_properties.fields = KaFeatureDefn();

    // The chain stops at the first failure, and the one transaction then undoes every earlier
    // step. Its order counts: addFeatureDefn() needs both attribute tables, and insertProperties()
    // needs properties_schema.
    const bool created =
        m_connection->begin() && createFeatureTable(properties.layerType)
        && m_connection->exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS attribute_field(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, idx INTEGER "
            "NOT "
            "NULL, name TEXT NOT NULL, type INTEGER NOT NULL, default_value TEXT, del BOOLEAN DEFAULT FALSE);"
            "CREATE TABLE IF NOT EXISTS attribute(fid INTEGER PRIMARY KEY NOT NULL);"))
        && addFeatureDefn(initialFields)
        && m_connection->exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS properties_schema(  name TEXT NOT NULL, layer_type INTEGER NOT NULL, "
            "name_filed "
            "TEXT, lable_filed TEXT, bubble_filed TEXT, bubble_type INTEGER, level_min INTEGER, level_max INTEGER, "
            "created_time TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')), always_visible BOOLEAN DEFAULT TRUE, "
            "label_visible BOOLEAN DEFAULT TRUE);"))
        && insertProperties()
        && m_connection->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS style(sld TEXT NOT NULL);"
                                             "CREATE TABLE IF NOT EXISTS label(json TEXT NOT NULL);"
                                             "CREATE TABLE IF NOT EXISTS config(version TEXT PRIMARY KEY NOT NULL);"
                                             "INSERT INTO config (version) VALUES ('%1');")
                                  .arg(QLatin1String(kFormatVersion)))
        && m_connection->commit();
    if (!created) {
        m_connection->rollback();
        m_properties.fields = KaFeatureDefn();
        return false;
    }
    m_properties.labelVisible = true;
    // Reading everything back picks up the creation time that SQLite filled in, and puts the new
    // file through the same checks as an opened one.
    return readProperties();
}

// A column name cannot be a bound parameter, so it is put into the SQL text; pass only fixed names
// from the code, as the setters do. The value itself is bound. No WHERE is needed, since the table
// holds a single row.
bool KaLayerDb::updateProperty(const char* column, const QVariant& value)
{
    if (!isOpen())
        return false;
    sqlite3_stmt* statement =
        m_connection->prepare(QStringLiteral("UPDATE properties_schema SET %1 = ?;").arg(QLatin1String(column)));
    // Anything but a QString is bound as an integer, which is why the setters for flags pass 1 or
    // 0.
    const SqlParam::Type type = value.type() == QVariant::String ? SqlParam::Text : SqlParam::Integer;
    const bool ok = m_connection->bind(statement, {{type, value}}) && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return ok;
}

bool KaLayerDb::setNameField(const QString& name)
{
    // The file is written first and the copy in memory follows only on success, so the two keep
    // agreeing after a failed write. The other setters here work the same way.
    const bool ok = updateProperty("name_filed", name);
    if (ok)
        m_properties.nameField = name;
    return ok;
}

bool KaLayerDb::setLabelingField(const QString& name)
{
    const bool ok = updateProperty("lable_filed", name);
    if (ok)
        m_properties.labelField = name;
    return ok;
}

bool KaLayerDb::setLayerName(const QString& name)
{
    const bool ok = updateProperty("name", name);
    if (ok)
        m_properties.name = name;
    return ok;
}

bool KaLayerDb::setIsAlwaysVisible(bool visible)
{
    const bool ok = updateProperty("always_visible", visible ? 1 : 0);
    if (ok)
        m_properties.alwaysVisible = visible;
    return ok;
}

bool KaLayerDb::setIsLabelVisible(bool visible)
{
    const bool ok = updateProperty("label_visible", visible ? 1 : 0);
    if (ok)
        m_properties.labelVisible = visible;
    return ok;
}

bool KaLayerDb::setMaxLevel(int level)
{
    const bool ok = updateProperty("level_max", level);
    if (ok)
        m_properties.maxLevel = level;
    return ok;
}

bool KaLayerDb::setMinLevel(int level)
{
    const bool ok = updateProperty("level_min", level);
    if (ok)
        m_properties.minLevel = level;
    return ok;
}

QString KaLayerDb::version() const
{
    if (!isOpen())
        return QString();
    const QList<QVariantList> rows = m_connection->query(QStringLiteral("SELECT version FROM config;"));
    // An open file without a version gives an empty but non-null string, a closed store a null
    // one, so isNull() tells the two apart.
    return rows.isEmpty() ? QStringLiteral("") : rows.first().value(0).toString();
}

KaFeatureDefn KaLayerDb::attributeDefn()
{
    if (!isOpen())
        return KaFeatureDefn();
    // Reloads when the list in memory is empty. For a layer that really has no fields this means a
    // query on each call.
    if (m_properties.fields.isEmpty())
        loadFieldDefns();
    return m_properties.fields;
}

bool KaLayerDb::addFeatureDefn(const KaFeatureDefn& fields)
{
    if (!isOpen())
        return false;
    if (fields.isEmpty())
        return true;
    // A savepoint nests inside the creation's transaction and stands alone
    // otherwise, so rows and columns are added together or not at all.
    if (!m_connection->exec(QStringLiteral("SAVEPOINT add_fields")))
        return false;
    // Fields are added to a copy, which replaces the list in memory only once the savepoint is
    // released. Its growing count also supplies idx: a layer with 3 fields that gets 2 more
    // numbers them 3 and 4.
    KaFeatureDefn added = m_properties.fields;
    bool ok = true;
    sqlite3_stmt* insert = m_connection->prepare(
        QStringLiteral("INSERT INTO attribute_field (idx, name, type, default_value) VALUES (?, ?, ?, ?)"));
    ok = insert != nullptr;
    for (int i = 0; ok && i < fields.count(); ++i) {
        KaFieldDefn field = fields.at(i);
        const QString defaultText = field.defaultValue().isValid() ? field.defaultValue().toString() : QString();
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        sqlite3_reset(insert);
        ok = m_connection->bind(insert, {{SqlParam::Integer, added.count()},
                                         {SqlParam::Text, field.name()},
                                         {SqlParam::Integer, static_cast<int>(field.type())},
                                         {SqlParam::Text, defaultText.isNull() ? QStringLiteral("") : defaultText}})
             && sqlite3_step(insert) == SQLITE_DONE;
        if (!ok)
            break;
        field.setOrigin(KaFieldOriginProvider);
        // The id of the row just inserted names the new column, so the insert has to come before
        // the ALTER TABLE.
        field.setUserTypeName(QString::number(sqlite3_last_insert_rowid(m_connection->handle())));
        QString column =
            QStringLiteral("ALTER TABLE attribute ADD COLUMN %1 %2").arg(columnOf(field), sqlTypeOf(field.type()));
        // SQLite shows such a default for rows that already exist as well, so older features with
        // an attribute row read this value and not null.
        if (!defaultText.isEmpty())
            column += QStringLiteral(" DEFAULT ") + sqlText(defaultText);
        ok = m_connection->exec(column);
        added.addFieldDefn(field);
    }
    sqlite3_finalize(insert);
    if (!ok) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open. The RELEASE ends it;
        // without that, a call outside any other transaction would leave one running.
        m_connection->exec(QStringLiteral("ROLLBACK TO add_fields"));
        m_connection->exec(QStringLiteral("RELEASE add_fields"));
        return false;
    }
    if (!m_connection->exec(QStringLiteral("RELEASE add_fields")))
        return false;
    m_properties.fields = added;
    return true;
}

// Marks the fields as deleted and closes the gaps in the order of the rest. The columns and their
// values stay in the attribute table, so undoDeleteFields() brings the data back too.
bool KaLayerDb::deleteFields(const QList<KaFieldDefn>& fields)
{
    if (!isOpen() || fields.isEmpty())
        return false;
    KaFeatureDefn remaining = m_properties.fields;
    QStringList ids;
    // Tried on a copy first, so an unknown or repeated name ends the call before anything is
    // written. Passing the id through a number leaves only digits to enter the SQL.
    for (const KaFieldDefn& field : fields) {
        if (!remaining.removeFieldDefn(field.name()))
            return false;
        ids << QString::number(field.userTypeName().toLongLong());
    }
    // The last live field stays: a layer keeps at least one field.
    if (remaining.isEmpty() || !m_connection->begin())
        return false;
    bool ok = m_connection->exec(
        QStringLiteral("UPDATE attribute_field SET del = true WHERE id IN (%1);").arg(ids.join(QLatin1Char(','))));
    // Of A, B and C at 0, 1 and 2, deleting B moves C to 1, while B's hidden row keeps its 1.
    for (int i = 0; ok && i < remaining.count(); ++i)
        ok = m_connection->exec(QStringLiteral("UPDATE attribute_field SET idx = %1 WHERE id = %2;")
                                    .arg(i)
                                    .arg(remaining.at(i).userTypeName().toLongLong()));
    if (!ok || !m_connection->commit()) {
        m_connection->rollback();
        return false;
    }
    m_properties.fields = remaining;
    return true;
}

// Clears the deletion marks and reloads the list. Positions are not rewritten: if B (id 2) and C
// (id 3) both stand at 1, sorting by idx and then id puts B before C again. Name and id must both
// match; a pair that matches no row changes nothing and still counts as success.
bool KaLayerDb::undoDeleteFields(const QList<KaFieldDefn>& fields)
{
    if (!isOpen())
        return false;
    if (fields.isEmpty())
        return true;
    if (!m_connection->begin())
        return false;
    bool ok = true;
    sqlite3_stmt* statement =
        m_connection->prepare(QStringLiteral("UPDATE attribute_field SET del = false WHERE name = ? AND id = ?"));
    ok = statement != nullptr;
    for (const KaFieldDefn& field : fields) {
        if (!ok)
            break;
        sqlite3_reset(statement);
        ok = m_connection->bind(
                 statement, {{SqlParam::Text, field.name()}, {SqlParam::Integer, field.userTypeName().toLongLong()}})
             && sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    // The list is reloaded before the commit, so a field that cannot be read rolls the change
    // back. The second reload then brings the memory back in line with the file.
    if (!ok || !loadFieldDefns() || !m_connection->commit()) {
        m_connection->rollback();
        loadFieldDefns();
        return false;
    }
    return true;
}

// Hides, restores and adds fields in one transaction. Since the check for at least one field comes
// last, a layer can have its whole set replaced in a single call, which deleteFields() would
// refuse.
bool KaLayerDb::changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show, const KaFeatureDefn& add)
{
    if (!isOpen() || !m_connection->begin())
        return false;
    sqlite3_stmt* statement =
        m_connection->prepare(QStringLiteral("UPDATE attribute_field SET del = ? WHERE name = ? AND id = ?"));
    bool ok = statement != nullptr;
    // One loop serves both lists, hidden fields first: with 2 to hide and 1 to show, i = 0 and 1
    // hide, and i = 2 takes show.at(0).
    for (int i = 0; ok && i < hide.size() + show.size(); ++i) {
        const bool hidden = i < hide.size();
        const KaFieldDefn& field = hidden ? hide.at(i) : show.at(i - hide.size());
        sqlite3_reset(statement);
        ok = m_connection->bind(statement, {{SqlParam::Integer, hidden ? 1 : 0},
                                            {SqlParam::Text, field.name()},
                                            {SqlParam::Integer, field.userTypeName().toLongLong()}})
             && sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    // A layer keeps at least one field.
    ok = ok && loadFieldDefns() && addFeatureDefn(add) && loadFieldDefns();
    // The reload before addFeatureDefn() matters because that method numbers new fields from the
    // count in memory; the one after it puts the list in stored order. Nothing is committed if no
    // field is left.
    if (!ok || m_properties.fields.isEmpty() || !m_connection->commit()) {
        m_connection->rollback();
        loadFieldDefns();
        return false;
    }
    return true;
}

bool KaLayerDb::bindFieldValue(sqlite3_stmt* statement, int position, const KaFieldDefn& field, const QVariant& value)
{
    // Null is stored as NULL whatever the type, so that it does not turn into 0 or an empty text.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, position) == SQLITE_OK;
    switch (field.type()) {
    case KaFieldInteger:
    case KaFieldInteger64:
        return sqlite3_bind_int64(statement, position, value.toLongLong()) == SQLITE_OK;
    case KaFieldReal:
        return sqlite3_bind_double(statement, position, value.toDouble()) == SQLITE_OK;
    case KaFieldDate:
    case KaFieldTime:
    case KaFieldDateTime: {
        // All three date types are written in the full form, so a plain date of 1 May 2024 becomes
        // "2024-05-01 00:00:00.000". A value that gives no valid date-time keeps its own text.
        const QDateTime dt = value.toDateTime();
        const QByteArray text = (dt.isValid() ? dt.toString(QLatin1String(kDateTimeForm)) : value.toString()).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array is gone
        // when this block ends, before the statement is stepped.
        return sqlite3_bind_text(statement, position, text.constData(), text.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case KaFieldBinary: {
        const QByteArray blob = value.toByteArray();
        return sqlite3_bind_blob(statement, position, blob.constData(), blob.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, position, text.constData(), text.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

QVariant KaLayerDb::readFieldValue(sqlite3_stmt* statement, int column, const KaFieldDefn& field) const
{
    // Checked first because the column functions return 0 or a null pointer for NULL, which would
    // hide the difference between no value and zero.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return QVariant();
    switch (field.type()) {
    case KaFieldInteger:
        return QVariant(static_cast<int>(sqlite3_column_int64(statement, column)));
    case KaFieldInteger64:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(statement, column)));
    case KaFieldReal:
        return QVariant(sqlite3_column_double(statement, column));
    case KaFieldDateTime:
        // Only text in exactly this form parses; anything else comes back as an invalid QDateTime.
        return QDateTime::fromString(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))),
            QLatin1String(kDateTimeForm));
    case KaFieldBinary:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        // Date and time fields also land here and come back as the stored text, not as date
        // values.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
}

bool KaLayerDb::insertAttributes(qint64 fid, const KaFeature& feature)
{
    const KaFeatureDefn defn = m_properties.fields;
    // No attribute row is written for a layer without fields. changeFeatureValues() adds it when
    // values come later.
    if (defn.isEmpty())
        return true;
    QStringList columns{QStringLiteral("fid")};
    QStringList marks{QStringLiteral("?")};
    QList<QPair<KaFieldDefn, QVariant>> values;
    for (int i = 0; i < defn.count(); ++i) {
        const KaFieldDefn field = defn.at(i);
        // Matched by name, because the feature may carry its own definition with another order or
        // other fields. A layer field it lacks is left out of the INSERT and takes the column's
        // default, whereas a field present with a null value is stored as NULL.
        const int index = feature.hasFeatureDefn() ? feature.defnRef()->indexOf(field.name()) : -1;
        if (index < 0)
            continue;
        columns << columnOf(field);
        marks << QStringLiteral("?");
        values << qMakePair(field, feature.attribute(index));
    }
    sqlite3_stmt* statement =
        m_connection->prepare(QStringLiteral("INSERT INTO attribute (%1) VALUES (%2)")
                                  .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    if (!statement)
        return false;
    bool ok = sqlite3_bind_int64(statement, 1, fid) == SQLITE_OK;
    // SQLite counts marks from 1 and the first is the fid, so value 0 goes to mark 2.
    for (int i = 0; ok && i < values.size(); ++i)
        ok = bindFieldValue(statement, i + 2, values[i].first, values[i].second);
    ok = ok && stepDone(statement);
    sqlite3_finalize(statement);
    return ok;
}

bool KaLayerDb::addFeature(KaFeature& feature)
{
    if (!isOpen())
        return false;
    const KaGeometry* geometry = feature.geometry();
    if (!geometry || geometry->isEmpty()) {
        qWarning() << "插入要素类型与图层类型不匹配，拒绝插入";
        return false;
    }
    // Compares what geometryType() gives for both, not the exact types as changeGeometryValues()
    // does.
    if (KaWkbTypes::geometryType(geometry->wkbType()) != KaWkbTypes::geometryType(wkbType())) {
        qWarning() << "插入要素类型与图层类型不匹配，拒绝插入";
        return false;
    }
    // The feature row and its attribute row are written in one transaction, so neither can exist
    // because the other failed.
    if (!m_connection->begin())
        return false;
    sqlite3_stmt* insert = cached(
        m_insertStatement,
        "INSERT INTO feature (status,attachments,type,style_id,label_id,geom) VALUES(?,?,?,?,?,GeomFromWkb(?, 4326))");
    if (!insert) {
        m_connection->rollback();
        return false;
    }
    // Three attributes with reserved names fill columns of the feature row itself: ka_visible the
    // status, ka_symbol the style and ka_label the label. Without a ka_visible value the default
    // status is used; a missing symbol or label becomes 0.
    const QVariant visible = feature.attribute(QStringLiteral("ka_visible"));
    const QByteArray wkb = geometry->asWKB();
    sqlite3_bind_int64(insert, 1, visible.isValid() && !visible.isNull() ? visible.toLongLong() : kDefaultStatus);
    sqlite3_bind_text(insert, 2, "", 0, SQLITE_STATIC);
    // The geometry's own type is stored, not the layer's, as the two may differ.
    sqlite3_bind_int64(insert, 3, static_cast<qint64>(geometry->wkbType()));
    sqlite3_bind_int64(insert, 4, feature.attribute(QStringLiteral("ka_symbol")).toLongLong());
    sqlite3_bind_int64(insert, 5, feature.attribute(QStringLiteral("ka_label")).toLongLong());
    sqlite3_bind_blob(insert, 6, wkb.constData(), wkb.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        qWarning().noquote() << QStringLiteral("插入准备语句执行错误：")
                                    + QString::fromUtf8(sqlite3_errmsg(m_connection->handle()));
        // The statement is kept for later calls, so it is reset here and not left in its failed
        // state.
        sqlite3_reset(insert);
        m_connection->rollback();
        return false;
    }
    // The new fid is the key that joins the attribute row to this feature.
    const qint64 fid = sqlite3_last_insert_rowid(m_connection->handle());
    sqlite3_reset(insert);
    if (!insertAttributes(fid, feature)) {
        m_connection->rollback();
        return false;
    }
    if (!m_connection->commit()) {
        qWarning().noquote() << QStringLiteral("提交事务错误：")
                                    + QString::fromUtf8(sqlite3_errmsg(m_connection->handle()));
        m_connection->rollback();
        return false;
    }
    // Set only after the commit, so a failed insert leaves the caller's feature with the id it
    // had.
    feature.setFID(fid);
    return true;
}

// Writes the values of one feature; the keys are positions in the live field list. It opens no
// transaction and undoes nothing, which is left to changeFieldValues(). A position out of range or
// an empty map fails the call.
bool KaLayerDb::changeFeatureValues(qint64 fid, const QMap<int, QVariant>& values)
{
    const KaFeatureDefn defn = m_properties.fields;
    QStringList assignments;
    QList<QPair<KaFieldDefn, QVariant>> bound;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() < 0 || it.key() >= defn.count())
            return false;
        assignments << columnOf(defn.at(it.key())) + QStringLiteral(" = ?");
        bound << qMakePair(defn.at(it.key()), it.value());
    }
    if (assignments.isEmpty())
        return false;
    // A feature written before the layer had fields has no attribute row yet.
    sqlite3_stmt* ensure = m_connection->prepare(QStringLiteral("INSERT OR IGNORE INTO attribute (fid) VALUES (?)"));
    bool ok = ensure && sqlite3_bind_int64(ensure, 1, fid) == SQLITE_OK && stepDone(ensure);
    sqlite3_finalize(ensure);
    if (!ok)
        return false;
    sqlite3_stmt* update = m_connection->prepare(
        QStringLiteral("UPDATE attribute SET %1 WHERE fid = ?;").arg(assignments.join(QStringLiteral(", "))));
    ok = update != nullptr;
    for (int i = 0; ok && i < bound.size(); ++i)
        ok = bindFieldValue(update, i + 1, bound[i].first, bound[i].second);
    // The fid takes the mark after the values: with two values at 1 and 2, it is 3.
    ok = ok && sqlite3_bind_int64(update, bound.size() + 1, fid) == SQLITE_OK && stepDone(update);
    sqlite3_finalize(update);
    return ok;
}

bool KaLayerDb::changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& changes)
{
    if (!isOpen())
        return false;
    if (changes.isEmpty())
        return true;
    int inBatch = 0;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (inBatch == 0 && !m_connection->begin())
            return false;
        if (!changeFeatureValues(it.key(), it.value())) {
            m_connection->rollback();
            return false;
        }
        // Changes are committed in groups of kFieldBatch: 1200 features go as 500, 500 and 200. A
        // failure undoes only the current group, so false can mean that earlier groups are already
        // in the file.
        if (++inBatch == kFieldBatch) {
            if (!m_connection->commit()) {
                m_connection->rollback();
                return false;
            }
            inBatch = 0;
        }
    }
    // Commits the last, partly filled group. After exactly 500 changes the counter is back at 0
    // and no transaction is open.
    if (inBatch > 0 && !m_connection->commit()) {
        m_connection->rollback();
        return false;
    }
    return true;
}

bool KaLayerDb::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    if (!isOpen() || geometries.isEmpty())
        return false;
    const KaWkbTypes::Type layerType = wkbType();
    // All geometries are checked before the first write, so one that does not fit rejects the
    // whole call with the file untouched.
    for (auto it = geometries.cbegin(); it != geometries.cend(); ++it) {
        const KaGeometry* geometry = it.value();
        const KaWkbTypes::Type type = geometry ? geometry->wkbType() : KaWkbTypes::Unknown;
        // A mixed layer takes single points, lines and polygons.
        const bool single = type == KaWkbTypes::Point || type == KaWkbTypes::LineString || type == KaWkbTypes::Polygon;
        // The exact type has to match, dimension included: a Point is refused in a PointZ layer.
        const bool fits = geometry && !geometry->isEmpty()
                          && (type == layerType || (layerType == KaWkbTypes::GeometryCollection && single));
        if (!fits) {
            qWarning().noquote() << QStringLiteral("[ChangeGeometryValues]:%1修改的geomry类型[%2]图层不支持")
                                        .arg(it.key())
                                        .arg(geometry ? geometry->wktTypeStr() : QStringLiteral("NULL"));
            return false;
        }
    }
    sqlite3_stmt* update = cached(m_geometryStatement, "UPDATE feature SET geom=GeomFromWkb(?,4326) WHERE fid=?;");
    if (!update || !m_connection->begin())
        return false;
    for (auto it = geometries.cbegin(); it != geometries.cend(); ++it) {
        const QByteArray wkb = it.value()->asWKB();
        // Both marks are bound anew in each pass, so the reset alone is enough and old bindings
        // need no clearing.
        sqlite3_reset(update);
        sqlite3_bind_blob(update, 1, wkb.constData(), wkb.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, it.key());
        if (sqlite3_step(update) != SQLITE_DONE) {
            sqlite3_reset(update);
            m_connection->rollback();
            return false;
        }
    }
    sqlite3_reset(update);
    if (!m_connection->commit()) {
        m_connection->rollback();
        return false;
    }
    return true;
}

// Gives the ids in no fixed order, as a QSet has none. An empty set leaves IN (), which SQLite
// accepts and which matches no row; undoDeleteFeatures() can get there and then changes nothing.
QString KaLayerDb::joinFids(const QSet<qint64>& fids)
{
    QStringList ids;
    ids.reserve(fids.size());
    for (qint64 fid : fids)
        ids << QString::number(fid);
    return ids.join(QLatin1Char(','));
}

bool KaLayerDb::deleteFeatures(const QSet<qint64>& fids)
{
    if (!isOpen() || fids.isEmpty())
        return false;
    // The row, its geometry and its values stay in the file; queries leave it out by the mark. A
    // single statement is a transaction of its own, so none is opened here.
    return m_connection->exec(
        QStringLiteral("UPDATE feature SET deleted = true WHERE fid IN (%1);").arg(joinFids(fids)));
}

bool KaLayerDb::undoDeleteFeatures(const QSet<qint64>& fids)
{
    if (!isOpen() || !m_connection->begin())
        return false;
    if (!m_connection->exec(QStringLiteral("UPDATE feature SET deleted = false WHERE fid IN (%1);").arg(joinFids(fids)))
        || !m_connection->commit()) {
        m_connection->rollback();
        return false;
    }
    return true;
}

// Returns true for a feature marked as deleted as well; the second argument tells which. When no
// row is found, or the store is closed, that argument is left as the caller set it.
bool KaLayerDb::exist(qint64 fid, bool& deleted)
{
    sqlite3_stmt* statement = cached(m_deletedStatement, "SELECT deleted FROM feature WHERE fid = ? LIMIT 1");
    if (!statement)
        return false;
    sqlite3_bind_int64(statement, 1, fid);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    if (found)
        deleted = sqlite3_column_int(statement, 0) == 1;
    // Ends the read at once. A statement left on a row would keep its read lock on the file.
    sqlite3_reset(statement);
    return found;
}

KaRectangle KaLayerDb::extent()
{
    if (!isOpen())
        return KaRectangle();
    const QList<QVariantList> rows =
        m_connection->query(QStringLiteral("SELECT MbrMinX(e), MbrMinY(e), MbrMaxX(e), MbrMaxY(e) FROM (SELECT "
                                           "Extent(geom) AS e FROM feature WHERE deleted = 0)"));
    // Without live features the aggregate still returns one row, but of NULLs, hence the test of
    // the first value and not only of the row count.
    if (rows.isEmpty() || rows.first().size() != 4 || rows.first().at(0).isNull())
        return KaRectangle();
    const QVariantList& r = rows.first();
    return KaRectangle(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
}

qint64 KaLayerDb::featureCount()
{
    if (!isOpen())
        return 0;
    const QList<QVariantList> rows =
        m_connection->query(QStringLiteral("SELECT COUNT(*) FROM feature WHERE deleted = 0;"));
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

// The columns come as fid, then the geometry if asked for, then the live fields in order;
// readFeature() and featureFields() count on that. The text ends inside a WHERE clause, so callers
// add conditions with AND.
QString KaLayerDb::buildSelect(int flags)
{
    QString columns = QStringLiteral("f.fid");
    if (flags & SelectGeometry)
        columns += QStringLiteral(", ST_AsBinary(f.geom) AS geom");
    QString from = QStringLiteral(" FROM feature AS f");
    if (flags & SelectAttributes) {
        const KaFeatureDefn defn = attributeDefn();
        for (int i = 0; i < defn.count(); ++i) {
            QString alias = defn.at(i).name();
            // A quote inside a quoted name is doubled: a"b is written as "a""b".
            alias.replace(QLatin1Char('"'), QLatin1String("\"\""));
            columns += QStringLiteral(", a.%1 AS \"%2\"").arg(columnOf(defn.at(i)), alias);
        }
        // The left join keeps features without an attribute row, whose fields then read as null.
        from += QStringLiteral(" LEFT JOIN attribute AS a ON f.fid = a.fid");
    }
    return QStringLiteral("SELECT ") + columns + from + QStringLiteral(" WHERE f.deleted = 0");
}

// Steps the statement itself, so callers must not step it first, and must pass the flags that
// built the query. False means the end of the rows or an error alike.
bool KaLayerDb::readFeature(KaFeature& feature, sqlite3_stmt* statement, int flags)
{
    if (!isOpen() || !statement || sqlite3_step(statement) != SQLITE_ROW)
        return false;
    const KaFeatureDefn& defn = m_properties.fields;
    // Set only when it differs, so a feature reused over many rows does not get its definition
    // anew each time.
    if (!feature.hasFeatureDefn() || !(*feature.defnRef() == defn))
        feature.setFeatureDefn(defn);
    feature.setFID(sqlite3_column_int64(statement, 0));
    int column = 1;
    if (flags & SelectGeometry) {
        const int bytes = sqlite3_column_bytes(statement, column);
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        KaGeometry* geometry = blob ? KaGeometryFactory::fromWKB(blob, bytes) : nullptr;
        if (geometry) {
            geometry->assignSpatialReference(m_srs);
            feature.setGeometryDirectly(geometry);
        } else {
            // A reused feature would otherwise keep the geometry of the row before.
            feature.clearGeometry();
        }
        // Moves on even if no geometry could be built, since the column is there all the same:
        // fields start at 2 with a geometry and at 1 without.
        ++column;
    }
    if (flags & SelectAttributes)
        for (int i = 0; i < defn.count(); ++i, ++column)
            feature.setField(i, readFieldValue(statement, column, defn.at(i)));
    feature.setValid(true);
    return true;
}

KaFields KaLayerDb::featureFields(qint64 fid)
{
    KaFields fields;
    if (!isOpen())
        return fields;
    // Held until the values are read, so calls of this method from several threads take turns on
    // the connection. The other methods do not take this lock.
    QMutexLocker lock(&m_featureFieldsMutex);
    const KaFeatureDefn defn = attributeDefn();
    sqlite3_stmt* statement = m_connection->prepare(buildSelect(SelectAttributes) + QStringLiteral(" AND f.fid = ?"));
    if (!statement)
        return fields;
    sqlite3_bind_int64(statement, 1, fid);
    // An unknown or deleted fid gives an empty list, while a feature without an attribute row
    // gives every field with a null value. Only the fid precedes the fields here, hence i + 1.
    if (sqlite3_step(statement) == SQLITE_ROW)
        for (int i = 0; i < defn.count(); ++i)
            fields.append(KaField(defn.at(i), readFieldValue(statement, i + 1, defn.at(i))));
    sqlite3_finalize(statement);
    return fields;
}
