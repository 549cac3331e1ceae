#pragma once

#include "KaFeatureDefn.h"
#include "KaMultiGeometryFeature.h"
#include "KaRectangle.h"
#include "KaWkbTypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

struct sqlite3_stmt;
class KaFeature;
class KaFolder;
class KaGeometry;
class KaLayerStoreConnection;
class KaLayerStoreFields;
class KaLayerStoreFolders;
class KaLayerStorePages;
class KaLayerStoreSchema;
class KaMultiGeometryFeature;
class KaRtreeBulkLoader;
class KaSpatialReference;

// The feature rows of a layer store: writing, reading, finding, changing,
// deleting and restoring them, the layer's extent and its counts. Built on
// the connection, Fields (the definition rows are written and read with),
// Folders (a new or restored row's place), Pages (reads by id and the
// drawing connection's rectangle reads) and Schema (the spatial index kept
// before a write); it drops its insert statements whenever the connection
// finalizes its statements. Locks: the public calls take the operation
// mutex (KaOperationGuard), the steps below run under the caller's; then
// the drawing connection's lock (rectangle reads), the cache lock and the
// properties mutex (a leaf, for the extent). Transactions: each public write
// opens its own (a savepoint in a caller's); insertFeatureRow runs inside
// the caller's.
class KaLayerStoreFeatures
{
public:
    KaLayerStoreFeatures(KaLayerStoreConnection& connection, KaLayerStoreFields& fields, KaLayerStoreFolders& folders,
                         KaLayerStorePages& pages, KaLayerStoreSchema& schema);

    bool addFeature(KaFeature& feature, qint64 parentId, qint64 index);
    bool getFeature(KaFeature& feature, qint64 id);
    bool forEachFeature(const std::function<bool(const KaFeature&)>& visit);
    bool getFeatureNode(KaMultiGeometryFeature* node, qint64 id);
    bool getFolderNode(KaFolder* folder, qint64 id);
    QList<qint64> featureIds(const KaRectangle& rectangle);
    QList<qint64> liveFeatureIds(const QList<qint64>& ids);
    QList<qint64> childIds(qint64 parentId);
    QList<qint64> childIdsPage(qint64 parentId, qint64 afterKey, int count, qint64& nextKey);
    QList<qint64> childIdsAt(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow, qint64 hintKey,
                             QList<qint64>& keys);
    bool walkChildValues(qint64 parentId, const QString& field, qint64 from, qint64 total, bool wrap, qint64 hintRow,
                         qint64 hintKey, const std::function<bool(qint64, const QVariant&)>& visit,
                         const QString& textStarts);
    QList<qint64> allFeatureIds(qint64 nodeId);
    QList<qint64> allChildrenId(qint64 nodeId);
    QList<qint64> expressionFilterFeatures(const QString& condition, QString* error = nullptr);
    KaRectangle extent();
    KaRectangle knownExtent();
    void updateExtents();
    bool exist(qint64 id, bool& deleted);
    // The same under the operation mutex already held: 1 deleted, 0 live,
    // -1 no such row, -2 unreadable.
    int rowState(qint64 id);
    qint64 featureCount();
    qint64 featureCount(int type);
    bool changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& values);
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries);
    bool deleteFeatures(const QSet<qint64>& ids);
    bool undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId);
    bool undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId);
    bool restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs);

    // Under the operation mutex.
    // Writes the rows of one feature; newId receives its id. With appendKey
    // the row of a mixed layer is appended under parentId with that key
    // (counted on), and the coordinate dimension is checked here.
    // With boxes, the row's bounds are queued there for the spatial index.
    bool insertFeatureRow(const KaFeature* feature, qint64 parentId, qint64 index, qint64& newId, qint64* appendKey,
                          KaRtreeBulkLoader* boxes = nullptr);
    // The live features' ids, of those around rectangle when it is given.
    QList<qint64> GetFeatures(const KaRectangle* rectangle);
    // Whenever the statements are finalized: the attribute insert and the
    // layout of the fields it writes are made anew.
    void forgetInsertLayout();

private:
    // Where the fields an insert writes sit in features of one definition,
    // found once per definition rather than by name for every row.
    struct InsertLayout
    {
        KaFeatureDefn defn;
        int visible = -1;
        int symbol = -1;
        int label = -1;
        QVector<int> attributes; // feature field of each attribute insert column, -1 when absent
        QVector<int> types;      // field type of each attribute insert column
        bool ready = false;
    };
    // Statements of one batch of value changes, prepared once per column set.
    struct AttributeUpdates
    {
        struct Update
        {
            sqlite3_stmt* stmt = nullptr; // null: none of the fields is a column here
            QVector<int> types;           // per value: the field type, -1 when skipped
        };
        sqlite3_stmt* insertRow = nullptr;
        QHash<QList<int>, Update> updates;
        ~AttributeUpdates();
    };

    // Steps of the writes, under the operation mutex.
    bool AddFeature(KaFeature* feature, qint64 parentId, qint64 index);
    // Phases of insertFeatureRow, each false with its own message: the
    // type the row is stored with (checked against the layer's type, and in a
    // bulk load the coordinate dimension too); the feature table's row;
    // a mixed layer's order row under parentId.
    bool storedTypeOfNewRow(const KaFeature* feature, KaWkbTypes::Type layer, KaWkbTypes::Type geometryWkb, bool bulk,
                            int& type);
    bool insertFeatureTableRow(const KaFeature& feature, int type, const QByteArray& blob);
    bool placeNewRow(qint64 id, qint64 parentId, qint64 index, qint64* appendKey);
    bool prepareAttributeInsert();
    bool InsertAttributeField(qint64 id, const KaFeature& feature);
    const InsertLayout& insertLayoutFor(const KaFeature& feature);
    bool updateAttributeRow(qint64 id, const QMap<int, QVariant>& values, const KaFeatureDefn& defn,
                            AttributeUpdates& statements);

    // Steps of the reads, under the operation mutex.
    bool GetFeature(KaFeature* feature, qint64 id);
    QVector<QPair<QString, QVariant>> featureFields(qint64 id);
    QList<qint64> childIdsLocked(qint64 parentId);
    QList<qint64> childIdsAtLocked(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow,
                                   qint64 hintKey, QList<qint64>& keys);
    QList<qint64> allChildrenIdLocked(qint64 nodeId);
    bool GetLayerExtent(KaRectangle& rectangle);

    KaLayerStoreConnection* const d;
    KaLayerStoreFields& m_fields;
    KaLayerStoreFolders& m_folders;
    KaLayerStorePages& m_pages;
    KaLayerStoreSchema& m_schema;
    // What getFeature reads into, under the operation mutex: after a read
    // it holds what the caller's feature held before, which the next read
    // fills in place (its values, its point).
    KaMultiGeometryFeature readSlot;
    // The geometry getFeature handed out last and its system then.
    const KaGeometry* handedGeometry = nullptr;
    const KaSpatialReference* handedSystem = nullptr;
    KaFeatureDefn attributeInsertFields; // the fields the attribute insert was prepared for
    bool attributeInsertReady = false;   // attributeInsertFields was read
    InsertLayout insertLayout;           // of the last definition inserted
};
