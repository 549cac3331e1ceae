#include "KaProDbDataProvider.h"

#include "KaDbIteratorSource.h"
#include "KaFailureNotice.h"
#include "KaFileBehind.h"
#include "KaFileReplacementState.h"
#include "KaFeatureIterator.h"
#include "KaGeometry.h"
#include "KaGeometryCalculator.h"
#include "KaLayerDb.h"
#include "KaSingleSymbolContent.h"
#include "KaSpatialReference.h"
#include "KaSystemFields.h"
#include "KaUniqueSymbolContent.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QThread>
#include <QtDebug>

#include <sqlite3.h>

namespace
{
const int kShowVisible = 0x40000000;

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
}

// The provider's own store on the GUI thread, with the cached symbol style
// and the calculator of the system fields.
class KaProDbDataProviderPrivate : public KaLayerDb
{
public:
    explicit KaProDbDataProviderPrivate(const QString& path)
        : KaLayerDb(path)
    {
        calculator.setSourceSRS(spatialReference());
        calculator.setEllipsoid(spatialReference()->ellipsoidAcronym());
        replacement.join(path);
    }

    QString firstText(const QString& sql) const
    {
        const QList<QVariantList> rows = connection()->query(sql);
        return rows.isEmpty() ? QString() : rows.first().value(0).toString();
    }

    // Inserts the one row of a style table when it is missing.
    bool ensureRow(const char* table, const char* column)
    {
        const QList<QVariantList> rows =
            connection()->query(QStringLiteral("SELECT COUNT(*) FROM %1;").arg(QLatin1String(table)));
        if (!rows.isEmpty() && rows.first().value(0).toLongLong() > 0)
            return true;
        return connection()->exec(
            QStringLiteral("INSERT INTO %1 (%2) VALUES ('');").arg(QLatin1String(table), QLatin1String(column)));
    }

    bool writeText(const char* table, const char* column, const QString& text)
    {
        if (!isOpen() || !ensureRow(table, column))
            return false;
        sqlite3_stmt* statement = connection()->prepare(
            QStringLiteral("UPDATE %1 SET %2 = ?;").arg(QLatin1String(table), QLatin1String(column)));
        const bool ok =
            connection()->bind(statement, {{SqlParam::Text, text}}) && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return ok;
    }

    // In a transaction of its own, so that a lock another program holds is
    // waited for as by every write; a refusal keeps its reason.
    bool runShowFlags(const QString& assignment)
    {
        if (!isOpen())
            return false;
        KaSqliteConnection* db = connection();
        if (db->begin() && db->exec(QStringLiteral("UPDATE feature SET status = %1 WHERE deleted = 0;").arg(assignment))
            && db->commit())
            return true;
        const QString error = QString::fromUtf8(sqlite3_errmsg(db->handle()));
        db->rollback();
        writeRefusal = KaFailureNotice::fileReason(path(), KaFailureNotice::reportedReason(error));
        return false;
    }

    // Takes the file now at the path as the one the connection reads, and
    // looks at it again at each commit: a copy landing between the look
    // before a write and its commit would take the write's pages.
    void stampFile()
    {
        behind.stamp(connection()->handle(), path());
        tookLook();
        connection()->setCommitCheck([this] {
            sqlite3* db = connection()->handle();
            if (behind.stillBehindAtCommit(db, path(), pagerDataVersion(db) != lookedPagerVersion))
                return true;
            qWarning().noquote()
                << QStringLiteral("[pro layer] another program replaced %1 before a commit").arg(path());
            refusedAtCommit = true;
            return false;
        });
    }

    // The pages the connection read, as they stood at the last look.
    void tookLook() { lookedPagerVersion = pagerDataVersion(connection()->handle()); }

    static unsigned pagerDataVersion(sqlite3* db)
    {
        unsigned version = 0;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
        return version;
    }

    std::unique_ptr<KaSymbolContent> symbol;
    KaGeometryCalculator calculator;
    // The file the connection reads, as it stood at the last look.
    KaFileBehind behind;
    unsigned lookedPagerVersion = 0;
    // A commit was refused since the last write: the file was replaced.
    bool refusedAtCommit = false;
    // The last replacement found, by this provider or another one of the
    // file: a step made before it names features by the ids of the file
    // replaced, which the file now there may give to others. Found and
    // told, it waits to be read anew by whoever shows the layer.
    KaFileReplacementState replacement;
    QString writeRefusal;
};

KaProDbMetadata::KaProDbMetadata()
    : KaProviderMetadata(QString::fromLatin1(KaProDbDataProvider::providerKey), QString())
{
    qRegisterMetaType<KaProDbDataProvider*>("KaProDbDataProvider*");
}

