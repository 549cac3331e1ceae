/*
 * Opens the store behind a layer file and answers the provider contract by handing nearly every
 * call on to it. The constructor decides once whether there is a store. After that each call tests
 * the pointer and falls back to an empty value, a fixed default or the base class's answer. Reads
 * go either straight to the store or through a feature source made for the request. The last two
 * methods tie the store's replacement watcher to whether anyone listens to fileReplaced, so the
 * store calls back only while a listener exists.
 */
#include "KaLayerDataProvider.h"

#include "KaFieldDefn.h"
#include "KaFeatureIterator.h"
#include "KaGeometryCalculator.h"
#include "KaLabelSettings.h"
#include "KaLayerDataFeatureSource.h"
#include "KaLayerSpatialiteDB.h"
#include "KaSpatialReference.h"
#include "KaSymbol.h"
#include "KaSymbolContent.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QtDebug>

// The file name is what follows the last "/": "/data/roads/ka_layer.db" passes, while
// "KA_LAYER.DB", or a path written only with backslashes, does not. A rejected path is not
// reported to the caller except through isValid().
KaLayerDataProvider::KaLayerDataProvider(const QString& uri, ReadFlags flags, bool startsCreation)
    : KaMultiGeometryDataProvider(uri, flags)
{
    // Only the layer file itself; a case-insensitive match would open a
    // foreign file on file systems that tell cases apart.
    if (uri.section(QLatin1Char('/'), -1) != QLatin1String("ka_layer.db")) {
        qDebug() << "KaLayerDataProvider加载失败，非ka_Layer.db文件：" << uri;
        // Leaves m_store and m_calculator null for the provider's whole life, so any new method
        // has to test m_store before using either.
        return;
    }
    m_store = new KaLayerSpatialiteDB(uri, startsCreation);
    setEncoding(QStringLiteral("UTF-8"));
    // not shown: type descriptions no view lists.
    setNativeTypes({NativeType(QStringLiteral("文本"), KaFieldDefn::typeName(KaFieldString), KaFieldString),
                    NativeType(QStringLiteral("双精度"), KaFieldDefn::typeName(KaFieldReal), KaFieldReal),
                    NativeType(QStringLiteral("整形"), KaFieldDefn::typeName(KaFieldInteger), KaFieldInteger),
                    NativeType(QStringLiteral("整形"), KaFieldDefn::typeName(KaFieldInteger), KaFieldInteger64),
                    NativeType(QStringLiteral("日期"), KaFieldDefn::typeName(KaFieldDateTime), KaFieldDateTime)});
    // Exists exactly when the store does. fillSystemFields() dereferences it without a test and
    // relies on addFeature() having turned back first when there is no store.
    m_calculator.reset(new KaGeometryCalculator);
    // A layer without a spatial reference keeps the calculator's own defaults. The reference still
    // belongs to the store and is not freed here.
    if (const KaSpatialReference* srs = m_store->spatialReference()) {
        m_calculator->setSourceSRS(srs);
        m_calculator->setEllipsoid(srs->ellipsoidAcronym());
    }
}

KaLayerDataProvider::~KaLayerDataProvider()
{
    delete m_store;
    m_store = nullptr;
}

KaVectorDataProvider* KaLayerDataProvider::clone() const
{
    // Copying is not supported, so callers must be ready for null.
    return nullptr;
}

QString KaLayerDataProvider::name() const
{
    return QStringLiteral("KA_LAYER");
}

QString KaLayerDataProvider::description() const
{
    return QStringLiteral("KA_LAYER provider.");
}

bool KaLayerDataProvider::isValid() const
{
    // Having a store is not enough: the store may exist and still report that its file could not
    // be used.
    return m_store && m_store->isValid();
}

KaSpatialReference* KaLayerDataProvider::spatialReference() const
{
    return m_store ? m_store->spatialReference() : nullptr;
}

KaRectangle KaLayerDataProvider::extent() const
{
    return m_store ? m_store->extent() : KaRectangle();
}

