#include "KaLayerStoreFeatures.h"

#include "KaChildNameWalk.h"
#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFields.h"
#include "KaLayerStoreFolders.h"
#include "KaLayerStorePages.h"
#include "KaLayerStoreSchema.h"

#include "KaFailureNotice.h"
#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaPoint.h"
#include "KaRtreeBulkLoader.h"
#include "KaSpatialReference.h"
#include "KaSystemFields.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <mutex>
#include <shared_mutex>
#include <QtDebug>

#include <sqlite3.h>
#include <spatialite/gaiageo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
const qint64 kDefaultFlags = 0x40000003;
// Spatial reference of every geometry the layer stores.
const int kLayerSrid = 4326;

void putLittleEndian(unsigned char* at, const void* value, int bytes)
{
    std::memcpy(at, value, size_t(bytes));
}

// The SpatiaLite blob of a geometry, byte for byte what GeomFromWKB(wkb,
// srid) stores, and the bounds written in it (xmin, xmax, ymin, ymax). A
// two-dimensional point is laid out directly (start 0x00, order 0x01, SRID,
// bounds, 0x7C, class 1, x, y, end 0xFE); anything else goes through
// SpatiaLite's own WKB reader. False when the geometry cannot be stored.
bool spatialiteBlob(const KaGeometry& geometry, QByteArray& blob, double bounds[4])
{
    const auto* point = geometry.wkbType() == KaWkbTypes::Point ? dynamic_cast<const KaPoint*>(&geometry) : nullptr;
    if (point && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        const double x = point->x();
        const double y = point->y();
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        unsigned char at[60];
        const qint32 srid = kLayerSrid;
        const qint32 pointClass = 1;
        const double box[4] = {x, y, x, y};
        at[0] = 0x00;
        at[1] = 0x01;
        putLittleEndian(at + 2, &srid, 4);
        putLittleEndian(at + 6, box, 32);
        at[38] = 0x7C;
        putLittleEndian(at + 39, &pointClass, 4);
        putLittleEndian(at + 43, &x, 8);
        putLittleEndian(at + 51, &y, 8);
        at[59] = 0xFE;
        blob = QByteArray(reinterpret_cast<const char*>(at), sizeof(at));
        bounds[0] = bounds[1] = x;
        bounds[2] = bounds[3] = y;
        return true;
    }
    const QByteArray wkb = geometry.asWKB();
    if (wkb.isEmpty())
        return false;
    gaiaGeomCollPtr geom = gaiaFromWkb(reinterpret_cast<const unsigned char*>(wkb.constData()), wkb.size());
    if (!geom)
        return false;
    geom->Srid = kLayerSrid;
    unsigned char* bytes = nullptr;
    int size = 0;
    gaiaToSpatiaLiteBlobWkbEx2(geom, &bytes, &size, 0, 0);
    gaiaMbrGeometry(geom);
    bounds[0] = geom->MinX;
    bounds[1] = geom->MaxX;
    bounds[2] = geom->MinY;
    bounds[3] = geom->MaxY;
    gaiaFreeGeomColl(geom);
    if (!bytes)
        return false;
    blob = QByteArray(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    return true;
}

// The bounds in the header of a SpatiaLite blob (xmin, ymin, xmax, ymax),
// as MbrMinX and the others read them; false for anything else.
bool blobBounds(const unsigned char* blob, int bytes, double box[4])
{
    if (!blob || bytes < 45 || blob[0] != 0x00 || (blob[1] != 0x00 && blob[1] != 0x01) || blob[38] != 0x7C
        || blob[bytes - 1] != 0xFE)
        return false;
    const bool little = blob[1] == 0x01;
    const bool hostLittle = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    for (int i = 0; i < 4; ++i) {
        unsigned char bytesOf[8];
        std::memcpy(bytesOf, blob + 6 + 8 * i, 8);
        if (little != hostLittle)
            std::reverse(bytesOf, bytesOf + 8);
        std::memcpy(&box[i], bytesOf, 8);
    }
    return true;
}

// A system field's number as KaField::asInteger64 reads it.
qint64 integerOf(const QVariant& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (ok)
        return number;
    const double real = value.toDouble(&ok);
    return ok ? qint64(real) : 0;
}

// Why a filter condition was refused, in words for the user.
QString notOneCondition()
{
    return QCoreApplication::translate("KaLayerSpatialiteDB", "the condition is not one expression");
}

// True when the condition is one expression that stays inside the
// parentheses it is put in: its brackets balance outside quotes and
// comments, and it has no statement end that could cut the statement short.
// bare receives the condition with each comment put as one blank, read as
// SQLite reads it: a "--" comment ends at the line's end, a "/*" comment at
// "*/" or at the condition's end, so no comment reaches the statement and
// none can hide the closing parenthesis.
bool confinedCondition(const QString& condition, QString& bare)
{
    bare.clear();
    bare.reserve(condition.size());
    int depth = 0;
    const int n = condition.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = condition.at(i);
        const QChar following = i + 1 < n ? condition.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && following == QLatin1Char('-')) {
            while (i < n && condition.at(i) != QLatin1Char('\n'))
                ++i;
            bare += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('/') && following == QLatin1Char('*')) {
            const int end = condition.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            bare += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    return false; // unterminated
                if (condition.at(j) == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && condition.at(j + 1) == close) {
                        ++j; // doubled quote
                        continue;
                    }
                    break;
                }
            }
            bare += condition.midRef(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth < 0)
            return false;
        else if (c == QLatin1Char(';'))
            return false;
        bare += c;
    }
    return depth == 0;
}
}

KaGeometry* kaGeometryOfBlob(const unsigned char* blob, int bytes)
{
    gaiaGeomCollPtr geom = gaiaFromSpatiaLiteBlobWkb(blob, static_cast<unsigned int>(bytes));
    if (!geom)
        return nullptr;
    unsigned char* wkb = nullptr;
    int size = 0;
    gaiaToWkb(geom, &wkb, &size);
    gaiaFreeGeomColl(geom);
    if (!wkb)
        return nullptr;
    KaGeometry* geometry = KaGeometryFactory::fromWKB(wkb, size);
    std::free(wkb);
    return geometry;
}

// ---------------------------------------------------------------------------
// Insert

KaLayerStoreFeatures::KaLayerStoreFeatures(KaLayerStoreConnection& connection, KaLayerStoreFields& fields,
                                           KaLayerStoreFolders& folders, KaLayerStorePages& pages,
                                           KaLayerStoreSchema& schema)
    : d(&connection)
    , m_fields(fields)
    , m_folders(folders)
    , m_pages(pages)
    , m_schema(schema)
{
    d->onStatementsFinalized([this]() { forgetInsertLayout(); });
}

void KaLayerStoreFeatures::forgetInsertLayout()
{
    attributeInsertFields = KaFeatureDefn();
    attributeInsertReady = false;
    insertLayout = InsertLayout();
}

bool KaLayerStoreFeatures::prepareAttributeInsert()
{
    // The statement and its field list are made once and kept until the
    // fields change (finalizeStatements), so a batch builds no text per row.
    if (d->statements[KaLayerStoreConnection::StmtInsertAttribute] || attributeInsertReady)
        return true;
    KaFeatureDefn user = m_fields.mappedUserFieldsLocked();
    if (user.isEmpty()) {
        attributeInsertFields = user;
        attributeInsertReady = true;
        return true; // the layer has no fields: no attribute row
    }
    QStringList columns{QStringLiteral("\"fid\"")};
    QStringList marks{QStringLiteral("?")};
    for (int i = 0; i < user.count(); ++i) {
        const QString column = d->columnNames.value(user.at(i).name());
        if (column.isEmpty()) {
            qWarning() << "[InsertAttributeField]:Sql执行错误：" << user.at(i).name();
            return false;
        }
        columns.append(kaQuotedIdentifier(column));
        marks.append(QStringLiteral("?"));
    }
    if (!d->statement(KaLayerStoreConnection::StmtInsertAttribute,
                      QStringLiteral("INSERT OR REPLACE INTO attribute ( %1) VALUES (%2);")
                          .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                      "[InsertAttributeField]:Sql执行错误：")) // not shown: log tag
        return false;
    attributeInsertFields = user;
    attributeInsertReady = true;
    return true;
}

