// Runs the application's entry as the launcher does and plays a user's part
// in its main window, one command per line read from standard input; each
// command is answered with one line "@@ ok ..." or "@@ fail ..." on standard
// output. Not a test by itself: tst_app_scenario starts it, once per start of
// the program, and reads the layer file between the commands.
//
//   point | line | polygon      draws one feature with the "&Map" buttons
//   recolour <r> <g> <b>        picks the point with Select, then that colour
//   label                       makes that point's label bold
//   edit <fid> <text>           types text into the ka_name cell of the table,
//                               then closes the table
//   undo | redo                 the window's undo and redo keys; answers the
//                               features the tree lists and the layer holds
//   history                     opens the History dock from "&Widget"
//   report                      one line of JSON: tree, extent, docks, pixels
//   shot <file>                 the window as a PNG file
//   exit                        "Exit" of the application button's menu
//   tool <name>                 a "&Map" tool: point, line, polygon, select, pan
//   click | rclick | dblclick <dx> <dy>    the mouse on the map, in pixels
//                               from its centre
//   drag <dx> <dy> <dx2> <dy2>  the left button held from one place to another
//   key <keys>                  keys typed on the map (QKeySequence text, e.g.
//                               "Delete", "Ctrl+Z")
//   tree <path> [<path> ...]    selects tree items by rows from the root
//                               ("0" the first layer, "0/1" its second row);
//                               the last becomes current
//   treekey <keys>              keys typed on the tree
//   boxes                       the texts of the message boxes shown since the
//                               last "boxes", as a JSON array; every box is
//                               answered with its OK button as it comes up
// When standard input ends, the commands read so far run and the program
// ends with code 3, unless they asked for "exit".
#include "DockWidget.h"
#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"
#include "KaCentralWidget.h"
#include "KaColorMenu.h"
#include "KaColorToolButton.h"
#include "KaCoordinateTransformation.h"
#include "KaAppTestSeam.h"
#include "KaCoreModule.h"
#include "KaCurrentLayerBar.h"
#include "KaFeature.h"
#include "KaFeatureActionController.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataProvider.h"
#include "KaLayerPropertiesPannel.h"
#include "KaMapAppWindow.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaPoint.h"
#include "KaSpatialReference.h"
#include "KaSymbolPannel.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "SAColorGridWidget.h"
#include "SAColorToolButton.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonToolButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

using Seam = KaAppTestSeam;

