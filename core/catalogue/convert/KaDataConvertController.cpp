#include "KaDataConvertController.h"

#include "KaCoordinateTransformation.h"
#include "KaExpressionNode.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaFolder.h"
#include "KaFeatureIterator.h"
#include "KaGeometry.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaSingleSymbolContent.h"
#include "KaSpatialReference.h"
#include "KaSystemFields.h"
#include "KaStyleConfig.h"
#include "KaVectorDataProvider.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextCodec>
#include <QtDebug>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace KaDataConvertController
{
namespace
{
const int kShowDefault = 0x40000003;
// Imports write big batches: each costs the store its suspended triggers'
// round trip and the spatial index's few upper levels packed anew once. The
// estimated size bounds a batch of large geometries.
const int kImportBatch = 65536;
const qint64 kImportBatchBytes = 32 << 20;
// The first import batch, doubled up to the bound: the store starts writing
// as soon as this much is read instead of idling while a whole batch is
// (a quarter of a second on a busy machine).
const int kImportFirstBatch = 16384;
// Exports start with small batches, so the writing starts early, and double
// them up to the import's bound: a shapefile rewrites its whole index each
// time a batch is synced to disk. A batch goes to the file in pieces of the
// first batch's size, synced after its last, so a stop waits for one piece
// (a 65,536-feature batch took seconds on a busy machine, longer than a quit
// may wait).
const int kExportBatch = 2000;

// Transformations are made by KaCoordinateTransformation::create and freed here.
struct TransformDeleter
{
    void operator()(KaCoordinateTransformation* t) const { delete t; }
};
using Transform = std::unique_ptr<KaCoordinateTransformation, TransformDeleter>;

// A reference system's EPSG code: 0 for one without, -1 for none.
int srsCode(const KaSpatialReference* srs)
{
    if (!srs)
        return -1;
    return srs->authorityCode(srs->isGeographic() ? QStringLiteral("GEOGCS") : QStringLiteral("PROJCS")).toInt();
}

// Systems with codes are the same when their codes are; two systems without
// one (a file's own projection) are compared by their definitions, or every
// such pair would pass as the same and nothing would be reprojected.
bool sameSystem(const KaSpatialReference* a, const KaSpatialReference* b)
{
    const int codeA = srsCode(a);
    const int codeB = srsCode(b);
    if (codeA != 0 || codeB != 0)
        return codeA == codeB;
    return a->isSame(b);
}

Transform makeTransform(const KaSpatialReference* from, const KaSpatialReference* to)
{
    if (!from || !to)
        return Transform();
    Transform t(KaCoordinateTransformation::create(from, to, KaCoordinateTransformOptions()));
    return (t && t->isValid()) ? std::move(t) : Transform();
}

// Source field index -> target field index (-1: dropped); a name the target
// stores under another name is mapped to that one, even where the target
// has a field of the source's name: that field holds another column.
QVector<int> fieldMap(const KaFeatureDefn& source, const KaFeatureDefn& target, const QMap<QString, QString>& names)
{
    QVector<int> map(source.count(), -1);
    for (int i = 0; i < source.count(); ++i) {
        const QString name = source.at(i).name();
        const auto renamed = names.constFind(name);
        map[i] = target.indexOf(renamed != names.cend() ? renamed.value() : name);
    }
    return map;
}

// fieldMap for the definition of each feature read: the map is made again
// only when a feature comes with another definition than the one before.
class FieldMapping
{
public:
    FieldMapping() = default;
    FieldMapping(const KaFeatureDefn& source, const KaFeatureDefn& target, const QMap<QString, QString>& names)
        : m_source(source)
        , m_target(target)
        , m_names(names)
        , m_map(fieldMap(source, target, names))
    {
        m_text.resize(target.count());
        for (int i = 0; i < target.count(); ++i) {
            m_text[i] = target.at(i).type() == KaFieldString;
            if (target.at(i).type() == KaFieldDate)
                m_dateFields << i;
        }
    }

    // For each target field: whether it stores text.
    const QVector<bool>& textFields() const { return m_text; }

    // Tells the observer, once per field, of a value whose time of day a
    // date field of the converted feature cannot keep.
    void noteLostTimes(const KaFeature& out, KaDataConvertObserver* observer)
    {
        for (int k = 0; k < m_dateFields.size(); ++k) {
            const int j = m_dateFields.at(k);
            const QVariant& value = out.attributeAt(j);
            if (value.userType() != QMetaType::QDateTime || value.toDateTime().time() == QTime(0, 0))
                continue;
            if (observer)
                observer->onTimeOfDayLost(m_target.at(j).name());
            // Told once: the field needs no more looking at.
            m_dateFields.remove(k--);
        }
    }

    const QVector<int>& forFeature(const KaFeature& feature)
    {
        const KaFeatureDefn* defn = feature.defnRef();
        if (defn && *defn != m_source) {
            m_source = *defn;
            m_map = fieldMap(m_source, m_target, m_names);
        }
        return m_map;
    }

private:
    KaFeatureDefn m_source;
    KaFeatureDefn m_target;
    QMap<QString, QString> m_names;
    QVector<int> m_map;
    QVector<bool> m_text;
    QVector<int> m_dateFields; // date fields not yet told of a lost time
};

// Hands each feature the request selects to visit until it answers false.
// A whole single-geometry native layer is read in one pass of its store (the
// same live features, in id order, as its iterator gives); anything else
// through the source's iterator. False when the source could not be read.
bool readSource(KaVectorDataProvider* source, const KaFeatureRequest& request,
                const std::function<bool(const KaFeature&)>& visit)
{
    auto* native = dynamic_cast<KaLayerDataProvider*>(source);
    KaLayerSpatialiteDB* store = native ? native->GetSpatialiteDb() : nullptr;
    if (store && request.filter() == KaFeatureRequest::FilterNone && request.filterRect().isNull()
        && native->wkbType() != KaWkbTypes::GeometryCollection)
        return store->forEachFeature(visit);
    KaFeatureIterator it = source->features(request);
    KaFeature in(KA_NULL_FID);
    while (it.next(in)) {
        if (!visit(in))
            break;
    }
    return true;
}

// The feature as the target stores it: mapped values and a geometry copied
// (and reprojected). False when the geometry cannot be reprojected.
// asText marks the target fields that store text: other values bound for
// them are turned into the text the target would write, here on the
// reading thread rather than on the writing one.
bool convertFeature(const KaFeature& in, const QVector<int>& map, const KaFeatureDefn& targetDefn,
                    KaCoordinateTransformation* transform, KaFeature& out,
                    const QVector<bool>& asText = QVector<bool>())
{
    out = KaFeature(targetDefn);
    const int count = qMin(in.fieldCount(), map.size());
    for (int i = 0; i < count; ++i) {
        const int j = map[i];
        if (j < 0)
            continue;
        const QVariant& value = in.attributeAt(i);
        if (j < asText.size() && asText[j] && value.userType() != QMetaType::QString
            && !KaExpressionNode::isNullValue(value))
            out.setField(j, value.userType() == QMetaType::Double ? shortestRealText(value.toDouble())
                                                                  : KaExpressionNode::valueToText(value));
        else
            out.setField(j, value);
    }
    if (const KaGeometry* geometry = in.geometry()) {
        KaGeometry* copy = geometry->clone();
        if (transform && !copy->transform(transform)) {
            delete copy;
            return false;
        }
        out.setGeometryDirectly(copy);
    }
    out.setValid(true);
    return true;
}

// The geometry with x and y only, for a store that keeps no z or m; false
// when it cannot be converted.
bool dropZM(KaFeature& feature)
{
    const KaGeometry* geometry = feature.geometry();
    if (!geometry || (!geometry->is3D() && !geometry->isMeasure()))
        return true;
    std::unique_ptr<OGRGeometry> ogr(geometry->toOGR());
    if (!ogr)
        return false;
    ogr->flattenTo2D();
    KaGeometry* flat = KaGeometryFactory::fromOGR(ogr.get());
    if (!flat)
        return false;
    flat->assignSpatialReference(geometry->spatialReference());
    feature.setGeometryDirectly(flat);
    return true;
}

// Roughly what a feature with this geometry holds in memory.
qint64 estimatedSize(const KaGeometry& geometry)
{
    const qint64 coordinates = geometry.wkbType() == KaWkbTypes::Point ? 1 : geometry.nCoordinates();
    return 512 + 32 * coordinates;
}

// What writing one batch did.
struct BatchResult
{
    qint64 written = 0;
    qint64 refused = 0;
    // Why the target refused the first feature it refused; empty when none.
    QString reason;
};
// Writes one batch into its target; may leave new ids on the features.
using BatchJob = std::function<BatchResult(QList<KaFeature>&)>;
// Runs every write of a conversion (writeAll) inside something of the
// target's, one transaction say; false, with reason set, when that failed.
using BatchSession = std::function<bool(const std::function<bool()>& writeAll, QString& reason)>;

// Writes batches of features on a thread of its own, so the target is written
// while the caller reads and converts the next batch. One batch is written
// at a time and the caller fills the next, so memory stays at two batches.
// The counts reach the observer on the caller's thread.
class BatchWriter
{
public:
    // failOnRefusal: after a batch with refused features nothing more is
    // handed over and write() answers false. A session holds all the
    // writes: nothing is handed over once it has ended.
    BatchWriter(KaDataConvertObserver* observer, bool failOnRefusal, BatchSession session = BatchSession())
        : m_observer(observer)
        , m_failOnRefusal(failOnRefusal)
        , m_session(std::move(session))
        , m_madeAt(KaFileReplacements::runningStepMadeAt())
        , m_thread(&BatchWriter::run, this)
    {
    }

    ~BatchWriter() { finish(); }

    // Hands the batch (emptied) and its job to the writing thread once the
    // batch before is written; false, and nothing handed over, after a refusal
    // that fails the conversion.
    bool write(BatchJob job, QList<KaFeature>& batch)
    {
        if (!waitIdle())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ended)
                return false;
            m_job = std::move(job);
            m_pending.swap(batch);
            m_busy = true;
        }
        m_changed.notify_all();
        // The features written last are freed here, off the writing thread.
        batch.clear();
        return true;
    }

    // Waits until every batch handed over is written; false after a refusal
    // that fails the conversion.
    bool waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy || m_ended; });
        report();
        return m_ok;
    }

    // Ends the writing (and its session) once every batch handed over is
    // written; false when a batch or the session failed.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        report();
        return m_ok;
    }

