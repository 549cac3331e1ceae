/*
 * Takes geometry type codes apart, changes them and puts them together again. The queries and
 * conversions go through split(), which separates the flat kind from the Z, M and 2.5D flags;
 * conversions that alter the kind or the dimensions hand the pieces to compose(). flatName()
 * serves both as the name table for toString() and parseType() and as the test for a known kind.
 * Everything works on values alone, with no shared state.
 */
#include "KaWkbTypes.h"

namespace KaWkbTypes
{
namespace
{
const quint32 k25DBit = 0x80000000u;

struct Parts
{
    quint32 flat = 0;
    bool z = false;
    bool m = false;
    bool is25D = false;
};

// Examples: 3006 gives flat 6 with Z and M, and 0x80000001 gives flat 1 with Z and the 2.5D flag.
// Codes from 4000 up are not reduced, so they match no known kind later.
Parts split(Type type)
{
    Parts parts;
    quint32 code = quint32(type);
    if (code & k25DBit) {
        parts.is25D = true;
        parts.z = true;
        code &= ~k25DBit;
    }
    if (code >= 1000 && code < 4000) {
        const quint32 dims = code / 1000;
        parts.z = parts.z || dims == 1 || dims == 3;
        parts.m = dims == 2 || dims == 3;
        code %= 1000;
    }
    parts.flat = code;
    return parts;
}

// Inverse of split(). The 2.5D form is used only for Z without M and up to GeometryCollection,
// since no other 2.5D codes exist; the rest take the ISO number. Unknown and NoGeometry carry no
// dimensions, so their flags are dropped.
Type compose(quint32 flat, bool z, bool m, bool prefer25D)
{
    if (flat == NoGeometry || flat == Unknown)
        return Type(flat);
    if (prefer25D && z && !m && flat <= GeometryCollection)
        return Type(flat | k25DBit);
    return zmType(Type(flat), z, m);
}

const char* flatName(quint32 flat)
{
    switch (flat) {
    case Point:
        return "Point";
    case LineString:
        return "LineString";
    case Polygon:
        return "Polygon";
    case MultiPoint:
        return "MultiPoint";
    case MultiLineString:
        return "MultiLineString";
    case MultiPolygon:
        return "MultiPolygon";
    case GeometryCollection:
        return "GeometryCollection";
    case CircularString:
        return "CircularString";
    case CompoundCurve:
        return "CompoundCurve";
    case CurvePolygon:
        return "CurvePolygon";
    case MultiCurve:
        return "MultiCurve";
    case MultiSurface:
        return "MultiSurface";
    case NoGeometry:
        return "NoGeometry";
    // Unknown lands here too, so a null name means both Unknown and a code outside the list.
    default:
        return nullptr;
    }
}
} // namespace

GeometryType geometryType(Type type)
{
    switch (split(type).flat) {
    case Point:
    case MultiPoint:
        return PointGeometry;
    case LineString:
    case CircularString:
    case CompoundCurve:
    case MultiLineString:
    case MultiCurve:
        return LineGeometry;
    case Polygon:
    case CurvePolygon:
    case MultiPolygon:
    case MultiSurface:
        return PolygonGeometry;
    case NoGeometry:
        return NullGeometry;
    // Collections come here as well, because their members may be of different kinds.
    default:
        return UnknownGeometry;
    }
}

Type flatType(Type type)
{
    return Type(split(type).flat);
}

bool hasZ(Type type)
{
    return split(type).z;
}

bool hasM(Type type)
{
    return split(type).m;
}

bool isMultiType(Type type)
{
    switch (split(type).flat) {
    case MultiPoint:
    case MultiLineString:
    case MultiPolygon:
    case GeometryCollection:
    case MultiCurve:
    case MultiSurface:
        return true;
    default:
        return false;
    }
}

// Maps the flat kind and keeps the flags: MultiCurveZ (1011) becomes 9 with Z, thus 1009, and
// MultiPoint25D becomes Point25D.
Type singleType(Type type)
{
    const Parts p = split(type);
    quint32 flat = p.flat;
    switch (p.flat) {
    case MultiPoint:
        flat = Point;
        break;
    case MultiLineString:
        flat = LineString;
        break;
    case MultiPolygon:
        flat = Polygon;
        break;
    case MultiCurve:
        flat = CompoundCurve;
        break;
    case MultiSurface:
        flat = CurvePolygon;
        break;
    case GeometryCollection:
        // The member kind is not known, so Z and M are dropped along with the collection.
        return Unknown;
    default:
        return type;
    }
    return compose(flat, p.z, p.m, p.is25D);
}

Type multiType(Type type)
{
    const Parts p = split(type);
    quint32 flat = p.flat;
    switch (p.flat) {
    case Point:
        flat = MultiPoint;
        break;
    case LineString:
        flat = MultiLineString;
        break;
    case Polygon:
        flat = MultiPolygon;
        break;
    // Both curve kinds share one multi type, so singleType() does not restore a CircularString: it
    // gives CompoundCurve.
    case CircularString:
    case CompoundCurve:
        flat = MultiCurve;
        break;
    case CurvePolygon:
        flat = MultiSurface;
        break;
    case Unknown:
        return GeometryCollection;
    default:
        return type;
    }
    return compose(flat, p.z, p.m, p.is25D);
}

Type addZ(Type type)
{
    const Parts p = split(type);
    // A 2.5D type already counts as Z and is returned in that form. PointM (2001) goes on and
    // becomes PointZM (3001).
    if (p.z || !flatName(p.flat) || p.flat == NoGeometry)
        return type;
    return compose(p.flat, true, p.m, false);
}

QString toString(Type type)
{
    const Parts p = split(type);
    const char* name = flatName(p.flat);
    if (!name || (p.flat == NoGeometry && (p.z || p.m)))
        return QStringLiteral("Unknown");
    QString text = QLatin1String(name);
    // Must come before the Z tests, because split() sets z for 2.5D types too.
    if (p.is25D)
        text += QLatin1String("25D");
    else if (p.z && p.m)
        text += QLatin1String("ZM");
    else if (p.z)
        text += QLatin1String("Z");
    else if (p.m)
        text += QLatin1String("M");
    return text;
}

Type parseType(const QString& text)
{
    QString rest = text.trimmed();
    bool z = false;
    bool m = false;
    bool is25D = false;
    // The suffix is cut off before the name is compared. "ZM" has to be tried before "M", or
    // "PointZM" would leave "PointZ", which matches no name. No flat name ends in Z or M, so a
    // plain name loses nothing.
    if (rest.endsWith(QLatin1String("25D"), Qt::CaseInsensitive)) {
        is25D = z = true;
        rest.chop(3);
    } else if (rest.endsWith(QLatin1String("ZM"), Qt::CaseInsensitive)) {
        z = m = true;
        rest.chop(2);
    } else if (rest.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive)) {
        z = true;
        rest.chop(1);
    } else if (rest.endsWith(QLatin1Char('M'), Qt::CaseInsensitive)) {
        m = true;
        rest.chop(1);
    }
    const quint32 flats[] = {Point,        LineString,         Polygon,        MultiPoint,    MultiLineString,
                             MultiPolygon, GeometryCollection, CircularString, CompoundCurve, CurvePolygon,
                             MultiCurve,   MultiSurface,       NoGeometry};
    for (quint32 flat : flats) {
        if (rest.compare(QLatin1String(flatName(flat)), Qt::CaseInsensitive) != 0)
            continue;
        if (flat == NoGeometry && (z || m))
            return Unknown;
        // Curve types have no 2.5D code. Without this test compose() would turn
        // "CircularString25D" into CircularStringZ.
        if (is25D && flat > GeometryCollection)
            return Unknown;
        return compose(flat, z, m, is25D);
    }
    return Unknown;
}
} // namespace KaWkbTypes
