#include "KaDblClickToolButton.h"

#include <QMouseEvent>

KaDblClickToolButton::KaDblClickToolButton(QWidget* parent)
    : QToolButton(parent)
{
}

void KaDblClickToolButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    event->accept();
}
