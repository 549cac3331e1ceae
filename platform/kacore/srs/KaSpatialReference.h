#pragma once

#include "KaCoreGlobal.h"
#include "KaUnitTypes.h"

#include <QAtomicInt>
#include <QExplicitlySharedDataPointer>
#include <QString>

class OGRSpatialReference;
class KaSpatialReferencePrivate;

// A coordinate reference system (OGR, traditional GIS axis order: x is
// longitude or easting). Heap objects carry an intrusive count: new, clone()
// and fromEPSG() give one reference that the owner ends with delete or
// release(). Clones share the definition until one of them is changed, so
// clone() is cheap. Const members may be called from several threads (the
// definition is guarded by a mutex); set the object up before sharing it.
class KACORE_EXPORT KaSpatialReference
{
public:
    KaSpatialReference();
    virtual ~KaSpatialReference();
    KaSpatialReference(const KaSpatialReference&) = delete;
    KaSpatialReference& operator=(const KaSpatialReference&) = delete;

    static KaSpatialReference* fromEPSG(int code);

    // False for unknown codes; the object is then null.
    bool importFromEPSG(int code);
    // False for text that is no system. The system the text defines, also
    // where its name is a known system's whose parameters differ.
    bool importFromWkt(const QString& wkt);
    // A copy of a system as OGR holds it, never through a text form: a text
    // can read back as another system. False (null) for an empty one.
    bool importFromOgr(const OGRSpatialReference& srs);
    // WKT2; empty for a null system.
    QString exportToWkt() const;
    QString exportToProj4() const;

    bool isNull() const;
    // Null and null are the same; null and a system are not.
    bool isSame(const KaSpatialReference* other) const;
    bool isGeographic() const;
    bool isProjected() const;
    bool isGeocentric() const;
    // key "GEOGCS", "PROJCS" or empty (the root): the EPSG code text or empty.
    QString authorityCode(const QString& key = QString()) const;
    // Attribute of the WKT1 form, e.g. ("PROJECTION", 0).
    QString attrValue(const QString& path, int child = 0) const;
    // "EPSG:<code>" of the ellipsoid, else "PARAM:<a>:<rf>"; empty when null.
    QString ellipsoidAcronym() const;
    QString name() const;
    KaUnitTypes::DistanceUnit mapUnit() const;
    // Degrees; false when the system has no known area of use.
    bool areaOfUse(double* west, double* south, double* east, double* north, QString* name = nullptr) const;

    // New object with one reference; the caller owns it.
    KaSpatialReference* clone() const;

    void reference() const;
    // Drops one reference; the object deletes itself at zero.
    void release() const;
    int referenceCount() const;

    // For the OGR provider and transformations. The object is shared with
    // clones; use it read-only and from one thread at a time.
    const OGRSpatialReference* ogr() const;

private:
    friend class KaCoordinateTransformation;
    friend class KaKeptTransformations;
    // A clone: shares the definition without making one of its own first.
    explicit KaSpatialReference(const QExplicitlySharedDataPointer<KaSpatialReferencePrivate>& shared);

    QExplicitlySharedDataPointer<KaSpatialReferencePrivate> d;
    mutable QAtomicInt m_refCount{1};
};