void KaLayerDataProvider::updateExtents()
{
    KaMultiGeometryDataProvider::updateExtents();
    if (m_store)
        m_store->updateExtents();
}

int KaLayerDataProvider::capabilities() const
{
    // Sets the low eight capability bits on top of the base's, with or without a store, so a set
    // bit does not prove that a write will be accepted.
    return KaMultiGeometryDataProvider::capabilities() | 0xff;
}

QString KaLayerDataProvider::storageType() const
{
    return m_store ? QStringLiteral("SQLite database with SpatiaLite extension")
                   : KaMultiGeometryDataProvider::storageType();
}

KaFieldIndexes KaLayerDataProvider::fieldIndexes() const
{
    return m_store ? m_store->fieldIndexes() : KaMultiGeometryDataProvider::fieldIndexes();
}

KaWkbTypes::Type KaLayerDataProvider::wkbType() const
{
    return m_store ? static_cast<KaWkbTypes::Type>(m_store->wkbType()) : KaWkbTypes::Unknown;
}

qint64 KaLayerDataProvider::featureCount() const
{
    return m_store ? m_store->featureCount() : 0;
}

qint64 KaLayerDataProvider::featureCount(KaWkbTypes::Type type) const
{
    return m_store ? m_store->featureCount(int(type)) : 0;
}

qint64 KaLayerDataProvider::featureCount(KaWkbTypes::GeometryType type) const
{
    // Each kind is counted through one type code, for example LineGeometry through LineString. Any
    // kind other than these three gets the count of the whole layer, not 0.
    switch (type) {
    case KaWkbTypes::PointGeometry:
        return featureCount(KaWkbTypes::Point);
    case KaWkbTypes::LineGeometry:
        return featureCount(KaWkbTypes::LineString);
    case KaWkbTypes::PolygonGeometry:
        return featureCount(KaWkbTypes::Polygon);
    default:
        return featureCount();
    }
}

KaFeatureDefn KaLayerDataProvider::featureDefn() const
{
    return m_store ? m_store->featureDefn() : KaFeatureDefn();
}

KaFeatureDefn KaLayerDataProvider::attributeDefn() const
{
    return m_store ? m_store->attributeDefn() : KaFeatureDefn();
}

KaIteratorFeatureSource* KaLayerDataProvider::iteratorFeatureSource()
{
    return new KaLayerDataFeatureSource(this);
}

KaFeatureIterator KaLayerDataProvider::features(const KaFeatureRequest& request)
{
    // The base ties the new source's life to the iterator it hands out.
    return KaVectorDataProvider::features(request);
}

void KaLayerDataProvider::setFeatureDefn(const KaFeatureDefn& defn)
{
    KaMultiGeometryDataProvider::setFeatureDefn(defn);
}

bool KaLayerDataProvider::addFieldDefns(const QList<KaFieldDefn>& fields)
{
    return KaMultiGeometryDataProvider::addFieldDefns(fields);
}

// ---------------------------------------------------------------------------
// Layer properties

QString KaLayerDataProvider::layerName()
{
    return m_store ? m_store->layerName() : QString();
}

void KaLayerDataProvider::setLayerName(const QString& name)
{
    // Asks for a valid store, where the other property setters ask only for a store.
    if (isValid())
        m_store->setLayerName(name);
}

QString KaLayerDataProvider::featureNameField()
{
    return m_store ? m_store->featureNameField() : QString();
}

bool KaLayerDataProvider::setFeatureNameField(const QString& name)
{
    // The name must be that of an existing field; an empty or unknown one is refused before the
    // store is touched.
    if (!m_store || name.isEmpty() || fieldIndex(name) == -1)
        return false;
    // Choosing the current field again succeeds without a write and without the signal, so
    // listeners do not refresh for nothing.
    if (name == m_store->featureNameField())
        return true;
    if (!m_store->setFeatureNameField(name))
        return false;
    // Emitted only after the store has accepted the name, so a listener that reads
    // featureNameField() back gets the new one.
    emit sigNameFieldChange();
    return true;
}

