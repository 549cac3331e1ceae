/*
 * Registers the dock widgets, containers and floating windows of one docking area and saves or
 * restores their whole layout as XML. The manager is itself the first container, and a saved
 * document lists containers in the order of that list, so position links the two. A restore reads
 * the document twice, first as a check and then to build it, and afterwards sets open states,
 * current tabs and top-level states. Perspectives are such documents kept by name and exchanged
 * with QSettings. The docking flags are static and partly read in the constructor, so they have to
 * be set before a manager is made.
 */
#include "DockManager.h"

#include "AutoHideDockContainer.h"
#include "DockAreaWidget.h"
#include "DockFocusController.h"
#include "DockOverlay.h"
#include "FloatingDockContainer.h"
#include "IconProvider.h"
#include "LayoutStateReader.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QWindowStateChangeEvent>
#include <QXmlStreamWriter>
#include <QtDebug>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initDockingResources()
{
    Q_INIT_RESOURCE(docking);
}

namespace kadock
{
namespace
{
// Shared by all managers of the process. A change to FocusHighlighting after construction does not
// give an existing manager a focus controller.
DockManager::DockingFlags s_dockingFlags(0x0004C823);
DockManager::AutoHideFlags s_autoHideFlags;
const QString s_floatingContainersTitle;

struct ResourceRegistration
{
    ResourceRegistration() { initDockingResources(); }
};
const ResourceRegistration s_resourceRegistration;
}

struct DockManager::Private
{
    DockManager* q = nullptr;
    // Entries may turn null when a window is deleted, so loops over this list test each one before
    // use.
    QList<QPointer<FloatingDockContainer>> floatingWidgets;
    QList<QPointer<FloatingDockContainer>> hiddenFloatingWidgets;
    // Plain pointers, so a container has to be taken out with removeDockContainer() before it
    // dies. The manager stays at index 0.
    QList<DockContainerWidget*> containers;
    DockOverlay* containerOverlay = nullptr;
    DockOverlay* dockAreaOverlay = nullptr;
    QMap<QString, QPointer<DockWidget>> dockWidgetsMap;
    QMap<QString, QByteArray> perspectives;
    QMenu* viewMenu = nullptr;
    bool restoringState = false;
    QPointer<DockFocusController> focusController;
    QPointer<DockWidget> centralWidget;
    // True from the event that ends the minimized state until the queued
    // endLeavingMinimizedState() runs.
    bool leavingMinimized = false;
    // The window whose activation and state changes the manager follows: its
    // window when it was made, which changes when a host made without a
    // parent is put into a main window later.
    QPointer<QWidget> watchedWindow;
    Qt::ToolButtonStyle toolBarStyleDocked = Qt::ToolButtonIconOnly;
    Qt::ToolButtonStyle toolBarStyleFloating = Qt::ToolButtonTextUnderIcon;
    QSize toolBarIconSizeDocked = QSize(16, 16);
    QSize toolBarIconSizeFloating = QSize(24, 24);
    DockWidget::DockWidgetFeatures lockedFeatures;

    // Called at construction and on every show. It does nothing while the window is the same;
    // otherwise the filter moves, so events of the former window no longer reach the manager.
    void watchWindow()
    {
        QWidget* window = q->window();
        if (window == watchedWindow)
            return;
        if (watchedWindow)
            watchedWindow->removeEventFilter(q);
        watchedWindow = window;
        window->installEventFilter(q);
    }

    QList<DockWidget*> registeredDockWidgets() const
    {
        QList<DockWidget*> result;
        for (const QPointer<DockWidget>& w : dockWidgetsMap) {
            if (w)
                result.append(w);
        }
        return result;
    }

    void loadStylesheet()
    {
        const QString name = DockManager::testDockingFlag(FocusHighlighting) ? QStringLiteral("focus_highlighting")
                                                                             : QStringLiteral("default");
        QFile file(QStringLiteral(":/docking/stylesheets/") + name + QStringLiteral(".css"));
        if (file.open(QIODevice::ReadOnly))
            q->setStyleSheet(QString::fromUtf8(file.readAll()));
    }

