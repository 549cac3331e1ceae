#pragma once

#include "KaCoreGlobal.h"
#include "KaWkbTypes.h"

#include <QString>

class KaGeometry;
class KaLineString;
class OGRGeometry;
class OGRSimpleCurve;

// Creates geometries from type codes, WKT, WKB and OGR objects. Every result
// is a new object the caller owns; null when the input is not usable.
class KACORE_EXPORT KaGeometryFactory
{
public:
    // An empty geometry of the type (7: an empty collection); null for types
    // that are not stored as such (curves, NoGeometry, Unknown).
    static KaGeometry* createGeometry(KaWkbTypes::Type type);
    static void destroyGeometry(KaGeometry* geometry);
    // Curves are read linearised. Coordinates that are not finite numbers and
    // curve rings that are not closed are refused (null, one log line).
    static KaGeometry* fromWKT(const QString& wkt);
    static KaGeometry* fromWKB(const unsigned char* data, int size);
    static KaGeometry* fromOGR(const OGRGeometry* geometry);

    KaGeometryFactory() = delete;

private:
    static void readCurve(const OGRSimpleCurve* curve, KaLineString* line);
    static bool hasOnlyFiniteCoordinates(const KaLineString* line);
    static KaGeometry* refuseNonFinite();
};
