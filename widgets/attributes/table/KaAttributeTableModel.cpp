#include "KaAttributeTableModel.h"
#include "KaAttributeTableModel_p.h"

#include "KaAbsGeometry.h"
#include "KaGeometry.h"
#include "KaCoreModule.h"
#include "KaFieldValueChangedCommand.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryFeature.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorDataProvider.h"
#include "KaWkbTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QUndoStack>

#include <algorithm>
#include <chrono>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace
{
constexpr int kCacheCapacity = 1000;
// Rows of one cache window: the start row and the ten after it.
constexpr int kWindowRows = 11;
// Rows read by id in one request on a miss; the native source answers up to 64 ids
// without listing the layer.
constexpr int kPageRows = 32;
// The furthest start row whose window the GUI thread reads itself on a first load.
constexpr int kFirstPageReach = 256;
// Ids handed to the model at once while the listing streams.
constexpr int kPublishChunk = 4096;
// A row map this large (1 MB) hands its memory back when dropped.
constexpr int kLargeRowMap = 128 * 1024;

const QString kFidName = QStringLiteral("FID");
// The geometry column's name as an order expression; only what is shown is translated.
const QString kShapeName = QStringLiteral("Shape");

// The geometry kinds a record holds (KaWkbTypes names without their Z, M or 25D).
const char* const kGeometryKindNames[] = {
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "Point"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "LineString"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "Polygon"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "MultiPoint"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "MultiLineString"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "MultiPolygon"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "GeometryCollection"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "CircularString"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "CompoundCurve"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "CurvePolygon"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "MultiCurve"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "MultiSurface"),
    QT_TRANSLATE_NOOP("KaAttributeTableModel", "Unknown"),
};

// A geometry column value ("PointZ") as the user reads it: the kind in the
// user's language, its Z, M or 25D as they stand.
QString shownGeometryKind(const QVariant& value)
{
    if (value.isNull())
        return QString();
    const QString text = value.toString();
    const QString flat = KaWkbTypes::toString(KaWkbTypes::flatType(KaWkbTypes::parseType(text)));
    for (const char* name : kGeometryKindNames) {
        if (flat == QLatin1String(name) && text.startsWith(flat))
            return QCoreApplication::translate("KaAttributeTableModel", name) + text.mid(flat.size());
    }
    return text;
}

// What a sort orders by: the first two columns, or an attribute field whatever its name.
enum SortKind
{
    SortByField = 0,
    SortById = 1,
    SortByShape = 2
};

// The keys of one sort in SQLite's order: NULL, then numbers, then texts by code
// points. Each kind has its own table, so a key is its value and the id (16 bytes a
// row; a NULL only its id). Texts are copied as UTF-8, whose byte order is the code
// point order SQLite compares in, into blocks of 1 MB: no row holds a string of its
// own and growing never copies what was already read.
class SortKeyTable
{
public:
    explicit SortKeyTable(qint64 expectedRows)
        : m_expected(expectedRows > 0 ? size_t(expectedRows) : 0)
    {
    }

    void add(const QVariant& value, qint64 fid)
    {
        if (!value.isValid() || value.isNull()) {
            m_nulls.push_back(fid);
            return;
        }
        switch (value.type()) {
        case QVariant::Bool:
        case QVariant::Int:
        case QVariant::LongLong:
        case QVariant::UInt:
        case QVariant::ULongLong:
            grown(m_integers).push_back({value.toLongLong(), fid});
            break;
        case QVariant::Double: {
            const double real = value.toDouble();
            // SQLite stores NaN as NULL.
            if (std::isnan(real))
                m_nulls.push_back(fid);
            else
                grown(m_reals).push_back({real, fid});
            break;
        }
        case QVariant::Date:
            addText(value.toDate().toString(Qt::ISODate), fid);
            break;
        case QVariant::DateTime:
            addText(value.toDateTime().toString(Qt::ISODate), fid);
            break;
        default:
            addText(value.toString(), fid);
            break;
        }
    }

    // The ids in key order; equal keys by id.
    void sortedIds(bool ascending, QVector<qint64>& ids)
    {
        std::sort(m_nulls.begin(), m_nulls.end());
        auto byValue = [ascending](const auto& a, const auto& b) {
            if (a.value != b.value)
                return ascending ? a.value < b.value : a.value > b.value;
            return a.fid < b.fid;
        };
        std::sort(m_integers.begin(), m_integers.end(), byValue);
        std::sort(m_reals.begin(), m_reals.end(), byValue);
        std::sort(m_texts.begin(), m_texts.end(), [this, ascending](const TextKey& a, const TextKey& b) {
            const int c = compareTexts(a.ref, b.ref);
            if (c != 0)
                return ascending ? c < 0 : c > 0;
            return a.fid < b.fid;
        });
        // The texts are not needed once sorted: they go before the ids are made.
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        ids.clear();
        ids.reserve(int(m_nulls.size() + m_integers.size() + m_reals.size() + m_texts.size()));
        auto appendTexts = [&]() {
            for (const TextKey& key : m_texts)
                ids.append(key.fid);
            release(m_texts);
        };
        if (ascending) {
            ids.append(QVector<qint64>(m_nulls.cbegin(), m_nulls.cend()));
            appendNumbers(ascending, ids);
            appendTexts();
        } else {
            appendTexts();
            appendNumbers(ascending, ids);
            for (qint64 fid : m_nulls)
                ids.append(fid);
        }
        release(m_nulls);
    }

private:
    struct IntegerKey
    {
        qint64 value;
        qint64 fid;
    };
    struct RealKey
    {
        double value;
        qint64 fid;
    };
    // ref: block (20 bits), offset in it (20 bits), bytes (24 bits; all ones for a
    // longer text, whose size is kept aside).
    struct TextKey
    {
        quint64 ref;
        qint64 fid;
    };
    static_assert(sizeof(IntegerKey) == 16 && sizeof(RealKey) == 16 && sizeof(TextKey) == 16, "sort keys stay compact");

