/*
 * Arranges dock areas in a tree of nested splitters, with side bars around it, and adds, drops,
 * removes, saves and restores them. Public calls such as addDockWidget, dropFloatingWidget and
 * dropWidget choose a case and leave the splitter work to Private. Areas placed this way end in
 * addDockAreasToList, which registers them and refreshes title bars. removeDockArea goes the other
 * way and folds splitters left with one child. The area list and rootSplitter are shared by these
 * paths and have to match the widget tree. The root splitter must exist before an area is added.
 */
#include "DockContainerWidget.h"

#include "AutoHideDockContainer.h"
#include "AutoHideSideBar.h"
#include "AutoHideTab.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockSplitter.h"
#include "FloatingDockContainer.h"
#include "LayoutStateReader.h"
#include "TitleBarButton.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamWriter>
#include <array>

namespace kadock
{
namespace
{
// Shared by the containers of the process. It is raised before it is handed out, so the first
// number is 1 and a zOrderIndex of 0 marks a container that has not been shown or activated yet.
unsigned int s_zOrderCounter = 0;

// Index into lastAddedAreaCache, which has five slots. The default branch sends the centre and the
// remaining values to slot 4, so the result stays inside the array.
int lastAddedSlot(DockWidgetArea area)
{
    switch (area) {
    case LeftDockWidgetArea:
        return 0;
    case RightDockWidgetArea:
        return 1;
    case TopDockWidgetArea:
        return 2;
    case BottomDockWidgetArea:
        return 3;
    default:
        return 4;
    }
}

// QSplitter reparents the widget, so a caller need not take it out of its former splitter first.
// Inserting at 0 moves the present children up by one index.
void insertWidgetIntoSplitter(QSplitter* splitter, QWidget* widget, bool append)
{
    if (append)
        splitter->addWidget(widget);
    else
        splitter->insertWidget(0, widget);
}

// Dock widgets inside a subtree that is given up survive it.
void rescueDockWidgets(QWidget* widget)
{
    if (!widget)
        return;
    // findChildren does not return the widget it is called on, so a subtree that is itself a
    // single area has to be added by hand.
    QList<DockAreaWidget*> areas = widget->findChildren<DockAreaWidget*>();
    if (auto* area = qobject_cast<DockAreaWidget*>(widget))
        areas.append(area);
    for (DockAreaWidget* area : areas) {
        for (DockWidget* w : area->dockWidgets())
            w->flagAsUnassigned();
    }
}
}

struct DockContainerWidget::Private
{
    DockContainerWidget* q = nullptr;
    // Guarded pointer that becomes null when the manager is destroyed or forgetDockManager runs.
    QPointer<DockManager> dockManager;
    unsigned int zOrderIndex = 0;
    // Areas in the order they were registered. An area destroyed elsewhere leaves a null entry,
    // which is why loops go through existingAreas instead of this list.
    QList<QPointer<DockAreaWidget>> dockAreas;
    // Plain pointers, filled by registerAutoHideWidget. An entry must be taken out with
    // removeAutoHideWidget before its object dies, since nothing here notices the destruction.
    QList<AutoHideDockContainer*> autoHideWidgets;
    // Stays empty when auto-hide is disabled, so a lookup can give null.
    QMap<SideBarLocation, AutoHideSideBar*> sideTabBarWidgets;
    QGridLayout* layout = nullptr;
    // Null until createRootSplitter has run. It changes whenever the tree gets a new outermost
    // splitter, so do not keep a copy across a change.
    DockSplitter* rootSplitter = nullptr;
    bool isFloating = false;
    std::array<QPointer<DockAreaWidget>, 5> lastAddedAreaCache;
    // The area that was last switched to top-level buttons, remembered so that it can be switched
    // back once it is no longer alone.
    QPointer<DockAreaWidget> topLevelDockArea;
    QTimer delayedAutoHideTimer;
    // Guarded because the tab may be destroyed while the timer is still running.
    QPointer<AutoHideTab> delayedAutoHideTab;
    bool delayedAutoHideShow = false;

    // Builds a separate list without the null entries, so callers may close or remove areas while
    // they walk it.
    QList<DockAreaWidget*> existingAreas() const
    {
        QList<DockAreaWidget*> result;
        for (const QPointer<DockAreaWidget>& area : dockAreas) {
            if (area)
                result.append(area);
        }
        return result;
    }

    // Registers an area without touching title bars. Restoring uses it directly for areas read
    // from a document, while the other paths come through addDockAreasToList.
    void appendDockArea(DockAreaWidget* area)
    {
        dockAreas.append(area);
        // An area that is still connected gets no second connection, which would otherwise run the
        // slot twice for one toggle.
        QObject::connect(area, &DockAreaWidget::viewToggled, q, &DockContainerWidget::onDockAreaViewToggled,
                         Qt::UniqueConnection);
    }

    // Call this after the areas have been put into their splitters: it registers them, then
    // updates title bars and the top-level state for the new number of areas.
    void addDockAreasToList(const QList<DockAreaWidget*>& newAreas)
    {
        // Must be counted before the new areas are appended, or the step from one area to more
        // could not be recognised below.
        const int countBefore = existingAreas().count();
        for (DockAreaWidget* area : newAreas)
            appendDockArea(area);
        for (DockAreaWidget* area : newAreas) {
            area->titleBarButton(TitleBarButtonClose)->setVisible(true);
            area->titleBarButton(TitleBarButtonAutoHide)->setVisible(true);
        }
        const QList<DockAreaWidget*> areas = existingAreas();
        // The area that was alone until now has company, so its title bar has to be evaluated
        // again. New areas are appended at the end, hence first() is the old one.
        if (countBefore == 1 && !areas.isEmpty())
            areas.first()->updateTitleBarVisibility();
        // With a single newcomer, last() is that area.
        if (newAreas.count() == 1 && !areas.isEmpty())
            areas.last()->updateTitleBarVisibility();
        onVisibleDockAreaCountChanged();
        emit q->dockAreasAdded();
    }

    // Compares the present sole open area with the remembered one. With A open alone, A gets
    // top-level buttons and is remembered; when B opens beside it, topLevelDockArea() gives null,
    // so A is switched back and forgotten.
    void onVisibleDockAreaCountChanged()
    {
        DockAreaWidget* top = q->topLevelDockArea();
        if (top) {
            topLevelDockArea = top;
            top->updateTitleBarButtonVisibility(true);
        } else if (topLevelDockArea) {
            topLevelDockArea->updateTitleBarButtonVisibility(false);
            topLevelDockArea = nullptr;
        }
    }

