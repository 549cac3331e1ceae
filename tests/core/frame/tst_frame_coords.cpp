/*
 * Tests the coordinate functions of KaCoreModule: the offset between WGS-84 and GCJ-02, the
 * conversion between tile levels and map scales, and the transformation of extents between spatial
 * references. The expected values do not come from the module: they are fixed GCJ-02 rows, a
 * closed formula for Web Mercator scales, and the output of PROJ's cs2cs run as a separate
 * process. In the table-driven tests the _data slot fills rows that its partner reads with QFETCH.
 * Where a conversion exists in both directions, the module's own result is fed back to check the
 * round trip.
 */
#include "KaCoreModule.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace
{
// Metres between two nearby WGS-84 positions (equirectangular approximation).
double metresBetween(const QPointF& a, const QPointF& b)
{
    // One degree of latitude comes out as about 111.3 km. A degree of longitude is that length
    // times the cosine of the latitude of a, about 85 km at 40 degrees. The formula treats the
    // ground as flat, so it holds only for points close together.
    const double toRad = 3.141592653589793 / 180.0;
    const double dx = (a.x() - b.x()) * toRad * std::cos(a.y() * toRad) * 6378137.0;
    const double dy = (a.y() - b.y()) * toRad * 6378137.0;
    return std::hypot(dx, dy);
}

// Scale of a level of the usual 256-pixel Web Mercator tiling at 96 dpi,
// as commonly published (within the rounding of the inch).
double webMercatorScale(int level)
{
    // Each level halves the scale, so level 10 gives 591657527.59 / 1024, about 577790.55.
    return 591657527.591555 / std::pow(2.0, level);
}

// EPSG:4326 (lat lon order) to EPSG:3857 by PROJ's own command-line tool.
QPointF projToMercator(double lon, double lat, const QString& folder)
{
    // cs2cs takes its coordinates from the file named as its last argument. Every call overwrites
    // the same file, so calls that share a folder must run one after another.
    QFile input(folder + QStringLiteral("/cs2cs-input.txt"));
    if (!input.open(QIODevice::WriteOnly))
        return QPointF();
    // Latitude is written first because cs2cs keeps the axis order of EPSG:4326. Ten decimals of a
    // degree are about 0.01 mm, far below the tolerance of the comparison.
    input.write(QStringLiteral("%1 %2\n").arg(lat, 0, 'f', 10).arg(lon, 0, 'f', 10).toLatin1());
    // Closing flushes the line to disk before the other process opens the file.
    input.close();
    const QString output = KaTest::runTool(QStringLiteral("cs2cs"),
                                           {QStringLiteral("-f"), QStringLiteral("%.6f"), QStringLiteral("EPSG:4326"),
                                            QStringLiteral("EPSG:3857"), input.fileName()});
    // simplified() turns tabs and the line end into single spaces, so the first two words are
    // easting and northing. Anything after them, such as a height, is ignored.
    const QStringList parts = output.simplified().split(QLatin1Char(' '));
    // A null point is the failure signal that the caller checks with isNull(). A row with a corner
    // at longitude 0, latitude 0 would look the same as a failure, so the table has to avoid it.
    if (parts.size() < 2)
        return QPointF();
    return QPointF(parts.at(0).toDouble(), parts.at(1).toDouble());
}
}

// The spatial references are created inside each test that uses them, and no slot depends on the
// result of another, so a single test or row can be run alone.
class TestFrameCoords : public QObject
{
    Q_OBJECT
private slots:
    void gcj02_data()
    {
        QTest::addColumn<QPointF>("wgs84");
        QTest::addColumn<QPointF>("gcj02");
        // Read only when the two positions differ, so its value has no effect in the rows where
        // nothing moves.
        QTest::addColumn<bool>("shiftedInsideBox");
        // GCJ-02 positions of the published offset algorithm.
        QTest::newRow("Beijing") << QPointF(116.391, 39.907) << QPointF(116.397240959, 39.908401109) << true;
        QTest::newRow("Shanghai") << QPointF(121.4737, 31.2304) << QPointF(121.478223059, 31.228457738) << true;
        QTest::newRow("Guangzhou") << QPointF(113.2644, 23.1291) << QPointF(113.269729592, 23.126423340) << true;
        QTest::newRow("Urumqi") << QPointF(87.6168, 43.8256) << QPointF(87.619649949, 43.826805393) << true;
        QTest::newRow("Harbin") << QPointF(126.6424, 45.756) << QPointF(126.648369704, 45.757951292) << true;
        // The input latitude 55.8271 still gets the offset, but the result at about 55.8287 lies
        // beyond the edge, hence false.
        QTest::newRow("north edge is inside")
            << QPointF(110.0, 55.8271) << QPointF(110.008509211, 55.828697450) << false;
        // Outside the box nothing moves.
        QTest::newRow("Paris") << QPointF(2.35, 48.85) << QPointF(2.35, 48.85) << true;
        QTest::newRow("Tokyo") << QPointF(139.69, 35.69) << QPointF(139.69, 35.69) << true;
        // Only 0.0001 degrees north of the edge row above, and no longer moved. The two rows
        // together pin the limit between 55.8271 and 55.8272.
        QTest::newRow("just north of the box") << QPointF(110.0, 55.8272) << QPointF(110.0, 55.8272) << true;
        QTest::newRow("just west of the box") << QPointF(72.0039, 40.0) << QPointF(72.0039, 40.0) << true;
        QTest::newRow("southern hemisphere") << QPointF(116.0, -30.0) << QPointF(116.0, -30.0) << true;
    }