    static constexpr size_t kBlockBytes = size_t(1) << 20;
    static constexpr quint64 kLongText = 0xFFFFFF;

    template <typename T>
    std::vector<T>& grown(std::vector<T>& keys)
    {
        // A field's values are mostly of one kind: its table is sized once.
        if (keys.empty() && m_expected > 0)
            keys.reserve(m_expected);
        return keys;
    }

    template <typename T>
    static void release(std::vector<T>& keys)
    {
        std::vector<T>().swap(keys);
    }

    void addText(const QString& text, qint64 fid)
    {
        const QByteArray utf8 = text.toUtf8();
        const size_t n = size_t(utf8.size());
        if (m_blocks.empty() || m_used + n > kBlockBytes || m_used >= kBlockBytes) {
            // A text longer than a block gets one of its own.
            m_blocks.emplace_back(new char[std::max(kBlockBytes, n)]);
            m_used = 0;
        }
        const quint64 block = m_blocks.size() - 1;
        const quint64 offset = m_used;
        if (n > 0)
            memcpy(m_blocks.back().get() + m_used, utf8.constData(), n);
        m_used += std::max<size_t>(n, 1);
        const quint64 ref = block << 44 | offset << 24 | std::min<quint64>(n, kLongText);
        if (n >= kLongText)
            m_longTexts.insert(ref, n);
        grown(m_texts).push_back({ref, fid});
    }

    size_t textSize(quint64 ref) const
    {
        const quint64 size = ref & kLongText;
        return size == kLongText ? m_longTexts.value(ref) : size_t(size);
    }

    const char* textAt(quint64 ref) const { return m_blocks[size_t(ref >> 44)].get() + ((ref >> 24) & 0xFFFFF); }

    int compareTexts(quint64 a, quint64 b) const
    {
        const size_t sa = textSize(a);
        const size_t sb = textSize(b);
        const int c = memcmp(textAt(a), textAt(b), std::min(sa, sb));
        if (c != 0)
            return c;
        return sa == sb ? 0 : (sa < sb ? -1 : 1);
    }

    // Integers and reals in one order: merged, as SQLite compares them by value.
    void appendNumbers(bool ascending, QVector<qint64>& ids)
    {
        size_t i = 0;
        size_t r = 0;
        while (i < m_integers.size() || r < m_reals.size()) {
            bool integerFirst = r == m_reals.size();
            if (i < m_integers.size() && r < m_reals.size()) {
                const long double x = static_cast<long double>(m_integers[i].value);
                const long double y = m_reals[r].value;
                if (x != y)
                    integerFirst = ascending ? x < y : x > y;
                else
                    integerFirst = m_integers[i].fid < m_reals[r].fid;
            }
            ids.append(integerFirst ? m_integers[i++].fid : m_reals[r++].fid);
        }
        release(m_integers);
        release(m_reals);
    }

    size_t m_expected = 0;
    std::vector<qint64> m_nulls;
    std::vector<IntegerKey> m_integers;
    std::vector<RealKey> m_reals;
    std::vector<TextKey> m_texts;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    QHash<quint64, size_t> m_longTexts;
    size_t m_used = 0;
};

KaLayerDataProvider* nativeProvider(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

quint64 replacementsShownOf(KaVectorLayer* layer)
{
    KaLayerDataProvider* native = nativeProvider(layer);
    KaLayerSpatialiteDB* store = native ? native->GetSpatialiteDb() : nullptr;
    return store ? store->replacementsShown() : 0;
}
}

// ---------------------------------------------------------------------------
// Cache thread

std::function<void()> KaCacheDataThread::testPauseBeforeCaching;

KaCacheDataThread::KaCacheDataThread(KaAttributeTableModelPrivate* owner)
    : m_owner(owner)
{
}

KaCacheDataThread::~KaCacheDataThread()
{
    stopAndJoin();
}

void KaCacheDataThread::stopAndJoin()
{
    requestStop();
    wait();
    // run() holds this lock throughout: taking it orders everything the thread did
    // before the caller goes on, for tools that do not see QThread::wait.
    std::lock_guard<std::mutex> joined(m_runMutex);
}

void KaCacheDataThread::run()
{
    std::lock_guard<std::mutex> running(m_runMutex);
    m_windowDone = m_windowKnown;
    m_windowStreamed = false;
    const bool listed = prepareIterator();
#ifdef __GLIBC__
    // Listing a large layer grew and dropped big blocks in this thread's heap: their
    // pages go back now rather than staying beside the next load's.
    if (m_owner->knownRowCount() >= kLargeRowMap)
        malloc_trim(0);
#endif
    if (m_stop.load())
        return;
    fillWindowIfKnown(true);
    if (listed || !m_stop.load())
        m_prepared = true;
    m_owner->listingDone.store(true);
    {
        std::lock_guard<std::mutex> locker(m_owner->progressMutex);
        m_owner->progress.notify_all();
    }
    emit m_owner->sigRequestIndexWriteCache(m_pass);
}

