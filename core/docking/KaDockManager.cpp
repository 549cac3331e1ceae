/*
 * Puts ordinary widgets into a docking layout and finds them again by name. Adding a widget wraps
 * it in a dock widget, then either tabs it into the area remembered for the requested side or
 * opens a new area and remembers that one. A map from hosted widget to name is the state that
 * later calls share: they look up the name and ask the dock manager for the matching dock widget.
 * The model decides whether the centre is reserved for one central widget or takes docked widgets
 * as a side does. Layout states and perspectives are handed on to the dock manager.
 */
#include "KaDockManager.h"

#include "DockAreaWidget.h"
#include "DockManager.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaDockManager_p.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>

namespace
{
// One counter serves every manager in the process, so generated names do not clash between
// managers. It starts at 0 in each run, so the name a widget gets depends on the order of
// additions.
int s_nameCounter = 0;

QString nextGeneratedName()
{
    return QStringLiteral("temp_%1").arg(s_nameCounter++);
}

// Maps an area in kadock terms, as translateArea returns it, to the slot that remembers the dock
// area of that side. The docked and the auto-hide form of a side share a slot: LeftDockWidgetArea
// and LeftAutoHideArea both give LeftSlot.
int slotOf(int area, int model)
{
    switch (area) {
    case kadock::LeftDockWidgetArea:
    case kadock::OuterDockAreas:
    case kadock::LeftAutoHideArea:
        return KaDockManagerPrivate::LeftSlot;
    case kadock::RightDockWidgetArea:
    case kadock::RightAutoHideArea:
        return KaDockManagerPrivate::RightSlot;
    case kadock::TopDockWidgetArea:
    case kadock::TopAutoHideArea:
        return KaDockManagerPrivate::TopSlot;
    case kadock::BottomDockWidgetArea:
    case kadock::BottomAutoHideArea:
        return KaDockManagerPrivate::BottomSlot;
    case kadock::CenterDockWidgetArea:
        return KaDockManagerPrivate::CentreSlot;
    case kadock::AllDockAreas:
        // All areas together mean the centre only in the model that lets widgets dock there.
        return model == KaDockManager::FreeAreaModel ? KaDockManagerPrivate::CentreSlot
                                                     : KaDockManagerPrivate::LeftSlot;
    default:
        // Without a slot, addDockWidget neither looks for a remembered area nor stores the new
        // one.
        return -1;
    }
}

// Turns the public area into the dock manager's own value and picks the side bar form when docked
// is false. For example, RightDockWidgetArea with docked false becomes RightAutoHideArea.
int translateArea(int area, bool docked)
{
    switch (area) {
    case KaDockManager::LeftDockWidgetArea:
        return docked ? kadock::LeftDockWidgetArea : kadock::LeftAutoHideArea;
    case KaDockManager::RightDockWidgetArea:
        return docked ? kadock::RightDockWidgetArea : kadock::RightAutoHideArea;
    case KaDockManager::TopDockWidgetArea:
        return docked ? kadock::TopDockWidgetArea : kadock::TopAutoHideArea;
    case KaDockManager::BottomDockWidgetArea:
        return docked ? kadock::BottomDockWidgetArea : kadock::BottomAutoHideArea;
    case KaDockManager::OuterDockAreas:
        return docked ? kadock::OuterDockAreas : kadock::AutoHideDockAreas;
    case KaDockManager::CenterDockWidgetArea:
    case KaDockManager::AllDockAreas:
        // Passed on as a plain number, so both enums must agree on these values, 16 and 31 on the
        // public side. The docked argument has no effect here.
        return area;
    default:
        return kadock::NoDockWidgetArea;
    }
}
}

