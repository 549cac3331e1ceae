/*
 * Turns a double click into a signal and accepts the event without passing it to the base class.
 */
#include "KaDblClickToolButton.h"

#include <QMouseEvent>

KaDblClickToolButton::KaDblClickToolButton(QWidget* parent)
    : SARibbonToolButton(parent)
{
}

void KaDblClickToolButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    event->accept();
}
