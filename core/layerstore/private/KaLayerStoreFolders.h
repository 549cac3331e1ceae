#pragma once

#include "KaLayerSpatialiteDB.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

class KaFolder;
class KaNode;
class KaLayerStoreConnection;

// The folders of a mixed layer store and the order of every node among its
// parent's children (the index_data rows). Built on the connection alone.
// Locks: the public calls take the operation mutex (KaOperationGuard), the
// steps below run under the caller's; no other lock. Transactions:
// AddFolder, changeNodeIndex and renumberIndexData open their own (a
// savepoint in a caller's); insertIndexData, indexIdAt and
// freeIndexIdsBefore run inside the caller's.
class KaLayerStoreFolders
{
public:
    using FolderRow = KaLayerSpatialiteDB::FolderRow;

    explicit KaLayerStoreFolders(KaLayerStoreConnection& connection)
        : d(&connection)
    {
    }

    bool AddFolder(KaNode* node, qint64 parentId, qint64 index);
    bool changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId);
    qint64 childCount(qint64 id, bool recursive);
    qint64 folderCount();
    QMap<qint64, KaFolder*> childrenFolder(qint64 parentId);
    QMap<qint64, KaFolder*> childrenFolderRows(qint64 parentId, QSet<qint64>* filled, qint64 count);
    QVector<FolderRow> folderRows(qint64 parentId, qint64 count);
    QVector<qint64> featurePath(qint64 id);
    bool findFidIndex(qint64& index, qint64& parentId, qint64 id);
    QList<qint64> findNodes(qint64 index, qint64 count, qint64 parentId);
    qint64 findNode(qint64 index, qint64 parentId);
    bool changeFolderName(qint64 id, const QString& name);

    // Under the operation mutex.
    // Puts id under parentId at row index (-1: after the last child).
    bool insertIndexData(qint64 id, qint64 parentId, qint64 index);
    // The order key of the child at row index, -1 when there is none.
    qint64 indexIdAt(qint64 index, qint64 parentId);
    // The first of count unused order keys right before key at among
    // parentId's children (a deleted row leaves its key unused), or -1 when
    // the gap is smaller: a node put back there moves no other row.
    qint64 freeIndexIdsBefore(qint64 at, qint64 parentId, int count);
    // Numbers each parent's children 0, 1, … again, in one transaction.
    void renumberIndexData();

private:
    qint64 nodeIndexId(qint64 id, qint64 parentId);
    qint64 lastChildId(qint64 parentId);
    qint64 nodeParentId(qint64 id);
    qint64 nodePosition(qint64 id, qint64 parentId);
    bool fidExists(qint64 id);

    // Phases of folderRows, under the operation mutex.
    // True only when the layer's folder table was read and is empty.
    bool holdsNoFolder();
    // parentId's sub-folders, each with its order key in place of its row.
    void readFolderKeys(qint64 parentId, QVector<FolderRow>& rows);
    // Whether parentId's order keys run without gaps, so that a key less
    // the lowest (low) is the row; count is the number of children when
    // known (0 or more).
    bool childKeysWithoutGaps(qint64 parentId, qint64 count, qint64& low);
    // Turns the keys of rows (ascending) into rows in one ordered pass over
    // all of parentId's keys; false when the pass cannot be made.
    bool keysToRows(qint64 parentId, QVector<FolderRow>& rows);

    KaLayerStoreConnection* const d;
};
