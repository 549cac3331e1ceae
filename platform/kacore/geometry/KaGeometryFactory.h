#pragma once

#include "KaCoreGlobal.h"
#include "KaWkbTypes.h"

#include <QString>

class KaGeometry;
class KaLineString;
class OGRCurvePolygon;
class OGRGeometry;
class OGRGeometryCollection;
class OGRPoint;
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
    // Our type for an OGR geometry type code, where GDAL's codes reach us.
    static KaWkbTypes::Type typeFromOGR(int ogrType);

    KaGeometryFactory() = delete;

private:
    static void readCurve(const OGRSimpleCurve* curve, KaLineString* line);
    static bool hasOnlyFiniteCoordinates(const KaLineString* line);
    static KaGeometry* refuseNonFinite();
    // The parts of fromOGR: curves are linearised first, then each kind is
    // read; null (with its log line) when refused.
    static KaGeometry* fromOGRCurves(const OGRGeometry* source);
    static KaGeometry* pointFromOGR(const OGRPoint* point);
    static KaGeometry* lineFromOGR(const OGRSimpleCurve* curve);
    static KaGeometry* polygonFromOGR(const OGRCurvePolygon* polygon);
    static KaGeometry* collectionFromOGR(const OGRGeometryCollection* collection);
};
