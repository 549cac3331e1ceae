/*
 * Opens, creates, reopens and closes the SQLite connection of a layer file, and passes feature,
 * style, field and folder operations on to the parts held by d. A new layer is built in a file of
 * its own: openFile() opens it, InitKaLayerDbOnCreate() fills it in one transaction, renames it
 * into place and calls openFile() again to open it as an existing layer. Opening and closing run
 * under operationMutex, while propertiesMutex covers the cached properties and the open error, so
 * these can be read without waiting for an operation.
 */
#include "KaLayerSpatialiteDB_p.h"

#include "KaFailureNotice.h"
#include "KaFeature.h"
#include "KaSpatialReference.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <mutex>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Moves the finished file into its place and syncs the folder, so the new
// name survives a power cut too. An empty file at the place (left by an
// earlier creation) is replaced; anything else there is kept and refused.
bool publishLayerFile(const QString& from, const QString& to, QString& error)
{
    const QFileInfo target(to);
    // rename() replaces an existing file without asking, so this look is what keeps a layer
    // already at the place. A folder is refused whatever its size.
    if (target.exists() && (!target.isFile() || target.size() > 0)) {
        error = QCoreApplication::translate("KaLayerSpatialiteDB", "a file is already at %1").arg(to);
        return false;
    }
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The new name is stored in the folder, so that is what gets synced. A failure here is passed
    // over: the file is already in its place, and answering false would tell the caller that the
    // move had not happened.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}

KaLayerSpatialiteDBPrivate::KaLayerSpatialiteDBPrivate(const QString& filePath, bool createsFile)
    : KaLayerStoreConnection(filePath, createsFile)
{
    // Under the operation mutex, outside any transaction: as a new start
    // would, with nothing kept of the file the connection had open.
    reopenFile = [this]() {
        // Another file renamed over this one finds the log of this one under
        // its name: emptied first, outside any read.
        readSnapshot.end();
        KaSpatialiteHandler::emptyLogOfAMovedFile(db);
        leaveOpenConnections();
        idleClosed = false;
        drawingAllowed = false;
        forgetAfterRollback();
        spatialIndexSchema = -1;
        // Stopped while the connection it was started on is still open; openFile() starts it again
        // once the new one is there.
        stopCheckpointer();
        if (handler->IsOpened())
            handler->CloseDb();
        db = nullptr;
        return openFile();
    };
}

// close() has normally left the open connections already, but it returns early for a connection
// that is not open, so they are left here too. leaveOpenConnections() therefore has to bear being
// called twice.
KaLayerSpatialiteDBPrivate::~KaLayerSpatialiteDBPrivate()
{
    leaveOpenConnections();
}

// Expects the caller to hold the operation mutex, as open(), reloadDB() and reopenFile do, and
// takes no operation guard itself. True means one of two states: an empty file waiting for
// InitKaLayerDbOnCreate(), or a layer file that has been checked, updated and had its properties
// read.
bool KaLayerSpatialiteDBPrivate::openFile()
{
    QString error;
    if (!connectFile(error))
        return false;
    // An empty file has nothing yet to show checkLayerFile(), so it leaves here. It gets no
    // checkpointer, no drawing and no place among the open connections until it has been built and
    // opened again.
    if (fresh) {
        // Built in one transaction and then renamed: no journal file is
        // needed beside it, and none may be left behind to follow the rename.
        QString ignored;
        handler->ExecuteSql(QByteArray("PRAGMA journal_mode=MEMORY;"), ignored);
        return true;
    }
    startCheckpointer();

    // Nothing is written until the file has shown itself a layer file of a
    // version this program knows.
    if (!checkLayerFile(error)) {
        refuse(KaSpatialiteHandler::openFailure(db, error));
        return false;
    }
    schema.bringUpToDate();
    QString ignored;
    // SQLite keeps this mode in the file, so it holds for other connections too: readers go on
    // while one connection writes. The outcome is not asked; a file that cannot be switched is
    // used in the mode it has.
    handler->ExecuteSql(QByteArray("PRAGMA journal_mode=WAL;"), ignored);
    if (!fields.GetLayerPropertiesSchema()) {
        refuse(KaSpatialiteHandler::openFailure(db, kaSqliteError(db)));
        return false;
    }
    // An extent worked out before this open may belong to another file or to rows changed since,
    // so it counts as stale after each successful open.
    extentStale = true;
    drawingAllowed = true;
    stampFileBehind();
    joinOpenConnections();
    return true;
}

// ---------------------------------------------------------------------------
// Public frame

KaLayerSpatialiteDB::KaLayerSpatialiteDB(const QString& path, bool startsCreation)
    : d(new KaLayerSpatialiteDBPrivate(path, startsCreation))
{
    open();
    // Order keys are compacted only by the first store of a file: another
    // one open in this process (the layer tree's, while an import or export
    // opens its own) has handed its keys out, and the tree finds its pages
    // by them.
    if (d->isOpen() && !d->fresh && !d->fileOpenElsewhere()) {
        // open() has let go of its mutex by now, so the renumbering takes a guard of its own. When
        // it refuses, the keys keep their gaps, which the order of children does not mind.
        KaOperationGuard guard(d);
        if (guard)
            d->folders.renumberIndexData();
    }
}

KaLayerSpatialiteDB::~KaLayerSpatialiteDB()
{
    close();
}

bool KaLayerSpatialiteDB::open()
{
    if (!d || !d->handler)
        return false;
    if (d->isOpen())
        return true;
    // Taken here because openFile() does not lock it. A std::mutex cannot be locked twice by one
    // thread, so open() must not be called from inside an operation.
    std::lock_guard<std::mutex> locker(d->operationMutex);
    return d->openFile();
}

void KaLayerSpatialiteDB::close()
{
    if (!d || !d->isOpen())
        return;
    std::lock_guard<std::mutex> locker(d->operationMutex);
    d->leaveOpenConnections();
    d->idleClosed = false;
    d->awaitingLayerFile = false;
    d->drawingAllowed = false;
    // sqlite3_close() refuses a connection that still has prepared statements, so they go first.
    d->finalizeStatements();
    d->stopCheckpointer();
    d->handler->CloseDb();
    d->db = nullptr;
    // A layer never created leaves nothing behind.
    if (d->fresh)
        kaRemoveDatabaseFiles(kaCreationPath(d->path));
    d->forgetCounts();
    d->storedCounts = false;
    d->hiddenIndex = false;
}

bool KaLayerSpatialiteDB::isValid() const
{
    return d && d->isOpen();
}

QString KaLayerSpatialiteDB::openError() const
{
    if (!d)
        return QString();
    std::lock_guard<std::mutex> locker(d->propertiesMutex);
    return d->openError;
}

void KaLayerSpatialiteDB::reloadDB()
{
    if (!d)
        return;
    // The operation mutex is held from closing until the file is open again,
    // so no operation meets a closed connection; closing is done inline here
    // because the mutex is not recursive.
    std::lock_guard<std::mutex> locker(d->operationMutex);
    d->leaveOpenConnections();
    d->idleClosed = false;
    d->awaitingLayerFile = false;
    d->drawingAllowed = false;
    d->finalizeStatements();
    d->stopCheckpointer();
    if (d->handler->IsOpened())
        d->handler->CloseDb();
    d->db = nullptr;
    d->openFile();
}

// A failure before the commit rolls back and leaves the connection open on the still empty file. A
// failure after it finds the connection closed: if the file cannot be put in its place, the built
// one is deleted and the store stays closed, with the reason in openError().
bool KaLayerSpatialiteDB::InitKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    if (!d)
        return false;
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    // Only a new, empty file becomes a layer: an existing file keeps what it holds.
    if (!d->fresh) {
        qWarning() << "[InitKaLayerDbOnCreate]:文件已存在，不能创建图层：" << d->path;
        return false;
    }
    QString error;
    // InitSpatialMetadata() gets 0 below so that SpatiaLite starts no transaction of its own,
    // which SQLite would refuse inside this one. It answers 1 when it has worked.
    if (!d->handler->BeginTransaction(error))
        return false;
    // SpatiaLite's metadata goes in with the layer's tables, all or nothing.
    const bool ok = d->singleInt(QStringLiteral("SELECT InitSpatialMetadata(0)"), 0, nullptr) == 1
                    && d->schema.createSchema(properties);
    // The commit is tried only when both parts worked. A failed commit needs the rollback too,
    // because SQLite can leave the transaction open then, for instance when the file is busy.
    if (!ok || !d->handler->CommitTransaction(error)) {
        QString ignored;
        d->handler->RollbackTransaction(ignored);
        d->columnNames.clear();
        d->mappingNumbers.clear();
        d->columnsMapped = false;
        d->storedCounts = false;
        d->hiddenIndex = false;
        d->finalizeStatements();
        return false;
    }
    // The whole file goes into its place, then is opened there as any layer file.
    d->finalizeStatements();
    // Closed before the rename, since SQLite goes on naming its journal after the path a
    // connection was opened by.
    d->handler->CloseDb();
    d->db = nullptr;
    const QString built = kaCreationPath(d->path);
    if (!publishLayerFile(built, d->path, error)) {
        qWarning() << "[InitKaLayerDbOnCreate]:图层文件无法放到位：" << d->path << error;
        kaRemoveDatabaseFiles(built);
        // Taken while the operation guard is held. Code that needs both must keep this order,
        // operation first, or two threads could wait for each other.
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        d->openError = KaFailureNotice::openReason(error);
        return false;
    }
    if (!d->openFile())
        return false;
    // The cached properties follow the file only once it holds them.
    {
        std::lock_guard<std::mutex> propertiesLocker(d->propertiesMutex);
        d->properties = properties;
        // The caller's field list is not kept: the fields are cached just below from what the file
        // itself now holds.
        d->properties.fields = KaFeatureDefn();
    }
    d->setCachedUserFields(d->fields.GetFeatureDefn());
    d->fields.GetLayerPropertiesSchema();
    return true;
}