const KaLayerStoreFeatures::InsertLayout& KaLayerStoreFeatures::insertLayoutFor(const KaFeature& feature)
{
    const KaFeatureDefn* own = feature.defnRef();
    const KaFeatureDefn defn = own ? *own : KaFeatureDefn();
    // Features of one batch share their definition, so this is mostly one
    // pointer comparison.
    if (insertLayout.ready && defn == insertLayout.defn)
        return insertLayout;
    InsertLayout layout;
    layout.defn = defn;
    layout.visible = defn.indexOf(QStringLiteral("ka_visible"));
    layout.symbol = defn.indexOf(QStringLiteral("ka_symbol"));
    layout.label = defn.indexOf(QStringLiteral("ka_label"));
    const KaFeatureDefn& user = attributeInsertFields;
    layout.attributes.reserve(user.count());
    for (int i = 0; i < user.count(); ++i) {
        const QString name = user.at(i).name();
        // Features made from the store's definition hold each field three
        // places further on; any other feature is looked up by name.
        int at = i + 3;
        if (at >= defn.count() || defn.at(at).name() != name)
            at = defn.indexOf(name);
        layout.attributes.append(at);
        layout.types.append(int(user.at(i).type()));
    }
    layout.ready = true;
    insertLayout = layout;
    return insertLayout;
}

bool KaLayerStoreFeatures::InsertAttributeField(qint64 id, const KaFeature& feature)
{
    if (!prepareAttributeInsert())
        return false;
    sqlite3_stmt* stmt = d->statements[KaLayerStoreConnection::StmtInsertAttribute];
    if (!stmt)
        return true; // the layer has no fields: no attribute row
    const InsertLayout& layout = insertLayoutFor(feature);
    sqlite3_bind_int64(stmt, 1, id);
    for (int i = 0; i < layout.attributes.size(); ++i) {
        const int at = layout.attributes.at(i);
        kaBindValue(stmt, i + 2, at >= 0 ? feature.attribute(at) : QVariant(), layout.types.at(i));
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
        qWarning() << "[InsertAttributeField]:Sql执行错误：" << kaSqliteError(d->db);
        return false;
    }
    return true;
}

bool KaLayerStoreFeatures::insertFeatureRow(const KaFeature* feature, qint64 parentId, qint64 index, qint64& newId,
                                            qint64* appendKey, KaRtreeBulkLoader* boxes)
{
    const KaGeometry* geometry = feature->geometry();
    if (!geometry || geometry->isEmpty()) {
        qWarning() << "[AddFeature]:要素没有几何：" << feature->FID();
        return false;
    }
    const KaWkbTypes::Type layer = d->layerType();
    const KaWkbTypes::Type geometryWkb = geometry->wkbType();
    int type = geometryWkb;
    if (!storedTypeOfNewRow(feature, layer, geometryWkb, appendKey != nullptr, type))
        return false;
    // The stored blob is made here rather than by GeomFromWKB in the
    // statement; its bounds feed the spatial index of a bulk load.
    QByteArray blob;
    double bounds[4] = {0, 0, 0, 0};
    if (!spatialiteBlob(*geometry, blob, bounds)) {
        qWarning() << "[AddFeature]:几何无法存储：" << KaWkbTypes::toString(geometryWkb);
        return false;
    }
    if (!insertFeatureTableRow(*feature, type, blob))
        return false;
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    if (!InsertAttributeField(id, *feature))
        return false;
    if (KaWkbTypes::isMixed(layer) && !placeNewRow(id, parentId, index, appendKey))
        return false;
    if (boxes)
        boxes->add(id, bounds[0], bounds[1], bounds[2], bounds[3]);
    newId = id;
    return true;
}

bool KaLayerStoreFeatures::storedTypeOfNewRow(const KaFeature* feature, KaWkbTypes::Type layer,
                                              KaWkbTypes::Type geometryWkb, bool bulk, int& type)
{
    if (KaWkbTypes::isMixed(layer)) {
        // A mixed-layer feature brings its own stored type; a plain feature
        // takes its geometry's.
        const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(feature);
        if (node && node->GetFeatureType() != KaLayer_Spatialite::KA_FEATURE_UNKNOWN)
            type = node->GetFeatureType();
        if (type == KaLayer_Spatialite::KA_FEATURE_UNKNOWN)
            type = KaLayer_Spatialite::KA_FEATURE_POINT;
        // A row whose type disagrees with its geometry could not be read back.
        if (type == kKaFolderType
            || KaWkbTypes::geometryType(static_cast<KaWkbTypes::Type>(type))
                   != KaWkbTypes::geometryType(geometryWkb == KaWkbTypes::Unknown ? KaWkbTypes::Point : geometryWkb)) {
            qWarning() << "[AddFeature]:插入要素类型与图层类型不匹配：" << type;
            return false;
        }
    } else if (KaWkbTypes::geometryType(geometryWkb) != KaWkbTypes::geometryType(layer)) {
        qWarning() << "[AddFeature]:插入要素类型与图层类型不匹配：" << KaWkbTypes::toString(geometryWkb);
        return false;
    }
    // With the geometry triggers suspended for a bulk load, their check of
    // the coordinate dimension is made here.
    if (bulk && KaWkbTypes::hasZ(geometryWkb) != (!KaWkbTypes::isMixed(layer) && KaWkbTypes::hasZ(layer))) {
        qWarning() << "[AddFeature]:插入要素类型与图层类型不匹配：" << KaWkbTypes::toString(geometryWkb);
        return false;
    }
    return true;
}

bool KaLayerStoreFeatures::insertFeatureTableRow(const KaFeature& feature, int type, const QByteArray& blob)
{
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtInsertFeature,
                     QStringLiteral("INSERT INTO feature (status,attachments,type,style_id,label_id,geom) "
                                    "VALUES(?,?,?,?,?,?)"),
                     "[AddFeature]:插入要素准备语句错误："); // not shown: log tag
    if (!stmt || !prepareAttributeInsert())
        return false;

    const InsertLayout& layout = insertLayoutFor(feature);
    const QVariant visible = layout.visible >= 0 ? feature.attribute(layout.visible) : QVariant();
    const QVariant symbol = layout.symbol >= 0 ? feature.attribute(layout.symbol) : QVariant();
    const QVariant label = layout.label >= 0 ? feature.attribute(layout.label) : QVariant();
    sqlite3_bind_int64(stmt, 1, visible.isValid() ? integerOf(visible) : kDefaultFlags);
    sqlite3_bind_text(stmt, 2, "", 0, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 3, type);
    if (!symbol.isNull())
        sqlite3_bind_int64(stmt, 4, integerOf(symbol));
    else
        sqlite3_bind_null(stmt, 4);
    if (!label.isNull())
        sqlite3_bind_int64(stmt, 5, integerOf(label));
    else
        sqlite3_bind_null(stmt, 5);
    sqlite3_bind_blob(stmt, 6, blob.constData(), blob.size(), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        qWarning() << "[AddFeature]:插入准备语句执行错误：" << kaSqliteError(d->db) << QStringLiteral("[%1]").arg(rc);
        sqlite3_reset(stmt);
        return false;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return true;
}

bool KaLayerStoreFeatures::placeNewRow(qint64 id, qint64 parentId, qint64 index, qint64* appendKey)
{
    bool placed = false;
    if (appendKey) {
        // A batch appends to its parent: the next key is counted here
        // instead of being looked up for every row.
        sqlite3_stmt* append =
            d->statement(KaLayerStoreConnection::StmtAppendIndex,
                         QStringLiteral("INSERT OR REPLACE INTO index_data (fid, index_id, parent_fid) "
                                        "VALUES (?, ?, ?);"),
                         "[AddFeature]:索引表插入数据执行错误："); // not shown: log tag
        if (append) {
            sqlite3_bind_int64(append, 1, id);
            sqlite3_bind_int64(append, 2, (*appendKey)++);
            sqlite3_bind_int64(append, 3, parentId);
            placed = sqlite3_step(append) == SQLITE_DONE;
            sqlite3_reset(append);
        }
    } else {
        placed = m_folders.insertIndexData(id, parentId, index);
    }
    if (!placed) {
        qWarning() << "[AddFeature]:索引表插入数据执行错误：" << kaSqliteError(d->db);
        return false;
    }
    return true;
}

bool KaLayerStoreFeatures::AddFeature(KaFeature* feature, qint64 parentId, qint64 index)
{
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[AddFeature]:开启事务错误：" << error;
        return false;
    }
    m_schema.keepSpatialIndex();
    qint64 id = -1;
    if (!insertFeatureRow(feature, parentId, index, id, nullptr)) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[AddFeature]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    feature->setFID(id);
    return true;
}

