/*
 * Adds features through the native layer provider, with or without a vector layer's edit buffer in
 * front of it, and checks what reached the file. Expected values come from outside the provider:
 * SQL run on the layer file, SpatiaLite's length functions, GeographicLib's Planimeter for areas
 * and ogrinfo for readability. Each test makes its own layer in a temporary directory, so the
 * tests share no data, but the provider metadata must be registered before a layer can be opened
 * by its key. Where signals are checked, the spy is attached before the commit that sends them.
 */
#include "KaFeatureIterator.h"
#include "KaLayerDataMetadata.h"
#include "KaMultiGeometryFeature.h"
#include "KaProviderRegister.h"
#include "KaSingleSymbolContent.h"
#include "KaVectorLayer.h"
#include "ProviderTestUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace LayerstoreTest;
using namespace ProviderTest;

namespace
{
// These are the fields the provider fills by itself when a layer has them. The tests find their
// columns by name through columnOf, so their order here carries no meaning.
KaFeatureDefn systemFields()
{
    return fields({field(QStringLiteral("ka_name"), KaFieldString), field(QStringLiteral("ka_x"), KaFieldReal),
                   field(QStringLiteral("ka_y"), KaFieldReal), field(QStringLiteral("ka_length"), KaFieldReal),
                   field(QStringLiteral("ka_area"), KaFieldReal)});
}

// Geodesic area of rings given as "lon lat,lon lat,..." (the first the
// outer ring, the rest holes), by GeographicLib's own planimeter.
double planimeterArea(const QString& rings)
{
    double area = 0.0;
    // Skipping empty parts makes an empty string give no rings and so an area of 0, which is what
    // the point and line rows rely on.
    const QStringList list = rings.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (int r = 0; r < list.size(); ++r) {
        QStringList latLon;
        // Planimeter reads latitude before longitude, so "116 39" is written as "39 116". It also
        // closes the polygon itself, which is why the rings leave out the repeated first point.
        for (const QString& point : list.at(r).split(QLatin1Char(','))) {
            const QStringList xy = point.trimmed().split(QLatin1Char(' '));
            latLon.append(xy.at(1) + QLatin1Char(' ') + xy.at(0));
        }
        QTemporaryFile input;
        input.open();
        // Closing the file flushes it before the tool reads it. The file itself lasts until the
        // end of this loop step, so it is still there while the tool runs.
        input.write(latLon.join(QLatin1Char('\n')).toUtf8() + "\n");
        input.close();
        // The input redirection is shell syntax, so the command has to go through sh.
        const QString out = KaTest::runTool(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("Planimeter -p 9 < %1").arg(input.fileName())});
        // Planimeter prints the number of points, the perimeter and the area, so the area is item
        // 2. Its sign depends on the direction of the ring, hence the absolute value: the sign
        // used in the sum comes from the ring's position alone.
        const double ringArea = qAbs(out.trimmed().split(QLatin1Char(' ')).value(2).toDouble());
        area += r == 0 ? ringArea : -ringArea;
    }
    return area;
}

bool closeTo(double value, double expected)
{
    // A relative error cannot be taken against 0, so an expected 0 gets an absolute limit.
    // Otherwise the limit is one part in a million: for an expected 1000, 999.9995 passes (5e-7)
    // and 999.99 does not (1e-5).
    if (expected == 0.0)
        return qAbs(value) < 1e-9;
    return qAbs(value - expected) / qAbs(expected) < 1e-6;
}
}

