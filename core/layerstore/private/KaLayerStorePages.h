#pragma once

#include "KaFeatureDefn.h"
#include "KaLayerStoreConnection.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;
class KaLayerStoreFields;
class KaMultiGeometryFeature;
class KaRectangle;

// Reads of a layer store's features a page at a time (the map, the
// attribute table, the tree) and the map's own read connection they go
// through where they can, with the points it keeps. Built on the connection
// (which owns the drawing connection) and Fields (the definition a page is
// read with); it drops its page statements whenever the connection
// finalizes its statements. Locks: the public calls take the operation
// mutex (KaOperationGuard) where they read on the store's connection, the
// steps below run under the caller's; the drawing connection's lock comes
// after the operation mutex, and a read on the drawing connection alone
// takes only it; the properties mutex (a leaf) guards the published page
// shape. Transactions: none on the store's connection; a read of points on
// the drawing connection holds one read transaction for its pages.
class KaLayerStorePages
{
public:
    // What a page read needs (its definition, where the fields go, its statements).
    using PageRead = KaLayerStorePageRead;

    KaLayerStorePages(KaLayerStoreConnection& connection, KaLayerStoreFields& fields);

    int readFeatures(const QList<qint64>& ids, int from, int count, QVector<KaMultiGeometryFeature>& features,
                     QVector<int>& read, bool attributes);
    int readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features, qint64& lastId,
                          bool attributes, qint64* readVersion);
    qint64 drawingDataVersion();
    int readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId, qint64* readVersion);
    bool forEachDistinctFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit);
    bool forEachStoredFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit);

    // Under the operation mutex.
    bool preparePageRead(PageRead& page);
    // Whenever the statements are finalized.
    void forgetPageRead() { pageRead = PageRead(); }
    // ", a.<column>" for each field of defn kept in a column of the attribute
    // table, in field order, with the field's index and type in targets.
    QString attributeSelectList(const KaFeatureDefn& defn, QVector<QPair<int, int>>& targets) const;
    // Fills feature from the page statement's current row: its id, type and
    // geometry, and with attributes its fields (else they stay null; the
    // statement need not hold them); false when its geometry cannot be read.
    bool readPageRow(sqlite3_stmt* stmt, const PageRead& page, bool attributes, KaMultiGeometryFeature& feature);
    // One feature by id through the page read's statement, with the node's
    // type, flags and keys; false when it is missing or unreadable.
    bool readOneFeature(KaMultiGeometryFeature& feature, qint64 id);
    // A layer of plain points, few enough to be kept: its extent from the
    // points the drawing connection keeps, read for it now unless kept
    // already, so a first draw reads the file once, not once for the
    // extent and again for the points. False when that does not apply.
    bool keptPointsExtent(KaRectangle& rectangle);

    // The drawing connection, with page prepared on it as the store last
    // prepared its own; lock holds it while the caller reads. Null when it
    // cannot be used: the caller then reads under the operation mutex.
    sqlite3* drawingPage(PageRead& page, std::unique_lock<std::mutex>& lock);
    sqlite3_stmt* drawingRectangleIds(const QString& sql, std::unique_lock<std::mutex>& lock);
    bool openDrawing(std::unique_lock<std::mutex>& lock);
    // Whether a read that would go through the drawing connection goes
    // through the store's instead, which looks at the file first. Never
    // asked under the operation mutex.
    bool storeLookDue();

    // The attribute table's column of field and the field's type; false when
    // the layer has no such field. Under the operation mutex.
    bool storedColumn(const QString& field, QString& column, int& type);

private:
    // Publishes what the page statements are made of (under the properties
    // mutex) for the drawing connection.
    void publishPageShape();
    // Makes sure the drawing connection keeps the layer's plain points as
    // they are now, reading them with stmt (the points page statement) if
    // not; false when they are not kept. The drawing lock is held.
    bool keepDrawnPoints(sqlite3_stmt* stmt);

    KaLayerStoreConnection* const d;
    KaLayerStoreFields& m_fields;
    PageRead pageRead; // of the fields and columns below
    KaFeatureDefn pageUser;
    QMap<QString, QString> pageColumns;
    QString pageRangeSql;
    QString pageAfterSql;
    QString pageRangeGeometrySql;
    QString pageAfterGeometrySql;
};
