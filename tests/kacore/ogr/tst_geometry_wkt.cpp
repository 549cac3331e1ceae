/*
 * Checks how geometries travel between WKT text, KaGeometry objects and WKB bytes, and how broken
 * input is refused. Well-formed shapes are read both by our factory and by OGR, and the two
 * results are compared in ISO form. Broken shapes are given to the factory and to an object that
 * already holds content, which must come out unchanged. The reading helpers at the top return null
 * on failure, so a test has to check the result before using it. The logger and its level are
 * process-wide state: the fixture silences them, and LogCapture swaps them while a malformed row
 * runs.
 */
#include "KaCore.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"

#include <QTest>

#include <ogr_api.h>
#include <ogr_geometry.h>

#include <functional>
#include <memory>

namespace
{
// OGR's own reading of a text, the oracle for our output.
std::unique_ptr<OGRGeometry> ogrFromWkt(const QString& wkt)
{
    // The pointer stays null when OGR refuses the text, so the error code can be dropped.
    // roundTrips() relies on that null to fall back to OGR's reading of our bytes.
    OGRGeometry* geometry = nullptr;
    const QByteArray text = wkt.toUtf8();
    OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &geometry);
    return std::unique_ptr<OGRGeometry>(geometry);
}

std::unique_ptr<OGRGeometry> ogrFromWkb(const QByteArray& wkb)
{
    OGRGeometry* geometry = nullptr;
    // The length is passed because the bytes have no terminator; OGR uses it to stop at the end of
    // the array. The null argument means that no spatial reference is attached.
    OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &geometry, size_t(wkb.size()));
    return std::unique_ptr<OGRGeometry>(geometry);
}

QString ogrIsoWkt(const OGRGeometry* geometry)
{
    OGRWktOptions options;
    // The ISO variant spells out the dimensions, as in POINT Z (1 2 3), which is the form asWkt()
    // is expected to write. The older variant would give POINT (1 2 3) for the same point and
    // every Z row would differ.
    options.variant = wkbVariantIso;
    OGRErr err = OGRERR_NONE;
    return QString::fromStdString(geometry->exportToWkt(options, &err));
}

QByteArray ogrIsoWkb(const OGRGeometry* geometry)
{
    // exportToWkb() writes to a bare pointer and can't know how much room there is, so the array
    // must have its full size beforehand.
    QByteArray bytes(int(geometry->WkbSize()), '\0');
    // NDR is little-endian, so each geometry starts with the byte 01. The ISO variant adds 1000
    // for Z and 2000 for M to the type code. Both choices must agree with asWKB(), because the
    // results are compared byte for byte.
    geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(bytes.data()), wkbVariantIso);
    return bytes;
}

std::unique_ptr<KaGeometry> fromBytes(const QByteArray& bytes)
{
    // The factory hands over a raw pointer that the caller owns; wrapping it here frees it on
    // every path, also when a failed check leaves the test early. A refused input shows as an
    // empty pointer.
    return std::unique_ptr<KaGeometry>(
        KaGeometryFactory::fromWKB(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()));
}

// Collects the log lines written while it lives, at every level.
class LogCapture
{
public:
    LogCapture()
    {
        // The lambda holds the address of this object, so a capture has to stay where it was
        // built: a copy or move would leave the logger writing to the first one.
        KaCore::installLogger([this](const QString& text, KaLogLevel) { m_lines << text; });
        // The fixture left the level at fatal, which would hide the very lines the tests look for.
        // Debug lets them through.
        KaCore::setLoggerLevel(KaLogDebug);
    }
    // The body runs before m_lines is destroyed, so no line can reach a dead list. It also runs
    // when a failed check returns early, and it restores the level set in initTestCase(), so one
    // failing row doesn't change the conditions of the next.
    ~LogCapture()
    {
        KaCore::installLogger(KaCore::LoggerFunction());
        KaCore::setLoggerLevel(KaLogFatal);
    }
    // Lines that did not come from our own geometry reader (GDAL's among them).
    QStringList foreignLines() const
    {
        QStringList out;
        for (const QString& line : m_lines) {
            // Only the prefix decides: a line with "[Geometry]" further along in its text still
            // counts as foreign.
            if (!line.startsWith(QLatin1String("[Geometry]")))
                out << line;
        }
        return out;
    }

private:
    QStringList m_lines;
};
} // namespace