QString KaLayerSpatialiteDB::GetProviderVersion()
{
    KaOperationGuard guard(d);
    if (!guard)
        return QString();
    return d->schema.readVersion();
}

QString KaLayerSpatialiteDB::storageType() const
{
    return QStringLiteral("SQLite database with SpatiaLite extension");
}

int KaLayerSpatialiteDB::wkbType()
{
    if (!isValid())
        return KaWkbTypes::Unknown;
    {
        std::lock_guard<std::mutex> locker(d->propertiesMutex);
        // A name stands for properties already read: the type then comes from the cache, without
        // waiting for an operation. With an empty name the file is asked instead.
        if (!d->properties.name.isEmpty())
            return d->properties.layerType;
    }
    KaOperationGuard guard(d);
    if (!guard || !d->fields.GetLayerPropertiesSchema())
        return KaWkbTypes::Unknown;
    return d->layerType();
}

bool KaLayerSpatialiteDB::isMixed()
{
    return KaWkbTypes::isMixed(KaWkbTypes::Type(wkbType()));
}

int KaLayerSpatialiteDB::featuresLackedByReplacement() const
{
    return d ? d->lackedAtReplacement.load() : 0;
}

bool KaLayerSpatialiteDB::takeReplacedEntries(KaShownLack::Entries& before, KaShownLack::Entries& now)
{
    if (!d)
        return false;
    // A replacement found, and told, before any read followed it is
    // followed now.
    {
        // Nothing is done under this guard and its answer is not asked, since taking it is what
        // follows a replacement. It is released before take() runs.
        KaOperationGuard guard(d);
    }
    return d->replacedEntries.take(before, now);
}