KaDataProvider* KaProDbMetadata::createProvider(const QString& uri, KaDataProvider::ReadFlags flags)
{
    std::unique_ptr<KaProDbDataProvider> provider(new KaProDbDataProvider(uri, flags));
    if (!provider->open())
        return nullptr;
    return provider.release();
}

KaProDbDataProvider::KaProDbDataProvider(const QString& uri, ReadFlags flags)
    : KaVectorDataProvider(uri, flags)
    , d(new KaProDbDataProviderPrivate(uri))
{
    setEncoding(QStringLiteral("GBK"));
}

KaProDbDataProvider::~KaProDbDataProvider() = default;

QString KaProDbDataProvider::name() const
{
    return QString::fromLatin1(providerKey);
}

QString KaProDbDataProvider::description() const
{
    return QStringLiteral("KA_PRO_LAYER provider.");
}

bool KaProDbDataProvider::isValid() const
{
    return d->isOpen();
}

KaSpatialReference* KaProDbDataProvider::spatialReference() const
{
    return d->spatialReference();
}

KaRectangle KaProDbDataProvider::extent() const
{
    followFile();
    return d->extent();
}

void KaProDbDataProvider::updateExtents()
{
    d->setExtentChanged(true);
}

int KaProDbDataProvider::capabilities() const
{
    return KaVectorDataProvider::capabilities() | 0x8ff;
}

KaVectorDataProvider* KaProDbDataProvider::clone() const
{
    return nullptr;
}

QString KaProDbDataProvider::storageType() const
{
    return QStringLiteral("SQLite database with SpatiaLite extension");
}

KaFieldIndexes KaProDbDataProvider::fieldIndexes() const
{
    KaFieldIndexes indexes;
    for (int i = 0; i < d->attributeDefn().count(); ++i)
        indexes << i;
    return indexes;
}

bool KaProDbDataProvider::deleteFeatures(const QSet<qint64>& ids)
{
    if (!mayWrite())
        return false;
    return written(d->deleteFeatures(ids));
}

bool KaProDbDataProvider::addFeatureDefn(const KaFeatureDefn& newFields)
{
    if (!mayWrite())
        return false;
    return written(d->addFeatureDefn(newFields));
}

bool KaProDbDataProvider::deleteFields(const QSet<int>& indexes)
{
    if (!mayWrite())
        return false;
    if (indexes.isEmpty())
        return false;
    QMutexLocker lock(&d->storeMutex());
    const KaFeatureDefn defn = d->attributeDefn();
    QList<KaFieldDefn> fields;
    for (int index : indexes)
        if (index >= 0 && index < defn.count())
            fields << defn.at(index);
    return written(d->deleteFields(fields));
}

bool KaProDbDataProvider::changeFieldValues(const KaFeatureChangedFieldsMap& values)
{
    if (!mayWrite())
        return false;
    return written(d->changeFieldValues(values));
}

bool KaProDbDataProvider::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    if (!mayWrite())
        return false;
    return written(!geometries.isEmpty() && d->changeGeometryValues(geometries));
}

KaIteratorFeatureSource* KaProDbDataProvider::iteratorFeatureSource()
{
    // The source opens the path on a connection of its own: a file another
    // program put there is followed first, so that the old file's log beside
    // the path is emptied before it could be read with the new file. Only
    // the provider's own thread may use the provider's connection.
    if (QThread::currentThread() == thread())
        followFile();
    return new KaDbIteratorSource(dataSourceUri());
}

KaWkbTypes::Type KaProDbDataProvider::wkbType() const
{
    return d->wkbType();
}

qint64 KaProDbDataProvider::featureCount() const
{
    followFile();
    return d->featureCount();
}

KaFeatureDefn KaProDbDataProvider::featureDefn() const
{
    return d->attributeDefn();
}

bool KaProDbDataProvider::addFeature(KaFeature& feature, Flags flags)
{
    if (!mayWrite())
        return false;
    Q_UNUSED(flags)
    kaFillSystemFields(feature, d->attributeDefn(), d->calculator);
    return written(d->addFeature(feature));
}

bool KaProDbDataProvider::addFeatures(QList<KaFeature>& features, Flags flags)
{
    bool all = true;
    for (KaFeature& feature : features)
        all = addFeature(feature, flags) && all;
    return all;
}

bool KaProDbDataProvider::addFeatures(KaFeatureIterator& iterator, Flags flags)
{
    KaFeature feature;
    while (iterator.next(feature))
        if (!addFeature(feature, flags))
            return false;
    return true;
}

bool KaProDbDataProvider::open()
{
    if (!d->open(false))
        return false;
    d->stampFile();
    return true;
}

