// Pages the running program does not put on the ribbon: the Download, Tools
// and Window pages, whose buttons have no commands yet, a Start page that
// offers the Map category's navigation and measuring, and the developers'
// "测试" page with dock layouts, a style-sheet loader and drawing trials.

#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureActionController.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaLayerActionAddFeature.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaLineSymbol.h"
#include "KaLogObject.h"
#include "KaMapActionAddFeature.h"
#include "KaMapActionMoveFeature.h"
#include "KaMapActionVertexEditor.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMarkerSymbol.h"
#include "KaMessageBox.h"
#include "KaSimpleMarkerSymbolLayerBase.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaVectorDataProvider.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonComboBox.h"
#include "SARibbonMenu.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// These three names address the page's entries in the settings: styleFilePath and setStyleFilePath
// share the file key, and the style-kind box in styleSheetRows uses the type key. Renaming one
// orphans the value users have already stored.
const QString kTestGroup = QStringLiteral("Test");
const QString kStyleFileKey = QStringLiteral("StyleFile");
const QString kStyleFileTypeKey = QStringLiteral("StyleFileType");

// The chosen style sheet lives for the process; the settings are read once.
QString& styleFilePath()
{
    // Initialised on the first call only, so a later change made directly in the settings goes
    // unnoticed until restart. The function returns a reference, which is how setStyleFilePath
    // replaces the value in place.
    static QString path = KaConfigIni::config(kTestGroup, kStyleFileKey, QString()).toString();
    return path;
}

// Memory and settings are written together: the running page reads only the static copy, and the
// next start reads only the stored one. An empty path is a valid argument and means that no file
// is chosen.
void setStyleFilePath(const QString& path)
{
    styleFilePath() = path;
    KaConfigIni::setConfig(kTestGroup, kStyleFileKey, path);
}

struct PageAction
{
    // Holds the untranslated source text, which is also the lookup key for tr() in addPlainPannel.
    // Changing a literal, even a space in it, detaches it from its existing translations.
    const char* text;
    // Bare file name; addPlainPannel puts the page's icon directory in front of it.
    const char* icon;
};

// Signals stay blocked until the function returns, because clear() and addItems() both change the
// current text, and the box's currentTextChanged handler would open whichever perspective became
// current.
void refillPerspectives(QComboBox* box, const QStringList& names)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(names);
}

// Takes the first view in the manager's list, whether or not it is the one in use, and gives null
// when there are no views. Callers have to test the result.
KaMapGraphicsView* firstView()
{
    const QList<KaMapWidget*> views = KaMapViewManager::instance()->views();
    return views.isEmpty() ? nullptr : views.first()->view();
}

// Null covers three cases alike: no view, no current layer, or a current layer of another class,
// since dynamic_cast passes null through and yields null on a mismatch.
KaLayerVectorLayer* firstViewNativeLayer()
{
    KaMapGraphicsView* view = firstView();
    return view ? dynamic_cast<KaLayerVectorLayer*>(view->currentLayer()) : nullptr;
}
}