private:
    // Under the mutex: the counts so far to the observer.
    void report()
    {
        if (m_observer) {
            for (qint64 i = 0; i < m_result.written; ++i)
                m_observer->countWritten();
            for (qint64 i = 0; i < m_result.refused; ++i)
                m_observer->countSkipped();
            if (!m_result.reason.isEmpty())
                m_observer->setFailureReason(m_result.reason);
        }
        m_result = BatchResult();
    }

    void run()
    {
        // The writes belong to the step the caller runs, if any.
        const KaFileReplacements::Step step(m_madeAt);
        QString reason;
        const bool ok = m_session ? m_session([this] { return writeAll(); }, reason) : writeAll();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ok) {
            m_ok = false;
            if (m_result.reason.isEmpty())
                m_result.reason = reason;
        }
        m_ended = true;
        m_busy = false;
        m_changed.notify_all();
    }

    // Writes each batch handed over until the caller is done or a refusal
    // fails the conversion.
    bool writeAll()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_quit; });
            if (!m_busy)
                return m_ok;
            // The caller leaves the batch and the job alone until it is written.
            lock.unlock();
            const BatchResult result = m_job(m_pending);
            lock.lock();
            m_result.written += result.written;
            m_result.refused += result.refused;
            if (m_result.reason.isEmpty())
                m_result.reason = result.reason;
            if (m_failOnRefusal && result.refused > 0)
                m_ok = false;
            m_busy = false;
            m_changed.notify_all();
            if (!m_ok)
                return false;
        }
    }

    KaDataConvertObserver* const m_observer;
    const bool m_failOnRefusal;
    const BatchSession m_session;
    const quint64 m_madeAt;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    BatchJob m_job;
    QList<KaFeature> m_pending;
    BatchResult m_result;
    bool m_busy = false;
    bool m_quit = false;
    bool m_ok = true;
    // The writing thread takes no more batches.
    bool m_ended = false;
    std::thread m_thread;
};

bool stopped(KaDataConvertObserver* observer)
{
    return observer && observer->isStop();
}