    // Container number index of the document goes to the container at the same place in the list,
    // and beyond its end a new floating window is made. With the manager and one floating window
    // present, a document of three containers restores 0 into the manager, 1 into the existing
    // window and 2 into a new one.
    bool restoreContainer(int index, LayoutStateReader& stream, bool testing)
    {
        // The check runs each container element through the manager's own reader, so no floating
        // window has to be made for it here.
        if (testing)
            return containers.first()->restoreState(stream, true);
        if (index < containers.count()) {
            DockContainerWidget* container = containers.at(index);
            if (container->isFloating() && container->floatingWidget())
                return container->floatingWidget()->restoreState(stream, false);
            return container->restoreState(stream, false);
        }
        auto* floating = new FloatingDockContainer(q);
        return floating->restoreState(stream, false);
    }

    // Steps 3 to 8 of a restore for one document that passed the testing read.
    bool applyLayout(const QByteArray& state, int version)
    {
        for (const QPointer<FloatingDockContainer>& floating : floatingWidgets) {
            if (floating)
                floating->hide();
        }
        // Every registered widget counts as absent at first. One that still carries the mark after
        // the read is treated as not part of the layout.
        for (DockWidget* w : registeredDockWidgets())
            w->setProperty("dirty", true);
        if (!q->readLayout(state, version, false))
            return false;
        for (DockWidget* w : registeredDockWidgets()) {
            if (w->property("dirty").toBool()) {
                // The auto-hide container goes first, while the widget can still name it;
                // flagAsUnassigned() follows.
                if (AutoHideDockContainer* autoHide = w->autoHideDockContainer())
                    autoHide->cleanupAndDelete();
                w->flagAsUnassigned();
                emit w->viewToggled(false);
            } else {
                // The property holds the closed state, so it is inverted: true closes the view,
                // false or an unset property opens it.
                w->toggleViewInternal(!w->property("close").toBool());
            }
        }
        for (DockContainerWidget* container : containers) {
            for (int i = 0; i < container->dockAreaCount(); ++i) {
                DockAreaWidget* area = container->dockArea(i);
                if (!area)
                    continue;
                // Comes after the open states are set, because a closed widget must not become the
                // current tab. If the saved one is missing, closed or in another area, the first
                // open widget is taken; with none open the index stays.
                DockWidget* current = q->findDockWidget(area->property("currentDockWidget").toString());
                if (current && !current->isClosed() && area->index(current) >= 0) {
                    area->internalSetCurrentDockWidget(current);
                } else {
                    const int first = area->indexOfFirstOpenDockWidget();
                    if (first >= 0)
                        area->setCurrentIndex(first);
                }
            }
        }
        // Runs last, since whether a widget is alone in its container is known only once all
        // containers are filled and the open states are set. A lone widget is told true, the
        // others false.
        for (DockContainerWidget* container : containers) {
            if (container->hasTopLevelDockWidget()) {
                DockWidget::emitTopLevelEventForWidget(container->topLevelDockWidget(), true);
                continue;
            }
            for (DockWidget* w : container->dockWidgets())
                DockWidget::emitTopLevelEventForWidget(w, false);
        }
        return true;
    }
};

DockManager::DockManager(QWidget* parent)
    : DockContainerWidget(this, parent)
    , d(new Private)
{
    d->q = this;
    // These two need the manager's private state, which does not exist yet while the base
    // constructor runs.
    createRootSplitter();
    createSideTabBarWidgets();
    if (auto* mainWindow = qobject_cast<QMainWindow*>(parent))
        mainWindow->setCentralWidget(this);
    d->viewMenu = new QMenu(tr("Show View"), this);
    d->dockAreaOverlay = new DockOverlay(this, DockOverlay::AreaOverlayMode);
    d->containerOverlay = new DockOverlay(this, DockOverlay::ContainerOverlayMode);
    // Has to be the first entry: restoreContainer() and the saved order of containers both count
    // on index 0 being the manager.
    d->containers.append(this);
    initDockingResources();
    d->loadStylesheet();
    if (testDockingFlag(FocusHighlighting))
        d->focusController = new DockFocusController(this);
    setProperty("TabOnBottom", false);
    d->watchWindow();
}

// Tears down from the inside out: dock widgets first, then floating windows with their content,
// then the areas, and last the back pointers of containers that remain.
DockManager::~DockManager()
{
    // The focus controller follows application signals; it must not outlive the state.
    delete d->focusController.data();
    // Guarded copies, because deleting a dock widget can take its area with it, and the index of
    // the areas behind it would shift.
    QList<QPointer<DockAreaWidget>> areas;
    for (int i = 0; i < dockAreaCount(); ++i)
        areas.append(dockArea(i));
    for (const QPointer<DockAreaWidget>& area : areas) {
        if (!area || area->dockManager() != this)
            continue;
        QList<QPointer<DockWidget>> widgets;
        for (DockWidget* w : area->dockWidgets())
            widgets.append(w);
        for (const QPointer<DockWidget>& w : widgets)
            delete w.data();
    }
    // A copy, since removeFloatingWidget() may shorten the original list while the windows are
    // being deleted.
    const QList<QPointer<FloatingDockContainer>> floatings = d->floatingWidgets;
    for (const QPointer<FloatingDockContainer>& floating : floatings) {
        if (!floating)
            continue;
        floating->deleteContent();
        delete floating.data();
    }
    for (const QPointer<DockAreaWidget>& area : areas)
        delete area.data();
    // What is left of this object is no DockManager any more: containers that
    // still live (this one, children deleted after this body) must neither
    // call it back nor downcast their pointer to it.
    for (DockContainerWidget* container : findChildren<DockContainerWidget*>())
        container->forgetDockManager();
    for (DockContainerWidget* container : d->containers)
        container->forgetDockManager();
    forgetDockManager();
}

DockManager::DockingFlags DockManager::dockingFlags()
{
    return s_dockingFlags;
}

void DockManager::setDockingFlag(DockingFlag flag, bool on)
{
    s_dockingFlags.setFlag(flag, on);
}

// True only if every given bit is set: asking for two flags of which one is set gives false. An
// empty set gives true.
bool DockManager::testDockingFlag(DockingFlags flags)
{
    return (s_dockingFlags & flags) == flags;
}

DockManager::AutoHideFlags DockManager::autoHideFlags()
{
    return s_autoHideFlags;
}

bool DockManager::testAutoHideFlag(AutoHideFlags flags)
{
    return (s_autoHideFlags & flags) == flags;
}

// Half as far again as the platform's drag distance, cut to whole pixels: 10 gives 15, and 5 gives
// 7.
int DockManager::startDragDistance()
{
    return int(QApplication::startDragDistance() * 1.5);
}

IconProvider& DockManager::iconProvider()
{
    static IconProvider instance;
    return instance;
}

QString DockManager::floatingContainersTitle()
{
    if (!s_floatingContainersTitle.isEmpty())
        return s_floatingContainersTitle;
    return QGuiApplication::applicationDisplayName();
}

// The widget is registered under its present object name, which is also the key that saved layouts
// use, so the name must be set before this call. A second widget with the same name takes over the
// entry.
DockAreaWidget* DockManager::addDockWidget(DockWidgetArea area, DockWidget* dockWidget, DockAreaWidget* target,
                                           int index)
{
    d->dockWidgetsMap.insert(dockWidget->objectName(), dockWidget);
    DockContainerWidget* container = target ? target->dockContainer() : nullptr;
    if (!container)
        container = this;
    // Runs on the container of the target area, so a target inside a floating window puts the
    // widget into that window and not into the manager.
    DockAreaWidget* result = container->DockContainerWidget::addDockWidget(area, dockWidget, target, index);
    emit dockWidgetAdded(dockWidget);
    return result;
}

// The first signal finds the widget still registered and in place; the last one comes when it has
// left its area and no longer has a manager.
void DockManager::removeDockWidget(DockWidget* dockWidget)
{
    emit dockWidgetAboutToBeRemoved(dockWidget);
    // Only this widget's entries go: a newer widget registered under the same
    // name keeps its entry.
    for (auto it = d->dockWidgetsMap.begin(); it != d->dockWidgetsMap.end();) {
        // Entries whose widget has been deleted are cleared out on the same pass.
        if (it.value() == dockWidget || it.value().isNull())
            it = d->dockWidgetsMap.erase(it);
        else
            ++it;
    }
    DockContainerWidget::removeDockWidget(dockWidget);
    dockWidget->setDockManager(nullptr);
    emit dockWidgetRemoved(dockWidget);
}

// An unknown name and a widget deleted meanwhile both give null.
DockWidget* DockManager::findDockWidget(const QString& objectName) const
{
    return d->dockWidgetsMap.value(objectName);
}

QMap<QString, DockWidget*> DockManager::dockWidgetsMap() const
{
    QMap<QString, DockWidget*> result;
    for (auto it = d->dockWidgetsMap.cbegin(); it != d->dockWidgetsMap.cend(); ++it) {
        if (it.value())
            result.insert(it.key(), it.value());
    }
    return result;
}

// Returns the new area, or null if the widget was refused or the role was cleared.
DockAreaWidget* DockManager::setCentralWidget(DockWidget* widget)
{
    // Null only gives up the record of the central widget; the widget itself stays where it is and
    // keeps its features.
    if (!widget) {
        d->centralWidget = nullptr;
        return nullptr;
    }
    if (d->centralWidget) {
        qWarning("Setting a central widget not possible because there is already a central widget.");
        return nullptr;
    }
    // Deleted widgets do not count here, as the list leaves out null entries.
    if (!d->registeredDockWidgets().isEmpty()) {
        qWarning("Setting a central widget not possible - the central widget need to be the first dock widget "
                 "that is added to the dock manager.");
        return nullptr;
    }
    widget->setFeature(DockWidget::Closable, false);
    widget->setFeature(DockWidget::Movable, false);
    widget->setFeature(DockWidget::Floatable, false);
    widget->setFeature(DockWidget::Pinnable, false);
    // Recorded before the widget is added, so slots called by dockWidgetAdded already see it
    // through centralWidget().
    d->centralWidget = widget;
    DockAreaWidget* area = addDockWidget(CenterDockWidgetArea, widget);
    area->setDockAreaFlag(DockAreaWidget::HideTitleBarForSingleWidget, true);
    return area;
}

DockWidget* DockManager::centralWidget() const
{
    return d->centralWidget;
}

void DockManager::registerDockContainer(DockContainerWidget* container)
{
    d->containers.append(container);
}

// A request to remove the manager itself is ignored, which keeps it at index 0.
void DockManager::removeDockContainer(DockContainerWidget* container)
{
    if (container != this)
        d->containers.removeAll(container);
}

QList<DockContainerWidget*> DockManager::dockContainers() const
{
    return d->containers;
}

// Finds the frontmost visible container under a global position, or null if there is none. The
// exception lets a caller leave out one container, such as that of a window being dragged.
DockContainerWidget* DockManager::containerAt(const QPoint& globalPos, const DockContainerWidget* except) const
{
    DockContainerWidget* top = nullptr;
    for (DockContainerWidget* container : d->containers) {
        if (!container->isVisible() || container == except)
            continue;
        // The rectangle is in the container's own coordinates, so the point is mapped into them
        // first.
        if (!container->rect().contains(container->mapFromGlobal(globalPos)))
            continue;
        if (!top || container->isInFrontOf(top))
            top = container;
    }
    return top;
}

void DockManager::registerFloatingWidget(FloatingDockContainer* floatingWidget)
{
    d->floatingWidgets.append(floatingWidget);
    emit floatingWidgetCreated(floatingWidget);
}

void DockManager::removeFloatingWidget(FloatingDockContainer* floatingWidget)
{
    d->floatingWidgets.removeAll(floatingWidget);
}

QList<FloatingDockContainer*> DockManager::floatingWidgets() const
{
    QList<FloatingDockContainer*> result;
    for (const QPointer<FloatingDockContainer>& floating : d->floatingWidgets) {
        if (floating)
            result.append(floating);
    }
    return result;
}

DockOverlay* DockManager::containerOverlay() const
{
    return d->containerOverlay;
}

DockOverlay* DockManager::dockAreaOverlay() const
{
    return d->dockAreaOverlay;
}

// Null unless FocusHighlighting was set when the manager was constructed, so callers have to test
// it.
DockFocusController* DockManager::dockFocusController() const
{
    return d->focusController;
}

void DockManager::notifyWidgetOrAreaRelocation(QWidget* relocatedWidget)
{
    if (d->focusController)
        d->focusController->notifyWidgetOrAreaRelocation(relocatedWidget);
}

void DockManager::notifyFloatingWidgetDrop(FloatingDockContainer* floatingWidget)
{
    if (d->focusController)
        d->focusController->notifyFloatingWidgetDrop(floatingWidget);
}

unsigned int DockManager::zOrderIndex() const
{
    return 0;
}

QMenu* DockManager::viewMenu() const
{
    return d->viewMenu;
}

// Writes the containers in list order, manager first, because a restore assigns them by position.
// The version is the caller's own number and must be given again to restoreState().
QByteArray DockManager::saveState(int version) const
{
    QByteArray xml;
    QXmlStreamWriter stream(&xml);
    stream.setAutoFormatting(testDockingFlag(IndentedLayoutXml));
    stream.writeStartDocument();
    stream.writeStartElement(QStringLiteral("KaDockingLayout"));
    stream.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
    stream.writeAttribute(QStringLiteral("UserVersion"), QString::number(version));
    stream.writeAttribute(QStringLiteral("Containers"), QString::number(d->containers.count()));
    // Written only if there is a central widget; a manager that has one refuses a document without
    // the same name.
    if (d->centralWidget)
        stream.writeAttribute(QStringLiteral("CentralWidget"), d->centralWidget->objectName());
    for (DockContainerWidget* container : d->containers)
        container->saveState(stream);
    stream.writeEndElement();
    stream.writeEndDocument();
    // The compressed form does not start with an XML declaration, which is how
    // restoreStateInternal() tells the two apart.
    return testDockingFlag(CompressedLayoutState) ? qCompress(xml, 9) : xml;
}

// Checks the header, then passes each container on. With testing set it only judges the document;
// otherwise it also builds the layout and discards floating windows that are left over.
bool DockManager::readLayout(const QByteArray& state, int version, bool testing)
{
    if (state.isEmpty())
        return false;
    LayoutStateReader stream(state);
    if (!stream.readNextStartElement() || stream.name() != QLatin1String("KaDockingLayout"))
        return false;
    bool ok = false;
    const int fileVersion = stream.attributes().value(QStringLiteral("Version")).toInt(&ok);
    // Accepts 0 and 1. A missing or non-numeric version fails the conversion and is refused as
    // well.
    if (!ok || fileVersion > 1 || fileVersion < 0)
        return false;
    stream.setFileVersion(fileVersion);
    const QStringRef userVersion = stream.attributes().value(QStringLiteral("UserVersion"));
    // A document without a user version is accepted for any version. If it has one it must match:
    // saved with 0 and restored with 1 is refused.
    if (!userVersion.isEmpty()) {
        const int value = userVersion.toInt(&ok);
        if (!ok || value != version)
            return false;
    }
    if (d->centralWidget) {
        const QString centralName = stream.attributes().value(QStringLiteral("CentralWidget")).toString();
        if (centralName.isEmpty()) {
            qWarning("Dock manager has central widget but saved state does not have central widget.");
            return false;
        }
        if (centralName != d->centralWidget->objectName()) {
            qWarning("Object name of central widget does not match name of central widget in saved state.");
            return false;
        }
    }
    int count = 0;
    bool result = true;
    while (stream.readNextStartElement()) {
        if (stream.name() != QLatin1String("Container"))
            continue;
        result = d->restoreContainer(count, stream, testing);
        if (!result)
            break;
        ++count;
    }
    if (!testing) {
        const QList<QPointer<FloatingDockContainer>> floatings = d->floatingWidgets;
        // The count includes the manager, which is not in this list, hence the minus one. With two
        // containers read, floating window 0 was used and those from 1 on go. qMax covers a count
        // of zero.
        for (int i = qMax(count - 1, 0); i < floatings.count(); ++i) {
            FloatingDockContainer* floating = floatings.at(i);
            if (!floating)
                continue;
            // Taken off the list at once, because deleteLater() waits for the event loop while
            // applyLayout() goes on to walk the containers.
            removeDockContainer(floating->dockContainer());
            floating->deleteLater();
        }
    }
    return result;
}

bool DockManager::restoreStateInternal(const QByteArray& state, int version)
{
    // Nothing saved yet (a first start): no document to uncompress.
    if (state.isEmpty())
        return false;
    // Data that cannot be uncompressed comes back empty, and readLayout() refuses an empty
    // document.
    const QByteArray xml = state.startsWith("<?xml") ? state : qUncompress(state);
    // The check comes before any window is hidden or any widget marked, so a document refused here
    // leaves the layout as it was.
    if (!readLayout(xml, version, true))
        return false;
    // A document can pass the check and still fail while it is built; the
    // layout it replaced is then put back rather than left half built.
    const QByteArray previous = saveState(version);
    if (d->applyLayout(xml, version))
        return true;
    d->applyLayout(previous, version);
    return false;
}

// Returns whether the layout was applied. The manager is hidden meanwhile, so the steps between
// are not seen, and shown again only if it was not hidden before.
bool DockManager::restoreState(const QByteArray& state, int version)
{
    // Stops a slot that runs during a restore from starting another one inside it.
    if (d->restoringState)
        return false;
    const bool wasHidden = isHidden();
    if (!wasHidden)
        hide();
    d->restoringState = true;
    emit restoringState();
    const bool result = restoreStateInternal(state, version);
    // Cleared before show() and stateRestored, so code that reacts to them sees the restore as
    // finished. The signal also follows a failed restore.
    d->restoringState = false;
    if (!wasHidden)
        show();
    emit stateRestored();
    return result;
}

bool DockManager::isRestoringState() const
{
    return d->restoringState;
}

bool DockManager::isLeavingMinimizedState() const
{
    return d->leavingMinimized;
}

void DockManager::addPerspective(const QString& name)
{
    // Saved with user version 0, the one openPerspective() asks for. An existing perspective of
    // that name is replaced.
    d->perspectives.insert(name, saveState(0));
    emit perspectiveListChanged();
}

void DockManager::removePerspective(const QString& name)
{
    removePerspectives({name});
}

void DockManager::removePerspectives(const QStringList& names)
{
    int removed = 0;
    // Each removal counts 1 for a known name and 0 for an unknown one, so the signals go out once
    // for the whole call, and only if something was removed.
    for (const QString& name : names)
        removed += d->perspectives.remove(name);
    if (removed > 0) {
        emit perspectivesRemoved();
        emit perspectiveListChanged();
    }
}

QStringList DockManager::perspectiveNames() const
{
    return d->perspectives.keys();
}

void DockManager::savePerspectives(QSettings& settings) const
{
    settings.beginWriteArray(QStringLiteral("Perspectives"), d->perspectives.count());
    int index = 0;
    for (auto it = d->perspectives.cbegin(); it != d->perspectives.cend(); ++it) {
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("Name"), it.key());
        settings.setValue(QStringLiteral("State"), it.value());
    }
    settings.endArray();
}