    // Places the area at the outer edge of the whole container, either inside the present root
    // splitter or beside it under a new root.
    void addDockArea(DockAreaWidget* area, DockWidgetArea code)
    {
        const internal::InsertionRule rule = internal::insertionRule(code);
        // With at most one area there is nothing to keep side by side, so the root can be turned
        // to the wanted direction instead of being nested.
        if (existingAreas().count() <= 1)
            rootSplitter->setOrientation(rule.orientation);
        if (rootSplitter->orientation() == rule.orientation) {
            insertWidgetIntoSplitter(rootSplitter, area, rule.append);
            q->updateSplitterHandles(rootSplitter);
            // removeDockArea hides a root that has lost its last child, so the next area has to
            // bring it back.
            if (rootSplitter->isHidden())
                rootSplitter->show();
        } else {
            // The root runs the other way and becomes a child of a new root. If it holds A and B
            // side by side and the rule is vertical with append, the new root holds that pair
            // above the new area.
            DockSplitter* splitter = q->newSplitter(rule.orientation);
            QLayoutItem* replaced = nullptr;
            if (rule.append) {
                // The swap has to come before addWidget: reparenting the old root takes it out of
                // the layout, and replaceWidget would then find nothing to replace.
                replaced = layout->replaceWidget(rootSplitter, splitter);
                splitter->addWidget(rootSplitter);
                splitter->addWidget(area);
            } else {
                splitter->addWidget(area);
                replaced = layout->replaceWidget(rootSplitter, splitter);
                splitter->addWidget(rootSplitter);
            }
            q->updateSplitterHandles(splitter);
            // replaceWidget passes ownership of the old layout item to the caller. Deleting the
            // item does not delete the splitter it referred to.
            delete replaced;
            rootSplitter = splitter;
        }
        addDockAreasToList({area});
    }

    DockAreaWidget* addDockWidgetToContainer(DockWidgetArea code, DockWidget* dockWidget)
    {
        auto* area = new DockAreaWidget(dockManager, q);
        // Filled before it is placed, so that the area already has its widget when addDockArea
        // updates title bars and the top-level state.
        area->addDockWidget(dockWidget);
        addDockArea(area, code);
        area->updateTitleBarVisibility();
        lastAddedAreaCache[lastAddedSlot(code)] = area;
        return area;
    }

    // Splits the place of target, which must be a direct child of a splitter, since its parent is
    // used without a test.
    DockAreaWidget* addDockWidgetToDockArea(DockWidgetArea code, DockWidget* dockWidget, DockAreaWidget* target)
    {
        auto* area = new DockAreaWidget(dockManager, q);
        area->addDockWidget(dockWidget);
        auto* targetSplitter = qobject_cast<QSplitter*>(target->parentWidget());
        const int index = targetSplitter->indexOf(target);
        const internal::InsertionRule rule = internal::insertionRule(code);
        if (targetSplitter->orientation() == rule.orientation) {
            // An offset of 0 puts the new area in front of the target, an offset of 1 right behind
            // it.
            targetSplitter->insertWidget(index + rule.offset(), area);
            q->updateSplitterHandles(targetSplitter);
            if (DockManager::testDockingFlag(DockManager::EqualSplitOnInsert))
                adjustSplitterSizesOnInsertion(targetSplitter);
        } else {
            // Read before the target leaves. The new splitter takes over the target's index, so
            // the number of children stays the same and the old sizes fit again. With sizes 200
            // and 600 and the target second, the new splitter gets the 600.
            const QList<int> sizes = targetSplitter->sizes();
            DockSplitter* splitter = q->newSplitter(rule.orientation);
            splitter->addWidget(target);
            insertWidgetIntoSplitter(splitter, area, rule.append);
            q->updateSplitterHandles(splitter);
            targetSplitter->insertWidget(index, splitter);
            q->updateSplitterHandles(targetSplitter);
            if (DockManager::testDockingFlag(DockManager::EqualSplitOnInsert)) {
                targetSplitter->setSizes(sizes);
                adjustSplitterSizesOnInsertion(splitter);
            }
        }
        addDockAreasToList({area});
        return area;
    }

    // Gives the children equal shares, with the last one scaled by lastRatio. A length of 900 and
    // three children give 900 / 3 = 300 each; with a ratio of 0.5 the denominator is 2.5, which
    // gives 360, 360 and 180. Fractions are cut off, so the sum can fall a little short of the
    // length.
    static void adjustSplitterSizesOnInsertion(QSplitter* splitter, double lastRatio = 1.0)
    {
        const int length = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
        QList<int> sizes = splitter->sizes();
        const int n = sizes.count();
        if (n == 0)
            return;
        const double denominator = n - 1 + lastRatio;
        for (int i = 0; i < n - 1; ++i)
            sizes[i] = int(length / denominator);
        sizes[n - 1] = int(length * lastRatio / denominator);
        splitter->setSizes(sizes);
    }

    // Moves the content of a floating window to one side of target, or into its tabs for the
    // centre. The floating container is emptied here; closing its window is left to
    // dropFloatingWidget.
    void dropIntoSection(FloatingDockContainer* floatingWidget, DockAreaWidget* target, DockWidgetArea code,
                         int tabIndex)
    {
        DockContainerWidget* floatingContainer = floatingWidget->dockContainer();
        if (code == CenterDockWidgetArea) {
            const QList<DockWidget*> newWidgets = floatingContainer->dockWidgets();
            DockAreaWidget* top = floatingContainer->topLevelDockArea();
            int currentIndex = top ? top->currentIndex() : -1;
            // A negative index, meaning that no tab was pointed at, becomes the front position.
            tabIndex = qMax(0, tabIndex);
            for (int i = 0; i < newWidgets.count(); ++i) {
                DockWidget* w = newWidgets.at(i);
                // Inserted without activation, so the current tab changes once at the end and not
                // for each widget.
                target->insertDockWidget(tabIndex + i, w, false);
                if (currentIndex < 0 && !w->isClosed())
                    currentIndex = i;
            }
            // Restores the tab that was current in the floating window. Three widgets dropped at
            // tab 2 land at 2, 3 and 4; if the second one was current, index 2 + 1 = 3 is chosen.
            // Without a single open area, the first widget that is not closed is taken, and if
            // there is none, the first of the group.
            target->setCurrentIndex(tabIndex + qMax(0, currentIndex));
            target->updateTitleBarVisibility();
            return;
        }

        // Collected before the move, because afterwards the areas are no longer children of the
        // floating container.
        const QList<DockAreaWidget*> newAreas = floatingContainer->findChildren<DockAreaWidget*>();
        auto* targetSplitter = qobject_cast<QSplitter*>(target->parentWidget());
        const int index = targetSplitter->indexOf(target);
        DockSplitter* floatingRoot = floatingContainer->rootSplitter();
        const internal::InsertionRule rule = internal::insertionRule(code);
        // A root with several children running across the wanted direction must stay together, or
        // its arrangement would be lost. Otherwise its children can move one by one. The target's
        // space is halved when exactly one widget joins it: the whole root or an only child.
        const bool insertWhole = floatingRoot->orientation() != rule.orientation && floatingRoot->count() > 1;
        const bool splitTarget = insertWhole || floatingRoot->count() == 1;
        const int targetLength = rule.orientation == Qt::Horizontal ? target->width() : target->height();
        if (targetSplitter->orientation() == rule.orientation) {
            QList<int> sizes = targetSplitter->sizes();
            if (insertWhole) {
                targetSplitter->insertWidget(index + rule.offset(), floatingRoot);
            } else {
                int insertIndex = index + rule.offset();
                // Inserting widget(0) elsewhere removes it from the floating root, so the count
                // drops on each round and the next child becomes widget(0). The rising index keeps
                // the children in order.
                while (floatingRoot->count() > 0)
                    targetSplitter->insertWidget(insertIndex++, floatingRoot->widget(0));
            }
            if (splitTarget) {
                // Half of the target's length after room for the new handle. A target of 405 with
                // a handle of 5 gives 200 for each half, so sizes of 405 and 300 with the target
                // first become 200, 200 and 300.
                const int size = (targetLength - targetSplitter->handleWidth()) / 2;
                sizes[index] = size;
                sizes.insert(index + rule.offset(), size);
                targetSplitter->setSizes(sizes);
            }
        } else {
            DockSplitter* splitter = q->newSplitter(rule.orientation);
            if (insertWhole) {
                splitter->addWidget(floatingRoot);
            } else {
                while (floatingRoot->count() > 0)
                    splitter->addWidget(floatingRoot->widget(0));
            }
            const QList<int> sizes = targetSplitter->sizes();
            // The target goes to the side opposite the dropped content, hence the negated append:
            // when the rule appends, the target is put at index 0.
            insertWidgetIntoSplitter(splitter, target, !rule.append);
            q->updateSplitterHandles(splitter);
            if (splitTarget)
                splitter->setSizes({targetLength / 2, targetLength / 2});
            targetSplitter->insertWidget(index, splitter);
            // The new splitter stands where the target stood, so the sizes read before the move
            // still match the children one to one.
            targetSplitter->setSizes(sizes);
            q->updateSplitterHandles(targetSplitter);
        }
        addDockAreasToList(newAreas);
    }

