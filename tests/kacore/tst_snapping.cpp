/*
 * Checks how the pointer snaps to map features by building small layers at known places and asking
 * the view's snapping utils what lies near a given map point. Before a test the view and both
 * layers are built afresh, then the test sets a configuration through config() and calls
 * snapToMap, or lets a mouse event do the snapping. The match that comes back is compared by type,
 * layer, point and vertex number. The last test leaves the view's utils aside and holds a
 * locator's indexed search against its full scan.
 */
#include "KaCore.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaPointLocator.h"
#include "KaRenderTestLayers.h"
#include "KaSnapping.h"
#include "KaSpatialReference.h"

#include <QApplication>
#include <QTest>

#include <memory>

using namespace katest;

namespace
{
// Mode and types come in as plain ints so that the data rows can carry them, and are cast here.
// The default reach of 12 pixels matters to the rows below: the one at 13 pixels expects no match
// because of it.
KaSnappingConfig config(int mode, int types, double tolerance = 12.0, int units = KaTolerance::Pixels)
{
    KaSnappingConfig c;
    c.setEnabled(true);
    c.setMode(KaSnappingConfig::SnappingMode(mode));
    c.setTypeFlag(KaSnappingConfig::SnappingTypes(types));
    c.setTolerance(tolerance);
    c.setUnits(KaTolerance::UnitType(units));
    return c;
}

// Refuses one feature id.
class RefuseFid : public KaPointLocator::MatchFilter
{
public:
    explicit RefuseFid(qint64 fid)
        : m_fid(fid)
    {
    }
    // Compares the id alone and not the layer, so RefuseFid(1) turns down the first line and the
    // polygon alike. A refused match must not end the search, as other features may still qualify.
    bool acceptMatch(const KaPointLocator::Match& m) override { return m.featureID() != m_fid; }

private:
    qint64 m_fid;
};

// The bits are also the match types the rows expect back: 1 vertex, 2 segment, 4 area, 16
// midpoint. Together they make 23.
constexpr int kAll = 1 | 2 | 4 | 16;
}

class TestSnapping : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KaMapGraphicsView> view;
    std::unique_ptr<KaVectorLayer> lines;
    std::unique_ptr<KaVectorLayer> areas;

