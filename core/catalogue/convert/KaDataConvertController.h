#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaFeatureIdRanges.h"
#include "KaFeatureRequest.h"
#include "KaWkbTypes.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class KaMultiGeometryDataProvider;
class KaVectorDataProvider;

// Copies features between providers, reprojecting geometries and mapping
// fields on the way: single-geometry into single-geometry (S2S, exports),
// mixed into one target per geometry class (M2S, exports of mixed layers) and
// single-geometry into a native mixed layer (S2M, imports). The conversions
// run on the caller's thread and never open or free providers.
namespace KaDataConvertController
{
// Progress of a conversion and a stop flag another thread may set. Counts
// what the conversion wrote and what the target refused or it skipped.
class KACOREMODULE_EXPORT KaDataConvertObserver
{
public:
    KaDataConvertObserver() = default;
    KaDataConvertObserver(const KaDataConvertObserver& other);
    KaDataConvertObserver& operator=(const KaDataConvertObserver& other);
    virtual ~KaDataConvertObserver();

    virtual void onStart(qint64 total) = 0;
    virtual void onProgress(qint64 done, qint64 total) = 0;
    virtual void onFinish(bool ok) = 0;
    // Called on the converting thread, once per target field, when a value
    // with a time of day goes into a field that keeps the date alone.
    virtual void onTimeOfDayLost(const QString& field) { Q_UNUSED(field) }

    void stop() { m_stop = true; }
    bool isStop() const { return m_stop; }

