#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaWkbCodec.h"

#include <QTest>

#include <ogr_geometry.h>

#include <memory>

// The WKB writer built into this test with the alignment check: a double
// stored through a pointer that is not 8-byte aligned ends the run. Every
// line and ring starts 9 bytes (or 9 plus a multiple of 4) into the output,
// so point counts that leave a tail after the 2- and 4-pair blocks, and
// several parts one after another, are where such a store would be. The bytes
// must still be GDAL's.
class TestWkbUnaligned : public QObject
{
    Q_OBJECT
private slots:
    void storesMatchGdal_data();
    void storesMatchGdal();
};

void TestWkbUnaligned::storesMatchGdal_data()
{
    QTest::addColumn<QString>("wkt");
    QTest::newRow("line of 1") << "LINESTRING (1 2)";
    QTest::newRow("line of 3") << "LINESTRING (1 2, 3 4.5, -6 7)";
    QTest::newRow("line of 5") << "LINESTRING (1 2, 3 4, 5 6, 7 8, 9.25 10)";
    QTest::newRow("line of 7") << "LINESTRING (0 0, 1 1, 2 2, 3 3, 4 4, 5 5, 6 6)";
    QTest::newRow("line of 9") << "LINESTRING (0 0, 1 1, 2 2, 3 3, 4 4, 5 5, 6 6, 7 7, 8.5 8)";
    QTest::newRow("polygon with a hole") << "POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1.5 3, 1 1))";
    QTest::newRow("multi-line") << "MULTILINESTRING ((1 2, 3 4, 5 6), (7 8, 9 10, 11 12, 13 14, 15 16))";
    QTest::newRow("3-D line") << "LINESTRING Z (1 2 3, 4 5 6, 7 8 9)";
}

void TestWkbUnaligned::storesMatchGdal()
{
    QFETCH(QString, wkt);
    std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
    QVERIFY(geometry);
    const QByteArray ours = KaWkbCodec::write(geometry.get());
    QVERIFY(!ours.isEmpty());

    OGRGeometry* ogr = nullptr;
    const QByteArray text = wkt.toLatin1();
    QCOMPARE(OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &ogr), OGRERR_NONE);
    std::unique_ptr<OGRGeometry> oracle(ogr);
    QByteArray theirs(int(oracle->WkbSize()), '\0');
    oracle->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(theirs.data()), wkbVariantIso);
    QCOMPARE(ours.toHex(), theirs.toHex());
}

QTEST_GUILESS_MAIN(TestWkbUnaligned)
#include "tst_wkb_unaligned.moc"