    void dropIntoContainer(FloatingDockContainer* floatingWidget, DockWidgetArea code)
    {
        const internal::InsertionRule rule = internal::insertionRule(code);
        DockContainerWidget* floatingContainer = floatingWidget->dockContainer();
        const QList<DockAreaWidget*> newAreas = floatingContainer->findChildren<DockAreaWidget*>();
        DockSplitter* floatingRoot = floatingContainer->rootSplitter();
        DockSplitter* splitter = rootSplitter;
        // As in addDockArea, a root with at most one area is turned. A fuller root that runs the
        // other way is wrapped in a new splitter.
        if (existingAreas().count() <= 1) {
            splitter->setOrientation(rule.orientation);
        } else if (splitter->orientation() != rule.orientation) {
            DockSplitter* wrapper = q->newSplitter(rule.orientation);
            // The layout swap comes first here too, while the old root is still part of the
            // layout.
            QLayoutItem* replaced = layout->replaceWidget(splitter, wrapper);
            wrapper->addWidget(splitter);
            q->updateSplitterHandles(wrapper);
            splitter = wrapper;
            delete replaced;
        }
        // An only child moves without its splitter, which avoids a needless level. Several
        // children in the same direction are merged into the root in order, and a root in the
        // other direction goes in whole.
        if (floatingRoot->count() == 1) {
            insertWidgetIntoSplitter(splitter, floatingRoot->widget(0), rule.append);
        } else if (floatingRoot->orientation() == rule.orientation) {
            // Appending starts behind the last child and prepending starts at 0. The index rises
            // in both cases, so a group of X and Y stays X, Y at either end.
            int insertIndex = rule.append ? splitter->count() : 0;
            while (floatingRoot->count() > 0)
                splitter->insertWidget(insertIndex++, floatingRoot->widget(0));
        } else {
            insertWidgetIntoSplitter(splitter, floatingRoot, rule.append);
        }
        // From here on rootSplitter names the wrapper if one was made, or the same splitter as
        // before.
        rootSplitter = splitter;
        addDockAreasToList(newAreas);
        if (!splitter->isVisible())
            splitter->show();
        q->updateSplitterHandles(splitter);
    }

    void dropIntoAutoHideSideBar(FloatingDockContainer* floatingWidget, DockWidgetArea code)
    {
        const SideBarLocation location = internal::toSideBarLocation(code);
        // Taken once, before widgets are moved into the bar.
        int tabIndex = dockManager->containerOverlay()->tabIndexUnderCursor();
        const QList<DockAreaWidget*> areas = floatingWidget->dockContainer()->findChildren<DockAreaWidget*>();
        for (DockAreaWidget* area : areas) {
            for (DockWidget* w : area->dockWidgets()) {
                q->createAndSetupAutoHideContainer(location, w, tabIndex);
                // The next widget goes behind the one just inserted, so a drop at 2 fills 2, 3 and
                // 4. A negative index is passed on unchanged for each widget.
                if (tabIndex >= 0)
                    ++tabIndex;
            }
        }
    }

    // Handles a dragged dock widget or a whole dock area; another kind of widget is ignored. As
    // target may lie in the same container, the order of removal and measuring matters.
    void moveToNewSection(QWidget* widget, DockAreaWidget* target, DockWidgetArea code, int tabIndex)
    {
        auto* droppedWidget = qobject_cast<DockWidget*>(widget);
        auto* droppedArea = qobject_cast<DockAreaWidget*>(widget);
        if (code == CenterDockWidgetArea) {
            if (droppedWidget) {
                // Dropped on the area it already belongs to: nothing is moved, so the tab order
                // stays as it is.
                if (droppedWidget->dockAreaWidget() == target)
                    return;
                if (DockAreaWidget* old = droppedWidget->dockAreaWidget())
                    old->removeDockWidget(droppedWidget);
                target->insertDockWidget(qMax(0, tabIndex), droppedWidget, true);
                target->updateTitleBarVisibility();
            } else if (droppedArea) {
                const QList<DockWidget*> widgets = droppedArea->dockWidgets();
                const int current = qMax(0, droppedArea->currentIndex());
                const int start = qMax(0, tabIndex);
                for (int i = 0; i < widgets.count(); ++i)
                    target->insertDockWidget(start + i, widgets.at(i), false);
                // The tab that was current in the dragged area stays current. Dropped at 1 with
                // its third tab current, the result is 1 + 2 = 3.
                target->setCurrentIndex(start + current);
                // The area is removed after its dock widgets have moved to the target, so they are
                // not inside it when it is deleted.
                if (DockContainerWidget* old = droppedArea->dockContainer())
                    old->removeDockArea(droppedArea);
                droppedArea->deleteLater();
                target->updateTitleBarVisibility();
            }
            return;
        }

        DockAreaWidget* newArea = nullptr;
        if (droppedWidget) {
            newArea = new DockAreaWidget(dockManager, q);
            // The widget leaves its former area before it enters the new one, so two areas do not
            // list it at the same time.
            if (DockAreaWidget* old = droppedWidget->dockAreaWidget())
                old->removeDockWidget(droppedWidget);
            newArea->addDockWidget(droppedWidget);
        } else if (droppedArea) {
            newArea = droppedArea;
            if (DockContainerWidget* old = droppedArea->dockContainer())
                old->removeDockArea(droppedArea);
        } else {
            return;
        }
        // Taken only now: removing the dropped area may have collapsed the target's splitter.
        auto* targetSplitter = qobject_cast<QSplitter*>(target->parentWidget());
        const int index = targetSplitter->indexOf(target);
        // Measured without the dragged area, which has already left, so there is one entry for
        // each child that is still present.
        QList<int> sizes = targetSplitter->sizes();
        const internal::InsertionRule rule = internal::insertionRule(code);
        const int targetLength = rule.orientation == Qt::Horizontal ? target->width() : target->height();
        if (targetSplitter->orientation() == rule.orientation) {
            targetSplitter->insertWidget(index + rule.offset(), newArea);
            // The target shares its length with the newcomer and the other entries stay as
            // measured. From 604 with a handle of 4, both get 300.
            const int size = (targetLength - targetSplitter->handleWidth()) / 2;
            sizes[index] = size;
            sizes.insert(index + rule.offset(), size);
        } else {
            DockSplitter* splitter = q->newSplitter(rule.orientation);
            splitter->addWidget(target);
            insertWidgetIntoSplitter(splitter, newArea, rule.append);
            // Nested case: the halves are set inside the new splitter, while the outer sizes keep
            // their count because it replaces the target at the same index.
            splitter->setSizes({targetLength / 2, targetLength / 2});
            targetSplitter->insertWidget(index, splitter);
        }
        targetSplitter->setSizes(sizes);
        q->updateSplitterHandles(targetSplitter);
        addDockAreasToList({newArea});
    }