KaSpatialReference* KaLayerSpatialiteDB::spatialReference() const
{
    return d ? d->spatialReference : nullptr;
}

bool KaLayerSpatialiteDB::isFeature(qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    const int type = d->featureType(id);
    // A row that could not be read counts as no feature here and as no folder in isFolder(), so
    // false from one does not mean true from the other.
    return type != kKaUnreadType && type != KaLayer_Spatialite::KA_FEATURE_UNKNOWN && type != kKaFolderType;
}

bool KaLayerSpatialiteDB::isFolder(qint64 id)
{
    KaOperationGuard guard(d);
    if (!guard)
        return false;
    return d->featureType(id) == kKaFolderType;
}

// ---------------------------------------------------------------------------
// Feature rows: KaLayerStoreFeatures

bool KaLayerSpatialiteDB::addFeature(KaFeature& feature, qint64 parentId, qint64 index)
{
    // Methods that only pass the call to a part of d, like this one, take no guard here: locking
    // and the answer for a closed file are the part's work.
    return d->features.addFeature(feature, parentId, index);
}

bool KaLayerSpatialiteDB::getFeature(KaFeature& feature, qint64 id)
{
    return d->features.getFeature(feature, id);
}

bool KaLayerSpatialiteDB::forEachFeature(const std::function<bool(const KaFeature&)>& visit)
{
    return d->features.forEachFeature(visit);
}

