// The format painter's capture: map selections of native and other layers,
// the kept styles compared with what the layer file stores (sqlite3), the
// "Format Painter" button's clicks, and one paint with the map tool on an
// offscreen map widget, undone.

#include "KaBaseMapTestSupport.h"
#include "KaConfigIni.h"
#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaDblClickToolButton.h"
#include "KaFeatureActionController.h"
#include "KaFormatPainter.h"
#include "KaLayerDataMetadata.h"
#include "KaMapGraphicsView.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaProviderRegister.h"
#include "KaSymbolContent.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUndoStack>
#include <QTest>

// Feeds map selections to a KaFormatPainter and checks what it keeps: whether its action is
// enabled, and which symbol, label, geometry type and source feature it holds, compared with
// values read by SQL from the layer file. The layers and the map widget are built once in
// initTestCase and shared by the later tests, so the one test that changes a feature undoes the
// change before it ends. That test hands the captured source to the map tool and sends mouse
// events to the viewport; another drives the action's button without a map. Declaring the geometry
// enum as a metatype lets it be a column of test data.
Q_DECLARE_METATYPE(KaWkbTypes::GeometryType)

using namespace StyleTest;

namespace
{
// Layers with the ids selected in each, as passed to mapCurrentSelect. The map is keyed by
// pointer, so two layers are ordered by address and not by the order in which a test lists them.
typedef QMap<KaVectorLayer*, QList<qint64>> Selection;

// One stack shared with the code under test, so entries left over from elsewhere would be counted
// too; the paint test clears it before it counts.
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

// The stored symbol text as JSON, for comparing with a kept content.
QJsonObject storedJson(const QString& text)
{
    // Comparing objects ignores key order and white space in the stored text. Text that does not
    // parse gives an empty object, which then differs from any symbol that has content.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The labels made here differ in colour alone, so the colour is enough to tell which of them was
// captured.
KaLabelSettingsContent labelColoured(const QColor& colour)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(12);
    content.setColor(colour);
    return content;
}
}

// QtTest runs the slots in the order they are declared, after initTestCase, and runs none of them
// if initTestCase fails. The tests may therefore use the layers, ids and widget without checking
// them again.
class tst_stylepanels_format_painter : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    // Created without a parent, so cleanupTestCase has to delete it.
    KaMapWidget* m_widget = nullptr;

    // A mixed layer: a red point with a magenta label, a green point, a blue
    // line; and a polygon layer with one polygon.
    NativeLayer mixed, polygons;
    // Feature ids as the layers return them from add; -1 only until initTestCase has filled them
    // in.
    qint64 red = -1, green = -1, line = -1, polygon = -1;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void capture_data();
    void capture();
    void whileCheckedOnlyUnchecks();
    void removedSourceLayerOnlyLogs();
    void buttonReportsClicks();
    void paintOneFeatureAndUndo();
};

void tst_stylepanels_format_painter::initTestCase()
{
    KaTest::resetProgramDir();
    // The settings path is set before KaCore::initialize, so whatever start-up does with settings
    // already concerns this file.
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaBaseMapTest::useSettingsFile();
    m_server.reset(new KaTest::HttpServer);
    KaMapWidgetTest::useLocalServices(*m_server);
    m_widget = KaMapViewManager::instance()->createMapWidget(nullptr);
    QVERIFY(m_widget);
    m_widget->resize(400, 300);
    m_widget->show();
    // A window that is not exposed gets no paint events, and the capture tests wait for the map's
    // render signals.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    KaMapView* view = m_widget->view();
    // The extent is given in the view's own reference system, so the corners (0, 0) and (10, 10)
    // in degrees are transformed first. The features added below lie inside this square and are
    // therefore in view.
    std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaCoordinateTransformation> t(
        KaCoordinateTransformation::create(wgs.get(), view->spatialReference()));
    view->setExtent(KaRectangle(t->transform(KaPointXY(0, 0)), t->transform(KaPointXY(10, 10))));

    QVERIFY(mixed.open(7));
    // The object returned by markerContent lives until the end of the statement, so the raw
    // pointer taken from it is valid only during the add call.
    red = mixed.add(QStringLiteral("POINT (2 2)"), QStringLiteral("r"), markerContent(Qt::red).get());
    green = mixed.add(QStringLiteral("POINT (6 2)"), QStringLiteral("g"), markerContent(Qt::green).get());
    line = mixed.add(QStringLiteral("LINESTRING (1 8,8 8)"), QStringLiteral("l"), lineContent(Qt::blue).get());
    // Red gets a label to itself while green and the line share a black one. A capture that took
    // the label of the wrong feature or the wrong label id would thus show the wrong colour.
    QVERIFY(mixed.provider->addLabelStyle(labelColoured(Qt::magenta), {red}) >= 0);
    QVERIFY(mixed.provider->addLabelStyle(labelColoured(Qt::black), {green, line}) >= 0);
    for (qint64 id : {red, green, line})
        mixed.provider->setFeatureShowFlags(id, 0x40000001);
    // Later tests call layer.get() only after this point, because reopening can put another layer
    // object in its place.
    mixed.reopen();
    QVERIFY(polygons.open(3));
    polygon = polygons.add(QStringLiteral("POLYGON ((1 1,4 1,4 4,1 1))"), QStringLiteral("p"));
    polygons.reopen();
}

