#include "KaExportTask.h"

#include "KaBackgroundTasks.h"
#include "KaCoreModule.h"
#include "KaExpressionNode.h"
#include "KaFeatureIterator.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProDbDataProvider.h"
#include "KaSpatialReference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// What the task was told to export and how; the source is borrowed. Owned
// by the task.
class KaExportTaskPrivate
{
public:
    int taskId = 0;
    QString taskName;
    qint64 lastProgress = 0;
    qint64 progressRange = 100;
    int epsg = 4326;
    bool writeWkt = true;
    KaExportTask::E_KA_EXPORT_TYPE exportType = KaExportTask::E_KA_EXPORT_SHP;
    QString exportName;
    QString encoding;
    KaFeatureDefn exportDefn;
    QMap<QString, QString> changeDefnName;
    QSet<qint64> exportFeatures;
    QString layerName;
    // Given field name -> name in the file, for the fields stored under
    // another; the file's names of the fields whose time of day was lost.
    QMap<QString, QString> storedNames;
    QSet<QString> timesLost;
    KaVectorDataProvider* source = nullptr;
    std::unique_ptr<KaExportTaskSignalEmitter> emitter;
};

namespace
{
// A provider of its own on the source's data, so the pool thread never shares
// the GUI thread's connection; null when the provider kind cannot be opened
// twice (then the source itself is read).
KaVectorDataProvider* ownProvider(KaVectorDataProvider* source)
{
    if (KaVectorDataProvider* copy = source->clone()) {
        if (copy->isValid())
            return copy;
        delete copy;
    }
    // A native layer file takes a second connection: its readers see the
    // written features without holding up the window's use of the layer.
    if (dynamic_cast<KaLayerDataProvider*>(source)) {
        auto* copy = new KaLayerDataProvider(source->dataSourceUri(), KaDataProvider::NoReadFlags, false);
        if (copy->isValid())
            return copy;
        delete copy;
    }
    if (qobject_cast<KaProDbDataProvider*>(source)) {
        auto* copy = new KaProDbDataProvider(source->dataSourceUri());
        if (copy->open())
            return copy;
        delete copy;
    }
    return nullptr;
}

// The widest .dbf number, in characters of its text (sign and point included).
const int kDbfNumberWidth = 255;
// The longest shortest text of a double ("-2.2250738585072014e-308").
const int kLongestRealText = 24;

// What the values of one real column need of a .dbf number, which the
// writer fills with fixed-point text of the column's width and decimals:
// the width before the point (sign included) and, for each count of
// decimals, how many values need that many to read back as the same double.
// A value that text cannot hold (too large, or needing more decimals than
// fit) the writer puts in its shortest form ("1e+300"), which needs a column
// as wide as that.
class RealColumnFit
{
public:
    void add(const QVariant& value)
    {
        double d = 0;
        if (KaExpressionNode::isNullValue(value))
            return;
        if (KaExpressionNode::isNumericValue(value))
            d = value.toDouble();
        else if (!KaExpressionNode::textToNumber(value.toString(), &d))
            return; // the writer refuses it and says so
        if (!std::isfinite(d))
            return;
        // The shortest fixed-point text that reads back as d; the longest,
        // of the smallest subnormal, takes 2 + 324 characters.
        char text[400];
        const std::to_chars_result written = std::to_chars(text, text + sizeof(text), d, std::chars_format::fixed);
        const char* point = written.ec == std::errc() ? std::find(text, written.ptr, '.') : written.ptr;
        const int whole = int(point - text);
        if (written.ec != std::errc() || whole > kDbfNumberWidth - 2) {
            m_shortForm = true;
            return;
        }
        const int decimals = point == written.ptr ? 0 : int(written.ptr - point - 1);
        m_whole = std::max(m_whole, whole);
        if (decimals >= m_needing.size())
            m_needing.resize(decimals + 1);
        ++m_needing[decimals];
    }