bool KaLayerSpatialiteDB::getFeatureNode(KaMultiGeometryFeature* node, qint64 id)
{
    return d->features.getFeatureNode(node, id);
}

bool KaLayerSpatialiteDB::getFolderNode(KaFolder* folder, qint64 id)
{
    return d->features.getFolderNode(folder, id);
}

QList<qint64> KaLayerSpatialiteDB::featureIds(const KaRectangle& rectangle)
{
    return d->features.featureIds(rectangle);
}

QList<qint64> KaLayerSpatialiteDB::liveFeatureIds(const QList<qint64>& ids)
{
    return d->features.liveFeatureIds(ids);
}

QList<qint64> KaLayerSpatialiteDB::childIds(qint64 parentId)
{
    return d->features.childIds(parentId);
}

QList<qint64> KaLayerSpatialiteDB::childIdsPage(qint64 parentId, qint64 afterKey, int count, qint64& nextKey)
{
    // With 250 children and count 100 the pages hold 100, 100 and 50 ids, and the short one is the
    // last. With 200 children the second page is full, so the end shows only in a third, empty
    // page.
    return d->features.childIdsPage(parentId, afterKey, count, nextKey);
}

QList<qint64> KaLayerSpatialiteDB::childIdsAt(qint64 parentId, qint64 from, int count, qint64 total, qint64 hintRow,
                                              qint64 hintKey, QList<qint64>& keys)
{
    // hintRow and hintKey must belong to the same child. Rows and keys differ: with keys 1, 4 and
    // 9, the child with key 9 is two rows after the first, so a key kept from before a reorder can
    // lead to the wrong rows.
    return d->features.childIdsAt(parentId, from, count, total, hintRow, hintKey, keys);
}

bool KaLayerSpatialiteDB::walkChildValues(qint64 parentId, const QString& field, qint64 from, qint64 total, bool wrap,
                                          qint64 hintRow, qint64 hintKey,
                                          const std::function<bool(qint64, const QVariant&)>& visit,
                                          const QString& textStarts)
{
    return d->features.walkChildValues(parentId, field, from, total, wrap, hintRow, hintKey, visit, textStarts);
}

QList<qint64> KaLayerSpatialiteDB::allFeatureIds(qint64 nodeId)
{
    return d->features.allFeatureIds(nodeId);
}

QList<qint64> KaLayerSpatialiteDB::allChildrenId(qint64 nodeId)
{
    return d->features.allChildrenId(nodeId);
}

QList<qint64> KaLayerSpatialiteDB::expressionFilterFeatures(const QString& condition, QString* error)
{
    return d->features.expressionFilterFeatures(condition, error);
}

KaRectangle KaLayerSpatialiteDB::extent()
{
    return d->features.extent();
}

KaRectangle KaLayerSpatialiteDB::knownExtent()
{
    return d->features.knownExtent();
}

void KaLayerSpatialiteDB::updateExtents()
{
    d->features.updateExtents();
}

bool KaLayerSpatialiteDB::exist(qint64 id, bool& deleted)
{
    return d->features.exist(id, deleted);
}

qint64 KaLayerSpatialiteDB::featureCount()
{
    return d->features.featureCount();
}

qint64 KaLayerSpatialiteDB::featureCount(int type)
{
    return d->features.featureCount(type);
}

bool KaLayerSpatialiteDB::changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& values)
{
    return d->features.changeFieldValues(values);
}

bool KaLayerSpatialiteDB::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    return d->features.changeGeometryValues(geometries);
}

bool KaLayerSpatialiteDB::deleteFeatures(const QSet<qint64>& ids)
{
    return d->features.deleteFeatures(ids);
}

bool KaLayerSpatialiteDB::undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId)
{
    return d->features.undoDeleteFeatures(ids, index, parentId);
}

