// The select feature pannel: selections of native point, mixed and
// multi-point layers listed by kind with their counts, the features handed
// out per kind and geometry type, and "Location" zooming the map to the
// selection of a layer in metres, checked against PROJ's cs2cs.

#include "KaTestSupport.h"
#include "KaBaseMapTestSupport.h"
#include "KaConfigIni.h"
#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaProviderRegister.h"
#include "KaSelectFeaturePannel.h"
#include "SARibbonComboBox.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace StyleTest;

namespace
{
// Maps each layer to the ids of its chosen features. Two selections are equal when the same layer
// pointers hold the same ids in the same order, so the expected maps below join their id lists in
// the order the selection was given.
typedef QMap<KaVectorLayer*, QList<qint64>> Selection;

// Reads the entries as the user sees them, from the combo box found by its object name. The pannel
// must keep a child called ComboBox_Layer for this lookup to work.
QStringList itemsOf(KaSelectFeaturePannel& pannel)
{
    QStringList items;
    auto* box = pannel.findChild<SARibbonComboBox*>(QStringLiteral("ComboBox_Layer"));
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// lon/lat of a point in EPSG:3857, by cs2cs (which answers lat, lon).
KaPointXY degreesOf(double x, double y)
{
    // An outside process does the conversion, so the expected degrees do not come from the
    // transformation classes the program itself uses.
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.10f"), QStringLiteral("EPSG:3857"),
                                          QStringLiteral("EPSG:4326")});
    cs2cs.write(QStringLiteral("%1 %2\n").arg(x, 0, 'f', 6).arg(y, 0, 'f', 6).toLatin1());
    // Closing the input tells cs2cs that no more points follow. Without it the tool would go on
    // waiting for input and the wait below would run to its time limit.
    cs2cs.closeWriteChannel();
    cs2cs.waitForFinished(KaTest::patienceMs());
    // The answer is separated by tabs and ends in a line break; simplified() turns both into
    // single blanks, so part 0 is the latitude and part 1 the longitude. With fewer than two parts
    // a default point is returned instead of reading past the list.
    const QStringList parts = QString::fromLatin1(cs2cs.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    return parts.size() < 2 ? KaPointXY() : KaPointXY(parts.at(1).toDouble(), parts.at(0).toDouble());
}
}

// The three layers are opened and filled once, in initTestCase, and the tests share them without
// changing their features. The test that deletes a layer therefore opens one of its own.
class tst_stylepanels_select_feature : public QObject
{
    Q_OBJECT

    // A point layer (three points), a mixed layer (two lines, a point, a
    // polygon) and a multi-point layer (one feature).
    NativeLayer points, mixed, multi;
    QList<qint64> pointIds, lineIds, mixedPoint, polygonIds, multiIds;

private slots:
    void initTestCase();
    void listing_data();
    void listing();
    void featuresByKindAndType_data();
    void featuresByKindAndType();
    void locationZoomsToTheSelectionInDegrees();
    void removedLayerIsNotHandedOut();
};

// The config path is set before KaCore starts, and the metadata is registered before the first
// layer is opened. A failed check here makes Qt Test skip the test functions.
void tst_stylepanels_select_feature::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QVERIFY(points.open(1));
    for (const char* wkt : {"POINT (1 1)", "POINT (2 2)", "POINT (3 3)"})
        pointIds << points.add(QLatin1String(wkt), QStringLiteral("p"));
    QVERIFY(mixed.open(7));
    // The style content is a temporary owner that lives until the end of the whole statement, so
    // the raw pointer from get() stays valid while add runs. The ids are appended in the order the
    // features are added.
    lineIds << mixed.add(QStringLiteral("LINESTRING (1 1,2 2)"), QStringLiteral("l"), lineContent(Qt::red).get())
            << mixed.add(QStringLiteral("LINESTRING (2 2,3 3)"), QStringLiteral("l"), lineContent(Qt::red).get());
    mixedPoint << mixed.add(QStringLiteral("POINT (4 4)"), QStringLiteral("p"), markerContent(Qt::red).get());
    polygonIds << mixed.add(QStringLiteral("POLYGON ((5 5,6 5,6 6,5 5))"), QStringLiteral("g"),
                            fillContent(Qt::red).get());
    QVERIFY(multi.open(4));
    multiIds << multi.add(QStringLiteral("MULTIPOINT ((1 1),(2 2))"), QStringLiteral("m"));
    for (const QList<qint64>& ids : {pointIds, lineIds, mixedPoint, polygonIds, multiIds})
        for (qint64 id : ids)
            QVERIFY(id >= 0);
    // Reopening comes after the last feature is added, and the tests take the layer pointers they
    // use as map keys only after this point.
    points.reopen();
    mixed.reopen();
    multi.reopen();
}

