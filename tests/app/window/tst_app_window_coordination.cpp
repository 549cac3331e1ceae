/*
 * Runs one real KaMapAppWindow through user-like steps and checks that its parts agree afterwards.
 * initTestCase fills a small catalogue, starts a local server and shows the window; the tests then
 * reach its inner widgets through Seam, mostly by changing the tree's current item or emitting a
 * widget's signal by hand. Qt Test runs the slots in declared order on that same window, so the
 * current item, layer names, active tool and dock flags carry over from one test to the next.
 * Several tests therefore end by putting back what they changed.
 */
#include "KaAppTestSeam.h"
#include "KaAttributeTableWidget.h"
#include "KaCentralWidget.h"
#include "KaVectorTreeItem.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaFeatureActionController.h"
#include "KaCurrentLayerBar.h"
#include "KaLayerLabelPannel.h"
#include "KaMapAppWindow.h"
#include "KaMapWidgetTestSupport.h"
#include "KaSymbolPannel.h"
#include "KaVectorLayer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonPannel.h"
#include "TstMapTree.h"

#include "DockWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <memory>

using Seam = KaAppTestSeam;

void kaTestInitializeCore();

namespace
{
// Keeps the bar's own order, so comparing the result checks the position of the tabs as well as
// their names.
QStringList tabTexts(SARibbonBar* bar)
{
    QStringList texts;
    for (SARibbonCategory* category : bar->categoryPages())
        texts << category->categoryName();
    return texts;
}

// Climbs from the widget itself through its parents and returns the nearest dock, or null when no
// ancestor is one.
kadock::DockWidget* dockOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* dock = qobject_cast<kadock::DockWidget*>(w))
            return dock;
    return nullptr;
}

// Answers the next message box with the given button.
void answerNextBox(KaMessageBox::StandardButton button, QString* text)
{
    // A modal box blocks its caller, so the answer has to come from a timer that fires inside the
    // box's own event loop. Call this before the step that opens the box, and keep text alive
    // until the box has been answered. Ticks that find no visible KaMessageBox do nothing and the
    // polling goes on.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, text]() {
        auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        *text = box->text();
        // The text is read before this click because the click ends the box. The timer is released
        // with deleteLater since its own timeout signal is still being delivered.
        box->button(button)->click();
        timer->deleteLater();
    });
    timer->start();
}
}

// The window keeps ribbon, current layer, maps and attribute tables in step
// with the layer tree.
class TestAppWindowCoordination : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    // Declared after m_server so that it is destroyed first, while the server still exists. It
    // owns the window; w is only a borrowed pointer to it.
    std::unique_ptr<KaMapAppWindow> m_window;
    KaMapAppWindow* w = nullptr;

    // Searches the tree by displayed name on each call, so a renamed item is no longer found under
    // its old name. It needs w, which initTestCase sets once the window is built.
    KaMapTreeDataItem* item(const QString& name)
    {
        return TstMapTree::itemNamed(Seam::treeWidget(w)->mapTreeModel(), name);
    }

