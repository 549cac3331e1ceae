/*
 * Keeps a GDAL reference system in a block that an object shares with its clones, together with a
 * null flag and a mutex. Each import swaps in a new block before filling it and clears the null
 * flag as its last step, so clones keep what they had and a failed import loses the object's
 * former definition. Queries lock the block, since clones may read it from other threads, and copy
 * texts out before unlocking. The reference count of the object itself is separate from the
 * sharing of the block.
 */
#include "KaSpatialReference.h"

#include "KaCore.h"
#include "KaNumberText.h"

#include "KaSpatialReference_p.h"

#include <cpl_conv.h>
#include <cpl_error.h>

namespace
{
// Keeps GDAL's messages about a failed import out of the log; the caller
// reports the failure itself.
struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

// Takes over a string that GDAL allocated: the copy comes first, then the free. Null gives an
// empty string, and CPLFree accepts null.
QString takeCplString(char* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    CPLFree(text);
    return result;
}

// PROJ reads a projected system named "WGS 84 / Pseudo-Mercator" as EPSG:3857
// whatever its parameters say (for old texts of that system); GDAL gives that
// name to Web Mercators of any central meridian. The text is read again with
// its name (the first quoted string) put aside, and that reading is kept,
// under the text's name, when it is another system.
void keepOwnDefinition(OGRSpatialReference& srs, const QByteArray& text)
{
    if (!srs.IsProjected())
        return;
    // In PROJCS["A",GEOGCS["B",...]] the first quoted string is A, the name of the outermost
    // system. A text without a closed pair of quotes keeps its first reading.
    const int open = text.indexOf('"');
    const int close = open < 0 ? -1 : text.indexOf('"', open + 1);
    if (close < 0)
        return;
    const QByteArray name = text.mid(open + 1, close - open - 1);
    QByteArray renamed = text;
    renamed.replace(open + 1, close - open - 1, "unnamed");
    OGRSpatialReference own;
    if (own.importFromWkt(renamed.constData()) != OGRERR_NONE)
        return;
    own.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The mapping has to be ignored here: own already has the traditional axis order, while
    // importFromWkt sets it on srs after this call. Otherwise equal systems could count as
    // different.
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    if (own.IsSame(&srs, options))
        return;
    // Puts the real name back, or name() and the exports would show "unnamed".
    if (own.IsProjected())
        own.SetProjCS(name.constData());
    srs = own;
}
} // namespace

KaSpatialReference::KaSpatialReference()
    : d(new KaSpatialReferencePrivate)
{
}

// Used by clone(): shares the block instead of copying the definition.
KaSpatialReference::KaSpatialReference(const QExplicitlySharedDataPointer<KaSpatialReferencePrivate>& shared)
    : d(shared)
{
}

KaSpatialReference::~KaSpatialReference() = default;

KaSpatialReference* KaSpatialReference::fromEPSG(int code)
{
    // The caller owns the result; on failure the half-made object is deleted here and the caller
    // gets null.
    auto* srs = new KaSpatialReference;
    if (!srs->importFromEPSG(code)) {
        delete srs;
        return nullptr;
    }
    return srs;
}

bool KaSpatialReference::importFromEPSG(int code)
{
    // A changed definition must not reach clones: start a fresh one.
    d = new KaSpatialReferencePrivate;
    if (code <= 0) {
        KaCore::log(KaLogWarn, QStringLiteral("[SpatialReference]:importFromEPSG: %1 is no EPSG code").arg(code));
        return false;
    }
    OGRErr err;
    {
        QuietErrors quiet;
        err = d->srs.importFromEPSG(code);
    }
    if (err != OGRERR_NONE) {
        // Drops whatever a failed import may have left in the new block.
        d->srs.Clear();
        KaCore::log(KaLogWarn, QStringLiteral("[SpatialReference]:importFromEPSG: unknown code %1").arg(code));
        return false;
    }
    // Fixes x as longitude and y as latitude. By its authority EPSG:4326 has latitude first, which
    // would swap the coordinates callers pass.
    d->srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    d->isNull = false;
    return true;
}

