// The main window's "&Map" category, driven by clicks on its ribbon buttons:
// the add-feature buttons against each kind of current layer, the requests
// to start, continue and reverse drawing, the return to Pan, and the map
// selection feeding the format painter, the clipboard and the zoom extent.

#include "KaAppTestSeam.h"
#include "KaCoordinateTransformation.h"
#include "KaCoreModule.h"
#include "KaFeatureActionController.h"
#include "KaFormatPainter.h"
#include "KaLogSystem.h"
#include "KaMapAppWindow.h"
#include "KaMapAction.h"
#include "KaMapClipboardManager.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMessageBox.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonPannel.h"
#include "SARibbonToolButton.h"
#include "StylePanelsTestUtil.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <memory>

using namespace StyleTest;

using Seam = KaAppTestSeam;

void kaTestInitializeCore();

namespace
{
// These texts are compared character for character with what the message box shows, including the
// space before "layer" inside the quotes.
const QString kNotEditable = QStringLiteral("The current layer is not editable.");
const QString kNoCurrent = QStringLiteral("The current layer is empty. Please select a layer.");
const QString kOnlyPoints = QStringLiteral("Only point features can be added to the current layer \" layer\".");
const QString kOnlyLines = QStringLiteral("Only line features can be added to the current layer \" layer\".");
const QString kOnlyPolygons = QStringLiteral("Only polygon features can be added to the current layer \" layer\".");

// Closes the next modal box shortly after it shows, keeping its text.
QTimer* answerNextModal(QString* text)
{
    // The timer has no parent. It deletes itself after the first visible modal widget it meets; if
    // none comes, the caller has to delete it, as click() does.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The lambda keeps the raw text pointer, so the string must outlive the timer. It can run
    // while a box is open because a modal box spins its own event loop inside the click that
    // raised it.
    QObject::connect(timer, &QTimer::timeout, [timer, text]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The text is read before the dialog is rejected. A dialog of another class is closed as
        // well but leaves the text empty.
        if (auto* box = qobject_cast<KaMessageBox*>(modal))
            *text = box->text();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        timer->deleteLater();
    });
    timer->start();
    return timer;
}

// cs2cs from web Mercator to longitude/latitude.
QPointF toDegrees(double x, double y)
{
    // The expected degrees come from an outside tool, so the test does not check the application's
    // transformation against itself. Input is given to the millimetre, output to eight decimals,
    // which is finer than the 1e-6 tolerance used later.
    const QString out = KaTest::runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo %1 %2 | cs2cs -f %.8f EPSG:3857 EPSG:4326").arg(x, 0, 'f', 3).arg(y, 0, 'f', 3)});
    const QStringList parts = out.simplified().split(QLatin1Char(' '));
    // cs2cs writes latitude first for EPSG:4326.
    return parts.size() >= 2 ? QPointF(parts.at(1).toDouble(), parts.at(0).toDouble()) : QPointF();
}