private slots:
    void initTestCase()
    {
        TstMapTree::resetProgram();
        kaTestInitializeCore();
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
        // Points is placed inside the folder F, while Mixed and Lines stand outside it. The
        // returned hash gives the id for each name, which fillLayer needs.
        const QHash<QString, int> ids = TstMapTree::buildCatalogue(QStringLiteral("F[p:Points],m:Mixed,l:Lines"));
        QVERIFY(TstMapTree::fillLayer(ids.value(QStringLiteral("Points")), KaMapCore::E_KA_LAYERS_POINT,
                                      QStringLiteral("pa,pb"), QStringLiteral("Points")));
        // Mixed gets one feature of each geometry, ma, line1 and poly1, so that the tests can
        // select a point, a line and a polygon within the same layer.
        QVERIFY(TstMapTree::fillLayer(ids.value(QStringLiteral("Mixed")), KaMapCore::E_KA_LAYERS_MIXED,
                                      QStringLiteral("ma,line1,poly1"), QStringLiteral("Mixed")));
        QVERIFY(TstMapTree::fillLayer(ids.value(QStringLiteral("Lines")), KaMapCore::E_KA_LAYERS_LINE,
                                      QStringLiteral("la"), QStringLiteral("Lines")));
        m_window.reset(new KaMapAppWindow);
        QVERIFY(m_window->buildError().isEmpty());
        w = m_window.get();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // qWait keeps processing events, so work queued during start-up can run before the tree is
        // searched.
        QTest::qWait(700);
        QVERIFY(item(QStringLiteral("Points")));
    }

    // Destroys the window while the server is still there. w dangles from here on, so nothing may
    // use it afterwards.
    void cleanupTestCase() { m_window.reset(); }

    void pagesNameAndOrderTheirPannels_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("pannels");
        // The first value is the page's objectName, not its tab text, and the list holds pannel
        // names in page order. Both are compared character for character, including the ampersand
        // in &Widget.
        QTest::newRow("Layer") << "Layer" << QStringList({"LayerLabelPannel", "pProperties"});
        QTest::newRow("Style") << "Style"
                               << QStringList({"Symbology", "UniqueValue", "LayerPointSymbolPannel",
                                               "LayerLineSymbolPannel", "LayerPolygonSymbolPannel",
                                               "SymbolAppliedToPannel"});
        QTest::newRow("Labeling") << "Labeling"
                                  << QStringList({"LabelingPannel", "PointPlacementPannel", "LinePlacementPannel",
                                                  "PolygonPlacementPannel", "LabelAppliedToPannel"});
        QTest::newRow("Attribute") << "Attribute" << QStringList({"Filed", "Select", "Calculate", "Export", "Style"});
        QTest::newRow("&Widget") << "&Widget" << QStringList({"RibbonViewPannel_1", "RibbonViewPannel_2"});
    }

    void pagesNameAndOrderTheirPannels()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, pannels);
        SARibbonCategory* page = nullptr;
        // Searches all of the window's children instead of the bar's pages, because a context page
        // such as Attribute is not on the bar until it is needed. If several pages shared a name,
        // the last one found would be used.
        for (SARibbonCategory* candidate : m_window->findChildren<SARibbonCategory*>())
            if (candidate->objectName() == category)
                page = candidate;
        QVERIFY(page);
        QStringList names;
        for (SARibbonPannel* pannel : page->pannelList())
            names << pannel->pannelName();
        QCOMPARE(names, pannels);
    }

    void currentItemChoosesTheCategories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("symbolPannel");
        QTest::addColumn<QString>("currentLayer");
        // tabs lists only what follows the three fixed tabs. symbolPannel is 0 for point, 1 for
        // line, 2 for polygon and -1 where the pannels are not checked.
        QTest::newRow("point layer") << "Points" << QStringList({"Point Layer", "Style", "Labeling"}) << 0 << "Points";
        QTest::newRow("point of a mixed layer")
            << "ma" << QStringList({"Mixed Layer", "Point Style", "Point Labeling"}) << 0 << "Mixed";
        QTest::newRow("mixed layer") << "Mixed" << QStringList({"Mixed Layer"}) << -1 << "Mixed";
        QTest::newRow("line of a mixed layer")
            << "line1" << QStringList({"Mixed Layer", "Line Style", "Line Labeling"}) << 1 << "Mixed";
        QTest::newRow("polygon of a mixed layer")
            << "poly1" << QStringList({"Mixed Layer", "Polygon Style", "Polygon Labeling"}) << 2 << "Mixed";
        QTest::newRow("line layer") << "Lines" << QStringList({"Line Layer", "Style", "Labeling"}) << 1 << "Lines";
        // A folder adds no tabs and does not replace the current layer, so Lines is expected
        // because the row before selected it. This row depends on that order.
        QTest::newRow("layer folder") << "F" << QStringList() << -1 << "Lines";
    }

    void currentItemChoosesTheCategories()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, tabs);
        QFETCH(int, symbolPannel);
        QFETCH(QString, currentLayer);
        KaMapTreeDataItem* target = item(name);
        QVERIFY(target);
        Seam::treeWidget(w)->setCurrentItem(target);
        QTRY_COMPARE(Seam::treeWidget(w)->currentItem(), target);
        // The whole list is compared, so a context tab left over from the row before fails too.
        // For ma the bar must read &Map, &Widget, &Helps, Mixed Layer, Point Style, Point
        // Labeling.
        QCOMPARE(tabTexts(m_window->ribbonBar()), QStringList({"&Map", "&Widget", "&Helps"}) + tabs);
        if (symbolPannel >= 0) {
            const QList<KaSymbolPannel*> pannels{Seam::symbolPannel(w, KaWkbTypes::PointGeometry),
                                                 Seam::symbolPannel(w, KaWkbTypes::LineGeometry),
                                                 Seam::symbolPannel(w, KaWkbTypes::PolygonGeometry)};
            // Exactly one pannel may be shown: for index 1 the expected values are false, true,
            // false. isHidden is used because isVisible would also be false for a shown pannel
            // whose page is not the open tab.
            for (int i = 0; i < pannels.size(); ++i)
                QCOMPARE(!pannels.at(i)->isHidden(), i == symbolPannel);
        }
        KaLayer* layer = KaMapViewManager::instance()->currentLayer();
        QVERIFY(layer);
        QCOMPARE(Seam::currentLayerBar(w)->layerName(), currentLayer);
        QVERIFY(!Seam::currentLayerBar(w)->isHidden());
    }

    // The bar names the current layer: a renamed current feature leaves it
    // alone, a renamed current layer shows its new name.
    void newLayerStartsDrawing_data()
    {
        QTest::addColumn<QString>("from"); // the tool on before: "pan", "point" or "line"
        QTest::addColumn<int>("kind");     // the new layer's item type
        QTest::addColumn<int>("tool");     // the add tool on after (WKB type), 0 for none
        QTest::newRow("point layer while panning") << "pan" << int(E_KA_TREE_ITEM_POINT_LAYER) << 1;
        QTest::newRow("line layer while panning") << "pan" << int(E_KA_TREE_ITEM_LINE_LAYER) << 2;
        QTest::newRow("polygon layer while panning") << "pan" << int(E_KA_TREE_ITEM_POLYGON_LAYER) << 3;
        // A mixed layer accepts any of the three geometries, so the tool that is already on
        // decides: points when panning, but lines in the later row where the line tool was on. A
        // layer of a single geometry switches to its own tool, as the polygon row that starts from
        // points shows.
        QTest::newRow("mixed layer while panning") << "pan" << int(E_KA_TREE_ITEM_MIXED_LAYER) << 1;
        QTest::newRow("polygon layer while adding points") << "point" << int(E_KA_TREE_ITEM_POLYGON_LAYER) << 3;
        QTest::newRow("mixed layer while adding lines") << "line" << int(E_KA_TREE_ITEM_MIXED_LAYER) << 2;
        QTest::newRow("a folder") << "pan" << int(E_KA_TREE_ITEM_LAYER_FOLDER) << 0;
    }

    // A layer being created is drawn on at once.
    void newLayerStartsDrawing()
    {
        QFETCH(QString, from);
        QFETCH(int, kind);
        QFETCH(int, tool);
        KaFeatureActionController* tools = Seam::toolController(w);
        // Every row starts from panning, whatever the row before left on.
        Seam::action(w, Seam::Pan)->trigger();
        // As the ribbon's add button leaves it: that button checked, its tool on.
        if (from != QLatin1String("pan")) {
            const bool point = from == QLatin1String("point");
            // setChecked emits toggled but not triggered, so checking the button does not count as
            // pressing it; the tool is switched separately on the next line.
            Seam::action(w, point ? Seam::AddPoint : Seam::AddLine)->setChecked(true);
            tools->switchAddAction(point ? KaWkbTypes::Point : KaWkbTypes::LineString);
        }
        Seam::treeWidget(w)->noticeOnCreateLayer(TreeItemType(kind));
        QCOMPARE(int(tools->currentAddFeatureType()), tool);
        // The ribbon shows the tool that is on.
        QAction* shown = Seam::action(w, tool == 1   ? Seam::AddPoint
                                         : tool == 2 ? Seam::AddLine
                                         : tool == 3 ? Seam::AddPolygon
                                                     : Seam::Pan);
        QVERIFY(shown->isChecked());
        // Leaves no add tool on for the tests that follow, and checks that Pan really ends adding.
        Seam::action(w, Seam::Pan)->trigger();
        QVERIFY(!tools->isOnAdd());
    }

    // The Layer page's "Layer Properties" opens the current layer's dialog.
    void layerPageOpensTheLayerProperties()
    {
        KaMapTreeDataItem* target = item(QStringLiteral("Points"));
        QVERIFY(target);
        Seam::treeWidget(w)->setCurrentItem(target);
        QTRY_COMPARE(Seam::treeWidget(w)->currentItem(), target);
        auto* pannel = m_window->findChild<KaLayerLabelPannel*>();
        QVERIFY(pannel);
        QAction* properties = pannel->findChild<QAction*>(QStringLiteral("Layer Properties"));
        QVERIFY(properties);
        QString seen;
        // trigger() does not return while a modal dialog is open, so this timer reads the title
        // and rejects the dialog from inside its event loop. If no dialog appears, seen stays
        // empty and the comparison fails.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&seen]() {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = dialog->windowTitle();
                dialog->reject();
            }
        });
        watcher.start(50);
        properties->trigger();
        QCOMPARE(seen, QStringLiteral("[Points] Layer Properties"));
    }

    void currentLayerBarFollowsRenames()
    {
        KaMapTreeDataItem* feature = item(QStringLiteral("ma"));
        KaMapTreeDataItem* layer = item(QStringLiteral("Mixed"));
        QVERIFY(feature && layer);
        Seam::treeWidget(w)->setCurrentItem(feature);
        QTRY_COMPARE(Seam::treeWidget(w)->currentItem(), feature);
        QCOMPARE(Seam::currentLayerBar(w)->layerName(), QStringLiteral("Mixed"));
        KaMapTreeModel* model = Seam::treeWidget(w)->mapTreeModel();
        // Renames through the model with EditRole, the route an in-place edit in the tree takes.
        QVERIFY(model->setData(model->indexFromItem(feature), QStringLiteral("mb"), Qt::EditRole));
        QCOMPARE(feature->name(), QStringLiteral("mb"));
        QCOMPARE(Seam::currentLayerBar(w)->layerName(), QStringLiteral("Mixed"));
        QVERIFY(model->setData(model->indexFromItem(layer), QStringLiteral("Mixed 2"), Qt::EditRole));
        QCOMPARE(Seam::currentLayerBar(w)->layerName(), QStringLiteral("Mixed 2"));
        // The original names go back because later tests find items by name, for example
        // checkingLayersRefreshesOnce with Mixed.
        model->setData(model->indexFromItem(feature), QStringLiteral("ma"), Qt::EditRole);
        model->setData(model->indexFromItem(layer), QStringLiteral("Mixed"), Qt::EditRole);
        QCOMPARE(Seam::currentLayerBar(w)->layerName(), QStringLiteral("Mixed"));
    }

    void currentItemPathIsSaved()
    {
        KaMapTreeDataItem* target = item(QStringLiteral("line1"));
        QVERIFY(target);
        Seam::treeWidget(w)->setCurrentItem(target);
        QTRY_COMPARE(Seam::treeWidget(w)->currentItem(), target);
        QString expected;
        // Builds the path from the item up, putting each id in front and ending it with a dash.
        // Ids 9, 4 and 1 from item to root would give 9-, then 4-9-, then 1-4-9-.
        for (KaMapTreeDataItem* step = target; step; step = step->parent())
            expected.prepend(QString::number(step->id()) + QLatin1Char('-'));
        QVERIFY(m_window->saveSettings());
        // Python reads the file, so the check does not rely on the program's own ini code.
        // strict=False accepts repeated sections or keys, optionxform=str keeps the case of
        // currentLayer, and the fallback turns a missing entry into a plain mismatch.
        const QString script = QStringLiteral("import configparser,sys\n"
                                              "c=configparser.RawConfigParser(strict=False)\n"
                                              "c.optionxform=str\n"
                                              "c.read(sys.argv[1], encoding='utf-8')\n"
                                              "print(c.get('KaLayer', 'currentLayer', fallback='<missing>'))\n");
        const QString saved =
            KaTest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, KaConfigIni::configPath()})
                .trimmed();
        QCOMPARE(saved, expected);
        QVERIFY(saved.endsWith(QStringLiteral("%1-").arg(target->id())));
        // Three dashes mean at least three levels were saved, so a path holding just the feature
        // and its layer would fail.
        QVERIFY(saved.count(QLatin1Char('-')) >= 3);
    }

    // A split button's main part runs its action: a button whose action
    // runs nothing opens its menu on any press instead of doing nothing.
    void menuButtonsDoSomethingOnEveryPress()
    {
        // QObject::receivers is protected; the using declaration makes it callable here.
        struct Peek : QAction
        {
            using QObject::receivers;
        };
        // What a button itself connects to its action is no work of ours.
        const auto connections = [](const QAction* action) {
            const Peek* peek = static_cast<const Peek*>(action);
            return peek->receivers(SIGNAL(triggered(bool))) + peek->receivers(SIGNAL(toggled(bool)));
        };
        // Measures how many connections a plain button makes to an otherwise unused action. An
        // action in the window needs more than this count to have a handler of its own: with a
        // baseline of 1, a count of 1 is idle and 2 is not.
        QAction bare(nullptr);
        QToolButton bareButton;
        bareButton.setDefaultAction(&bare);
        const int own = connections(&bare);
        QStringList idle;
        for (QToolButton* button : m_window->findChildren<QToolButton*>()) {
            QAction* action = button->defaultAction();
            // Only split buttons with a menu are of interest, whether the menu belongs to the
            // button or to its action.
            if (!action || !(button->menu() || action->menu()) || button->popupMode() != QToolButton::MenuButtonPopup)
                continue;
            if (connections(action) <= own)
                idle << action->text();
        }
        QCOMPARE(idle, QStringList());
    }

    void oneTablePerLayerAndItsCategory()
    {
        auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("Points")));
        QVERIFY(vectorItem);
        KaVectorLayer* layer = vectorItem->layer();
        QVERIFY(layer);
        // The second request for the same layer must reuse the open table, so the count below
        // stays at 1.
        emit Seam::treeWidget(w)->sigOpenAttributeTableWidget(layer);
        emit Seam::treeWidget(w)->sigOpenAttributeTableWidget(layer);
        QCOMPARE(Seam::attributeTables(w).size(), 1);
        QWidget* table = Seam::attributeTables(w).value(layer);
        QVERIFY(table);
        QCOMPARE(table->property("KaAttributeWidget").toBool(), true);

        // Reports the table as the newly focused dock widget by hand. That is what brings the
        // Attribute category to the end of the bar and makes it current.
        emit Seam::centralWidget(w)->sigFocusedDockWidgetChanged(nullptr, table);
        SARibbonBar* bar = m_window->ribbonBar();
        QCOMPARE(bar->categoryPages().last(), Seam::category(w, Seam::AttributeCategory));
        QCOMPARE(bar->currentIndex(), bar->categoryIndex(Seam::category(w, Seam::AttributeCategory)));
        QCOMPARE(Seam::currentAttributeLayer(w), layer);

        // The layer leaving the tree closes its table and the category.
        QPointer<QWidget> watched(table);
        Seam::closeAttributeTable(w, layer);
        // The QPointer turns null only once the table is destroyed, so this proves more than a
        // hidden or detached widget would. The plain table pointer must not be used after this
        // point.
        QVERIFY(watched.isNull());
        QVERIFY(Seam::attributeTables(w).isEmpty());
        QCOMPARE(bar->categoryIndex(Seam::category(w, Seam::AttributeCategory)), -1);
        QVERIFY(!Seam::currentAttributeLayer(w));
    }

    void lastMapViewAsksBeforeClosing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asksAfter");
        QTest::newRow("no: it stays") << int(KaMessageBox::No) << true;
        QTest::newRow("yes: it may close") << int(KaMessageBox::Yes) << false;
    }

    void lastMapViewAsksBeforeClosing()
    {
        QFETCH(int, answer);
        QFETCH(bool, asksAfter);
        kadock::DockWidget* dock = dockOf(Seam::mapWidget(w));
        QVERIFY(dock);
        // With this flag the dock asks through a close request instead of closing by itself, so
        // each row starts with the question still to come.
        Seam::centralWidget(w)->setFeature(Seam::mapWidget(w), kadock::DockWidget::CustomCloseHandling, true);
        QString text;
        // Must be armed before the emit below, which does not return until the box is answered.
        answerNextBox(KaMessageBox::StandardButton(answer), &text);
        emit Seam::centralWidget(w)->sigDockWidgetCloseRequested(Seam::mapWidget(w));
        QCOMPARE(text, QStringLiteral("There is currently only one map window. Are you sure you want to close it?"));
        // No keeps the flag, so the next close asks again; Yes clears it, which lets the dock
        // close without another question.
        QCOMPARE(bool(dock->features() & kadock::DockWidget::CustomCloseHandling), asksAfter);
        // Restores the flag for the next row and for the test after it, which still uses this map.
        Seam::centralWidget(w)->setFeature(Seam::mapWidget(w), kadock::DockWidget::CustomCloseHandling, true);
    }

    void checkingLayersRefreshesOnce()
    {
        // The spy is attached before the first change so that no refresh can escape the count.
        QSignalSpy layersChanged(Seam::mapWidget(w)->view(), &KaMapView::layersChanged);
        for (const QString& name : {QStringLiteral("Points"), QStringLiteral("Lines"), QStringLiteral("Mixed")}) {
            KaMapTreeDataItem* layerItem = item(name);
            layerItem->setCheckState(Qt::Unchecked);
            // 10 is the value of Qt::CheckStateRole, so the signal reports a changed check box and
            // not, say, a rename.
            emit Seam::treeWidget(w)->sigItemDataChange(layerItem, {10});
        }
        // No events have run since the loop, so the three changes are only gathered at this point.
        // Once the timer has run out they must have caused one layersChanged, not three.
        QVERIFY(Seam::refreshTimer(w)->isActive());
        QTRY_VERIFY(!Seam::refreshTimer(w)->isActive());
        QVERIFY(!Seam::layersDirty(w));
        QCOMPARE(layersChanged.size(), 1);
    }
};

QTEST_MAIN(TestAppWindowCoordination)
#include "tst_app_window_coordination.moc"
