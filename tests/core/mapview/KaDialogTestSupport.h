#pragma once

#include "KaMessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace KaDialogTest
{
// Runs action on the next visible modal dialog of type T once it is up.
template <typename T>
void whenModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start();
}

// Answers the next message box with the button and reports its text.
inline void answerMessage(QString* text, KaMessageBox::StandardButton button = KaMessageBox::Ok)
{
    whenModal<KaMessageBox>([text, button](KaMessageBox* box) {
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}
}