void tst_stylepanels_select_feature::listing_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    QTest::newRow("a point layer") << "points" << QStringList{"PointLayer_Point(3)"}
                                   << int(KaSelectFeaturePannel::PointLayer_Point);
    // Two kinds are listed, so an entry for all features comes first and is the current one, with
    // the sum 3 + 2 = 5. The single kind of the row above gets no such entry.
    QTest::newRow("a point layer and a mixed layer's lines")
        << "points+lines" << QStringList{"AllFeature(5)", "MixedLayer_Line(2)", "PointLayer_Point(3)"}
        << int(KaSelectFeaturePannel::All);
    // The selection hands over the lines first, yet the entries are expected in the order point,
    // line, polygon. The total is 1 + 2 + 1 = 4.
    QTest::newRow("every kind of a mixed layer")
        << "mixed" << QStringList{"AllFeature(4)", "MixedLayer_Point(1)", "MixedLayer_Line(2)", "MixedLayer_Polygon(1)"}
        << int(KaSelectFeaturePannel::All);
    QTest::newRow("a multi-point layer and a missing id") << "multi+missing" << QStringList{} << 0;
    QTest::newRow("nothing") << "" << QStringList{} << 0;
}

void tst_stylepanels_select_feature::listing()
{
    QFETCH(QString, selection);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    Selection map;
    if (selection.contains(QLatin1String("points")))
        map[points.layer.get()] = pointIds;
    if (selection.contains(QLatin1String("lines")))
        map[mixed.layer.get()] = lineIds;
    if (selection == QLatin1String("mixed"))
        map[mixed.layer.get()] = lineIds + mixedPoint + polygonIds;
    if (selection == QLatin1String("multi+missing")) {
        // Three selections that must add no entry: a multi-point feature, an id the mixed layer
        // does not hold, and a null layer pointer.
        map[multi.layer.get()] = multiIds;
        map[mixed.layer.get()] = {99999};
        map[nullptr] = {1};
    }

    KaSelectFeaturePannel pannel;
    // The spy has to exist before setFeatures, because the signal is expected during that call:
    // once with index 0 when something is listed, not at all for an empty list, whose index is -1.
    QSignalSpy changed(&pannel, &KaSelectFeaturePannel::currentItemChanged);
    pannel.setFeatures(map);
    QCOMPARE(itemsOf(pannel), items);
    QCOMPARE(int(pannel.currentLayerFeatureType()), current);
    QCOMPARE(pannel.currentItemIndex(), items.isEmpty() ? -1 : 0);
    QCOMPARE(changed.count(), items.isEmpty() ? 0 : 1);
    if (!items.isEmpty())
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
}

// The index counts the combo box entries from 0 and the type is cast to a geometry type: 0, 1 and
// 2 pick points, lines and polygons, while 3 and 4 let every geometry through.
void tst_stylepanels_select_feature::featuresByKindAndType_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // Items: All, MixedLayer_Point, MixedLayer_Line, MixedLayer_Polygon, PointLayer_Point.
    QTest::newRow("all, points") << 0 << 0 << "points+mixed point";
    QTest::newRow("all, lines") << 0 << 1 << "lines";
    QTest::newRow("all, polygons") << 0 << 2 << "polygons";
    QTest::newRow("all, any") << 0 << 3 << "everything";
    QTest::newRow("mixed lines, lines") << 2 << 1 << "lines";
    QTest::newRow("mixed lines, any") << 2 << 4 << "lines";
    QTest::newRow("point layer, lines: untouched") << 4 << 1 << "untouched";
    QTest::newRow("no such item") << 7 << 0 << "empty";
}

void tst_stylepanels_select_feature::featuresByKindAndType()
{
    QFETCH(int, index);
    QFETCH(int, type);
    QFETCH(QString, expected);
    const Selection everything = {{points.layer.get(), pointIds},
                                  {mixed.layer.get(), lineIds + mixedPoint + polygonIds}};
    KaSelectFeaturePannel pannel;
    pannel.setFeatures(everything);
    QCOMPARE(itemsOf(pannel).size(), 5);

    // The result map starts with a layer that is not in the pannel. That tells three outcomes
    // apart: replaced by the features found, left as it was when the type does not fit the entry,
    // and emptied when the entry does not exist.
    const Selection before = {{multi.layer.get(), multiIds}};
    Selection out = before;
    pannel.features(index, out, KaWkbTypes::GeometryType(type));
    Selection want;
    if (expected == QLatin1String("points+mixed point"))
        want = {{points.layer.get(), pointIds}, {mixed.layer.get(), mixedPoint}};
    else if (expected == QLatin1String("lines"))
        want = {{mixed.layer.get(), lineIds}};
    else if (expected == QLatin1String("polygons"))
        want = {{mixed.layer.get(), polygonIds}};
    else if (expected == QLatin1String("everything"))
        want = everything;
    else if (expected == QLatin1String("untouched"))
        want = before;
    QCOMPARE(out, want);
}