bool KaProDbDataProvider::followFile() const
{
    if (!d->isOpen())
        return true;
    // Another provider of the file may have found it: this one's pages are
    // of the old file all the same.
    if (!d->replacement.isFollowPending() && d->behind.stillBehind(d->connection()->handle(), d->path())) {
        d->tookLook();
        // What a step made before the file was replaced reads of it is not
        // what the step was made on.
        d->replacement.noteReachedByStep();
        return true;
    }
    qWarning().noquote() << QStringLiteral("[pro layer] another program replaced %1").arg(d->path());
    // What the old file held, read before its log is emptied: the features
    // shown that the new file lacks are told.
    const KaShownLack::Entries shown = d->featureEntries();
    d->symbol.reset();
    if (d->reopenReplaced())
        d->stampFile();
    const int missing = KaShownLack::between(shown, d->featureEntries()).features;
    auto* self = const_cast<KaProDbDataProvider*>(this);
    const bool found =
        d->replacement.noteFound(self->isSignalConnected(QMetaMethod::fromSignal(&KaProDbDataProvider::fileReplaced)));
    d->replacement.noteFollowed();
    d->replacement.noteReachedByStep();
    emit self->fileReplaced(missing);
    // One another provider found first and told of refuses nothing by
    // itself: whoever shows this layer reads it anew.
    return !found && d->replacement.isTold();
}

bool KaProDbDataProvider::mayWrite()
{
    d->writeRefusal.clear();
    // Refused once it is found: what the layer shows came from the other
    // file, and the rows written would be those read of it.
    if (followFile() && d->replacement.allowsChange())
        return true;
    d->replacement.noteReachedByStep();
    return refuseAsReplaced();
}

bool KaProDbDataProvider::written(bool ok)
{
    if (!d->refusedAtCommit)
        return ok;
    // Nothing went in; the file now there is read and told as at a look
    // before the write.
    d->refusedAtCommit = false;
    followFile();
    return refuseAsReplaced();
}

bool KaProDbDataProvider::refuseAsReplaced()
{
    d->replacement.noteTold();
    d->writeRefusal = KaFailureNotice::replacedReason();
    pushError(d->writeRefusal);
    return false;
}

QString KaProDbDataProvider::writeRefusal() const
{
    // A step made before the replacement is refused whatever refused it
    // first (the layer lacking a feature it names, say).
    if (d->writeRefusal.isEmpty() && d->replacement.outdatesRunningStep()) {
        d->replacement.noteReachedByStep();
        return KaFailureNotice::replacedReason();
    }
    return d->writeRefusal;
}

bool KaProDbDataProvider::stepMayChange()
{
    d->writeRefusal.clear();
    followFile();
    if (!d->replacement.outdatesRunningStep())
        return true;
    d->replacement.noteReachedByStep();
    return refuseAsReplaced();
}

void KaProDbDataProvider::replacementShown()
{
    // The layer tells of it as it reads the file anew.
    d->replacement.noteShown(true);
}

void KaProDbDataProvider::setShownName(const QString& name)
{
    d->replacement.setName(name.isEmpty() ? d->path() : name);
}

bool KaProDbDataProvider::open(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    return d->initKaLayerDbOnCreate(properties);
}

bool KaProDbDataProvider::initKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    return d->initKaLayerDbOnCreate(properties);
}

KaFeatureDefn KaProDbDataProvider::attributeDefn() const
{
    return d->attributeDefn();
}

QString KaProDbDataProvider::version() const
{
    return d->version();
}

QDateTime KaProDbDataProvider::createTime() const
{
    return d->properties().createdTime;
}

QString KaProDbDataProvider::layerName() const
{
    return d->properties().name;
}

bool KaProDbDataProvider::setLayerName(const QString& name)
{
    if (!mayWrite())
        return false;
    return written(d->setLayerName(name));
}

QString KaProDbDataProvider::nameField() const
{
    return d->properties().nameField;
}

bool KaProDbDataProvider::setNameField(const QString& name)
{
    if (!mayWrite())
        return false;
    if (name.isEmpty() || fieldIndex(name) < 0)
        return false;
    if (name == d->properties().nameField)
        return true;
    return written(d->setNameField(name));
}

QString KaProDbDataProvider::labelingField() const
{
    return d->labelingField();
}

bool KaProDbDataProvider::setLabelingField(const QString& name)
{
    if (!mayWrite())
        return false;
    if (name.isEmpty() || fieldIndex(name) < 0)
        return false;
    return written(d->setLabelingField(name));
}

bool KaProDbDataProvider::isAlwaysVisible() const
{
    return d->properties().alwaysVisible;
}

bool KaProDbDataProvider::setIsAlwaysVisible(bool visible)
{
    if (!mayWrite())
        return false;
    return written(d->setIsAlwaysVisible(visible));
}

bool KaProDbDataProvider::isLabelVisible() const
{
    return d->properties().labelVisible;
}