KaDockManagerPrivate::KaDockManagerPrivate(QWidget* host)
{
    using kadock::DockManager;
    // The flags are static and hold for every dock manager in the process. They are set before the
    // manager is created, so that it is built with them in force.
    DockManager::setDockingFlag(DockManager::LiveSplitterResize, true);
    DockManager::setDockingFlag(DockManager::AreaTabsMenuButton, false);
    DockManager::setDockingFlag(DockManager::AreaCloseButton, false);
    DockManager::setDockingFlag(DockManager::AreaUndockButton, false);
    DockManager::setDockingFlag(DockManager::FloatingIconFromWidget, true);
    DockManager::setDockingFlag(DockManager::CompressedLayoutState, false);
    DockManager::setDockingFlag(DockManager::FocusHighlighting, true);
    DockManager::setDockingFlag(DockManager::AreaCloseClosesCurrentTab, true);
    dockManager = new DockManager(host);
    // The application's style sheet decides how the docking widgets look.
    dockManager->setStyleSheet(QString());
    // A main window places its own central widget; any other host needs a layout to keep the dock
    // manager at its full size.
    if (host && !qobject_cast<QMainWindow*>(host)) {
        QLayout* layout = host->layout();
        if (!layout) {
            layout = new QBoxLayout(QBoxLayout::TopToBottom);
            host->setLayout(layout);
        }
        layout->addWidget(dockManager);
        // This also clears the margins of a layout the host already had.
        layout->setContentsMargins(0, 0, 0, 0);
    }
}

KaDockManagerPrivate::~KaDockManagerPrivate() = default;

KaDockManager::KaDockManager(DockAreaModel model, QWidget* host)
    : d_ptr(new KaDockManagerPrivate(host))
{
    setModel(model);
}

// Takes ownership of a private part built by a subclass. KaMainWindow lists its window base first,
// so the host is already a constructed main window when the private part is created with it.
KaDockManager::KaDockManager(KaDockManagerPrivate* d, DockAreaModel model)
    : d_ptr(d)
{
    setModel(model);
}

// Defined here because the unique_ptr needs the complete private type to delete it.
KaDockManager::~KaDockManager() = default;

kadock::DockManager* KaDockManager::dockManager() const
{
    return d_ptr->dockManager;
}

// Resolves in two steps, from widget to name in the map and from name to dock widget in the dock
// manager. The public calls that take a hosted widget build on this, so an unknown widget ends in
// null.
kadock::DockWidget* KaDockManager::dockWidgetOf(QWidget* widget) const
{
    auto it = d_ptr->widgetMap.constFind(widget);
    if (it == d_ptr->widgetMap.cend() || !d_ptr->dockManager)
        return nullptr;
    return d_ptr->dockManager->findDockWidget(it.value());
}

// Switches the use of the centre and moves the areas already there to fit. Asking for the current
// model changes nothing and still returns true.
bool KaDockManager::setModel(DockAreaModel model)
{
    if (model == d_ptr->model)
        return true;
    kadock::DockManager* manager = d_ptr->dockManager;
    kadock::DockWidget* central = manager ? manager->centralWidget() : nullptr;
    if (model == CentralAreaModel) {
        if (central && central->dockAreaWidget()) {
            kadock::DockAreaWidget* area = central->dockAreaWidget();
            area->setAllowedAreas(kadock::AllDockAreas);
            // From here on the area of the central widget is the one remembered for the centre.
            d_ptr->areas[KaDockManagerPrivate::CentreSlot] = area;
        }
    } else if (kadock::DockAreaWidget* centreArea = d_ptr->areas[KaDockManagerPrivate::CentreSlot]) {
        // In the free model the central widget gives up its special place and moves to the left
        // side.
        centreArea->setAllowedAreas(kadock::OuterDockAreas);
        if (central && central->dockAreaWidget() == centreArea) {
            kadock::DockAreaWidget* left = d_ptr->areas[KaDockManagerPrivate::LeftSlot];
            // A left area still in a container takes the central widget as a tab; otherwise a new
            // left area is opened and remembered for later additions.
            if (left && left->dockContainer())
                manager->addDockWidget(kadock::CenterDockWidgetArea, central, left, -1);
            else
                d_ptr->areas[KaDockManagerPrivate::LeftSlot] =
                    manager->addDockWidget(kadock::LeftDockWidgetArea, central);
            if (!d_ptr->widgetMap.contains(central))
                d_ptr->widgetMap.insert(central, nextGeneratedName());
        }
        // With the slot empty, the next widget meant for the centre opens an area of its own
        // there.
        d_ptr->areas[KaDockManagerPrivate::CentreSlot] = nullptr;
    }
    d_ptr->model = model;
    return true;
}

