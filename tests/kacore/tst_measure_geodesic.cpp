/*
 * Checks that KaGeometryCalculator measures lengths, areas and perimeters on the ellipsoid,
 * measures in the plane when no ellipsoid is set, and turns the results into display text. Qt Test
 * runs each function that has a _data partner once per row of that partner. Expected lengths come
 * at run time from an external geod process, one call per segment, so that program has to be
 * installed where QProcess finds it. Expected areas and perimeters are constants in the rows. The
 * ellipsoidal tests give a calculator its source reference system and then its ellipsoid before
 * they measure.
 */
#include "KaCore.h"
#include "KaCoordinateTransformation.h"
#include "KaGeometry.h"
#include "KaGeometryCalculator.h"
#include "KaGeometryFactory.h"
#include "KaSpatialReference.h"

#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>

// Ellipsoidal lengths against PROJ's geod tool, areas against values computed
// once with GeographicLib's Planimeter (WGS 84), and the display texts.
class TestMeasureGeodesic : public QObject
{
    Q_OBJECT
private:
    // Geodesic distance from geod -I; lat/lon order as geod reads it.
    static double geodDistance(double lon1, double lat1, double lon2, double lat2)
    {
        // Sends one line to geod and takes the third field of the answer, the distance in metres
        // after the two azimuths. Returns -1 if the process does not start or the answer has
        // another shape, so callers must check the sign before using the result.
        QProcess geod;
        geod.start(QStringLiteral("geod"), {QStringLiteral("-I"), QStringLiteral("+ellps=WGS84"), QStringLiteral("-f"),
                                            QStringLiteral("%.6f")});
        if (!geod.waitForStarted())
            return -1;
        geod.write(QStringLiteral("%1 %2 %3 %4\n")
                       .arg(lat1, 0, 'f', 10)
                       .arg(lon1, 0, 'f', 10)
                       .arg(lat2, 0, 'f', 10)
                       .arg(lon2, 0, 'f', 10)
                       .toLatin1());
        // The end of input is what makes geod finish; with the channel left open, waitForFinished
        // would run into its timeout.
        geod.closeWriteChannel();
        geod.waitForFinished();
        // simplified() reduces tabs and the final newline so that a good answer splits into
        // exactly three parts. Empty output splits into one empty part and so also ends as -1.
        const QStringList parts =
            QString::fromLatin1(geod.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        return parts.size() == 3 ? parts.at(2).toDouble() : -1;
    }

private slots:
    void initTestCase() { KaCore::initialize(); }

    void lengthMatchesGeod_data()
    {
        QTest::addColumn<QVector<KaPointXY>>("points");
        QTest::newRow("Beijing to Shanghai") << QVector<KaPointXY>{{116.4074, 39.9042}, {121.4737, 31.2304}};
        // The longitudes are 1 degree apart on the ellipsoid but 359 apart as plain numbers.
        QTest::newRow("across the antimeridian") << QVector<KaPointXY>{{179.5, -16.0}, {-179.5, -17.0}};
        QTest::newRow("short hop") << QVector<KaPointXY>{{113.0, 23.0}, {113.00001, 23.00001}};
        QTest::newRow("polyline") << QVector<KaPointXY>{{0, 0}, {10, 0}, {10, 10}, {-20, 60}};
        // Both points lie 0.1 degree from the pole on opposite meridians, so the shortest line
        // crosses the pole.
        QTest::newRow("near the pole") << QVector<KaPointXY>{{0, 89.9}, {180, 89.9}};
    }

    void lengthMatchesGeod()
    {
        QFETCH(QVector<KaPointXY>, points);
        double expected = 0;
        for (int i = 1; i < points.size(); ++i) {
            // geod is asked about two points at a time, so the expected length is a sum over
            // neighbouring pairs: three calls for the four-point polyline.
            const double d = geodDistance(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y());
            // Without this stop the -1 of a failed call would be added to the sum.
            QVERIFY2(d >= 0, "geod did not answer");
            expected += d;
        }
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        KaGeometryCalculator calc;
        calc.setSourceSRS(wgs84.get());
        QVERIFY(calc.setEllipsoid(wgs84->ellipsoidAcronym()));
        QVERIFY(calc.isEllipsoidal());
        QVERIFY2(std::fabs(calc.measureLength(points) - expected) < 0.001,
                 qPrintable(QString::number(calc.measureLength(points), 'f', 6) + " vs "
                            + QString::number(expected, 'f', 6)));

        // The same line given in Web Mercator measures the same on the ellipsoid.
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(
            KaCoordinateTransformation::create(wgs84.get(), mercator.get(), KaCoordinateTransformOptions()));
        QVERIFY(ct);
        QVector<KaPointXY> projected;
        bool inDomain = true;
        for (const KaPointXY& p : points) {
            // A point beyond 85 degrees is left out of the projected list, which then no longer
            // describes the same line, so the flag drops the whole Mercator comparison. Only the
            // row at latitude 89.9 takes this branch.
            if (std::fabs(p.y()) > 85)
                inDomain = false;
            else
                projected << ct->transform(p);
        }
        if (inDomain) {
            // Mercator stretches lengths by about 1/cos(latitude), roughly twofold at 60 degrees,
            // so a plane length of the projected points would miss the limit by far.
            KaGeometryCalculator fromMercator;
            fromMercator.setSourceSRS(mercator.get());
            QVERIFY(fromMercator.setEllipsoid(QStringLiteral("WGS84")));
            QVERIFY(std::fabs(fromMercator.measureLength(projected) - expected) < 0.001);
        }
    }

    void areaMatchesPlanimeter_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<double>("area");
        QTest::addColumn<double>("perimeter");
        QTest::newRow("one degree square at the equator")
            << "POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))" << 12308778361.5 << 443770.917248;
        QTest::newRow("quadrilateral in China")
            << "POLYGON ((110 30, 111 30, 111.5 31, 110.1 31.2, 110 30))" << 14360536264.7 << 486065.185474;
        QTest::newRow("reversed ring gives the same area")
            << "POLYGON ((110 30, 110.1 31.2, 111.5 31, 111 30, 110 30))" << 14360536264.7 << 486065.185474;
        // The hole reduces the area but its ring adds to the perimeter: 379266734.0 - 94816737.4 =
        // 284449996.6 m² and 78571.336480 + 39285.690490 = 117857.026970 m.
        QTest::newRow("polygon with a hole")
            << "POLYGON ((116.3 39.9, 116.5 39.9, 116.5 40.1, 116.3 40.1, 116.3 39.9), (116.35 39.95, 116.45 39.95, "
               "116.45 40.05, 116.35 40.05, 116.35 39.95))"
            << 379266734.0 - 94816737.4 << 78571.336480 + 39285.690490;
        QTest::newRow("multipolygon sums its parts")
            << "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 1, 0 0)), ((110 30, 111 30, 111.5 31, 110.1 31.2, 110 30)))"
            << 12308778361.5 + 14360536264.7 << 443770.917248 + 486065.185474;
    }