bool KaCacheDataThread::prepareIterator()
{
    if (m_prepared || !m_layer || !m_layer->dataProvider())
        return true;
    KaLayerDataProvider* native = nativeProvider(m_layer);
    const bool idOrder = m_sortKind == SortById && m_ascending;
    if (native && m_filter.isEmpty() && m_sortKind != SortByShape) {
        QVector<qint64> ids;
        if (listNativeOrder(ids)) {
            publish(ids);
            return true;
        }
        if (m_stop.load())
            return false;
    }
    if (native && !m_filter.isEmpty() && idOrder && !m_layer->isModified()) {
        // The features of the filter the file holds, in id order as the layer's own
        // reader gives them: only their ids, the records come a page at a time.
        if (KaLayerSpatialiteDB* store = native->GetSpatialiteDb()) {
            const QList<qint64> live = store->liveFeatureIds(m_filter);
            QVector<qint64> ids(live.cbegin(), live.cend());
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            if (m_stop.load())
                return false;
            publish(ids);
            return true;
        }
    }
    // Every other source delivers by id (the features a layer's edit buffer adds come
    // after the provider's count of rows).
    if (!idOrder) {
        QVector<qint64> ids;
        if (!listBySortKey(ids))
            return false;
        publish(ids);
        return true;
    }
    return streamProviderOrder();
}

bool KaCacheDataThread::listNativeOrder(QVector<qint64>& ids)
{
    KaLayerSpatialiteDB* store = nativeProvider(m_layer)->GetSpatialiteDb();
    if (!store)
        return false;
    // The store orders in SQL by the field's own column, or by id (a mixed layer's too,
    // whose own iterator gives its tree's order): nothing is copied but ids. In id order
    // the first window's ids come first from a query with a limit, so the window is
    // shown before the whole order is known.
    const QString field = m_sortKind == SortById ? QString() : m_sortField;
    if (!field.isEmpty()) {
        // A field order needs the whole column read in any case: one query gives all.
        return store->orderedFeatureIds(field, m_ascending, ids, &m_stop);
    }
    // The GUI thread listed and read the first screen in id order: the ids after its
    // last one follow.
    const qint64 lastKnown = m_owner->rowFeatureId(m_owner->knownRowCount() - 1);
    if (lastKnown != -1 && m_ascending) {
        if (!store->orderedFeatureIds(field, m_ascending, ids, &m_stop))
            return false;
        const auto after = std::upper_bound(ids.cbegin(), ids.cend(), lastKnown);
        const int known = int(after - ids.cbegin());
        {
            std::unique_lock<std::shared_mutex> locker(m_owner->rowMapLock);
            if (known == m_owner->rowIds.size() && std::equal(ids.cbegin(), after, m_owner->rowIds.cbegin())) {
                // The whole order starts with the rows known: it becomes the row map
                // as it is, not copied behind them.
                m_owner->rowIds = ids;
                ids = QVector<qint64>();
                return true;
            }
        }
        ids.remove(0, known);
        return true;
    }
    QVector<qint64> first;
    if (!store->orderedFeatureIds(field, m_ascending, first, &m_stop, m_startRow + kPageRows))
        return false;
    publish(first);
    // The rest of the first screen is read before the long query holds the store.
    readRecords(m_startRow + kWindowRows, m_startRow + kPageRows);
    if (first.size() < m_startRow + kPageRows)
        return true;
    if (!store->orderedFeatureIds(field, m_ascending, ids, &m_stop))
        return false;
    ids.remove(0, std::min(ids.size(), first.size()));
    return true;
}

bool KaCacheDataThread::listBySortKey(QVector<qint64>& ids)
{
    KaFeatureRequest request;
    if (!m_filter.isEmpty())
        request.setFilterFIDs(QSet<qint64>(m_filter.cbegin(), m_filter.cend()));
    const bool byFid = m_sortKind == SortById;
    const bool byShape = m_sortKind == SortByShape;
    if (byFid || byShape)
        request.setNoAttributes();
    else
        request.setSubsetOfAttributes(QSet<QString>{m_sortField});
    {
        // (key, id) pairs only: a feature is never kept.
        SortKeyTable keys(m_filter.isEmpty() ? m_owner->featureCount : m_filter.size());
        KaFeatureIterator it = m_layer->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            if (m_stop.load())
                break;
            const qint64 fid = feature.FID();
            if (byFid)
                keys.add(QVariant(fid), fid);
            else if (byShape) {
                const KaGeometry* geometry = feature.geometry();
                keys.add(geometry ? QVariant(geometry->geometryTypeStr()) : QVariant(), fid);
            } else
                keys.add(feature.attribute(m_sortField), fid);
        }
        it.close();
        if (!m_stop.load())
            keys.sortedIds(m_ascending, ids);
    }
#ifdef __GLIBC__
    // The key table was this thread's largest allocation: its pages go back now rather
    // than staying in the thread's heap on top of the next load's.
    malloc_trim(0);
#endif
    return !m_stop.load();
}