// Why a file target refused a batch: in the user's words where the writer's
// message or its folder's disk names the cause (the disk full, say), else as
// the writer said it. Asked of the folder: a writer may make its file only
// as it closes.
QString writerReason(const KaVectorDataProvider* target)
{
    const QString file = target->dataSourceUri().section(QLatin1Char('|'), 0, 0);
    return file.isEmpty() ? target->lastError()
                          : KaFailureNotice::fileReason(QFileInfo(file).absolutePath(), target->lastError());
}

// The features one file target still has to receive; full batches go to the
// writer. A stop ends a batch between pieces; a refusal fails the piece it
// fell in and every piece after it.
class TargetBatch
{
public:
    TargetBatch(KaVectorDataProvider* target, KaDataConvertObserver* observer, qint64 total)
        : m_target(target)
        , m_observer(observer)
        , m_total(total)
    {
    }

    bool add(BatchWriter& writer, const KaFeature& feature, qint64 done)
    {
        m_batch << feature;
        if (const KaGeometry* geometry = feature.geometry())
            m_bytes += estimatedSize(*geometry);
        return (m_batch.size() < m_limit && m_bytes < kImportBatchBytes) || flush(writer, done);
    }

    bool flush(BatchWriter& writer, qint64 done)
    {
        if (m_batch.isEmpty())
            return true;
        m_limit = qMin(m_limit * 2, kImportBatch);
        m_bytes = 0;
        KaVectorDataProvider* target = m_target;
        const qint64 total = m_total;
        KaDataConvertObserver* observer = m_observer;
        return writer.write(
            [target, total, done, observer](QList<KaFeature>& batch) {
                const int size = batch.size();
                const KaFeature none;
                int written = 0;
                while (written < size && !stopped(observer)) {
                    const int piece = qMin(kExportBatch, size - written);
                    // The piece holds the only copies while the target gives
                    // them ids (no deep copies); the batch takes them back to
                    // free them off this thread.
                    QList<KaFeature> features = batch.mid(written, piece);
                    for (int i = written; i < written + piece; ++i)
                        batch[i] = none;
                    const bool last = written + piece == size;
                    const bool ok =
                        target->addFeatures(features, last ? KaFeatureSink::NoFlags : KaFeatureSink::FastInsert);
                    for (int i = 0; i < piece; ++i)
                        batch[written + i] = features.at(i);
                    if (!ok) {
                        qDebug().noquote() << QStringLiteral("导出失败【%1/%2】！").arg(done).arg(total);
                        return BatchResult{written, size - written, writerReason(target)};
                    }
                    written += piece;
                }
                return BatchResult{written, 0, QString()};
            },
            m_batch);
    }

private:
    KaVectorDataProvider* m_target;
    KaDataConvertObserver* m_observer;
    qint64 m_total;
    QList<KaFeature> m_batch;
    int m_limit = kExportBatch;
    qint64 m_bytes = 0;
};

void report(KaDataConvertObserver* observer, qint64 done, qint64 total)
{
    if (observer)
        observer->onProgress(done, total);
}

// The single type of a geometry class that has one.
KaWkbTypes::Type simpleTypeOf(KaWkbTypes::GeometryType kind)
{
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        return KaWkbTypes::Point;
    case KaWkbTypes::LineGeometry:
        return KaWkbTypes::LineString;
    case KaWkbTypes::PolygonGeometry:
        return KaWkbTypes::Polygon;
    case KaWkbTypes::UnknownGeometry:
    case KaWkbTypes::NullGeometry:
        break;
    }
    return KaWkbTypes::Unknown;
}

// The style rows an import gives its features (0: none).
struct ImportStyles
{
    qint64 symbolId = 0;
    qint64 labelId = 0;
};

// A mixed layer draws the imported features with the symbol and label the
// style configuration sets for the source's geometry class; the rows are
// added to the layer here. Nothing is added to other layers.
ImportStyles addMixedLayerStyles(KaLayerDataProvider* native, KaVectorDataProvider* source)
{
    ImportStyles styles;
    if (native->wkbType() != KaWkbTypes::GeometryCollection)
        return styles;
    const KaWkbTypes::Type type = simpleTypeOf(KaWkbTypes::geometryType(source->wkbType()));
    if (type == KaWkbTypes::Unknown)
        return styles;
    if (const KaSingleSymbolContent* symbol = KaStyleConfig::instance()->mixedLayerFeatureSymbolContent(type))
        styles.symbolId = native->addSymbolStyle(symbol, {});
    if (const KaLabelSettingsContent* label = KaStyleConfig::instance()->mixedLayerFeatureLabelContent(type))
        styles.labelId = native->addLabelStyle(*label, {});
    return styles;
}

// From the source's reference system, or the EPSG code the caller names
// for it (-1: the source's own; WGS 84 when the source has none), to the
// layer's; none when the codes are the same. False when one is needed and
// cannot be made: the features would land where they do not belong.
bool importTransform(KaVectorDataProvider* source, KaLayerDataProvider* native, int sourceEpsg, Transform& transform)
{
    const int sourceCode = srsCode(source->sourceSRS());
    const int effectiveCode = sourceEpsg != -1 ? sourceEpsg : sourceCode;
    if (effectiveCode == sourceCode ? sameSystem(source->sourceSRS(), native->sourceSRS())
                                    : effectiveCode == srsCode(native->sourceSRS()))
        return true;
    KaSpatialReference* from = nullptr;
    if (effectiveCode == sourceCode && source->sourceSRS()) {
        from = source->sourceSRS()->clone();
    } else {
        from = new KaSpatialReference();
        from->importFromEPSG(effectiveCode == -1 ? 4326 : effectiveCode);
    }
    transform = makeTransform(from, native->sourceSRS());
    from->release();
    return transform || !native->sourceSRS();
}

// fieldMap for an import: a source column named like a tree field goes to
// the user field the import named for it, never into the store's own value.
QVector<int> importFieldMap(const KaFeatureDefn& sourceDefn, const KaFeatureDefn& targetDefn)
{
    QVector<int> map = fieldMap(sourceDefn, targetDefn, QMap<QString, QString>());
    const QMap<QString, QString> renames = kaImportFieldRenames(sourceDefn.names());
    for (auto it = renames.cbegin(); it != renames.cend(); ++it)
        map[sourceDefn.indexOf(it.key())] = targetDefn.indexOf(it.value());
    return map;
}