QString KaLayerDataProvider::labelNameField()
{
    return m_store ? m_store->labelNameField() : QString();
}

bool KaLayerDataProvider::setLabelNameField(const QString& name)
{
    if (!m_store || name.isEmpty() || fieldIndex(name) == -1)
        return false;
    // Unlike the feature name field, this is written even when unchanged, and no signal follows.
    return m_store->setLabelNameField(name);
}

int KaLayerDataProvider::maxLevel() const
{
    return m_store ? m_store->maxLevel() : KaMultiGeometryDataProvider::maxLevel();
}

void KaLayerDataProvider::setMaxLevel(int level)
{
    if (m_store)
        m_store->setMaxLevel(level);
}

int KaLayerDataProvider::minLevel() const
{
    return m_store ? m_store->minLevel() : 0;
}

void KaLayerDataProvider::setMinLevel(int level)
{
    if (m_store)
        m_store->setMinLevel(level);
}

bool KaLayerDataProvider::isAlwaysVisible() const
{
    // Without a store the layer counts as visible, as its labels do below.
    return m_store ? m_store->isAlwaysVisible() : true;
}

void KaLayerDataProvider::setIsAlwaysVisible(bool visible)
{
    if (m_store)
        m_store->setIsAlwaysVisible(visible);
}

bool KaLayerDataProvider::isLabelVisible() const
{
    return m_store ? m_store->isLabelVisible() : true;
}

void KaLayerDataProvider::setIsLabelVisible(bool visible)
{
    if (m_store)
        m_store->setIsLabelVisible(visible);
}

QDateTime KaLayerDataProvider::createTime() const
{
    return m_store ? m_store->createTime() : QDateTime();
}

QString KaLayerDataProvider::GetProviderVersion()
{
    return m_store ? m_store->GetProviderVersion() : QString();
}

bool KaLayerDataProvider::InitKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties)
{
    return m_store && m_store->InitKaLayerDbOnCreate(properties);
}

void KaLayerDataProvider::reloadDB()
{
    if (m_store)
        m_store->reloadDB();
}

void KaLayerDataProvider::replacementShown(bool told)
{
    if (m_store)
        m_store->replacementShown(told);
}

void KaLayerDataProvider::connectNotify(const QMetaMethod& signal)
{
    // One watcher serves all listeners: the first connection registers it, and later ones find an
    // id of 0 or more and return. Connections to other signals are ignored.
    if (signal != QMetaMethod::fromSignal(&KaLayerDataProvider::fileReplaced) || !m_store || m_replacementWatcher >= 0)
        return;
    // Called under the store's lock, maybe on another thread: the listeners
    // hear of it once control is back in the provider's loop.
    m_replacementWatcher = m_store->watchReplacements([this]() {
        // Passing this as the context runs the inner call in the provider's thread, and Qt drops
        // it if the provider is destroyed first. A direct emit would run the listeners while the
        // store's lock is held.
        QMetaObject::invokeMethod(
            this, [this]() { emit fileReplaced(); }, Qt::QueuedConnection);
    });
}

void KaLayerDataProvider::disconnectNotify(const QMetaMethod& signal)
{
    // An invalid signal: every connection went at once.
    const QMetaMethod replaced = QMetaMethod::fromSignal(&KaLayerDataProvider::fileReplaced);
    // With two listeners, the first to leave still finds the signal connected and the watcher
    // stays; the second removes it. An id of 0 or more is only ever set through a store, which is
    // why m_store is not tested here.
    if ((signal.isValid() && signal != replaced) || m_replacementWatcher < 0 || isSignalConnected(replaced))
        return;
    m_store->unwatchReplacements(m_replacementWatcher);
    // Back to -1, so that the next listener registers a new watcher.
    m_replacementWatcher = -1;
}