// Replaces the perspectives held in memory; they are not merged with the stored ones.
void DockManager::loadPerspectives(QSettings& settings)
{
    d->perspectives.clear();
    const int size = settings.beginReadArray(QStringLiteral("Perspectives"));
    if (size == 0) {
        // The array must be closed on this path too, or the settings object would stay inside it
        // for its next user.
        settings.endArray();
        return;
    }
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QString name = settings.value(QStringLiteral("Name")).toString();
        const QByteArray state = settings.value(QStringLiteral("State")).toByteArray();
        // Incomplete entries are passed over, as neither an empty name nor an empty state could be
        // used later.
        if (!name.isEmpty() && !state.isEmpty())
            d->perspectives.insert(name, state);
    }
    settings.endArray();
    emit perspectiveListChanged();
    emit perspectiveListLoaded();
}

void DockManager::openPerspective(const QString& name)
{
    auto it = d->perspectives.constFind(name);
    if (it == d->perspectives.cend())
        return;
    emit openingPerspective(name);
    // Within a running restore the layout is left alone, for the same reason that restoreState()
    // refuses to nest.
    if (!d->restoringState) {
        const QByteArray state = it.value();
        const bool wasHidden = isHidden();
        if (!wasHidden)
            hide();
        d->restoringState = true;
        emit restoringState();
        restoreStateInternal(state, 0);
        d->restoringState = false;
        if (!wasHidden)
            show();
        emit stateRestored();
    }
    emit perspectiveOpened(name);
}