    void gcj02()
    {
        QFETCH(QPointF, wgs84);
        QFETCH(QPointF, gcj02);
        QFETCH(bool, shiftedInsideBox);
        const KaCoreModule* module = KaCoreModule::Instance();
        const QPointF shifted = module->ConvertWGS84ToGCJ02(wgs84);
        // 1e-8 degrees is about one millimetre on the ground. A failure prints nine decimals, the
        // same form as the table.
        QVERIFY2(std::fabs(shifted.x() - gcj02.x()) < 1e-8 && std::fabs(shifted.y() - gcj02.y()) < 1e-8,
                 qPrintable(QStringLiteral("%1 %2").arg(shifted.x(), 0, 'f', 9).arg(shifted.y(), 0, 'f', 9)));
        QCOMPARE(module->ConvertWGS84ToGCJ02(wgs84.x(), wgs84.y()), shifted);

        const QPointF back = module->ConvertGCJ02ToWGS84(shifted);
        QCOMPARE(module->ConvertGCJ02ToWGS84(shifted.x(), shifted.y()), back);
        // Equal positions in the table mark a point outside the box, which both directions must
        // hand back unchanged.
        if (wgs84 == gcj02) {
            QCOMPARE(back, wgs84);
            QCOMPARE(module->ConvertGCJ02ToWGS84(wgs84), wgs84);
        } else if (!shiftedInsideBox) {
            // The shift left the box, so the inverse passes the point through.
            QCOMPARE(back, shifted);
        } else {
            // A shift of a few hundred metres; the one-step inverse lands within a few metres.
            const double shift = metresBetween(wgs84, shifted);
            // For Beijing the offset is about 533 m east and 156 m north, together about 555 m.
            // The lower bound catches a conversion that moves nothing, the upper one a wrong unit
            // or factor.
            QVERIFY2(shift > 100.0 && shift < 1000.0, qPrintable(QString::number(shift)));
            QVERIFY2(metresBetween(wgs84, back) < 5.0, qPrintable(QString::number(metresBetween(wgs84, back))));
        }
    }

    void levelScales_data()
    {
        QTest::addColumn<int>("level");
        for (int level : {0, 1, 5, 10, 15, 18, 21})
            QTest::newRow(qPrintable(QString::number(level))) << level;
    }

    void levelScales()
    {
        QFETCH(int, level);
        KaCoreModule* module = KaCoreModule::Instance();
        const double scale = module->convertKaMapScale(level);
        // The tolerance is relative, so it is equally strict at every level: about 5900 at level 0
        // but only 0.003 at level 21, where the scale is near 282.
        QVERIFY2(std::fabs(scale / webMercatorScale(level) - 1.0) < 1e-5, qPrintable(QString::number(scale, 'f', 4)));
        // Exactly a level's scale gives that level.
        QCOMPARE(module->convertKaMapLevel(scale), level);
        // Nearest scale wins on either side.
        if (level > 0)
            QCOMPARE(module->convertKaMapLevel(scale * 1.4), level);
        // The neighbouring scales are twice and half this one, so the midpoints lie at 1.5 and
        // 0.75 times the scale. The factors 1.4 and 0.8 stay just inside them. Level 0 has no
        // larger neighbour and level 21 no smaller one, so those sides are left to levelOfScale.
        if (level < 21)
            QCOMPARE(module->convertKaMapLevel(scale * 0.8), level);
    }