bool KaSpatialReference::importFromWkt(const QString& wkt)
{
    d = new KaSpatialReferencePrivate;
    const QByteArray text = wkt.toUtf8();
    OGRErr err;
    {
        QuietErrors quiet;
        // An empty text counts as corrupt without asking GDAL. The second reading also stays
        // inside the quiet scope, because it may fail without the import failing.
        err = text.isEmpty() ? OGRERR_CORRUPT_DATA : d->srs.importFromWkt(text.constData());
        if (err == OGRERR_NONE)
            keepOwnDefinition(d->srs, text);
    }
    if (err != OGRERR_NONE) {
        d->srs.Clear();
        KaCore::log(KaLogWarn, QStringLiteral("[SpatialReference]:importFromWkt: the text is no reference system"));
        return false;
    }
    d->srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    d->isNull = false;
    return true;
}

bool KaSpatialReference::importFromOgr(const OGRSpatialReference& srs)
{
    d = new KaSpatialReferencePrivate;
    if (srs.IsEmpty())
        return false;
    // The definition is copied, so later changes to the caller's object do not show here.
    d->srs = srs;
    d->srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    d->isNull = false;
    return true;
}

QString KaSpatialReference::exportToWkt() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    const char* options[] = {"FORMAT=WKT2_2018", nullptr};
    char* text = nullptr;
    // The text is freed on failure too, as GDAL may have allocated it before giving up.
    if (d->srs.exportToWkt(&text, options) != OGRERR_NONE) {
        CPLFree(text);
        return QString();
    }
    return takeCplString(text);
}

QString KaSpatialReference::exportToProj4() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    char* text = nullptr;
    QuietErrors quiet;
    if (d->srs.exportToProj4(&text) != OGRERR_NONE) {
        CPLFree(text);
        return QString();
    }
    return takeCplString(text).trimmed();
}

bool KaSpatialReference::isNull() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return d->isNull;
}

bool KaSpatialReference::isSame(const KaSpatialReference* other) const
{
    // These checks lock the mutexes themselves, so they must come before the locks below:
    // std::mutex cannot be locked twice by one thread. Two null systems count as the same, a null
    // and a real one do not.
    const bool otherNull = !other || other->isNull();
    if (isNull() || otherNull)
        return isNull() && otherNull;
    // Besides being quick for clones, this return keeps the code below from locking one mutex
    // twice.
    if (other->d == d)
        return true;
    // Lock both definitions in address order so two threads comparing the
    // same pair the other way round cannot deadlock.
    KaSpatialReferencePrivate* first = d.data();
    KaSpatialReferencePrivate* second = other->d.data();
    if (second < first)
        std::swap(first, second);
    std::lock_guard<std::mutex> lockFirst(first->mutex);
    std::lock_guard<std::mutex> lockSecond(second->mutex);
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return d->srs.IsSame(&other->d->srs, options);
}

bool KaSpatialReference::isGeographic() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return !d->isNull && d->srs.IsGeographic();
}

bool KaSpatialReference::isProjected() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return !d->isNull && d->srs.IsProjected();
}

bool KaSpatialReference::isGeocentric() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    return !d->isNull && d->srs.IsGeocentric();
}

QString KaSpatialReference::authorityCode(const QString& key) const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    const QByteArray target = key.toUtf8();
    // An empty key becomes null, which asks GDAL for the authority of the whole system rather than
    // of a named node.
    const char* node = target.isEmpty() ? nullptr : target.constData();
    const char* name = d->srs.GetAuthorityName(node);
    // A code from another authority, such as ESRI, gives an empty text, so callers can compare the
    // bare number as an EPSG code.
    if (!name || QByteArray(name).compare("EPSG", Qt::CaseInsensitive) != 0)
        return QString();
    return QString::fromUtf8(d->srs.GetAuthorityCode(node));
}