    bool hasValues() const { return !m_needing.isEmpty() || m_shortForm; }
    // At least one decimal: a column without any is read back as an integer.
    int decimals() const { return std::min(std::max(1, int(m_needing.size()) - 1), kDbfNumberWidth - 1 - m_whole); }
    int width() const
    {
        const bool shortForm = m_shortForm || m_needing.size() - 1 > decimals();
        return std::max(m_whole + 1 + decimals(), shortForm ? kLongestRealText : 0);
    }

private:
    int m_whole = 0;
    QVector<qint64> m_needing;
    bool m_shortForm = false;
};

// The fit of each real field of defn to the values of the source's field of
// that name that the request exports, counting every value.
QVector<RealColumnFit> fitEveryValue(KaVectorDataProvider* source, const KaFeatureRequest& request,
                                     const KaFeatureDefn& defn, const QList<int>& reals)
{
    QVector<RealColumnFit> fits(defn.count());
    QSet<QString> names;
    for (int i : reals)
        names.insert(defn.at(i).name());
    KaFeatureRequest values(request);
    values.setSubsetOfAttributes(names);
    KaFeatureIterator it = source->features(values);
    KaFeature in(KA_NULL_FID);
    while (it.next(in)) {
        for (int i : reals)
            fits[i].add(in.attribute(defn.at(i).name()));
    }
    return fits;
}

// Each real field of defn given the width and decimals that hold every value
// the export writes into it (left to the driver's default when it holds
// none).
void fitRealColumns(KaVectorDataProvider* source, const KaFeatureRequest& request, KaFeatureDefn& defn)
{
    QList<int> reals;
    for (int i = 0; i < defn.count(); ++i) {
        if (defn.at(i).type() == KaFieldReal)
            reals << i;
    }
    if (reals.isEmpty())
        return;
    // A whole native layer: the values its attribute rows hold, read without
    // the features (deleted ones' too, which at most widen a column).
    QVector<RealColumnFit> fits(defn.count());
    auto* native = dynamic_cast<KaLayerDataProvider*>(source);
    KaLayerSpatialiteDB* store = native ? native->GetSpatialiteDb() : nullptr;
    bool countEach = !store || request.filter() != KaFeatureRequest::FilterNone || !request.filterRect().isNull();
    for (int i : reals) {
        if (countEach)
            break;
        countEach = !store->forEachStoredFieldValue(defn.at(i).name(), [&fits, i](const QVariant& value) {
            fits[i].add(value);
            return true;
        });
    }
    if (countEach)
        fits = fitEveryValue(source, request, defn, reals);
    for (int i : reals) {
        KaFieldDefn field = defn.at(i);
        const RealColumnFit& fit = fits.at(i);
        field.setLength(fit.hasValues() ? fit.width() : 0);
        field.setPrecision(fit.hasValues() ? fit.decimals() : 0);
        defn.setFieldDefn(i, field);
    }
}

// Each staging folder holds this file, locked for as long as its export
// runs: a staging folder whose lock anyone can take was left by a process
// that is gone (killed mid-export).
const char kStagingLock[] = ".kaexport.lock";
const char kStagingLockNew[] = ".kaexport.lock.new";

// Holds the staging folder's lock until destroyed.
class StagingLock
{
public:
    StagingLock() = default;
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;
    ~StagingLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Locked before it takes its name, so no other process ever sees the
    // folder's lock file unlocked while this export lives.
    bool take(const QString& folder)
    {
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            return false;
        m_fd = ::openat(dir, kStagingLockNew, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool ok = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0
                        && ::renameat(dir, kStagingLockNew, dir, kStagingLock) == 0;
        ::close(dir);
        return ok;
    }

private:
    int m_fd = -1;
};

// Removes everything below the open folder dir, never following a link.
void removeContents(int dir, int depth)
{
    const int listed = ::dup(dir);
    if (listed < 0)
        return;
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        ::close(listed);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(stream);
    for (const QByteArray& name : qAsConst(names)) {
        if (::unlinkat(dir, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM) || depth <= 0)
            continue;
        const int child = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        removeContents(child, depth - 1);
        ::close(child);
        ::unlinkat(dir, name.constData(), AT_REMOVEDIR);
    }
}

// Removes the staging folders in folder that an export killed mid-way left
// behind. Only folders of our exact name holding our lock file, with nobody
// holding that lock, are touched; links are never followed.
void removeStaleStaging(const QString& folder)
{
    static const QRegularExpression ours(QStringLiteral("^\\.kaexport-[A-Za-z0-9]{6}$"));
    const int parent = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    const QStringList names =
        QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray encoded = QFile::encodeName(name);
        const int staging = ::openat(parent, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (staging < 0)
            continue;
        const int lock = ::openat(staging, kStagingLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info
        {
        };
        if (lock >= 0 && ::fstat(lock, &info) == 0 && S_ISREG(info.st_mode) && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            removeContents(staging, 8);
            ::unlinkat(parent, encoded.constData(), AT_REMOVEDIR);
        }
        if (lock >= 0)
            ::close(lock);
        ::close(staging);
    }
    ::close(parent);
}

// Index files other programs keep beside a shapefile. Left beside a new set
// of the same name they would point into the old one: readers that trust them
// miss features or read past the end.
const char* const kShapefileIndexes[] = {"qix", "sbn", "sbx", "atx", "aih", "ain", "ixs", "mxs", "fbn", "fbx"};

// Removes from the folder the index files of each shapefile among the new
// files (any letter case) that the new files do not bring themselves.
bool removeStaleIndexes(const QStringList& newFiles, const QString& folder)
{
    const QDir dir(folder);
    const QStringList existing = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : newFiles) {
        const QFileInfo shp(name);
        if (shp.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) != 0)
            continue;
        for (const char* suffix : kShapefileIndexes) {
            const QString index = shp.completeBaseName() + QLatin1Char('.') + QLatin1String(suffix);
            for (const QString& old : existing) {
                if (old.compare(index, Qt::CaseInsensitive) == 0 && !newFiles.contains(old)
                    && !QFile::remove(dir.filePath(old)))
                    return false;
            }
        }
    }
    return true;
}

// Moves every file of the finished export into the output folder, over any
// file of the same name.
bool moveIntoPlace(const QString& from, const QString& to)
{
    const QStringList files = QDir(from).entryList(QDir::Files | QDir::Hidden);
    if (!removeStaleIndexes(files, to))
        return false;
    for (const QString& name : files) {
        if (name == QLatin1String(kStagingLock))
            continue;
        const QString target = QDir(to).filePath(name);
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return false;
        if (!QFile::rename(QDir(from).filePath(name), target))
            return false;
    }
    return true;
}
}

