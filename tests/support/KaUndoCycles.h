#pragma once

#include "KaKilledChild.h"

#include <QElapsedTimer>
#include <QUndoStack>

#include <cstdio>

namespace KaTest
{
// For a child process a kill test ends part way: undoes and redoes the top
// step until killed, saying on stdout when each begins ("undoing N",
// "redoing N") and ends ("undone N µs", "redone N µs"), so the parent can
// time its kill inside a step.
[[noreturn]] inline void undoAndRedoUntilKilled(QUndoStack* stack)
{
    for (int cycle = 1;; ++cycle) {
        for (const bool undoing : {true, false}) {
            std::printf("%s %d\n", undoing ? "undoing" : "redoing", cycle);
            std::fflush(stdout);
            QElapsedTimer clock;
            clock.start();
            if (undoing)
                stack->undo();
            else
                stack->redo();
            std::printf("%s %d %lld\n", undoing ? "undone" : "redone", cycle, clock.nsecsElapsed() / 1000);
            std::fflush(stdout);
        }
    }
}

// For the parent: waits until the child began its second undo (or redo) and
// answers how many microseconds the first took; -1 when it never began.
inline qint64 secondStepBegun(KilledChild& child, bool undoing)
{
    if (!child.waitFor(undoing ? "undoing 2\n" : "redoing 2\n"))
        return -1;
    return child.number(undoing ? "undone 1" : "redone 1");
}

// The start of the line that says the second undo (or redo) was over.
inline QByteArray secondStepDone(bool undoing)
{
    return undoing ? "undone 2 " : "redone 2 ";
}
}