void tst_stylepanels_format_painter::cleanupTestCase()
{
    // The manager was given raw pointers to layers owned by this test object, so its list is
    // emptied before the widget and then the layers go.
    KaMapViewManager::instance()->setLayers({});
    delete m_widget;
}

// Only one feature of one native layer is kept. Two features, two layers, another provider or an
// unknown id drop what was held but still refresh the map; an empty selection drops it without a
// refresh. The selection column is a key that capture turns into real layers and ids, and the
// geometry type is not looked at in rows that keep nothing.
void tst_stylepanels_format_painter::capture_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<KaWkbTypes::GeometryType>("geometryType");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("one point of a mixed layer") << "red" << true << KaWkbTypes::PointGeometry << true;
    QTest::newRow("one line of a mixed layer") << "line" << true << KaWkbTypes::LineGeometry << true;
    QTest::newRow("one feature of a polygon layer") << "polygon" << true << KaWkbTypes::PolygonGeometry << true;
    QTest::newRow("two features") << "red+green" << false << KaWkbTypes::UnknownGeometry << true;
    QTest::newRow("one feature in each of two layers") << "red|polygon" << false << KaWkbTypes::UnknownGeometry << true;
    QTest::newRow("a layer of another provider") << "memory" << false << KaWkbTypes::UnknownGeometry << true;
    QTest::newRow("an id the layer lacks") << "unknown" << false << KaWkbTypes::UnknownGeometry << true;
    QTest::newRow("nothing selected") << "" << false << KaWkbTypes::UnknownGeometry << false;
}