KaExportTask::KaExportTask(QObject* parent)
    : d(new KaExportTaskPrivate)
{
    d->emitter.reset(new KaExportTaskSignalEmitter());
    if (parent)
        d->emitter->moveToThread(parent->thread());
    d->taskId = KaCoreModule::uniqueId();
}

KaExportTask::~KaExportTask() = default;

void KaExportTask::onStart(qint64 total)
{
    Q_UNUSED(total)
    d->lastProgress = 0;
    emit d->emitter->sigOnStart(d->progressRange);
}

void KaExportTask::onProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    const qint64 percent =
        static_cast<qint64>(static_cast<double>(done) / static_cast<double>(total) * d->progressRange);
    if (percent == d->lastProgress)
        return;
    d->lastProgress = percent;
    emit d->emitter->sigOnProgress(percent);
}

void KaExportTask::onFinish(bool ok)
{
    emit d->emitter->sigOnFinish(ok);
}

void KaExportTask::run()
{
    if (!d->source || d->exportName.isEmpty()) {
        onFinish(false);
        return;
    }
    const QString folder = QFileInfo(d->exportName).path();
    if (!QDir(folder).exists()) {
        qDebug().noquote() << QStringLiteral("文件路径%1不存在，自动创建。").arg(folder);
        if (!QDir().mkpath(folder)) {
            qDebug().noquote() << QStringLiteral("自动创建文件路径%1失败！").arg(folder);
            setFailureReason(
                QCoreApplication::translate("KaExportTask", "The folder '%1' cannot be created").arg(folder));
            onFinish(false);
            return;
        }
    }
    std::unique_ptr<KaVectorDataProvider> own(ownProvider(d->source));
    KaVectorDataProvider* source = own ? own.get() : d->source;
    if (d->exportDefn.isEmpty()) {
        auto* mixed = qobject_cast<KaMultiGeometryDataProvider*>(source);
        d->exportDefn = mixed ? mixed->attributeDefn() : source->featureDefn();
    }
    onStart(d->progressRange);
    resetCounts();

    KaFeatureRequest request;
    if (!d->exportFeatures.isEmpty())
        request.setFilterFIDs(d->exportFeatures);

    // Written beside the output under a temporary folder; moved into place
    // only when every feature was written. A quit stops the export, and one
    // that leaves without waiting for it removes the folder first; what a
    // killed export left is removed by the next export into the folder.
    removeStaleStaging(folder);
    StagingLock lock;
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".kaexport-XXXXXX")));
    bool ok = false;
    if (staging.isValid() && lock.take(staging.path())) {
        const QString stagingPath = staging.path();
        KaBackgroundTasks::Registration registration([this] { stop(); },
                                                     [stagingPath] { QDir(stagingPath).removeRecursively(); });
        ok = exportInto(stagingPath, source, request) && !isStop();
        if (ok && !KaBackgroundTasks::publish(registration.id(), [&] { return moveIntoPlace(stagingPath, folder); })) {
            ok = false;
            if (!isStop())
                setFailureReason(
                    QCoreApplication::translate("KaExportTask", "The files cannot be moved into '%1'").arg(folder));
        }
    } else {
        setFailureReason(QCoreApplication::translate("KaExportTask", "The folder '%1' cannot be written").arg(folder));
    }
    onFinish(ok);
}

