/*
 * Reads features out of the feature and attribute tables in pages, either for a slice of a list of
 * ids or onward from a given id, and streams the values of a single column in the same order. The
 * page readers take their statements from preparePageRead, which keeps one prepared pair for as
 * long as the fields and columns stay the same, and turn each row into a feature through
 * readPageRow. A row whose geometry cannot be decoded is left out by all of these paths. The
 * public methods hold a KaOperationGuard while they work, and the shared statements are reset
 * after use so that the next page can bind them again.
 */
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
#include <memory>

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
    // The offsets follow from the layout: two marker bytes, a 4-byte SRID and four 8-byte bounds
    // put 0x7C at 38, the class at 39, x at 43, y at 51 and the end mark at 59, 60 bytes in all.
    // The host order is tested because the numbers are copied without swapping bytes.
    if (bytes == 60 && blob[0] == 0x00 && blob[1] == 0x01 && blob[38] == 0x7C && blob[59] == 0xFE
        && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    {
        qint32 type = 0;
        // Copied rather than cast, since offset 39 is not aligned for an integer; the same holds
        // for the doubles below.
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
    // Released before the result is tested, so neither exit below leaks the collection.
    gaiaFreeGeomColl(geom);
    if (!wkb)
        return nullptr;
    KaGeometry* geometry = KaGeometryFactory::fromWKB(wkb, size);
    // SpatiaLite allocates the WKB buffer with malloc, so it is returned with free and not with
    // delete.
    std::free(wkb);
    return geometry;
}

// Whether geometryOfBlob makes a geometry of the blob; the usual point row
// is recognised without making one.
bool isReadableBlob(const unsigned char* blob, int bytes)
{
    // This test must accept just what the short path in geometryOfBlob accepts, or
    // forEachFieldValue would visit other rows than the page readers deliver.
    if (bytes == 60 && blob && blob[0] == 0x00 && blob[1] == 0x01 && blob[38] == 0x7C && blob[59] == 0xFE
        && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    {
        qint32 type = 0;
        std::memcpy(&type, blob + 39, sizeof(type));
        if (type == 1)
            return true;
    }
    std::unique_ptr<KaGeometry> geometry(geometryOfBlob(blob, bytes));
    return geometry != nullptr;
}
}

// ---------------------------------------------------------------------------
// Reading features a page at a time

bool KaLayerSpatialiteDBPrivate::preparePageRead(PageRead& page)
{
    if (columnNames.isEmpty())
        updateFieldMapping();
    KaFeatureDefn user = cachedUserFields();
    if (user.isEmpty())
    {
        user = GetFeatureDefn();
        setCachedUserFields(user);
    }
    // Kept while the fields and their columns stay as they are, so pages
    // share one definition and one pair of prepared statements.
    if (pageRead.range && statements[StmtPageRange] == pageRead.range && statements[StmtPageAfter] == pageRead.after
        && user == pageUser && columnNames == pageColumns)
    {
        page = pageRead;
        return true;
    }
    // The SQL text depends on the columns, so both statements go when either the fields or the
    // mapping change. Finalizing a null slot does nothing, which covers the first call.
    for (Statement slot : {StmtPageRange, StmtPageAfter})
    {
        sqlite3_finalize(statements[slot]);
        statements[slot] = nullptr;
    }
    // Emptied before the rebuild: if preparing fails below, the null range pointer keeps the next
    // call from taking the reuse path.
    pageRead = PageRead();
    page = PageRead();
    page.defn = fullDefinition(user);
    page.label = page.defn.indexOf(QStringLiteral("ka_label"));
    page.symbol = page.defn.indexOf(QStringLiteral("ka_symbol"));
    page.visible = page.defn.indexOf(QStringLiteral("ka_visible"));
    QString columns;
    for (int i = 0; i < page.defn.count(); ++i)
    {
        // A field without a column gets no target; its value stays cleared unless readPageRow sets
        // it from the feature table.
        const QString column = columnNames.value(page.defn.at(i).name());
        if (column.isEmpty())
            continue;
        columns += QStringLiteral(", a.%1").arg(kaQuotedIdentifier(column));
        // Target c is read from result column 6 + c, after the six fixed columns. With three
        // fields of which the second has no column, the targets are fields 0 and 2, in columns 6
        // and 7.
        page.targets.append(qMakePair(i, int(page.defn.at(i).type())));
    }
    // Without user fields there is nothing to join.
    const QString join = page.targets.isEmpty() ? QString() : QStringLiteral(" LEFT JOIN attribute a ON a.fid = f.fid");
    const QString head = QStringLiteral("SELECT f.fid, f.status, f.type, f.style_id, f.label_id, f.geom%1 FROM feature f%2 WHERE ")
                             .arg(columns, join);
    const QString tail = QStringLiteral(" AND f.deleted = 0 AND f.type != %1 ORDER BY f.fid").arg(kKaFolderType);
    page.range = statement(StmtPageRange, head + QStringLiteral("f.fid BETWEEN ? AND ?") + tail, "[readFeatures]:准备语句错误：");
    page.after = statement(StmtPageAfter, head + QStringLiteral("f.fid > ?") + tail + QStringLiteral(" LIMIT ?"),
                           "[readFeatures]:准备语句错误：");
    if (!page.range || !page.after)
        return false;
    // Remembered only once both statements exist, together with the fields and columns they were
    // built from.
    pageRead = page;
    pageUser = user;
    pageColumns = columnNames;
    return true;
}

// Fills the feature from the statement's current row, by column number, so it depends on the
// select list in preparePageRead. The geometry is decoded first: on false the feature is untouched
// and its slot can take another row.
bool KaLayerSpatialiteDBPrivate::readPageRow(sqlite3_stmt* stmt, const PageRead& page, KaMultiGeometryFeature& feature)
{
    KaGeometry* geometry = geometryOfBlob(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 5)), sqlite3_column_bytes(stmt, 5));
    if (!geometry)
        return false;
    geometry->assignSpatialReference(spatialReference);
    // A slot filled before with the same definition is cleared in place
    // rather than given a new value list.
    const KaFeatureDefn* own = feature.defnRef();
    if (own && *own == page.defn && feature.isValid())
    {
        // Clearing is needed because null keys and fields without a column are not written below,
        // and would otherwise show the values of the feature held here before.
        QVariant* values = feature.attributesForWriting();
        for (int i = 0; i < page.defn.count(); ++i)
            values[i].clear();
    }
    else
        feature.setFeatureDefn(page.defn, true);
    feature.setFID(sqlite3_column_int64(stmt, 0));
    feature.setGeometryDirectly(geometry);
    QVariant* values = feature.attributesForWriting();
    if (page.visible >= 0)
        values[page.visible] = QVariant(sqlite3_column_int(stmt, 1));
    // SQLite reads a null as 0, so a missing key is left as an empty value instead of becoming key
    // 0.
    if (page.symbol >= 0 && sqlite3_column_type(stmt, 3) != SQLITE_NULL)
        values[page.symbol] = QVariant(qint64(sqlite3_column_int64(stmt, 3)));
    if (page.label >= 0 && sqlite3_column_type(stmt, 4) != SQLITE_NULL)
        values[page.label] = QVariant(qint64(sqlite3_column_int64(stmt, 4)));
    for (int c = 0; c < page.targets.size(); ++c)
        values[page.targets.at(c).first] = kaColumnValue(stmt, 6 + c, page.targets.at(c).second);
    // The flags and keys are in the tree fields; only the type is not.
    feature.SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE(sqlite3_column_int(stmt, 2)));
    return true;
}

