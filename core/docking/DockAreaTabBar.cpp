/*
 * Keeps a row of tabs in a scroll area without visible scroll bars and tracks which tab is
 * current. The layout holds the order: an index is a layout position, and hidden tabs keep theirs.
 * Signals of the tabs arrive in slots that find the tab through sender(), turn it into an index
 * and emit the bar's own signals, while the event filter does the same for show and hide.
 * insertTab() and removeTab() correct the current index whenever their change moves it.
 */
#include "DockAreaTabBar.h"

#include "DockAreaWidget.h"
#include "DockWidget.h"
#include "DockWidgetTab.h"

#include <QBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtDebug>

namespace kadock
{
struct DockAreaTabBar::Private
{
    DockAreaTabBar* q = nullptr;
    DockAreaWidget* dockArea = nullptr;
    QWidget* tabsContainerWidget = nullptr;
    QBoxLayout* tabsLayout = nullptr;
    // -1 means that no tab is current.
    int currentIndex = -1;
};

DockAreaTabBar::DockAreaTabBar(DockAreaWidget* parent)
    : QScrollArea(parent)
    , d(new Private)
{
    d->q = this;
    d->dockArea = parent;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFrameStyle(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->tabsContainerWidget = new QWidget();
    d->tabsContainerWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    d->tabsContainerWidget->setObjectName(QStringLiteral("tabsContainerWidget"));
    d->tabsLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    d->tabsLayout->setContentsMargins(0, 0, 0, 0);
    d->tabsLayout->setSpacing(0);
    // Pushes the tabs to the left and has to stay the last item, since count() subtracts it.
    d->tabsLayout->addStretch(1);
    d->tabsContainerWidget->setLayout(d->tabsLayout);
    // The layout has to be set before this call, or the scroll area would not show the container;
    // it also takes ownership of it.
    setWidget(d->tabsContainerWidget);
    setFocusPolicy(Qt::NoFocus);
}

DockAreaTabBar::~DockAreaTabBar() = default;

QWidget* DockAreaTabBar::tabsContainer() const
{
    return d->tabsContainerWidget;
}

void DockAreaTabBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int direction = event->angleDelta().y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (direction < 0 ? 20 : -20));
}

// Accepts -1 for no current tab up to count() - 1. An equal index returns without signals or
// refresh, so code that changed the layout under the same index has to call updateTabs() itself.
void DockAreaTabBar::setCurrentIndex(int index)
{
    if (index == d->currentIndex)
        return;
    if (index < -1 || index > count() - 1) {
        qWarning() << Q_FUNC_INFO << "Invalid index" << index;
        return;
    }
    emit currentChanging(index);
    d->currentIndex = index;
    updateTabs();
    updateGeometry();
    emit currentChanged(index);
}

int DockAreaTabBar::count() const
{
    // Three tabs make four layout items with the stretch, so this gives 3.
    return d->tabsLayout->count() - 1;
}

void DockAreaTabBar::insertTab(int index, DockWidgetTab* tab)
{
    d->tabsLayout->insertWidget(index, tab);
    connect(tab, &DockWidgetTab::clicked, this, &DockAreaTabBar::onTabClicked);
    connect(tab, &DockWidgetTab::closeRequested, this, &DockAreaTabBar::onTabCloseRequested);
    connect(tab, &DockWidgetTab::closeOtherTabsRequested, this, &DockAreaTabBar::onCloseOtherTabsRequested);
    connect(tab, &DockWidgetTab::moved, this, &DockAreaTabBar::onTabWidgetMoved);
    connect(tab, &DockWidgetTab::elidedChanged, this, &DockAreaTabBar::elidedChanged);
    tab->installEventFilter(this);
    emit tabInserted(index);
    // An insert at or before the current tab shifts it: with current 1, inserting at 0 makes it 2.
    // The tab must already be in the layout here, or setCurrentIndex() could reject the higher
    // index.
    if (index <= d->currentIndex)
        setCurrentIndex(d->currentIndex + 1);
    else if (d->currentIndex == -1)
        setCurrentIndex(index);
    updateGeometry();
}

