#pragma once

#include "KaCoreGlobal.h"

#include <QString>

// Geometry type codes in OGC/ISO numbering, plus the 2.5D codes GDAL writes.
namespace KaWkbTypes
{
enum Type
{
    Unknown = 0,
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
    GeometryCollection = 7,
    CircularString = 8,
    CompoundCurve = 9,
    CurvePolygon = 10,
    MultiCurve = 11,
    MultiSurface = 12,
    NoGeometry = 100,

    PointZ = 1001,
    LineStringZ = 1002,
    PolygonZ = 1003,
    MultiPointZ = 1004,
    MultiLineStringZ = 1005,
    MultiPolygonZ = 1006,
    GeometryCollectionZ = 1007,
    CircularStringZ = 1008,
    CompoundCurveZ = 1009,
    CurvePolygonZ = 1010,
    MultiCurveZ = 1011,
    MultiSurfaceZ = 1012,

    PointM = 2001,
    LineStringM = 2002,
    PolygonM = 2003,
    MultiPointM = 2004,
    MultiLineStringM = 2005,
    MultiPolygonM = 2006,
    GeometryCollectionM = 2007,
    CircularStringM = 2008,
    CompoundCurveM = 2009,
    CurvePolygonM = 2010,
    MultiCurveM = 2011,
    MultiSurfaceM = 2012,

    PointZM = 3001,
    LineStringZM = 3002,
    PolygonZM = 3003,
    MultiPointZM = 3004,
    MultiLineStringZM = 3005,
    MultiPolygonZM = 3006,
    GeometryCollectionZM = 3007,
    CircularStringZM = 3008,
    CompoundCurveZM = 3009,
    CurvePolygonZM = 3010,
    MultiCurveZM = 3011,
    MultiSurfaceZM = 3012,

    Point25D = 0x80000001,
    LineString25D = 0x80000002,
    Polygon25D = 0x80000003,
    MultiPoint25D = 0x80000004,
    MultiLineString25D = 0x80000005,
    MultiPolygon25D = 0x80000006,
    GeometryCollection25D = 0x80000007
};

enum GeometryType
{
    PointGeometry = 0,
    LineGeometry = 1,
    PolygonGeometry = 2,
    UnknownGeometry = 3,
    NullGeometry = 4
};

KACORE_EXPORT GeometryType geometryType(Type type);
// A layer of mixed kinds (points, lines and polygons, in folders) has the
// collection's type; its file stores the collection's number.
constexpr bool isMixed(Type type)
{
    return type == GeometryCollection;
}
// Point, LineString or Polygon: the flat kinds a layer of one kind holds.
constexpr bool isSingleKind(Type type)
{
    return type == Point || type == LineString || type == Polygon;
}
// The ISO code of a flat type with Z and M: Z adds 1000, M 2000. Inline, as
// every geometry answers its type through it.
constexpr Type zmType(Type flat, bool z, bool m)
{
    return Type(flat + (z ? 1000 : 0) + (m ? 2000 : 0));
}
// The type without Z, M or 2.5D.
KACORE_EXPORT Type flatType(Type type);
// 2.5D types count as Z.
KACORE_EXPORT bool hasZ(Type type);
KACORE_EXPORT bool hasM(Type type);
// Multi types and the geometry collection.
KACORE_EXPORT bool isMultiType(Type type);
// MultiPoint -> Point, MultiCurve -> CompoundCurve ..., keeping Z/M;
// a collection gives Unknown; single types are returned unchanged.
KACORE_EXPORT Type singleType(Type type);
// Point -> MultiPoint ..., Unknown -> GeometryCollection, keeping Z/M.
KACORE_EXPORT Type multiType(Type type);
// The Z form (M forms become ZM); Unknown and NoGeometry stay as they are.
KACORE_EXPORT Type addZ(Type type);
// "Point", "MultiPolygonZ", "LineString25D" ...; parseType reads it back
// (case-insensitive) and gives Unknown for text it does not know.
KACORE_EXPORT QString toString(Type type);
KACORE_EXPORT Type parseType(const QString& text);
} // namespace KaWkbTypes