void sendMouse(QWidget* to, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
{
    // The event carries both the local and the global position and is delivered synchronously, so
    // its handlers have run when this returns.
    QMouseEvent event(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

void clickMap(QWidget* viewport, const QPoint& at)
{
    // A move without buttons comes first, as a real pointer would reach the spot. In the press the
    // buttons state already includes the left button, in the release it no longer does: Qt reports
    // the state after the event.
    sendMouse(viewport, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
    sendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

// The file of a tree item's layer.
QString layerFile(KaMapTreeDataItem* item)
{
    // An item that is not a vector item, has no layer or has a layer without a provider gives an
    // empty string.
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
    return layer && layer->dataProvider() ? layer->dataProvider()->dataSourceUri() : QString();
}

// Makes a temporary layer through the view manager and writes one feature per WKT straight to its
// data provider. The type numbers are those of the test tables (1 point, 2 line, 3 polygon, 7
// mixed). Callers give the layer back with destoryTempLayer() after it has stopped being current.
KaVectorLayer* memoryLayer(const QString& name, int epsg, const QStringList& wkts, int type = 3)
{
    KaVectorLayer* layer = KaMapViewManager::instance()->createTempLayer(name, type, epsg, QString(), false);
    QList<KaFeature> features;
    for (const QString& wkt : wkts)
        features << ProviderTest::featureOf(layer->featureDefn(), wkt);
    layer->dataProvider()->addFeatures(features);
    return layer;
}
}

// The slots share one window and run in the order they are declared. builtWithPanOn() creates the
// window, later slots reuse it, and the last one destroys it, so a slot that uses w needs
// builtWithPanOn() to have run before it. Most slots put Pan back and clear the current layer at
// their end, because the next one starts from what they leave.
class tst_app_map_category : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    // Declared after m_server and therefore destroyed before it, so the server is still there
    // while the window goes.
    std::unique_ptr<KaMapAppWindow> m_window;
    // Plain alias of m_window, valid only as long as m_window holds the window.
    KaMapAppWindow* w = nullptr;

    // Reports failure as a bool because QVERIFY expands to a plain return and cannot be used in a
    // function with a result; the caller verifies it.
    bool newWindow()
    {
        // The old window goes first, so that the program folder and the log system are reset while
        // no window of this fixture is alive.
        m_window.reset();
        KaTest::resetProgramDir();
        KaLogSystem::release();
        m_window.reset(new KaMapAppWindow);
        w = m_window.get();
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        // The deferred start-up: extent, then the tree half a second later.
        QTest::qWait(700);
        return true;
    }

    KaMapGraphicsView* view() const { return Seam::mapWidget(w)->view(); }

    // Kind is 1 for point, 2 for line and anything else for polygon, the same numbers the data
    // tables use for buttons.
    QAction* addAction(int kind) const
    {
        return Seam::action(w, kind == 1 ? Seam::AddPoint : kind == 2 ? Seam::AddLine : Seam::AddPolygon);
    }

    // The map tool that belongs to addAction() of the same kind. Tests check both, since a checked
    // button alone does not prove that the view uses its tool.
    KaMapAction* addTool(int kind) const
    {
        return kind == 1   ? Seam::toolController(w)->addPointAction()
               : kind == 2 ? Seam::toolController(w)->addLineAction()
                           : Seam::toolController(w)->addPolygonAction();
    }

    // A click on the action's ribbon button; the text of a box it raised.
    QString click(QAction* action)
    {
        // The button is found through its default action, so this works only for actions that a
        // ribbon tool button carries. The last match wins.
        SARibbonToolButton* button = nullptr;
        for (SARibbonToolButton* candidate : m_window->findChildren<SARibbonToolButton*>())
            if (candidate->defaultAction() == action)
                button = candidate;
        // This text equals none of the expected results, neither a message nor the empty string,
        // so a missing button fails the comparison in the caller.
        if (!button)
            return QStringLiteral("<no button>");
        // The first tab is brought forward so that its buttons are shown when the click arrives.
        w->ribbonBar()->setCurrentIndex(0);
        QString text;
        // The watch must be running before the click, because a modal box keeps mouseClick() from
        // returning until something closes it. QPointer turns null once the timer has deleted
        // itself, which makes the later delete harmless.
        QPointer<QTimer> watch = answerNextModal(&text);
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets pending work and the timer's deferred deletion run before the result is read.
        QTest::qWait(30);
        // No box came: the watch must not outlive the text it writes.
        delete watch.data();
        return text;
    }

    // Checks both sides of the state: the button group has Pan checked, and the view really holds
    // the Pan tool. Comparing with a QByteArray compares the characters of the class name; two
    // plain char pointers would be compared by address.
    bool panIsOn() const
    {
        QAction* pan = Seam::action(w, Seam::Pan);
        return Seam::toolActionGroup(w)->checkedAction() == pan && pan->isChecked() && view()->mapAction()
               && view()->mapAction()->metaObject()->className() == QByteArray("KaMapActionPan");
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        kaTestInitializeCore();
        KaBaseMapTest::useSettingsFile();
        // The server has to exist before the map services are pointed at it.
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
    }

    void cleanupTestCase()
    {
        // The view manager is a singleton that outlives the window, so the current layer is
        // cleared there explicitly. After the last slot m_window is already empty and the reset
        // does nothing.
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
        m_window.reset();
    }

    void builtWithPanOn()
    {
        // The only call of newWindow(): every later slot works on the window made here.
        QVERIFY(newWindow());
        QVERIFY(m_window->buildError().isEmpty());
        SARibbonCategory* map = w->ribbonBar()->categoryByObjectName(QStringLiteral("&Map"));
        QVERIFY(map);
        QStringList names;
        for (SARibbonPannel* pannel : map->pannelList())
            names << pannel->pannelName();
        // The comparison covers names and order, so adding, renaming or moving a panel in this
        // category fails here.
        QCOMPARE(names,
                 QStringList({"RibbonEditPannel_2", "Map &Navigation", "pRibbonEditPannel_3", "MeasurementTool"}));
        QVERIFY(panIsOn());
        // With nothing selected there is nothing to copy, to zoom to or to take a format from, so
        // these three start disabled.
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());
        QVERIFY(!Seam::action(w, Seam::ZoomToSelected)->isEnabled());
        QVERIFY(!Seam::clipboardManager(w)->copyAction()->isEnabled());
        // Every tool is one of a single exclusive group.
        for (Seam::Action tool : {Seam::Pan, Seam::Select, Seam::Zoom, Seam::AddPoint, Seam::AddLine, Seam::AddPolygon,
                                  Seam::MeasureDistance, Seam::MeasureArea, Seam::FormatPainter})
            QCOMPARE(Seam::action(w, tool)->actionGroup(), Seam::toolActionGroup(w));
        QVERIFY(Seam::toolActionGroup(w)->isExclusive());
    }

    void toolButtonsInstallTheirTools_data()
    {
        // The first column is the object name of the action, ampersand included, and the second
        // the class name of the tool the view must hold afterwards.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tool");
        QTest::newRow("Select") << "Select"
                                << "KaMapActionSelectFeature";
        QTest::newRow("Zoom") << "&Zoom"
                              << "KaMapActionZoom";
        QTest::newRow("Measure Distance") << "Measure Distance"
                                          << "KaMapActionMeasureDistance";
        QTest::newRow("Measure Area") << "Measure Area"
                                      << "KaMapActionMeasureArea";
        QTest::newRow("Pan") << "&Pan"
                             << "KaMapActionPan";
    }

    void toolButtonsInstallTheirTools()
    {
        QFETCH(QString, button);
        QFETCH(QString, tool);
        QAction* action = nullptr;
        for (QAction* candidate : Seam::toolActionGroup(w)->actions())
            if (candidate->objectName() == button)
                action = candidate;
        QVERIFY(action);
        // An empty result says two things: the button was found, and no message box came up.
        QCOMPARE(click(action), QString());
        QVERIFY(action->isChecked());
        QVERIFY(view()->mapAction());
        // The class name from the meta object identifies the tool without needing the header of
        // each tool class.
        QCOMPARE(QString::fromLatin1(view()->mapAction()->metaObject()->className()), tool);
        if (button == QLatin1String("Select"))
            QCOMPARE(view()->mapAction(), Seam::toolController(w)->addSelectAction());
        // Back to Pan, so that the next row sees its own tool being installed and not one left
        // over.
        Seam::action(w, Seam::Pan)->trigger();
    }

    void pasteButtonAsksTheManager()
    {
        // The ribbon has a Paste action of its own, separate from the clipboard manager's. The
        // test proves the link between them: one click on the ribbon button must trigger the
        // manager's action exactly once.
        QAction* managerPaste = Seam::clipboardManager(w)->pasteAction();
        QAction* ribbonPaste = nullptr;
        for (SARibbonToolButton* button : m_window->findChildren<SARibbonToolButton*>())
            if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String("Paste"))
                ribbonPaste = button->defaultAction();
        QVERIFY(ribbonPaste && ribbonPaste != managerPaste);
        QVERIFY(ribbonPaste->isEnabled());
        QSignalSpy asked(managerPaste, &QAction::triggered);
        QCOMPARE(click(ribbonPaste), QString());
        QCOMPARE(asked.count(), 1);
    }

    void zoomToMenu()
    {
        // The menu is reached through the widgets that show the ZoomToSelected action, of which
        // the first must be the menu. If there is none, or it is another kind of widget, the
        // pointer is null and the next check fails.
        QMenu* menu = Seam::action(w, Seam::ZoomToSelected)->associatedWidgets().isEmpty()
                          ? nullptr
                          : qobject_cast<QMenu*>(Seam::action(w, Seam::ZoomToSelected)->associatedWidgets().first());
        QVERIFY(menu);
        QStringList entries;
        // Each entry is written as text=property. The last entry has no such property, and an
        // invalid QVariant converts to an empty string, hence nothing after its equals sign.
        for (QAction* entry : menu->actions())
            entries << QStringLiteral("%1=%2").arg(entry->text(), entry->property("Select_Zoom_To_type").toString());
        QCOMPARE(entries, QStringList({"Current Layer Extent=0", "My Layer Extent=1", "Temp Layer Extent=2",
                                       "Global View Extent=3", "zoom to select features="}));
        // Its ribbon button carries "Zoom To"; a press opens this very menu.
        SARibbonToolButton* button = nullptr;
        for (SARibbonToolButton* candidate : m_window->findChildren<SARibbonToolButton*>())
            if (candidate->defaultAction() && candidate->defaultAction()->menu() == menu)
                button = candidate;
        QVERIFY(button);
        QCOMPARE(button->defaultAction()->text(), QStringLiteral("Zoom To"));
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        w->ribbonBar()->setCurrentIndex(0);
        // An InstantPopup button opens its menu inside the press and returns only when the menu
        // closes. The timer closes it from within that nested loop; without it mouseClick() would
        // hang.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, []() {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        closer.start(20);
        // The spy is set up before the click, since the menu has been shown and closed again by
        // the time the click returns.
        QSignalSpy shown(menu, &QMenu::aboutToShow);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown.count(), 1);
        closer.stop();
        // Entry 3 is "Global View Extent". Its effect is measured by width alone: the view must
        // show more than it did before.
        const double before = view()->extent().width();
        menu->actions().at(3)->trigger();
        QVERIFY(view()->extent().width() > before);
    }

    void firstPressOnAnEmptyTreeMakesAMixedLayer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("Point") << 1;
        QTest::newRow("Line") << 2;
        QTest::newRow("Polygon") << 3;
    }

    void firstPressOnAnEmptyTreeMakesAMixedLayer()
    {
        QFETCH(int, kind);
        KaMapTreeModel* model = Seam::treeWidget(w)->mapTreeModel();
        // Item 0 is the root whose children are the layers. The layer made by the last row stays
        // there for oneSelectedFeatureLeadsTreeAndStyleTab(), which counts on it having no
        // features: only the Point row draws one.
        KaMapTreeDataItem* root = model->item(0, nullptr);
        QVERIFY(root);
        // The layer of the row before goes.
        while (root->childCount() > 0)
            model->removeItem(root, 0);
        // The automatic layer needs both conditions, an empty tree and no current layer. The
        // second half of this test shows that the latter alone is refused.
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
        QVERIFY(Seam::treeWidget(w)->layers(false).isEmpty());

        QCOMPARE(click(addAction(kind)), QString());
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->name(), QStringLiteral("New MixedLayer"));
        QCOMPARE(int(root->child(0)->type()), int(E_KA_TREE_ITEM_MIXED_LAYER));
        QCOMPARE(Seam::treeWidget(w)->layers(false).size(), 1);
        QVERIFY(addAction(kind)->isChecked());
        QCOMPARE(view()->mapAction(), addTool(kind));
        const QString file = layerFile(root->child(0));
        QVERIFY(QFileInfo(file).isFile());
        // The sqlite output separates columns with a bar, so this reads as layer name and type 7,
        // the mixed type that takes points, lines and polygons.
        QCOMPARE(LayerstoreTest::sqlite(file, QStringLiteral("SELECT name, layer_type FROM properties_schema;")),
                 QStringLiteral("New MixedLayer|7"));
        // Only the point tool finishes a feature with a single click, so only this row can check
        // the drawing so simply. The count is polled because the feature may reach the file after
        // the click has returned.
        if (kind == 1) {
            // The tool it installed draws into that file.
            clickMap(view()->viewport(), view()->viewport()->rect().center());
            QTRY_COMPARE(LayerstoreTest::sqlite(file, QStringLiteral("SELECT count(*) FROM feature;")),
                         QStringLiteral("1"));
        }

        // Layers in the tree but none current: refused, back to Pan.
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
        // Uses another button than the one still checked from the first half: 1 gives 2, 2 gives 3
        // and 3 gives 1.
        QCOMPARE(click(addAction(kind == 3 ? 1 : kind + 1)), kNoCurrent);
        QVERIFY(panIsOn());
        // The refused click must not have made a second layer.
        QCOMPARE(root->childCount(), 1);
    }

    void addButtonsFollowTheCurrentLayer_data()
    {
        // An empty message means that the button is accepted and its tool installed; any other
        // text is the refusal expected in the box, after which Pan is on again.
        QTest::addColumn<int>("layerType");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("point layer, Point") << 1 << false << 1 << QString();
        QTest::newRow("point layer, Line") << 1 << false << 2 << kOnlyPoints;
        QTest::newRow("point layer, Polygon") << 1 << false << 3 << kOnlyPoints;
        QTest::newRow("line layer, Line") << 2 << false << 2 << QString();
        QTest::newRow("line layer, Point") << 2 << false << 1 << kOnlyLines;
        QTest::newRow("polygon layer, Polygon") << 3 << false << 3 << QString();
        QTest::newRow("polygon layer, Line") << 3 << false << 2 << kOnlyPolygons;
        QTest::newRow("mixed layer, Point") << 7 << false << 1 << QString();
        QTest::newRow("mixed layer, Line") << 7 << false << 2 << QString();
        QTest::newRow("mixed layer, Polygon") << 7 << false << 3 << QString();
        QTest::newRow("read-only point layer, Point") << 1 << true << 1 << kNotEditable;
        QTest::newRow("read-only mixed layer, Line") << 7 << true << 2 << kNotEditable;
        // A point on a polygon layer breaks two rules at once. The expected text shows that the
        // read-only check comes before the check of the feature type.
        QTest::newRow("read-only polygon layer, Point") << 3 << true << 1 << kNotEditable;
    }

    void addButtonsFollowTheCurrentLayer()
    {
        QFETCH(int, layerType);
        QFETCH(bool, readOnly);
        QFETCH(int, button);
        QFETCH(QString, message);
        // Native layers always take edits; a read-only one is a locked memory layer.
        NativeLayer m;
        // Points to a layer owned elsewhere: by m for the editable rows, by the view manager for
        // the read-only ones. That is why only the latter is destroyed by hand at the end.
        KaVectorLayer* layer = nullptr;
        if (readOnly) {
            layer = memoryLayer(QStringLiteral("layer"), 4326, {}, layerType);
            layer->setReadOnly(true);
        } else {
            QVERIFY(m.open(layerType));
            layer = m.layer.get();
        }
        KaMapViewManager::instance()->setCurrentLayer(layer);
        // Starts from Pan, so that a checked add button below is the result of this click.
        Seam::action(w, Seam::Pan)->trigger();

        QCOMPARE(click(addAction(button)), message);
        if (message.isEmpty()) {
            QVERIFY(addAction(button)->isChecked());
            QCOMPARE(view()->mapAction(), addTool(button));
        } else {
            QVERIFY(panIsOn());
        }
        // The layer must stop being current before it goes, either with m at the end of the
        // function or through destoryTempLayer() below.
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
        Seam::action(w, Seam::Pan)->trigger();
        if (readOnly)
            KaMapViewManager::instance()->destoryTempLayer(layer);
    }

    void drawingRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("checked"); // 0 Pan, else the add button
        QTest::newRow("start line") << "start"
                                    << "LINESTRING (1 1, 2 2)" << 2;
        QTest::newRow("continue line") << "continue"
                                       << "LINESTRING (1 1, 2 2)" << 2;
        QTest::newRow("continue polygon") << "continue"
                                          << "POLYGON ((1 1, 1 2, 2 2, 1 1))" << 3;
        // A point has nothing to continue and a polygon no end from which to draw on in reverse.
        // Both requests end in Pan, while the line rows and "continue polygon" end on the matching
        // add button.
        QTest::newRow("continue point") << "continue"
                                        << "POINT (1 1)" << 0;
        QTest::newRow("reverse line") << "reverse"
                                      << "LINESTRING (1 1, 2 2)" << 2;
        QTest::newRow("reverse polygon") << "reverse"
                                         << "POLYGON ((1 1, 1 2, 2 2, 1 1))" << 0;
    }

    void drawingRequests()
    {
        QFETCH(QString, request);
        QFETCH(QString, wkt);
        QFETCH(int, checked);
        NativeLayer m;
        QVERIFY(m.open(7));
        const qint64 fid = m.add(wkt, "a");
        // m.layer is read only after the reopen, so the pointers handed to the manager below are
        // those of the reopened layer.
        m.reopen();
        KaMapViewManager* manager = KaMapViewManager::instance();
        manager->setCurrentLayer(m.layer.get());
        // Leaves the first tab, so that the check after a start request sees a real switch back to
        // index 0.
        w->ribbonBar()->setCurrentIndex(1);
        // Select is on before the request, which makes Pan in the rows with 0 a visible change and
        // not a leftover.
        Seam::action(w, Seam::Select)->trigger();

        if (request == QLatin1String("start"))
            manager->startCreateFeature(m.layer.get(), KaWkbTypes::LineString);
        else if (request == QLatin1String("continue"))
            manager->continueDrawing(m.layer.get(), fid);
        else
            manager->reverseDrawing(m.layer.get(), fid);

        if (checked == 0) {
            QVERIFY(panIsOn());
        } else {
            // For every accepted request the add button is checked, but the tool behind it
            // differs. "start" has the add tool of the type itself, where 2 stands for a line;
            // "continue" and "reverse" have the controller's editor tool.
            QVERIFY(addAction(checked)->isChecked());
            // Drawing on from an existing feature is the editor's work.
            if (request == QLatin1String("start"))
                QVERIFY(Seam::toolController(w)->isOnAddAction(KaWkbTypes::Type(checked)));
            else
                QCOMPARE(view()->mapAction(), Seam::toolController(w)->editorAction());
        }
        if (request == QLatin1String("start"))
            QCOMPARE(w->ribbonBar()->currentIndex(), 0);
        // Editing is finished first, while the layer still exists; only then is the layer given up
        // as current and destroyed with m.
        Seam::toolController(w)->finishEdit(nullptr);
        manager->setCurrentLayer(nullptr);
        Seam::action(w, Seam::Pan)->trigger();
    }

    void currentLayerChangeEndsAnAddToolItCannotServe()
    {
        NativeLayer editable;
        QVERIFY(editable.open(7));
        NativeLayer other;
        QVERIFY(other.open(3));
        KaVectorLayer* locked = memoryLayer(QStringLiteral("locked"), 4326, {}, 3);
        locked->setReadOnly(true);
        KaMapViewManager* manager = KaMapViewManager::instance();
        // Walks through three current layers with the polygon tool on. The mixed layer accepts it,
        // the editable polygon layer (type 3) still does, so the tool stays; the read-only polygon
        // layer does not, so Pan returns without any click.
        manager->setCurrentLayer(editable.layer.get());
        QCOMPARE(click(Seam::action(w, Seam::AddPolygon)), QString());
        QVERIFY(Seam::action(w, Seam::AddPolygon)->isChecked());
        manager->setCurrentLayer(other.layer.get());
        QVERIFY(Seam::action(w, Seam::AddPolygon)->isChecked());
        manager->setCurrentLayer(locked);
        QVERIFY(panIsOn());
        manager->setCurrentLayer(nullptr);
        manager->destoryTempLayer(locked);
    }

    void selectionFeedsPainterClipboardAndZoom()
    {
        NativeLayer m;
        QVERIFY(m.open(7));
        // Both features carry a style of their own, red for the marker and blue for the fill, and
        // lie apart so that their joint extent differs from either one.
        const qint64 a = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
        const qint64 b = m.add(QStringLiteral("POLYGON ((4 4, 4 6, 6 6, 6 4, 4 4))"), "b", fillContent(Qt::blue).get());
        m.reopen();
        KaFeatureActionController* tools = Seam::toolController(w);

        // The signal is emitted directly in place of a selection made with the mouse. Its argument
        // maps each layer to the ids selected in it.
        emit tools->sigSelectFeatures({{m.layer.get(), {a, b}}});
        // The painter needs exactly one source feature, so two selected features leave it off,
        // while copy, cut and zoom accept any number above zero.
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());
        QVERIFY(Seam::action(w, Seam::ZoomToSelected)->isEnabled());
        QVERIFY(Seam::clipboardManager(w)->copyAction()->isEnabled());
        QVERIFY(Seam::clipboardManager(w)->cutAction()->isEnabled());
        QVERIFY(Seam::formatPainterLayer(w) != m.layer.get());
        // The point at 2,2 joined with the square from 4,4 to 6,6 gives 2,2 to 6,6.
        QCOMPARE(Seam::selectionExtent(w).toRectF(), QRectF(QPointF(2, 2), QPointF(6, 6)));

        emit tools->sigSelectFeatures({{m.layer.get(), {b}}});
        QVERIFY(Seam::action(w, Seam::FormatPainter)->isEnabled());
        QCOMPARE(Seam::formatPainterLayer(w), m.layer.get());
        QCOMPARE(Seam::formatPainterFeatureId(w), b);
        QCOMPARE(Seam::formatPainter(w)->sourceFeatureId(), b);

        // The source outlives a larger or empty selection, not its layer.
        emit tools->sigSelectFeatures({});
        QVERIFY(Seam::action(w, Seam::FormatPainter)->isEnabled() == false);
        QVERIFY(!Seam::action(w, Seam::ZoomToSelected)->isEnabled());
        QVERIFY(!Seam::clipboardManager(w)->copyAction()->isEnabled());
        QVERIFY(Seam::selectionExtent(w).isEmpty());
        // The button is off, yet the feature id is still remembered from the selection before.
        QCOMPARE(Seam::formatPainterFeatureId(w), b);
        // Deleting the layer must clear the remembered source, otherwise the painter would keep a
        // pointer to a layer that no longer exists.
        m.layer.reset();
        QVERIFY(!Seam::formatPainterLayer(w));
    }

    // On the mixed layer the first press made.
    void oneSelectedFeatureLeadsTreeAndStyleTab()
    {
        // The first child of the root is the layer left by the last row of
        // firstPressOnAnEmptyTreeMakesAMixedLayer().
        KaMapTreeDataItem* layerItem = Seam::treeWidget(w)->mapTreeModel()->item(0, nullptr)->child(0);
        QVERIFY(layerItem);
        auto* layer = dynamic_cast<KaVectorTreeItem*>(layerItem)->layer();
        QVERIFY(layer);
        const QString file = layerFile(layerItem);
        KaMapViewManager* manager = KaMapViewManager::instance();
        manager->setCurrentLayer(layer);
        QCOMPARE(click(Seam::action(w, Seam::AddPoint)), QString());
        const QPoint centre = view()->viewport()->rect().center();
        // Two clicks 40 pixels to either side of the centre give two separate points. The exact
        // count of 2 below relies on the layer being empty at the start.
        clickMap(view()->viewport(), centre - QPoint(40, 0));
        clickMap(view()->viewport(), centre + QPoint(40, 0));
        QTRY_COMPARE(LayerstoreTest::sqlite(file, QStringLiteral("SELECT count(*) FROM feature;")),
                     QStringLiteral("2"));
        // The ids are read from the file, one per line, so the test does not assume which numbers
        // the layer hands out.
        const QStringList ids = LayerstoreTest::sqlite(file, QStringLiteral("SELECT fid FROM feature ORDER BY fid;"))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(ids.size(), 2);
        Seam::action(w, Seam::Pan)->trigger();
        SARibbonBar* bar = w->ribbonBar();
        // The Style tab is shown only in context. It is inserted here if absent, so that the test
        // has a tab to switch to, and removed again at the end.
        if (!bar->isCategoryVisible(Seam::category(w, Seam::StyleCategory)))
            bar->insertCategoryPage(Seam::category(w, Seam::StyleCategory), Seam::contextInsertIndex(w));
        Seam::treeWidget(w)->setCurrentItem(layerItem);
        QTest::qWait(50);
        // The current item is read back after the wait and not taken to be layerItem, since the
        // tree may have settled on another one.
        KaMapTreeDataItem* before = Seam::treeWidget(w)->currentItem();
        // From the first tab, both outcomes can be told apart: staying at 0 for two features,
        // moving to Style for one.
        bar->setCurrentIndex(0);

        // Two features: tree and tab stay.
        emit Seam::toolController(w)->sigSelectFeatures({{layer, {ids.at(0).toLongLong(), ids.at(1).toLongLong()}}});
        QTest::qWait(50);
        QCOMPARE(Seam::treeWidget(w)->currentItem(), before);
        QCOMPARE(bar->currentIndex(), 0);
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());

        // One: its item becomes current and the Style tab comes forward.
        auto* shown = dynamic_cast<KaVectorTreeItem*>(before);
        // Picks a feature that is not current yet, so the tree has to move. If the tree stands on
        // the first id, the second is chosen, otherwise the first. The layer's own item is
        // excluded, since its id is not that of a feature.
        const qint64 chosen = shown && shown != layerItem && shown->id() == ids.at(0).toLongLong()
                                  ? ids.at(1).toLongLong()
                                  : ids.at(0).toLongLong();
        emit Seam::toolController(w)->sigSelectFeatures({{layer, {chosen}}});
        // Read directly after the signal without any wait, so the tree and the tab have to follow
        // synchronously.
        auto* featureItem = dynamic_cast<KaVectorTreeItem*>(Seam::treeWidget(w)->currentItem());
        QVERIFY(featureItem);
        QCOMPARE(featureItem->id(), chosen);
        QCOMPARE(featureItem->layer(), layer);
        QCOMPARE(int(featureItem->type()), int(E_KA_TREE_ITEM_POINT_FEATURE));
        // The index is looked up because the position of the Style tab depends on where it was
        // inserted.
        QCOMPARE(bar->currentIndex(), bar->categoryIndex(Seam::category(w, Seam::StyleCategory)));
        QVERIFY(Seam::action(w, Seam::FormatPainter)->isEnabled());
        QCOMPARE(Seam::formatPainterFeatureId(w), chosen);

        emit Seam::toolController(w)->sigSelectFeatures({});
        if (bar->isCategoryVisible(Seam::category(w, Seam::StyleCategory)))
            bar->removeCategory(Seam::category(w, Seam::StyleCategory));
        manager->setCurrentLayer(nullptr);
    }

    void formatPainterButton()
    {
        NativeLayer m;
        QVERIFY(m.open(7));
        const qint64 a = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
        m.reopen();
        QAbstractButton* button = nullptr;
        // Searched by its text among all buttons, because this test sends its own clicks and
        // double clicks to the button instead of using click().
        for (QAbstractButton* candidate : m_window->findChildren<QAbstractButton*>())
            if (candidate->text() == QLatin1String("Format Painter"))
                button = candidate;
        QVERIFY(button);
        KaMapAction* painter = Seam::toolController(w)->formatPainterAction();
        // The button cannot know whether a first click begins a double click until this interval
        // has passed. The waits below are built on it.
        const int interval = QApplication::doubleClickInterval();
        QVERIFY(click(Seam::action(w, Seam::Select)).isEmpty());
        // Remembered because the end of painting must bring back the tool that was on before, here
        // Select and not Pan.
        KaMapAction* selectTool = view()->mapAction();
        // Makes the single selection that enables the button. It is repeated before each part,
        // since the end of painting disables the button again.
        auto selectOne = [&]() {
            emit Seam::toolController(w)->sigSelectFeatures({{m.layer.get(), {a}}});
            QVERIFY(button->isEnabled());
        };

        // One click paints once; a click that unchecks goes back to the tool before.
        selectOne();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(Seam::action(w, Seam::FormatPainter)->isChecked());
        // Polled, because the button may install the painter only after the double-click interval.
        QTRY_COMPARE(view()->mapAction(), painter);
        // Waiting longer than the interval makes the next click a new single click, which unchecks
        // the button, and not the second half of a double click.
        QTest::qWait(interval + 20);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(view()->mapAction(), selectTool);
        QVERIFY(Seam::action(w, Seam::Select)->isChecked());
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());

        // A click and then a double click within the interval: painting goes on.
        selectOne();
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        // Long enough for a delayed single click to take effect, which shows that it did not end
        // the lasting mode.
        QTest::qWait(interval + 50);
        QVERIFY(Seam::action(w, Seam::FormatPainter)->isChecked());
        QCOMPARE(view()->mapAction(), painter);
        // Emitted by hand in place of the tool reporting its end; the window must react by
        // disabling the button and restoring Select.
        emit Seam::toolController(w)->sigFormatPainterFinish();
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());
        QCOMPARE(view()->mapAction(), selectTool);

        // The source's layer removed while the button waits: nothing painted from it.
        selectOne();
        // The button was enabled for this layer, which is gone before the click. After the
        // interval the button must be disabled and Select still be the view's tool.
        m.layer.reset();
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(interval + 50);
        QVERIFY(!Seam::action(w, Seam::FormatPainter)->isEnabled());
        QCOMPARE(view()->mapAction(), selectTool);
        Seam::action(w, Seam::Pan)->trigger();
    }

    void zoomToSelectionCombinesInDegrees()
    {
        // One layer in degrees, one in web Mercator: their bounds meet only
        // once each is in degrees.
        KaVectorLayer* degrees = memoryLayer(QStringLiteral("degrees"), 4326,
                                             {QStringLiteral("POLYGON ((100 20, 100 21, 101 21, 101 20, 100 20))")});
        // The corners of a box from about 110 to 111 degrees east and 20 to 21 degrees north, in
        // web Mercator metres.
        const double x0 = 12245143.987, y0 = 2273030.927, x1 = 12356463.478, y1 = 2391878.588;
        KaVectorLayer* metres = memoryLayer(QStringLiteral("metres"), 3857,
                                            {QStringLiteral("POLYGON ((%1 %2, %1 %4, %3 %4, %3 %2, %1 %2))")
                                                 .arg(x0, 0, 'f', 3)
                                                 .arg(y0, 0, 'f', 3)
                                                 .arg(x1, 0, 'f', 3)
                                                 .arg(y1, 0, 'f', 3)});
        const QPointF low = toDegrees(x0, y0);
        const QPointF high = toDegrees(x1, y1);
        // Guards the reference values themselves: if cs2cs is absent or fails, toDegrees() returns
        // 0,0 and the test stops here and not at a puzzling later comparison.
        QVERIFY(qAbs(low.x() - 110) < 0.01 && qAbs(high.y() - 21) < 0.01);

        // Each layer holds a single feature, addressed here by id 1.
        emit Seam::toolController(w)->sigSelectFeatures({{degrees, {1}}, {metres, {1}}});
        const QRectF extent = Seam::selectionExtent(w).toRectF();
        // QRectF calls the smaller y "top", so left and top are the low corner, 100 and 20, set by
        // the layer in degrees. Mixing in raw metres would push the far corner into the millions.
        QVERIFY2(qAbs(extent.left() - 100) < 1e-6 && qAbs(extent.top() - 20) < 1e-6,
                 qPrintable(QString::number(extent.left())));
        // Right and top latitude, about 111 and 21, come from the Mercator layer and therefore
        // pass through the transformation. A tolerance of 1e-6 degrees is about a tenth of a
        // metre.
        QVERIFY2(qAbs(extent.right() - high.x()) < 1e-6 && qAbs(extent.bottom() - high.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2").arg(extent.right()).arg(extent.bottom())));

        Seam::action(w, Seam::ZoomToSelected)->trigger();
        // The view shows both, in its own system.
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaCoordinateTransformation> toView(
            KaCoordinateTransformation::create(wgs84.get(), view()->spatialReference()));
        const KaRectangle shown = view()->extent();
        const KaRectangle selected = Seam::selectionExtent(w);
        // Without a transformation the selected rectangle is used unchanged.
        const KaRectangle wanted = toView ? toView->transformBoundingBox(selected) : selected;
        // The view is widened by one map unit on each side to absorb rounding; it must contain the
        // whole selection.
        QVERIFY(shown.toRectF().adjusted(-1, -1, 1, 1).contains(wanted.toRectF()));
        // Containing the selection is not enough, since a view of the whole world would do so too.
        // The shown width must stay below three times the wanted one.
        QVERIFY(shown.width() < wanted.width() * 3);

        // The selection is dropped before the two layers it refers to are destroyed.
        emit Seam::toolController(w)->sigSelectFeatures({});
        KaMapViewManager::instance()->destoryTempLayer(degrees);
        KaMapViewManager::instance()->destoryTempLayer(metres);
    }

    void emptySelectionZoomsNowhere()
    {
        emit Seam::toolController(w)->sigSelectFeatures({});
        const QRectF before = view()->extent().toRectF();
        // An empty selection disables the action, and trigger() does nothing on a disabled action.
        // Enabling it by force lets the handler run, so the test reaches its own treatment of an
        // empty extent.
        Seam::action(w, Seam::ZoomToSelected)->setEnabled(true);
        Seam::action(w, Seam::ZoomToSelected)->trigger();
        QCOMPARE(view()->extent().toRectF(), before);
    }

    // Runs last: the view manager lives on after the window.
    void processWideSendersNeverReachAGoneWindow()
    {
        NativeLayer m;
        QVERIFY(m.open(7));
        const qint64 fid = m.add(QStringLiteral("LINESTRING (1 1, 2 2)"), "a");
        m.reopen();
        // An editor still open when the window goes (a feature just drawn,
        // then Exit) clears the selection while the map views are destroyed.
        Seam::toolController(w)->setCurrentEditFeature(m.layer.get(), fid, true);
        QVERIFY(Seam::toolController(w)->isEditing());
        // The layer in m outlives the window, so everything the closing editor touches on it still
        // exists. From here on w must not be used.
        m_window.reset();
        KaMapViewManager* manager = KaMapViewManager::instance();
        // Each call makes the manager send a request the window used to answer. There is nothing
        // to compare: the test passes if no call reaches the destroyed window and crashes.
        manager->startCreateFeature(m.layer.get(), KaWkbTypes::LineString);
        manager->continueDrawing(m.layer.get(), fid);
        manager->reverseDrawing(m.layer.get(), fid);
        manager->setCurrentLayer(m.layer.get());
        manager->setCurrentLayer(nullptr);
    }
};

// Supplies main() with a QApplication, which the widgets here need, and runs the slots in their
// declared order.
QTEST_MAIN(tst_app_map_category)
#include "tst_app_map_category.moc"