bool KaLayerStoreFeatures::addFeature(KaFeature& feature, qint64 parentId, qint64 index)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // The id is handed back only once the row is committed, so a failed
    // insert never leaves an id on the caller's feature.
    // The copy keeps the class of the caller's feature: a mixed-layer
    // feature brings its own stored type.
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    std::unique_ptr<KaFeature> work(node ? new KaMultiGeometryFeature(*node) : new KaFeature(feature));
    const bool ok = AddFeature(work.get(), parentId, index);
    d->extentStale = true;
    if (ok)
        feature.setFID(work->FID());
    return ok;
}

// ---------------------------------------------------------------------------
// Read

QVector<QPair<QString, QVariant>> KaLayerStoreFeatures::featureFields(qint64 id)
{
    QVector<QPair<QString, QVariant>> result;
    if (!d->columnsMapped)
        m_fields.updateFieldMapping();
    if (d->columnNames.isEmpty())
        return result;
    const KaFeatureDefn defn = m_fields.featureDefnLocked();
    QHash<QString, QString> fieldOfColumn;
    for (auto it = d->columnNames.cbegin(); it != d->columnNames.cend(); ++it)
        fieldOfColumn.insert(it.value(), it.key());

    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtAttributes, QStringLiteral("SELECT * FROM attribute WHERE fid=?"),
                     "[featureFields]:查询要素的字段集合准备语句错误："); // not shown: log tag
    if (!stmt)
        return result;
    sqlite3_bind_int64(stmt, 1, id);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            const QString column = QString::fromUtf8(sqlite3_column_name(stmt, c));
            if (column == QLatin1String("fid"))
                continue;
            auto found = fieldOfColumn.constFind(column);
            if (found == fieldOfColumn.cend())
                continue;
            const int type = int(defn.at(found.value()).type());
            result.append(qMakePair(found.value(), kaColumnValue(stmt, c, type)));
        }
    }
    sqlite3_reset(stmt);
    return result;
}

bool KaLayerStoreFeatures::GetFeature(KaFeature* feature, qint64 id)
{
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtReadFeature,
                     QStringLiteral("SELECT status,type,style_id,label_id,geom FROM feature WHERE fid = ?;"),
                     "[GetFeature]:查询要素准备语句错误："); // not shown: log tag
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        qWarning() << "[GetFeature]:查询要素准备语句执行错误：" << kaSqliteError(d->db) << id;
        sqlite3_reset(stmt);
        return false;
    }
    const int status = sqlite3_column_int(stmt, 0);
    const int rowType = sqlite3_column_int(stmt, 1);
    const bool hasStyle = sqlite3_column_type(stmt, 2) != SQLITE_NULL;
    const bool hasLabel = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
    const qint64 styleId = sqlite3_column_int64(stmt, 2);
    const qint64 labelId = sqlite3_column_int64(stmt, 3);
    const int bytes = sqlite3_column_bytes(stmt, 4);
    const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 4));
    if (bytes <= 0 || !blob) {
        sqlite3_reset(stmt);
        return false;
    }
    KaGeometry* geometry = kaGeometryOfBlob(blob, bytes);
    sqlite3_reset(stmt);
    if (!geometry)
        return false;
    geometry->assignSpatialReference(d->spatialReference);
    feature->setGeometry(geometry);
    KaGeometryFactory::destroyGeometry(geometry);

    for (const auto& field : featureFields(id))
        feature->setField(field.first, field.second);
    feature->setField(QStringLiteral("ka_label"), hasLabel ? QVariant(labelId) : QVariant());
    feature->setField(QStringLiteral("ka_symbol"), hasStyle ? QVariant(styleId) : QVariant());
    feature->setField(QStringLiteral("ka_visible"), QVariant(status));
    feature->setFID(id);
    if (auto* node = dynamic_cast<KaMultiGeometryFeature*>(feature)) {
        node->SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE(rowType));
        node->setShowFlags(status);
        node->SetStyleKey(hasStyle ? QString::number(styleId) : QString());
        node->setLabelStyleKey(hasLabel ? labelId : -1);
    }
    return true;
}

bool KaLayerStoreFeatures::getFeature(KaFeature& feature, qint64 id)
{
    if (!d->isOpen())
        return false;
    // Read from the file every time, one statement: a copy kept between
    // calls would need the same read to learn whether another program
    // changed the row since. A run of reads shares one read transaction.
    KaOperationGuard guard(d, KaOperationGuard::SnapshotRead);
    if (!guard)
        return false;
    if (!m_pages.readOneFeature(readSlot, id))
        return false;
    // Read with the store's own definition: a caller holding another one
    // gets the fields by name.
    if (!feature.isValid() || *feature.defnRef() == *readSlot.defnRef()) {
        feature.swap(readSlot);
        // The slot now holds what the caller held. Its point is filled in
        // place by the next read only when it is the one handed out last,
        // with the system it had then (the caller may have transformed it).
        const KaGeometry* back = readSlot.geometry();
        if (back && (back != handedGeometry || back->spatialReference() != handedSystem))
            readSlot.setGeometryDirectly(nullptr);
        const KaGeometry* handed = feature.geometry();
        handedGeometry = handed;
        handedSystem = handed ? handed->spatialReference() : nullptr;
    } else {
        feature.setGeometry(readSlot.geometry());
        const KaFields fields = readSlot.fields();
        for (int i = 0; i < fields.count(); ++i)
            feature.setField(fields.at(i).name(), fields.at(i).value());
    }
    feature.setFID(id);
    if (auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature)) {
        node->SetFeatureType(readSlot.GetFeatureType());
        node->setShowFlags(readSlot.showFlags());
        node->SetStyleKey(readSlot.GetStyleKey());
        node->setLabelStyleKey(readSlot.labelStyleKey());
    }
    return true;
}

bool KaLayerStoreFeatures::forEachFeature(const std::function<bool(const KaFeature&)>& visit)
{
    KaOperationGuard guard(d);
    if (!guard || !visit)
        return false;
    if (!d->columnsMapped)
        m_fields.updateFieldMapping();
    const KaFeatureDefn defn = m_fields.featureDefnLocked();
    const int label = defn.indexOf(QStringLiteral("ka_label"));
    const int symbol = defn.indexOf(QStringLiteral("ka_symbol"));
    const int visible = defn.indexOf(QStringLiteral("ka_visible"));
    QVector<QPair<int, int>> targets; // field index and type of each attribute column
    const QString columns = m_pages.attributeSelectList(defn, targets);
    const QByteArray sql =
        QStringLiteral("SELECT f.fid, f.status, f.style_id, f.label_id, AsBinary(f.geom)%1 FROM feature f "
                       "LEFT JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.type != %2 "
                       "ORDER BY f.fid;")
            .arg(columns)
            .arg(kKaFolderType)
            .toUtf8();
    QString error;
    // One snapshot for the whole pass, which may last minutes (an export):
    // the program's other connections of the file write beside it.
    if (!d->handler->BeginReadTransaction(error))
        return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK) {
        qWarning() << "[forEachFeature]:准备语句错误：" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        d->handler->RollbackTransaction(error);
        return false;
    }
    KaFeature feature(defn);
    KaPoint* lastPoint = nullptr;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        feature.setFID(sqlite3_column_int64(stmt, 0));
        feature.setField(visible, QVariant(sqlite3_column_int64(stmt, 1)));
        feature.setField(symbol, sqlite3_column_type(stmt, 2) == SQLITE_NULL ? QVariant()
                                                                             : QVariant(sqlite3_column_int64(stmt, 2)));
        feature.setField(label, sqlite3_column_type(stmt, 3) == SQLITE_NULL ? QVariant()
                                                                            : QVariant(sqlite3_column_int64(stmt, 3)));
        const auto* wkb = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 4));
        const int wkbBytes = sqlite3_column_bytes(stmt, 4);
        // A 2D point in little-endian WKB moves into the point the feature
        // already holds, which keeps its spatial reference. The feature is
        // detached first, so a copy the visitor kept keeps its own point.
        KaPoint* point = lastPoint && feature.geometryRef() == lastPoint ? lastPoint : nullptr;
        if (point && wkb && wkbBytes == 21 && wkb[0] == 1 && wkb[1] == 1 && wkb[2] == 0 && wkb[3] == 0 && wkb[4] == 0) {
            double xy[2];
            std::memcpy(xy, wkb + 5, sizeof xy);
            point->setX(xy[0]);
            point->setY(xy[1]);
        } else {
            KaGeometry* geometry = wkb ? KaGeometryFactory::fromWKB(wkb, wkbBytes) : nullptr;
            if (geometry)
                geometry->assignSpatialReference(d->spatialReference);
            feature.setGeometryDirectly(geometry);
            lastPoint =
                geometry && geometry->wkbType() == KaWkbTypes::Point ? static_cast<KaPoint*>(geometry) : nullptr;
        }
        for (int c = 0; c < targets.size(); ++c)
            feature.setField(targets.at(c).first, kaColumnValue(stmt, 5 + c, targets.at(c).second));
        if (!visit(feature)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[forEachFeature]:读取错误：" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    d->handler->CommitTransaction(error);
    return rc == SQLITE_DONE;
}

