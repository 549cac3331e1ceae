/*
 * Turns type codes, WKT, WKB and OGR objects into the library's own geometries, with GDAL as the
 * parser for text and for the binary kinds KaWkbCodec leaves alone. Whatever GDAL parses ends in
 * fromOGR, which first breaks face surfaces into polygons, then linearises curves, then reads the
 * plain kinds, calling itself for the members of collections. Text holding EMPTY is scanned before
 * parsing and the parsed tree is corrected afterwards; scan and walk number the multi geometries
 * in text order, so each pair must count the same kinds. A member that cannot be read makes the
 * whole result null.
 */
#include "KaGeometryFactory.h"

#include "KaCore.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMultiLineString.h"
#include "KaMultiPoint.h"
#include "KaMultiPolygon.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaWkbCodec.h"

#include <QVector>

#include <cpl_error.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <memory>

namespace
{
// Silences GDAL's error output while the object lives. GDAL keeps its handlers on a stack for each
// thread, so the object has to end on the thread that made it and in reverse order of creation;
// the narrow braces around the GDAL calls see to that.
struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

// A curve ring that does not end where it starts bounds no area; GDAL's
// linearisation turns it into an empty polygon instead of refusing it.
bool hasOpenCurveRing(const OGRGeometry* g)
{
    // Flattening drops Z and M from the type code, so one case serves all dimensions. A plain
    // polygon takes the default branch: its rings are not tested, while curve polygons are found
    // at any depth of collections.
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbCurvePolygon: {
        const OGRCurvePolygon* polygon = g->toCurvePolygon();
        // Index 0 stands for the exterior ring and i for interior ring i - 1: with two holes the
        // loop runs over 0, 1, 2 and reads interior rings 0 and 1. An empty curve polygon has no
        // exterior ring, hence the null test below.
        for (int i = 0; i < polygon->getNumInteriorRings() + 1; ++i) {
            const OGRCurve* ring = i == 0 ? polygon->getExteriorRingCurve() : polygon->getInteriorRingCurve(i - 1);
            if (ring && !ring->IsEmpty() && !ring->get_IsClosed())
                return true;
        }
        return false;
    }
    case wkbMultiSurface:
    case wkbMultiCurve:
    case wkbGeometryCollection:
    case wkbMultiPolygon: {
        const OGRGeometryCollection* collection = g->toGeometryCollection();
        for (int i = 0; i < collection->getNumGeometries(); ++i) {
            if (hasOpenCurveRing(collection->getGeometryRef(i)))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Steps through geometry text: its blanks and its words, upper-cased.
struct WktScan
{
    // Held by reference, so the text must outlive the scan.
    const QByteArray& text;

    // Gives i back unchanged when it is at or past the end, so callers compare the result with the
    // text size before they read a character there.
    int skipBlanks(int i) const
    {
        while (i < text.size() && isspace(static_cast<unsigned char>(text.at(i))))
            ++i;
        return i;
    }
    // Empty when no letter stands at i; a caller that loops over the text must then step on by
    // itself or it would never advance.
    QByteArray wordAt(int i) const
    {
        int end = i;
        while (end < text.size() && isalpha(static_cast<unsigned char>(text.at(end))))
            ++end;
        return text.mid(i, end - i).toUpper();
    }
    // The type word at i, with GDAL's older spelling that glues the M to it
    // ("MULTILINESTRINGM") read as the word and a separate M.
    QByteArray typeAt(int i, bool& gluedM) const
    {
        static const QByteArray kTypes[] = {
            "POINT",        "LINESTRING",         "POLYGON",        "MULTIPOINT",    "MULTILINESTRING",
            "MULTIPOLYGON", "GEOMETRYCOLLECTION", "CIRCULARSTRING", "COMPOUNDCURVE", "CURVEPOLYGON",
            "MULTICURVE",   "MULTISURFACE",       "TRIANGLE",       "TIN",           "POLYHEDRALSURFACE"};
        // For "MULTILINESTRINGM" the whole word is returned with gluedM true, so the caller can
        // step over it by its size and strip the M for comparing. A word that merely ends in M,
        // without a known type before it, leaves gluedM false.
        QByteArray word = wordAt(i);
        gluedM = false;
        if (word.size() > 1 && word.endsWith('M')) {
            const QByteArray bare = word.left(word.size() - 1);
            gluedM = std::find(std::begin(kTypes), std::end(kTypes), bare) != std::end(kTypes);
        }
        return word;
    }
};

// GDAL reads a multi-point or multi-polygon whose only member is empty
// ("MULTIPOLYGON (EMPTY)") as one without members. For each multi geometry
// of the text, in text order: whether its body is that one empty member.
QVector<bool> multiWithOneEmptyMember(const QByteArray& text)
{
    QVector<bool> multis;
    const int n = text.size();
    const WktScan scan{text};
    for (int i = 0; i < n;) {
        // Each pass either skips one character that starts no word or one whole word. Nested multi
        // geometries are met too, since i moves past the type word alone and not past its body.
        bool gluedM = false;
        const QByteArray word = scan.typeAt(i, gluedM);
        if (word.isEmpty()) {
            ++i;
            continue;
        }
        i += word.size();
        const QByteArray type = gluedM ? word.left(word.size() - 1) : word;
        if (type != "MULTIPOINT" && type != "MULTILINESTRING" && type != "MULTIPOLYGON")
            continue;
        int q = scan.skipBlanks(i);
        const QByteArray dimensions = gluedM ? QByteArray() : scan.wordAt(q);
        // The dimension word is optional, and a glued M rules out a separate one. If the word is
        // something else, such as EMPTY, q stays on it and the test for a parenthesis fails.
        if (dimensions == "Z" || dimensions == "M" || dimensions == "ZM")
            q = scan.skipBlanks(q + dimensions.size());
        bool single = q < n && text.at(q) == '(';
        if (single) {
            q = scan.skipBlanks(q + 1);
            single = scan.wordAt(q) == "EMPTY";
            // Five is the length of EMPTY. For another word the position is meaningless, but
            // single is already false by then. In "MULTIPOLYGON (EMPTY)" q goes 13, 14, 19 and
            // finds the closing parenthesis; in "MULTIPOINT (EMPTY, 1 2)" it finds a comma, so the
            // result is false.
            q = scan.skipBlanks(q + 5);
            single = single && q < n && text.at(q) == ')';
        }
        // An entry is added for false as well, because restoreEmptyMembers looks entries up by the
        // running number of the multi geometry.
        multis.append(single);
    }
    return multis;
}

// Puts back the one empty member of each multi geometry noted, walking the
// geometry in text order; next counts the multi geometries passed.
void restoreEmptyMembers(OGRGeometry* geometry, const QVector<bool>& multis, int& next)
{
    const OGRwkbGeometryType flat = wkbFlatten(geometry->getGeometryType());
    if (!OGR_GT_IsSubClassOf(flat, wkbGeometryCollection))
        return;
    auto* collection = geometry->toGeometryCollection();
    // These must be the same three kinds that multiWithOneEmptyMember counts. Counting one more or
    // one fewer on either side would shift the numbers and put an empty member into the wrong
    // geometry.
    if (flat == wkbMultiPoint || flat == wkbMultiLineString || flat == wkbMultiPolygon) {
        const int at = next++;
        // The member is added only where the collection came out without members, so one that is
        // already there is not doubled.
        if (at < multis.size() && multis.at(at) && collection->getNumGeometries() == 0) {
            OGRGeometry* member = flat == wkbMultiPoint        ? static_cast<OGRGeometry*>(new OGRPoint)
                                  : flat == wkbMultiLineString ? static_cast<OGRGeometry*>(new OGRLineString)
                                                               : static_cast<OGRGeometry*>(new OGRPolygon);
            // The new member takes the Z and M of its collection before it is added;
            // addGeometryDirectly then takes over ownership of the pointer.
            member->set3D(geometry->Is3D());
            member->setMeasured(geometry->IsMeasured());
            collection->addGeometryDirectly(member);
        }
        return; // their members are no collections
    }
    for (int i = 0; i < collection->getNumGeometries(); ++i)
        restoreEmptyMembers(collection->getGeometryRef(i), multis, next);
}

// GDAL refuses an EMPTY member of a measured multi-line or multi-curve
// ("MULTILINESTRING M (EMPTY)"), though it writes such text itself. The text
// handed to it has a line of one point in place of each such member; for
// each multi-line and multi-curve of the text, in text order, emptied lists
// the indexes of the members to empty again after.
QByteArray withStandInsForMeasuredEmptyMembers(const QByteArray& text, QVector<QVector<int>>& emptied)
{
    const int n = text.size();
    const WktScan scan{text};
    QVector<int> standIns; // offsets of the EMPTY words replaced
    for (int i = 0; i < n;) {
        bool gluedM = false;
        const QByteArray word = scan.typeAt(i, gluedM);
        if (word.isEmpty()) {
            ++i;
            continue;
        }
        i += word.size();
        const QByteArray type = gluedM ? word.left(word.size() - 1) : word;
        if (type != "MULTILINESTRING" && type != "MULTICURVE")
            continue;
        emptied.append(QVector<int>());
        int q = scan.skipBlanks(i);
        if (!gluedM) {
            // Text with no dimension word, with Z or with ZM is left as it is; a measured one
            // without Z goes on.
            if (scan.wordAt(q) != "M")
                continue;
            q = scan.skipBlanks(q + 1);
        }
        if (q >= n || text.at(q) != '(')
            continue;
        // Members are split by the commas outside any parenthesis of theirs.
        int member = 0;
        for (++q; q < n;) {
            q = scan.skipBlanks(q);
            // Only a bare EMPTY at the start of a member counts. A typed one inside a multi-curve,
            // such as "CIRCULARSTRING M EMPTY", begins with another word and is kept.
            if (scan.wordAt(q) == "EMPTY") {
                emptied.last().append(member);
                standIns.append(q);
            }
            // Runs to the comma or parenthesis that ends the member. In "((1 2 3, 4 5 6), EMPTY)"
            // the first comma is met at depth 1 and passed over, the second at depth 0 ends member
            // 0, and EMPTY is then noted as member 1. A closing parenthesis at depth 0 ends the
            // whole list; the depth is lowered within the test itself.
            int depth = 0;
            for (; q < n; ++q) {
                const char c = text.at(q);
                if (c == '(')
                    ++depth;
                else if (c == ')' && depth-- == 0)
                    break;
                else if (c == ',' && depth == 0)
                    break;
            }
            if (q >= n || text.at(q) == ')')
                break;
            ++q;
            ++member;
        }
    }
    if (standIns.isEmpty())
        return text;
    QByteArray out;
    out.reserve(n + 2 * standIns.size());
    int from = 0;
    for (int at : standIns) {
        out += text.mid(from, at - from);
        // Three numbers because the text is measured without Z: x, y and m. Their values do not
        // matter, as emptyStandIns removes the point again.
        out += "(0 0 0)";
        from = at + 5;
    }
    out += text.mid(from);
    return out;
}

// Empties the members given stand-ins, walking the geometry in text order;
// next counts the multi-lines and multi-curves passed.
void emptyStandIns(OGRGeometry* geometry, const QVector<QVector<int>>& emptied, int& next)
{
    const OGRwkbGeometryType flat = wkbFlatten(geometry->getGeometryType());
    if (!OGR_GT_IsSubClassOf(flat, wkbGeometryCollection))
        return;
    auto* collection = geometry->toGeometryCollection();
    // The same two kinds as in withStandInsForMeasuredEmptyMembers, or the numbers would no longer
    // match.
    if (flat == wkbMultiLineString || flat == wkbMultiCurve) {
        const int at = next++;
        // value() gives an empty list when there is no entry at that number. Emptying a member
        // leaves it in place, so the indexes of those after it stay valid.
        for (int member : emptied.value(at)) {
            if (member < collection->getNumGeometries())
                collection->getGeometryRef(member)->empty();
        }
        return; // their members are no collections
    }
    for (int i = 0; i < collection->getNumGeometries(); ++i)
        emptyStandIns(collection->getGeometryRef(i), emptied, next);
}

// True for a count of 0, without touching the pointer; the missing z or m values of a line
// therefore pass.
bool allFinite(const double* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

} // namespace

// Copies the vertices in one call into arrays sized beforehand; a null pointer tells GDAL to leave
// out z or m. Setting the dimensions last keeps the copied values, since
// KaLineString::setDimensions resizes z and m to the vertex count they already have. An empty
// curve gives an empty line that still has its Z and M flags.
void KaGeometryFactory::readCurve(const OGRSimpleCurve* curve, KaLineString* line)
{
    const int n = curve->getNumPoints();
    line->m_x.resize(n);
    line->m_y.resize(n);
    line->m_z.resize(curve->Is3D() ? n : 0);
    line->m_m.resize(curve->IsMeasured() ? n : 0);
    curve->getPoints(line->m_x.data(), sizeof(double), line->m_y.data(), sizeof(double),
                     line->m_z.isEmpty() ? nullptr : line->m_z.data(), sizeof(double),
                     line->m_m.isEmpty() ? nullptr : line->m_m.data(), sizeof(double));
    static_cast<KaAbsGeometry*>(line)->setDimensions(curve->Is3D(), curve->IsMeasured());
}

bool KaGeometryFactory::hasOnlyFiniteCoordinates(const KaLineString* line)
{
    return allFinite(line->m_x.constData(), line->m_x.size()) && allFinite(line->m_y.constData(), line->m_y.size())
           && allFinite(line->m_z.constData(), line->m_z.size()) && allFinite(line->m_m.constData(), line->m_m.size());
}

namespace
{
QString shortened(const QString& text)
{
    // A text of 81 characters is cut to 77 plus three dots, so at most 80 reach the log.
    return text.size() > 80 ? text.left(77) + QStringLiteral("...") : text;
}
} // namespace

KaGeometry* KaGeometryFactory::createGeometry(KaWkbTypes::Type type)
{
    KaGeometry* geometry = nullptr;
    // The flat type picks the class, and Z and M are set on the new object afterwards, so a line
    // with Z is a KaLineString with its flag set and no vertices.
    switch (KaWkbTypes::flatType(type)) {
    case KaWkbTypes::Point:
        geometry = new KaPoint;
        break;
    case KaWkbTypes::LineString:
        geometry = new KaLineString;
        break;
    case KaWkbTypes::Polygon:
        geometry = new KaPolygon;
        break;
    case KaWkbTypes::MultiPoint:
        geometry = new KaMultiPoint;
        break;
    case KaWkbTypes::MultiLineString:
        geometry = new KaMultiLineString;
        break;
    case KaWkbTypes::MultiPolygon:
        geometry = new KaMultiPolygon;
        break;
    case KaWkbTypes::GeometryCollection:
        geometry = new KaGeometryCollection;
        break;
    default:
        return nullptr;
    }
    static_cast<KaAbsGeometry*>(geometry)->setDimensions(KaWkbTypes::hasZ(type), KaWkbTypes::hasM(type));
    return geometry;
}

void KaGeometryFactory::destroyGeometry(KaGeometry* geometry)
{
    // Deleting null does nothing, so the result of a refused read may be passed here as well.
    delete geometry;
}

KaWkbTypes::Type KaGeometryFactory::typeFromOGR(int ogrType)
{
    // GDAL's codes are the WKB codes our type follows.
    return static_cast<KaWkbTypes::Type>(ogrType);
}

namespace
{
bool isFaceSurface(OGRwkbGeometryType type)
{
    // Compares flat codes: callers must remove Z and M from the type first.
    return type == wkbPolyhedralSurface || type == wkbTIN;
}

// The polygons of a surface of faces (a TIN or a polyhedral surface, as
// GDAL reads a MultiPatch's triangle strips and fans), or of a collection
// of such surfaces and polygons (a MultiPatch mixing them): each face one
// polygon. Null for anything else.
std::unique_ptr<OGRGeometry> facesAsPolygons(const OGRGeometry* source)
{
    // forceToMultiPolygon takes ownership of what it is given, so it gets a clone and the source
    // stays untouched.
    const OGRwkbGeometryType type = wkbFlatten(source->getGeometryType());
    if (isFaceSurface(type))
        return std::unique_ptr<OGRGeometry>(OGRGeometryFactory::forceToMultiPolygon(source->clone()));
    if (type != wkbGeometryCollection)
        return nullptr;
    const OGRGeometryCollection* members = source->toGeometryCollection();
    bool faces = false;
    // All members are checked before anything is built. One point or line among them makes the
    // answer null, and so does a collection without any face surface; fromOGR then reads it as an
    // ordinary collection. A TIN of two triangles beside one polygon passes and gives three
    // polygons.
    for (const OGRGeometry* member : *members) {
        const OGRwkbGeometryType memberType = wkbFlatten(member->getGeometryType());
        if (!isFaceSurface(memberType) && memberType != wkbPolygon && memberType != wkbMultiPolygon
            && memberType != wkbTriangle)
            return nullptr;
        faces = faces || isFaceSurface(memberType);
    }
    if (!faces)
        return nullptr;
    auto polygons = std::make_unique<OGRMultiPolygon>();
    for (const OGRGeometry* member : *members) {
        std::unique_ptr<OGRGeometry> forced(OGRGeometryFactory::forceToMultiPolygon(member->clone()));
        // forceToMultiPolygon hands back a geometry of another type when it cannot convert it, so
        // the type is checked before the cast.
        if (!forced || wkbFlatten(forced->getGeometryType()) != wkbMultiPolygon)
            return nullptr;
        // addGeometry stores a copy, because forced and its polygons are freed at the end of each
        // round.
        for (const OGRGeometry* polygon : *forced->toMultiPolygon())
            polygons->addGeometry(polygon);
    }
    polygons->set3D(source->Is3D());
    polygons->setMeasured(source->IsMeasured());
    return polygons;
}
}

KaGeometry* KaGeometryFactory::fromOGR(const OGRGeometry* source)
{
    if (!source)
        return nullptr;
    if (const std::unique_ptr<OGRGeometry> polygons = facesAsPolygons(source)) {
        // Guards the call below against endless recursion: a surface that came back unconverted
        // would be taken for a surface of faces again. A multi-polygon is not, so the second call
        // goes straight on to the reading.
        if (wkbFlatten(polygons->getGeometryType()) != wkbMultiPolygon)
            return nullptr;
        return fromOGR(polygons.get());
    }
    // A curve type holding straight parts only (a multi-curve of lines) is
    // read as its linear type too.
    if (source->hasCurveGeometry(TRUE) || OGR_GT_IsNonLinear(source->getGeometryType()))
        return fromOGRCurves(source);
    // One case per OGR geometry type, each read by a function of its own.
    std::unique_ptr<KaGeometry> result;
    switch (wkbFlatten(source->getGeometryType())) {
    case wkbPoint:
        result.reset(pointFromOGR(source->toPoint()));
        break;
    case wkbLineString:
        result.reset(lineFromOGR(source->toSimpleCurve()));
        break;
    case wkbPolygon:
    case wkbTriangle:
        result.reset(polygonFromOGR(source->toCurvePolygon()));
        break;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        result.reset(collectionFromOGR(source->toGeometryCollection()));
        break;
    default:
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:unsupported geometry type %1")
                                   .arg(QString::fromUtf8(OGRGeometryTypeToName(source->getGeometryType()))));
        return nullptr;
    }
    if (!result)
        return nullptr;
    // Done after the read, because an empty point, a polygon or a collection is built without the
    // flags of the source. For a line this repeats what readCurve set and changes nothing.
    static_cast<KaAbsGeometry*>(result.get())->setDimensions(source->Is3D(), source->IsMeasured());
    return result.release();
}

KaGeometry* KaGeometryFactory::fromOGRCurves(const OGRGeometry* source)
{
    // Has to come before the linearisation, after which an open ring can no longer be told from an
    // empty polygon.
    if (hasOpenCurveRing(source)) {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:a curve ring is not closed"));
        return nullptr;
    }
    std::unique_ptr<OGRGeometry> linear;
    {
        QuietErrors quiet;
        linear.reset(source->getLinearGeometry());
    }
    // GDAL's linear form of an empty curve ("CURVEPOLYGON Z EMPTY") drops its
    // Z and M; the curve's own are kept, as for one with points.
    if (linear) {
        linear->set3D(source->Is3D());
        linear->setMeasured(source->IsMeasured());
    }
    // The result goes back through fromOGR, so a form that still holds curves is turned away here
    // instead of coming round again.
    return linear && !linear->hasCurveGeometry(TRUE) ? fromOGR(linear.get()) : nullptr;
}

KaGeometry* KaGeometryFactory::pointFromOGR(const OGRPoint* p)
{
    // The plain empty point gets its Z and M from fromOGR once this returns.
    if (p->IsEmpty())
        return new KaPoint;
    const bool z = p->Is3D();
    const bool m = p->IsMeasured();
    // A missing z or m is tested as 0, so whatever the source holds in an unused slot cannot cause
    // a refusal.
    const double xyzm[4] = {p->getX(), p->getY(), z ? p->getZ() : 0.0, m ? p->getM() : 0.0};
    if (!allFinite(xyzm, 4))
        return refuseNonFinite();
    return new KaPoint(KaPoint::create(p->getX(), p->getY(), p->getZ(), p->getM(), z, m));
}

// A curve without points passes the finite test and gives an empty line, not null.
KaGeometry* KaGeometryFactory::lineFromOGR(const OGRSimpleCurve* curve)
{
    auto line = std::make_unique<KaLineString>();
    readCurve(curve, line.get());
    if (!hasOnlyFiniteCoordinates(line.get()))
        return refuseNonFinite();
    return line.release();
}

KaGeometry* KaGeometryFactory::polygonFromOGR(const OGRCurvePolygon* ogrPolygon)
{
    auto polygon = std::make_unique<KaPolygon>();
    for (int i = 0; i < ogrPolygon->getNumInteriorRings() + 1; ++i) {
        const OGRCurve* ring = i == 0 ? ogrPolygon->getExteriorRingCurve() : ogrPolygon->getInteriorRingCurve(i - 1);
        // An empty polygon has no exterior ring; skipping it gives a polygon without rings.
        if (!ring)
            continue;
        auto* kaRing = new KaLinearRing;
        // The cast to a simple curve needs rings without compound parts, which holds because
        // fromOGR sends curve geometries through the linearisation first.
        readCurve(ring->toSimpleCurve(), kaRing);
        if (!hasOnlyFiniteCoordinates(kaRing)) {
            // The polygon has not been given this ring yet, so it is freed by hand; the rings
            // added earlier go with the polygon.
            delete kaRing;
            return refuseNonFinite();
        }
        if (i == 0)
            polygon->setExteriorRing(kaRing);
        else
            polygon->addInteriorRing(kaRing);
    }
    return polygon.release();
}

KaGeometry* KaGeometryFactory::collectionFromOGR(const OGRGeometryCollection* ogrCollection)
{
    // The type is flattened, so the collection starts without Z and M and gets them from fromOGR
    // at the end. The cast relies on createGeometry returning a collection class for the four
    // types that fromOGR sends here.
    std::unique_ptr<KaGeometryCollection> collection(
        static_cast<KaGeometryCollection*>(createGeometry(typeFromOGR(wkbFlatten(ogrCollection->getGeometryType())))));
    for (int i = 0; i < ogrCollection->getNumGeometries(); ++i) {
        // Members go through the full fromOGR, so nested collections are handled too. One refused
        // member refuses the whole collection rather than leaving a gap.
        KaGeometry* part = fromOGR(ogrCollection->getGeometryRef(i));
        if (!part || !collection->addGeometry(part))
            return nullptr;
    }
    return collection.release();
}

// Logs and returns null in one step, so that a reader can end with a single return statement.
KaGeometry* KaGeometryFactory::refuseNonFinite()
{
    KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:a coordinate is not a finite number"));
    return nullptr;
}

KaGeometry* KaGeometryFactory::fromWKT(const QString& wkt)
{
    const QByteArray text = wkt.toUtf8();
    QVector<QVector<int>> emptied;
    // The scan is skipped for text without EMPTY, and emptied then stays without entries.
    const QByteArray given =
        text.toUpper().contains("EMPTY") ? withStandInsForMeasuredEmptyMembers(text, emptied) : text;
    const char* cursor = given.constData();
    OGRGeometry* parsed = nullptr;
    OGRErr err;
    {
        QuietErrors quiet;
        // Moves cursor to the first character after the geometry. It points into given, which must
        // therefore stay alive and unchanged until the loop below is done.
        err = OGRGeometryFactory::createFromWkt(&cursor, nullptr, &parsed);
    }
    // Takes ownership at once, so the parsed geometry is freed on all the returns below; fromOGR
    // builds a new object from it.
    std::unique_ptr<OGRGeometry> holder(parsed);
    // Text after the geometry means the input was not one geometry.
    bool trailing = false;
    // Blanks after the geometry are accepted: "POINT (1 2) " passes, while "POINT (1 2) x" is
    // refused.
    for (; err == OGRERR_NONE && *cursor; ++cursor) {
        if (!isspace(static_cast<unsigned char>(*cursor))) {
            trailing = true;
            break;
        }
    }
    if (err != OGRERR_NONE || !parsed || trailing) {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:fromWKT: not a geometry: \"%1\"").arg(shortened(wkt)));
        return nullptr;
    }
    if (text.toUpper().contains("EMPTY")) {
        int next = 0;
        emptyStandIns(parsed, emptied, next);
        next = 0;
        restoreEmptyMembers(parsed, multiWithOneEmptyMember(text), next);
    }
    return fromOGR(parsed);
}

KaGeometry* KaGeometryFactory::fromWKB(const unsigned char* data, int size)
{
    if (!data || size <= 0) {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:fromWKB: no data"));
        return nullptr;
    }
    KaGeometry* read = nullptr;
    // Three outcomes: a finished geometry is returned as it is, a refusal is final and is not
    // tried again with GDAL, and kinds the codec does not handle go on to GDAL.
    switch (KaWkbCodec::read(data, size, &read)) {
    case KaWkbCodec::Read:
        return read;
    case KaWkbCodec::Refused:
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:fromWKB: %1 bytes are not one geometry").arg(size));
        return nullptr;
    case KaWkbCodec::NotHandled:
        break; // curves and other kinds: GDAL reads them
    }
    OGRGeometry* parsed = nullptr;
    size_t consumed = 0;
    OGRErr err;
    {
        QuietErrors quiet;
        err = OGRGeometryFactory::createFromWkb(data, nullptr, &parsed, size_t(size), wkbVariantIso, consumed);
    }
    std::unique_ptr<OGRGeometry> holder(parsed);
    // All bytes must be used up: a geometry that ends after 93 bytes of a buffer of 100 is
    // refused, just as trailing text is in fromWKT.
    if (err != OGRERR_NONE || !parsed || consumed != size_t(size)) {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:fromWKB: %1 bytes are not one geometry").arg(size));
        return nullptr;
    }
    return fromOGR(parsed);
}