// Writing through the native provider: committed features get their system
// fields and ids, new features of mixed layers their default style and
// label, or nothing is written at all.
class TestProviderEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        // The tests open layers by the key KA_LAYER, so the metadata has to be registered before
        // the first of them runs.
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void committedFeaturesGetSystemFields_data()
    {
        // The columns are the kind of layer, the geometry, the name expected when none is given,
        // an SQL expression for the expected ka_length and the rings for the expected ka_area. The
        // rings repeat the numbers of the WKT by hand, without the closing point, so both must be
        // changed together.
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lengthSql");
        QTest::addColumn<QString>("areaRings");

        QTest::newRow("point") << 1 << "POINT (116.397 39.909)"
                               << "未命名点"
                               << "0"
                               << "";
        QTest::newRow("line") << 2 << "LINESTRING (116 39,116.5 39.2,117 40)"
                              << "未命名线"
                              << "ST_Length(geom, 1)"
                              << "";
        QTest::newRow("polygon")
            << 3 << "POLYGON ((116 39,117 39,117 40,116 40,116 39),(116.2 39.2,116.4 39.2,116.4 39.4,116.2 39.2))"
            << "未命名面"
            << "ST_Perimeter(geom, 1)"
            << "116 39,117 39,117 40,116 40|116.2 39.2,116.4 39.2,116.4 39.4";
        // In a mixed layer (7) the default name follows the geometry of the feature and not the
        // layer: a line gets the same name here as in the line layer above.
        QTest::newRow("mixed line") << 7 << "LINESTRING (-70 -30,-71 -31)"
                                    << "未命名线"
                                    << "ST_Length(geom, 1)"
                                    << "";
        QTest::newRow("mixed polygon") << 7 << "POLYGON ((-60 -30,-59.5 -30,-59.5 -29.6,-60 -30))"
                                       << "未命名面"
                                       << "ST_Perimeter(geom, 1)"
                                       << "-60 -30,-59.5 -30,-59.5 -29.6";
        QTest::newRow("equator cell") << 7 << "POLYGON ((0 0,1 0,1 1,0 1,0 0))"
                                      << "未命名面"
                                      << "ST_Perimeter(geom, 1)"
                                      << "0 0,1 0,1 1,0 1";
    }

    // Two features with the same geometry are committed together, one with its own name and one
    // without, so one run shows both that a given name is kept and that a missing one is filled
    // in.
    void committedFeaturesGetSystemFields()
    {
        QFETCH(int, layerType);
        QFETCH(QString, wkt);
        QFETCH(QString, name);
        QFETCH(QString, lengthSql);
        QFETCH(QString, areaRings);
        const double expectedArea = areaRings.isEmpty() ? 0.0 : planimeterArea(areaRings);
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), layerType, systemFields()));
        const QString path = layerPath(dir.path());
        KaVectorLayer layer(path, QStringLiteral("layer"), QStringLiteral("KA_LAYER"));
        QVERIFY(layer.isValid());
        // A spy records only what is emitted after it is made, so it has to exist before the
        // commit.
        QSignalSpy added(&layer, &KaVectorLayer::committedFeaturesAdded);
        QVERIFY(layer.startEditing());
        KaFeature named = featureOf(layer.featureDefn(), wkt, {{QStringLiteral("ka_name"), QStringLiteral("mine")}});
        KaFeature unnamed = featureOf(layer.featureDefn(), wkt);
        QVERIFY(layer.addFeature(named));
        QVERIFY(layer.addFeature(unnamed));
        QVERIFY2(layer.commitChanges(), qPrintable(layer.commitErrors().join(QLatin1Char('\n'))));
        // Both features must arrive in a single signal, whose second argument is the list of
        // features as written.
        QCOMPARE(added.size(), 1);
        const KaFeatureList written = added.at(0).at(1).value<KaFeatureList>();
        QCOMPARE(written.size(), 2);
        // The ids keep the order of the written list because the loop below matches them to it by
        // index. Only the comparison with the file uses a sorted copy.
        QList<qint64> ids{written.at(0).FID(), written.at(1).FID()};
        QCOMPARE(sorted(ids), idsOf(sqlite(path, QStringLiteral("SELECT fid FROM feature WHERE type != 100;"))));

        // The first arg call fills %1 to %6 and leaves %7, which is filled with the feature's id
        // in the loop. The cells then are: 0 name, 1 x, 2 y, 3 length, 4 area, 5 the expected
        // length, 6 SpatiaLite's area, 7 and 8 the point's coordinates. Cell 6 is not compared; it
        // appears in the failure message.
        const QString row =
            QStringLiteral("SELECT a.%1, a.%2, a.%3, a.%4, a.%5, %6, ST_Area(geom, 1), X(geom), Y(geom) "
                           "FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.fid = %7;")
                .arg(columnOf(path, QStringLiteral("ka_name")), columnOf(path, QStringLiteral("ka_x")),
                     columnOf(path, QStringLiteral("ka_y")), columnOf(path, QStringLiteral("ka_length")),
                     columnOf(path, QStringLiteral("ka_area")),
                     lengthSql.replace(QLatin1String("geom"), QLatin1String("f.geom")));
        for (int i = 0; i < 2; ++i) {
            // The row is split at the column separator, so an expected name must not contain that
            // character. A NULL gives an empty cell, which keeps the count at 9 for lines and
            // polygons too.
            const QStringList cells = spatialite(path, row.arg(ids.at(i))).split(QLatin1Char('|'));
            QCOMPARE(cells.size(), 9);
            // Index 0 is the named feature, which holds only while the signal lists the features
            // in the order they were added.
            QCOMPARE(cells.at(0), i == 0 ? QStringLiteral("mine") : name);
            QVERIFY2(closeTo(cells.at(3).toDouble(), cells.at(5).toDouble()), qPrintable(cells.join(QLatin1Char('|'))));
            // SpatiaLite's own ellipsoidal area strays by up to 1e-3 from the
            // geodesic one, so areas are checked against GeographicLib.
            QVERIFY2(closeTo(cells.at(4).toDouble(), expectedArea), qPrintable(cells.join(QLatin1Char('|'))));
            // Only points have a single position: for the other kinds ka_x and ka_y must stay
            // NULL, not become 0.
            if (wkt.startsWith(QLatin1String("POINT"))) {
                QCOMPARE(cells.at(1).toDouble(), cells.at(7).toDouble());
                QCOMPARE(cells.at(2).toDouble(), cells.at(8).toDouble());
            } else
                QVERIFY(cells.at(1).isEmpty() && cells.at(2).isEmpty());
            // The committed feature carries what was written.
            QCOMPARE(written.at(i).attribute(QStringLiteral("ka_name")).toString(), cells.at(0));
        }
    }

    // The feature goes straight to the provider, without an edit buffer. ka_x is preset to 99.5
    // although the point lies at 3 and must stay so, while the unset ka_y is filled with 4 from
    // the geometry.
    void valuesAlreadySetStay()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1, systemFields());
        QVERIFY(provider);
        KaFeature f =
            featureOf(provider->featureDefn(), QStringLiteral("POINT (3 4)"), {{QStringLiteral("ka_x"), 99.5}});
        QVERIFY(provider->addFeature(f));
        KaFeature back(provider->featureDefn());
        QVERIFY(provider->GetSpatialiteDb()->getFeature(back, f.FID()));
        QCOMPARE(back.attribute(QStringLiteral("ka_x")).toDouble(), 99.5);
        QCOMPARE(back.attribute(QStringLiteral("ka_y")).toDouble(), 4.0);

        // No user fields: nothing to fill, the feature is still written.
        QTemporaryDir bare;
        auto plain = createProvider(bare.path(), 1);
        KaFeature g = featureOf(plain->featureDefn(), QStringLiteral("POINT (3 4)"));
        QVERIFY(plain->addFeature(g));
        QVERIFY(g.FID() > 0);
    }

    // New features of a mixed layer get the default style and label of
    // their kind: one stored row per distinct text, and the symbol change
    // is signalled with the new id.
    void mixedFeaturesGetDefaultStyles()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 7, systemFields()));
        const QString path = layerPath(dir.path());
        KaVectorLayer layer(path, QStringLiteral("layer"), QStringLiteral("KA_LAYER"));
        auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
        QVERIFY(provider);
        QSignalSpy symbolChanged(provider, &KaLayerDataProvider::sigFeatureSymbolChanged);
        QVERIFY(layer.startEditing());
        // Four features of three kinds: the two points must share one stored style, so the style
        // table ends with 3 rows and not 4.
        for (const QString& wkt :
             {QStringLiteral("POINT (1 1)"), QStringLiteral("POINT (2 2)"), QStringLiteral("LINESTRING (0 0,1 1)"),
              QStringLiteral("POLYGON ((0 0,1 0,1 1,0 0))")}) {
            KaFeature f = featureOf(layer.featureDefn(), wkt);
            QVERIFY(layer.addFeature(f));
        }
        QVERIFY(layer.commitChanges());
        QCOMPARE(
            sqlite(path,
                   QStringLiteral(
                       "SELECT count(*) FROM feature WHERE type != 100 AND (style_id IS NULL OR label_id IS NULL);")),
            QStringLiteral("0"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM style;")), QStringLiteral("3"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(DISTINCT style_id) FROM feature WHERE type = 1;")),
                 QStringLiteral("1"));
        // Labels may also be shared between kinds, so no fixed number is expected. Equal counts of
        // rows and of distinct texts show that no text is stored twice.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM label;")),
                 sqlite(path, QStringLiteral("SELECT count(DISTINCT json) FROM label;")));
        // The signal comes once per feature, and the ids are gathered from all four signals before
        // they are compared with the file.
        QCOMPARE(symbolChanged.size(), 4);
        QList<qint64> signalled;
        for (const auto& args : symbolChanged)
            signalled += args.at(0).value<QList<qint64>>();
        // Unlike the queries above, this one has no condition on type, so it also fails if the
        // commit left any other row in the feature table.
        QCOMPARE(sorted(signalled), idsOf(sqlite(path, QStringLiteral("SELECT fid FROM feature;"))));
        // Each feature's style is of its own kind.
        for (qint64 id : signalled) {
            KaFeature f = layer.feature(id);
            auto* content = dynamic_cast<KaSingleSymbolContent*>(
                provider->symbolStyle(f.attribute(QStringLiteral("ka_symbol")).toLongLong()));
            QVERIFY(content);
            // The two enumerations are compared as plain numbers, so they must keep the same
            // values for point, line and polygon.
            QCOMPARE(int(content->symbolType()), int(f.geometry()->geometryType()));
        }
        // What was written is readable by GDAL.
        const QString listing = KaTest::runTool(
            QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-q"), path, QStringLiteral("-sql"),
                                        QStringLiteral("SELECT count(*) AS n FROM feature")});
        QVERIFY2(listing.contains(QStringLiteral("n (Integer) = 4")), qPrintable(listing));
    }

    // When the default style cannot be stored the feature is not written
    // and the commit says so.
    void featureWithoutStoredStyleIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 7));
        const QString path = layerPath(dir.path());
        // The trigger makes any insert into the style table fail, while the rest of the file stays
        // writable. It is in place before the provider opens the file.
        sqlite(path, QStringLiteral(
                         "CREATE TRIGGER no_style BEFORE INSERT ON style BEGIN SELECT RAISE(ABORT, 'full'); END;"));
        KaLayerDataProvider provider(path);
        QVERIFY(provider.isValid());
        KaFeature f = featureOf(provider.featureDefn(), QStringLiteral("POINT (1 1)"));
        QVERIFY(!provider.addFeature(f));
        // The id stays null, so a caller can tell from the feature itself that it was not stored,
        // and the count below shows that no half-written row was left.
        QCOMPARE(f.FID(), KA_NULL_FID);
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM feature;")), QStringLiteral("0"));
    }

    void listsGoOnAfterAFailure()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1);
        QVERIFY(provider);
        const KaFeatureDefn defn = provider->featureDefn();
        // The middle feature is a line in a point layer and is refused. The two points around it
        // must still be written, so a false result does not mean that nothing was stored: the
        // caller has to look at the id of each feature.
        QList<KaFeature> list{featureOf(defn, QStringLiteral("POINT (1 1)")),
                              featureOf(defn, QStringLiteral("LINESTRING (0 0,1 1)")),
                              featureOf(defn, QStringLiteral("POINT (2 2)"))};
        QVERIFY(!provider->addFeatures(list));
        QVERIFY(list.at(0).FID() > 0);
        QCOMPARE(list.at(1).FID(), KA_NULL_FID);
        QVERIFY(list.at(2).FID() > 0);
        QCOMPARE(provider->featureCount(), qint64(2));
        // Calls with nothing to do report false, not success.
        QVERIFY(!provider->changeGeometryValues({}));
        QVERIFY(!provider->deleteFields({}));
    }
};

// The test class is declared in a source file, so the code moc generates for it has to be included
// here, after the class.
QTEST_MAIN(TestProviderEditing)
#include "tst_provider_editing.moc"
