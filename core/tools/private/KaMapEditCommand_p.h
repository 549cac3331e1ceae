#pragma once

// The edit bracket shared by the geometry edit commands.

#include "KaCommand.h"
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
// read-only is not touched. Returns whether the change was made; refused
// (when given) says whether the layer or its file refused to store it, as
// against a change that could not be made to the feature.
bool runInMacro(KaVectorLayer* layer, qint64 fid, const QString& macroName, const std::function<bool()>& change,
                bool* refused = nullptr);

// Refreshes the editor of the feature tool controller when it edits exactly
// this feature.
void refreshEditor(KaVectorLayer* layer, qint64 fid);

// A warning line about an undo or redo that could not act.
void logSkipped(const QString& command, const QString& step, qint64 fid);
}

namespace kaedit
{
// Tells the user that the layer refused the command's step (the first redo
// when undoing is false and first is true).
void tellRefused(KaCommand* command, KaVectorLayer* layer, bool first, bool undoing);

// Whether a command's change is applied. A first redo that fails makes the
// command obsolete (the stack drops it); a later failed step leaves the
// state and the stack as they were, so the step can be tried again and an
// undo never reverts a change that did not happen. Each refusal is shown.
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
    // layer: the one whose file refused the change, null for a change that
    // could not be made (told to nobody, as before; a step that reached a
    // file replaced since it was made leaves History all the same).
    void redone(KaCommand* command, bool ok, KaVectorLayer* layer)
    {
        if (ok)
            done = true;
        else if (first)
            command->setObsolete(true);
        if (!ok && layer)
            tellRefused(command, layer, first, false);
        first = false;
    }
    void undone(KaCommand* command, bool ok, KaVectorLayer* layer)
    {
        if (ok)
            done = false;
        else if (layer)
            tellRefused(command, layer, false, true);
    }
};
}
