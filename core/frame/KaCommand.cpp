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

QIcon KaCommand::commandIcon(const QString& resource, QIcon::State state)
{
    QIcon icon;
    icon.addFile(resource, QSize(), QIcon::Normal, state);
    icon.addFile(resource, QSize(), QIcon::Selected, state);
    return icon;
}
