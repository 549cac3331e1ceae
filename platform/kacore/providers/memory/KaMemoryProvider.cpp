/*
 * Stores a layer's features in a map by id and checks each write against the field definition and
 * geometry type set up from the URI. Writes test or convert the whole batch before touching a
 * stored feature, so a refusal leaves the features as they were. Every write takes m_storeLock
 * exclusively, drops the cached extent and draws a new data version; readers share the lock.
 * Iteration goes through iteratorFeatureSource(), whose copy of the map stays as it was when later
 * writes detach the provider's own.
 */
#include "KaMemoryProvider.h"

#include "KaDataSourceUri.h"
#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaMemoryFeatureSource.h"
#include "KaSpatialReference.h"

#include <QDateTime>
#include <QRegularExpression>

#include <atomic>
#include <cmath>

const char* const KaMemoryProvider::providerKey = "memory";

namespace
{
// Versions of the data of every memory provider of the process, never given
// twice: a layer given another provider cannot meet an old number.
qint64 nextDataVersion()
{
    // Atomic because the counter is shared by all providers, whatever thread they write on. The
    // first number given is 1, so -1 keeps its meaning of an unknown version.
    static std::atomic<qint64> last{0};
    return ++last;
}
}

// Each early return leaves m_valid false with an error pushed, so isValid() is true only when
// geometry, fields and reference system have all been read.
KaMemoryProvider::KaMemoryProvider(const QString& uri, ReadFlags flags)
    : KaVectorDataProvider(uri, flags)
    , m_dataVersion(nextDataVersion())
{
    const KaDataSourceUri parsed(uri);
    const QString geometry = parsed.param(QStringLiteral("geometry"));
    // No geometry parameter makes a table without geometry. A misspelt type also parses to
    // Unknown, so the text itself is compared to tell it from a layer that asks for "Unknown" on
    // purpose.
    m_wkbType = geometry.isEmpty() ? KaWkbTypes::NoGeometry : KaWkbTypes::parseType(geometry);
    if (!geometry.isEmpty() && m_wkbType == KaWkbTypes::Unknown
        && geometry.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) != 0) {
        pushError(QStringLiteral("Unknown geometry type '%1'").arg(geometry));
        return;
    }

    KaFeatureDefn defn;
    for (const QString& text : parsed.params(QStringLiteral("field"))) {
        KaFieldDefn field;
        if (!parseFieldText(text, &field)) {
            pushError(QStringLiteral("Bad field definition '%1'").arg(text));
            return;
        }
        field.setOrigin(KaFieldOriginProvider);
        // The count before the field is added is the index it is about to get: 0 for the first
        // field, 1 for the second.
        field.setOriginIndex(defn.count());
        defn.addFieldDefn(field);
    }
    setFeatureDefn(defn);

    const QString srs = parsed.param(QStringLiteral("srs"));
    if (!srs.isEmpty()) {
        // Held in the member before the import, so the destructor releases it even when the import
        // fails.
        m_srs = new KaSpatialReference();
        bool ok = false;
        // "EPSG:4326" is cut after its five leading characters and gives code 4326; text without
        // that prefix is read as WKT.
        if (srs.startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive))
            ok = m_srs->importFromEPSG(srs.mid(5).toInt());
        else
            ok = m_srs->importFromWkt(srs);
        if (!ok) {
            pushError(QStringLiteral("Unknown reference system '%1'").arg(srs));
            return;
        }
    }
    setNativeTypes(
        {NativeType(QStringLiteral("Whole number (integer)"), QStringLiteral("integer"), KaFieldInteger, 0, 10),
         NativeType(QStringLiteral("Whole number (integer 64 bit)"), QStringLiteral("int8"), KaFieldInteger64, 0, 20),
         NativeType(QStringLiteral("Decimal number (real)"), QStringLiteral("double"), KaFieldReal, 0, 20, 0, 15),
         NativeType(QStringLiteral("Text (string)"), QStringLiteral("string"), KaFieldString, 0, 0),
         NativeType(QStringLiteral("Date"), QStringLiteral("date"), KaFieldDate),
         NativeType(QStringLiteral("Time"), QStringLiteral("time"), KaFieldTime),
         NativeType(QStringLiteral("Date and time"), QStringLiteral("datetime"), KaFieldDateTime)});
    m_valid = true;
}

