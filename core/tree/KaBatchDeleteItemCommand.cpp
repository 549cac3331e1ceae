#include "KaBatchDeleteItemCommand.h"

#include "KaTreeCommandIcon.h"

KaBatchDeleteItemCommand::KaBatchDeleteItemCommand(QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("batch removed"));
}

QIcon KaBatchDeleteItemCommand::icon() const
{
    return m_icon;
}