// Writes one import batch, unless another program replaced the file since
// the last; a refused batch fails the import, with the store's reason, and
// nothing more is written (a file that refused one write, full or replaced,
// would refuse the next ones too, and its transaction may be gone). Runs on
// the writer's thread: only it touches ids until the writer is done.
BatchJob importJob(KaLayerSpatialiteDB* store, qint64 parentId, KaFeatureIdRanges& ids)
{
    return [store, parentId, &ids](QList<KaFeature>& batch) {
        BatchResult result;
        if (store && !store->fileReplaced() && store->addFeatures(batch, parentId)) {
            for (const KaFeature& f : batch)
                ids.add(f.FID());
            result.written = batch.size();
            return result;
        }
        qDebug().noquote() << QStringLiteral("导入失败：%1个要素未能写入").arg(batch.size());
        result.refused = batch.size();
        if (store) {
            // A file replaced under the batch is named as such, not by
            // what SQLite made of pages of two files.
            store->fileReplaced();
            result.reason = store->failureReason();
        }
        return result;
    };
}

// Every write of an import in one transaction of the layer file: a file's
// import is kept whole or not at all, also when the process dies part way.
// keepNothing, set before the writer finishes, rolls back what was written
// (a folder made for features of which none was written).
BatchSession importSession(KaLayerSpatialiteDB* store, const std::atomic<bool>& keepNothing)
{
    if (!store)
        return BatchSession();
    return [store, &keepNothing](const std::function<bool()>& writeAll, QString& reason) {
        // A replacement met after the last batch is told as such; the
        // commit would be refused all the same.
        if (store->inOneTransaction([&] { return writeAll() && !store->fileReplaced() && !keepNothing.load(); }))
            return true;
        reason = keepNothing.load() ? QString() : store->failureReason();
        return false;
    };
}

// A whole number that fits in 64 bits (or 32 with narrow), from a number
// or from a text reading as one; a real counts only when it is whole.
bool wholeNumberOf(const QVariant& value, bool narrow, qint64& number)
{
    double real = 0.0;
    bool isInteger = false;
    if (KaExpressionNode::isIntegerValue(value)) {
        bool ok = false;
        number = value.toLongLong(&ok);
        if (!ok || (value.userType() == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX)))
            return false;
        isInteger = true;
    } else if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
        real = value.toDouble();
    } else if (value.userType() != QMetaType::QString
               || !KaExpressionNode::textToNumber(value.toString(), &real, &number, &isInteger)) {
        return false;
    }
    if (!isInteger) {
        // 2^63 is the first double beyond a 64-bit integer.
        if (!std::isfinite(real) || real != std::floor(real) || real < -9223372036854775808.0
            || real >= 9223372036854775808.0)
            return false;
        number = qint64(real);
    }
    return !narrow || (number >= INT_MIN && number <= INT_MAX);
}

// A number a double holds exactly: any real but NaN, an integer up to the
// 53 bits of a double's mantissa or another one a double happens to hold.
bool realNumberOf(const QVariant& value, double& real)
{
    qint64 integer = 0;
    bool isInteger = KaExpressionNode::isIntegerValue(value);
    if (isInteger) {
        if (value.userType() == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX))
            return false;
        integer = value.toLongLong();
    } else if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
        real = value.toDouble();
    } else if (value.userType() != QMetaType::QString
               || !KaExpressionNode::textToNumber(value.toString(), &real, &integer, &isInteger)) {
        return false;
    }
    if (isInteger) {
        real = double(integer);
        return real < 9223372036854775808.0 && qint64(real) == integer;
    }
    return !std::isnan(real);
}

// A text holding a date alone. Read as a date: as a local date-time it
// would not exist where that midnight falls in a daylight-saving gap.
bool dateOnlyText(const QString& text, QDate& date)
{
    for (const char* format : {"yyyy-MM-dd", "yyyy/MM/dd"}) {
        date = QDate::fromString(text.trimmed(), QLatin1String(format));
        if (date.isValid())
            return true;
    }
    return false;
}

// A date from a date, a date-time at midnight, or a text reading as either.
bool dateOf(const QVariant& value, QDate& date)
{
    QDateTime dateTime;
    if (value.userType() == QMetaType::QDate) {
        date = value.toDate();
        return date.isValid();
    }
    if (value.userType() == QMetaType::QDateTime)
        dateTime = value.toDateTime();
    else if (value.userType() == QMetaType::QString)
        dateTime =
            dateOnlyText(value.toString(), date) ? QDateTime() : KaExpressionNode::textToDateTime(value.toString());
    else
        return false;
    if (date.isValid())
        return true;
    date = dateTime.date();
    return dateTime.isValid() && dateTime.time() == QTime(0, 0);
}

// Whether a field of a number or date type holds a value as it is, holds
// it once converted, or cannot hold it.
enum class Fit
{
    Kept,
    Converted,
    Unfit
};

// Whether a field of this type can be given other values than it holds:
// numbers and dates; texts and other fields take what they are given.
bool isFittedType(int fieldType)
{
    return fieldType == KaFieldInteger || fieldType == KaFieldInteger64 || fieldType == KaFieldReal
           || fieldType == KaFieldDate || fieldType == KaFieldDateTime;
}