KaMemoryProvider::~KaMemoryProvider()
{
    // Gives up the provider's own hold. spatialReference() returns this same pointer without
    // adding one, so a caller that keeps it longer needs a hold of its own.
    if (m_srs)
        m_srs->release();
}

bool KaMemoryProvider::parseFieldText(const QString& text, KaFieldDefn* field)
{
    // The name part is greedy, so the last colon that leaves a readable type splits the text:
    // "a:b:int" is field "a:b" of type int. "name:string(20,0)" gives length 20 and precision 0;
    // the brackets, and the precision inside them, may be left out.
    static const QRegularExpression rx(
        QStringLiteral("^(.+):\\s*([A-Za-z0-9]+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$"));
    const QRegularExpressionMatch m = rx.match(text);
    if (!m.hasMatch() || m.captured(1).trimmed().isEmpty())
        return false;
    // Type names are matched in lower case. *field is written only after the type is known, so a
    // refused text leaves the caller's object untouched.
    const QString type = m.captured(2).toLower();
    KaFieldType fieldType = KaFieldInvalid;
    if (type == QLatin1String("string") || type == QLatin1String("text"))
        fieldType = KaFieldString;
    else if (type == QLatin1String("integer") || type == QLatin1String("int"))
        fieldType = KaFieldInteger;
    else if (type == QLatin1String("int8") || type == QLatin1String("long"))
        fieldType = KaFieldInteger64;
    else if (type == QLatin1String("double") || type == QLatin1String("real"))
        fieldType = KaFieldReal;
    else if (type == QLatin1String("date"))
        fieldType = KaFieldDate;
    else if (type == QLatin1String("time"))
        fieldType = KaFieldTime;
    else if (type == QLatin1String("datetime"))
        fieldType = KaFieldDateTime;
    else
        return false;
    *field = KaFieldDefn(m.captured(1).trimmed(), fieldType);
    if (!m.captured(3).isEmpty())
        field->setLength(m.captured(3).toInt());
    if (!m.captured(4).isEmpty())
        field->setPrecision(m.captured(4).toInt());
    return true;
}

