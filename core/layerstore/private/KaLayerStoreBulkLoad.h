#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KaFeature;
class KaLayerSpatialiteDBPrivate;
class KaRtreeBulkLoader;

// Writes a batch of features into a layer store in one transaction; a big
// batch suspends the per-row triggers and writes the spatial index and the
// counts in bulk at its end. Part of KaLayerSpatialiteDBPrivate, which owns
// it; addFeatures takes the store's operation guard itself.
class KaLayerStoreBulkLoad
{
public:
    explicit KaLayerStoreBulkLoad(KaLayerSpatialiteDBPrivate* d)
        : d(d)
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

    KaLayerSpatialiteDBPrivate* const d;
};