KaDockManager::DockAreaModel KaDockManager::model() const
{
    return DockAreaModel(d_ptr->model);
}

// Wraps the widget, docks it and returns the action that shows or hides it. The result is null
// when the widget or the dock manager is missing, or when the centre is reserved.
QAction* KaDockManager::addDockWidget(DockWidgetArea area, QWidget* widget, const QString& name, bool docked)
{
    kadock::DockManager* manager = d_ptr->dockManager;
    if (!widget || !manager)
        return nullptr;
    // The bit test also catches combined values: AllDockAreas is 31 and contains 16, so it is
    // refused, while OuterDockAreas is 15 and passes.
    if (d_ptr->model == CentralAreaModel && (area & CenterDockWidgetArea))
        return nullptr;
    const QString objectName = name.isEmpty() ? nextGeneratedName() : name;
    auto* dockWidget = new kadock::DockWidget(widget->windowTitle());
    dockWidget->setWidget(widget, kadock::DockWidget::AutoScrollArea);
    // The same string goes into widgetMap below; lookups work only while the two agree.
    dockWidget->setObjectName(objectName);
    dockWidget->setIcon(widget->windowIcon());
    // The title keeps following the widget, whereas the icon above is taken once.
    QObject::connect(widget, &QWidget::windowTitleChanged, dockWidget, &QWidget::setWindowTitle);
    // Copied before the widget's own dynamic properties, so a widget that carries TabOnBottom
    // itself overrides the manager's choice.
    if (manager->property("TabOnBottom").toBool())
        dockWidget->setProperty("TabOnBottom", true);
    for (const QByteArray& property : widget->dynamicPropertyNames())
        dockWidget->setProperty(property.constData(), widget->property(property.constData()));

    const int translated = translateArea(area, docked);
    const int slot = slotOf(translated, d_ptr->model);
    kadock::DockAreaWidget* remembered = slot >= 0 ? d_ptr->areas[slot].data() : nullptr;
    // An area that left its container is on its way out; it takes no new tab.
    if (remembered && !remembered->dockContainer())
        remembered = nullptr;
    kadock::DockAreaWidget* result = nullptr;
    if (remembered) {
        // Docking into the centre of an existing area adds a tab to it, which is how widgets of
        // one side gather in one place.
        result = manager->addDockWidget(kadock::CenterDockWidgetArea, dockWidget, remembered, -1);
    } else {
        result = manager->addDockWidget(kadock::DockWidgetArea(translated), dockWidget);
        // The next widget for this side becomes a tab in this area.
        if (slot >= 0)
            d_ptr->areas[slot] = result;
    }
    dockWidget->setMinimumWidth(110);
    if (result)
        result->setMinimumWidth(100);
    // A widget deleted elsewhere leaves the map at once, so no later widget at
    // the same address inherits its name.
    if (!d_ptr->widgetMap.contains(widget)) {
        // The guard is the context of the connection, so destroying it with the private part drops
        // the connection before the captured pointer could go stale. A widget already in the map
        // has its connection and gets no second one.
        QObject::connect(widget, &QObject::destroyed, &d_ptr->guard,
                         [d = d_ptr.get(), widget]() { d->widgetMap.remove(widget); });
    }
    // Adding a widget again replaces its earlier name.
    d_ptr->widgetMap.insert(widget, objectName);
    return dockWidget->toggleViewAction();
}

// Forgets the widget first and then takes its dock widget out of the layout. Widgets that are not
// in the map are ignored.
void KaDockManager::removeDockWidget(QWidget* widget)
{
    auto it = d_ptr->widgetMap.find(widget);
    if (it == d_ptr->widgetMap.end())
        return;
    // Copied out because erasing the entry invalidates the iterator, and the name is still needed
    // below.
    const QString name = it.value();
    d_ptr->widgetMap.erase(it);
    // Without this, adding the same widget again would leave it with two connections.
    QObject::disconnect(widget, &QObject::destroyed, &d_ptr->guard, nullptr);
    if (!d_ptr->dockManager)
        return;
    if (kadock::DockWidget* dockWidget = d_ptr->dockManager->findDockWidget(name))
        d_ptr->dockManager->removeDockWidget(dockWidget);
}