void tst_stylepanels_format_painter::capture()
{
    QFETCH(QString, selection);
    QFETCH(bool, kept);
    QFETCH(KaWkbTypes::GeometryType, geometryType);
    QFETCH(bool, refreshed);
    // Declared before the painter and so destroyed after it: the painter never outlives this
    // layer, which one row selects.
    KaVectorLayer memory(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("m"),
                         QStringLiteral("memory"));
    KaMapViewManager::instance()->setLayers({mixed.layer.get()});

    KaFormatPainter painter;
    // Something held from before must go when the new selection cannot be read.
    QSignalSpy finished(m_widget->view(), &KaMapView::renderFinished);
    painter.mapCurrentSelect({{mixed.layer.get(), {green}}});
    QVERIFY(painter.symbolStyle());
    // That refresh (and the new layer's) drawn before watching for the next.
    QVERIFY(finished.wait(5000));
    // The two refreshes may end in one render or in two; the extra 50 ms lets a second one pass,
    // so that it is not taken for the refresh tested below.
    QTest::qWait(50);

    // The empty key matches none of the branches and leaves the map empty, which is the "nothing
    // selected" row.
    Selection map;
    if (selection == QLatin1String("red"))
        map = {{mixed.layer.get(), {red}}};
    else if (selection == QLatin1String("line"))
        map = {{mixed.layer.get(), {line}}};
    else if (selection == QLatin1String("polygon"))
        map = {{polygons.layer.get(), {polygon}}};
    else if (selection == QLatin1String("red+green"))
        map = {{mixed.layer.get(), {red, green}}};
    else if (selection == QLatin1String("red|polygon"))
        map = {{mixed.layer.get(), {red}}, {polygons.layer.get(), {polygon}}};
    else if (selection == QLatin1String("memory"))
        map = {{&memory, {1}}};
    else if (selection == QLatin1String("unknown"))
        map = {{mixed.layer.get(), {99999}}};
    QSignalSpy starting(m_widget->view(), &KaMapView::renderStarting);
    painter.mapCurrentSelect(map);
    QCOMPARE(painter.action()->isEnabled(), kept);
    QVERIFY(!painter.action()->isChecked());
    // Symbol and label are held or dropped together, and the action is enabled exactly when they
    // are held.
    QCOMPARE(bool(painter.symbolStyle()), kept);
    QCOMPARE(bool(painter.labelStyle()), kept);
    // An expected refresh ends the wait at its first signal, within two seconds. When none is
    // expected a fixed 200 ms passes first, and only then must the count still be zero.
    if (refreshed)
        QVERIFY(starting.wait(2000));
    else
        QTest::qWait(200);
    QCOMPARE(starting.count() > 0, refreshed);
    if (!kept)
        return;
    QCOMPARE(painter.sourceGeometryType(), geometryType);
    if (selection == QLatin1String("polygon")) {
        // A single-type layer: the layer's own symbol and label.
        QCOMPARE(painter.symbolStyle()->toJson(), storedJson(polygons.sql(QStringLiteral("SELECT sld FROM style;"))));
        QCOMPARE(painter.labelStyle()->color(), polygons.provider->labelStyle().color());
        return;
    }
    const qint64 fid = selection == QLatin1String("red") ? red : line;
    QCOMPARE(painter.sourceLayer(), mixed.layer.get());
    QCOMPARE(painter.sourceFeatureId(), fid);
    // The text from the file has a part before the first bar that is not JSON; section from index
    // 1 drops it and keeps the rest whole, even if the JSON itself contains bars.
    QCOMPARE(painter.symbolStyle()->toJson(), storedJson(mixed.styleOf(fid).section(QLatin1Char('|'), 1)));
    // The label stored under the feature's label id, as sqlite3 reads it.
    const qint64 labelId =
        mixed.sql(QStringLiteral("SELECT label_id FROM feature WHERE fid = %1;").arg(fid)).toLongLong();
    // The first comparison ties the kept label to the id stored with the feature, the second to
    // the literal colour given in initTestCase, so a file and a painter that agree on the wrong
    // label still fail.
    QCOMPARE(painter.labelStyle()->color(), mixed.provider->labelStyle(labelId).color());
    QCOMPARE(painter.labelStyle()->color(), fid == red ? QColor(Qt::magenta) : QColor(Qt::black));
}

// A selection that arrives while the action is checked is used up by unchecking it: selecting the
// line leaves red as the source, and an empty selection does not drop it either.
void tst_stylepanels_format_painter::whileCheckedOnlyUnchecks()
{
    KaFormatPainter painter;
    painter.mapCurrentSelect({{mixed.layer.get(), {red}}});
    QVERIFY(painter.action()->isEnabled());
    const QJsonObject held = painter.symbolStyle()->toJson();
    painter.action()->setChecked(true);
    // Another feature, then nothing: the held source stays, only the check goes.
    painter.mapCurrentSelect({{mixed.layer.get(), {line}}});
    QVERIFY(!painter.action()->isChecked());
    QCOMPARE(painter.sourceFeatureId(), red);
    QCOMPARE(painter.symbolStyle()->toJson(), held);
    painter.action()->setChecked(true);
    painter.mapCurrentSelect({});
    QVERIFY(!painter.action()->isChecked());
    QVERIFY(painter.action()->isEnabled());
    QCOMPARE(painter.symbolStyle()->toJson(), held);
    QCOMPARE(painter.labelStyle()->color(), QColor(Qt::magenta));
}

// The painter holds its own styles but only watches the source layer. Once the layer is deleted
// sourceLayer() is null while the symbol stays, and it then takes two empty selections to let go:
// the first unchecks, the second drops the styles.
void tst_stylepanels_format_painter::removedSourceLayerOnlyLogs()
{
    NativeLayer lines;
    QVERIFY(lines.open(2));
    const qint64 fid = lines.add(QStringLiteral("LINESTRING (1 1,2 2)"), QStringLiteral("l"));
    lines.reopen();
    KaFormatPainter painter;
    painter.mapCurrentSelect({{lines.layer.get(), {fid}}});
    QVERIFY(painter.action()->isEnabled());
    QCOMPARE(painter.sourceGeometryType(), KaWkbTypes::LineGeometry);
    painter.action()->setChecked(true);
    lines.layer.reset();
    QCOMPARE(painter.sourceLayer(), nullptr);
    // Checked: only unchecked, the held styles stay; then nothing is held.
    painter.mapCurrentSelect({});
    QVERIFY(!painter.action()->isChecked());
    QVERIFY(painter.symbolStyle());
    painter.mapCurrentSelect({});
    QVERIFY(!painter.symbolStyle());
    QVERIFY(!painter.action()->isEnabled());
    // A new layer, wherever it lies, is read again.
    lines.reopen();
    painter.mapCurrentSelect({{lines.layer.get(), {fid}}});
    QVERIFY(painter.action()->isEnabled());
    QCOMPARE(painter.sourceLayer(), lines.layer.get());
}

