#pragma once

#include "KaFeatureDefn.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;
class KaLayerSpatialiteDBPrivate;
class KaMultiGeometryFeature;
class KaRectangle;

// Reads of a layer store's features a page at a time (the map, the
// attribute table, the tree) and the map's own read connection they go
// through where they can, with the points it keeps. Part of
// KaLayerSpatialiteDBPrivate, which owns it and the drawing connection; the
// public calls take the store's operation guard where they read on its
// connection, the steps below run under the caller's.
class KaLayerStorePages
{
public:
    // What a page read needs: the definition, where the tree fields and the
    // attribute columns go, and the two prepared page statements.
    struct PageRead
    {
        KaFeatureDefn defn;
        int visible = -1;
        int symbol = -1;
        int label = -1;
        QVector<QPair<int, int>> targets; // field index and type of each attribute column
        sqlite3_stmt* range = nullptr;    // ids between two bounds
        sqlite3_stmt* after = nullptr;    // ids after one, a number of them
        // The same without the attribute columns (nor their join).
        sqlite3_stmt* rangeGeometry = nullptr;
        sqlite3_stmt* afterGeometry = nullptr;
        sqlite3_stmt* one = nullptr; // one id, deleted or not
    };

    explicit KaLayerStorePages(KaLayerSpatialiteDBPrivate* d)
        : d(d)
    {
    }

    int readFeatures(const QList<qint64>& ids, int from, int count, QVector<KaMultiGeometryFeature>& features,
                     QVector<int>& read, bool attributes);
    int readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features, qint64& lastId,
                          bool attributes, qint64* readVersion);
    qint64 drawingDataVersion();
    int readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId, qint64* readVersion);
    bool forEachDistinctFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit);

    // Under the operation mutex.
    bool preparePageRead(PageRead& page);
    // Whenever the fields or their columns may have changed: the drawing
    // connection prepares its page statements anew.
    void forgetPageShape();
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
    void closeDrawing();

private:
    // Publishes what the page statements are made of (under the properties
    // mutex) for the drawing connection.
    void publishPageShape();
    // Makes sure the drawing connection keeps the layer's plain points as
    // they are now, reading them with stmt (the points page statement) if
    // not; false when they are not kept. The drawing lock is held.
    bool keepDrawnPoints(sqlite3_stmt* stmt);

    KaLayerSpatialiteDBPrivate* const d;
    PageRead pageRead; // of the fields and columns below
    KaFeatureDefn pageUser;
    QMap<QString, QString> pageColumns;
    QString pageRangeSql;
    QString pageAfterSql;
    QString pageRangeGeometrySql;
    QString pageAfterGeometrySql;
};