bool KaLayerStoreFeatures::getFeatureNode(KaMultiGeometryFeature* node, qint64 id)
{
    if (!d->isOpen() || !node)
        return false;
    KaOperationGuard guard(d, KaOperationGuard::SnapshotRead);
    if (!guard)
        return false;
    if (!node->hasFeatureDefn())
        node->setFeatureDefn(m_fields.featureDefnLocked());
    return GetFeature(node, id);
}

bool KaLayerStoreFeatures::getFolderNode(KaFolder* folder, qint64 id)
{
    if (!d->isOpen() || !folder)
        return false;
    folder->SetFolderType(KaFolder::E_FOLDER_FOLDER);
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const QString sql = QStringLiteral("SELECT name FROM folder_extent WHERE fid = %1;").arg(id);
    const KaTableResult r = d->tableQuery(sql);
    if (!r.ok) {
        qDebug() << QCoreApplication::translate("QObject", "Error executing query: %1").arg(sql);
        return false;
    }
    if (r.rows.size() == 1)
        folder->SetName(QString::fromUtf8(r.rows.at(0).value(0)));
    folder->SetFolderId(id);
    return true;
}

// ---------------------------------------------------------------------------
// Id queries

namespace
{
// The live features whose bounds the spatial index finds around a rectangle (see rectangleIds).
QString rectangleIdsSql()
{
    return QStringLiteral("SELECT f.fid, f.type, f.geom FROM idx_feature_geom AS i CROSS JOIN feature AS f "
                          "ON f.fid = i.pkid WHERE i.xmin <= ?1 AND i.xmax >= ?2 AND i.ymin <= ?3 AND i.ymax >= ?4 "
                          "AND f.deleted = false AND f.type != %1 "
                          "AND (f.type = 1 OR Intersects(f.geom, GeomFromText(?5, 4326)) = 1);")
        .arg(kKaFolderType);
}

QList<qint64> rectangleIds(sqlite3_stmt* stmt, const KaRectangle& rectangle)
{
    // The spatial index narrows the candidates by their bounding boxes,
    // each looked up in the table directly; the exact test then decides. A
    // point intersects the rectangle when its own bounds lie in it: those are
    // read from its blob's header here, with no geometry built (the index
    // keeps rounded bounds, so it cannot decide alone). Other shapes are
    // tested by SpatiaLite.
    QList<qint64> ids;
    sqlite3_bind_double(stmt, 1, rectangle.xMax());
    sqlite3_bind_double(stmt, 2, rectangle.xMin());
    sqlite3_bind_double(stmt, 3, rectangle.yMax());
    sqlite3_bind_double(stmt, 4, rectangle.yMin());
    kaBindText(stmt, 5, rectangle.asWKTPolygon());
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_int(stmt, 1) == 1) {
            double box[4];
            if (!blobBounds(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 2)),
                            sqlite3_column_bytes(stmt, 2), box)
                || box[0] > rectangle.xMax() || box[2] < rectangle.xMin() || box[1] > rectangle.yMax()
                || box[3] < rectangle.yMin())
                continue;
        }
        ids.append(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_reset(stmt);
    // The index hands rows over in its own order; callers get id order.
    std::sort(ids.begin(), ids.end());
    return ids;
}
}

QList<qint64> KaLayerStoreFeatures::GetFeatures(const KaRectangle* rectangle)
{
    QList<qint64> ids;
    sqlite3_stmt* stmt = nullptr;
    if (rectangle) {
        stmt = d->statement(KaLayerStoreConnection::StmtRectangleIds, rectangleIdsSql(),
                            "[GetFeatures]:查询范围内要素准备语句错误："); // not shown: log tag
        return stmt ? rectangleIds(stmt, *rectangle) : ids;
    }
    stmt =
        d->statement(KaLayerStoreConnection::StmtAllIds,
                     QStringLiteral("SELECT fid FROM feature WHERE deleted = false AND type!=%1;").arg(kKaFolderType),
                     "[GetFeatures]:查询全部要素准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return ids;
}

QList<qint64> KaLayerStoreFeatures::featureIds(const KaRectangle& rectangle)
{
    if (!rectangle.isNull() && d) {
        std::unique_lock<std::mutex> drawing;
        if (sqlite3_stmt* stmt = m_pages.drawingRectangleIds(rectangleIdsSql(), drawing))
            return rectangleIds(stmt, rectangle);
    }
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    return rectangle.isNull() ? GetFeatures(nullptr) : GetFeatures(&rectangle);
}

QList<qint64> KaLayerStoreFeatures::liveFeatureIds(const QList<qint64>& ids)
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    QList<qint64> live;
    if (ids.isEmpty())
        return live;
    const auto range = std::minmax_element(ids.cbegin(), ids.cend());
    if (*range.second - *range.first < 4 * qint64(ids.size())) {
        // Close ids (a batch of a calculation) are cheaper to read as one range.
        sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtLiveRange,
                                          QStringLiteral("SELECT fid FROM feature WHERE fid BETWEEN ?1 AND ?2 AND "
                                                         "coalesce(deleted, 0) != 1 AND type != 0 AND type != %1;")
                                              .arg(kKaFolderType),
                                          "[liveFeatureIds]:准备语句错误："); // not shown: log tag
        if (!stmt)
            return live;
        sqlite3_bind_int64(stmt, 1, *range.first);
        sqlite3_bind_int64(stmt, 2, *range.second);
        QSet<qint64> inRange;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            inRange.insert(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
        for (qint64 id : ids) {
            if (inRange.contains(id))
                live.append(id);
        }
        return live;
    }
    sqlite3_stmt* stmt = d->statement(
        KaLayerStoreConnection::StmtLiveFeature,
        QStringLiteral(
            "SELECT 1 FROM feature WHERE fid = ?1 AND coalesce(deleted, 0) != 1 AND type != 0 AND type != %1;")
            .arg(kKaFolderType),
        "[liveFeatureIds]:准备语句错误："); // not shown: log tag
    if (!stmt)
        return live;
    for (qint64 id : ids) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, id);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            live.append(id);
    }
    sqlite3_reset(stmt);
    return live;
}

QList<qint64> KaLayerStoreFeatures::childIdsLocked(qint64 parentId)
{
    if (!d->isMixed())
        return GetFeatures(nullptr);
    QList<qint64> ids;
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtChildIds,
                     QStringLiteral("SELECT fid FROM index_data WHERE parent_fid=? ORDER BY index_id;"),
                     "[childIds]:查询子节点准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    sqlite3_bind_int64(stmt, 1, parentId);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return ids;
}

QList<qint64> KaLayerStoreFeatures::childIds(qint64 parentId)
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    return childIdsLocked(parentId);
}

QList<qint64> KaLayerStoreFeatures::childIdsPage(qint64 parentId, qint64 afterKey, int count, qint64& nextKey)
{
    QList<qint64> ids;
    nextKey = afterKey;
    if (!d->isOpen() || count <= 0)
        return ids;
    KaOperationGuard guard(d);
    if (!guard || !d->isMixed())
        return ids;
    // Keyed on the order key, so each page is one step along the index on
    // (parent_fid, index_id) however deep into the folder it starts.
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtChildPage,
                                      QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? AND "
                                                     "index_id > ? ORDER BY index_id LIMIT ?;"),
                                      "[childIdsPage]:查询子节点准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    sqlite3_bind_int64(stmt, 1, parentId);
    sqlite3_bind_int64(stmt, 2, afterKey < 0 ? std::numeric_limits<qint64>::min() : afterKey);
    sqlite3_bind_int(stmt, 3, count);
    ids.reserve(count);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ids.append(sqlite3_column_int64(stmt, 0));
        nextKey = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_reset(stmt);
    return ids;
}