void KaMapAppWindow::InitPannelLayoutMargins(SARibbonPannel* pannel)
{
    // The order is left, top, right, bottom, so only the left margin is narrower. A null pannel is
    // ignored.
    if (pannel)
        pannel->pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

namespace
{
// One pannel of large buttons without commands.
void addPlainPannel(KaMapAppWindow* window, SARibbonCategory* category, const QString& name, const QString& iconDir,
                    std::initializer_list<PageAction> actions, const std::function<void(SARibbonPannel*)>& setMargins)
{
    auto* pannel = new SARibbonPannel(category);
    pannel->setPannelName(name);
    // The icon path is plain concatenation, so iconDir must end with a slash:
    // ":/style/toolbar_download/" and "Tile_Extent.png" give
    // ":/style/toolbar_download/Tile_Extent.png". The text is translated here, at run time, in the
    // KaMapAppWindow context.
    for (const PageAction& entry : actions)
        pannel->addLargeAction(
            window->CreateAction(KaMapAppWindow::tr(entry.text), iconDir + QLatin1String(entry.icon)));
    // Runs once per pannel, after its buttons are in and before the category receives it.
    setMargins(pannel);
    category->addPannel(pannel);
}
}

void KaMapAppWindow::InitDownloadCategoryPage(SARibbonCategory* category)
{
    // A null category leaves the page unbuilt.
    if (!category)
        return;
    const QString icons = QStringLiteral(":/style/toolbar_download/");
    // Wraps the member function so that the free function addPlainPannel can call it. Capturing
    // this is enough, as the callback is used only during these calls.
    const auto margins = [this](SARibbonPannel* pannel) { InitPannelLayoutMargins(pannel); };
    // QT_TR_NOOP leaves the literal unchanged and only marks it for the translation tools; without
    // the mark they would not collect the text, because tr() later sees a variable.
    addPlainPannel(this, category, QStringLiteral("RibbonDownloadPannel_0"), icons,
                   {{QT_TR_NOOP("Rectangle Download"), "Rectangle_Download.png"},
                    {QT_TR_NOOP("Polygon Download"), "Polygon_Download.png"},
                    {QT_TR_NOOP("Line-Based Download"), "Line-Based_Download.png"},
                    {QT_TR_NOOP("Circle Download"), "Circle_Download.png"}},
                   margins);
    addPlainPannel(this, category, QStringLiteral("RibbonDownloadPannel_1"), icons,
                   {{QT_TR_NOOP("Screen Exten"), "Screen_Extent.png"},
                    {QT_TR_NOOP("Map Sheet Extent"), "Map_Sheet_Extent.png"},
                    {QT_TR_NOOP("Tile Extent"), "Tile_Extent.png"},
                    {QT_TR_NOOP("Graticule Extent"), "Graticule_Extent.png"},
                    {QT_TR_NOOP("Imported Extent "), "Imported_Extent.png"},
                    {QT_TR_NOOP("Administrative Division Extent "), "Administrative_Division_Extent.png"}},
                   margins);
    addPlainPannel(this, category, QStringLiteral("RibbonDownloadPannel_2"), icons,
                   {{QT_TR_NOOP("Batch Download"), "Batch_Download.png"}}, margins);
}

void KaMapAppWindow::InitToolsCategoryPage(SARibbonCategory* category)
{
    if (!category)
        return;
    // The trailing slash is required, since icon names are appended directly.
    const QString icons = QStringLiteral(":/style/toolbar_tools/");
    const auto margins = [this](SARibbonPannel* pannel) { InitPannelLayoutMargins(pannel); };
    addPlainPannel(this, category, QStringLiteral("RibbonToolsPannel_0"), icons,
                   {{QT_TR_NOOP("GIS Repository"), "GIS_Repository.png"}}, margins);
    addPlainPannel(this, category, QStringLiteral("RibbonToolsPannel_1"), icons,
                   {{QT_TR_NOOP("Options"), "Options.png"}}, margins);
}

void KaMapAppWindow::InitWindowCategoryPage(SARibbonCategory* category)
{
    if (!category)
        return;
    const QString icons = QStringLiteral(":/style/toolbar_window/");
    const auto margins = [this](SARibbonPannel* pannel) { InitPannelLayoutMargins(pannel); };
    // Buttons appear in list order, and pannels in the order of these calls.
    addPlainPannel(this, category, QStringLiteral("RibbonWindowPannel_0"), icons,
                   {{QT_TR_NOOP("Main Window"), "Main_Window.png"},
                    {QT_TR_NOOP("Sidebar"), "Sidebar.png"},
                    {QT_TR_NOOP("View Window"), "View_Window.png"},
                    {QT_TR_NOOP("Bottom Window"), "Bottom_Window.png"}},
                   margins);
    addPlainPannel(this, category, QStringLiteral("RibbonWindowPannel_1"), icons,
                   {{QT_TR_NOOP("Reset Window"), "Reset_Window.png"}}, margins);
}

// --- The developers' page --------------------------------------------------------

namespace
{
// How a row of the developers' page sits in its pannel.
enum class TestRowKind
{
    // Both action kinds need onTriggered set; they differ only in the size of the button the
    // pannel makes.
    LargeAction,
    SmallAction,
    // Uses menu instead of onTriggered; pressing the button opens the menu.
    LargeActionMenu,
    // Both widget kinds use only the widget field and ignore text and icon.
    LargeWidget,
    SmallWidget,
    // Becomes a plain QPushButton rather than a window action, so it needs text and onTriggered,
    // and its icon is not used.
    SmallPushButton,
};

// One row of a pannel of the developers' page, in pannel order: a button
// (text, icon and what it does, or the menu it opens) or a widget made by the
// caller. Action buttons become window actions named after their text.
struct TestPageRow
{
    // Decides which of the other fields makeTestPannel reads. The helpers below fill this struct
    // by position, so reordering the fields means changing all three helpers too.
    TestRowKind kind;
    QString text;
    QString icon;
    // Must hold a callable for the action and push-button kinds: it is connected without a check,
    // and invoking an empty std::function throws std::bad_function_call.
    std::function<void()> onTriggered;
    QMenu* menu = nullptr;
    QWidget* widget = nullptr;
};

TestPageRow actionRow(TestRowKind kind, const QString& text, const QString& icon, std::function<void()> onTriggered)
{
    // menu and widget are left out and keep their null defaults.
    return {kind, text, icon, std::move(onTriggered)};
}

TestPageRow menuRow(const QString& text, QMenu* menu)
{
    // The empty braces stand for onTriggered, which a menu row does not need.
    return {TestRowKind::LargeActionMenu, text, QString(), {}, menu};
}

TestPageRow widgetRow(TestRowKind kind, QWidget* widget)
{
    return {kind, QString(), QString(), {}, nullptr, widget};
}

// A new pannel of the category (not yet added to it) holding the rows.
SARibbonPannel* makeTestPannel(KaMapAppWindow* window, SARibbonCategory* category, const QString& name,
                               const std::vector<TestPageRow>& rows)
{
    // The caller adds the result to the category, which lets InitTestCategoryPage adjust the first
    // pannel's layout beforehand.
    auto* pannel = new SARibbonPannel(category);
    pannel->setPannelName(name);
    for (const TestPageRow& row : rows) {
        // One switch over the row's kind is the whole of the placing.
        switch (row.kind) {
        case TestRowKind::LargeAction:
        case TestRowKind::SmallAction: {
            QAction* action = window->CreateAction(row.text, row.icon);
            // connect() stores its own copy of the callable, so the rows may be destroyed once the
            // pannel is built. With window as the context object, the connection ends when the
            // window is destroyed.
            QObject::connect(action, &QAction::triggered, window, row.onTriggered);
            if (row.kind == TestRowKind::LargeAction)
                pannel->addLargeAction(action);
            else
                pannel->addSmallAction(action);
            break;
        }
        case TestRowKind::LargeActionMenu: {
            QAction* action = window->CreateAction(row.text, row.icon);
            action->setMenu(row.menu);
            // InstantPopup opens the menu on press, with no delay and without triggering the
            // action itself, which is why nothing is connected to it.
            pannel->addLargeActionMenu(action, row.menu, QToolButton::InstantPopup);
            break;
        }
        case TestRowKind::LargeWidget:
            pannel->addLargeWidget(row.widget);
            break;
        case TestRowKind::SmallWidget:
            pannel->addSmallWidget(row.widget);
            break;
        case TestRowKind::SmallPushButton: {
            // Bypasses CreateAction, so this button is not registered as a window action.
            auto* button = new QPushButton(row.text);
            QObject::connect(button, &QPushButton::clicked, window, row.onTriggered);
            pannel->addSmallWidget(button);
            break;
        }
        }
    }
    return pannel;
}

// Dock layout and perspectives.
std::vector<TestPageRow> dockLayoutRows(KaMapAppWindow* window)
{
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    // Has to precede perspectiveNames() below, so that perspectives loaded here are in the list
    // when the box is filled.
    window->loadPerspectives();
    auto* perspectives = new SARibbonComboBox;
    perspectives->setWindowTitle(QStringLiteral("Perspectives"));
    perspectives->setObjectName(QStringLiteral("Perspectives"));
    // Filled before the signal is connected; the other way round, the first item becoming current
    // would open that perspective while the page is still being built.
    perspectives->addItems(window->perspectiveNames());
    QObject::connect(perspectives, &QComboBox::currentTextChanged, window, [window](const QString& name) {
        // The text becomes empty when the box has no current item, and there is no perspective to
        // open then.
        if (!name.isEmpty())
            window->openPerspective(name);
    });
    // Saving and restoring each open the same ini file through a short-lived QSettings. sync()
    // writes the state out at once instead of leaving it to the destructor.
    const auto saveState = [window]() {
        QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
        window->saveStateSettings(settings);
        settings.sync();
    };
    const auto restoreState = [window]() {
        QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
        window->restoreStateSettings(settings);
    };
    const auto addPerspective = [window, perspectives]() {
        // Cancelling the dialog returns an empty string, so cancelling and confirming an empty
        // name both end at the next test.
        const QString name =
            QInputDialog::getText(window, QStringLiteral("Save Perspective"), QStringLiteral("Enter unique name:"));
        if (name.isEmpty())
            return;
        window->addPerspective(name);
        // The perspective is added first so that the refreshed list contains it. Afterwards the
        // box stands on its first item, not on the new one.
        refillPerspectives(perspectives, window->perspectiveNames());
        {
            // Selecting the new name would otherwise fire currentTextChanged and reopen the
            // perspective just stored. With items A, B and C, and C newly added, the box moves
            // from A to C silently.
            const QSignalBlocker blocker(perspectives);
            perspectives->setCurrentText(name);
        }
        window->savePerspectives();
    };
    // Removes whichever perspective the box shows. The refill then selects the first remaining
    // name without opening it, so the dock layout on screen stays as it was. After the last one is
    // removed the text is empty, and a further press returns early.
    const auto removePerspective = [window, perspectives]() {
        const QString name = perspectives->currentText();
        if (name.isEmpty())
            return;
        window->removePerspective(name);
        refillPerspectives(perspectives, window->perspectiveNames());
        window->savePerspectives();
    };
    return {actionRow(TestRowKind::LargeAction, KaMapAppWindow::tr("&Save State"), QString(), saveState),
            actionRow(TestRowKind::LargeAction, KaMapAppWindow::tr("&Restore State"), QString(), restoreState),
            widgetRow(TestRowKind::LargeWidget, separator),
            widgetRow(TestRowKind::SmallWidget, perspectives),
            actionRow(TestRowKind::SmallAction, QStringLiteral("Add Perspectives"), QString(), addPerspective),
            actionRow(TestRowKind::LargeAction, QStringLiteral("Del Perspectives"), QString(), removePerspective)};
}

// not shown: the developers' page, never put on the ribbon.
// The dock windows' show/hide actions, in one menu made once.
std::vector<TestPageRow> dockViewRows(KaMapAppWindow* window, KaMapAppWindowPrivate* d)
{
    // The menu is kept in d, so a second call reuses it. Its actions are collected on the first
    // call only; dock windows created after that do not appear in it.
    if (!d->dockMenu) {
        auto* menu = new SARibbonMenu(window);
        menu->addActions(window->AllToggleViewAction());
        d->dockMenu = menu;
    }
    return {menuRow(QStringLiteral("视图"), d->dockMenu)};
}

// not shown: the developers' page, never put on the ribbon.
// The style-sheet loader.
std::vector<TestPageRow> styleSheetRows(KaMapAppWindow* window)
{
    auto* styleLabel = new QLabel;
    styleLabel->setObjectName(QStringLiteral("StyleFileName"));
    // Shows the last path component only: "/styles/dark.qss" appears as "dark.qss".
    if (!styleFilePath().isEmpty())
        styleLabel->setText(QFileInfo(styleFilePath()).fileName());
    // Returns true only if a file was picked, which applyStyleFile uses to decide whether to go
    // on. Cancelling keeps the earlier path and label.
    const auto chooseStyleFile = [window, styleLabel]() {
        // The current path doubles as the dialog's starting point, so it opens in that file's
        // directory.
        const QString path = QFileDialog::getOpenFileName(window, QStringLiteral("选择QSS样式文件"), styleFilePath(),
                                                          QStringLiteral("QSS 样式文件(*.qss)"));
        if (path.isEmpty())
            return false;
        setStyleFilePath(path);
        styleLabel->setText(QFileInfo(path).fileName());
        return true;
    };
    // The row index is what gets stored and what applyStyleFile compares with 1, so the order of
    // the two items is part of the settings format.
    auto* kinds = new SARibbonComboBox;
    kinds->addItem(QStringLiteral("Qt 样式文件"));
    kinds->addItem(QStringLiteral("我们自定义的样式文件"));
    // The stored number is forced into the two valid rows: 7 becomes 1, -1 becomes 0, and text
    // that is not a number reads as 0. This happens before the connection below, so restoring the
    // choice does not write it back.
    kinds->setCurrentIndex(qBound(0, KaConfigIni::config(kTestGroup, kStyleFileTypeKey, 0).toInt(), 1));
    QObject::connect(kinds, QOverload<int>::of(&QComboBox::currentIndexChanged), window,
                     [](int index) { KaConfigIni::setConfig(kTestGroup, kStyleFileTypeKey, index); });
    // The checks run from path to content: a path must be chosen, the file must exist, the kind
    // must be the Qt one, and the file must open. Each failure shows its own message and leaves
    // the current style sheet in place.
    const auto applyStyleFile = [window, styleLabel, kinds, chooseStyleFile]() {
        if (styleFilePath().isEmpty()) {
            KaMessageBox::information(window, QStringLiteral("请先选择样式文件"));
            if (!chooseStyleFile())
                return;
        }
        // A vanished file is also forgotten in the settings and on the label, so the next press
        // starts with the file chooser instead of failing here again.
        if (!QFileInfo::exists(styleFilePath())) {
            KaMessageBox::information(window, QStringLiteral("样式文件不存在"));
            setStyleFilePath(QString());
            styleLabel->clear();
            return;
        }
        if (kinds->currentIndex() == 1) {
            // No converter for the program's own style format ships with it.
            KaMessageBox::information(window, QStringLiteral("样式文件转换工具启动失败！"));
            return;
        }
        // Text mode turns Windows line ends into "\n" while reading. The file closes itself when
        // the lambda returns.
        QFile file(styleFilePath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            KaMessageBox::information(window, QStringLiteral("打开样式文件失败，刷新失败！"));
            return;
        }
        // Replaces the window's whole previous sheet and reaches its child widgets as well. The
        // bytes are always decoded as UTF-8, whatever the system's encoding.
        window->setStyleSheet(QString::fromUtf8(file.readAll()));
        KaMessageBox::information(window, QStringLiteral("样式刷新成功"));
    };
    // The last button resets only the window's sheet; the chosen path and its label remain, so the
    // refresh button can apply the same file again.
    return {actionRow(TestRowKind::LargeAction, QStringLiteral("样式文件"), QString(),
                      [chooseStyleFile]() { chooseStyleFile(); }),
            actionRow(TestRowKind::LargeAction, QStringLiteral("刷新样式"), QString(), applyStyleFile),
            widgetRow(TestRowKind::SmallWidget, styleLabel), widgetRow(TestRowKind::SmallWidget, kinds),
            actionRow(TestRowKind::LargeAction, QStringLiteral("清除样式"), QString(),
                      [window]() { window->setStyleSheet(QString()); })};
}

// not shown: the developers' page, never put on the ribbon.
// Drawing trials on the first map view's current layer.
std::vector<TestPageRow> drawingTrialRows(KaMapAppWindowPrivate* d)
{
    // The layer is looked up on each press, so the trial follows the view's current layer at that
    // time.
    const auto continueDrawing = [d]() {
        KaLayerVectorLayer* layer = firstViewNativeLayer();
        if (!layer || !d->toolController)
            return;
        qint64 lastId = 0;
        // Kept apart from lastId because 0 is only its starting value and cannot tell an empty
        // layer from a feature whose id is 0.
        bool any = false;
        KaFeatureIterator it = layer->features(KaFeatureRequest());
        KaFeature feature;
        // Walks the whole layer, and the last feature delivered wins, not the highest id: ids 3,
        // 9, 5 leave lastId at 5. The cost grows with the number of features.
        while (it.next(feature)) {
            lastId = feature.FID();
            any = true;
        }
        if (any)
            d->toolController->startContinueDrawing(layer, lastId, nullptr);
    };
    const auto addDrawingStyle = [d]() {
        if (!d->toolController)
            return;
        auto* tool = dynamic_cast<KaLayerActionAddFeature*>(d->toolController->addPolygonAction());
        if (!tool)
            return;
        // The unique_ptr deletes the default symbol when the lambda ends, so content must be
        // filled from it before then.
        std::unique_ptr<KaSymbol> fill(KaSymbol::defaultSymbol(KaWkbTypes::PolygonGeometry));
        KaSingleSymbolContent content;
        content.fromKaSymbol(fill.get());
        tool->setSymbolStyle(&content);
    };
    return {actionRow(TestRowKind::LargeAction, QStringLiteral("继续绘制"), QString(), continueDrawing),
            actionRow(TestRowKind::LargeAction, QStringLiteral("添加绘制样式"), QString(), addDrawingStyle)};
}

// not shown: the developers' page, never put on the ribbon.
// Bare editing tools on the first map view, made once; none without a view.
std::vector<TestPageRow> editingToolRows(KaMapAppWindow* window)
{
    // The view is fixed when the page is built, and all the tools below are bound to it. Without
    // one, the caller gets no rows and the pannel stays empty.
    KaMapGraphicsView* view = firstView();
    if (!view)
        return {};
    // Runs after each captured feature and commits it at once. If the commit fails, the edit is
    // rolled back and the provider's error logged.
    const auto commitAdded = [](KaLayer* layer, const KaFeature&) {
        if (auto* vector = qobject_cast<KaVectorLayer*>(layer)) {
            if (!vector->commitChanges()) {
                vector->rollback();
                KaLogDebug() << QStringLiteral("添加保存失败！Error:")
                             << (vector->dataProvider() ? vector->dataProvider()->lastError() : QString());
            }
        }
        // Reached after a commit and after a rollback alike, so the map is redrawn from the
        // layer's resulting state. The test is needed because the cast above also accepts null.
        if (layer)
            layer->triggerRepaint();
    };
    struct Tool
    {
        QString text;
        QString icon;
        KaMapAction* action;
    };
    QList<Tool> tools;
    const QPair<QString, KaMapActionCapture::CaptureMode> captures[] = {
        {QStringLiteral("点"), KaMapActionCapture::CapturePoint},
        {QStringLiteral("线"), KaMapActionCapture::CaptureLine},
        {QStringLiteral("面"), KaMapActionCapture::CapturePolygon}};
    // Only these three capture tools are connected to commitAdded; the vertex editor and the move
    // tool added after the loop are not.
    for (const auto& capture : captures) {
        auto* tool = new KaMapActionAddFeature(view, capture.second);
        QObject::connect(tool, &KaMapActionAddFeature::addFeatureSucceeded, window, commitAdded);
        tools.append({capture.first, QString(), tool});
    }
    tools.append({QStringLiteral("编辑"), QString(), new KaMapActionVertexEditor(view, 1)});
    tools.append({QStringLiteral("移动"), QStringLiteral(":/style/toolbar_help/About.png"),
                  new KaMapActionMoveFeature(view, 0)});
    std::vector<TestPageRow> rows;
    for (const Tool& tool : tools) {
        // Copies the pointer so that the lambda does not refer to tool, a reference into the local
        // list that is gone when the button is pressed.
        KaMapAction* mapTool = tool.action;
        rows.push_back(actionRow(TestRowKind::LargeAction, tool.text, tool.icon,
                                 [mapTool]() { KaMapViewManager::instance()->setMapAction(mapTool, false); }));
    }
    return rows;
}

// Symbol trials on the first map view's current layer: a point layer takes
// the chosen marker shape, a multi-geometry layer gets three empty styles.
void trySymbolOnCurrentLayer(const QString& shapeName)
{
    KaLayerVectorLayer* layer = firstViewNativeLayer();
    if (!layer)
        return;
    // Compares the exact type, so a multi-point layer does not count as a point layer. Any type
    // other than the two tested here is left untouched.
    if (layer->wkbType() == KaWkbTypes::Point) {
        // Each step of this chain may give null, and the next step tests for it, so a layer with
        // another renderer or another kind of marker passes through unchanged.
        auto* renderer = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
        KaSymbol* symbol = renderer ? renderer->symbolRef() : nullptr;
        auto* marker = symbol ? dynamic_cast<KaSimpleMarkerSymbolLayerBase*>(symbol->symbolLayer(0)) : nullptr;
        bool ok = false;
        // ok reports whether the name was recognised; the decoded shape is used only if it was.
        const auto shape = KaSimpleMarkerSymbolLayerBase::decodeShape(shapeName, &ok);
        if (marker && ok)
            marker->setShape(shape);
    } else if (layer->wkbType() == KaWkbTypes::GeometryCollection) {
        auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
        if (!provider)
            return;
        // The inner parentheses matter: without them the line would declare a function named
        // marker instead of an object. The same holds for line and fill.
        KaMarkerSymbol marker((KaSymbolLayerList()));
        KaLineSymbol line((KaSymbolLayerList()));
        KaFillSymbol fill((KaSymbolLayerList()));
        // The casts give the three addresses one common type, which the braced list needs. The
        // symbols are locals of this block and outlive the loop.
        for (const KaSymbol* symbol : {static_cast<const KaSymbol*>(&marker), static_cast<const KaSymbol*>(&line),
                                       static_cast<const KaSymbol*>(&fill)}) {
            KaSingleSymbolContent content;
            content.fromKaSymbol(symbol);
            provider->addSymbolStyle(&content, QSet<qint64>());
        }
    }
}

std::vector<TestPageRow> symbolTrialRows()
{
    auto* layersBox = new SARibbonComboBox;
    layersBox->setObjectName(QStringLiteral("layersBox"));
    layersBox->setMinimumWidth(100);
    // The box is the context object, so the connection disappears with it while the manager
    // carries on.
    QObject::connect(KaMapViewManager::instance(), &KaMapViewManager::SigCurrentLayerChanged, layersBox,
                     [layersBox](KaLayer* layer) {
                         // A layer "Roads" with id "r1" reads "Roads : r1"; the id keeps layers of
                         // the same name apart. No current layer gives an empty text, which is
                         // entered as a blank item.
                         const QString text = layer ? layer->name() + QStringLiteral(" : ") + layer->id() : QString();
                         // Adds each text once. Items are not removed here, so the box gathers the
                         // layers that have been current since the page was built.
                         if (layersBox->findText(text) < 0)
                             layersBox->addItem(text);
                         layersBox->setCurrentText(text);
                     });
    auto* shapes = new SARibbonComboBox;
    // The items are encodeShape's names, which trySymbolOnCurrentLayer turns back with
    // decodeShape; translating them for display would break that round trip.
    for (KaSimpleMarkerSymbolLayerBase::MarkerShape shape : KaSimpleMarkerSymbolLayerBase::availableShapes())
        shapes->addItem(KaSimpleMarkerSymbolLayerBase::encodeShape(shape));
    std::vector<TestPageRow> rows{widgetRow(TestRowKind::SmallWidget, layersBox),
                                  widgetRow(TestRowKind::SmallWidget, shapes)};
    // No row is added if the module returns no colour button.
    if (QWidget* colour = KaCoreModule::Instance()->createColorButton())
        rows.push_back(widgetRow(TestRowKind::LargeWidget, colour));
    // The shape is read when the button is pressed, so the latest choice counts.
    rows.push_back(actionRow(TestRowKind::SmallPushButton, QStringLiteral("test"), QString(),
                             [shapes]() { trySymbolOnCurrentLayer(shapes->currentText()); }));
    return rows;
}
}

// not shown: the developers' page, never put on the ribbon. Its pannels are
// built from tables of rows, one row per button or widget, in pannel order.
void KaMapAppWindow::InitTestCategoryPage()
{
    SARibbonBar* bar = d->ribbonBar;
    auto* category = new SARibbonCategory(this);
    category->setObjectName(QStringLiteral("Test"));
    category->setCategoryName(QStringLiteral("测试"));
    category->setPannelSpacing(2);
    // dockLayoutRows runs before makeTestPannel is entered, so the perspectives are loaded and
    // listed before the pannel exists.
    SARibbonPannel* windowPannel = makeTestPannel(this, category, tr("&Window"), dockLayoutRows(this));
    // This is the one pannel of the page whose margins and spacing are set here; the others keep
    // their defaults.
    windowPannel->pannelLayout()->setContentsMargins(7, 7, 7, 7);
    windowPannel->pannelLayout()->setSpacing(2);
    category->addPannel(windowPannel);
    // d.get() lends the private data without giving up ownership; lambdas that keep the pointer
    // are connected with the window as context.
    category->addPannel(makeTestPannel(this, category, QStringLiteral("View"), dockViewRows(this, d.get())));
    category->addPannel(makeTestPannel(this, category, QStringLiteral("Style"), styleSheetRows(this)));
    category->addPannel(makeTestPannel(this, category, QStringLiteral("Draw"), drawingTrialRows(d.get())));
    category->addPannel(makeTestPannel(this, category, QStringLiteral("添加"), editingToolRows(this)));
    category->addPannel(makeTestPannel(this, category, QStringLiteral("Style"), symbolTrialRows()));
    // Captures the two pointers by value because it runs long after this function has returned.
    const auto hidePage = [bar, category]() { bar->removeCategory(category); };
    category->addPannel(makeTestPannel(this, category, QStringLiteral("Hide"),
                                       {actionRow(TestRowKind::LargeAction, QStringLiteral("隐藏"),
                                                  QStringLiteral(":/style/toolbar_help/About.png"), hidePage)}));
    // Comes last, so the ribbon receives the category with all its pannels in place.
    bar->insertCategoryPage(category, -1);
}

// --- Start page: an alternative to the Map category's navigation and measuring --

void KaMapAppWindow::InitStartCategoryPage(SARibbonCategory* category)
{
    // The map widget must already exist when this is called; otherwise the page stays empty, the
    // File pannel included.
    if (!category || !d->mapWidget)
        return;
    auto* filePannel = new SARibbonPannel(category);
    filePannel->setPannelName(QStringLiteral("File"));
    // Kept in d so that the action can be reached after this function returns.
    d->startOpenFileAction = CreateAction(tr("Open File"), QStringLiteral(":/style/toolbar_start/Open.png"));
    filePannel->addAction(d->startOpenFileAction);
    InitPannelLayoutMargins(filePannel);
    category->addPannel(filePannel);

    // Both helpers are given the category after the File pannel has been added to it, navigation
    // first and measuring second.
    mapActionPannel(category, false, QStringLiteral(":/style/toolbar_start/Zoom_To.png"));
    mapMeasureToolPannel(category);
}
