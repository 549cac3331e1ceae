#pragma once

#include "KaFeatureDefn.h"
#include "KaFeatureRequest.h"
#include "KaFields.h"
#include "KaIteratorFeatureSource.h"
#include "KaLruCache.h"
#include "KaVectorLayer.h"

#include <QPointer>
#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <memory>

class KaAttributeTableModel;
class KaAttributeTableModelPrivate;

// Lists the row order of one load or sort: every row's feature id, in order, published
// to the model as it goes; records the rows of the first window by id. Its fields are
// touched by the GUI thread only while it is not running (after requestStop() and a
// join); it reads the layer through its own feature sources, never through the GUI
// thread's, and never waits for the GUI thread.
class KaCacheDataThread : public QThread
{
    Q_OBJECT

public:
    explicit KaCacheDataThread(KaAttributeTableModelPrivate* owner);
    ~KaCacheDataThread() override;

    void setStartRow(int row) { m_startRow = row; }
    // The GUI thread already cached the window (the first rows in provider order).
    void setWindowKnown(bool known) { m_windowKnown = known; }
    int startRow() const { return m_startRow; }
    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }
    // Asks the thread to stop and waits until it has: never a time limit, as the thread
    // reads the layer, which may go right after this returns.
    void stopAndJoin();
    // Forgets the finished or stopped pass: the next run lists the rows again.
    void resetPass() { m_prepared = false; }

    // Called on the thread between reading a page of records and caching them, so a
    // test can commit on the GUI thread in between (set through KaAttributesTestSeam).
    // Set it only while no thread runs.
    static std::function<void()> testPauseBeforeCaching;

protected:
    void run() override;

private:
    // The row order; false when stopped or unreadable.
    bool prepareIterator();
    bool listNativeOrder(QVector<qint64>& ids);
    bool listBySortKey(QVector<qint64>& ids);
    bool streamProviderOrder();
    // Publishes ids as the next rows and caches the first window once it is known.
    void publish(const QVector<qint64>& ids);
    void fillWindowIfKnown(bool finished);
    // Caches the records of rows from..to-1 whose ids are known, in one request.
    void readRecords(int from, int to);

    friend class KaAttributeTableModelPrivate;
    // Set by the GUI thread before each start.
    KaVectorLayer* m_layer = nullptr;
    QString m_sortField;
    // What the sort field names: the id column, the geometry column or an attribute
    // field (a field of its own may be named "FID" or "Shape").
    int m_sortKind = 0;
    bool m_ascending = true;
    QList<qint64> m_filter;
    int m_pass = 0;

    std::atomic<bool> m_stop{false};
    // Held by run() from start to end.
    std::mutex m_runMutex;
    int m_startRow = 0;
    bool m_prepared = false;
    bool m_windowDone = false;
    bool m_windowKnown = false;
    // The window's records came with the streamed rows.
    bool m_windowStreamed = false;
    KaAttributeTableModelPrivate* m_owner;
};

// State of one KaAttributeTableModel, which owns it: the row order, the two row caches,
// the page reader and the cache thread. The row map and the caches are shared with that
// thread under their locks; the rest belongs to the GUI thread.
class KaAttributeTableModelPrivate : public QObject
{
    Q_OBJECT

public:
    using RowCache = KaLruCache<int, KaFields*>;

    KaAttributeTableModelPrivate(KaAttributeTableModel* model, KaVectorLayer* layer);
    ~KaAttributeTableModelPrivate() override;

    // Re-reads fields and count, stops the thread and forgets rows and the current cache.
    void reloadLayerData();
    void resetCache();
    void clearRowFeatureIds();
    void updateFeatureCount();
    void connectLayer();

    // version: the cache's version the record was read at (see cacheVersion).
    bool readCurrentCache(int row, KaFields& out, quint64* version = nullptr);
    bool readPreviousCache(int row, KaFields& out);
    void writeCurrentCache(int row, const KaFields& record);
    // Caches a record the cache thread read after valueEdits was editsSeen, unless a
    // value change was committed since: the record may hold the value before it.
    void writeReadRecord(int row, const KaFields& record, quint64 editsSeen);
    qint64 rowFeatureId(int row);
    int knownRowCount();
    static QVariant formatRealValue(const QVariant& value);

    // A row record from a feature, in the column order.
    KaFields recordOf(const KaFeature& feature) const;
    // Reads and caches the records of rows from `row` on whose ids are known (one
    // request for the page); false when the row's record is still missing.
    bool fetchPage(int row);
    // Blocks until the row's id is known or the listing has ended; starts the pass
    // when none runs. False when the row lies beyond the last row.
    bool waitForRow(int row);
    void startThread(int startRow, bool windowKnown = false);
    // Rows changed: the model resets and, while it waits for a sort or first load, lists
    // the new rows, whose window thaws it.
    void resetModel(bool rowsChanged);
    // Reads the first rows in provider order in the calling thread, through a feature
    // source of its own, and caches the window: showing them waits for no thread.
    // False when it does not apply (native store, sort, filter, a far start row).
    bool readFirstPage(int startRow);

    KaAttributeTableModel* q;
    std::unique_ptr<KaCacheDataThread> thread;
    int startRow = 0;
    bool frozen = false;
    bool loaded = false;
    int pass = 0;
    qint64 featureCount = 0;
    // The count was read at the last reload.
    bool countCurrent = false;
    // The replacements of a native layer's file by another program shown at
    // the last reload: the rows listed name features of the file as it was.
    quint64 replacementsAtReload = 0;
    QPointer<KaVectorLayer> layer;
    KaFeatureDefn fieldDefn;
    QVector<int> fieldTypes;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    QString sortField;
    int sortKind = 0;
    QList<qint64> fidFilter;
    // Reads pages by id for the GUI thread from sources that open files: opened once per
    // load, not once per page. Null for the native store, which needs none.
    std::unique_ptr<KaIteratorFeatureSource> pageSource;

    // Standard locks rather than Qt's, so thread checkers see them.
    std::shared_mutex cacheLock;
    std::shared_mutex rowMapLock;
    // Row -> feature id, in row order: the compact row map (8 bytes a row).
    QVector<qint64> rowIds;
    std::atomic<bool> listingDone{false};
    std::unique_ptr<RowCache> current;
    std::unique_ptr<RowCache> previous;
    // Raised under cacheLock held for writing by every change of the current cache.
    std::atomic<quint64> cacheVersion{0};
    // Raised under cacheLock by every value change committed to the layer.
    std::atomic<quint64> valueEdits{0};
    // The record of the row data() read last, while cacheVersion is unchanged: a screen
    // asks each row once per column, and one cache lookup a row is enough. GUI thread only.
    int lastRow = -1;
    quint64 lastVersion = 0;
    KaFields lastRecord;
    // Wakes the GUI thread waiting for a row the listing has not reached.
    std::mutex progressMutex;
    std::condition_variable progress;

signals:
    // The window at the start row is cached, or the listing ended; pass tells stale ones apart.
    void sigRequestIndexWriteCache(int pass);

public slots:
    void slotFieldsValuesChanges(const QString& layerId, const KaFeatureChangedFieldsMap& values);
    void slotFieldDeleted(const QString& layerId, const KaFieldIndexes& fields);
    void slotFieldAdded(const QString& layerId, const KaFieldDefnList& fields);
    void slotFeaturesAdded(const QString& layerId, const KaFeatureList& features);
    void slotFeaturesRemoved(const QString& layerId, const KaFeatureIDs& ids);
    void slotLayerGoing();
    void slotRepaintRequested();

private:
    QList<QMetaObject::Connection> m_connections;
};
