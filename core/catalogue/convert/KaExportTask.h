#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaDataConvertController.h"

#include <QObject>
#include <QList>
#include <QPair>
#include <QRunnable>

#include <memory>

class KaVectorDataProvider;
class KaExportTaskPrivate;

// Signals of a running export, emitted on the pool thread.
class KACOREMODULE_EXPORT KaExportTaskSignalEmitter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void sigOnStart(qint64 range);
    void sigOnProgress(qint64 percent);
    void sigOnFinish(bool ok);
};

// Writes one layer's features into a shapefile (a mixed layer: one per
// geometry class) or a CSV file on a thread of the global pool. Files are
// written in a temporary folder beside the output and moved into place only
// when complete, so a failed or stopped export leaves nothing behind and an
// existing file of that name as it was. The source is read through a
// provider of its own on the same data where the provider kind allows it.
class KACOREMODULE_EXPORT KaExportTask : public QRunnable, public KaDataConvertController::KaDataConvertObserver
{
public:
    enum E_KA_EXPORT_TYPE
    {
        E_KA_EXPORT_SHP = 1,
        E_KA_EXPORT_CSV = 2
    };

    explicit KaExportTask(QObject* parent = nullptr);
    ~KaExportTask() override;

    void run() override;
    void onStart(qint64 total) override;
    void onProgress(qint64 done, qint64 total) override;
    void onFinish(bool ok) override;
    void onTimeOfDayLost(const QString& field) override;

    void setSourceProvider(KaVectorDataProvider* provider);
    KaVectorDataProvider* sourceProvider() const;
    void setExportName(const QString& path);
    QString exportName() const;
    void setExportType(E_KA_EXPORT_TYPE type);
    E_KA_EXPORT_TYPE exportType() const;
    void setExportEpsg(int epsg);
    int exportEpsg() const;
    void setExportEncoding(const QString& encoding);
    QString exportEncoding() const;
    void setWriteWKT(bool write);
    bool writeWkt() const;
    void setExportDefn(const KaFeatureDefn& defn);
    KaFeatureDefn exportDefn() const;
    void serExportFeatures(const QSet<qint64>& ids);
    QSet<qint64> exportFeatures() const;
    void setChangeDefnName(const QMap<QString, QString>& names);
    QMap<QString, QString> changeDefnName() const;
    // After a shapefile export: the date-time fields written as dates whose
    // values had a time of day, lost (the format has no type for it).
    QStringList fieldsWithoutTime() const;
    // After an export: each field the file holds under another name than
    // the layer's (cut to what a .dbf holds, made unique in any case, or
    // one a CSV reader would take for geometry or rename), as (the layer's
    // name, the file's), in field order. Why a failed export failed is
    // failureReason().
    QList<QPair<QString, QString>> renamedFields() const;
    // The name the user knows the exported layer by, for the messages.
    void setLayerName(const QString& name);
    QString layerName() const;
    void setTaskName(const QString& name);
    QString taskName() const;
    int taskId() const;
    KaExportTaskSignalEmitter* kaSignals() const;

private:
    bool exportInto(const QString& folder, KaVectorDataProvider* source, const KaFeatureRequest& request);

    std::unique_ptr<KaExportTaskPrivate> d;
};