QString KaSpatialReference::attrValue(const QString& path, int child) const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    // The returned pointer belongs to the shared definition, so it is copied while the lock is
    // held.
    const char* value = d->srs.GetAttrValue(path.toUtf8().constData(), child);
    return value ? QString::fromUtf8(value) : QString();
}

QString KaSpatialReference::ellipsoidAcronym() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    // The ellipsoid of WGS 84 gives "EPSG:7030"; one without an EPSG code is described by its
    // semi-major axis and inverse flattening instead.
    const char* authority = d->srs.GetAuthorityName("SPHEROID");
    const char* code = d->srs.GetAuthorityCode("SPHEROID");
    if (authority && code && QByteArray(authority).compare("EPSG", Qt::CaseInsensitive) == 0)
        return QStringLiteral("EPSG:") + QString::fromUtf8(code);
    OGRErr err = OGRERR_NONE;
    const double a = d->srs.GetSemiMajor(&err);
    if (err != OGRERR_NONE)
        return QString();
    const double rf = d->srs.GetInvFlattening(&err);
    return QStringLiteral("PARAM:%1:%2").arg(KaNumberText::format(a), KaNumberText::format(rf));
}

QString KaSpatialReference::name() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return QString();
    const char* text = d->srs.GetName();
    return text ? QString::fromUtf8(text) : QString();
}

KaUnitTypes::DistanceUnit KaSpatialReference::mapUnit() const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return KaUnitTypes::DistanceUnknownUnit;
    if (d->srs.IsGeographic())
        return KaUnitTypes::DistanceDegrees;
    // Metres per unit, so 1000 means kilometres. The comparison is tight: the US survey foot,
    // about 0.3048006, does not pass for 0.3048 and gives the unknown unit.
    const double toMetre = d->srs.GetLinearUnits();
    if (qFuzzyCompare(toMetre, 1.0))
        return KaUnitTypes::DistanceMeters;
    if (qFuzzyCompare(toMetre, 1000.0))
        return KaUnitTypes::DistanceKilometers;
    if (qFuzzyCompare(toMetre, 0.3048))
        return KaUnitTypes::DistanceFeet;
    if (qFuzzyCompare(toMetre, 1852.0))
        return KaUnitTypes::DistanceNauticalMiles;
    return KaUnitTypes::DistanceUnknownUnit;
}

bool KaSpatialReference::areaOfUse(double* west, double* south, double* east, double* north, QString* name) const
{
    std::lock_guard<std::mutex> locker(d->mutex);
    if (d->isNull)
        return false;
    double w = 0, s = 0, e = 0, n = 0;
    const char* areaName = nullptr;
    if (!d->srs.GetAreaOfUse(&w, &s, &e, &n, &areaName))
        return false;
    // GDAL uses -1000 for an unknown bound. The outputs are written after this check, so on false
    // the caller's values stay as they were. West may exceed east, as in 170 to -170, when the
    // area crosses the antimeridian.
    if (w == -1000 || s == -1000)
        return false;
    if (west)
        *west = w;
    if (south)
        *south = s;
    if (east)
        *east = e;
    if (north)
        *north = n;
    if (name)
        *name = areaName ? QString::fromUtf8(areaName) : QString();
    return true;
}

KaSpatialReference* KaSpatialReference::clone() const
{
    // Cheap, as both objects hold one block and one mutex. A later import on either replaces its
    // own block and leaves the other's alone.
    return new KaSpatialReference(d);
}

void KaSpatialReference::reference() const
{
    m_refCount.ref();
}

void KaSpatialReference::release() const
{
    // Whoever drops the last reference deletes the object, so it must have been made with new and
    // must not be touched after this call.
    if (!m_refCount.deref())
        delete this;
}

int KaSpatialReference::referenceCount() const
{
    // A snapshot: other threads may change the count before the caller uses it.
    return m_refCount.loadAcquire();
}

const OGRSpatialReference* KaSpatialReference::ogr() const
{
    // Borrowed from the shared block and returned without holding its mutex. The pointer ends with
    // the block, which an import on this object or its deletion frees when no clone holds it.
    return &d->srs;
}
