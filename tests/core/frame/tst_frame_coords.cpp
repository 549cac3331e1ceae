#include "KaCoreModule.h"

#include <QtTest>

#include <cmath>

namespace
{
// Metres between two nearby WGS-84 positions (equirectangular approximation).
double metresBetween(const QPointF& a, const QPointF& b)
{
    const double toRad = 3.141592653589793 / 180.0;
    const double dx = (a.x() - b.x()) * toRad * std::cos(a.y() * toRad) * 6378137.0;
    const double dy = (a.y() - b.y()) * toRad * 6378137.0;
    return std::hypot(dx, dy);
}
}

class TestFrameCoords : public QObject
{
    Q_OBJECT
private slots:
    void gcj02_data()
    {
        QTest::addColumn<QPointF>("wgs84");
        QTest::addColumn<QPointF>("gcj02");
        QTest::addColumn<bool>("shiftedInsideBox");
        // GCJ-02 positions of the published offset algorithm.
        QTest::newRow("Beijing") << QPointF(116.391, 39.907) << QPointF(116.397240959, 39.908401109) << true;
        QTest::newRow("Shanghai") << QPointF(121.4737, 31.2304) << QPointF(121.478223059, 31.228457738) << true;
        QTest::newRow("Guangzhou") << QPointF(113.2644, 23.1291) << QPointF(113.269729592, 23.126423340) << true;
        QTest::newRow("Urumqi") << QPointF(87.6168, 43.8256) << QPointF(87.619649949, 43.826805393) << true;
        QTest::newRow("Harbin") << QPointF(126.6424, 45.756) << QPointF(126.648369704, 45.757951292) << true;
        QTest::newRow("north edge is inside") << QPointF(110.0, 55.8271) << QPointF(110.008509211, 55.828697450) << false;
        // Outside the box nothing moves.
        QTest::newRow("Paris") << QPointF(2.35, 48.85) << QPointF(2.35, 48.85) << true;
        QTest::newRow("Tokyo") << QPointF(139.69, 35.69) << QPointF(139.69, 35.69) << true;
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
        QVERIFY2(std::fabs(shifted.x() - gcj02.x()) < 1e-8 && std::fabs(shifted.y() - gcj02.y()) < 1e-8,
                 qPrintable(QStringLiteral("%1 %2").arg(shifted.x(), 0, 'f', 9).arg(shifted.y(), 0, 'f', 9)));
        QCOMPARE(module->ConvertWGS84ToGCJ02(wgs84.x(), wgs84.y()), shifted);

        const QPointF back = module->ConvertGCJ02ToWGS84(shifted);
        QCOMPARE(module->ConvertGCJ02ToWGS84(shifted.x(), shifted.y()), back);
        if (wgs84 == gcj02) {
            QCOMPARE(back, wgs84);
            QCOMPARE(module->ConvertGCJ02ToWGS84(wgs84), wgs84);
        } else if (!shiftedInsideBox) {
            // The shift left the box, so the inverse passes the point through.
            QCOMPARE(back, shifted);
        } else {
            // A shift of a few hundred metres; the one-step inverse lands within a few metres.
            const double shift = metresBetween(wgs84, shifted);
            QVERIFY2(shift > 100.0 && shift < 1000.0, qPrintable(QString::number(shift)));
            QVERIFY2(metresBetween(wgs84, back) < 5.0, qPrintable(QString::number(metresBetween(wgs84, back))));
        }
    }
};

QTEST_GUILESS_MAIN(TestFrameCoords)
#include "tst_frame_coords.moc"
