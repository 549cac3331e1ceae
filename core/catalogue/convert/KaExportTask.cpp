#include "KaExportTask.h"

#include "KaBackgroundTasks.h"
#include "KaCoreModule.h"
#include "KaLayerDataProvider.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProDbDataProvider.h"
#include "KaSpatialReference.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtDebug>

#include <cerrno>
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
        ok = exportInto(stagingPath, source, request) && !isStop()
             && KaBackgroundTasks::publish(registration.id(), [&] { return moveIntoPlace(stagingPath, folder); });
    }
    onFinish(ok);
}

bool KaExportTask::exportInto(const QString& folder, KaVectorDataProvider* source, const KaFeatureRequest& request)
{
    using namespace KaDataConvertController;
    const QFileInfo info(d->exportName);
    // Kept for fieldsWithoutTime, which names the fields as the layer does.
    QMap<QString, QString>& names = d->storedNames;
    names.clear();
    d->timesLost.clear();
    if (d->exportType == E_KA_EXPORT_SHP) {
        // The format has no date-time type: GDAL keeps the date alone, and
        // the conversion tells which fields had a time of day to lose.
        const KaWkbTypes::Type type = source->wkbType();
        if (type == KaWkbTypes::Point || type == KaWkbTypes::LineString || type == KaWkbTypes::Polygon) {
            // The shapefile writer names its files with a lower-case suffix.
            std::unique_ptr<KaVectorDataProvider> target(
                createKaDataProviderShp(QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".shp")), type,
                                        names, d->exportDefn, d->epsg, d->encoding));
            return target && target->isValid() && convertKaDataS2S(source, target.get(), request, names, this);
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
            targets.insert(part.geometry,
                           createKaDataProviderShp(path, part.type, names, d->exportDefn, d->epsg, d->encoding));
        }
        bool ok = !targets.isEmpty();
        for (KaVectorDataProvider* target : targets)
            ok = ok && target;
        ok = ok && convertKaDataM2S(mixed, targets, request, names, this);
        qDeleteAll(targets);
        return ok;
    }
    if (d->exportType == E_KA_EXPORT_CSV) {
        std::unique_ptr<KaVectorDataProvider> target(createKaDataProviderCsv(
            QDir(folder).filePath(info.fileName()), d->exportDefn, d->writeWkt, d->encoding, &names));
        if (!target || !target->isValid())
            return false;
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
        return requoteKaCsv(QDir(folder).filePath(info.fileName()));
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
