/*
 * Checks how single vertices are addressed, walked, searched and edited. A KaVertexId names a
 * vertex by part, ring and position, and the tests turn ids into short text to compare them. Much
 * of the work is done on one shared multi-polygon text, parsed afresh in each test so that edits
 * cannot leak from one to another. The recurring theme is the closed ring, whose first and last
 * stored vertices are the same corner and must stay equal through each edit.
 */
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"

#include <QTest>

#include <cmath>
#include <memory>

namespace
{
// The first part has an exterior ring and a hole of five vertices each, the second a ring of four.
// Flat vertex numbers therefore run 0..4, 5..9 and 10..13; the expected values below depend on
// this layout.
const char* kMultiPolygon =
    "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2)),((20 20,30 20,30 30,20 20)))";

std::unique_ptr<KaGeometry> parse(const QString& wkt)
{
    return std::unique_ptr<KaGeometry>(KaGeometryFactory::fromWKT(wkt));
}

// An invalid id becomes "-", which lets a table column state that no vertex is expected.
QString idText(const KaVertexId& id)
{
    return id.isValid() ? QStringLiteral("%1/%2/%3").arg(id.part).arg(id.ring).arg(id.vertex) : QStringLiteral("-");
}
} // namespace

class TestGeometryVertex : public QObject
{
    Q_OBJECT
private slots:
    void counts()
    {
        std::unique_ptr<KaGeometry> g = parse(QString::fromLatin1(kMultiPolygon));
        // Closing vertices are counted too: 5 + 5 + 4.
        QCOMPARE(g->nCoordinates(), 14);
        QCOMPARE(g->partCount(), 2);
        QCOMPARE(g->ringCount(0), 2);
        QCOMPARE(g->ringCount(1), 1);
        QCOMPARE(g->vertexCount(0, 1), 5);
        QCOMPARE(g->vertexCount(1, 0), 4);
        // There is no part 2; asking for it gives 0.
        QCOMPARE(g->vertexCount(2, 0), 0);

        // Iteration visits every stored vertex in part, ring, vertex order.
        KaVertexId id;
        // A default id starts the walk. Each nextVertex() call moves the id on and fills in the
        // point, until it returns false after the last vertex.
        KaPoint p;
        QStringList visited;
        while (g->nextVertex(id, p))
            visited << idText(id) + QLatin1Char('=') + p.toPointXY().toString();
        QCOMPARE(visited.size(), 14);
        QCOMPARE(visited.first(), QStringLiteral("0/0/0=0,0"));
        // The closing vertex is visited as an entry of its own, equal to the first, before the
        // walk moves on to the hole.
        QCOMPARE(visited.at(4), QStringLiteral("0/0/4=0,0"));
        QCOMPARE(visited.at(5), QStringLiteral("0/1/0=2,2"));
        QCOMPARE(visited.last(), QStringLiteral("1/0/3=20,20"));
    }