bool KaLayerSpatialiteDB::undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId)
{
    // Takes a list where undoDeleteFeatures() takes a set: a QSet has no order, and these ids must
    // come back in the order given.
    return d->features.undoDeleteFeatureRun(ids, index, parentId);
}

bool KaLayerSpatialiteDB::restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs)
{
    // The rows count the restored features too: a run of ids 8 and 9 at row 2 and one of id 12 at
    // row 6 end with 8 at row 2, 9 at row 3 and 12 at row 6.
    return d->features.restoreFeatureRuns(parentId, runs);
}

// ---------------------------------------------------------------------------
// Page reads: KaLayerStorePages

int KaLayerSpatialiteDB::readFeatures(const QList<qint64>& ids, int from, int count,
                                      QVector<KaMultiGeometryFeature>& features, QVector<int>& read, bool attributes)
{
    // When from is 100, count is 3 and ids[101] has no live row, read receives 0 and 2, the answer
    // is 2, and features[1] holds no feature of this read.
    return d->pages.readFeatures(ids, from, count, features, read, attributes);
}

int KaLayerSpatialiteDB::readFeaturesAfter(qint64 afterId, int count, QVector<KaMultiGeometryFeature>& features,
                                           qint64& lastId, bool attributes, qint64* readVersion)
{
    // lastId can lie beyond the last feature returned, because rows that were looked at but not
    // taken count too. Passing it on as afterId keeps the next page from meeting them again.
    return d->pages.readFeaturesAfter(afterId, count, features, lastId, attributes, readVersion);
}

qint64 KaLayerSpatialiteDB::drawingDataVersion()
{
    // Two equal answers mean the same data, except -1, which names none: two of those must not be
    // taken for a match.
    return d->pages.drawingDataVersion();
}

int KaLayerSpatialiteDB::readPointsAfter(qint64 afterId, int count, qint64* ids, double* xy, qint64& lastId,
                                         qint64* readVersion)
{
    return d->pages.readPointsAfter(afterId, count, ids, xy, lastId, readVersion);
}

bool KaLayerSpatialiteDB::forEachDistinctFieldValue(const QString& field,
                                                    const std::function<bool(const QVariant&)>& visit)
{
    return d->pages.forEachDistinctFieldValue(field, visit);
}

bool KaLayerSpatialiteDB::forEachStoredFieldValue(const QString& field,
                                                  const std::function<bool(const QVariant&)>& visit)
{
    return d->pages.forEachStoredFieldValue(field, visit);
}

// ---------------------------------------------------------------------------
// Show flags: KaLayerStoreShowFlags

int KaLayerSpatialiteDB::featureShowFlags(qint64 id)
{
    return d->showFlags.featureShowFlags(id);
}

bool KaLayerSpatialiteDB::featureShowFlags(qint64 id, int flags)
{
    return d->showFlags.featureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::setFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.setFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::setFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    return d->showFlags.setFeatureShowFlags(ids, flags);
}

bool KaLayerSpatialiteDB::clearFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.clearFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::clearFeatureShowFlags(const QList<qint64>& ids, int flags)
{
    return d->showFlags.clearFeatureShowFlags(ids, flags);
}

bool KaLayerSpatialiteDB::toggleFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.toggleFeatureShowFlags(id, flags);
}

bool KaLayerSpatialiteDB::updateFeatureShowFlags(qint64 id, int flags)
{
    return d->showFlags.updateFeatureShowFlags(id, flags);
}

Qt::CheckState KaLayerSpatialiteDB::visibleCheckState(qint64 id, qint64* childCount, bool* hasChildren)
{
    return d->showFlags.visibleCheckState(id, childCount, hasChildren);
}

QHash<qint64, Qt::CheckState> KaLayerSpatialiteDB::quickCheckStates(const QList<qint64>& ids)
{
    // Folders missing from the answer are to be asked of visibleCheckState(). At 64 ids a call,
    // 150 folders take calls of 64, 64 and 22.
    return d->showFlags.quickCheckStates(ids);
}

// ---------------------------------------------------------------------------
// Styles and labels: KaLayerStoreStyles

bool KaLayerSpatialiteDB::addSymbolStyle(const QString& style, const QSet<qint64>& ids, qint64& styleId)
{
    return d->styles.addSymbolStyle(style, ids, styleId);
}