namespace
{
QPointer<KaMapAppWindow> g_window;
QByteArray g_input;
bool g_busy = false;
bool g_inputEnded = false;
// "exit" was asked for: the end of the input is no longer a reason to stop.
bool g_exitRequested = false;
QPointer<QSocketNotifier> g_notifier;
// Texts of the message boxes answered since the last "boxes".
QStringList g_boxes;

// Where the features are drawn, from the map's centre.
const QPoint kPoint(-120, -60);
const QPoint kLine[] = {QPoint(-120, 40), QPoint(-40, 80), QPoint(40, 40)};
const QPoint kPolygon[] = {QPoint(60, -80), QPoint(130, -80), QPoint(130, -10)};

void answer(const QByteArray& line)
{
    std::printf("@@ %s\n", line.constData());
    std::fflush(stdout);
}

// Every row of index; a layer whose file did not open has none to give.
void fetchAll(QAbstractItemModel* model, const QModelIndex& index)
{
    while (model->canFetchMore(index)) {
        const int before = model->rowCount(index);
        model->fetchMore(index);
        if (model->rowCount(index) == before)
            break;
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

KaMapGraphicsView* view()
{
    return Seam::mapWidget(g_window)->view();
}

QWidget* viewport()
{
    return view()->viewport();
}

QPoint onMap(const QPoint& offset)
{
    return viewport()->rect().center() + offset;
}

void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
{
    QMouseEvent event(type, QPointF(at), QPointF(viewport()->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &event);
}

void clickMap(const QPoint& at)
{
    sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
    sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    QTest::qWait(QApplication::doubleClickInterval() / 4);
}

void doubleClickMap(const QPoint& at)
{
    sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
    sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    sendMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
    sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

// The ribbon button of an action, its category brought forward first.
bool clickRibbon(QAction* action, SARibbonCategory* category)
{
    if (!action)
        return false;
    if (category)
        g_window->ribbonBar()->raiseCategory(category);
    for (SARibbonToolButton* button : g_window->findChildren<SARibbonToolButton*>()) {
        if (button->defaultAction() == action && button->isVisible() && button->isEnabled()) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(20);
            return true;
        }
    }
    return false;
}

SARibbonCategory* mapCategory()
{
    return g_window->ribbonBar()->categoryByObjectName(QStringLiteral("&Map"));
}

bool isOnRibbon(Seam::Category which)
{
    SARibbonCategory* category = Seam::category(g_window, which);
    return category && g_window->ribbonBar()->categoryIndex(category) >= 0;
}

KaMapTreeDataItem* layerItem()
{
    KaMapTreeModel* model = Seam::treeWidget(g_window)->mapTreeModel();
    KaMapTreeDataItem* root = model ? model->item(0, nullptr) : nullptr;
    return root && root->childCount() > 0 ? root->child(0) : nullptr;
}

KaVectorLayer* layer()
{
    auto* item = dynamic_cast<KaVectorTreeItem*>(layerItem());
    return item ? item->layer() : nullptr;
}

int undoCount()
{
    return KaCoreModule::undoStackInstance()->count();
}

// One more entry on the undo history, and the tools at rest.
bool waitForStep(int before)
{
    if (!waitFor([before] { return undoCount() > before; }))
        return false;
    // What the step posted (the editor taking over a drawn feature) runs
    // before the next input, as between two clicks of a user.
    QTest::qWait(50);
    return true;
}

QByteArray draw(QAction* tool, const QPoint* points, int count)
{
    const int before = undoCount();
    if (!clickRibbon(tool, mapCategory()))
        return "fail no button";
    if (!tool->isChecked())
        return "fail tool not on";
    for (int i = 0; i < count - 1; ++i)
        clickMap(onMap(points[i]));
    if (count == 1)
        clickMap(onMap(points[0]));
    else
        doubleClickMap(onMap(points[count - 1]));
    if (!waitForStep(before))
        return "fail no undo step";
    KaVectorLayer* drawn = layer();
    if (!drawn)
        return "fail no layer";
    return "ok file=" + drawn->dataProvider()->dataSourceUri().toUtf8();
}

QByteArray recolour(const QColor& colour)
{
    const int before = undoCount();
    if (!clickRibbon(Seam::action(g_window, Seam::Select), mapCategory()))
        return "fail no Select button";
    clickMap(onMap(kPoint));
    // The one selected feature becomes the tree's current item and its
    // Style category comes forward.
    if (!waitFor([] {
            SARibbonBar* bar = g_window->ribbonBar();
            return bar->currentIndex() == bar->categoryIndex(Seam::category(g_window, Seam::StyleCategory));
        }))
        return "fail Style category not raised";
    auto* button = Seam::symbolPannel(g_window, KaWkbTypes::PointGeometry)
                       ->findChild<KaColorToolButton*>(QStringLiteral("FillColor"));
    if (!button || !button->isVisible())
        return "fail no colour button";
    SAColorGridWidget* grid = button->colorMenu()->standardColorsWidget();
    const int index = grid->colorList().indexOf(colour);
    if (index < 0)
        return "fail colour not offered";
    grid->colorButton(index)->click();
    if (!waitForStep(before))
        return "fail no undo step";
    clickRibbon(Seam::action(g_window, Seam::Pan), mapCategory());
    return "ok";
}

// The label of the feature the recolour made current: bold, from the
// Labeling category.
QByteArray label()
{
    const int before = undoCount();
    if (!isOnRibbon(Seam::LabelingCategory))
        return "fail no Labeling category";
    g_window->ribbonBar()->raiseCategory(Seam::category(g_window, Seam::LabelingCategory));
    QToolButton* bold = nullptr;
    for (QToolButton* button : Seam::labelingPannel(g_window)->findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->toolTip() == QLatin1String("Bold"))
            bold = button;
    if (!bold || !bold->isVisible() || !bold->isEnabled())
        return "fail no Bold button";
    QTest::mouseClick(bold, Qt::LeftButton);
    if (!waitForStep(before))
        return "fail no undo step";
    return "ok";
}

QByteArray edit(qint64 fid, const QString& text)
{
    const int before = undoCount();
    KaMapTreeDataItem* item = layerItem();
    KaVectorLayer* target = layer();
    if (!item || !target)
        return "fail no layer";
    Seam::treeWidget(g_window)->setCurrentItem(item);
    if (!waitFor([] { return isOnRibbon(Seam::LayerCategory); }))
        return "fail no Layer category";
    if (!clickRibbon(Seam::layerPropertiesPannel(g_window)->attributeAction(),
                     Seam::category(g_window, Seam::LayerCategory)))
        return "fail no Attribute button";
    KaAttributeTableWidget* table = nullptr;
    waitFor([&] {
        for (auto* candidate : g_window->findChildren<KaAttributeTableWidget*>())
            if (candidate->layer() == target && candidate->isVisible())
                table = candidate;
        // Rows are read in the background: the first id shows when they are in.
        return table && table->model() && table->model()->rowCount() > 0
               && table->model()->index(0, 0).data().isValid();
    });
    if (!table)
        return "fail no attribute table";
    QAbstractItemModel* model = table->model();
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("ka_name"))
            column = c;
    if (column < 0)
        return "fail no ka_name column";
    // The first column holds the feature ids.
    int row = -1;
    for (int r = 0; r < model->rowCount() && row < 0; ++r)
        if (model->index(r, 0).data().toLongLong() == fid)
            row = r;
    if (row < 0) {
        QByteArray seen;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                seen += model->headerData(c, Qt::Horizontal).toString().toUtf8() + "="
                        + model->index(r, c).data().toString().toUtf8() + ",";
        return "fail no row of the feature " + QByteArray::number(fid) + " among " + seen;
    }
    const QModelIndex cell = model->index(row, column);
    table->scrollTo(cell);
    const QRect rect = table->visualRect(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QLineEdit* editor = nullptr;
    waitFor(
        [&] {
            editor = table->viewport()->findChild<QLineEdit*>();
            if (!editor)
                editor = table->findChild<QLineEdit*>();
            return editor && editor->isVisible();
        },
        2000);
    if (!editor)
        return "fail no cell editor";
    editor->selectAll();
    // As an input method hands over typed text (Chinese too).
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(editor, &typed);
    QTest::keyClick(editor, Qt::Key_Return);
    if (!waitForStep(before))
        return "fail no undo step";
    // Done with the table: closed by its tab, as the user would.
    QWidget* dockedTable = Seam::attributeTables(g_window).value(target);
    kadock::DockWidget* dock = dockedTable ? Seam::centralWidget(g_window)->dockWidgetOf(dockedTable) : nullptr;
    if (!dock)
        return "fail table not docked";
    dock->requestCloseDockWidget();
    if (!waitFor([target] { return !Seam::attributeTables(g_window).contains(target); }))
        return "fail table stays";
    return "ok";
}

QByteArray undoRedo(bool undo)
{
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    QAction* action = undo ? Seam::action(g_window, Seam::Undo) : Seam::action(g_window, Seam::Redo);
    const int before = stack->index();
    const bool possible = action->isEnabled();
    g_window->activateWindow();
    (void)QTest::qWaitForWindowActive(g_window);
    // The window's own keys, where the user last clicked: the map.
    const QKeySequence keys = action->shortcut();
    if (keys.isEmpty())
        return "fail no shortcut";
    viewport()->setFocus();
    QTest::keyClick(viewport(), Qt::Key(keys[0] & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(keys[0] & Qt::KeyboardModifierMask));
    if (!waitFor([&] { return stack->index() != before; }, possible ? 3000 : 200))
        return "fail index stays " + QByteArray::number(before);
    // What the tree lists and the layer holds after the step.
    QTest::qWait(20);
    int listed = -1;
    if (KaMapTreeDataItem* item = layerItem()) {
        KaMapTreeModel* model = Seam::treeWidget(g_window)->mapTreeModel();
        const QModelIndex index = model->indexFromItem(item);
        fetchAll(model, index);
        listed = item->childCount();
    }
    return "ok index=" + QByteArray::number(stack->index()) + " tree=" + QByteArray::number(listed)
           + " layer=" + QByteArray::number(layer() ? layer()->featureCount() : -1);
}

QByteArray history()
{
    QAction* toggle = Seam::action(g_window, Seam::HistoryToggle)
                          ? g_window->toggleViewAction(Seam::historyContainer(g_window))
                          : nullptr;
    if (!toggle)
        return "fail no History toggle";
    SARibbonCategory* widgets = g_window->ribbonBar()->categoryByObjectName(QStringLiteral("&Widget"));
    if (!toggle->isChecked() && !clickRibbon(toggle, widgets))
        return "fail no History button";
    return toggle->isChecked() ? QByteArray("ok") : QByteArray("fail History not open");
}

QByteArray report()
{
    QJsonObject out;
    QJsonArray layers;
    KaMapTreeModel* model = Seam::treeWidget(g_window)->mapTreeModel();
    KaMapTreeDataItem* root = model ? model->item(0, nullptr) : nullptr;
    for (int i = 0; root && i < root->childCount(); ++i) {
        KaMapTreeDataItem* item = root->child(i);
        auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
        KaVectorLayer* shown = vectorItem ? vectorItem->layer() : nullptr;
        QJsonObject entry;
        entry[QStringLiteral("name")] = item->name();
        entry[QStringLiteral("type")] = int(item->type());
        entry[QStringLiteral("checked")] = item->checkState() == Qt::Checked;
        // The features as the tree lists them, by name.
        QJsonArray names;
        const QModelIndex index = model->indexFromItem(item);
        fetchAll(model, index);
        for (int row = 0; row < item->childCount(); ++row)
            names.append(item->child(row)->name());
        entry[QStringLiteral("featureNames")] = names;
        if (shown) {
            entry[QStringLiteral("file")] = shown->dataProvider()->dataSourceUri();
            entry[QStringLiteral("features")] = qint64(shown->featureCount());
            entry[QStringLiteral("labelVisible")] = shown->labelsIsEnabled();
            if (auto* provider = qobject_cast<KaLayerDataProvider*>(shown->dataProvider()))
                entry[QStringLiteral("labelField")] = provider->labelNameField();
        }
        layers.append(entry);
    }
    out[QStringLiteral("layers")] = layers;
    KaMapViewManager* manager = KaMapViewManager::instance();
    KaLayer* current = manager->currentLayer();
    out[QStringLiteral("current")] = current == static_cast<KaLayer*>(layer()) && current ? QStringLiteral("layer")
                                     : current                                            ? QStringLiteral("other")
                                                                                          : QString();
    QJsonArray shownLayers;
    for (KaLayer* shown : view()->layers())
        shownLayers.append(shown == static_cast<KaLayer*>(layer()) ? QStringLiteral("layer") : QStringLiteral("other"));
    out[QStringLiteral("mapLayers")] = shownLayers;
    KaCurrentLayerBar* bar = Seam::currentLayerBar(g_window);
    out[QStringLiteral("currentLayerBar")] = bar->isVisible() ? bar->layerName() : QString();
    const QRectF extent = view()->extent().toRectF();
    out[QStringLiteral("extent")] = QJsonArray{extent.left(), extent.top(), extent.right(), extent.bottom()};
    out[QStringLiteral("pixel")] = extent.width() / qMax(1, viewport()->width());
    out[QStringLiteral("viewport")] = QJsonArray{viewport()->width(), viewport()->height()};
    QJsonObject docks;
    for (QAction* toggle : g_window->AllToggleViewAction())
        docks[toggle->text()] = toggle->isChecked();
    out[QStringLiteral("docks")] = docks;
    // What the map shows once drawn: red pixels about the point feature
    // (its marker hangs from it) and the labels placed.
    QTest::qWait(100);
    waitFor([] { return !view()->isRendering(); });
    const QImage shot = view()->renderedImage();
    int red = 0;
    KaVectorLayer* drawn = layer();
    KaFeatureIterator features = drawn ? drawn->features(KaFeatureRequest()) : KaFeatureIterator();
    KaFeature feature;
    while (drawn && features.next(feature)) {
        if (!feature.hasGeometry() || feature.geometry()->geometryType() != KaWkbTypes::PointGeometry)
            continue;
        const KaPoint stored = feature.geometry()->vertexAt(KaVertexId(0, 0, 0));
        KaPointXY where(stored.x(), stored.y());
        std::unique_ptr<KaCoordinateTransformation> toView(
            KaCoordinateTransformation::create(drawn->spatialReference(), view()->spatialReference()));
        if (toView)
            where = toView->transform(where);
        const QPoint point = view()->mapToPixel().locationToScreen(where).toPoint();
        for (int y = -32; y <= 32; ++y)
            for (int x = -32; x <= 32; ++x) {
                const QPoint at = point + QPoint(x, y);
                if (!shot.rect().contains(at))
                    continue;
                const QColor c = shot.pixelColor(at);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
    }
    out[QStringLiteral("redAtPoint")] = red;
    out[QStringLiteral("labels")] = view()->placedLabelRects().size();
    out[QStringLiteral("undo")] = undoCount();
    return "ok " + QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QAction* namedTool(const QByteArray& name)
{
    if (name == "point")
        return Seam::action(g_window, Seam::AddPoint);
    if (name == "line")
        return Seam::action(g_window, Seam::AddLine);
    if (name == "polygon")
        return Seam::action(g_window, Seam::AddPolygon);
    if (name == "select")
        return Seam::action(g_window, Seam::Select);
    if (name == "pan")
        return Seam::action(g_window, Seam::Pan);
    return nullptr;
}

// What a plain input left: the history's length and place.
QByteArray afterInput()
{
    QTest::qWait(50);
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    return "ok undo=" + QByteArray::number(stack->count()) + " index=" + QByteArray::number(stack->index());
}

QByteArray mouse(const QByteArray& command, const QList<QByteArray>& words)
{
    const QPoint at = onMap(QPoint(words.value(1).toInt(), words.value(2).toInt()));
    if (command == "click") {
        clickMap(at);
    } else if (command == "rclick") {
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
        sendMouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
        sendMouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    } else if (command == "dblclick") {
        doubleClickMap(at);
    } else {
        const QPoint to = onMap(QPoint(words.value(3).toInt(), words.value(4).toInt()));
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
        sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, (at + to) / 2);
        sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }
    return afterInput();
}

QByteArray typeKeys(const QString& text)
{
    const QKeySequence keys(text);
    if (keys.isEmpty())
        return "fail no keys";
    viewport()->setFocus();
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(viewport(), Qt::Key(keys[i] & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(keys[i] & Qt::KeyboardModifierMask));
    return afterInput();
}

QModelIndex treeIndex(const QByteArray& path)
{
    KaMapTreeModel* model = Seam::treeWidget(g_window)->mapTreeModel();
    KaMapTreeDataItem* item = model ? model->item(0, nullptr) : nullptr;
    for (const QByteArray& row : path.split('/')) {
        if (!item)
            return QModelIndex();
        const QModelIndex index = model->indexFromItem(item);
        fetchAll(model, index);
        item = item->child(row.toInt());
    }
    return item ? model->indexFromItem(item) : QModelIndex();
}

QByteArray selectInTree(const QList<QByteArray>& paths)
{
    QItemSelectionModel* selection = Seam::treeWidget(g_window)->selectionModel();
    selection->clearSelection();
    QModelIndex last;
    for (const QByteArray& path : paths) {
        last = treeIndex(path);
        if (!last.isValid())
            return "fail no tree item " + path;
        Seam::treeWidget(g_window)->scrollTo(last);
        selection->select(last, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->setCurrentIndex(last, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return afterInput() + " name=" + Seam::treeWidget(g_window)->mapTreeModel()->itemFromIndex(last)->name().toUtf8();
}

QByteArray typeTreeKeys(const QString& text)
{
    const QKeySequence keys(text);
    if (keys.isEmpty())
        return "fail no keys";
    Seam::treeWidget(g_window)->setFocus();
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(Seam::treeWidget(g_window), Qt::Key(keys[i] & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(keys[i] & Qt::KeyboardModifierMask));
    return afterInput();
}

// A box waits for the user in its own loop, inside whatever command brought
// it up: it is read and answered as a user would, with OK.
void answerBoxes()
{
    auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    g_boxes << box->text();
    if (QPushButton* ok = box->button(KaMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

QByteArray boxes()
{
    const QJsonArray texts = QJsonArray::fromStringList(g_boxes);
    g_boxes.clear();
    return "ok " + QJsonDocument(texts).toJson(QJsonDocument::Compact);
}

void exitProgram()
{
    auto* button = qobject_cast<QAbstractButton*>(g_window->ribbonBar()->applicationButton());
    if (!button) {
        answer("fail no application button");
        return;
    }
    g_exitRequested = true;
    // The menu opens in its own loop: pick "Exit" in it once it shows.
    auto* timer = new QTimer(g_window);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("Exit")) {
                answer("ok");
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        }
        answer("fail no Exit entry");
        menu->close();
    });
    timer->start(20);
    QTest::mouseClick(button, Qt::LeftButton);
}

void run(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0);
    if (command == "point") {
        answer(draw(Seam::action(g_window, Seam::AddPoint), &kPoint, 1));
    } else if (command == "line") {
        answer(draw(Seam::action(g_window, Seam::AddLine), kLine, 3));
    } else if (command == "polygon") {
        answer(draw(Seam::action(g_window, Seam::AddPolygon), kPolygon, 3));
    } else if (command == "recolour") {
        answer(recolour(QColor(words.value(1).toInt(), words.value(2).toInt(), words.value(3).toInt())));
    } else if (command == "label") {
        answer(label());
    } else if (command == "edit") {
        answer(edit(words.value(1).toLongLong(), QString::fromUtf8(line.mid(line.indexOf(' ', 5) + 1))));
    } else if (command == "undo" || command == "redo") {
        answer(undoRedo(command == "undo"));
    } else if (command == "history") {
        answer(history());
    } else if (command == "report") {
        answer(report());
    } else if (command == "shot") {
        answer(g_window->grab().save(QString::fromUtf8(line.mid(5))) ? "ok" : "fail not written");
    } else if (command == "tool") {
        answer(clickRibbon(namedTool(words.value(1)), mapCategory()) ? afterInput() : QByteArray("fail no button"));
    } else if (command == "click" || command == "rclick" || command == "dblclick" || command == "drag") {
        answer(mouse(command, words));
    } else if (command == "key") {
        answer(typeKeys(QString::fromUtf8(line.mid(4))));
    } else if (command == "tree") {
        answer(selectInTree(words.mid(1)));
    } else if (command == "treekey") {
        answer(typeTreeKeys(QString::fromUtf8(line.mid(8))));
    } else if (command == "boxes") {
        answer(boxes());
    } else if (command == "exit") {
        exitProgram();
    } else {
        answer("fail unknown command " + command);
    }
}

void readCommands()
{
    char buffer[4096];
    const ssize_t got = ::read(0, buffer, sizeof(buffer));
    if (got > 0) {
        g_input.append(buffer, int(got));
    } else {
        // No more commands: those already read still run, then the program ends.
        g_inputEnded = true;
        if (g_notifier)
            g_notifier->setEnabled(false);
    }
    if (g_busy)
        return;
    g_busy = true;
    int end = -1;
    while ((end = g_input.indexOf('\n')) >= 0) {
        const QByteArray line = g_input.left(end).trimmed();
        g_input.remove(0, end + 1);
        if (!line.isEmpty() && g_window)
            run(line);
    }
    g_busy = false;
    if (g_inputEnded && g_window && !g_exitRequested)
        QCoreApplication::exit(3);
}

void whenReady()
{
    g_notifier = new QSocketNotifier(0, QSocketNotifier::Read, g_window);
    QObject::connect(g_notifier, &QSocketNotifier::activated, &readCommands);
    auto* boxWatch = new QTimer(g_window);
    QObject::connect(boxWatch, &QTimer::timeout, &answerBoxes);
    boxWatch->start(20);
    answer("ready");
}

// Polls for the main window; once the tree is filled, commands are read.
void startPolling()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<KaMapAppWindow*>(widget);
            if (!window || !window->isVisible())
                continue;
            timer->stop();
            g_window = window;
            // The tree fills half a second after the first show; then the
            // layers are drawn.
            auto* ready = new QTimer(window);
            QObject::connect(ready, &QTimer::timeout, [ready] {
                KaMapTreeModel* model = Seam::treeWidget(g_window)->mapTreeModel();
                if (!model || !model->initialized() || view()->isRendering())
                    return;
                ready->stop();
                ready->deleteLater();
                whenReady();
            });
            ready->start(50);
            return;
        }
    });
    timer->start(10);
}
}
Q_COREAPP_STARTUP_FUNCTION(startPolling)

int main(int argc, char** argv)
{
    void* library = ::dlopen(KA_APPLICATION_LIBRARY, RTLD_NOW | RTLD_NODELETE);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 100;
    }
    auto* entry = reinterpret_cast<int (*)(int, char**)>(::dlsym(library, "main"));
    // Our own main must not be found instead of the library's.
    static bool entered = false;
    if (!entry || entered)
        return 101;
    entered = true;
    char* arguments[] = {argv[0], nullptr};
    const int result = entry(1, arguments);
    answer("main returned " + QByteArray::number(result));
    return result;
}
