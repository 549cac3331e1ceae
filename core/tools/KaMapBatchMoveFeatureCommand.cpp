#include "KaMapBatchMoveFeatureCommand.h"

#include "KaMapEditCommand_p.h"

KaMapBatchMoveFeatureCommand::KaMapBatchMoveFeatureCommand(QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon(QStringLiteral(":/Resource/Command/move.svg")))
{
    setText(tr("batch moved feature"));
}

KaMapBatchMoveFeatureCommand::~KaMapBatchMoveFeatureCommand() = default;

void KaMapBatchMoveFeatureCommand::redoStep()
{
    KaCommand::redoStep();
    if (!m_first)
        return;
    m_first = false;
    // A child whose first redo failed marked itself obsolete. Moving the rest
    // would tear the user's shapes apart: they go back, newest first, and the
    // stack drops the whole entry.
    bool refused = false;
    for (int i = 0; i < childCount() && !refused; ++i)
        refused = child(i)->isObsolete();
    if (!refused)
        return;
    for (int i = childCount() - 1; i >= 0; --i) {
        auto* moved = const_cast<QUndoCommand*>(child(i));
        if (!moved->isObsolete())
            moved->undo();
    }
    setObsolete(true);
}

QIcon KaMapBatchMoveFeatureCommand::icon() const
{
    return m_icon;
}
