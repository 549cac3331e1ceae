#include "KaMapBatchMoveFeatureCommand.h"

#include "KaMapEditCommand_p.h"

KaMapBatchMoveFeatureCommand::KaMapBatchMoveFeatureCommand(QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon(QStringLiteral(":/Resource/Command/move.svg")))
{
    setText(tr("batch moved feature"));
}

KaMapBatchMoveFeatureCommand::~KaMapBatchMoveFeatureCommand() = default;

QIcon KaMapBatchMoveFeatureCommand::icon() const
{
    return m_icon;
}
