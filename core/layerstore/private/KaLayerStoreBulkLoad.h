#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KaFeature;
class KaLayerStoreConnection;
class KaLayerStoreFeatures;
class KaLayerStoreSchema;
class KaRtreeBulkLoader;

// Writes a batch of features into a layer store in one transaction; a big
// batch suspends the per-row triggers and writes the spatial index and the
// counts in bulk at its end. Built on the connection, Schema (the spatial
// index kept before the batch) and Features (each row's write). Locks:
// addFeatures takes the operation mutex (KaOperationGuard) itself.
// Transactions: addFeatures opens one for the whole batch (a savepoint in a
// caller's) and finalizes the statements prepared while the triggers were
// suspended.
class KaLayerStoreBulkLoad
{
public:
    KaLayerStoreBulkLoad(KaLayerStoreConnection& connection, KaLayerStoreSchema& schema, KaLayerStoreFeatures& features)
        : d(&connection)
        , m_schema(schema)
        , m_features(features)
    {
    }

    bool addFeatures(QList<KaFeature>& features, qint64 parentId);

private:
    // Drops the per-row insert triggers (their texts into saved) and gives
    // the last id before the batch.
    bool suspendInsertTriggers(QStringList& saved, qint64& lastId);
    // Writes what the triggers would have written for the rows after lastId,
    // then the triggers themselves.
    bool restoreInsertTriggers(const QStringList& saved, qint64 lastId, KaRtreeBulkLoader* boxes);

    KaLayerStoreConnection* const d;
    KaLayerStoreSchema& m_schema;
    KaLayerStoreFeatures& m_features;
};
