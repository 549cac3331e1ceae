#pragma once

#include "KaVectorTreeItem.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVector>

#include "KaMapMoveItemsCommand.h"
#include "KaShownLack.h"
#include "KaMultiGeometryFeature.h"

#include <QPointer>

#include <functional>
#include <memory>

class KaLayerDataProvider;
class KaLayerSpatialiteDB;
class KaLayerVectorLayer;
class KaMultiGeometryFeature;
class KaNode;
class KaVectorDataProvider;

// One folder of the feature tree of a mixed-geometry native layer, and the
// base of the layer item (the root folder). Its rows are read from the layer
// store when the view asks for them: feature items live in a cache of at most
// 500 entries keyed by row, sub-folder items in a list. Drops, inserts,
// removals, takes and their undos become moves, copies, inserts and soft
// deletes in the store; check states become the features' show flags.
//
// Rows that a move left behind hold placeholders (kind 0) until the view
// removes them; they are not in the store, so a row maps to the store's
// position less the placeholders above it.
class KAWIDGETMODULE_EXPORT KaMapFeatureFolderItem : public KaVectorTreeItem
{
public:
    static const int kCacheCapacity = 500;

    KaMapFeatureFolderItem(qint64 nodeId, const QString& name, TreeItemType type = E_KA_TREE_ITEM_FEATURE_FOLDER);
    KaMapFeatureFolderItem(const KaMapFeatureFolderItem& other);
    ~KaMapFeatureFolderItem() override;

    void setName(const QString& name) override;
    bool writeName(const QString& name) override;
    void setIcon(const QIcon& icon) override;
    TreeItemType childType(int row) override;
    void setCheckState(Qt::CheckState state) override;
    int childCount() const override;
    bool hasChildren() const override;
    int childRow(const KaMapTreeDataItem* child) override;
    KaMapTreeDataItem* child(int row) override;
    KaMapTreeDataItem* peekChild(int row) override;
    KaMapTreeDataItem* childViaId(qint64 id) override;
    // Unbuilt rows are matched through one walk of the store from row from,
    // built ones by the names they show; false (each row asked) while rows
    // shown and stored differ: placeholders, rows still being announced, or
    // sub-folders not listed yet.
    bool findChildRowsByName(const QString& prefix, Qt::CaseSensitivity cs, int from, bool wrap, int hits,
                             QList<int>& rows) override;
    // The sub-folders' rows (and placeholders'): the rows the model does
    // not answer for as features (childType).
    bool findExpandableChildRows(QList<int>& rows) override;
    bool insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // Restores taken rows, in the file in one transaction: true when every
    // item is back; else nothing is written, the tree is as before and the
    // items stay with the caller.
    bool undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // One transaction of the layer file; a commit the file refuses is told.
    bool inOneWrite(const std::function<bool()>& write) override;
    bool writesWith(const KaMapTreeDataItem* other) const override;
    // Takes the rows of these items, from row on, out of the tree alone,
    // writing nothing: rows whose writes a transaction rolled back.
    QVector<KaMapTreeDataItem*> takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // Puts items whose rows the file holds (their removal rolled back) into
    // the tree alone.
    bool undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // The layer's name, as a message to the user names it.
    QString layerName() const;
    // Deletes the rows' nodes in the file in one transaction, then takes
    // the rows out; a deletion the file refuses leaves the rows where they
    // stand, tells the user and answers empty.
    KaTakenItems take(int row, int count) override;
    using KaMapTreeDataItem::take;
    // Feature rows go in one store transaction and come back in another, with
    // an item only for the rows built before; anything else run by run.
    QVector<QVector<KaMapTreeDataItem*>> takeRuns(const QVector<QPair<int, int>>& runs) override;
    bool undoTakeRuns(const QVector<QPair<int, int>>& runs, const QVector<QVector<KaMapTreeDataItem*>>& items) override;
    KaMapTreeDataItem* clone() const override;
    QStringList acceptDropMimeTypes() override;
    bool canDropMimeData(const QMimeData* data) override;
    bool dropData(const QMimeData* data, int row, Qt::DropAction action) override;
    // The layer, when its rows were read anew from a file another program
    // put in place after takenAt: feature ids taken before name rows of the
    // old file.
    QString idsReplacedSince(quint64 takenAt) const override;
    // Whether the layer's rows were read anew, from a file another program
    // put in place, after takenAt.
    bool rowsReadAnewSince(quint64 takenAt) const;
    bool canFetchMore() const override;
    int pendingFetchCount() override;
    void fetchMore() override;
    QString mimeType() override;
    void load() override;
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;

