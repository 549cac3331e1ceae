#pragma once

// Only for tests that link the core module (KaMessageBox).

#include "KaMessageBoxWatcher.h"

#include <QUndoStack>
#include <QTest>

#include <functional>

namespace KaTest
{
// One step that a file refuses, checked the same way for every command:
// the change itself (step empty) leaves no step; its undo ("Undoing") or
// redo ("Redoing") leaves the step where it stood. Either way one box comes
// up (its text in box) and state(), what the files and the screen hold, is
// as it stood; once the file takes writes again the undo or redo goes
// through. change makes the change (pushes its step); refuse(true) makes
// the file refuse writes, refuse(false) gives it back. A failure is a
// QtTest failure of the calling test (check QTest::currentTestFailed()).
inline void checkRefusedStep(QUndoStack* stack, const QString& step, const std::function<void()>& change,
                             const std::function<bool(bool)>& refuse, const std::function<QString()>& state,
                             QString* box)
{
    const bool undoing = step == QLatin1String("Undoing");
    const int at = stack->index();
    const QString before = state();
    QString standing = before;
    if (!step.isEmpty()) {
        change();
        QCOMPARE(stack->index(), at + 1);
        QVERIFY(state() != before);
        if (!undoing)
            stack->undo();
        standing = state();
    }
    QVERIFY(refuse(true));
    {
        MessageBoxWatcher watcher;
        if (step.isEmpty())
            change();
        else if (undoing)
            stack->undo();
        else
            stack->redo();
        QCOMPARE(stack->index(), undoing ? at + 1 : at);
        QCOMPARE(stack->count(), step.isEmpty() ? at : at + 1);
        QTRY_COMPARE(watcher.texts.size(), 1);
        *box = watcher.texts.at(0);
    }
    QVERIFY(refuse(false));
    QCOMPARE(state(), standing);
    if (step.isEmpty())
        return;
    if (undoing)
        stack->undo();
    else
        stack->redo();
    QCOMPARE(stack->index(), undoing ? at : at + 1);
    QVERIFY(state() != standing);
    if (undoing)
        QCOMPARE(state(), before);
}
}