namespace
{
// Each converter takes a value that is not NULL into the type of its field;
// false when it does not fit.

// Only whole numbers go into an integer field; nothing is silently cut off.
bool toWholeNumber(const QVariant& value, bool is64, QVariant* out)
{
    double d = 0;
    qint64 i = 0;
    bool isInt = false;
    bool ok = false;
    // Integers stay in qint64 all the way, since a double would round large ones. Other numbers go
    // through d and must pass the whole number test below.
    if (KaExpressionNode::isIntegerValue(value)) {
        ok = true;
        isInt = true;
        i = value.toLongLong();
    } else if (KaExpressionNode::isNumericValue(value)) {
        ok = true;
        d = value.toDouble();
    } else if (value.userType() == QMetaType::QString)
        ok = KaExpressionNode::textToNumber(value.toString(), &d, &i, &isInt);
    if (ok && !isInt) {
        // 3.0 passes and 3.5 does not; NaN and infinities are stopped first. The bound lies just
        // under the largest qint64, about 9.22e18, so the cast that follows cannot overflow.
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        i = qint64(d);
    }
    // 3000000000 fits a 64 bit field but is refused for a 32 bit one, whose largest value is
    // 2147483647.
    if (ok && !is64 && (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()))
        ok = false;
    if (!ok)
        return false;
    *out = is64 ? QVariant(i) : QVariant(int(i));
    return true;
}

bool toReal(const QVariant& value, QVariant* out)
{
    double d = 0;
    // A value that is neither numeric nor a string is refused, even if QVariant could turn it into
    // a double.
    if (KaExpressionNode::isNumericValue(value))
        d = value.toDouble();
    else if (!(value.userType() == QMetaType::QString && KaExpressionNode::textToNumber(value.toString(), &d)))
        return false;
    *out = QVariant(d);
    return true;
}

bool toDate(const QVariant& value, QVariant* out)
{
    // A date with a time loses its time part here, unlike the whole number case, where a fraction
    // is refused.
    if (value.userType() == QMetaType::QDate)
        *out = value;
    else if (value.userType() == QMetaType::QDateTime)
        *out = QVariant(value.toDateTime().date());
    else {
        const QDateTime dt = KaExpressionNode::textToDateTime(value.toString());
        if (!dt.isValid())
            return false;
        *out = QVariant(dt.date());
    }
    return true;
}

bool toTime(const QVariant& value, QVariant* out)
{
    // Anything but a QTime is read as text with hours, minutes and seconds: "08:30:00" is taken,
    // "08:30" is refused.
    const QTime t = value.userType() == QMetaType::QTime
                        ? value.toTime()
                        : QTime::fromString(value.toString().trimmed(), QStringLiteral("HH:mm:ss"));
    if (!t.isValid())
        return false;
    *out = QVariant(t);
    return true;
}

bool toDateTime(const QVariant& value, QVariant* out)
{
    QDateTime dt;
    // A plain date becomes midnight of that day; other values are read as text.
    if (value.userType() == QMetaType::QDateTime)
        dt = value.toDateTime();
    else if (value.userType() == QMetaType::QDate)
        dt = QDateTime(value.toDate(), QTime(0, 0));
    else
        dt = KaExpressionNode::textToDateTime(value.toString());
    if (!dt.isValid())
        return false;
    *out = QVariant(dt);
    return true;
}
}

bool KaMemoryProvider::convertValue(const QVariant& value, const KaFieldDefn& field, QVariant* out)
{
    // NULL fits a field of any type and is stored as an invalid QVariant, so the converters below
    // never see one.
    if (KaExpressionNode::isNullValue(value)) {
        *out = QVariant();
        return true;
    }
    // One case per field type this provider stores; other types keep the value as it is.
    switch (field.type()) {
    case KaFieldInteger:
        return toWholeNumber(value, false, out);
    case KaFieldInteger64:
        return toWholeNumber(value, true, out);
    case KaFieldReal:
        return toReal(value, out);
    case KaFieldString:
        *out = QVariant(KaExpressionNode::valueToText(value));
        return true;
    case KaFieldDate:
        return toDate(value, out);
    case KaFieldTime:
        return toTime(value, out);
    case KaFieldDateTime:
        return toDateTime(value, out);
    default:
        *out = value;
        return true;
    }
}

QString KaMemoryProvider::name() const
{
    return QString::fromLatin1(providerKey);
}

QString KaMemoryProvider::description() const
{
    return QStringLiteral("Memory provider");
}

bool KaMemoryProvider::isValid() const
{
    return m_valid;
}

KaSpatialReference* KaMemoryProvider::spatialReference() const
{
    return m_srs;
}

KaRectangle KaMemoryProvider::extent() const
{
    // The lock order is store first, then extent. Several readers can hold the shared lock at
    // once, so the second lock keeps them from filling the cache together. Writers hold the store
    // lock alone and can therefore reset m_extentValid without taking m_extentLock.
    std::shared_lock<std::shared_mutex> lock(m_storeLock);
    // Kept until the next write: renders ask for it every time.
    std::lock_guard<std::mutex> cacheLock(m_extentLock);
    if (m_extentValid)
        return m_extent;
    KaRectangle extent;
    // Features without geometry add nothing; if none has one, the result is a default constructed
    // rectangle, which is cached too.
    for (const KaFeature& f : m_features) {
        if (f.hasGeometry())
            extent.combine(f.geometry()->envelope());
    }
    m_extent = extent;
    m_extentValid = true;
    return extent;
}