namespace
{
// How childIdsAt reaches a page of a folder's children: counting from either
// end, or stepping on from the key of a row read before.
enum class ChildrenWay
{
    FromStart,
    FromEnd,
    AfterHint,
    BeforeHint
};

// Each way is asked for at every page a view reads: prepared once. One
// switch over the ways is the natural form.
sqlite3_stmt* childrenStatement(KaLayerStoreConnection* d, ChildrenWay way)
{
    switch (way) {
    case ChildrenWay::FromStart:
        return d->statement(
            KaLayerStoreConnection::StmtChildrenFromStart,
            QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? ORDER BY index_id "
                           "LIMIT ? OFFSET ?;"),
            "[childIdsAt]:");
    case ChildrenWay::FromEnd:
        return d->statement(
            KaLayerStoreConnection::StmtChildrenFromEnd,
            QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? ORDER BY index_id "
                           "DESC LIMIT ? OFFSET ?;"),
            "[childIdsAt]:");
    case ChildrenWay::AfterHint:
        return d->statement(KaLayerStoreConnection::StmtChildrenAfterKey,
                            QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? AND index_id > ? "
                                           "ORDER BY index_id LIMIT ? OFFSET ?;"),
                            "[childIdsAt]:");
    case ChildrenWay::BeforeHint:
        return d->statement(KaLayerStoreConnection::StmtChildrenBeforeKey,
                            QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? AND index_id < ? "
                                           "ORDER BY index_id DESC LIMIT ? OFFSET ?;"),
                            "[childIdsAt]:");
    }
    return nullptr;
}
} // namespace

QList<qint64> KaLayerStoreFeatures::childIdsAt(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow,
                                               qint64 hintKey, QList<qint64>& keys)
{
    keys.clear();
    if (!d->isOpen() || from < 0 || count <= 0 || from >= total)
        return {};
    KaOperationGuard guard(d);
    if (!guard || !d->isMixed())
        return {};
    return childIdsAtLocked(parentId, from, count, total, hintRow, hintKey, keys);
}

QList<qint64> KaLayerStoreFeatures::childIdsAtLocked(qint64 parentId, qint64 from, int count, qint64 total,
                                                     qint64 hintRow, qint64 hintKey, QList<qint64>& keys)
{
    QList<qint64> ids;
    keys.clear();
    if (from < 0 || count <= 0 || from >= total)
        return ids;
    count = int(std::min<qint64>(count, total - from));
    // Each way steps over as many index entries as it skips: take the one
    // that skips fewest.
    ChildrenWay way = ChildrenWay::FromStart;
    qint64 skip = from;
    if (total - from - count < skip) {
        way = ChildrenWay::FromEnd;
        skip = total - from - count;
    }
    if (hintRow >= 0 && from > hintRow && from - hintRow - 1 < skip) {
        way = ChildrenWay::AfterHint;
        skip = from - hintRow - 1;
    }
    if (hintRow >= 0 && from + count <= hintRow && hintRow - from - count < skip) {
        way = ChildrenWay::BeforeHint;
        skip = hintRow - from - count;
    }
    sqlite3_stmt* stmt = childrenStatement(d, way);
    if (!stmt)
        return ids;
    int i = 1;
    sqlite3_bind_int64(stmt, i++, parentId);
    if (way == ChildrenWay::AfterHint || way == ChildrenWay::BeforeHint)
        sqlite3_bind_int64(stmt, i++, hintKey);
    sqlite3_bind_int(stmt, i++, count);
    sqlite3_bind_int64(stmt, i++, skip);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ids.append(sqlite3_column_int64(stmt, 0));
        keys.append(sqlite3_column_int64(stmt, 1));
    }
    sqlite3_reset(stmt);
    if (way == ChildrenWay::FromEnd || way == ChildrenWay::BeforeHint) {
        std::reverse(ids.begin(), ids.end());
        std::reverse(keys.begin(), keys.end());
    }
    return ids;
}

bool KaLayerStoreFeatures::walkChildValues(qint64 parentId, const QString& field, qint64 from, qint64 total, bool wrap,
                                           qint64 hintRow, qint64 hintKey,
                                           const std::function<bool(qint64, const QVariant&)>& visit,
                                           const QString& textStarts)
{
    if (!d->isOpen() || !visit || from < 0)
        return false;
    if (from >= total)
        return true;
    KaOperationGuard guard(d);
    if (!guard || !d->isMixed())
        return false;
    // The walk starts at the key of row from, found the way a page is.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 fromKey = lowest;
    if (from > 0) {
        QList<qint64> keys;
        if (childIdsAtLocked(parentId, from, 1, total, hintRow, hintKey, keys).isEmpty())
            return false;
        fromKey = keys.first();
    }
    QString column;
    int type = 0;
    const bool stored = m_pages.storedColumn(field, column, type);
    // Texts that cannot match are passed over by SQLite itself, with no value
    // made for each: the rows between two visited are counted on the
    // parents' index instead.
    const bool filtered = stored && type == KaFieldString && !textStarts.isEmpty();
    // A file holding the index of names is read through it: the cost then
    // stays with the rows walked or the names found, not the folder.
    if (filtered && KaChildNameWalk::isIndexed(d->db, column))
        return KaChildNameWalk(d->db, column, textStarts).run(parentId, from, fromKey, wrap, visit);
    QString sql = stored ? QStringLiteral("SELECT i.index_id, a.%1 FROM index_data i LEFT JOIN attribute a ON a.fid = "
                                          "i.fid WHERE i.parent_fid = ? AND i.index_id BETWEEN ? AND ?")
                               .arg(kaQuotedIdentifier(column))
                         : QStringLiteral("SELECT i.index_id, NULL FROM index_data i WHERE i.parent_fid = ? AND "
                                          "i.index_id BETWEEN ? AND ?");
    if (filtered) {
        // Values that are no text (numbers below any text, blobs above it),
        // and texts in the byte range of each start: comparisons SQLite
        // makes without a copy of the text. Nulls are passed over.
        const QString value = QStringLiteral("a.") + kaQuotedIdentifier(column);
        QString kept = QStringLiteral("%1 < '' OR %1 >= x''").arg(value);
        for (int i = 0; i < textStarts.size(); ++i)
            kept += QStringLiteral(" OR (%1 >= ? AND %1 < ?)").arg(value);
        sql += QStringLiteral(" AND (%1)").arg(kept);
    }
    sql += QStringLiteral(" ORDER BY i.index_id;");
    // The column may change with the fields: prepared anew for each walk.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_stmt* skipped = nullptr;
    const QByteArray text = sql.toUtf8();
    const QByteArray count("SELECT COUNT(*) FROM index_data WHERE parent_fid = ? AND index_id >= ? AND index_id < ?;");
    if (sqlite3_prepare_v2(d->db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK
        || (filtered && sqlite3_prepare_v2(d->db, count.constData(), count.size(), &skipped, nullptr) != SQLITE_OK)) {
        qWarning() << "[walkChildValues]:" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        sqlite3_finalize(skipped);
        return false;
    }
    if (filtered) {
        // The texts starting with a character's bytes sort from those bytes
        // up to below the same with the last byte one higher.
        for (int i = 0; i < textStarts.size(); ++i) {
            QByteArray start = QString(textStarts.at(i)).toUtf8();
            sqlite3_bind_text(stmt, 4 + 2 * i, start.constData(), start.size(), SQLITE_TRANSIENT);
            start.back() = char(quint8(start.back()) + 1);
            sqlite3_bind_text(stmt, 5 + 2 * i, start.constData(), start.size(), SQLITE_TRANSIENT);
        }
    }
    // The children passed over with keys from low up to below key.
    const auto passedOver = [&](qint64 low, qint64 key) {
        return KaChildNameWalk::childrenBetween(skipped, parentId, low, key);
    };
    bool going = true;
    // The children with keys low..high, the first at row.
    const auto walk = [&](qint64 row, qint64 low, qint64 high) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, parentId);
        sqlite3_bind_int64(stmt, 2, low);
        sqlite3_bind_int64(stmt, 3, high);
        int rc = SQLITE_ROW;
        while (going && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const qint64 key = sqlite3_column_int64(stmt, 0);
            if (filtered) {
                const qint64 passed = passedOver(low, key);
                if (passed < 0)
                    return false;
                row += passed;
                low = key < high ? key + 1 : key;
            }
            going = visit(row++, kaColumnValue(stmt, 1, type));
        }
        return going ? rc == SQLITE_DONE : true;
    };
    bool read = walk(from, fromKey, std::numeric_limits<qint64>::max());
    if (read && going && wrap && from > 0)
        read = walk(0, lowest, fromKey - 1);
    if (!read)
        qWarning() << "[walkChildValues]:" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    sqlite3_finalize(skipped);
    return read;
}