    void levelOfScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("level");
        KaCoreModule* module = KaCoreModule::Instance();
        const double s10 = module->convertKaMapScale(10);
        const double s11 = module->convertKaMapScale(11);
        // With s10 near 577790 and s11 near 288895 the midpoint is about 433343. On equal distance
        // the lower level must win, and one unit less, as in the next row, must already give 11.
        QTest::newRow("halfway goes to the lower level") << (s10 + s11) / 2.0 << 10;
        QTest::newRow("just nearer the higher level") << (s10 + s11) / 2.0 - 1.0 << 11;
        QTest::newRow("larger than level 0") << module->convertKaMapScale(0) * 10.0 << 0;
        QTest::newRow("smaller than the last level") << 1.0 << 21;
        QTest::newRow("zero") << 0.0 << 21;
        // Level 16 is about 9028 and level 17 about 4514, with their midpoint near 6771, so 5000
        // belongs to level 17.
        QTest::newRow("street scale 1:5000") << 5000.0 << 17;
        QTest::newRow("closest zoom 1:2256") << 2256.0 << 18;
    }

    void levelOfScale()
    {
        QFETCH(double, scale);
        QFETCH(int, level);
        QCOMPARE(KaCoreModule::Instance()->convertKaMapLevel(scale), level);
    }

    void scaleOfLevelOutsideTheTiling()
    {
        KaCoreModule* module = KaCoreModule::Instance();
        // Levels outside 0 to 21 are clamped to the nearer end instead of being extrapolated.
        QCOMPARE(module->convertKaMapScale(25), module->convertKaMapScale(21));
        QCOMPARE(module->convertKaMapScale(-1), module->convertKaMapScale(0));
        // Runs through all neighbouring pairs, including the levels that levelScales does not
        // sample.
        for (int level = 1; level < 22; ++level)
            QVERIFY(module->convertKaMapScale(level) < module->convertKaMapScale(level - 1));
    }

    void transformExtentAgainstProj_data()
    {
        QTest::addColumn<QRectF>("lonLat"); // left, top = xmin, ymin
        QTest::newRow("Beijing") << QRectF(QPointF(116.0, 39.5), QPointF(117.0, 40.5));
        // The corners have opposite signs on both axes, so a lost or swapped sign shows up.
        QTest::newRow("across the equator") << QRectF(QPointF(-10.0, -5.0), QPointF(10.0, 5.0));
        QTest::newRow("southern") << QRectF(QPointF(150.0, -40.0), QPointF(151.5, -33.0));
    }

    void transformExtentAgainstProj()
    {
        QFETCH(QRectF, lonLat);
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        QVERIFY(wgs84 && mercator);
        const KaRectangle extent(lonLat.left(), lonLat.top(), lonLat.right(), lonLat.bottom());
        const KaRectangle result = KaCoreModule::transformExtent(extent, wgs84.get(), mercator.get());
        QVERIFY(!result.isEmpty());

        const QString folder = KaTest::resetProgramDir();
        // Two opposite corners are enough: in Mercator x depends only on longitude and y only on
        // latitude, and both grow with them.
        const QPointF low = projToMercator(lonLat.left(), lonLat.top(), folder);
        const QPointF high = projToMercator(lonLat.right(), lonLat.bottom(), folder);
        QVERIFY(!low.isNull() && !high.isNull());
        QVERIFY(std::fabs(result.xMin() - low.x()) < 0.01);
        QVERIFY(std::fabs(result.yMin() - low.y()) < 0.01);
        QVERIFY(std::fabs(result.xMax() - high.x()) < 0.01);
        QVERIFY(std::fabs(result.yMax() - high.y()) < 0.01);

        // And back again.
        const KaRectangle back = KaCoreModule::transformExtent(result, mercator.get(), wgs84.get());
        // 1e-6 degrees is about 0.1 m. One value from each of the opposite corners is checked.
        QVERIFY(std::fabs(back.xMin() - lonLat.left()) < 1e-6);
        QVERIFY(std::fabs(back.yMax() - lonLat.bottom()) < 1e-6);
    }

    void transformExtentEdges()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> otherWgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        const KaRectangle extent(116.0, 39.5, 117.0, 40.5);

        // The two references are separate objects with the same code, so this case cannot be
        // recognised by comparing pointers alone.
        const KaRectangle same = KaCoreModule::transformExtent(extent, wgs84.get(), otherWgs84.get());
        QCOMPARE(same.xMin(), extent.xMin());
        QCOMPARE(same.yMin(), extent.yMin());
        QCOMPARE(same.xMax(), extent.xMax());
        QCOMPARE(same.yMax(), extent.yMax());

        // A missing reference on either side and an empty input give an empty extent. The last
        // case has no width, as x runs from 1 to 1, and counts as empty too.
        QVERIFY(KaCoreModule::transformExtent(extent, nullptr, mercator.get()).isEmpty());
        QVERIFY(KaCoreModule::transformExtent(extent, wgs84.get(), nullptr).isEmpty());
        QVERIFY(KaCoreModule::transformExtent(KaRectangle(), wgs84.get(), mercator.get()).isEmpty());
        QVERIFY(KaCoreModule::transformExtent(KaRectangle(1.0, 1.0, 1.0, 2.0), wgs84.get(), mercator.get()).isEmpty());
    }

    // The expected warning has to be registered before the call. Qt Test also fails the test if
    // the message never arrives, so this holds both the empty result and the log line.
    void transformExtentFailureIsEmptyAndWarned()
    {
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        // Latitudes beyond the pole cannot be projected.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[KaCoreModule::transformExtent\\] .+")));
        const KaRectangle result =
            KaCoreModule::transformExtent(KaRectangle(10.0, 95.0, 20.0, 120.0), wgs84.get(), mercator.get());
        QVERIFY(result.isEmpty());
    }
};

// The macro supplies a main() with a QCoreApplication, so no display is needed. The moc file has
// to be included here because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFrameCoords)
#include "tst_frame_coords.moc"
