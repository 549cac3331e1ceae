#include "KaExportTask.h"

#include "KaBackgroundTasks.h"
#include "KaCoreModule.h"
#include "KaLayerDataProvider.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProDbDataProvider.h"
#include "KaSpatialReference.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>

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
    if (KaVectorDataProvider* copy = source->clone())
    {
        if (copy->isValid())
            return copy;
        delete copy;
    }
    // A native layer file takes a second connection: its readers see the
    // written features without holding up the window's use of the layer.
    if (dynamic_cast<KaLayerDataProvider*>(source))
    {
        auto* copy = new KaLayerDataProvider(source->dataSourceUri());
        if (copy->isValid())
            return copy;
        delete copy;
    }
    if (qobject_cast<KaProDbDataProvider*>(source))
    {
        auto* copy = new KaProDbDataProvider(source->dataSourceUri());
        if (copy->open())
            return copy;
        delete copy;
    }
    return nullptr;
}

// Moves every file of the finished export into the output folder, over any
// file of the same name.
bool moveIntoPlace(const QString& from, const QString& to)
{
    const QStringList files = QDir(from).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : files)
    {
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
    const qint64 percent = static_cast<qint64>(static_cast<double>(done) / static_cast<double>(total) * d->progressRange);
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
    if (!d->source || d->exportName.isEmpty())
    {
        onFinish(false);
        return;
    }
    const QString folder = QFileInfo(d->exportName).path();
    if (!QDir(folder).exists())
    {
        qDebug().noquote() << QStringLiteral("文件路径%1不存在，自动创建。").arg(folder);
        if (!QDir().mkpath(folder))
        {
            qDebug().noquote() << QStringLiteral("自动创建文件路径%1失败！").arg(folder);
            onFinish(false);
            return;
        }
    }
    std::unique_ptr<KaVectorDataProvider> own(ownProvider(d->source));
    KaVectorDataProvider* source = own ? own.get() : d->source;
    if (d->exportDefn.isEmpty())
    {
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
    // that leaves without waiting for it removes the folder first.
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".kaexport-XXXXXX")));
    bool ok = false;
    if (staging.isValid())
    {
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
    QMap<QString, QString> names;
    if (d->exportType == E_KA_EXPORT_SHP)
    {
        const KaWkbTypes::Type type = source->wkbType();
        if (type == KaWkbTypes::Point || type == KaWkbTypes::LineString || type == KaWkbTypes::Polygon)
        {
            // The shapefile writer names its files with a lower-case suffix.
            std::unique_ptr<KaVectorDataProvider> target(createKaDataProviderShp(
                QDir(folder).filePath(info.completeBaseName() + QStringLiteral(".shp")), type, names, d->exportDefn, d->epsg,
                d->encoding));
            return target && target->isValid() && convertKaDataS2S(source, target.get(), request, names, this);
        }
        if (type != KaWkbTypes::GeometryCollection)
            return false;
        auto* mixed = qobject_cast<KaMultiGeometryDataProvider*>(source);
        if (!mixed)
            return false;
        QMap<KaWkbTypes::GeometryType, KaVectorDataProvider*> targets;
        const char* const suffixes[] = {"_point.", "_line.", "_polygon."};
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto geometry = static_cast<KaWkbTypes::GeometryType>(kind);
            if (mixed->featureCount(geometry) <= 0)
                continue;
            const QString path = QDir(folder).filePath(info.completeBaseName() + QLatin1String(suffixes[kind]) + QStringLiteral("shp"));
            targets.insert(geometry, createKaDataProviderShp(path, static_cast<KaWkbTypes::Type>(kind + 1), names,
                                                             d->exportDefn, d->epsg, d->encoding));
        }
        bool ok = !targets.isEmpty();
        for (KaVectorDataProvider* target : targets)
            ok = ok && target;
        ok = ok && convertKaDataM2S(mixed, targets, request, names, this);
        qDeleteAll(targets);
        return ok;
    }
    if (d->exportType == E_KA_EXPORT_CSV)
    {
        std::unique_ptr<KaVectorDataProvider> target(
            createKaDataProviderCsv(QDir(folder).filePath(info.fileName()), d->exportDefn, d->writeWkt, d->encoding));
        if (!target || !target->isValid())
            return false;
        if (!d->encoding.isEmpty())
            target->setEncoding(d->encoding);
        KaFeatureRequest csvRequest = request;
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(nullptr, [](KaSpatialReference* s) { s->release(); });
        if (d->writeWkt)
        {
            srs.reset(new KaSpatialReference());
            srs->importFromEPSG(d->epsg);
            csvRequest.setDestinationSRS(srs.get());
        }
        return convertKaDataS2S(source, target.get(), csvRequest, names, this);
    }
    return false;
}

void KaExportTask::setSourceProvider(KaVectorDataProvider* provider) { d->source = provider; }
KaVectorDataProvider* KaExportTask::sourceProvider() const { return d->source; }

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

QString KaExportTask::exportName() const { return d->exportName; }
void KaExportTask::setExportType(E_KA_EXPORT_TYPE type) { d->exportType = type; }
KaExportTask::E_KA_EXPORT_TYPE KaExportTask::exportType() const { return d->exportType; }
void KaExportTask::setExportEpsg(int epsg) { d->epsg = epsg; }
int KaExportTask::exportEpsg() const { return d->epsg; }
void KaExportTask::setExportEncoding(const QString& encoding) { d->encoding = encoding; }
QString KaExportTask::exportEncoding() const { return d->encoding; }
void KaExportTask::setWriteWKT(bool write) { d->writeWkt = write; }
bool KaExportTask::writeWkt() const { return d->writeWkt; }
void KaExportTask::setExportDefn(const KaFeatureDefn& defn) { d->exportDefn = defn; }
KaFeatureDefn KaExportTask::exportDefn() const { return d->exportDefn; }
void KaExportTask::serExportFeatures(const QSet<qint64>& ids) { d->exportFeatures = ids; }
QSet<qint64> KaExportTask::exportFeatures() const { return d->exportFeatures; }
void KaExportTask::setChangeDefnName(const QMap<QString, QString>& names) { d->changeDefnName = names; }
QMap<QString, QString> KaExportTask::changeDefnName() const { return d->changeDefnName; }
void KaExportTask::setTaskName(const QString& name) { d->taskName = name; }
QString KaExportTask::taskName() const { return d->taskName; }
int KaExportTask::taskId() const { return d->taskId; }
KaExportTaskSignalEmitter* KaExportTask::kaSignals() const { return d->emitter.get(); }