QList<qint64> KaLayerStoreFeatures::allChildrenIdLocked(qint64 nodeId)
{
    QList<qint64> ids;
    // UNION, not UNION ALL: a tree row pointing back into its own subtree
    // ends the walk instead of repeating it for ever.
    sqlite3_stmt* stmt = d->statement(
        KaLayerStoreConnection::StmtSubtreeIds,
        QStringLiteral("\tWITH RECURSIVE SubTree AS( SELECT fid,index_id FROM index_data WHERE parent_fid = ? UNION "
                       "SELECT f.fid, f.index_id FROM index_data f INNER JOIN SubTree st ON f.parent_fid = st.fid "
                       "ORDER BY f.index_id)SELECT fid FROM SubTree;"),
        "[allChildrenId]:查询节点下所有子节点准备语句错误："); // not shown: log tag
    if (!stmt)
        return ids;
    sqlite3_bind_int64(stmt, 1, nodeId);
    QSet<qint64> seen;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt, 0);
        if (id != nodeId && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    sqlite3_reset(stmt);
    return ids;
}

QList<qint64> KaLayerStoreFeatures::allChildrenId(qint64 nodeId)
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    return allChildrenIdLocked(nodeId);
}

QList<qint64> KaLayerStoreFeatures::allFeatureIds(qint64 nodeId)
{
    KaOperationGuard guard(d);
    if (!guard)
        return {};
    bool known = true;
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        known = !d->properties.name.isEmpty();
    }
    if (!known)
        known = m_fields.GetLayerPropertiesSchema();
    if (known && d->isMixed()) {
        QList<qint64> ids;
        for (qint64 id : allChildrenIdLocked(nodeId)) {
            const int type = d->featureType(id);
            if (type != kKaFolderType && type > KaLayer_Spatialite::KA_FEATURE_UNKNOWN)
                ids.append(id);
        }
        return ids;
    }
    return d->isMixed() ? childIdsLocked(-1) : GetFeatures(nullptr);
}

QList<qint64> KaLayerStoreFeatures::expressionFilterFeatures(const QString& condition, QString* error)
{
    QList<qint64> ids;
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        ids.clear();
        return ids;
    };
    if (error)
        error->clear();
    KaOperationGuard guard(d);
    if (!guard)
        return refuse(KaFailureNotice::fileReason(d->path, d->openError));
    if (!d->columnsMapped)
        m_fields.updateFieldMapping();

    // Field names are quoted aliases of their columns inside a subquery, so
    // the condition sees only the fields; the id column gets a name no field
    // has. Deleted features and folders never qualify.
    QString idAlias = QStringLiteral("ka_fid");
    while (d->columnNames.contains(idAlias))
        idAlias += QLatin1Char('_');
    QString columns = QStringLiteral("f.fid AS %1").arg(kaQuotedIdentifier(idAlias));
    for (auto it = d->columnNames.cbegin(); it != d->columnNames.cend(); ++it)
        columns += QStringLiteral(", a.%1 AS %2").arg(kaQuotedIdentifier(it.value()), kaQuotedIdentifier(it.key()));
    QString bare;
    if (!confinedCondition(condition, bare) || bare.trimmed().isEmpty()) {
        qDebug() << "[expressionFilterFeatures]条件不是单个表达式：" << condition;
        return refuse(notOneCondition());
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM (SELECT %2 FROM feature f LEFT JOIN attribute a ON a.fid = f.fid "
                       "WHERE f.deleted = false AND f.type!=%3) WHERE (\n%4\n);")
            .arg(kaQuotedIdentifier(idAlias), columns, QString::number(kKaFolderType), bare);

    // A double-quoted name that is no column must not turn into a text
    // literal, so such quoting is refused while this statement is prepared.
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int previous = 1;
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, -1, &previous);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    const int rc = sqlite3_prepare_v2(d->db, text.constData(), text.size(), &stmt, &tail);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, previous, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        const QString reason = kaSqliteError(d->db);
        qDebug() << "[expressionFilterFeatures]SQL语句执行错误：" << reason;
        sqlite3_finalize(stmt);
        return refuse(reason.isEmpty() ? notOneCondition() : reason);
    }
    // Anything after the first statement means the condition was not one.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        qDebug() << "[expressionFilterFeatures]条件不是单个表达式：" << condition;
        sqlite3_finalize(stmt);
        return refuse(notOneCondition());
    }
    // The condition only reads: a function that would write (an index
    // switched off, a row changed) fails instead.
    QString ignored;
    d->handler->ExecuteSql(QByteArray("PRAGMA query_only = 1;"), ignored);
    int stepRc = SQLITE_ROW;
    while ((stepRc = sqlite3_step(stmt)) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    QString failure;
    if (stepRc != SQLITE_DONE) {
        failure = kaSqliteError(d->db);
        qDebug() << "[expressionFilterFeatures]SQL语句执行错误：" << failure;
    }
    sqlite3_finalize(stmt);
    d->handler->ExecuteSql(QByteArray("PRAGMA query_only = 0;"), ignored);
    if (stepRc != SQLITE_DONE)
        return refuse(KaFailureNotice::fileReason(d->path, failure));
    return ids;
}

// ---------------------------------------------------------------------------
// Extent, existence, counts

bool KaLayerStoreFeatures::GetLayerExtent(KaRectangle& rectangle)
{
    // The bounds in each geometry's head, as SpatiaLite's own spatial index
    // takes them: a layer's extent without parsing every geometry.
    sqlite3_stmt* stmt =
        d->statement(KaLayerStoreConnection::StmtExtent,
                     QStringLiteral("SELECT geom FROM feature WHERE deleted = false AND type!=%1 AND geom IS NOT NULL;")
                         .arg(kKaFolderType),
                     "[GetLayerExtent]:获取图层范围准备语句错误："); // not shown: log tag
    if (!stmt)
        return false;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
        const int bytes = sqlite3_column_bytes(stmt, 0);
        double bounds[4];
        if (!blobBounds(blob, bytes, bounds)) {
            gaiaGeomCollPtr geom = gaiaFromSpatiaLiteBlobWkb(blob, static_cast<unsigned int>(bytes));
            if (!geom)
                continue;
            gaiaMbrGeometry(geom);
            bounds[0] = geom->MinX;
            bounds[1] = geom->MinY;
            bounds[2] = geom->MaxX;
            bounds[3] = geom->MaxY;
            gaiaFreeGeomColl(geom);
        }
        // An empty geometry's bounds are inverted: it adds nothing.
        if (!(bounds[0] <= bounds[2] && bounds[1] <= bounds[3]))
            continue;
        minX = std::min(minX, bounds[0]);
        minY = std::min(minY, bounds[1]);
        maxX = std::max(maxX, bounds[2]);
        maxY = std::max(maxY, bounds[3]);
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE || !(minX <= maxX))
        return false;
    rectangle = KaRectangle(minX, minY, maxX, maxY);
    return true;
}

KaRectangle KaLayerStoreFeatures::extent()
{
    // Known and unchanged: answered without waiting for a write under way
    // (the map asks before every drawing).
    if (d->isOpen() && !d->extentStale) {
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        if (d->extentKnown)
            return d->extent;
    }
    KaOperationGuard guard(d);
    if (!guard)
        return KaRectangle();
    if (d->extentStale) {
        KaRectangle rectangle;
        // Cleared before the query, so a change made meanwhile marks it again.
        d->extentStale = false;
        if (!m_pages.keptPointsExtent(rectangle) && !GetLayerExtent(rectangle)) {
            d->extentStale = true;
            return KaRectangle();
        }
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        d->extent = rectangle;
        d->extentKnown = true;
    }
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return d->extent;
}

KaRectangle KaLayerStoreFeatures::knownExtent()
{
    if (!d || !d->isOpen() || d->extentStale)
        return KaRectangle();
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return d->extentKnown ? d->extent : KaRectangle();
}

void KaLayerStoreFeatures::updateExtents()
{
    if (d)
        d->extentStale = true;
}

bool KaLayerStoreFeatures::exist(qint64 id, bool& deleted)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const int state = rowState(id);
    if (state >= 0)
        deleted = state == 1;
    return state >= 0;
}

int KaLayerStoreFeatures::rowState(qint64 id)
{
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtDeleted,
                                      QStringLiteral("SELECT deleted FROM feature WHERE fid = ? LIMIT 1"),
                                      "[exist]: 查询要素是否标记删除准备语句错误："); // not shown: log tag
    if (!stmt)
        return -2;
    sqlite3_bind_int64(stmt, 1, id);
    const int rc = sqlite3_step(stmt);
    const int state = rc == SQLITE_ROW ? (sqlite3_column_int(stmt, 0) == 1 ? 1 : 0) : rc == SQLITE_DONE ? -1 : -2;
    sqlite3_reset(stmt);
    return state;
}