    void moveToContainer(QWidget* widget, DockWidgetArea code)
    {
        DockAreaWidget* newArea = nullptr;
        if (auto* droppedWidget = qobject_cast<DockWidget*>(widget)) {
            newArea = new DockAreaWidget(dockManager, q);
            if (DockAreaWidget* old = droppedWidget->dockAreaWidget())
                old->removeDockWidget(droppedWidget);
            newArea->addDockWidget(droppedWidget);
        } else if (auto* droppedArea = qobject_cast<DockAreaWidget*>(widget)) {
            const internal::InsertionRule rule = internal::insertionRule(code);
            // The area is already the outermost child on the requested side, so nothing has to
            // move.
            if (rootSplitter->orientation() == rule.orientation
                && ((rule.append && rootSplitter->lastWidget() == droppedArea)
                    || (!rule.append && rootSplitter->firstWidget() == droppedArea)))
                return;
            // Removing the area may fold splitters and even replace rootSplitter, so addDockArea
            // reads the root again afterwards.
            newArea = droppedArea;
            if (DockContainerWidget* old = droppedArea->dockContainer())
                old->removeDockArea(droppedArea);
        } else {
            return;
        }
        addDockArea(newArea, code);
        lastAddedAreaCache[lastAddedSlot(code)] = newArea;
    }

    void moveToAutoHideSideBar(QWidget* widget, DockWidgetArea code, int tabIndex)
    {
        const SideBarLocation location = internal::toSideBarLocation(code);
        if (auto* droppedWidget = qobject_cast<DockWidget*>(widget)) {
            // Within this container the dock widget switches itself to auto-hide. From another
            // container it is handed to this one's side bar, which also sets the right manager.
            if (droppedWidget->dockContainer() == q)
                droppedWidget->setAutoHide(true, location, tabIndex);
            else
                q->createAndSetupAutoHideContainer(location, droppedWidget, tabIndex);
        } else if (auto* droppedArea = qobject_cast<DockAreaWidget*>(widget)) {
            if (droppedArea->dockContainer() == q) {
                droppedArea->setAutoHide(true, location, tabIndex);
                return;
            }
            // Closed widgets of a foreign area, and those that are not Pinnable, are not moved.
            // Skipped ones do not use up a tab index.
            for (DockWidget* w : droppedArea->openedDockWidgets()) {
                if (!w->features().testFlag(DockWidget::Pinnable))
                    continue;
                q->createAndSetupAutoHideContainer(location, w, tabIndex);
                if (tabIndex >= 0)
                    ++tabIndex;
            }
        }
    }

    // Walks the tree depth first, so that the nesting of the elements equals the nesting of the
    // splitters. Widgets that are neither a splitter nor an area write nothing.
    void saveChildNodesState(QXmlStreamWriter& stream, QWidget* widget) const
    {
        if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
            stream.writeStartElement(QStringLiteral("Splitter"));
            // The mark shows the divider as it is seen: an upright bar for children side by side,
            // a dash for children above one another.
            stream.writeAttribute(QStringLiteral("Orientation"), splitter->orientation() == Qt::Horizontal
                                                                     ? QStringLiteral("|")
                                                                     : QStringLiteral("-"));
            // Equals the number of sizes written below, and restoreSplitter refuses an element in
            // which the two differ.
            stream.writeAttribute(QStringLiteral("Count"), QString::number(splitter->count()));
            for (int i = 0; i < splitter->count(); ++i)
                saveChildNodesState(stream, splitter->widget(i));
            stream.writeStartElement(QStringLiteral("Sizes"));
            QString sizes;
            // Leaves a space behind the last number, as in "300 600 ". The reader trims the text
            // before it splits it.
            for (int size : splitter->sizes())
                sizes += QString::number(size) + QLatin1Char(' ');
            stream.writeCharacters(sizes);
            stream.writeEndElement();
            stream.writeEndElement();
        } else if (auto* area = qobject_cast<DockAreaWidget*>(widget)) {
            area->saveState(stream);
        }
    }