// The value as a number or date field holds it: kept where it is of the
// field's kind already, converted where that loses nothing ('12' and 3.0
// into an integer field; converted receives it), unfit where it cannot be
// held, which an import leaves empty rather than storing it as it is.
Fit fitValue(const QVariant& value, int fieldType, QVariant& converted)
{
    if (KaExpressionNode::isNullValue(value))
        return Fit::Kept;
    const bool text = value.userType() == QMetaType::QString;
    if (text && value.toString().trimmed().isEmpty()) {
        // The store keeps an empty text in such a field as no value.
        converted = QVariant();
        return Fit::Converted;
    }
    switch (fieldType) {
    case KaFieldInteger:
    case KaFieldInteger64: {
        qint64 number = 0;
        if (!wholeNumberOf(value, fieldType == KaFieldInteger, number))
            return Fit::Unfit;
        if (KaExpressionNode::isIntegerValue(value))
            return Fit::Kept;
        converted = fieldType == KaFieldInteger ? QVariant(int(number)) : QVariant(number);
        return Fit::Converted;
    }
    case KaFieldReal: {
        double real = 0.0;
        if (!realNumberOf(value, real))
            return Fit::Unfit;
        if (!text)
            return Fit::Kept;
        converted = QVariant(real);
        return Fit::Converted;
    }
    case KaFieldDate: {
        QDate date;
        if (!dateOf(value, date))
            return Fit::Unfit;
        if (!text)
            return Fit::Kept;
        converted = QVariant(date);
        return Fit::Converted;
    }
    case KaFieldDateTime: {
        // A date stays a date: the store keeps it as the day alone.
        if (value.userType() == QMetaType::QDate)
            return value.toDate().isValid() ? Fit::Kept : Fit::Unfit;
        if (value.userType() == QMetaType::QDateTime)
            return value.toDateTime().isValid() ? Fit::Kept : Fit::Unfit;
        if (!text)
            return Fit::Unfit;
        QDate date;
        if (dateOnlyText(value.toString(), date)) {
            converted = QVariant(date);
            return Fit::Converted;
        }
        const QDateTime dateTime = KaExpressionNode::textToDateTime(value.toString());
        converted = QVariant(dateTime);
        return dateTime.isValid() ? Fit::Converted : Fit::Unfit;
    }
    default:
        return Fit::Kept;
    }
}

// A kind of shape as its text names it ("TIN Z", "LINESTRING").
QString kindOf(const OGRGeometry& geometry)
{
    QString kind = QString::fromUtf8(geometry.getGeometryName());
    if (geometry.Is3D() && geometry.IsMeasured())
        kind += QLatin1String(" ZM");
    else if (geometry.Is3D())
        kind += QLatin1String(" Z");
    else if (geometry.IsMeasured())
        kind += QLatin1String(" M");
    return kind;
}

QString kindOf(const KaGeometry& geometry)
{
    const std::unique_ptr<OGRGeometry> ogr(geometry.toOGR());
    return ogr ? kindOf(*ogr) : KaWkbTypes::toString(geometry.wkbType());
}

// What the reader could not make a shape of: a feature comes without one
// both where its record has none and where the reader refused the one it
// has. GDAL reads the record again on the side to tell them apart and name
// the refused shape's kind; opened at the first such feature.
class RefusedShapes
{
public:
    explicit RefusedShapes(const QString& uri)
        : m_uri(uri)
    {
    }
    ~RefusedShapes()
    {
        if (m_dataset)
            GDALClose(m_dataset);
    }

