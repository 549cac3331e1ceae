#pragma once

// The edit bracket shared by the geometry edit commands.

#include "KaVectorLayer.h"

#include <QIcon>
#include <QUndoCommand>
#include <QPointer>
#include <QString>

#include <functional>

namespace kaedit
{
// Runs change inside the layer's named edit macro: kept and repainted when it
// returns true, discarded otherwise; then asks the feature tool controller
// to refresh an editor that shows (layer, fid). A layer that is gone or
// read-only is not touched. Returns whether the change was made.
bool runInMacro(KaVectorLayer* layer, qint64 fid, const QString& macroName, const std::function<bool()>& change);

// Refreshes the editor of the feature tool controller when it edits exactly
// this feature.
void refreshEditor(KaVectorLayer* layer, qint64 fid);

// A warning line about an undo or redo that could not act.
void logSkipped(const QString& command, const QString& step, qint64 fid);
}

namespace kaedit
{
// Whether a command's change is applied. A first redo that fails makes the
// command obsolete (the stack drops it); a later failed step leaves the
// state as it was, so an undo never reverts a change that did not happen.
struct StepState
{
    // The command's own flags.
    bool& done;
    bool& first;

    // False (and a log line) when the redo must not run now.
    bool canRedo(const QString& text, qint64 fid) const
    {
        if (done)
            logSkipped(text, QStringLiteral("redo"), fid);
        return !done;
    }
    bool canUndo(const QString& text, qint64 fid) const
    {
        if (!done)
            logSkipped(text, QStringLiteral("undo"), fid);
        return done;
    }
    void redone(QUndoCommand* command, bool ok)
    {
        if (ok)
            done = true;
        else if (first)
            command->setObsolete(true);
        first = false;
    }
    void undone(bool ok)
    {
        if (ok)
            done = false;
    }
};
}
