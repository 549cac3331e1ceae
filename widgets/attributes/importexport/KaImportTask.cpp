#include "KaImportTask.h"

#include "KaCoreModule.h"
#include "KaFileReplacements.h"
#include "KaLayerDataProvider.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorDataProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QThread>
#include <QtDebug>

#include <limits>

namespace
{
const qint64 kProgressScale = 1000;

// How many of a shapefile's shapes have no record in its .dbf: the reader
// stops at the last record, so those shapes never come in. Counted from the
// index (eight bytes a shape after its header of 100) and the .dbf's record
// count; 0 for anything else or when either cannot be read.
qint64 shapesWithoutRecord(const QString& uri)
{
    const QFileInfo shp(uri.section(QLatin1Char('|'), 0, 0));
    if (shp.suffix().compare(QStringLiteral("shp"), Qt::CaseInsensitive) != 0)
        return 0;
    const QString shx = KaImportTask::shapefileCompanion(shp, QStringLiteral("shx"));
    QFile dbf(KaImportTask::shapefileCompanion(shp, QStringLiteral("dbf")));
    if (shx.isEmpty() || !dbf.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = dbf.read(8);
    if (header.size() < 8)
        return 0;
    const qint64 records = qint64(uchar(header[4])) | qint64(uchar(header[5])) << 8 | qint64(uchar(header[6])) << 16
                           | qint64(uchar(header[7])) << 24;
    const qint64 shapes = (QFileInfo(shx).size() - 100) / 8;
    return qMax<qint64>(0, shapes - records);
}
}

class KaImportTaskPrivate
{
public:
    bool finished = false;
    int taskId = 0;
    qint64 lastProgress = 0;
    qint64 progressScale = kProgressScale;
    int importEpsg = -1;
    qint64 importParentId = -1;
    quint64 startedAt = std::numeric_limits<quint64>::max();
    KaDataConvertController::ST_KA_IMPORT_FOLDER newFolder;
    qint64* madeFolderId = nullptr;
    QString importEncoding;
    KaFeatureIdRanges* importFeatures = nullptr;
    QStringList fieldsLeftOut;
    QList<QPair<QString, QString>> fieldsRenamed;
    QMap<QString, qint64> unfitValues;
    QMap<QString, qint64> undecodedValues;
    QStringList undecodedNames;
    QMap<QString, qint64> unheldShapes;
    qint64 shapesWithoutRecord = 0;
    QString failure;
    KaMultiGeometryDataProvider* target = nullptr;
    KaVectorDataProvider* source = nullptr;
    KaTaskSignalEmitter* emitter = nullptr;
};

KaTaskSignalEmitter::KaTaskSignalEmitter(QObject* parent)
    : QObject(parent)
{
    // Queued connections made by signature need the name registered.
    static const int registered = qRegisterMetaType<int64_t>("int64_t");
    Q_UNUSED(registered)
}

KaImportTask::KaImportTask(QObject* parent)
    : d(new KaImportTaskPrivate)
{
    d->emitter = new KaTaskSignalEmitter();
    if (parent)
        d->emitter->moveToThread(parent->thread());
    d->taskId = int(KaCoreModule::uniqueId());
}

KaImportTask::~KaImportTask()
{
    // The emitter belongs to the caller's thread: freed there, after the
    // notifications already on their way to it.
    if (d->emitter->thread() == QThread::currentThread())
        delete d->emitter;
    else
        d->emitter->deleteLater();
}

void KaImportTask::onStart(qint64 total)
{
    Q_UNUSED(total)
    d->lastProgress = 0;
    emit d->emitter->sigOnStart(d->progressScale);
}

void KaImportTask::onProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    const qint64 value =
        qBound<qint64>(0, qint64(double(done) / double(total) * double(d->progressScale)), d->progressScale);
    if (value == d->lastProgress)
        return;
    d->lastProgress = value;
    emit d->emitter->sigOnProgress(value);
}

void KaImportTask::onFinish(bool ok)
{
    emit d->emitter->sigOnFinish(ok);
    d->finished = true;
}

void KaImportTask::setSourceProvider(KaVectorDataProvider* provider)
{
    d->source = provider;
}

void KaImportTask::setTargetProvider(KaMultiGeometryDataProvider* provider) const
{
    d->target = provider;
}

void KaImportTask::setImportParentId(qint64 id)
{
    d->importParentId = id;
}

void KaImportTask::setImportFolder(const QString& name, qint64 index, qint64* madeId)
{
    d->newFolder.name = name;
    d->newFolder.index = index;
    d->madeFolderId = madeId;
}

void KaImportTask::setImportStartedAt(quint64 startedAt)
{
    d->startedAt = startedAt;
}

void KaImportTask::setImportEpsg(int epsg)
{
    d->importEpsg = epsg;
}

void KaImportTask::setImportEncoding(const QString& encoding)
{
    d->importEncoding = encoding;
}

void KaImportTask::setImportFeatures(KaFeatureIdRanges* ids)
{
    d->importFeatures = ids;
}