void DockAreaTabBar::removeTab(DockWidgetTab* tab)
{
    if (!count())
        return;
    const int removeIndex = d->tabsLayout->indexOf(tab);
    if (removeIndex < 0)
        return;
    int newCurrent = d->currentIndex;
    if (count() == 1) {
        newCurrent = -1;
    } else if (removeIndex < d->currentIndex) {
        newCurrent = d->currentIndex - 1;
    } else if (removeIndex == d->currentIndex) {
        // Tries the visible tabs to the right first, then those to the left. Removal moves the
        // right ones down by one: of tabs 0 to 3, with 1 removed and 2 hidden, tab 3 is picked and
        // noted as 2. Indexes on the left don't change, and -1 remains if no tab is visible.
        newCurrent = -1;
        for (int i = removeIndex + 1; i < count(); ++i) {
            if (this->tab(i)->isVisibleTo(this)) {
                newCurrent = i - 1;
                break;
            }
        }
        if (newCurrent < 0) {
            for (int i = removeIndex - 1; i >= 0; --i) {
                if (this->tab(i)->isVisibleTo(this)) {
                    newCurrent = i;
                    break;
                }
            }
        }
    }
    emit removingTab(removeIndex);
    d->tabsLayout->removeWidget(tab);
    tab->disconnect(this);
    disconnect(tab);
    tab->removeEventFilter(this);
    // When the right neighbour takes over the same number, setCurrentIndex() would return early,
    // so the tabs are refreshed directly.
    if (newCurrent == d->currentIndex)
        updateTabs();
    else
        setCurrentIndex(newCurrent);
    updateGeometry();
}

int DockAreaTabBar::currentIndex() const
{
    return d->currentIndex;
}

DockWidgetTab* DockAreaTabBar::currentTab() const
{
    if (d->currentIndex < 0 || d->currentIndex >= count())
        return nullptr;
    return tab(d->currentIndex);
}

DockWidgetTab* DockAreaTabBar::tab(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return qobject_cast<DockWidgetTab*>(d->tabsLayout->itemAt(index)->widget());
}

void DockAreaTabBar::updateTabs()
{
    for (int i = 0; i < count(); ++i) {
        DockWidgetTab* t = tab(i);
        if (!t)
            continue;
        if (i == d->currentIndex) {
            t->show();
            t->setActiveTab(true);
            // Scrolling waits for the event loop so that pending layout work can finish first;
            // either object may be gone by then, hence the guards.
            QPointer<DockWidgetTab> guarded(t);
            QPointer<DockAreaTabBar> self(this);
            QTimer::singleShot(0, this, [self, guarded]() {
                if (self && guarded)
                    self->ensureWidgetVisible(guarded);
            });
        } else {
            t->setActiveTab(false);
        }
    }
}

void DockAreaTabBar::onTabClicked()
{
    auto* t = qobject_cast<DockWidgetTab*>(sender());
    if (!t)
        return;
    const int index = d->tabsLayout->indexOf(t);
    if (index < 0)
        return;
    setCurrentIndex(index);
    emit tabBarClicked(index);
}

void DockAreaTabBar::onTabCloseRequested()
{
    auto* t = qobject_cast<DockWidgetTab*>(sender());
    closeTab(d->tabsLayout->indexOf(t));
}

void DockAreaTabBar::onCloseOtherTabsRequested()
{
    auto* sender = qobject_cast<DockWidgetTab*>(this->sender());
    for (int i = 0; i < count(); ++i) {
        DockWidgetTab* t = tab(i);
        if (t->isClosable() && !t->isHidden() && t != sender) {
            DockWidget* dockWidget = t->dockWidget();
            QPointer<DockWidget> guarded(dockWidget);
            // Read before closing, because the dock widget may not survive it. If its tab left the
            // layout, the next one slid into position i, and stepping back keeps it from being
            // skipped.
            const bool deletes = dockWidget->features().testFlag(DockWidget::DeleteOnClose);
            closeTab(i);
            if (deletes && (guarded.isNull() || guarded->isClosed()))
                --i;
        }
    }
}