// Works only in the central model. The first call creates the central dock widget; later calls
// swap the content inside it and keep the dock widget with its name and place.
void KaDockManager::setCentralWidget(QWidget* widget)
{
    kadock::DockManager* manager = d_ptr->dockManager;
    if (d_ptr->model == FreeAreaModel || !manager)
        return;
    const bool untitled = widget && widget->windowTitle().isEmpty();
    // The widget's own title is filled in, and the new dock widget takes its caption from it.
    if (untitled)
        widget->setWindowTitle(QCoreApplication::translate("KaDockManager", "centralWindow"));
    if (kadock::DockWidget* central = manager->centralWidget()) {
        central->setWidget(widget, kadock::DockWidget::AutoScrollArea);
        return;
    }
    auto* dockWidget = new kadock::DockWidget(widget ? widget->windowTitle() : QString());
    // Saved layouts name the central dock; the name is the same in every
    // language, or a layout saved in one would not restore in another.
    if (untitled)
        dockWidget->setObjectName(QStringLiteral("centralWindow"));
    dockWidget->setWidget(widget, kadock::DockWidget::ForceNoScrollArea);
    dockWidget->setMinimumSizeHintMode(kadock::DockWidget::MinimumSizeHintFixed);
    // Limiting the area to its outer sides keeps other widgets from being tabbed over the central
    // one. A null result means the manager did not take the dock widget, so it is deleted here.
    if (kadock::DockAreaWidget* area = manager->setCentralWidget(dockWidget))
        area->setAllowedAreas(kadock::OuterDockAreas);
    else
        delete dockWidget;
}

// Returns the hosted content, not the dock widget around it.
QWidget* KaDockManager::centralWidget() const
{
    if (d_ptr->model == FreeAreaModel || !d_ptr->dockManager)
        return nullptr;
    kadock::DockWidget* central = d_ptr->dockManager->centralWidget();
    return central ? central->widget() : nullptr;
}

void KaDockManager::setFeature(QWidget* widget, kadock::DockWidget::DockWidgetFeature feature, bool on)
{
    if (kadock::DockWidget* dockWidget = dockWidgetOf(widget))
        dockWidget->setFeature(feature, on);
}

// QObject::setProperty returns false for a name the class does not declare, although it stores the
// value as a dynamic property. A false result therefore does not prove that nothing was set.
bool KaDockManager::setDockWidgetProperty(QWidget* widget, const char* name, const QVariant& value)
{
    kadock::DockWidget* dockWidget = dockWidgetOf(widget);
    return dockWidget ? dockWidget->setProperty(name, value) : false;
}

void KaDockManager::setDockWidgetFocused(QWidget* widget)
{
    kadock::DockWidget* dockWidget = dockWidgetOf(widget);
    if (!dockWidget)
        return;
    // isVisible is also false for an open dock widget whose window is hidden; toggling with true
    // then just asks for the state it is in.
    if (!dockWidget->isVisible())
        dockWidget->toggleView(true);
    // The tab is brought to the front before it gets the focus, since a page behind another tab is
    // not visible.
    dockWidget->setAsCurrentTab();
    d_ptr->dockManager->setDockWidgetFocused(dockWidget);
}

QAction* KaDockManager::toggleViewAction(QWidget* widget) const
{
    kadock::DockWidget* dockWidget = dockWidgetOf(widget);
    return dockWidget ? dockWidget->toggleViewAction() : nullptr;
}

