#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaLayer_Spatialite.h"
#include "KaRectangle.h"
#include "KaShownLack.h"
#include "KaWkbTypes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class KaFeature;
class KaFolder;
class KaGeometry;
class KaMultiGeometryFeature;
class KaNode;
class KaSpatialReference;
class KaLayerSpatialiteDBPrivate;

// The store of one native layer file "ka_layer.db": the only reader and
// writer of the file. Owned by the layer's data provider. It is called from
// the GUI thread and from render threads at once; one operation mutex
// serialises the operations, and the features read for rendering are kept in
// a bounded cache behind a read-write lock. Every operation answers false,
// -1, 0 or an empty value when the file is not open.
class KACOREMODULE_EXPORT KaLayerSpatialiteDB
{
public:
    // With startsCreation false a missing or empty file is refused (openError
    // says so) and nothing is made in its place: a layer that already exists
    // is opened that way. With true such a file opens as a layer to be made
    // by InitKaLayerDbOnCreate.
    explicit KaLayerSpatialiteDB(const QString& path, bool startsCreation = true);
    ~KaLayerSpatialiteDB();

    KaLayerSpatialiteDB(const KaLayerSpatialiteDB&) = delete;
    KaLayerSpatialiteDB& operator=(const KaLayerSpatialiteDB&) = delete;

    // Frame
    bool isValid() const;
    // Why the file was refused or could not be opened; empty when it opened.
    QString openError() const;
    void reloadDB();
    // Runs write on this thread with every call it makes to this store in
    // one transaction of the file: all of them are stored or none is, also
    // when the process dies between two of them. Other threads wait for the
    // store meanwhile. False, with nothing written, when write answers false
    // or the commit fails; the store's caches are read afresh then.
    bool inOneTransaction(const std::function<bool()>& write);
    // Called on a thread about to wait for an operation (or a transaction)
    // another thread runs on a store of path: a test holds a thread there,
    // where it must hold no lock the store's holder may want.
    using OperationWaitHook = std::function<void(const QString& path)>;
    static void setOperationWaitHook(OperationWaitHook hook);
    // Inside inOneTransaction on this thread: a part of the write that cannot
    // be done whole refuses all of it, which is rolled back (the caller's
    // inOneTransaction answers false). False outside one: nothing to refuse.
    bool refuseTransaction();
    // Runs done once the transaction under way on this thread has committed,
    // after it and outside it; never when it is rolled back. At once outside
    // a transaction.
    void whenCommitted(const std::function<void()>& done);
    // Why the last write was refused, in words for the user: the file gone,
    // read-only, its disk full, or SQLite's message.
    QString failureReason();
    // Whether another program replaced the file under the connection, looked
    // at now as before a write. Inside inOneTransaction a writer asks between
    // its writes: the transaction's later reads would take pages of the new
    // file. Once true, failureReason says so and the connection writes no
    // more until the file is followed, as after a write's own look.
    bool fileReplaced();
    // Before a step changes the layer (its edits checked against the
    // features read): false, failureReason saying why, when the step was
    // made before another program replaced the file. The features it names
    // are the old file's, which the file now there may lack or give to
    // others.
    bool stepMayChange();
    // How long reads that see no change go without a look at the file, in
    // ms (100); a write, or a read that feeds one (fileReplaced), looks
    // every time. Answers the interval before. A test lengthens it to hold
    // reads to what only a look would find.
    static qint64 setReadLookInterval(qint64 ms);
    // Another program replacing the file under the store. found is called
    // whenever the store finds a replacement, on any thread and under the
    // store's lock (so it may only post). While a watcher is registered,
    // every write is refused from then on, told as the replacement, until
    // replacementShown(), which a watcher calls once what it shows of the
    // file is read anew: nothing is written by a row read from the old file.
    // Told: the user was told of it then. Untold, or without a watcher, the
    // first write after a replacement is refused and the next goes in.
    int watchReplacements(std::function<void()> found);
    void unwatchReplacements(int watcher);
    void replacementShown(bool told = true);
    // The number of replacements found so far, after a look at the file
    // now: a caller comparing it before and after a run of writes knows
    // whether the file was replaced in between.
    quint64 replacements();
    // The times replacementShown() was called, without a look at the file:
    // whoever keeps rows of the file reads them again when it moved.
    quint64 replacementsShown() const;
    // The number (KaFileReplacements) of the last replacement of the file
    // any store of it found, without a look at the file; 0 before any. A
    // step made before it names rows of the file before, also while whoever
    // shows the rows has yet to read them anew.
    quint64 replacementNumber() const;
    // The number of replacements found so far, without a look at the file:
    // what is kept by the file's row ids (styles by their row) is stale once
    // it moved.
    quint64 replacementsKnown() const;
    // The name the user knows the file by (the layer's), for a step made
    // before a replacement that reaches the file through any store of it:
    // every layer file has the same file name.
    void setShownName(const QString& name);
    // A write its caller gave up because the file lacks the feature it
    // names: failureReason() says so.
    void noteMissingFeature();
    // A write its caller gave up because it was made on the rows of the file
    // another program has replaced since: failureReason() says so.
    void noteWriteBeforeReplacement();
    bool InitKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    QString GetProviderVersion();
    QString storageType() const;
    int wkbType();
    // A mixed layer: features of any kind in a tree of folders, listed in
    // tree order.
    bool isMixed();
    // Of a layer of one kind: how many live features of the file read
    // before the last replacement the file now there lacks (0 before any).
    int featuresLackedByReplacement() const;
    // Of a mixed layer: the entries (kind and birth by id) of the file read
    // before the replacements followed since the last call and of the file
    // now there; false when none was followed.
    bool takeReplacedEntries(KaShownLack::Entries& before, KaShownLack::Entries& now);
    KaSpatialReference* spatialReference() const;
    bool isFeature(qint64 id);
    bool isFolder(qint64 id);