bool KaExportTask::exportInto(const QString& folder, KaVectorDataProvider* source, const KaFeatureRequest& request)
{
    using namespace KaDataConvertController;
    const QFileInfo info(d->exportName);
    auto failBecause = [this](const QString& reason) {
        setFailureReason(reason);
        return false;
    };
    // Named as the user chose it, never by the staging folder.
    auto notCreated = [](const QString& path) {
        return QCoreApplication::translate("KaExportTask", "The file '%1' cannot be written")
            .arg(QFileInfo(path).fileName());
    };
    // Kept for fieldsWithoutTime and renamedFields, which name the fields as
    // the layer does.
    QMap<QString, QString>& names = d->storedNames;
    names.clear();
    d->timesLost.clear();
    if (d->exportType == E_KA_EXPORT_SHP) {
        KaFeatureDefn fields = d->exportDefn;
        fitRealColumns(source, request, fields);
        // The format has no date-time type: GDAL keeps the date alone, and
        // the conversion tells which fields had a time of day to lose.
        const KaWkbTypes::Type type = source->wkbType();
        if (type == KaWkbTypes::Point || type == KaWkbTypes::LineString || type == KaWkbTypes::Polygon) {
            // The shapefile writer names its files with a lower-case suffix.
            const QString path = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".shp"));
            std::unique_ptr<KaVectorDataProvider> target(
                createKaDataProviderShp(path, type, names, fields, d->epsg, d->encoding));
            if (!target || !target->isValid())
                return failBecause(notCreated(path));
            return convertKaDataS2S(source, target.get(), request, names, this);
        }
        if (type != KaWkbTypes::GeometryCollection)
            return false;
        auto* mixed = qobject_cast<KaMultiGeometryDataProvider*>(source);
        if (!mixed)
            return false;
        QMap<KaWkbTypes::GeometryType, KaVectorDataProvider*> targets;
        // One shapefile per geometry class the layer holds.
        struct Part
        {
            KaWkbTypes::GeometryType geometry;
            KaWkbTypes::Type type;
            const char* suffix;
        };
        static const Part parts[] = {{KaWkbTypes::PointGeometry, KaWkbTypes::Point, "_point."},
                                     {KaWkbTypes::LineGeometry, KaWkbTypes::LineString, "_line."},
                                     {KaWkbTypes::PolygonGeometry, KaWkbTypes::Polygon, "_polygon."}};
        for (const Part& part : parts) {
            if (mixed->featureCount(part.geometry) <= 0)
                continue;
            const QString path =
                QDir(folder).filePath(info.completeBaseName() + QLatin1String(part.suffix) + QStringLiteral("shp"));
            KaVectorDataProvider* target =
                createKaDataProviderShp(path, part.type, names, fields, d->epsg, d->encoding);
            targets.insert(part.geometry, target);
            if (!target)
                failBecause(notCreated(path));
        }
        bool ok = !targets.isEmpty();
        for (KaVectorDataProvider* target : targets)
            ok = ok && target;
        ok = ok && convertKaDataM2S(mixed, targets, request, names, this);
        qDeleteAll(targets);
        return ok;
    }
    if (d->exportType == E_KA_EXPORT_CSV) {
        const QString path = QDir(folder).filePath(info.fileName());
        std::unique_ptr<KaVectorDataProvider> target(
            createKaDataProviderCsv(path, d->exportDefn, d->writeWkt, d->encoding, &names));
        if (!target || !target->isValid())
            return failBecause(notCreated(path));
        if (!d->encoding.isEmpty())
            target->setEncoding(d->encoding);
        KaFeatureRequest csvRequest = request;
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(
            nullptr, [](KaSpatialReference* s) { s->release(); });
        if (d->writeWkt) {
            srs.reset(new KaSpatialReference());
            srs->importFromEPSG(d->epsg);
            csvRequest.setDestinationSRS(srs.get());
        }
        if (!convertKaDataS2S(source, target.get(), csvRequest, names, this))
            return false;
        target.reset();
        QList<int> reals;
        for (int i = 0; i < d->exportDefn.count(); ++i) {
            if (d->exportDefn.at(i).type() == KaFieldReal)
                reals << i;
        }
        return markKaCsvRealColumns(path, reals) || failBecause(notCreated(path));
    }
    return false;
}