qint64 KaLayerSpatialiteDB::addLabelStyle(const QString& label, const QSet<qint64>& ids)
{
    return d->styles.addLabelStyle(label, ids);
}

bool KaLayerSpatialiteDB::updateSymbolStyle(qint64 styleId, const QString& style, const QSet<qint64>& ids)
{
    return d->styles.updateSymbolStyle(styleId, style, ids);
}

bool KaLayerSpatialiteDB::updateLabelStyle(qint64 labelId, const QString& label, const QSet<qint64>& ids)
{
    return d->styles.updateLabelStyle(labelId, label, ids);
}

bool KaLayerSpatialiteDB::setStyleKeys(bool label, const QVariant& key, const QSet<qint64>& ids)
{
    return d->styles.setStyleKeys(label, key, ids);
}

QString KaLayerSpatialiteDB::symbolStyle(const QString& styleId)
{
    return d->styles.symbolStyle(styleId);
}

QString KaLayerSpatialiteDB::labelStyleJson(qint64 labelId)
{
    return d->styles.labelStyleJson(labelId);
}

qint64 KaLayerSpatialiteDB::lastStyleRowId(bool label)
{
    return d->styles.lastStyleRowId(label);
}

// Meant to be given the ids lastStyleRowId() answered before the write: if that was 12 and the
// write added 13 and 14, those go unless a feature refers to them. An answer of -1 must not be
// passed on, as every row id lies above it.
bool KaLayerSpatialiteDB::removeUnusedStyleRowsAfter(qint64 symbolId, qint64 labelId)
{
    return d->styles.removeUnusedStyleRowsAfter(symbolId, labelId);
}

QMap<qint64, QString> KaLayerSpatialiteDB::allSymbolStyle()
{
    return d->styles.allSymbolStyle();
}

QMap<qint64, QString> KaLayerSpatialiteDB::allLabelStyle()
{
    return d->styles.allLabelStyle();
}

QList<qint64> KaLayerSpatialiteDB::symbolFeatures(qint64 styleId)
{
    return d->styles.symbolFeatures(styleId);
}

QList<qint64> KaLayerSpatialiteDB::labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind)
{
    return d->styles.labelFeatures(labelId, kind);
}

qint64 KaLayerSpatialiteDB::defaultSymbolStyleKeyId()
{
    return d->styles.defaultSymbolStyleKeyId();
}

qint64 KaLayerSpatialiteDB::defaultLabelStyleKeyId()
{
    return d->styles.defaultLabelStyleKeyId();
}

// ---------------------------------------------------------------------------
// Fields and layer properties: KaLayerStoreFields

bool KaLayerSpatialiteDB::addFeatureDefn(const KaFeatureDefn& defn)
{
    return d->fields.addFeatureDefn(defn);
}

bool KaLayerSpatialiteDB::deleteFields(const QSet<int>& indexes)
{
    return d->fields.deleteFields(indexes);
}

bool KaLayerSpatialiteDB::undoDeleteFields(const QMap<QString, int>& fields)
{
    return d->fields.undoDeleteFields(fields);
}

bool KaLayerSpatialiteDB::changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show,
                                       const KaFeatureDefn& add)
{
    return d->fields.changeFields(hide, show, add);
}

KaFeatureDefn KaLayerSpatialiteDB::attributeDefn()
{
    return d->fields.attributeDefn();
}

KaFeatureDefn KaLayerSpatialiteDB::featureDefn()
{
    return d->fields.featureDefn();
}

QList<int> KaLayerSpatialiteDB::fieldIndexes()
{
    return d->fields.fieldIndexes();
}

QMap<QString, int> KaLayerSpatialiteDB::filedMapping(const QStringList& names)
{
    return d->fields.filedMapping(names);
}

QString KaLayerSpatialiteDB::layerName()
{
    return d->fields.layerName();
}

void KaLayerSpatialiteDB::setLayerName(const QString& name)
{
    // Like the other setters of layer properties that return nothing, it cannot tell of a refused
    // write; failureReason() can.
    d->fields.setLayerName(name);
}

QString KaLayerSpatialiteDB::featureNameField()
{
    return d->fields.featureNameField();
}