Qt::ToolButtonStyle DockManager::dockWidgetToolBarStyle(bool floating) const
{
    return floating ? d->toolBarStyleFloating : d->toolBarStyleDocked;
}

QSize DockManager::dockWidgetToolBarIconSize(bool floating) const
{
    return floating ? d->toolBarIconSizeFloating : d->toolBarIconSizeDocked;
}

DockWidget::DockWidgetFeatures DockManager::lockedDockWidgetFeatures() const
{
    return d->lockedFeatures;
}

void DockManager::showEvent(QShowEvent* event)
{
    DockContainerWidget::showEvent(event);
    // Shown in the window it belongs to at last.
    d->watchWindow();
    if (d->hiddenFloatingWidgets.isEmpty())
        return;
    // Brings back the windows that hideManagerAndFloatingWidgets() put away. The checked view
    // actions tell which dock widgets were open, and a window with none of them checked stays
    // hidden.
    for (const QPointer<FloatingDockContainer>& floating : d->hiddenFloatingWidgets) {
        if (!floating)
            continue;
        bool anyShown = false;
        for (DockWidget* w : floating->dockWidgets()) {
            if (w->toggleViewAction()->isChecked()) {
                w->toggleView(true);
                anyShown = true;
            }
        }
        if (anyShown)
            floating->show();
    }
    d->hiddenFloatingWidgets.clear();
}