    // depth is the nesting of this splitter, 1 for a container's root. Our own
    // save never nests deeper than the panels allow; a deeper document is
    // refused before it can recurse (or build splitters) without end.
    bool restoreSplitter(LayoutStateReader& stream, QWidget*& createdWidget, bool testing, int depth)
    {
        if (depth > DockContainerWidget::kMaxSplitterDepth)
            return false;
        const QString orientationText = stream.attributes().value(QStringLiteral("Orientation")).toString();
        if (!orientationText.startsWith(QLatin1Char('|')) && !orientationText.startsWith(QLatin1Char('-')))
            return false;
        // Files of version 0 use the two marks the other way round, so a dash means horizontal
        // there.
        const QChar horizontalMark = stream.fileVersion() == 0 ? QLatin1Char('-') : QLatin1Char('|');
        const Qt::Orientation orientation = orientationText.startsWith(horizontalMark) ? Qt::Horizontal : Qt::Vertical;
        bool ok = false;
        const int count = stream.attributes().value(QStringLiteral("Count")).toInt(&ok);
        if (!ok)
            return false;
        // A test run creates no splitter, so the code below must not use the pointer while testing
        // is set.
        DockSplitter* splitter = testing ? nullptr : q->newSplitter(orientation);
        auto giveUp = [&]() {
            // Must run before the delete, which destroys the child areas together with the
            // splitter.
            rescueDockWidgets(splitter);
            delete splitter;
            return false;
        };
        bool visible = false;
        QList<int> sizes;
        while (stream.readNextStartElement()) {
            QWidget* child = nullptr;
            bool result = true;
            if (stream.name() == QLatin1String("Splitter")) {
                result = restoreSplitter(stream, child, testing, depth + 1);
            } else if (stream.name() == QLatin1String("Area")) {
                DockAreaWidget* area = nullptr;
                result = DockAreaWidget::restoreState(stream, area, testing, q);
                // Registered as soon as it exists. If the subtree is given up later, the guarded
                // pointer in the list becomes null and existingAreas leaves it out.
                if (area)
                    appendDockArea(area);
                child = area;
            } else if (stream.name() == QLatin1String("Sizes")) {
                const QString text = stream.readElementText().trimmed();
                const QStringList parts = text.split(QRegExp(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
                // A part that is not a number counts as 0 but still adds an entry, so it takes
                // part in the comparison with Count.
                for (const QString& part : parts)
                    sizes.append(part.toInt());
            } else {
                stream.skipCurrentElement();
            }
            if (!result)
                return giveUp();
            // A successful child can still be null, for example a nested splitter that ended up
            // without children. There is nothing to add then.
            if (testing || !child)
                continue;
            splitter->addWidget(child);
            // isVisible would be false here because the new splitter is not shown yet. isVisibleTo
            // tells whether the child would appear once the splitter does.
            visible |= child->isVisibleTo(splitter);
        }
        if (!testing)
            q->updateSplitterHandles(splitter);
        // Count is held against the number of sizes, not of children. A Count of 2 with "300 600"
        // passes; without a Sizes element only a Count of 0 does.
        if (sizes.count() != count)
            return giveUp();
        if (testing) {
            createdWidget = nullptr;
            return true;
        }
        // No child could be created, so the empty splitter is dropped. This is a success with a
        // null result, which callers pass over.
        if (splitter->count() == 0) {
            delete splitter;
            createdWidget = nullptr;
            return true;
        }
        splitter->setSizes(sizes);
        // Hidden if its children are all hidden, so that it does not take up an empty strip in its
        // parent.
        splitter->setVisible(visible);
        createdWidget = splitter;
        return true;
    }

    bool restoreSideBar(LayoutStateReader& stream, bool testing)
    {
        if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
            return true;
        bool ok = false;
        const int area = stream.attributes().value(QStringLiteral("Area")).toInt(&ok);
        if (!ok)
            return false;
        while (stream.readNextStartElement()) {
            if (stream.name() != QLatin1String("Widget"))
                continue;
            const QString name = stream.attributes().value(QStringLiteral("Name")).toString();
            if (name.isEmpty())
                return false;
            bool closedOk = false;
            bool sizeOk = false;
            const bool closed = stream.attributes().value(QStringLiteral("Closed")).toInt(&closedOk) != 0;
            const int size = stream.attributes().value(QStringLiteral("Size")).toInt(&sizeOk);
            // Checked before the testing case is left, so a test run also refuses a widget with
            // unreadable numbers.
            if (!closedOk || !sizeOk)
                return false;
            // Moves to the end of this element, so the next read finds its sibling.
            stream.skipCurrentElement();
            DockWidget* dockWidget = dockManager ? dockManager->findDockWidget(name) : nullptr;
            // A name the manager does not know is no error: the entry is skipped and the rest of
            // the bar is still restored.
            if (!dockWidget || testing)
                continue;
            AutoHideSideBar* sideBar = q->autoHideSideBar(SideBarLocation(area));
            if (!sideBar)
                continue;
            AutoHideDockContainer* autoHide = nullptr;
            // A widget that is already auto-hidden keeps its container, which changes bars if
            // needed. Otherwise the bar makes a new one. An index of -1 is passed in both cases,
            // because the order comes from the document.
            if (dockWidget->isAutoHide()) {
                autoHide = dockWidget->autoHideDockContainer();
                if (autoHide->autoHideSideBar() != sideBar)
                    sideBar->addAutoHideWidget(autoHide, -1);
            } else {
                autoHide = sideBar->insertDockWidget(-1, dockWidget);
            }
            if (autoHide)
                autoHide->setSize(size);
            // The saved closed state is only recorded on the widget as a property here; this
            // method does not open or close it.
            dockWidget->setProperty("close", closed);
            dockWidget->setProperty("dirty", false);
        }
        return true;
    }

    // The floating container's "Geometry" element, applied unless testing.
    bool restoreFloatingGeometry(LayoutStateReader& stream, bool testing)
    {
        // Geometry has to be the first child element, which is where saveState writes it.
        if (!stream.readNextStartElement() || stream.name() != QLatin1String("Geometry"))
            return false;
        const QByteArray text = stream.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toLocal8Bit();
        // fromHex skips characters that are not hex digits, so the spaces written by saveState do
        // no harm. Text without hex digits gives an empty result and is refused.
        const QByteArray geometry = QByteArray::fromHex(text);
        if (geometry.isEmpty())
            return false;
        if (!testing) {
            // A document that calls the main container floating cannot be honoured.
            FloatingDockContainer* floating = q->floatingWidget();
            if (!floating)
                return false;
            floating->restoreGeometry(geometry);
            // Saved on another screen, perhaps a larger one.
            floating->fitIntoScreen();
        }
        return true;
    }

    // The container's splitters, areas and side bars; newRoot is the last
    // splitter or area made, also when a later element fails.
    bool restoreChildren(LayoutStateReader& stream, bool testing, QWidget*& newRoot)
    {
        bool result = true;
        while (stream.readNextStartElement()) {
            if (stream.name() == QLatin1String("Splitter")) {
                QWidget* created = nullptr;
                result = restoreSplitter(stream, created, testing, 1);
                // Null after a success means a test run or a splitter without children, and a root
                // found earlier is then kept.
                if (created)
                    newRoot = created;
            } else if (stream.name() == QLatin1String("Area")) {
                DockAreaWidget* area = nullptr;
                result = DockAreaWidget::restoreState(stream, area, testing, q);
                if (area) {
                    appendDockArea(area);
                    newRoot = area;
                }
            } else if (stream.name() == QLatin1String("SideBar")) {
                result = restoreSideBar(stream, testing);
            } else {
                stream.skipCurrentElement();
            }
            if (!result)
                break;
        }
        return result;
    }

    // Puts the restored root in place of the current root splitter.
    void replaceRootSplitter(QWidget* newRoot)
    {
        // Gives null for an area as well as for a null root, so a document without usable content
        // leads to an empty horizontal splitter.
        auto* newRootSplitter = qobject_cast<DockSplitter*>(newRoot);
        if (!newRootSplitter) {
            // The root must be a splitter; a lone area is wrapped into one.
            newRootSplitter = q->newSplitter(Qt::Horizontal);
            if (newRoot)
                newRootSplitter->addWidget(newRoot);
        }
        QLayoutItem* replaced = layout->replaceWidget(rootSplitter, newRootSplitter);
        // deleteLater waits for the event loop, so the old splitter is hidden now to keep it from
        // showing until then.
        rootSplitter->hide();
        rootSplitter->deleteLater();
        delete replaced;
        rootSplitter = newRootSplitter;
        q->updateSplitterHandles(newRootSplitter);
    }
};

DockContainerWidget::DockContainerWidget(DockManager* dockManager, QWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->q = this;
    d->dockManager = dockManager;
    d->delayedAutoHideTimer.setSingleShot(true);
    // Half a second of hovering before a side tab opens or closes its widget.
    d->delayedAutoHideTimer.setInterval(500);
    connect(&d->delayedAutoHideTimer, &QTimer::timeout, this, &DockContainerWidget::onAutoHideTimeout);
    // Decided once from the parents given at construction. A later change of parent does not alter
    // it.
    d->isFloating = internal::findParent<FloatingDockContainer*>(this) != nullptr;
    d->layout = new QGridLayout();
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    // The grid has three rows and three columns. Only the middle cell stretches, so the side bars
    // around it keep their own thickness.
    d->layout->setColumnStretch(1, 1);
    d->layout->setRowStretch(1, 1);
    setLayout(d->layout);
    // The manager is not complete yet; it finishes these steps itself.
    if (static_cast<DockContainerWidget*>(dockManager) != this) {
        dockManager->registerDockContainer(this);
        createRootSplitter();
        createSideTabBarWidgets();
    }
}

DockContainerWidget::~DockContainerWidget()
{
    // A manager being destroyed clears this pointer in every container it
    // leaves behind, itself included: here it names a live manager or none.
    if (d->dockManager && static_cast<DockContainerWidget*>(d->dockManager.data()) != this)
        d->dockManager->removeDockContainer(this);
}

// From here on the destructor makes no call to the manager, and checks such as the one in
// updateSplitterHandles see a null pointer.
void DockContainerWidget::forgetDockManager()
{
    d->dockManager.clear();
}

void DockContainerWidget::createRootSplitter()
{
    // A second call does nothing, so an existing root with its areas is not replaced by accident.
    if (d->rootSplitter)
        return;
    d->rootSplitter = newSplitter(Qt::Horizontal);
    d->layout->addWidget(d->rootSplitter, 1, 1);
}

void DockContainerWidget::createSideTabBarWidgets()
{
    // Without side bars autoHideSideBar gives null, and the methods that ask for a bar test for
    // that.
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return;
    auto add = [this](SideBarLocation location, int row, int column) {
        auto* bar = new AutoHideSideBar(this, location);
        d->sideTabBarWidgets.insert(location, bar);
        d->layout->addWidget(bar, row, column);
    };
    // The four cells around the centre. A bar is entered in the map under its location, so each
    // location may be added once.
    add(SideBarLeft, 1, 0);
    add(SideBarRight, 1, 2);
    add(SideBarBottom, 2, 1);
    add(SideBarTop, 0, 1);
}

DockSplitter* DockContainerWidget::newSplitter(Qt::Orientation orientation, QWidget* parent) const
{
    auto* splitter = new DockSplitter(orientation, parent);
    // The flag is read when the splitter is created; changing it later does not reach splitters
    // that already exist.
    splitter->setOpaqueResize(DockManager::testDockingFlag(DockManager::LiveSplitterResize));
    // Keeps a user from dragging a child down to nothing.
    splitter->setChildrenCollapsible(false);
    return splitter;
}

void DockContainerWidget::updateSplitterHandles(QSplitter* splitter) const
{
    // Stretch factors matter only beside a central widget. Null is accepted because removeDockArea
    // may have deleted the splitter.
    if (!splitter || !d->dockManager || !d->dockManager->centralWidget())
        return;
    for (int i = 0; i < splitter->count(); ++i) {
        QWidget* child = splitter->widget(i);
        bool stretch = false;
        if (auto* area = qobject_cast<DockAreaWidget*>(child))
            stretch = area->isCentralWidgetArea();
        else if (auto* inner = qobject_cast<DockSplitter*>(child))
            stretch = inner->isResizingWithContainer();
        // A factor of 1 sends extra room to the part with the central widget. If the container
        // grows from 900 to 1000, that part takes the 100 and its neighbours keep their size.
        // Factors belong to child positions, so this runs again after children change.
        splitter->setStretchFactor(i, stretch ? 1 : 0);
    }
}

// index counts only for a drop into the centre of target. Without a target the widget gets a new
// area at the container's edge, and with one on a side it splits the target's place.
DockAreaWidget* DockContainerWidget::addDockWidget(DockWidgetArea area, DockWidget* dockWidget, DockAreaWidget* target,
                                                   int index)
{
    // Remembered before the change, so that a widget which stood alone can be told afterwards that
    // it no longer does.
    DockWidget* topLevelBefore = topLevelDockWidget();
    if (DockAreaWidget* old = dockWidget->dockAreaWidget())
        old->removeDockWidget(dockWidget);
    dockWidget->setDockManager(d->dockManager);
    DockAreaWidget* result = nullptr;
    if (target && area == CenterDockWidgetArea) {
        target->insertDockWidget(index, dockWidget, true);
        target->updateTitleBarVisibility();
        result = target;
    } else if (target) {
        result = d->addDockWidgetToDockArea(area, dockWidget, target);
    } else {
        result = d->addDockWidgetToContainer(area, dockWidget);
    }
    if (topLevelBefore && !topLevelDockWidget())
        topLevelBefore->emitTopLevelChanged(false);
    return result;
}

void DockContainerWidget::addDockArea(DockAreaWidget* dockAreaWidget, DockWidgetArea area)
{
    // An area from another container is taken out there first, so that container can fold its
    // splitters and update its own state.
    DockContainerWidget* old = dockAreaWidget->dockContainer();
    if (old && old != this)
        old->removeDockArea(dockAreaWidget);
    d->addDockArea(dockAreaWidget, area);
}

// Detaches the area without deleting it. Afterwards it has no parent, so the caller must place it
// elsewhere or delete it.
void DockContainerWidget::removeDockArea(DockAreaWidget* area)
{
    // An auto-hidden area is only unlinked from its auto-hide container; the splitter steps below
    // do not apply to it.
    if (area->isAutoHide()) {
        area->setAutoHideDockContainer(nullptr);
        return;
    }
    area->disconnect(this);
    d->dockAreas.removeAll(area);
    // Read before setParent clears it, since the rest of the method works on the splitter the area
    // came from.
    auto* splitter = qobject_cast<DockSplitter*>(area->parentWidget());
    area->setParent(nullptr);
    DockSplitter* walk = splitter;
    // Going outwards, splitters with nothing visible left are hidden too, so no blank strip stays
    // behind. The walk ends at the first one that is already hidden.
    while (walk && walk->isVisible()) {
        if (!walk->hasVisibleContent())
            walk->hide();
        walk = internal::findParent<DockSplitter*>(walk);
    }
    for (QPointer<DockAreaWidget>& cached : d->lastAddedAreaCache) {
        if (cached == area) {
            cached = nullptr;
            break;
        }
    }
    // A splitter with a single child is a needless level. With a root of A and S, where S holds B
    // and C, removing C leaves S with B alone, and B takes the place of S.
    if (splitter && splitter->count() <= 1) {
        if (splitter != d->rootSplitter) {
            if (splitter->count() == 1) {
                auto* parentSplitter = qobject_cast<QSplitter*>(splitter->parentWidget());
                if (parentSplitter) {
                    const QList<int> sizes = parentSplitter->sizes();
                    QWidget* child = splitter->widget(0);
                    // The child moves out before the splitter is deleted, or it would be destroyed
                    // with it. The sizes read above are set again so that the neighbours do not
                    // shift.
                    parentSplitter->replaceWidget(parentSplitter->indexOf(splitter), child);
                    parentSplitter->setSizes(sizes);
                    delete splitter;
                    // Keeps the common steps at the end from using the deleted splitter;
                    // updateSplitterHandles accepts null.
                    splitter = nullptr;
                    updateSplitterHandles(parentSplitter);
                }
            }
        } else if (splitter->count() == 0) {
            // An empty root stays in the layout, hidden, until addDockArea shows it again.
            splitter->hide();
        } else if (auto* child = qobject_cast<DockSplitter*>(splitter->widget(0))) {
            // The remaining child splitter becomes the root. A root whose one child is an area is
            // left as it is, because the root has to be a splitter.
            QLayoutItem* replaced = d->layout->replaceWidget(splitter, child);
            delete replaced;
            delete splitter;
            d->rootSplitter = child;
            splitter = child;
        }
    }
    updateSplitterHandles(splitter);
    // If the removal leaves one open dock widget, it is told that it now stands alone.
    if (DockWidget* topLevel = topLevelDockWidget())
        topLevel->emitTopLevelChanged(true);
    d->onVisibleDockAreaCountChanged();
    emit dockAreasRemoved();
}

void DockContainerWidget::removeDockWidget(DockWidget* dockWidget)
{
    if (DockAreaWidget* area = dockWidget->dockAreaWidget())
        area->removeDockWidget(dockWidget);
}

// Tries the dock area under the cursor first, then the container's own drop area. If neither gives
// a place, the floating window stays as it is apart from its auto-hide widgets.
void DockContainerWidget::dropFloatingWidget(FloatingDockContainer* floatingWidget, const QPoint& targetPos)
{
    // Both are read before the drop, because afterwards neither widget stands alone and could no
    // longer be found this way.
    DockWidget* singleFloating = floatingWidget->topLevelDockWidget();
    DockWidget* singleHere = topLevelDockWidget();
    DockManager* manager = d->dockManager;
    const DockWidgetArea containerDropArea = manager->containerOverlay()->dropAreaUnderCursor();
    bool dropped = false;
    if (DockAreaWidget* area = dockAreaAt(targetPos)) {
        DockOverlay* overlay = manager->dockAreaOverlay();
        overlay->setAllowedAreas(area->allowedAreas());
        const DockWidgetArea dropArea = overlay->showOverlay(area);
        // The area wins if the container overlay shows no drop area or the same one. With the
        // container at left and the area at top, the container's choice is used below.
        if (dropArea != NoDockWidgetArea && (containerDropArea == NoDockWidgetArea || containerDropArea == dropArea)) {
            d->dropIntoSection(floatingWidget, area, dropArea, overlay->tabIndexUnderCursor());
            dropped = true;
        }
    }
    if (!dropped && containerDropArea != NoDockWidgetArea) {
        if (internal::isSideBarArea(containerDropArea))
            d->dropIntoAutoHideSideBar(floatingWidget, containerDropArea);
        else
            d->dropIntoContainer(floatingWidget, containerDropArea);
        dropped = true;
    }
    // autoHideWidgets returns its own list, so the loop is not disturbed when a container leaves
    // the floating window. Each one goes to the bar with the same location here, if there is one.
    for (AutoHideDockContainer* autoHide : floatingWidget->dockContainer()->autoHideWidgets()) {
        if (AutoHideSideBar* bar = autoHideSideBar(autoHide->sideBarLocation()))
            bar->addAutoHideWidget(autoHide, -1);
    }
    if (dropped) {
        floatingWidget->finishDropOperation();
        if (singleFloating)
            singleFloating->emitTopLevelChanged(false);
        if (singleHere)
            singleHere->emitTopLevelChanged(false);
    }
    window()->activateWindow();
    if (singleFloating)
        manager->notifyWidgetOrAreaRelocation(singleFloating);
    manager->notifyFloatingWidgetDrop(floatingWidget);
}

// A target takes precedence. Without one the drop area decides between a side bar and the
// container's edge.
void DockContainerWidget::dropWidget(QWidget* widget, DockWidgetArea dropArea, DockAreaWidget* target, int tabIndex)
{
    DockWidget* singleHere = topLevelDockWidget();
    if (target)
        d->moveToNewSection(widget, target, dropArea, tabIndex);
    else if (internal::isSideBarArea(dropArea))
        d->moveToAutoHideSideBar(widget, dropArea, tabIndex);
    else
        d->moveToContainer(widget, dropArea);
    if (singleHere)
        singleHere->emitTopLevelChanged(false);
    window()->activateWindow();
    if (d->dockManager)
        d->dockManager->notifyWidgetOrAreaRelocation(widget);
}

DockAreaWidget* DockContainerWidget::dockAreaAt(const QPoint& globalPos) const
{
    for (DockAreaWidget* area : d->existingAreas()) {
        // The position is global and the rectangle local, so it is mapped for each area.
        // Visibility is tested first because hidden areas, such as those closed, keep a geometry.
        if (area->isVisible() && area->rect().contains(area->mapFromGlobal(globalPos)))
            return area;
    }
    return nullptr;
}

DockAreaWidget* DockContainerWidget::dockArea(int index) const
{
    // Null for an index out of range, and also for one in range whose area has been destroyed.
    return (index >= 0 && index < d->dockAreas.count()) ? d->dockAreas.at(index).data() : nullptr;
}

int DockContainerWidget::dockAreaCount() const
{
    return d->existingAreas().count();
}

int DockContainerWidget::visibleDockAreaCount() const
{
    return openedDockAreas().count();
}

QList<DockAreaWidget*> DockContainerWidget::openedDockAreas() const
{
    QList<DockAreaWidget*> result;
    for (DockAreaWidget* area : d->existingAreas()) {
        // Tests isHidden and not isVisible, so areas count as open even while the container itself
        // is not shown yet.
        if (!area->isHidden())
            result.append(area);
    }
    return result;
}

QList<DockWidget*> DockContainerWidget::openedDockWidgets() const
{
    QList<DockWidget*> result;
    for (DockAreaWidget* area : openedDockAreas())
        result += area->openedDockWidgets();
    return result;
}

QList<DockWidget*> DockContainerWidget::dockWidgets() const
{
    QList<DockWidget*> result;
    for (DockAreaWidget* area : d->existingAreas())
        result += area->dockWidgets();
    return result;
}

// Needs one open area with one open widget. Closed ones may exist beside them without changing the
// answer.
bool DockContainerWidget::hasTopLevelDockWidget() const
{
    const QList<DockAreaWidget*> areas = openedDockAreas();
    return areas.count() == 1 && areas.first()->openDockWidgetsCount() == 1;
}

DockAreaWidget* DockContainerWidget::topLevelDockArea() const
{
    const QList<DockAreaWidget*> areas = openedDockAreas();
    return areas.count() == 1 ? areas.first() : nullptr;
}

DockWidget* DockContainerWidget::topLevelDockWidget() const
{
    DockAreaWidget* area = topLevelDockArea();
    if (!area)
        return nullptr;
    const QList<DockWidget*> widgets = area->openedDockWidgets();
    // The area may hold further closed widgets. Two open tabs in the single area give null.
    return widgets.count() == 1 ? widgets.first() : nullptr;
}

bool DockContainerWidget::isFloating() const
{
    return d->isFloating;
}

FloatingDockContainer* DockContainerWidget::floatingWidget() const
{
    return internal::findParent<FloatingDockContainer*>(this);
}

DockManager* DockContainerWidget::dockManager() const
{
    return d->dockManager;
}

DockSplitter* DockContainerWidget::rootSplitter() const
{
    return d->rootSplitter;
}

DockWidget::DockWidgetFeatures DockContainerWidget::features() const
{
    // Starts with the full set and removes what an area lacks, so a container without areas
    // reports all features.
    DockWidget::DockWidgetFeatures result(DockWidget::AllDockWidgetFeatures);
    for (DockAreaWidget* area : d->existingAreas())
        result &= area->features();
    return result;
}

QRect DockContainerWidget::contentRect() const
{
    if (!d->rootSplitter)
        return QRect();
    // With visible content the root's geometry already leaves out the side bars. The calculation
    // below serves the empty container, whose root may be hidden.
    if (d->rootSplitter->hasVisibleContent())
        return d->rootSplitter->geometry();
    QRect rect = this->rect();
    auto hint = [this](SideBarLocation location) {
        AutoHideSideBar* bar = d->sideTabBarWidgets.value(location);
        return bar ? bar->sizeHint() : QSize(0, 0);
    };
    // Takes the bars off the container's own rectangle. At 800 by 600 with a left bar 24 wide and
    // no others, 776 by 600 remain, starting at x = 24.
    rect.adjust(hint(SideBarLeft).width(), hint(SideBarTop).height(), -hint(SideBarRight).width(),
                -hint(SideBarBottom).height());
    return rect;
}

void DockContainerWidget::closeOtherAreas(DockAreaWidget* keepOpenArea)
{
    for (DockAreaWidget* area : d->existingAreas()) {
        if (area == keepOpenArea)
            continue;
        // Areas without Closable in the And result stay open, as do those with CustomCloseHandling
        // in the Or result.
        if (!area->features(DockAreaWidget::BitwiseAnd).testFlag(DockWidget::Closable))
            continue;
        if (area->features(DockAreaWidget::BitwiseOr).testFlag(DockWidget::CustomCloseHandling))
            continue;
        area->closeArea();
    }
}

QList<DockAreaWidget*> DockContainerWidget::removeAllDockAreas()
{
    // Forgets the areas without detaching or deleting them: they keep their parents and
    // connections, and the caller takes care of them.
    const QList<DockAreaWidget*> result = d->existingAreas();
    d->dockAreas.clear();
    return result;
}

bool DockContainerWidget::isInFrontOf(DockContainerWidget* other) const
{
    return zOrderIndex() > other->zOrderIndex();
}

unsigned int DockContainerWidget::zOrderIndex() const
{
    // A floating window's container counts with the window's activation order.
    if (d->isFloating) {
        if (FloatingDockContainer* floating = floatingWidget())
            return floating->zOrderIndex();
    }
    return d->zOrderIndex;
}

bool DockContainerWidget::event(QEvent* e)
{
    const bool result = QFrame::event(e);
    if (e->type() == QEvent::WindowActivate)
        d->zOrderIndex = ++s_zOrderCounter;
    else if (e->type() == QEvent::Show && d->zOrderIndex == 0)
        d->zOrderIndex = ++s_zOrderCounter;
    return result;
}

void DockContainerWidget::onDockAreaViewToggled(bool visible)
{
    // sender() is valid only while a signal is being delivered, so this must not be called as a
    // plain method.
    auto* area = qobject_cast<DockAreaWidget*>(sender());
    d->onVisibleDockAreaCountChanged();
    emit dockAreaViewToggled(area, visible);
}

AutoHideSideBar* DockContainerWidget::autoHideSideBar(SideBarLocation area) const
{
    return d->sideTabBarWidgets.value(area);
}

QList<AutoHideDockContainer*> DockContainerWidget::autoHideWidgets() const
{
    return d->autoHideWidgets;
}

void DockContainerWidget::registerAutoHideWidget(AutoHideDockContainer* autoHideWidget)
{
    d->autoHideWidgets.append(autoHideWidget);
    emit autoHideWidgetCreated(autoHideWidget);
}

void DockContainerWidget::removeAutoHideWidget(AutoHideDockContainer* autoHideWidget)
{
    d->autoHideWidgets.removeAll(autoHideWidget);
}

AutoHideDockContainer* DockContainerWidget::createAndSetupAutoHideContainer(SideBarLocation area,
                                                                            DockWidget* dockWidget, int tabIndex)
{
    // Returns null when auto-hide is off or there is no bar at this location, so callers must be
    // ready for that.
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideEnabled))
        return nullptr;
    // The widget may come from a container of another manager and has to change over before the
    // bar takes it in.
    if (d->dockManager != dockWidget->dockManager())
        dockWidget->setDockManager(d->dockManager);
    AutoHideSideBar* bar = autoHideSideBar(area);
    return bar ? bar->insertDockWidget(tabIndex, dockWidget) : nullptr;
}