qint64 KaLayerStoreFeatures::featureCount()
{
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    return d->liveCount(true, 0);
}

qint64 KaLayerStoreFeatures::featureCount(int type)
{
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    return d->liveCount(false, type);
}

// ---------------------------------------------------------------------------
// Changes

KaLayerStoreFeatures::AttributeUpdates::~AttributeUpdates()
{
    sqlite3_finalize(insertRow);
    for (const Update& update : updates)
        sqlite3_finalize(update.stmt);
}

bool KaLayerStoreFeatures::updateAttributeRow(qint64 id, const QMap<int, QVariant>& values, const KaFeatureDefn& defn,
                                              AttributeUpdates& statements)
{
    // One statement per set of changed fields, prepared on its first row.
    const QList<int> keys = values.keys();
    auto found = statements.updates.find(keys);
    if (found == statements.updates.end()) {
        AttributeUpdates::Update update;
        QStringList assignments;
        for (int key : keys) {
            if (key < 0 || key >= defn.count()) {
                qWarning() << "[ChangeFieldValues]:字段索引无效：" << key;
                return false;
            }
            const KaFieldDefn field = defn.at(key);
            const QString column = d->columnNames.value(field.name());
            // The system fields live in the feature row, not here; a user
            // field without its column would drop the value unsaid.
            if (column.isEmpty() && !kaIsTreeField(field.name())) {
                qWarning() << "[ChangeFieldValues]:字段没有对应的列：" << field.name();
                return false;
            }
            update.types.append(column.isEmpty() ? -1 : int(field.type()));
            if (!column.isEmpty())
                assignments.append(QStringLiteral(" %1 = ?").arg(kaQuotedIdentifier(column)));
        }
        if (!assignments.isEmpty()) {
            const QByteArray sql = QStringLiteral("UPDATE attribute SET %1 WHERE fid = ?;")
                                       .arg(assignments.join(QStringLiteral(", ")))
                                       .toUtf8();
            if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &update.stmt, nullptr) != SQLITE_OK) {
                sqlite3_finalize(update.stmt);
                return false;
            }
        }
        found = statements.updates.insert(keys, update);
    }
    const AttributeUpdates::Update& update = found.value();
    if (!update.stmt)
        return true;
    sqlite3_reset(update.stmt);
    sqlite3_clear_bindings(update.stmt);
    int index = 0;
    int parameter = 1;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++index) {
        if (update.types.at(index) >= 0)
            kaBindValue(update.stmt, parameter++, it.value(), update.types.at(index));
    }
    sqlite3_bind_int64(update.stmt, parameter, id);
    if (sqlite3_step(update.stmt) != SQLITE_DONE)
        return false;
    if (sqlite3_changes(d->db) > 0)
        return true;
    // No attribute row for a feature the file lacks (another program's
    // file, say): the change is refused, told so.
    const int state = rowState(id);
    if (state < -1)
        return false;
    if (state == -1) {
        d->refusedAsMissing = true;
        return false;
    }
    // A feature written before the layer had fields has no attribute row yet.
    if (!statements.insertRow
        && sqlite3_prepare_v2(d->db, "INSERT OR IGNORE INTO attribute (fid) VALUES (?1);", -1, &statements.insertRow,
                              nullptr)
               != SQLITE_OK)
        return false;
    sqlite3_reset(statements.insertRow);
    sqlite3_bind_int64(statements.insertRow, 1, id);
    if (sqlite3_step(statements.insertRow) != SQLITE_DONE)
        return false;
    sqlite3_reset(update.stmt);
    return sqlite3_step(update.stmt) == SQLITE_DONE;
}

bool KaLayerStoreFeatures::changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& values)
{
    if (!d->isOpen() || values.isEmpty())
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // The fields' columns are read once a store first needs them: a store
    // that has read nothing yet has none.
    if (!d->columnsMapped)
        m_fields.updateFieldMapping();
    const KaFeatureDefn defn = m_fields.featureDefnLocked();
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[ChangeFieldValues]:开启事务错误：" << error;
        return false;
    }
    AttributeUpdates statements;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!updateAttributeRow(it.key(), it.value(), defn, statements)) {
            qWarning() << "[ChangeFieldValues]:修改失败，要素：" << it.key() << kaSqliteError(d->db);
            QString ignored;
            d->handler->RollbackTransaction(ignored);
            return false;
        }
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[ChangeFieldValues]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    // Only after the commit: changed features leave the cache and are read
    // back from the file, so the cache holds exactly what the file holds.
    if (d->cache->size() >= 2000) {
        d->resetFeatureCache();
    } else {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            d->uncacheFeature(it.key());
    }
    return true;
}

bool KaLayerStoreFeatures::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    if (!d->isOpen() || geometries.isEmpty())
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    d->extentStale = true;
    const KaWkbTypes::Type layer = d->layerType();

    // Every geometry is checked before anything is written: one of the wrong
    // type fails the whole change.
    for (auto it = geometries.cbegin(); it != geometries.cend(); ++it) {
        const KaGeometry* geometry = it.value();
        const KaWkbTypes::Type type = geometry ? geometry->wkbType() : KaWkbTypes::Unknown;
        const KaWkbTypes::Type flat = KaWkbTypes::flatType(type);
        // A mixed layer takes any of the seven plain kinds.
        const bool fits =
            geometry && !geometry->isEmpty()
            && (KaWkbTypes::isMixed(layer) ? (flat >= KaWkbTypes::Point && flat <= KaWkbTypes::GeometryCollection)
                                           : type == layer);
        if (!fits) {
            qWarning() << QStringLiteral("[ChangeGeometryValues]:%1修改的geomry类型[%2]图层不支持")
                              .arg(it.key())
                              .arg(geometry ? geometry->geometryTypeStr() : QStringLiteral("null"));
            return false;
        }
    }
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[ChangeGeometryValues]:开启事务错误：" << error;
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql("UPDATE feature SET geom=GeomFromWKB(?,4326) WHERE fid = ?;");
    bool ok = sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) == SQLITE_OK;
    for (auto it = geometries.cbegin(); ok && it != geometries.cend(); ++it) {
        const QByteArray wkb = it.value()->asWKB();
        sqlite3_bind_blob(stmt, 1, wkb.constData(), wkb.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, it.key());
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        // A feature the file lacks changes nothing: refused, told so.
        if (ok && sqlite3_changes(d->db) == 0) {
            d->refusedAsMissing = true;
            ok = false;
        }
    }
    if (!ok && !d->refusedAsMissing)
        qWarning() << "[ChangeGeometryValues]:Sql执行错误：" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);
    if (!ok) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[ChangeGeometryValues]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    for (auto it = geometries.cbegin(); it != geometries.cend(); ++it)
        d->uncacheFeature(it.key());
    return true;
}

bool KaLayerStoreFeatures::deleteFeatures(const QSet<qint64>& ids)
{
    if (!d->isOpen())
        return false;
    if (ids.isEmpty())
        return true;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    d->extentStale = true;
    const QString list = kaIdList(ids.values());
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[DeleteFeatures]:开启事务错误：" << error;
        return false;
    }
    bool ok =
        d->handler->ExecuteSql(QStringLiteral("UPDATE feature SET deleted = true WHERE fid IN (%1);").arg(list), error);
    // Each id names a row, deleted already or not: one the file lacks (another
    // program's file, say) is not deleted silently.
    if (ok && sqlite3_changes(d->db) < ids.size()) {
        d->refusedAsMissing = true;
        ok = false;
    }
    if (ok && d->isMixed())
        ok = d->handler->ExecuteSql(
            QStringLiteral("DELETE FROM index_data WHERE fid IN (%1) AND parent_fid NOT IN (%1);").arg(list), error);
    if (!ok) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[DeleteFeatures]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    for (qint64 id : ids)
        d->uncacheFeature(id);
    return true;
}

namespace
{
// Marks the rows live again; false when the file lacks one of them (another
// program's file, say): nothing is brought back for a feature it never held.
bool undeleteRows(KaLayerStoreConnection* d, const QList<qint64>& ids, QString& error)
{
    if (!d->handler->ExecuteSql(
            QStringLiteral("UPDATE feature SET deleted = false WHERE fid IN (%1);").arg(kaIdList(ids)), error))
        return false;
    if (sqlite3_changes(d->db) >= QSet<qint64>(ids.cbegin(), ids.cend()).size())
        return true;
    d->refusedAsMissing = true;
    error = QStringLiteral("rows missing");
    return false;
}
}

