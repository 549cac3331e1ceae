/*
 * Lays out the parts of a window's title bar in six fixed slots and keeps them in step with a host
 * window. Setters put widgets into slots, an event filter on the host copies title, icon and
 * maximized state to them, and button clicks leave as request signals. Set the host before the
 * label and the icon button, since the setters copy the host's current values.
 */
#include "WindowBar.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>

namespace QWK
{
namespace
{
// The values are positions in the layout, so their order is the order on screen.
enum Slot
{
    IconButtonSlot = 0,
    MenuBarSlot = 1,
    TitleLabelSlot = 2,
    MinimizeSlot = 3,
    MaximizeSlot = 4,
    CloseSlot = 5,
    SlotCount = 6
};
}

struct WindowBar::Private
{
    QPointer<QWidget> host;
    bool followTitle = true;
    bool followIcon = false;
    QHBoxLayout* layout = nullptr;
};

WindowBar::WindowBar(QWidget* parent)
    : QFrame(parent)
    , d(new Private)
{
    d->layout = new QHBoxLayout();
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    // Mirrors what is seen; the slot numbers stay the same.
    if (QLocale::system().textDirection() == Qt::RightToLeft)
        d->layout->setDirection(QBoxLayout::RightToLeft);
    // Spacers hold the empty slots, so each index is valid from the start and the layout keeps six
    // items.
    for (int i = 0; i < SlotCount; ++i)
        d->layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    setLayout(d->layout);
}

WindowBar::~WindowBar() = default;

QWidget* WindowBar::widgetAt(int index) const
{
    QLayoutItem* item = d->layout->itemAt(index);
    return item ? item->widget() : nullptr;
}

// Puts a widget into a slot, or empties the slot when given null. The bar owns what it holds: a
// replaced widget is deleted.
void WindowBar::setWidgetAt(int index, QWidget* widget)
{
    if (QWidget* old = widgetAt(index)) {
        QLayoutItem* item = d->layout->takeAt(index);
        // Deleting a layout item leaves its widget alive; that is handled below.
        delete item;
        d->layout->insertSpacerItem(index, new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
        // The button lives on until the event loop deletes it, so its clicks are cut off now.
        if (auto* button = qobject_cast<QAbstractButton*>(old))
            disconnect(button, &QAbstractButton::clicked, this, nullptr);
        old->deleteLater();
    }
    if (!widget)
        return;
    // The placeholder goes before the widget comes in, which keeps the count: for slot 5, six
    // items become five and then six again.
    QLayoutItem* item = d->layout->takeAt(index);
    if (item && item->widget())
        item->widget()->deleteLater();
    delete item;
    d->layout->insertWidget(index, widget);
}

QMenuBar* WindowBar::menuBar() const
{
    return qobject_cast<QMenuBar*>(widgetAt(MenuBarSlot));
}

QLabel* WindowBar::titleLabel() const
{
    return qobject_cast<QLabel*>(widgetAt(TitleLabelSlot));
}

QAbstractButton* WindowBar::iconButton() const
{
    return qobject_cast<QAbstractButton*>(widgetAt(IconButtonSlot));
}

QAbstractButton* WindowBar::minButton() const
{
    return qobject_cast<QAbstractButton*>(widgetAt(MinimizeSlot));
}

QAbstractButton* WindowBar::maxButton() const
{
    return qobject_cast<QAbstractButton*>(widgetAt(MaximizeSlot));
}

QAbstractButton* WindowBar::closeButton() const
{
    return qobject_cast<QAbstractButton*>(widgetAt(CloseSlot));
}

void WindowBar::setMenuBar(QMenuBar* menuBar)
{
    setWidgetAt(MenuBarSlot, menuBar);
    if (menuBar)
        menuBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

void WindowBar::setTitleLabel(QLabel* label)
{
    setWidgetAt(TitleLabelSlot, label);
    if (!label)
        return;
    // Change events report only later changes, so the current title is copied here.
    if (d->followTitle && d->host)
        label->setText(d->host->windowTitle());
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void WindowBar::setIconButton(QAbstractButton* button)
{
    setWidgetAt(IconButtonSlot, button);
    if (!button)
        return;
    if (d->followIcon && d->host)
        button->setIcon(d->host->windowIcon());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void WindowBar::setMinButton(QAbstractButton* button)
{
    setWidgetAt(MinimizeSlot, button);
    // The bar only passes the request on; whoever receives the signal minimizes the window.
    if (button)
        connect(button, &QAbstractButton::clicked, this, &WindowBar::minimizeRequested);
}

void WindowBar::setMaxButton(QAbstractButton* button)
{
    setWidgetAt(MaximizeSlot, button);
    if (button)
        connect(button, &QAbstractButton::clicked, this, &WindowBar::maximizeRequested);
}

void WindowBar::setCloseButton(QAbstractButton* button)
{
    setWidgetAt(CloseSlot, button);
    if (button)
        connect(button, &QAbstractButton::clicked, this, &WindowBar::closeRequested);
}

QWidget* WindowBar::hostWidget() const
{
    return d->host;
}

// Moves the event filter to the new host; null just detaches the bar. The stored pointer clears
// itself when the host is destroyed, so no filter is removed from a deleted widget.
void WindowBar::setHostWidget(QWidget* widget)
{
    if (d->host)
        d->host->removeEventFilter(this);
    d->host = widget;
    if (widget)
        widget->installEventFilter(this);
}

bool WindowBar::titleFollowWindow() const
{
    return d->followTitle;
}

// Takes effect with the next title change or the next label set.
void WindowBar::setTitleFollowWindow(bool value)
{
    d->followTitle = value;
}

bool WindowBar::iconFollowWindow() const
{
    return d->followIcon;
}

void WindowBar::setIconFollowWindow(bool value)
{
    d->followIcon = value;
}

// Called after the label has received the new title; does nothing here.
void WindowBar::titleChangedHook(const QString&)
{
}

void WindowBar::iconChangedHook(const QIcon&)
{
}

// Mirrors changes of the host and then passes the event to the base class, which does not consume
// it, so the host still handles it.
bool WindowBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != d->host)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (d->followTitle) {
            if (QLabel* label = titleLabel()) {
                label->setText(d->host->windowTitle());
                titleChangedHook(d->host->windowTitle());
            }
        }
        break;
    case QEvent::WindowIconChange:
        if (d->followIcon) {
            if (QAbstractButton* button = iconButton()) {
                button->setIcon(d->host->windowIcon());
                iconChangedHook(d->host->windowIcon());
            }
        }
        break;
    case QEvent::WindowStateChange:
        // setChecked works only on a checkable button. It does not emit clicked, so mirroring the
        // state raises no new maximize request.
        if (QAbstractButton* button = maxButton())
            button->setChecked(d->host->isMaximized());
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
}