// Nothing to do here: each write marks the cached extent stale and extent() works it out again
// when next asked.
void KaMemoryProvider::updateExtents()
{
}

int KaMemoryProvider::capabilities() const
{
    return AddFeatures | DeleteFeatures | ChangeAttributeValues | AddAttributes | DeleteAttributes | ChangeGeometries
           | SelectAtId;
}

QString KaMemoryProvider::storageType() const
{
    return QStringLiteral("Memory storage");
}

KaVectorDataProvider* KaMemoryProvider::clone() const
{
    auto* copy = new KaMemoryProvider(dataSourceUri(), readFlags());
    // The URI describes only the fields the provider began with, so the current definition
    // replaces them to cover fields added or deleted since.
    copy->setFeatureDefn(featureDefn());
    std::shared_lock<std::shared_mutex> lock(m_storeLock);
    // The copied map shares its data until either provider writes. m_nextId comes along so the
    // copy does not give out an id that is already in the map, while the data version stays the
    // copy's own from its constructor.
    copy->m_features = m_features;
    copy->m_nextId = m_nextId;
    return copy;
}

qint64 KaMemoryProvider::dataVersion()
{
    std::shared_lock<std::shared_mutex> lock(m_storeLock);
    return m_dataVersion;
}

KaIteratorFeatureSource* KaMemoryProvider::iteratorFeatureSource()
{
    // The map and its version are read under one lock, so the snapshot never carries the number of
    // another state.
    std::shared_lock<std::shared_mutex> lock(m_storeLock);
    // Copying the map shares its data; the provider detaches on its next write.
    return new KaMemoryFeatureSource(m_features, featureDefn(), m_wkbType, m_dataVersion);
}

KaWkbTypes::Type KaMemoryProvider::wkbType() const
{
    return m_wkbType;
}

qint64 KaMemoryProvider::featureCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_storeLock);
    return m_features.size();
}

// Writes *error whenever it returns false and leaves it alone otherwise; changeGeometryValues()
// relies on that and looks only at the text.
bool KaMemoryProvider::checkGeometry(const KaGeometry* geometry, QString* error) const
{
    // A missing or empty geometry fits every layer, even one declared without geometry.
    if (!geometry || geometry->isEmpty())
        return true;
    if (m_wkbType == KaWkbTypes::NoGeometry) {
        *error = QStringLiteral("The layer has no geometry; got a %1").arg(geometry->geometryTypeStr());
        return false;
    }
    const KaWkbTypes::GeometryType layerKind = KaWkbTypes::geometryType(m_wkbType);
    if (layerKind == KaWkbTypes::UnknownGeometry)
        return true;
    // Only the kinds from geometryType() are compared, not the exact WKB types.
    if (KaWkbTypes::geometryType(geometry->wkbType()) != layerKind) {
        *error = QStringLiteral("Geometry type %1 does not fit the layer type %2")
                     .arg(geometry->geometryTypeStr(), KaWkbTypes::toString(m_wkbType));
        return false;
    }
    return true;
}

bool KaMemoryProvider::addFeature(KaFeature& feature, Flags flags)
{
    // Goes through a list of one so the checks live in one place. The caller's feature gets only
    // the new id back, not the converted values.
    QList<KaFeature> list{feature};
    if (!addFeatures(list, flags))
        return false;
    feature.setFID(list.first().FID());
    return true;
}

