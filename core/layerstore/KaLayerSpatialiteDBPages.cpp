#include "KaLayerSpatialiteDB_p.h"

#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"

#include <QHash>
#include <QSysInfo>
#include <QtDebug>

#include <algorithm>

#include "KaPoint.h"

#include <sqlite3.h>
#include <spatialite/gaiageo.h>

#include <cstdlib>
#include <cstring>

namespace
{
// A geometry from SpatiaLite's own blob. A two-dimensional point in
// little-endian order (the usual point layer row) is read straight from its
// fixed layout: start 0x00, order 0x01, SRID, bounds, 0x7C, class 1, x, y,
// end 0xFE. Anything else goes through SpatiaLite and WKB.
KaGeometry* geometryOfBlob(const unsigned char* blob, int bytes)
{
    if (!blob || bytes <= 0)
        return nullptr;
    if (bytes == 60 && blob[0] == 0x00 && blob[1] == 0x01 && blob[38] == 0x7C && blob[59] == 0xFE
        && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    {
        qint32 type = 0;
        std::memcpy(&type, blob + 39, sizeof(type));
        if (type == 1)
        {
            double x = 0;
            double y = 0;
            std::memcpy(&x, blob + 43, sizeof(x));
            std::memcpy(&y, blob + 51, sizeof(y));
            return new KaPoint(x, y);
        }
    }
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
}

// ---------------------------------------------------------------------------
// Reading features a page at a time

int KaLayerSpatialiteDB::readFeatures(const QList<qint64>& ids, int from, int count, QVector<KaMultiGeometryFeature>& features,
                                      QVector<int>& read)
{
    read.clear();
    if (from < 0 || count <= 0 || from >= ids.size())
        return 0;
    count = std::min(count, int(ids.size()) - from);
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    if (d->columnNames.isEmpty())
        d->updateFieldMapping();
    const KaFeatureDefn defn = d->featureDefnLocked();
    const int label = defn.indexOf(QStringLiteral("ka_label"));
    const int symbol = defn.indexOf(QStringLiteral("ka_symbol"));
    const int visible = defn.indexOf(QStringLiteral("ka_visible"));
    QString columns;
    QVector<QPair<int, int>> targets; // field index and type of each attribute column
    for (int i = 0; i < defn.count(); ++i)
    {
        const QString column = d->columnNames.value(defn.at(i).name());
        if (column.isEmpty())
            continue;
        columns += QStringLiteral(", a.%1").arg(kaQuotedIdentifier(column));
        targets.append(qMakePair(i, int(defn.at(i).type())));
    }
    // Ids close together (a whole layer in id order) are read as one range
    // scan; scattered ids (a rectangle) one by one through an IN list.
    qint64 lowest = ids.at(from);
    qint64 highest = lowest;
    for (int i = from + 1; i < from + count; ++i)
    {
        lowest = std::min(lowest, ids.at(i));
        highest = std::max(highest, ids.at(i));
    }
    const bool range = highest - lowest < 2 * qint64(count);
    QString where;
    if (range)
        where = QStringLiteral("f.fid BETWEEN ? AND ?");
    else
    {
        where = QStringLiteral("f.fid IN (?");
        where.reserve(count * 2 + 12);
        for (int i = 1; i < count; ++i)
            where += QStringLiteral(",?");
        where += QLatin1Char(')');
    }
    // Without user fields there is nothing to join.
    const QString join = targets.isEmpty() ? QString() : QStringLiteral(" LEFT JOIN attribute a ON a.fid = f.fid");
    const QByteArray sql = QStringLiteral("SELECT f.fid, f.status, f.type, f.style_id, f.label_id, f.geom%1 FROM feature f%2 "
                                          "WHERE %3 AND f.deleted = 0 AND f.type != %4 ORDER BY f.fid;")
                               .arg(columns, join, where)
                               .arg(kKaFolderType)
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK)
    {
        qWarning() << "[readFeatures]:准备语句错误：" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        return 0;
    }
    // Rows come in id order: ids listed in ascending order (the usual case)
    // are matched by walking along them, others through a hash.
    bool ascending = true;
    for (int i = 1; i < count && ascending; ++i)
        ascending = ids.at(from + i - 1) < ids.at(from + i);
    QHash<qint64, int> slotOf;
    if (!ascending)
        slotOf.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        if (!range)
            sqlite3_bind_int64(stmt, i + 1, ids.at(from + i));
        if (!ascending)
            slotOf.insert(ids.at(from + i), i);
    }
    int next = 0;
    auto slotFor = [&](qint64 id) {
        if (!ascending)
            return slotOf.value(id, -1);
        while (next < count && ids.at(from + next) < id)
            ++next;
        return next < count && ids.at(from + next) == id ? next : -1;
    };
    if (range)
    {
        sqlite3_bind_int64(stmt, 1, lowest);
        sqlite3_bind_int64(stmt, 2, highest);
    }

    // Each row lands in the slot of its id.
    if (features.size() < count)
        features.resize(count);
    QVector<bool> filled(count, false);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
        const qint64 id = sqlite3_column_int64(stmt, 0);
        const int slot = slotFor(id);
        if (slot < 0)
            continue;
        KaGeometry* geometry = geometryOfBlob(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 5)), sqlite3_column_bytes(stmt, 5));
        if (!geometry)
            continue;
        geometry->assignSpatialReference(d->spatialReference);
        KaMultiGeometryFeature& feature = features[slot];
        feature.setFeatureDefn(defn, true);
        feature.setFID(id);
        feature.setGeometryDirectly(geometry);
        const int status = sqlite3_column_int(stmt, 1);
        const bool hasStyle = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
        const bool hasLabel = sqlite3_column_type(stmt, 4) != SQLITE_NULL;
        const qint64 styleId = sqlite3_column_int64(stmt, 3);
        const qint64 labelId = sqlite3_column_int64(stmt, 4);
        feature.setField(visible, QVariant(status));
        feature.setField(symbol, hasStyle ? QVariant(styleId) : QVariant());
        feature.setField(label, hasLabel ? QVariant(labelId) : QVariant());
        for (int c = 0; c < targets.size(); ++c)
            feature.setField(targets.at(c).first, kaColumnValue(stmt, 6 + c, targets.at(c).second));
        // The flags and keys are in the tree fields; only the type is not.
        feature.SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE(sqlite3_column_int(stmt, 2)));
        filled[slot] = true;
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(d->db);
    sqlite3_finalize(stmt);

    for (int i = 0; i < count; ++i)
    {
        if (filled.at(i))
            read.append(i);
    }
    return read.size();
}