void tst_stylepanels_format_painter::buttonReportsClicks()
{
    // The action is a child of host and both are on the stack. Declared in this order, the action
    // is destroyed first and leaves its parent; the other way round host would delete an object
    // that it did not allocate.
    QWidget host;
    KaFormatPainterAction action(&host);
    action.setCheckable(true);
    auto* button = qobject_cast<KaDblClickToolButton*>(action.requestWidget(&host));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Format Painter"));
    QVERIFY(button->isLargeButton());
    QVERIFY(button->isCheckable());
    QVERIFY(!button->icon().isNull());
    action.setEnabled(false);
    QVERIFY(!button->isEnabled());
    action.setEnabled(true);
    QVERIFY(button->isEnabled());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QSignalSpy clicked(&action, &KaFormatPainterAction::clicked);
    QSignalSpy doubleClicked(&action, &KaFormatPainterAction::doubleClicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toBool(), true);
    QVERIFY(action.isChecked());
    // The action unchecked from elsewhere unchecks the button.
    action.setChecked(false);
    QVERIFY(!button->isChecked());
    clicked.clear();
    // As a platform delivers it: press, release, double click, release.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    // The second press of a double click is not reported as another click, which would switch the
    // check off again. The whole sequence gives one clicked(true), one doubleClicked, and an
    // action that stays checked.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toBool(), true);
    QCOMPARE(doubleClicked.count(), 1);
    QVERIFY(action.isChecked());
}

void tst_stylepanels_format_painter::paintOneFeatureAndUndo()
{
    stack()->clear();
    KaMapGraphicsView* view = m_widget->view();
    KaFeatureActionController* controller = KaFeatureActionController::instance(view, nullptr);
    QVERIFY(controller);
    KaMapViewManager::instance()->setLayers({mixed.layer.get()});
    KaMapViewManager::instance()->setCurrentLayer(mixed.layer.get());
    std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaCoordinateTransformation> t(
        KaCoordinateTransformation::create(wgs.get(), view->spatialReference()));

    // Style id and label id joined into one text, such as "2,1". Painting is expected to give the
    // target both ids of the source, so one string comparison covers symbol and label.
    const QString keys = QStringLiteral("SELECT style_id || ',' || label_id FROM feature WHERE fid = %1;");
    const QString source = mixed.sql(keys.arg(red)), before = mixed.sql(keys.arg(green));
    // If both features had the same keys from the start, the checks after the click would pass
    // without any painting.
    QVERIFY(source != before);

    // As the window answers a click on the button: the tool takes the captured source.
    KaFormatPainter painter;
    painter.mapCurrentSelect({{mixed.layer.get(), {red}}});
    QVERIFY(painter.action()->isEnabled());
    controller->activeFormatPainter(painter.sourceLayer(), painter.sourceFeatureId(), false);
    QCOMPARE(view->mapAction(), controller->formatPainterAction());

    // The pixel of the green point: degrees to the view's system, then to screen coordinates,
    // rounded to a whole pixel.
    const QPoint at = view->mapToPixel().locationToScreen(t->transform(KaPointXY(6, 2))).toPoint();
    QWidget* vp = view->viewport();
    // The events follow a real mouse: a move with no button held, a press with the left one, and a
    // release whose button state is already empty. sendEvent delivers each before it returns, so
    // the stack can be checked without waiting.
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &release);

    QCOMPARE(stack()->count(), 1);
    QCOMPARE(mixed.sql(keys.arg(green)), source);
    stack()->undo();
    QCOMPARE(mixed.sql(keys.arg(green)), before);
    stack()->redo();
    QCOMPARE(mixed.sql(keys.arg(green)), source);
    // Leaves the shared layer as initTestCase made it.
    stack()->undo();
    // The action to unset is read from the view, so this has to come before the view's action is
    // set to null.
    KaMapViewManager::instance()->unsetMapAction(view->mapAction());
    view->setMapAction(nullptr);
    stack()->clear();
    KaMapViewManager::instance()->setLayers({});
}

QTEST_MAIN(tst_stylepanels_format_painter)
#include "tst_stylepanels_format_painter.moc"