    // Feature rows
    bool addFeature(KaFeature& feature, qint64 parentId = -1, qint64 index = -1);
    // Writes every feature in one transaction: all of them or none. Each
    // feature receives its new id; mixed-layer features are appended to parentId.
    bool addFeatures(QList<KaFeature>& features, qint64 parentId = -1);
    // Through the feature cache; a KaMultiGeometryFeature target also gets
    // its stored type, show flags and style and label keys.
    bool getFeature(KaFeature& feature, qint64 id);
    // Reads the live features of ids[from, from + count) with one statement:
    // the feature of ids[from + i] goes to features[i], and read lists the
    // i that were read, in order; an id without a readable live row is left
    // out. Each feature carries its stored type; its flags and keys are in
    // its tree fields. Answers how many were read.
    // Without attributes the features' user fields are null: a reader that
    // needs none (a map drawn with one symbol) spares reading them.
    int readFeatures(const QList<qint64>& ids, int from, int count, QVector<KaMultiGeometryFeature>& features,
                     QVector<int>& read, bool attributes = true);
    // Reads up to count live features with ids above afterId, in id order,
    // into features[0, n) and answers n; lastId receives the last id looked
    // at, where the next page starts. Lists nothing beforehand, so a whole
    // layer is read in one pass along its table.
    // With readVersion, the page is read through the map's own connection
    // where it can be, and readVersion receives that connection's data
    // token (see drawingDataVersion), else -1.
    int readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features, qint64& lastId,
                          bool attributes = true, qint64* readVersion = nullptr);
    // A number naming the file's data as the map's own read connection
    // sees it now: it changes with every commit by any connection or
    // process, and is never given for other data; -1 when this thread
    // cannot read through that connection (inside its own transaction).
    qint64 drawingDataVersion();
    // Like readFeaturesAfter without fields, for live features that are
    // plain two-dimensional points: their ids and coordinates (x, y pairs)
    // into ids[0, n) and xy[0, 2n), no feature made. Stops before the first
    // feature of another kind; lastId receives the last id taken or passed.
    // readVersion as for readFeaturesAfter.
    int readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId,
                        qint64* readVersion = nullptr);
    // Every live feature in id order, read in one read transaction with the
    // field definition built once. visit gets one feature filled in place
    // (valid during the call only) and returns false to stop early; it must
    // not call back into the store. False when the store is closed or the
    // read fails.
    bool forEachFeature(const std::function<bool(const KaFeature&)>& visit);
    // Each distinct stored value of one user field among the live features
    // whose geometry can be read, once, in the order a whole-layer read of a
    // single-geometry layer first meets it (id order), in one read; values
    // stored alike (same kind and bytes) are one, a feature without an
    // attribute row holds NULL. visit returns false to stop. False for a
    // field without a column or a failed read.
    bool forEachDistinctFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit);
    // Every value the attribute rows hold for one user field, those of
    // deleted features included, in no set order, in one read without the
    // features: a superset of the live features' values, for bounds (the
    // widest value). visit returns false to stop. False for a field without
    // a column or a failed read.
    bool forEachStoredFieldValue(const QString& field, const std::function<bool(const QVariant&)>& visit);
    // Straight from the file into a tree node, bypassing the cache.
    bool getFeatureNode(KaMultiGeometryFeature* node, qint64 id);
    // Marks the folder an ordinary one and fills its id and name.
    bool getFolderNode(KaFolder* folder, qint64 id);
    QList<qint64> featureIds(const KaRectangle& rectangle);
    // The ids among ids that are live features (not deleted, not folders), in the
    // order given; one prepared lookup per id.
    QList<qint64> liveFeatureIds(const QList<qint64>& ids);
    QList<qint64> childIds(qint64 parentId);
    // One page of the children of parentId in their order: at most count
    // ids, starting after the child whose order key is afterKey (-1: from the
    // first). nextKey receives the key to pass for the next page; the page
    // is the last one when fewer than count ids come back.
    QList<qint64> childIdsPage(qint64 parentId, qint64 afterKey, int count, qint64& nextKey);
    // The children at rows from .. from + count - 1 of a parent with total
    // children, reached the shortest way: from the first or the last child,
    // or from a row whose order key is known (hintRow -1: none). keys gets
    // the children's order keys.
    QList<qint64> childIdsAt(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow, qint64 hintKey,
                             QList<qint64>& keys);
    // Walks the children of parentId (total of them) in their order, from
    // row from to the last and then, with wrap, from the first up to from,
    // in one read: visit gets each child's row and its value of field, as a
    // page read gives it (null for a child without one, a folder, or a
    // layer without such a field), and returns false to stop; it must not
    // call back into the store. hintRow and hintKey as for childIdsAt.
    // With textStarts, a child whose field is a text field holding null or a
    // text that starts with none of its characters may be passed over
    // unvisited (the rows of those visited stay right); in a file holding the
    // index of names the walk then costs what the rows up to the last one
    // visited or the names starting so cost, whichever is less. False when
    // the store is closed or the read fails.
    bool walkChildValues(qint64 parentId, const QString& field, qint64 from, qint64 total, bool wrap, qint64 hintRow,
                         qint64 hintKey, const std::function<bool(qint64 row, const QVariant& value)>& visit,
                         const QString& textStarts = QString());
    QList<qint64> allFeatureIds(qint64 nodeId = -1);
    QList<qint64> allChildrenId(qint64 nodeId);
    // The live features matching an SQL condition over the field names
    // (comments in it are read as SQLite reads them). A condition that is not
    // one expression, or that SQLite refuses, gives an empty list and error
    // receives why, in words for the user; error is empty on success.
    QList<qint64> expressionFilterFeatures(const QString& condition, QString* error = nullptr);
    // Ids of the live features in the order of one user field's stored values (SQLite's
    // order: NULLs first when ascending, numbers before texts, texts by code points),
    // ties by id; an empty field orders by id alone. False for a name that is no field
    // of the layer, or when stop turned true (the query ends early). A limit of 0 or more
    // gives only the first ids of that order.
    bool orderedFeatureIds(const QString& field, bool ascending, QVector<qint64>& ids,
                           const std::atomic<bool>* stop = nullptr, int limit = -1);
    KaRectangle extent();
    // The extent when known and unchanged, null otherwise: never waits for
    // an operation or a write under way.
    KaRectangle knownExtent();
    void updateExtents();
    bool exist(qint64 id, bool& deleted);
    qint64 featureCount();
    qint64 featureCount(int type);
    bool changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& values);
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries);
    bool deleteFeatures(const QSet<qint64>& ids);
    bool undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId);
    // Brings deleted nodes back as consecutive children of parentId from row
    // index on, in the order given (index -1: after the last child).
    bool undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId);
    // Brings deleted features (leaves) back as children of parentId in one
    // transaction: each run's ids in order, the first at the run's row among
    // the children afterwards (rows ascending, apart). They take unused order
    // keys between their neighbours; where there is no room the children are
    // numbered afresh.
    bool restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs);

    // Show flags
    int featureShowFlags(qint64 id);
    bool featureShowFlags(qint64 id, int flags);
    bool setFeatureShowFlags(qint64 id, int flags);
    bool setFeatureShowFlags(const QList<qint64>& ids, int flags);
    bool clearFeatureShowFlags(qint64 id, int flags);
    bool clearFeatureShowFlags(const QList<qint64>& ids, int flags);
    bool toggleFeatureShowFlags(qint64 id, int flags);
    bool updateFeatureShowFlags(qint64 id, int flags);
    // childCount, when given, receives the number of id's children in a
    // mixed layer (-1 when not counted); hasChildren whether it has any
    // (also when they were not counted).
    Qt::CheckState visibleCheckState(qint64 id, qint64* childCount = nullptr, bool* hasChildren = nullptr);
    // The states of folders (up to kQuickCheckBatch a call) that
    // visibleCheckState answers without walking their subtrees, in one
    // query: folders it must walk are left out. Each answered folder has
    // children.
    static const int kQuickCheckBatch = 64;
    QHash<qint64, Qt::CheckState> quickCheckStates(const QList<qint64>& ids);

    // Fields and layer properties
    bool addFeatureDefn(const KaFeatureDefn& defn);
    bool deleteFields(const QSet<int>& indexes);
    bool undoDeleteFields(const QMap<QString, int>& fields);
    // Hides the fields of hide and brings back those of show (name →
    // mapping, as filedMapping gives them), then adds the fields of add not
    // live by then: in one transaction, so a refusal or a kill leaves the
    // fields as they were.
    bool changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show, const KaFeatureDefn& add);
    KaFeatureDefn attributeDefn();
    KaFeatureDefn featureDefn();
    QList<int> fieldIndexes();
    QMap<QString, int> filedMapping(const QStringList& names);
    QString layerName();
    void setLayerName(const QString& name);
    QString featureNameField();
    bool setFeatureNameField(const QString& name);
    QString labelNameField();
    bool setLabelNameField(const QString& name);
    bool isAlwaysVisible();
    void setIsAlwaysVisible(bool visible);
    bool isLabelVisible();
    void setIsLabelVisible(bool visible);
    int maxLevel();
    void setMaxLevel(int level);
    int minLevel();
    void setMinLevel(int level);
    QDateTime createTime();

    // Folders and feature order
    // The node must be a folder; it is written under its name and receives
    // its new id as folder id.
    bool AddFolder(KaNode* node, qint64 parentId, qint64 index);
    bool changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId);
    qint64 childCount(qint64 id, bool recursive);
    qint64 folderCount();
    // New folders, owned by the caller, keyed by their order key.
    QMap<qint64, KaFolder*> childrenFolder(qint64 parentId);
    // The same folders keyed by their row among all the parent's children
    // (order keys have gaps after deletions; rows do not).
    // filled, when given, receives the ids of those that have children;
    // count, when known (0 or more), is the parent's number of children.
    QMap<qint64, KaFolder*> childrenFolderRows(qint64 parentId, QSet<qint64>* filled = nullptr, qint64 count = -1);
    // One sub-folder among its parent's children: its row there, id, name
    // and whether any node lies directly below it.
    struct FolderRow
    {
        qint64 row = 0;
        qint64 id = 0;
        QString name;
        bool filled = false;
    };
    // The same folders as plain rows, ascending by row: what a tree needs at
    // a folder's first expansion, without an object per folder.
    QVector<FolderRow> folderRows(qint64 parentId, qint64 count = -1);
    QVector<qint64> featurePath(qint64 id);
    bool findFidIndex(qint64& index, qint64& parentId, qint64 id);
    QList<qint64> findNodes(qint64 index, qint64 count, qint64 parentId);
    qint64 findNode(qint64 index, qint64 parentId);
    bool changeFolderName(qint64 id, const QString& name);

    // Styles and labels
    bool addSymbolStyle(const QString& style, const QSet<qint64>& ids, qint64& styleId);
    qint64 addLabelStyle(const QString& label, const QSet<qint64>& ids);
    bool updateSymbolStyle(qint64 styleId, const QString& style, const QSet<qint64>& ids);
    bool updateLabelStyle(qint64 labelId, const QString& label, const QSet<qint64>& ids);
    // Points the features at a style (label false) or label row id as it
    // stands, also one without a row; a null key leaves them without one.
    bool setStyleKeys(bool label, const QVariant& key, const QSet<qint64>& ids);
    QString symbolStyle(const QString& styleId);
    QString labelStyleJson(qint64 labelId);
    // The highest style (label false) or label row id; 0 for none, -1 on failure.
    qint64 lastStyleRowId(bool label);
    // Removes the style and label rows above the given ids that no feature
    // refers to: rows a write added although none of its features was stored.
    bool removeUnusedStyleRowsAfter(qint64 symbolId, qint64 labelId);
    QMap<qint64, QString> allSymbolStyle();
    QMap<qint64, QString> allLabelStyle();
    QList<qint64> symbolFeatures(qint64 styleId);
    QList<qint64> labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind);
    qint64 defaultSymbolStyleKeyId();
    qint64 defaultLabelStyleKeyId();

private:
    bool orderAttributesAlone(const QString& order, const QString& direction, QVector<qint64>& ids,
                              const std::atomic<bool>* stop);
    bool open();
    void close();

    std::unique_ptr<KaLayerSpatialiteDBPrivate> d;
};