    // The kind of the shape the record of this id holds; empty when it
    // holds none, or when the file cannot be read again.
    QString kindAt(qint64 fid)
    {
        if (!m_tried) {
            m_tried = true;
            const QByteArray path = m_uri.section(QLatin1Char('|'), 0, 0).toUtf8();
            CPLPushErrorHandler(CPLQuietErrorHandler);
            m_dataset = static_cast<GDALDataset*>(
                GDALOpenEx(path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
            CPLPopErrorHandler();
            m_layer = m_dataset && m_dataset->GetLayerCount() == 1 ? m_dataset->GetLayer(0) : nullptr;
        }
        if (!m_layer || fid < 0)
            return QString();
        std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> feature(m_layer->GetFeature(fid),
                                                                                   &OGRFeature::DestroyFeature);
        const OGRGeometry* geometry = feature ? feature->GetGeometryRef() : nullptr;
        return geometry && !geometry->IsEmpty() ? kindOf(*geometry) : QString();
    }

private:
    const QString m_uri;
    bool m_tried = false;
    GDALDataset* m_dataset = nullptr;
    OGRLayer* m_layer = nullptr;
};

// A source feature as the native layer stores it: mapped, reprojected, with
// the import's styles, shown at once, and split into its parts.
class ImportedFeature
{
public:
    // flat: the layer keeps x and y only; heights and measures of the source
    // are left out rather than the whole feature refused.
    ImportedFeature(const QVector<int>& map, const KaFeatureDefn& sourceDefn, const KaFeatureDefn& targetDefn,
                    KaCoordinateTransformation* transform, const ImportStyles& styles, bool flat)
        : m_map(map)
        , m_sourceDefn(sourceDefn)
        , m_targetDefn(targetDefn)
        , m_transform(transform)
        , m_flat(flat)
        , m_symbolField(targetDefn.indexOf(QStringLiteral("ka_symbol")))
        , m_labelField(targetDefn.indexOf(QStringLiteral("ka_label")))
        , m_visibleField(targetDefn.indexOf(QStringLiteral("ka_visible")))
        , m_symbolValue(styles.symbolId)
        , m_labelValue(styles.labelId)
        , m_visibleValue(kShowDefault)
        , m_unfit(targetDefn.count(), 0)
        , m_undecoded(sourceDefn.count(), 0)
    {
        for (int j : map) {
            if (j >= 0 && isFittedType(targetDefn.at(j).type()) && !m_checked.contains(j))
                m_checked << j;
        }
        for (int i = 0; i < map.size() && i < sourceDefn.count(); ++i) {
            if (map.at(i) >= 0 && sourceDefn.at(i).type() == KaFieldString)
                m_texts << i;
        }
    }

    // Appends the feature's rows to the batch; false (nothing appended) when
    // the feature cannot be converted. bytes grows by its estimated size.
    bool appendTo(const KaFeature& in, QList<KaFeature>& batch, qint64& bytes)
    {
        KaFeature out;
        if (!convertFeature(in, m_map, m_targetDefn, m_transform, out))
            return false;
        if (m_flat && !dropZM(out)) {
            countUnheld(kindOf(*in.geometry()));
            return false;
        }
        countUndecoded(in);
        fitValues(out);
        out.setField(m_symbolField, m_symbolValue);
        out.setField(m_labelField, m_labelValue);
        // Shown at once: the imported features only, never the folder's others.
        out.setField(m_visibleField, m_visibleValue);
        const KaWkbTypes::Type type = out.geometry()->wkbType();
        if (type == KaWkbTypes::MultiPoint || type == KaWkbTypes::MultiLineString || type == KaWkbTypes::MultiPolygon) {
            const KaGeometryCollection* parts = KaGeometryCollection::cast(out.geometry());
            for (int j = 0; parts && j < parts->numGeometries(); ++j) {
                KaFeature part = out;
                part.setGeometry(parts->geometryN(j));
                batch << part;
            }
        } else {
            batch << out;
        }
        bytes += estimatedSize(*out.geometry());
        return true;
    }

    // Target field name -> how many values were left empty because the
    // field could not hold them.
    QMap<QString, qint64> unfitValues() const
    {
        QMap<QString, qint64> unfit;
        for (int j = 0; j < m_unfit.size(); ++j) {
            if (m_unfit.at(j) > 0)
                unfit.insert(m_targetDefn.at(j).name(), m_unfit.at(j));
        }
        return unfit;
    }

    // Source shape kind -> how many features were left out because their
    // shape could not be brought into the layer.
    const QMap<QString, qint64>& unheldShapes() const { return m_unheld; }
    void countUnheld(const QString& kind) { ++m_unheld[kind]; }

    // Source field name -> how many of its values held bytes the source's
    // encoding could not decode (the reader marks them with U+FFFD).
    QMap<QString, qint64> undecodedValues() const
    {
        QMap<QString, qint64> undecoded;
        for (int i = 0; i < m_undecoded.size(); ++i) {
            if (m_undecoded.at(i) > 0)
                undecoded.insert(m_sourceDefn.at(i).name(), m_undecoded.at(i));
        }
        return undecoded;
    }

private:
    void countUndecoded(const KaFeature& in)
    {
        for (int i : m_texts) {
            const QVariant& value = in.attributeAt(i);
            if (value.userType() == QMetaType::QString
                && static_cast<const QString*>(value.constData())->contains(QChar(QChar::ReplacementCharacter)))
                ++m_undecoded[i];
        }
    }

    // Values go in as the field holds them, or not at all: the file would
    // take a text into an integer column, and no export could write it.
    void fitValues(KaFeature& out)
    {
        QVariant converted;
        for (int j : m_checked) {
            switch (fitValue(out.attributeAt(j), m_targetDefn.at(j).type(), converted)) {
            case Fit::Kept:
                break;
            case Fit::Converted:
                out.setField(j, converted);
                break;
            case Fit::Unfit:
                out.setField(j, QVariant());
                ++m_unfit[j];
                break;
            }
        }
    }

    const QVector<int>& m_map;
    const KaFeatureDefn& m_sourceDefn;
    const KaFeatureDefn& m_targetDefn;
    KaCoordinateTransformation* const m_transform;
    const bool m_flat;
    const int m_symbolField;
    const int m_labelField;
    const int m_visibleField;
    const QVariant m_symbolValue;
    const QVariant m_labelValue;
    const QVariant m_visibleValue;
    // The number and date fields a source field goes to, and per target
    // field the values it could not hold; used on the reading thread only.
    QVector<int> m_checked;
    QVector<qint64> m_unfit;
    // The source's text fields that are written, and per source field the
    // values that did not decode whole.
    QVector<int> m_texts;
    QVector<qint64> m_undecoded;
    QMap<QString, qint64> m_unheld;
};

// Reads the whole source into batches the writer writes while the next is
// read; features without a geometry or that cannot be converted are counted
// as skipped. A stop ends the reading after the feature in hand.
void importFeatures(KaVectorDataProvider* source, ImportedFeature& imported, BatchWriter& writer, const BatchJob& job,
                    qint64 total, KaDataConvertObserver* observer)
{
    QList<KaFeature> batch;
    qint64 batchBytes = 0;
    int limit = kImportFirstBatch;
    KaFeatureIterator it = source->features(KaFeatureRequest());
    KaFeature in(KA_NULL_FID);
    qint64 done = 0;
    RefusedShapes refused(source->dataSourceUri());
    while (it.next(in)) {
        if (!in.geometry() || in.geometry()->isEmpty()) {
            if (!in.geometry()) {
                const QString kind = refused.kindAt(in.FID());
                if (!kind.isEmpty())
                    imported.countUnheld(kind);
            }
            if (observer)
                observer->countSkipped();
            continue;
        }
        if (!imported.appendTo(in, batch, batchBytes)) {
            if (observer)
                observer->countSkipped();
            report(observer, ++done, total);
            continue;
        }
        if (batch.size() >= limit || batchBytes >= kImportBatchBytes) {
            // Refused: the import fails whole, nothing more is read.
            if (!writer.write(job, batch))
                return;
            batchBytes = 0;
            limit = qMin(limit * 2, kImportBatch);
        }
        report(observer, ++done, total);
        if (stopped(observer))
            break;
    }
    if (!batch.isEmpty())
        writer.write(job, batch);
}

}

KaDataConvertObserver::KaDataConvertObserver(const KaDataConvertObserver& other)
    : m_stop(other.m_stop.load())
{
}

KaDataConvertObserver& KaDataConvertObserver::operator=(const KaDataConvertObserver& other)
{
    m_stop = other.m_stop.load();
    return *this;
}

KaDataConvertObserver::~KaDataConvertObserver() = default;

QString shortestRealText(double value)
{
    // Enough for the longest shortest form, "-2.2250738585072014e-308".
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value);
    return QString::fromLatin1(text, int(written.ptr - text));
}

qint64 requestedCount(KaVectorDataProvider* source, const KaFeatureRequest& request)
{
    if (!source)
        return 0;
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids)
        return request.filterFIDs().size();
    return qMax<qint64>(0, source->featureCount());
}

bool convertKaDataS2S(KaVectorDataProvider* source, KaVectorDataProvider* target, const KaFeatureRequest& request,
                      const QMap<QString, QString>& fieldNames, KaDataConvertObserver* observer)
{
    if (!source || !target || !source->isValid() || !target->isValid())
        return false;
    const KaSpatialReference* targetSrs = target->sourceSRS() ? target->sourceSRS() : request.destinationSRS();
    Transform transform;
    if (!sameSystem(source->sourceSRS(), targetSrs))
        transform = makeTransform(source->sourceSRS(), targetSrs);

    const KaFeatureDefn targetDefn = target->featureDefn();
    FieldMapping mapping(source->featureDefn(), targetDefn, fieldNames);
    const qint64 total = requestedCount(source, request);
    BatchWriter writer(observer, true);
    TargetBatch batch(target, observer, total);
    qint64 done = 0;
    bool failed = false;
    const bool read = readSource(source, request, [&](const KaFeature& in) {
        KaFeature out;
        if (stopped(observer)
            || !convertFeature(in, mapping.forFeature(in), targetDefn, transform.get(), out, mapping.textFields())) {
            failed = true;
            return false;
        }
        mapping.noteLostTimes(out, observer);
        if (!batch.add(writer, out, done)) {
            failed = true;
            return false;
        }
        report(observer, ++done, total);
        return true;
    });
    return read && !failed && batch.flush(writer, done) && writer.waitIdle() && !stopped(observer);
}

