/*
 * Provides the common part of vector providers: the field definition, encoding, native types and
 * recent errors, plus reading built on iteratorFeatureSource(). The stored state is guarded by
 * m_lock, shared for getters, which return copies, and exclusive for changes. Methods that combine
 * others call the getters without holding the lock, since a shared_mutex must not be locked again
 * by the thread that owns it. The editing operations on features, and deleting fields, refuse by
 * default, so a provider overrides what it supports.
 */
#include "KaVectorDataProvider.h"
#include "KaFeature.h"
#include "KaFeatureRequest.h"
#include "KaFeatureIterator.h"

#include "KaCore.h"
#include "KaIteratorFeatureSource.h"
#include "KaRefinedFeatureIterator.h"

KaVectorDataProvider::NativeType::NativeType(const QString& description, const QString& typeName, KaFieldType type,
                                             int minLen, int maxLen, int minPrec, int maxPrec)
    : mTypeDesc(description)
    , mTypeName(typeName)
    , mType(type)
    , mMinLen(minLen)
    , mMaxLen(maxLen)
    , mMinPrec(minPrec)
    , mMaxPrec(maxPrec)
{
}

KaVectorDataProvider::KaVectorDataProvider(const QString& uri, ReadFlags flags)
    : KaDataProvider(uri, flags)
    , m_encoding(QStringLiteral("UTF-8"))
{
}

KaVectorDataProvider::~KaVectorDataProvider() = default;

int KaVectorDataProvider::capabilities() const
{
    return NoCapabilities;
}

// Opens a fresh source for each call and returns an iterator that owns it. A provider without a
// source yields an empty handle, which delivers nothing.
KaFeatureIterator KaVectorDataProvider::features(const KaFeatureRequest& request)
{
    std::shared_ptr<KaIteratorFeatureSource> source(iteratorFeatureSource());
    if (!source)
        return KaFeatureIterator();
    KaFeatureIterator it = source->features(request);
    // Without this the source would be destroyed on return, and its destructor would close the
    // iterator just made. The refined iterator holds a copy of this handle, so the source stays
    // alive through it too.
    it.keepAlive(source);
    // The false leaves an expression filter to the source; only order and limit are applied on
    // top.
    return KaRefinedFeatureIterator::refine(it, request, featureDefn(), false);
}

KaIteratorFeatureSource* KaVectorDataProvider::iteratorFeatureSource()
{
    return nullptr;
}

KaWkbTypes::Type KaVectorDataProvider::wkbType() const
{
    return KaWkbTypes::Unknown;
}

qint64 KaVectorDataProvider::featureCount() const
{
    return -1;
}

KaFeatureDefn KaVectorDataProvider::featureDefn() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_featureDefn;
}

KaFieldIndexes KaVectorDataProvider::fieldIndexes() const
{
    KaFieldIndexes indexes;
    // The count comes from one copy of the definition, so the indexes agree with each other even
    // if another thread changes the fields meanwhile.
    const int n = featureDefn().count();
    for (int i = 0; i < n; ++i)
        indexes << i;
    return indexes;
}

int KaVectorDataProvider::fieldIndex(const QString& name) const
{
    return featureDefn().indexOf(name);
}

void KaVectorDataProvider::setFeatureDefn(const KaFeatureDefn& defn)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_featureDefn = defn;
}

// Extends only the definition held in memory; nothing is written to storage here.
bool KaVectorDataProvider::addFieldDefns(const QList<KaFieldDefn>& fields)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    for (const KaFieldDefn& f : fields)
        m_featureDefn.addFieldDefn(f);
    return true;
}

bool KaVectorDataProvider::addFeatureDefn(const KaFeatureDefn&)
{
    return false;
}

bool KaVectorDataProvider::deleteFields(const QSet<int>&)
{
    return false;
}

bool KaVectorDataProvider::changeFieldValues(const KaFeatureChangedFieldsMap&)
{
    return false;
}

bool KaVectorDataProvider::changeGeometryValues(const QMap<qint64, KaGeometry*>&)
{
    return false;
}

bool KaVectorDataProvider::deleteFeatures(const QSet<qint64>&)
{
    return false;
}

qint64 KaVectorDataProvider::dataVersion()
{
    return -1;
}

// Returns those of the given ids that a read delivers. Asking for 1, 2 and 9 when only 1 and 2
// exist gives {1, 2}. A provider without a source gives an empty set, which looks the same as no
// id existing.
QSet<qint64> KaVectorDataProvider::existingFeatureIds(const QSet<qint64>& ids)
{
    QSet<qint64> found;
    // No id could match an empty set, so no source is opened for it.
    if (ids.isEmpty())
        return found;
    KaFeatureRequest request;
    request.setFilterFIDs(ids);
    // Only the ids are used, so sources may skip reading field values.
    request.setNoAttributes();
    KaFeatureIterator it = features(request);
    KaFeature f;
    while (it.next(f))
        found.insert(f.FID());
    return found;
}

QString KaVectorDataProvider::lastError() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    // QStringList::last() must not be called on an empty list.
    return m_errors.isEmpty() ? QString() : m_errors.last();
}

QStringList KaVectorDataProvider::errors() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_errors;
}

void KaVectorDataProvider::clearErrors()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_errors.clear();
}

// Appends the message and logs it. With 100 messages held, a new one makes 101 and the oldest is
// dropped, so lastError() still returns the newest.
void KaVectorDataProvider::pushError(const QString& error)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_errors << error;
        // Only the recent ones matter; a long import must not grow this forever.
        while (m_errors.size() > 100)
            m_errors.removeFirst();
    }
    // Logged after the inner block has released the lock, so a log handler may call lastError() or
    // errors() without locking m_lock twice.
    KaCore::log(KaLogWarn, QStringLiteral("[%1]:%2").arg(name(), error));
}

QString KaVectorDataProvider::encoding() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_encoding;
}

void KaVectorDataProvider::setEncoding(const QString& encoding)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_encoding = encoding;
}

QString KaVectorDataProvider::declaredEncoding() const
{
    return QString();
}

QStringList KaVectorDataProvider::dataFieldNames() const
{
    return featureDefn().names();
}

void KaVectorDataProvider::setNativeTypes(const QList<NativeType>& types)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_nativeTypes = types;
}

QList<KaVectorDataProvider::NativeType> KaVectorDataProvider::nativeTypes() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_nativeTypes;
}

// Tells whether a field can be stored, judging by type and maximum length. Without declared native
// types a fixed set of seven basic types is accepted.
bool KaVectorDataProvider::isSupportedFiledType(const KaFieldDefn& field) const
{
    // Works on a copy, so the lock is not held during the loop.
    const QList<NativeType> types = nativeTypes();
    const KaFieldType type = field.type();
    if (types.isEmpty())
        return type == KaFieldInteger || type == KaFieldReal || type == KaFieldString || type == KaFieldDate
               || type == KaFieldTime || type == KaFieldDateTime || type == KaFieldInteger64;
    for (const NativeType& t : types) {
        if (t.mType != type)
            continue;
        // A maximum of 0 or less means no bound. With a maximum of 254, a field of length 300
        // fails this entry, but the loop goes on because another entry of the same type may allow
        // more.
        if (t.mMaxLen > 0 && field.length() > t.mMaxLen)
            continue;
        return true;
    }
    return false;
}

QString KaVectorDataProvider::storageType() const
{
    return QString();
}

KaVectorDataProvider* KaVectorDataProvider::clone() const
{
    return nullptr;
}
