#pragma once

#include "KaCoreModuleGlobal.h"

#include <QCoreApplication>
#include <QIcon>
#include <QUndoCommand>
#include <QVector>

class QUndoStack;

// Base of every undo command of the program. Commands are pushed onto the
// shared stack (KaCoreModule::undoStackInstance()), which owns them; icon() is
// the picture the undo history shows beside the command's text.
class KACOREMODULE_EXPORT KaCommand : public QUndoCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaCommand)
public:
    explicit KaCommand(QUndoCommand* parent = nullptr);
    ~KaCommand() override;

    // The empty-document picture unless a command shows its own.
    virtual QIcon icon() const;

    // What the stack and a parent step call: the step's own redoStep() or
    // undoStep(), except while the stack is only being put back after a
    // refusal (restoreRefused), and for a step whose first redo was refused
    // (obsolete), which stays nothing. So putting the stack back runs no
    // step and cannot be refused in turn.
    void redo() final;
    void undo() final;

    // Puts the stack back after an undo or redo the file refused: called
    // when the stack's index changed (KaCoreModule connects it). The refused
    // step stands where it stood and can be tried again.
    static void restoreRefused(QUndoStack* stack);

    // The history picture made from one resource, for the Normal and
    // Selected modes in state.
    static QIcon commandIcon(const QString& resource = QStringLiteral(":/Resource/Command/empty.svg"),
                             QIcon::State state = QIcon::On);

    // For undo() and redo() when the file refused the change (where: the
    // layer or file, reason: why): the command keeps the state it had, the
    // stack is put back over it without running it, and the user is told.
    // Public for the helpers that run a command's steps.
    void undoRefused(const QString& where, const QString& reason);
    void redoRefused(const QString& where, const QString& reason);
    // The same when the item that refused has told the user already: its
    // notice is put in the words of the undo or redo.
    void undoRefused();
    void redoRefused();
    // The first redo, pushing the command, was refused: the user is told in
    // the command's words; the command makes itself obsolete as before.
    void firstRedoRefused(const QString& where, const QString& reason);

    // The step cannot run because another program replaced the file of
    // where after the step was made (what it holds names rows or items the
    // file no longer has): it writes nothing, and once this undo or redo
    // ends it leaves History, told in one line, and the stack goes on to
    // the steps below (above, for a redo). Stores note it themselves; a step
    // that finds its items gone with their file calls it.
    void dropForReplacedFile(const QString& where);

    // On an undo: what the step made is no longer where it put it in where
    // (steps that left History for a replaced file had taken it away, say),
    // so there is nothing of its own to take back. It writes nothing, and
    // once this undo ends it leaves History, told in one line, and the
    // stack goes on to the steps below.
    void dropForChangeGone(const QString& where);

    // Whether the command's change is in its file: for commands that keep
    // their step with the helpers below.
    bool isStepApplied() const { return m_stepApplied; }

protected:
    // The step itself. By default its child steps, in order (undo: the last
    // first), as one: a child refused stops the rest, and the children this
    // pass had done go back, so the step stands where it stood.
    virtual void redoStep();
    virtual void undoStep();

    // For a command whose redo and undo each write their change at once:
    // whether the step has anything to do. False when the stack is only
    // putting itself back after a refused undo (redo) of this command.
    bool redoDue() const { return !m_stepApplied; }
    bool undoDue() const { return m_stepApplied; }
    // The outcome of that write: taken, or refused by the layer or file
    // where for reason (a null where: whoever refused has told the user).
    // A refused first redo makes the command obsolete, so the stack keeps
    // no step; a refused later step stays where it stood, to be tried
    // again. The user is told once. Returns taken.
    bool stepRedone(bool taken, const QString& where = QString(), const QString& reason = QString());
    bool stepUndone(bool taken, const QString& where = QString(), const QString& reason = QString());

private:
    const QUndoCommand* outermost() const;
    // Records the refused step (the outermost command) for restoreRefused.
    const QUndoCommand* noteRefusal(bool undoing);
    // Runs the children as one pass of redoStep (undoing false) or undoStep.
    void runChildren(bool undoing);
    // One undo (or redo) of the stack's: the step, then, for a step that
    // reached a file replaced after it was made and was not made, its
    // leaving History.
    void runStep(bool undoing);
    void leaveHistory(bool undoing, const QString& where);

    // The command this one is a step of, if any.
    QUndoCommand* m_parentCommand = nullptr;
    bool m_stepApplied = false;
    // Files another program replaced after this number refuse the step's
    // writes: its rows name the files as they were.
    quint64 m_madeAt = 0;
    bool m_stepPushed = false;
    // Whether the stack ran the step once (its first redo, on the push).
    bool m_ran = false;
    // Set by dropForChangeGone during an undo: where the change went from.
    QString m_changeGoneFrom;
    // Which child steps are done, for the default redoStep and undoStep.
    QVector<bool> m_childDone;
};