bool convertKaDataM2S(KaMultiGeometryDataProvider* source,
                      QMap<KaWkbTypes::GeometryType, KaVectorDataProvider*>& targets, const KaFeatureRequest& request,
                      const QMap<QString, QString>& fieldNames, KaDataConvertObserver* observer)
{
    if (!source || targets.isEmpty() || !source->isValid())
        return false;
    struct Target
    {
        KaVectorDataProvider* provider = nullptr;
        Transform transform;
        KaFeatureDefn defn;
        FieldMapping map;
        std::unique_ptr<TargetBatch> batch;
    };
    std::map<int, Target> prepared;
    const KaFeatureDefn sourceDefn = source->featureDefn();
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        if (!it.value())
            continue;
        Target& t = prepared[it.key()];
        t.provider = it.value();
        if (!sameSystem(source->sourceSRS(), t.provider->sourceSRS()))
            t.transform = makeTransform(source->sourceSRS(), t.provider->sourceSRS());
        t.defn = t.provider->featureDefn();
        t.map = FieldMapping(sourceDefn, t.defn, fieldNames);
    }

    const qint64 total = requestedCount(source, request);
    BatchWriter writer(observer, true);
    for (auto& entry : prepared)
        entry.second.batch.reset(new TargetBatch(entry.second.provider, observer, total));
    KaFeatureIterator it = source->features(request);
    KaFeature in(KA_NULL_FID);
    qint64 done = 0;
    while (it.next(in)) {
        if (stopped(observer))
            return false;
        const auto found = in.geometry() ? prepared.find(in.geometry()->geometryType()) : prepared.end();
        if (found != prepared.end()) {
            Target& t = found->second;
            KaFeature out;
            if (!convertFeature(in, t.map.forFeature(in), t.defn, t.transform.get(), out, t.map.textFields()))
                return false;
            t.map.noteLostTimes(out, observer);
            if (!t.batch->add(writer, out, done))
                return false;
        } else if (observer) {
            observer->countSkipped();
        }
        report(observer, ++done, total);
    }
    for (auto& entry : prepared)
        if (!entry.second.batch->flush(writer, done))
            return false;
    return writer.waitIdle() && !stopped(observer);
}

bool convertKaDataS2M(KaFeatureIdRanges& ids, KaVectorDataProvider* source, KaMultiGeometryDataProvider* target,
                      qint64 parentId, int sourceEpsg, const QString& encoding, KaDataConvertObserver* observer,
                      QMap<QString, qint64>* unfitValues, QMap<QString, qint64>* undecodedValues,
                      QMap<QString, qint64>* unheldShapes, ST_KA_IMPORT_FOLDER* newFolder)
{
    auto* native = dynamic_cast<KaLayerDataProvider*>(target);
    if (!source || !target || !native || !source->isValid() || !target->isValid())
        return false;

    // Set even when the name is the same: a shapefile then hands its bytes
    // over undecoded, and what the encoding cannot read is marked, not lost.
    source->setEncoding(importEncoding(source, encoding));
    Transform transform;
    if (!importTransform(source, native, sourceEpsg, transform)) {
        qDebug().noquote() << QStringLiteral("导入数据的坐标无法转换到图层的坐标系。");
        return false;
    }

    KaLayerSpatialiteDB* store = native->GetSpatialiteDb();
    const KaFeatureDefn targetDefn = native->featureDefn();
    const KaFeatureDefn sourceDefn = source->featureDefn();
    const QVector<int> map = importFieldMap(sourceDefn, targetDefn);
    const qint64 total = qMax<qint64>(0, source->featureCount());
    const bool flat = !KaWkbTypes::hasZ(native->wkbType()) && !KaWkbTypes::hasM(native->wkbType());
    // From here the writing thread holds the store in its transaction until
    // finish(): this thread reaches the store through jobs of the writer.
    std::atomic<bool> keepNothing{false};
    const qint64 writtenBefore = observer ? observer->writtenCount() : 0;
    const qint64 skippedBefore = observer ? observer->skippedCount() : 0;
    BatchWriter writer(observer, true, importSession(store, keepNothing));
    QList<KaFeature> none;
    // The style rows there were before: rows the import adds and leaves
    // unused (nothing written) are removed before the commit.
    qint64 lastSymbolRow = -1;
    qint64 lastLabelRow = -1;
    ImportStyles styles;
    qint64 into = parentId;
    writer.write(
        [&](QList<KaFeature>&) {
            lastSymbolRow = store ? store->lastStyleRowId(false) : -1;
            lastLabelRow = store ? store->lastStyleRowId(true) : -1;
            styles = addMixedLayerStyles(native, source);
            BatchResult result;
            if (newFolder && store) {
                KaFolder folder;
                folder.SetName(newFolder->name);
                folder.setFolderParentId(parentId);
                if (store->fileReplaced() || !store->AddFolder(&folder, parentId, newFolder->index)) {
                    result.refused = 1;
                    result.reason = store->failureReason();
                } else {
                    into = folder.FolderId();
                }
            }
            return result;
        },
        none);
    writer.waitIdle();
    const BatchJob job = importJob(store, into, ids);
    ImportedFeature imported{map, sourceDefn, targetDefn, transform.get(), styles, flat};
    importFeatures(source, imported, writer, job, total, observer);
    // Features read and none written (no shape of them readable): no import,
    // and the file stays as it was, without the folder made for them.
    if (writer.waitIdle() && observer && observer->writtenCount() == writtenBefore
        && observer->skippedCount() > skippedBefore)
        keepNothing = true;
    writer.write(
        [&](QList<KaFeature>&) {
            if (lastSymbolRow >= 0 && lastLabelRow >= 0)
                store->removeUnusedStyleRowsAfter(lastSymbolRow, lastLabelRow);
            return BatchResult();
        },
        none);
    const bool kept = writer.finish();
    if (!kept)
        ids.clear();
    if (newFolder)
        newFolder->id = kept ? into : -1;
    if (unfitValues)
        *unfitValues = imported.unfitValues();
    if (undecodedValues)
        *undecodedValues = imported.undecodedValues();
    if (unheldShapes)
        *unheldShapes = imported.unheldShapes();
    return kept;
}