    static QString itemMimeType();
    // -1 when either is null, 0 for the same provider or equal fields, else
    // the number of source fields the target lacks.
    static int checkLayerField(KaVectorDataProvider* source, KaVectorDataProvider* target);

    // Reloads the cached items of these ids in place (items are kept: views,
    // selections and commands may hold them).
    void _refreshFeatureItem(const QList<qint64>& ids);
    // Reloads every cached feature item here and in the loaded sub-folders.
    void _refreshFeatureItem();
    // The features of these ids changed their shape or values in the file:
    // their built items here and below are loaded anew (their prints too).
    void reloadChangedFeatures(const QSet<qint64>& ids);

    // The layer's root folder, once another program replaced its file and
    // the layer follows it: the rows shown are read anew from the file as
    // it now stands, and the user is told once how many of the features
    // shown are not in it. Writes wait for it (the store refuses them until
    // the layer has followed).
    void showReplacedFile();

    // Feature items alive in this folder (cached or kept for their holders).
    int aliveFeatureItems() const;
    // The item of a row if it is built, without building or reordering.
    KaMapTreeDataItem* cache(int row) const;
    // Puts an item into a row (a placeholder for a moved item); the replaced
    // item is not destroyed.
    void replaceItem(int row, KaMapTreeDataItem* item);
    // Rows the store already holds at row .. row + count - 1, written there
    // in one batch after childCount() was last read: announced to the model
    // and built only when first shown.
    void adoptStoredRows(int row, int count);
    // Forgets the rows read ahead (after a write that may change them),
    // here or in every loaded folder below too.
    void dropPage();
    void dropPagesBelow();
    // The store row of a tree row and back (placeholders are not stored).
    qint64 storeRow(int row) const;
    int treeRow(qint64 storeRow) const;

protected:
    bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void _removeItems(int row, int count) override;
    void _updateChildCheckState(Qt::CheckState state) override;
    void _childChangedState(Qt::CheckState state) override;
    QVector<KaMapTreeDataItem*> _take(int row, int count) override;
    bool _undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items) override;

    // The layer's root folder hears from its layer of every replacement of
    // its file (once the layer is open).
    void watchReplacements();
    void unwatchReplacements();
    // Counted again from the store at the next childCount().
    void forgetChildCount();
    bool childCountKnown() const { return m_count >= 0; }
    void setChildCount(int count) { m_count = count; }
    // Takes a check state recomputed from the store (which already agrees).
    virtual void adoptCheckState(Qt::CheckState state);
    // Asks before items from a layer whose fields the target lacks
    // are inserted; false when the user declines, or when the tree no longer
    // holds this folder or one of the items as it did before the question
    // (a file read anew meanwhile; told). Nothing is asked while
    // m_fieldsConfirmed.
    bool confirmFields(const QVector<KaMapTreeDataItem*>& items);
    // The dragged items this folder takes, each with its source provider;
    // the others are marked refused. Empty when nothing can be dropped.
    QVector<KaMapTreeDataItem*> decodeDrop(const QMimeData* data);
    virtual bool dropCopies(int row, const QVector<KaMapTreeDataItem*>& items);
    virtual bool dropMoves(int row, const QVector<KaMapTreeDataItem*>& items);
    // Takes the originals of items copied here from other files, each
    // file's in one write; the sources of those taken, whose items the
    // caller owns now.
    static QVector<KaMapMoveItemsCommand::Source> takeMoved(const QVector<KaMapTreeDataItem*>& items);
    // Sets the framework parent of any item (a new feature item, say).
    static void adoptItem(KaMapTreeDataItem* item, KaMapTreeDataItem* parent);