KaVectorDataProvider* KaImportTask::sourceProvider() const
{
    return d->source;
}

KaMultiGeometryDataProvider* KaImportTask::targetProvider() const
{
    return d->target;
}

qint64 KaImportTask::importParentId() const
{
    return d->importParentId;
}

int KaImportTask::importEpsg() const
{
    return d->importEpsg;
}

QString KaImportTask::importEncoding() const
{
    return d->importEncoding;
}

KaFeatureIdRanges KaImportTask::importFeatures() const
{
    return d->importFeatures ? *d->importFeatures : KaFeatureIdRanges();
}

int KaImportTask::taskId() const
{
    return d->taskId;
}

bool KaImportTask::finish() const
{
    return d->finished;
}

KaTaskSignalEmitter* KaImportTask::kaSignals() const
{
    return d->emitter;
}

QStringList KaImportTask::fieldsLeftOut() const
{
    return d->fieldsLeftOut;
}

QString KaImportTask::shapefileCompanion(const QFileInfo& shp, const QString& suffix)
{
    const QFileInfoList entries = shp.dir().entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.completeBaseName() == shp.completeBaseName()
            && entry.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
            return entry.filePath();
    }
    return QString();
}

QString KaImportTask::failure() const
{
    return d->failure;
}

QString KaImportTask::finishMessage(qint64 written, qint64 skipped, const QStringList& fieldsLeftOut,
                                    const QList<QPair<QString, QString>>& fieldsRenamed,
                                    const QMap<QString, qint64>& unfitValues, const QString& encoding,
                                    const QStringList& undecodedNames, const QMap<QString, qint64>& undecodedValues,
                                    const QMap<QString, qint64>& unheldShapes, qint64 shapesWithoutRecord)
{
    // What the layer stores otherwise than the file is told also when no
    // feature was written: the fields stay as they are.
    QStringList notes;
    if (!fieldsLeftOut.isEmpty())
        notes << QCoreApplication::translate("KaImportTask", "fields the layer lacks were left out: %1")
                     .arg(fieldsLeftOut.join(QStringLiteral(", ")));
    if (!fieldsRenamed.isEmpty()) {
        QStringList names;
        for (const auto& renamed : fieldsRenamed)
            // A blank name shows as a pair of quotes rather than as nothing.
            names << QCoreApplication::translate("KaImportTask", "%1 as %2")
                         .arg(renamed.first.isEmpty() ? QStringLiteral("\"\"") : renamed.first, renamed.second);
        notes << QCoreApplication::translate("KaImportTask", "fields stored under another name: %1")
                     .arg(names.join(QStringLiteral(", ")));
    }
    if (!unfitValues.isEmpty()) {
        QStringList counts;
        for (auto it = unfitValues.cbegin(); it != unfitValues.cend(); ++it)
            counts << QCoreApplication::translate("KaImportTask", "%1 (%2)").arg(it.key()).arg(it.value());
        notes << QCoreApplication::translate("KaImportTask", "values the field cannot hold were left empty: %1")
                     .arg(counts.join(QStringLiteral(", ")));
    }
    // Bytes the encoding cannot decode stay as far as they decode, marked
    // with U+FFFD: the user learns where, and can import again in another.
    if (!undecodedNames.isEmpty())
        notes << QCoreApplication::translate("KaImportTask",
                                             "field names %1 cannot decode were kept as far as they decode: %2")
                     .arg(encoding, undecodedNames.join(QStringLiteral(", ")));
    if (!undecodedValues.isEmpty()) {
        QStringList counts;
        for (auto it = undecodedValues.cbegin(); it != undecodedValues.cend(); ++it)
            counts << QCoreApplication::translate("KaImportTask", "%1 (%2)").arg(it.key()).arg(it.value());
        notes << QCoreApplication::translate("KaImportTask",
                                             "values %1 cannot decode were kept as far as they decode: %2")
                     .arg(encoding, counts.join(QStringLiteral(", ")));
    }
    // Features left out are named by why, wherever the reason is known.
    if (!unheldShapes.isEmpty()) {
        QStringList counts;
        for (auto it = unheldShapes.cbegin(); it != unheldShapes.cend(); ++it)
            counts << QCoreApplication::translate("KaImportTask", "%1 (%2)").arg(it.key()).arg(it.value());
        notes << QCoreApplication::translate("KaImportTask", "shapes the layer cannot hold were left out: %1")
                     .arg(counts.join(QStringLiteral(", ")));
    }
    if (shapesWithoutRecord > 0)
        notes << QCoreApplication::translate("KaImportTask", "shapes without a record in the .dbf were left out: %1")
                     .arg(shapesWithoutRecord);
    if (notes.isEmpty() && skipped <= 0)
        return QString();
    const QString counted =
        skipped > 0
            ? QCoreApplication::translate("KaImportTask", "%1 features imported, %2 skipped").arg(written).arg(skipped)
            : QCoreApplication::translate("KaImportTask", "%1 features imported").arg(written);
    notes.prepend(counted);
    return notes.join(QCoreApplication::translate("KaImportTask", "; "));
}