bool KaProDbDataProvider::setIsLabelVisible(bool visible)
{
    if (!mayWrite())
        return false;
    return written(d->setIsLabelVisible(visible));
}

int KaProDbDataProvider::minLevel() const
{
    return d->properties().minLevel;
}

bool KaProDbDataProvider::setMinLevel(int level)
{
    if (!mayWrite())
        return false;
    return written(d->setMinLevel(level));
}

int KaProDbDataProvider::maxLevel() const
{
    return d->properties().maxLevel;
}

bool KaProDbDataProvider::setMaxLevel(int level)
{
    if (!mayWrite())
        return false;
    return written(d->setMaxLevel(level));
}

bool KaProDbDataProvider::exist(qint64 fid, bool& deleted)
{
    followFile();
    return d->exist(fid, deleted);
}

bool KaProDbDataProvider::undoDeleteFeatures(const QSet<qint64>& ids)
{
    if (!mayWrite())
        return false;
    return written(!ids.isEmpty() && d->undoDeleteFeatures(ids));
}

bool KaProDbDataProvider::deleteFields(const QList<KaFieldDefn>& fields)
{
    if (!mayWrite())
        return false;
    return written(d->deleteFields(fields));
}

bool KaProDbDataProvider::undoDeleteFields(const QList<KaFieldDefn>& fields)
{
    if (!mayWrite())
        return false;
    return written(d->undoDeleteFields(fields));
}

bool KaProDbDataProvider::changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show,
                                       const KaFeatureDefn& add)
{
    if (!mayWrite())
        return false;
    return written(d->changeFields(hide, show, add));
}

KaSymbolContent* KaProDbDataProvider::symbolStyle()
{
    if (d->symbol)
        return d->symbol.get();
    if (!d->isOpen())
        return nullptr;
    const QString text = d->firstText(QStringLiteral("SELECT sld FROM style LIMIT 1;"));
    if (text.isEmpty())
        return nullptr;
    std::unique_ptr<KaSymbolContent> content;
    if (KaSingleSymbolContent::isSingleSymbolContent(text))
        content.reset(new KaSingleSymbolContent());
    else if (KaUniqueSymbolContent::isUniqueSymbolContent(text))
        content.reset(new KaUniqueSymbolContent());
    if (!content || !content->fromJson(text))
        return nullptr;
    d->symbol = std::move(content);
    return d->symbol.get();
}

bool KaProDbDataProvider::updateSymbolStyle(const KaSymbolContent* content)
{
    if (!mayWrite())
        return false;
    if (!content || !d->isOpen())
        return false;
    if (!written(d->writeText("style", "sld", compactJson(content->toJson()))))
        return false;
    d->symbol.reset(content->clone());
    return true;
}

KaLabelSettingsContent KaProDbDataProvider::labelStyle() const
{
    KaLabelSettingsContent content;
    if (!d->isOpen())
        return content;
    const QString text = d->firstText(QStringLiteral("SELECT json FROM label LIMIT 1;"));
    if (!text.isEmpty())
        content.fromJson(text);
    return content;
}

bool KaProDbDataProvider::hasLabelStyle() const
{
    return d->isOpen() && !d->firstText(QStringLiteral("SELECT json FROM label LIMIT 1;")).isEmpty();
}

bool KaProDbDataProvider::updateLabelStyle(const KaLabelSettingsContent& content)
{
    if (!mayWrite())
        return false;
    return written(d->writeText("label", "json", compactJson(content.toJson())));
}

bool KaProDbDataProvider::setFeatureShowFlags(int flags)
{
    if (!mayWrite())
        return false;
    return written(d->runShowFlags(QStringLiteral("status | %1").arg(flags)));
}

bool KaProDbDataProvider::clearFeatureShowFlags(int flags)
{
    if (!mayWrite())
        return false;
    return written(d->runShowFlags(QStringLiteral("status & ~%1").arg(flags)));
}

bool KaProDbDataProvider::toggleFeatureShowFlags(int flags)
{
    if (!mayWrite())
        return false;
    // SQLite has no exclusive-or operator.
    return written(d->runShowFlags(QStringLiteral("(status | %1) & ~(status & %1)").arg(flags)));
}

bool KaProDbDataProvider::updateFeatureShowFlags(int flags)
{
    if (!mayWrite())
        return false;
    return written(d->runShowFlags(QString::number(flags)));
}

Qt::CheckState KaProDbDataProvider::visibleCheckState() const
{
    followFile();
    if (!d->isOpen())
        return Qt::Checked;
    const QList<QVariantList> rows =
        d->connection()->query(QStringLiteral("SELECT status FROM feature WHERE deleted = 0 LIMIT 1"));
    if (rows.isEmpty())
        return Qt::Checked;
    return (rows.first().value(0).toLongLong() & kShowVisible) ? Qt::Checked : Qt::Unchecked;
}
