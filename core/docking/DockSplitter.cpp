/*
 * Builds splitters whose children cannot be dragged down to zero size, and answers questions about
 * their direct and nested children.
 */
#include "DockSplitter.h"

#include "DockAreaWidget.h"

namespace kadock
{
DockSplitter::DockSplitter(QWidget* parent)
    : QSplitter(parent)
{
    setChildrenCollapsible(false);
}

DockSplitter::DockSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
}

DockSplitter::~DockSplitter() = default;

bool DockSplitter::hasVisibleContent() const
{
    for (int i = 0; i < count(); ++i) {
        // isHidden() reads the child's own hidden flag, so a shown child still counts while an
        // ancestor keeps it off screen.
        if (!widget(i)->isHidden())
            return true;
    }
    return false;
}

QWidget* DockSplitter::firstWidget() const
{
    return count() > 0 ? widget(0) : nullptr;
}

QWidget* DockSplitter::lastWidget() const
{
    return count() > 0 ? widget(count() - 1) : nullptr;
}

bool DockSplitter::isResizingWithContainer() const
{
    // The search is recursive and so reaches areas in nested splitters.
    const QList<DockAreaWidget*> areas = findChildren<DockAreaWidget*>();
    for (DockAreaWidget* area : areas) {
        if (area->isCentralWidgetArea())
            return true;
    }
    return false;
}
}
