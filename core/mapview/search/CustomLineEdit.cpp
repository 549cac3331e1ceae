/*
 * Runs QLineEdit's own focus handling before emitting each signal, so receivers find the edit
 * already updated.
 */
#include "CustomLineEdit.h"

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit lostFocus();
}

void CustomLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit inFocus();
}
