#pragma once

// Only for tests that link the core module (KaMessageBox).

#include "KaMessageBox.h"

#include <QPushButton>
#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace KaTest
{
// While alive, answers every message box that comes up with its OK button
// and keeps the texts the boxes showed, in order: a box that waits for the
// user would otherwise hold the test in its loop.
class MessageBoxWatcher : public QObject
{
public:
    MessageBoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            if (QPushButton* ok = box->button(KaMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_timer.start(5);
    }
    QStringList texts;

private:
    QTimer m_timer;
};
}