bool KaCacheDataThread::streamProviderOrder()
{
    KaFeatureRequest request;
    if (!m_filter.isEmpty())
        request.setFilterFIDs(QSet<qint64>(m_filter.cbegin(), m_filter.cend()));
    // Every field is read, as a plain reader would: the window's records are built from
    // the streamed rows, so showing them costs no second read.
    const quint64 edits = m_owner->valueEdits.load();
    KaFeatureIterator it = m_layer->features(request);
    KaFeature feature;
    QVector<qint64> chunk;
    chunk.reserve(kPublishChunk);
    {
        // The row map grows once to its size rather than through many copies.
        const qint64 expected = m_filter.isEmpty() ? m_owner->featureCount : m_filter.size();
        std::unique_lock<std::shared_mutex> locker(m_owner->rowMapLock);
        if (expected > m_owner->rowIds.size() && expected < std::numeric_limits<int>::max())
            m_owner->rowIds.reserve(int(expected));
    }
    // The first chunk ends with the first screen's rows, so showing it waits for no more.
    int publishAt = m_startRow + kPageRows;
    // Rows the GUI thread already listed come again first in the same order.
    int skip = m_owner->knownRowCount();
    int rows = skip;
    while (it.next(feature)) {
        if (m_stop.load())
            return false;
        if (skip > 0) {
            --skip;
            continue;
        }
        chunk.append(feature.FID());
        // The window and the rest of a first screen get their records from the stream.
        if (rows >= m_startRow && rows < m_startRow + kPageRows) {
            m_owner->writeReadRecord(rows, m_owner->recordOf(feature), edits);
            m_windowStreamed = true;
        }
        ++rows;
        if (rows >= publishAt || chunk.size() >= kPublishChunk) {
            publish(chunk);
            chunk.clear();
            publishAt = std::numeric_limits<int>::max();
        }
    }
    if (!chunk.isEmpty())
        publish(chunk);
    return true;
}

void KaCacheDataThread::publish(const QVector<qint64>& ids)
{
    {
        std::unique_lock<std::shared_mutex> locker(m_owner->rowMapLock);
        m_owner->rowIds += ids;
    }
    {
        std::lock_guard<std::mutex> locker(m_owner->progressMutex);
        m_owner->progress.notify_all();
    }
    fillWindowIfKnown(false);
}

void KaCacheDataThread::fillWindowIfKnown(bool finished)
{
    if (m_windowDone)
        return;
    const int known = m_owner->knownRowCount();
    if (!finished && known < m_startRow + kWindowRows)
        return;
    m_windowDone = true;
    if (!m_windowStreamed)
        readRecords(m_startRow, m_startRow + kWindowRows);
    emit m_owner->sigRequestIndexWriteCache(m_pass);
}

void KaCacheDataThread::readRecords(int from, int to)
{
    QHash<qint64, int> rows;
    const int end = std::min(m_owner->knownRowCount(), to);
    for (int row = from; row < end; ++row)
        rows.insert(m_owner->rowFeatureId(row), row);
    if (rows.isEmpty())
        return;
    KaFeatureRequest request;
    request.setFilterFIDs(QSet<qint64>(rows.keyBegin(), rows.keyEnd()));
    const quint64 edits = m_owner->valueEdits.load();
    KaFeatureIterator it = m_layer->features(request);
    KaFeature feature;
    QVector<QPair<int, KaFields>> records;
    while (it.next(feature)) {
        const auto row = rows.constFind(feature.FID());
        if (row != rows.cend())
            records.append({row.value(), m_owner->recordOf(feature)});
    }
    it.close();
    if (testPauseBeforeCaching)
        testPauseBeforeCaching();
    for (const auto& record : qAsConst(records))
        m_owner->writeReadRecord(record.first, record.second, edits);
}

// ---------------------------------------------------------------------------
// Private

KaAttributeTableModelPrivate::KaAttributeTableModelPrivate(KaAttributeTableModel* model, KaVectorLayer* layer)
    : q(model)
    , thread(new KaCacheDataThread(this))
    , layer(layer)
    , current(new RowCache(kCacheCapacity))
    , previous(new RowCache(kCacheCapacity))
{
    // The table opens ordered by id, as its header shows.
    sortField = kFidName;
    sortKind = SortById;
    sortOrder = Qt::AscendingOrder;
    reloadLayerData();
    connectLayer();
}

KaAttributeTableModelPrivate::~KaAttributeTableModelPrivate()
{
    thread->stopAndJoin();
    pageSource.reset();
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    resetCache();
    clearRowFeatureIds();
    layer = nullptr;
}

void KaAttributeTableModelPrivate::reloadLayerData()
{
    if (!layer || !layer->dataProvider())
        return;
    // The thread reads the field list and the caches: it stops before either changes.
    thread->stopAndJoin();
    auto* mixed = qobject_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
    fieldDefn = mixed ? mixed->attributeDefn() : layer->featureDefn();
    // A field sorted on that is gone leaves no column to show the order: the rows go
    // back to the order the table opens with.
    if (sortKind == SortByField && fieldDefn.indexOf(sortField) < 0) {
        sortField = kFidName;
        sortKind = SortById;
        sortOrder = Qt::AscendingOrder;
    }
    fieldTypes.clear();
    for (int i = 0; i < fieldDefn.count(); ++i)
        fieldTypes.append(int(fieldDefn.at(i).type()));
    featureCount = layer->dataProvider()->featureCount();
    countCurrent = true;
    replacementsAtReload = replacementsShownOf(layer);
    pageSource.reset();
    thread->resetPass();
    ++pass;
    listingDone.store(false);
    resetCache();
    clearRowFeatureIds();
}

void KaAttributeTableModelPrivate::resetCache()
{
    std::unique_lock<std::shared_mutex> locker(cacheLock);
    // An empty current generation keeps the previous one: two resets in a row still
    // leave the rows last shown.
    cacheVersion.fetch_add(1);
    if (current->size() > 0) {
        previous = std::move(current);
        current.reset(new RowCache(kCacheCapacity));
    }
}

void KaAttributeTableModelPrivate::clearRowFeatureIds()
{
    QVector<qint64> old;
    {
        std::unique_lock<std::shared_mutex> locker(rowMapLock);
        old.swap(rowIds);
    }
    const bool large = old.capacity() >= kLargeRowMap;
    old = QVector<qint64>();
#ifdef __GLIBC__
    // A large row map was grown by the cache thread in its own heap: its pages go
    // back now rather than staying there beside the next load's.
    if (large)
        malloc_trim(0);
#else
    Q_UNUSED(large);
#endif
}