// Just emits the request and leaves the layout alone; a hidden tab counts as closed already.
void DockAreaTabBar::closeTab(int index)
{
    if (index < 0 || index >= count())
        return;
    DockWidgetTab* t = tab(index);
    if (t->isHidden())
        return;
    emit tabCloseRequested(index);
}

void DockAreaTabBar::onTabWidgetMoved(const QPoint& globalPos)
{
    auto* movingTab = qobject_cast<DockWidgetTab*>(sender());
    if (!movingTab)
        return;
    const int fromIndex = d->tabsLayout->indexOf(movingTab);
    QPoint pos = mapFromGlobal(globalPos);
    pos.rx() = qBound(0, pos.x(), width());
    int toIndex = -1;
    for (int i = 0; i < count(); ++i) {
        DockWidgetTab* t = tab(i);
        if (!t || t == movingTab || !t->isVisibleTo(this))
            continue;
        const QRect geometry(t->mapTo(this, QPoint(0, 0)), t->size());
        if (geometry.contains(pos)) {
            toIndex = i;
            break;
        }
    }
    if (toIndex == fromIndex)
        toIndex = -1;
    if (toIndex < 0) {
        // Without a target, a new layout pass puts the tab back in its slot.
        d->tabsLayout->update();
        return;
    }
    // Dragging A onto C in A, B, C leaves B, C after the removal and B, C, A after the insert,
    // reported as tabMoved(0, 2).
    d->tabsLayout->removeWidget(movingTab);
    d->tabsLayout->insertWidget(toIndex, movingTab);
    emit tabMoved(fromIndex, toIndex);
    setCurrentIndex(toIndex);
}

bool DockAreaTabBar::isTabOpen(int index) const
{
    if (index < 0 || index >= count())
        return false;
    return !tab(index)->isHidden();
}

bool DockAreaTabBar::areTabsOverflowing() const
{
    return d->tabsContainerWidget->width() > width();
}

// Returns -2 when the bar is not visible, -1 left of the first tab and count() when no tab is hit.
// tabInsertIndexAt() turns these into -1, 0 and an append position.
int DockAreaTabBar::tabAt(const QPoint& pos) const
{
    if (!isVisible())
        return -2;
    if (count() > 0) {
        DockWidgetTab* first = tab(0);
        if (pos.x() < first->mapTo(this, QPoint(0, 0)).x())
            return -1;
    }
    for (int i = 0; i < count(); ++i) {
        DockWidgetTab* t = tab(i);
        if (QRect(t->mapTo(this, QPoint(0, 0)), t->size()).contains(pos))
            return i;
    }
    return count();
}

int DockAreaTabBar::tabInsertIndexAt(const QPoint& pos) const
{
    const int index = tabAt(pos);
    if (index == -2)
        return -1;
    if (index < 0)
        return 0;
    return index;
}

bool DockAreaTabBar::eventFilter(QObject* watched, QEvent* event)
{
    // The base class decides whether the event is stopped; the cases below just observe it.
    const bool result = QScrollArea::eventFilter(watched, event);
    auto* t = qobject_cast<DockWidgetTab*>(watched);
    if (!t)
        return result;
    switch (event->type()) {
    case QEvent::Hide:
        emit tabClosed(d->tabsLayout->indexOf(t));
        updateGeometry();
        break;
    case QEvent::Show:
        emit tabOpened(d->tabsLayout->indexOf(t));
        updateGeometry();
        break;
    case QEvent::LayoutRequest:
        updateGeometry();
        break;
    default:
        break;
    }
    return result;
}

QSize DockAreaTabBar::sizeHint() const
{
    return d->tabsContainerWidget->sizeHint();
}

QSize DockAreaTabBar::minimumSizeHint() const
{
    QSize size = sizeHint();
    // The small width lets the area become narrower than its tabs, which then scroll.
    size.setWidth(10);
    return size;
}
}