bool KaLayerStoreFeatures::undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId)
{
    if (!d->isOpen())
        return false;
    if (ids.size() < 2 || !d->isMixed())
        return undoDeleteFeatures(QSet<qint64>(ids.cbegin(), ids.cend()), index, parentId);
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[undoDeleteFeatureRun]:开启事务错误：" << error;
        return false;
    }
    auto fail = [this](const QString& message) {
        qWarning() << "[undoDeleteFeatureRun]:执行错误：" << message;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    };
    if (!undeleteRows(d, ids, error))
        return fail(error);
    // The run goes into the keys its rows left unused when there is room;
    // else the later siblings move down once for the whole run.
    qint64 at = m_folders.indexIdAt(index, parentId);
    const qint64 free = at == -1 ? -1 : m_folders.freeIndexIdsBefore(at, parentId, ids.size());
    if (free >= 0)
        at = free;
    else if (at != -1
             && !d->handler->ExecuteSql(
                 QStringLiteral("UPDATE index_data SET index_id = index_id + %1 WHERE parent_fid = %2 "
                                "AND index_id >= %3;")
                     .arg(ids.size())
                     .arg(parentId)
                     .arg(at),
                 error))
        return fail(error);
    for (int i = 0; i < ids.size(); ++i) {
        const qint64 id = ids.at(i);
        const bool placed =
            at == -1
                ? m_folders.insertIndexData(id, parentId, -1)
                : d->handler->ExecuteSql(QStringLiteral("INSERT OR REPLACE INTO index_data (fid, index_id, parent_fid) "
                                                        "VALUES (%1, %2, %3);")
                                             .arg(id)
                                             .arg(at + i)
                                             .arg(parentId),
                                         error);
        if (!placed)
            return fail(error.isEmpty() ? kaSqliteError(d->db) : error);
        const QList<qint64> subtree = allChildrenIdLocked(id);
        if (!subtree.isEmpty()
            && !d->handler->ExecuteSql(
                QStringLiteral("UPDATE feature SET deleted = false WHERE fid IN (%1);").arg(kaIdList(subtree)), error))
            return fail(error);
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[undoDeleteFeatureRun]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    d->extentStale = true;
    return true;
}

namespace
{
using KaNodeRuns = QVector<QPair<qint64, QList<qint64>>>;
using KaChildKeys = QVector<QPair<qint64, qint64>>; // fid, order key

// Phases of restoreFeatureRuns, inside its transaction.
// The children of parentId in their order, with their keys.
bool readChildKeys(KaLayerStoreConnection* d, qint64 parentId, KaChildKeys& live)
{
    sqlite3_stmt* stmt = d->statement(KaLayerStoreConnection::StmtChildKeys,
                                      QStringLiteral("SELECT fid, index_id FROM index_data WHERE parent_fid = ? "
                                                     "ORDER BY index_id;"),
                                      "[restoreFeatureRuns]:");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, parentId);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        live.append(qMakePair(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)));
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

// Keys between the neighbours when every run fits (the usual undo: the
// keys its delete left unused are still free), never below 0: the first
// key of each run into firstKeys, and whether they all fit.
bool keysBetweenNeighbours(const KaNodeRuns& runs, const KaChildKeys& live, QVector<qint64>& firstKeys)
{
    bool fits = true;
    qint64 before = 0;
    for (int k = 0; fits && k < runs.size(); ++k) {
        const qint64 count = runs.at(k).second.size();
        const qint64 at = runs.at(k).first - before;
        before += count;
        if (at < 0 || at > live.size()) {
            fits = false;
            break;
        }
        const bool hasLow = at > 0;
        const bool hasHigh = at < live.size();
        qint64 first = 0;
        if (hasLow)
            first = live.at(int(at) - 1).second + 1;
        else if (hasHigh)
            first = live.at(int(at)).second - count;
        fits = first >= 0 && (!hasHigh || first + count <= live.at(int(at)).second);
        firstKeys.append(first);
    }
    return fits;
}

// Writes the runs' order rows: at firstKeys when given, else with the
// children numbered afresh in their order afterwards. message receives
// SQLite's on failure.
bool writeRunKeys(KaLayerStoreConnection* d, qint64 parentId, const KaNodeRuns& runs, const KaChildKeys& live,
                  const QVector<qint64>* firstKeys, QString& message)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* move = nullptr;
    const QByteArray insertSql("INSERT INTO index_data (fid, index_id, parent_fid) VALUES (?1, ?2, ?3);");
    const QByteArray moveSql("UPDATE index_data SET index_id = ?2 WHERE fid = ?1;");
    if (sqlite3_prepare_v2(d->db, insertSql.constData(), insertSql.size(), &insert, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(d->db, moveSql.constData(), moveSql.size(), &move, nullptr) != SQLITE_OK) {
        message = kaSqliteError(d->db);
        sqlite3_finalize(insert);
        sqlite3_finalize(move);
        return false;
    }
    auto put = [&](sqlite3_stmt* stmt, qint64 id, qint64 key) {
        sqlite3_bind_int64(stmt, 1, id);
        sqlite3_bind_int64(stmt, 2, key);
        sqlite3_bind_int64(stmt, 3, parentId);
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        return ok;
    };
    bool ok = true;
    if (firstKeys) {
        for (int k = 0; ok && k < runs.size(); ++k) {
            const QList<qint64>& ids = runs.at(k).second;
            for (int i = 0; ok && i < ids.size(); ++i)
                ok = put(insert, ids.at(i), firstKeys->at(k) + i);
        }
    } else {
        qint64 key = 0;
        int next = 0;
        qint64 row = 0;
        for (int k = 0; ok && k <= runs.size(); ++k) {
            const qint64 until = k < runs.size() ? runs.at(k).first : std::numeric_limits<qint64>::max();
            for (; ok && next < live.size() && row < until; ++next, ++row, ++key) {
                if (live.at(next).second != key)
                    ok = put(move, live.at(next).first, key);
            }
            if (k == runs.size())
                break;
            for (int i = 0; ok && i < runs.at(k).second.size(); ++i, ++row, ++key)
                ok = put(insert, runs.at(k).second.at(i), key);
        }
    }
    message = ok ? QString() : kaSqliteError(d->db);
    sqlite3_finalize(insert);
    sqlite3_finalize(move);
    return ok;
}
}

bool KaLayerStoreFeatures::restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs)
{
    if (!d->isOpen())
        return false;
    QList<qint64> all;
    for (const auto& run : runs)
        all += run.second;
    if (all.isEmpty())
        return true;
    KaOperationGuard guard(d);
    if (!guard || !d->isMixed())
        return false;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[restoreFeatureRuns]:开启事务错误：" << error;
        return false;
    }
    auto fail = [this](const QString& message) {
        qWarning() << "[restoreFeatureRuns]:执行错误：" << message;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    };
    const QString list = kaIdList(all);
    if (!undeleteRows(d, all, error)
        || !d->handler->ExecuteSql(QStringLiteral("DELETE FROM index_data WHERE fid IN (%1);").arg(list), error))
        return fail(error);
    // The children that stayed, in order: each run goes between two of them.
    KaChildKeys live;
    if (!readChildKeys(d, parentId, live))
        return fail(kaSqliteError(d->db));
    QVector<qint64> firstKeys;
    const bool fits = keysBetweenNeighbours(runs, live, firstKeys);
    QString message;
    if (!writeRunKeys(d, parentId, runs, live, fits ? &firstKeys : nullptr, message))
        return fail(message);
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[restoreFeatureRuns]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    d->extentStale = true;
    return true;
}

bool KaLayerStoreFeatures::undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    if (ids.isEmpty())
        return true;
    QString error;
    if (!d->handler->BeginTransaction(error)) {
        qWarning() << "[undoDeleteFeatures]:开启事务错误：" << error;
        return false;
    }
    auto fail = [this](const QString& message) {
        qWarning() << "[undoDeleteFeatures]:执行错误：" << message;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    };
    if (!undeleteRows(d, ids.values(), error))
        return fail(error);
    if (d->isMixed()) {
        for (qint64 id : ids) {
            if (!m_folders.insertIndexData(id, parentId, index))
                return fail(kaSqliteError(d->db));
            const QList<qint64> subtree = allChildrenIdLocked(id);
            if (!subtree.isEmpty()
                && !d->handler->ExecuteSql(
                    QStringLiteral("UPDATE feature SET deleted = false WHERE fid IN (%1);").arg(kaIdList(subtree)),
                    error))
                return fail(error);
        }
    }
    if (!d->handler->CommitTransaction(error)) {
        qWarning() << "[undoDeleteFeatures]:提交事务错误：" << error;
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        return false;
    }
    d->extentStale = true;
    return true;
}