// Slot i of features belongs to ids[from + i], whatever order the rows are read in. The read list
// names the filled slots in ascending order; the other slots may still hold earlier content and
// must not be used.
int KaLayerSpatialiteDB::readFeatures(const QList<qint64>& ids, int from, int count, QVector<KaMultiGeometryFeature>& features,
                                      QVector<int>& read)
{
    read.clear();
    if (from < 0 || count <= 0 || from >= ids.size())
        return 0;
    // With 10 ids, from 8 and count 5, two features remain to be read.
    count = std::min(count, int(ids.size()) - from);
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    KaLayerSpatialiteDBPrivate::PageRead page;
    if (!d->preparePageRead(page))
        return 0;
    // The ids in ascending order with their slots; each run of ids close
    // together is read with one step along the table (a whole layer in id
    // order is one run, a rectangle a few dozen), the rows between them
    // passed over.
    QVector<QPair<qint64, int>> wanted(count);
    for (int i = 0; i < count; ++i)
        wanted[i] = qMakePair(ids.at(from + i), i);
    if (!std::is_sorted(wanted.cbegin(), wanted.cend()))
        std::sort(wanted.begin(), wanted.end());
    // For the ids 3, 5, 13 and 40 the gaps are 2, 8 and 27, so 3 to 13 is one run and 40 is
    // another.
    const qint64 kGap = 8;
    // Only ever grown, so features from an earlier page stay available for reuse.
    if (features.size() < count)
        features.resize(count);
    QVector<bool> filled(count, false);
    bool ok = true;
    for (int first = 0; ok && first < count;)
    {
        int last = first;
        while (last + 1 < count && wanted.at(last + 1).first - wanted.at(last).first <= kGap)
            ++last;
        sqlite3_stmt* stmt = page.range;
        sqlite3_bind_int64(stmt, 1, wanted.at(first).first);
        sqlite3_bind_int64(stmt, 2, wanted.at(last).first);
        int next = first;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        {
            const qint64 id = sqlite3_column_int64(stmt, 0);
            // Rows and wanted ids both ascend, so next never has to go back. With 3 and 5 wanted,
            // row 4 moves next on to 5, finds no match and is passed over.
            while (next <= last && wanted.at(next).first < id)
                ++next;
            if (next > last || wanted.at(next).first != id)
                continue;
            const int slot = wanted.at(next).second;
            if (!filled.at(slot) && d->readPageRow(stmt, page, features[slot]))
                filled[slot] = true;
        }
        if (rc != SQLITE_DONE)
        {
            qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(d->db);
            // Ends the outer loop; the slots filled so far are still reported.
            ok = false;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next run.
        sqlite3_reset(stmt);
        first = last + 1;
    }
    for (int i = 0; i < count; ++i)
    {
        if (filled.at(i))
            read.append(i);
    }
    return read.size();
}

// Pages through the layer when each lastId is passed back as the next afterId. The limit counts
// rows, not features: with count 3 and rows 4, 5 and 6, of which 5 cannot be decoded, it returns 2
// and sets lastId to 6. A short page therefore does not mean the end.
int KaLayerSpatialiteDB::readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features, qint64& lastId)
{
    lastId = afterId;
    if (count <= 0)
        return 0;
    KaOperationGuard guard(d);
    if (!guard)
        return 0;
    KaLayerSpatialiteDBPrivate::PageRead page;
    if (!d->preparePageRead(page))
        return 0;
    if (features.size() < count)
        features.resize(count);
    sqlite3_stmt* stmt = page.after;
    sqlite3_bind_int64(stmt, 1, afterId);
    sqlite3_bind_int(stmt, 2, count);
    int n = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
        // A row that cannot be read is passed over, never delivered.
        lastId = sqlite3_column_int64(stmt, 0);
        if (d->readPageRow(stmt, page, features[n]))
            ++n;
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[readFeatures]:读取错误：" << kaSqliteError(d->db);
    sqlite3_reset(stmt);
    return n;
}