private slots:
    void initTestCase() { KaCore::initialize(); }

    // Qt Test runs this before each test function and each data row, so a changed extent,
    // configuration or edited line does not reach the next one.
    void init()
    {
        view = makeView();
        QVERIFY(view);
        // Line fid 1: (100,100)-(200,100)-(200,200); line fid 2: (100,140)-(100,160).
        lines = memoryLayer("LineString");
        addGeometries(lines.get(), {line({{100, 100}, {200, 100}, {200, 200}}), line({{100, 140}, {100, 160}})});
        // Polygon fid 1: (250,50)-(350,150).
        areas = memoryLayer("Polygon");
        addGeometries(areas.get(), {box(250, 50, 350, 150)});
        view->setLayers({areas.get(), lines.get()});
        // Mode 1 searches this layer alone, which the two "active layer" rows depend on.
        view->setCurrentLayer(lines.get());
    }

    void cleanup()
    {
        // The view goes first because it was handed bare pointers to the two layers.
        view.reset();
        lines.reset();
        areas.reset();
    }

    // A row with type 0 expects no match, and its point, vertex and layer are mere fillers that
    // the test does not read.
    void snapsByPriorityAndDistance_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("type");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("vertex");
        QTest::addColumn<QString>("layer");

        // A vertex beats a nearer segment.
        QTest::newRow("vertex over segment")
            << QPointF(103, 102) << 2 << kAll << 1 << QPointF(100, 100) << 0 << "lines";
        // The midpoint beats the segment at the same distance.
        QTest::newRow("midpoint over segment")
            << QPointF(150, 104) << 2 << kAll << 16 << QPointF(150, 100) << 0 << "lines";
        // The line is 5 away, while the nearest vertex (100,100) is about 30 and the midpoint
        // (150,100) about 21 away, both beyond 12, so the segment is what remains.
        QTest::newRow("segment") << QPointF(130, 105) << 2 << kAll << 2 << QPointF(130, 100) << 0 << "lines";
        // A segment is numbered by its starting vertex: the leg from (200,100) to (200,200) starts
        // at vertex 1.
        QTest::newRow("second segment") << QPointF(205, 130) << 2 << kAll << 2 << QPointF(200, 130) << 1 << "lines";
        // The pointer is inside the polygon and 5 from its left edge, so both kinds qualify and
        // the edge wins. That edge closes the ring and therefore starts at vertex 3.
        QTest::newRow("segment beats area") << QPointF(255, 120) << 2 << kAll << 2 << QPointF(250, 120) << 3 << "areas";
        // The centre is 50 from the edges, so the interior alone matches, and the point comes back
        // where the pointer was.
        QTest::newRow("area") << QPointF(300, 100) << 2 << kAll << 4 << QPointF(300, 100) << 0 << "areas";
        // Nearest within a kind: (100,140) is 6 away, (100,100) 34.
        QTest::newRow("nearest vertex") << QPointF(104, 136) << 2 << 1 << 1 << QPointF(100, 140) << 0 << "lines";
        // A ring's first vertex, not its closing copy.
        QTest::newRow("ring start") << QPointF(252, 52) << 2 << 1 << 1 << QPointF(250, 50) << 0 << "areas";
        // Type flags.
        QTest::newRow("vertices only") << QPointF(130, 105) << 2 << 1 << 0 << QPointF() << 0 << "";
        QTest::newRow("no area flag") << QPointF(300, 100) << 2 << (1 | 2 | 16) << 0 << QPointF() << 0 << "";
        // The nearest midpoint, (150,100), is about 47 away; the vertex and segment close by must
        // not stand in for it.
        QTest::newRow("midpoints only") << QPointF(103, 102) << 2 << 16 << 0 << QPointF() << 0 << "";
        // Out of reach: 13 pixels.
        QTest::newRow("beyond tolerance") << QPointF(113, 100 - 13) << 2 << 1 << 0 << QPointF() << 0 << "";
        // Mode 1: only the current layer (lines).
        QTest::newRow("active layer skips others") << QPointF(300, 100) << 1 << kAll << 0 << QPointF() << 0 << "";
        QTest::newRow("active layer") << QPointF(198, 198) << 1 << kAll << 1 << QPointF(200, 200) << 2 << "lines";
    }

    void snapsByPriorityAndDistance()
    {
        QFETCH(QPointF, pointer);
        QFETCH(int, mode);
        QFETCH(int, types);
        QFETCH(int, type);
        QFETCH(QPointF, point);
        QFETCH(int, vertex);
        QFETCH(QString, layer);
        view->snappingUtils()->setConfig(config(mode, types));
        const KaPointLocator::Match m = view->snappingUtils()->snapToMap(KaPointXY(pointer.x(), pointer.y()));
        // The type is compared before the early return, so a row that expects nothing still fails
        // when something matches.
        QCOMPARE(int(m.type()), type);
        if (!type)
            return;
        QCOMPARE(m.layer(), layer == "lines" ? lines.get() : areas.get());
        QCOMPARE(m.point().x(), point.x());
        QCOMPARE(m.point().y(), point.y());
        QCOMPARE(m.vertexIndex(), vertex);
    }

    void pixelToleranceFollowsTheScale()
    {
        view->snappingUtils()->setConfig(config(2, 1));
        // 10 map units from (200,200): 10 pixels at 1 unit per pixel...
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(210, 200)).isValid());
        // ...20 pixels at 0.5.
        view->setExtent(KaRectangle(100, 100, 300, 250));
        // The extent is 200 units wide on a view of 400 pixels. 12 pixels now reach 6 units, so 10
        // units away misses and 5 still hits.
        QCOMPARE(view->mapUnitsPerPixel(), 0.5);
        QVERIFY(!view->snappingUtils()->snapToMap(KaPointXY(210, 200)).isValid());
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(205, 200)).isValid());
        // Map units ignore the scale.
        view->snappingUtils()->setConfig(config(2, 1, 11, KaTolerance::MapUnits));
        // At this scale 12 pixels would reach just 6 units, so a hit at 10 shows that the 11 was
        // read as map units.
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(210, 200)).isValid());
    }

    void disabledSnapsNothing()
    {
        KaSnappingConfig c = config(2, kAll);
        c.setEnabled(false);
        view->snappingUtils()->setConfig(c);
        // The point lies exactly on a vertex, so nothing but the switch can explain a miss.
        QVERIFY(!view->snappingUtils()->snapToMap(KaPointXY(100, 100)).isValid());
    }

    void filterPassesOnToTheNextCandidate()
    {
        // A reach of 50 takes in both lines: (100,140) is 15 away, (100,100) is 25.
        view->snappingUtils()->setConfig(config(2, 1, 50));
        RefuseFid refuse(2);
        // (100,140) of fid 2 is nearest; refused, (100,100) of fid 1 follows.
        const KaPointLocator::Match m = view->snappingUtils()->snapToMap(KaPointXY(100, 125), &refuse);
        QCOMPARE(m.featureID(), qint64(1));
        QCOMPARE(m.point().y(), 100.0);
    }

    void mouseEventSnapsWithItsFilter()
    {
        view->snappingUtils()->setConfig(config(2, 1));
        // Widget rows count down from the top of a view 300 pixels high, so row 198 is map y 102.
        // The vertex (100,100) is then about 3.6 away.
        QMouseEvent qe(QEvent::MouseMove, QPointF(103, 300 - 102), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        KaMapMouseEvent e(view.get(), &qe);
        e.snapPoint();
        QVERIFY(e.isSnapped());
        QCOMPARE(e.mapPoint().x(), 100.0);
        e.setSnapMatchFilter(new RefuseFid(1));
        e.snapPoint();
        QVERIFY(!e.isSnapped());
        // The second call starts again from the pointer's own position: x is back at 103 and does
        // not stay at the 100 of the first snap.
        QCOMPARE(e.mapPoint().x(), 103.0);
    }

    void layerInAnotherSystem()
    {
        // A geographic layer in the Web Mercator view; compared with the
        // forward projection of the same vertex.
        auto geo = memoryLayer("Point", "EPSG:4326");
        addGeometries(geo.get(), {new KaPoint(0.001, 0.001)});
        view->setLayers({geo.get()});
        view->snappingUtils()->setConfig(config(2, 1));
        const double x = 111.319490793274, y = 111.319490798925; // cs2cs EPSG:4326 EPSG:3857
        // The offset of 3 each way is about 4.2 units, within the 12 pixels at this scale. The
        // match has to be in view coordinates, as the degrees 0.001 would be far outside the 1e-6
        // allowed.
        const KaPointLocator::Match m = view->snappingUtils()->snapToMap(KaPointXY(x + 3, y - 3));
        QVERIFY(m.isValid());
        QCOMPARE(m.layer(), geo.get());
        QVERIFY(qAbs(m.point().x() - x) < 1e-6);
        QVERIFY(qAbs(m.point().y() - y) < 1e-6);
    }

    void movedVertexIsFoundAfterAnEdit()
    {
        view->snappingUtils()->setConfig(config(2, 1));
        QVERIFY(view->snappingUtils()->snapToMap(KaPointXY(200, 200)).isValid());
        QVERIFY(lines->startEditing());
        QVERIFY(lines->moveVertex(KaPoint(180, 250), 1, 2));
        // A locator still holding the old position would match here; the moved vertex is about 54
        // away.
        QVERIFY(!view->snappingUtils()->snapToMap(KaPointXY(200, 200)).isValid());
        KaPointLocator::Match m = view->snappingUtils()->snapToMap(KaPointXY(182, 248));
        QVERIFY(m.isValid());
        QCOMPARE(m.vertexIndex(), 2);
        QCOMPARE(m.point().x(), 180.0);
        QVERIFY(lines->commitChanges(true));
        // Asked again because the commit, too, must leave the locator with the moved vertex.
        m = view->snappingUtils()->snapToMap(KaPointXY(182, 248));
        QVERIFY(m.isValid());
    }

    void indexAgreesWithBruteForce()
    {
        // Random points and lines; the index and the full scan agree.
        auto many = memoryLayer("LineString");
        QList<KaGeometry*> geometries;
        quint32 seed = 7;
        // A small generator with a fixed seed, relying on quint32 wrapping round. It yields 0.00
        // to 399.99 in steps of 0.01, and times 0.75 stays below 300.
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return double(seed % 40000) / 100.0;
        };
        for (int i = 0; i < 500; ++i)
            geometries << line({{next(), next() * 0.75}, {next(), next() * 0.75}, {next(), next() * 0.75}});
        addGeometries(many.get(), geometries);
        KaPointLocator locator(many.get(), view->spatialReference(), KaRectangle());
        for (int i = 0; i < 300; ++i) {
            const KaPointXY p(next(), next() * 0.75);
            const KaPointLocator::Match a = locator.nearestVertex(p, 15);
            const KaPointLocator::Match b = locator.nearestVertexBruteForce(p, 15);
            // Validity is compared first, since a distance means something for a found vertex
            // alone. Distances are compared and not ids, because two vertices may be equally near.
            QCOMPARE(a.isValid(), b.isValid());
            if (a.isValid())
                QCOMPARE(a.distance(), b.distance());
        }
    }
};

QTEST_MAIN(TestSnapping)
#include "tst_snapping.moc"