// Collects the toggle actions in the key order of the map. When the central widget is a
// KaCentralWidget, its own toggle actions are hung as a submenu on the action of the central dock
// widget.
QList<QAction*> KaDockManager::AllToggleViewAction() const
{
    QList<QAction*> actions;
    kadock::DockManager* manager = d_ptr->dockManager;
    if (!manager)
        return actions;
    const QMap<QString, kadock::DockWidget*> widgets = manager->dockWidgetsMap();
    for (kadock::DockWidget* dockWidget : widgets)
        actions.append(dockWidget->toggleViewAction());
    kadock::DockWidget* central = manager->centralWidget();
    auto* centralWrapper = d_ptr->model == CentralAreaModel ? qobject_cast<KaCentralWidget*>(centralWidget()) : nullptr;
    if (central && centralWrapper) {
        // One submenu for the life of the manager, refilled on each call.
        if (!d_ptr->centralSubMenu)
            d_ptr->centralSubMenu = new QMenu(manager);
        // Emptied first, so that entries of an earlier central widget do not linger.
        d_ptr->centralSubMenu->clear();
        d_ptr->centralSubMenu->addActions(centralWrapper->AllToggleViewAction());
        central->toggleViewAction()->setMenu(d_ptr->centralSubMenu);
    }
    return actions;
}

// Returns the name given or generated when the widget was added, and an empty string for an
// unknown widget.
QString KaDockManager::widgetUuid(QWidget* widget) const
{
    return d_ptr->widgetMap.value(widget);
}

QByteArray KaDockManager::saveDockState(int version) const
{
    return d_ptr->dockManager ? d_ptr->dockManager->saveState(version) : QByteArray();
}

bool KaDockManager::restoreDockState(const QByteArray& state, int version)
{
    return d_ptr->dockManager ? d_ptr->dockManager->restoreState(state, version) : false;
}

// Writes the outer layout and, for a nested KaCentralWidget, its inner layout under a second key.
void KaDockManager::saveStateSettings(QSettings& settings, int version) const
{
    settings.setValue(QStringLiteral("dockManager/DockingState"), saveDockState(version));
    if (auto* central = qobject_cast<KaCentralWidget*>(centralWidget()))
        settings.setValue(QStringLiteral("dockManager/CentralDockingState"), central->saveDockState(version));
}

// Restores the inner layout before the outer one. The result reports on the outer layout alone.
bool KaDockManager::restoreStateSettings(const QSettings& settings, int version)
{
    if (auto* central = qobject_cast<KaCentralWidget*>(centralWidget()))
        central->restoreDockState(settings.value(QStringLiteral("dockManager/CentralDockingState")).toByteArray(),
                                  version);
    return restoreDockState(settings.value(QStringLiteral("dockManager/DockingState")).toByteArray(), version);
}

void KaDockManager::addPerspective(const QString& name)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->addPerspective(name);
}

void KaDockManager::openPerspective(const QString& name)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->openPerspective(name);
}

void KaDockManager::removePerspective(const QString& name)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->removePerspective(name);
}

void KaDockManager::removePerspectives(const QStringList& names)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->removePerspectives(names);
}

QStringList KaDockManager::perspectiveNames() const
{
    return d_ptr->dockManager ? d_ptr->dockManager->perspectiveNames() : QStringList();
}

void KaDockManager::savePerspectives(QSettings& settings) const
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->savePerspectives(settings);
}

void KaDockManager::loadPerspectives(QSettings& settings)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->loadPerspectives(settings);
}

bool KaDockManager::savePerspectives() const
{
    const QString path = KaConfigIni::configPath();
    if (path.isEmpty())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    savePerspectives(settings);
    // Writes the file now; before that, the status could not yet show a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool KaDockManager::loadPerspectives()
{
    const QString path = KaConfigIni::configPath();
    if (path.isEmpty())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    loadPerspectives(settings);
    // A file that does not exist is no error for QSettings, so this is false only for one that
    // cannot be read or parsed.
    return settings.status() == QSettings::NoError;
}

// Replaces the whole sheet, which the private constructor sets to an empty one.
void KaDockManager::setADSStyleSheet(const QString& styleSheet)
{
    if (d_ptr->dockManager)
        d_ptr->dockManager->setStyleSheet(styleSheet);
}