    qint64 writtenCount() const { return m_written; }
    qint64 skippedCount() const { return m_skipped; }
    // Why the target refused a feature (the first refusal), as the target
    // said it; empty when nothing was refused. Read on the converting thread
    // or after the conversion.
    QString failureReason() const { return m_failureReason; }
    void setFailureReason(const QString& reason)
    {
        if (m_failureReason.isEmpty())
            m_failureReason = reason;
    }
    void resetCounts()
    {
        m_written = 0;
        m_skipped = 0;
        m_failureReason.clear();
    }
    void countWritten() { ++m_written; }
    void countSkipped() { ++m_skipped; }

private:
    std::atomic<bool> m_stop{false};
    qint64 m_written = 0;
    qint64 m_skipped = 0;
    QString m_failureReason;
};

// The shortest text that reads back as the same double ("0.1", "1e-18",
// "9007199254740992"), with a decimal point whatever the locale.
KACOREMODULE_EXPORT QString shortestRealText(double value);

// The number of features a request reads from a source.
KACOREMODULE_EXPORT qint64 requestedCount(KaVectorDataProvider* source, const KaFeatureRequest& request);

// False for bad arguments, a stop, or any feature the target refused (the
// features written before stay in the target: callers write into files they
// discard on failure).
KACOREMODULE_EXPORT bool convertKaDataS2S(KaVectorDataProvider* source, KaVectorDataProvider* target,
                                          const KaFeatureRequest& request, const QMap<QString, QString>& fieldNames,
                                          KaDataConvertObserver* observer);
KACOREMODULE_EXPORT bool convertKaDataM2S(KaMultiGeometryDataProvider* source,
                                          QMap<KaWkbTypes::GeometryType, KaVectorDataProvider*>& targets,
                                          const KaFeatureRequest& request, const QMap<QString, QString>& fieldNames,
                                          KaDataConvertObserver* observer);
// Appends the source's features (multi-part geometries split) to a folder of
// a native mixed layer with its default styles, all in one transaction of
// the layer file. ids receives exactly the ids of the features written. A
// write the file refuses fails the import whole: nothing of the source is
// kept, ids is empty and the observer's failureReason says why. A value
// is converted to its field's type where that loses nothing ('12' into an
// integer field) and left empty where it cannot be; unfitValues, when given,
// receives target field name -> values left empty. The source's texts are
// read in importEncoding(source, encoding); undecodedValues, when given,
// receives source field name -> values holding bytes that encoding cannot
// decode (kept as far as they decode); unheldShapes, when given, receives
// source shape kind (as geometry text names it: "TIN Z") -> features left
// out because their shape cannot be read or brought into the layer (not
// those without a shape). True also after a stop (what was read is kept);
// false for bad arguments, for a source whose coordinates cannot be
// brought into the layer's system, for a refused write and for features
// read of which none was written (the observer counts them skipped):
// nothing is kept then either. newFolder, when given, is made under parentId
// in the same transaction and takes the features: an import that fails
// leaves no folder either.
struct ST_KA_IMPORT_FOLDER
{
    QString name;
    // Among the children of parentId; -1 for after the last.
    qint64 index = -1;
    // Set once the folder is written.
    qint64 id = -1;
};
KACOREMODULE_EXPORT bool
convertKaDataS2M(KaFeatureIdRanges& ids, KaVectorDataProvider* source, KaMultiGeometryDataProvider* target,
                 qint64 parentId, int sourceEpsg, const QString& encoding, KaDataConvertObserver* observer,
                 QMap<QString, qint64>* unfitValues = nullptr, QMap<QString, qint64>* undecodedValues = nullptr,
                 QMap<QString, qint64>* unheldShapes = nullptr, ST_KA_IMPORT_FOLDER* newFolder = nullptr);
// Whether texts in this encoding can be decoded: UTF-8 or a name a codec is
// known by ("System", the writer's own code page, is none, nor is a name
// that is not plain ASCII, which only the locale's charset would take).
KACOREMODULE_EXPORT bool canDecodeEncoding(const QString& encoding);
// The encoding an import reads the source's texts in: the one the file
// declares when it can be decoded, else chosen (empty: the source's own);
// GB2312 chosen is read through GBK, a superset that reads GB2312 text the
// same, so a file said to be GB2312 loses none of the characters its
// writer may have added from GBK.
KACOREMODULE_EXPORT QString importEncoding(KaVectorDataProvider* source, const QString& chosen);
// For a source that declares no encoding that can be decoded: the first of
// UTF-8, GB2312 and ISO-8859-1 in which its field names and the texts of its
// first features decode whole (ISO-8859-1 decodes any bytes). The source is
// left reading in the last one tried.
KACOREMODULE_EXPORT QString fittingEncoding(KaVectorDataProvider* source);
// The encoding the import dialog proposes for the source, under the name of
// its choice: the one the file declares when it can be decoded (declared,
// when given, is then true: no other applies), else fittingEncoding's.
// GBK and the names of its family are the "GB2312" choice, which the import
// reads through GBK; UTF-8 under any of its names is "UTF-8".
KACOREMODULE_EXPORT QString proposedEncoding(KaVectorDataProvider* source, bool* declared = nullptr);
// Sets the source to read its texts as an import with the encoding the
// dialog proposes reads them: what a user sees of a file before importing
// it is what the import would store.
KACOREMODULE_EXPORT void readAsProposed(KaVectorDataProvider* source);
// The source's field names its current encoding cannot decode whole.
KACOREMODULE_EXPORT QStringList undecodedFieldNames(const KaFeatureDefn& source);
// The source's fields that an import into target stores under another name
// than the data gives them, as (name in the data, stored name), in source
// order: those named like the tree fields and, where dataNames (the names
// as the data gives them, KaVectorDataProvider::dataFieldNames) differ from
// the source's, those the source itself renamed.
KACOREMODULE_EXPORT QList<QPair<QString, QString>> importRenamedFields(const KaFeatureDefn& source,
                                                                       const KaFeatureDefn& target,
                                                                       const QStringList& dataNames = QStringList());
// The source's fields whose values an import into target leaves out: those
// the target has no field of the same name for (a source field named like a
// tree field counts under the name the import gives it), in source order.
KACOREMODULE_EXPORT QStringList importLeftOutFields(const KaFeatureDefn& source, const KaFeatureDefn& target);
KACOREMODULE_EXPORT bool convertKaDataM2M(KaMultiGeometryDataProvider* source, KaMultiGeometryDataProvider* target,
                                          KaDataConvertObserver* observer);

// A new empty shapefile with the fields; renames receives, for each field the
// file stores under another name, given name -> stored name. Null on failure.
KACOREMODULE_EXPORT KaVectorDataProvider* createKaDataProviderShp(const QString& path, KaWkbTypes::Type geometryType,
                                                                  QMap<QString, QString>& renames,
                                                                  const KaFeatureDefn& fields, int epsg,
                                                                  QString encoding);
// A new empty CSV file with the fields and optionally a "WKT" geometry column.
// Real fields are made text columns: the CSV writer keeps only 15 digits of
// a real, so the caller writes each as shortestRealText and has
// markKaCsvRealColumns mark the column Real.
// A field whose name the CSV reader would not give back as it is (one it
// takes for geometry text, "WKT" or a name starting with "_WKT" in any case;
// one equal but for case to a column before it; a blank one; one with blanks
// around it or double quotes in it) is stored under a free name; renames, when given, receives
// given name -> stored name for each.
KACOREMODULE_EXPORT KaVectorDataProvider* createKaDataProviderCsv(const QString& path, const KaFeatureDefn& fields,
                                                                  bool addGeometryColumn, QString encoding,
                                                                  QMap<QString, QString>* renames = nullptr);
// Marks the columns realColumns names (by position), written as text, Real
// in the .csvt of a filled CSV file. False when it cannot.
KACOREMODULE_EXPORT bool markKaCsvRealColumns(const QString& path, const QList<int>& realColumns);
}