void KaAttributeTableModelPrivate::updateFeatureCount()
{
    if (layer && layer->dataProvider()) {
        // Counting a large layer reads it whole; the count read at the last reload is
        // still right, as every change of the layer's rows reloads.
        if (!countCurrent)
            featureCount = layer->dataProvider()->featureCount();
        countCurrent = true;
        loaded = true;
    }
}

void KaAttributeTableModelPrivate::connectLayer()
{
    if (!layer)
        return;
    m_connections << connect(layer, &KaVectorLayer::committedFieldsValuesChanges, this,
                             &KaAttributeTableModelPrivate::slotFieldsValuesChanges);
    m_connections << connect(layer, &KaVectorLayer::committedFieldDeleted, this,
                             &KaAttributeTableModelPrivate::slotFieldDeleted);
    m_connections << connect(layer, &KaVectorLayer::committedFieldAdded, this,
                             &KaAttributeTableModelPrivate::slotFieldAdded);
    m_connections << connect(layer, &KaVectorLayer::committedFeaturesAdded, this,
                             &KaAttributeTableModelPrivate::slotFeaturesAdded, Qt::QueuedConnection);
    m_connections << connect(layer, &KaVectorLayer::committedFeaturesRemoved, this,
                             &KaAttributeTableModelPrivate::slotFeaturesRemoved);
    m_connections << connect(layer, &KaLayer::repaintRequested, this,
                             &KaAttributeTableModelPrivate::slotRepaintRequested);
    // The cache thread reads the layer: it stops before the layer is destroyed.
    m_connections << connect(layer, &KaLayer::willBeDeleted, this, &KaAttributeTableModelPrivate::slotLayerGoing,
                             Qt::DirectConnection);
}

bool KaAttributeTableModelPrivate::readCurrentCache(int row, KaFields& out, quint64* version)
{
    std::shared_lock<std::shared_mutex> locker(cacheLock);
    if (KaFields* record = current->get(row)) {
        out = *record;
        if (version)
            *version = cacheVersion.load();
        return true;
    }
    return false;
}

bool KaAttributeTableModelPrivate::readPreviousCache(int row, KaFields& out)
{
    std::shared_lock<std::shared_mutex> locker(cacheLock);
    if (KaFields* record = previous->get(row)) {
        out = *record;
        return true;
    }
    return false;
}

void KaAttributeTableModelPrivate::writeCurrentCache(int row, const KaFields& record)
{
    std::unique_lock<std::shared_mutex> locker(cacheLock);
    cacheVersion.fetch_add(1);
    current->put(row, new KaFields(record));
}

void KaAttributeTableModelPrivate::writeReadRecord(int row, const KaFields& record, quint64 editsSeen)
{
    std::unique_lock<std::shared_mutex> locker(cacheLock);
    // A value committed meanwhile found no row to change in the cache: this record may
    // be older than it, and the row is read afresh when shown instead.
    if (valueEdits.load() != editsSeen)
        return;
    cacheVersion.fetch_add(1);
    current->put(row, new KaFields(record));
}

qint64 KaAttributeTableModelPrivate::rowFeatureId(int row)
{
    std::shared_lock<std::shared_mutex> locker(rowMapLock);
    return row >= 0 && row < rowIds.size() ? rowIds.at(row) : -1;
}

int KaAttributeTableModelPrivate::knownRowCount()
{
    std::shared_lock<std::shared_mutex> locker(rowMapLock);
    return rowIds.size();
}

QVariant KaAttributeTableModelPrivate::formatRealValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (value.isNull() || !value.isValid() || !ok)
        return value;
    const QString text = KaAttributeTableModel::sixDecimalsText(number);
    // A value six decimals would show as 0 is not 0: shown as itself instead.
    if (number != 0 && (text == QLatin1String("0") || text == QLatin1String("-0")))
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    return text;
}

KaFields KaAttributeTableModelPrivate::recordOf(const KaFeature& feature) const
{
    // Both threads make records: the two fixed columns' definitions are made once.
    static const KaFieldDefn fidDefn(kFidName, KaFieldInteger64);
    static const KaFieldDefn shapeDefn(kShapeName, KaFieldString);
    const int fields = fieldDefn.count();
    KaFields record;
    record.reserve(fields + 2);
    record.append(KaField(QVariant(feature.FID()), fidDefn));
    const KaGeometry* geometry = feature.geometry();
    record.append(KaField(geometry ? QVariant(geometry->geometryTypeStr()) : QVariant(), shapeDefn));
    for (int i = 0; i < fields; ++i) {
        const KaFieldDefn& field = fieldDefn.at(i);
        record.append(KaField(feature.attribute(field.name()), field));
    }
    return record;
}

