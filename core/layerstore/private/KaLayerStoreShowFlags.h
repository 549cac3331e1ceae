#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <Qt>

class KaLayerStoreConnection;

// The show flags of a layer store's nodes: each node's status word and the
// check state a tree shows for a folder. Built on the connection alone; it
// forgets what it keeps by the change counters whenever the connection
// forgets its counts. Locks: each call takes the operation mutex
// (KaOperationGuard), then the cache lock to drop the features it changed.
// Transactions: none of its own; each change is one statement, inside the
// caller's transaction or committed alone.
class KaLayerStoreShowFlags
{
public:
    explicit KaLayerStoreShowFlags(KaLayerStoreConnection& connection);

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
    // Phases of visibleCheckState, under the operation mutex.
    // A folder's state from its shown children and the index of hidden
    // nodes, without reading its subtree; false when that does not decide it.
    bool quickFolderState(qint64 id, Qt::CheckState& state, bool* hasChildren);
    // The live and the visible nodes of the whole layer.
    void countLayerChecks(qint64& checked, qint64& total);
    // The live and the visible nodes in id's subtree, walked a level at a
    // time; answers the number of rows met (0 for a leaf or a layer without
    // a tree).
    qint64 countSubtreeChecks(qint64 id, qint64& checked, qint64& total, qint64* childCount, bool* hasChildren);
    // The state of the node id alone.
    Qt::CheckState ownCheckState(qint64 id);
    // Whether a hidden live node lies in folder's subtree: 1 or 0, -1 when
    // not known cheaply (many hidden nodes, or inside a transaction).
    int hiddenBelowFolder(qint64 folder);

    KaLayerStoreConnection* const d;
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
