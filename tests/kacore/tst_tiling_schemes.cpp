/*
 * Checks the arithmetic behind the tiles, with no window or network: resolutions, scales, origins
 * and extents of the ready-made tilings, and tile keys as values in a set or a QVariant. The
 * tilings are held against fixed numbers, and their levels must count up from 0, each finer than
 * the one before.
 */
#include "KaImageTiledLayer.h"
#include "KaTileKey.h"
#include "KaTiledInfo.h"

#include <QSet>
#include <QTest>

class TestTilingSchemes : public QObject
{
    Q_OBJECT
private slots:
    void defaultTiling_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("resolution");
        QTest::addColumn<double>("scale");
        // Scale = resolution x 96 / 0.0254 (one pixel is 0.0254 / 96 m).
        QTest::newRow("0") << 0 << 156543.03392804062 << 591658710.9091312;
        QTest::newRow("1") << 1 << 78271.51696402031 << 295829355.4545656;
        // Each level halves the resolution, so this is 156543.034 / 2^18, or 156543.034 / 262144.
        QTest::newRow("18") << 18 << 0.5971642834779395 << 2256.998866688275;
        QTest::newRow("21") << 21 << 0.07464553543474244 << 282.1248583360344;
    }
    void defaultTiling()
    {
        QFETCH(int, level);
        QFETCH(double, resolution);
        QFETCH(double, scale);
        const KaTiledInfo info = KaImageTiledLayer::defaultPrjTiledInfo(22);
        QVERIFY(info.isValid());
        QCOMPARE(info.epsg(), 3857);
        QCOMPARE(info.levelsOfDetail().size(), 22);
        QCOMPARE(info.tileWidth(), 256);
        QCOMPARE(info.origin(), KaPointXY(-20037508.342789244, 20037508.342789244));
        const KaLevelOfDetail lod = info.levelOfDetail(level);
        QCOMPARE(lod.level(), level);
        // Compares the ratio with 1, because one absolute tolerance would not suit values from
        // about 156543 down to 0.07.
        QVERIFY(qAbs(lod.resolution() / resolution - 1.0) < 1e-12);
        QVERIFY2(qAbs(lod.scale() / scale - 1.0) < 1e-9, qPrintable(QString::number(lod.scale(), 'f', 6)));
        // The 22 levels are numbered 0 to 21, so asking for 22 gives an invalid level.
        QVERIFY(!info.levelOfDetail(22).isValid());
    }

    void levelsDecreaseStrictly()
    {
        KaRectangle extent;
        // The value is 360 / 512 degrees per pixel: at level 0 the world is two tiles of 256
        // pixels wide and one high.
        const KaTiledInfo info = KaTiledInfo::wgs84(0.703125, extent, 19, 256);
        QCOMPARE(extent, KaRectangle(-180, -90, 180, 90));
        QCOMPARE(info.epsg(), 4326);
        QCOMPARE(info.origin(), KaPointXY(-180, 90));
        const QList<KaLevelOfDetail> levels = info.levelsOfDetail();
        for (int i = 1; i < levels.size(); ++i) {
            QCOMPARE(levels[i].level(), i);
            QVERIFY(levels[i].resolution() < levels[i - 1].resolution());
            QVERIFY(levels[i].scale() < levels[i - 1].scale());
        }
        // One degree is 111319.49079327357 m at 96 dpi.
        QVERIFY(qAbs(levels[0].scale() - 0.703125 * 111319.49079327357 * 96 / 0.0254) < 1e-3);

        KaRectangle square;
        KaTiledInfo::mercator(square, 3, 512);
        QCOMPARE(square, KaRectangle(-20037508.342789244, -20037508.342789244, 20037508.342789244, 20037508.342789244));
        QVERIFY(!KaTiledInfo().isValid());
        // A tiling asked for with no levels is invalid, just like a default-made one.
        QVERIFY(!KaTiledInfo::mercator(square, 0, 256).isValid());
    }

    void tileKeys()
    {
        QSet<KaTileKey> keys;
        keys.insert(KaTileKey(3, 1, 2));
        keys.insert(KaTileKey(3, 2, 1));
        // Equal to the first key, so the set stays at 2, while 3/1/2 and 3/2/1 remain apart
        // although they hold the same numbers.
        keys.insert(KaTileKey(3, 1, 2));
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys.contains(KaTileKey(3, 2, 1)));
        QCOMPARE(KaTileKey(3, 2, 1).toString(), QStringLiteral("3/2/1"));
        const QVariant v = QVariant::fromValue(KaTileKey(4, 5, 6));
        QCOMPARE(v.value<KaTileKey>(), KaTileKey(4, 5, 6));
    }
};

QTEST_GUILESS_MAIN(TestTilingSchemes)
#include "tst_tiling_schemes.moc"
