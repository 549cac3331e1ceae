#include "KaBatchDeleteItemCommand.h"

#include "KaTreeCommandIcon.h"

KaBatchDeleteItemCommand::KaBatchDeleteItemCommand(QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("batch removed"));
}

QIcon KaBatchDeleteItemCommand::icon() const
{
    return m_icon;
}

void KaBatchDeleteItemCommand::redo()
{
    KaCommand::redo();
    bool any = false;
    for (int i = 0; i < childCount() && !any; ++i)
        any = !child(i)->isObsolete();
    if (!any)
        setObsolete(true);
}
