#pragma once

#include "KaDataConvertController.h"
#include "KaWidgetModuleGlobal.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRunnable>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class KaMultiGeometryDataProvider;
class KaVectorDataProvider;
class KaImportTaskPrivate;
class QFileInfo;

// Carries an import's notifications to the thread of the object given to the task.
class KAWIDGETMODULE_EXPORT KaTaskSignalEmitter : public QObject
{
    Q_OBJECT

public:
    explicit KaTaskSignalEmitter(QObject* parent = nullptr);

signals:
    void sigOnStart(int64_t nTotal);
    void sigOnProgress(int64_t nProgress);
    // Emitted just before sigOnFinish: the outcome with the text the progress bar
    // shows for it (how many source features and which source fields were left
    // out; empty when nothing was; why, after a failure).
    void sigOnFinishMessage(bool bSuccess, const QString& strMessage);
    void sigOnFinish(bool bSuccess);
};

// Copies a shapefile's features into a folder of a native layer on a thread of the
// global pool, through a provider of its own on the target's file, and reports its
// start, its progress on a scale of 1000 and its end. Features without geometry
// are left out and counted; only ids of written features reach the caller's
// set. A write the target refuses fails the import, which then keeps nothing
// of the source and tells why. An import that writes nothing although the
// source had features fails and leaves the file as it was. The pool deletes the task after run(); the caller must not touch
// it after sigOnFinish.
class KAWIDGETMODULE_EXPORT KaImportTask : public QRunnable, public KaDataConvertController::KaDataConvertObserver
{
public:
    explicit KaImportTask(QObject* parent = nullptr);
    ~KaImportTask() override;

    void onStart(qint64 total) override;
    void onProgress(qint64 done, qint64 total) override;
    void onFinish(bool ok) override;

    void setSourceProvider(KaVectorDataProvider* provider);
    void setTargetProvider(KaMultiGeometryDataProvider* provider) const;
    void setImportParentId(qint64 id);
    // The features go into a new folder of this name, made at index among
    // the children of the parent in the import's own transaction: a refused
    // import leaves no folder. madeId, the caller's, receives its id once
    // written (-1 when none was).
    void setImportFolder(const QString& name, qint64 index, qint64* madeId);
    // The number of the last file replacement found (KaFileReplacements)
    // when the import began: a target file another program replaced after
    // it takes none of the import's writes, since the folder it goes into
    // was named by the file before.
    void setImportStartedAt(quint64 startedAt);
    void setImportEpsg(int epsg);
    void setImportEncoding(const QString& encoding);
    void setImportFeatures(KaFeatureIdRanges* ids);

    KaVectorDataProvider* sourceProvider() const;
    KaMultiGeometryDataProvider* targetProvider() const;
    qint64 importParentId() const;
    int importEpsg() const;
    QString importEncoding() const;
    KaFeatureIdRanges importFeatures() const;
    int taskId() const;
    bool finish() const;
    KaTaskSignalEmitter* kaSignals() const;

    // The text shown when an import ends: how many features were written, how
    // many source features were left out and, whether or not features were
    // written, the source fields whose values were not (the layer has no
    // field of their name), the source fields stored under another name (source name, stored
    // name) and the layer's fields with how many values they could not hold
    // (left empty); empty when nothing was left out, renamed or left empty.
    // Also the source's field names and, per source field, how many values
    // the encoding could not decode whole; per kind of shape, how many
    // features were left out because the layer cannot hold their shape; and
    // how many shapes the file has no record for.
    static QString finishMessage(qint64 written, qint64 skipped, const QStringList& fieldsLeftOut = QStringList(),
                                 const QList<QPair<QString, QString>>& fieldsRenamed = {},
                                 const QMap<QString, qint64>& unfitValues = {}, const QString& encoding = QString(),
                                 const QStringList& undecodedNames = {},
                                 const QMap<QString, qint64>& undecodedValues = {},
                                 const QMap<QString, qint64>& unheldShapes = {}, qint64 shapesWithoutRecord = 0);
    // The companion file of a shapefile with suffix ("dbf", "shx") in any
    // case: an upper-case set keeps FOO.SHX and FOO.DBF, which a lower-case
    // path would miss on Linux. Empty when there is none.
    static QString shapefileCompanion(const QFileInfo& shp, const QString& suffix);
    // After run: the source fields the import did not carry over.
    QStringList fieldsLeftOut() const;
    // After a failed run: why, as the user is told (the finish message).
    QString failure() const;

    void run() override;

private:
    std::unique_ptr<KaImportTaskPrivate> d;
};
