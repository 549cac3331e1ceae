/*
 * Tests coordinate systems and the transformations between them against stored coordinates.
 * Systems are read from EPSG codes or WKT text, compared, cloned and counted; pairs of them then
 * make transformations that carry points, arrays and boxes forwards and, with a flag, backwards.
 * Later tests hold clones and kept transformations against freshly made ones, and the last turns
 * angles written as text into degrees. Most tests build their own systems, but the counts of
 * created and cloned transformations are shared by the whole process, so they are compared with
 * earlier readings.
 */
#include "KaCoordinateTransformation.h"
#include "KaCoordinateUtils.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaKeptTransformations.h"
#include "KaSpatialReference.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QtConcurrentRun>
#include <QTest>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

// Expected coordinates were computed once with PROJ's cs2cs (EPSG:4326 <->
// EPSG:3857, lat/lon order on the geographic side) and are kept here.
class TestSrsTransform : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot ahead of the others, so the library is set up before the first system
    // is read.
    void initTestCase() { KaCore::initialize(); }

    // Refused codes carry expected values as well, because the test also looks at what a failed
    // import leaves behind: unit 0 and empty strings.
    void importFromEpsg_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("geographic");
        QTest::addColumn<int>("mapUnit");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("ellipsoid");
        QTest::newRow("wgs84") << 4326 << true << true << int(KaUnitTypes::DistanceDegrees) << "4326"
                               << "EPSG:7030";
        QTest::newRow("web mercator") << 3857 << true << false << int(KaUnitTypes::DistanceMeters) << "3857"
                                      << "EPSG:7030";
        QTest::newRow("cgcs2000") << 4490 << true << true << int(KaUnitTypes::DistanceDegrees) << "4490"
                                  << "EPSG:1024";
        QTest::newRow("utm 50n") << 32650 << true << false << int(KaUnitTypes::DistanceMeters) << "32650"
                                 << "EPSG:7030";
        // The minus sign must not be dropped, or this would read as Web Mercator.
        QTest::newRow("gcj02 is no code") << -3857 << false << false << 0 << ""
                                          << "";
        QTest::newRow("unknown") << 999999 << false << false << 0 << ""
                                 << "";
    }
    void importFromEpsg()
    {
        QFETCH(int, code);
        QFETCH(bool, ok);
        QFETCH(bool, geographic);
        QFETCH(int, mapUnit);
        QFETCH(QString, authority);
        QFETCH(QString, ellipsoid);

        KaSpatialReference srs;
        QVERIFY(srs.isNull());
        QCOMPARE(srs.importFromEPSG(code), ok);
        QCOMPARE(srs.isNull(), !ok);
        QCOMPARE(srs.isGeographic(), geographic);
        // Holds for the codes listed here. A geocentric system is neither geographic nor projected
        // and would need a column of its own.
        QCOMPARE(srs.isProjected(), ok && !geographic);
        QCOMPARE(int(srs.mapUnit()), mapUnit);
        QCOMPARE(srs.authorityCode(), authority);
        QCOMPARE(srs.ellipsoidAcronym(), ellipsoid);
        if (ok) {
            // The WKT form reads back as the same system.
            KaSpatialReference copy;
            QVERIFY(copy.importFromWkt(srs.exportToWkt()));
            QVERIFY(copy.isSame(&srs));
        }
    }

    // A path names nodes of the WKT tree from the outside in, parted by a bar, and child picks a
    // value of the last node, counted from 0.
    void attributes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("child");
        QTest::addColumn<QString>("value");
        QTest::newRow("utm projection") << 32650 << "PROJECTION" << 0 << "Transverse_Mercator";
        // The AUTHORITY node holds the authority's name as child 0 and the code as child 1. Going
        // through GEOGCS gives the code of the base system, 4326, and not the 32650 of the
        // projected one.
        QTest::newRow("utm geographic code") << 32650 << "GEOGCS|AUTHORITY" << 1 << "4326";
        QTest::newRow("datum") << 4490 << "DATUM" << 0 << "China_2000";
        // A geographic system has no PROJECTION node; asking for it gives an empty string and no
        // failure.
        QTest::newRow("absent") << 4326 << "PROJECTION" << 0 << "";
    }
    void attributes()
    {
        QFETCH(int, code);
        QFETCH(QString, path);
        QFETCH(int, child);
        QFETCH(QString, value);
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(code));
        QCOMPARE(srs->attrValue(path, child), value);
        // 4978 is an earth-centred system, there to show that the check can also answer yes.
        std::unique_ptr<KaSpatialReference> geocentric(KaSpatialReference::fromEPSG(4978));
        QVERIFY(geocentric->isGeocentric());
        QVERIFY(!srs->isGeocentric());
    }

    void sameAndClone()
    {
        std::unique_ptr<KaSpatialReference> a(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> b(KaSpatialReference::fromEPSG(3857));
        QVERIFY(a && b);
        KaSpatialReference null1;
        KaSpatialReference null2;
        // Two unread systems count as the same, but an unread one differs from a real one, and a
        // null pointer is the same as nothing.
        QVERIFY(null1.isSame(&null2));
        QVERIFY(!null1.isSame(a.get()));
        QVERIFY(!a->isSame(b.get()));
        QVERIFY(!a->isSame(nullptr));

        std::unique_ptr<KaSpatialReference> clone(a->clone());
        QVERIFY(clone->isSame(a.get()));
        // The clone starts with a count of its own and does not share the original's.
        QCOMPARE(clone->referenceCount(), 1);
        // Changing the clone leaves the original alone.
        QVERIFY(clone->importFromEPSG(3857));
        QVERIFY(clone->isSame(b.get()));
        // Read after the clone was turned into 3857: if the two shared their definition, this
        // would no longer be 4326.
        QCOMPARE(a->authorityCode(QStringLiteral("GEOGCS")), QStringLiteral("4326"));
        QCOMPARE(b->authorityCode(QStringLiteral("PROJCS")), QStringLiteral("3857"));

        double west = 0, south = 0, east = 0, north = 0;
        QVERIFY(b->areaOfUse(&west, &south, &east, &north));
        QCOMPARE(west, -180.0);
        QCOMPARE(east, 180.0);
        // The area of use is given in degrees although the system is in metres, and its latitudes
        // end near 85.06 on both sides.
        QVERIFY(qAbs(north - 85.06) < 0.01 && qAbs(south + 85.06) < 0.01);

        // Held by a bare pointer because the count decides its life: 1 from the start, 2 after
        // reference(), 1 after the first release. The second release frees it, and the pointer
        // must not be used after that.
        auto* counted = KaSpatialReference::fromEPSG(4326);
        counted->reference();
        QCOMPARE(counted->referenceCount(), 2);
        counted->release();
        QCOMPARE(counted->referenceCount(), 1);
        counted->release(); // deletes
    }

    // A system read from text is the one the text defines, also under the
    // name of a known system whose parameters it does not share, and its own
    // text reads back as it. Places from PROJ's cs2cs.
    void wktKeepsItsOwnParameters_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<double>("lon"); // of 12956000 4853000
        QTest::addColumn<double>("lat");
        // The central meridian is left open as %1, so that one text serves for a shifted system
        // and for the real Web Mercator under the same name.
        const QString pacific = QStringLiteral(
            "PROJCRS[\"WGS 84 / Pseudo-Mercator\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\","
            "ELLIPSOID[\"WGS 84\",6378137,298.257223563,LENGTHUNIT[\"metre\",1]]],PRIMEM[\"Greenwich\",0,"
            "ANGLEUNIT[\"degree\",0.0174532925199433]]],CONVERSION[\"unnamed\",METHOD[\"Popular Visualisation "
            "Pseudo Mercator\",ID[\"EPSG\",1024]],PARAMETER[\"Latitude of natural origin\",0,ANGLEUNIT[\"degree\","
            "0.0174532925199433]],PARAMETER[\"Longitude of natural origin\",%1,ANGLEUNIT[\"degree\","
            "0.0174532925199433]],PARAMETER[\"False easting\",0,LENGTHUNIT[\"metre\",1]],PARAMETER[\"False "
            "northing\",0,LENGTHUNIT[\"metre\",1]]],CS[Cartesian,2],AXIS[\"(E)\",east,ORDER[1],LENGTHUNIT[\"metre\","
            "1]],AXIS[\"(N)\",north,ORDER[2],LENGTHUNIT[\"metre\",1]]]");
        // The same shifted system in the older WKT form with ESRI's names, so both texts must lead
        // to the same place.
        const QString esri = QStringLiteral(
            "PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
            "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
            "0.0174532925199433]],PROJECTION[\"Mercator_Auxiliary_Sphere\"],PARAMETER[\"False_Easting\",0.0],"
            "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",150.0],PARAMETER[\"Standard_Parallel_1\","
            "0.0],PARAMETER[\"Auxiliary_Sphere_Type\",0.0],UNIT[\"Meter\",1.0]]");
        // Counted from Greenwich, 12956000 m is 116.385728211 degrees. From the meridian 150 it is
        // 266.385728211, and less 360 that gives -93.614271789. The latitude does not depend on
        // the meridian, so it is the same in all three rows.
        QTest::newRow("Pacific Web Mercator, WKT2 as GDAL words it")
            << pacific.arg(150) << -93.614271789 << 39.910879705;
        QTest::newRow("Pacific Web Mercator, ESRI") << esri << -93.614271789 << 39.910879705;
        // The counter-check: with the meridian at 0 the name and the parameters agree, and the
        // usual longitude comes out.
        QTest::newRow("Web Mercator itself") << pacific.arg(0) << 116.385728211 << 39.910879705;
    }

    void wktKeepsItsOwnParameters()
    {
        QFETCH(QString, wkt);
        QFETCH(double, lon);
        QFETCH(double, lat);
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        KaSpatialReference read;
        QVERIFY(read.importFromWkt(wkt));
        KaSpatialReference again;
        // Goes through the system's own text once more, where a parameter could get lost on the
        // way out as well as on the way in.
        QVERIFY(again.importFromWkt(read.exportToWkt()));
        QVERIFY(again.isSame(&read));
        // Both are also put to work, because isSame alone would not show that the two share the
        // same wrong meridian.
        for (const KaSpatialReference* srs : {&read, &again}) {
            std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(srs, wgs84.get()));
            QVERIFY(ct);
            const KaPointXY p = ct->transform(12956000, 4853000);
            // The expected places are given to nine decimals, so 1e-8 leaves room for their
            // rounding.
            QVERIFY2(qAbs(p.x() - lon) < 1e-8 && qAbs(p.y() - lat) < 1e-8,
                     qPrintable(QStringLiteral("%1 %2").arg(p.x(), 0, 'f', 9).arg(p.y(), 0, 'f', 9)));
        }
    }

    void transformPoints_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("origin") << 0.0 << 0.0 << 0.0 << 0.0;
        // x is the longitude times the 111319.4908 m of one degree on the equator: 116.391 gives
        // about 12956586.85. y is stretched more and more towards the poles and has no such short
        // check.
        QTest::newRow("beijing") << 116.391 << 39.907 << 12956586.852919903 << 4852436.961991247;
        QTest::newRow("new york") << -73.985656 << 40.748433 << -8236045.551926306 << 4975306.102820314;
        QTest::newRow("sydney") << 151.2153 << -33.8568 << 16833210.196152102 << -4009589.934222665;
        // At this latitude y is as large as x at 180 degrees, which makes the Web Mercator world a
        // square.
        QTest::newRow("north-west corner") << -180.0 << 85.0511287798066 << -20037508.342789244 << 20037508.342789248;
    }
    void transformPoints()
    {
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(double, x);
        QFETCH(double, y);
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        QVERIFY(ct);
        QVERIFY(ct->isValid());

        // Longitude goes in as x and latitude as y, although EPSG:4326 itself puts latitude first.
        // Were the official order followed here, Beijing would end up with its axes swapped.
        const KaPointXY projected = ct->transform(KaPointXY(lon, lat));
        QVERIFY2(qAbs(projected.x() - x) < 1e-6 && qAbs(projected.y() - y) < 1e-6, qPrintable(projected.toString()));
        // The flag runs the same transformation backwards. The tolerance is now in degrees, and
        // 1e-9 of one is about 0.1 mm on the ground.
        const KaPointXY back = ct->transform(KaPointXY(x, y), true);
        QVERIFY2(qAbs(back.x() - lon) < 1e-9 && qAbs(back.y() - lat) < 1e-9, qPrintable(back.toString()));

        // Arrays of one, since this call overwrites its input and reports success by its result.
        double xs[] = {lon};
        double ys[] = {lat};
        QVERIFY(ct->transformInPlace(xs, ys, nullptr, 1));
        QVERIFY(qAbs(xs[0] - x) < 1e-6 && qAbs(ys[0] - y) < 1e-6);
    }

    void transformBoxes_data()
    {
        QTest::addColumn<KaRectangle>("box");
        QTest::addColumn<bool>("inverse");
        QTest::addColumn<KaRectangle>("expected");
        // Web Mercator maps longitude and latitude separately, so the corners
        // give the exact box.
        QTest::newRow("beijing area") << KaRectangle(116, 39, 117, 40) << false
                                      << KaRectangle(12913060.932019735, 4721671.572580108, 13024380.422813008,
                                                     4865942.279503175);
        QTest::newRow("across the equator")
            << KaRectangle(-20, -10, 10.5, 30) << false
            << KaRectangle(-2226389.815865471, -1118889.974857959, 1168854.653329373, 3503549.843504375);
        // x divides by 111319.4908 again: -1000000 m is about -8.98 degrees and 3000000 m about
        // 26.95.
        QTest::newRow("inverse") << KaRectangle(-1000000, -2000000, 3000000, 4000000) << true
                                 << KaRectangle(-8.983152841195, -17.678914238336, 26.949458523586, 33.785230070023);
        // A view reaching past the antimeridian (a zoomed-out map, the
        // Pacific) covers every longitude of its latitudes, not the few
        // degrees between its edges read the wrong way round.
        QTest::newRow("past the antimeridian") << KaRectangle(5.0e6, -5.0e6, 2.4e7, 1.0e7) << true
                                               << KaRectangle(-180, -40.916274470676, 180, 66.446027713141);
        // Both edges lie beyond the world's 20037508, at about 215.6 degrees either way. Wrapped
        // separately they would read as 144.4 and -144.4, with the left edge to the right of the
        // right one.
        QTest::newRow("past both edges") << KaRectangle(-2.4e7, -5.0e6, 2.4e7, 1.0e7) << true
                                         << KaRectangle(-180, -40.916274470676, 180, 66.446027713141);
        // The box is 4.78e7 m wide and the world about 4.01e7, so all longitudes are covered. The
        // edges, at about -114.1 and 315.3 degrees, would wrap to -114.1 and -44.7, a box that
        // looks sound but is far too small.
        QTest::newRow("wider than the world, one edge inside")
            << KaRectangle(-1.27e7, -1.0e7, 3.51e7, 1.0e7) << true
            << KaRectangle(-180, -66.446027713141, 180, 66.446027713141);
    }
    void transformBoxes()
    {
        QFETCH(KaRectangle, box);
        QFETCH(bool, inverse);
        QFETCH(KaRectangle, expected);
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        const KaRectangle result = ct->transformBoundingBox(box, inverse);
        // The tolerance is in the units of the result: degrees on the way back, metres on the way
        // out.
        const double tolerance = inverse ? 1e-9 : 1e-5;
        QVERIFY2(qAbs(result.xMin() - expected.xMin()) < tolerance && qAbs(result.yMin() - expected.yMin()) < tolerance
                     && qAbs(result.xMax() - expected.xMax()) < tolerance
                     && qAbs(result.yMax() - expected.yMax()) < tolerance,
                 qPrintable(result.toString()));
        // A null box has nothing to transform and comes back null, without an exception.
        QVERIFY(ct->transformBoundingBox(KaRectangle()).isNull());
    }

    // A view zoomed far out (keyboard or Control+wheel) asks for a box many
    // worlds wide: GDAL walked it once per world, for seconds or for ever.
    void boxesManyWorldsWideComeBackAtOnce()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        QElapsedTimer clock;
        clock.start();
        // 2e16 m across is about 500 million worlds, so any work done once per world would overrun
        // the two seconds checked next.
        const KaRectangle result = ct->transformBoundingBox(KaRectangle(-1.0e16, -1.0e16, 1.0e16, 1.0e16), true);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.xMin(), -180.0);
        QCOMPARE(result.xMax(), 180.0);
        // Web Mercator has no upper end in y: the latitude comes ever closer to 90 without
        // reaching it, hence the bound and no exact value.
        QVERIFY2(result.yMin() < -89.9 && result.yMax() > 89.9, qPrintable(result.toString()));
        // A single point's box stays a point.
        const KaRectangle point =
            ct->transformBoundingBox(KaRectangle(1113194.9079327357, 557305.25, 1113194.9079327357, 557305.25), true);
        // One degree is 111319.4908 m, so x is 10 degrees. The edges are compared exactly, because
        // a box without width must neither gain any nor be widened to the whole world.
        QVERIFY2(qAbs(point.xMin() - 10.0) < 1e-9 && point.xMin() == point.xMax() && point.yMin() == point.yMax(),
                 qPrintable(point.toString()));
        // Far off to one side: nothing of the world, said as such.
        QVERIFY_EXCEPTION_THROWN(ct->transformBoundingBox(KaRectangle(1.0e15, 0, 1.1e15, 1.0e6), true), KaException);
    }

    void outsideTheDomainThrows()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        // Caught by hand and not with the Qt macro, so that the exception's text can be looked at.
        bool thrown = false;
        try {
            // Latitude 95 lies beyond the pole and has no place in Web Mercator.
            ct->transform(KaPointXY(10.0, 95.0));
        } catch (const KaException& e) {
            thrown = true;
            QVERIFY(!e.message().isEmpty());
            // what() has to hold the message as UTF-8, so that code catching a plain
            // std::exception reads the same text.
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
        QVERIFY(thrown);
        QVERIFY_EXCEPTION_THROWN(ct->transformBoundingBox(KaRectangle(0, 95, 10, 100)), KaException);

        double x[] = {1.0, 10.0};
        double y[] = {1.0, 95.0};
        // The in-place call reports a failure by returning false and does not throw. One bad point
        // is enough: the first here is good, the second has latitude 95.
        QVERIFY(!ct->transformInPlace(x, y, nullptr, 2));
    }

    void sharedSystemsOnSeveralThreads()
    {
        // Const members of one system may run on several threads at once.
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        // The tasks share these two systems and call const members on them. The owners above must
        // live until the last task has finished.
        const KaSpatialReference* a = wgs84.get();
        const KaSpatialReference* b = mercator.get();
        QList<QFuture<bool>> futures;
        for (int t = 0; t < 6; ++t) {
            futures.append(QtConcurrent::run([a, b]() {
                bool ok = true;
                for (int i = 0; i < 50; ++i) {
                    // After the first failure ok stays false and cuts the remaining checks short,
                    // so one wrong answer on one thread is enough to fail its task.
                    ok = ok && !a->isSame(b) && b->isSame(b) && a->authorityCode() == QLatin1String("4326")
                         && !b->exportToWkt().isEmpty() && b->ellipsoidAcronym() == QLatin1String("EPSG:7030");
                    // The transformation is made inside the task, so the systems are shared
                    // between the threads but a transformation is not.
                    std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(a, b));
                    // One degree of longitude on a radius of 6378137 m.
                    ok = ok && ct && qAbs(ct->transform(KaPointXY(1, 1)).x() - 111319.49079327357) < 1e-6;
                }
                return ok;
            }));
        }
        // result() waits for its task, so the loop also holds the test back until the work is
        // done.
        for (QFuture<bool>& future : futures)
            QVERIFY(future.result());
    }

    // A clone transforms every point and box as the transformation it was
    // cloned from, to the bit, both ways (the map keeps clones between draws).
    void clonesTransformAsTheirOriginal_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<KaRectangle>("area");
        // Past 89 degrees and 180 degrees PROJ does the points itself.
        QTest::newRow("degrees to web map") << 4326 << 3857 << KaRectangle(-200, -89.9, 200, 89.9);
        // Reaches past the world's edge at 20037508 on both sides, so points beyond the
        // antimeridian are compared as well.
        QTest::newRow("web map to degrees") << 3857 << 4326 << KaRectangle(-2.1e7, -2.0e7, 2.1e7, 2.0e7);
        // Zone 50 is centred on 117 degrees and is 6 degrees wide; 110 to 124 goes well beyond it
        // on both sides.
        QTest::newRow("degrees to UTM 50N") << 4326 << 32650 << KaRectangle(110, 20, 124, 50);
        // The two systems rest on different datums, so the clone has to carry over the shift
        // between them too.
        QTest::newRow("datum shift") << 4214 << 3857 << KaRectangle(75, 20, 130, 50);
        // Here the source is already in metres on a conic projection, so the path runs through
        // degrees in between.
        QTest::newRow("conic to web map") << 2154 << 3857 << KaRectangle(100000, 6000000, 1200000, 7100000);
    }
    void clonesTransformAsTheirOriginal()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(KaRectangle, area);
        std::unique_ptr<KaSpatialReference> source(KaSpatialReference::fromEPSG(from));
        std::unique_ptr<KaSpatialReference> target(KaSpatialReference::fromEPSG(to));
        std::unique_ptr<KaCoordinateTransformation> original(
            KaCoordinateTransformation::create(source.get(), target.get()));
        QVERIFY(original);
        // Cloned both before and after the original worked out its inverse.
        std::unique_ptr<KaCoordinateTransformation> early(original->clone());
        // The result is dropped; the call is here to make the original work out its way back
        // before the second clone is taken.
        original->transformBoundingBox(KaRectangle(0, 0, 1, 1), true);
        std::unique_ptr<KaCoordinateTransformation> late(original->clone());
        QVERIFY(early && late);
        // A clone belongs to the same pair as its original, so code that goes by the pair's id may
        // use either.
        QCOMPARE(late->pairId(), original->pairId());
        QCOMPARE(late->isValid(), original->isValid());
        const int steps = 40;
        std::vector<double> x, y;
        // Both ends are included, which gives 41 by 41, or 1681 points, with the edges and corners
        // of the area among them.
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; j <= steps; ++j) {
                x.push_back(area.xMin() + (area.xMax() - area.xMin()) * i / steps);
                y.push_back(area.yMin() + (area.yMax() - area.yMin()) * j / steps);
            }
        }
        for (const bool inverse : {false, true}) {
            // One copy for each transformation, because the in-place call overwrites its input.
            std::vector<double> xs[3] = {x, x, x};
            std::vector<double> ys[3] = {y, y, y};
            const KaCoordinateTransformation* each[3] = {original.get(), early.get(), late.get()};
            bool ok[3];
            for (int k = 0; k < 3; ++k) {
                // The original carries all three copies forward, so the three ways back start from
                // identical numbers. Were each clone to make its own, a difference could come from
                // either direction.
                if (inverse) // back from where the points went
                    original->transformInPlace(xs[k].data(), ys[k].data(), nullptr, int(x.size()));
                ok[k] = each[k]->transformInPlace(xs[k].data(), ys[k].data(), nullptr, int(x.size()), inverse);
            }
            for (int k = 1; k < 3; ++k) {
                // Success is compared and not demanded: some points may have no image, and then
                // the clones must fail as well.
                QCOMPARE(ok[k], ok[0]);
                // Compares the bits and not the values, since a failed point may hold a NaN, which
                // is unequal even to itself.
                QVERIFY(std::memcmp(xs[k].data(), xs[0].data(), x.size() * sizeof(double)) == 0);
                QVERIFY(std::memcmp(ys[k].data(), ys[0].data(), y.size() * sizeof(double)) == 0);
            }
            // Cuts a quarter off each side and keeps the middle: -200 to 200 becomes -100 to 100.
            // That stays clear of the outer edges the points above are there to try.
            const KaRectangle box(area.xMin() + area.width() / 4, area.yMin() + area.height() / 4,
                                  area.xMax() - area.width() / 4, area.yMax() - area.height() / 4);
            // For the way back the box is first carried forward, so that it lies in the target's
            // units.
            const KaRectangle in = inverse ? original->transformBoundingBox(box) : box;
            const KaRectangle expected = original->transformBoundingBox(in, inverse);
            for (const KaCoordinateTransformation* clone : {early.get(), late.get()}) {
                const KaRectangle got = clone->transformBoundingBox(in, inverse);
                QVERIFY2(got.xMin() == expected.xMin() && got.yMin() == expected.yMin() && got.xMax() == expected.xMax()
                             && got.yMax() == expected.yMax(),
                         qPrintable(got.toString() + QLatin1String(" / ") + expected.toString()));
            }
        }
    }

    // A kept transformation goes to one holder at a time and back to its
    // pair afterwards; two pairs never share one, nor an identity, also when
    // a system is freed and another takes its place in memory.
    void keptTransformationsArePerPair()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        // Outlives the handle it came from, so it serves just for comparing addresses and must not
        // be followed.
        KaCoordinateTransformation* first = nullptr;
        std::uint64_t pair = 0;
        {
            // The handle gives the transformation back when this block ends, which is what lets
            // the next take find it.
            KaKeptTransformations::Handle held = KaKeptTransformations::take(wgs84.get(), mercator.get());
            QVERIFY(held);
            first = held.get();
            pair = held->pairId();
        }
        // Read after the first take, so the comparisons below count nothing but what happens from
        // here on.
        const int created = KaCoordinateTransformation::createdCount();
        const int cloned = KaCoordinateTransformation::clonedCount();
        {
            // Given back, taken again: nothing set up. A clone of the
            // system is the same definition.
            std::unique_ptr<KaSpatialReference> same(wgs84->clone());
            // The system passed is a clone at another address; the match has to go by what the
            // system is and not by where it lies.
            KaKeptTransformations::Handle again = KaKeptTransformations::take(same.get(), mercator.get());
            QCOMPARE(again.get(), first);
            // A second holder at the same time has its own, of the same pair.
            KaKeptTransformations::Handle second = KaKeptTransformations::take(wgs84.get(), mercator.get());
            QVERIFY(second && second.get() != first);
            QCOMPARE(second->pairId(), pair);
            // The second holder cost exactly one clone, and the check after the block shows that
            // nothing was created from scratch.
            QCOMPARE(KaCoordinateTransformation::clonedCount(), cloned + 1);
            QCOMPARE(second->transform(KaPointXY(116.391, 39.907)), again->transform(KaPointXY(116.391, 39.907)));
        }
        QCOMPARE(KaCoordinateTransformation::createdCount(), created);
        {
            // The opposite direction is a pair of its own, with another id, and is not served by
            // the first pair run backwards.
            KaKeptTransformations::Handle back = KaKeptTransformations::take(mercator.get(), wgs84.get());
            QVERIFY(back && back->pairId() != pair);
            QVERIFY(qAbs(back->transform(KaPointXY(12956586.852919903, 4852436.961991247)).x() - 116.391) < 1e-9);
        }
        // Systems made one after another, each freed before the next, more
        // than the pairs kept: each is its own pair, transformed as it says.
        const int codes[] = {4326, 4214, 32650, 32651, 2154, 4490, 3395, 32633};
        // Starts with the id from above, so that one must not turn up again either.
        std::set<std::uint64_t> pairs{pair};
        for (int round = 0; round < 24; ++round) {
            const int code = codes[round % 8];
            // Freed at the end of the round, after the handle declared below it has been given
            // back. The next system may then land at the same address, and a lookup by address
            // would hand out the wrong transformation.
            std::unique_ptr<KaSpatialReference> layer(KaSpatialReference::fromEPSG(code));
            QVERIFY(layer);
            KaKeptTransformations::Handle kept = KaKeptTransformations::take(layer.get(), mercator.get());
            std::unique_ptr<KaCoordinateTransformation> made(
                KaCoordinateTransformation::create(layer.get(), mercator.get()));
            QVERIFY(kept && made);
            // insert() reports false for an id already seen. A system read anew has to be a new
            // pair even for a code used before: round 0 reads 4326 like the first block, and round
            // 8 reads it again.
            QVERIFY2(pairs.insert(kept->pairId()).second, qPrintable(QString::number(code)));
            QVERIFY(kept->sourceSRS()->isSame(layer.get()));
            // The three geographic codes get degrees, the others metres. 500000 is the easting of
            // a UTM zone's central meridian, so the point lies well inside those zones.
            const KaPointXY p =
                code == 4326 || code == 4214 || code == 4490 ? KaPointXY(117, 40) : KaPointXY(500000, 4400000);
            // Compared with one made directly from the same system, which would expose a kept
            // transformation left over from another.
            QCOMPARE(kept->transform(p), made->transform(p));
        }
    }

    void createRefusesNullSystems()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        KaSpatialReference empty;
        // A system that was never read and a missing pointer are both refused with a null result,
        // on either side of the pair, so callers have to check what they get.
        QVERIFY(!KaCoordinateTransformation::create(wgs84.get(), &empty));
        QVERIFY(!KaCoordinateTransformation::create(nullptr, wgs84.get()));
    }

    void dmsToDec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("presetLongitude");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("isLongitude");
        QTest::newRow("east") << QString::fromUtf8("116°23′28″e") << false << true << 116.0 + 23 / 60.0 + 28 / 3600.0
                              << true;
        // The sign applies to the whole sum: -(73 + 59/60 + 8.4/3600) is about -73.98567.
        QTest::newRow("west is negative")
            << QString::fromUtf8("73°59′8.4″w") << false << true << -(73.0 + 59 / 60.0 + 8.4 / 3600.0) << true;
        // The preset says longitude, but the letter overrules it, so the flag must come back
        // false.
        QTest::newRow("north") << QString::fromUtf8("39°54′25″n") << true << true << 39.0 + 54 / 60.0 + 25 / 3600.0
                               << false;
        QTest::newRow("south is negative")
            << QString::fromUtf8("33°51′24″s") << true << true << -(33.0 + 51 / 60.0 + 24 / 3600.0) << false;
        QTest::newRow("seconds absent") << QString::fromUtf8("30°30′n") << true << true << 30.5 << false;
        // The minutes follow the sign of the degrees: -12 and 30 minutes is -12.5 and not -11.5.
        // Without a letter the flag stays as the caller set it.
        QTest::newRow("no letter keeps preset") << QString::fromUtf8("-12°30′") << true << true << -12.5 << true;
        // 12 + 30/60 + 36/3600 is 12.51; a plain quote and double quote do as well as the
        // typographic marks.
        QTest::newRow("ascii marks") << QString::fromUtf8("12°30'36\"e") << false << true << 12.51 << true;
        // 60 is refused and not carried over to 13 degrees.
        QTest::newRow("minutes 60") << QString::fromUtf8("12°60′e") << false << false << 0.0 << false;
        QTest::newRow("seconds 60") << QString::fromUtf8("12°10′60″e") << false << false << 0.0 << false;
        // Seconds may be left out, but minutes may not.
        QTest::newRow("no minutes mark") << QString::fromUtf8("12°e") << false << false << 0.0 << false;
        QTest::newRow("garbage") << QStringLiteral("abc") << false << false << 0.0 << false;
    }
    void dmsToDec()
    {
        QFETCH(QString, text);
        QFETCH(bool, presetLongitude);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(bool, isLongitude);
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // test.
        bool resultOk = !ok;
        bool longitude = presetLongitude;
        const double result = KaCoordinateUtils::dmsToDec(text, &resultOk, &longitude);
        QCOMPARE(resultOk, ok);
        // After a refusal neither the value nor the longitude flag is looked at, so the fillers in
        // those rows mean nothing.
        if (ok) {
            QVERIFY2(qAbs(result - value) < 1e-12, qPrintable(QString::number(result, 'g', 17)));
            QCOMPARE(longitude, isLongitude);
        }
    }
};

QTEST_GUILESS_MAIN(TestSrsTransform)
#include "tst_srs_transform.moc"