// Opens and closes side widgets by hovering. One timer serves all tabs, so a new request replaces
// the pending one; moving from tab A to tab B within the delay leaves only B's request.
void DockContainerWidget::handleAutoHideWidgetEvent(QEvent* e, QWidget* w)
{
    if (!DockManager::testAutoHideFlag(DockManager::AutoHideShowOnHover))
        return;
    if (d->dockManager && d->dockManager->isRestoringState())
        return;
    auto start = [this](AutoHideTab* tab, bool show) {
        d->delayedAutoHideTab = tab;
        d->delayedAutoHideShow = show;
        d->delayedAutoHideTimer.start();
    };
    if (auto* tab = qobject_cast<AutoHideTab*>(w)) {
        DockWidget* dockWidget = tab->dockWidget();
        // A tab acts only when the state would change: entering opens a hidden widget, leaving
        // closes a visible one, and the other cases cancel what is pending.
        const bool widgetVisible = dockWidget && dockWidget->isVisible();
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            d->delayedAutoHideTimer.stop();
            break;
        case QEvent::Enter:
            if (!widgetVisible)
                start(tab, true);
            else
                d->delayedAutoHideTimer.stop();
            break;
        case QEvent::Leave:
            if (widgetVisible)
                start(tab, false);
            else
                d->delayedAutoHideTimer.stop();
            break;
        default:
            break;
        }
        return;
    }
    if (auto* container = qobject_cast<AutoHideDockContainer*>(w)) {
        switch (e->type()) {
        case QEvent::Enter:
        // Moving the mouse from the tab onto the opened container stops the closing that leaving
        // the tab had started.
        case QEvent::Hide:
            d->delayedAutoHideTimer.stop();
            break;
        case QEvent::Leave:
            if (container->isVisible())
                start(container->autoHideTab(), false);
            break;
        default:
            break;
        }
    }
}

