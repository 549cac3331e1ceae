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

namespace
{
const QString kTestGroup = QStringLiteral("Test");
const QString kStyleFileKey = QStringLiteral("StyleFile");
const QString kStyleFileTypeKey = QStringLiteral("StyleFileType");

// The chosen style sheet lives for the process; the settings are read once.
QString& styleFilePath()
{
    static QString path = KaConfigIni::config(kTestGroup, kStyleFileKey, QString()).toString();
    return path;
}

void setStyleFilePath(const QString& path)
{
    styleFilePath() = path;
    KaConfigIni::setConfig(kTestGroup, kStyleFileKey, path);
}

struct PageAction
{
    const char* text;
    const char* icon;
};

void refillPerspectives(QComboBox* box, const QStringList& names)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(names);
}

KaMapGraphicsView* firstView()
{
    const QList<KaMapWidget*> views = KaMapViewManager::instance()->views();
    return views.isEmpty() ? nullptr : views.first()->view();
}

KaLayerVectorLayer* firstViewNativeLayer()
{
    KaMapGraphicsView* view = firstView();
    return view ? dynamic_cast<KaLayerVectorLayer*>(view->currentLayer()) : nullptr;
}
}

void KaMapAppWindow::InitPannelLayoutMargins(SARibbonPannel* pannel)
{
    if (pannel)
        pannel->pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

namespace
{
// One pannel of large buttons without commands.
void addPlainPannel(KaMapAppWindow* window, SARibbonCategory* category, const QString& name, const QString& iconDir,
                    std::initializer_list<PageAction> actions,
                    const std::function<void(SARibbonPannel*)>& setMargins)
{
    auto* pannel = new SARibbonPannel(category);
    pannel->setPannelName(name);
    for (const PageAction& entry : actions)
        pannel->addLargeAction(window->CreateAction(KaMapAppWindow::tr(entry.text), iconDir + QLatin1String(entry.icon)));
    setMargins(pannel);
    category->addPannel(pannel);
}
}

void KaMapAppWindow::InitDownloadCategoryPage(SARibbonCategory* category)
{
    if (!category)
        return;
    const QString icons = QStringLiteral(":/style/toolbar_download/");
    const auto margins = [this](SARibbonPannel* pannel) { InitPannelLayoutMargins(pannel); };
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

// not shown: the developers' page, never put on the ribbon.
void KaMapAppWindow::InitTestCategoryPage()
{
    SARibbonBar* bar = d->ribbonBar;
    auto* category = new SARibbonCategory(this);
    category->setObjectName(QStringLiteral("Test"));
    category->setCategoryName(QStringLiteral("测试"));
    category->setPannelSpacing(2);

    // Dock layout and perspectives.
    auto* windowPannel = new SARibbonPannel(category);
    windowPannel->setPannelName(tr("&Window"));
    QAction* saveState = CreateAction(tr("&Save State"), QString());
    connect(saveState, &QAction::triggered, this, [this]() {
        QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
        saveStateSettings(settings);
        settings.sync();
    });
    windowPannel->addLargeAction(saveState);
    QAction* restoreState = CreateAction(tr("&Restore State"), QString());
    connect(restoreState, &QAction::triggered, this, [this]() {
        QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
        restoreStateSettings(settings);
    });
    windowPannel->addLargeAction(restoreState);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    windowPannel->addLargeWidget(separator);
    loadPerspectives();
    auto* perspectives = new SARibbonComboBox;
    perspectives->setWindowTitle(QStringLiteral("Perspectives"));
    perspectives->setObjectName(QStringLiteral("Perspectives"));
    perspectives->addItems(perspectiveNames());
    connect(perspectives, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty())
            openPerspective(name);
    });
    windowPannel->addSmallWidget(perspectives);
    QAction* addPerspectiveAction = CreateAction(QStringLiteral("Add Perspectives"), QString());
    connect(addPerspectiveAction, &QAction::triggered, this, [this, perspectives]() {
        const QString name = QInputDialog::getText(this, QStringLiteral("Save Perspective"),
                                                   QStringLiteral("Enter unique name:"));
        if (name.isEmpty())
            return;
        addPerspective(name);
        refillPerspectives(perspectives, perspectiveNames());
        {
            const QSignalBlocker blocker(perspectives);
            perspectives->setCurrentText(name);
        }
        savePerspectives();
    });
    windowPannel->addSmallAction(addPerspectiveAction);
    QAction* removePerspectiveAction = CreateAction(QStringLiteral("Del Perspectives"), QString());
    connect(removePerspectiveAction, &QAction::triggered, this, [this, perspectives]() {
        const QString name = perspectives->currentText();
        if (name.isEmpty())
            return;
        removePerspective(name);
        refillPerspectives(perspectives, perspectiveNames());
        savePerspectives();
    });
    windowPannel->addLargeAction(removePerspectiveAction);
    windowPannel->pannelLayout()->setContentsMargins(7, 7, 7, 7);
    windowPannel->pannelLayout()->setSpacing(2);
    category->addPannel(windowPannel);

    // not shown: the developers' page, never put on the ribbon.
    // The dock windows' show/hide actions.
    auto* viewPannel = new SARibbonPannel(category);
    viewPannel->setPannelName(QStringLiteral("View"));
    QAction* viewAction = CreateAction(QStringLiteral("视图"), QString());
    if (!d->dockMenu) {
        auto* menu = new SARibbonMenu(this);
        menu->addActions(AllToggleViewAction());
        d->dockMenu = menu;
    }
    viewAction->setMenu(d->dockMenu);
    viewPannel->addLargeActionMenu(viewAction, d->dockMenu, QToolButton::InstantPopup);
    category->addPannel(viewPannel);

    // not shown: the developers' page, never put on the ribbon.
    // The style-sheet loader.
    auto* stylePannel = new SARibbonPannel(category);
    stylePannel->setPannelName(QStringLiteral("Style"));
    auto* styleLabel = new QLabel;
    styleLabel->setObjectName(QStringLiteral("StyleFileName"));
    if (!styleFilePath().isEmpty())
        styleLabel->setText(QFileInfo(styleFilePath()).fileName());
    const auto chooseStyleFile = [this, styleLabel]() {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择QSS样式文件"), styleFilePath(),
                                                          QStringLiteral("QSS 样式文件(*.qss)"));
        if (path.isEmpty())
            return false;
        setStyleFilePath(path);
        styleLabel->setText(QFileInfo(path).fileName());
        return true;
    };
    QAction* chooseAction = CreateAction(QStringLiteral("样式文件"), QString());
    connect(chooseAction, &QAction::triggered, this, chooseStyleFile);
    stylePannel->addLargeAction(chooseAction);
    auto* kinds = new SARibbonComboBox;
    kinds->addItem(QStringLiteral("Qt 样式文件"));
    kinds->addItem(QStringLiteral("我们自定义的样式文件"));
    kinds->setCurrentIndex(qBound(0, KaConfigIni::config(kTestGroup, kStyleFileTypeKey, 0).toInt(), 1));
    connect(kinds, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [](int index) { KaConfigIni::setConfig(kTestGroup, kStyleFileTypeKey, index); });
    QAction* applyAction = CreateAction(QStringLiteral("刷新样式"), QString());
    connect(applyAction, &QAction::triggered, this, [this, styleLabel, kinds, chooseStyleFile]() {
        if (styleFilePath().isEmpty()) {
            KaMessageBox::information(this, QStringLiteral("请先选择样式文件"));
            if (!chooseStyleFile())
                return;
        }
        if (!QFileInfo::exists(styleFilePath())) {
            KaMessageBox::information(this, QStringLiteral("样式文件不存在"));
            setStyleFilePath(QString());
            styleLabel->clear();
            return;
        }
        if (kinds->currentIndex() == 1) {
            // No converter for the program's own style format ships with it.
            KaMessageBox::information(this, QStringLiteral("样式文件转换工具启动失败！"));
            return;
        }
        QFile file(styleFilePath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            KaMessageBox::information(this, QStringLiteral("打开样式文件失败，刷新失败！"));
            return;
        }
        setStyleSheet(QString::fromUtf8(file.readAll()));
        KaMessageBox::information(this, QStringLiteral("样式刷新成功"));
    });
    stylePannel->addLargeAction(applyAction);
    stylePannel->addSmallWidget(styleLabel);
    stylePannel->addSmallWidget(kinds);
    QAction* clearAction = CreateAction(QStringLiteral("清除样式"), QString());
    connect(clearAction, &QAction::triggered, this, [this]() { setStyleSheet(QString()); });
    stylePannel->addLargeAction(clearAction);
    category->addPannel(stylePannel);

    // not shown: the developers' page, never put on the ribbon.
    // Drawing trials on the first map view's current layer.
    auto* drawPannel = new SARibbonPannel(category);
    drawPannel->setPannelName(QStringLiteral("Draw"));
    QAction* continueAction = CreateAction(QStringLiteral("继续绘制"), QString());
    connect(continueAction, &QAction::triggered, this, [this]() {
        KaLayerVectorLayer* layer = firstViewNativeLayer();
        if (!layer || !d->toolController)
            return;
        qint64 lastId = 0;
        bool any = false;
        KaFeatureIterator it = layer->features(KaFeatureRequest());
        KaFeature feature;
        while (it.next(feature)) {
            lastId = feature.FID();
            any = true;
        }
        if (any)
            d->toolController->startContinueDrawing(layer, lastId, nullptr);
    });
    drawPannel->addLargeAction(continueAction);
    QAction* drawStyleAction = CreateAction(QStringLiteral("添加绘制样式"), QString());
    connect(drawStyleAction, &QAction::triggered, this, [this]() {
        if (!d->toolController)
            return;
        auto* tool = dynamic_cast<KaLayerActionAddFeature*>(d->toolController->addPolygonAction());
        if (!tool)
            return;
        std::unique_ptr<KaSymbol> fill(KaSymbol::defaultSymbol(KaWkbTypes::PolygonGeometry));
        KaSingleSymbolContent content;
        content.fromKaSymbol(fill.get());
        tool->setSymbolStyle(&content);
    });
    drawPannel->addLargeAction(drawStyleAction);
    category->addPannel(drawPannel);

    // not shown: the developers' page, never put on the ribbon.
    // Bare editing tools on the first map view, made once.
    auto* addPannel = new SARibbonPannel(category);
    addPannel->setPannelName(QStringLiteral("添加"));
    if (KaMapGraphicsView* view = firstView()) {
        const auto commitAdded = [](KaLayer* layer, const KaFeature&) {
            if (auto* vector = qobject_cast<KaVectorLayer*>(layer)) {
                if (!vector->commitChanges()) {
                    vector->rollback();
                    KaLogDebug() << QStringLiteral("添加保存失败！Error:")
                                 << (vector->dataProvider() ? vector->dataProvider()->lastError() : QString());
                }
            }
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
        for (const auto& capture : captures) {
            auto* tool = new KaMapActionAddFeature(view, capture.second);
            connect(tool, &KaMapActionAddFeature::addFeatureSucceeded, this, commitAdded);
            tools.append({capture.first, QString(), tool});
        }
        tools.append({QStringLiteral("编辑"), QString(), new KaMapActionVertexEditor(view, 1)});
        tools.append({QStringLiteral("移动"), QStringLiteral(":/style/toolbar_help/About.png"),
                      new KaMapActionMoveFeature(view, 0)});
        for (const Tool& tool : tools) {
            QAction* action = CreateAction(tool.text, tool.icon);
            KaMapAction* mapTool = tool.action;
            connect(action, &QAction::triggered, this,
                    [mapTool]() { KaMapViewManager::instance()->setMapAction(mapTool, false); });
            addPannel->addLargeAction(action);
        }
    }
    category->addPannel(addPannel);

    // Symbol trials.
    auto* symbolPannel = new SARibbonPannel(category);
    symbolPannel->setPannelName(QStringLiteral("Style"));
    auto* layersBox = new SARibbonComboBox;
    layersBox->setObjectName(QStringLiteral("layersBox"));
    layersBox->setMinimumWidth(100);
    connect(KaMapViewManager::instance(), &KaMapViewManager::SigCurrentLayerChanged, layersBox,
            [layersBox](KaLayer* layer) {
                const QString text =
                    layer ? layer->name() + QStringLiteral(" : ") + layer->id() : QString();
                if (layersBox->findText(text) < 0)
                    layersBox->addItem(text);
                layersBox->setCurrentText(text);
            });
    symbolPannel->addSmallWidget(layersBox);
    auto* shapes = new SARibbonComboBox;
    for (KaSimpleMarkerSymbolLayerBase::MarkerShape shape : KaSimpleMarkerSymbolLayerBase::availableShapes())
        shapes->addItem(KaSimpleMarkerSymbolLayerBase::encodeShape(shape));
    symbolPannel->addSmallWidget(shapes);
    if (QWidget* colour = KaCoreModule::Instance()->createColorButton())
        symbolPannel->addLargeWidget(colour);
    auto* trial = new QPushButton(QStringLiteral("test"));
    connect(trial, &QPushButton::clicked, this, [shapes]() {
        KaLayerVectorLayer* layer = firstViewNativeLayer();
        if (!layer)
            return;
        if (layer->wkbType() == KaWkbTypes::Point) {
            auto* renderer = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
            KaSymbol* symbol = renderer ? renderer->symbolRef() : nullptr;
            auto* marker =
                symbol ? dynamic_cast<KaSimpleMarkerSymbolLayerBase*>(symbol->symbolLayer(0)) : nullptr;
            bool ok = false;
            const auto shape = KaSimpleMarkerSymbolLayerBase::decodeShape(shapes->currentText(), &ok);
            if (marker && ok)
                marker->setShape(shape);
        } else if (layer->wkbType() == KaWkbTypes::GeometryCollection) {
            auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
            if (!provider)
                return;
            KaMarkerSymbol marker((KaSymbolLayerList()));
            KaLineSymbol line((KaSymbolLayerList()));
            KaFillSymbol fill((KaSymbolLayerList()));
            for (const KaSymbol* symbol : {static_cast<const KaSymbol*>(&marker),
                                           static_cast<const KaSymbol*>(&line),
                                           static_cast<const KaSymbol*>(&fill)}) {
                KaSingleSymbolContent content;
                content.fromKaSymbol(symbol);
                provider->addSymbolStyle(&content, QSet<qint64>());
            }
        }
    });
    symbolPannel->addSmallWidget(trial);
    category->addPannel(symbolPannel);

    // not shown: the developers' page, never put on the ribbon.
    auto* hidePannel = new SARibbonPannel(category);
    hidePannel->setPannelName(QStringLiteral("Hide"));
    QAction* hide = CreateAction(QStringLiteral("隐藏"), QStringLiteral(":/style/toolbar_help/About.png"));
    connect(hide, &QAction::triggered, this, [bar, category]() { bar->removeCategory(category); });
    hidePannel->addLargeAction(hide);
    category->addPannel(hidePannel);

    bar->insertCategoryPage(category, -1);
}

// --- Start page: an alternative to the Map category's navigation and measuring --

void KaMapAppWindow::InitStartCategoryPage(SARibbonCategory* category)
{
    if (!category || !d->mapWidget)
        return;
    auto* filePannel = new SARibbonPannel(category);
    filePannel->setPannelName(QStringLiteral("File"));
    d->startOpenFileAction = CreateAction(tr("Open File"), QStringLiteral(":/style/toolbar_start/Open.png"));
    filePannel->addAction(d->startOpenFileAction);
    InitPannelLayoutMargins(filePannel);
    category->addPannel(filePannel);

    mapActionPannel(category, false, QStringLiteral(":/style/toolbar_start/Zoom_To.png"));
    mapMeasureToolPannel(category);
}
