/*
 * Shows one of three stored icons by the button's state: the setters, the toggled signal,
 * checkStateSet() and the enabled-change event all lead to reloadIcon(), which alone makes the
 * choice.
 */
#include "WindowButton.h"

#include <QMouseEvent>

namespace QWK
{
struct WindowButton::Private
{
    QIcon iconNormal;
    QIcon iconChecked;
    QIcon iconDisabled;
};

WindowButton::WindowButton(QWidget* parent)
    : QPushButton(parent)
    , d(new Private)
{
    connect(this, &QAbstractButton::toggled, this, [this]() { reloadIcon(); });
}

WindowButton::~WindowButton() = default;

QIcon WindowButton::iconNormal() const
{
    return d->iconNormal;
}

void WindowButton::setIconNormal(const QIcon& icon)
{
    d->iconNormal = icon;
    reloadIcon();
}

QIcon WindowButton::iconChecked() const
{
    return d->iconChecked;
}

void WindowButton::setIconChecked(const QIcon& icon)
{
    d->iconChecked = icon;
    reloadIcon();
}

QIcon WindowButton::iconDisabled() const
{
    return d->iconDisabled;
}

void WindowButton::setIconDisabled(const QIcon& icon)
{
    d->iconDisabled = icon;
    reloadIcon();
}

void WindowButton::reloadIcon()
{
    // Disabled outranks checked, and a null icon falls through to the next test: a disabled,
    // checked button without iconDisabled shows iconChecked. When no test matches, the icon
    // already set stays.
    if (!isEnabled() && !d->iconDisabled.isNull())
        setIcon(d->iconDisabled);
    else if (isChecked() && !d->iconChecked.isNull())
        setIcon(d->iconChecked);
    else if (!d->iconNormal.isNull())
        setIcon(d->iconNormal);
}

void WindowButton::checkStateSet()
{
    // Covers setChecked() while signals are blocked, when the toggled connection stays silent.
    reloadIcon();
}

bool WindowButton::event(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        reloadIcon();
    return QPushButton::event(event);
}

void WindowButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler is not called, so the second press of a double-click does not start another
    // click.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}
}