bool KaAttributeTableModelPrivate::fetchPage(int row)
{
    QHash<qint64, int> rows;
    {
        std::shared_lock<std::shared_mutex> locker(rowMapLock);
        const int end = std::min(rowIds.size(), row + kPageRows);
        for (int r = row; r < end; ++r)
            rows.insert(rowIds.at(r), r);
    }
    if (rows.isEmpty() || !layer)
        return false;
    KaLayerDataProvider* native = nativeProvider(layer);
    KaLayerSpatialiteDB* store = native ? native->GetSpatialiteDb() : nullptr;
    if (store && !layer->isModified()) {
        // Without pending edits a page is the store's rows, read by id in one pass;
        // rows removed meanwhile are not among them.
        const QList<qint64> ids(rows.keyBegin(), rows.keyEnd());
        QVector<KaMultiGeometryFeature> page;
        QVector<int> read;
        store->readFeatures(ids, 0, ids.size(), page, read);
        bool found = false;
        for (int slot : qAsConst(read)) {
            const auto at = rows.constFind(page.at(slot).FID());
            if (at == rows.cend())
                continue;
            writeCurrentCache(at.value(), recordOf(page.at(slot)));
            found = found || at.value() == row;
        }
        return found;
    }
    KaFeatureRequest request;
    if (rows.size() == 1)
        request.setFilterFID(rows.cbegin().key());
    else
        request.setFilterFIDs(QSet<qint64>(rows.keyBegin(), rows.keyEnd()));
    KaFeatureIterator it;
    if (!native) {
        if (!pageSource)
            pageSource.reset(layer->dataProvider()->iteratorFeatureSource());
        if (pageSource)
            it = pageSource->features(request);
    }
    if (!it.isValid())
        it = layer->features(request);
    KaFeature feature;
    bool found = false;
    while (it.next(feature)) {
        const auto at = rows.constFind(feature.FID());
        if (at == rows.cend())
            continue;
        writeCurrentCache(at.value(), recordOf(feature));
        found = found || at.value() == row;
    }
    return found;
}

bool KaAttributeTableModelPrivate::readFirstPage(int row)
{
    if (!layer || sortKind != SortById || sortOrder != Qt::AscendingOrder || !fidFilter.isEmpty()
        || row > kFirstPageReach || knownRowCount() > 0 || listingDone.load())
        return false;
    if (KaLayerDataProvider* native = nativeProvider(layer)) {
        // The first rows in the order the thread lists (by id, a mixed layer's too): a
        // few rows cost less than handing them over from a thread. Without pending
        // edits the store reads them in one statement.
        KaLayerSpatialiteDB* store = native->GetSpatialiteDb();
        if (!store)
            return false;
        QVector<qint64> ids;
        if (!layer->isModified()) {
            QVector<KaMultiGeometryFeature> page;
            qint64 last = 0;
            const int n = store->readFeaturesAfter(std::numeric_limits<qint64>::min(), row + kPageRows, page, last);
            ids.reserve(n);
            for (int i = 0; i < n; ++i) {
                if (ids.size() >= row)
                    writeCurrentCache(ids.size(), recordOf(page.at(i)));
                ids.append(page.at(i).FID());
            }
        } else if (!store->orderedFeatureIds(QString(), true, ids, nullptr, row + kPageRows))
            return false;
        {
            std::unique_lock<std::shared_mutex> locker(rowMapLock);
            rowIds = ids;
        }
        if (layer->isModified() && row < ids.size())
            fetchPage(row);
        // The thread lists what follows (an unreadable row passed over may have
        // cut the page short).
        return true;
    }
    // The same request as the thread's stream, so both give the rows in one order;
    // without pending edits the layer's rows are its provider's.
    KaFeatureIterator it =
        layer->isModified() ? layer->features(KaFeatureRequest()) : layer->dataProvider()->features(KaFeatureRequest());
    if (!it.isValid())
        return false;
    QVector<qint64> ids;
    ids.reserve(row + kPageRows);
    KaFeature feature;
    while (ids.size() < row + kPageRows && it.next(feature)) {
        if (ids.size() >= row)
            writeCurrentCache(ids.size(), recordOf(feature));
        ids.append(feature.FID());
    }
    it.close();
    {
        std::unique_lock<std::shared_mutex> locker(rowMapLock);
        rowIds = ids;
    }
    if (ids.size() < row + kPageRows)
        listingDone.store(true);
    return true;
}

void KaAttributeTableModelPrivate::startThread(int row, bool windowKnown)
{
    thread->stopAndJoin();
    thread->m_layer = layer.data();
    thread->m_sortField = sortField;
    thread->m_sortKind = sortKind;
    thread->m_ascending = sortOrder == Qt::AscendingOrder;
    thread->m_filter = fidFilter;
    thread->m_pass = pass;
    thread->setStartRow(row);
    thread->setWindowKnown(windowKnown);
    thread->m_stop.store(false);
    thread->start(QThread::InheritPriority);
}

bool KaAttributeTableModelPrivate::waitForRow(int row)
{
    if (knownRowCount() > row)
        return true;
    if (listingDone.load() || !layer)
        return false;
    if (!thread->isRunning())
        startThread(row);
    // The listing streams in a thread of its own; the GUI thread waits for it to
    // pass the row rather than reading the layer a second time.
    std::unique_lock<std::mutex> locker(progressMutex);
    while (knownRowCount() <= row && !listingDone.load() && !thread->isFinished())
        progress.wait_for(locker, std::chrono::milliseconds(20));
    return knownRowCount() > row;
}

void KaAttributeTableModelPrivate::resetModel(bool rowsChanged)
{
    q->beginResetModel();
    reloadLayerData();
    q->endResetModel();
    // The listing a sort or first load waits for was stopped with the old rows: without
    // a new one the table would stay frozen on them for good.
    if (frozen)
        startThread(startRow);
    if (rowsChanged)
        emit q->sigRowsChanged();
}