void DockManager::hideManagerAndFloatingWidgets()
{
    hide();
    // Emptied after hide() and before collecting, so the list holds just the windows hidden by
    // this call.
    d->hiddenFloatingWidgets.clear();
    for (const QPointer<FloatingDockContainer>& floating : d->floatingWidgets) {
        if (!floating || !floating->isVisible())
            continue;
        // Noted before the window is hidden, because hiding it can clear the check marks. They are
        // set again afterwards, as showEvent() reads them to decide what to reopen.
        QList<DockWidget*> checked;
        for (DockWidget* w : floating->dockWidgets()) {
            if (w->toggleViewAction()->isChecked())
                checked.append(w);
        }
        d->hiddenFloatingWidgets.append(floating);
        floating->hide();
        for (DockWidget* w : checked)
            w->toggleViewAction()->setChecked(true);
    }
}

bool DockManager::eventFilter(QObject* obj, QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(e);
        // Tests the state before the change, so this is the moment the window stops being
        // minimized.
        if (change->oldState().testFlag(Qt::WindowMinimized)) {
            d->leavingMinimized = true;
            // Queued, so the flag stays up until control is back in the event loop. The call goes
            // by name, so the method must remain known to Qt's meta-object system under exactly
            // this name.
            QMetaObject::invokeMethod(this, "endLeavingMinimizedState", Qt::QueuedConnection);
        }
    }
    // Floating windows shown before the window they belong to (a restored
    // layout) are shown again once it is: the window manager keeps them above
    // it then, also when a click raises it while it is active.
    if (e->type() == QEvent::Show && !e->spontaneous() && obj == window()) {
        // Delayed until the current show event is over. With the manager as context, Qt drops the
        // call if the manager is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                for (const QPointer<FloatingDockContainer>& floating : qAsConst(d->floatingWidgets)) {
                    if (floating)
                        floating->showAgain();
                }
            },
            Qt::QueuedConnection);
    }
    // Floating windows stay above the window they belong to, also when they
    // were shown before it.
    if (e->type() == QEvent::WindowActivate && obj == window()) {
        for (const QPointer<FloatingDockContainer>& floating : qAsConst(d->floatingWidgets)) {
            // Hidden windows are left out, since raising is meant for those on screen.
            if (floating && floating->isVisible())
                floating->raise();
        }
    }
    return DockContainerWidget::eventFilter(obj, e);
}

void DockManager::endLeavingMinimizedState()
{
    d->leavingMinimized = false;
    window()->activateWindow();
}

void DockManager::setDockWidgetFocused(DockWidget* dockWidget)
{
    if (d->focusController)
        d->focusController->setDockWidgetFocused(dockWidget);
}
}