// Checks and conversions run on copies before the lock is taken, so readers are held up only while
// the finished features are inserted.
bool KaMemoryProvider::addFeatures(QList<KaFeature>& features, Flags)
{
    const KaFeatureDefn defn = featureDefn();
    QList<KaFeature> prepared;
    prepared.reserve(features.size());
    for (const KaFeature& in : features) {
        QString error;
        if (!checkGeometry(in.geometry(), &error)) {
            pushError(error);
            return false;
        }
        KaFeature f(defn);
        if (in.hasGeometry())
            f.setGeometry(in.geometry());
        const KaFeatureDefn inDefn = in.featureDefn();
        for (int i = 0; i < inDefn.count(); ++i) {
            // Values are matched by field name, not position: an input with fields b, a fills a
            // layer with fields a, b correctly. Layer fields the input lacks are given no value
            // here.
            const int target = defn.indexOf(inDefn.at(i).name());
            if (target < 0)
                continue; // fields the layer lacks are dropped
            QVariant value;
            const QVariant raw = in.field(i).value();
            if (!convertValue(raw, defn.at(target), &value)) {
                pushError(QStringLiteral("Value '%1' does not fit the %2 field '%3'")
                              .arg(KaExpressionNode::valueToText(raw),
                                   KaFieldDefn::typeName(int(defn.at(target).type())), defn.at(target).name()));
                return false;
            }
            f.setField(target, value);
        }
        prepared << f;
    }
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    // Changed under the same exclusive lock as the map, so no reader can pair new features with
    // the old number.
    m_dataVersion = nextDataVersion();
    for (int i = 0; i < prepared.size(); ++i) {
        // With m_nextId at 5, two features get 5 and 6 and the next write starts at 7. The counter
        // only grows, so the id of a deleted feature is not given again.
        const qint64 id = m_nextId++;
        prepared[i].setFID(id);
        m_features.insert(id, prepared[i]);
        // The indexes line up because each input has added exactly one entry to prepared by now.
        features[i].setFID(id);
    }
    return true;
}

bool KaMemoryProvider::addFeatureDefn(const KaFeatureDefn& newFields)
{
    KaFeatureDefn defn = featureDefn();
    for (int i = 0; i < newFields.count(); ++i) {
        const KaFieldDefn& field = newFields.at(i);
        // defn grows inside the loop, so a name that occurs twice among the new fields is refused
        // as well as one the layer already has.
        if (field.name().trimmed().isEmpty() || defn.indexOf(field.name()) >= 0) {
            pushError(QStringLiteral("Field '%1' cannot be added: the name is empty or taken").arg(field.name()));
            return false;
        }
        if (!isSupportedFiledType(field)) {
            pushError(QStringLiteral("Field '%1' cannot be added: type %2 is not supported")
                          .arg(field.name())
                          .arg(int(field.type())));
            return false;
        }
        KaFieldDefn stored = field;
        stored.setOrigin(KaFieldOriginProvider);
        stored.setOriginIndex(defn.count());
        defn.addFieldDefn(stored);
    }
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    m_dataVersion = nextDataVersion();
    // New fields are appended at the end, so existing ones keep their indexes. The non-const
    // begin() detaches a map that a snapshot still shares, and the snapshot goes on with the old
    // features.
    for (auto it = m_features.begin(); it != m_features.end(); ++it)
        it.value().setFeatureDefn(defn, false);
    // The definition is kept by the base class, outside what m_storeLock guards, so the lock is
    // let go before it is set.
    lock.unlock();
    setFeatureDefn(defn);
    return true;
}

bool KaMemoryProvider::deleteFields(const QSet<int>& indexes)
{
    const KaFeatureDefn old = featureDefn();
    // All indexes are checked before anything is rebuilt; one bad index refuses the whole call.
    for (int index : indexes) {
        if (index < 0 || index >= old.count()) {
            pushError(QStringLiteral("Field index %1 does not exist").arg(index));
            return false;
        }
    }
    KaFeatureDefn defn;
    for (int i = 0; i < old.count(); ++i) {
        if (indexes.contains(i))
            continue;
        KaFieldDefn field = old.at(i);
        // Origin indexes are renumbered to close the gaps the deleted fields leave.
        field.setOriginIndex(defn.count());
        defn.addFieldDefn(field);
    }
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    m_dataVersion = nextDataVersion();
    for (auto it = m_features.begin(); it != m_features.end(); ++it) {
        // Each feature is built anew under its old id, with target counting only the fields kept.
        // Deleting index 1 of four fields moves old 0, 2 and 3 to 0, 1 and 2, the same order as in
        // defn.
        KaFeature f(defn, it.key());
        int target = 0;
        for (int i = 0; i < old.count(); ++i) {
            if (indexes.contains(i))
                continue;
            f.setField(target++, it.value().field(i).value());
        }
        if (it.value().hasGeometry())
            f.setGeometry(it.value().geometry());
        it.value() = f;
    }
    lock.unlock();
    setFeatureDefn(defn);
    return true;
}