bool KaLayerSpatialiteDB::setFeatureNameField(const QString& name)
{
    if (!d->fields.setFeatureNameField(name))
        return false;
    // The names the tree finds by are now in another column.
    KaOperationGuard guard(d);
    // The answer tells only of the stored name: it stays true when the guard refuses and the index
    // is left as it was.
    if (guard)
        d->schema.keepNameIndex();
    return true;
}

QString KaLayerSpatialiteDB::labelNameField()
{
    return d->fields.labelNameField();
}

bool KaLayerSpatialiteDB::setLabelNameField(const QString& name)
{
    return d->fields.setLabelNameField(name);
}

bool KaLayerSpatialiteDB::isAlwaysVisible()
{
    return d->fields.isAlwaysVisible();
}

void KaLayerSpatialiteDB::setIsAlwaysVisible(bool visible)
{
    d->fields.setIsAlwaysVisible(visible);
}

bool KaLayerSpatialiteDB::isLabelVisible()
{
    return d->fields.isLabelVisible();
}

void KaLayerSpatialiteDB::setIsLabelVisible(bool visible)
{
    d->fields.setIsLabelVisible(visible);
}

int KaLayerSpatialiteDB::maxLevel()
{
    return d->fields.maxLevel();
}

void KaLayerSpatialiteDB::setMaxLevel(int level)
{
    d->fields.setMaxLevel(level);
}

int KaLayerSpatialiteDB::minLevel()
{
    return d->fields.minLevel();
}

void KaLayerSpatialiteDB::setMinLevel(int level)
{
    d->fields.setMinLevel(level);
}

QDateTime KaLayerSpatialiteDB::createTime()
{
    return d->fields.createTime();
}

// ---------------------------------------------------------------------------
// Folders and node order: KaLayerStoreFolders

bool KaLayerSpatialiteDB::AddFolder(KaNode* node, qint64 parentId, qint64 index)
{
    return d->folders.AddFolder(node, parentId, index);
}

bool KaLayerSpatialiteDB::changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId)
{
    return d->folders.changeNodeIndex(ids, parentId, beforeId);
}

qint64 KaLayerSpatialiteDB::childCount(qint64 id, bool recursive)
{
    return d->folders.childCount(id, recursive);
}

qint64 KaLayerSpatialiteDB::folderCount()
{
    return d->folders.folderCount();
}

QMap<qint64, KaFolder*> KaLayerSpatialiteDB::childrenFolder(qint64 parentId)
{
    return d->folders.childrenFolder(parentId);
}

QMap<qint64, KaFolder*> KaLayerSpatialiteDB::childrenFolderRows(qint64 parentId, QSet<qint64>* filled, qint64 count)
{
    // For a feature with key 1 followed by folders with keys 5 and 9, childrenFolder() uses 5 and
    // 9 as map keys, while this uses the folders' rows, two consecutive numbers.
    return d->folders.childrenFolderRows(parentId, filled, count);
}

QVector<KaLayerSpatialiteDB::FolderRow> KaLayerSpatialiteDB::folderRows(qint64 parentId, qint64 count)
{
    return d->folders.folderRows(parentId, count);
}

QVector<qint64> KaLayerSpatialiteDB::featurePath(qint64 id)
{
    return d->folders.featurePath(id);
}

bool KaLayerSpatialiteDB::findFidIndex(qint64& index, qint64& parentId, qint64 id)
{
    return d->folders.findFidIndex(index, parentId, id);
}

QList<qint64> KaLayerSpatialiteDB::findNodes(qint64 index, qint64 count, qint64 parentId)
{
    return d->folders.findNodes(index, count, parentId);
}

qint64 KaLayerSpatialiteDB::findNode(qint64 index, qint64 parentId)
{
    return d->folders.findNode(index, parentId);
}

bool KaLayerSpatialiteDB::changeFolderName(qint64 id, const QString& name)
{
    return d->folders.changeFolderName(id, name);
}

// ---------------------------------------------------------------------------
// Bulk loading: KaLayerStoreBulkLoad

bool KaLayerSpatialiteDB::addFeatures(QList<KaFeature>& features, qint64 parentId)
{
    // One commit serves the whole list, where addFeature() in a loop outside a transaction would
    // commit at least once per feature.
    return d->bulkLoad.addFeatures(features, parentId);
}