private:
    struct CacheEntry
    {
        KaMapTreeDataItem* item = nullptr;
        quint64 used = 0;
    };

    KaMapTreeDataItem* buildItem(int row, KaNode* node, const QString* nameField = nullptr);
    // The item of a row counted that the file gives no node for (see
    // m_standIns).
    KaMapTreeDataItem* standIn(int row);
    static const QIcon& folderIcon();
    static KaMapTreeDataItem* loaded(KaMapTreeDataItem* item);
    // Every row of this folder leaves the tree; the items a step may hold
    // are kept aside (m_stale), found by no id again.
    void forgetRows();
    // Whether the step running was made before the layer's rows were read
    // anew from a file another program put in place (its rows name the old
    // file): then it is refused, and told in the words of action.
    bool stepBeforeReplacement(const QString& action);
    // The rows built here and below as they are shown, by id and kind.
    void collectShown(KaShownLack::Entries& shown) const;
    // What the file now read lacks of the rows shown (their births filled
    // in from the file read before, when the store read it).
    KaShownLack lackOfShown(KaShownLack::Entries& shown) const;

    // Loads the folder with a state read beforehand, or reads it (null).
    void loadWith(const Qt::CheckState* known);
    // Loads the unloaded sub-folders of the rows a view paints from the one
    // at slot on, their check states read in one query.
    void loadFoldersFrom(int slot);
    // Reads the page of store rows holding storeRow; false when the store
    // gave nothing.
    bool readPage(qint64 storeRow);
    // The row nearest to the store rows from .. from + count - 1 whose order
    // key is known, as the store takes it (hintRow -1: none).
    void nearestAnchor(qint64 from, qint64 count, qint64& hintRow, qint64& hintKey) const;
    void readPageFeatures();
    KaMapTreeDataItem* buildFromPage(int row, qint64 storeRow);
    void putFeature(int row, KaMapTreeDataItem* item);
    void evictIfFull();
    void retire(KaMapTreeDataItem* item);
    // Lets go of an item leaving this folder (taken by a step, or a
    // rolled-back insertion): not held, nor kept as retired or pending its
    // free, where the cache may have put it meanwhile.
    void letGo(KaMapTreeDataItem* item);
    KaMapTreeDataItem* revive(qint64 id);
    void insertCache(int row, const QVector<KaMapTreeDataItem*>& items);
    // Moves the rows kept from row on count rows down.
    void shiftRows(int row, int count);
    // Whether runs hold feature rows only, all in range, of a folder the fast
    // ways may change (rowsShownAsStored).
    bool featureRunsOnly(const QVector<QPair<int, int>>& runs);
    // Whether each row shown is the store row of the same number: a mixed
    // layer's folder with its sub-folders listed, no placeholders, no
    // announcement under way.
    bool rowsShownAsStored() const;
    // The node ids of the rows of runs, in row order; false when the store
    // does not give them all or a built row names another node.
    bool nodesOfRuns(const QVector<QPair<int, int>>& runs, QVector<qint64>& nodes);
    // The removed item of a row still announced, or null.
    KaMapTreeDataItem* ghostAt(int row) const;
    QVector<KaMapTreeDataItem*> takerCache(int row, int count);
    int placeholdersAbove(int row) const;
    // The index in m_folders of the sub-folder at a row, or -1; whoever
    // changes m_folders calls foldersChanged().
    int folderSlot(int row) const;
    void foldersChanged();
    // Rows holding placeholders, ascending, and a store row's tree row
    // given them.
    QList<int> placeholderRows() const;
    static int treeRow(qint64 storeRow, const QList<int>& placeholders);
    void markFailedRows(int row, int count);
    void discardFailedRows();
    bool insertOne(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                   QList<std::function<void()>>& rollback);
    // The two ways of insertOne; each adds to rollback what undoes its write.
    bool moveWithinLayer(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                         QList<std::function<void()>>& rollback);
    bool insertCopyOrFolder(int row, KaMapTreeDataItem* item, KaLayerDataProvider* target,
                            QList<std::function<void()>>& rollback);
    // The phases of _undoTakeItem.
    void putBack(int row, const QVector<KaMapTreeDataItem*>& items);
    bool restoreDeletedRun(int& row, QVector<KaMapTreeDataItem*>& run, QList<qint64>& runNodes);
    // The phases of undoTakeRuns.
    bool canRestoreRunsAtOnce(const QVector<QPair<int, int>>& runs, const QVector<QVector<KaMapTreeDataItem*>>& items,
                              QVector<QPair<qint64, QList<qint64>>>& restored);
    void showRestoredRuns(const QVector<QPair<int, int>>& runs, const QVector<QVector<KaMapTreeDataItem*>>& items);

    bool m_fetch = true;
    // Sub-folders made at the first expansion read their count and check
    // state when they are first shown, not all at once.
    bool m_loaded = false;
    mutable int m_count = -1;
    // Whether a sub-folder not shown yet has rows (-1: not known).
    int m_anyChildren = -1;
    quint64 m_tick = 0;
    // Feature items and placeholders by row; placeholders are never evicted,
    // or the view's removal would delete the node that moved into their row.
    QHash<int, CacheEntry> m_features;
    QVector<QPair<int, KaMapTreeDataItem*>> m_folders;
    mutable QHash<int, int> m_folderSlots;
    mutable bool m_folderSlotsKnown = false;
    // Items that went through an insertion, take or undo: the tree's commands
    // may hold them, so they are kept (and found again by id) when evicted.
    QSet<KaMapTreeDataItem*> m_held;
    QHash<qint64, KaMapTreeDataItem*> m_retired;
    // Rows announced by a failed insertion, removed again by the public call.
    QList<int> m_failedRows;
    // undoTakeUnwritten() is putting rows back: nothing is written.
    bool m_unwritten = false;
    // What takes back the rows the last insertion put into the tree, for a
    // commit the file refuses after it; run with m_insertUnwritten, it
    // changes the tree alone.
    QList<std::function<void()>> m_insertRollback;
    bool m_insertUnwritten = false;
    // A drop asked of the fields before its write began.
    bool m_fieldsConfirmed = false;
    // The items of the rows take() is taking, read before its write.
    QVector<KaMapTreeDataItem*> m_collected;
    // The last page of rows read from the store (by store row).
    qint64 m_pageFrom = -1;
    QList<qint64> m_pageIds;
    QVector<KaMultiGeometryFeature> m_pageFeatures;
    QVector<int> m_pageSlots;
    QString m_pageNameField;
    quint64 m_pageEpoch = 0;
    // Order keys of rows read before (store row -> key), forgotten with the
    // page: any write may move rows.
    QMap<qint64, qint64> m_anchors;
    // While runs the store changed at once are announced one at a time: rows
    // shown that the store no longer holds (a removal, by tree row, with
    // their items), or rows held that are not shown yet (a restore, by store
    // row, from m_hiddenFirst on). Ascending.
    QVector<QPair<int, int>> m_ghostRuns;
    QVector<QVector<KaMapTreeDataItem*>> m_ghostItems;
    QVector<QPair<int, int>> m_hiddenRuns;
    int m_hiddenFirst = 0;
    // The layer the root folder shows the file of, while it lives, and the
    // object its signal reaches (gone with the folder).
    QPointer<KaLayerVectorLayer> m_watchedLayer;
    QMetaObject::Connection m_watching;
    // The number of the replacements found (KaFileReplacements) when the
    // root folder last read its rows anew.
    quint64 m_readAnewAt = 0;
    std::unique_ptr<QObject> m_replacementContext;
    // Items of the rows of a file replaced since, kept for the steps that
    // may hold them.
    QList<KaMapTreeDataItem*> m_stale;
    // Rows counted that the file now read gives no node for (another
    // program replaced it and the rows are not read anew yet), by row: each
    // shows nothing and takes no write until the rows are read anew.
    QHash<int, KaMapTreeDataItem*> m_standIns;
};
