#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <Qt>

class KaLayerSpatialiteDBPrivate;

// The show flags of a layer store's nodes: each node's status word and the
// check state a tree shows for a folder. Part of KaLayerSpatialiteDBPrivate,
// which owns it; each call takes the store's operation guard itself.
class KaLayerStoreShowFlags
{
public:
    explicit KaLayerStoreShowFlags(KaLayerSpatialiteDBPrivate* d) : d(d) {}

    int featureShowFlags(qint64 id);
    bool featureShowFlags(qint64 id, int flags);
    bool setFeatureShowFlags(qint64 id, int flags);
    bool setFeatureShowFlags(const QList<qint64>& ids, int flags);
    bool clearFeatureShowFlags(qint64 id, int flags);
    bool clearFeatureShowFlags(const QList<qint64>& ids, int flags);
    bool toggleFeatureShowFlags(qint64 id, int flags);
    bool updateFeatureShowFlags(qint64 id, int flags);
    Qt::CheckState visibleCheckState(qint64 id, qint64* childCount, bool* hasChildren);
    QHash<qint64, Qt::CheckState> quickCheckStates(const QList<qint64>& ids);

    // Under the operation mutex, whenever the file's nodes may have changed
    // in a way the counters below do not see (closing, a rollback).
    void forgetHiddenBelow() { hiddenBelow = HiddenBelow(); }

private:
    // Whether a hidden live node lies in folder's subtree: 1 or 0, -1 when
    // not known cheaply (many hidden nodes, or inside a transaction).
    int hiddenBelowFolder(qint64 folder);

    KaLayerSpatialiteDBPrivate* const d;
    // The folders with a hidden live node below them (as a walk of each
    // folder's subtree finds them), kept while the store's change counter
    // and the file's data version stand still; known only while few nodes
    // are hidden (complete false else).
    struct HiddenBelow
    {
        qint64 changes = -1;
        qint64 dataVersion = -1;
        bool complete = false;
        QSet<qint64> folders;
    } hiddenBelow;
};