bool KaMemoryProvider::changeFieldValues(const KaFeatureChangedFieldsMap& values)
{
    const KaFeatureDefn defn = featureDefn();
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    // Drawn before the checks, so a refused batch also moves the number. The rule holds either
    // way: a change always gives a new number, though a new number need not mean a change.
    m_dataVersion = nextDataVersion();
    // Check everything first so a refused batch changes nothing.
    KaFeatureChangedFieldsMap converted;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!m_features.contains(it.key())) {
            lock.unlock();
            pushError(QStringLiteral("Feature %1 does not exist").arg(it.key()));
            return false;
        }
        for (auto v = it.value().constBegin(); v != it.value().constEnd(); ++v) {
            QVariant value;
            // The range tests come first so that defn.at() is reached only with a valid index.
            // They are repeated below to choose the message.
            if (v.key() < 0 || v.key() >= defn.count() || !convertValue(v.value(), defn.at(v.key()), &value)) {
                lock.unlock();
                pushError(v.key() < 0 || v.key() >= defn.count()
                              ? QStringLiteral("Field index %1 does not exist").arg(v.key())
                              : QStringLiteral("Value '%1' does not fit the %2 field '%3'")
                                    .arg(KaExpressionNode::valueToText(v.value()),
                                         KaFieldDefn::typeName(int(defn.at(v.key()).type())), defn.at(v.key()).name()));
                return false;
            }
            converted[it.key()][v.key()] = value;
        }
    }
    for (auto it = converted.constBegin(); it != converted.constEnd(); ++it) {
        // operator[] would insert a missing id, but the first pass found every id and the lock has
        // been held since.
        KaFeature& f = m_features[it.key()];
        for (auto v = it.value().constBegin(); v != it.value().constEnd(); ++v)
            f.setField(v.key(), v.value());
    }
    return true;
}

bool KaMemoryProvider::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    m_dataVersion = nextDataVersion();
    for (auto it = geometries.constBegin(); it != geometries.constEnd(); ++it) {
        QString error;
        if (!m_features.contains(it.key()))
            error = QStringLiteral("Feature %1 does not exist").arg(it.key());
        else
            checkGeometry(it.value(), &error);
        // An empty text means the feature exists and its geometry fits; a null geometry passes too
        // and goes on to setGeometry().
        if (!error.isEmpty()) {
            lock.unlock();
            pushError(error);
            return false;
        }
    }
    for (auto it = geometries.constBegin(); it != geometries.constEnd(); ++it)
        m_features[it.key()].setGeometry(it.value());
    return true;
}

bool KaMemoryProvider::deleteFeatures(const QSet<qint64>& ids)
{
    std::unique_lock<std::shared_mutex> lock(m_storeLock);
    m_extentValid = false;
    m_dataVersion = nextDataVersion();
    // One unknown id refuses the whole set before anything is removed. The lock spans both loops,
    // so no other write can come between check and removal.
    for (qint64 id : ids) {
        if (!m_features.contains(id)) {
            lock.unlock();
            pushError(QStringLiteral("Feature %1 does not exist").arg(id));
            return false;
        }
    }
    for (qint64 id : ids)
        m_features.remove(id);
    return true;
}