// Qt Test finds the private slots through the meta-object and runs initTestCase() once before the
// others. A slot whose name ends in _data is not a test; it fills the table from which the slot of
// the same name without the suffix is run, once for each row. The strings in QFETCH must match the
// column names given there.
class TestGeometryWkt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        // Failures are expected below; keep their log lines out of the output.
        KaCore::setLoggerLevel(KaLogFatal);
    }

    void roundTrips_data()
    {
        // The input is what gets read and wkt is the normalised text expected back, so the two
        // differ where a spelling is accepted but not written. wkbType is the ISO code: the base
        // type plus 1000 for Z, 2000 for M or 3000 for both. A multi-line is 5, so a measured one
        // is 2005 and one with Z and M is 3005.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("wkbType");
        QTest::addColumn<QString>("typeName");

        QTest::newRow("point") << "POINT (1 2)"
                               << "POINT (1 2)" << 1 << "Point";
        QTest::newRow("point z") << "POINT Z (1 2 3)"
                                 << "POINT Z (1 2 3)" << 1001 << "PointZ";
        QTest::newRow("point m") << "POINT M (1 2 4)"
                                 << "POINT M (1 2 4)" << 2001 << "PointM";
        QTest::newRow("point zm") << "POINT ZM (1 2 3 4)"
                                  << "POINT ZM (1 2 3 4)" << 3001 << "PointZM";
        QTest::newRow("point empty") << "POINT EMPTY"
                                     << "POINT EMPTY" << 1 << "Point";
        // An empty shape has no coordinates from which its dimensions could be worked out, so the
        // Z must be kept from the type word: 1001, not 1.
        QTest::newRow("point z empty") << "POINT Z EMPTY"
                                       << "POINT Z EMPTY" << 1001 << "PointZ";
        // The writer has to give the shortest digits that read back to the same double: 0.1 must
        // not become 0.10000000000000001, and the last digits of the long number must not be cut.
        QTest::newRow("shortest exact numbers") << "POINT (0.1 -123456.789012345)"
                                                << "POINT (0.1 -123456.789012345)" << 1 << "Point";
        // Keywords are read in either case and with no space before the parenthesis, but written
        // in capitals with one space.
        QTest::newRow("lower case input") << "point(1 2)"
                                          << "POINT (1 2)" << 1 << "Point";
        QTest::newRow("linestring") << "LINESTRING (0 0,1 1,2 0)"
                                    << "LINESTRING (0 0,1 1,2 0)" << 2 << "LineString";
        QTest::newRow("linestring z") << "LINESTRING Z (0 0 1,1 1 2)"
                                      << "LINESTRING Z (0 0 1,1 1 2)" << 1002 << "LineStringZ";
        QTest::newRow("linestring empty") << "LINESTRING EMPTY"
                                          << "LINESTRING EMPTY" << 2 << "LineString";
        QTest::newRow("polygon with hole") << "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 3,3 3,2 2))"
                                           << "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 3,3 3,2 2))" << 3 << "Polygon";
        QTest::newRow("polygon z") << "POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))"
                                   << "POLYGON Z ((0 0 1,1 0 1,1 1 1,0 0 1))" << 1003 << "PolygonZ";
        QTest::newRow("polygon empty") << "POLYGON EMPTY"
                                       << "POLYGON EMPTY" << 3 << "Polygon";
        QTest::newRow("multipoint") << "MULTIPOINT ((1 2),(3 4))"
                                    << "MULTIPOINT ((1 2),(3 4))" << 4 << "MultiPoint";
        // The older spelling leaves out the parentheses around each point. It is accepted on
        // input, and the output always has them, with no space after the comma.
        QTest::newRow("multipoint old form") << "MULTIPOINT (1 2, 3 4)"
                                             << "MULTIPOINT ((1 2),(3 4))" << 4 << "MultiPoint";
        QTest::newRow("multipoint z") << "MULTIPOINT Z ((1 2 3))"
                                      << "MULTIPOINT Z ((1 2 3))" << 1004 << "MultiPointZ";
        QTest::newRow("multipoint empty") << "MULTIPOINT EMPTY"
                                          << "MULTIPOINT EMPTY" << 4 << "MultiPoint";
        QTest::newRow("multilinestring") << "MULTILINESTRING ((0 0,1 1),(2 2,3 3))"
                                         << "MULTILINESTRING ((0 0,1 1),(2 2,3 3))" << 5 << "MultiLineString";
        QTest::newRow("multilinestring empty") << "MULTILINESTRING EMPTY"
                                               << "MULTILINESTRING EMPTY" << 5 << "MultiLineString";
        QTest::newRow("multipolygon")
            << "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.2 5.1,5.8 5.1,5.8 5.5,5.2 5.1)))"
            << "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.2 5.1,5.8 5.1,5.8 5.5,5.2 5.1)))" << 6
            << "MultiPolygon";
        QTest::newRow("multipolygon z empty") << "MULTIPOLYGON Z EMPTY"
                                              << "MULTIPOLYGON Z EMPTY" << 1006 << "MultiPolygonZ";
        QTest::newRow("collection") << "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))"
                                    << "GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))" << 7
                                    << "GeometryCollection";
        QTest::newRow("collection z") << "GEOMETRYCOLLECTION Z (POINT Z (1 2 3),LINESTRING Z (0 0 0,1 1 1))"
                                      << "GEOMETRYCOLLECTION Z (POINT Z (1 2 3),LINESTRING Z (0 0 0,1 1 1))" << 1007
                                      << "GeometryCollectionZ";
        QTest::newRow("collection empty") << "GEOMETRYCOLLECTION EMPTY"
                                          << "GEOMETRYCOLLECTION EMPTY" << 7 << "GeometryCollection";
        QTest::newRow("linestring m") << "LINESTRING M (0 0 5,1 1 6)"
                                      << "LINESTRING M (0 0 5,1 1 6)" << 2002 << "LineStringM";
        QTest::newRow("linestring zm") << "LINESTRING ZM (0 0 1 5,1 1 2 6)"
                                       << "LINESTRING ZM (0 0 1 5,1 1 2 6)" << 3002 << "LineStringZM";
        QTest::newRow("polygon zm with hole")
            << "POLYGON ZM ((0 0 1 2,4 0 1 2,4 4 1 2,0 0 1 2),(1 1 0 0,2 1 0 0,2 2 0 0,1 1 0 0))"
            << "POLYGON ZM ((0 0 1 2,4 0 1 2,4 4 1 2,0 0 1 2),(1 1 0 0,2 1 0 0,2 2 0 0,1 1 0 0))" << 3003
            << "PolygonZM";
        QTest::newRow("multilinestring m")
            << "MULTILINESTRING M ((0 0 1,1 1 2),(5 5 3,6 6 4))"
            << "MULTILINESTRING M ((0 0 1,1 1 2),(5 5 3,6 6 4))" << 2005 << "MultiLineStringM";
        QTest::newRow("collection of mixed dimensions")
            << "GEOMETRYCOLLECTION (POINT Z (1 2 3),LINESTRING (0 0,1 1))"
            << "GEOMETRYCOLLECTION Z (POINT Z (1 2 3),LINESTRING Z (0 0 0,1 1 0))" << 1007 << "GeometryCollectionZ";
        // Nesting must survive: the inner collection stays a member of its own and is not merged
        // into the outer one.
        QTest::newRow("nested collection")
            << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (1 2)),MULTIPOINT ((3 4),(5 6)))"
            << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (POINT (1 2)),MULTIPOINT ((3 4),(5 6)))" << 7
            << "GeometryCollection";
        QTest::newRow("collection with empty parts")
            << "GEOMETRYCOLLECTION (POINT EMPTY,POLYGON EMPTY,LINESTRING (1 2,3 4))"
            << "GEOMETRYCOLLECTION (POINT EMPTY,POLYGON EMPTY,LINESTRING (1 2,3 4))" << 7 << "GeometryCollection";
        // The M glued to the type word, as GDAL also reads it, counts as a
        // measured multi-line: its line stays whole, its empty neighbour empty.
        QTest::newRow("collection M of a glued multi-line M and an empty one")
            << "GEOMETRYCOLLECTION M (MULTILINESTRINGM ((0 0 5,1 1 5)),MULTILINESTRING M (EMPTY))"
            << "GEOMETRYCOLLECTION M (MULTILINESTRING M ((0 0 5,1 1 5)),MULTILINESTRING M (EMPTY))" << 2007
            << "GeometryCollectionM";
        QTest::newRow("glued multi-line M with an empty member")
            << "MULTILINESTRINGM ((0 0 5,1 1 5),EMPTY)"
            << "MULTILINESTRING M ((0 0 5,1 1 5),EMPTY)" << 2005 << "MultiLineStringM";
        // Two liberties at once: the glued M and the missing inner parentheses. The third number
        // must be taken as M, giving 4 + 2000 = 2004, and not as Z, which would give 1004.
        QTest::newRow("glued multi-point M") << "MULTIPOINTM (1 2 3)"
                                             << "MULTIPOINT M ((1 2 3))" << 2004 << "MultiPointM";
        // Empty curves keep their Z and M in their linear form.
        QTest::newRow("curve polygon z empty") << "CURVEPOLYGON Z EMPTY"
                                               << "POLYGON Z EMPTY" << 1003 << "PolygonZ";
        QTest::newRow("compound curve m empty") << "COMPOUNDCURVE M EMPTY"
                                                << "LINESTRING M EMPTY" << 2002 << "LineStringM";
        QTest::newRow("multi-curve z empty") << "MULTICURVE Z EMPTY"
                                             << "MULTILINESTRING Z EMPTY" << 1005 << "MultiLineStringZ";
        QTest::newRow("multi-surface zm empty") << "MULTISURFACE ZM EMPTY"
                                                << "MULTIPOLYGON ZM EMPTY" << 3006 << "MultiPolygonZM";
        QTest::newRow("circular string zm empty") << "CIRCULARSTRING ZM EMPTY"
                                                  << "LINESTRING ZM EMPTY" << 3002 << "LineStringZM";
        QTest::newRow("polygon z empty") << "POLYGON Z EMPTY"
                                         << "POLYGON Z EMPTY" << 1003 << "PolygonZ";
    }
    void roundTrips()
    {
        QFETCH(QString, input);
        QFETCH(QString, wkt);
        QFETCH(int, wkbType);
        QFETCH(QString, typeName);

        // From here the parsed geometry is the subject, and each later step compares another route
        // (OGR, our bytes, our text, an existing object, a clone) with it or with the expected
        // text.
        std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(input));
        QVERIFY(geometry);
        QCOMPARE(geometry->asWkt(), wkt);
        QCOMPARE(int(geometry->wkbType()), wkbType);
        QCOMPARE(geometry->geometryTypeStr(), typeName);

        // OGR reads the input the same way: its ISO text and bytes match ours.
        // A curve is held in its linear form, as ogr2ogr converts it. OGR's
        // text reader refuses an empty member of a measured multi-line that
        // it writes itself (and its text drops such members): there its
        // reading of our bytes, member by member, is the reference.
        std::unique_ptr<OGRGeometry> oracle = ogrFromWkt(input);
        // Noted before the fallback replaces the pointer, since afterwards nothing would tell
        // which reading the oracle came from.
        const bool textRefused = !oracle;
        if (textRefused)
            oracle = ogrFromWkb(geometry->asWKB());
        QVERIFY(oracle);
        const OGRwkbGeometryType oracleType = oracle->getGeometryType();
        // forceTo() consumes its argument and returns the result, hence release() before and
        // reset() after; keeping ownership here would free the geometry twice. The linear type
        // keeps the dimensions, so an empty CURVEPOLYGON Z becomes an empty POLYGON Z with code
        // 1003. The result can be null, so it is checked again below.
        if (OGR_GT_IsNonLinear(oracleType))
            oracle.reset(OGRGeometryFactory::forceTo(oracle.release(), OGR_GT_GetLinear(oracleType)));
        QVERIFY(oracle);
        if (!textRefused)
            QCOMPARE(ogrIsoWkt(oracle.get()), wkt);
        const QByteArray wkb = geometry->asWKB();
        // Compared as hex so that a mismatch prints readable bytes. In the fallback case the
        // oracle was itself built from our bytes, so there the check shows that OGR reads them and
        // writes the same ones back.
        QCOMPARE(wkb.toHex(), ogrIsoWkb(oracle.get()).toHex());

        // Envelope as OGR computes it; null when empty.
        if (oracle->IsEmpty()) {
            QVERIFY(geometry->envelope().isNull());
            QVERIFY(geometry->isEmpty());
        } else {
            OGREnvelope envelope;
            oracle->getEnvelope(&envelope);
            // OGREnvelope keeps its fields in the order MinX, MaxX, MinY, MaxY, while the
            // rectangle here is given both minima first, so the fields are passed by name and not
            // in their declared order.
            QCOMPARE(geometry->envelope(), KaRectangle(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY));
        }

        // Our bytes and our text read back to the same geometry.
        std::unique_ptr<KaGeometry> fromWkb = fromBytes(wkb);
        QVERIFY(fromWkb);
        QCOMPARE(fromWkb->asWkt(), wkt);
        // So do GDAL's big-endian bytes and, without m, its 2.5-D codes (which
        // write an empty point as 0 0).
        QByteArray xdr(int(oracle->WkbSize()), '\0');
        // Big-endian output starts with 00 and reverses every count, type code and coordinate, in
        // the nested members as well. The expected text stays the same, so the reader has to
        // honour the byte order mark.
        QCOMPARE(oracle->exportToWkb(wkbXDR, reinterpret_cast<unsigned char*>(xdr.data()), wkbVariantIso), OGRERR_NONE);
        QVERIFY(fromBytes(xdr));
        QCOMPARE(fromBytes(xdr)->asWkt(), wkt);
        if (!oracle->IsMeasured() && !wkt.contains(QLatin1String("EMPTY"))) {
            QByteArray old(int(oracle->WkbSize()), '\0');
            // The older variant marks Z with the high bit of the type code and not by adding 1000:
            // a point with Z is 0x80000001 here and 1001 in ISO. Both must give the same POINT Z
            // text.
            QCOMPARE(oracle->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(old.data()), wkbVariantOldOgc),
                     OGRERR_NONE);
            QVERIFY(fromBytes(old));
            QCOMPARE(fromBytes(old)->asWkt(), wkt);
        }
        std::unique_ptr<KaGeometry> again(KaGeometryFactory::fromWKT(geometry->asWkt()));
        QVERIFY(again);
        // Equal bytes are a stricter test than equal text: each double must come back bit for bit
        // from the digits written, and the type and member counts must match too.
        QCOMPARE(again->asWKB(), wkb);

        // An object of the same class takes the content; a clone is equal.
        std::unique_ptr<KaGeometry> target(KaGeometryFactory::createGeometry(KaWkbTypes::Type(wkbType)));
        // The factory makes an empty object from the ISO code alone, so this also checks that each
        // code in the table, with its Z and M part, leads to a class that accepts the row's input.
        QVERIFY(target);
        QVERIFY(target->fromWKT(input));
        QCOMPARE(target->asWkt(), wkt);
        // The object already holds the content read from text, so this read has to replace it and
        // not add to it. A line that was appended to would have twice its vertices and fail the
        // comparison of the clone below.
        QVERIFY(target->fromWKB(reinterpret_cast<const unsigned char*>(wkb.constData()), wkb.size()));
        std::unique_ptr<KaGeometry> clone(target->clone());
        QCOMPARE(clone->asWkt(), wkt);
    }

    // A multi geometry whose members are empty keeps their count through its
    // text and its bytes; OGR's reading of our bytes counts the same. (OGR's
    // own text reader takes "MULTIPOLYGON (EMPTY)" for one without members.)
    void emptyMembersKeepTheirCount_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QList<int>>("members"); // of the geometry and of each part that is a collection
        // In this table one text serves as both input and expected output, as the rows are already
        // in the normalised form. MULTIPOLYGON (EMPTY) has one member and MULTIPOLYGON EMPTY has
        // none; mixing them up would change the count from 1 to 0.
        QTest::newRow("multi-polygon") << "MULTIPOLYGON (EMPTY)" << QList<int>{1};
        QTest::newRow("multi-point") << "MULTIPOINT (EMPTY)" << QList<int>{1};
        QTest::newRow("multi-line") << "MULTILINESTRING (EMPTY)" << QList<int>{1};
        QTest::newRow("multi-polygon z") << "MULTIPOLYGON Z (EMPTY)" << QList<int>{1};
        QTest::newRow("two empty polygons") << "MULTIPOLYGON (EMPTY,EMPTY)" << QList<int>{2};
        QTest::newRow("empty then full") << "MULTIPOLYGON (EMPTY,((0 0,1 0,1 1,0 0)))" << QList<int>{2};
        QTest::newRow("no members") << "MULTIPOLYGON EMPTY" << QList<int>{0};
        // Read in document order: the collection has 4 members, the multi-polygon without members
        // gives 0, the multi-point holding an empty point gives 1, the plain point adds no entry,
        // and the last multi-polygon gives 1.
        QTest::newRow("inside a collection")
            << "GEOMETRYCOLLECTION (MULTIPOLYGON EMPTY,MULTIPOINT (EMPTY),POINT (1 2),MULTIPOLYGON (EMPTY))"
            << QList<int>{4, 0, 1, 1};
        QTest::newRow("deeper")
            << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY)),MULTIPOINT ((1 2)))"
            << QList<int>{2, 1, 1, 1};
    }
    void emptyMembersKeepTheirCount()
    {
        QFETCH(QString, wkt);
        QFETCH(QList<int>, members);
        // Member counts in document order: the geometry, then each collection below it.
        std::function<void(const KaGeometry*, QList<int>&)> count = [&](const KaGeometry* g, QList<int>& out) {
            // The cast gives null for a shape that is not a collection, such as a point, a line or
            // a polygon, so these end the recursion and add no entry. The multi types pass as
            // collections. The lambda is held in a std::function, captured by reference, because
            // it has to call itself.
            const KaGeometryCollection* collection = KaGeometryCollection::cast(g);
            if (!collection)
                return;
            out << collection->numGeometries();
            for (int i = 0; i < collection->numGeometries(); ++i)
                count(collection->geometryN(i), out);
        };
        std::function<void(const OGRGeometry*, QList<int>&)> countOgr = [&](const OGRGeometry* g, QList<int>& out) {
            // wkbFlatten() removes Z and M so that the comparison with the plain collection type
            // holds for every dimension. The test must precede toGeometryCollection(), which is a
            // downcast that requires such a type.
            if (!OGR_GT_IsSubClassOf(wkbFlatten(g->getGeometryType()), wkbGeometryCollection))
                return;
            const OGRGeometryCollection* collection = g->toGeometryCollection();
            out << collection->getNumGeometries();
            for (int i = 0; i < collection->getNumGeometries(); ++i)
                countOgr(collection->getGeometryRef(i), out);
        };
        std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
        QVERIFY(geometry);
        QList<int> read;
        count(geometry.get(), read);
        // The counts are compared besides the text, because a reader and writer that made the same
        // mistake could still agree on the text.
        QCOMPARE(read, members);
        QCOMPARE(geometry->asWkt(), wkt);

        std::unique_ptr<KaGeometry> again(KaGeometryFactory::fromWKT(geometry->asWkt()));
        QVERIFY(again);
        QList<int> reread;
        count(again.get(), reread);
        QCOMPARE(reread, members);

        const QByteArray wkb = geometry->asWKB();
        std::unique_ptr<KaGeometry> fromWkb = fromBytes(wkb);
        QVERIFY(fromWkb);
        QList<int> fromBytesCount;
        count(fromWkb.get(), fromBytesCount);
        QCOMPARE(fromBytesCount, members);
        QCOMPARE(fromWkb->asWkt(), wkt);

        OGRGeometry* oracle = nullptr;
        // Called directly and not through ogrFromWkb(), so that OGR's error code is part of the
        // check: our bytes must be read without complaint.
        QCOMPARE(OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &oracle, size_t(wkb.size())), OGRERR_NONE);
        // From here the holder owns the geometry; the raw pointer stays usable below because the
        // holder outlives it.
        std::unique_ptr<OGRGeometry> holder(oracle);
        QList<int> ogrCount;
        countOgr(oracle, ogrCount);
        QCOMPARE(ogrCount, members);
    }

    // What we write we read back: GDAL's bytes of shapes with empty members
    // (its text reader refuses some of them: measured multi-lines and
    // multi-curves), written as our text and read by our reader, give the
    // same geometry and the same bytes again.
    void writtenTextReadsBack_data()
    {
        // Hex text of ISO bytes, decoded in the test. The first row reads as 01 for little-endian,
        // d5070000 = 2005 (multi-line M), 01000000 = one member, then for that member 01, d2070000
        // = 2002 (line M) and 00000000 = no points.
        QTest::addColumn<QByteArray>("wkb");
        QTest::addColumn<QString>("wkt");
        QTest::newRow("multi-line M, one empty member")
            << QByteArray("01d50700000100000001d207000000000000") << "MULTILINESTRING M (EMPTY)";
        QTest::newRow("multi-line M, a line then an empty one") << QByteArray(
            "01d50700000200000001d2070000020000000000000000000000000000000000f03f00000000000008400000000000"
            "00f03f0000000000000040000000000000104001d207000000000000")
                                                                << "MULTILINESTRING M ((0 1 3,1 2 4),EMPTY)";
        // Empty members on both sides of a full one show that positions are kept, and not just the
        // number of members.
        QTest::newRow("multi-line M, empty members around a line")
            << QByteArray("01d50700000300000001d20700000000000001d2070000020000000000000000000000000000000000f03f0000"
                          "000000000840000000000000f03f0000000000000040000000000000104001d207000000000000")
            << "MULTILINESTRING M (EMPTY,(0 1 3,1 2 4),EMPTY)";
        QTest::newRow("multi-line Z, an empty member then a line") << QByteArray(
            "01ed0300000200000001ea0300000000000001ea030000020000000000000000000000000000000000f03f00000000"
            "00000040000000000000f03f00000000000000400000000000000840")
                                                                   << "MULTILINESTRING Z (EMPTY,(0 1 2,1 2 3))";
        QTest::newRow("multi-line ZM, a line then an empty one")
            << QByteArray("01bd0b00000200000001ba0b0000020000000000000000000000000000000000f03f000000000000004000000000"
                          "00000840000000000000f03f00000000000000400000000000000840000000000000104001ba0b000000000000")
            << "MULTILINESTRING ZM ((0 1 2 3,1 2 3 4),EMPTY)";
        // The outer code db070000 is 2011, a multi-curve M. It is held as a multi-line M, so our
        // own bytes start with 2005 and differ from the input.
        QTest::newRow("multi-curve M, one empty line")
            << QByteArray("01db0700000100000001d207000000000000") << "MULTILINESTRING M (EMPTY)";
        // The first member is d8070000 = 2008, a circular string M with no points. It has to turn
        // into an empty line and keep its place before the full one.
        QTest::newRow("multi-curve M, an empty arc and a line")
            << QByteArray("01db0700000200000001d80700000000000001d2070000020000000000000000000000000000000000f03f0000"
                          "000000000840000000000000f03f00000000000000400000000000001040")
            << "MULTILINESTRING M (EMPTY,(0 1 3,1 2 4))";
        QTest::newRow("multi-curve ZM, one empty line")
            << QByteArray("01c30b00000100000001ba0b000000000000") << "MULTILINESTRING ZM (EMPTY)";
        QTest::newRow("multi-polygon M, one empty member")
            << QByteArray("01d60700000100000001d307000000000000") << "MULTIPOLYGON M (EMPTY)";
        QTest::newRow("multi-polygon ZM, a polygon then an empty one") << QByteArray(
            "01be0b00000200000001bb0b0000010000000400000000000000000000000000000000000000000000000000f03f0000"
            "000000000040000000000000f03f0000000000000000000000000000f03f0000000000000040000000000000f03f0000"
            "00000000f03f000000000000f03f000000000000004000000000000000000000000000000000000000000000f03f0000"
            "00000000004001bb0b000000000000") << "MULTIPOLYGON ZM (((0 0 1 2,1 0 1 2,1 1 1 2,0 0 1 2)),EMPTY)";
        // A point has no count field that could be zero, so an empty one is written with NaN in
        // each ordinate, here x, y and m. The reader must still count it as a member.
        QTest::newRow("multi-point M, one empty member")
            << QByteArray("01d40700000100000001d1070000000000000000f87f000000000000f87f000000000000f87f")
            << "MULTIPOINT M (EMPTY)";
        // The empty line sits two levels down, and a point follows it. If the reader took too many
        // or too few bytes for the empty part, the point would not come out as 1 2 3.
        QTest::newRow("collection M holding a multi-line M with an empty member")
            << QByteArray("01d70700000200000001d50700000100000001d20700000000000001d1070000000000000000f03f000000000000"
                          "00400000000000000840")
            << "GEOMETRYCOLLECTION M (MULTILINESTRING M (EMPTY),POINT M (1 2 3))";
    }
    void writtenTextReadsBack()
    {
        QFETCH(QByteArray, wkb);
        QFETCH(QString, wkt);
        std::unique_ptr<KaGeometry> geometry = fromBytes(QByteArray::fromHex(wkb));
        QVERIFY(geometry);
        QCOMPARE(geometry->asWkt(), wkt);
        std::unique_ptr<KaGeometry> again(KaGeometryFactory::fromWKT(geometry->asWkt()));
        QVERIFY(again);
        QCOMPARE(again->asWkt(), wkt);
        // The second bytes are compared with those of the first geometry, not with the row's
        // input, because a multi-curve comes in under another type code than it goes out.
        QCOMPARE(again->asWKB().toHex(), geometry->asWKB().toHex());
    }

    // The argument is an upper limit on decimals, not a fixed width. With 3, 0.123456 becomes
    // 0.123, 1.5 is not padded to 1.500, and 3.0000001 rounds to 3.000 and is written as 3.
    // Without an argument the digits are kept, so limiting the text must not alter the stored
    // coordinates.
    void precisionLimitsDecimals()
    {
        std::unique_ptr<KaGeometry> geometry(
            KaGeometryFactory::fromWKT(QStringLiteral("LINESTRING (0.123456 1.5, 2 3.0000001)")));
        QCOMPARE(geometry->asWkt(3), QStringLiteral("LINESTRING (0.123 1.5,2 3)"));
        QCOMPARE(geometry->asWkt(), QStringLiteral("LINESTRING (0.123456 1.5,2 3.0000001)"));
    }

    void curvesAreLinearised_data()
    {
        // The expected codes are those of the linear counterparts: 2 for a line, 3 for a polygon
        // and 6 for a multi-polygon.
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("wkbType");
        QTest::newRow("circular string") << "CIRCULARSTRING (0 0,1 1,2 0)" << 2;
        QTest::newRow("compound curve") << "COMPOUNDCURVE ((0 0,1 0),CIRCULARSTRING (1 0,2 1,3 0))" << 2;
        QTest::newRow("curve polygon") << "CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0))" << 3;
        QTest::newRow("multisurface") << "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (0 0,1 1,2 0,1 -1,0 0)))" << 6;
    }
    void curvesAreLinearised()
    {
        QFETCH(QString, input);
        QFETCH(int, wkbType);
        std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(input));
        QVERIFY(geometry);
        QCOMPARE(int(geometry->wkbType()), wkbType);
        // The circular string is given by 3 points, and the compound curve by 4 once the shared 1
        // 0 is counted once. More than 4 therefore shows that their arcs were cut into segments
        // and that the given points were not simply joined up.
        QVERIFY(geometry->nCoordinates() > 4);
        QVERIFY(geometry->isValid());
    }

    void wkbVariantsAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("wkt");
        // An empty point is written with NaN coordinates: read it as empty, not refused.
        QTest::newRow("empty point") << QByteArray::fromHex("0101000000000000000000f87f000000000000f87f")
                                     << "POINT EMPTY";
        // The leading 00 means big-endian, so the type reads 00000001 and the coordinates start
        // with their high bytes: 3ff0... is 1 and 4000... is 2.
        QTest::newRow("big-endian point")
            << QByteArray::fromHex("00000000013ff00000000000004000000000000000") << "POINT (1 2)";
        // Bytes 01000080 in little-endian order are 0x80000001: type 1 with the high bit that
        // marks Z in the older coding.
        QTest::newRow("2.5D point code") << QByteArray::fromHex(
            "0101000080000000000000f03f00000000000000400000000000000840")
                                         << "POINT Z (1 2 3)";
        // Bytes e9030000 are 1001, the ISO code for the same point as in the row above.
        QTest::newRow("ISO point z code")
            << QByteArray::fromHex("01e9030000000000000000f03f00000000000000400000000000000840") << "POINT Z (1 2 3)";
    }
    void wkbVariantsAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, wkt);
        std::unique_ptr<KaGeometry> geometry = fromBytes(bytes);
        QVERIFY(geometry);
        QCOMPARE(geometry->asWkt(), wkt);
    }

    void malformedWktFails_data()
    {
        // Each row breaks one rule of the text, from a missing coordinate or parenthesis to rings
        // that don't close and numbers that aren't finite.
        QTest::addColumn<QString>("input");
        QTest::newRow("empty text") << "";
        QTest::newRow("type only") << "POINT";
        QTest::newRow("one coordinate") << "POINT (1)";
        QTest::newRow("open parenthesis") << "POINT (1 2";
        QTest::newRow("letters") << "POINT (a b)";
        QTest::newRow("unknown type") << "FOO (1 2)";
        // The first point is complete, so a reader that stops at the end of the first geometry
        // would accept it. The whole text has to be used up.
        QTest::newRow("trailing text") << "POINT (1 2) POINT (3 4)";
        QTest::newRow("broken line") << "LINESTRING (0 0,1)";
        QTest::newRow("unclosed polygon text") << "POLYGON ((0 0,1 0,1 1,0 0)";
        QTest::newRow("unbalanced multipolygon") << "MULTIPOLYGON (((0 0,1 0,1 1,0 0))";
        // One good member does not save the collection; the result is null and not a collection
        // with just the point.
        QTest::newRow("nested junk") << "GEOMETRYCOLLECTION (POINT (1 2),FOO)";
        // The ring starts at 5 0 and ends at 0 0. The next two rows repeat the fault in a bare
        // curve polygon and in a ring made of several pieces, which starts at 0 0 and ends at 3
        // -1.
        QTest::newRow("unclosed curve ring") << "MULTISURFACE (CURVEPOLYGON (CIRCULARSTRING (5 0,1 1,2 0,1 -1,0 0)))";
        QTest::newRow("unclosed curve polygon") << "CURVEPOLYGON (CIRCULARSTRING (5 0,1 1,2 0,1 -1,0 0))";
        QTest::newRow("unclosed compound ring")
            << "CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,1 1,2 0),(2 0,3 -1)))";
        QTest::newRow("not a number") << "POINT (nan 1)";
        QTest::newRow("infinite") << "LINESTRING (0 0,inf 1)";
    }
    void malformedWktFails()
    {
        QFETCH(QString, input);
        // Must stand before the reads, since it only sees lines logged during its life.
        LogCapture log;
        QVERIFY(!KaGeometryFactory::fromWKT(input));
        KaPoint point(5, 6);
        QVERIFY(!point.fromWKT(input));
        // A refused text leaves the old coordinates in place, so a caller can try to read into an
        // object without saving its content first.
        QCOMPARE(point.asWkt(), QStringLiteral("POINT (5 6)"));
        // Our own reader may report the failure, but nothing else may, so GDAL has to stay silent
        // for each of these inputs. The message lists the stray lines.
        QVERIFY2(log.foreignLines().isEmpty(), qPrintable(log.foreignLines().join('\n')));
    }

    // The texts here are well formed but belong to another class, and reading into an object never
    // converts. A polygon refuses a multi-polygon even with a single member, and a plain
    // collection refuses a multi-point, although a multi-point passes KaGeometryCollection::cast()
    // elsewhere in these tests.
    void wrongKindIsRefused()
    {
        KaPoint point(5, 6);
        QVERIFY(!point.fromWKT(QStringLiteral("LINESTRING (0 0,1 1)")));
        QCOMPARE(point.asWkt(), QStringLiteral("POINT (5 6)"));
        KaPolygon polygon;
        QVERIFY(!polygon.fromWKT(QStringLiteral("MULTIPOLYGON (((0 0,1 0,1 1,0 0)))")));
        QVERIFY(polygon.isEmpty());
        KaGeometryCollection collection;
        QVERIFY(!collection.fromWKT(QStringLiteral("MULTIPOINT ((1 2))")));
        // The same object that has just refused a text must still accept a fitting one.
        QVERIFY(polygon.fromWKT(QStringLiteral("POLYGON ((0 0,1 0,1 1,0 0))")));
    }

    void malformedWkbFails_data()
    {
        // Rows cover the header, the counts, the coordinates and the nesting. Numbers are
        // little-endian, so a type or count of 1 is written 01000000.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("byte order only") << QByteArray::fromHex("01");
        // The order byte must be 00 or 01; 02 is neither.
        QTest::newRow("bad byte order") << QByteArray::fromHex("020100000000000000000000000000000000000000");
        QTest::newRow("unknown type") << QByteArray::fromHex("016300000000000000000000000000000000000000");
        // A line string claiming 0xFFFFFFFF points in 9 bytes.
        QTest::newRow("huge count") << QByteArray::fromHex("0102000000ffffffff00");
        // The count is 0x7fffffff, the largest signed 32-bit value, with only four bytes after it.
        // A reader has to compare a count with the bytes left before it reserves room or loops.
        QTest::newRow("huge ring count") << QByteArray::fromHex("0103000000ffffff7f00000000");
        // A point takes 1 + 4 + 16 = 21 bytes and this array has 22. Left-over bytes are an error,
        // just as trailing text is.
        QTest::newRow("trailing bytes") << QByteArray::fromHex("0101000000000000000000f03f000000000000004000");
        // Coordinates that are not finite numbers (NaN is 000000000000f87f, infinity 000000000000f07f).
        QTest::newRow("point x NaN") << QByteArray::fromHex("0101000000000000000000f87f0000000000000040");
        QTest::newRow("point y infinite") << QByteArray::fromHex("0101000000000000000000f03f000000000000f07f");
        // Only z is NaN while x and y are 1 and 2, so this is not the all-NaN form that stands for
        // an empty point.
        QTest::newRow("point z NaN") << QByteArray::fromHex(
            "01e9030000000000000000f03f0000000000000040000000000000f87f");
        QTest::newRow("line vertex -infinite") << QByteArray::fromHex(
            "010200000002000000000000000000f03f0000000000000040000000000000f0ff0000000000000040");
        // The first and last vertices are both NaN. NaN never compares equal to itself, so such a
        // ring can't be judged closed by comparing its ends.
        QTest::newRow("ring starting at NaN") << QByteArray::fromHex("01030000000100000004000000"
                                                                     "000000000000f87f000000000000f87f"
                                                                     "000000000000f03f0000000000000000"
                                                                     "000000000000f03f000000000000f03f"
                                                                     "000000000000f87f000000000000f87f");
        // x is NaN but y is 2, so the member is neither empty nor usable, and it makes the whole
        // multi-point fail.
        QTest::newRow("NaN point in a multipoint") << QByteArray::fromHex("010400000001000000"
                                                                          "0101000000000000000000f87f0000000000000040");
        // The outer type is 4 but the member says 2. Member types have to be checked, or a line
        // would end up in a multi-point.
        QTest::newRow("multipoint holding a line")
            << QByteArray::fromHex("010400000001000000"
                                   "010200000001000000000000000000f03f0000000000000040");
        // Two rings are announced; the first has zero points and the data ends where the count of
        // the second should be.
        QTest::newRow("polygon ring count beyond the data") << QByteArray::fromHex("010300000002000000"
                                                                                   "00000000");
        // Type 8 is a circular string, whose middle point has an infinite y. Curves are converted
        // to lines, so this makes sure that the finite check covers them as well.
        QTest::newRow("curve with infinity") << QByteArray::fromHex("010800000003000000"
                                                                    "00000000000000000000000000000000"
                                                                    "000000000000f03f000000000000f07f"
                                                                    "00000000000000400000000000000000");
    }
    void malformedWkbFails()
    {
        QFETCH(QByteArray, bytes);
        LogCapture log;
        QVERIFY(!fromBytes(bytes));
        QVERIFY2(log.foreignLines().isEmpty(), qPrintable(log.foreignLines().join('\n')));
        // The object starts with two vertices that must still be there after the refusal, which
        // shows that a read does not clear or partly fill its target before the bytes have proved
        // good.
        KaLineString line(QVector<KaPointXY>{{0, 0}, {1, 1}});
        QVERIFY(!line.fromWKB(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()));
        QCOMPARE(line.asWkt(), QStringLiteral("LINESTRING (0 0,1 1)"));
    }

    void everyTruncationFails()
    {
        // The shape mixes nested counts, a ring with a hole and a point with Z, so that cuts fall
        // inside headers, counts and coordinates at several depths.
        std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(
            QStringLiteral("GEOMETRYCOLLECTION (MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5.2 5.1,5.8 "
                           "5.1,5.8 5.5,5.2 5.1))),POINT Z (1 2 3))")));
        QVERIFY(geometry);
        const QByteArray wkb = geometry->asWKB();
        // The full bytes must be accepted first; otherwise the loop would pass for a reader that
        // refuses everything.
        QVERIFY(fromBytes(wkb));
        // Tries each proper prefix, from no bytes up to one byte short of the whole. A failure
        // prints the length at which a cut was accepted.
        for (int size = 0; size < wkb.size(); ++size)
            QVERIFY2(!fromBytes(wkb.left(size)), qPrintable(QString::number(size)));
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGeometryWkt)
#include "tst_geometry_wkt.moc"