void DockContainerWidget::onAutoHideTimeout()
{
    AutoHideTab* tab = d->delayedAutoHideTab;
    if (!tab)
        return;
    // Hovering is passed on as a left press at the tab's corner, so it runs through the same tab
    // code as a click. sendEvent delivers at once, which lets the event live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), tab->mapToGlobal(QPoint(0, 0)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &press);
}

void DockContainerWidget::saveState(QXmlStreamWriter& stream) const
{
    stream.writeStartElement(QStringLiteral("Container"));
    stream.writeAttribute(QStringLiteral("Floating"), QString::number(d->isFloating ? 1 : 0));
    // The geometry is written before the splitters, since restoreFloatingGeometry expects it as
    // the first child element.
    if (d->isFloating) {
        FloatingDockContainer* floating = floatingWidget();
        stream.writeTextElement(QStringLiteral("Geometry"),
                                internal::toSpacedHex(floating ? floating->saveGeometry() : QByteArray()));
    }
    d->saveChildNodesState(stream, d->rootSplitter);
    for (SideBarLocation location : {SideBarTop, SideBarLeft, SideBarRight, SideBarBottom}) {
        AutoHideSideBar* bar = d->sideTabBarWidgets.value(location);
        // Bars without tabs are left out of the document.
        if (bar && bar->count() > 0)
            bar->saveState(stream);
    }
    stream.writeEndElement();
}

// Expects the stream at the Container element. With testing set the content is checked while the
// area list and the root splitter stay as they are; without it the content is built and then
// swapped in.
bool DockContainerWidget::restoreState(LayoutStateReader& stream, bool testing)
{
    // A missing or unreadable attribute gives 0, so the container counts as not floating.
    const bool isFloatingElement = stream.attributes().value(QStringLiteral("Floating")).toInt() != 0;
    if (!testing) {
        // The list must be empty before restoreChildren registers the restored areas, or the old
        // ones would be counted beside them.
        d->dockAreas.clear();
        d->lastAddedAreaCache.fill(nullptr);
    }
    if (isFloatingElement && !d->restoreFloatingGeometry(stream, testing))
        return false;
    QWidget* newRoot = nullptr;
    if (!d->restoreChildren(stream, testing, newRoot)) {
        // What was built before the failure is not part of the layout yet. Its dock widgets are
        // released first, then the partial tree is deleted.
        if (!testing && newRoot) {
            rescueDockWidgets(newRoot);
            delete newRoot;
        }
        return false;
    }
    if (testing)
        return true;
    // The old root is replaced only after the whole element was read successfully.
    d->replaceRootSplitter(newRoot);
    return true;
}
}