void tst_stylepanels_select_feature::locationZoomsToTheSelectionInDegrees()
{
    KaBaseMapTest::useSettingsFile();
    KaTest::HttpServer server;
    KaMapWidgetTest::useLocalServices(server);
    std::unique_ptr<KaMapWidget> widget(KaMapViewManager::instance()->createMapWidget(nullptr));
    QVERIFY(widget);
    widget->resize(400, 300);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));

    // Two points in metres beside the native layer's points in degrees.
    KaVectorLayer metres(QStringLiteral("?geometry=Point&srs=EPSG:3857"), QStringLiteral("metres"),
                         QStringLiteral("memory"));
    QList<KaFeature> added = {
        ProviderTest::featureOf(metres.dataProvider()->featureDefn(), QStringLiteral("POINT (1113194.9 557305.3)")),
        ProviderTest::featureOf(metres.dataProvider()->featureDefn(), QStringLiteral("POINT (1669792.4 1118890.0)"))};
    QVERIFY(metres.dataProvider()->addFeatures(added));
    // The ids are read after addFeatures, from the same list that was handed to the provider,
    // since the features have no ids of the layer before that.
    QList<qint64> metreIds;
    for (const KaFeature& f : added)
        metreIds << f.FID();
    const KaPointXY low = degreesOf(1113194.9, 557305.3), high = degreesOf(1669792.4, 1118890.0);
    // Checks the reference itself first: 1113194.9 m is about 10 degrees of longitude and
    // 1118890.0 m about 10 degrees of latitude. A missing or differently ordered cs2cs answer
    // stops the test here.
    QVERIFY(qAbs(low.x() - 10) < 0.01 && qAbs(high.y() - 10) < 0.01);

    KaSelectFeaturePannel pannel;
    pannel.setFeatures({{&metres, metreIds}, {points.layer.get(), pointIds}});
    // Both layers are point layers, so their 2 + 3 features fall under one entry, and "Location"
    // has to join boxes given in two coordinate systems.
    QCOMPARE(itemsOf(pannel), QStringList({"PointLayer_Point(5)"}));
    pannel.findChild<QAction*>(QStringLiteral("Location"))->trigger();

    // The view, read back in degrees, shows (1, 1) to the far metre point and
    // not much more; a box left in metres would show thousands of degrees.
    KaMapView* view = widget->view();
    std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaCoordinateTransformation> t(
        KaCoordinateTransformation::create(view->spatialReference(), wgs.get()));
    const KaRectangle shown = t->transformBoundingBox(view->extent());
    // The box runs from (1, 1) to about (15, 10), so it is 14 by 9 degrees. The view may then be
    // less than 56 by 36 degrees, and its middle must lie within 0.7 degrees of longitude 8.
    const KaRectangle want(1, 1, high.x(), high.y());
    QVERIFY2(
        shown.xMin() <= want.xMin() + 1e-6 && shown.yMin() <= want.yMin() + 1e-6 && shown.xMax() >= want.xMax() - 1e-6
            && shown.yMax() >= want.yMax() - 1e-6,
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(shown.xMin()).arg(shown.yMin()).arg(shown.xMax()).arg(shown.yMax())));
    QVERIFY(shown.width() < 4 * want.width() && shown.height() < 4 * want.height());
    QVERIFY(qAbs((shown.xMin() + shown.xMax()) / 2 - (want.xMin() + want.xMax()) / 2) < 0.05 * want.width());
    KaMapViewManager::instance()->destroyMapView(widget->id());
}

// The pannel keeps listing a selection whose layer the tree deleted: handing
// that layer on would let the style pannels read the freed layer.
void tst_stylepanels_select_feature::removedLayerIsNotHandedOut()
{
    NativeLayer gone;
    QVERIFY(gone.open(1));
    const qint64 id = gone.add(QStringLiteral("POINT (1 1)"), QStringLiteral("p"));
    gone.reopen();
    KaVectorLayer* removed = gone.layer.get();
    KaSelectFeaturePannel pannel;
    pannel.setFeatures({{removed, {id}}, {mixed.layer.get(), mixedPoint}});
    QCOMPARE(itemsOf(pannel), QStringList({"AllFeature(2)", "MixedLayer_Point(1)", "PointLayer_Point(1)"}));
    // Frees the layer while the pannel still lists it. The entries and their indexes stay as they
    // were, so index 2 below is still the point layer's.
    gone.layer.reset();
    for (int type : {0, 3}) {
        Selection out;
        pannel.features(0, out, KaWkbTypes::GeometryType(type));
        QCOMPARE(out, Selection({{mixed.layer.get(), mixedPoint}}));
    }
    // The entry's one layer is gone, so the map must come back empty. It is filled beforehand to
    // show that the call clears it and does not just leave it alone.
    Selection out = {{multi.layer.get(), multiIds}};
    pannel.features(2, out, KaWkbTypes::GeometryType(0));
    QVERIFY(out.isEmpty());
}

// Supplies main with an application object. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_stylepanels_select_feature)
#include "tst_stylepanels_select_feature.moc"
