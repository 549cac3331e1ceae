#include "KaCommand.h"

#include "KaFailureNotice.h"

#include <QUndoStack>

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
}

KaCommand::KaCommand(QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_parentCommand(parent)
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
    const Refusal refusal = lastRefusal();
    lastRefusal() = Refusal();
    if (!stack || !refusal.command)
        return;
    // One step back over the refused command: its own undo or redo finds
    // nothing to do, the stack's index is where it was before.
    const int index = stack->index();
    if (refusal.undoing && stack->command(index) == refusal.command)
        stack->redo();
    else if (!refusal.undoing && index > 0 && stack->command(index - 1) == refusal.command)
        stack->undo();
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
