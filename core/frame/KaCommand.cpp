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
    : QUndoCommand(parent), m_parentCommand(parent)
{
}

const QUndoCommand* KaCommand::noteRefusal(bool undoing)
{
    // The stack holds the outermost step.
    const QUndoCommand* top = this;
    for (KaCommand* step = this; step && step->m_parentCommand;)
    {
        top = step->m_parentCommand;
        step = dynamic_cast<KaCommand*>(step->m_parentCommand);
    }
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
    KaFailureNotice::post(tr("\"%1\"").arg(text()), where, reason);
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
