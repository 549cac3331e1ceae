/*
 * Checks geometry behaviour as a whole: bounding boxes, point text, validity, spatial predicates,
 * collection rules, the factory and coordinate transformation. Most geometries start as WKT, and
 * results are compared as WKT, coordinates or plain answers, so a mismatch is readable in the test
 * log. Slots ending in _data fill a table, and Qt Test runs the slot of the same name once per
 * row. initTestCase runs ahead of them all and initializes the library. No geometry is shared
 * between slots.
 */
#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaGeometryFactory.h"
#include "KaLinearRing.h"
#include "KaMultiLineString.h"
#include "KaMultiPoint.h"
#include "KaMultiPolygon.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"

#include <QTransform>
#include <QTest>

#include <memory>

namespace
{
// Puts the raw pointer from the factory under unique_ptr, so the geometry is freed even when a
// failed check returns from the test early.
std::unique_ptr<KaGeometry> parse(const QString& wkt)
{
    return std::unique_ptr<KaGeometry>(KaGeometryFactory::fromWKT(wkt));
}
} // namespace

class TestGeometryOps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        // Several tests provoke failures on purpose; the high threshold keeps lesser messages out
        // of the test output.
        KaCore::setLoggerLevel(KaLogFatal);
    }

    void rectangles()
    {
        KaRectangle null;
        QVERIFY(null.isNull() && null.isEmpty());
        QVERIFY(null.asWKTPolygon().isEmpty());
        // Zero width and height make a box empty but not null. Only a box that was never given
        // bounds is both, so isEmpty() alone cannot tell the two apart.
        const KaRectangle pointBox(3, 4, 3, 4);
        QVERIFY(!pointBox.isNull() && pointBox.isEmpty());

        KaRectangle box(10, 20, 0, 5); // reversed bounds are swapped
        QCOMPARE(box, KaRectangle(0, 5, 10, 20));
        // The ring starts at the minimum corner, runs counter-clockwise and repeats its first
        // point to close.
        QCOMPARE(box.asWKTPolygon(), QStringLiteral("POLYGON((0 5, 10 5, 10 20, 0 20, 0 5))"));
        // The x bounds are reversed here as well, and the tiny one is printed in exponent form
        // instead of being rounded to 0.
        QCOMPARE(KaRectangle(0.1, 0, 1e-7, 1).asWKTPolygon(),
                 QStringLiteral("POLYGON((1e-07 0, 0.1 0, 0.1 1, 1e-07 1, 1e-07 0))"));
        // A null box is neutral in combine(), on either side: it takes over the other box as it is
        // and adds nothing to one that has bounds. The union must not be stretched towards some
        // default corner.
        KaRectangle combined = null;
        combined.combine(box);
        QCOMPARE(combined, box);
        combined.combine(KaRectangle());
        QCOMPARE(combined, box);
        combined.combine(KaRectangle(-5, -5, -1, -1));
        QCOMPARE(combined, KaRectangle(-5, -5, 10, 20));
        // Sharing the single corner (10, 20) is enough to intersect, and that corner also counts
        // as contained.
        QVERIFY(box.intersects(KaRectangle(10, 20, 11, 21)));
        QVERIFY(!box.intersects(KaRectangle(11, 0, 12, 1)));
        QVERIFY(box.contains(KaPointXY(10, 20)));
        // The distance is added on each side: x 0..10 becomes -1..11 and y 5..20 becomes 4..21.
        QCOMPARE(box.buffered(1), KaRectangle(-1, 4, 11, 21));
        // Scaling keeps the centre (5, 12.5). The width grows from 10 to 20 and the height from 15
        // to 30, which gives x -5..15 and y -2.5..27.5.
        QCOMPARE(box.scaled(2), KaRectangle(-5, -2.5, 15, 27.5));
        QCOMPARE(box.center(), KaPointXY(5, 12.5));

        // QRectF stores position and size, so the far corner is recomputed from them. These values
        // are exact binary fractions, which keeps the round trip free of rounding.
        const QRectF rect(QPointF(1.25, 2.5), QPointF(7.75, 9.125));
        QCOMPARE(KaRectangle(rect).toRectF(), rect);
    }

    void pointTexts()
    {
        QVERIFY(KaPointXY().isEmpty());
        QCOMPARE(KaPointXY(116.391, 39.9).toString(), QStringLiteral("116.391,39.9"));
        // An explicit digit count pads with zeros, whereas the default above drops them.
        QCOMPARE(KaPointXY(116.391, 39.9).toString(4), QStringLiteral("116.3910,39.9000"));
        // With -1 the text keeps as many digits as the double needs: 0.1 + 0.2 is not 0.3 and must
        // not be printed as such.
        QCOMPARE(KaPointXY(0.1 + 0.2, 1).toString(-1), QStringLiteral("0.30000000000000004,1"));
        // The difference is (3, 4), hence a length of 5.
        const KaVector offset = KaPointXY(4, 6) - KaPointXY(1, 2);
        QCOMPARE(offset.length(), 5.0);
        QCOMPARE(KaPointXY(1, 2) + offset, KaPointXY(4, 6));
    }

    // The quick column is the answer expected from isValid(true), which looks at structure only;
    // full is the answer from isValid(false), which also finds faults in how the edges and rings
    // lie.
    void validity_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("full");
        QTest::newRow("square") << "POLYGON ((0 0,1 0,1 1,0 1,0 0))" << true << true;
        // Closed and long enough, so the quick check passes, but two edges cross at (0.5, 0.5).
        QTest::newRow("bow tie") << "POLYGON ((0 0,1 1,1 0,0 1,0 0))" << true << false;
        // Closed, yet it only runs to (1, 0) and back. Three stored vertices are too few for a
        // ring, and the quick check already says so.
        QTest::newRow("ring of three") << "POLYGON ((0 0,1 0,0 0))" << false << false;
        QTest::newRow("empty point") << "POINT EMPTY" << false << false;
        QTest::newRow("line") << "LINESTRING (0 0,1 1)" << true << true;
        // Each ring is sound by itself; only their relation is wrong, as the hole at 5..6 lies
        // outside the shell at 0..1.
        QTest::newRow("hole outside") << "POLYGON ((0 0,1 0,1 1,0 1,0 0),(5 5,6 5,6 6,5 5))" << true << false;
    }
    void validity()
    {
        QFETCH(QString, wkt);
        QFETCH(bool, quick);
        QFETCH(bool, full);
        std::unique_ptr<KaGeometry> g = parse(wkt);
        QVERIFY(g);
        QString reason;
        QCOMPARE(g->isValid(true, &reason), quick);
        // The reason and the result must agree: text is present exactly when the check fails.
        QCOMPARE(reason.isEmpty(), quick);
        QCOMPARE(g->isValid(false, &reason), full);
        QCOMPARE(reason.isEmpty(), full);
    }

    void unclosedRingIsInvalid()
    {
        KaPolygon polygon;
        // Four different corners without a repeat of the first, so the ring is open.
        polygon.setExteriorRing(new KaLinearRing(QVector<KaPointXY>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
        QVERIFY(!polygon.isValid(true));
        // close() appends the first point again. The ring is changed through the polygon after a
        // first isValid() call, so the second call must see the new vertex and not repeat its
        // earlier answer.
        polygon.exteriorRing()->close();
        QVERIFY(polygon.isValid(true));
        QCOMPARE(polygon.asWkt(), QStringLiteral("POLYGON ((0 0,1 0,1 1,0 1,0 0))"));
    }

    void predicates()
    {
        std::unique_ptr<KaGeometry> square = parse(QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0))"));
        const KaPoint inside(5, 5);
        const KaPoint outside(15, 5);
        QVERIFY(square->contains(&inside));
        QVERIFY(inside.within(square.get()));
        QVERIFY(!square->intersects(&outside));
        // The nearest point of the square is (10, 5), so the distance is 15 - 10.
        QCOMPARE(square->distance(&outside), 5.0);
        QCOMPARE(square->centroid().toPointXY(), KaPointXY(5, 5));
        // The exact position is left open; what counts is that the square contains it.
        const KaPoint onSurface = square->pointOnSurface();
        QVERIFY(square->contains(&onSurface));
        // toPoint() takes the first part of a multi-point. A polygon has no such point and gives
        // an empty one.
        QCOMPARE(parse(QStringLiteral("MULTIPOINT ((7 8),(1 2))"))->toPoint().toPointXY(), KaPointXY(7, 8));
        QVERIFY(square->toPoint().isEmpty());
    }

    // Empty parts at any depth never reach the geometry engine (GEOS reads a
    // null pointer on some): each answer is the one for the same shape
    // without them.
    void emptyPartsAreLeftOutOfEngineCalls_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("bare"); // the same without empty parts; empty when nothing is left
        QTest::newRow("multi-line") << "MULTILINESTRING (EMPTY,(0 0,1 1,3 3))"
                                    << "MULTILINESTRING ((0 0,1 1,3 3))";
        QTest::newRow("multi-line, empty last") << "MULTILINESTRING ((0 0,1 1,3 3),EMPTY)"
                                                << "MULTILINESTRING ((0 0,1 1,3 3))";
        QTest::newRow("multi-polygon") << "MULTIPOLYGON (EMPTY,((0 0,4 0,4 4,0 4,0 0)))"
                                       << "MULTIPOLYGON (((0 0,4 0,4 4,0 4,0 0)))";
        QTest::newRow("multi-point") << "MULTIPOINT (EMPTY,(1 1),(3 1))"
                                     << "MULTIPOINT ((1 1),(3 1))";
        // Only the innermost empty line goes away; the containers around it stay in the bare form.
        QTest::newRow("three deep") << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY,(0 0,1 1,3 3))))"
                                    << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING ((0 0,1 1,3 3))))";
        QTest::newRow("mixed with empty collections")
            << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION EMPTY,POINT EMPTY,MULTIPOLYGON (EMPTY,((0 0,4 0,4 4,0 0))),"
               "LINESTRING EMPTY)"
            << "GEOMETRYCOLLECTION (MULTIPOLYGON (((0 0,4 0,4 4,0 0))))";
        QTest::newRow("all empty") << "GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY,EMPTY),POINT EMPTY)"
                                   << "";
        QTest::newRow("all empty, three deep") << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY)))"
                                               << "";
    }
    void emptyPartsAreLeftOutOfEngineCalls()
    {
        QFETCH(QString, wkt);
        QFETCH(QString, bare);
        std::unique_ptr<KaGeometry> shape = parse(wkt);
        QVERIFY(shape);
        // The probe touches what is left in each row that has a bare form, and the square encloses
        // it. The expected answers are therefore true and a distance of 0, which a shape wrongly
        // treated as empty would not give.
        const KaPoint probe(1, 1);
        const std::unique_ptr<KaGeometry> square = parse(QStringLiteral("POLYGON ((-1 -1,5 -1,5 5,-1 5,-1 -1))"));
        // Nothing is left to compare with, so the answers are fixed: empty points, false for the
        // predicates, and not valid.
        if (bare.isEmpty()) {
            QVERIFY(shape->pointOnSurface().isEmpty());
            QVERIFY(shape->centroid().isEmpty());
            QVERIFY(!shape->intersects(&probe));
            QVERIFY(!shape->within(square.get()));
            QVERIFY(!shape->isValid());
            return;
        }
        std::unique_ptr<KaGeometry> expected = parse(bare);
        QVERIFY(expected);
        QCOMPARE(shape->pointOnSurface().toPointXY(), expected->pointOnSurface().toPointXY());
        // Rules out a match above that comes from both points being empty.
        QVERIFY(!shape->pointOnSurface().isEmpty());
        QCOMPARE(shape->centroid().toPointXY(), expected->centroid().toPointXY());
        QCOMPARE(shape->intersects(&probe), expected->intersects(&probe));
        QCOMPARE(shape->within(square.get()), expected->within(square.get()));
        QCOMPARE(square->contains(shape.get()), square->contains(expected.get()));
        QCOMPARE(shape->distance(&probe), expected->distance(&probe));
        // Validity is asked without a crash; an empty part of a line or ring
        // is itself a fault.
        QString reason;
        // The result is ignored on purpose: it may differ from the bare shape, which alone has to
        // be valid.
        shape->isValid(false, &reason);
        QVERIFY(expected->isValid());
    }

    void collectionsRefuseForeignParts()
    {
        KaMultiPoint points;
        QVERIFY(points.addGeometry(new KaPoint(1, 2)));
        QVERIFY(!points.addGeometry(new KaLineString(QVector<KaPointXY>{{0, 0}, {1, 1}})));
        KaMultiLineString lines;
        QVERIFY(!lines.addGeometry(new KaPoint(1, 2)));
        KaMultiPolygon polygons;
        QVERIFY(!polygons.addGeometry(new KaPoint(1, 2)));
        KaGeometryCollection mixed;
        QVERIFY(mixed.addGeometry(new KaPoint(1, 2)));
        QVERIFY(mixed.addGeometry(new KaLineString(QVector<KaPointXY>{{0, 0}, {1, 1}})));
        QCOMPARE(mixed.asWkt(), QStringLiteral("GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))"));
        // Removal shifts the line to index 0. Index 3 is then past the end and is refused without
        // changing the count.
        QVERIFY(mixed.removeGeometry(0));
        QVERIFY(!mixed.removeGeometry(3));
        QCOMPARE(mixed.numGeometries(), 1);
        QVERIFY(KaGeometryCollection::cast(&polygons));
        KaPoint single(1, 1);
        // Passed as its base type, the point is judged by what it really is, and the cast yields
        // null.
        QVERIFY(!KaGeometryCollection::cast(static_cast<KaAbsGeometry*>(&single)));
        // The line refused earlier has left no trace in the collection.
        QCOMPARE(points.asWkt(), QStringLiteral("MULTIPOINT ((1 2))"));
    }

    void factoryTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("wkt");
        QTest::newRow("point") << int(KaWkbTypes::Point) << "POINT EMPTY";
        QTest::newRow("polygon z") << int(KaWkbTypes::PolygonZ) << "POLYGON Z EMPTY";
        // WKT has no separate spelling for 2.5D, so it is written with the same Z as the type
        // above.
        QTest::newRow("multilinestring 25d") << int(KaWkbTypes::MultiLineString25D) << "MULTILINESTRING Z EMPTY";
        QTest::newRow("collection") << int(KaWkbTypes::GeometryCollection) << "GEOMETRYCOLLECTION EMPTY";
        // An empty text stands for no object: the factory returns null for curves, for no geometry
        // and for the unknown type.
        QTest::newRow("curve") << int(KaWkbTypes::CircularString) << "";
        QTest::newRow("no geometry") << int(KaWkbTypes::NoGeometry) << "";
        QTest::newRow("unknown") << int(KaWkbTypes::Unknown) << "";
    }
    void factoryTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, wkt);
        std::unique_ptr<KaGeometry> g(KaGeometryFactory::createGeometry(KaWkbTypes::Type(type)));
        // A null QString equals the empty text from the table, so the rows without an object
        // compare equal.
        QCOMPARE(g ? g->asWkt() : QString(), wkt);
    }

    void transformsAndTags()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaGeometry> line = parse(QStringLiteral("LINESTRING (0 0,116.391 39.907)"));

        // Without a tag, transformTo only tags.
        QVERIFY(line->transformTo(wgs84.get()));
        QVERIFY(line->spatialReference()->isSame(wgs84.get()));
        // Now that the line carries a tag, the same call really converts the coordinates and then
        // replaces the tag.
        QVERIFY(line->transformTo(mercator.get()));
        const KaPoint end = line->vertexAt(KaVertexId(0, 0, 1));
        // x holds the longitude, although EPSG:4326 itself lists latitude first: 116.391 degrees
        // times about 111319.49 metres gives the expected x.
        QVERIFY(qAbs(end.x() - 12956586.852919903) < 1e-6 && qAbs(end.y() - 4852436.961991247) < 1e-6);
        QVERIFY(line->spatialReference()->isSame(mercator.get()));

        // The tag is a copy: it outlives the system it came from and clones carry it.
        {
            KaSpatialReference local;
            local.importFromEPSG(4490);
            line->assignSpatialReference(&local);
        }
        std::unique_ptr<KaGeometry> clone(line->clone());
        QCOMPARE(clone->spatialReference()->authorityCode(), QStringLiteral("4490"));
        line->assignSpatialReference(nullptr);
        QVERIFY(!line->spatialReference());

        // A failing transformation leaves the geometry unchanged.
        std::unique_ptr<KaGeometry> polar = parse(QStringLiteral("LINESTRING (0 0,10 95)"));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        // Latitude 95 is beyond the pole, while the first vertex could be converted. Writing
        // vertex by vertex into the geometry would leave it half changed, and the text below would
        // show it.
        QVERIFY(!polar->transform(ct.get()));
        QCOMPARE(polar->asWkt(), QStringLiteral("LINESTRING (0 0,10 95)"));

        std::unique_ptr<KaGeometry> z = parse(QStringLiteral("POINT ZM (1 2 3 4)"));
        // The scale applies before the shift: x = 1 * 2 + 10 and y = 2 * 2 + 20. The numbers after
        // the matrix are factor and offset for z, then for m: z = 3 * 2 + 1 = 7 and m = 4 * 1 +
        // 0.5 = 4.5.
        z->transform(QTransform::fromTranslate(10, 20).scale(2, 2), 2.0, 1.0, 1.0, 0.5);
        QCOMPARE(z->asWkt(), QStringLiteral("POINT ZM (12 24 7 4.5)"));
    }
};

QTEST_GUILESS_MAIN(TestGeometryOps)
#include "tst_geometry_ops.moc"