void KaAttributeTableModelPrivate::slotFieldsValuesChanges(const QString& layerId,
                                                           const KaFeatureChangedFieldsMap& values)
{
    if (!layer || layerId != layer->id())
        return;
    {
        // Before the rows are looked for: a record the cache thread read before this
        // change and caches after the look is not cached at all.
        std::unique_lock<std::shared_mutex> locker(cacheLock);
        valueEdits.fetch_add(1);
    }
    const KaFeatureDefn defn = layer->featureDefn();
    for (auto change = values.cbegin(); change != values.cend(); ++change) {
        QList<int> rows;
        {
            std::shared_lock<std::shared_mutex> locker(cacheLock);
            current->forEach([&](int row, KaFields* record) {
                if (record && record->count() > 0 && record->at(0).asInteger64() == change.key())
                    rows.append(row);
            });
        }
        for (int row : rows) {
            KaFields record;
            if (!readCurrentCache(row, record))
                continue;
            for (auto value = change.value().cbegin(); value != change.value().cend(); ++value) {
                const int column = 2 + fieldDefn.indexOf(defn.at(value.key()).name());
                if (column < 2 || column >= record.count())
                    continue;
                const QModelIndex index = q->index(row, column);
                if (record.at(column).value() != value.value()
                    || record.at(column).value().isNull() != value.value().isNull())
                    record[column] = KaField(value.value(), KaFieldDefn());
                writeCurrentCache(row, record);
                emit q->dataChanged(index, index, {Qt::DisplayRole});
            }
        }
    }
}

void KaAttributeTableModelPrivate::slotFieldDeleted(const QString& layerId, const KaFieldIndexes&)
{
    if (layer && layerId == layer->id())
        resetModel(false);
}

void KaAttributeTableModelPrivate::slotFieldAdded(const QString& layerId, const KaFieldDefnList&)
{
    if (layer && layerId == layer->id())
        resetModel(false);
}

void KaAttributeTableModelPrivate::slotFeaturesAdded(const QString& layerId, const KaFeatureList& features)
{
    if (layer && layerId == layer->id() && !features.isEmpty())
        resetModel(true);
}

void KaAttributeTableModelPrivate::slotFeaturesRemoved(const QString& layerId, const KaFeatureIDs& ids)
{
    if (layer && layerId == layer->id() && !ids.isEmpty())
        resetModel(true);
}

void KaAttributeTableModelPrivate::slotRepaintRequested()
{
    // The layer tree's commands and their undo (deleted, restored, imported or pasted
    // features) write the layer's file behind its edit buffer and only ask for a
    // repaint: a count that moved means other rows, also while a sort lists the old ones.
    // So does a file another program replaced, once the tree read it anew, whatever it
    // holds: the rows listed are the old file's, and an edit of one would go to the
    // feature the new file holds by its id.
    if (!layer || !layer->dataProvider())
        return;
    // Not listed yet: the count is read again when the listing starts.
    if (!loaded) {
        countCurrent = false;
        return;
    }
    if (layer->dataProvider()->featureCount() != featureCount || replacementsShownOf(layer) != replacementsAtReload)
        resetModel(true);
}

void KaAttributeTableModelPrivate::slotLayerGoing()
{
    thread->stopAndJoin();
    pageSource.reset();
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    q->beginResetModel();
    layer = nullptr;
    thread->m_layer = nullptr;
    fieldDefn = KaFeatureDefn();
    fieldTypes.clear();
    featureCount = 0;
    fidFilter.clear();
    ++pass;
    {
        std::unique_lock<std::shared_mutex> locker(cacheLock);
        cacheVersion.fetch_add(1);
        current.reset(new RowCache(kCacheCapacity));
        previous.reset(new RowCache(kCacheCapacity));
    }
    clearRowFeatureIds();
    q->endResetModel();
    if (frozen) {
        frozen = false;
        emit q->sigFrozenEnd();
    }
}

// ---------------------------------------------------------------------------
// Model

KaAttributeTableModel::KaAttributeTableModel(KaVectorLayer* layer, QObject* parent)
    : QAbstractTableModel(parent)
    , d(new KaAttributeTableModelPrivate(this, layer))
{
    connect(d.get(), &KaAttributeTableModelPrivate::sigRequestIndexWriteCache, this,
            &KaAttributeTableModel::slotFrozenEnd, Qt::QueuedConnection);
}

KaAttributeTableModel::~KaAttributeTableModel() = default;

int KaAttributeTableModel::rowCount(const QModelIndex&) const
{
    return d->fidFilter.isEmpty() ? int(d->featureCount) : d->fidFilter.size();
}

int KaAttributeTableModel::columnCount(const QModelIndex&) const
{
    return d->fieldDefn.count() + 2;
}

QVariant KaAttributeTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    const bool format = role == Qt::DisplayRole && column >= 2 && d->fieldTypes.value(column - 2) == KaFieldReal;
    const bool shape = role == Qt::DisplayRole && column == 1;
    auto valueOf = [&](const KaFields& record) {
        if (column >= record.count())
            return QVariant();
        const QVariant value = record[column].value();
        if (shape)
            return value.isNull() ? value : QVariant(shownGeometryKind(value));
        return format ? KaAttributeTableModelPrivate::formatRealValue(value) : value;
    };
    KaFields record;
    if (d->frozen || !d->loaded)
        return d->readPreviousCache(row, record) ? valueOf(record) : QVariant();
    if (d->lastRow == row && d->lastVersion == d->cacheVersion.load())
        return valueOf(d->lastRecord);
    quint64 version = 0;
    if (!d->readCurrentCache(row, record, &version)) {
        if (!d->layer || !d->waitForRow(row) || !d->fetchPage(row) || !d->readCurrentCache(row, record, &version))
            return QVariant();
    }
    d->lastRow = row;
    d->lastVersion = version;
    d->lastRecord = record;
    return valueOf(record);
}

