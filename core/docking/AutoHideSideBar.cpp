/*
 * Implements the strip along a container edge that holds the tabs of auto-hide panels. The tabs
 * live in a box layout inside a scroll area without scroll bars, always followed by one stretch
 * item, which the index arithmetic leaves out. insertDockWidget() creates a panel and inserts its
 * tab, while addAutoHideWidget() moves an existing panel here from this or another bar. The strip
 * shows itself when a tab arrives or is shown, and hides when no shown tab is left.
 */
#include "AutoHideSideBar.h"

#include "AutoHideDockContainer.h"
#include "AutoHideTab.h"
#include "DockContainerWidget.h"
#include "DockFocusController.h"
#include "DockManager.h"
#include "DockWidget.h"
#include "TabsWidget.h"

#include <QBoxLayout>
#include <QEvent>
#include <QXmlStreamWriter>

namespace kadock
{
struct AutoHideSideBar::Private
{
    DockContainerWidget* containerWidget = nullptr;
    TabsWidget* tabsContainerWidget = nullptr;
    QBoxLayout* tabsLayout = nullptr;
    Qt::Orientation orientation = Qt::Vertical;
    SideBarLocation location = SideBarLeft;

    // Looks at each tab's own hidden flag, so the answer is right even while the bar itself is
    // hidden. The last layout item is the stretch and is skipped.
    bool hasVisibleItems() const
    {
        for (int i = 0; i < tabsLayout->count() - 1; ++i) {
            QWidget* w = tabsLayout->itemAt(i)->widget();
            if (w && !w->isHidden())
                return true;
        }
        return false;
    }
};

TabsWidget::TabsWidget(AutoHideSideBar* sideBar)
    : QWidget()
    , m_sideBar(sideBar)
{
}

TabsWidget::~TabsWidget() = default;

bool TabsWidget::event(QEvent* e)
{
    const bool result = QWidget::event(e);
    // Catches tabs that are deleted or given another parent without a call of removeTab().
    if (e->type() == QEvent::ChildRemoved && !m_sideBar->d->hasVisibleItems())
        m_sideBar->hide();
    return result;
}

AutoHideSideBar::AutoHideSideBar(DockContainerWidget* parent, SideBarLocation area)
    : QScrollArea(parent)
    , d(new Private)
{
    d->containerWidget = parent;
    d->location = area;
    d->orientation = internal::isHorizontalSideBarLocation(area) ? Qt::Horizontal : Qt::Vertical;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFrameStyle(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->tabsContainerWidget = new TabsWidget(this);
    d->tabsContainerWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    d->tabsContainerWidget->setObjectName(QStringLiteral("sideTabsContainerWidget"));
    d->tabsLayout = new QBoxLayout(d->orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    d->tabsLayout->setContentsMargins(0, 0, 0, 0);
    d->tabsLayout->setSpacing(12);
    // Keeps the tabs packed at the start. It has to remain the last item, as count() and
    // insertTab() rely on it.
    d->tabsLayout->addStretch(1);
    d->tabsContainerWidget->setLayout(d->tabsLayout);
    setWidget(d->tabsContainerWidget);
    setFocusPolicy(Qt::NoFocus);
    // The bar stretches along its edge and keeps its thickness.
    if (d->orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    hide();
}

AutoHideSideBar::~AutoHideSideBar()
{
    // The tabs belong to their auto-hide containers.
    const QList<AutoHideTab*> tabs =
        d->tabsContainerWidget->findChildren<AutoHideTab*>(QString(), Qt::FindDirectChildrenOnly);
    // Releasing the tabs stops the bar from deleting them as children. It happens while d still
    // exists, because each removal sends ChildRemoved to TabsWidget, which reads d.
    for (AutoHideTab* tab : tabs)
        tab->setParent(nullptr);
}

void AutoHideSideBar::insertTab(int index, AutoHideTab* sideTab)
{
    sideTab->setSideBar(this);
    sideTab->installEventFilter(this);
    // A negative index appends in front of the stretch: with three tabs the layout counts 4 items
    // and the new tab goes to 3.
    if (index < 0)
        d->tabsLayout->insertWidget(d->tabsLayout->count() - 1, sideTab);
    else
        d->tabsLayout->insertWidget(index, sideTab);
    show();
}

void AutoHideSideBar::removeTab(AutoHideTab* sideTab)
{
    sideTab->removeEventFilter(this);
    // Takes the tab out of the layout only; its parent stays the same, and changing that is up to
    // the caller.
    d->tabsLayout->removeWidget(sideTab);
    if (!d->hasVisibleItems())
        hide();
}

AutoHideDockContainer* AutoHideSideBar::insertDockWidget(int index, DockWidget* dockWidget)
{
    auto* container = new AutoHideDockContainer(dockWidget, d->location, d->containerWidget);
    if (DockManager* manager = dockWidget->dockManager()) {
        if (DockFocusController* focus = manager->dockFocusController())
            focus->clearDockWidgetFocus(dockWidget);
    }
    dockWidget->setSideTabWidget(container->autoHideTab());
    insertTab(index, container->autoHideTab());
    return container;
}

void AutoHideSideBar::removeAutoHideWidget(AutoHideDockContainer* autoHideWidget)
{
    autoHideWidget->autoHideTab()->removeFromSideBar();
    // The container is found through the parent chain, so it must be asked before the parent is
    // cleared. The panel is not deleted here and needs a new parent or owner.
    if (DockContainerWidget* container = autoHideWidget->dockContainer())
        container->removeAutoHideWidget(autoHideWidget);
    autoHideWidget->setParent(nullptr);
}

void AutoHideSideBar::addAutoHideWidget(AutoHideDockContainer* autoHideWidget, int index)
{
    AutoHideTab* tab = autoHideWidget->autoHideTab();
    // The index counts positions before the move. For a tab at 1, both 1 and 2 mean its present
    // place, so nothing happens. Moving it to 3 becomes 2, because taking the tab out shifts the
    // later ones down by one.
    if (tab->sideBar() == this) {
        const int current = tab->tabIndex();
        if (index == current || index == current + 1)
            return;
        if (current < index)
            --index;
    }
    if (AutoHideSideBar* old = tab->sideBar())
        old->removeAutoHideWidget(autoHideWidget);
    autoHideWidget->setParent(d->containerWidget);
    autoHideWidget->setSideBarLocation(d->location);
    d->containerWidget->registerAutoHideWidget(autoHideWidget);
    insertTab(index, tab);
}

Qt::Orientation AutoHideSideBar::orientation() const
{
    return d->orientation;
}

AutoHideTab* AutoHideSideBar::tab(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return qobject_cast<AutoHideTab*>(d->tabsLayout->itemAt(index)->widget());
}

// Answers -2 for a bar that is not visible, -1 for a point before the first tab, the index of the
// tab that was hit, and otherwise count(): behind the last tab, in a gap between tabs, or in an
// empty bar.
int AutoHideSideBar::tabAt(const QPoint& pos) const
{
    if (!isVisible())
        return -2;
    if (count() > 0) {
        const QPoint first = tab(0)->geometry().topLeft();
        if ((d->orientation == Qt::Horizontal ? pos.x() < first.x() : pos.y() < first.y()))
            return -1;
    }
    for (int i = 0; i < count(); ++i) {
        if (tab(i)->geometry().contains(pos))
            return i;
    }
    return count();
}

int AutoHideSideBar::tabInsertIndexAt(const QPoint& pos) const
{
    const int index = tabAt(pos);
    // An invisible bar gives -1, which insertTab() takes as appending; a point before the first
    // tab gives 0.
    if (index == -2)
        return -1;
    return index < 0 ? 0 : index;
}

int AutoHideSideBar::indexOfTab(const AutoHideTab& tab) const
{
    for (int i = 0; i < count(); ++i) {
        if (this->tab(i) == &tab)
            return i;
    }
    return -1;
}

int AutoHideSideBar::count() const
{
    // Leaves out the stretch but includes hidden tabs.
    return d->tabsLayout->count() - 1;
}

int AutoHideSideBar::visibleTabCount() const
{
    int visible = 0;
    for (int i = 0; i < count(); ++i) {
        // The bar itself lies between the tab and parentWidget(), so a hidden bar counts no
        // visible tabs, unlike hasVisibleItems().
        if (tab(i)->isVisibleTo(parentWidget()))
            ++visible;
    }
    return visible;
}

bool AutoHideSideBar::hasVisibleTabs() const
{
    return visibleTabCount() > 0;
}

SideBarLocation AutoHideSideBar::sideBarLocation() const
{
    return d->location;
}

DockContainerWidget* AutoHideSideBar::dockContainer() const
{
    return d->containerWidget;
}

void AutoHideSideBar::saveState(QXmlStreamWriter& stream) const
{
    if (!count())
        return;
    stream.writeStartElement(QStringLiteral("SideBar"));
    // Written as the enum's number, so renumbering SideBarLocation would change the meaning of
    // states already saved.
    stream.writeAttribute(QStringLiteral("Area"), QString::number(d->location));
    stream.writeAttribute(QStringLiteral("Tabs"), QString::number(count()));
    for (int i = 0; i < count(); ++i) {
        AutoHideTab* t = tab(i);
        if (t && t->dockWidget() && t->dockWidget()->autoHideDockContainer())
            t->dockWidget()->autoHideDockContainer()->saveState(stream);
    }
    stream.writeEndElement();
}

QSize AutoHideSideBar::minimumSizeHint() const
{
    QSize size = sizeHint();
    // No minimum along the edge: many tabs must not force the container to grow, as the scroll
    // area can hold more than it shows.
    if (d->orientation == Qt::Horizontal)
        size.setWidth(0);
    else
        size.setHeight(0);
    return size;
}

QSize AutoHideSideBar::sizeHint() const
{
    return d->tabsContainerWidget->sizeHint();
}

int AutoHideSideBar::spacing() const
{
    return d->tabsLayout->spacing();
}

void AutoHideSideBar::setSpacing(int spacing)
{
    d->tabsLayout->setSpacing(spacing);
}

bool AutoHideSideBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* tab = qobject_cast<AutoHideTab*>(watched);
    if (!tab)
        return false;
    // These two events come when a tab itself is shown or hidden, even inside a hidden bar, which
    // lets the bar reappear with its first shown tab. Returning false lets the tab handle them as
    // well.
    if (event->type() == QEvent::ShowToParent)
        show();
    else if (event->type() == QEvent::HideToParent && !hasVisibleTabs())
        hide();
    return false;
}
}