// Calls visit for each readable feature in id order, with the guard held and a transaction open. A
// visitor that returns false ends the walk early, which still counts as success; an unknown field
// or a failed read gives false.
bool KaLayerSpatialiteDB::forEachFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit)
{
    KaOperationGuard guard(d);
    if (!guard || !visit)
        return false;
    if (d->columnNames.isEmpty())
        d->updateFieldMapping();
    const QString column = d->columnNames.value(field);
    const KaFeatureDefn defn = d->featureDefnLocked();
    const int index = defn.indexOf(field);
    if (column.isEmpty() || index < 0)
        return false;
    const int type = int(defn.at(index).type());
    // The rows and the order of readFeaturesAfter, one column only.
    const QByteArray sql = QStringLiteral("SELECT f.geom, a.%1 FROM feature f LEFT JOIN attribute a ON a.fid = f.fid "
                                          "WHERE f.deleted = 0 AND f.type != %2 ORDER BY f.fid;")
                               .arg(kaQuotedIdentifier(column))
                               .arg(kKaFolderType)
                               .toUtf8();
    QString error;
    // Once this succeeds, each way out has to end the transaction, by rollback or by commit.
    if (!d->handler->BeginTransaction(error))
        return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d->db, sql.constData(), sql.size(), &stmt, nullptr) != SQLITE_OK)
    {
        qWarning() << "[forEachFieldValue]:准备语句错误：" << kaSqliteError(d->db);
        sqlite3_finalize(stmt);
        d->handler->RollbackTransaction(error);
        return false;
    }
    // A value read from a text is made once per distinct text: values repeat.
    const int kMostTexts = 65536;
    // When the table is full, known texts are still found, while new ones are converted each time,
    // which bounds the memory.
    QHash<QByteArray, QVariant> texts;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    {
        if (!isReadableBlob(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0)))
            continue;
        QVariant value;
        if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT)
        {
            // The text is fetched before its length, so that the byte count is that of the UTF-8
            // form.
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            const int bytes = sqlite3_column_bytes(stmt, 1);
            // The lookup key only wraps SQLite's buffer, which is valid until the next step; the
            // key that is stored below is a real copy.
            const auto known = texts.constFind(QByteArray::fromRawData(text, bytes));
            if (known != texts.constEnd())
            {
                value = *known;
            }
            else
            {
                value = kaColumnValue(stmt, 1, type);
                if (texts.size() < kMostTexts)
                    texts.insert(QByteArray(text, bytes), value);
            }
        }
        else
        {
            value = kaColumnValue(stmt, 1, type);
        }
        if (!visit(value))
        {
            // The last step returned a row, so without this the early stop would be reported as a
            // read error.
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE)
        qWarning() << "[forEachFieldValue]:读取错误：" << kaSqliteError(d->db);
    // Finalized first, so that no read is pending when the transaction ends.
    sqlite3_finalize(stmt);
    d->handler->CommitTransaction(error);
    return rc == SQLITE_DONE;
}