bool canDecodeEncoding(const QString& encoding)
{
    const QString name = encoding.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
        return false;
    // A name the system's converter would take for the locale's charset
    // (letters that are not ASCII, the bytes of a BOM, none but signs) is
    // no encoding the file has, and the reader has no decoder for it.
    bool alnum = false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
        alnum = alnum || (c.unicode() < 0x80 && c.isLetterOrNumber());
    }
    if (!alnum)
        return false;
    if (name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0 || QTextCodec::codecForName(name.toUtf8())
        || name.compare(QLatin1String("CP950"), Qt::CaseInsensitive) == 0)
        return true;
    // A code page only the system's converter knows, which the reader decodes through it.
    return CPLCanRecode("a", name.toUtf8().constData(), CPL_ENC_UTF8);
}

QString importEncoding(KaVectorDataProvider* source, const QString& chosen)
{
    const QString declared = source ? source->declaredEncoding() : QString();
    if (canDecodeEncoding(declared))
        return declared;
    if (chosen.compare(QLatin1String("GB2312"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("GBK");
    if (!chosen.isEmpty() || !source)
        return chosen;
    return source->encoding();
}

QString proposedEncoding(KaVectorDataProvider* source, bool* declared)
{
    const QString own = source ? source->declaredEncoding() : QString();
    const bool decides = canDecodeEncoding(own);
    if (declared)
        *declared = decides;
    const QString encoding = decides ? own : fittingEncoding(source);
    for (const char* gbk : {"GB2312", "GBK", "CP936", "936", "MS936", "Windows-936"}) {
        if (encoding.compare(QLatin1String(gbk), Qt::CaseInsensitive) == 0)
            return QStringLiteral("GB2312");
    }
    // Another name Qt gives the GBK codec (EUC-CN).
    if (QTextCodec::codecForName("GBK") == QTextCodec::codecForName(encoding.toUtf8()))
        return QStringLiteral("GB2312");
    if (encoding.trimmed().toUpper().remove(QLatin1Char('-')) == QLatin1String("UTF8"))
        return QStringLiteral("UTF-8");
    return encoding;
}

void readAsProposed(KaVectorDataProvider* source)
{
    if (source)
        source->setEncoding(importEncoding(source, proposedEncoding(source)));
}

QStringList undecodedFieldNames(const KaFeatureDefn& source)
{
    QStringList names;
    for (const QString& name : source.names()) {
        if (name.contains(QChar(QChar::ReplacementCharacter)))
            names << name;
    }
    return names;
}

QString fittingEncoding(KaVectorDataProvider* source)
{
    const QString latin1 = QStringLiteral("ISO-8859-1");
    if (!source)
        return latin1;
    // Enough features to meet the kinds of text a file holds, few enough
    // for the dialog to stay quick on a large file.
    const int sample = 10000;
    // Whether whole(text) holds for the field names and the texts of the
    // first features, read in the encoding.
    auto decodes = [source, sample](const QString& encoding, const std::function<bool(const QString&)>& whole) {
        source->setEncoding(encoding);
        const KaFeatureDefn defn = source->featureDefn();
        const QStringList names = defn.names();
        bool ok = std::all_of(names.cbegin(), names.cend(), whole);
        QList<int> texts;
        for (int i = 0; i < defn.count(); ++i) {
            if (defn.at(i).type() == KaFieldString)
                texts << i;
        }
        KaFeatureRequest request;
        request.setSubsetOfAttributes(texts, defn);
        KaFeatureIterator it = texts.isEmpty() ? KaFeatureIterator() : source->features(request);
        KaFeature feature(KA_NULL_FID);
        for (int read = 0; ok && !texts.isEmpty() && read < sample && it.next(feature); ++read) {
            for (int i : texts)
                ok = ok && whole(feature.attributeAt(i).toString());
        }
        return ok;
    };
    // UTF-8 is judged on the bytes (ISO-8859-1 hands each over as one
    // character) by its decoder: valid UTF-8 is UTF-8, also where it holds
    // U+FFFD itself, which the mark of an undecodable byte cannot tell.
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    const bool validUtf8 = decodes(latin1, [utf8](const QString& bytes) {
        const QByteArray raw = bytes.toLatin1();
        QTextCodec::ConverterState state;
        utf8->toUnicode(raw.constData(), raw.size(), &state);
        return state.invalidChars == 0 && state.remainingChars == 0;
    });
    if (validUtf8) {
        source->setEncoding(QStringLiteral("UTF-8"));
        return QStringLiteral("UTF-8");
    }
    if (decodes(QStringLiteral("GB2312"),
                [](const QString& text) { return !text.contains(QChar(QChar::ReplacementCharacter)); }))
        return QStringLiteral("GB2312");
    return latin1;
}

QList<QPair<QString, QString>> importRenamedFields(const KaFeatureDefn& source, const KaFeatureDefn& target,
                                                   const QStringList& dataNames)
{
    QList<QPair<QString, QString>> renamed;
    const QStringList names = source.names();
    const QMap<QString, QString> renames = kaImportFieldRenames(names);
    for (int i = 0; i < names.size(); ++i) {
        const QString stored = renames.value(names.at(i), names.at(i));
        const QString given = dataNames.size() == names.size() ? dataNames.at(i) : names.at(i);
        if (stored != given && target.indexOf(stored) >= 0)
            renamed << qMakePair(given, stored);
    }
    return renamed;
}

QStringList importLeftOutFields(const KaFeatureDefn& source, const KaFeatureDefn& target)
{
    QStringList leftOut;
    const QVector<int> map = importFieldMap(source, target);
    for (int i = 0; i < map.size(); ++i) {
        if (map.at(i) < 0)
            leftOut << source.at(i).name();
    }
    return leftOut;
}

bool convertKaDataM2M(KaMultiGeometryDataProvider* source, KaMultiGeometryDataProvider* target,
                      KaDataConvertObserver* observer)
{
    Q_UNUSED(source)
    Q_UNUSED(target)
    Q_UNUSED(observer)
    return false;
}
}