    void areaMatchesPlanimeter()
    {
        QFETCH(QString, wkt);
        QFETCH(double, area);
        QFETCH(double, perimeter);
        std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(wkt));
        QVERIFY(g);
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        KaGeometryCalculator calc;
        calc.setSourceSRS(wgs84.get());
        QVERIFY(calc.setEllipsoid(QStringLiteral("EPSG:7030")));
        // The reference values carry one decimal: within 1 m² of them.
        QVERIFY2(std::fabs(calc.measureArea(g.get()) - area) <= 1.0,
                 qPrintable(QString::number(calc.measureArea(g.get()), 'f', 2)));
        QVERIFY2(std::fabs(calc.measurePerimeter(g.get()) - perimeter) < 0.001,
                 qPrintable(QString::number(calc.measurePerimeter(g.get()), 'f', 6)));
        // A polygon has a perimeter but no length. QCOMPARE judges doubles by relative difference,
        // so against 0.0 only zero itself passes.
        QCOMPARE(calc.measureLength(g.get()), 0.0);
    }

    void planarWithoutEllipsoid()
    {
        KaGeometryCalculator calc;
        QVERIFY(!calc.isEllipsoidal());
        QCOMPARE(calc.measureLength(QVector<KaPointXY>{{0, 0}, {3, 4}}), 5.0);
        // The ring is left open and the edge back to the first point is implied: 4 * 3 / 2 = 6.
        // The two points of the next check enclose nothing.
        QCOMPARE(calc.measureArea(QVector<KaPointXY>{{0, 0}, {4, 0}, {4, 3}}), 6.0);
        QCOMPARE(calc.measureArea(QVector<KaPointXY>{{0, 0}, {4, 0}}), 0.0);
        // An unknown code and a parameter list without numbers are refused with false, whereas
        // NONE below is accepted and returns the calculator to plane measuring.
        QVERIFY(!calc.setEllipsoid(QStringLiteral("EPSG:999999")));
        QVERIFY(!calc.setEllipsoid(QStringLiteral("PARAM:x:1")));
        QVERIFY(calc.setEllipsoid(QStringLiteral("PARAM:6378137:298.257223563")));
        QCOMPARE(calc.ellipsoid(), QStringLiteral("PARAM:6378137:298.257223563"));
        QVERIFY(calc.setEllipsoid(QStringLiteral("NONE")));
        QVERIFY(!calc.isEllipsoidal());
    }

    void formatting_data()
    {
        QTest::addColumn<bool>("isArea");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("keepBaseUnit");
        QTest::addColumn<QString>("text");
        QTest::newRow("999.99 m") << false << 999.99 << false << QStringLiteral("999.99 m");
        QTest::newRow("1000 m") << false << 1000.0 << false << QStringLiteral("1.00 km");
        // 999.999 would read 1000.00 m at two decimals, so the change of unit has to take rounding
        // into account and give 1.00 km.
        QTest::newRow("rounds up to km") << false << 999.999 << false << QStringLiteral("1.00 km");
        QTest::newRow("kept in m") << false << 123456.0 << true << QStringLiteral("123456.00 m");
        QTest::newRow("large km without separators") << false << 1234567.8 << false << QStringLiteral("1234.57 km");
        QTest::newRow("999,999.99 m²") << true << 999999.99 << true << QStringLiteral("999999.99 m²");
        QTest::newRow("1,000,000 m²") << true << 1000000.0 << false << QStringLiteral("1.00 km²");
    }

    void formatting()
    {
        QFETCH(bool, isArea);
        QFETCH(double, value);
        QFETCH(bool, keepBaseUnit);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QLocale::German)); // C-locale digits whatever the user's locale
        const QString got =
            isArea ? KaGeometryCalculator::formatArea(value, 2, KaUnitTypes::AreaSquareMeters, keepBaseUnit)
                   : KaGeometryCalculator::formatDistance(value, 2, KaUnitTypes::DistanceMeters, keepBaseUnit);
        // Reset before the comparison, because a failing QCOMPARE returns at once and would leave
        // German as the default for later tests.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(got, text);
    }
};

QTEST_GUILESS_MAIN(TestMeasureGeodesic)
#include "tst_measure_geodesic.moc"