void KaImportTask::run()
{
    if (!d->target || !d->source) {
        d->failure = !d->target ? QCoreApplication::translate("KaImportTask", "the layer file could not be made")
                                : QCoreApplication::translate("KaImportTask", "the file cannot be read");
        emit d->emitter->sigOnFinishMessage(false, d->failure);
        onFinish(false);
        return;
    }
    onStart(d->progressScale);
    qDebug().noquote() << QStringLiteral("[KaImportTask] 开始导入数据");
    resetCounts();
    KaFeatureIdRanges unused;
    KaFeatureIdRanges& ids = d->importFeatures ? *d->importFeatures : unused;
    bool ok = false;
    d->fieldsLeftOut.clear();
    d->fieldsRenamed.clear();
    d->unfitValues.clear();
    d->undecodedValues.clear();
    d->undecodedNames.clear();
    d->unheldShapes.clear();
    d->shapesWithoutRecord = shapesWithoutRecord(d->source->dataSourceUri());
    d->failure.clear();
    {
        // The import's writes belong to it as to a step made when it began.
        const KaFileReplacements::Step step(d->startedAt);
        // All writing goes through a provider of its own, so the target provider the
        // GUI thread uses is never called from here; closed before the finish so
        // the caller reloads a file no one else writes.
        std::shared_ptr<KaLayerDataProvider> writer(
            new KaLayerDataProvider(d->target->dataSourceUri(false), KaDataProvider::NoReadFlags, false));
        // Without a chosen encoding the file's own is used.
        const QString encoding = d->importEncoding.isEmpty() ? d->source->encoding() : d->importEncoding;
        ok = KaDataConvertController::convertKaDataS2M(ids, d->source, writer.get(), d->importParentId, d->importEpsg,
                                                       encoding, this, &d->unfitValues, &d->undecodedValues,
                                                       &d->unheldShapes, d->madeFolderId ? &d->newFolder : nullptr);
        if (d->madeFolderId)
            *d->madeFolderId = d->newFolder.id;
        // The rule stays that only equal names carry over; the user is told
        // which source fields it left out and which it stored under the
        // layer's names for them.
        if (ok) {
            d->fieldsLeftOut =
                KaDataConvertController::importLeftOutFields(d->source->featureDefn(), writer->featureDefn());
            d->fieldsRenamed = KaDataConvertController::importRenamedFields(
                d->source->featureDefn(), writer->featureDefn(), d->source->dataFieldNames());
            d->undecodedNames = KaDataConvertController::undecodedFieldNames(d->source->featureDefn());
        } else if (writtenCount() == 0 && skippedCount() > 0 && failureReason().isEmpty()) {
            // Nothing written of a source that had features is no import:
            // the file keeps nothing of it, and the user learns what was
            // left out.
            d->failure = finishMessage(writtenCount(), skippedCount(), {}, {}, {}, QString(), {}, {}, d->unheldShapes,
                                       d->shapesWithoutRecord);
        } else if (!failureReason().isEmpty())
            // The layer file refused a write and kept nothing: the user
            // learns why (the disk is full, another program replaced it).
            d->failure = failureReason();
        else
            d->failure = d->source->isValid() && writer->isValid()
                             ? QCoreApplication::translate("KaImportTask",
                                                           "its coordinates cannot be brought into the layer's system")
                             : QCoreApplication::translate("KaImportTask", "the file or the layer cannot be read");
    }
    qDebug().noquote() << QStringLiteral("[KaImportTask] 导入数据结束");
    if (skippedCount() > 0)
        qDebug().noquote() << QStringLiteral("[KaImportTask] 写入%1，跳过%2").arg(writtenCount()).arg(skippedCount());
    if (!d->fieldsLeftOut.isEmpty())
        qDebug().noquote()
            << QStringLiteral("[KaImportTask] 未导入的字段：%1").arg(d->fieldsLeftOut.join(QStringLiteral(", ")));
    for (auto it = d->unfitValues.cbegin(); it != d->unfitValues.cend(); ++it)
        qDebug().noquote()
            << QStringLiteral("[KaImportTask] 字段%1无法容纳的值已留空：%2").arg(it.key()).arg(it.value());
    for (auto it = d->undecodedValues.cbegin(); it != d->undecodedValues.cend(); ++it)
        qDebug().noquote() << QStringLiteral("[KaImportTask] 字段%1无法解码的值：%2").arg(it.key()).arg(it.value());
    emit d->emitter->sigOnFinishMessage(ok, ok ? finishMessage(writtenCount(), skippedCount(), d->fieldsLeftOut,
                                                               d->fieldsRenamed, d->unfitValues, d->source->encoding(),
                                                               d->undecodedNames, d->undecodedValues, d->unheldShapes,
                                                               d->shapesWithoutRecord)
                                               : d->failure);
    onFinish(ok);
}