void KaExportTask::setSourceProvider(KaVectorDataProvider* provider)
{
    d->source = provider;
}
KaVectorDataProvider* KaExportTask::sourceProvider() const
{
    return d->source;
}

void KaExportTask::setExportName(const QString& path)
{
    d->exportName = path;
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0)
        d->exportType = E_KA_EXPORT_SHP;
    else if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        d->exportType = E_KA_EXPORT_CSV;
}

QString KaExportTask::exportName() const
{
    return d->exportName;
}
void KaExportTask::setExportType(E_KA_EXPORT_TYPE type)
{
    d->exportType = type;
}
KaExportTask::E_KA_EXPORT_TYPE KaExportTask::exportType() const
{
    return d->exportType;
}
void KaExportTask::setExportEpsg(int epsg)
{
    d->epsg = epsg;
}
int KaExportTask::exportEpsg() const
{
    return d->epsg;
}
void KaExportTask::setExportEncoding(const QString& encoding)
{
    d->encoding = encoding;
}
QString KaExportTask::exportEncoding() const
{
    return d->encoding;
}
void KaExportTask::setWriteWKT(bool write)
{
    d->writeWkt = write;
}
bool KaExportTask::writeWkt() const
{
    return d->writeWkt;
}
void KaExportTask::setExportDefn(const KaFeatureDefn& defn)
{
    d->exportDefn = defn;
}
KaFeatureDefn KaExportTask::exportDefn() const
{
    return d->exportDefn;
}
void KaExportTask::serExportFeatures(const QSet<qint64>& ids)
{
    d->exportFeatures = ids;
}
QSet<qint64> KaExportTask::exportFeatures() const
{
    return d->exportFeatures;
}
void KaExportTask::setChangeDefnName(const QMap<QString, QString>& names)
{
    d->changeDefnName = names;
}
QMap<QString, QString> KaExportTask::changeDefnName() const
{
    return d->changeDefnName;
}
QStringList KaExportTask::fieldsWithoutTime() const
{
    QStringList fields;
    if (d->exportType != E_KA_EXPORT_SHP)
        return fields;
    for (int i = 0; i < d->exportDefn.count(); ++i) {
        const QString name = d->exportDefn.at(i).name();
        if (d->timesLost.contains(d->storedNames.value(name, name)))
            fields << name;
    }
    return fields;
}

void KaExportTask::onTimeOfDayLost(const QString& field)
{
    d->timesLost.insert(field);
}
QList<QPair<QString, QString>> KaExportTask::renamedFields() const
{
    QList<QPair<QString, QString>> renamed;
    for (int i = 0; i < d->exportDefn.count(); ++i) {
        const QString name = d->exportDefn.at(i).name();
        const auto stored = d->storedNames.constFind(name);
        if (stored != d->storedNames.cend() && stored.value() != name)
            renamed << qMakePair(name, stored.value());
    }
    return renamed;
}
void KaExportTask::setLayerName(const QString& name)
{
    d->layerName = name;
}
QString KaExportTask::layerName() const
{
    return d->layerName;
}
void KaExportTask::setTaskName(const QString& name)
{
    d->taskName = name;
}
QString KaExportTask::taskName() const
{
    return d->taskName;
}
int KaExportTask::taskId() const
{
    return d->taskId;
}
KaExportTaskSignalEmitter* KaExportTask::kaSignals() const
{
    return d->emitter.get();
}