    void indexAndId_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::newRow("first") << 0 << "0/0/0";
        QTest::newRow("closing of exterior") << 4 << "0/0/4";
        QTest::newRow("first of hole") << 5 << "0/1/0";
        QTest::newRow("closing of hole") << 9 << "0/1/4";
        QTest::newRow("second part") << 10 << "1/0/0";
        QTest::newRow("last") << 13 << "1/0/3";
        // Fourteen vertices are numbered 0..13, so 14 is the first number without an id.
        QTest::newRow("past the end") << 14 << "-";
        QTest::newRow("negative") << -1 << "-";
    }
    void indexAndId()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        std::unique_ptr<KaGeometry> g = parse(QString::fromLatin1(kMultiPolygon));
        KaVertexId vertex;
        // The id is read only when the lookup succeeds; a failed one is compared as "-".
        const bool found = g->vertexIdFromIndex(index, vertex);
        QCOMPARE(found ? idText(vertex) : QStringLiteral("-"), id);
        // Going back from the id must give the same number, so both directions agree on the order.
        if (found)
            QCOMPARE(g->vertexNumberFromVertexId(vertex), index);
    }

    void adjacency_data()
    {
        QTest::addColumn<QString>("wkt");
        // QTest can hold a column of this type only because KaVertexId is declared to Qt's
        // meta-type system.
        QTest::addColumn<KaVertexId>("vertex");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        const QString polygon = QString::fromLatin1(kMultiPolygon);
        // Vertices 0 and 4 are one corner. The neighbour before it is 3, since 4 would be the same
        // position again.
        QTest::newRow("ring start wraps") << polygon << KaVertexId(0, 0, 0) << "0/0/3"
                                          << "0/0/1";
        // The same corner by its other id has the same neighbours; going on to 0 would be a step
        // of no length.
        QTest::newRow("ring closing wraps") << polygon << KaVertexId(0, 0, 4) << "0/0/3"
                                            << "0/0/1";
        QTest::newRow("ring middle") << polygon << KaVertexId(0, 1, 2) << "0/1/1"
                                     << "0/1/3";
        // No wrap here: the neighbour is reported as the closing vertex 3, not as its twin 0.
        QTest::newRow("before closing") << polygon << KaVertexId(1, 0, 2) << "1/0/1"
                                        << "1/0/3";
        // A line is not closed, so its ends lack a neighbour on one side.
        QTest::newRow("line start") << "LINESTRING (0 0,1 1,2 2)" << KaVertexId(0, 0, 0) << "-"
                                    << "0/0/1";
        QTest::newRow("line end") << "LINESTRING (0 0,1 1,2 2)" << KaVertexId(0, 0, 2) << "0/0/1"
                                  << "-";
        QTest::newRow("point") << "POINT (1 1)" << KaVertexId(0, 0, 0) << "-"
                               << "-";
        // Part 3 does not exist, and both neighbours come back invalid.
        QTest::newRow("unknown id") << polygon << KaVertexId(3, 0, 0) << "-"
                                    << "-";
    }
    void adjacency()
    {
        QFETCH(QString, wkt);
        QFETCH(KaVertexId, vertex);
        QFETCH(QString, previous);
        QFETCH(QString, next);
        std::unique_ptr<KaGeometry> g = parse(wkt);
        KaVertexId p, n;
        g->adjacentVertices(vertex, p, n);
        QCOMPARE(idText(p), previous);
        QCOMPARE(idText(n), next);
    }

    // Each row is one edit on a fresh geometry. The point is unused for deletions, and where ok is
    // false the result repeats the input, because a refused edit must change nothing.
    void edits_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<KaVertexId>("vertex");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("result");
        const QString square = QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0))");
        const QString triangle = QStringLiteral("POLYGON ((0 0,10 0,10 10,0 0))");
        const QString multi = QString::fromLatin1(kMultiPolygon);
        const QString line = QStringLiteral("LINESTRING (0 0,1 1,2 2)");

        // Start and closing vertex move together whichever of the two ids is given; moving just
        // one would open the ring.
        QTest::newRow("move ring start keeps it closed") << square << "move" << KaVertexId(0, 0, 0) << QPointF(-1, -1)
                                                         << true << "POLYGON ((-1 -1,10 0,10 10,0 10,-1 -1))";
        QTest::newRow("move ring closing keeps it closed") << square << "move" << KaVertexId(0, 0, 4) << QPointF(-1, -1)
                                                           << true << "POLYGON ((-1 -1,10 0,10 10,0 10,-1 -1))";
        QTest::newRow("move in hole of second part")
            << multi << "move" << KaVertexId(0, 1, 2) << QPointF(3, 5) << true
            << "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,3 5,4 2,2 2)),((20 20,30 20,30 30,20 20)))";
        // Both copies of (0 0) disappear and the next corner, (10 0), becomes start and closing
        // vertex. Five stored vertices become four.
        QTest::newRow("delete ring start")
            << square << "delete" << KaVertexId(0, 0, 0) << QPointF() << true << "POLYGON ((10 0,10 10,0 10,10 0))";
        QTest::newRow("delete ring closing")
            << square << "delete" << KaVertexId(0, 0, 4) << QPointF() << true << "POLYGON ((10 0,10 10,0 10,10 0))";
        // An inner vertex is simply taken out; the ends of the ring are not touched.
        QTest::newRow("delete in hole")
            << multi << "delete" << KaVertexId(0, 1, 2) << QPointF() << true
            << "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 2,2 2)),((20 20,30 20,30 30,20 20)))";
        // Four stored vertices are a triangle, the smallest ring there is. Deleting one would
        // leave three, which isValid(true) rejects.
        QTest::newRow("ring of four refuses delete")
            << triangle << "delete" << KaVertexId(0, 0, 1) << QPointF() << false << triangle;
        QTest::newRow("second part of four refuses delete")
            << multi << "delete" << KaVertexId(1, 0, 0) << QPointF() << false << multi;
        // The new corner goes between (0 10) and the closing (0 0), so it is stored at position 4
        // and the ring still starts at (0 0). Putting it at position 0 would open the ring.
        QTest::newRow("insert before ring start") << square << "insert" << KaVertexId(0, 0, 0) << QPointF(-1, 5) << true
                                                  << "POLYGON ((0 0,10 0,10 10,0 10,-1 5,0 0))";
        // The new vertex takes the given position and pushes (10 10) from 2 to 3.
        QTest::newRow("insert inside ring") << square << "insert" << KaVertexId(0, 0, 2) << QPointF(11, 5) << true
                                            << "POLYGON ((0 0,10 0,11 5,10 10,0 10,0 0))";
        QTest::newRow("insert in second part")
            << multi << "insert" << KaVertexId(1, 0, 1) << QPointF(25, 19) << true
            << "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2)),((20 20,25 19,30 20,30 30,20 20)))";
        // A position equal to the vertex count appends; the row after it shows that one more is
        // refused.
        QTest::newRow("append to line") << line << "insert" << KaVertexId(0, 0, 3) << QPointF(3, 2) << true
                                        << "LINESTRING (0 0,1 1,2 2,3 2)";
        QTest::newRow("insert past line end")
            << line << "insert" << KaVertexId(0, 0, 4) << QPointF(3, 2) << false << line;
        QTest::newRow("delete line vertex")
            << line << "delete" << KaVertexId(0, 0, 0) << QPointF() << true << "LINESTRING (1 1,2 2)";
        // A line needs two vertices, so neither of the last two can go.
        QTest::newRow("line of two refuses delete")
            << "LINESTRING (0 0,1 1)"
            << "delete" << KaVertexId(0, 0, 1) << QPointF() << false << "LINESTRING (0 0,1 1)";
        QTest::newRow("move point") << "POINT (1 1)"
                                    << "move" << KaVertexId(0, 0, 0) << QPointF(2, 3) << true << "POINT (2 3)";
        // A point always has its one vertex: it can be moved, but not added to or removed.
        QTest::newRow("insert into point refused")
            << "POINT (1 1)"
            << "insert" << KaVertexId(0, 0, 0) << QPointF(2, 3) << false << "POINT (1 1)";
        QTest::newRow("delete point refused") << "POINT (1 1)"
                                              << "delete" << KaVertexId(0, 0, 0) << QPointF() << false << "POINT (1 1)";
        QTest::newRow("unknown ring") << square << "move" << KaVertexId(0, 1, 0) << QPointF(2, 3) << false << square;
        // The square stores vertices 0..4, so 5 names nothing to move.
        QTest::newRow("unknown vertex") << square << "move" << KaVertexId(0, 0, 5) << QPointF(2, 3) << false << square;
        // Each point of a multi-point is a part of its own, so the part number selects it and the
        // vertex number stays 0.
        QTest::newRow("move in multipoint")
            << "MULTIPOINT ((1 1),(2 2))"
            << "move" << KaVertexId(1, 0, 0) << QPointF(5, 5) << true << "MULTIPOINT ((1 1),(5 5))";
    }
    void edits()
    {
        QFETCH(QString, wkt);
        QFETCH(QString, operation);
        QFETCH(KaVertexId, vertex);
        QFETCH(QPointF, point);
        QFETCH(bool, ok);
        QFETCH(QString, result);
        std::unique_ptr<KaGeometry> g = parse(wkt);
        bool done = false;
        if (operation == QLatin1String("move"))
            done = g->moveVertex(vertex, KaPoint(point.x(), point.y()));
        else if (operation == QLatin1String("insert"))
            done = g->insertVertex(vertex, KaPoint(point.x(), point.y()));
        else
            done = g->deleteVertex(vertex);
        QCOMPARE(done, ok);
        // Comparing the whole text also proves that a refused edit left the other vertices alone.
        QCOMPARE(g->asWkt(), result);
        // Holds for the refused rows as well: no edit may leave a ring open or a part too short.
        QVERIFY(g->isValid(true));
    }

    void zValuesSurviveEdits()
    {
        std::unique_ptr<KaGeometry> g = parse(QStringLiteral("LINESTRING Z (0 0 5,1 1 6)"));
        // The new position has no z, and the stored 5 is kept instead of being overwritten with
        // NaN.
        QVERIFY(g->moveVertex(KaVertexId(0, 0, 0), KaPoint(2, 2)));
        QVERIFY(g->insertVertex(KaVertexId(0, 0, 1), KaPoint(3, 3, 9)));
        QCOMPARE(g->asWkt(), QStringLiteral("LINESTRING Z (2 2 5,3 3 9,1 1 6)"));
        // The insertion moved the old end from position 1 to 2, and its z went with it.
        QCOMPARE(g->vertexAt(KaVertexId(0, 0, 2)).z(), 6.0);
        // A missing z is NaN, not 0, so it can be told from a real height of 0.
        QVERIFY(std::isnan(KaPoint(1, 2).z()));
    }

    void closestVertexAndParts()
    {
        std::unique_ptr<KaGeometry> g = parse(QString::fromLatin1(kMultiPolygon));
        KaVertexId id;
        double d = 0;
        QCOMPARE(g->closestVertex(KaPointXY(29, 29), &id, &d), KaPointXY(30, 30));
        QCOMPARE(idText(id), QStringLiteral("1/0/2"));
        // The distance is squared: one unit off in x and in y gives 1 + 1 = 2, not 1.41.
        QCOMPARE(d, 2.0);

        QStringList parts;
        for (const KaAbsGeometry* part : g->geometries())
            parts << part->geometryTypeStr();
        QCOMPARE(parts, QStringList({"Polygon", "Polygon"}));
        KaPoint single(1, 2);
        int count = 0;
        // A geometry that is no collection is its own single part, so callers can loop without
        // asking for the kind first. The pointer comparison shows that it is the object itself and
        // not a copy.
        for (const KaAbsGeometry* part : single.geometries()) {
            QCOMPARE(part, static_cast<const KaAbsGeometry*>(&single));
            ++count;
        }
        QCOMPARE(count, 1);
    }
};

QTEST_GUILESS_MAIN(TestGeometryVertex)
#include "tst_geometry_vertex.moc"
