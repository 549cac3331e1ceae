#include "KaCommand.h"

#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUndoStack>

#include <memory>

namespace
{
// Made on first use rather than at load time: an icon engine needs the
// application's plug-in paths.
struct DefaultCommandIcon
{
    QIcon icon{QStringLiteral(":/Resource/Command/empty.svg")};
};
Q_GLOBAL_STATIC(DefaultCommandIcon, defaultCommandIcon)
}

namespace
{
// The step whose undo (or redo) was refused last, until the stack's index
// moved and it was put back.
struct Refusal
{
    const QUndoCommand* command = nullptr;
    bool undoing = false;
};

Refusal& lastRefusal()
{
    static Refusal refusal;
    return refusal;
}

// Refusals noted so far: a parent step learns that a child was refused.
int& refusalCount()
{
    static int count = 0;
    return count;
}

// Set while the stack is put back over a refused step.
bool& restoring()
{
    static bool on = false;
    return on;
}
}

KaCommand::KaCommand(QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_parentCommand(parent)
    , m_madeAt(KaFileReplacements::current())
{
}

const QUndoCommand* KaCommand::outermost() const
{
    // The stack holds the outermost step; its text is the one the user knows.
    const QUndoCommand* top = this;
    for (const KaCommand* step = this; step && step->m_parentCommand;) {
        top = step->m_parentCommand;
        step = dynamic_cast<const KaCommand*>(step->m_parentCommand);
    }
    return top;
}

const QUndoCommand* KaCommand::noteRefusal(bool undoing)
{
    ++refusalCount();
    const QUndoCommand* top = outermost();
    lastRefusal() = {top, undoing};
    return top;
}

void KaCommand::undoRefused()
{
    KaFailureNotice::restateLast(tr("Undoing \"%1\"").arg(noteRefusal(true)->text()));
}

void KaCommand::redoRefused()
{
    KaFailureNotice::restateLast(tr("Redoing \"%1\"").arg(noteRefusal(false)->text()));
}

void KaCommand::undoRefused(const QString& where, const QString& reason)
{
    KaFailureNotice::post(tr("Undoing \"%1\"").arg(noteRefusal(true)->text()), where, reason);
}

void KaCommand::redoRefused(const QString& where, const QString& reason)
{
    KaFailureNotice::post(tr("Redoing \"%1\"").arg(noteRefusal(false)->text()), where, reason);
}

void KaCommand::firstRedoRefused(const QString& where, const QString& reason)
{
    KaFailureNotice::post(tr("\"%1\"").arg(outermost()->text()), where, reason);
}

bool KaCommand::stepRedone(bool taken, const QString& where, const QString& reason)
{
    const bool first = !m_stepPushed;
    m_stepPushed = true;
    if (taken) {
        m_stepApplied = true;
        return true;
    }
    if (first) {
        setObsolete(true);
        if (!where.isNull())
            firstRedoRefused(where, reason);
    } else if (where.isNull()) {
        redoRefused();
    } else {
        redoRefused(where, reason);
    }
    return false;
}

bool KaCommand::stepUndone(bool taken, const QString& where, const QString& reason)
{
    if (taken) {
        m_stepApplied = false;
        return true;
    }
    if (where.isNull())
        undoRefused();
    else
        undoRefused(where, reason);
    return false;
}

void KaCommand::restoreRefused(QUndoStack* stack)
{
    if (restoring())
        return;
    const Refusal refusal = lastRefusal();
    lastRefusal() = Refusal();
    if (!stack || !refusal.command)
        return;
    // One step back over the refused command, which runs nothing of it: the
    // stack's index is where it was before.
    const int index = stack->index();
    restoring() = true;
    if (refusal.undoing && stack->command(index) == refusal.command)
        stack->redo();
    else if (!refusal.undoing && index > 0 && stack->command(index - 1) == refusal.command)
        stack->undo();
    restoring() = false;
}

void KaCommand::redo()
{
    if (restoring() || isObsolete())
        return;
    // A new move of the stack: an older refusal is no longer its business.
    if (!m_parentCommand)
        lastRefusal() = Refusal();
    runStep(false);
}

void KaCommand::undo()
{
    if (restoring() || isObsolete())
        return;
    if (!m_parentCommand)
        lastRefusal() = Refusal();
    runStep(true);
}

void KaCommand::runStep(bool undoing)
{
    // The first redo pushes the step: refused, it is told as a change refused.
    const bool mayLeave = !m_parentCommand && (undoing || m_ran);
    m_ran = true;
    std::unique_ptr<KaFailureNotice::Mark> told;
    if (mayLeave)
        told = std::make_unique<KaFailureNotice::Mark>();
    KaFileReplacements::Step step(m_madeAt);
    m_changeGoneFrom.clear();
    if (undoing)
        undoStep();
    else
        redoStep();
    if (mayLeave && undoing && !m_changeGoneFrom.isEmpty()) {
        told->takeBack();
        lastRefusal() = Refusal();
        setObsolete(true);
        KaFailureNotice::tellChangeGone(text(), m_changeGoneFrom);
        return;
    }
    if (!mayLeave)
        return;
    // A file replaced after the step was made refuses its writes, also when
    // the step took them for done (an item showing the name the new file
    // holds, say): it leaves History whatever it made of them.
    QString where = step.outdatedFile();
    if (where.isEmpty())
        return;
    // A store knows its file by its path: the user knows it by the name the
    // refusal gave it.
    if (QDir::isAbsolutePath(where)) {
        const QString named = told->replacedWhere();
        where = named.isEmpty() ? QFileInfo(where).fileName() : named;
    }
    // Whatever the pass told of its writes is moot: none of them stays.
    told->takeBack();
    leaveHistory(undoing, where);
}

void KaCommand::leaveHistory(bool undoing, const QString& where)
{
    lastRefusal() = Refusal();
    setObsolete(true);
    KaFailureNotice::tellDropped(undoing, text(), where);
    if (undoing)
        return;
    // The stack drops a step left on a redo without a word: those who show
    // it learn of it once it is gone.
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    QTimer::singleShot(0, stack, [stack]() {
        emit stack->indexChanged(stack->index());
        emit stack->canRedoChanged(stack->canRedo());
        emit stack->redoTextChanged(stack->redoText());
        emit stack->canUndoChanged(stack->canUndo());
        emit stack->undoTextChanged(stack->undoText());
    });
}

void KaCommand::dropForChangeGone(const QString& where)
{
    m_changeGoneFrom = where;
}

void KaCommand::dropForReplacedFile(const QString& where)
{
    KaFileReplacements::noteStepOutdated(where);
}

void KaCommand::redoStep()
{
    runChildren(false);
}

void KaCommand::undoStep()
{
    runChildren(true);
}

void KaCommand::runChildren(bool undoing)
{
    const int count = childCount();
    m_childDone.resize(count);
    QVector<int> ran;
    for (int n = 0; n < count; ++n) {
        const int i = undoing ? count - 1 - n : n;
        // Children already where this pass takes them (after a pass refused
        // and not wholly put back) are left alone.
        if (m_childDone.at(i) != undoing)
            continue;
        auto* step = const_cast<QUndoCommand*>(child(i));
        const int before = refusalCount();
        if (undoing)
            step->undo();
        else
            step->redo();
        if (refusalCount() == before) {
            m_childDone[i] = !undoing;
            ran.append(i);
            continue;
        }
        // Refused part way: what this pass did goes back, once; a part whose
        // file refuses that too stays done and the next pass goes on from it.
        // The user is told in the words of the step that was refused.
        for (auto j = ran.crbegin(); j != ran.crend(); ++j) {
            auto* done = const_cast<QUndoCommand*>(child(*j));
            const int again = refusalCount();
            if (undoing)
                done->redo();
            else
                done->undo();
            if (refusalCount() == again)
                m_childDone[*j] = undoing;
        }
        const QUndoCommand* top = noteRefusal(undoing);
        KaFailureNotice::restateLast((undoing ? tr("Undoing \"%1\"") : tr("Redoing \"%1\"")).arg(top->text()));
        return;
    }
}

KaCommand::~KaCommand() = default;

QIcon KaCommand::icon() const
{
    return defaultCommandIcon()->icon;
}

QIcon KaCommand::commandIcon(const QString& resource, QIcon::State state)
{
    QIcon icon;
    icon.addFile(resource, QSize(), QIcon::Normal, state);
    icon.addFile(resource, QSize(), QIcon::Selected, state);
    return icon;
}
