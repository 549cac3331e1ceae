#include "KaMapAppWindow.h"

#include "DockManager.h"
#include "FloatingDockContainer.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaCurrentLayerBar.h"
#include "KaFeatureActionController.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLogObject.h"
#include "KaLogSystem.h"
#include "KaMapClipboardManager.h"
#include "KaMapAppLanguage.h"
#include "KaMapAppLogHooks.h"
#include "KaMapAppWindow_p.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaProDbDataProvider.h"
#include "KaProviderRegister.h"
#include "KaSpatialReference.h"
#include "KaStyleConfig.h"
#include "KaUndoModel.h"
#include "SARibbonApplicationButton.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonMenu.h"
#include "SARibbonPannel.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QUndoStack>
#include <QUndoView>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace
{
const QString kTreeViewName = QStringLiteral("TreeView");
const QString kHistoryName = QStringLiteral("History_view");
// Fallback area of a first start (longitude/latitude).
const QString kDefaultExtentWkt =
    QStringLiteral("POLYGON((73.66 18.17, 73.66 53.55, 135.05 53.55, 135.05 18.17, 73.66 18.17))");

QWidget* wrapInContainer(QWidget* content, const QString& title, QWidget* parent)
{
    auto* container = new QWidget(parent);
    container->setWindowTitle(title);
    container->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return container;
}

void setPannelMargins(SARibbonPannel* pannel)
{
    pannel->pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

// Runs an action after each size change of a widget (once the widget has
// taken the new size) until the user first presses a key or a button or
// turns the wheel anywhere in the program; a child of the widget.
class KaViewportResizeWatcher : public QObject
{
public:
    KaViewportResizeWatcher(QWidget* widget, std::function<void()> action)
        : QObject(widget)
        , m_action(std::move(action))
    {
        widget->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            if (watched == parent())
                QMetaObject::invokeMethod(
                    this, [this]() { m_action(); }, Qt::QueuedConnection);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            if (event->spontaneous())
                deleteLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};
}

KaMapAppWindow::KaMapAppWindow(QWidget* parent)
    : KaMainWindow(parent)
    , d(new KaMapAppWindowPrivate(this))
{
    KaMapAppLanguage::applySystemLanguage();
    InitLogSystem();
    d->ribbonBar = ribbonBar();
    InitWidget();
    if (!createMapView())
        return;
    InitBar();
    InitStatusBar();
    createCentralArea();

    // Before any layer is loaded, which happens only after the first show.
    KaProviderRegister::instance(QString())->registerMetadata(new KaLayerDataMetadata);
    KaProviderRegister::instance(QString())->registerMetadata(new KaProDbMetadata);

    createTreeDock();
    createHistoryDock();
    createUndoActions();

    // Closed on a first start; a saved layout below may open it again.
    if (d->historyToggleAction)
        emit d->historyToggleAction->triggered(false);
    if (d->dockMenu)
        d->dockMenu->addActions(AllToggleViewAction());

    ApplyDefaultStyle();
    setWindowState(Qt::WindowMaximized);
    restoreLayout();
    connectWindowEvents();
    d->built = true;
}

// The first map view and the editing tools on it; false, with the reason in
// buildError, when the view could not be made.
bool KaMapAppWindow::createMapView()
{
    KaMapViewManager* manager = KaMapViewManager::instance();
    d->mapWidget = manager->createMapWidget(this);
    if (!d->mapWidget) {
        // Nothing below works without a map view; the caller reports this and stops.
        d->buildError = tr("Kalmora 5 cannot start: the map view could not be created, because its state "
                           "could not be written to the folder %1.")
                            .arg(KaCoreModule::GetConfigDir());
        KaLogCritical() << d->buildError;
        return false;
    }
    QString mapTitle = tr("Map");
    if (manager->views().size() > 1)
        mapTitle += QStringLiteral(" %1").arg(manager->views().size() - 1);
    d->mapWidget->setWindowTitle(mapTitle);
    d->mapWidget->setWindowIcon(QIcon(QStringLiteral(":/style/docking/map.svg")));
    d->mapWidget->view()->setBackground(Qt::white);

    d->toolController = KaFeatureActionController::instance(manager->views().at(0)->view(), nullptr);
    return true;
}

// The central docking area holding the map view.
void KaMapAppWindow::createCentralArea()
{
    d->centralWidget = new KaCentralWidget(nullptr);
    d->centralWidget->addMapDockWidget(KaDockManager::CenterDockWidgetArea, d->mapWidget, d->mapWidget->objectName(),
                                       true);
    connect(d->centralWidget, &KaCentralWidget::sigDockWidgetViewToggled, d.get(),
            &KaMapAppWindowPrivate::slotCentralDockWidgetViewToggled);
    connect(d->centralWidget, &KaCentralWidget::sigDockWidgetCloseRequested, d.get(),
            &KaMapAppWindowPrivate::slotCentralDockWidgetCloseRequested);
    setCentralWidget(d->centralWidget);
    connect(d->centralWidget, &KaCentralWidget::sigFocusedDockWidgetChanged, d.get(),
            &KaMapAppWindowPrivate::slotFocusedDockWidgetChanged);
}

// The layer tree as the left dock, its signals wired to the window's parts.
void KaMapAppWindow::createTreeDock()
{
    d->treeWidget = new KaMapTreeWidget(this);
    d->treeWidget->setWindowTitle(tr("TreeView"));
    d->treeWidget->setObjectName(kTreeViewName);
    d->treeWidget->setUniformRowHeights(true);
    QWidget* treeContainer = wrapInContainer(d->treeWidget, tr("TreeView"), this);
    if (d->clipboardManager)
        d->clipboardManager->attachLayerTreeWidget(d->treeWidget);
    connect(d->treeWidget, &KaMapTreeWidget::sigCurrentItemChange, d.get(),
            &KaMapAppWindowPrivate::slotTreeCurrentItemChanged);
    connect(d->treeWidget, &KaMapTreeWidget::sigItemDataChange, d.get(),
            &KaMapAppWindowPrivate::slotTreeItemDataChanged);
    connect(d->treeWidget, &KaMapTreeWidget::sigOnAddItem, d.get(), &KaMapAppWindowPrivate::slotAddItemToTree);
    connect(d->treeWidget, &KaMapTreeWidget::sigOnDeleteItem, d.get(), &KaMapAppWindowPrivate::slotRemoveItemFromTree);
    connect(d->treeWidget, &KaMapTreeWidget::sigOnCreateLayer, d.get(), &KaMapAppWindowPrivate::slotCreateLayerToTree);
    connect(d->treeWidget, &KaMapTreeWidget::sigBeginImport, d.get(), &KaMapAppWindowPrivate::slotImportLayerBegin);
    connect(d->treeWidget, &KaMapTreeWidget::sigEndImport, d.get(), &KaMapAppWindowPrivate::slotImportLayerEnd);
    connect(d->treeWidget, &KaMapTreeWidget::sigOpenAttributeTableWidget, d.get(),
            &KaMapAppWindowPrivate::slotOnOpenLayerAttribute);
    connect(d->treeWidget, &KaMapTreeWidget::sigInitialized, d.get(), &KaMapAppWindowPrivate::slotTreeInitialized);
    addDockWidget(KaDockManager::LeftDockWidgetArea, treeContainer, kTreeViewName, true);
    d->mapWidget->attachDragWidget(d->treeWidget);
}

// The undo history as the right dock, with its toggle on the Widget
// category's view pannel.
void KaMapAppWindow::createHistoryDock()
{
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    if (stack->count() == 0)
        stack->setUndoLimit(20);
    d->undoView = new QUndoView(this);
    auto* undoModel = new KaUndoModel(d->undoView);
    undoModel->setStack(stack);
    d->undoView->setModel(undoModel);
    d->undoView->setSelectionModel(undoModel->selectionModel());
    d->undoView->setWindowTitle(tr("History"));
    d->undoView->setObjectName(kHistoryName);
    d->historyContainer = wrapInContainer(d->undoView, d->undoView->windowTitle(), this);
    d->historyToggleAction = addDockWidget(KaDockManager::RightDockWidgetArea, d->historyContainer, kHistoryName, true);
    SARibbonCategory* widgetCategory = d->ribbonBar->categoryByObjectName(tr("&Widget"));
    if (SARibbonPannel* pannel =
            widgetCategory ? widgetCategory->pannelByName(QStringLiteral("RibbonViewPannel_2")) : nullptr) {
        if (QAction* toggle = toggleViewAction(d->historyContainer)) {
            toggle->setText(tr("History"));
            toggle->setIcon(QIcon(QStringLiteral(":/style/toolbar_view/History.svg")));
            toggle->setToolTip(tr("History"));
            // Its entry in "Widget Display" shows the check mark, which the icon would replace.
            toggle->setIconVisibleInMenu(false);
            pannel->addLargeAction(toggle);
        }
    }
}

// Undo and redo of the program's one stack, with their usual keys.
void KaMapAppWindow::createUndoActions()
{
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    d->undoAction = stack->createUndoAction(this, QString());
    d->undoAction->setObjectName(QStringLiteral("undo"));
    d->undoAction->setShortcut(QKeySequence::Undo);
    addAction(d->undoAction);
    d->redoAction = stack->createRedoAction(this, QString());
    d->redoAction->setObjectName(QStringLiteral("redo"));
    d->redoAction->setShortcut(QKeySequence::Redo);
    addAction(d->redoAction);
}

// The dock layout, geometry and window state of the last run.
void KaMapAppWindow::restoreLayout()
{
    const QString configPath = KaConfigIni::configPath();
    if (!configPath.isEmpty()) {
        QSettings settings(configPath, QSettings::IniFormat);
        restoreStateSettings(settings, 0);
        restoreGeometry(settings.value(QStringLiteral("mainWindow/Geometry")).toByteArray());
        restoreState(settings.value(QStringLiteral("mainWindow/State")).toByteArray(), 0);
    }
}

// What the window does on its own: widen the history when the user opens
// it, end a tool with Escape, save its settings when the program quits.
void KaMapAppWindow::connectWindowEvents()
{
    // Opened by the user, not by a restored layout, whose width it keeps.
    if (kadock::DockWidget* history = dockWidgetOf(d->historyContainer)) {
        connect(history, &kadock::DockWidget::viewToggled, d.get(), [this](bool open) {
            if (open)
                QTimer::singleShot(0, d.get(), &KaMapAppWindowPrivate::widenHistoryToItsEntries);
        });
    }

    connect(d->mapWidget->view(), &KaMapGraphicsView::keyReleased, d.get(), [this](QKeyEvent* event) {
        KaLogDebug() << QStringLiteral("KaMapGraphicsView::keyReleased : %1").arg(event->key());
        if (event->key() == Qt::Key_Escape && d->panAction && d->toolActionGroup
            && d->toolActionGroup->checkedAction() != d->panAction)
            d->panAction->trigger();
    });

    // Written before the program's own quit handling may end the process.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(
            application, &QCoreApplication::aboutToQuit, this,
            [this]() {
                if (!d->savedAtQuit)
                    saveSettings();
                d->savedAtQuit = true;
            },
            Qt::DirectConnection);
}

KaMapAppWindow::~KaMapAppWindow()
{
    // The map views die with the docking base classes, after d: what their
    // tools still say on the way out (an open editor clears the selection)
    // must not reach this window any more.
    if (d->toolController) {
        d->toolController->disconnect(this);
        d->toolController->disconnect(d.get());
    }
    KaMapViewManager::instance()->disconnect(this);
    KaMapViewManager::instance()->disconnect(d.get());
    if (d->built && !d->savedAtQuit)
        saveSettings();
    for (KaVectorLayer* layer : d->attributeTables.keys())
        d->closeAttributeTable(layer);
    KaMapViewManager* manager = KaMapViewManager::instance();
    for (KaMapWidget* widget : manager->views())
        manager->destroyMapView(widget->id());
    KaStyleConfig::release();
    KaCoreModule::undoStackRelease();
    d.reset();
    KaMapAppLogHooks::remove();
}

QString KaMapAppWindow::buildError() const
{
    return d->buildError;
}

bool KaMapAppWindow::saveSettings()
{
    const QString configPath = KaConfigIni::configPath();
    if (!d->built || configPath.isEmpty())
        return false;
    // One QSettings object, synced once: the file is replaced as a whole
    // (temporary file, data flushed, renamed), never left half written.
    QSettings settings(configPath, QSettings::IniFormat);
    saveStateSettings(settings, 0);
    settings.setValue(QStringLiteral("mainWindow/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("mainWindow/State"), saveState(0));
    const int statusId = settings.value(QStringLiteral("MapWidget/DefaultStatusId"), -1).toInt();
    if (KaMapWidget* widget = KaMapViewManager::instance()->mapWidget(statusId)) {
        const KaRectangle extent = widget->view()->extent();
        if (!extent.isNull() && !extent.isEmpty()) {
            settings.setValue(QStringLiteral("MapWidget/mapExtent"), extent.toRectF());
            const KaSpatialReference* srs = widget->view()->spatialReference();
            settings.setValue(QStringLiteral("MapWidget/mapExtentSrs"),
                              srs && !srs->isNull() ? srs->exportToWkt() : QString());
        }
    }
    const QString itemPath = d->currentItemPath();
    if (!itemPath.isEmpty())
        settings.setValue(QStringLiteral("KaLayer/currentLayer"), itemPath);
    // A tree never built (a start cut short) keeps what the last one left.
    if (d->treeWidget && d->treeWidget->mapTreeModel())
        settings.setValue(QStringLiteral("KaLayer/expandedItems"), d->expandedItemsText());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QAction* KaMapAppWindow::CreateAction(const QString& text, const QString& iconPath, const QString& toolTip)
{
    auto* action = new QAction(text, this);
    if (!iconPath.isEmpty())
        action->setIcon(QIcon(iconPath));
    action->setObjectName(text);
    action->setToolTip(toolTip.isEmpty() ? withoutMnemonic(text) : toolTip);
    return action;
}

QString KaMapAppWindow::withoutMnemonic(const QString& text)
{
    // "平移(&P)": the letter in brackets after the words goes with its marker.
    static const QRegularExpression bracketed(QStringLiteral("\\s*\\(&[^&\\s]\\)"));
    QString words = text;
    words.remove(bracketed);
    QString plain;
    for (int i = 0; i < words.size(); ++i) {
        if (words.at(i) == QLatin1Char('&') && i + 1 < words.size())
            ++i;
        plain += words.at(i);
    }
    return plain;
}

bool KaMapAppWindow::InitLogSystem()
{
    const QString release = KaCoreModule::GetRelease();
    const bool prerelease = release.contains(QLatin1String("beta"), Qt::CaseInsensitive)
                            || release.contains(QLatin1String("alpha"), Qt::CaseInsensitive);
    const QString group = QStringLiteral("LogLevel");
    const bool info = KaConfigIni::config(group, QStringLiteral("Info"), true).toBool();
    const bool debug = KaConfigIni::config(group, QStringLiteral("Debug"), false).toBool() || prerelease;
    const bool warn = KaConfigIni::config(group, QStringLiteral("Warn"), false).toBool() || prerelease;
    const bool critical = KaConfigIni::config(group, QStringLiteral("Critical"), true).toBool();
    const bool fatal = KaConfigIni::config(group, QStringLiteral("Fatal"), true).toBool();
    int mask = (info ? KaMapCore::E_KALOG_INFO : 0) | (debug ? KaMapCore::E_KALOG_DEBUG : 0)
               | (warn ? KaMapCore::E_KALOG_WARN : 0) | (critical ? KaMapCore::E_KALOG_CRITICAL : 0)
               | (fatal ? KaMapCore::E_KALOG_FATAL : 0);
    const int maxFileCount =
        KaConfigIni::config(QStringLiteral("SystemLog"), QStringLiteral("MaxFileCount"), 10).toInt();
    const int flushSize = KaConfigIni::config(QStringLiteral("SystemLog"), QStringLiteral("FlushSize"), 0).toInt();
    // Info is the master switch: without it nothing is logged.
    if (!KaConfigIni::config(group, QStringLiteral("Info"), true).toBool())
        mask &= KaMapCore::E_KALOG_INFO;
    KaLogSystem::instance()->load(KaCoreModule::GetDataDir() + QStringLiteral("/log/"),
                                  KaMapCore::E_KALOG_LEVEL_TYPE(mask), maxFileCount, flushSize);
    KaMapAppLogHooks::install(debug);
    return true;
}

void KaMapAppWindow::InitWidget()
{
    resize(1280, 720);
    setWindowTitle(tr("Kalmora 5"));
    setWindowIcon(QIcon(QStringLiteral(":/style/icon/app.svg")));
    d->ribbonBar->setQuickAccessBarIcon(QIcon(QStringLiteral(":/style/icon/WidgetTitleIcon.svg")));
    d->ribbonBar->setRibbonStyle(0x21);
    d->ribbonBar->setWindowTitleAligment(Qt::AlignLeft | Qt::AlignVCenter);
    d->ribbonBar->setCategoryHeight(84, true);
    d->ribbonBar->setPannelTitleHeight(43);
    d->ribbonBar->setTabBarHeight(32, true);
}

void KaMapAppWindow::ApplyDefaultStyle()
{
    QFile file(QStringLiteral(":/style/default.qss"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setStyleSheet(QString::fromUtf8(file.readAll()));
        file.close();
    }
    if (QWidget* central = centralWidget())
        central->setContentsMargins(6, 6, 6, 6);
}

void KaMapAppWindow::showEvent(QShowEvent* event)
{
    KaMainWindow::showEvent(event);
    if (d->firstShow && d->built) {
        d->firstShow = false;
        QTimer::singleShot(0, this, &KaMapAppWindow::SlotAfterMainWindowShown);
    }
}

void KaMapAppWindow::closeEvent(QCloseEvent* event)
{
    KaMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Saved while the floating panels still show: they are part of the layout
    // as the user left it.
    if (d->built && !d->savedAtQuit) {
        saveSettings();
        d->savedAtQuit = true;
    }
    // Floating panels are windows of their own: they go with this one, also
    // while the rest of the quit still runs.
    QList<kadock::DockManager*> managers{dockManager()};
    if (d->centralWidget)
        managers << d->centralWidget->dockManager();
    for (kadock::DockManager* manager : managers) {
        for (kadock::FloatingDockContainer* floating : manager->floatingWidgets())
            floating->hide();
    }
    emit sigClosed();
}

void KaMapAppWindow::SlotAfterMainWindowShown()
{
    const QRectF saved =
        KaConfigIni::config(QStringLiteral("MapWidget"), QStringLiteral("mapExtent"), QRectF()).toRectF();
    std::function<void()> fit;
    if (saved.isEmpty()) {
        std::shared_ptr<KaGeometry> area(KaGeometryFactory::fromWKT(kDefaultExtentWkt));
        if (area) {
            KaSpatialReference* wgs84 = KaSpatialReference::fromEPSG(4326);
            area->assignSpatialReference(wgs84);
            wgs84->release();
            fit = [area]() { KaMapViewManager::instance()->setViewpointGeometry(area.get()); };
        }
    } else {
        // The extent was saved in the view's system of that time; a view now
        // in another system gets it transformed.
        const QString wkt =
            KaConfigIni::config(QStringLiteral("MapWidget"), QStringLiteral("mapExtentSrs"), QString()).toString();
        std::shared_ptr<KaSpatialReference> srs;
        if (!wkt.isEmpty()) {
            auto* read = new KaSpatialReference;
            if (read->importFromWkt(wkt))
                srs.reset(read, [](KaSpatialReference* done) { done->release(); });
            else
                read->release();
        }
        // Without the margin of a zoom to some features: each start would
        // otherwise show a tenth more than the last one left.
        fit = [saved, srs]() { KaMapViewManager::instance()->zoomToExtent(KaRectangle(saved), srs.get(), false); };
    }
    if (fit) {
        fit();
        // A window manager gives the window its maximised size only after it
        // is shown, and the docks take their saved sizes when a busy machine
        // gets to it: until the user first does something, the map view fits
        // that extent again whenever its size changes, instead of keeping the
        // scale it had in the smaller view.
        if (d->mapWidget)
            new KaViewportResizeWatcher(d->mapWidget->view()->viewport(), fit);
    }
    QTimer::singleShot(500, this, [this]() {
        KaMapViewManager::instance()->refresh();
        if (d->treeWidget && !d->treeWidget->isVisible())
            d->treeWidget->initialize();
        const QString problem = d->catalogueProblem();
        if (!problem.isEmpty())
            KaMessageBox::warning(this, problem, KaMessageBox::Ok);
        const QString mended = d->catalogueMended();
        if (!mended.isEmpty())
            KaMessageBox::warning(this, mended, KaMessageBox::Ok);
        // A layer whose file did not open is shown without features: say so,
        // rather than let it pass for an empty layer.
        const QStringList unopened = d->unopenedLayers();
        if (!unopened.isEmpty()) {
            KaLogWarn() << QStringLiteral("[KaMapAppWindow] layer files not opened: %1")
                               .arg(unopened.join(QStringLiteral("; ")));
            KaMessageBox::warning(this,
                                  tr("These layer files cannot be opened; their layers are shown without features and "
                                     "the files are left as they are:\n%1")
                                      .arg(unopened.join(QLatin1Char('\n'))),
                                  KaMessageBox::Ok);
        }
    });
}

// --- Ribbon frame ------------------------------------------------------------

void KaMapAppWindow::InitBar()
{
    SARibbonBar* bar = d->ribbonBar;
    bar->showMinimumModeButton(true);
    QAction* minimumAction = bar->minimumModeAction();
    minimumAction->setCheckable(true);
    minimumAction->setIcon(QIcon());
    QIcon collapseIcon;
    collapseIcon.addFile(QStringLiteral(":/style/titlebar/PackUp.svg"), QSize(), QIcon::Normal, QIcon::On);
    collapseIcon.addFile(QStringLiteral(":/style/titlebar/Expand.svg"), QSize(), QIcon::Normal, QIcon::Off);
    collapseIcon.addFile(QStringLiteral(":/style/titlebar/PackUp_hover.svg"), QSize(), QIcon::Active, QIcon::On);
    collapseIcon.addFile(QStringLiteral(":/style/titlebar/Expand_hover.svg"), QSize(), QIcon::Active, QIcon::Off);
    minimumAction->setIcon(collapseIcon);
    disconnect(minimumAction, &QAction::triggered, nullptr, nullptr);
    connect(minimumAction, &QAction::triggered, bar, [bar]() { bar->setMinimumMode(!bar->isMinimumMode()); });

    InitEditCategoryPage(InsertTabBar(tr("&Map"), -1));
    InitViewCategoryPage(InsertTabBar(tr("&Widget"), -1));
    InitHelpCategoryPage(InsertTabBar(tr("&Helps"), -1));

    d->layerCategory = InsertTabBar(tr("Layer"), -1);
    d->contextInsertIndex = bar->categoryIndex(d->layerCategory);
    InitLayerCategoryPage(d->layerCategory);
    bar->removeCategory(d->layerCategory);
    d->styleCategory = InsertTabBar(tr("Style"), -1);
    InitSymbolCategoryPage(d->styleCategory);
    bar->removeCategory(d->styleCategory);
    d->labelingCategory = InsertTabBar(tr("Labeling"), -1);
    InitLabelingCategoryPage(d->labelingCategory);
    bar->removeCategory(d->labelingCategory);
    d->attributeCategory = InsertTabBar(tr("Attribute", "AttributeTable"), -1);
    InitAttributeTableCategoryPage(d->attributeCategory);
    bar->removeCategory(d->attributeCategory);

    connect(bar, &SARibbonBar::currentRibbonTabChanged, d.get(), &KaMapAppWindowPrivate::onRibbonTabChanged);
    if (d->toolController)
        connect(d->toolController, &KaFeatureActionController::sigSelectFeatures, this,
                [this](const KaSelectionMap& selection) {
                    KaFeatureActionController* tools = d->toolController;
                    SARibbonBar* ribbon = d->ribbonBar;
                    if (!selection.isEmpty() && tools->isOnAdd()) {
                        if (ribbon->categoryByObjectName(tr("Style")))
                            ribbon->raiseCategory(d->styleCategory);
                    } else if (tools->isEditing() && d->lastOrdinaryCategoryIndex != -1) {
                        d->raiseLastOrdinaryCategory();
                    }
                });
    CreateApplicationButton();
}

void KaMapAppWindow::CreateApplicationButton()
{
    SARibbonBar* bar = d->ribbonBar;
    QAbstractButton* button = bar->applicationButton();
    if (!button) {
        button = new SARibbonApplicationButton(this);
        bar->setApplicationButton(button);
    }
    button->setText(QStringLiteral(" %1").arg(tr("File")));
    QIcon icon;
    icon.addFile(QStringLiteral(":/style/titlebar/application.svg"), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);

    if (!d->applicationMenu)
        d->applicationMenu = new SARibbonMenu(this);
    d->applicationMenu->clear();
    d->newLayerAction = CreateAction(tr("New Layer"), QStringLiteral(":/style/titlebar/menu/new_layer.svg"));
    connect(d->newLayerAction, &QAction::triggered, this, [this]() {
        if (d->treeWidget)
            QMetaObject::invokeMethod(d->treeWidget, "slotCreateLayerActionTriggered", Q_ARG(bool, false));
    });
    d->applicationMenu->addAction(d->newLayerAction);
    d->openFileAction = CreateAction(tr("Open File"), QStringLiteral(":/style/titlebar/menu/Open_vector_file.svg"));
    connect(d->openFileAction, &QAction::triggered, this, [this]() {
        if (d->treeWidget)
            QMetaObject::invokeMethod(d->treeWidget, "slotOpenLayerActionTriggered", Q_ARG(bool, false));
    });
    d->applicationMenu->addAction(d->openFileAction);
    d->applicationMenu->addSeparator();
    QAction* exit = CreateAction(tr("Exit"), QStringLiteral(":/style/titlebar/menu/Exit.svg"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    d->applicationMenu->addAction(exit);
    if (auto* applicationButton = qobject_cast<SARibbonApplicationButton*>(button))
        applicationButton->setMenu(d->applicationMenu);
}

SARibbonCategory* KaMapAppWindow::InsertTabBar(const QString& title, int index)
{
    auto* category = new SARibbonCategory(this);
    category->setObjectName(title);
    category->setCategoryName(title);
    category->setPannelSpacing(2);
    InsertTabBar(category, index);
    return category;
}

void KaMapAppWindow::InsertTabBar(SARibbonCategory* category, int index)
{
    if (!category)
        return;
    const int count = d->ribbonBar->categoryPages(true).size();
    if (index < 0 || index > count)
        index = count + 1;
    d->ribbonBar->insertCategoryPage(category, index);
}

// --- Category pages ------------------------------------------------------------

void KaMapAppWindow::InitViewCategoryPage(SARibbonCategory* category)
{
    auto* docks = new SARibbonPannel(category);
    docks->setPannelName(QStringLiteral("RibbonViewPannel_1"));
    QAction* display = CreateAction(tr("Widget Display"), QStringLiteral(":/style/toolbar_view/View_Display.svg"));
    auto* menu = new SARibbonMenu(this);
    d->dockMenu = menu;
    display->setMenu(menu);
    // Nothing runs on the button itself: any press opens the dock list.
    docks->addLargeAction(display)->setPopupMode(QToolButton::InstantPopup);
    setPannelMargins(docks);
    category->addPannel(docks);

    auto* history = new SARibbonPannel(category);
    history->setPannelName(QStringLiteral("RibbonViewPannel_2"));
    setPannelMargins(history);
    category->addPannel(history);
}
