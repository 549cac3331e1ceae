#include "KaCommand.h"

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

KaCommand::KaCommand(QUndoCommand* parent)
    : QUndoCommand(parent)
{
}

KaCommand::~KaCommand() = default;

QIcon KaCommand::icon() const
{
    return defaultCommandIcon()->icon;
}