bool KaAttributeTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() < 2 || !d->layer || !d->layer->isSupportsEditing())
        return false;
    // The stored value, not its display text: undo must write back exactly this.
    const QVariant oldValue = data(index, Qt::EditRole);
    QVariant newValue = value;
    if (d->fieldTypes.value(index.column() - 2) == KaFieldString && newValue.toString().isEmpty())
        newValue = QVariant();
    if (isSameValue(oldValue, newValue))
        return true;
    KaFields record;
    if (!d->readCurrentCache(index.row(), record))
        return false;
    const QString name = headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    const int fieldIndex = d->layer->featureDefn().indexOf(name);
    if (fieldIndex < 0)
        return false;
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    auto* command =
        new KaFieldValueChangedCommand(d->layer, record.at(0).asInteger64(), fieldIndex, newValue, oldValue);
    stack->push(command);
    // A write the layer refused leaves no step (the stack deleted the command): the cell
    // keeps the stored value.
    if (stack->index() == 0 || stack->command(stack->index() - 1) != command)
        return false;
    if (!d->readCurrentCache(index.row(), record))
        return true;
    // The row as the layer now holds it: a file may keep less than was typed (a
    // shapefile keeps 254 bytes of a text).
    KaFeatureRequest request;
    request.setFilterFID(record.at(0).asInteger64());
    KaFeatureIterator it = d->layer->features(request);
    KaFeature stored;
    if (it.next(stored) && stored.FID() == record.at(0).asInteger64())
        record = d->recordOf(stored);
    else
        record[index.column()] = KaField(newValue, KaFieldDefn());
    it.close();
    d->writeCurrentCache(index.row(), record);
    return true;
}

// Every real cell of a screen goes through here, so no pattern matching.
QString KaAttributeTableModel::sixDecimalsText(double number)
{
    QString text = QString::number(number, 'f', 6);
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
        --end;
    text.truncate(end);
    return text;
}

bool KaAttributeTableModel::isSameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.type() == QVariant::Double || b.type() == QVariant::Double) {
        bool aIsNumber = false;
        bool bIsNumber = false;
        const double x = a.toDouble(&aIsNumber);
        const double y = b.toDouble(&bIsNumber);
        return aIsNumber && bIsNumber && x == y;
    }
    return a == b;
}

QVariant KaAttributeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return QString::number(section + 1);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        if (section == 0)
            return kFidName;
        if (section == 1)
            return tr("Shape");
        if (section - 2 < d->fieldDefn.count())
            return d->fieldDefn.at(section - 2).name();
    }
    if (role == Qt::UserRole && section >= 2 && section - 2 < d->fieldTypes.size())
        return d->fieldTypes.at(section - 2);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags KaAttributeTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() >= 2 && d->layer && d->layer->isSupportsEditing())
        result |= Qt::ItemIsEditable;
    return result;
}

void KaAttributeTableModel::sort(int column, Qt::SortOrder order)
{
    if (!hasIndex(0, column))
        return;
    // The first two columns order by their own names, not by what their headers show.
    const QString field = column == 0   ? kFidName
                          : column == 1 ? kShapeName
                                        : headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int kind = column == 0 ? SortById : column == 1 ? SortByShape : SortByField;
    if (field == d->sortField && kind == d->sortKind && order == d->sortOrder)
        return;
    emit layoutAboutToBeChanged();
    emit sigFrozenBegin();
    d->frozen = true;
    d->sortOrder = order;
    d->sortField = field;
    d->sortKind = kind;
    d->reloadLayerData();
    d->startThread(d->startRow);
}

int KaAttributeTableModel::sortColumn() const
{
    if (d->sortKind == SortById)
        return 0;
    if (d->sortKind == SortByShape)
        return 1;
    const int field = d->fieldDefn.indexOf(d->sortField);
    return field < 0 ? -1 : field + 2;
}

Qt::SortOrder KaAttributeTableModel::sortOrder() const
{
    return d->sortOrder;
}

QList<qint64> KaAttributeTableModel::featureIds(int first, int last) const
{
    QList<qint64> ids;
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first > last || !d->layer)
        return ids;
    d->waitForRow(last);
    std::shared_lock<std::shared_mutex> locker(d->rowMapLock);
    last = std::min(last, d->rowIds.size() - 1);
    ids.reserve(std::max(0, last - first + 1));
    for (int row = first; row <= last; ++row)
        ids.append(d->rowIds.at(row));
    return ids;
}

void KaAttributeTableModel::setFilterFeatureIDs(const QList<qint64>& ids)
{
    d->fidFilter = ids;
    d->resetModel(false);
}

void KaAttributeTableModel::setCacheStartRow(int row)
{
    d->startRow = std::max(0, row);
}

void KaAttributeTableModel::startLoading()
{
    emit layoutAboutToBeChanged();
    emit sigFrozenBegin();
    d->frozen = true;
    const qint64 counted = d->featureCount;
    d->updateFeatureCount();
    if (d->featureCount != counted)
        emit sigRowsChanged();
    if (d->readFirstPage(d->startRow)) {
        // The window is cached: thaw at once; the thread lists the rest.
        emit d->sigRequestIndexWriteCache(d->pass);
        if (d->listingDone.load())
            return;
        d->startThread(d->startRow, true);
        return;
    }
    d->startThread(d->startRow);
}

bool KaAttributeTableModel::isLoaded() const
{
    return d->loaded;
}

void KaAttributeTableModel::slotFrozenEnd(int pass)
{
    if (pass != d->pass || !d->frozen)
        return;
    d->frozen = false;
    emit layoutChanged();
    emit sigFrozenEnd();
}
